// Fuzz target of the PNG decoder's inflater against its first version,
// kept in the tests: the first byte picks how the stream is cut into
// chunks, the second the sizes of the reads, the next two how many bytes
// are read in all; the rest is the stream. Both must give the same bytes,
// ask for the same chunks by each read and stop on the same text.
#include "feedloom/core/Inflater.h"
#include "feedloom/core/tests/support/InflateRun.h"
#include "feedloom/core/tests/support/ReferenceInflater.h"

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace feedloomtest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 16))
        return 0;
    static const std::vector<std::vector<size_t>> CHUNKS = {{size_t(1) << 20}, {1}, {2, 0, 5}, {7}, {8}, {9}, {13, 1}, {64}};
    static const std::vector<std::vector<size_t>> READS = {{size_t(1) << 20}, {1}, {3, 1}, {7, 300}, {4097}, {40000}, {31}, {258, 2}};
    const std::vector<size_t>& chunkSizes = CHUNKS[data[0] % CHUNKS.size()];
    const std::vector<size_t>& readSizes = READS[data[1] % READS.size()];
    // Up to 4 MB, enough to slide the output buffer many times.
    const size_t total = (size_t(data[2]) << 8 | data[3]) * 64;
    const std::string stream(reinterpret_cast<const char*>(data + 4), size - 4);
    const std::vector<std::string> chunks = cutIntoChunks(stream, chunkSizes);
    const InflateRun run = inflateInPieces<feedloom::Inflater>(chunks, total, readSizes);
    const InflateRun reference = inflateInPieces<ReferenceInflater>(chunks, total, readSizes);
    fuzzing::check(run.error == reference.error);
    fuzzing::check(run.chunksAfterRead == reference.chunksAfterRead);
    fuzzing::check(run.output == reference.output);
    return 0;
}
