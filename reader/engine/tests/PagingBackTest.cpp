// Paging back from the last page to page 1 with the backward search keeping
// the pages it laid out shows the same pages, with the same numbers and
// words, as laying out every page it tries; and lays out fewer.
#include "reader/engine/layout/LayoutEngine.h"

#include "reader/engine/MarkupParser.h"

#include "support/GeneratedBook.h"
#include "support/PageWords.h"
#include "support/PagedBook.h"

#include <gtest/gtest.h>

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
