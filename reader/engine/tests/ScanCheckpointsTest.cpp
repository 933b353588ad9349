// Records built from the scan's checkpoints equal those built by scanning
// from the nearest cached page: far jumps and paging back with checkpoints
// show the same pages as without them.
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/layout/ScanCheckpoints.h"

#include "reader/engine/markup/MarkupParser.h"

#include "support/GeneratedBook.h"
#include "support/PageWords.h"
#include "support/PagedBook.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace engine;
using engine::testing::GeneratedBook;
using engine::testing::GeneratedBookOptions;
using engine::testing::GeneratedTableOptions;
using engine::testing::PagedBook;
using engine::testing::PageSetup;
using engine::testing::ShownPage;
using engine::testing::shownPage;

namespace {

// Both engines went the same way (or both did not) and show the same page.
bool sameMove(PagedBook& with, PagedBook& without, bool wentWith, bool wentWithout, const std::string& what)
{
    EXPECT_EQ(wentWith, wentWithout) << what;
    // When only one engine moved there are no two pages to compare, and the caller has to stop.
    // When both refused, they agree, and the walk goes on.
    if (wentWith != wentWithout)
        return false;
    if (!wentWith)
        return true;
    // Both pages are refreshed before they are read, so that shownPage describes the page just
    // gone to.
    EXPECT_TRUE(with.engine.refreshPage(0));
    EXPECT_TRUE(without.engine.refreshPage(0));
    const ShownPage a = shownPage(with.engine), b = shownPage(without.engine);
    EXPECT_EQ(a.page, b.page) << what;
    EXPECT_EQ(a.start, b.start) << what;
    EXPECT_EQ(a.nextStart, b.nextStart) << what;
    EXPECT_EQ(a.words.end, b.words.end) << what;
    EXPECT_EQ(a.words.words, b.words.words) << what;
    // A difference in the next start or in the end of the words is reported above but does not
    // stop the walk; a different page, start or word list does.
    return a.page == b.page && a.start == b.start && a.words.words == b.words.words;
}

// With mixed off the book has paragraphs only. With it on, another seed is used and headings,
// lists, long words and page breaks come in as well.
GeneratedBook textBook(bool mixed)
{
    GeneratedBookOptions o;
    o.seed = mixed ? 43 : 29;
    o.paragraphs = 500;
    o.headings = o.lists = o.longWords = o.pageBreaks = mixed;
    return engine::testing::generateBook(o);
}

// Borders, spans and tall cells make tables whose rows differ in height, so that page ends depend
// on more than lines of text.
GeneratedBook tableBook()
{
    GeneratedTableOptions o;
    o.seed = 7;
    o.tables = 36;
    o.rows = 8;
    o.borders = o.spans = true;
    o.tallCells = 7;
    return engine::testing::generateTableBook(o);
}

// Far jumps into a fresh book (forward, then back), paging to the end and
// back to page 1; the engine with checkpoints must show what the one
// without shows at every step.
void compareWays(const std::string& markup, const PageSetup& setup)
{
    // The parsers are declared before the books that point to them, so they are destroyed after
    // them. Both get the same table setting, as the two engines may differ only in their
    // checkpoints.
    MarkupParser withParser, withoutParser;
    withParser.setTablesRequireInline(false);
    withoutParser.setTablesRequireInline(false);
    PagedBook with(markup, setup, &withParser);
    PagedBook without(markup, setup, &withoutParser);
    // This has to come before the first jump, or the reference engine could build pages from
    // checkpoints too.
    without.engine.keepScanCheckpoints(false);
    ASSERT_TRUE(with.started && without.started);
    const uint32_t length = with.engine.textLength();
    // In a text shorter than a few spacings there would be hardly a checkpoint to jump from, and
    // the comparison would show little.
    ASSERT_GT(length, 3 * ScanCheckpoints::FIRST_SPACING);

    for (uint32_t k : {3u, 5u, 9u, 2u, 8u, 1u, 6u}) {
        // The product is taken in 64 bits because nine times a length above some 477 million would
        // not fit in 32.
        const uint32_t at = static_cast<uint32_t>(uint64_t{length} * k / 10);
        if (!sameMove(with, without, with.engine.goToPosition(at), without.engine.goToPosition(at),
                      "position " + std::to_string(at)))
            return;
    }
    // One engine's count sets the targets for both, so they are asked for the same page. A small
    // count can round to 0 (9 * 1 / 10), which is raised to 1. A target past the real end is fine
    // as long as both engines refuse it.
    const int32_t estimate = static_cast<int32_t>(with.engine.pageCount());
    for (int32_t k : {4, 7, 1, 9, 3}) {
        const int32_t page = std::max(1, estimate * k / 10);
        if (!sameMove(with, without, with.engine.goToPage(page), without.engine.goToPage(page),
                      "page " + std::to_string(page)))
            return;
    }

    ASSERT_TRUE(with.engine.goToPage(1) && without.engine.goToPage(1));
    // Both engines page forward from page 1, so they must arrive at the same number for the last
    // page.
    const int32_t last = without.pageToTheEnd();
    ASSERT_EQ(with.pageToTheEnd(), last);
    ASSERT_TRUE(sameMove(with, without, true, true, "last page"));
    // The limit on steps ends the loop should the page number stop falling; the check after the
    // loop then fails instead of the test hanging.
    for (int32_t steps = 0; without.engine.currentPage() > 1 && steps < 2000; ++steps) {
        const int32_t target = without.engine.currentPage() - 1;
        if (!sameMove(with, without, with.engine.goToPage(target), without.engine.goToPage(target),
                      "back to page " + std::to_string(target)))
            return;
    }
    EXPECT_EQ(with.engine.currentPage(), 1);
}

} // namespace

