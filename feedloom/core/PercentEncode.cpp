/*
 * Builds the result in a new string, byte by byte. Bytes are read as unsigned, so 0xE9 picks hex
 * digits 14 and 9 and becomes "%E9"; empty input gives an empty string.
 */
#include "feedloom/core/PercentEncode.h"

namespace feedloom {

std::string percentEncode(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

} // namespace feedloom
