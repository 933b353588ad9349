// Texts of the subscription model in the ANSI page: names, paths and the
// fixed words of the configuration file.
#pragma once

#include "feedloom/core/Url.h"
#include "foundation/text/String.h"

#include <string_view>

namespace feedloom {

// Equal when A-Z are folded: the program's names and fixed words.
inline bool equalsAsciiNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

// The bytes as a single-byte ANSI String, all of it selected.
inline foundation::String ansiText(std::string_view bytes)
{
    foundation::String out;
    assignAnsi(out, bytes);
    out.selectAll();
    return out;
}

} // namespace feedloom
