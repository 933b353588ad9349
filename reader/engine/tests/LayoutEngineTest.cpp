// The engine's set-up, estimates, records and position navigation over a
// plain text (600 x 400 at font size 20: 1200 characters a page).
#include "reader/engine/layout/LayoutEngine.h"

#include "reader/engine/markup/PlainTextTokenSource.h"

#include "support/InMemorySource.h"
#include "support/RecordingOwner.h"

#include <gtest/gtest.h>

using namespace engine;
using engine::testing::InMemorySource;
using engine::testing::RecordingOwner;

namespace {

// Lays out 10000 characters of plain text, with the engine ready to navigate when a test begins.
// Geometry and page estimates are already worked out, but no page has been visited yet.
class LayoutEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plain.attach(&source, 0);
        set(engine);
    }
    // Runs before the members are destroyed, so the token is released while its source still
    // exists.
    void TearDown() override { plain.releaseToken(); }
    // Takes the engine as a parameter so that a test can set up a second one over the same token
    // source and owner. A failed assertion in here ends only this function, not the test that
    // called it.
    void set(LayoutEngine& e)
    {
        e.attachTokenSource(&plain);
        e.setOwner(&owner);
        e.setViewRect({0, 0, 600, 400});
        e.setColumnCount(1);
        e.setMargins(0, 0, 0, 0, true);
        ViewSettings settings;
        settings.fontSize = 20;
        e.applyViewSettings(settings);
        ASSERT_TRUE(e.relayout());
    }
    // Puts a bare record into the cache without any layout, so tests can choose page, start and id
    // freely. The fresh stamp marks it as just used.
    bool cacheRecord(int32_t page, uint32_t start, uint16_t id)
    {
        PageRecord r;
        r.page = page;
        r.start = start;
        r.id = id;
        r.useStamp = engine.cache().nextStamp();
        return engine.cache().cacheRecord(r);
    }

    // The engine is given pointers to the token source and the owner, and the token source one to
    // this source. Members are destroyed in reverse order, so each user goes before what it points
    // to; keep the order when adding members.
    InMemorySource source{std::string(10000, 'x'), 4096, 1252, CONTENT_PLAIN_TEXT};
    PlainTextTokenSource plain;
    RecordingOwner owner;
    LayoutEngine engine;
};

} // namespace

TEST_F(LayoutEngineTest, EstimatesFromTheFirstColumn)
{
    EXPECT_EQ(engine.geometry().charactersPerPage(), 1200u);
    EXPECT_EQ(engine.textLength(), 10000u);
    // 10000 / 1200 is 8.33, so the text needs a ninth, partly filled page.
    EXPECT_EQ(engine.pageCount(), 9u);
    // Before any navigation the page is -2 and the start -1; a successful move replaces both.
    EXPECT_EQ(engine.currentPage(), -2);
    EXPECT_EQ(engine.currentPageStart(), -1);
}

TEST_F(LayoutEngineTest, DegenerateFontSizeFailsTheGeometry)
{
    ViewSettings settings;
    settings.fontSize = 0;
    engine.applyViewSettings(settings);
    EXPECT_FALSE(engine.relayout());
    // The failed geometry does not keep the 1200 from the set-up. It falls to 1 and not to 0, so
    // page numbers can still be worked out by dividing by it.
    EXPECT_EQ(engine.geometry().charactersPerPage(), 1u);
}

TEST_F(LayoutEngineTest, GoingToAPositionBuildsOneRecord)
{
    ASSERT_TRUE(engine.goToPosition(5000));
    // A move reports twice, in this order: "changing", then "changed".
    EXPECT_EQ(owner.calls, "changing changed ");
    EXPECT_EQ(engine.currentPage(), 5); // 5000 / 1200 + 1
    EXPECT_EQ(engine.currentPageStart(), 5000);
    EXPECT_EQ(engine.cache().count(), 1u);
    // The same start again finds the record.
    ASSERT_TRUE(engine.goToApproximatePosition(5000));
    EXPECT_EQ(engine.cache().count(), 1u);
    owner.calls.clear();
    // The text has positions 0 to 9999, so 10000 is the first one past the end. A refused move
    // reports nothing to the owner and leaves the current page as it was.
    EXPECT_FALSE(engine.goToPosition(10000));
    EXPECT_FALSE(engine.goToPosition(20000));
    EXPECT_EQ(owner.calls, "");
    EXPECT_EQ(engine.currentPage(), 5);
}

