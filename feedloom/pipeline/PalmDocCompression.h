// The PalmDOC text-record code of the books this program writes: a greedy
// LZ77 encoder whose choices are fixed (earliest match in a 2047-byte window,
// lengths 3 to 10, never taking in the record's last byte, space pairing,
// escaped bytes merged into runs of up to 8), so a record always compresses
// to the same bytes; the matching decoder and the LF to CR LF expansion that
// reading a PalmDOC book as a source needs.
#pragma once

#include <cstdint>
#include <vector>

namespace feedloom {

// One record's bytes. Each operation below replaces them with a new buffer.
struct RecordBuffer {
    std::vector<uint8_t> bytes;

    uint32_t length() const { return static_cast<uint32_t>(bytes.size()); }
    const uint8_t* data() const { return bytes.data(); }
    void assign(const void* data, uint32_t length)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.assign(p, p + length);
    }
};

// Compresses in place; the new length.
uint32_t palmDocCompress(RecordBuffer& buffer);
// Decodes one record in place; the decoded length. Malformed input (a copy
// reaching before the start of the output, a code cut by the end) ends the
// decoding there, keeping what was decoded before it.
uint32_t palmDocExpand(RecordBuffer& buffer);
// Every LF becomes CR LF; the new length.
uint32_t expandLineEnds(RecordBuffer& buffer);

} // namespace feedloom
