// Golden pictures of painted pages in the test font: hand-built display
// lists for each kind of thing a page shows (text styles, lists, justified
// and verse lines, a bordered table, a wide table scrolled to three places,
// pictures, the internal-page band, the bookmark square), painted and
// compared pixel for pixel with the committed PNGs.
#include "support/GoldenImage.h"
#include "support/HandBuiltPage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace engine;
using foundation::ByteString;
using foundation::Color;
using foundation::Rect;
using foundation::RefPtr;
using foundation::Size;

namespace {

// Builds pages item by item and holds the painted result against committed pictures, so a change
// in how the painter places or colours something shows as a pixel difference. Each test opens a
// line with line(), then appends styles, words, pictures or cells, which join the display list in
// call order. All of them share one page, and its running position has to move forward with the
// text. paintsLike() comes last: it paints the finished slot into the window and compares the
// window with the named picture.
constexpr int WIDTH = testsupport::HandBuiltPage::WIDTH, HEIGHT = testsupport::HandBuiltPage::HEIGHT;
const Color WHITE = Color::rgb(255, 255, 255);
const Color BLACK = Color::rgb(0, 0, 0);

// A picture: a framed box of one colour with a diagonal, so that a cut or
// a shift shows.
class Picture final : public EmbeddedObject {
public:
    Picture(Color c, Size s) : colour(c), size(s) {}
    bool draw(foundation::Canvas& canvas, const Rect& box, const Rect* clip) override
    {
        // A null clip means the whole box may be painted. A clip that was set is taken off again
        // below, so it can't cut whatever the painter draws next.
        if (clip)
            canvas.clipTo(*clip);
        canvas.setPenColor(BLACK);
        canvas.setFillColor(colour);
        canvas.drawRect(box, true);
        // The diagonal ends on the last column and row inside the box: 20 wide at x = 10 gives 10
        // + 20 - 1 = 29.
        canvas.drawLine({box.x, box.y}, {box.x + box.width - 1, box.y + box.height - 1});
        if (clip)
            canvas.resetClip();
        return true;
    }
    bool naturalSize(Size& s, bool& skip, bool& keep) override
    {
        s = size;
        skip = keep = false;
        return true;
    }
    Color colour;
    Size size;
};

class GoldenPageTest : public ::testing::Test {
protected:
    // The returned reference lets a test set alignment, flags or padding on the line it just
    // opened.
    LineBox& line(int32_t x, int32_t y, int32_t width, int32_t height = 20) { return page.line(x, y, width, height); }
    void control(uint32_t kind, uint32_t argument = 0) { page.control(kind, argument); }
    // Passes all three values every time, so style(0) asks for no font flags and no colours.
    void style(uint8_t flags, Color background = Color{Color::NONE}, Color text = Color{Color::NONE})
    {
        page.style(flags, background, text);
    }

    ::testing::AssertionResult paintsLike(const std::string& name, const PageBackground& background = {})
    {
        // Paints the slot over the full page area, starting from the window's origin, so golden
        // pictures cover the empty parts as well.
        painter.paintPage(slot, {0, 0, WIDTH, HEIGHT}, background);
        testsupport::TestWindow::pump();
        return engine::testing::windowMatchesGolden(page.window.handle, name);
    }

    // Words with blanks between them in the style in force; their width.
    int32_t words(const char* text, uint8_t flags = 0)
    {
        // The flags only choose the font for measuring here and put no style into the list. The
        // caller has to send style() with the same flags first, or the stored widths won't fit the
        // painted text.
        canvas.setFont({16, flags, 1});
        const int32_t blank = canvas.textExtent(" ", 1).width;
        int32_t width = 0;
        for (const char* p = text; *p;) {
            const char* end = std::strchr(p, ' ');
            // A run ends before the next blank or at the end of the text. "plain " gives the run
            // "plain" and one space control; a text that starts with a blank, such as " and ",
            // first gives a run of length zero.
            const uint32_t n = end ? uint32_t(end - p) : uint32_t(std::strlen(p));
            TextRun r;
            r.text = ByteString(p, n);
            r.measure(canvas);
            width += r.width;
            EXPECT_TRUE(slot.list.appendTextRun(r, position));
            position += n;
            p += n;
            if (*p == ' ') {
                // The space carries its own width, measured in the same font as the words around
                // it, so the returned sum matches what was put in the list.
                control(CONTROL_SPACE, uint32_t(blank));
                width += blank;
                ++p;
            }
        }
        return width;
    }
    void picture(Color colour, Size size, uint8_t flags, int32_t alignment)
    {
        // The same size serves as the picture's natural size and as the size it is shown at, so
        // nothing is scaled.
        page.object(RefPtr<EmbeddedObject>(new Picture(colour, size)), flags, size, alignment);
    }
    TableCellBox& cell(const Rect& box, Color background, uint16_t border, Color edge)
    {
        TableCellBox c;
        c.box = box;
        c.format.background = background;
        // All edges of a cell get the same width, style and colour.
        for (auto& e : c.format.edges) {
            e.widthAndStyle = border;
            e.border = edge;
        }
        EXPECT_TRUE(slot.list.append(c, position++));
        // Hands back the record as stored in the list, found as the last one of its kind, and not
        // the local copy that was appended.
        return slot.list.record<TableCellBox>(slot.list.storeCount(ITEM_TABLE_CELL) - 1);
    }
    // A table 400 wide shown 200 wide at (20, 10), three lines of text.
    uint32_t wideTable()
    {
        // The key returned here is what a test later passes to findTableOffset() to reach this
        // table's scroll position.
        const uint32_t key = page.tableBox({20, 10, 400, 64}, 200);
        const char* const rows[] = {"one two three four five six seven eight nine ten eleven twelve",
                                    "the wide table scrolls sideways under its strips of pictures",
                                    "left edge ............................................ right edge"};
        int32_t y = 12;
        for (const char* row : rows) {
            // Lines start 2 inside the table and are 400 - 2 * 2 = 396 wide. They sit at y = 12,
            // 32 and 52, so the last one ends at 72, 2 above the table's bottom at 74.
            line(22, y, 396);
            words(row);
            y += 20;
        }
        control(CONTROL_END_OF_TABLE);
        return key;
    }