TEST_F(LayoutEngineTest, ViewStateBringsThePageBack)
{
    ASSERT_TRUE(engine.goToPosition(3000));
    PagePosition pair;
    foundation::ByteStream blob;
    ASSERT_TRUE(engine.saveViewState(pair, blob));
    // 3000 / 1200 is 2 in whole numbers, plus 1 gives page 3. The start stays at 3000 and is not
    // moved to a page boundary such as 2400.
    EXPECT_EQ(pair.page, 3);
    EXPECT_EQ(pair.start, 3000u);

    LayoutEngine other;
    RecordingOwner otherOwner;
    set(other);
    // Replaces the shared owner given by set(), so that the calls of this engine are recorded
    // apart from those of the first.
    other.setOwner(&otherOwner);
    // The stream was just written, so it has to be rewound before the state can be read from its
    // beginning.
    blob.setPosition(0);
    ASSERT_TRUE(other.restoreViewState(pair, blob));
    EXPECT_EQ(other.currentPage(), 3);
    EXPECT_EQ(other.currentPageStart(), 3000);
    // Restoring reports only "changed", without the "changing" that goToPosition sends first.
    EXPECT_EQ(otherOwner.calls, "changed ");
    PageRecord *a = nullptr, *b = nullptr;
    ASSERT_TRUE(engine.cache().findRecord(3, a));
    ASSERT_TRUE(other.cache().findRecord(3, b));
    EXPECT_EQ(a->compare(*b), 0);
    // The parser states are compared by size only.
    ASSERT_EQ(a->parserState.size(), b->parserState.size());

    // A blob of another document is refused and changes nothing.
    BookLayoutEngine book;
    set(book);
    // This engine has no book attached, so its identity is -1, which differs from the 0x12345678
    // written into the blob below.
    EXPECT_EQ(book.identity(), -1);
    foundation::ByteStream foreign;
    PageRecord stranger;
    stranger.page = 4;
    stranger.start = 4000;
    PagePosition strangerPair;
    ASSERT_TRUE(stranger.writeViewState(strangerPair, foreign, 0x12345678));
    foreign.setPosition(0);
    EXPECT_FALSE(book.restoreViewState(strangerPair, foreign));
    // Still the value from before any navigation, and not the 4 from the refused pair.
    EXPECT_EQ(book.currentPage(), -2);
}

TEST_F(LayoutEngineTest, SpareMemoryGoesSlotFirstThenNextPageRecords)
{
    ASSERT_TRUE(engine.goToPosition(2400)); // page 3
    PageRecord* current = nullptr;
    ASSERT_TRUE(engine.cache().findRecord(3, current));
    const uint16_t id = current->id;
    ASSERT_TRUE(cacheRecord(4, 3600, id));
    ASSERT_TRUE(cacheRecord(4, 3600, uint16_t(id + 1))); // replaces: one page 4
    ASSERT_TRUE(cacheRecord(7, 7000, id));
    // A slot with content for another page goes first.
    PageRecord* seven = nullptr;
    ASSERT_TRUE(engine.cache().findRecord(7, seven));
    PageSlot& slot = engine.cache().slots[0];
    // Ties the slot to page 7 while page 3 is the current one. The text run added below is what
    // makes the slot count as in use.
    slot.record = seven;
    TextRun run;
    ASSERT_TRUE(slot.list.appendTextRun(run, 7000));
    EXPECT_TRUE(engine.releaseSpareMemory());
    EXPECT_FALSE(slot.isInUse());
    PageRecord* four = nullptr;
    // One call gives up one thing: the slot is empty now, but the record of page 4 is still
    // cached.
    EXPECT_TRUE(engine.cache().findRecord(4, four));
    // Then the next page's record.
    EXPECT_TRUE(engine.releaseSpareMemory());
    EXPECT_FALSE(engine.cache().findRecord(4, four));
    // A third call finds nothing more to give up and says so by returning false; the record of the
    // current page is not sacrificed.
    EXPECT_FALSE(engine.releaseSpareMemory());
    EXPECT_TRUE(engine.cache().findRecord(3, current));
}

