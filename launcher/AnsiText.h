// Between the launcher's Strings and the 1252 byte texts that registry
// values and command lines are built from.
#pragma once

#include "foundation/text/String.h"

#include <string>

namespace launcher {

inline foundation::String ansiString(const std::string& text)
{
    foundation::String s;
    s.assign(text.data(), static_cast<uint32_t>(text.size()), foundation::ansiCodePage());
    return s;
}

inline std::string ansiBytes(const foundation::String& s)
{
    foundation::String copy(s);
    copy.convertToAnsi();
    return copy.data() ? std::string(reinterpret_cast<const char*>(copy.data()), copy.byteLength()) : std::string();
}

} // namespace launcher
