// Every entry of the menus and the button bar against the built interface
// stores: the text of a menu item and the picture of a button say what the
// command behind them does.
#include "reader/app/bars/Bars.h"
#include "reader/app/popups/PopupMenu.h"

#include "foundation/text/CodePage.h"
#include "foundation/stores/RezFile.h"
#include "foundation/tests/support/TestFontTable.h"

#include "support/OffscreenWindow.h"

#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace foundation;
using reader::ButtonBar;
using reader::PopupMenu;

namespace {

// The two stores that StoreHost opens are looked for in bin, the sibling of the helper directory.
const std::string BIN = std::string(INKVALE_TEST_HELPER_DIR) + "/../bin";
// StoreHost gives this colour as the bar background, and the arrow test counts a pixel that
// differs from it as ink. The two uses have to stay the same value, or the background itself would
// be counted.
constexpr uint32_t WHITE = 0xFFFFFF;

String ansi(const std::string& text)
{
    String s;
    s.assign(text.data(), uint32_t(text.size()), ansiCodePage());
    s.selectAll();
    return s;
}

// What the generated stores give, for the menus and the bars alike.
class StoreHost final : public reader::BarHost, public reader::PopupMenuHost {
public:
    // RezFile::open answers true on failure, so its result goes straight into the missing flags.
    // They are checked in the fixture's SetUp because a gtest ASSERT cannot be used in a
    // constructor.
    explicit StoreHost(Canvas* canvas) : canvas_(canvas)
    {
        stringsMissing = strings.open(ansi(BIN + "/InkvaleCommonRez.prc"), true);
        imagesMissing = images.open(ansi(BIN + "/InkvaleCommonImages.prc"), true);
    }
    ~StoreHost() override
    {
        strings.close();
        images.close();
    }
    Canvas* canvas() override { return canvas_; }
    int32_t fontBase() override { return 16; }
    Color backgroundColor() override { return {WHITE}; }
    Color linkColor() override { return {0x800000}; }
    // Repeated calls for one number must give the same address, since the button test compares
    // pointers and not bytes. On a null return, length is left as the caller set it.
    const uint8_t* libraryPicture(int32_t n, size_t& length) override
    {
        uint32_t size = 0;
        const uint8_t* bytes = images.entry(uint32_t(n), &size, pdbTag("PICT"));
        // An entry shorter than its type field is refused, because the unsigned subtraction below
        // would wrap to a huge length. An entry of exactly REZ_TYPE_SIZE gives length 0.
        if (!bytes || size < REZ_TYPE_SIZE)
            return nullptr;
        length = size - REZ_TYPE_SIZE;
        return bytes;
    }
    // A string that cannot be loaded comes back empty, so it shows up as a text mismatch in the
    // test that asked for it. The bytes are copied as stored, without conversion.
    std::string text(int32_t n) override
    {
        String s;
        if (!strings.loadString(s, uint32_t(n)))
            return {};
        return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength());
    }
    void runMenuCommand(int32_t) override {}
    void showTextPopup(const std::string&, const Point&) override {}
    void navigate(const ByteString&) override {}
    void runCommandLink(const ByteString&) override {}
    bool viewCommandEnabled(int32_t) override { return true; }
    std::string documentTitle() override { return "A Book"; }
    // Page 3 of 9 has pages on both sides, so both page buttons have somewhere to go.
    int32_t pageCount() override { return 9; }
    int32_t currentPage() override { return 3; }
    uint32_t textLength() override { return 0; }
    uint32_t currentPosition() override { return 0; }
    std::vector<reader::BarAnnotation> annotations() override { return {}; }
    void previousAnnotation() override {}
    void nextAnnotation() override {}
    void gotoAnnotation(uint32_t) override {}
    void gotoApproximatePosition(uint32_t) override {}
    int32_t guideCount() override { return 0; }
    std::string guideText(int32_t) override { return {}; }
    void gotoGuide(int32_t) override {}

    RezFile strings, images;
    bool stringsMissing = true, imagesMissing = true;

private:
    // Borrowed. The fixture declares its canvas before the host, so the canvas is destroyed after
    // it.
    Canvas* canvas_;
};

