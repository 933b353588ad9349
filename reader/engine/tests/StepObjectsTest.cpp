// What the layout step makes of HR, IMG and the table tags: object sizes
// against natural sizes, picture alignment, the boxes' attributes, rules
// only where the book has them, and the table boxes a restored page gets.
#include "reader/engine/layout/StepObjects.h"

#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/RuleObject.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/layout/LayoutEngine.h"

#include "support/InMemorySource.h"
#include "support/MarkupLayout.h"

#include <gtest/gtest.h>

using namespace engine;
using engine::testing::InMemorySource;
using engine::testing::MarkupLayout;

namespace {

// The parser over one mark-up text, stopped at its first tag with the id.
struct TagReader {
    // The parser keeps a pointer to the member source, so nothing may copy or move this reader
    // once it is built.
    explicit TagReader(const std::string& markup) : source(markup)
    {
        parser.attach(&source, 0);
        parser.setTablesRequireInline(false);
    }
    // A successful at() returns with the tag's token still held, because the functions under test
    // read attributes from it. The last token is therefore released here.
    ~TagReader() { parser.releaseToken(); }
    // Searches forward only, from wherever the previous call stopped. A test must ask for tags in
    // the order the mark-up has them, and asking for TAG_TD twice gives two successive cells. On
    // failure the parser has reached the end or the guard has run out.
    bool at(uint16_t id)
    {
        for (int guard = 0; guard < 100000; ++guard) {
            const int kind = parser.nextToken();
            if (kind == TOKEN_END)
                return false;
            uint8_t isEnd = 0, selfClosing = 0;
            if (kind == TOKEN_TAG && parser.currentTag(isEnd, selfClosing) == id && !isEnd)
                return true;
        }
        return false;
    }
    // Declared before the parser so that it is constructed first and destroyed last, since the
    // parser points to it.
    InMemorySource source;
    MarkupParser parser;
};

class FixedObject final : public EmbeddedObject {
public:
    FixedObject(int32_t w, int32_t h, bool keep) : size_{w, h}, keep_(keep) {}
    bool draw(foundation::Canvas&, const foundation::Rect&, const foundation::Rect*) override { return true; }
    bool naturalSize(foundation::Size& size, bool& skipWhenEmpty, bool& keepAspect) override
    {
        size = size_;
        skipWhenEmpty = false;
        keepAspect = keep_;
        return true;
    }

private:
    foundation::Size size_;
    bool keep_;
};

} // namespace

TEST(StepObjects, ObjectsNeverGrowBeyondTheirNaturalSize)
{
    // With keepAspect one scale serves both sides: height=40 of 80 halves the width to 50, and
    // height=200 width=50 follows the tighter limit, giving 50 x 40. A percentage width leaves the
    // natural 100. Margins are 1 unless border=0 removes them, and HSPACE and VSPACE then set
    // their own values.
    struct Case {
        const char* attributes;
        bool keepAspect;
        int32_t width, height, horizontal, vertical;
    };
    // The object is 100 x 80.
    const Case cases[] = {
        {"", false, 100, 80, 1, 1},
        {"width=50", false, 50, 80, 1, 1},
        {"width=200", false, 100, 80, 1, 1},
        {"height=40", false, 100, 40, 1, 1},
        {"height=200", false, 100, 80, 1, 1},
        {"width=50", true, 50, 40, 1, 1},
        {"height=40", true, 50, 40, 1, 1},
        {"width=200", true, 100, 80, 1, 1},
        {"height=200 width=50", true, 50, 40, 1, 1},
        {"width=\"50%\"", false, 100, 80, 1, 1},
        {"width=2em", false, 40, 80, 1, 1},
        {"border=0", false, 100, 80, 0, 0},
        {"border=3", false, 100, 80, 1, 1},
        {"border=0 hspace=5 vspace=7", false, 100, 80, 5, 7},
    };
    for (const Case& c : cases) {
        TagReader reader(std::string("<img ") + c.attributes + ">");
        ASSERT_TRUE(reader.at(TAG_IMG)) << c.attributes;
        InlineObjectItem item;
        item.object = foundation::RefPtr<EmbeddedObject>(new FixedObject(100, 80, c.keepAspect));
        // The 20 acts as the em: width=2em becomes 40, which is below the natural 100 and so is
        // taken.
        sizeObjectItem(reader.parser, 20, item);
        EXPECT_EQ(item.width, c.width) << c.attributes;
        EXPECT_EQ(item.height, c.height) << c.attributes;
        EXPECT_EQ(item.horizontalMargin, c.horizontal) << c.attributes;
        EXPECT_EQ(item.topOffset, c.vertical) << c.attributes;
        EXPECT_EQ(item.flags, OBJECT_FLOWS | (c.keepAspect ? OBJECT_LAYOUT_FLAG : 0)) << c.attributes;
    }
}

