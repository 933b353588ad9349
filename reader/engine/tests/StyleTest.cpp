// Element styles from tag stacks: default rules with parent, rule and base
// modes, list counters, FONT and A attributes, block attributes, the
// saturation of size offsets, lengths, block-format comparisons and box
// edges.
#include "support/InMemorySource.h"

#include "foundation/containers/ByteStream.h"
#include "reader/engine/markup/AttributeValue.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/Style.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/ViewSettings.h"

#include <gtest/gtest.h>

#include <vector>

using namespace engine;
using engine::testing::InMemorySource;
using foundation::Color;

namespace {

// Unit bits to be combined with a count: EM | 2 is a length of two em.
constexpr uint32_t EM = uint32_t(LENGTH_UNIT_EM);

// The base values differ from one another and from the rules' own values, so a check can tell
// where a result came from: margin 7 or 8 means the base, 6 means the paragraph rule.
ViewSettings testSettings()
{
    ViewSettings s;
    // The mark makes 20 a default rather than a stated indent. Paragraphs keep it, while headings
    // and centred paragraphs come out with 0.
    s.baseStyle.block.firstLineIndent = 20 | LENGTH_NOT_GIVEN;
    s.baseStyle.block.topMargin = 7;
    s.baseStyle.block.bottomMargin = 8;
    s.baseStyle.block.alignment = ALIGN_JUSTIFY;
    s.linkColor.value = 0x00AA0000;
    return s;
}

// Styles of every element open at the last start tag of the text (the
// parser closes what is open at the end), outermost first; index 0 is the
// base style. Start tags push, end tags pop.
struct StyleRun {
    // Has one entry more than the other two vectors because of the base style: changes[i - 1] and
    // ruled[i - 1] belong to stack[i].
    std::vector<ElementStyle> stack;
    std::vector<StyleChanges> changes;
    std::vector<bool> ruled;
};

// Parses the text inside a body (tables need no INLINE) and hands each tag
// token to the visitor with whether it is an end tag.
template <class Visit>
void walkTags(const std::string& text, Visit visit)
{
    InMemorySource source("<html><body>" + text + "x");
    MarkupParser parser;
    parser.setTablesRequireInline(false);
    parser.attach(&source, 0);
    // Releasing in the loop's step also covers the continue below, so each token is released
    // before the next one is read.
    for (int kind; (kind = parser.nextToken()) != TOKEN_END; parser.releaseToken()) {
        if (kind != TOKEN_TAG)
            continue;
        uint8_t isEnd = 0, selfClosing = 0;
        parser.currentTag(isEnd, selfClosing);
        // The visitor runs while the token is still held, so it can read the tag's attributes.
        visit(parser, isEnd != 0);
    }
    // TOKEN_END leaves the loop without running its step, so the last token is released here.
    parser.releaseToken();
}

// Computes the styles for a piece of body text. The live stack is copied at each start tag, so the
// result shows the moment of the last one, whatever end tags follow.
StyleRun run(const std::string& text, const ViewSettings& settings = testSettings())
{
    StyleRun r, open;
    open.stack.push_back(settings.baseStyle);
    walkTags(text, [&](MarkupParser& parser, bool isEnd) {
        if (isEnd) {
            // The base style at index 0 is not popped, so back() below has a parent to return.
            if (open.stack.size() > 1) {
                open.stack.pop_back();
                open.changes.pop_back();
                open.ruled.pop_back();
            }
            return;
        }
        ElementStyle out;
        StyleChanges changes;
        // The parent is passed as the element in the stack, not as a copy, because a list item
        // advances the counter in its parent's style. The new style is pushed only after the call,
        // since pushing may move the stack's elements.
        bool ruled = computeElementStyle(parser, settings, open.stack.back(), out, changes);
        open.stack.push_back(out);
        open.changes.push_back(changes);
        open.ruled.push_back(ruled);
        // Copies all three vectors; end tags that come later change only the live stack.
        r = open;
    });
    // The two outer elements have no rules; drop them.
    r.stack.erase(r.stack.begin() + 1, r.stack.begin() + 3);
    // These vectors have no entry for the base style, so HTML and BODY are at 0 and 1 here,
    // against 1 and 2 in the stack. Afterwards stack[1] is the first element of the test's text.
    r.changes.erase(r.changes.begin(), r.changes.begin() + 2);
    r.ruled.erase(r.ruled.begin(), r.ruled.begin() + 2);
    return r;
}

// Returns a copy, because callers pass a temporary run that is gone after the statement.
ElementStyle innermost(const StyleRun& r) { return r.stack.back(); }

TEST(Style, RulesAreSortedAndComplete)
{
    uint32_t count = 0;
    const TagStyleRule* rows = defaultTagStyles(count);
    // Adding or removing a rule means changing this number too. The strict comparison below also
    // rules out two rows for one tag.
    ASSERT_EQ(count, 47u);
    for (uint32_t i = 1; i < count; ++i)
        EXPECT_LT(rows[i - 1].tagId, rows[i].tagId);
    EXPECT_EQ(findTagStyle(TAG_Q), nullptr);
    EXPECT_EQ(findTagStyle(TAG_IMG), nullptr);
    ASSERT_NE(findTagStyle(TAG_KTQ_NU), nullptr);
    EXPECT_EQ(findTagStyle(TAG_KTQ_NU)->tagId, TAG_KTQ_NU);
}

// Every id, with and without a rule, and ids past the table's range, finds
// the row that a search of the sorted rows finds.
TEST(Style, EveryIdFindsTheRowOfItsTag)
{
    uint32_t count = 0;
    const TagStyleRule* rows = defaultTagStyles(count);
    // The range runs past both ends, from -2 to three beyond the last id, where the plain search
    // finds nothing and the lookup must return null as well.
    for (int32_t id = -2; id <= int32_t(MARKUP_ID_LAST) + 3; ++id) {
        const TagStyleRule* want = nullptr;
        for (uint32_t i = 0; i < count && !want; ++i)
            if (rows[i].tagId == id)
                want = &rows[i];
        EXPECT_EQ(findTagStyle(id), want) << "id " << id;
    }
}

TEST(Style, HeadingInsideAQuote)
{
    StyleRun r = run("<blockquote><h1>");
    const ElementStyle& h1 = innermost(r);
    EXPECT_EQ(h1.block.leftMargin, EM | 1) << "the quote's margin stays";
    EXPECT_EQ(h1.block.firstLineIndent, 0u) << "base indent not given, and H1 is no P";
    EXPECT_EQ(h1.block.topMargin, 7u);
    EXPECT_EQ(h1.block.bottomMargin, 8u);
    // The same offset that FONT SIZE=7 gives in the size test below.
    EXPECT_EQ(h1.font.size, 12);
    EXPECT_EQ(h1.font.flags, 0);
    EXPECT_EQ(h1.displayKind, DISPLAY_BLOCK);
    // The start break is 3 under these settings; with rulesFlag set it becomes 1, as the breaks
    // test shows.
    EXPECT_EQ(h1.breakAtStart, 3);
    EXPECT_EQ(h1.breakAtEnd, 2);
    EXPECT_TRUE(r.changes.back().breakDue);
    EXPECT_TRUE(r.changes.back().fontChanged);
    EXPECT_TRUE(r.changes.back().blockChanged);
}

TEST(Style, ParagraphKeepsTheBaseIndentAndGetsTopMarginSix)
{
    const ElementStyle p = innermost(run("<p>"));
    EXPECT_EQ(p.block.firstLineIndent, 20u | LENGTH_NOT_GIVEN);
    // The paragraph rule brings its own 6 in place of the base's 7, and HEIGHT replaces either.
    EXPECT_EQ(p.block.topMargin, 6u);
    const ElementStyle high = innermost(run("<p height=\"3\">"));
    EXPECT_EQ(high.block.topMargin, 3u);
    const ElementStyle centred = innermost(run("<p align=center>"));
    EXPECT_EQ(centred.block.alignment, ALIGN_CENTER);
    // Centring drops an indent that was not stated, so the line is not pushed off its centre.
    EXPECT_EQ(centred.block.firstLineIndent, 0u);
}

TEST(Style, NestedListsAndCounters)
{
    StyleRun nested = run("<ul><ul><ul>");
    // Each nested list adds one em to the left margin of its parent, which gives 1, 2 and 3 em.
    EXPECT_EQ(nested.stack[1].block.leftMargin, EM | 1);
    EXPECT_EQ(nested.stack[2].block.leftMargin, EM | 2);
    EXPECT_EQ(nested.stack[3].block.leftMargin, EM | 3);
    EXPECT_EQ(nested.stack[3].block.listKind, 5);

    // Each item takes the list's counter and advances it.
    StyleRun items = run("<ol><li>a</li><li>b</li><li>");
    // The counter starts at 1. The three items take 1, 2 and 3, and the list itself is left
    // holding 4 for the next one.
    EXPECT_EQ(innermost(items).block.listCounter, 3);
    EXPECT_EQ(items.stack[1].block.listCounter, 4);
    EXPECT_EQ(items.stack[1].block.listKind, 2);
    StyleRun first = run("<ol><li>");
    EXPECT_EQ(innermost(first).block.listCounter, 1);
    EXPECT_EQ(innermost(first).block.listKind, 2) << "the item inherits the list kind";
}

TEST(Style, FontSizes)
{
    // One size step is 3 units and size 3 is the zero point: size 7 gives (7 - 3) * 3 = 12 and
    // size 1 gives -6. Signed sizes add to the parent, so +1 inside BIG gives 3 + 3 = 6. Size 9 is
    // out of range and gives 0. The offset is a signed byte, so +100 stops at 127 and -100 at
    // -128.
    struct {
        const char* text;
        int8_t size;
    } cases[] = {
        {"<font size=7>", 12},   {"<font size=1>", -6},     {"<font size=9>", 0},
        {"<font size=+1>", 3},   {"<font size=-2>", -6},    {"<big><font size=+1>", 6},
        {"<big><big><big>", 9},  {"<small>", -3},           {"<font size=+100>", 127},
        {"<font size=-100>", -128}, {"<h2><small>", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(innermost(run(c.text)).font.size, c.size);
    }
    std::string deep;
    for (int i = 0; i < 60; ++i)
        deep += "<big>";
    // Sixty steps of 3 would be 180; the sum has to be limited at each level, or the byte would
    // wrap to a negative size.
    EXPECT_EQ(innermost(run(deep)).font.size, 127) << "nested BIG saturates";
}

TEST(Style, FlagsFaceAndInheritance)
{
    const ElementStyle s = innermost(run("<b><i><u><s><sup><tt>"));
    // One bit each for B, I, U and S, plus 0x60 for SUP. The flags add up through the nesting.
    EXPECT_EQ(s.font.flags, 0x01 | 0x02 | 0x04 | 0x08 | 0x60);
    EXPECT_EQ(s.font.fontIndex, 2);
    // SUB inside SUP ends with 0x70, so the result differs from the 0x60 of SUP alone.
    EXPECT_EQ(innermost(run("<sup><sub>")).font.flags, 0x70);
    // H3 sets the first bit, where H1 sets none, and SPAN passes it on unchanged.
    EXPECT_EQ(innermost(run("<h3><span>")).font.flags, 0x01);
    EXPECT_EQ(innermost(run("<b><h1>")).font.flags, 0x00) << "a heading sets every flag";
    EXPECT_EQ(innermost(run("<u><ktq:nu>")).font.flags, 0x00);
    // Colours are stored with red in the lowest byte, so #102030 reads as 0x302010.
    EXPECT_EQ(innermost(run("<font color=#102030>")).textColor.value, 0x302010u);
}

TEST(Style, TablesTakeTheBase)
{
    // The parser may open implicit table parts without rules; find the
    // elements by their display kinds.
    StyleRun r = run("<b><blockquote><table><tr bgcolor=#FF0000 align=right><td>");
    // Returns 0 when no element has the kind. That is unambiguous because index 0 is the base
    // style and the search starts at 1.
    auto find = [&](int32_t kind) {
        for (size_t i = 1; i < r.stack.size(); ++i)
            if (r.stack[i].displayKind == kind)
                return i;
        return size_t(0);
    };
    const size_t table = find(DISPLAY_TABLE), row = find(DISPLAY_TABLE_ROW), cell = find(DISPLAY_TABLE_CELL);
    ASSERT_TRUE(table && row && cell);
    EXPECT_EQ(r.stack[table - 1].block.leftMargin, EM | 1);
    // The table starts again from the base style: the bold of B and the quote's margin do not
    // reach it.
    EXPECT_EQ(r.stack[table].font.flags, 0);
    EXPECT_EQ(r.stack[table].block.leftMargin, 0u);
    EXPECT_EQ(r.stack[row].pageColor, 0x0000FF);
    EXPECT_EQ(r.stack[row].block.alignment, ALIGN_RIGHT);
    EXPECT_TRUE(r.changes[row - 1].pageColourChanged);
    EXPECT_EQ(r.stack[cell].pageColor, 0x0000FF) << "a cell inherits the row's page colour";
    // The flag reports a change against the parent, so an inherited page colour does not set it.
    EXPECT_FALSE(r.changes[cell - 1].pageColourChanged);
}

TEST(Style, BlockColoursAndBorders)
{
    StyleRun r = run("<div bgcolor=#204060 border=1><div>");
    const BlockFormat& boxed = r.stack[1].block;
    EXPECT_EQ(boxed.background.value, 0x604020u);
    EXPECT_EQ(boxed.flags & (BLOCK_BOXED | BLOCK_OWN_BACKGROUND), BLOCK_BOXED | BLOCK_OWN_BACKGROUND);
    // Each component of #204060 is halved to 0x10, 0x20 and 0x30, then stored with red lowest.
    EXPECT_EQ(boxed.border.value, 0x302010u) << "border halves the background";
    // Being boxed is inherited by the inner block, while owning a background is not.
    EXPECT_EQ(r.stack[2].block.flags & BLOCK_OWN_BACKGROUND, 0) << "the inner block has no own background";
    EXPECT_EQ(r.stack[2].block.flags & BLOCK_BOXED, BLOCK_BOXED);
    // BORDERCOLOR takes the place of the colour derived from the background.
    EXPECT_EQ(innermost(run("<div border=2 bordercolor=#010203>")).block.border.value, 0x030201u);
    EXPECT_EQ(innermost(run("<div border=0>")).block.flags, 0);
}

TEST(Style, BreaksAndRulesFlag)
{
    const ElementStyle br = innermost(run("<br height=4>"));
    EXPECT_EQ(br.breakAtStart, 2);
    // BR drops the base's bottom margin of 8 and takes its HEIGHT as the top margin.
    EXPECT_EQ(br.block.bottomMargin, 0u);
    EXPECT_EQ(br.block.topMargin, 4u);
    ViewSettings rules = testSettings();
    // With this flag the start break of HR and H1 is 1; without it, it is 3.
    rules.rulesFlag = true;
    const ElementStyle hr = innermost(run("<hr>", rules));
    EXPECT_EQ(hr.breakAtStart, 1);
    EXPECT_EQ(hr.breakAtEnd, 1);
    EXPECT_EQ(innermost(run("<h1>", rules)).breakAtStart, 1);
    EXPECT_EQ(innermost(run("<hr>")).breakAtStart, 3);
}

TEST(Style, Links)
{
    // FILEPOS is read as decimal despite its leading zeros. When it holds no number, HREF counts
    // only for an internal page, while file and web targets give no link at all. Without FILEPOS
    // any HREF becomes a text link. ONCLICK wins over FILEPOS, whose 12 is then dropped.
    struct {
        const char* name;
        const char* text;
        int32_t kind; // 0 = no link
        const char* target;
        int32_t position;
    } cases[] = {
        {"position", "<a filepos=0000001234>", foundation::LINK_POSITION, "", 1234},
        {"unresolved position, internal page", "<a filepos=XXXXXXXXXX href=\"oeb:library\">", foundation::LINK_TEXT,
         "oeb:library", 0},
        {"unresolved position, file", "<a filepos=XXXXXXXXXX href=\"b.prc\">", 0, "", 0},
        {"unresolved position, web", "<a filepos=XXXXXXXXXX href=\"http://x/\">", 0, "", 0},
        {"no position, file", "<a href=\"b.prc\">", foundation::LINK_TEXT, "b.prc", 0},
        {"no position, web", "<a href=\"http://x/\">", foundation::LINK_TEXT, "http://x/", 0},
        {"script", "<a filepos=12 onclick=\"go()\">", foundation::LINK_SCRIPT, "go()", 0},
        {"no target", "<a name=x>", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ElementStyle a = innermost(run(c.text));
        if (!c.kind) {
            EXPECT_FALSE(a.link);
            continue;
        }
        // Stops the test here, since the checks below go through the pointer.
        ASSERT_TRUE(a.link);
        EXPECT_EQ(a.link->kind, c.kind);
        EXPECT_EQ(std::string(a.link->target.view()), c.target);
        EXPECT_EQ(a.link->position, c.position);
        EXPECT_EQ(a.link->origin, foundation::LINK_FROM_CONTENT);
        // The colour comes from the view settings when the tag gives none of its own.
        EXPECT_EQ(a.textColor.value, 0x00AA0000u);
        EXPECT_TRUE(a.font.flags & foundation::FONT_UNDERLINE);
    }
    // COLOR on the tag wins over the link colour, and the ktq:nu attribute removes the underline.
    const ElementStyle coloured = innermost(run("<a href=x color=#000001 ktq:nu>"));
    EXPECT_EQ(coloured.textColor.value, 0x010000u);
    EXPECT_FALSE(coloured.font.flags & foundation::FONT_UNDERLINE);
}

TEST(Style, LinksCarryTheirOriginAndTitlesArePrivate)
{
    ViewSettings generated = testSettings();
    generated.generatedPage = true;
    const ElementStyle own = innermost(run("<a href=x>", generated));
    ASSERT_TRUE(own.link);
    EXPECT_EQ(own.link->origin, foundation::LINK_FROM_GENERATED);

    StyleRun r = run("<a href=x title=outer><span title=inner><b>");
    ASSERT_TRUE(r.stack[1].link && r.stack[2].link);
    // A TITLE inside a link needs a link value of its own, because writing into the shared one
    // would change the outer element's title too. The target and origin are copied along.
    EXPECT_NE(r.stack[1].link.get(), r.stack[2].link.get());
    EXPECT_EQ(r.stack[1].link->title.view(), "outer");
    EXPECT_EQ(r.stack[2].link->title.view(), "inner");
    EXPECT_EQ(r.stack[2].link->target.view(), "x");
    EXPECT_EQ(r.stack[2].link->origin, foundation::LINK_FROM_CONTENT);
    EXPECT_EQ(r.stack[3].link.get(), r.stack[2].link.get()) << "without a title the link is shared";
    foundation::LinkValue copy(*r.stack[2].link);
    EXPECT_EQ(copy.title.view(), "inner");
    // The copy takes the contents but not the count: no RefPtr holds this local object yet.
    EXPECT_EQ(copy.referenceCount(), 0);
}

// A font table of four names; the lookup gives the index of the matching one. From index 4 on it
// returns false, meaning there is no such entry.
class Faces final : public foundation::FontNameTable {
public:
    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override
    {
        static const char* names[] = {"Default", "Sans", "Mono", "Serif Book"};
        if (index >= 4)
            return false;
        isBitmapFont = false;
        name = names[index];
        return true;
    }
    bool clearTypeEnabled() const override { return false; }
};

TEST(Style, FontFaces)
{
    // The settings keep only a pointer to the table, so it must outlive them.
    Faces faces;
    ViewSettings s = testSettings();
    s.fontNames = &faces;
    // Matching ignores case and the spaces around a name.
    EXPECT_EQ(innermost(run("<font face=\" serif book , Mono\">", s)).font.fontIndex, 3);
    // Only the first name of the list is looked up; Mono is in the table but the result is still
    // 0.
    EXPECT_EQ(innermost(run("<font face=\"Unknown, Mono\">", s)).font.fontIndex, 0);
    EXPECT_EQ(innermost(run("<tt><font face=mono>", s)).font.fontIndex, 2);
    EXPECT_EQ(innermost(run("<font face=mono>")).font.fontIndex, 0) << "no table";
}

TEST(Style, TagsWithoutRulesCopyTheParent)
{
    StyleRun r = run("<b><img src=x>");
    // The return value says whether the tag has a rule. Without one the parent's style is copied
    // and no change is reported.
    EXPECT_FALSE(r.ruled.back());
    EXPECT_EQ(innermost(r).font.flags, 0x01);
    EXPECT_FALSE(r.changes.back().fontChanged || r.changes.back().blockChanged || r.changes.back().breakDue);
}

TEST(Style, Lengths)
{
    // The arguments are the length, the em size and the full width that percentages refer to. Half
    // of 300 is 150, and the 99 plays no part.
    EXPECT_EQ(resolveLength(50 | uint32_t(LENGTH_UNIT_PERCENT), 99, 300), 150);
    EXPECT_EQ(resolveLength(2 | EM, 12, 0), 24);
    EXPECT_EQ(resolveLength(5 | LENGTH_NOT_GIVEN, 12, 0), 5);
    // With both unit bits of 0x30000000 set the count of 5 is ignored and the result is 1.
    EXPECT_EQ(resolveLength(0x30000005, 12, 0), 1);
    // 0x0FFFFFFF times 1000 is far beyond 32 bits, so the product has to be formed in a wider type
    // and then limited.
    EXPECT_EQ(resolveLength(0x0FFFFFFF | EM, 1000, 0), INT32_MAX) << "clamped";
    // The top bit is the sign. The count below the unit bits then reads as -2, and -2 times 3 is
    // -6.
    EXPECT_EQ(resolveLength(0x8FFFFFFE | EM, 3, 0), -6) << "negative em";
    // Lengths of the same unit are added, or subtracted with -1 as the last argument. With
    // different units the first is kept, unless its count is 0, in which case the second is
    // returned.
    EXPECT_EQ(addLengths(EM | 1, EM | 1, 1), EM | 2);
    EXPECT_EQ(addLengths(EM | 3, EM | 1, -1), EM | 2);
    EXPECT_EQ(addLengths(EM | 1, 5, 1), EM | 1);
    EXPECT_EQ(addLengths(EM, 5, 1), 5u);
}

TEST(Style, BlockFormatComparisons)
{
    BlockFormat a, b;
    EXPECT_FALSE(blockFormatsDiffer(a, b));
    b.leftMargin = 3;
    // This comparison looks at background, flags and, for boxed formats, the border colour. A
    // margin counts only for operator==.
    EXPECT_FALSE(blockFormatsDiffer(a, b));
    EXPECT_FALSE(a == b);
    b = a;
    EXPECT_TRUE(a == b);
    b.background.value = 1;
    EXPECT_TRUE(blockFormatsDiffer(a, b));
    b = a;
    b.flags = BLOCK_BOXED;
    EXPECT_TRUE(blockFormatsDiffer(a, b));
    a.flags = BLOCK_BOXED;
    EXPECT_FALSE(blockFormatsDiffer(a, b));
    b.border.value = 9;
    EXPECT_TRUE(blockFormatsDiffer(a, b));
    a.flags = b.flags = 0;
    EXPECT_FALSE(blockFormatsDiffer(a, b)) << "border colours count only when boxed";
}

TEST(Style, BoxEdges)
{
    BoxStyle own, other;
    // The arguments are style, then width: each edge gets width 2 and style 1, stored as 2 << 4 |
    // 1.
    own.setEdges(1, 2, Color{0x11});
    own.setPaddings(3 | LENGTH_NOT_GIVEN);
    // Overwrites one edge with a plain 4. Without the mark it counts as given, so
    // replaceUngivenPaddings below leaves it alone.
    own.edges[EDGE_LEFT >> 1].padding = 4;
    own.setMargins(5);
    other.setEdges(2, 2, Color{0x22});
    // Narrower than own's edge but with a larger style number, to show that the width is compared
    // first.
    other.edges[3].widthAndStyle = uint16_t(1 << 4 | 9);
    other.setPaddings(7);
    other.background.value = 0x33;
    other.verticalAlign = 1;
    // For each edge in the mask the wider border wins, and at equal width the larger style.
    // Background and vertical alignment are taken over because own has none set.
    own.mergeBox(other, EDGE_TOP | EDGE_LEFT | EDGE_RIGHT);
    EXPECT_EQ(own.background.value, 0x33u);
    EXPECT_EQ(own.verticalAlign, 1);
    EXPECT_EQ(own.edges[0].border.value, 0x22u) << "equal width, larger style";
    EXPECT_EQ(own.edges[0].widthAndStyle, 2 << 4 | 2);
    EXPECT_EQ(own.edges[0].padding, 3u | LENGTH_NOT_GIVEN) << "paddings stay";
    EXPECT_EQ(own.edges[2].border.value, 0x11u) << "not in the mask";
    EXPECT_EQ(own.edges[3].border.value, 0x11u) << "narrower border loses";
    own.replaceUngivenPaddings(9);
    EXPECT_EQ(own.edges[0].padding, 9u);
    EXPECT_EQ(own.edges[1].padding, 4u);
    // A box that has its own background and alignment keeps both in a merge.
    BoxStyle keeps;
    keeps.background.value = 0x44;
    keeps.verticalAlign = 2;
    keeps.mergeBox(other, 0);
    EXPECT_EQ(keeps.background.value, 0x44u);
    EXPECT_EQ(keeps.verticalAlign, 2);
}

} // namespace

namespace {

// Pushes every tag of the text with its computed style, as the layout does.
void pushStyled(const std::string& text, const ViewSettings& settings, ElementStack& stack)
{
    ElementStyle base = settings.baseStyle;
    walkTags(text, [&](MarkupParser& parser, bool isEnd) {
        if (isEnd) {
            if (stack.depth() > 2) // keep what was open at the text's end
                stack.pop();
            return;
        }
        // Points at the innermost style inside the stack, or is null while the stack is empty.
        // Passing that element itself lets a list item advance its list's counter there.
        ElementStyle* parent = stack.styleAt(0);
        ElementStyle out;
        StyleChanges changes;
        computeElementStyle(parser, settings, parent ? *parent : base, out, changes);
        // A failed assertion leaves only the lambda, so the walk still goes on to the next tag.
        ASSERT_TRUE(stack.push(parser, out));
    });
}

void expectSameStyle(const ElementStyle& a, const ElementStyle& b)
{
    EXPECT_EQ(a.displayKind, b.displayKind);
    EXPECT_EQ(a.breakAtStart, b.breakAtStart);
    EXPECT_EQ(a.breakAtEnd, b.breakAtEnd);
    EXPECT_TRUE(a.font.equals(b.font));
    EXPECT_EQ(a.textColor.value, b.textColor.value);
    EXPECT_EQ(a.background.value, b.background.value);
    EXPECT_TRUE(a.block == b.block);
    EXPECT_EQ(a.pageColor, b.pageColor);
    // Stops here when just one side has a link, since the block below dereferences both. Links are
    // compared by content because a restored style has a link object of its own.
    ASSERT_EQ(bool(a.link), bool(b.link));
    if (a.link) {
        EXPECT_EQ(a.link->kind, b.link->kind);
        EXPECT_EQ(a.link->target.view(), b.link->target.view());
        EXPECT_EQ(a.link->position, b.link->position);
        EXPECT_EQ(a.link->title.view(), b.link->title.view());
        EXPECT_EQ(a.link->origin, b.link->origin);
    }
}

TEST(ElementStackStyles, RestoredBlobGivesThePushedStyles)
{
    Faces faces;
    ViewSettings settings = testSettings();
    settings.fontNames = &faces;
    settings.generatedPage = true;
    // Between them the stacks cover counters, margins, colours, faces, relative sizes, internal
    // and position links, nested titles and page colours.
    const char* stacks[] = {
        "<blockquote><h1>",
        "<ul><ul><ol><li>",
        "<div bgcolor=#204060 border=1 align=right><p width=5 height=2><font face=mono size=+2 color=red>",
        "<table><tr bgcolor=blue><td><a filepos=XXXX href=\"oeb:cart\" title=t><span title=u><b>",
        "<a filepos=00012 ktq:nu><big><sup>",
        "<center><br height=3>",
        "<ktq:section bgcolor=#010101><font size=7><small>",
    };
    for (const char* text : stacks) {
        SCOPED_TRACE(text);
        ElementStack pushed;
        pushStyled(text, settings, pushed);
        ASSERT_GT(pushed.depth(), 2u);
        foundation::ByteStream blob;
        ASSERT_TRUE(pushed.save(blob));
        // Saving leaves the stream at its end; restoring must read from the start.
        blob.setPosition(0);
        ElementStack restored;
        // Restoring takes the view settings besides the blob, and they must be those used for
        // pushing if the styles are to match.
        ASSERT_TRUE(restored.restore(blob, settings));
        ASSERT_EQ(restored.depth(), pushed.depth());
        for (uint32_t n = 0; n < pushed.depth(); ++n) {
            SCOPED_TRACE(n);
            expectSameStyle(*pushed.styleAt(n), *restored.styleAt(n));
        }
        // Index 0 is the innermost element, so the depth itself is one past the outermost and
        // gives null.
        EXPECT_EQ(restored.styleAt(pushed.depth()), nullptr);
    }
}

TEST(ElementStackStyles, PopCopyAndClearKeepStylesPaired)
{
    ViewSettings settings = testSettings();
    ElementStack stack;
    pushStyled("<b><i>", settings, stack);
    const uint32_t depth = stack.depth();
    ElementStack copy;
    // The copy has styles of its own: the pop below does not reach it, and it still delivers 0x03
    // when moved on.
    copy.copyFrom(stack);
    ASSERT_NE(copy.styleAt(0), nullptr);
    EXPECT_EQ(copy.styleAt(0)->font.flags, 0x03);
    stack.pop();
    EXPECT_EQ(stack.styleAt(0)->font.flags, 0x01);
    EXPECT_EQ(stack.depth(), depth - 1);
    ElementStack moved;
    moved.takeFrom(copy);
    EXPECT_EQ(moved.styleAt(0)->font.flags, 0x03);
    // takeFrom leaves its source empty, styles included.
    EXPECT_EQ(copy.styleAt(0), nullptr);
    moved.clear();
    EXPECT_EQ(moved.styleAt(0), nullptr);
}

} // namespace

namespace {

TEST(MetadataItem, CreatesLinksByPosition)
{
    // One item serves all the cases; its target stays set even where the link must not use it.
    MetadataItem item;
    item.target = foundation::ByteString("go()", 4);
    struct {
        int32_t position;
        int32_t kind;
    } cases[] = {{METADATA_TARGET_SCRIPT, foundation::LINK_SCRIPT},
                 {METADATA_TARGET_LINK, foundation::LINK_TEXT},
                 {0, foundation::LINK_POSITION},
                 {777, foundation::LINK_POSITION}};
    for (const auto& c : cases) {
        // The position field also selects the kind: two special values mean script or text link,
        // and the other values tested, 0 among them, are places in the book. For those the target
        // is not copied to the link.
        item.position = c.position;
        foundation::RefPtr<foundation::LinkValue> link = item.createLink();
        ASSERT_TRUE(link);
        // The returned pointer is the only owner of the new link.
        EXPECT_EQ(link->referenceCount(), 1);
        EXPECT_EQ(link->kind, c.kind);
        if (c.kind == foundation::LINK_POSITION) {
            EXPECT_EQ(link->position, c.position);
            EXPECT_TRUE(link->target.isEmpty());
        } else {
            EXPECT_EQ(link->target.view(), "go()");
        }
    }
}

} // namespace
