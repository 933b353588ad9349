// Fuzz target of the text search over an in-memory document: the first byte
// picks the block size, the second the options and the pattern length; the
// pattern follows, then the text. Forward hits must rise and stay inside
// the text, backward hits must fall. Forward hits may not depend on the
// block size. Backward steps scan each block from its start, so overlapping
// occurrences, and for mark-up the parse of a damaged text from the tag
// before a block, depend on where blocks begin: backward hits are compared
// only for the plain engine and a pattern that cannot overlap itself, where
// its hits are also exactly std::search's.
#include "reader/engine/search/MarkupSearchEngine.h"
#include "reader/engine/search/PlainTextSearchEngine.h"
#include "reader/engine/tests/support/InMemorySource.h"
#include "reader/engine/tests/support/SearchSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace engine;

namespace {

struct Options {
    bool markup;
    bool whole;
    bool fold;
};

std::vector<uint32_t> run(const std::string& text, const std::string& pattern, uint32_t blockSize, Options o)
{
    testing::InMemorySource source(text, blockSize);
    std::unique_ptr<TextSearchEngine> engine = testing::makeSearchEngine(o.markup);
    engine->attach(&source);
    foundation::ByteString p(pattern.data(), uint32_t(pattern.size()));
    std::vector<uint32_t> out;
    uint32_t start = 0, limit = SEARCH_NO_LIMIT, hit = 0, previous = 0;
    int32_t direction = SEARCH_FROM_START;
    for (size_t n = 0; n < text.size() + 1 && engine->find(p, start, limit, hit, o.fold, o.whole, direction); ++n) {
        if (hit < previous || start <= hit || start > text.size())
            abort();
        previous = hit;
        out.push_back(hit);
        out.push_back(start);
    }
    out.push_back(0xFFFFFFFFu);
    limit = 0;
    direction = SEARCH_FROM_END;
    uint32_t above = uint32_t(text.size()) + 1;
    for (size_t n = 0; n < text.size() + 1 && engine->find(p, start, limit, hit, o.fold, o.whole, direction); ++n) {
        if (hit >= above || limit != hit)
            abort();
        above = hit;
        out.push_back(hit);
    }
    if (source.held() != 0 || source.badReleases() != 0)
        abort();
    return out;
}


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint32_t blockSize = 1 + data[0] % 64;
    Options o{bool(data[1] & 1), bool(data[1] & 2), bool(data[1] & 4)};
    size_t length = std::min<size_t>(1 + (data[1] >> 3) % 8, size - 2);
    std::string pattern(reinterpret_cast<const char*>(data + 2), length);
    std::string text(reinterpret_cast<const char*>(data + 2 + length), size - 2 - length);
    std::vector<uint32_t> hits = run(text, pattern, blockSize, o);
    std::vector<uint32_t> whole = run(text, pattern, uint32_t(text.size()) + 1, o);
    bool nonOverlapping = !pattern.empty() && testing::borderFree(pattern, o.fold);
    if (!nonOverlapping || o.markup) {
        hits.erase(std::find(hits.begin(), hits.end(), 0xFFFFFFFFu), hits.end());
        whole.erase(std::find(whole.begin(), whole.end(), 0xFFFFFFFFu), whole.end());
    }
    if (hits != whole)
        abort();
    if (!o.markup && !o.whole && !o.fold && nonOverlapping) {
        std::vector<uint32_t> expected;
        for (auto it = text.begin();;) {
            it = std::search(it, text.end(), pattern.begin(), pattern.end());
            if (it == text.end())
                break;
            uint32_t at = uint32_t(it - text.begin());
            expected.push_back(at);
            expected.push_back(at + uint32_t(pattern.size()));
            it += long(pattern.size());
        }
        expected.push_back(0xFFFFFFFFu);
        for (size_t i = expected.size() - 1; i >= 2; i -= 2)
            expected.push_back(expected[i - 2]);
        if (hits != expected)
            abort();
    }
    return 0;
}