TEST_F(LayoutEngineTest, DroppingRecordsKeepsTheWantedAndTheCurrent)
{
    ASSERT_TRUE(engine.goToPosition(2400)); // page 3
    ASSERT_TRUE(cacheRecord(5, 5000, 0));
    ASSERT_TRUE(cacheRecord(6, 6000, 0));
    // Starts as true so that the false expected below can only come from the call.
    bool keptCurrent = true;
    // Page 5 is wanted and cached, so even the record of the current page 3 is dropped.
    engine.dropRecordsExcept(5, 0, keptCurrent);
    PageRecord* r = nullptr;
    EXPECT_FALSE(keptCurrent);
    EXPECT_TRUE(engine.cache().findRecord(5, r));
    EXPECT_FALSE(engine.cache().findRecord(6, r));
    EXPECT_FALSE(engine.cache().findRecord(3, r));
    // With nothing of the wanted page cached, the current page stays.
    ASSERT_TRUE(engine.goToPosition(2400));
    // Page 9 has no record. Dropping everything else would leave the cache empty, so the record of
    // page 3 is kept and only page 5 goes.
    engine.dropRecordsExcept(9, 9999, keptCurrent);
    EXPECT_TRUE(keptCurrent);
    EXPECT_TRUE(engine.cache().findRecord(3, r));
    EXPECT_FALSE(engine.cache().findRecord(5, r));
}

TEST_F(LayoutEngineTest, ViewSettingsAreNormalised)
{
    ViewSettings settings;
    settings.fontSize = 18;
    settings.baseStyle.font = {3, 1, 2};
    settings.baseStyle.textColor = foundation::Color{0x123456};
    settings.baseStyle.block.alignment = 4;
    settings.baseStyle.block.flags = BLOCK_BOXED | BLOCK_OWN_BACKGROUND | BLOCK_START_PENDING;
    engine.applyViewSettings(settings);
    // The normalised style is checked through a page record: the record made by this move carries
    // the engine's base style.
    ASSERT_TRUE(engine.goToPosition(100));
    PageRecord* r = nullptr;
    ASSERT_TRUE(engine.cache().findRecord(engine.currentPage(), r));
    // Font size, font index, text colour, alignment and the box and background flags given in the
    // base style do not reach the record. The pending start flag does.
    EXPECT_EQ(r->style.font.size, 0);
    EXPECT_EQ(r->style.font.fontIndex, 0);
    EXPECT_EQ(r->style.font.flags, 1);
    EXPECT_EQ(r->style.textColor.value, foundation::Color::NONE);
    EXPECT_EQ(r->style.block.alignment, 0);
    EXPECT_EQ(r->style.block.flags, BLOCK_START_PENDING);
}

#include "reader/engine/markup/MarkupParser.h"

namespace {

// An engine over markup, set up but not started. Tests call start() themselves because some first
// have to attach a log or change how the start scans.
struct MarkupEngine {
    explicit MarkupEngine(const std::string& markup) : source(markup)
    {
        parser.attach(&source, 0);
        engine.attachTokenSource(&parser);
        engine.setOwner(&owner);
        engine.setViewRect({0, 0, 600, 400});
        engine.setMargins(0, 0, 0, 0, true);
        ViewSettings settings;
        settings.fontSize = 20;
        engine.applyViewSettings(settings);
    }
    // The destructor's body runs before the members are destroyed, so the token is released while
    // the source and parser still exist.
    ~MarkupEngine() { parser.releaseToken(); }

    InMemorySource source;
    MarkupParser parser;
    RecordingOwner owner;
    LayoutEngine engine;
};

} // namespace

TEST(LayoutEngineStart, TheFirstPageBeginsAtBody)
{
    const std::string markup = "<html><head><title>T</title></head><body><p>Hello</p></body></html>";
    MarkupEngine m(markup);
    m.engine.setScanPastBody(false);
    ASSERT_TRUE(m.engine.start());
    EXPECT_EQ(m.owner.calls, "ready ");
    PageRecord* first = nullptr;
    ASSERT_TRUE(m.engine.cache().findRecord(1, first));
    // The page begins at the "<body>" tag itself, offset 35 here, and not at the text behind it. A
    // parse from this start therefore meets BODY again.
    EXPECT_EQ(first->start, markup.find("<body>"));
    EXPECT_EQ(first->page, 1);
    ASSERT_EQ(first->elements.depth(), 2u); // HTML and BODY are open
    EXPECT_EQ(first->elements.tagIdAt(first->elements.topFrame()), TAG_BODY);
    EXPECT_NE(m.engine.documentIdentity(), 0xFFFFFFFFu); // a document without identity gets one
    EXPECT_EQ(m.engine.pageCount(), 2u);
}

