// Paging generated mark-up books of 1, 2, 4 and 8 MB from page 1 to the end
// in the test font on a 600 x 800 page, beside parsing the same book alone
// (the mark-up parser's pass of MarkupParse) in the same run:
// ratio_to_parse is the paging time over the parsing time, with MB/s and
// pages/s. PaginationIsLinear pages the 1 MB and the 8 MB book in the same
// run and reports the time per MB at 8 MB over that at 1 MB (about 1 when
// paging is linear). PaginationRealFont pages the same books in the
// reader's default face and body size (Arial, drawn with Liberation Sans
// at 24 pixels) instead of the test font, which measures every word
// without shaping: ratio_to_parse_real_font is what a reader pays.
// PagingBack goes from the last page back to page 1 and
// reports the pages laid out per page (layouts_per_page, the engine's own
// count) and the parser state restores per page, which also count the
// record builds and the checks inside a page's lines. PagingBackFromTheEnd
// goes back from a last page reached at once, in books of paragraphs, of
// mark-up and of tables (see there). PagingBackThroughLongTables does the
// same through books of tables of hundreds of rows at four page sizes and
// reports the slowest single Page Up.
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/tests/support/GeneratedBook.h"
#include "reader/engine/tests/support/InMemorySource.h"
#include "reader/engine/tests/support/PagedBook.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

using namespace engine;

namespace {

constexpr uint32_t BLOCK = 4096;

// A generated book of at least megabytes MB (made once per size).
const std::string& bookOf(uint32_t megabytes)
{
    static std::map<uint32_t, std::string> books;
    std::string& text = books[megabytes];
    if (text.empty()) {
        const size_t wanted = size_t(megabytes) << 20;
        testing::GeneratedBookOptions o;
        o.seed = 7;
        o.paragraphs = 1000;
        o.pictures = false;
        text = testing::generateBook(o).markup;
        o.paragraphs = uint32_t(double(o.paragraphs) * double(wanted) / double(text.size())) + 1;
        text = testing::generateBook(o).markup;
    }
    return text;
}

// A token source that counts the restores of its saved state.
class CountingParser final : public TokenSource {
public:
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
    int nextToken() override { return inner.nextToken(); }
    int tokenKind() override { return inner.tokenKind(); }
    const foundation::ByteString& tokenText() override { return inner.tokenText(); }
    int skipElement() override { return inner.skipElement(); }
    bool tokenPosition(uint32_t& position) override { return inner.tokenPosition(position); }
    DocumentSource* document() override { return inner.document(); }
    bool saveState(foundation::ByteStream& stream) override { return inner.saveState(stream); }
    uint64_t stateVersion(uint32_t& resumeAt) override { return inner.stateVersion(resumeAt); }
    bool restoreState(foundation::ByteStream& stream) override
    {
        ++restores;
        return inner.restoreState(stream);
    }