    // Has to stay the first member: members are built in the order they are declared, and the
    // references below bind to parts of this page.
    testsupport::HandBuiltPage page{"Golden Page Test Window"};
    foundation::Canvas& canvas = page.canvas;
    PagePainter& painter = page.painter;
    PageRecord& record = page.record;
    PageSlot& slot = page.slot;
    // A reference to the page's own counter, so what words() and cell() add is also seen by items
    // appended through the page.
    uint32_t& position = page.position;
};

} // namespace

TEST_F(GoldenPageTest, TextStyles)
{
    line(10, 10, 220);
    words("plain ");
    style(foundation::FONT_BOLD);
    words("bold ", foundation::FONT_BOLD);
    style(foundation::FONT_ITALIC);
    words("italic ", foundation::FONT_ITALIC);
    style(0, Color{Color::NONE}, Color::rgb(200, 0, 0));
    words("red");
    line(10, 34, 220);
    style(foundation::FONT_UNDERLINE);
    words("under lined ", foundation::FONT_UNDERLINE);
    style(foundation::FONT_STRIKE_OUT);
    words("struck", foundation::FONT_STRIKE_OUT);
    // Plain style for the blank alone, so that neither the strike-out before it nor the yellow
    // background after it reaches into the gap.
    style(0);
    words(" ");
    style(0, Color::rgb(255, 240, 0));
    words("marked");
    line(10, 58, 220);
    style(foundation::FONT_SUPERSCRIPT);
    words("up", foundation::FONT_SUPERSCRIPT);
    style(0);
    words(" and ");
    style(foundation::FONT_SUBSCRIPT);
    words("down", foundation::FONT_SUBSCRIPT);
    EXPECT_TRUE(paintsLike("text-styles"));
}

TEST_F(GoldenPageTest, Lists)
{
    // Set by hand because words() hasn't run yet, and the bullet must be measured in the font the
    // items use.
    canvas.setFont({16, 0, 1});
    // 0x95 is the bullet in Windows-1252. Its width together with one blank becomes the left
    // padding that makes room for it.
    const int32_t bullet = canvas.textExtent("\x95 ", 2).width;
    struct {
        int32_t x;
        const char* text;
    } items[] = {{30, "first item"}, {30, "second item"}, {50, "nested item"}, {30, "last item"}};
    int32_t y = 10;
    for (const auto& item : items) {
        LineBox& l = line(item.x, y, 180);
        l.lineFlags = LINE_FIRST_OF_PARAGRAPH;
        l.listStyle = 1;
        l.leftPadding = bullet;
        words(item.text);
        // Lines are 20 high, so a step of 22 leaves 2 between items.
        y += 22;
    }
    EXPECT_TRUE(paintsLike("lists"));
}

