// Sending a book to the Pendra through its older desktop manager: the book
// is wrapped in a device package in that manager's contents folder, from
// which the user synchronises it.
#pragma once

#include "foundation/text/String.h"

namespace launcher {

// The package of the book (the picture when asked) at packagePath; true
// when it was written whole. A book that cannot be read whole fails it.
bool buildPackage(const foundation::String& bookPath, const foundation::String& packagePath, bool withPicture);

// The older desktop manager's contents and installed folders, from the
// last version subkey that has "Config" (the last, else the one before).
bool findPendraContentsDirectory(foundation::String& contents, foundation::String& installed);

// The book's file name, its copy number removed and its extension "seb",
// in the contents folder.
foundation::String makePackagePath(const foundation::String& bookPath, const foundation::String& contents);

// The whole send, with its messages.
void sendToPendra(const foundation::String& bookPath);

} // namespace launcher
