// Mark-up of a generated book whose pages are each a heading ("Page n")
// and a paragraph of words, ended by a page break, for tests that select,
// annotate and draw on known pages.
#pragma once

#include <cstdint>
#include <string>

namespace readerapptest {

// pageStarts, when given, receives the text position of each page's
// heading at index 1 to pages.
inline std::string wordPagesMarkup(int pages, uint32_t* pageStarts = nullptr)
{
    std::string markup = "<html><body>";
    for (int page = 1; page <= pages; ++page) {
        if (pageStarts)
            pageStarts[page] = uint32_t(markup.size());
        markup += "<h1>Page " + std::to_string(page) + "</h1><p>";
        for (int i = 0; i < 20; ++i)
            markup += "words of page " + std::to_string(page) + " ";
        markup += "</p>";
        if (page < pages)
            markup += "<ktq:pagebreak>";
    }
    return markup + "</body></html>";
}

} // namespace readerapptest
