// Cutting a word that does not fit the line: at an explicit hyphen, between
// syllables, or (for a word wider than a line) after the last character
// that fits. The cut splits the word's text run in the display list and
// usually adds a hyphen control whose argument is the hyphen's width.
#pragma once

#include "reader/engine/page/DisplayList.h"
#include "reader/engine/layout/CharMetrics.h"

#include <functional>

namespace foundation {
class Canvas;
}

namespace engine {

struct WordCutContext {
    foundation::Canvas& canvas;
    int32_t codePage = 1252;
    // Sets the canvas font for a style item (its size and font index are
    // the engine's to resolve).
    std::function<void(const StyleChange&)> applyStyle;
};

// Measures a run as far as room needs: a run of many bytes is measured by
// growing prefixes of whole characters until one is wider than room, and
// keeps that width (at most its own), so that a word far longer than the
// line costs about a line to find too wide. Short runs are measured whole.
int32_t measureRunWithin(foundation::Canvas& canvas, int32_t codePage, TextRun& run, int32_t room);

// Walks the word's items from wordStart to wordEnd, applying its style
// changes, into one entry per character, stopping a little past room (see
// CharMetricsList::LOOKAHEAD); false when a lead byte lacks its trail byte.
bool collectWord(WordCutContext& context, const DisplayListCursor& wordStart, const DisplayListCursor& wordEnd,
                 CharMetricsList& out, int32_t room = INT32_MAX);

// Cuts the word so that its first part and a hyphen fit into remaining,
// which is then reduced by both. lineEnd (when given) is the cursor after
// the first part and its hyphen; styleAtCut the style in force there.
bool hyphenateWord(WordCutContext& context, int32_t mode, const DisplayListCursor& wordStart,
                   const DisplayListCursor& wordEnd, int32_t& remaining, const StyleChange& style,
                   StyleChange& styleAtCut, DisplayListCursor* lineEnd = nullptr);

// Cuts a word wider than the line after the last character that fits with
// a hyphen; false when not even the first one does. cursor comes in at the
// word's end and goes out where the line ends. On a line that must take
// something (an empty one) the characters that fit without the hyphen are
// placed without it, and at least the first one, wider or not.
bool breakLongWord(WordCutContext& context, int32_t mode, const DisplayListCursor& wordStart,
                   DisplayListCursor& cursor, int32_t& remaining, const StyleChange& style, StyleChange& styleAtCut,
                   bool mustPlace = false);

// A word wider than the line: hyphenateWord, else breakLongWord, with the
// word read once. cursor comes in at the word's end and goes out where the
// line ends.
bool cutWideWord(WordCutContext& context, int32_t mode, const DisplayListCursor& wordStart,
                 DisplayListCursor& cursor, int32_t& remaining, const StyleChange& style, StyleChange& styleAtCut,
                 bool mustPlace = false);

} // namespace engine