// The comment line above each picture of the images source names it.
std::map<int32_t, std::string> pictureNames()
{
    // The names are read from the source text in the tree, as a check independent of the built
    // store. If it cannot be opened the map stays empty, and the button test stops at its
    // names.count assertion.
    std::ifstream in(std::string(INKVALE_SOURCE_DIR) + "/tools/resources/InkvaleCommonImages.txt");
    std::map<int32_t, std::string> names;
    std::string line, comment;
    // The last comment line read is kept until a picture line uses it: "# zoom in" followed by
    // "picture 28" gives names[28] = "zoom in". Searching backwards from position 0 with rfind is
    // a prefix test, and stoi stops at the first character after the digits.
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0)
            comment = line.substr(2);
        else if (line.rfind("picture ", 0) == 0)
            names[std::stoi(line.substr(8))] = comment;
    }
    return names;
}

struct MenuEntry {
    int32_t command; // -1: a separator
    const char* text;
};

// What each command does, in the words of its menu entry.
const MenuEntry MAIN_MENU[] = {
    {0, "Library"},         {9, "Inkvale on the web"}, {15, "Bookmarks"}, {-1, "-"}, {4, "Search..."},
    {55, "Send to device"}, {6, "Options..."},         {-1, "-"},         {5, "Help"}, {7, "About"},
    {10, "Exit"},
};
// The order counts as well as the content, since expectEntries compares position by position.
const MenuEntry NAVIGATION_MENU[] = {
    {19, "First page"}, {18, "Go to page..."}, {16, "Add bookmark..."}, {51, "New drawing"}};
// Commands 30, 32, 28 and 29 appear again in the picture bar's table of the button test, so a
// renumbering has to touch both.
const MenuEntry PICTURE_MENU[] = {{30, "Zoom in"},  {32, "Zoom out"}, {28, "Fit page"},
                                  {29, "Actual size"}, {-1, "-"},     {3, "Back to the book"}};

// Members are built in the order written: the canvas takes the address of the fonts and the host
// that of the canvas. Reordering them would hand out pointers to objects not yet built.
class MenuAndBarEntriesTest : public readerapptest::OffscreenWindowTest {
protected:
    // A failed ASSERT here keeps gtest from running the test body, so a build without the stores
    // reports that one cause and not a mismatch for each entry.
    void SetUp() override
    {
        openWindow(canvas, 600, 40);
        ASSERT_FALSE(host.stringsMissing) << "the interface texts were not built";
        ASSERT_FALSE(host.imagesMissing) << "the pictures were not built";
    }

    // No desktop manager is installed in the test's own registry.
    platformtest::TempRoot root{true};
    foundation::testing::TestFontTable fonts;
    Canvas canvas{&fonts};
    StoreHost host{&canvas};
};

// The count is asserted first so that the loop cannot index past the menu's items. A failed ASSERT
// leaves this helper alone; the calling test goes on with its next menu.
void expectEntries(const PopupMenu& menu, const MenuEntry* first, size_t count)
{
    ASSERT_EQ(menu.items().size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(first[i].text);
        const reader::PopupMenuItem& item = menu.items()[i];
        EXPECT_EQ(item.text, first[i].text);
        // The tables write a separator as -1, which is turned into the menu's own NO_COMMAND here.
        if (first[i].command >= 0)
            EXPECT_EQ(item.command, first[i].command);
        else
            EXPECT_EQ(item.command, reader::PopupMenuItem::NO_COMMAND);
    }
}

} // namespace

// One menu object is filled three times, so each prepare call must replace the earlier items. If
// the navigation menu were appended to the main menu, the count would be 15 and not 4.
TEST_F(MenuAndBarEntriesTest, MenuItemsNameTheirCommands)
{
    PopupMenu menu(&host);
    menu.prepareMainMenu();
    expectEntries(menu, MAIN_MENU, std::size(MAIN_MENU));
    menu.prepareNavigationMenu();
    expectEntries(menu, NAVIGATION_MENU, std::size(NAVIGATION_MENU));
    menu.preparePictureMenu();
    expectEntries(menu, PICTURE_MENU, std::size(PICTURE_MENU));
    // Shown only with the desktop manager; it opens the device's own book.
    EXPECT_EQ(host.text(238), "Device book");
}

