// The popup menus on an offscreen window with the test font: their size,
// items, key and pointer tracking, the command a choice runs, and the
// screen they leave behind.
#include "reader/app/popups/PopupMenu.h"
#include "foundation/tests/support/TestFontTable.h"

#include "platform/io/HandheldSoftware.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/PngImage.h"

#include "support/GoldenImage.h"

#include "support/OffscreenWindow.h"

#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace foundation;
using reader::PopupMenu;
using reader::PopupMenuItem;
namespace pt = platform::testing;

namespace {

class FakeHost : public reader::PopupMenuHost {
public:
    explicit FakeHost(Canvas* c) : canvas_(c) {}
    Canvas* canvas() override { return canvas_; }
    int32_t fontBase() override { return base; }
    // Number 999 plays the part of a text that does not exist.
    std::string text(int32_t n) override { return n == 999 ? std::string() : "Item " + std::to_string(n); }
    void runMenuCommand(int32_t command) override { commands.push_back(command); }
    int32_t guideCount() override { return int32_t(guides.size()); }
    std::string guideText(int32_t i) override { return guides[size_t(i)]; }
    // Guide jumps are recorded apart from commands, so a test can tell which of the two ways a
    // choice took.
    void gotoGuide(int32_t i) override { gotGuides.push_back(i); }

    Canvas* canvas_;
    int32_t base = 13;
    std::vector<std::string> guides;
    std::vector<int32_t> commands, gotGuides;
};

class PopupMenuTest : public readerapptest::OffscreenWindowTest {
protected:
    static constexpr int32_t WIDTH = 320, HEIGHT = 260;

    void SetUp() override
    {
        openWindow(canvas, WIDTH, HEIGHT);
        canvas.beginDraw();
        canvas.setPenColor({0x336699});
        canvas.setFillColor({0x336699});
        canvas.drawRect({0, 0, WIDTH, HEIGHT}, true);
        canvas.setPenColor({0x00FF00});
        for (int32_t x = 0; x < WIDTH; x += 7)
            canvas.drawLine({x, 0}, {WIDTH - x, HEIGHT - 1});
        canvas.endDraw();
        pump();
    }
    pt::Image shot()
    {
        pump();
        return pt::backBuffer(window);
    }
    void key(PopupMenu& menu, int32_t code)
    {
        InputEvent e{code, 0};
        // While the menu is shown it must consume the key, whether or not the key does anything.
        EXPECT_TRUE(menu.onInput(e));
    }
    // Twelve command rows with separators at rows 3 and 7.
    void fillTwelve(PopupMenu& menu)
    {
        std::vector<std::pair<int32_t, int32_t>> items;
        for (int32_t i = 0; i < 12; ++i)
            items.push_back(i == 3 || i == 7 ? std::pair{PopupMenuItem::NO_COMMAND, 0} : std::pair{100 + i, 10 + i});
        menu.fill(items);
    }

    // The desktop manager's key is looked up in a registry of the test's own.
    platformtest::TempRoot root{true};
    foundation::testing::TestFontTable fonts;
    Canvas canvas{&fonts};
    FakeHost host{&canvas};
};

} // namespace

TEST_F(PopupMenuTest, RowsAreTheTallestTextPlusThreeAndTheBandAndPaddingAddUp)
{
    PopupMenu menu(&host);
    fillTwelve(menu);
    canvas.beginDraw();
    // The same font and size as the menu's, taken from the host's fontBase() of 13. Another size
    // would make the measured texts disagree with the rows.
    canvas.setUiFont(1, 13);
    const Size extent = canvas.textExtent("Item 10", 7);
    canvas.endDraw();
    ASSERT_EQ(extent.height, 13); // the test font at 13 pixels
    EXPECT_EQ(menu.itemHeight(), 16);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(menu.size(w, h));
    // Twelve rows of 16 make 192, and 3 pixels above and below them make 198. Separators are as
    // high as other rows.
    EXPECT_EQ(h, 198);
    canvas.beginDraw();
    canvas.setUiFont(1, 13);
    int32_t widest = 0;
    for (const PopupMenuItem& item : menu.items())
        if (!item.isSeparator())
            widest = std::max(widest, canvas.textExtent(item.text.data(), item.text.size()).width);
    canvas.endDraw();
    // The width is that of the widest text plus 50 pixels for the band and the padding. Separators
    // have no text and are left out.
    EXPECT_EQ(w, widest + 50);
}

