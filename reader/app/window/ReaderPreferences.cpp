/*
 * Moves one window's reading settings between the global store and the fields the view works from,
 * and keeps the font in use in step with its two families. load() fills the fields, names both
 * fonts to the controller and ends with the system family in use; save() writes the fields back.
 * The store, controller and application files must be set before load(). Without a store both
 * calls give up, while a missing controller skips the steps that reach the font table, canvas and
 * view.
 */
#include "reader/app/window/ReaderPreferences.h"

#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"

#include "foundation/text/CodePage.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "foundation/ui/Canvas.h"

using foundation::Color;
using foundation::GlobalStore;
using foundation::String;

namespace reader {

namespace {

// Drops the top byte, so that the field holds a plain 24-bit colour: 0xFF102030 becomes 0x102030.
Color colourOf(uint32_t value)
{
    Color c;
    c.value = value & 0xFFFFFF;
    return c;
}

using TextGetter = const uint8_t* (GlobalStore::*)(uint32_t*);

// A stored text in the ANSI code page; false when the field is absent.
bool readText(GlobalStore& store, TextGetter getter, String& out)
{
    uint32_t n = 0;
    const uint8_t* bytes = (store.*getter)(&n);
    // A null pointer means the field is absent; out then keeps what it held, so callers clear it
    // first or supply a default.
    if (!bytes)
        return false;
    out.clearCodes();
    out.assign(bytes, n, foundation::ansiCodePage());
    out.selectAll();
    return true;
}

// The text's bytes in the ANSI code page, for the store.
String ansiCopy(const String& text)
{
    String copy(text);
    if (!copy.isEmpty())
        copy.convertToAnsi();
    return copy;
}

using TextSetter = bool (GlobalStore::*)(const void*, uint32_t);

// The setters answer true on failure; the result is turned round so that save() can chain these
// calls with &&.
bool writeText(GlobalStore& store, TextSetter setter, const String& text)
{
    String copy = ansiCopy(text);
    return !(store.*setter)(copy.data(), copy.byteLength());
}

} // namespace

ReaderPreferences::ReaderPreferences() : codePage(foundation::ansiCodePage())
{
    textColor.setRgb(0, 0, 0);
    linkColor.setRgb(0, 0, 128);
    backgroundColor.setRgb(255, 255, 255);
    highlightColor.setRgb(255, 0, 0);
    modifyColor.setRgb(255, 255, 0);
}

bool ReaderPreferences::load()
{
    if (!globalStore)
        return false;
    GlobalStore& store = *globalStore;
    fresh = 0;
    uint32_t colours[5];
    if (store.colours(&colours[0], &colours[1], &colours[2], &colours[3], &colours[4]))
        return false;
    textColor = colourOf(colours[0]);
    linkColor = colourOf(colours[1]);
    backgroundColor = colourOf(colours[2]);
    highlightColor = colourOf(colours[3]);
    modifyColor = colourOf(colours[4]);

    String text;
    if (!readText(store, &GlobalStore::bitmapFontFile, text) && appFiles)
        appFiles->bitmapFontPath(text);
    bitmapFontSize = uint8_t(store.bitmapFontSize());
    setFontName(text, true);

    text.clear();
    if (!readText(store, &GlobalStore::fontName, text)) {
        foundation::AppFiles::defaultFontName(text);
        // No font name was stored: Skin::attach() takes this as leave to apply the skin's sizes,
        // margins and colours unforced.
        fresh = 1;
    }
    systemFontSize = uint8_t(store.fontSize());
    setFontName(text, false);

    codePage = store.codePage();

    bool justify = true, flag = false;
    uint32_t h = 0, v = 0, cols = 1;
    store.pageLayout(&justify, &flag, &h, &v, &cols);
    // save() tests for 4 alone, so another alignment comes back from the store as 1.
    alignment = justify ? 4 : 1;
    barsHidden = flag ? 1 : 0;
    hMargin = int32_t(h);
    vMargin = int32_t(v);
    columns = cols == 0 ? 1 : int32_t(cols);

    // The body text always starts in the system family.
    useBitmapFont(false);

    bitmapFontEnabled = store.bitmapFontEnabled() ? 1 : 0;
    bool startup = false, turn = false;
    store.startupAndTurnPage(&startup, &turn);
    startWithLibrary = startup ? 1 : 0;
    turnPage = turn ? 1 : 0;

    // readText() leaves a missing field alone, so without this a second load() could keep the
    // earlier book.
    lastBook.clear();
    readText(store, &GlobalStore::lastBook, lastBook);

    dropCapsFile.clear();
    if (!readText(store, &GlobalStore::dropCapsFile, dropCapsFile) && appFiles)
        appFiles->dropCapsFontPath(dropCapsFile);
    imagesFile.clear();
    if (!readText(store, &GlobalStore::imagesFile, imagesFile) && appFiles)
        appFiles->commonImagesPath(imagesFile);
    return true;
}

// Stops at the first failing setter. Fields already handed to the store stay changed there, as
// nothing is rolled back.
bool ReaderPreferences::save()
{
    if (!globalStore)
        return false;
    GlobalStore& store = *globalStore;
    if (store.setColours(textColor.value, linkColor.value, backgroundColor.value, highlightColor.value,
                         modifyColor.value))
        return false;
    if (!writeText(store, &GlobalStore::setBitmapFontFile, bitmapFontFile))
        return false;
    if (store.setBitmapFontSize(bitmapFontSize))
        return false;
    if (!writeText(store, &GlobalStore::setFontName, fontFamily))
        return false;
    if (store.setFontSize(systemFontSize) || store.setFontKind(useBitmap) ||
        store.setBitmapFontEnabled(bitmapFontEnabled != 0) || store.setCodePage(codePage))
        return false;
    if (store.setPageLayout(alignment == 4, barsHidden != 0, uint32_t(hMargin), uint32_t(vMargin),
                            columns == 0 ? 1u : uint32_t(columns)))
        return false;
    if (store.setStartupAndTurnPage(startWithLibrary != 0, turnPage != 0))
        return false;
    return writeText(store, &GlobalStore::setLastBook, lastBook) &&
           writeText(store, &GlobalStore::setDropCapsFile, dropCapsFile) &&
           writeText(store, &GlobalStore::setImagesFile, imagesFile);
}

// With the limits 16 and 32, 34 becomes 16 and 14 becomes 32. The comparison is signed, so a step
// below zero such as 254 reads as -2 and wraps to the top instead of counting as large.
bool ReaderPreferences::setFontSize(uint8_t size)
{
    int8_t s = int8_t(size);
    if (s < int8_t(fontMin))
        s = int8_t(fontMax);
    else if (s > int8_t(fontMax))
        s = int8_t(fontMin);
    // Compared after wrapping, so a size that wraps back to the current one is neither saved nor
    // reported.
    if (uint8_t(s) == fontSize)
        return false;
    fontSize = uint8_t(s);
    // The size is also kept for its family, where useBitmapFont() finds it when switching back.
    if (useBitmap)
        bitmapFontSize = fontSize;
    else
        systemFontSize = fontSize;
    save(); // into the store, which writes itself back soon
    return true;
}

void ReaderPreferences::setFontName(const String& name, bool bitmap)
{
    String& field = bitmap ? bitmapFontFile : fontFamily;
    field = name;
    if (!field.isOk() || !controller)
        return;
    controller->setFontEntry(bitmap ? FONT_INDEX_BITMAP : FONT_INDEX_SYSTEM, bitmap, field);
}

bool ReaderPreferences::fontName(String& name, bool bitmap) const
{
    const String& field = bitmap ? bitmapFontFile : fontFamily;
    if (!field.isOk() || field.isEmpty())
        return false;
    name = field;
    return true;
}

// Flag, table index and size change together; nothing is laid out or repainted until apply().
void ReaderPreferences::useBitmapFont(bool on)
{
    useBitmap = on ? 1 : 0;
    fontIndex = on ? FONT_INDEX_BITMAP : FONT_INDEX_SYSTEM;
    fontSize = on ? bitmapFontSize : systemFontSize;
}

void ReaderPreferences::setMargins(const foundation::Point& margins)
{
    hMargin = margins.x;
    vMargin = margins.y;
}

void ReaderPreferences::setBitmapFontEnabled(bool on)
{
    bitmapFontEnabled = on ? 1 : 0;
    if (controller && controller->canvas)
        controller->canvas->releaseFonts(0);
}

// Layout comes first so that the repaint, of the whole canvas, shows the new settings.
void ReaderPreferences::apply()
{
    if (!controller)
        return;
    if (controller->view)
        controller->view->applyPreferences();
    if (controller->canvas)
        controller->canvas->invalidate(nullptr);
    controller->refreshBars();
}

void ReaderPreferences::lastBookText(String& out) const
{
    out = lastBook;
}

} // namespace reader
