// The button bar and the progress bar on an offscreen window with the test
// font: docking, the button sets and their layout by page count, hit parts
// and the commands they run, the title shortening, and the progress bar's
// scaling, ticks and clicks.
#include "reader/app/bars/Bars.h"
#include "foundation/tests/support/TestFontTable.h"

#include "foundation/tests/support/ImageFiles.h"

#include "support/OffscreenWindow.h"

#include "platform/WindowTesting.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/PngImage.h"

#include "support/GoldenImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace foundation;
using reader::Bar;
using reader::BarAnnotation;
using reader::ButtonBar;
using reader::ProgressBar;
namespace pt = platform::testing;

namespace {

// All three bytes are equal, so comparisons with this grey hold whichever way round red and blue
// are stored.
constexpr uint32_t BACKGROUND = 0xC0C0C0;

// A solid w x h 8-bit BMP of one colour (0x00BBGGRR).
foundationtest::Bytes solidBmp(int32_t w, int32_t h, uint32_t colour)
{
    // BMP rows are padded to a multiple of four bytes: a width of 9 takes 12, a width of 16 stays
    // 16.
    const int32_t stride = (w + 3) & ~3;
    // The pixel bytes are all 0 and so point at the single palette entry. BMP palettes store blue
    // first, and blue is the top byte of the colour value, hence the shift by 16 for the first
    // byte.
    return foundationtest::bmpFile(w, h, 8, 0, 1,
                                   {{uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour), 0}},
                                   foundationtest::Bytes(size_t(stride) * h, 0));
}

// Library picture n is a 16 x 16 square of colour n; the arrow is 9 x 6.
uint32_t pictureColour(int32_t n)
{
    // Gives each picture its own colour, so a pixel tells which picture was drawn: picture 9 is
    // 0x1B2D3F. Up to 36 no byte carries into the next.
    return uint32_t(n) * 0x030507u & 0xFFFFFF;
}

// Plays the view behind the bars. Questions are answered from public fields that a test sets
// beforehand, and actions are appended to lists that it reads afterwards. The canvas is borrowed
// and must outlive the host.
class FakeHost : public reader::BarHost {
public:
    explicit FakeHost(Canvas* c) : canvas_(c) {}
    Canvas* canvas() override { return canvas_; }
    int32_t fontBase() override { return 16; }
    Color backgroundColor() override { return {BACKGROUND}; }
    Color linkColor() override { return {0x800000}; }
    const uint8_t* libraryPicture(int32_t n, size_t& length) override
    {
        // Presence of the key decides, not its value: setting an entry to false still makes the
        // picture missing. The disabled commands work the same way, so tests clear that map to
        // enable them again.
        if (missing.count(n))
            return nullptr;
        // Built on first request and kept, because the caller gets a bare pointer into these
        // bytes. Later insertions into a std::map do not move existing entries, so earlier
        // pointers stay good.
        auto& bytes = pictures[n];
        if (bytes.empty())
            bytes = n == 6 ? solidBmp(9, 6, 0x000000) : solidBmp(16, 16, pictureColour(n));
        length = bytes.size();
        return bytes.data();
    }
    std::string text(int32_t n) override
    {
        switch (n) {
        case 152: return "(untitled)";
        case 153: return "Picture";
        case 154: return "Back";
        case 155: return "Drag the picture to move it.";
        default: return {};
        }
    }
    void runMenuCommand(int32_t command) override { commands.push_back(command); }
    void showTextPopup(const std::string& text, const Point&) override { popups.push_back(text); }
    void navigate(const ByteString& location) override { navigated.push_back(std::string(location.view())); }
    void runCommandLink(const ByteString& link) override { commandLinks.push_back(std::string(link.view())); }
    bool viewCommandEnabled(int32_t command) override { return !disabled.count(command); }
    std::string documentTitle() override { return title; }
    int32_t pageCount() override { return pages; }
    int32_t currentPage() override { return page; }
    uint32_t textLength() override { return length; }
    uint32_t currentPosition() override { return position; }
    std::vector<BarAnnotation> annotations() override { return marks; }
    void previousAnnotation() override { log.push_back("previous"); }
    void nextAnnotation() override { log.push_back("next"); }
    void gotoAnnotation(uint32_t id) override { log.push_back("annotation " + std::to_string(id)); }
    void gotoApproximatePosition(uint32_t p) override
    {
        // The log shows which kind of action ran, and the second list keeps the position asked
        // for.
        log.push_back("position");
        approximate.push_back(p);
    }

