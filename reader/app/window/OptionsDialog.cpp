// The dialog object rides in DWLP_USER from WM_INITDIALOG on. Pointer input
// goes to the canvas first (the palette holds it while open), then to the
// swatches, the tabs and the header.
#include "reader/app/window/OptionsDialog.h"

#include "reader/app/support/AnsiBytes.h"
#include "reader/app/dialogs/DialogResources.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/dialogs/SkinnedDialog.h"

#include "foundation/ui/DialogHelpers.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/containers/Storage.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "foundation/ui/Canvas.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/gfx/Font.h"
#include "platform/system/SystemVersion.h"
#include "reader/engine/Book.h"
#include "reader/engine/PictureObject.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/Location.h"

#include <algorithm>
#include <memory>

namespace reader {

using namespace platform;
using foundation::Point;
using foundation::String;

namespace {

const foundation::Color HEADER_FILL = foundation::Color::rgb(131, 171, 231);

// These controls get the larger bold font when the owner window is big enough; see initDialog().
constexpr int32_t BOLD_CONTROLS[] = {
    ID_OPTIONS_TAB_TEXT, ID_OPTIONS_TAB_COLOURS, ID_OPTIONS_TAB_LAYOUT, ID_OPTIONS_SIZE_LABEL,
    ID_OPTIONS_FAMILY_LABEL, ID_OPTIONS_TEXT_LABEL, ID_OPTIONS_BACKGROUND_LABEL, ID_OPTIONS_MODIFY_LABEL,
    ID_OPTIONS_HIGHLIGHT_LABEL, ID_OPTIONS_DICTIONARY_LABEL, ID_OPTIONS_COLUMNS_LABEL, ID_OPTIONS_MARGINS,
    ID_OPTIONS_JUSTIFY, ID_OPTIONS_START_LIBRARY, ID_OPTIONS_TURN_PAGE, ID_OPTIONS_BITMAP_FONT, ID_OPTIONS_SIZE,
    ID_OPTIONS_COLUMNS, ID_OPTIONS_FAMILY, ID_OPTIONS_DICTIONARY, IDOK,
};

// Pairs a control with the number of its string, which loadText() fetches.
constexpr struct {
    int32_t control;
    int32_t text;
} TEXTS[] = {
    {ID_OPTIONS_TAB_TEXT, 260}, {ID_OPTIONS_TAB_COLOURS, 261}, {ID_OPTIONS_TAB_LAYOUT, 262},
    {ID_OPTIONS_SIZE_LABEL, 74}, {ID_OPTIONS_FAMILY_LABEL, 80}, {ID_OPTIONS_BACKGROUND_LABEL, 83},
    {ID_OPTIONS_TEXT_LABEL, 82}, {ID_OPTIONS_MODIFY_LABEL, 263}, {ID_OPTIONS_HIGHLIGHT_LABEL, 264},
    {ID_OPTIONS_BITMAP_FONT, 96}, {ID_OPTIONS_COLUMNS_LABEL, 84}, {ID_OPTIONS_MARGINS, 97},
    {ID_OPTIONS_JUSTIFY, 99}, {ID_OPTIONS_START_LIBRARY, 98}, {IDOK, 64},
    {ID_OPTIONS_DICTIONARY_LABEL, 205}, {ID_OPTIONS_TURN_PAGE, 211},
};

// The order is that of the size box, from smallest to largest. It must match the choices in
// showValues() and the sizes in applyOptions(), which work by position.
constexpr int32_t SIZE_TEXTS[] = {76, 77, 75, 78, 79};
constexpr int32_t NO_DICTIONARY_TEXT = 206;

// A control in one of these three lists is shown only on its own tab. The tab labels and the OK
// button are in none of them and so stay visible throughout.
constexpr int32_t TEXT_PAGE[] = {ID_OPTIONS_SIZE_LABEL, ID_OPTIONS_FAMILY_LABEL, ID_OPTIONS_DICTIONARY_LABEL,
                                 ID_OPTIONS_SIZE, ID_OPTIONS_FAMILY, ID_OPTIONS_DICTIONARY, ID_OPTIONS_TURN_PAGE,
                                 ID_OPTIONS_BITMAP_FONT};
constexpr int32_t COLOUR_PAGE[] = {ID_OPTIONS_BACKGROUND_LABEL, ID_OPTIONS_TEXT_LABEL, ID_OPTIONS_MODIFY_LABEL,
                                   ID_OPTIONS_HIGHLIGHT_LABEL};
constexpr int32_t LAYOUT_PAGE[] = {ID_OPTIONS_MARGINS, ID_OPTIONS_JUSTIFY, ID_OPTIONS_START_LIBRARY,
                                   ID_OPTIONS_COLUMNS_LABEL, ID_OPTIONS_COLUMNS};

Point signedPoint(LPARAM lParam)
{
    // The words are read as signed, since a pointer left of or above the client area gives
    // negative coordinates: 0xFFFF must become -1, not 65535.
    return {int16_t(loWord(uintptr_t(lParam))), int16_t(hiWord(uintptr_t(lParam)))};
}

// Edges included, as the tabs were always tested.
bool insideInclusive(const RECT& r, const Point& p)
{
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
}

// The full title of a book, else its database name; false when it does not
// open.
bool bookTitle(const foundation::ByteString& location, String& out)
{
    String path;
    if (location.isEmpty() || !engine::fileLocationPath(location, path))
        return false;
    std::unique_ptr<foundation::PalmDatabase> database(foundation::openPalmDatabase(path, 41, 0, 0));
    if (!database)
        return false;
    int32_t type = -1, codePage = -1;
    uint16_t languagePair = engine::NO_LANGUAGE_PAIR;
    String name, title;
    // A true answer from readBookListingInfo() means failure.
    if (engine::readBookListingInfo(*database, type, codePage, languagePair, &name, &title))
        return false;
    out = title.isEmpty() ? name : title;
    return true;
}

} // namespace

OptionsDialog::OptionsDialog() : fontNames_(makeDialogFontNames()) {}

OptionsDialog::~OptionsDialog() = default;

bool OptionsDialog::show()
{
    if (!preferences)
        return false;
    registerReaderDialogs();
    // The call returns after endDialog(). By then applyOptions() has copied the controls into the
    // preferences if OK was pressed, and apply() below puts them into effect.
    const INT_PTR result =
        dialogBoxParam(nullptr, DIALOG_OPTIONS, owner, &OptionsDialog::dialogProc, reinterpret_cast<LPARAM>(this));
    // With the window cleared, dialogProc() answers 0 to any message that still arrives.
    window = nullptr;
    // Open palettes are released before the canvas is destroyed, and the swatches' own pointers
    // are cleared, because the object outlives the dialog and may be shown again.
    for (ColorSwatch& s : swatches_) {
        if (s.palette) {
            PalettePopup* open = s.palette;
            s.palette = nullptr;
            open->dropOwner();
            delete open;
        }
        s.canvas = nullptr;
        s.dialog = nullptr;
    }
    canvas_.reset();
    if (result == IDOK)
        preferences->apply();
    headerPicture_ = nullptr;
    return result == IDOK;
}

INT_PTR OptionsDialog::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<OptionsDialog*>(lParam);
        setWindowLongPtr(dialog, DWLP_USER, static_cast<LONG_PTR>(lParam));
        // The window is stored before initDialog() runs, which needs it for its controls and whose
        // calls can send messages back into this procedure. Messages before WM_INITDIALOG find no
        // object and get 0.
        self->window = dialog;
        self->initDialog();
        return 1;
    }
    auto* self = reinterpret_cast<OptionsDialog*>(getWindowLongPtr(dialog, DWLP_USER));
    return self && self->window ? self->handle(message, wParam, lParam) : 0;
}

