// The popup list on an offscreen window with the test font: the text
// budget, wrapping, layout and elision, placement, keys, pointer, links and
// the screen it leaves behind.
#include "reader/app/popups/MessagePopups.h"
#include "foundation/tests/support/TestFontTable.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/PngImage.h"

#include "support/GoldenImage.h"
#include "support/OffscreenWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace foundation;
using reader::PopupList;
namespace pt = platform::testing;

namespace {

class FakeHost : public reader::PopupListHost {
public:
    explicit FakeHost(Canvas* c) : canvas_(c) {}
    Canvas* canvas() override { return canvas_; }
    Rect viewRect() override { return view; }
    int32_t textSize() override { return 13; }
    std::string text(int32_t n) override { return "Text " + std::to_string(n); }
    // The target is copied into a string, so the record can still be read after the popup and its
    // link are gone.
    void followLink(LinkValue& link) override { followed.push_back(std::string(link.target.view())); }
    // Tests check this count rather than the popup, whose pointer they leave alone once it has
    // closed.
    void popupClosed(PopupList*) override { ++closed; }

    Canvas* canvas_;
    Rect view{0, 0, 320, 240};
    std::vector<std::string> followed;
    int closed = 0;
};

// Callers pass get() of a temporary that dies at the end of the addLine statement, so a popup that
// is to follow the link later must hold a reference of its own.
RefPtr<LinkValue> textLink(const char* target)
{
    RefPtr<LinkValue> link(new LinkValue(LINK_TEXT, LINK_FROM_GENERATED));
    link->target = ByteString::fromCString(target);
    return link;
}

class PopupListTest : public readerapptest::OffscreenWindowTest {
protected:
    static constexpr int32_t WIDTH = 320, HEIGHT = 240;

    void SetUp() override
    {
        openWindow(canvas, WIDTH, HEIGHT);
        canvas.beginDraw();
        canvas.setPenColor({0x996633});
        canvas.setFillColor({0x996633});
        canvas.drawRect({0, 0, WIDTH, HEIGHT}, true);
        canvas.setPenColor({0x00FFFF});
        // The crossing lines make the background differ from place to place, so a popup that put
        // back the wrong pixels, or the right ones at an offset, would fail the comparison of
        // shots.
        for (int32_t y = 0; y < HEIGHT; y += 5)
            canvas.drawLine({0, y}, {WIDTH - 1, HEIGHT - 1 - y});
        canvas.endDraw();
        pump();
    }
    pt::Image shot()
    {
        // Pending window messages are handled first, so that painting still in the queue is part
        // of the picture.
        pump();
        return pt::backBuffer(window);
    }
    bool key(PopupList* popup, int32_t code)
    {
        InputEvent e{code, 0};
        return popup->onInput(e);
    }
    // Three linked lines and a plain one, shown at 20, 20.
    PopupList* linkedPopup()
    {
        // The plain line gets no hotspot, so hotspots 0, 1 and 2 are "One", "Two" and "Three"
        // although their line numbers are 1, 2 and 3.
        auto* popup = new PopupList(&host);
        popup->addLine("Plain text first.\n", 0, nullptr);
        popup->addLine("One\n", reader::POPUP_UNDERLINED, textLink("one").get());
        popup->addLine("Two\n", reader::POPUP_UNDERLINED, textLink("two").get());
        popup->addLine("Three", reader::POPUP_UNDERLINED | reader::POPUP_BOLD, textLink("three").get());
        popup->setCorner({20, 20});
        popup->show();
        return popup;
    }

    // The canvas keeps the address of the fonts and the host that of the canvas, so this order of
    // declaration matters: members are destroyed in reverse.
    foundation::testing::TestFontTable fonts;
    Canvas canvas{&fonts};
    FakeHost host{&canvas};
};

} // namespace

TEST_F(PopupListTest, PlainPopupClosesOnTheFirstKeyOrClick)
{
    const pt::Image before = shot();
    auto* popup = new PopupList(&host);
    // addLine returns true when a line is refused for the budget. An empty text is dropped too,
    // but returns false.
    EXPECT_FALSE(popup->addLine("", 0, nullptr));
    EXPECT_EQ(popup->lineCount(), 0u);
    popup->addLine("A short message", 0, nullptr);
    popup->setCorner({40, 40});
    popup->show();
    pump();
    // One pixel in from the corner lies the background, and the corner itself is the black border.
    // The pixel value holds red in its lowest byte.
    EXPECT_EQ(pixel(popup->rect().x + 1, popup->rect().y + 1), 0xE5FFFFu); // 255, 255, 229
    EXPECT_EQ(pixel(popup->rect().x, popup->rect().y), 0x000000u);
    // Without hotspots there is nothing to select, so even an arrow key closes the popup.
    EXPECT_TRUE(key(popup, INPUT_DOWN));
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(shot().pixels, before.pixels);

    popup = new PopupList(&host);
    popup->addLine("Another", 0, nullptr);
    popup->show();
    // Showing the popup puts it last among the canvas's input handlers, and closing has to take it
    // off again, or later input would reach a closed popup.
    EXPECT_TRUE(canvas.inputHandlers().back().element == popup);
    popup->onPointerDown({300, 200});
    EXPECT_EQ(host.closed, 2);
    EXPECT_TRUE(canvas.inputHandlers().empty());
    EXPECT_EQ(shot().pixels, before.pixels);
}

