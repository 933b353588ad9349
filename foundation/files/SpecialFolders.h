// The user's folders the programs write to: application data, documents and
// the "My eBooks" folder below the documents. Each is created when missing.
// A name the ANSI code page spells exactly comes back as ANSI text; any
// other (a Linux home or XDG folder in another script) as UTF-16 text, which
// every file call of the foundation takes.
#pragma once

#include "foundation/text/String.h"

#include <string>

namespace foundation {

// Shell folder numbers in use.
enum : int { CSIDL_PERSONAL = 5, CSIDL_APPDATA = 26 };

// The folder with that number, ending in a separator; false for a number
// not in use or when the folder cannot be found or made.
bool getSpecialFolder(int csidl, String& out);
// The per-user application-data folder, ending in a separator.
bool getAppDataFolder(String& out);
// documents + "My eBooks" (without a trailing separator), or, when there is
// no documents folder, the program's own folder + "My eBooks". True only
// when the folder exists (made when missing).
bool getMyEBooksFolder(String& out);

// A system path (UTF-8) as a String: ANSI when the page spells it exactly,
// else UTF-16.
void assignSystemPath(String& out, const std::string& osPath);

} // namespace foundation
