// Registry text values into Strings. The platform reads the value (asking
// again when it grows between the size pass and the read).
#include "foundation/shell/RegistryString.h"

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

bool writeRegistryString(const platform::RegistryKey& key, const char* valueName, const String& text)
{
    String ansi;
    ansi.assignFrom(text);
    if (!ansi.isEmpty() && !ansi.convertToAnsi())
        return false;
    const std::string_view bytes = ansi.data() ? std::string_view(reinterpret_cast<const char*>(ansi.data()), ansi.byteLength())
                                               : std::string_view();
    return key.setString(std::string_view(valueName ? valueName : ""), bytes) == 0;
}

} // namespace foundation
