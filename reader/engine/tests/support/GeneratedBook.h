// Mark-up books made from a seed: paragraphs of words, headings, lists,
// pictures, very long words and page breaks in a repeatable order, with
// the words a reader would see, in order, for comparing with what pages
// show.
#pragma once

#include "reader/engine/tests/support/BookBuilder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace engine::testing {

struct GeneratedBookOptions {
    uint32_t seed = 1;
    uint32_t paragraphs = 40;
    bool headings = true;
    bool lists = true;
    bool pictures = false; // IMG tags naming picture records 1 and up
    bool longWords = true; // words longer than any line
    bool pageBreaks = true;
};

struct GeneratedBook {
    std::string markup;
    std::vector<std::string> words; // the visible words in reading order
};

inline GeneratedBook generateBook(const GeneratedBookOptions& o)
{
    static const char* const VOCABULARY[] = {
        "the",   "reader", "turned", "another", "page",  "while",       "rain",     "fell",    "remarkable",
        "quiet", "of",     "an",     "evening", "lamp",  "establishment", "garden", "hyphen-ated", "window",
        "a",     "story",  "began",  "again",   "with",  "characters",  "walking",  "slowly",  "towards",
    };
    constexpr uint32_t VOCABULARY_SIZE = sizeof VOCABULARY / sizeof VOCABULARY[0];
    uint32_t state = o.seed * 2654435761u + 1;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    GeneratedBook book;
    auto addWords = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            std::string w;
            if (o.longWords && next(60) == 0)
                w = std::string(40 + next(80), static_cast<char>('a' + next(26)));
            else
                w = VOCABULARY[next(VOCABULARY_SIZE)];
            if (i)
                book.markup += ' ';
            book.markup += w;
            book.words.push_back(w);
        }
    };
    book.markup = "<html><head><title>Generated</title></head><body>";
    uint32_t picture = 1;
    for (uint32_t p = 0; p < o.paragraphs; ++p) {
        const uint32_t kind = next(10);
        if (o.headings && kind == 0) {
            book.markup += "<h2>";
            addWords(1 + next(5));
            book.markup += "</h2>";
        } else if (o.lists && kind == 1) {
            book.markup += "<ul>";
            for (uint32_t i = 0, n = 1 + next(4); i < n; ++i) {
                book.markup += "<li>";
                addWords(1 + next(8));
                book.markup += "</li>";
            }
            book.markup += "</ul>";
        } else if (o.pictures && kind == 2) {
            book.markup += "<p><img recindex=\"" + std::to_string(picture++) + "\"></p>";
        } else if (o.pageBreaks && kind == 3) {
            book.markup += "<ktq:pagebreak>";
        } else {
            book.markup += "<p>";
            addWords(5 + next(60));
            book.markup += "</p>";
        }
    }
    book.markup += "</body></html>";
    return book;
}

// The generated book as a stored mark-up book.
inline BookSpec generatedBookSpec(const GeneratedBook& book, uint32_t pictures = 0)
{
    BookSpec spec;
    spec.text = book.markup;
    spec.pictures = pictures;
    return spec;
}

} // namespace engine::testing
