// Long tables paged with the rows the engine keeps of them and without:
// every page starts at the same place and holds the same display list,
// whatever the cells' styles, spans, nested tables and the page's columns,
// and a page turn inside the table reads no more than its own rows.
#include "reader/engine/layout/LayoutEngine.h"

#include "reader/engine/markup/MarkupParser.h"

#include "support/InMemorySource.h"
#include "support/PagedBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace engine;
using engine::testing::PagedBook;
using engine::testing::PageSetup;

namespace {

// The parser, counting the tokens read through it.
class CountingParser final : public TokenSource {
public:
    CountingParser() { inner.setTablesRequireInline(false); }
    uint16_t currentTag(uint8_t& isEnd, uint8_t& selfClosing) override { return inner.currentTag(isEnd, selfClosing); }
    int32_t attributeCount() override { return inner.attributeCount(); }
    const MarkupAttribute* attribute(int32_t index) override { return inner.attribute(index); }
    bool attributeText(uint16_t id, foundation::ByteString& out) override { return inner.attributeText(id, out); }
    bool attributeValue(uint16_t id, int32_t& value) override { return inner.attributeValue(id, value); }
    bool seek(uint32_t position, bool resync) override { return inner.seek(position, resync); }
    void setPosition(uint32_t position) override { inner.setPosition(position); }
    void attach(DocumentSource* document, uint32_t section) override { inner.attach(document, section); }
    int32_t codePage() override { return inner.codePage(); }
    void releaseToken() override { inner.releaseToken(); }
    int nextToken() override
    {
        ++tokens;
        return inner.nextToken();
    }
    int tokenKind() override { return inner.tokenKind(); }
    const foundation::ByteString& tokenText() override { return inner.tokenText(); }
    int skipElement() override { return inner.skipElement(); }
    bool tokenPosition(uint32_t& position) override { return inner.tokenPosition(position); }
    DocumentSource* document() override { return inner.document(); }
    bool saveState(foundation::ByteStream& stream) override { return inner.saveState(stream); }
    bool restoreState(foundation::ByteStream& stream) override { return inner.restoreState(stream); }

