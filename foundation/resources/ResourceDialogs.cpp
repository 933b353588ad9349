/*
 * Turns compiled-in resource tables into window-system objects: dialog and menu tables are copied
 * row by row into templates and registered, while pictures become bitmaps or plain icon pixels.
 * Registering dialogs also builds the pictures of their bitmap controls, through resourceBitmap.
 * Both bitmap getters share one cache behind a lock; the cache owns the bitmaps and callers get a
 * bare handle. Icon pixels bypass the cache and are computed afresh on each call.
 */
#include "foundation/resources/ResourceDialogs.h"

#include "platform/controls/Dialog.h"
#include "platform/controls/Menu.h"
#include "platform/gfx/Bitmap.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

namespace foundation {

namespace {

// An entry whose pixels are null counts as absent, and the search goes on to a later entry of the
// same id.
const BitmapData* findBitmap(const BitmapData* bitmaps, size_t count, int32_t id)
{
    for (size_t b = 0; b < count; ++b)
        if (bitmaps[b].id == id && bitmaps[b].pixels)
            return &bitmaps[b];
    return nullptr;
}

// The face the window system paints dialogs with (212, 208, 200).
constexpr uint32_t DIALOG_FACE_PIXEL = 0xFFD4D0C8u;

} // namespace

namespace {

// Made once per picture and kind and kept while the program runs.
platform::HBITMAP madeBitmap(const BitmapData* bitmaps, size_t count, int32_t id, bool onFace)
{
    static std::mutex lock;
    // Allocated and not deleted, so the handles given out stay valid even while static objects are
    // destroyed at exit.
    static auto* made = new std::map<std::pair<const BitmapData*, bool>, std::shared_ptr<platform::Bitmap>>;
    const BitmapData* data = findBitmap(bitmaps, count, id);
    if (!data)
        return nullptr;
    // Held until the new bitmap is in the map, so two threads asking for the same picture cannot
    // both make it.
    std::lock_guard<std::mutex> hold(lock);
    // The key is the address of the table entry, not its id, so equal ids in different tables stay
    // apart; onFace separates the two variants of one picture.
    if (auto it = made->find({data, onFace}); it != made->end())
        return it->second.get();
    std::shared_ptr<platform::Bitmap> bitmap = platform::Bitmap::createCompatible(data->width, data->height);
    if (!bitmap)
        return nullptr;
    for (int32_t y = 0; y < data->height; ++y)
        for (int32_t x = 0; x < data->width; ++x) {
            const uint32_t p = data->pixels[y * data->width + x];
            bitmap->row32(y)[x] = onFace && p == RESOURCE_TRANSPARENT_PIXEL ? DIALOG_FACE_PIXEL : p;
        }
    (*made)[{data, onFace}] = bitmap;
    return bitmap.get();
}

} // namespace

platform::HBITMAP resourceBitmap(const BitmapData* bitmaps, size_t count, int32_t id)
{
    return madeBitmap(bitmaps, count, id, true);
}

platform::HBITMAP resourceMaskedBitmap(const BitmapData* bitmaps, size_t count, int32_t id)
{
    return madeBitmap(bitmaps, count, id, false);
}

void registerResourceDialogs(const DialogData* dialogs, size_t count, const BitmapData* bitmaps, size_t bitmapCount)
{
    for (size_t d = 0; d < count; ++d) {
        const DialogData& data = dialogs[d];
        // A dialog without an item table is skipped and not registered.
        if (!data.items)
            continue;
        platform::DialogTemplate t;
        t.id = data.id;
        t.caption = data.caption;
        t.x = data.x;
        t.y = data.y;
        t.cx = data.cx;
        t.cy = data.cy;
        t.menu = data.menu;
        for (size_t i = 0; i < data.count; ++i) {
            const DialogItemData& item = data.items[i];
            platform::DialogItemTemplate row = platform::dialogItem(static_cast<platform::ControlKind>(item.kind),
                item.id, item.text, item.x, item.y, item.cx, item.cy, item.style);
            row.hidden = item.hidden;
            if (item.style == platform::SS_BITMAP && item.kind == static_cast<int>(platform::ControlKind::Static)) {
                // The text of a bitmap control is its picture id in decimal: "130" looks up
                // picture 130. It is cleared afterwards because it is no caption.
                row.picture = resourceBitmap(bitmaps, bitmapCount, static_cast<int32_t>(std::atoi(item.text)));
                row.text.clear();
            }
            t.items.push_back(std::move(row));
        }
        platform::registerDialogTemplate(t);
    }
}

void registerResourceMenus(const MenuData* menus, size_t count)
{
    for (size_t m = 0; m < count; ++m) {
        if (!menus[m].items)
            continue;
        std::vector<platform::MenuTemplateItem> items;
        for (size_t i = 0; i < menus[m].count; ++i) {
            const MenuItemData& d = menus[m].items[i];
            items.push_back({d.depth, d.flags, d.id, d.text});
        }
        platform::registerMenuTemplate(menus[m].id, items);
    }
}

std::vector<uint32_t> resourceIconPixels(const BitmapData* bitmaps, size_t count, int32_t id, int32_t size)
{
    const BitmapData* data = findBitmap(bitmaps, count, id);
    // Besides refusing enlargement, this keeps both steps below at 1 or more and the division away
    // from zero.
    if (!data || size <= 0 || data->width < size || data->height < size)
        return {};
    // Whole steps only: 48 pixels to 16 gives step 3 and takes columns 0, 3 .. 45; 40 to 16 gives
    // step 2 and takes 0 .. 30, leaving out the rest.
    const int32_t stepX = data->width / size, stepY = data->height / size;
    std::vector<uint32_t> out(size_t(size) * size);
    for (int32_t y = 0; y < size; ++y)
        for (int32_t x = 0; x < size; ++x) {
            const uint32_t p = data->pixels[(y * stepY) * data->width + x * stepX];
            out[size_t(y) * size + x] = p == RESOURCE_TRANSPARENT_PIXEL ? 0u : p;
        }
    return out;
}

} // namespace foundation
