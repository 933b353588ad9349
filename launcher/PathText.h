// File-name work on the launcher's paths, which may be ANSI or UTF-16
// Strings: split into folder, title and extension without losing what the
// ANSI page cannot spell.
#pragma once

#include "foundation/text/String.h"

#include <string>

namespace launcher {

// The text as UTF-16 units (ANSI text converted).
std::u16string wideOf(const foundation::String& s);
// A UTF-16 String of the units.
foundation::String stringOfWide(const std::u16string& units);

// The text in UTF-8, as the system takes it.
std::string utf8Of(const foundation::String& s);
// The units as a UTF-16 String when wide, else as ANSI text (units that
// came from ANSI text).
foundation::String textLike(const std::u16string& units, bool wide);
bool isWide(const foundation::String& s);

// Starts the program of a UTF-8 command line with its arguments split as
// its start-up code would; false when nothing started.
bool startCommandLine(const std::string& utf8Line);

// The file name without its folder, with or without the extension.
std::u16string fileNameOf(const std::u16string& path, bool withExtension);
// The extension without its dot, empty when there is none.
std::u16string extensionOf(const std::u16string& path);

} // namespace launcher
