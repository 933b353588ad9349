// Paging back from the last page to page 1 with the backward search keeping
// the pages it laid out shows the same pages, with the same numbers and
// words, as laying out every page it tries; and lays out fewer.
#include "reader/engine/layout/LayoutEngine.h"

#include "reader/engine/markup/MarkupParser.h"

#include "support/GeneratedBook.h"
#include "support/PageWords.h"
#include "support/PagedBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace engine;
using engine::testing::GeneratedBook;
using engine::testing::GeneratedBookOptions;
using engine::testing::GeneratedTableOptions;
using engine::testing::PagedBook;
using engine::testing::PageSetup;
using engine::testing::ShownPage;
using engine::testing::shownPage;

namespace {

GeneratedBook textBook(bool mixed)
{
    GeneratedBookOptions o;
    o.seed = mixed ? 31 : 17;
    o.paragraphs = 300;
    o.headings = o.lists = o.longWords = o.pageBreaks = mixed;
    return engine::testing::generateBook(o);
}

GeneratedBook tableBook()
{
    GeneratedTableOptions o;
    o.seed = 11;
    o.tables = 24;
    o.rows = 8;
    o.borders = o.spans = true;
    o.tallCells = 7;
    return engine::testing::generateTableBook(o);
}

// Pages two engines over the markup to the end and back to page 1, one
// keeping the search's pages and one laying out every page it tries, and
// compares what each Page Up shows; halfway both may change to a smaller
// font. Gives the page layouts of the way back (kept, every one); the
// pages forward when asked.
std::pair<uint64_t, uint64_t> pageBackBoth(const std::string& markup, const PageSetup& setup, bool fontChangeHalfway,
                                           int32_t* pages = nullptr)
{
    MarkupParser keptParser, everyParser;
    keptParser.setTablesRequireInline(false);
    everyParser.setTablesRequireInline(false);
    PagedBook kept(markup, setup, &keptParser);
    PagedBook every(markup, setup, &everyParser);
    every.engine.keepSearchPages(false);
    EXPECT_TRUE(kept.started && every.started);
    const int32_t last = kept.pageToTheEnd();
    EXPECT_EQ(every.pageToTheEnd(), last);
    if (pages)
        *pages = last;
    const uint64_t keptBefore = kept.engine.pageLayouts();
    const uint64_t everyBefore = every.engine.pageLayouts();
    for (int32_t steps = 0; every.engine.currentPage() > 1 && steps < 1000; ++steps) {
        if (fontChangeHalfway && steps == last / 2) {
            for (PagedBook* p : {&kept, &every}) {
                ViewSettings settings;
                settings.fontSize = 13;
                settings.fontNames = &p->kit.fonts;
                p->engine.applyViewSettings(settings);
            }
        }
        const int32_t target = every.engine.currentPage() - 1;
        const bool wentEvery = every.engine.goToPage(target);
        EXPECT_EQ(kept.engine.goToPage(target), wentEvery) << "step " << steps;
        if (!wentEvery)
            break;
        EXPECT_TRUE(every.engine.refreshPage(0));
        EXPECT_TRUE(kept.engine.refreshPage(0));
        const ShownPage a = shownPage(kept.engine), e = shownPage(every.engine);
        if (a.page != e.page || a.start != e.start) {
            ADD_FAILURE() << "step " << steps << ": page " << a.page << " at " << a.start << ", laying out every page "
                          << e.page << " at " << e.start;
            break;
        }
        EXPECT_EQ(a.nextStart, e.nextStart) << "page " << e.page;
        EXPECT_EQ(a.words.end, e.words.end) << "page " << e.page;
        EXPECT_EQ(a.words.words, e.words.words) << "page " << e.page;
    }
    EXPECT_EQ(kept.engine.currentPage(), 1);
    EXPECT_EQ(every.engine.currentPage(), 1);
    return {kept.engine.pageLayouts() - keptBefore, every.engine.pageLayouts() - everyBefore};
}

} // namespace

TEST(PagingBack, KeptSearchPagesShowTheSamePagesAsLayingOutEveryOne)
{
    const struct {
        const char* name;
        GeneratedBook book;
    } books[] = {{"plain", textBook(false)}, {"headings, lists and page breaks", textBook(true)}, {"tables", tableBook()}};
    const struct {
        const char* name;
        int32_t width, height, columns;
    } sizes[] = {{"600x800", 600, 800, 1}, {"400x300 in 2", 400, 300, 2}};
    for (const auto& b : books) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(b.name) + " " + size.name);
            PageSetup setup;
            setup.width = size.width;
            setup.height = size.height;
            setup.columns = size.columns;
            setup.margin = 10;
            int32_t pages = 0;
            // Halfway a smaller font: nothing laid out before may come back.
            const auto [kept, every] = pageBackBoth(b.book.markup, setup, true, &pages);
            // Beyond the records kept from paging forward.
            EXPECT_GT(pages, 24);
            EXPECT_LT(kept, every);
        }
    }
}