    Canvas* canvas_;
    std::map<int32_t, foundationtest::Bytes> pictures;
    std::map<int32_t, bool> missing;
    std::map<int32_t, bool> disabled;
    std::string title = "A Book";
    int32_t pages = 9;
    int32_t page = 3;
    uint32_t length = 0;
    uint32_t position = 0;
    std::vector<BarAnnotation> marks;
    std::vector<int32_t> commands;
    std::vector<std::string> popups, navigated, commandLinks, log;
    std::vector<uint32_t> approximate;
};

class BarsTest : public readerapptest::OffscreenWindowTest {
protected:
    static constexpr int32_t WIDTH = 400, HEIGHT = 120;

    void SetUp() override
    {
        openWindow(canvas, WIDTH, HEIGHT);
    }
    void place(Bar& bar, const Rect& area)
    {
        // A hidden bar takes no room when arranged, so it is made visible first.
        bar.setVisible(true);
        Rect rest;
        bar.arrange(rest, area);
    }
    void click(ButtonBar& bar, const Point& p)
    {
        bar.onPointerDown(p);
        bar.onPointerUp(p);
    }
    Point centre(const Rect& r) { return {r.centreX(), r.centreY()}; }

    // The order of these members matters: the canvas points at the fonts and the host at the
    // canvas, and destruction runs in reverse.
    foundation::testing::TestFontTable fonts;
    Canvas canvas{&fonts};
    FakeHost host{&canvas};
};

} // namespace

TEST_F(BarsTest, BarsDockAndHandOnTheRest)
{
    ButtonBar top(&host);
    ProgressBar bottom(&host);
    const Rect area{0, 0, 400, 300};
    Rect rest;
    top.arrange(rest, area);
    EXPECT_EQ(rest, area); // hidden
    top.setVisible(true);
    bottom.setVisible(true);
    top.arrange(rest, area);
    EXPECT_EQ(top.rect(), (Rect{0, 0, 400, 32}));
    EXPECT_EQ(rest, (Rect{0, 32, 400, 268}));
    const Rect page = rest;
    // The second bar is arranged in what the first left over. It is copied because rest is about
    // to be overwritten.
    bottom.arrange(rest, page);
    EXPECT_EQ(bottom.rect(), (Rect{0, 290, 400, 10}));
    // The area that takes clicks begins 3 pixels above the painted bar, which makes the thin strip
    // easier to hit. The room handed on shrinks by the painted 10 alone: 268 - 10 = 258. So y 288
    // hits the bar although nothing of it is painted there.
    EXPECT_EQ(bottom.hitRect(), (Rect{0, 287, 400, 13}));
    EXPECT_EQ(rest, (Rect{0, 32, 400, 258}));
    EXPECT_TRUE(bottom.hitTest({5, 288}));
    EXPECT_FALSE(top.hitTest({5, 288}));
    EXPECT_EQ(bottom.hitPriority(), 127);
    EXPECT_EQ(top.hitPriority(), WindowElement::LOWEST_HIT_PRIORITY);
}

