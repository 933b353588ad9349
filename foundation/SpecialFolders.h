// The user's folders the programs write to: application data, documents and
// the "My eBooks" folder below the documents. Each is created when missing;
// the texts are in the ANSI code page.
#pragma once

#include "foundation/String.h"

namespace foundation {

// Shell folder numbers in use.
enum : int { CSIDL_PERSONAL = 5, CSIDL_APPDATA = 26 };

// The folder with that number, ending in a separator; false for a number
// not in use or when the folder cannot be found or made.
bool getSpecialFolder(int csidl, String& out);
// The per-user application-data folder, ending in a separator.
bool getAppDataFolder(String& out);
// documents + "My eBooks" (without a trailing separator), or, when there is
// no documents folder, the program's own folder + "My eBooks".
bool getMyEBooksFolder(String& out);

} // namespace foundation
