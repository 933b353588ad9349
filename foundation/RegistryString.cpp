// Registry text values: a size pass, then the bytes.
#include "foundation/RegistryString.h"

#include <string_view>
#include <vector>

namespace foundation {

bool readRegistryString(const platform::RegistryKey& key, const char* valueName, String& out)
{
    const std::string_view name(valueName ? valueName : "");
    uint32_t type = 0, size = 0;
    if (key.queryValue(name, &type, nullptr, &size) != 0)
        return false;
    std::vector<uint8_t> bytes(size + 1u);
    if (key.queryValue(name, &type, bytes.data(), &size) != 0)
        return false;
    // Only a terminator that is there is taken off: a value stored without
    // one keeps its last character.
    if (size > 0 && bytes[size - 1] == 0)
        --size;
    out.assign(bytes.data(), size, ansiCodePage());
    return out.isOk();
}

} // namespace foundation
