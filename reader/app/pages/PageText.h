// Values put into generated pages: texts from books, stores and the cart are
// escaped for the mark-up, and a value inside a script string is
// script-escaped first.
#pragma once

#include "foundation/ByteString.h"
#include "foundation/String.h"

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

} // namespace reader