TEST_F(BarsTest, ButtonSetsByDocumentKind)
{
    ButtonBar bar(&host);
    ASSERT_TRUE(bar.setButtons(1));
    std::vector<int32_t> commands;
    for (const auto& b : bar.buttons())
        commands.push_back(b.command);
    // The list runs from left to right across the bar; other tests index into it, for instance 2
    // for command 11 and 4 for command 21.
    EXPECT_EQ(commands, (std::vector<int32_t>{0, 22, 11, 54, 21, 57, 56}));
    ASSERT_TRUE(bar.setButtons(ButtonBar::PICTURE_DOCUMENT));
    commands.clear();
    for (const auto& b : bar.buttons())
        commands.push_back(b.command);
    EXPECT_EQ(commands, (std::vector<int32_t>{38, 30, 32, 28, 29}));
    EXPECT_TRUE(bar.pictureMode());

    // A missing picture stops the set-up after the buttons before it.
    host.missing[8] = true;
    // The two buttons that remain are the first two of the list above, so it is the third, command
    // 11, that needs picture 8. Callers must check the result, since a failed set-up leaves a
    // partly filled bar.
    EXPECT_FALSE(bar.setButtons(1));
    EXPECT_EQ(bar.buttons().size(), 2u);
    EXPECT_EQ(ButtonBar::pictureOf(59), 7);
    EXPECT_EQ(ButtonBar::pictureOf(12), 0);
}

TEST_F(BarsTest, PageFieldWidensWithTheDigitsAndTheButtonsMoveLeft)
{
    ButtonBar bar(&host);
    ASSERT_TRUE(bar.setButtons(1));
    place(bar, {0, 0, WIDTH, HEIGHT});
    struct Case {
        int32_t pages, digits;
    };
    // The field has room for at least two digits, so 9 and 99 pages lay out alike.
    const Case cases[] = {{9, 2}, {99, 2}, {1234, 4}, {100000, 6}};
    const int32_t nine = 8; // the test font's advance at 16 pixels
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        host.pages = c.pages;
        // The page count changed in the host without the bar being told, so the layout is asked
        // for again.
        bar.layout();
        EXPECT_EQ(bar.digitCount(), c.digits);
        // Two digits give 9 + 16 + 3 + 2 = 30, six give 62. With seven buttons of 34, 238 in all,
        // the first button then starts at 400 - 30 - 238 = 132 or at 100, and the title loses the
        // difference.
        const int32_t fieldWidth = 9 + c.digits * nine + 3 + 2;
        EXPECT_EQ(bar.pageField().width, fieldWidth);
        EXPECT_EQ(bar.pageField().right(), WIDTH);
        const auto& buttons = bar.buttons();
        EXPECT_EQ(buttons.back().rect.right(), bar.pageField().x);
        EXPECT_EQ(buttons.front().rect.x, bar.pageField().x - 34 * int32_t(buttons.size()));
        EXPECT_EQ(buttons.front().rect.y, -1); // 34 high, centred in 32
        EXPECT_EQ(bar.titleArea().width, buttons.front().rect.x);
        EXPECT_EQ(bar.titleWidth(), bar.titleArea().width - 9 - 5);
    }
}

// A window made wider or narrower: the page field keeps to the bar's right
// edge and the buttons to its left, and a refresh paints them there.
TEST_F(BarsTest, ANewSizeLaysTheBarOutAgain)
{
    ButtonBar bar(&host);
    ASSERT_TRUE(bar.setButtons(1));
    bar.setVisible(true);
    // Shrinks, grows and shrinks again, so a position kept from the previous width would show. At
    // 260 the buttons and a field of 30 want 268, more than the bar has, yet the same edges must
    // still meet.
    for (const int32_t width : {300, WIDTH, 260}) {
        SCOPED_TRACE(width);
        Rect rest;
        bar.arrange(rest, {0, 0, width, 32});
        bar.refresh();
        EXPECT_EQ(bar.pageField().right(), width);
        EXPECT_EQ(bar.buttons().back().rect.right(), bar.pageField().x);
        EXPECT_EQ(bar.titleArea().width, bar.buttons().front().rect.x);
        const Rect& last = bar.buttons().back().rect;
        // A pixel from the middle of the last button shows that painting used the new layout too,
        // not just the stored rectangles.
        EXPECT_EQ(pixel(last.centreX(), last.centreY()), pictureColour(ButtonBar::pictureOf(56)));
    }
}

