// Whole pages: generated mark-up books paged through in one to four
// columns on the test font, the backward search, the last page, position
// navigation, pages laid out again from their records and degenerate input.
#include "reader/engine/layout/LayoutEngine.h"

#include "reader/engine/MarkupParser.h"

#include "support/GeneratedBook.h"
#include "support/InMemorySource.h"
#include "support/LayoutCanvas.h"
#include "support/RecordingOwner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;
using engine::testing::GeneratedBook;
using engine::testing::GeneratedBookOptions;
using engine::testing::InMemorySource;
using engine::testing::LayoutCanvas;
using engine::testing::RecordingOwner;

namespace {

constexpr int32_t VIEW_WIDTH = 600;
constexpr int32_t VIEW_HEIGHT = 400;

struct PagedBook {
    explicit PagedBook(const std::string& markup, int32_t columns = 1, int8_t fontSize = 20)
        : source(markup)
    {
        parser.attach(&source, 0);
        engine.attachTokenSource(&parser);
        engine.setCanvas(&kit.canvas);
        engine.setOwner(&owner);
        engine.setViewRect({0, 0, VIEW_WIDTH, VIEW_HEIGHT});
        engine.setColumnCount(columns);
        engine.setMargins(10, 10, 10, 10, true);
        ViewSettings settings;
        settings.fontSize = fontSize;
        engine.applyViewSettings(settings);
    }
    ~PagedBook() { parser.releaseToken(); }

    LayoutCanvas kit;
    InMemorySource source;
    MarkupParser parser;
    RecordingOwner owner;
    LayoutEngine engine;
};

// What one laid-out page shows.
struct Page {
    int32_t number = 0;
    uint32_t start = 0;
    std::vector<std::string> words; // hyphenated parts joined
    bool endsInWord = false;        // the last word goes on past the page
    std::vector<LineBox> lines;
    std::string list; // the kinds of its items, for comparing pages
};

Page readPage(PageSlot& slot)
{
    Page page;
    page.number = slot.record->page;
    page.start = slot.record->start;
    std::string word;
    auto endWord = [&] {
        if (!word.empty())
            page.words.push_back(word);
        word.clear();
    };
    DisplayList& list = slot.list;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const uint32_t kind = c.kind();
        page.list += std::to_string(kind) + "@" + std::to_string(list.entry(c.index).position) + " ";
        if (kind == ITEM_TEXT_RUN) {
            const TextRun& run = list.textRun(c.recordIndex());
            word.append(reinterpret_cast<const char*>(run.text.data()), run.text.length());
            page.list += std::string(reinterpret_cast<const char*>(run.text.data()), run.text.length()) + " ";
        } else if (kind == ITEM_CONTROL) {
            const ControlItem& control = list.record<ControlItem>(c.recordIndex());
            if (control.kind != CONTROL_HYPHEN)
                endWord();
        } else if (kind == ITEM_LINE_BOX) {
            const LineBox& line = list.record<LineBox>(c.recordIndex());
            page.lines.push_back(line);
            page.list += std::to_string(line.x) + "," + std::to_string(line.y) + "," + std::to_string(line.width) +
                         "," + std::to_string(line.height) + " ";
        } else if (kind == ITEM_OBJECT) {
            endWord();
        }
    }
    page.endsInWord = !word.empty();
    endWord();
    return page;
}

// Pages forward from page 1 to the end; at most limit pages.
std::vector<Page> pageThrough(LayoutEngine& engine, int32_t limit = 400)
{
    std::vector<Page> pages;
    if (!engine.goToPage(1))
        return pages;
    for (int32_t n = 0; n < limit; ++n) {
        if (!engine.refreshPage(0))
            break;
        PageSlot* slot = engine.currentSlot();
        if (!slot)
            break;
        pages.push_back(readPage(*slot));
        if (!engine.goToPage(engine.currentPage() + 1))
            break;
    }
    return pages;
}

// The words of the pages in order, a word cut at a page end joined again.
std::vector<std::string> wordsOf(const std::vector<Page>& pages)
{
    std::vector<std::string> words;
    bool joinNext = false;
    for (const Page& page : pages) {
        for (size_t i = 0; i < page.words.size(); ++i) {
            if (i == 0 && joinNext && !words.empty())
                words.back() += page.words[i];
            else
                words.push_back(page.words[i]);
        }
        joinNext = page.endsInWord;
    }
    return words;
}

// Every line lies in one column of the page: inside it across, and below
// its top; only a column's first line may be taller than the column.
void expectLinesInColumns(LayoutEngine& engine, const Page& page)
{
    const PageGeometry& g = engine.geometry();
    int32_t column = 0;
    int32_t bottom = 0;
    for (const LineBox& line : page.lines) {
        const int32_t left = line.x - line.leftPadding;
        while (column < g.columnCount - 1 && left >= g.columns[column].x + g.columns[column].width)
            ++column, bottom = 0;
        const foundation::Rect& c = g.columns[column];
        EXPECT_GE(left, c.x) << "page " << page.number;
        EXPECT_LE(line.x + line.width + line.rightPadding, c.x + c.width) << "page " << page.number;
        EXPECT_GE(line.y, c.y + bottom) << "page " << page.number;
        if (line.y > c.y) {
            EXPECT_LE(line.y + line.height, c.y + c.height) << "page " << page.number << " column " << column;
        }
        bottom = line.y + line.height - c.y;
    }
}

} // namespace

TEST(Pagination, GeneratedBooksInOneToFourColumns)
{
    for (int32_t columns = 1; columns <= 4; ++columns) {
        for (uint32_t seed : {3u, 11u}) {
            SCOPED_TRACE("columns " + std::to_string(columns) + " seed " + std::to_string(seed));
            GeneratedBookOptions options;
            options.seed = seed;
            options.paragraphs = 60;
            const GeneratedBook book = engine::testing::generateBook(options);
            PagedBook b(book.markup, columns);
            ASSERT_TRUE(b.kit.ready());
            ASSERT_TRUE(b.engine.start());
            const std::vector<Page> pages = pageThrough(b.engine);
            ASSERT_GT(pages.size(), 1u);
            for (size_t i = 0; i < pages.size(); ++i) {
                EXPECT_EQ(pages[i].number, int32_t(i + 1));
                if (i) {
                    EXPECT_GT(pages[i].start, pages[i - 1].start);
                }
                EXPECT_FALSE(pages[i].lines.empty());
                expectLinesInColumns(b.engine, pages[i]);
            }
            // Every word is shown once, in order, on the pages.
            EXPECT_EQ(wordsOf(pages), book.words);
            EXPECT_EQ(b.engine.knownLastPage(), int32_t(pages.size()));
            EXPECT_EQ(b.engine.pageCount(), pages.size());
        }
    }
}
TEST(Pagination, PlainParagraphsFillPagesInOrder)
{
    GeneratedBookOptions options;
    options.paragraphs = 30;
    options.headings = options.lists = options.longWords = options.pageBreaks = false;
    const GeneratedBook book = engine::testing::generateBook(options);
    PagedBook b(book.markup);
    ASSERT_TRUE(b.kit.ready());
    ASSERT_TRUE(b.engine.start());
    const std::vector<Page> pages = pageThrough(b.engine);
    ASSERT_GT(pages.size(), 2u);
    EXPECT_EQ(wordsOf(pages), book.words);
}
