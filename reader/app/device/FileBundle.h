// The body of the reader's title files: the bytes of several files one
// after another with a table of their sizes and places at the end, which
// the handheld reads from the back. Numbers are 24-bit little-endian.
//
//   file data   the files in reverse order (the last one first)
//   table       per file i: u24 size, u24 offset = -(6n + sizes of 0..i)
//   trailer     u24 n, u24 n, u24 offset of the table = -6n
//
// Offsets are two's complement and counted from the start of the trailer.
#pragma once

#include "foundation/core/Memory.h"
#include "foundation/text/String.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace reader {

inline constexpr uint32_t FILE_BUNDLE_ENTRY = 6;
inline constexpr uint32_t FILE_BUNDLE_TRAILER = 9;
// The farthest a negative 24-bit offset reaches back.
inline constexpr uint32_t FILE_BUNDLE_REACH = 0x800000;

struct FreeBundleBytes {
    void operator()(uint8_t* block) const { foundation::freeBytes(block); }
};
using FileBundleBytes = std::unique_ptr<uint8_t[], FreeBundleBytes>;

// The bundle of the files in the order given, with its total size and the
// position of its trailer. A missing file shows the "File missing" box with
// its path and gives null; so does a file that cannot be read whole, a
// bundle whose offsets do not fit in 24 bits, or a lack of memory.
FileBundleBytes buildFileBundle(const std::vector<foundation::String>& paths, uint32_t& totalSize,
    uint32_t& trailerPosition);

} // namespace reader