TEST_F(BarsTest, ButtonsDrawnUnlessDisabled)
{
    ButtonBar bar(&host);
    ASSERT_TRUE(bar.setButtons(1));
    place(bar, {0, 0, WIDTH, 32});
    host.disabled[21] = true; // no history
    bar.paint(nullptr);
    for (const auto& b : bar.buttons()) {
        SCOPED_TRACE(b.command);
        const uint32_t seen = pixel(b.rect.centreX(), b.rect.centreY());
        // A disabled button keeps its place and shows bare background there, so its neighbours do
        // not move.
        const uint32_t expected = b.command == 21 ? BACKGROUND : pictureColour(ButtonBar::pictureOf(b.command));
        EXPECT_EQ(seen, expected);
    }
    // Going back becomes possible: a refresh draws the button.
    host.disabled.clear();
    bar.refresh();
    // Index 4 is command 21. The reference points into the bar's own list, so it is not used after
    // the next setButtons.
    const auto& back = bar.buttons()[4];
    EXPECT_EQ(pixel(back.rect.centreX(), back.rect.centreY()), pictureColour(9));
    host.disabled[21] = true;
    bar.refresh();
    EXPECT_EQ(pixel(back.rect.centreX(), back.rect.centreY()), BACKGROUND);

    // The pan button of a picture follows the view's command 39.
    ASSERT_TRUE(bar.setButtons(ButtonBar::PICTURE_DOCUMENT));
    // The button itself carries command 38, but its state is asked for under 39; disabling 38
    // would not test this.
    host.disabled[39] = true;
    bar.paint(nullptr);
    const auto& pan = bar.buttons()[0];
    EXPECT_EQ(pixel(pan.rect.centreX(), pan.rect.centreY()), BACKGROUND);
}

TEST_F(BarsTest, TitleIsShortenedWithTheEllipsis)
{
    ButtonBar bar(&host);
    ASSERT_TRUE(bar.setButtons(1));
    place(bar, {0, 0, WIDTH, 32});
    bar.layout();
    // 400 - field 30 - 7 buttons of 34 = 132 wide; less arrow and 5: 118, 14 characters.
    ASSERT_EQ(bar.titleWidth(), 118);
    struct Case {
        std::string title, shown;
    };
    // Characters are 8 wide here: fourteen take 112 and fit into 118, fifteen take 120 and do not.
    // The cut text keeps thirteen, because the ellipsis, 0x85 in the Windows-1252 code page, needs
    // the fourteenth place.
    const Case cases[] = {
        {"A Book", "A Book"},
        {"Fourteen chars", "Fourteen chars"},
        {"Fifteen chars!!", std::string("Fifteen chars") + '\x85'},
        {"", "(untitled)"},
    };
    canvas.beginDraw();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        host.title = c.title;
        EXPECT_EQ(bar.fittedTitle(), c.shown);
    }
    canvas.endDraw();
    ASSERT_TRUE(bar.setButtons(ButtonBar::PICTURE_DOCUMENT));
    canvas.beginDraw();
    bar.layout();
    // The host's title is still empty from the last case, so this also shows that a picture's bar
    // takes its fixed text instead of "(untitled)".
    EXPECT_EQ(bar.fittedTitle(), "Picture");
    canvas.endDraw();
}

