// The launcher's one question (dialog 101): read the book on the PC or put
// it on a handheld, which handheld, and whether to ask again. After the
// answer the same dialog can turn into the copy's progress display.
#pragma once

#include "foundation/palm/Destination.h"
#include "foundation/containers/Storage.h"
#include "launcher/DialogThread.h"

namespace launcher {

enum : int32_t {
    IDC_READ_ON_PC = 1000,
    IDC_TO_HANDHELD = 1001,
    IDC_DESTINATIONS = 1002,
    IDC_PROMPT = 1003,
    IDC_CHOICE_BAR = 1004,
    IDC_DO_NOT_SHOW = 1005,
    IDC_PICTURE = 1006,
};

class ChoiceDialog final : public DialogThread {
public:
    ChoiceDialog(const foundation::Storage<foundation::Destination>& destinations, bool preferHandheld,
        bool forceHandheld, const foundation::String& lastPlatform, bool doNotShow, const foundation::String& prompt,
        const foundation::String& title);

    // Waits without limit until OK or Cancel.
    void waitForAnswer();
    // The answer, valid after waitForAnswer: whether it was Cancel (a later
    // Cancel, during the copy, only sets isCancelled), the handheld radio,
    // the box and the chosen platform id.
    bool answerCancelled();
    bool handheldChosen();
    bool doNotShow();
    int32_t chosenPlatform();
    // Hides the choice and shows the bar.
    void switchToProgress();

    // The dialog is closed while this class can still answer its messages.
    ~ChoiceDialog() override { close(); }

protected:
    platform::INT_PTR handleMessage(platform::HWND dialog, platform::UINT message, platform::WPARAM wParam,
        platform::LPARAM lParam) override;
    int32_t textControl() const override { return IDC_PROMPT; }
    int32_t barControl() const override { return IDC_CHOICE_BAR; }

private:
    void initialise(platform::HWND dialog);
    void answerOk(platform::HWND dialog);
    void answerCancel(platform::HWND dialog);

    foundation::Storage<foundation::Destination> destinations_;
    bool preferHandheld_;
    bool forceHandheld_;
    foundation::String lastPlatform_;
    bool doNotShow_;
    bool handheldChosen_ = false;
    int32_t chosenPlatform_ = -1;
    bool answered_ = false;
    bool answerCancelled_ = false;
    foundation::SyncHandle answeredEvent_;
};

} // namespace launcher