// ALIGN=left or right gives the middle alignment and drops DESCENT. ALIGN=top has an effect only
// together with VALIGN, whose value then decides; either one alone leaves the baseline.
TEST(StepObjects, PictureAlignment)
{
    struct Case {
        const char* attributes;
        int32_t alignment, baselineOffset;
    };
    const Case cases[] = {
        {"", OBJECT_ALIGN_BASELINE, 0},
        {"descent=4", OBJECT_ALIGN_BASELINE, 4},
        {"align=left descent=4", OBJECT_ALIGN_MIDDLE, 0},
        {"align=right", OBJECT_ALIGN_MIDDLE, 0},
        {"align=center", OBJECT_ALIGN_BASELINE, 0},
        {"align=top valign=bottom", OBJECT_ALIGN_BOTTOM, 0},
        {"align=top valign=top", OBJECT_ALIGN_TOP, 0},
        {"align=top", OBJECT_ALIGN_BASELINE, 0},
        {"valign=top", OBJECT_ALIGN_BASELINE, 0},
    };
    for (const Case& c : cases) {
        TagReader reader(std::string("<img ") + c.attributes + ">");
        ASSERT_TRUE(reader.at(TAG_IMG)) << c.attributes;
        InlineObjectItem item;
        // The item has no object here; alignment and offset come from the tag's attributes alone.
        pictureAlignment(reader.parser, item);
        EXPECT_EQ(item.verticalAlignment, c.alignment) << c.attributes;
        EXPECT_EQ(item.baselineOffset, c.baselineOffset) << c.attributes;
    }
}

