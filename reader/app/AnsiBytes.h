// A String as single-byte ANSI bytes and back, for code that works on the
// bytes of paths and short values.
#pragma once

#include "foundation/CodePage.h"
#include "foundation/String.h"

#include <string>

namespace reader {

inline std::string ansiBytes(const foundation::String& text)
{
    foundation::String copy = text;
    copy.forceAnsi();
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.byteLength());
}

inline foundation::String ansiString(const std::string& bytes)
{
    foundation::String s;
    s.assign(bytes.data(), uint32_t(bytes.size()), foundation::ansiCodePage());
    s.selectAll();
    return s;
}

} // namespace reader
