/*
 * Gives DialogThread its progress window: the constructor stores the title and text, and
 * WM_INITDIALOG puts them and the bar on the screen once the controls exist. The buttons end the
 * dialog, and messages not handled here go to the shared handler.
 */
#include "launcher/ProgressDialog.h"

#include "foundation/ui/DialogHelpers.h"
#include "launcher/Resources.h"
#include "platform/controls/Dialog.h"

namespace launcher {

using namespace platform;

ProgressDialog::ProgressDialog(const foundation::String& title, const foundation::String& text)
    : DialogThread(DIALOG_PROGRESS)
{
    setTitle(title);
    text_.assignFrom(text);
    textSet_ = true;
}

INT_PTR ProgressDialog::handleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        noteInitialised(dialog);
        lock();
        showTextLocked(dialog);
        if (titleSet_) {
            foundation::String title;
            title.assignFrom(title_);
            foundation::setWindowText(dialog, title);
        }
        applyBarLocked(dialog);
        unlock();
        return 1;
    case WM_COMMAND:
        // The low 16 bits of wParam hold the control's ID. IDOK closes the dialog without marking
        // the copy as cancelled.
        if ((wParam & 0xFFFF) == static_cast<WPARAM>(IDOK)) {
            endDialog(dialog, IDOK);
            return 1;
        }
        if ((wParam & 0xFFFF) == static_cast<WPARAM>(IDCANCEL)) {
            lock();
            // The mark is set before the dialog ends, so a closed dialog already shows as
            // cancelled.
            setCancelledLocked();
            unlock();
            endDialog(dialog, IDCANCEL);
            return 1;
        }
        return 0;
    default:
        return handleSharedMessage(dialog, message) ? 1 : 0;
    }
}

} // namespace launcher
