// The one command line a program of the system takes, made of the
// arguments Linux gives it, and the UTF-16 units of texts that travel as
// paths: a name the ANSI page cannot spell is kept as UTF-16, never bent.
#pragma once

#include "foundation/text/String.h"

#include <string>
#include <vector>

namespace foundation {

// The arguments (UTF-8) joined by blanks, each one that holds a blank or
// a tab in double quotes, so that a path stays one argument. In the ANSI
// code page when that spells it, else UTF-16.
String commandLineOf(const std::vector<std::string>& arguments);

// A text's characters as UTF-16 units, whatever the String's encoding.
std::u16string unitsOf(const String& text);
// In the ANSI code page when it spells every character, else UTF-16; all
// of it selected.
String stringOfUnits(const std::u16string& units);

} // namespace foundation