TEST_F(GoldenPageTest, JustifiedAndVerseLines)
{
    LineBox* l = &line(10, 10, 220);
    l->alignment = 4;
    l->paragraphFlags = PARAGRAPH_NOT_LAST_LINE;
    l->lineFlags = LINE_FIRST_OF_PARAGRAPH;
    int32_t used = words("words spread to both edges");
    // Fetched again by index, so the writes don't rely on the reference from line() surviving the
    // appends made by words().
    l = &slot.list.record<LineBox>(0);
    // What the words leave over of the 220, to be shared among the 4 blanks between the five
    // words.
    l->freeWidth = 220 - used;
    l->spaceCount = 4;
    // Same alignment as the line above but without PARAGRAPH_NOT_LAST_LINE, which is the
    // difference this pair shows.
    l = &line(10, 30, 220);
    l->alignment = 4;
    words("the last line stays left");
    // A verse: the first line as justify, continuations right-aligned after
    // their bracket.
    l = &line(10, 60, 220);
    l->alignment = 5;
    l->lineFlags = LINE_FIRST_OF_PARAGRAPH;
    l->paragraphFlags = PARAGRAPH_NOT_LAST_LINE;
    used = words("a verse line too long");
    // Index 2 is the third line opened in this test; the indexes count line boxes in the order
    // they were added.
    slot.list.record<LineBox>(2).freeWidth = 220 - used;
    slot.list.record<LineBox>(2).spaceCount = 4;
    line(10, 80, 220).alignment = 5;
    used = words("goes on here");
    slot.list.record<LineBox>(3).freeWidth = 220 - used;
    EXPECT_TRUE(paintsLike("justified-verse"));
}

TEST_F(GoldenPageTest, BorderedTable)
{
    page.tableBox({20, 10, 200, 84}, 200);
    const Color edge = Color::rgb(0, 0, 160), head = Color::rgb(210, 225, 245);
    const char* const texts[] = {"name", "value", "width", "200", "height", "84"};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column) {
            // Cells start at x = 22 and 122 and at y = 12, 40 and 68. With 96 by 24 each, they
            // leave 4 between neighbours and 2 to the table's outer edge.
            const int32_t x = 22 + column * 100, y = 12 + row * 28;
            // The cell goes in before its line and is closed by CONTROL_END_OF_CELL. 16 << 4 puts
            // 16 above the low four bits, which stay 0.
            cell({x, y, 96, 24}, row == 0 ? head : Color{Color::NONE}, uint16_t(16 << 4), edge);
            line(x + 4, y + 2, 88);
            words(texts[row * 2 + column]);
            control(CONTROL_END_OF_CELL);
        }
    control(CONTROL_END_OF_TABLE);
    EXPECT_TRUE(paintsLike("bordered-table"));
}

TEST_F(GoldenPageTest, WideTableAtItsStartMiddleAndEnd)
{
    painter.tablePictures() = {RefPtr<EmbeddedObject>(new Picture(Color::rgb(0, 0, 255), {10, 10})),
                               RefPtr<EmbeddedObject>(new Picture(Color::rgb(0, 200, 0), {8, 14})),
                               RefPtr<EmbeddedObject>(new Picture(Color::rgb(220, 0, 220), {8, 14}))};
    const uint32_t key = wideTable();
    // The offsets are the start, the half and the whole of the maximum of 222 asserted below.
    struct {
        const char* golden;
        int32_t offset;
    } cases[] = {{"wide-table-start", 0}, {"wide-table-middle", 111}, {"wide-table-end", 222}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        painter.paintPage(slot, {0, 0, WIDTH, HEIGHT}, {}); // makes the table's offset entry
        TableOffset* o = record.findTableOffset(key);
        ASSERT_NE(o, nullptr);
        // Keeps the last case honest: if the range changed, 222 would no longer be the end.
        ASSERT_EQ(o->maximumX, 222);
        o->offsetX = c.offset;
        EXPECT_TRUE(paintsLike(c.golden));
    }
}

TEST_F(GoldenPageTest, Pictures)
{
    // The line is taller than its pictures (40 against 30, 12 and 16), so each alignment has spare
    // height in which to show.
    line(10, 10, 220, 40);
    words("top ");
    picture(Color::rgb(255, 128, 0), {20, 30}, OBJECT_FLOWS, OBJECT_ALIGN_TOP);
    words(" middle ");
    picture(Color::rgb(0, 160, 255), {20, 12}, OBJECT_FLOWS, OBJECT_ALIGN_MIDDLE);
    words(" base ");
    picture(Color::rgb(120, 200, 0), {16, 16}, OBJECT_FLOWS, OBJECT_ALIGN_BASELINE);
    line(10, 60, 220, 50).alignment = 3;
    picture(Color::rgb(160, 0, 200), {60, 44}, OBJECT_FLOWS, OBJECT_ALIGN_BOTTOM);
    EXPECT_TRUE(paintsLike("pictures"));
}

TEST_F(GoldenPageTest, InternalPageBand)
{
    line(40, 10, 180);
    words("a page of the library");
    PageBackground background;
    // Page 0 already counts as an internal page, so zero must not be taken for "none".
    background.internalPage = 0;
    EXPECT_TRUE(paintsLike("internal-band", background));
}

TEST_F(GoldenPageTest, BookmarkSquare)
{
    line(10, 10, 220);
    words("a page with a bookmark");
    slot.bookmarkId = 1; // no annotation store: the slot's mark stands
    EXPECT_TRUE(paintsLike("bookmark-square"));
}
