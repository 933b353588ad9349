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
#include <vector>

using namespace engine;
using engine::testing::GeneratedBook;
using engine::testing::GeneratedBookOptions;
using engine::testing::GeneratedTableOptions;
using engine::testing::PagedBook;
using engine::testing::PageSetup;
using engine::testing::PageWords;

namespace {

struct Shown {
    int32_t page = 0;
    int64_t start = -1;
    int64_t nextStart = -1;
    PageWords words;
};

Shown shown(LayoutEngine& engine)
{
    Shown s;
    s.page = engine.currentPage();
    s.start = engine.currentPageStart();
    s.nextStart = engine.nextPageStart();
    if (PageSlot* slot = engine.currentSlot())
        s.words = engine::testing::readPageWords(*slot);
    return s;
}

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
            MarkupParser keptParser, everyParser;
            keptParser.setTablesRequireInline(false);
            everyParser.setTablesRequireInline(false);
            PagedBook kept(b.book.markup, setup, &keptParser);
            PagedBook every(b.book.markup, setup, &everyParser);
            every.engine.keepSearchPages(false);
            ASSERT_TRUE(kept.started && every.started);
            const int32_t last = kept.pageToTheEnd();
            ASSERT_EQ(every.pageToTheEnd(), last);
            // Beyond the records kept from paging forward.
            ASSERT_GT(last, 24) << "pages";
            const uint64_t keptBefore = kept.engine.pageLayouts();
            const uint64_t everyBefore = every.engine.pageLayouts();
            int32_t steps = 0;
            while (every.engine.currentPage() > 1 && steps < 1000) {
                // Halfway a smaller font: nothing laid out before may come back.
                if (steps == last / 2) {
                    for (PagedBook* p : {&kept, &every}) {
                        ViewSettings settings;
                        settings.fontSize = 13;
                        settings.fontNames = &p->kit.fonts;
                        p->engine.applyViewSettings(settings);
                    }
                }
                const int32_t target = every.engine.currentPage() - 1;
                const bool wentEvery = every.engine.goToPage(target);
                ASSERT_EQ(kept.engine.goToPage(target), wentEvery) << "step " << steps;
                if (!wentEvery)
                    break;
                ASSERT_TRUE(every.engine.refreshPage(0));
                ASSERT_TRUE(kept.engine.refreshPage(0));
                const Shown a = shown(kept.engine), e = shown(every.engine);
                ASSERT_EQ(a.page, e.page) << "step " << steps;
                ASSERT_EQ(a.start, e.start) << "page " << e.page;
                EXPECT_EQ(a.nextStart, e.nextStart) << "page " << e.page;
                EXPECT_EQ(a.words.end, e.words.end) << "page " << e.page;
                EXPECT_EQ(a.words.words, e.words.words) << "page " << e.page;
                ++steps;
            }
            EXPECT_EQ(kept.engine.currentPage(), 1);
            EXPECT_EQ(every.engine.currentPage(), 1);
            EXPECT_LT(kept.engine.pageLayouts() - keptBefore, every.engine.pageLayouts() - everyBefore);
        }
    }
}
