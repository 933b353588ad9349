// The first version of the inflater, a byte at a time through a ring
// window, kept as the reference of the differential tests: the same
// source, the same output, the same chunks asked for and the same texts.
#pragma once

#include "feedloom/core/Inflater.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace feedloomtest {

class ReferenceInflater {
public:
    using Source = feedloom::Inflater::Source;

    ReferenceInflater();
    ~ReferenceInflater();
    ReferenceInflater(const ReferenceInflater&) = delete;
    ReferenceInflater& operator=(const ReferenceInflater&) = delete;

    // Clears the window and checksum, reads the zlib header and the first
    // block header from data (and the source after it).
    void start(Source& source, const uint8_t* data, size_t length);
    // The next n bytes of output.
    void read(uint8_t* out, size_t n);
    // After the last byte: the open block and any further ones must end
    // there, then the Adler-32 must match.
    void finish();

    struct State; // private, in the .cpp

private:
    std::unique_ptr<State> s_;
};

} // namespace feedloomtest
