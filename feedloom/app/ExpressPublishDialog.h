// The express publication dialog "DLG_QUICKPUBLISH" and the file chooser
// it shares with the main window, which remembers its last folder as
// "LastOpenDir" of the program's key.
#pragma once

#include "foundation/text/String.h"
#include "platform/WindowTypes.h"

namespace feedloom {

void showExpressPublishDialog(platform::HWND parent);
// The open dialog (the file must exist) or the save dialog (asking before
// a file is replaced); filter: text and pattern pairs, each ended by a NUL.
// False with an empty path when the user cancels.
bool browseForFile(platform::HWND owner, const char* filter, foundation::String& path, bool open);

} // namespace feedloom
