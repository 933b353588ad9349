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

// A book of tables made from a seed: each table has its number of rows,
// up to four columns, cells of a few words or of many (rows taller than a
// page), now and then a border, a column span or a row span, and
// paragraphs before and after it; the words in reading order.
struct GeneratedTableOptions {
    uint32_t seed = 1;
    uint32_t tables = 1;
    uint32_t rows = 10;
    bool borders = false;
    bool spans = false;
    uint32_t tallCells = 0; // one cell in this many holds a few hundred words (0: none)
};

inline GeneratedBook generateTableBook(const GeneratedTableOptions& o)
{
    static const char* const VOCABULARY[] = {"lock", "mile", "mill", "towpath", "barge", "water", "bridge",
                                             "heron", "reed",  "gate", "stone", "quay",    "rope",  "boat"};
    constexpr uint32_t VOCABULARY_SIZE = sizeof VOCABULARY / sizeof VOCABULARY[0];
    uint32_t state = o.seed * 2246822519u + 7;
    auto next = [&state](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    GeneratedBook book;
    uint32_t counter = 0;
    auto addWords = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            std::string w = VOCABULARY[next(VOCABULARY_SIZE)] + std::to_string(++counter % 97);
            if (i)
                book.markup += ' ';
            book.markup += w;
            book.words.push_back(w);
        }
    };
    book.markup = "<html><head><title>Tables</title></head><body>";
    for (uint32_t t = 0; t < o.tables; ++t) {
        if (next(3)) {
            book.markup += "<p>";
            addWords(3 + next(30));
            book.markup += "</p>";
        }
        const uint32_t columns = 1 + next(4);
        book.markup += o.borders && next(2) ? "<table border=\"" + std::to_string(1 + next(3)) + "\">" : "<table>";
        // Grid slots taken by a row span from the row above.
        std::vector<uint32_t> spanned(columns, 0);
        for (uint32_t r = 0; r < o.rows; ++r) {
            book.markup += "<tr>";
            for (uint32_t c = 0; c < columns;) {
                if (spanned[c]) {
                    --spanned[c];
                    ++c;
                    continue;
                }
                std::string attributes;
                uint32_t span = 1;
                if (o.spans && c + 1 < columns && !spanned[c + 1] && next(5) == 0) {
                    span = 2;
                    attributes += " colspan=2";
                }
                if (o.spans && r + 1 < o.rows && next(6) == 0) {
                    attributes += " rowspan=2";
                    for (uint32_t k = c; k < c + span; ++k)
                        spanned[k] = 1;
                }
                book.markup += "<td" + attributes + ">";
                addWords(o.tallCells && next(o.tallCells) == 0 ? 200 + next(300) : 1 + next(12));
                book.markup += "</td>";
                c += span;
            }
            book.markup += "</tr>";
        }
        book.markup += "</table>";
        if (next(2)) {
            book.markup += "<p>";
            addWords(2 + next(20));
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