TEST(LayoutEngineStart, ALongHeadStillOpensAndNoBodyDoesNot)
{
    std::string head;
    // Tags of 28 to 30 characters, 11890 in all, come before BODY.
    for (int i = 0; i < 400; ++i)
        head += "<meta name=\"n" + std::to_string(i) + "\" content=\"c\">";
    MarkupEngine longHead("<html><head>" + head + "</head><body>x</body></html>");
    EXPECT_TRUE(longHead.engine.start());

    MarkupEngine noBody("<html><head><title>T</title></head></html>");
    EXPECT_FALSE(noBody.engine.start());
    // A failed start does not report "ready" and leaves no record for page 1.
    EXPECT_EQ(noBody.owner.calls, "");
    PageRecord* first = nullptr;
    EXPECT_FALSE(noBody.engine.cache().findRecord(1, first));
}

namespace {

// Every item of a step-by-step pass from the first page's start: T text,
// _ space, Cn:a control, B block format, S style, P page setting.
std::string stepThrough(MarkupEngine& m)
{
    // The engine must have started successfully: start() makes the record of page 1, and without
    // one the pointer stays null and is used below.
    PageRecord* first = nullptr;
    EXPECT_TRUE(m.engine.cache().findRecord(1, first));
    PageRecord record;
    // Works on a copy, since the layout steps take the record as part of their context and the
    // cached one should stay as start() left it.
    EXPECT_TRUE(record.cloneFrom(*first));
    DisplayList list;
    LayoutContext context{record, list};
    // The saved state is a stream, so it is rewound before the parser reads it.
    record.parserState.setPosition(0);
    EXPECT_TRUE(m.parser.restoreState(record.parserState));
    std::string out;
    // The limit ends the loop even if the parser never delivers the end token. Long markup needs a
    // higher one, as every token counts, including those that give nothing.
    for (int guard = 0; guard < 1000; ++guard) {
        const int kind = m.parser.nextToken();
        if (kind == TOKEN_NOTHING)
            continue;
        uint32_t position = 0;
        m.parser.tokenPosition(position);
        // The end token is laid out as well, and the loop stops only afterwards. This step adds
        // the closing "C8:1"; leaving the loop earlier would lose it.
        EXPECT_TRUE(m.engine.layoutStep(context, position));
        if (kind == TOKEN_END)
            break;
    }
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        switch (c.kind()) {
        case ITEM_TEXT_RUN: {
            const TextRun& r = list.textRun(c.recordIndex());
            out += std::string(reinterpret_cast<const char*>(r.text.data()), r.text.length());
            break;
        }
        case ITEM_CONTROL: {
            const ControlItem& k = list.record<ControlItem>(c.recordIndex());
            // The argument of a space is its width, which depends on the font. It is left out so
            // that the expected strings do not.
            out += k.kind == CONTROL_SPACE ? std::string("_")
                                           : "C" + std::to_string(k.kind) + ":" + std::to_string(k.argument);
            break;
        }
        case ITEM_BLOCK_FORMAT:
            out += "B";
            break;
        case ITEM_STYLE:
            out += "S";
            break;
        case ITEM_PAGE_SETTING:
            out += "P";
            break;
        default:
            // Stands for every kind not listed above. The test of log markers relies on it to find
            // its marker, so giving that kind a letter here means changing that test too.
            out += "?";
        }
        out += ' ';
    }
    return out;
}

} // namespace

TEST(LayoutStep, TokensBecomeItems)
{
    MarkupEngine m("<html><head><title>T</title></head><body><p>Hello  world</p>x<br>y"
                   "<script>no()</script><ktq:pagebreak>z<h1>Big</h1></body></html>");
    // In the expected string the two blanks between the words give a single "_". The argument 257
    // is 0x101, the 1 of an ordinary paragraph break with the bit 0x100 added. The heading opens
    // with a line break of argument 1, which tells it from the 0 of BR.
    ASSERT_TRUE(m.engine.start());
    // P: paragraph breaks around a block, the end one marked for the block
    // format changing; BR a line break of its own (argument 0); SCRIPT's
    // content skipped; the page break control; the end of the content.
    EXPECT_EQ(stepThrough(m), "C1:1 B Hello _ world C1:257 B S x C2:0 B y C0:1 z C2:1 B S Big C1:257 B S C8:1 ");
}

TEST(LayoutStep, APageBreakInsideATableBreaksTheLine)
{
    MarkupEngine m("<html><body><table inline><tr><td>a<ktq:pagebreak>b</td></tr></table>c<ktq:pagebreak>d"
                   "</body></html>");
    ASSERT_TRUE(m.engine.start());
    const std::string items = stepThrough(m);
    // Inside the cell the page break comes out as a line break (kind 2), after the table as a real
    // page break (kind 0). Only these fragments are searched for, so the table's own items need
    // not be spelled out.
    EXPECT_NE(items.find("a C2:1 b"), std::string::npos) << items;
    EXPECT_NE(items.find("c C0:1 d"), std::string::npos) << items;
}

