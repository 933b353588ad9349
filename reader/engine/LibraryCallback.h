// The document library's way back to the window that owns it: error boxes
// and the busy message the engine shows while it loads large tables. Texts
// are resource string numbers.
#pragma once

#include <cstdint>

namespace engine {

class LibraryCallback {
public:
    virtual ~LibraryCallback() = default;
    // Shows resource text n as an error box.
    virtual void showError(int32_t n) = 0;
    virtual void showBusyMessage(int32_t textId) = 0;
    virtual void hideBusyMessage() = 0;
};

// The busy text shown while the decompression tables of a book load.
constexpr int32_t BUSY_TEXT_LOADING_TABLES = 220;

} // namespace engine