INT_PTR OptionsDialog::answer(LRESULT result)
{
    // A dialog procedure hands its result over in DWLP_MSGRESULT and returns 1 to say that the
    // message was handled.
    setWindowLongPtr(window, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
    return 1;
}

void OptionsDialog::initDialog()
{
    // The order below matters: layout() needs rowHeight_, and showTab() needs wide_, which
    // layout() sets. Clearing this flag makes the dictionary list be gathered anew each time the
    // dialog is shown.
    dictionariesListed_ = 0;
    RECT own{};
    if (owner)
        getClientRect(owner, &own);
    // Without an owner the rectangle stays empty and the small form is used.
    const bool large = own.right - own.left >= 400 && own.bottom - own.top >= 500;
    if (large) {
        String face = String::fromCString("Arial");
        boldFont_ = foundation::createFont(face, 20, 1, 0, 0);
        for (int32_t id : BOLD_CONTROLS)
            if (HWND c = getDlgItem(window, id))
                sendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_.get()), 1);
    }
    if (library)
        headerPicture_ = engine::createLibraryPicture(*library, OPTIONS_HEADER_PICTURE);
    rowHeight_ = large ? 37 : 25;
    layout();
    // The dialog opens on the colours tab.
    showTab(2);
    setTexts();
    canvas_ = std::make_unique<foundation::Canvas>(fontNames_.get());
    canvas_->setWindow(window);
    // Entry i belongs to swatch i, which layout() puts beside its label in the order background,
    // text, modify, highlight.
    constexpr uint8_t MODES[SWATCH_COUNT] = {PALETTE_BACKGROUND, PALETTE_PEN, PALETTE_BACKGROUND, PALETTE_PEN};
    for (int32_t i = 0; i < SWATCH_COUNT; ++i) {
        swatches_[i].dialog = window;
        swatches_[i].appFiles = appFiles;
        swatches_[i].canvas = canvas_.get();
        swatches_[i].paletteMode = MODES[i];
    }
    showValues();
}

