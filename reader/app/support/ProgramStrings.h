// The program's own string table (texts that are no interface texts of the
// resource store), in the user's language: English, or French.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>
#include <string>

namespace reader {

constexpr uint32_t PLAYER_MISSING_TEXT = 20002;

// Registers the table of the language ("" = the user's); English for any
// language without a table.
void installProgramStrings(const std::string& language = std::string());
// The text in the ANSI code page; false when the table has none.
bool programString(uint32_t id, foundation::String& out);

} // namespace reader