TEST(LayoutStep, TidyingAfterAParagraphKeepsTheLastOfEach)
{
    // This engine has no token source, so tidying can work only with the items put into the list
    // by hand.
    LayoutEngine engine;
    PageRecord record;
    DisplayList list;
    LayoutContext context{record, list};
    auto kinds = [&list] {
        std::string out;
        for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
            // Indexed by the item kind, so the letters must stand in the order of the kinds'
            // values: text runs come out as W and styles as S. A new kind needs its letter at the
            // matching place.
            static const char* const NAMES = "BPCLTRcWSO";
            out += NAMES[c.kind()];
            if (c.kind() == ITEM_CONTROL)
                out += std::to_string(list.record<ControlItem>(c.recordIndex()).kind);
            out += ' ';
        }
        return out;
    };
    TextRun word;
    word.text = foundation::ByteString::fromCString("w");
    ASSERT_TRUE(list.appendTextRun(word, 0)); // the line already composed
    ASSERT_TRUE(list.append(ControlItem{CONTROL_PARAGRAPH_BREAK, 0x101}, 1));
    ASSERT_TRUE(list.append(BlockFormatItem{}, 2));
    ASSERT_TRUE(list.appendStyle(StyleChange{}, 2));
    ASSERT_TRUE(list.append(ControlItem{CONTROL_SPACE, 8}, 2));
    ASSERT_TRUE(list.append(ControlItem{CONTROL_PARAGRAPH_BREAK, 1}, 3));
    ASSERT_TRUE(list.append(BlockFormatItem{}, 4));
    ASSERT_TRUE(list.appendStyle(StyleChange{}, 4));
    ASSERT_TRUE(list.appendTextRun(word, 5));
    DisplayListCursor cursor = DisplayListCursor::atStart(list);
    // Steps over the finished word, so tidying begins at the first paragraph break.
    cursor.advance();
    LineBox line;
    LineMetrics metrics;
    // The result is the reverse of most calls here: false means the tidying went through, true
    // that a layout step failed. Of the eight items from the cursor on, four remain: one break,
    // one block format, one style and the word. The space between the breaks is dropped.
    EXPECT_FALSE(engine.tidyAfterParagraph(context, cursor, true, line, metrics));
    EXPECT_EQ(kinds(), "W C1 B S W ");
    EXPECT_EQ(line.paragraphFlags & PARAGRAPH_ENDED_AT_BREAK, PARAGRAPH_ENDED_AT_BREAK);
    // Comes from the true passed above for a boxed paragraph; the second half of the test passes
    // false and finds the flag clear.
    EXPECT_EQ(metrics.flags & LINE_PIXEL_BELOW, LINE_PIXEL_BELOW);
    // The caller's cursor stays at index 1, where the remaining break now stands.
    EXPECT_EQ(cursor.index, 1u);

    // Not boxed: no pixel below. A list that runs dry without a token
    // source reports the failed step.
    list.clear();
    ASSERT_TRUE(list.append(ControlItem{CONTROL_PARAGRAPH_BREAK, 0x101}, 0));
    LineMetrics plain;
    EXPECT_TRUE(engine.tidyAfterParagraph(context, DisplayListCursor::atStart(list), false, line, plain));
    EXPECT_EQ(plain.flags & LINE_PIXEL_BELOW, 0);
}

#include "reader/engine/library/InteractionLog.h"

#include "platform/tests/support/TempRoot.h"

TEST(LayoutEngineStart, LogHostsOfTheHeadAreRegistered)
{
    platformtest::TempRoot root;
    const std::string path = root / "zevobook.ktl";
    std::unique_ptr<InteractionLog> log = InteractionLog::openLog(foundation::String::fromCString(path.c_str()));
    ASSERT_TRUE(log);
    auto host = [](const char* name) {
        return std::string("<loghost url=\"http://") + name + ".example/\" prefix=\"" + name + "\">";
    };
    // However long the head, its hosts count: the budget runs after BODY.
    std::string head;
    // 300 tags of 27 characters put 8100 characters between the early host and the late one.
    for (int i = 0; i < 300; ++i)
        head += "<meta name=\"n\" content=\"c\">";
    MarkupEngine m("<html><head>" + host("early") + head + host("late") + "</head><body>x</body></html>");
    // Has to come before start(), which registers the hosts while it reads the head.
    m.engine.setInteractionLog(log.get());
    ASSERT_TRUE(m.engine.start());
    EXPECT_EQ(log->hostCount(), 2u);
    // A new document forgets the hosts of the last.
    MarkupEngine next("<html><body>x</body></html>");
    // The same log goes to the second engine, so the count of 0 shows that its start cleared the
    // two hosts of the first document.
    next.engine.setInteractionLog(log.get());
    ASSERT_TRUE(next.engine.start());
    EXPECT_EQ(log->hostCount(), 0u);
}

