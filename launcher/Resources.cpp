// Installs the tables that the build made from resources/launcher.txt.
#include "launcher/Resources.h"

#include "foundation/DialogHelpers.h"
#include "foundation/ResourceStrings.h"
#include "launcher/ResourceData.h"
#include "platform/system/Locale.h"
#include "platform/controls/Dialog.h"
#include "platform/gfx/Bitmap.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace launcher {

namespace {

const resources::StringTableData* tableOf(const std::string& language)
{
    const resources::StringTableData* english = nullptr;
    for (size_t i = 0; i < resources::kStringTableCount; ++i) {
        const resources::StringTableData& t = resources::kStringTables[i];
        if (language == t.language)
            return &t;
        if (std::string("en") == t.language)
            english = &t;
    }
    return english;
}

// The pictures of the dialogs, made once and kept while the program runs.
platform::HBITMAP bitmapOf(int32_t id)
{
    static std::map<int32_t, std::shared_ptr<platform::Bitmap>> made;
    if (auto it = made.find(id); it != made.end())
        return it->second.get();
    for (size_t b = 0; b < resources::kBitmapCount; ++b) {
        const resources::BitmapData& data = resources::kBitmaps[b];
        if (data.id != id)
            continue;
        std::shared_ptr<platform::Bitmap> bitmap = platform::Bitmap::createCompatible(data.width, data.height);
        if (!bitmap)
            return nullptr;
        for (int32_t y = 0; y < data.height; ++y)
            for (int32_t x = 0; x < data.width; ++x)
                bitmap->row32(y)[x] = data.pixels[y * data.width + x];
        made[id] = bitmap;
        return bitmap.get();
    }
    return nullptr;
}

void registerDialogs()
{
    for (size_t d = 0; d < resources::kDialogCount; ++d) {
        const resources::DialogData& data = resources::kDialogs[d];
        platform::DialogTemplate t;
        t.id = data.id;
        t.caption = data.caption;
        t.x = data.x;
        t.y = data.y;
        t.cx = data.cx;
        t.cy = data.cy;
        for (size_t i = 0; i < data.count; ++i) {
            const resources::DialogItemData& item = data.items[i];
            platform::DialogItemTemplate row = platform::dialogItem(static_cast<platform::ControlKind>(item.kind),
                item.id, item.text, item.x, item.y, item.cx, item.cy, item.style);
            row.hidden = item.hidden;
            if (item.style == platform::SS_BITMAP && item.kind == static_cast<int>(platform::ControlKind::Static)) {
                row.picture = bitmapOf(static_cast<int32_t>(std::atoi(item.text)));
                row.text.clear();
            }
            t.items.push_back(std::move(row));
        }
        platform::registerDialogTemplate(t);
    }
}

} // namespace

void installResources(const std::string& language)
{
    const resources::StringTableData* table = tableOf(language.empty() ? platform::userLanguage() : language);
    if (table)
        foundation::registerStringTable(nullptr, table->entries, table->count);
    registerDialogs();
}

foundation::String loadString(uint32_t id)
{
    foundation::String s;
    if (!foundation::loadResourceString(nullptr, id, s))
        s.clear();
    return s;
}

std::string loadText(uint32_t id)
{
    foundation::String s = loadString(id);
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.byteLength()) : std::string();
}

int32_t showMessage(uint32_t captionId, uint32_t textId, uint32_t flags)
{
    foundation::String caption = loadString(captionId);
    foundation::String text = loadString(textId);
    return foundation::messageBox(nullptr, caption, text, flags | platform::MB_SETFOREGROUND);
}

} // namespace launcher
