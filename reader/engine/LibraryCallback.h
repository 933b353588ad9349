// The document library's way back to the window that owns it: error boxes
// and the busy message the engine shows while it loads large tables. Texts
// are resource string numbers.
#pragma once

#include <cstdint>

namespace foundation {
class String;
}

namespace engine {

class LibraryCallback {
public:
    virtual ~LibraryCallback() = default;
    // Shows resource text n as an error box.
    virtual void showError(int32_t n) = 0;
    // The same for a file that did not open, naming it.
    virtual void showOpenError(int32_t n, const foundation::String& /*path*/) { showError(n); }
    virtual void showBusyMessage(int32_t textId) = 0;
    virtual void hideBusyMessage() = 0;
};

// The busy text shown while the decompression tables of a book load.
constexpr int32_t BUSY_TEXT_LOADING_TABLES = 220;

} // namespace engine