TEST(StepObjects, TableBoxesTakeTheirAttributes)
{
    // The attributes mix ordinary values with ones that are out of range: spans of 0, 5000 and
    // 70000, and borders of 5000 and 300. The calls to at() below follow this text from left to
    // right.
    TagReader reader("<html><body><table border=5000 bgcolor=\"#204060\" width=300 cellpadding=4>"
                     "<tr height=20 valign=top>"
                     "<td colspan=0 rowspan=0>a</td>"
                     "<td colspan=5000 rowspan=70000 border=3 valign=middle width=\"50%\">b</td>"
                     "<td border=300 colspan=7>c</td></tr></table><table inline><tr><td>d</td></tr></table>");
    ASSERT_TRUE(reader.at(TAG_TABLE));
    const TableBox table = makeTableBox(reader.parser);
    // The upper 12 bits hold the width in sixteenths of a pixel and the low 4 bits the style, so
    // 16 after the shift is one pixel.
    EXPECT_EQ(table.format.edges[0].widthAndStyle >> 4, 16) << "BORDER 5000 is one pixel";
    EXPECT_EQ(table.format.background.value, foundation::Color::rgb(0x20, 0x40, 0x60).value);
    // Without BORDERCOLOR the border takes half of each background component: 0x20, 0x40, 0x60
    // become 0x10, 0x20, 0x30.
    EXPECT_EQ(table.format.edges[2].border.value, foundation::Color::rgb(0x10, 0x20, 0x30).value);
    EXPECT_EQ(table.requestedWidth, 300u);
    EXPECT_EQ(table.requestedHeight, LENGTH_NOT_GIVEN);
    EXPECT_EQ(table.cellPadding, 4u);
    // CELLPADDING is stored in the table's own cellPadding; the padding of the table's edges stays
    // marked as not given.
    EXPECT_EQ(table.format.edges[1].padding, LENGTH_NOT_GIVEN);
    EXPECT_EQ(table.format.verticalAlign, VALIGN_NOT_GIVEN);

    ASSERT_TRUE(reader.at(TAG_TR));
    const TableRowBox row = makeTableRowBox(reader.parser);
    EXPECT_EQ(row.requestedHeight, 20u);
    // VALIGN=top is stored as 0, so an absent attribute needs the separate value VALIGN_NOT_GIVEN,
    // as checked for the table above.
    EXPECT_EQ(row.format.verticalAlign, 0);
    EXPECT_EQ(row.format.edges[0].widthAndStyle, 0);

    ASSERT_TRUE(reader.at(TAG_TD));
    const TableCellBox zero = makeTableCellBox(reader.parser);
    // A span of 0 is raised to 1, so a cell covers at least one column and one row.
    EXPECT_EQ(zero.columnSpan, 1);
    EXPECT_EQ(zero.rowSpan, 1);
    EXPECT_TRUE(zero.format.background.isNone());
    EXPECT_EQ(zero.format.edges[3].border.value, 0u) << "black without BGCOLOR";

    ASSERT_TRUE(reader.at(TAG_TD));
    const TableCellBox wide = makeTableCellBox(reader.parser);
    // Spans above the limits stop at them. 70000 would not even fit in 16 bits, so the limit has
    // to apply before any narrowing.
    EXPECT_EQ(wide.columnSpan, MAX_COLUMN_SPAN);
    EXPECT_EQ(wide.rowSpan, MAX_ROW_SPAN);
    EXPECT_EQ(wide.format.edges[1].widthAndStyle >> 4, 48);
    EXPECT_EQ(wide.format.verticalAlign, 1);
    // A percentage stays unresolved in the box: the high bits name the unit and the low bits hold
    // the 50.
    EXPECT_EQ(wide.requestedWidth, 0x20000000u | 50);

    // Wider borders than 12 bits of sixteenths hold stop at their largest.
    ASSERT_TRUE(reader.at(TAG_TD));
    const TableCellBox heavy = makeTableCellBox(reader.parser);
    // 300 pixels would be 4800 sixteenths, more than the 4095 that 12 bits can hold.
    EXPECT_EQ(uint32_t(heavy.format.edges[0].widthAndStyle >> 4), MAX_BORDER_SIXTEENTHS);
    EXPECT_EQ(heavy.columnSpan, 7);

    ASSERT_TRUE(reader.at(TAG_TABLE));
    // The default padding of 1 carries the not-given mark, which tells it apart from a
    // CELLPADDING=1 in the book.
    EXPECT_EQ(makeTableBox(reader.parser).cellPadding, 1u | LENGTH_NOT_GIVEN);
}

namespace {

// Turns off rules through the virtual hook alone, so the same mark-up can be laid out with and
// without them.
class RulelessEngine final : public LayoutEngine {
public:
    bool rendersRules() override { return false; }
};

// Every item the step makes from the first page's start, as letters:
// T text, O object, Cn control, t table, r row, c cell, B S P the rest.
std::string stepItems(LayoutEngine& engine, MarkupParser& parser, DisplayList& list)
{
    // Page 1 must already be in the engine's cache. Callers build a MarkupLayout over the same
    // engine first and pass in its parser.
    PageRecord* first = nullptr;
    EXPECT_TRUE(engine.cache().findRecord(1, first));
    // The steps change the record they work on, so they get a clone and the cached page stays as
    // it was.
    PageRecord record;
    EXPECT_TRUE(record.cloneFrom(*first));
    LayoutContext context{record, list};
    // The position is rewound before the parser is restored from the state, so that parsing begins
    // at the first byte of the text.
    record.parserState.setPosition(0);
    EXPECT_TRUE(parser.restoreState(record.parserState));
    for (int guard = 0; guard < 1000; ++guard) {
        const int kind = parser.nextToken();
        if (kind == TOKEN_NOTHING)
            continue;
        uint32_t position = 0;
        parser.tokenPosition(position);
        // TOKEN_END goes through the step as well before the loop stops, so whatever the step
        // makes at the end of the text is in the list.
        EXPECT_TRUE(engine.layoutStep(context, position));
        if (kind == TOKEN_END)
            break;
    }
    std::string out;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        // Indexed by the item kind, so the letters must stay in the order of the ITEM_ values: 0
        // is B, 2 is C, 4 is t, 7 is T. A new kind needs a letter here.
        static const char* const NAMES = "BPCLtrcTSO";
        // Space controls are left out to keep the expected strings short; the S in them is an item
        // kind of its own.
        if (c.kind() == ITEM_CONTROL && list.record<ControlItem>(c.recordIndex()).kind == CONTROL_SPACE)
            continue;
        out += NAMES[c.kind()];
        if (c.kind() == ITEM_CONTROL)
            out += std::to_string(list.record<ControlItem>(c.recordIndex()).kind);
    }
    return out;
}

} // namespace