    MarkupParser inner;
    uint64_t restores = 0;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The mark-up parser alone over the same text.
double secondsOfParsing(const std::string& text)
{
    const auto start = std::chrono::steady_clock::now();
    testing::InMemorySource source(text, BLOCK, 1252, CONTENT_MARKUP);
    MarkupParser parser;
    parser.attach(&source, 0);
    size_t tokens = 0;
    for (;;) {
        parser.releaseToken();
        const int kind = parser.nextToken();
        if (kind == TOKEN_END)
            break;
        tokens += kind != TOKEN_NOTHING;
    }
    parser.releaseToken();
    benchmark::DoNotOptimize(tokens);
    return secondsSince(start);
}

// Seconds to page the book to its end; pages receives the count.
double secondsOfPaging(const std::string& text, int32_t& pages, const testing::PageSetup& setup = {},
                       TokenSource* parser = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    testing::PagedBook book(text, setup, parser);
    pages = book.started ? book.pageToTheEnd() : 0;
    return secondsSince(start);
}

// Pages the book of state.range(0) MB in the setup's font; the ratio to
// parsing goes under ratioName.
void pageAndParse(benchmark::State& state, const testing::PageSetup& setup, const char* ratioName)
{
    const std::string& text = bookOf(uint32_t(state.range(0)));
    double paging = 0, parsing = 0;
    int64_t pages = 0;
    for (auto _ : state) {
        int32_t n = 0;
        paging += secondsOfPaging(text, n, setup);
        pages += n;
        state.PauseTiming();
        parsing += secondsOfParsing(text);
        state.ResumeTiming();
    }
    if (pages == 0) {
        state.SkipWithError("the book did not page");
        return;
    }
    const double megabytes = double(text.size()) / double(1 << 20) * double(state.iterations());
    state.SetBytesProcessed(int64_t(text.size()) * int64_t(state.iterations()));
    state.counters["MB_per_s"] = megabytes / paging;
    state.counters["pages_per_s"] = double(pages) / paging;
    state.counters["pages"] = double(pages) / double(state.iterations());
    state.counters[ratioName] = paging / parsing;
}

void BM_Pagination(benchmark::State& state) { pageAndParse(state, {}, "ratio_to_parse"); }

void BM_PaginationRealFont(benchmark::State& state)
{
    testing::PageSetup setup;
    setup.face = "Arial";
    setup.fontSize = 24;
    // The first font made starts the font system (its configuration and its
    // list of faces), once per process: a reader pays that when it starts,
    // not for each book it pages. A page laid out in the face makes it; a
    // text without a body would start no layout and make no font.
    testing::PagedBook warm("<html><body><p>a few words</p></body></html>", setup);
    if (!warm.started || warm.pageToTheEnd() != 1) {
        state.SkipWithError("the book that starts the fonts did not page");
        return;
    }
    pageAndParse(state, setup, "ratio_to_parse_real_font");
}

void BM_PaginationIsLinear(benchmark::State& state)
{
    const std::string& small = bookOf(1);
    const std::string& large = bookOf(8);
    double smallSeconds = 0, largeSeconds = 0;
    for (auto _ : state) {
        int32_t pages = 0;
        smallSeconds += secondsOfPaging(small, pages);
        largeSeconds += secondsOfPaging(large, pages);
    }
    const double perMbSmall = smallSeconds / (double(small.size()) / double(1 << 20));
    const double perMbLarge = largeSeconds / (double(large.size()) / double(1 << 20));
    state.counters["time_per_MB_8_over_1"] = perMbLarge / perMbSmall;
}

void BM_PagingBack(benchmark::State& state)
{
    const std::string& text = bookOf(1);
    double layoutsPerPage = 0, restoresPerPage = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CountingParser parser;
        testing::PagedBook book(text, {}, &parser);
        const int32_t last = book.started ? book.pageToTheEnd() : 0;
        state.ResumeTiming();
        const uint64_t before = parser.restores;
        const uint64_t layoutsBefore = book.engine.pageLayouts();
        int32_t steps = 0;
        while (book.engine.currentPage() > 1 && book.engine.goToPage(book.engine.currentPage() - 1)) {
            book.engine.refreshPage(0);
            ++steps;
        }
        if (steps == 0 || last < 2) {
            state.SkipWithError("no pages to go back over");
            return;
        }
        layoutsPerPage += double(book.engine.pageLayouts() - layoutsBefore) / double(steps);
        restoresPerPage += double(parser.restores - before) / double(steps);
    }
    state.counters["layouts_per_page"] = layoutsPerPage / double(state.iterations());
    state.counters["parser_restores_per_page"] = restoresPerPage / double(state.iterations());
}

// A book of about half a megabyte: paragraphs only (0), with headings,
// lists, long words and page breaks (1), or of tables with spans, tall
// cells and long runs of rows (2).
const std::string& backBookOf(int64_t kind)
{
    static std::map<int64_t, std::string> books;
    std::string& text = books[kind];
    if (text.empty()) {
        constexpr size_t WANTED = 512u << 10;
        if (kind == 2) {
            testing::GeneratedTableOptions o;
            o.seed = 3;
            o.tables = 1;
            o.rows = 40;
            o.borders = o.spans = true;
            o.tallCells = 9;
            const size_t one = testing::generateTableBook(o).markup.size();
            o.tables = uint32_t(WANTED / std::max<size_t>(1, one)) + 1;
            text = testing::generateTableBook(o).markup;
        } else {
            testing::GeneratedBookOptions o;
            o.seed = 9;
            o.paragraphs = 400;
            o.pictures = false;
            o.headings = o.lists = o.longWords = o.pageBreaks = kind == 1;
            const size_t some = testing::generateBook(o).markup.size();
            o.paragraphs = uint32_t(double(o.paragraphs) * double(WANTED) / double(std::max<size_t>(1, some))) + 1;
            text = testing::generateBook(o).markup;
        }
    }
    return text;
}

// Paging back from the last page, reached at once (no page before it laid
// out), to page 1, beside paging the same book forward in the same run:
// layouts_per_page is the engine's count of page layouts per Page Up,
// page_up_over_forward_page the mean time of a Page Up (with the layout of
// the page it shows, unpainted) over that of a forward page, and
// slowest_page_up_ms the longest single Page Up.
void BM_PagingBackFromTheEnd(benchmark::State& state)
{
    const std::string& text = backBookOf(state.range(0));
    double ratio = 0, layouts = 0, slowest = 0;
    for (auto _ : state) {
        int32_t forwardPages = 0;
        // Tables are laid out as tables, not dropped as the parser's
        // default for books does.
        MarkupParser forwardParser, backParser;
        forwardParser.setTablesRequireInline(false);
        backParser.setTablesRequireInline(false);
        const double forward = secondsOfPaging(text, forwardPages, {}, &forwardParser);
        testing::PagedBook book(text, {}, &backParser);
        if (!book.started || !book.engine.goToPage(-1) || forwardPages < 2) {
            state.SkipWithError("the book did not page");
            return;
        }
        const uint64_t before = book.engine.pageLayouts();
        int32_t ups = 0;
        double back = 0;
        // Laid out for showing, as paging forward lays out each page; not
        // painted, as paging forward paints nothing.
        auto layOutCurrent = [&] {
            PageRecord* record = nullptr;
            return book.engine.cache().findRecord(book.engine.currentPage(), record) &&
                   book.engine.layOutPage(book.engine.currentPage(), record->id);
        };
        while (book.engine.currentPage() > 1) {
            const auto start = std::chrono::steady_clock::now();
            if (!book.engine.goToPage(book.engine.currentPage() - 1) || !layOutCurrent())
                break;
            const double one = secondsSince(start);
            back += one;
            slowest = std::max(slowest, one);
            ++ups;
        }
        if (ups == 0 || book.engine.currentPage() != 1) {
            state.SkipWithError("paging back stopped before the first page");
            return;
        }
        layouts += double(book.engine.pageLayouts() - before) / double(ups);
        ratio += (back / double(ups)) / (forward / double(forwardPages));
    }
    const double n = double(state.iterations());
    state.counters["layouts_per_page"] = layouts / n;
    state.counters["page_up_over_forward_page"] = ratio / n;
    state.counters["slowest_page_up_ms"] = slowest * 1000;
}

// Books of long tables: two tables of 700-900 rows each, up to four
// columns, with borders, column and row spans, now and then a cell taller
// than a page (one book in two), and paragraphs around them.
const std::vector<std::string>& longTableBooks()
{
    static std::vector<std::string> books;
    if (books.empty()) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            testing::GeneratedTableOptions o;
            o.seed = 40 + seed;
            o.tables = 2;
            o.rows = 700 + (seed * 67) % 201;
            o.borders = o.spans = true;
            o.tallCells = seed % 2 ? 0 : 60;
            books.push_back(testing::generateTableBook(o).markup);
        }
    }
    return books;
}

