// Registry text values into Strings. The platform reads the value (asking
// again when it grows between the size pass and the read).
#include "foundation/RegistryString.h"

#include <string_view>

namespace foundation {

bool readRegistryString(const platform::RegistryKey& key, const char* valueName, String& out)
{
    auto value = key.queryString(std::string_view(valueName ? valueName : ""));
    if (!value)
        return false;
    out.assign(value->data(), static_cast<uint32_t>(value->size()), ansiCodePage());
    return out.isOk();
}

} // namespace foundation