TEST(LayoutStep, LogAsLeavesAMarkerWhenTheDocumentLogs)
{
    platformtest::TempRoot root;
    const std::string path = root / "zevobook.ktl";
    std::unique_ptr<InteractionLog> log = InteractionLog::openLog(foundation::String::fromCString(path.c_str()));
    ASSERT_TRUE(log);
    const std::string markup = "<html><body><p>a<b logas=\"buy:item\">b</b></p></body></html>";
    MarkupEngine logged(markup);
    // The markup names no log host. Giving the engine a log is enough for the marker to appear.
    logged.engine.setInteractionLog(log.get());
    ASSERT_TRUE(logged.engine.start());
    const std::string items = stepThrough(logged);
    // The marker stands after the style change of the B element and before its text.
    EXPECT_NE(items.find("a S ? b"), std::string::npos) << items;
    MarkupEngine unlogged(markup);
    // The same markup without a log must give no marker, which shows that the attribute alone does
    // not cause it.
    ASSERT_TRUE(unlogged.engine.start());
    EXPECT_EQ(stepThrough(unlogged).find("?"), std::string::npos);
}

#include "foundation/ui/Canvas.h"
#include "support/PagedBook.h"

// Blanks are measured once per font: a blank read while the canvas holds
// another font than the blank before it is as wide as a space in that font.
TEST(LayoutStep, ABlankIsAsWideAsASpaceInTheCanvasFont)
{
    engine::testing::PagedBook book("<html><head><title>T</title></head><body><p>a b c d e f g h</p></body></html>");
    ASSERT_TRUE(book.started);
    foundation::Canvas& canvas = book.kit.canvas;
    PageRecord* first = nullptr;
    ASSERT_TRUE(book.engine.cache().findRecord(1, first));
    PageRecord record;
    ASSERT_TRUE(record.cloneFrom(*first));
    DisplayList list;
    LayoutContext context{record, list};
    record.parserState.setPosition(0);
    ASSERT_TRUE(book.ownParser.restoreState(record.parserState));
    // The font before each blank: kept, changed, changed back.
    const int8_t sizes[] = {12, 12, 30, 30, 12, 30, 20};
    std::vector<int32_t> expected;
    canvas.beginMeasure();
    for (int guard = 0; guard < 100; ++guard) {
        const int kind = book.ownParser.nextToken();
        if (kind == TOKEN_NOTHING)
            continue;
        if (kind == TOKEN_BLANK) {
            foundation::FontSpec font = canvas.font();
            // The remainder keeps the index inside the array even if more blanks arrive than
            // expected; the count is checked after the loop.
            font.size = sizes[expected.size() % std::size(sizes)];
            canvas.setFont(font);
            // Measured before the layout step and with the font that step will find on the canvas.
            // A width remembered from an earlier font would differ from it.
            expected.push_back(canvas.textExtent(" ", 1).width);
        }
        uint32_t position = 0;
        book.ownParser.tokenPosition(position);
        ASSERT_TRUE(book.engine.layoutStep(context, position));
        if (kind == TOKEN_END)
            break;
    }
    canvas.endDraw();
    std::vector<int32_t> widths;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance())
        if (c.kind() == ITEM_CONTROL && list.record<ControlItem>(c.recordIndex()).kind == CONTROL_SPACE)
            widths.push_back(int32_t(list.record<ControlItem>(c.recordIndex()).argument));
    // Compares the widths in order, so a blank that was lost, added or measured in its neighbour's
    // font shows up.
    EXPECT_EQ(widths, expected);
    // Eight letters have seven gaps, one for each entry of the size table.
    ASSERT_EQ(expected.size(), 7u);
    // Entry 1 was measured at size 12 and entry 2 at size 30. If both were equally wide, the
    // comparison above could not notice a width kept from the wrong font.
    EXPECT_NE(expected[1], expected[2]) << "the sizes give blanks of other widths";
}
