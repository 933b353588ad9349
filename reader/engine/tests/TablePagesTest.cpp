// Books of tables paged from start to end: every word of the book is shown
// once and in order, whatever the table's rows, spans and borders and the
// size and columns of the page, and nothing after a table is lost.
#include "reader/engine/layout/LayoutEngine.h"

#include "reader/engine/markup/MarkupParser.h"

#include "support/GeneratedBook.h"
#include "support/PageWords.h"
#include "support/PagedBook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;
using engine::testing::GeneratedBook;
using engine::testing::GeneratedTableOptions;
using engine::testing::PagedBook;
using engine::testing::PageSetup;
using engine::testing::PageWords;

namespace {

// Builds books of tables, pages them with LayoutEngine through PagedBook, and compares the words
// read back from the pages with the words put in. The first test runs generated books over the
// page sizes below, crossed with row counts and option variants; the second writes two tables by
// hand and looks only at what comes after them. Both give the book a parser with
// setTablesRequireInline(false), and that parser has to live as long as the book reads pages.
struct PageSize {
    const char* name;
    int32_t width, height, columns;
};

const PageSize SETUPS[] = {
    {"600x800", 600, 800, 1}, {"300x230", 300, 230, 1}, {"195x300", 195, 300, 1}, {"400x300 in 2", 400, 300, 2},
    {"800x600 in 3", 800, 600, 3}, {"250x500", 250, 500, 1}, {"600x400 in 2", 600, 400, 2},
};

// The margin is the same 10 for the narrowest page, 195 wide, as for the widest, 800. Settings not
// assigned here keep the defaults of PageSetup.
PageSetup pageSetup(const PageSize& s)
{
    PageSetup setup;
    setup.width = s.width;
    setup.height = s.height;
    setup.columns = s.columns;
    setup.margin = 10;
    return setup;
}

} // namespace

TEST(TablePages, EveryWordOfATableBookIsShownOnceInOrder)
{
    for (const PageSize& size : SETUPS) {
        for (uint32_t rows : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 40u}) {
            for (int variant = 0; variant < 3; ++variant) {
                GeneratedTableOptions options;
                // The three variants are fewer than the factor 7, so each pair of row count and
                // variant has a seed of its own: 5 rows with variant 2 gives 37. The page size is
                // not part of it, so one book is paged at all the sizes.
                options.seed = rows * 7 + uint32_t(variant);
                options.rows = rows;
                options.tables = 1 + uint32_t(variant);
                // Variant 0 is one table without borders, variant 1 two bordered tables with tall
                // cells, variant 2 three bordered tables with spans.
                options.borders = variant != 0;
                options.spans = variant == 2;
                options.tallCells = variant == 1 ? 9 : 0;
                const GeneratedBook book = engine::testing::generateTableBook(options);
                SCOPED_TRACE(std::string(size.name) + " rows " + std::to_string(rows) + " variant " +
                             std::to_string(variant));
                // Declared before the book that is given its address, so it is destroyed after it.
                MarkupParser parser;
                parser.setTablesRequireInline(false);
                PagedBook b(book.markup, pageSetup(size), &parser);
                ASSERT_TRUE(b.started);
                const std::vector<PageWords> pages = engine::testing::pageWordsThrough(b.engine);
                ASSERT_FALSE(pages.empty());
                EXPECT_EQ(engine::testing::wordsOfPages(pages), book.words);
                // Equal starts fail too: a page that begins where the last one did has made no
                // progress.
                for (size_t i = 1; i < pages.size(); ++i)
                    EXPECT_GT(pages[i].start, pages[i - 1].start) << "page " << pages[i].number;
            }
        }
    }
}

TEST(TablePages, WhatFollowsATableThatFillsItsPageIsShown)
{
    // One cell of 400 words, word0 to word399, so a single row has to run over more than one page.
    std::string tall;
    for (int i = 0; i < 400; ++i)
        tall += "word" + std::to_string(i) + " ";
    std::string rows;
    for (int i = 0; i < 40; ++i)
        rows += "<tr><td>row" + std::to_string(i) + "</td><td>cell</td></tr>";
    const struct {
        const char* name;
        std::string markup;
        int32_t width, height;
    } cases[] = {
        {"a row taller than the page",
         "<html><body><table><tr><td>" + tall + "</td></tr></table><p>After the table one.</p></body></html>", 600,
         800},
        {"forty bordered rows",
         "<html><body><table border=1>" + rows + "</table><p>After the table one.</p></body></html>", 300, 230},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageSetup setup;
        setup.width = c.width;
        setup.height = c.height;
        MarkupParser parser;
        parser.setTablesRequireInline(false);
        PagedBook b(c.markup, setup, &parser);
        ASSERT_TRUE(b.started);
        const std::vector<PageWords> pages = engine::testing::pageWordsThrough(b.engine);
        ASSERT_FALSE(pages.empty());
        const std::vector<std::string> words = engine::testing::wordsOfPages(pages);
        // Guards the step back by four from the end below, which is undefined on a shorter vector.
        ASSERT_GE(words.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(words.end() - 4, words.end()),
                  (std::vector<std::string>{"After", "the", "table", "one."}));
        // A blank page adds no words to the joined list, so the comparison above would pass with
        // one at the end.
        EXPECT_FALSE(pages.back().words.empty()) << "a blank last page";
    }
}