TEST_F(PopupMenuTest, PreparedMenusHoldTheirItems)
{
    auto commands = [](const PopupMenu& m) {
        std::vector<int32_t> out;
        for (const PopupMenuItem& item : m.items())
            out.push_back(item.isSeparator() ? -1 : item.command);
        return out;
    };
    PopupMenu menu(&host);
    // Removed first, so that the first list does not depend on what is installed.
    platform::removeHandheldSoftware(platform::HandheldSoftware::QuilloxDesktop);
    menu.prepareMainMenu();
    EXPECT_EQ(commands(menu), (std::vector<int32_t>{0, 9, 15, -1, 4, 55, 6, -1, 5, 7, 10}));
    EXPECT_EQ(menu.items()[0].text, "Item 116");
    ASSERT_TRUE(platform::installHandheldSoftware(platform::HandheldSoftware::QuilloxDesktop));
    menu.prepareMainMenu();
    // With the desktop manager present, command 58 comes in as the second row and moves the others
    // down. Preparing a menu again replaces its items, so nothing is left of the first list.
    EXPECT_EQ(commands(menu), (std::vector<int32_t>{0, 58, 9, 15, -1, 4, 55, 6, -1, 5, 7, 10}));
    platform::removeHandheldSoftware(platform::HandheldSoftware::QuilloxDesktop);

    menu.prepareNavigationMenu();
    EXPECT_EQ(commands(menu), (std::vector<int32_t>{19, 18, 16, 51}));
    host.guides = {"Cover", "Contents"};
    menu.prepareNavigationMenu();
    // The four fixed rows, a separator and two guide entries make seven. Each guide item keeps its
    // index in the host's list, so row 6 is guide 1.
    ASSERT_EQ(menu.items().size(), 7u);
    EXPECT_TRUE(menu.items()[4].isSeparator());
    EXPECT_EQ(menu.items()[6].text, "Contents");
    EXPECT_EQ(menu.items()[6].index, 1);

    menu.preparePictureMenu();
    EXPECT_EQ(commands(menu), (std::vector<int32_t>{30, 32, 28, 29, -1, 3}));

    // A missing text gives an empty item, text -1 skips the pair.
    menu.fill({{40, 999}, {41, -1}, {PopupMenuItem::NO_COMMAND, 5}, {42, 1}});
    ASSERT_EQ(menu.items().size(), 3u);
    EXPECT_EQ(menu.items()[0].text, "");
    EXPECT_TRUE(menu.items()[1].isSeparator());
}

TEST_F(PopupMenuTest, KeysWrapAndSkipSeparators)
{
    PopupMenu menu(&host);
    fillTwelve(menu);
    InputEvent e{INPUT_DOWN, 0};
    EXPECT_FALSE(menu.onInput(e)); // not shown
    ASSERT_TRUE(menu.show({10, 10}, true));
    // A menu already on the screen refuses to be shown again.
    EXPECT_FALSE(menu.show({10, 10}, true));
    // Nothing is highlighted after show(), so the first Down lands on row 0 and not on row 1.
    key(menu, INPUT_DOWN);
    EXPECT_EQ(menu.highlighted(), 0);
    key(menu, INPUT_UP);
    EXPECT_EQ(menu.highlighted(), 11); // up from the first row
    key(menu, INPUT_PAGE_DOWN);
    EXPECT_EQ(menu.highlighted(), 0); // down from the last row
    // From row 0 these go to 1, to 2 and then past the separator to 4. Page Up and Page Down move
    // one row like the arrows, so Page Up goes back over it to 2.
    key(menu, INPUT_DOWN);
    key(menu, INPUT_DOWN);
    key(menu, INPUT_DOWN);
    EXPECT_EQ(menu.highlighted(), 4); // over the separator at 3
    key(menu, INPUT_PAGE_UP);
    EXPECT_EQ(menu.highlighted(), 2);
    // Escape is consumed, but the menu stays open.
    key(menu, INPUT_ESCAPE);
    EXPECT_TRUE(menu.shown());
    key(menu, INPUT_ENTER);
    EXPECT_FALSE(menu.shown());
    // Enter runs the highlighted row, 2, whose command is 100 + 2.
    EXPECT_EQ(host.commands, (std::vector<int32_t>{102}));
}

