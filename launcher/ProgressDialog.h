// The copy's progress (dialog 10000): a text, a bar and the button that
// cancels the copy.
#pragma once

#include "launcher/DialogThread.h"

namespace launcher {

enum : int32_t {
    IDC_PROGRESS_BAR = 1000,
    IDC_PROGRESS_TEXT = 1001,
};

class ProgressDialog final : public DialogThread {
public:
    ProgressDialog(const foundation::String& title, const foundation::String& text);

    // The dialog is closed while this class can still answer its messages.
    ~ProgressDialog() override { close(); }

protected:
    platform::INT_PTR handleMessage(platform::HWND dialog, platform::UINT message, platform::WPARAM wParam,
        platform::LPARAM lParam) override;
    int32_t textControl() const override { return IDC_PROGRESS_TEXT; }
    int32_t barControl() const override { return IDC_PROGRESS_BAR; }
};

} // namespace launcher