TEST_F(PopupListTest, LongTextIsCutAtTheBudgetAndKeptLinesFollowTheElision)
{
    auto* popup = new PopupList(&host);
    const int32_t average = popup->averageCharArea();
    const int64_t area = int64_t(host.view.width) * host.view.height;
    // The budget is one and a quarter times the view's area: 320 * 240 = 76800, plus 19200, makes
    // 96000.
    const int64_t budget = area + area / 4;
    std::string words;
    // Builds a text worth at least twice the budget, so the cut happens whatever the average
    // character area of the font is.
    while (int64_t(words.size()) * average < budget * 2)
        words += "lorem ipsum dolor ";
    EXPECT_FALSE(popup->addLine(words, 0, nullptr));
    ASSERT_EQ(popup->lineCount(), 1u);
    // The cut keeps the first length whose area goes over the budget. With an average of 100 that
    // would be 961 characters, worth 96100. Being over already, the popup then refuses the next
    // ordinary line.
    EXPECT_EQ(popup->lineText(0).size(), size_t(budget / average + 1));
    EXPECT_TRUE(popup->addLine("more", 0, nullptr)); // over the budget: refused
    EXPECT_EQ(popup->lineCount(), 1u);
    // POPUP_KEPT gets a line in although the budget is spent. Its leading line break puts it on an
    // output line of its own.
    EXPECT_FALSE(popup->addLine("\nthe end", reader::POPUP_KEPT, nullptr));
    ASSERT_EQ(popup->lineCount(), 2u);

    popup->setCorner({0, 0});
    popup->show();
    const auto& shown = popup->shownLines();
    ASSERT_GE(popup->elidedAfter(), 0);
    ASSERT_EQ(size_t(popup->elidedAfter()) + 2, shown.size());
    EXPECT_TRUE(shown.back().kept);
    // Pieces name their source line by its place in the order of adding, so 1 is "the end".
    EXPECT_EQ(shown.back().pieces.back().line, 1u);
    EXPECT_LE(popup->rect().height, host.view.height);
    EXPECT_LE(popup->rect().width, host.view.width);
    popup->close();
}

TEST_F(PopupListTest, HyphenatedWordWrapsAfterItsHyphen)
{
    auto* popup = new PopupList(&host);
    popup->addLine("co-operate", 0, nullptr);
    canvas.beginDraw();
    // The font must be the one the popup wraps with, at the host's text size of 13, or the widths
    // measured here would not match its own.
    canvas.setFont({13, 0, 1});
    const int32_t first = canvas.textExtent("co-", 3).width;
    const int32_t whole = canvas.textExtent("co-operate", 10).width;
    canvas.endDraw();
    PopupList::Cursor cursor;
    PopupList::OutputLine line;
    // One pixel less than the whole word forces a break, and the hyphen stays on the first line:
    // "co-" is 3 characters, then "operate" is 7 from offset 3. The cursor carries the place from
    // call to call, and the third call returns false because the text is used up.
    ASSERT_TRUE(popup->nextWrappedLine(cursor, whole - 1, line));
    ASSERT_EQ(line.pieces.size(), 1u);
    EXPECT_EQ(line.pieces[0].length, 3u);
    ASSERT_TRUE(popup->nextWrappedLine(cursor, whole - 1, line));
    EXPECT_EQ(line.pieces[0].offset, 3u);
    EXPECT_EQ(line.pieces[0].length, 7u);
    EXPECT_FALSE(popup->nextWrappedLine(cursor, whole - 1, line));

    // A first word wider than the line is cut to it.
    cursor = {};
    // "co-" is one pixel too wide here and has no earlier place to break, so it is cut between
    // characters and leaves "co".
    ASSERT_TRUE(popup->nextWrappedLine(cursor, first - 1, line));
    EXPECT_EQ(line.pieces[0].length, 2u);
    EXPECT_LE(line.width, first - 1);

    cursor = {};
    // A word exactly as wide as the line still fits, so the limit is inclusive.
    ASSERT_TRUE(popup->nextWrappedLine(cursor, whole, line));
    EXPECT_EQ(line.width, whole);
    popup->close();
}

