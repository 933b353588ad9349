// Versions packed into the two bytes of a title record's field.
#include "foundation/palm/PackVersion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace foundation;

TEST(PackVersion, Bytes)
{
    const struct {
        double version;
        uint8_t first, second; // the field's bytes in memory order
    } cases[] = {
        {1.0, 0x00, 0x01},
        {1.1, 0x01, 0x01},
        {0.0, 0x00, 0x00},
        {1.19, 0x01, 0x01},  // truncated, not rounded
        {1.99, 0x09, 0x01},
        {2.3, 0x03, 0x02},   // stored as 2.2999...
        {4.6, 0x06, 0x04},   // stored as 4.5999...
        {12.7, 0x07, 0x0C},
        {255.9, 0x09, 0xFF},
        {256.5, 0x05, 0x00}, // low 8 bits of the integer part
        {300.2, 0x02, 0x2C},
        {-1.5, 0xFB, 0xFF},  // toward zero: -1 and -5
        {-0.3, 0xFD, 0x00},
        {1e300, 0x00, 0x00}, // far past any integer: no undefined conversion
        {std::numeric_limits<double>::quiet_NaN(), 0x00, 0x00},
        {std::numeric_limits<double>::infinity(), 0x00, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        uint16_t field = 0xABCD;
        packVersion(c.version, &field);
        const auto* b = reinterpret_cast<const uint8_t*>(&field);
        EXPECT_EQ(b[0], c.first);
        EXPECT_EQ(b[1], c.second);
        EXPECT_EQ(packedVersion(c.version), uint16_t(c.second << 8 | c.first));
    }
    packVersion(1.0, nullptr); // nothing to write to
}