TEST_F(BarsTest, ClicksAndHoverRunTheirCommands)
{
    ButtonBar bar(&host);
    ASSERT_TRUE(bar.setButtons(1));
    place(bar, {0, 0, WIDTH, 32});
    bar.paint(nullptr);
    EXPECT_EQ(bar.hit({WIDTH - 2, 2}), ButtonBar::HIT_PAGE_FIELD);
    EXPECT_EQ(bar.hit({3, 5}), ButtonBar::HIT_TITLE);
    // The title area is 132 wide, but "A Book" covers just 48 of it before the arrow, so this
    // point lies in the area and still hits nothing.
    EXPECT_EQ(bar.hit({110, 5}), -1); // right of the title text and arrow
    EXPECT_EQ(bar.hit(centre(bar.buttons()[2].rect)), 2);

    click(bar, {3, 5});
    click(bar, {WIDTH - 2, 16});
    click(bar, centre(bar.buttons()[2].rect));
    // In order: the title, the page field and the third button.
    EXPECT_EQ(host.commands, (std::vector<int32_t>{23, 24, 11}));
    // A release elsewhere runs nothing.
    host.commands.clear();
    // A command needs press and release on the same part, so sliding off a button before letting
    // go cancels it.
    bar.onPointerDown(centre(bar.buttons()[2].rect));
    EXPECT_FALSE(bar.onPointerUp(centre(bar.buttons()[3].rect)));
    EXPECT_TRUE(host.commands.empty());
    EXPECT_FALSE(bar.onPointerDown({110, 5}));

    // Hovering opens the menus once per entry.
    bar.onPointerMove(false, {3, 5});
    // Still over the title, so no second 23 is recorded; moving on to the page field counts as a
    // new entry and gives 24.
    bar.onPointerMove(false, {4, 5});
    bar.onPointerMove(false, {WIDTH - 2, 16});
    EXPECT_EQ(host.commands, (std::vector<int32_t>{23, 24}));

    host.commands.clear();
    ASSERT_TRUE(bar.setButtons(ButtonBar::PICTURE_DOCUMENT));
    bar.paint(nullptr);
    bar.onPointerMove(false, {WIDTH - 2, 16}); // no navigation menu for pictures
    bar.onPointerMove(false, {3, 5});
    click(bar, {3, 5});
    click(bar, {WIDTH - 2, 16});
    click(bar, centre(bar.buttons()[0].rect));
    // The hover over the page field adds nothing. The first 40 comes from hovering over the title
    // and the second from clicking it, 3 from clicking the page field and 38 from the first
    // button.
    EXPECT_EQ(host.commands, (std::vector<int32_t>{40, 40, 3, 38}));
    EXPECT_EQ(host.popups, std::vector<std::string>{"Drag the picture to move it."});
}

TEST_F(BarsTest, LinkAreasRunThroughTheView)
{
    auto links = std::make_shared<HitAreaList>();
    HitArea& a = links->append();
    a.setRect({0, 0, 20, 10});
    a.link = new LinkValue(LINK_TEXT, LINK_FROM_CONTENT);
    a.link->target = ByteString::fromCString("oeb:library");
    HitArea& b = links->append();
    b.setRect({30, 0, 20, 10});
    b.link = new LinkValue(LINK_SCRIPT, LINK_FROM_CONTENT);
    b.link->target = ByteString::fromCString("library.show");
    // A plain Bar is enough, as link handling sits in the base class; it is never arranged, and
    // the points match the link rectangles directly.
    Bar bar(&host);
    bar.setLinks(links);
    bar.onPointerDown({5, 5});
    bar.onPointerUp({5, 5});
    bar.onPointerDown({35, 5});
    bar.onPointerUp({35, 5});
    // Pressed on one link and released on the other, so neither runs; each list below therefore
    // holds a single entry.
    bar.onPointerDown({5, 5});
    bar.onPointerUp({35, 5});
    EXPECT_EQ(host.navigated, std::vector<std::string>{"oeb:library"});
    EXPECT_EQ(host.commandLinks, std::vector<std::string>{"library.show"});
}

