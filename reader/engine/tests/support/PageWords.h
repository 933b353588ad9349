// What laid-out pages show, read back from their display lists: the words
// of each page (a word cut by a hyphen joined again) and of a whole book
// paged forward, for comparing with the words a generated book holds.
#pragma once

#include "reader/engine/layout/LayoutEngine.h"

#include <string>
#include <utility>
#include <vector>

namespace engine::testing {

struct PageWords {
    int32_t number = 0;
    uint32_t start = 0;
    uint32_t end = 0; // the page range's end
    std::vector<std::string> words;
    bool endsInWord = false; // the last word goes on past the page
};

inline PageWords readPageWords(PageSlot& slot)
{
    PageWords page;
    page.number = slot.record->page;
    page.start = slot.record->start;
    uint32_t first = 0;
    slot.list.pageRange(first, page.end);
    std::string word;
    auto endWord = [&] {
        if (!word.empty())
            page.words.push_back(word);
        word.clear();
    };
    DisplayList& list = slot.list;
    for (DisplayListCursor c = DisplayListCursor::atStart(list); !c.isAtEnd(); c.advance()) {
        const uint32_t kind = c.kind();
        if (kind == ITEM_TEXT_RUN) {
            const TextRun& run = list.textRun(c.recordIndex());
            word.append(reinterpret_cast<const char*>(run.text.data()), run.text.length());
        } else if (kind == ITEM_CONTROL) {
            if (list.record<ControlItem>(c.recordIndex()).kind != CONTROL_HYPHEN)
                endWord();
        } else if (kind == ITEM_OBJECT || kind == ITEM_TABLE_BOX || kind == ITEM_TABLE_ROW ||
                   kind == ITEM_TABLE_CELL) {
            endWord();
        }
    }
    page.endsInWord = !word.empty();
    endWord();
    return page;
}

// The page an engine shows now: its number, start, the next page's start
// (-1 when not known) and its words.
struct ShownPage {
    int32_t page = 0;
    int64_t start = -1;
    int64_t nextStart = -1;
    PageWords words;
};

inline ShownPage shownPage(LayoutEngine& engine)
{
    ShownPage s;
    s.page = engine.currentPage();
    s.start = engine.currentPageStart();
    s.nextStart = engine.nextPageStart();
    if (PageSlot* slot = engine.currentSlot())
        s.words = readPageWords(*slot);
    return s;
}

// Pages forward from page 1 to the end, each page read by read; at most
// limit pages.
template <class Read>
auto pagesThrough(LayoutEngine& engine, int32_t limit, Read read)
{
    std::vector<decltype(read(std::declval<PageSlot&>()))> pages;
    if (!engine.goToPage(1))
        return pages;
    for (int32_t n = 0; n < limit; ++n) {
        if (!engine.refreshPage(0) || !engine.currentSlot())
            break;
        pages.push_back(read(*engine.currentSlot()));
        if (!engine.goToPage(engine.currentPage() + 1))
            break;
    }
    return pages;
}

inline std::vector<PageWords> pageWordsThrough(LayoutEngine& engine, int32_t limit = 2000)
{
    return pagesThrough(engine, limit, readPageWords);
}

// The words of the pages in order, a word cut at a page end joined again.
// Any page kind with words and endsInWord will do.
template <class Page>
std::vector<std::string> wordsOfPages(const std::vector<Page>& pages)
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

} // namespace engine::testing