TEST(LayoutStepObjects, RulesOnlyWhereTheBookHasThem)
{
    const std::string markup = "<html><body>a<hr color=\"#804020\" width=100 height=2>b</body></html>";
    LayoutEngine with;
    MarkupLayout m(with, markup);
    DisplayList list;
    // Reads as text a, control 2, the rule's object, text b, control 8.
    EXPECT_EQ(stepItems(with, m.parser, list), "TC2OTC8");
    ASSERT_EQ(list.storeCount(ITEM_OBJECT), 1u);
    const InlineObjectItem& rule = list.object(0);
    EXPECT_EQ(rule.verticalAlignment, OBJECT_ALIGN_MIDDLE);
    EXPECT_EQ(rule.width, 100);
    EXPECT_EQ(rule.height, 2);
    const RuleObject* object = static_cast<const RuleObject*>(rule.object.get());
    EXPECT_EQ(object->width, 100u);
    EXPECT_EQ(object->light.value, foundation::Color::rgb(0x80, 0x40, 0x20).value);
    // The dark shade is half of each component of COLOR: 0x80, 0x40, 0x20 become 0x40, 0x20, 0x10.
    EXPECT_EQ(object->dark.value, foundation::Color::rgb(0x40, 0x20, 0x10).value);

    RulelessEngine without;
    MarkupLayout n(without, markup);
    DisplayList none;
    EXPECT_EQ(stepItems(without, n.parser, none), "TTC8") << "no rule and no break";
}

TEST(LayoutStepObjects, AMissingPictureLeavesNothing)
{
    LayoutEngine engine;
    MarkupLayout m(engine, "<html><body>a<img src=\"nowhere.gif\"><img recindex=3>b</body></html>");
    DisplayList list;
    // Neither an unknown SRC nor a RECINDEX without a picture adds an object or a control between
    // the two texts, and the step still reports success.
    EXPECT_EQ(stepItems(engine, m.parser, list), "TTC8");
}

TEST(LayoutStepObjects, TableTagsLeaveTheirBoxes)
{
    LayoutEngine engine;
    MarkupLayout m(engine, "<html><body><table><tr><td>a</td><th>b</th></tr><tr><td>c</td></tr></table>d"
                         "</body></html>");
    DisplayList list;
    const std::string items = stepItems(engine, m.parser, list);
    // Each box follows its tag's break; the ends leave their controls.
    EXPECT_NE(items.find("tBS"), std::string::npos) << items;
    // Only boxes and text are compared here, so the order check does not depend on the breaks and
    // controls between them.
    std::string boxes;
    for (char ch : items) {
        if (ch == 't' || ch == 'r' || ch == 'c' || ch == 'T')
            boxes += ch;
    }
    // Table, row, cell a, cell b, row, cell c, then d. TH makes the same kind of cell box as TD,
    // and end tags make no box.
    EXPECT_EQ(boxes, "trcTcTrcTT") << items;
    EXPECT_NE(items.find("C5BSC4"), std::string::npos) << items;
    EXPECT_NE(items.find("C3"), std::string::npos) << items;
}

