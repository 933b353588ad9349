// Texts of the reader tests: a String in the ANSI code page from bytes,
// and a String's bytes back.
#pragma once

#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"

#include <string>

namespace readertest {

inline foundation::String ansi(const std::string& text)
{
    foundation::String s;
    s.assign(text.data(), uint32_t(text.size()), foundation::ansiCodePage());
    s.selectAll();
    return s;
}

inline std::string text(const foundation::String& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength());
}

} // namespace readertest