    MarkupParser inner;
    uint64_t tokens = 0;
};

// A long table whose cells vary: styles that end in the cell and some that
// run on into the next, breaks, links, spans, given widths, nested tables,
// blanks and line ends between the rows, cells left unclosed; with
// columnSpans cells over two columns instead of cells over two rows.
std::string longTable(uint32_t rows, uint32_t seed, bool styled, bool nested = false, bool columnSpans = false)
{
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    std::string m = "<html><body><p>Before the table a few words.</p>";
    m += styled ? "<div align=center><table border=1 cellpadding=3 width=90%>" : "<table border=2>";
    uint32_t spanned = 0; // rows the last column is still taken by a row span
    for (uint32_t r = 0; r < rows; ++r) {
        m += next(3) == 0 ? "\n  <tr>" : "<tr>";
        bool wide = false; // the second cell takes the third column too
        for (uint32_t c = 0; c < 3; ++c) {
            if (c == 2 && (spanned || wide)) {
                spanned -= spanned ? 1 : 0;
                continue;
            }
            std::string attributes;
            if (columnSpans && c == 1 && next(5) == 0) {
                attributes = " colspan=2";
                wide = true;
            } else if (styled && !columnSpans && c == 2 && r + 1 < rows && next(9) == 0) {
                attributes = " rowspan=2";
                spanned = 1;
            }
            if (styled && c == 0 && next(11) == 0)
                attributes += " width=25%";
            m += (styled && c == 1 && next(13) == 0 ? "<th" : "<td") + attributes + ">";
            m += "row" + std::to_string(r) + "c" + std::to_string(c);
            const uint32_t words = 1 + next(styled ? 9 : 4);
            for (uint32_t w = 0; w < words; ++w)
                m += " w" + std::to_string(next(1000));
            if (styled) {
                switch (next(12)) {
                case 0: m += " <b>bold words here</b>"; break;
                case 1: m += " <i>slanted</i> and <font size=+2>larger</font>"; break;
                case 2: m += " <a href=\"#x\">a link</a>"; break;
                case 3: m += "<br>after a break"; break;
                case 4:
                    if (nested)
                        m += " <table border=1><tr><td>in</td><td>nested</td></tr></table>";
                    break;
                case 5: m += " <b>bold going on"; break; // closed by the cell's end
                case 6: m += " <font color=red>red"; break;
                default: break;
                }
            }
            if (next(7) != 0)
                m += "</td>";
        }
        m += next(4) == 0 ? "</tr>\n" : "</tr>";
    }
    m += styled ? "</table></div>" : "</table>";
    return m + "<p>After the table the text goes on.</p></body></html>";
}

std::string dumpList(DisplayList& list)
{
    std::ostringstream out;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const DisplayListEntry e = list.entry(c.index);
        out << e.kind << '@' << e.position << ' ';
        const uint32_t i = c.recordIndex();
        switch (e.kind) {
        case ITEM_BLOCK_FORMAT: {
            const BlockFormat& f = list.record<BlockFormatItem>(i).format;
            out << f.leftMargin << ',' << f.rightMargin << ',' << f.alignment << ',' << int(f.flags);
            break;
        }
        case ITEM_CONTROL: {
            const ControlItem& k = list.record<ControlItem>(i);
            out << k.kind << ',' << k.argument;
            break;
        }
        case ITEM_LINE_BOX: {
            const LineBox& b = list.record<LineBox>(i);
            out << b.x << ',' << b.y << ',' << b.width << ',' << b.height << ',' << b.freeWidth << ','
                << b.spaceCount << ',' << b.baseline << ',' << b.alignment << ',' << int(b.paragraphFlags);
            break;
        }
        case ITEM_TABLE_BOX: {
            const TableBox& t = list.record<TableBox>(i);
            out << t.box.x << ',' << t.box.y << ',' << t.box.width << ',' << t.box.height << ',' << t.visible.width
                << ',' << t.visible.height;
            break;
        }
        case ITEM_TABLE_ROW: {
            const TableRowBox& b = list.record<TableRowBox>(i);
            out << b.box.x << ',' << b.box.y << ',' << b.box.width << ',' << b.box.height;
            break;
        }
        case ITEM_TABLE_CELL: {
            const TableCellBox& b = list.record<TableCellBox>(i);
            out << b.box.x << ',' << b.box.y << ',' << b.box.width << ',' << b.box.height << ',' << b.column << ','
                << b.row << ',' << b.rowSpan << ',' << b.contentHeight << ',' << b.minimumContentWidth;
            break;
        }
        case ITEM_TEXT_RUN: {
            const TextRun& t = list.textRun(i);
            out << t.width << ',' << t.height << ' ';
            out.write(reinterpret_cast<const char*>(t.text.data()), t.text.length());
            break;
        }
        case ITEM_STYLE: {
            const StyleChange& s = list.style(i);
            out << int(s.font.size) << ',' << int(s.font.flags) << ',' << int(s.font.fontIndex) << ','
                << s.textColor.value << ',' << (s.link ? 1 : 0);
            break;
        }
        case ITEM_OBJECT: {
            const InlineObjectItem& o = list.object(i);
            out << o.width << ',' << o.height;
            break;
        }
        default:
            break;
        }
        out << '\n';
    }
    return out.str();
}

struct Page {
    int32_t number = 0;
    uint32_t start = 0;
    std::string items;
};

// Every page from the first to the end; with fresh, no kept rows are used.
std::vector<Page> pageThrough(PagedBook& book, bool fresh)
{
    std::vector<Page> pages;
    LayoutEngine& engine = book.engine;
    if (!engine.goToPage(1))
        return pages;
    for (int32_t n = 0; n < 400; ++n) {
        if (fresh)
            engine.dropKeptTables();
        if (!engine.refreshPage(0) || !engine.currentSlot())
            break;
        PageSlot& slot = *engine.currentSlot();
        pages.push_back({slot.record->page, slot.record->start, dumpList(slot.list)});
        if (fresh)
            engine.dropKeptTables();
        if (!engine.goToPage(engine.currentPage() + 1))
            break;
    }
    return pages;
}

struct PageSize {
    const char* name;
    int32_t width, height, columns;
};

} // namespace