TEST_F(BarsTest, ProgressGeometryScalesLargeBooks)
{
    ProgressBar bar(&host);
    place(bar, {0, 0, 1900, 100});
    ProgressBar::Geometry g;
    struct Case {
        uint32_t length;
        int32_t shift;
        uint32_t total;
    };
    // Lengths up to 2^21 are used as they are. One more switches to a shift of 11, which divides
    // by 2048: 2097153 becomes 1024 and 3145728 becomes 1536.
    const Case cases[] = {{1000, 0, 1000}, {2097152, 0, 2097152}, {2097153, 11, 1024}, {3u << 20, 11, 1536}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        host.length = c.length;
        ASSERT_TRUE(bar.geometry(g));
        EXPECT_EQ(g.shift, c.shift);
        EXPECT_EQ(g.total, c.total);
        EXPECT_EQ(g.trackX, 38);
        EXPECT_EQ(g.trackWidth, 1900 - 76);
    }
    // 3 MB: the middle position lands at the middle of the track.
    EXPECT_EQ(g.offset(3u << 19), (1900 - 76) / 2);
    host.length = 0;
    // An empty text gives no scale to divide by, so there is no geometry at all.
    EXPECT_FALSE(bar.geometry(g));
}

TEST_F(BarsTest, NarrowProgressBarDrawsNothingAndIgnoresClicks)
{
    ProgressBar bar(&host);
    host.length = 1000;
    host.position = 500;
    // The zones at the two ends take 38 each, so a width of 76 leaves no track. The bar sits at y
    // 110 to 120, which puts its middle at 115.
    place(bar, {0, 50, 76, 70});
    ProgressBar::Geometry g;
    EXPECT_FALSE(bar.geometry(g));
    bar.paint(nullptr);
    for (int x = 0; x < 76; ++x)
        EXPECT_EQ(pixel(x, 115), BACKGROUND) << x;
    bar.onPointerDown({40, 115});
    bar.onPointerUp({40, 115});
    EXPECT_TRUE(host.log.empty());

    // One pixel more gives a track of width 1, the smallest that counts. With the position at the
    // end of the text, that single pixel at x 38 must be red.
    place(bar, {0, 50, 77, 70});
    EXPECT_TRUE(bar.geometry(g));
    host.position = 1000;
    bar.paint(nullptr);
    EXPECT_EQ(pixel(38, 115), 0x0000C8u); // the read part in red
}

