// Values put into generated pages: texts from books, stores and the cart are
// escaped for the mark-up, and a value inside a script string is
// script-escaped first.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/text/String.h"

namespace foundation {
class AppFiles;
}

#include <string>
#include <string_view>

namespace reader {

// & < > and " as entities.
std::string markupEscaped(std::string_view text);
// For a script string between apostrophes inside a mark-up attribute.
std::string scriptValue(std::string_view text);
// A text in code page 1252 ('?' for what the page lacks).
std::string ansiText(const foundation::String& text);
std::string ansiText(const char16_t* units, uint32_t count);

// The STRI text n as a value of another template; failed is set when the
// store lacks it.
std::string storedText(foundation::AppFiles* files, uint32_t n, bool& failed);

// The body's left margins that keep the text of the library and bookmark
// pages, and of their bars, clear of the band the view paints down their
// left edge (font size x 2 + 29 pixels): five font sizes clear it at every
// size a reader may choose (12 and up), four at the bars' fixed size (18 or
// 20). A page without a band keeps one font size.
struct BandMargins {
    std::string page, bars;
};
BandMargins bandMargins(bool band);

} // namespace reader
