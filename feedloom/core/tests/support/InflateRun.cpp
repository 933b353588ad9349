/*
 * Slices a stream into pieces whose sizes cycle through a list, giving one empty chunk for an
 * empty stream.
 */
#include "feedloom/core/tests/support/InflateRun.h"

namespace feedloomtest {

// The list of sizes must not be empty: the index is taken modulo its length.
std::vector<std::string> cutIntoChunks(const std::string& stream, const std::vector<size_t>& sizes)
{
    std::vector<std::string> chunks;
    size_t at = 0;
    for (size_t i = 0; at < stream.size() || chunks.empty(); ++i) {
        const size_t n = std::min(stream.size() - at, sizes[i % sizes.size()]);
        chunks.push_back(stream.substr(at, n));
        at += n;
        // Sizes of nothing alone would never end.
        if (i > sizes.size() && at == 0)
            break;
    }
    return chunks;
}

} // namespace feedloomtest
