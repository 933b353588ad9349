// Runs an inflater over a stream cut into chunks and read in pieces of the
// given sizes, as the PNG decoder does, and records what it did: the bytes
// read, how many chunks it had asked for after each read, and the text it
// stopped on. Two inflaters that agree on the record behave the same for
// the decoder.
#pragma once

#include "feedloom/core/PngDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace feedloomtest {

struct InflateRun {
    std::string output;
    std::vector<size_t> chunksAfterRead;
    // "" when finish() passed.
    std::string error;

    bool operator==(const InflateRun&) const = default;
};

// The first chunk goes to start(); a source out of chunks throws as the
// decoder's does at the end of the file.
template <class AnInflater>
InflateRun inflateInPieces(const std::vector<std::string>& chunks, size_t total, const std::vector<size_t>& readSizes)
{
    struct Chunks final : AnInflater::Source {
        const std::vector<std::string>& list;
        size_t next = 1;
        explicit Chunks(const std::vector<std::string>& l) : list(l) {}
        void more(const uint8_t*& data, size_t& length) override
        {
            if (next >= list.size())
                throw feedloom::EPngError("Fin de fichier inattendue");
            data = reinterpret_cast<const uint8_t*>(list[next].data());
            length = list[next].size();
            ++next;
        }
    } source(chunks);
    InflateRun run;
    AnInflater inflater;
    run.output.reserve(total);
    // What a read that fails leaves in its piece is nobody's to use.
    size_t done = 0;
    try {
        const std::string first = chunks.empty() ? std::string() : chunks[0];
        inflater.start(source, reinterpret_cast<const uint8_t*>(first.data()), first.size());
        for (size_t i = 0; run.output.size() < total; ++i) {
            const size_t n = std::min(total - run.output.size(), std::max<size_t>(1, readSizes[i % readSizes.size()]));
            run.output.resize(done + n);
            inflater.read(reinterpret_cast<uint8_t*>(run.output.data() + done), n);
            done += n;
            run.chunksAfterRead.push_back(source.next);
        }
        inflater.finish();
    } catch (const feedloom::EPngError& e) {
        run.error = e.what();
        run.output.resize(done);
    }
    run.chunksAfterRead.push_back(source.next);
    return run;
}

// The stream cut into pieces of the given sizes (cycled; 0 makes an empty chunk).
std::vector<std::string> cutIntoChunks(const std::string& stream, const std::vector<size_t>& sizes);

} // namespace feedloomtest
