// The library's way back to the main window: its errors as message boxes
// of the controller.
#pragma once

#include "reader/engine/LibraryCallback.h"

namespace foundation {
class AppFiles;
}

namespace reader {

class ReaderController;

class ReaderLibraryCallback final : public engine::LibraryCallback {
public:
    ReaderLibraryCallback(ReaderController* controller, foundation::AppFiles* appFiles)
        : controller_(controller), appFiles_(appFiles)
    {
    }
    void showError(int32_t n) override;
    void showOpenError(int32_t n, const foundation::String& path) override;
    void showBusyMessage(int32_t textId) override;
    void hideBusyMessage() override;

private:
    ReaderController* controller_;
    foundation::AppFiles* appFiles_;
};

} // namespace reader