TEST_F(BarsTest, ProgressClicks)
{
    ProgressBar bar(&host);
    place(bar, {0, 0, 276, 100}); // track 38 .. 238, 200 wide
    const int32_t y = 95;
    host.length = 2000;
    // Both lists are emptied first, so each check sees the effect of one click.
    auto clickAt = [&](int32_t x) {
        host.log.clear();
        host.approximate.clear();
        bar.onPointerDown({x, y});
        bar.onPointerUp({x, y});
    };
    // No annotations: the left zone does nothing, the track is proportional.
    clickAt(10);
    EXPECT_TRUE(host.log.empty());
    clickAt(138);
    // 100 of 200 pixels along the track is half of the 2000 long text.
    EXPECT_EQ(host.approximate, std::vector<uint32_t>{1000});

    host.marks = {{7, 500}, {9, 1500}}; // ticks at 50 and 150 of the track
    struct Case {
        int32_t x;
        std::string action;
    };
    // A tick catches clicks a few pixels to either side: 2 to the right and 3 to the left still
    // count, 5 to the right does not and falls through to the track. The last two points lie in
    // the end zones, left of 38 and right of 238.
    const Case cases[] = {
        {38 + 50 + 2, "annotation 7"}, {38 + 150 - 3, "annotation 9"}, {38 + 50 + 5, "position"},
        {10, "previous"},             {270, "next"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        clickAt(c.x);
        EXPECT_EQ(host.log, std::vector<std::string>{c.action});
    }
    clickAt(38 + 50 + 5);
    // 55 pixels along the track at 10 positions each.
    EXPECT_EQ(host.approximate, std::vector<uint32_t>{550});

    // A release outside the bar does nothing.
    host.log.clear();
    bar.onPointerDown({138, y});
    bar.onPointerUp({138, 10});
    EXPECT_TRUE(host.log.empty());
}

TEST_F(BarsTest, FarRightOfAWideBarLandsNearTheEnd)
{
    ProgressBar bar(&host);
    place(bar, {0, 0, 1900, 100});
    // The click is 1823 pixels along a track of 1824, and 1823 * 2097152 = 3823108096 does not fit
    // a signed 32-bit integer. Worked out in full, the position is about 2096002, between the
    // bounds below; a wrapped product would land far from the end.
    host.length = 2097152; // no shift: track x total passes 2^31
    bar.onPointerDown({1900 - 39, 95});
    bar.onPointerUp({1900 - 39, 95});
    ASSERT_EQ(host.approximate.size(), 1u);
    EXPECT_GT(host.approximate[0], 2097152u - 2097152u / 1000);
    EXPECT_LT(host.approximate[0], 2097152u);
}

TEST_F(BarsTest, ProgressPaintsReadPartTrackAndTicks)
{
    ProgressBar bar(&host);
    place(bar, {0, 0, 276, 100}); // bar 90 .. 100, centre 95
    host.length = 2000;
    host.position = 1000;
    host.marks = {{1, 200}, {2, 1800}};
    bar.paint(nullptr);
    // The position falls 100 pixels along the track, at x 138, so x 60 is read and x 180 is not.
    // Colours have blue in the top byte, so 0x0000C8 is red and the ticks are blue.
    EXPECT_EQ(pixel(60, 95), 0x0000C8u);  // read part
    EXPECT_EQ(pixel(180, 95), 0x808080u); // the rest of the track
    // The track line does not reach up to y 91 but the ticks do, so that row tells a tick from the
    // track.
    EXPECT_EQ(pixel(180, 91), BACKGROUND);
    EXPECT_EQ(pixel(38 + 20, 91), 0xFF4040u);  // a tick before the position
    EXPECT_EQ(pixel(38 + 180, 91), 0xFF0000u); // and after it
    EXPECT_EQ(pixel(0 + 3 + 10, 90), 0xC00000u); // a chevron's end
    EXPECT_EQ(pixel(276 - 3 - 10, 90), 0xC00000u);
}

TEST_F(BarsTest, GoldenBookBars)
{
    ButtonBar top(&host);
    ProgressBar bottom(&host);
    ASSERT_TRUE(top.setButtons(1));
    host.title = "The Long Voyage of the Inkvale Test Book";
    host.pages = 1234;
    host.page = 87;
    // Long enough for the shifted scale, with the position a third of the way in and ticks on both
    // sides of it.
    host.length = 3u << 20;
    host.position = 1u << 20;
    host.marks = {{1, 100000}, {2, 900000}, {3, 2000000}, {4, 3000000}};
    host.disabled[21] = true;
    Rect rest{0, 0, WIDTH, HEIGHT};
    top.setVisible(true);
    bottom.setVisible(true);
    // The same rectangle goes in and comes out, so each bar docks in what the one before it left.
    top.arrange(rest, rest);
    bottom.arrange(rest, rest);
    canvas.beginDraw();
    // Paints the space between the bars white, so every pixel of the compared picture has a
    // defined colour. It must come before the bars paint, or it would cover them.
    canvas.surface()->fillRect({0, 0, WIDTH, HEIGHT}, platform::createSolidBrush(0xFFFFFF));
    canvas.endDraw();
    top.paint(nullptr);
    bottom.paint(nullptr);
    readerapptest::expectGolden(window, "bars-book.png");
}

TEST_F(BarsTest, GoldenPictureBar)
{
    ButtonBar top(&host);
    ASSERT_TRUE(top.setButtons(ButtonBar::PICTURE_DOCUMENT));
    Rect rest{0, 0, WIDTH, HEIGHT};
    top.setVisible(true);
    top.arrange(rest, rest);
    canvas.beginDraw();
    // The bar covers just the top 32 rows; this fill settles what the comparison finds below it.
    canvas.surface()->fillRect({0, 0, WIDTH, HEIGHT}, platform::createSolidBrush(0xFFFFFF));
    canvas.endDraw();
    top.paint(nullptr);
    readerapptest::expectGolden(window, "bars-picture.png");
}
