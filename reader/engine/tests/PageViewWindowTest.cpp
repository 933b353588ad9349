/*
 * Sends key and mouse input to a whole page view window over three hand-built pages, and checks
 * the lines it reports and the pixels it shows. SetUp writes the pages before it shows the source,
 * which brings the first report, "page 1". The window turns pages through the source and reports
 * through a callback into one vector. The key and click helpers pump after their input, so that
 * its report is in before a test reads the last one.
 */
#include "reader/engine/render/PageViewWindow.h"

#include "foundation/tests/support/TestFontTable.h"
#include "platform/WindowTesting.h"
#include "support/HandBuiltPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace engine;
using foundation::Point;
using foundation::Rect;
using platform::testing::MouseButton;

namespace {

// Pages written by hand, one slot each.
class HandBuiltSource final : public PageSource {
public:
    // Pages count from 1 and -1 means the last: with three pages -1 becomes 3, while 0 and 4 are
    // refused and leave current alone. Without pages -1 becomes 0 and is refused as well.
    bool goToPage(int32_t n) override
    {
        if (n == -1)
            n = int32_t(pages.size());
        if (n < 1 || n > int32_t(pages.size()))
            return false;
        current = n;
        return true;
    }
    int32_t currentPage() override { return current; }
    // Needs at least one page, as current starts at 1 unchecked.
    PageSlot* currentSlot() override { return &pages[size_t(current - 1)]->slot; }

    // Held by pointer, so a slot keeps its address while pages are added.
    std::vector<std::unique_ptr<testsupport::HandBuiltPage>> pages;
    int32_t current = 1;
};

class PageViewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 1; i <= 3; ++i) {
            // The runs of each page are 0 "page", 1 its number, 2 to 5 "alpha" to "delta" and 6
            // the link; word() counts by these.
            auto page = std::make_unique<testsupport::HandBuiltPage>("Page View Window Test Page");
            page->line(30, 20, 260);
            page->words({"page", std::to_string(i).c_str()});
            page->line(30, 40, 260);
            page->words({"alpha", "beta", "gamma", "delta"});
            page->line(30, 60, 260);
            // Kept so that a test can change the link after the page is finished.
            links.push_back(page->linkStyle(("note" + std::to_string(i) + ".html").c_str()));
            page->run("link");
            page->linkStyle(nullptr);
            page->end();
            source.pages.push_back(std::move(page));
        }
        settings.pageColor = foundation::Color::rgb(255, 255, 255);
        settings.textColor = foundation::Color::rgb(0, 0, 0);
        settings.leftMargin = 20;
        window = std::make_unique<PageViewWindow>(&fonts, settings, foundation::Size{W, H}, Point{0, 0},
                                                  [this](const std::string& line) { reports.push_back(line); });
        ASSERT_TRUE(window->ready());
        window->show(source);
        pump();
    }
    static void pump() { testsupport::TestWindow::pumpTwice(); }
    std::vector<foundation::RefPtr<foundation::LinkValue>> links; // of pages 1-3
    // text is the character that comes with the key, such as "\t" for Tab; the page keys, Home and
    // End have none.
    void key(uint32_t vk, const char* text = nullptr)
    {
        ASSERT_TRUE(platform::testing::keyPress(window->handle(), vk, text));
        platform::testing::keyRelease(window->handle(), vk);
        pump();
    }
    void click(Point p)
    {
        platform::testing::mousePress(window->handle(), p.x, p.y, MouseButton::Left);
        platform::testing::mouseRelease(window->handle(), p.x, p.y, MouseButton::Left);
        pump();
    }
    std::string last() const { return reports.empty() ? "" : reports.back(); }
    // The centre of a run of the current page.
    Point word(uint32_t run)
    {
        const TextRun& r = source.currentSlot()->list.textRun(run);
        return {r.x + r.width / 2, r.y + 5};
    }

    static constexpr int32_t W = 320, H = 120;
    foundation::testing::TestFontTable fonts;
    PaintSettings settings;
    HandBuiltSource source;
    std::vector<std::string> reports;
    // Declared last, so it is destroyed first, before the source it shows and the reports its
    // callback writes to.
    std::unique_ptr<PageViewWindow> window;
};

} // namespace