void OptionsDialog::place(int32_t control, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // A control the dialog lacks is skipped. SWP_NOZORDER keeps the controls' order, as no window
    // to follow is given.
    if (HWND c = getDlgItem(window, control))
        setWindowPos(c, nullptr, x, y, width, height, SWP_NOZORDER);
}

void OptionsDialog::layout()
{
    // The size class is read back from the row height, so the value 37 here must stay equal to the
    // one chosen in initDialog().
    const bool large = rowHeight_ == 37;
    const int32_t r = rowHeight_;
    const int32_t e = large ? 198 : 110;
    const int32_t d = large ? 180 : 100;
    const int32_t w = rect.width, h = rect.height;
    // The rectangle is given in the owner's client coordinates, while the dialog is placed on the
    // screen, hence the conversion.
    POINT at{rect.x, rect.y};
    if (owner)
        clientToScreen(owner, &at);
    setWindowPos(window, nullptr, at.x, at.y, w, h, SWP_NOZORDER);

    // The label column of width e and the control column of width d are centred as one block. In
    // the large form a width of 800 gives f = (800 - 180 - 198) / 2 = 211 and g = 409.
    const int32_t f = (w - d - e) / 2;
    const int32_t g = f + e;
    // The block is centred in height too but starts no higher than 45: a height of 600 in the
    // large form gives 120.
    const int32_t t = std::max(45, (h - (large ? 360 : 240)) / 2);
    // The tabs are e / 2 wide with gaps of two rows between them: with f = 211 they begin at 211,
    // 384 and 557.
    place(ID_OPTIONS_TAB_TEXT, f, t, e / 2, r);
    place(ID_OPTIONS_TAB_COLOURS, f + e / 2 + 2 * r, t, e / 2, r);
    place(ID_OPTIONS_TAB_LAYOUT, f + e + 4 * r, t, e / 2, r);

    // Row 0 lies three row heights below the top of the tabs, so t = 120 and r = 37 put it at 231.
    auto row = [&](int32_t i) { return t + 3 * r + i * r; };
    // A closed combo is one line high; the open list is the table's.
    const int32_t comboHeight = r - 4;
    const int32_t labels1[] = {ID_OPTIONS_SIZE_LABEL, ID_OPTIONS_FAMILY_LABEL, ID_OPTIONS_DICTIONARY_LABEL};
    const int32_t combos1[] = {ID_OPTIONS_SIZE, ID_OPTIONS_FAMILY, ID_OPTIONS_DICTIONARY};
    for (int32_t i = 0; i < 3; ++i) {
        place(labels1[i], f, row(i), e, r);
        place(combos1[i], g, row(i), d, comboHeight);
    }
    place(ID_OPTIONS_TURN_PAGE, f, row(3), e + d, r);
    place(ID_OPTIONS_BITMAP_FONT, f, row(4), e + d, r);

    const int32_t labels2[] = {ID_OPTIONS_BACKGROUND_LABEL, ID_OPTIONS_TEXT_LABEL, ID_OPTIONS_MODIFY_LABEL,
                               ID_OPTIONS_HIGHLIGHT_LABEL};
    for (int32_t i = 0; i < SWATCH_COUNT; ++i) {
        place(labels2[i], f, row(i), e, r);
        // Swatches are painted on the canvas and are not child windows, so their places are stored
        // instead of passed to place().
        swatches_[i].x = g + 1;
        swatches_[i].y = row(i);
    }

    // The columns choice is offered only when the dialog is more than twice as wide as high:
    // 1200x500 has it, 1000x500 does not. The other layout rows move down by one to make room.
    wide_ = w > 2 * h;
    int32_t first = 0;
    if (wide_) {
        place(ID_OPTIONS_COLUMNS_LABEL, f, row(0), e, r);
        place(ID_OPTIONS_COLUMNS, g, row(0), d, comboHeight);
        first = 1;
    }
    const int32_t boxes3[] = {ID_OPTIONS_MARGINS, ID_OPTIONS_JUSTIFY, ID_OPTIONS_START_LIBRARY};
    for (int32_t i = 0; i < 3; ++i)
        place(boxes3[i], f, row(first + i), e + d, r);
    // The right edge of the button lines up with that of the control column, at g + d.
    place(IDOK, g + d - e / 2, row(6), e / 2, r - 4);
}

