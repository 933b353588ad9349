// The options dialog answered through the test responder with pointer input
// sent to it: the small and large layouts, the tabs, the values it shows and
// what OK writes back, the dictionary list from the disk search, and the
// swatches with the palette.
#include "reader/app/dialogs/DialogResources.h"
#include "reader/app/window/OptionsDialog.h"
#include "reader/app/popups/PalettePopup.h"
#include "reader/app/window/ReaderBars.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/ui/DialogHelpers.h"
#include "foundation/files/SpecialFolders.h"
#include "foundation/stores/GlobalStore.h"
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/system/SystemVersion.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/Location.h"
#include "reader/engine/tests/support/BookBuilder.h"
#include "reader/engine/tests/support/IndexBook.h"

#include "support/AnsiText.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace pt = platform::testing;
namespace et = engine::testing;
using platform::testing::ControlInput;
using platform::testing::RecordedDialog;
using platform::testing::ScriptedAnswer;

namespace {

// The built stores are copied from here into the root of each test by open().
const std::string BIN = std::string(INKVALE_TEST_HELPER_DIR) + "/../bin";

// The index counts from 0, as the recorded selections do.
ControlInput selectItem(int32_t id, int32_t index)
{
    ControlInput in;
    in.id = id;
    in.action = ControlInput::Select;
    in.index = index;
    return in;
}

ControlInput check(int32_t id, bool on)
{
    ControlInput in;
    in.id = id;
    in.action = ControlInput::Check;
    in.on = on;
    return in;
}

// The inputs are set on the controls before the button takes effect, which is what lets the tests
// expect OK to write them. A result of 0 stands for no button and is used where the dialog closes
// by itself.
ScriptedAnswer press(int32_t button, std::vector<ControlInput> inputs = {})
{
    ScriptedAnswer a;
    a.result = button;
    a.inputs = std::move(inputs);
    return a;
}

// The pointer leads into d.controls, so it lasts no longer than d. The tests copy a recorded
// dialog into a local before looking up its controls. An unknown id gives null.
const pt::RecordedControl* control(const RecordedDialog& d, int32_t id)
{
    for (const pt::RecordedControl& c : d.controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Meaningful while the dialog is up, so the tests call it from inside the responder.
bool visible(platform::HWND dialog, int32_t id)
{
    return platform::isWindowVisible(platform::getDlgItem(dialog, id));
}

platform::RECT itemRect(platform::HWND dialog, int32_t id)
{
    return foundation::getDlgItemRect(dialog, id);
}

// The messages are sent and not posted, so the dialog has handled both when this returns and its
// state can be read at once. They go to the dialog itself, in its client coordinates, and not to a
// control under the point.
void click(platform::HWND dialog, int32_t x, int32_t y)
{
    platform::sendMessage(dialog, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::makeLParam(x, y));
    platform::sendMessage(dialog, platform::WM_LBUTTONUP, 0, platform::makeLParam(x, y));
}

// CB_GETLBTEXTLEN does not count the terminating zero, so the buffer is one byte longer:
// "BetaDict" has length 8 and needs 9. If the count fails with -1 the loop does not run and the
// list is empty.
std::vector<std::string> comboItems(platform::HWND dialog, int32_t id)
{
    platform::HWND combo = platform::getDlgItem(dialog, id);
    std::vector<std::string> items;
    const auto n = platform::sendMessage(combo, platform::CB_GETCOUNT, 0, 0);
    for (platform::LRESULT i = 0; i < n; ++i) {
        std::string text(size_t(platform::sendMessage(combo, platform::CB_GETLBTEXTLEN, platform::WPARAM(i), 0)), '\0');
        std::vector<char> buffer(text.size() + 1);
        platform::sendMessage(combo, platform::CB_GETLBTEXT, platform::WPARAM(i),
                              reinterpret_cast<platform::LPARAM>(buffer.data()));
        items.emplace_back(buffer.data());
    }
    return items;
}

class OptionsDialogTest : public readerapptest::ReaderMainWindowTest {
protected:
    // The tests call this themselves because they need different window sizes. The stores must be
    // in the root before the reader opens, since it looks for them on starting.
    void open(const foundation::Rect& rect)
    {
        for (const char* store : {"InkvaleCommonRez.prc", "InkvaleCommonImages.prc"})
            std::filesystem::copy_file(BIN + "/" + store, root / store);
        openReader(rect);
        // Borrowed from the main window, so the pointer is good while the session is open.
        preferences = session.mainWindow->preferences;
        ASSERT_NE(preferences, nullptr);
        pump();
    }
    // Deliberately empty: the test opens the reader through open() with a size of its own.
    void SetUp() override {}
    // The responder and the system version are global to the process and would reach into the next
    // test. The responder often holds references to locals of the test body, which are already
    // gone here, so it is removed before the base class closes the reader.
    void TearDown() override
    {
        pt::removeResponder();
        platform::testing::resetSystemVersion();
        ReaderMainWindowTest::TearDown();
    }
    // Fills in what the dialog borrows and must be called before show(). The rectangle is in the
    // client coordinates of the owner, as the layout test checks.
    void prepare(reader::OptionsDialog& d, const foundation::Rect& over)
    {
        d.preferences = preferences;
        d.owner = shown;
        d.rect = over;
        d.appFiles = session.appFiles;
        d.library = session.library;
    }
    std::string booksFolder()
    {
        foundation::String folder;
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(foundation::getMyEBooksFolder(folder));
        const std::string path = readertest::text(folder);
        std::filesystem::create_directories(path);
        return path;
    }
    // A book with a dictionary index (so a language pair), or without.
    std::string writeBook(const std::string& file, const std::string& name, const std::string& fullTitle,
                          bool dictionary)
    {
        et::BookSpec spec = et::indexBookSpec();
        spec.name = name;
        spec.fullTitle = fullTitle;
        // The index records become the extra records of the book, and indexRecord names the first
        // of them, so the two assignments belong together. Without them the book has no language
        // pair and is left out of the dictionary list.
        if (dictionary) {
            et::IndexSpec index;
            index.controlBytes = {{{1, 1, 0x01}}};
            index.entries = {{"word", {{1, {0}}}}};
            spec.indexRecord = et::extraRecord(0);
            spec.extraRecords = et::buildIndex(index);
        }
        const std::string path = booksFolder() + "/" + file;
        EXPECT_TRUE(et::writeFile(path, et::buildBook(spec).file));
        return path;
    }
    // No stored default and an empty one both come back as an empty string, which is what the test
    // expects after "(no dictionary)" is chosen.
    std::string defaultDictionary()
    {
        uint32_t n = 0;
        const uint8_t* b = session.globalStore->defaultDictionary(&n);
        return b ? std::string(reinterpret_cast<const char*>(b), n) : std::string();
    }

    reader::ReaderPreferences* preferences = nullptr;
};

// One reader size with the dialog rectangle and the layout expected from it. The first two cases
// share a window and differ just in the rectangle, so the columns row must follow the rectangle
// and not the window.
struct LayoutCase {
    foundation::Rect window;
    foundation::Rect over;
    int32_t row;
    bool bold;
    bool columnsRow;
};

class OptionsLayout : public OptionsDialogTest, public ::testing::WithParamInterface<LayoutCase> {};

// One reader window per case: the session opens once per test.
INSTANTIATE_TEST_SUITE_P(Windows, OptionsLayout,
                         ::testing::Values(LayoutCase{{20, 20, 640, 480}, {0, 0, 640, 480}, 25, false, false},
                                           LayoutCase{{20, 20, 640, 480}, {0, 40, 640, 300}, 25, false, true},
                                           LayoutCase{{20, 20, 500, 600}, {0, 0, 500, 600}, 37, true, false}));

TEST_P(OptionsLayout, SmallAndLargeLayoutsAndTheTabPages)
{
    const LayoutCase& c = GetParam();
    {
        open(c.window);
        reader::OptionsDialog d;
        int32_t row = 0;
        bool bold = false;
        // One row of visibility flags per tab, filled in the responder and compared after show()
        // returns, when the dialog window is gone.
        std::vector<bool> pages[3];
        platform::RECT tab2{}, placed{}, margins{}, tab3{};
        // The swatch belongs to d, so its address can be taken before the dialog is shown. Its
        // position is read in the responder, after the layout has been made.
        reader::ColorSwatch* background = &d.swatch(reader::OptionsDialog::SWATCH_BACKGROUND);
        int32_t swatchX = 0;
        pt::installResponder([&](const RecordedDialog&) {
            row = d.rowHeight();
            bold = d.boldFont();
            platform::getWindowRect(d.window, &placed);
            tab2 = itemRect(d.window, reader::ID_OPTIONS_TAB_COLOURS);
            swatchX = background->x;
            // Tab 2 first; each tab label is hit on its edges too.
            for (int32_t tab : {2, 1, 3}) {
                // Tab 2 is not clicked, because the dialog is expected to open on it. Tab 1 is
                // clicked at its left edge and tab 3 at its right, both at r.bottom, so the hit
                // test must include the edge values that a RECT normally leaves out.
                if (tab != 2) {
                    const platform::RECT r = itemRect(d.window, reader::ID_OPTIONS_TAB_TEXT + tab - 1);
                    click(d.window, tab == 1 ? r.left : r.right, r.bottom);
                }
                EXPECT_EQ(d.tab(), tab);
                // The order of the flags is one control of tab 1, the label and swatch of tab 2,
                // then the margins and columns controls of tab 3.
                pages[tab - 1] = {visible(d.window, reader::ID_OPTIONS_SIZE),
                                  visible(d.window, reader::ID_OPTIONS_BACKGROUND_LABEL), background->visible,
                                  visible(d.window, reader::ID_OPTIONS_MARGINS),
                                  visible(d.window, reader::ID_OPTIONS_COLUMNS)};
            }
            margins = itemRect(d.window, reader::ID_OPTIONS_MARGINS);
            tab3 = itemRect(d.window, reader::ID_OPTIONS_TAB_LAYOUT);
            return press(platform::IDCANCEL);
        });
        prepare(d, c.over);
        // Cancel makes show() answer false.
        EXPECT_FALSE(d.show());
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(bold, c.bold);
        // Over the rectangle, in the owner's client coordinates.
        platform::POINT origin{0, 0};
        // getWindowRect gives screen coordinates, so the owner's client origin is subtracted
        // before comparing with the rectangle.
        platform::clientToScreen(shown, &origin);
        EXPECT_EQ(placed.left - origin.x, c.over.x);
        EXPECT_EQ(placed.top - origin.y, c.over.y);
        EXPECT_EQ(placed.right - placed.left, c.over.width);
        EXPECT_EQ(placed.bottom - placed.top, c.over.height);
        const bool large = c.row == 37;
        // The layout is worked out again here from the rectangle. For 640 by 480, f = (640 - 100 -
        // 110) / 2 = 215 and t = (480 - 240) / 2 = 120. For a height of 300 the half difference is
        // 30, so the lower bound of 45 applies. The large case, 500 by 600, gives f = 61 and t =
        // 120.
        const int32_t e = large ? 198 : 110, dw = large ? 180 : 100;
        const int32_t f = (c.over.width - dw - e) / 2;
        const int32_t t = std::max(45, (c.over.height - (large ? 360 : 240)) / 2);
        // In the first case 215 + 55 + 50 = 320; in the large one 61 + 99 + 74 = 234.
        EXPECT_EQ(tab2.left, f + e / 2 + 2 * c.row);
        EXPECT_EQ(tab2.top, t);
        EXPECT_EQ(tab2.right - tab2.left, e / 2);
        EXPECT_EQ(swatchX, f + e + 1);
        EXPECT_EQ(pages[0], (std::vector<bool>{true, false, false, false, false}));
        EXPECT_EQ(pages[1], (std::vector<bool>{false, true, true, false, false}));
        // The columns control has to stay hidden on its own tab when the layout has no row for it.
        EXPECT_EQ(pages[2], (std::vector<bool>{false, false, false, true, c.columnsRow}));
        // The check boxes move down a row under the columns row.
        EXPECT_EQ(margins.top, t + 3 * c.row + (c.columnsRow ? c.row : 0));
        EXPECT_EQ(tab3.left, f + e + 4 * c.row);
    }
}

TEST_F(OptionsDialogTest, TheBitmapFontBoxNeedsAtLeastVersionFiveOne)
{
    open({20, 20, 640, 480});
    // 6.0 has a lower minor number than 5.1 but must pass, and 4.10 has a higher one but must not.
    // Comparing the two numbers separately would get one of them wrong.
    const struct {
        uint32_t major, minor;
        bool shown;
    } cases[] = {{5, 1, true}, {6, 0, true}, {10, 0, true}, {5, 0, false}, {4, 10, false}};
    for (const auto& c : cases) {
        // Set before the dialog is made, so that the whole life of the dialog sees the one
        // version.
        platform::testing::setSystemVersion({c.major, c.minor, 0});
        reader::OptionsDialog d;
        bool shownBox = false;
        pt::installResponder([&](const RecordedDialog&) {
            const platform::RECT r = itemRect(d.window, reader::ID_OPTIONS_TAB_TEXT);
            // The box sits on the text tab while the dialog opens on the colours tab, so the tab
            // has to be chosen first, or the box would be hidden for any version.
            click(d.window, r.left + 2, r.top + 2);
            shownBox = visible(d.window, reader::ID_OPTIONS_BITMAP_FONT);
            return press(platform::IDCANCEL);
        });
        prepare(d, {0, 0, 640, 480});
        d.show();
        EXPECT_EQ(shownBox, c.shown) << c.major << "." << c.minor;
    }
}

TEST_F(OptionsDialogTest, ShownValuesAndWhatOkWrites)
{
    open({20, 20, 640, 480});
    // These bounds give five choices, of which the cases show 16 as the first, 24 as the third and
    // 32 as the last.
    preferences->fontMin = 16;
    preferences->fontBase = 24;
    preferences->fontStep = 2;
    preferences->fontMax = 32;
    // The margins written when the box is ticked. When it is cleared, both margins become 1.
    preferences->skinXMargin = 40;
    preferences->skinYMargin = 25;
    // A size between the choices shows one of them, and OK writes that one: 23 shows choice 2 and
    // becomes 24, 30 shows choice 4 and becomes 32. 33 lies above the largest choice, so nothing
    // is selected and OK leaves it at 33.
    const struct {
        uint8_t size;
        int32_t shownChoice;
        bool margins;
        uint8_t written;
        int32_t hMargin, vMargin;
    } cases[] = {
        {23, 2, false, 24, 1, 1},
        {30, 4, true, 32, 40, 25},
        {16, 0, true, 16, 40, 25},
        {33, -1, false, 33, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.size));
        preferences->fontSize = c.size;
        preferences->useBitmap = 0;
        preferences->hMargin = c.margins ? 1 : 30; // the box shows the opposite of what OK takes
        // These values are the opposite of what the scripted inputs set, so an option that OK
        // failed to write would keep its old value and be noticed. All of them are set again for
        // each case, because the OK before has changed them.
        preferences->alignment = 4;
        preferences->startWithLibrary = 0;
        preferences->turnPage = 1;
        preferences->columns = 1;
        pt::installResponder({press(platform::IDOK, {check(reader::ID_OPTIONS_MARGINS, c.margins),
                                                     check(reader::ID_OPTIONS_JUSTIFY, false),
                                                     check(reader::ID_OPTIONS_START_LIBRARY, true),
                                                     check(reader::ID_OPTIONS_TURN_PAGE, false),
                                                     selectItem(reader::ID_OPTIONS_COLUMNS, 1)})});
        reader::OptionsDialog d;
        prepare(d, {0, 0, 640, 480});
        EXPECT_TRUE(d.show());
        // Index 0 is the dialog of this case, since the responder is installed anew each time. The
        // copy keeps the pointers from control() valid for the checks below.
        const RecordedDialog shownDialog = pt::recordedDialogs().at(0);
        EXPECT_EQ(shownDialog.templateId, reader::DIALOG_OPTIONS);
        const pt::RecordedControl* size = control(shownDialog, reader::ID_OPTIONS_SIZE);
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->selection, c.shownChoice);
        EXPECT_EQ(size->items.size(), 5u);
        EXPECT_EQ(control(shownDialog, reader::ID_OPTIONS_MARGINS)->check, c.margins ? 0u : 1u);
        EXPECT_EQ(control(shownDialog, reader::ID_OPTIONS_JUSTIFY)->check, 1u);
        EXPECT_EQ(control(shownDialog, reader::ID_OPTIONS_TURN_PAGE)->check, 1u);
        // The selection counts from 0 and the preference from 1: one column shows as selection 0,
        // and selecting index 1 writes 2.
        EXPECT_EQ(control(shownDialog, reader::ID_OPTIONS_COLUMNS)->selection, 0);
        EXPECT_EQ(control(shownDialog, reader::ID_OPTIONS_TAB_COLOURS)->text, "Colours");
        EXPECT_EQ(control(shownDialog, reader::ID_OPTIONS_DICTIONARY_LABEL)->text, "Dictionary");

        EXPECT_EQ(preferences->fontSize, c.written);
        EXPECT_EQ(preferences->hMargin, c.hMargin);
        EXPECT_EQ(preferences->vMargin, c.vMargin);
        // Alignment 4 showed the justify box ticked; clearing it writes 1.
        EXPECT_EQ(preferences->alignment, 1);
        EXPECT_EQ(preferences->startWithLibrary, 1);
        EXPECT_EQ(preferences->turnPage, 0);
        EXPECT_EQ(preferences->columns, 2);
    }
}

TEST_F(OptionsDialogTest, AFamilyIsChosenWithoutCaseAndAnUnlistedOneIsKept)
{
    open({20, 20, 640, 480});
    foundation::Storage<foundation::String> families;
    foundation::listFontFamilies(families, shown);
    ASSERT_GT(families.count(), 0u);
    // The last family is used, so the expected index is not the 0 that a list might fall back to.
    std::string listed = readertest::text(*families.get(families.count() - 1));
    std::string lower = listed;
    // Just the ASCII letters are lowered; other bytes of the name stay as they are and need no
    // knowledge of the code page.
    for (char& ch : lower)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch + 32);
    // The lower-case name must find its entry at the end of the list. "Arial" is expected to be
    // missing from the families listed here, so it gives no selection.
    const struct {
        std::string stored;
        int32_t selection;
    } cases[] = {{lower, int32_t(families.count() - 1)}, {"Arial", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        preferences->setFontName(readertest::ansi(c.stored), false);
        pt::installResponder({press(platform::IDOK)});
        reader::OptionsDialog d;
        prepare(d, {0, 0, 640, 480});
        EXPECT_TRUE(d.show());
        const RecordedDialog shownDialog = pt::recordedDialogs().at(0);
        const pt::RecordedControl* family = control(shownDialog, reader::ID_OPTIONS_FAMILY);
        ASSERT_NE(family, nullptr);
        // The count is that of the installed families, so an unlisted stored name is not added to
        // the list.
        EXPECT_EQ(family->items.size(), families.count());
        EXPECT_EQ(family->selection, c.selection);
        // OK writes the selected family; nothing selected keeps the stored one.
        EXPECT_EQ(readertest::text(preferences->fontFamily), c.selection < 0 ? c.stored : listed);
    }
}

TEST_F(OptionsDialogTest, TheDictionaryListComesFromTheDiskWhenOpened)
{
    open({20, 20, 640, 480});
    // The three books cover the ways into the list: by full title, not at all for want of an
    // index, and by database name because the full title is empty.
    writeBook("alpha.prc", "AlphaDict", "Alpha Dictionary", true);
    writeBook("plain.prc", "PlainBook", "A Plain Book", false);
    const std::string beta = writeBook("beta.prc", "BetaDict", "", true);
    // The default is kept as location text and not as a bare path, so the expected values go
    // through fileLocationText as well.
    const std::string stored = std::string(engine::fileLocationText(readertest::ansi(beta)).view());
    // A false result means that the value was stored.
    ASSERT_FALSE(session.globalStore->setDefaultDictionary(stored.data(), uint32_t(stored.size())));

    // Not opened: the stored default alone, kept by OK.
    pt::installResponder({press(platform::IDOK)});
    {
        reader::OptionsDialog d;
        prepare(d, {0, 0, 640, 480});
        EXPECT_TRUE(d.show());
        EXPECT_FALSE(d.dictionariesListed());
    }
    const RecordedDialog shownDialog = pt::recordedDialogs().at(0);
    const pt::RecordedControl* shownList = control(shownDialog, reader::ID_OPTIONS_DICTIONARY);
    ASSERT_NE(shownList, nullptr);
    // The name of the stored default is shown without a disk search; the other dictionary is not
    // in the list yet.
    EXPECT_EQ(shownList->items, std::vector<std::string>{"BetaDict"});
    EXPECT_EQ(defaultDictionary(), stored);

    // Opened: "(no dictionary)" and the books with a language pair, the
    // shown one still selected; choosing another stores its path.
    std::vector<std::string> items;
    // -2 is neither an index nor the -1 of an empty selection, so a responder that did not run
    // cannot pass for a result.
    int32_t selected = -2;
    // The order matters. The first pass, -1, picks the alpha book by its title, and the second
    // expects to find that book selected before it picks index 0.
    for (const int32_t choice : {-1, 0}) {
        reader::OptionsDialog d;
        pt::installResponder([&](const RecordedDialog&) {
            // Dropping the list down is what starts the search, so it has to come before the items
            // are read.
            platform::sendMessage(platform::getDlgItem(d.window, reader::ID_OPTIONS_DICTIONARY),
                                  platform::CB_SHOWDROPDOWN, 1, 0);
            items = comboItems(d.window, reader::ID_OPTIONS_DICTIONARY);
            selected = foundation::getComboSelection(d.window, reader::ID_OPTIONS_DICTIONARY);
            if (choice < 0) {
                // The index is looked up by text, because the order in which the disk search finds
                // the books is not fixed. The comparison as a set below has the same reason.
                const auto alpha = std::find(items.begin(), items.end(), "Alpha Dictionary") - items.begin();
                return press(platform::IDOK, {selectItem(reader::ID_OPTIONS_DICTIONARY, int32_t(alpha))});
            }
            return press(platform::IDOK, {selectItem(reader::ID_OPTIONS_DICTIONARY, 0)});
        });
        prepare(d, {0, 0, 640, 480});
        EXPECT_TRUE(d.show());
        EXPECT_TRUE(d.dictionariesListed());
        // Asserted before items[0] and the range after it are used.
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0], "(no dictionary)");
        EXPECT_EQ(std::set<std::string>(items.begin() + 1, items.end()),
                  (std::set<std::string>{"Alpha Dictionary", "BetaDict"}));
        if (choice < 0) {
            EXPECT_EQ(items[size_t(selected)], "BetaDict");
            EXPECT_EQ(defaultDictionary(), std::string(engine::fileLocationText(
                                                            readertest::ansi(booksFolder() + "/alpha.prc"))
                                                            .view()));
        } else {
            EXPECT_EQ(items[size_t(selected)], "Alpha Dictionary");
            // Choosing "(no dictionary)" clears the stored default.
            EXPECT_EQ(defaultDictionary(), "");
        }
    }
}

