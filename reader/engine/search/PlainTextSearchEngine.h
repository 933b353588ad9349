// The search engine of plain-text documents: the pattern is matched against
// the raw bytes of the document's text blocks.
#pragma once

#include "reader/engine/search/TextSearchEngine.h"

namespace engine {

class PlainTextSearchEngine final : public TextSearchEngine {
public:
    bool searchRange(const foundation::ByteString& pattern, uint32_t from, uint32_t to, uint32_t& start,
                     uint32_t& end, bool wholeWords, bool foldCase) override;

private:
    WordScan scan_;
};

} // namespace engine