TEST(TableRowsKept, PagesAreTheSameAsWhenEveryPageReadsTheTable)
{
    const PageSize setups[] = {{"600x800", 600, 800, 1}, {"300x230", 300, 230, 1}, {"640x480 in 2", 640, 480, 2}};
    for (const PageSize& s : setups) {
        // 3: column spans and percent widths, no row spans.
        for (int variant = 0; variant < 4; ++variant) {
            for (uint32_t seed : {1u, 2u}) {
                const bool styled = variant > 0, nested = variant == 2;
                SCOPED_TRACE(std::string(s.name) + " variant " + std::to_string(variant) + " seed " +
                             std::to_string(seed));
                const std::string markup = longTable(styled ? 120 : 160, seed, styled, nested, variant == 3);
                PageSetup setup;
                setup.width = s.width;
                setup.height = s.height;
                setup.columns = s.columns;
                setup.margin = 10;
                CountingParser keptTokens, freshTokens;
                PagedBook kept(markup, setup, &keptTokens);
                PagedBook fresh(markup, setup, &freshTokens);
                ASSERT_TRUE(kept.started && fresh.started);
                const std::vector<Page> a = pageThrough(kept, false);
                const std::vector<Page> b = pageThrough(fresh, true);
                ASSERT_GT(a.size(), 4u);
                ASSERT_EQ(a.size(), b.size());
                for (size_t i = 0; i < a.size(); ++i) {
                    SCOPED_TRACE("page " + std::to_string(a[i].number));
                    EXPECT_EQ(a[i].start, b[i].start);
                    EXPECT_EQ(a[i].items, b[i].items);
                }
                // Without kept rows each page of the table reads all its rows
                // left. (A table nested in a cell ends the outer one early, as
                // the engine stands, so that table is short: not compared.)
                if (!nested) {
                    EXPECT_LT(keptTokens.tokens * 2, freshTokens.tokens);
                }
            }
        }
    }
}

TEST(TableRowsKept, APageTurnInsideALongTableReadsNoRowsAgain)
{
    const std::string markup = longTable(600, 3, false);
    CountingParser tokens;
    PagedBook book(markup, {}, &tokens);
    ASSERT_TRUE(book.started);
    ASSERT_TRUE(book.engine.refreshPage(0));
    ASSERT_TRUE(book.engine.goToPage(2) && book.engine.refreshPage(0));
    const uint64_t before = tokens.tokens;
    for (int32_t page = 3; page <= 8; ++page)
        ASSERT_TRUE(book.engine.goToPage(page) && book.engine.refreshPage(0));
    // The first page read the whole table; these six read next to nothing.
    EXPECT_LT(tokens.tokens - before, 200u);
    // Settings that change the layout drop the kept rows: the table is read again.
    book.engine.invalidate(1);
    const uint64_t again = tokens.tokens;
    ASSERT_TRUE(book.engine.refreshPage(0));
    EXPECT_GT(tokens.tokens - again, 1000u);
}

TEST(TableRowsKept, APageUpAtTheStartOfALongTableReadsOnlyTheRowsBeforeTheKeptOnes)
{
    // Plain rows, and rows with blanks, line ends, styles, links and row
    // spans between and in them.
    for (const bool styled : {false, true}) {
        SCOPED_TRACE(styled ? "styled" : "plain");
        const std::string markup = longTable(700, 5, styled);
        // The tokens of the whole text, nearly all of them the table's.
        uint64_t all = 0;
        {
            engine::testing::InMemorySource source(markup, 4096, 1252, CONTENT_MARKUP);
            CountingParser reader;
            reader.attach(&source, 0);
            while (reader.nextToken() != TOKEN_END && reader.tokens < (1u << 22))
                reader.releaseToken();
            reader.releaseToken();
            reader.attach(nullptr, 0);
            all = reader.tokens;
        }
        PageSetup setup;
        setup.width = 320;
        setup.height = 480;
        setup.margin = 8;
        CountingParser tokens;
        PagedBook book(markup, setup, &tokens);
        ASSERT_TRUE(book.started);
        LayoutEngine& engine = book.engine;
        ASSERT_TRUE(engine.goToPage(-1) && engine.refreshPage(0));
        const uint32_t tableEnd = uint32_t(markup.find("</table>"));
        const uint32_t firstQuarter = uint32_t(markup.find("<tr>")) + tableEnd / 4;
        uint64_t most = 0;
        int32_t ups = 0;
        while (engine.currentPage() > 1 && ups < 2000) {
            const uint64_t before = tokens.tokens;
            ASSERT_TRUE(engine.goToPage(engine.currentPage() - 1) && engine.refreshPage(0));
            ++ups;
            if (engine.currentPageStart() < firstQuarter)
                most = std::max(most, tokens.tokens - before);
        }
        ASSERT_EQ(engine.currentPage(), 1);
        // Reading the rest of the table would be most of its tokens.
        EXPECT_LT(most * 2, all) << ups << " Page Ups";
    }
}