TEST_F(OptionsDialogTest, ASwatchTakesThePaletteColourAndAReleaseOutsideKeepsIt)
{
    open({20, 20, 640, 480});
    // Both colours start out the same, so the one that takes the palette colour and the one that
    // keeps its own can be told apart at the end. As painted, 10, 20, 30 is 0x0A141E.
    const foundation::Color before = foundation::Color::rgb(10, 20, 30);
    preferences->textColor = before;
    preferences->highlightColor = before;
    // The same index for both directions, to match the click below, which goes 3 cells across and
    // 3 down.
    const foundation::Color cell = reader::paletteCellColor(reader::PALETTE_PEN, 3, 3);
    reader::OptionsDialog d;
    foundation::Color picked, kept;
    bool openAfterSwatchClick = false, closedAfterPick = false, keptClosed = false;
    uint32_t paintedBefore = 0, paintedAfter = 0, frame = 0;
    // Pending painting is carried out first, so the back buffer shows the state after the last
    // click. The mask drops the top byte and leaves the three colour bytes.
    auto pixel = [&](int32_t x, int32_t y) {
        platform::updateWindow(d.window);
        return platform::testing::backBuffer(d.window).pixel(x, y) & 0xFFFFFF;
    };
    pt::installResponder([&](const RecordedDialog&) {
        reader::ColorSwatch& text = d.swatch(reader::OptionsDialog::SWATCH_TEXT);
        paintedBefore = pixel(text.x + 7, text.y + 7);
        // One pixel left of the swatch, where the frame is expected to be black.
        frame = pixel(text.x - 1, text.y + 7);
        click(d.window, text.x + 3, text.y + 3);
        openAfterSwatchClick = text.paletteOpen();
        // If the palette did not open, an empty rectangle stands in, so the test goes on to its
        // failing checks and does not read through a null pointer.
        const foundation::Rect cells = text.palette ? text.palette->rect() : foundation::Rect{};
        // The cells are 20 pixels wide and high, so 3 * 20 + 5 = 65 falls 5 pixels inside the cell
        // with index 3 both ways.
        click(d.window, cells.x + 3 * 20 + 5, cells.y + 3 * 20 + 5);
        closedAfterPick = !text.paletteOpen();
        picked = text.color;
        paintedAfter = pixel(text.x + 7, text.y + 7);

        reader::ColorSwatch& highlight = d.swatch(reader::OptionsDialog::SWATCH_HIGHLIGHT);
        click(d.window, highlight.x + 3, highlight.y + 3);
        const foundation::Rect again = highlight.palette ? highlight.palette->rect() : foundation::Rect{};
        // Pressed inside, released outside: no colour.
        platform::sendMessage(d.window, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON,
                              platform::makeLParam(again.x + 5, again.y + 5));
        platform::sendMessage(d.window, platform::WM_LBUTTONUP, 0,
                              platform::makeLParam(again.right() + 30, again.bottom() + 30));
        // The release outside must close the palette as well as leave the colour alone.
        keptClosed = !highlight.paletteOpen();
        kept = highlight.color;
        // OK writes the colours of both swatches, so the preferences checked below show the picked
        // and the kept one.
        return press(platform::IDOK);
    });
    prepare(d, {0, 0, 640, 480});
    EXPECT_TRUE(d.show());
    EXPECT_TRUE(openAfterSwatchClick);
    EXPECT_TRUE(closedAfterPick);
    EXPECT_TRUE(keptClosed);
    EXPECT_EQ(paintedBefore, 0x0A141Eu);
    EXPECT_EQ(frame, 0u);
    uint8_t red = 0, green = 0, blue = 0;
    cell.getRgb(red, green, blue);
    // Put together as red, green, blue from the top, the order in which the masked pixel holds
    // them.
    EXPECT_EQ(paintedAfter, uint32_t(red) << 16 | uint32_t(green) << 8 | blue);
    EXPECT_EQ(picked.value, cell.value);
    EXPECT_EQ(kept.value, before.value);
    EXPECT_EQ(preferences->textColor.value, cell.value);
    EXPECT_EQ(preferences->highlightColor.value, before.value);
}