TEST_F(PopupListTest, LineBreaksAndAlignmentEndOutputLines)
{
    struct Case {
        std::vector<std::pair<std::string, uint32_t>> lines;
        size_t outputLines;
    };
    // A CR and LF pair is one break in either order, while two LFs are two breaks with an empty
    // line between them. Changes of style flow on in the same line, but a change of alignment
    // starts a new one.
    const Case cases[] = {
        {{{"a\r\nb", 0}}, 2},
        {{{"a\n\rb", 0}}, 2},
        {{{"a\n\nb", 0}}, 3},
        {{{"runs ", 0}, {"flow", 1}, {" on", 2}}, 1},
        {{{"left", 0}, {"centre", reader::POPUP_CENTRED}}, 2},
        {{{"   three blanks", 0}}, 1},
    };
    for (const Case& c : cases) {
        auto* popup = new PopupList(&host);
        for (const auto& [text, flags] : c.lines)
            popup->addLine(text, flags, nullptr);
        PopupList::Cursor cursor;
        PopupList::OutputLine line;
        size_t count = 0;
        // At 1000 pixels these short texts do not wrap, so the count comes from line breaks and
        // alignment alone.
        while (popup->nextWrappedLine(cursor, 1000, line))
            ++count;
        EXPECT_EQ(count, c.outputLines) << c.lines[0].first;
        popup->close();
    }
}

TEST_F(PopupListTest, PopupAtTheBottomRightMovesInsideTheView)
{
    host.view = {10, 20, 300, 200};
    auto* popup = new PopupList(&host);
    popup->addLine("A tip near the corner of the view", 0, nullptr);
    // The view ends at 10 + 300 = 310 and 20 + 200 = 220, so this corner leaves 5 pixels each way.
    // The popup is moved until its edges meet those of the view.
    popup->setCorner({305, 215});
    popup->show();
    const Rect r = popup->rect();
    EXPECT_EQ(r.right(), 310);
    EXPECT_EQ(r.bottom(), 220);
    popup->close();

    popup = new PopupList(&host);
    popup->addLine("Centred", reader::POPUP_CENTRED, nullptr);
    popup->setCentred(true);
    popup->show();
    // The middle is that of the view, not of the window: 10 + 150 = 160 and 20 + 100 = 120. The
    // height may be odd, hence the pixel of tolerance.
    EXPECT_EQ(popup->rect().centreX(), 160);
    EXPECT_NEAR(popup->rect().centreY(), 120, 1);
    popup->close();
}

TEST_F(PopupListTest, KeysCycleHotspotsAndEnterFollowsTheSelectedOne)
{
    PopupList* popup = linkedPopup();
    ASSERT_EQ(popup->hotspotCount(), 3u);
    // Enter is consumed even with nothing selected, but neither closes the popup nor follows a
    // link.
    EXPECT_TRUE(key(popup, INPUT_ENTER)); // nothing selected
    EXPECT_EQ(host.closed, 0);
    EXPECT_TRUE(host.followed.empty());
    key(popup, INPUT_TAB);
    EXPECT_EQ(popup->selected(), 0);
    // Stepping back from the first hotspot wraps to the last. Codes 31 and 30 step forwards and
    // backwards in the same way and wrap too.
    key(popup, INPUT_SHIFT_TAB);
    EXPECT_EQ(popup->selected(), 2);
    key(popup, 31);
    EXPECT_EQ(popup->selected(), 0);
    key(popup, 30);
    EXPECT_EQ(popup->selected(), 2);
    key(popup, INPUT_SPACE); // swallowed
    EXPECT_EQ(host.closed, 0);
    key(popup, INPUT_ENTER);
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(host.followed, (std::vector<std::string>{"three"}));

    popup = linkedPopup();
    key(popup, INPUT_TAB);
    key(popup, INPUT_ESCAPE);
    EXPECT_EQ(host.closed, 2);
    // Escape closes without following the selected link, so the one entry is still "three" from
    // the first popup.
    EXPECT_EQ(host.followed.size(), 1u);
}

TEST_F(PopupListTest, PointerSelectsAndReleaseFollows)
{
    const pt::Image before = shot();
    PopupList* popup = linkedPopup();
    const Rect two = popup->hotspot(1).bounds();
    const Point onTwo{two.x + 2, two.centreY()};
    popup->onPointerDown(onTwo);
    EXPECT_EQ(popup->selected(), 1);
    const Rect one = popup->hotspot(0).bounds();
    // With the button held, the selection goes along with the pointer, so the release follows the
    // hotspot it ends on and not the one first pressed.
    popup->onPointerMove(true, {one.x + 2, one.centreY()});
    EXPECT_EQ(popup->selected(), 0);
    popup->onPointerMove(true, onTwo);
    popup->onPointerUp(onTwo);
    EXPECT_EQ(host.followed, (std::vector<std::string>{"two"}));
    EXPECT_EQ(host.closed, 1);
    EXPECT_EQ(shot().pixels, before.pixels);

    popup = linkedPopup();
    // A press inside the popup but off its links closes it and follows nothing.
    popup->onPointerDown({popup->rect().x + 2, popup->rect().y + 4}); // the plain line
    EXPECT_EQ(host.closed, 2);
    EXPECT_EQ(host.followed.size(), 1u);
}