namespace {

// The letters of pages in reading order, every word run together: a
// word cut over two pages, or at a page found paging back, comes out the
// same as a whole one.
template <class Pages>
std::string lettersOf(const Pages& pages)
{
    std::string letters;
    for (const auto& page : pages) {
        for (const std::string& word : page.words.words)
            letters += word;
    }
    return letters;
}

// Where two texts first differ, with what each has there; empty when
// they are the same.
std::string differenceOf(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return {};
    const size_t from = i < 20 ? 0 : i - 20;
    return "at letter " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
           ": \"" + a.substr(from, 60) + "\" against \"" + b.substr(from, 60) + "\"";
}

// A table of n rows: a row number, then cells of 1-12 and 1-6 words; then
// paragraphs.
std::string rowsBook(uint32_t rows, uint32_t paragraphs)
{
    uint32_t state = 99;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    static const char* const WORDS[] = {"alder", "birch", "cedar", "damson", "elm", "fir", "gorse", "hazel"};
    auto words = [&](uint32_t n) {
        std::string s;
        for (uint32_t i = 0; i < n; ++i)
            s += std::string(i ? " " : "") + WORDS[next(8)] + std::to_string(next(100));
        return s;
    };
    std::string markup = "<html><body><table border=1>";
    for (uint32_t r = 0; r < rows; ++r)
        markup += "<tr><td>row " + std::to_string(r) + "</td><td>" + words(1 + next(12)) + "</td><td>" +
                  words(1 + next(6)) + "</td></tr>";
    markup += "</table>";
    for (uint32_t p = 0; p < paragraphs; ++p)
        markup += "<p>" + words(20 + next(40)) + "</p>";
    return markup + "</body></html>";
}

// Short pages, each a few words ended by a page break, then long
// paragraphs: paging back from the end, the numbers estimated from the long
// pages run out among the short ones.
std::string breaksBook(uint32_t pages, uint32_t paragraphs)
{
    std::string markup = "<html><body>";
    for (uint32_t p = 0; p < pages; ++p)
        markup += "<p>short page " + std::to_string(p) + "</p><ktq:pagebreak>";
    for (uint32_t p = 0; p < paragraphs; ++p) {
        markup += "<p>";
        for (uint32_t w = 0; w < 80; ++w)
            markup += "word" + std::to_string(p) + "x" + std::to_string(w) + " ";
        markup += "</p>";
    }
    return markup + "</body></html>";
}

// Tables inside table cells, with text around them.
std::string nestedBook(uint32_t tables)
{
    std::string markup = "<html><body>";
    for (uint32_t t = 0; t < tables; ++t) {
        const std::string n = std::to_string(t);
        markup += "<p>before" + n + " the table of tables</p><table border=1><tr><td>outer" + n + "a <table>";
        for (uint32_t r = 0; r < 3; ++r)
            markup += "<tr><td>inner" + n + "r" + std::to_string(r) + " cell text</td></tr>";
        markup += "</table> outer" + n + "b</td><td>side" + n + " of the outer row</td></tr><tr><td>second" + n +
                  " row of the outer table</td></tr></table>";
    }
    return markup + "</body></html>";
}

struct BackBook {
    const char* name;
    std::string markup;
};

std::vector<BackBook> backBooks()
{
    GeneratedTableOptions spans;
    spans.seed = 4;
    spans.tables = 10;
    spans.rows = 9;
    spans.borders = spans.spans = true;
    spans.tallCells = 6;
    GeneratedTableOptions longTable;
    longTable.seed = 8;
    longTable.rows = 300;
    return {{"plain", textBook(false).markup},
            {"headings, lists and page breaks", textBook(true).markup},
            {"120 rows", rowsBook(120, 20)},
            {"one long table", engine::testing::generateTableBook(longTable).markup},
            {"spans and tall cells", engine::testing::generateTableBook(spans).markup},
            {"nested tables", nestedBook(60)},
            {"page breaks", breaksBook(40, 30)}};
}

struct BackSize {
    const char* name;
    int32_t width, height, columns;
};

const BackSize BACK_SIZES[] = {{"200x260", 200, 260, 1}, {"320x480", 320, 480, 1}, {"600x400 in 2", 600, 400, 2}};

PageSetup setupOf(const BackSize& size)
{
    PageSetup setup;
    setup.width = size.width;
    setup.height = size.height;
    setup.columns = size.columns;
    setup.margin = 8;
    return setup;
}

std::vector<ShownPage> forwardPages(const std::string& markup, const PageSetup& setup)
{
    MarkupParser parser;
    parser.setTablesRequireInline(false);
    PagedBook book(markup, setup, &parser);
    std::vector<ShownPage> pages;
    EXPECT_TRUE(book.started);
    for (int32_t n = 0; n < 5000; ++n) {
        EXPECT_TRUE(book.engine.refreshPage(0));
        pages.push_back(shownPage(book.engine));
        if (!book.engine.goToPage(book.engine.currentPage() + 1))
            break;
    }
    return pages;
}

} // namespace

