// Texts of the subscription model in the ANSI page: names, paths and the
// fixed words of the configuration file.
#pragma once

#include "feedloom/core/Url.h"
#include "foundation/String.h"

#include <string_view>

namespace feedloom {

// The bytes as a single-byte ANSI String, all of it selected.
inline foundation::String ansiText(std::string_view bytes)
{
    foundation::String out;
    assignAnsi(out, bytes);
    out.selectAll();
    return out;
}

} // namespace feedloom