void OptionsDialog::showTab(int32_t tab)
{
    // Tabs are numbered from 1 in the order in which onPointerDown() tests them: text, colours,
    // layout.
    tab_ = tab;
    // Compared as a pair, so that 6.0 and 10.0 count as later than 5.1.
    const bool bitmapFonts = platform::systemVersion().atLeast(5, 1);
    for (int32_t id : TEXT_PAGE)
        foundation::showDlgItem(window, id, tab == 1 && (id != ID_OPTIONS_BITMAP_FONT || bitmapFonts));
    for (int32_t id : COLOUR_PAGE)
        foundation::showDlgItem(window, id, tab == 2);
    // The swatches have no window to hide, so they carry a flag; the invalidation below then
    // redraws them or clears them away.
    for (ColorSwatch& s : swatches_)
        s.visible = tab == 2;
    for (int32_t id : LAYOUT_PAGE) {
        const bool columnsRow = id == ID_OPTIONS_COLUMNS_LABEL || id == ID_OPTIONS_COLUMNS;
        // When the columns row was not placed by layout(), it has to stay hidden even on its own
        // tab.
        foundation::showDlgItem(window, id, tab == 3 && (!columnsRow || wide_));
    }
    invalidateRect(window, nullptr, true);
}

bool OptionsDialog::loadText(int32_t n, String& out) const
{
    // A negative number is refused before the cast, which would turn it into a very large one.
    if (!appFiles || n < 0 || !appFiles->strings.loadString(out, uint32_t(n)))
        return false;
    return out.convertToAnsi();
}

void OptionsDialog::setTexts()
{
    for (const auto& t : TEXTS) {
        String text;
        // A string that can't be loaded leaves the control with the text it already has.
        if (loadText(t.text, text))
            foundation::setDlgItemText(window, t.control, text);
    }
}

void OptionsDialog::defaultDictionaryText(String& out)
{
    uint32_t n = 0;
    foundation::GlobalStore* store = preferences->globalStore;
    // The stored value is the location of a book. If that book no longer opens, the text for no
    // dictionary is shown, but the stored choice itself is not touched here.
    const uint8_t* stored = store ? store->defaultDictionary(&n) : nullptr;
    if (stored && n && bookTitle(foundation::ByteString(stored, n), out))
        return;
    out.clear();
    loadText(NO_DICTIONARY_TEXT, out);
}