TEST_F(PageViewWindowTest, PageKeysAndADragOverThreeWords)
{
    EXPECT_EQ(last(), "page 1");
    key(platform::VK_NEXT);
    key(platform::VK_NEXT);
    EXPECT_EQ(reports, (std::vector<std::string>{"page 1", "page 2", "page 3"}));
    key(platform::VK_NEXT);
    EXPECT_EQ(reports.size(), 3u) << "no page after the last";
    // The pixels before the drag, from which the expected picture is worked out.
    const std::vector<uint32_t> plain = platform::testing::backBuffer(window->handle()).pixels;

    const Point from = word(2), to = word(4);
    // Moves carry the held buttons as a bit mask, one bit for each button number.
    const uint32_t held = 1u << int(MouseButton::Left);
    platform::testing::mousePress(window->handle(), from.x, from.y, MouseButton::Left);
    pump();
    platform::testing::mouseMove(window->handle(), from.x + 10, from.y, held);
    pump();
    platform::testing::mouseMove(window->handle(), to.x, to.y, held);
    pump();
    platform::testing::mouseRelease(window->handle(), to.x, to.y, MouseButton::Left);
    pump();
    EXPECT_EQ(last(), "selected: alpha beta gamma");

    // The page as it was, with the selected words' rectangles inverted.
    const foundation::HitArea& area = source.currentSlot()->selection.area;
    ASSERT_FALSE(area.isEmpty());
    std::vector<const Rect*> rects;
    area.collectRects(rects);
    std::vector<uint32_t> expected = plain;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            for (const Rect* r : rects)
                if (x >= r->x && x < r->x + r->width && y >= r->y && y < r->y + r->height)
                    expected[size_t(y) * W + size_t(x)] ^= 0x00FFFFFFu;
    const std::vector<uint32_t> shown = platform::testing::backBuffer(window->handle()).pixels;
    EXPECT_EQ(shown, expected);
    // With no rectangles the expected picture would equal the plain one, so this makes sure that
    // something was inverted.
    EXPECT_NE(shown, plain);
}

TEST_F(PageViewWindowTest, HomeEndBackLinksAndMarginClicks)
{
    key(platform::VK_END);
    EXPECT_EQ(last(), "page 3");
    key(platform::VK_HOME);
    EXPECT_EQ(last(), "page 1");
    key(platform::VK_BACK, "\b");
    EXPECT_EQ(last(), "page 3") << "back to where Home came from";
    key(platform::VK_TAB, "\t");
    key(platform::VK_RETURN, "\r");
    EXPECT_EQ(last(), "link note3.html");
    // The right margin begins at 320 - 20 = 300, so 315 lies in it, but the source refuses page 4
    // and nothing is reported. The later click at 300 hits the margin's first column.
    click({W - 5, 100});
    EXPECT_EQ(last(), "link note3.html") << "no page after the last";
    click({5, 100});
    EXPECT_EQ(last(), "page 2") << "a click in the left margin";
    click({W - 20, 100});
    EXPECT_EQ(last(), "page 3") << "a click in the right margin";
    const size_t before = reports.size();
    click({W / 2, 100});
    EXPECT_EQ(reports.size(), before) << "a click between the margins on no word does nothing";
}

TEST_F(PageViewWindowTest, AnActivatedLinkIsPrintedWithItsKind)
{
    const struct {
        int32_t kind;
        const char* target;
        int32_t position;
        const char* printed;
    } cases[] = {
        {foundation::LINK_POSITION, "", 1234, "link position 1234"},
        {foundation::LINK_SCRIPT, "go()", 0, "link script go()"},
        {foundation::LINK_TEXT, "note3.html", 0, "link note3.html"},
    };
    // One Tab is enough: the focus stays on page 3's only link through the Enter presses below.
    key(platform::VK_END);
    key(platform::VK_TAB, "\t");
    for (const auto& c : cases) {
        // Changes the value the page already uses, so each Enter acts on the new kind without a
        // rebuild. Neighbouring rows print different lines, so an old report cannot pass for a new
        // one.
        links[2]->kind = c.kind;
        links[2]->target = foundation::ByteString(c.target, uint32_t(std::strlen(c.target)));
        links[2]->position = c.position;
        key(platform::VK_RETURN, "\r");
        EXPECT_EQ(last(), c.printed);
    }
}
