// A String as single-byte ANSI bytes and back, for code that works on the
// bytes of paths and short values.
#pragma once

#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"

#include <string>
#include <string_view>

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

// Equal but for the case of A-Z.
inline bool asciiEqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

} // namespace reader
