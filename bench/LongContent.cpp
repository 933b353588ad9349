// Paging content whose size should not change the cost of a page: a word of
// 25 000 and one of 100 000 characters paged to its end (time_100k_over_25k
// is about 4 when cutting a word line by line is linear in its length), and
// page turns inside tables of 1000 and 4000 rows after their first page
// (per_page_4000_over_1000 is about 1 when a page turn inside a table costs
// about one page of rows), also for tables with column spans (a row of one
// cell over all three columns every eighth row) and with percent widths.
// Both books of a pair are paged in the same run.
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/tests/support/PagedBook.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

using namespace engine;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string longWordBook(size_t characters)
{
    std::string word;
    word.reserve(characters);
    for (size_t i = 0; i < characters; ++i)
        word += char('a' + (i * 7) % 26);
    return "<html><body><p>before " + word + " after</p></body></html>";
}

enum class TableKind { Plain, Spans, Percent };

std::string tableBook(int rows, TableKind kind = TableKind::Plain)
{
    std::string markup = "<html><body><table border=1>";
    for (int r = 0; r < rows; ++r) {
        if (kind == TableKind::Spans && r % 8 == 7) {
            markup += "<tr><td colspan=3>a row of one cell over the three columns " + std::to_string(r) + "</td></tr>";
            continue;
        }
        const char* first = kind == TableKind::Percent ? "<td width=\"30%\">" : "<td>";
        markup += "<tr>" + std::string(first) + "row " + std::to_string(r) + "</td><td>a cell of the table</td><td>" +
                  std::to_string(r * 7) + "</td></tr>";
    }
    return markup + "</table><p>after the table</p></body></html>";
}

// Seconds to page the text from page 1: to its end, or over pages pages.
// Without firstPage the clock starts once page 1 is laid out: the page on
// which a table begins reads all its rows, whatever the later pages cost.
double secondsOfPaging(const std::string& text, int32_t pages, int32_t& shown, bool firstPage = true)
{
    MarkupParser parser;
    parser.setTablesRequireInline(false);
    auto start = std::chrono::steady_clock::now();
    testing::PagedBook book(text, {}, &parser);
    shown = 0;
    if (!book.started)
        return secondsSince(start);
    shown = 1;
    if (!firstPage) {
        book.engine.refreshPage(0);
        start = std::chrono::steady_clock::now();
        shown = 0;
    }
    while ((pages < 0 || shown < pages) && book.engine.goToPage(book.engine.currentPage() + 1) &&
           book.engine.refreshPage(0))
        ++shown;
    return secondsSince(start);
}

void BM_LongWordPaging(benchmark::State& state)
{
    const std::string small = longWordBook(25000), large = longWordBook(100000);
    double smallSeconds = 0, largeSeconds = 0;
    int32_t pages = 0;
    for (auto _ : state) {
        smallSeconds += secondsOfPaging(small, -1, pages);
        largeSeconds += secondsOfPaging(large, -1, pages);
    }
    if (pages < 2) {
        state.SkipWithError("the word did not page");
        return;
    }
    state.counters["pages_100k"] = pages;
    state.counters["time_100k_over_25k"] = largeSeconds / smallSeconds;
}

void BM_TablePageTurn(benchmark::State& state)
{
    constexpr int32_t PAGES = 12;
    const TableKind kind = TableKind(state.range(0));
    const std::string small = tableBook(1000, kind), large = tableBook(4000, kind);
    double smallSeconds = 0, largeSeconds = 0;
    int32_t smallPages = 0, largePages = 0;
    for (auto _ : state) {
        smallSeconds += secondsOfPaging(small, PAGES, smallPages, false);
        largeSeconds += secondsOfPaging(large, PAGES, largePages, false);
    }
    if (smallPages < PAGES || largePages < PAGES) {
        state.SkipWithError("the tables did not page");
        return;
    }
    state.counters["ms_per_page_4000"] = largeSeconds * 1000 / (double(largePages) * double(state.iterations()));
    state.counters["per_page_4000_over_1000"] = (largeSeconds / largePages) / (smallSeconds / smallPages);
}

} // namespace

BENCHMARK(BM_LongWordPaging)->Unit(benchmark::kMillisecond)->Iterations(1);
// 0 plain cells, 1 column spans, 2 percent widths.
BENCHMARK(BM_TablePageTurn)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
