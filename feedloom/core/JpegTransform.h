// The JPEG decoder's inverse DCT: a scaled integer transform whose results
// are fixed by its 64-bit reference form (6-bit constants, values at 4096
// per sample level, each product floored). The vector form computes the
// same numbers in 32-bit lanes wherever the block's values are known to fit
// and leaves every other block to the reference form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace feedloom::jpeg {

// Coefficients are kept column by column: position u * 8 + v holds the one
// of horizontal frequency u and vertical frequency v, the order in which
// the vector form takes them.

// A quantisation table made ready for the transform.
struct DequantTable {
    int32_t scaled[64] = {}; // row by row (v * 8 + u): value times a(u) a(v) / 8, at 4096 per level
    // Column by column, as the coefficients: scaled = high * 32768 + low.
    int16_t low[64] = {};
    int16_t high[64] = {};
    // Column by column: the largest coefficient magnitude whose dequantised
    // value keeps every intermediate within 32 bits.
    int16_t limit[64] = {};
    bool anyHigh = false;

    void prepare(const uint8_t* zigzagValues, const uint8_t* zigzag);
};

// Dequantises the 64 coefficients (column by column) and writes the 8 x 8
// samples, rows stride apart.
void inverseDct(const int16_t* coef, const DequantTable& table, uint8_t* out, size_t stride);

// The same for a block known to hold an AC coefficient (it gives the same
// samples for one that does not, only slower).
void inverseDctWithAc(const int16_t* coef, const DequantTable& table, uint8_t* out, size_t stride);

// A block whose coefficients other than the DC are all zero: one level.
void fillDcBlock(int16_t dc, const DequantTable& table, uint8_t* out, size_t stride);

// The same through the 64-bit reference form only.
void inverseDctReference(const int16_t* coef, const DequantTable& table, uint8_t* out, size_t stride);

} // namespace feedloom::jpeg