// The check runs in two steps: from command to picture number through the store, then from picture
// number to the name in the images source. A button with the wrong picture fails the first, a
// renumbered source the second.
TEST_F(MenuAndBarEntriesTest, ButtonPicturesShowTheirCommands)
{
    struct ButtonEntry {
        int32_t command, picture;
        const char* name; // how the picture's source names it
    };
    const ButtonEntry book[] = {{0, 7, "library"},       {22, 10, "contents"},  {11, 8, "larger font"},
                                {54, 65, "full screen"}, {21, 9, "history back"}, {57, 81, "previous page"},
                                {56, 80, "next page"}};
    const ButtonEntry picture[] = {
        {38, 25, "move"}, {30, 28, "zoom in"}, {32, 29, "zoom out"}, {28, 30, "fit page"}, {29, 31, "actual size"}};
    const std::map<int32_t, std::string> names = pictureNames();
    ButtonBar bar(&host);
    // The lambda returns nothing, as ASSERT macros require, and a failed one leaves just the
    // lambda, so the second bar is still checked after a failure in the first.
    auto check = [&](int32_t kind, const ButtonEntry* first, size_t count) {
        ASSERT_TRUE(bar.setButtons(kind));
        ASSERT_EQ(bar.buttons().size(), count);
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(first[i].name);
            const ButtonBar::Button& b = bar.buttons()[i];
            EXPECT_EQ(b.command, first[i].command);
            size_t length = 0;
            EXPECT_EQ(b.picture.data, host.libraryPicture(first[i].picture, length));
            // Asserted because names.at below would throw for a number the source does not have.
            ASSERT_TRUE(names.count(first[i].picture));
            // A prefix is enough, so the source comment may go on after the name.
            EXPECT_EQ(names.at(first[i].picture).rfind(first[i].name, 0), 0u) << names.at(first[i].picture);
        }
    };
    check(1, book, std::size(book));
    check(ButtonBar::PICTURE_DOCUMENT, picture, std::size(picture));
}

// The page buttons as drawn: the arrow of +1 page points right, that of
// -1 page left.
TEST_F(MenuAndBarEntriesTest, PageArrowsPointTheWayTheyTurn)
{
    // Buttons have to be set before they are arranged, and arranged before they are painted: the
    // rectangles that direction scans come from arrange. Its 600 by 40 area is the size of the
    // window opened in SetUp.
    ButtonBar bar(&host);
    ASSERT_TRUE(bar.setButtons(1));
    bar.setVisible(true);
    Rect rest;
    bar.arrange(rest, {0, 0, 600, 40});
    bar.paint(nullptr);
    pump();
    // +1 for an arrow whose tip lies right of its broad base.
    auto direction = [&](const Rect& r) {
        // The tallest column of ink is taken as the arrow's base, and the mean x of the ink is
        // compared with it. Columns of 5, 3 and 1 pixels at x 10, 11 and 12 give sumX 95 against
        // 10 * 9 = 90, so +1; mirrored, 103 against 12 * 9 = 108 gives -1.
        int32_t tallestX = 0, tallest = 0;
        int64_t sumX = 0, count = 0;
        for (int32_t x = r.x; x < r.right(); ++x) {
            int32_t column = 0;
            for (int32_t y = r.y; y < r.bottom(); ++y)
                if (pixel(x, y) != WHITE) {
                    ++column;
                    sumX += x;
                    ++count;
                }
            // The strict comparison keeps the leftmost of several equally tall columns.
            if (column > tallest) {
                tallest = column;
                tallestX = x;
            }
        }
        // A blank button gives 0, which matches neither expected direction and so fails.
        if (count == 0)
            return 0;
        // Comparing the sum with tallestX * count avoids a rounding division. An exact tie counts
        // as left.
        return sumX > tallestX * count ? 1 : -1;
    };
    for (const ButtonBar::Button& b : bar.buttons()) {
        if (b.command == 56) {
            EXPECT_EQ(direction(b.rect), 1) << "+1 page";
        } else if (b.command == 57) {
            EXPECT_EQ(direction(b.rect), -1) << "-1 page";
        }
    }
}