// The page sizes of the long-table books, as the reader may have them.
constexpr struct {
    int32_t width, height;
} LONG_TABLE_SIZES[] = {{200, 260}, {320, 480}, {600, 800}, {1200, 900}};

// Paging back from the last page, reached at once, to page 1 through each
// long-table book at one page size (the argument), beside paging the same
// book forward: slowest_page_up_ms is the longest single Page Up (with the
// layout of the page it shows) of all the books, and
// slowest_page_up_over_forward_page the most any book's longest Page Up
// takes over the mean time of a forward page in that book.
void BM_PagingBackThroughLongTables(benchmark::State& state)
{
    const auto& size = LONG_TABLE_SIZES[state.range(0)];
    testing::PageSetup setup;
    setup.width = size.width;
    setup.height = size.height;
    setup.margin = 8;
    double slowest = 0, slowestRatio = 0;
    for (auto _ : state) {
        for (const std::string& text : longTableBooks()) {
            MarkupParser forwardParser, backParser;
            forwardParser.setTablesRequireInline(false);
            backParser.setTablesRequireInline(false);
            const auto forwardStart = std::chrono::steady_clock::now();
            int32_t forwardPages = 0;
            {
                testing::PagedBook forward(text, setup, &forwardParser);
                forwardPages = forward.started ? forward.pageToTheEnd() : 0;
            }
            const double forwardPage = secondsSince(forwardStart) / std::max(1, forwardPages);
            testing::PagedBook book(text, setup, &backParser);
            if (!book.started || !book.engine.goToPage(-1) || forwardPages < 2) {
                state.SkipWithError("the book did not page");
                return;
            }
            double slowestHere = 0;
            while (book.engine.currentPage() > 1) {
                const auto start = std::chrono::steady_clock::now();
                PageRecord* record = nullptr;
                if (!book.engine.goToPage(book.engine.currentPage() - 1) ||
                    !book.engine.cache().findRecord(book.engine.currentPage(), record) ||
                    !book.engine.layOutPage(book.engine.currentPage(), record->id))
                    break;
                slowestHere = std::max(slowestHere, secondsSince(start));
            }
            if (book.engine.currentPage() != 1) {
                state.SkipWithError("paging back stopped before the first page");
                return;
            }
            slowest = std::max(slowest, slowestHere);
            slowestRatio = std::max(slowestRatio, slowestHere / forwardPage);
        }
    }
    state.counters["slowest_page_up_ms"] = slowest * 1000;
    state.counters["slowest_page_up_over_forward_page"] = slowestRatio;
}

} // namespace

BENCHMARK(BM_Pagination)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaginationRealFont)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaginationIsLinear)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PagingBack)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PagingBackFromTheEnd)
    ->ArgName("book")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_PagingBackThroughLongTables)
    ->ArgName("size")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