void OptionsDialog::showValues()
{
    ReaderPreferences& p = *preferences;
    // The boxes reverse what applyOptions() writes: margins of 1 stand for unchecked, alignment 4
    // for checked and 1 for unchecked.
    foundation::checkDlgButton(window, ID_OPTIONS_MARGINS, p.hMargin > 1);
    foundation::checkDlgButton(window, ID_OPTIONS_JUSTIFY, p.alignment == 4);
    foundation::checkDlgButton(window, ID_OPTIONS_START_LIBRARY, p.startWithLibrary != 0);
    foundation::checkDlgButton(window, ID_OPTIONS_TURN_PAGE, p.turnPage != 0);
    foundation::checkDlgButton(window, ID_OPTIONS_BITMAP_FONT, p.bitmapFontEnabled != 0);

    foundation::Storage<String> families;
    foundation::listFontFamilies(families, window);
    const std::string wanted = ansiBytes(p.fontFamily);
    // The first family matching without regard to case is selected. With no match the box stays
    // unselected, and applyOptions() then finds an empty name and leaves the font as it is.
    int32_t chosen = -1;
    for (uint32_t i = 0; i < families.count(); ++i) {
        String family = *families.get(i);
        if (chosen < 0 && asciiEqualNoCase(ansiBytes(family), wanted))
            chosen = int32_t(i);
        foundation::addComboString(window, ID_OPTIONS_FAMILY, family);
    }
    foundation::setComboSelection(window, ID_OPTIONS_FAMILY, chosen);

    for (int32_t id : SIZE_TEXTS) {
        String text;
        loadText(id, text);
        foundation::addComboString(window, ID_OPTIONS_SIZE, text);
    }
    const int32_t size = p.fontSize, base = p.fontBase, step = p.fontStep;
    // The tests run upwards, so a size between two choices takes the next larger one. With minimum
    // 6, base 10, step 2 and maximum 16, size 7 selects choice 1, which OK stores as 8; size 15
    // selects choice 4. A size above the maximum selects nothing, and OK then keeps it.
    int32_t sizeChoice = -1;
    if (size == p.fontMin)
        sizeChoice = 0;
    else if (size <= base - step)
        sizeChoice = 1;
    else if (size <= base)
        sizeChoice = 2;
    else if (size <= base + step)
        sizeChoice = 3;
    else if (size <= p.fontMax)
        sizeChoice = 4;
    foundation::setComboSelection(window, ID_OPTIONS_SIZE, sizeChoice);

    swatches_[SWATCH_BACKGROUND].color = p.backgroundColor;
    swatches_[SWATCH_TEXT].color = p.textColor;
    swatches_[SWATCH_MODIFY].color = p.modifyColor;
    swatches_[SWATCH_HIGHLIGHT].color = p.highlightColor;

    for (int32_t id : {85, 86}) {
        String text;
        loadText(id, text);
        foundation::addComboString(window, ID_OPTIONS_COLUMNS, text);
    }
    // The box counts from 0 and the setting from 1; applyOptions() adds the 1 again.
    foundation::setComboSelection(window, ID_OPTIONS_COLUMNS, p.columns - 1);

    String dictionary;
    defaultDictionaryText(dictionary);
    // Only the present choice is entered at first. Opening every book for its title is put off
    // until the list is dropped down.
    foundation::addComboString(window, ID_OPTIONS_DICTIONARY, dictionary);
    foundation::setComboSelection(window, ID_OPTIONS_DICTIONARY, 0);
}

