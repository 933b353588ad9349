/*
 * Draws sixteen random bytes, stamps the version and variant bits into them and reads the first
 * three fields big-endian, so that guidText prints the bytes in the order they were drawn.
 */
#include "platform/system/Guid.h"

#include "platform/system/ByteOrder.h"

#include <cerrno>
#include <cstdio>
#include <sys/random.h>

namespace platform {

bool createGuid(Guid& out)
{
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may be interrupted by a signal or deliver fewer bytes than asked, so each
        // round goes on at got.
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80); // variant 10xx
    Guid g;
    g.data1 = readU32BE(bytes);
    g.data2 = readU16BE(bytes + 4);
    g.data3 = readU16BE(bytes + 6);
    for (int i = 0; i < 8; ++i)
        g.data4[i] = bytes[8 + i];
    out = g;
    return true;
}

std::string guidText(const Guid& g)
{
    // 38 characters and the terminating NUL that snprintf writes.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.data1),
                  unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return std::string(text, 38);
}

} // namespace platform
