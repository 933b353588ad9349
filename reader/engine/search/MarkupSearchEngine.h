// The search engine of mark-up documents: a parser of its own reads the
// text and blank tokens (references decoded, a run of blanks counting as one
// " "), skips the elements a page never shows, and the pattern is matched
// against that text, each byte carrying the position of its token start
// plus its index. Tags, comments and scripts are never matched.
#pragma once

#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/search/TextSearchEngine.h"

namespace engine {

class MarkupSearchEngine final : public TextSearchEngine {
public:
    // The progress callback is asked every this many tokens.
    static constexpr uint32_t PROGRESS_TOKENS = 200;

    void attach(DocumentSource* document) override;
    bool searchRange(const foundation::ByteString& pattern, uint32_t from, uint32_t to, uint32_t& start,
                     uint32_t& end, bool wholeWords, bool foldCase) override;

private:
    bool startParser(uint32_t from);
    uint32_t tagBoundaryBefore(uint32_t from);

    MarkupParser parser_;
    WordScan scan_;
};

} // namespace engine