void OptionsDialog::listDictionaries()
{
    String shown;
    // The shown title is read before the box is emptied, so that the same dictionary can be
    // selected again among the new entries.
    foundation::getComboSelectedText(window, ID_OPTIONS_DICTIONARY, shown);
    const std::string remembered = ansiBytes(shown);
    dictionariesListed_ = 1;
    sendMessage(getDlgItem(window, ID_OPTIONS_DICTIONARY), CB_RESETCONTENT, 0, 0);
    String none;
    loadText(NO_DICTIONARY_TEXT, none);
    foundation::addComboString(window, ID_OPTIONS_DICTIONARY, none);
    // Entry 0 is the text for no dictionary, so the books are counted from 1.
    int32_t chosen = 0, listed = 1;
    if (library) {
        // The flag is cleared before titleIndex() is called, so that an index marked as built
        // earlier isn't taken as current.
        library->storedTitleIndex().built = false;
        const engine::TitleIndex& index = library->titleIndex();
        for (uint32_t i = 0; i < index.count(); ++i) {
            // Books without a language pair are left out and not counted. applyOptions() relies on
            // this: if A has no pair and B and C have one, C is entry 2 and is looked up as number
            // 1 among those with a language.
            if (index.languagePair(i) == engine::NO_LANGUAGE_PAIR)
                continue;
            String title;
            // A book gone since the search keeps its place by its name.
            if (!bookTitle(index.path(i), title))
                title = ansiString(std::string(index.title(i).view()));
            // The test for 0 keeps the first match when several books share a title.
            if (chosen == 0 && ansiBytes(title) == remembered)
                chosen = listed;
            foundation::addComboString(window, ID_OPTIONS_DICTIONARY, title);
            ++listed;
        }
    }
    foundation::setComboSelection(window, ID_OPTIONS_DICTIONARY, chosen);
}

bool OptionsDialog::onPointerDown(const Point& p)
{
    // The order of the tests decides who gets the press: while a palette is open, the canvas can
    // take it before the swatches and tabs beneath.
    if (canvas_ && canvas_->onPointerDown(p))
        return true;
    for (ColorSwatch& s : swatches_)
        if (s.contains(p)) {
            s.openPalette();
            return true;
        }
    constexpr int32_t TABS[] = {ID_OPTIONS_TAB_TEXT, ID_OPTIONS_TAB_COLOURS, ID_OPTIONS_TAB_LAYOUT};
    for (int32_t i = 0; i < 3; ++i)
        if (insideInclusive(foundation::getDlgItemRect(window, TABS[i]), p)) {
            showTab(i + 1);
            return true;
        }
    // The whole header band acts as a way out, as only the height is compared. It ends the dialog
    // with 0, so show() doesn't apply anything.
    if (headerPicture_ && p.y < headerPicture_->natural.height) {
        endDialog(window, 0);
        return true;
    }
    return false;
}

void OptionsDialog::paint()
{
    if (!canvas_)
        return;
    for (ColorSwatch& s : swatches_)
        s.paint();
    canvas_->beginDraw();
    if (headerPicture_) {
        const foundation::Size natural = headerPicture_->natural;
        headerPicture_->draw(*canvas_, {0, 0, natural.width, natural.height}, nullptr);
        RECT client{};
        getClientRect(window, &client);
        canvas_->setPenColor(HEADER_FILL);
        canvas_->setFillColor(HEADER_FILL);
        // The picture has a fixed width, so the band is filled on to the right edge: a 400 wide
        // picture in a 600 wide client area leaves 200 to fill.
        if (client.right > natural.width)
            canvas_->drawRect({natural.width, 0, client.right - natural.width, natural.height}, true);
    }
    // The palette, when open, stays on top.
    canvas_->paint(nullptr);
    canvas_->endDraw();
}