TEST_F(OptionsDialogTest, APressAboveTheHeaderPictureClosesWithNothingChanged)
{
    open({20, 20, 640, 480});
    preferences->columns = 1;
    reader::OptionsDialog d;
    bool hadPicture = false;
    pt::installResponder([&](const RecordedDialog&) {
        // Noted so that the test cannot pass on a dialog that has no header picture to press
        // above.
        hadPicture = d.headerPicture() != nullptr;
        // A press alone, without a release, has to close the dialog. At y 5 it is well above the
        // tabs, which the layout test never expects higher than 45.
        platform::sendMessage(d.window, platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, platform::makeLParam(300, 5));
        // The result 0 presses no button. The changed columns selection is there to show that
        // closing this way writes nothing: the preference must still be 1, not 2.
        return press(0, {selectItem(reader::ID_OPTIONS_COLUMNS, 1)});
    });
    prepare(d, {0, 0, 640, 480});
    EXPECT_FALSE(d.show());
    EXPECT_TRUE(hadPicture);
    EXPECT_EQ(preferences->columns, 1);
}

TEST_F(OptionsDialogTest, MenuCommandSixOpensTheDialogOverTheViewAndBars)
{
    open({20, 20, 640, 480});
    reader::ReaderController* controller = session.mainWindow->controller;
    ASSERT_NE(controller->view, nullptr);
    // The view has to be started and laid out before its bounds are taken as the expected area.
    ASSERT_TRUE(controller->view->start(true));
    pump();
    // Worked out before the command runs. The dialog must cover the view together with the button
    // and progress bars, so the expected rectangle is grown by both when there are bars.
    foundation::Rect expected = controller->view->bounds();
    if (controller->bars) {
        expected.unite(controller->bars->buttonBar.rect());
        expected.unite(controller->bars->progressBar.rect());
    }
    platform::RECT placed{};
    pt::installResponder([&](const RecordedDialog&) {
        // The controller makes the dialog itself, so the test has no OptionsDialog to ask and
        // takes the active window while the responder runs.
        platform::getWindowRect(platform::getActiveWindow(), &placed);
        return press(platform::IDCANCEL);
    });
    EXPECT_EQ(controller->runMenuCommand(6), 0);
    const std::vector<RecordedDialog> shownDialogs = pt::recordedDialogs();
    ASSERT_EQ(shownDialogs.size(), 1u);
    EXPECT_EQ(shownDialogs[0].templateId, reader::DIALOG_OPTIONS);
    platform::POINT origin{0, 0};
    // The expected rectangle is in the coordinates of the canvas window, so its client origin is
    // the one subtracted.
    platform::clientToScreen(controller->canvas->window(), &origin);
    EXPECT_EQ(placed.left - origin.x, expected.x);
    EXPECT_EQ(placed.top - origin.y, expected.y);
    EXPECT_EQ(placed.right - placed.left, expected.width);
    EXPECT_EQ(placed.bottom - placed.top, expected.height);
}

} // namespace