TEST(ScanCheckpoints, JumpsAndPagingBackShowTheSamePagesAsScanningFromCachedPages)
{
    const struct {
        const char* name;
        GeneratedBook book;
    } books[] = {{"plain", textBook(false)}, {"headings, lists and page breaks", textBook(true)}, {"tables", tableBook()}};
    const struct {
        const char* name;
        int32_t width, height, columns;
    } sizes[] = {{"600x800", 600, 800, 1}, {"480x640 in 2", 480, 640, 2}};
    for (const auto& b : books) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(b.name) + " " + size.name);
            PageSetup setup;
            setup.width = size.width;
            setup.height = size.height;
            setup.columns = size.columns;
            setup.margin = 10;
            compareWays(b.book.markup, setup);
        }
    }
}

TEST(ScanCheckpoints, FullTableThinsEvenlyAndFindsTheNearest)
{
    ScanCheckpoints table;
    const uint32_t step = ScanCheckpoints::FIRST_SPACING;
    // Point i lies in stretch i, with its last at i * step + 5 and its start at i * step + 8.
    // Twice as many are added as the table holds, so it has to thin itself once on the way.
    for (uint32_t i = 0; i < 2 * ScanCheckpoints::CAPACITY; ++i) {
        auto point = std::make_unique<ScanCheckpoint>();
        point->last = i * step + 5;
        point->start = point->last + 3;
        table.add(std::move(point));
    }
    // Doubled once when full: every other stretch.
    EXPECT_EQ(table.spacing(), 2 * step);
    EXPECT_EQ(table.size(), ScanCheckpoints::CAPACITY);
    // A second point in a stretch that has one is not kept.
    auto twin = std::make_unique<ScanCheckpoint>();
    // With the spacing doubled, a stretch runs from 10 * step to 12 * step, and the point with
    // last at 10 * step + 5 already fills it.
    twin->last = 10 * step + 100;
    twin->start = twin->last + 1;
    table.add(std::move(twin));
    EXPECT_EQ(table.size(), ScanCheckpoints::CAPACITY);

    // A point is found only if it starts at or before the target and beyond the second value. For
    // 3 * step the answer is 2 * step + 8: odd stretches were thinned out, and point 3 would start
    // 8 too late anyway. The last point kept is number 2 * CAPACITY - 2.
    const struct {
        uint32_t target, after;
        int64_t start; // -1: none
    } cases[] = {
        {0, 0, -1},
        {7, 0, -1},                          // before the first start
        {8, 0, 8},                           // at a start
        {3 * step, 0, 2 * step + 8},         // between starts
        {3 * step, 2 * step + 8, -1},        // a cached page is as near
        {UINT32_MAX, 0, (2 * int64_t{ScanCheckpoints::CAPACITY} - 2) * step + 8},
    };
    for (const auto& c : cases) {
        const ScanCheckpoint* p = table.nearest(c.target, c.after);
        EXPECT_EQ(p ? int64_t{p->start} : -1, c.start) << c.target << " after " << c.after;
    }
    table.clear();
    EXPECT_TRUE(table.empty());
    // Clearing also takes the spacing back to the first one, so a table used again starts out
    // fine-grained.
    EXPECT_EQ(table.spacing(), step);
}
