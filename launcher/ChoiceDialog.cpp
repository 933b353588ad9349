// The choice dialog's procedure. Its fields are shared with the main
// thread, which waits on the answered event and then reads the answer.
#include "launcher/ChoiceDialog.h"
#include "platform/Message.h"

#include "foundation/ui/DialogHelpers.h"
#include "launcher/Resources.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/gfx/Surface.h"
#include "platform/controls/Dialog.h"

namespace launcher {

using namespace platform;
using foundation::String;

// Asks whether to read the book on the PC or put it on a handheld, and can later show the copy's
// progress in the same window. The constructor stores the choices before the thread starts, and
// WM_INITDIALOG fills the controls from them. OK records the answer under the lock, signals the
// waiting thread and leaves the dialog open, so that switchToProgress can turn it into a progress
// display. Cancel signals too, but ends the dialog.
ChoiceDialog::ChoiceDialog(const foundation::Storage<foundation::Destination>& destinations, bool preferHandheld,
    bool forceHandheld, const String& lastPlatform, bool doNotShow, const String& prompt, const String& title)
    : DialogThread(DIALOG_CHOICE), destinations_(destinations), preferHandheld_(preferHandheld),
      forceHandheld_(forceHandheld), lastPlatform_(lastPlatform), doNotShow_(doNotShow)
{
    answeredEvent_.createEvent(nullptr, nullptr);
    text_.assignFrom(prompt);
    textSet_ = true;
    setTitle(title);
}

// Runs with the lock held by handleMessage, so it reads the shared fields directly; readLocked
// here would wait forever on the semaphore this thread already holds.
void ChoiceDialog::initialise(HWND dialog)
{
    showTextLocked(dialog);
    if (titleSet_) {
        String title;
        title.assignFrom(title_);
        foundation::setWindowText(dialog, title);
    }
    if (doNotShow_)
        foundation::checkDlgButton(dialog, IDC_DO_NOT_SHOW, true);

    const uint32_t count = destinations_.count();
    String label = loadString(12);
    foundation::setDlgItemText(dialog, IDCANCEL, label);
    // The label follows the count: none takes string 5, one takes 4, two or more take 6.
    label = loadString(count == 0 ? 5 : count == 1 ? 4 : 6);
    foundation::setDlgItemText(dialog, IDC_TO_HANDHELD, label);
    label = loadString(106);
    foundation::setDlgItemText(dialog, IDC_DO_NOT_SHOW, label);
    label = loadString(3);
    foundation::setDlgItemText(dialog, IDC_READ_ON_PC, label);

    // Entries are added in list order because answerOk uses the combo's position as an index into
    // destinations_. With names A, B, B and a last platform of b, selected ends as 2; without a
    // match it stays 0.
    int32_t selected = 0;
    for (uint32_t i = 0; i < count; ++i) {
        String name(destinations_.get(i)->displayName);
        foundation::addComboString(dialog, IDC_DESTINATIONS, name);
        if (name.equalsNoCaseString(lastPlatform_))
            selected = static_cast<int32_t>(i); // the last such one
    }
    // With no destination both flags are dropped; otherwise the code below would check the
    // disabled radio and hide the usable one.
    if (count == 0) {
        enableWindow(getDlgItem(dialog, IDC_TO_HANDHELD), false);
        foundation::showDlgItem(dialog, IDC_DESTINATIONS, false);
        preferHandheld_ = false;
        forceHandheld_ = false;
    } else {
        foundation::setComboSelection(dialog, IDC_DESTINATIONS, selected);
        chosenPlatform_ = destinations_.get(static_cast<uint32_t>(selected))->platformId;
    }
    // With reading hidden, OK must not answer with the hidden choice.
    const bool handheld = preferHandheld_ || forceHandheld_;
    checkRadioButton(dialog, IDC_READ_ON_PC, IDC_TO_HANDHELD, handheld ? IDC_TO_HANDHELD : IDC_READ_ON_PC);
    if (forceHandheld_)
        foundation::showDlgItem(dialog, IDC_READ_ON_PC, false);
}

// The first answer stands: a second OK changes no field and only signals again.
void ChoiceDialog::answerOk(HWND dialog)
{
    lock();
    if (!answered_) {
        handheldChosen_ = foundation::isDlgButtonChecked(dialog, IDC_TO_HANDHELD);
        doNotShow_ = foundation::isDlgButtonChecked(dialog, IDC_DO_NOT_SHOW);
        if (handheldChosen_) {
            const int32_t index = foundation::getComboSelection(dialog, IDC_DESTINATIONS);
            // Without a selection the index is negative, and chosenPlatform_ keeps the value that
            // initialise gave it.
            if (const foundation::Destination* d = index >= 0 ? destinations_.get(static_cast<uint32_t>(index)) : nullptr)
                chosenPlatform_ = d->platformId;
        }
        cancelled_ = false;
        answered_ = true;
        answerCancelled_ = false;
    }
    unlock();
    answeredEvent_.setEvent();
}

void ChoiceDialog::answerCancel(HWND dialog)
{
    lock();
    setCancelledLocked();
    if (!answered_) {
        answered_ = true;
        answerCancelled_ = true;
    }
    unlock();
    answeredEvent_.setEvent();
    endDialog(dialog, IDCANCEL);
}

INT_PTR ChoiceDialog::handleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // Takes the lock itself, so it must come before the lock() below. It also releases start,
        // possibly while the controls are still being filled.
        noteInitialised(dialog);
        lock();
        initialise(dialog);
        unlock();
        return 1;
    case WM_COMMAND: {
        // The low word is the control id. The notification code in the high word is ignored, so
        // any notification from the combo selects the handheld radio.
        const int32_t id = static_cast<int32_t>(wParam & 0xFFFF);
        if (id == IDOK) {
            answerOk(dialog);
            return 1;
        }
        if (id == IDCANCEL) {
            answerCancel(dialog);
            return 1;
        }
        if (id == IDC_DESTINATIONS) {
            foundation::checkDlgButton(dialog, IDC_TO_HANDHELD, true);
            foundation::checkDlgButton(dialog, IDC_READ_ON_PC, false);
            return 1;
        }
        return 0;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        // For these messages a dialog procedure returns the brush itself as its result.
        return reinterpret_cast<INT_PTR>(getStockBrush(platform::WHITE_BRUSH));
    case DM_PROGRESSMODE:
        for (int32_t id : {IDC_READ_ON_PC, IDC_TO_HANDHELD, IDC_DESTINATIONS, IDC_DO_NOT_SHOW})
            foundation::showDlgItem(dialog, id, false);
        // Cancel stays enabled, so the copy can still be cancelled.
        enableWindow(getDlgItem(dialog, IDOK), false);
        lock();
        applyBarLocked(dialog);
        unlock();
        foundation::showDlgItem(dialog, IDC_CHOICE_BAR, true);
        return 1;
    default:
        return handleSharedMessage(dialog, message) ? 1 : 0;
    }
}

void ChoiceDialog::waitForAnswer()
{
    answeredEvent_.wait(INFINITE);
}

bool ChoiceDialog::answerCancelled()
{
    return readLocked(answerCancelled_);
}

bool ChoiceDialog::handheldChosen()
{
    return readLocked(handheldChosen_);
}

bool ChoiceDialog::doNotShow()
{
    return readLocked(doNotShow_);
}

int32_t ChoiceDialog::chosenPlatform()
{
    return readLocked(chosenPlatform_);
}

// Posts rather than sends, so the caller does not wait for the switch; without a window nothing
// happens.
void ChoiceDialog::switchToProgress()
{
    HWND d = window();
    if (d)
        platform::postMessage(d, DM_PROGRESSMODE, 0, 0);
}

} // namespace launcher
