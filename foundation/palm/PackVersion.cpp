// Packing a version into its two-byte field.
#include "foundation/palm/PackVersion.h"

#include "foundation/core/Endian.h"

#include <cmath>

namespace foundation {

namespace {

// The low 8 bits of an integral double of any size (a plain conversion to
// an integer is undefined past its range).
uint8_t low8(double integral)
{
    double r = std::fmod(integral, 256.0);
    if (r < 0)
        r += 256.0;
    return static_cast<uint8_t>(r);
}

} // namespace

void packVersion(double version, uint16_t* field)
{
    if (!field)
        return;
    if (!std::isfinite(version)) {
        *field = 0;
        return;
    }
    const double whole = std::trunc(version);
    // 2.3 is stored as 2.2999...: without the tolerance its tenths digit
    // would truncate to 2.
    double tenths = (version - whole) * 10.0;
    tenths = std::trunc(tenths + (tenths < 0 ? -1e-9 : 1e-9));
    tenths = std::fmax(-9.0, std::fmin(9.0, tenths));
    // The little-endian field: integer part in the second byte.
    auto* bytes = reinterpret_cast<uint8_t*>(field);
    bytes[0] = low8(tenths);
    bytes[1] = low8(whole);
}

uint16_t packedVersion(double version)
{
    uint16_t field = 0;
    packVersion(version, &field);
    return readU16LE(reinterpret_cast<const uint8_t*>(&field));
}

} // namespace foundation
