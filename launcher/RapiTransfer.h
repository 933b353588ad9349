// Copying a book to a handheld driven through a remote-API library: the
// Windows CE library (Ce names) or the Casio one (Wil names), which offer
// the same device file and registry functions. The device's book folder is
// read from its registry once and kept for the run.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>
#include <string>

namespace launcher {

class DialogThread;

class RapiTransfer {
public:
    // Copies the book for PLATFORM_CE or PLATFORM_CASIO, the dialog (which
    // may be null) showing the progress; every failure but a cancel is
    // told to the user. The dialog is closed at the end.
    void transfer(int32_t platformId, const foundation::String& bookPath, DialogThread* dialog);

private:
    bool folderKnown_ = false;
    std::u16string folder_;
};

} // namespace launcher
