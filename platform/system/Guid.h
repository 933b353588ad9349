// Globally unique identifiers as the registry and the programs' installation
// identifiers hold them: random ones (version 4) from the system's random
// source, written in the usual braced form.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    bool operator==(const Guid&) const = default;
};

// A new random GUID (version 4, variant 10xx). False, leaving out as it
// was, when the system's random source gives nothing: such an identifier
// must never be guessable, so there is no weaker fallback.
bool createGuid(Guid& out);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": 38 characters, upper-case
// hexadecimal, data1 to data3 as numbers, data4 byte by byte.
std::string guidText(const Guid& guid);

} // namespace platform