TEST(LayoutStepObjects, ARestoredPageInsideATableGetsItsBoxesBack)
{
    const std::string markup = "<html><body><table width=250 border=2><tr height=30><td colspan=2>a b c</td>"
                               "</tr></table></body></html>";
    LayoutEngine engine;
    MarkupLayout m(engine, markup);
    // A record of the page starting at "b": TABLE, TR and TD are open there.
    PageRecord* first = nullptr;
    ASSERT_TRUE(engine.cache().findRecord(1, first));
    PageRecord record;
    ASSERT_TRUE(record.cloneFrom(*first));
    DisplayList list;
    LayoutContext context{record, list};
    record.parserState.setPosition(0);
    ASSERT_TRUE(m.parser.restoreState(record.parserState));
    const uint32_t at = uint32_t(markup.find("b c"));
    for (int guard = 0; guard < 100; ++guard) {
        ASSERT_NE(m.parser.nextToken(), TOKEN_END);
        uint32_t position = 0;
        m.parser.tokenPosition(position);
        ASSERT_TRUE(engine.layoutStep(context, position));
        // The text "a b c" starts two bytes before "b c", so the loop stops after the step that
        // laid out this text, with the cell still open.
        if (position + 2 >= at)
            break;
    }
    // HTML, BODY, TABLE, TR and TD.
    ASSERT_EQ(record.elements.depth(), 5u);
    // The record is turned by hand into page 3 starting at "b", in the middle of the cell's text,
    // before its state is written.
    record.page = 3;
    record.start = at;
    foundation::ByteStream blob;
    PagePosition pair;
    ASSERT_TRUE(record.writeViewState(pair, blob, uint32_t(engine.identity())));

    // A second engine has a cache of its own, so the page 3 found below can only come from the
    // blob.
    LayoutEngine other;
    MarkupLayout n(other, markup);
    blob.setPosition(0);
    ASSERT_TRUE(other.restoreViewState(pair, blob));
    PageRecord* restored = nullptr;
    ASSERT_TRUE(other.cache().findRecord(3, restored));
    ASSERT_TRUE(restored->carried);
    const DisplayList& carried = *restored->carried;
    ASSERT_EQ(carried.entryCount(), 3u);
    // The carried boxes run from the outermost open element to the innermost.
    EXPECT_EQ(carried.entry(0).kind, uint32_t(ITEM_TABLE_BOX));
    EXPECT_EQ(carried.entry(1).kind, uint32_t(ITEM_TABLE_ROW));
    EXPECT_EQ(carried.entry(2).kind, uint32_t(ITEM_TABLE_CELL));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(carried.entry(i).position & CARRIED_FLAG);
    // Below the flag, the position is still the offset of the box's own start tag, which lies
    // before the page's start.
    EXPECT_EQ(carried.entry(0).position & POSITION_MASK, uint32_t(markup.find("<table")));
    EXPECT_EQ(carried.record<TableBox>(0).requestedWidth, 250u);
    EXPECT_EQ(carried.record<TableBox>(0).format.edges[0].widthAndStyle >> 4, 32);
    EXPECT_EQ(carried.record<TableRowBox>(0).requestedHeight, 30u);
    EXPECT_EQ(carried.record<TableCellBox>(0).columnSpan, 2);

    // Outside a table nothing is carried.
    PageRecord plain;
    ASSERT_TRUE(plain.cloneFrom(*first));
    plain.page = 4;
    plain.start = uint32_t(markup.find("<table"));
    foundation::ByteStream plainBlob;
    PagePosition plainPair;
    ASSERT_TRUE(plain.writeViewState(plainPair, plainBlob, uint32_t(engine.identity())));
    plainBlob.setPosition(0);
    ASSERT_TRUE(other.restoreViewState(plainPair, plainBlob));
    ASSERT_TRUE(other.cache().findRecord(4, restored));
    EXPECT_FALSE(restored->carried);
}
