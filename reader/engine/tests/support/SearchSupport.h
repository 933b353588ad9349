// What the text search tests and fuzz target share: an engine of either
// kind, and whether a pattern's occurrences can overlap.
#pragma once

#include "reader/engine/search/MarkupSearchEngine.h"
#include "reader/engine/search/PlainTextSearchEngine.h"

#include <memory>
#include <string>

namespace engine::testing {

inline std::unique_ptr<TextSearchEngine> makeSearchEngine(bool markup)
{
    if (markup)
        return std::make_unique<MarkupSearchEngine>();
    return std::make_unique<PlainTextSearchEngine>();
}

// True when no proper prefix of the pattern (as compared: folded when
// folding) is also its suffix, so that its occurrences never overlap and
// every scan finds all of them.
inline bool borderFree(std::string p, bool fold)
{
    if (fold)
        for (auto& c : p)
            c = char(foldByte(uint8_t(c)));
    for (size_t k = 1; k < p.size(); ++k)
        if (p.compare(0, k, p, p.size() - k, k) == 0)
            return false;
    return true;
}

} // namespace engine::testing