TEST(PagingBack, EveryPageUpFromTheEndShowsEveryLetterOnceAsPagingForward)
{
    for (const BackBook& b : backBooks()) {
        for (const BackSize& size : BACK_SIZES) {
            SCOPED_TRACE(std::string(b.name) + " " + size.name);
            const PageSetup setup = setupOf(size);
            const std::vector<ShownPage> forward = forwardPages(b.markup, setup);
            ASSERT_GT(forward.size(), 8u);

            MarkupParser parser;
            parser.setTablesRequireInline(false);
            PagedBook book(b.markup, setup, &parser);
            ASSERT_TRUE(book.started);
            LayoutEngine& engine = book.engine;
            ASSERT_TRUE(engine.goToPage(-1));
            ASSERT_TRUE(engine.refreshPage(0));
            std::vector<ShownPage> back{shownPage(engine)};
            uint64_t most = 0, layouts = 0;
            int32_t ups = 0;
            bool repeated = false;
            while (engine.currentPage() > 1 && ups < 5000) {
                const uint64_t before = engine.pageLayouts();
                const int32_t page = engine.currentPage();
                const int64_t start = engine.currentPageStart();
                ASSERT_TRUE(engine.goToPage(page - 1)) << "from " << start;
                ASSERT_TRUE(engine.refreshPage(0));
                ++ups;
                const ShownPage shown = shownPage(engine);
                most = std::max(most, engine.pageLayouts() - before);
                layouts += engine.pageLayouts() - before;
                // It ends where the page it was pressed on begins, and it
                // is numbered as the page before that one.
                ASSERT_LT(shown.start, start);
                EXPECT_EQ(shown.nextStart, start) << "page " << shown.page;
                // Numbers go down (once they may stay, where a walk from
                // the first page counts them again), and never stick where
                // the estimated numbers run out before the first page.
                const bool same = shown.page == page;
                EXPECT_TRUE(shown.page < page || (same && !repeated) || (page <= 3 && shown.page > page))
                    << "page " << shown.page << " before page " << page;
                repeated = same;
                EXPECT_EQ(shown.page == 1, shown.start == forward.front().start) << "page " << shown.page;
                // The last page keeps a number past the pages before it.
                if (engine.knownLastPage() >= 1) {
                    EXPECT_GT(engine.knownLastPage(), shown.page) << "page " << shown.page;
                }
                back.push_back(shown);
            }
            EXPECT_EQ(engine.currentPage(), 1);
            EXPECT_EQ(back.back().start, forward.front().start);
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(differenceOf(lettersOf(back), lettersOf(forward)), "") << ups << " Page Ups";
            // A few forward pages of work a Page Up, whatever the book.
            EXPECT_LE(most, 14u);
            EXPECT_LE(double(layouts) / double(ups), 3.0);
        }
    }
}

TEST(PagingBack, PagingBackOverPagesPagedForwardShowsThosePages)
{
    for (const BackBook& b : backBooks()) {
        for (const BackSize& size : BACK_SIZES) {
            SCOPED_TRACE(std::string(b.name) + " " + size.name);
            const PageSetup setup = setupOf(size);
            const std::vector<ShownPage> forward = forwardPages(b.markup, setup);
            MarkupParser parser;
            parser.setTablesRequireInline(false);
            PagedBook book(b.markup, setup, &parser);
            ASSERT_TRUE(book.started);
            LayoutEngine& engine = book.engine;
            ASSERT_EQ(book.pageToTheEnd(), int32_t(forward.size()));
            for (size_t i = forward.size() - 1; i-- > 0;) {
                const uint64_t before = engine.pageLayouts();
                ASSERT_TRUE(engine.goToPage(engine.currentPage() - 1));
                ASSERT_TRUE(engine.refreshPage(0));
                // Only the page shown is laid out.
                EXPECT_LE(engine.pageLayouts() - before, 1u);
                const ShownPage shown = shownPage(engine);
                ASSERT_EQ(shown.start, forward[i].start) << "page " << forward[i].page;
                EXPECT_EQ(shown.page, forward[i].page);
                EXPECT_EQ(shown.words.words, forward[i].words.words) << "page " << forward[i].page;
            }
        }
    }
}