TEST_F(PopupMenuTest, PointerTracksRowsAndLeavesByTheMargin)
{
    PopupMenu menu(&host);
    fillTwelve(menu);
    const Rect opener{200, 0, 40, 20};
    menu.setOpenerRect(opener);
    // With false the given x is the menu's right edge, so the menu hangs below the opener with
    // both ending at 240.
    ASSERT_TRUE(menu.show({240, 20}, false));
    const Rect b = menu.bounds();
    EXPECT_EQ(b.right(), 240);
    EXPECT_EQ(b.y, 20);
    // Gives a y two pixels into a row: the 3 pixels of padding, 16 for each row above, then 2.
    // With the menu's top at 20, row 1 gives 41.
    auto rowY = [&](int32_t row) { return b.y + 3 + row * menu.itemHeight() + 2; };

    // From the button down into the menu.
    menu.onPointerMove(true, {220, 10});
    EXPECT_TRUE(menu.shown());
    menu.onPointerMove(true, {220, rowY(1)});
    EXPECT_EQ(menu.highlighted(), 1);
    // Points in the padding count as the nearest row. At the bottom, 197 - 3 = 194 divided by 16
    // is 12, one past the end, so the row is held at 11.
    EXPECT_EQ(menu.rowAt({220, b.y}), 0);
    EXPECT_EQ(menu.rowAt({220, b.bottom() - 1}), 11);
    // 10 pixels off the left edge keep it; a release there runs nothing.
    menu.onPointerMove(true, {b.x - 10, rowY(2)});
    EXPECT_TRUE(menu.shown());
    EXPECT_EQ(menu.highlighted(), -1);
    EXPECT_FALSE(menu.onPointerUp({b.x - 10, rowY(2)}));
    EXPECT_TRUE(menu.shown());
    // A release over a separator runs its command, which is none.
    menu.onPointerDown({220, rowY(3)});
    EXPECT_TRUE(menu.onPointerUp({220, rowY(3)}));
    EXPECT_FALSE(menu.shown());
    // The host does get a call with NO_COMMAND here, so whoever implements runMenuCommand has to
    // accept that value.
    EXPECT_EQ(host.commands, (std::vector<int32_t>{PopupMenuItem::NO_COMMAND}));

    // The menu can be shown again after it has closed. Same place and same items, so the bounds in
    // b still hold.
    ASSERT_TRUE(menu.show({240, 20}, false));
    // Eleven pixels off the edge is one beyond the margin, and the menu closes without waiting for
    // a release.
    menu.onPointerMove(true, {b.x - 11, rowY(2)});
    EXPECT_FALSE(menu.shown());

    ASSERT_TRUE(menu.show({240, 20}, false));
    // The menu ends at 20 + 198 = 218, so a press at 250 is well below it and closes it.
    menu.onPointerDown({5, 250});
    EXPECT_FALSE(menu.shown());
}

TEST_F(PopupMenuTest, GuideItemsGoToTheirEntry)
{
    host.guides = {"Cover", "Contents"};
    PopupMenu menu(&host);
    menu.prepareNavigationMenu();
    ASSERT_TRUE(menu.show({0, 0}, true));
    // Row 6 is the second guide entry, after four commands, a separator and "Cover". The choice
    // goes to gotoGuide() with 1 and runs no command.
    menu.choose(6);
    EXPECT_EQ(host.gotGuides, (std::vector<int32_t>{1}));
    EXPECT_TRUE(host.commands.empty());
    // -1 is what highlighted() gives when no row is selected, and choosing it does nothing.
    menu.choose(-1);
    EXPECT_TRUE(host.commands.empty());
}

TEST_F(PopupMenuTest, PaintsBandRowsAndRestoresTheScreen)
{
    const pt::Image before = shot();
    {
        PopupMenu menu(&host);
        fillTwelve(menu);
        ASSERT_TRUE(menu.show({20, 20}, true));
        pump();
        const Rect b = menu.bounds();
        // The corner is the black border, the point 5 pixels in is the grey band on the left, and
        // the one near the right edge is the white behind the rows.
        EXPECT_EQ(pixel(b.x, b.y), 0x000000u);
        EXPECT_EQ(pixel(b.x + 5, b.y + 5), 0xDCDCDCu);
        EXPECT_EQ(pixel(b.right() - 3, b.y + 3), 0xFFFFFFu);
        // The separator's line runs through the middle of its row: 3 + 3 * 16 + 8 = 59 pixels
        // below the menu's top.
        const int32_t separatorY = b.y + 3 + 3 * menu.itemHeight() + menu.itemHeight() / 2;
        EXPECT_EQ(pixel(b.x + 30, separatorY), 0xDCDCDCu);
        // A press highlights the row under it, here row 1, and runs nothing until the release.
        menu.onPointerDown({b.x + 40, b.y + 3 + menu.itemHeight() + 2});
        pump();
        EXPECT_EQ(pixel(b.right() - 4, b.y + 3 + menu.itemHeight() + 2), 0xEFC7ADu); // 173, 199, 239
        EXPECT_TRUE(menu.hide());
        // The second hide() finds nothing to take down and returns false.
        EXPECT_FALSE(menu.hide());
    }
    EXPECT_EQ(shot().pixels, before.pixels);
    {
        PopupMenu menu(&host);
        fillTwelve(menu);
        // Left open on purpose: the destructor has to put the screen back when nobody has called
        // hide().
        ASSERT_TRUE(menu.show({100, 40}, true));
    } // destroyed while shown
    EXPECT_EQ(shot().pixels, before.pixels);
}

TEST_F(PopupMenuTest, GoldenMenuWithHighlightedRow)
{
    PopupMenu menu(&host);
    menu.prepareMainMenu();
    ASSERT_TRUE(menu.show({30, 10}, true));
    // Two presses highlight row 1, since the first one goes to row 0.
    key(menu, INPUT_DOWN);
    key(menu, INPUT_DOWN);
    pump();
    readerapptest::expectGolden(window, "popup-menu.png");
}