TEST_F(PopupListTest, LinkedPiecesOnOneRowMergeIntoOneRectangle)
{
    auto* popup = new PopupList(&host);
    popup->addLine("several words of one link\nand a second row", 0, textLink("x").get());
    popup->show();
    ASSERT_EQ(popup->hotspotCount(), 1u);
    // The link counts as one hotspot over both rows. Its words are merged into one rectangle per
    // row, so the five words before the break do not give five rectangles.
    EXPECT_EQ(popup->hotspot(0).rectCount(), 2u);
    popup->close();

    popup = new PopupList(&host);
    popup->addLine("one row", 0, textLink("y").get());
    popup->show();
    // A link on a single row is stored as a plain rectangle instead of a list of them.
    EXPECT_EQ(popup->hotspot(0).kind, HIT_AREA_RECT);
    popup->close();
}


TEST_F(PopupListTest, GoldenPopupWithLink)
{
    PopupList* popup = linkedPopup();
    // Tab selects the first link, so the golden image also covers how a selected link is drawn.
    key(popup, INPUT_TAB);
    pump();
    readerapptest::expectGolden(window, "popup-list.png");
    popup->close();
}

TEST_F(PopupListTest, BusyTextsTakeTheirArguments)
{
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> args{"A", "B"};
    // Placeholders count from one, so %1 is "A". A doubled percent sign gives a piece holding one
    // "%", while a sign at the end or before a letter stays in the text around it. An empty text
    // gives no pieces.
    const Case cases[] = {
        {"Loading %1 of %2%%", {"Loading ", "A", " of ", "B", "%"}},
        {"%0 and %3", {" and "}}, // arguments not given add nothing
        {"Done 100%", {"Done 100%"}},
        {"50%x off", {"50%x off"}},
        {"%%%%", {"%", "%"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reader::busyMessageLines(c.text, args), c.lines) << c.text;
    std::vector<std::string> ten{"0", "1", "2", "3", "4", "5", "6", "7", "8", "nine"};
    // %0 stands for the tenth argument, at index 9, and %9 for the ninth, at index 8.
    EXPECT_EQ(reader::busyMessageLines("%0|%9", ten), (std::vector<std::string>{"nine", "|", "8"}));
}

TEST_F(PopupListTest, MessagePopupsSitAtThePointOrInTheMiddle)
{
    PopupList* tip = reader::showTextPopup(&host, "A note", {50, 60});
    EXPECT_EQ(tip->rect().x, 50);
    EXPECT_EQ(tip->rect().y, 60);
    EXPECT_EQ(tip->lineFlags(0), 0u);
    tip->close();
    // With no lines there is nothing to show, so no popup is made and callers must be ready for
    // null.
    EXPECT_EQ(reader::showBusyPopup(&host, {}, reader::POPUP_CENTRED), nullptr);
    PopupList* busy = reader::showBusyPopup(&host, {"Loading, please wait..."}, reader::POPUP_CENTRED);
    EXPECT_EQ(busy->rect().centreX(), 160);
    EXPECT_NEAR(busy->rect().centreY(), 120, 1);
    delete busy;
    // Deleting a shown popup also reports it closed: one count is from the tip's close(), the
    // other from the delete.
    EXPECT_EQ(host.closed, 2);
}

TEST_F(PopupListTest, IndexSearchLineRunsAnEscapedScript)
{
    auto* popup = new PopupList(&host);
    popup->addIndexSearchLink("c:\\books\\it's.prc", "o'clock");
    // A null object adds no line, so the search line stays the only one.
    popup->addObjectLink(nullptr, "x");
    ASSERT_EQ(popup->lineCount(), 1u);
    EXPECT_EQ(popup->lineText(0), "Text 178");
    EXPECT_EQ(popup->lineFlags(0), 148u);
    popup->show();
    ASSERT_EQ(popup->hotspotCount(), 1u);
    const LinkValue& link = *popup->hotspot(0).link;
    EXPECT_EQ(link.kind, LINK_SCRIPT);
    // Path and word go into single-quoted script strings, so backslashes and apostrophes each get
    // a backslash. The literal here doubles the backslashes once more for C++.
    EXPECT_EQ(link.target.view(), "window.open('c:\\\\books\\\\it\\'s.prc');index_search('','','o\\'clock')");
    popup->close();
}