void OptionsDialog::applyOptions()
{
    // Runs while the window still exists, since every value is read from its controls or swatches.
    ReaderPreferences& p = *preferences;
    if (foundation::isDlgButtonChecked(window, ID_OPTIONS_MARGINS))
        p.setMargins({p.skinXMargin, p.skinYMargin});
    else
        p.setMargins({1, 1});
    p.alignment = foundation::isDlgButtonChecked(window, ID_OPTIONS_JUSTIFY) ? 4 : 1;
    p.startWithLibrary = foundation::isDlgButtonChecked(window, ID_OPTIONS_START_LIBRARY) ? 1 : 0;
    p.turnPage = foundation::isDlgButtonChecked(window, ID_OPTIONS_TURN_PAGE) ? 1 : 0;

    String family;
    foundation::getComboSelectedText(window, ID_OPTIONS_FAMILY, family);
    const bool bitmap = foundation::isDlgButtonChecked(window, ID_OPTIONS_BITMAP_FONT);
    // The family is left alone while bitmap fonts are chosen, so the earlier outline font is still
    // there when they are switched off.
    if (!bitmap && !family.isEmpty())
        p.setFontName(family, false);
    p.setBitmapFontEnabled(bitmap);

    // The positions match SIZE_TEXTS and the choices in showValues(). No selection gives a
    // negative number and keeps the present size.
    const int32_t sizes[] = {p.fontMin, p.fontBase - p.fontStep, p.fontBase, p.fontBase + p.fontStep, p.fontMax};
    const int32_t sizeChoice = foundation::getComboSelection(window, ID_OPTIONS_SIZE);
    if (sizeChoice >= 0 && sizeChoice < 5)
        p.setFontSize(uint8_t(sizes[sizeChoice]));

    p.backgroundColor = swatches_[SWATCH_BACKGROUND].color;
    p.textColor = swatches_[SWATCH_TEXT].color;
    p.modifyColor = swatches_[SWATCH_MODIFY].color;
    p.highlightColor = swatches_[SWATCH_HIGHLIGHT].color;

    const int32_t columns = foundation::getComboSelection(window, ID_OPTIONS_COLUMNS);
    if (columns >= 0)
        p.columns = columns + 1;

    // If the list was not opened, the box holds just the one entry from showValues() and its
    // position says nothing about the title index, so the stored dictionary stays untouched. Entry
    // 0 leaves the path empty, which stores no dictionary.
    if (dictionariesListed_ && p.globalStore) {
        const int32_t n = foundation::getComboSelection(window, ID_OPTIONS_DICTIONARY);
        foundation::ByteString path;
        if (n > 0 && library)
            library->storedTitleIndex().pathWithLanguage(uint32_t(n - 1), path);
        p.globalStore->setDefaultDictionary(path.isEmpty() ? nullptr : path.data(), path.length());
    }
}

INT_PTR OptionsDialog::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // In general 1 means handled and 0 leaves the message to the dialog's default treatment.
    // Messages whose result value matters go through answer().
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        // The begin and end calls mark the area as painted; without them the system would keep
        // sending WM_PAINT. The drawing itself follows and goes through the canvas.
        if (beginPaint(window, &ps))
            endPaint(window, &ps);
        paint();
        return answer(0);
    }
    case WM_ERASEBKGND:
        if (canvas_) {
            canvas_->beginDraw();
            if (Surface* dc = canvas_->surface())
                foundation::fillWithStockBrush(window, *dc, WHITE_BRUSH);
            canvas_->endDraw();
        }
        // A result of 1 says that the background has been erased.
        return answer(1);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        // Colour messages are an exception among dialog messages: the brush is returned directly
        // and not through DWLP_MSGRESULT. White matches the erased background.
        return reinterpret_cast<INT_PTR>(getStockBrush(WHITE_BRUSH));
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        return onPointerDown(signedPoint(lParam)) ? 1 : 0;
    case WM_MOUSEMOVE:
        if (canvas_)
            canvas_->onPointerMove((wParam & MK_LBUTTON) != 0, signedPoint(lParam));
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (canvas_)
            canvas_->onPointerUp(signedPoint(lParam));
        return 0;
    case WM_CLOSE:
        // Closing, like IDCANCEL below, ends with 0, so the preferences are left as they were.
        endDialog(window, 0);
        return 1;
    case WM_COMMAND: {
        const int32_t id = loWord(wParam);
        const int32_t code = hiWord(wParam);
        if (id == ID_OPTIONS_DICTIONARY && code == CBN_DROPDOWN) {
            // The list is filled on the first opening only; filling it again would lose a choice
            // made since.
            if (!dictionariesListed_)
                listDictionaries();
            return 1;
        }
        if (id == IDOK) {
            // The controls have to be read before endDialog(), which leads to their destruction.
            applyOptions();
            endDialog(window, IDOK);
            return 1;
        }
        if (id == IDCANCEL) {
            endDialog(window, 0);
            return 1;
        }
        return 0;
    }
    default:
        return 0;
    }
}

} // namespace reader
