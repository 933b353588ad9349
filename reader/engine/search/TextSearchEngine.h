// Finding a pattern in the text of an open document: forward from a
// position, backward before one, optionally folding case and matching whole
// words only. An engine is made for each document; the plain engine matches
// the document's raw bytes, the mark-up engine only the text a page shows.
#pragma once

#include "foundation/text/ByteString.h"
#include "reader/engine/search/SearchMatcher.h"

#include <cstdint>

namespace engine {

class DocumentSource;

// Asked now and then with the amount searched so far; false stops the search.
class SearchProgress {
public:
    virtual ~SearchProgress();
    virtual bool searched(uint32_t amount) = 0;
};

// Direction states kept by the caller between searches.
constexpr int32_t SEARCH_FROM_START = 0;
constexpr int32_t SEARCH_BACKWARD = 1;
constexpr int32_t SEARCH_FORWARD = 2;
constexpr int32_t SEARCH_FROM_END = 3;

// The limit the search dialog passes for "no limit".
constexpr uint32_t SEARCH_NO_LIMIT = 0xFFFFFFFFu;

inline bool isForwardSearch(int32_t direction)
{
    return direction == SEARCH_FROM_START || direction == SEARCH_FORWARD;
}

class TextSearchEngine {
public:
    TextSearchEngine();
    virtual ~TextSearchEngine();
    TextSearchEngine(const TextSearchEngine&) = delete;
    TextSearchEngine& operator=(const TextSearchEngine&) = delete;

    virtual void attach(DocumentSource* document);
    // The first match starting in [from, to): its start and the position
    // after it (which may lie past to).
    virtual bool searchRange(const foundation::ByteString& pattern, uint32_t from, uint32_t to, uint32_t& start,
                             uint32_t& end, bool wholeWords, bool foldCase) = 0;

    // Forward directions search [start, limit) (from 0 for direction 0) and
    // move start to the hit's end; backward ones search before limit and
    // move limit to the hit's start. A hit turns 0 into 2 and 3 into 1;
    // nothing found leaves every argument as it was.
    bool find(const foundation::ByteString& pattern, uint32_t& start, uint32_t& limit, uint32_t& hit, bool foldCase,
              bool wholeWords, int32_t& direction);

    void setProgress(SearchProgress* progress) { progress_ = progress; }
    DocumentSource* document() const { return document_; }

protected:
    // False when the callback refuses to go on.
    bool keepGoing(uint32_t searched);
    // The document's text length, or the limit when it is smaller.
    uint32_t clampLimit(uint32_t limit);

    DocumentSource* document_ = nullptr;
    SearchProgress* progress_ = nullptr;

private:
    bool findBackward(const foundation::ByteString& pattern, uint32_t limit, bool foldCase, bool wholeWords,
                      uint32_t& hit);
};

// Word matching over a stream of bytes, shared by the engines. Without whole
// words every match is a hit at once. With whole words only bytes inside
// words reach the matcher, a match must start a word (the matcher runs
// without restart and is reset at each separator) and becomes a hit only
// when a separator or the end of the range follows it.
class WordScan {
public:
    enum Result { NONE, MATCHED, HIT };

    // utf8: the text is in code page 65001, folded by whole characters.
    bool begin(const foundation::ByteString& pattern, bool foldCase, bool withPositions, bool wholeWords,
               bool utf8 = false);
    // A byte before the range: tells only whether the range starts a word.
    void before(uint8_t byte);
    // MATCHED: this byte completes a match whose start is set (a hit at
    // once without whole words). HIT: this separator confirms the match
    // before it.
    Result feed(uint8_t byte, uint32_t position, uint32_t& start);
    // At the range end: whether a match waits for confirmation.
    bool pending() const { return pending_; }
    // Whether a match that started inside the range may still complete, so
    // the bytes after the range end are still needed.
    bool busy() const { return pending_ || matcher_.matchedLength() > 0 || matcher_.holding(); }
    bool wholeWords() const { return wholeWords_; }
    // Bytes that cannot start a match leave an empty matcher empty: without
    // whole words they may be skipped while nothing is under way.
    bool canSkip() const { return !wholeWords_ && !busy(); }
    // The first index in [i, stop) whose byte may start a match, or stop.
    uint32_t nextCandidate(const uint8_t* bytes, uint32_t i, uint32_t stop) const;
    // Like nextCandidate, but a candidate whose whole pattern lies before
    // available is compared at once and passed over when it differs: the
    // index returned holds a match, or one that goes past available, or is
    // stop. Only for use while canSkip().
    uint32_t nextStart(const uint8_t* bytes, uint32_t i, uint32_t stop, uint32_t available) const;
    uint32_t patternLength() const { return matcher_.patternLength(); }
    // Content bytes that cannot start a match and make only text or blank
    // tokens (all but '<' and '&'): a mark-up search may pass over them while
    // canSkip(). None when the pattern does not start with an ASCII letter
    // or digit, for which a blank or a reference might stand.
    const bool* skippable() const { return skippable_; }
    bool skipsContent() const { return skipsContent_; }
    // Bytes that fold to the pattern's first byte.
    const bool* startsMatch() const { return startsMatch_; }
    bool foldCase() const { return foldCase_; }
    // Folding UTF-8 text: a byte from 0x80 up folds only with its neighbour.
    bool foldsCharacters() const { return foldCase_ && utf8_; }
    const uint8_t* patternBytes() const { return matcher_.patternBytes(); }

    static bool isSeparator(uint8_t byte);

private:
    // Whether the text at bytes (n bytes at least) folds to the pattern.
    bool matchesAt(const uint8_t* bytes) const;

    SearchMatcher matcher_;
    bool wholeWords_ = false;
    bool foldCase_ = false;
    bool utf8_ = false;
    uint8_t first_ = 0; // the pattern's first byte, folded when folding
    bool startsMatch_[256] = {}; // bytes that fold to first_
    // Folded candidates are found 16 at a time by their first two bytes:
    // each row holds a byte that folds to the pattern's first (second) byte.
    static constexpr int PAIR_VARIANTS = 3;
    alignas(16) uint8_t firstSplat_[PAIR_VARIANTS][16] = {};
    alignas(16) uint8_t secondSplat_[PAIR_VARIANTS][16] = {};
    bool pairSearch_ = false;
    bool skippable_[256] = {};
    bool skipsContent_ = false;
    bool pending_ = false;
    bool blocked_ = false; // inside a word that cannot match any more
};

} // namespace engine
