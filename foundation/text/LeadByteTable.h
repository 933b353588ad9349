// How many trail bytes follow each byte value of a multi-byte code page; the
// mark-up tokenizer steps over characters with it.
#pragma once

#include <cstdint>

namespace foundation {

class LeadByteTable {
public:
    explicit LeadByteTable(int32_t codePage = -1) { setCodePage(codePage); }

    // Fills the table for 932, 936, 950 and 65001; every other page (and -1)
    // gives a table of single bytes.
    void setCodePage(int32_t codePage);

    int32_t codePage() const { return codePage_; }
    // 0 = single byte, else the number of trail bytes (at most 3).
    int32_t trailBytes(uint8_t byte) const { return (counts_[byte >> 2] >> ((byte & 3) * 2)) & 3; }

private:
    void setRange(int first, int last, int trail);

    int32_t codePage_ = -1;
    uint8_t counts_[64] = {}; // 256 two-bit counts, four per byte
};

} // namespace foundation
