/*
 * Shows the program's modal dialogs and leaves the user's choices in the fields of the record each
 * one ran on. A record's show() goes through runOn(), which blocks until handle() ends the dialog,
 * so callers fill the fields before show() and read them after it returns. The value given to
 * endDialog() is dropped by runOn(); only the fields carry the outcome. Text is edited as plain
 * bytes in std::string and turned back into a String for the controls. The About box has no record
 * and uses a procedure of its own.
 */
#include "feedloom/app/FeedloomDialogs.h"

#include "feedloom/app/Resources.h"
#include "foundation/ui/DialogHelpers.h"
#include "platform/Window.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/MessageBox.h"

namespace feedloom {

using foundation::String;
using namespace platform;

namespace {

// The procedure of every dialog that runs on a record.
template <class Record>
INT_PTR recordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Record* record = nullptr;
    if (message == WM_INITDIALOG) {
        record = reinterpret_cast<Record*>(lParam);
        setWindowLongPtr(dialog, DWLP_USER, lParam);
        // Set before the first handle() call, because the handlers reach their controls through
        // this member.
        if (record)
            record->window = dialog;
    } else {
        record = reinterpret_cast<Record*>(getWindowLongPtr(dialog, DWLP_USER));
    }
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find the slot still zero;
    // returning 0 leaves them to the default dialog handling.
    return record ? record->handle(message, wParam, lParam) : 0;
}

template <class Record>
void runOn(Record& record, int32_t templateId, HWND owner)
{
    // The call is modal, so the record only has to outlive this function and may sit on the
    // caller's stack. The handle is dead afterwards and is cleared.
    dialogBoxParam(nullptr, templateId, owner, &recordProc<Record>, reinterpret_cast<LPARAM>(&record));
    record.window = nullptr;
}

// A copy, so that the record's own text keeps its encoding.
void setItemText(HWND dialog, int32_t id, const String& text)
{
    String shown;
    shown.assignFrom(text);
    foundation::setDlgItemText(dialog, id, shown);
}

void setCaption(HWND dialog, const String& text)
{
    String shown;
    shown.assignFrom(text);
    foundation::setWindowText(dialog, shown);
}

String itemText(HWND dialog, int32_t id)
{
    String text;
    foundation::getDlgItemText(dialog, id, text);
    text.selectAll();
    return text;
}

// The bytes are taken as stored, with no conversion. Null data is caught first, since std::string
// must not be built from a null pointer.
std::string bytesOf(const String& text)
{
    return text.data() ? std::string(reinterpret_cast<const char*>(text.data()), text.byteLength()) : std::string();
}

String ansiString(const std::string& bytes)
{
    String out;
    out.assign(bytes.data(), uint32_t(bytes.size()), foundation::ansiCodePage());
    out.selectAll();
    return out;
}

void replaceAll(std::string& text, const std::string& what, const std::string& with)
{
    // The search resumes behind the inserted text, so a replacement that contains the search text
    // is not replaced again. The search text must not be empty, or the loop would not end.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

INT_PTR aboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // The wording comes from the controls' own initial text; only the placeholders are filled
        // in here.
        std::string version = bytesOf(itemText(dialog, 1036));
        replaceAll(version, "%1", "4");
        replaceAll(version, "%2", "4");
        std::string build = bytesOf(itemText(dialog, 1037));
        replaceAll(build, "%3", "4353");
        setItemText(dialog, 1036, ansiString(version));
        setItemText(dialog, 1037, ansiString(build));
        return 1;
    }
    if (message == WM_COMMAND && (loWord(wParam) == IDOK || loWord(wParam) == IDCANCEL)) {
        endDialog(dialog, 0);
        return 1;
    }
    return 0;
}

bool isChecked(HWND dialog, int32_t id) { return dlgButtonCheckState(dialog, id) == BST_CHECKED; }

// Leading blanks skipped, then the decimal digits; 0 without any.
uint32_t portNumber(const std::string& text)
{
    size_t i = text.find_first_not_of(" \t");
    uint64_t value = 0;
    // The value wraps at 32 bits: "4294967297" gives 1. Reading stops at the first character that
    // is not a digit, so " 8080x" gives 8080.
    for (; i != std::string::npos && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = (value * 10 + uint32_t(text[i] - '0')) & 0xFFFFFFFFu;
    return uint32_t(value);
}

} // namespace

int32_t messageBox(HWND owner, const String& caption, const String& text, uint32_t type)
{
    String c, t;
    c.assignFrom(caption);
    t.assignFrom(text);
    return foundation::messageBox(owner, c, t, type);
}

int32_t showResourceMessage(HINSTANCE, HWND owner, uint32_t captionId, uint32_t textId, uint32_t type)
{
    return messageBox(owner, loadString(captionId), loadString(textId), type | MB_SETFOREGROUND);
}

void showAboutDialog(HWND owner)
{
    dialogBoxParam(nullptr, DIALOG_ABOUT, owner, &aboutProc, 0);
}

void ConfigDialog::show(HWND owner)
{
    // Cleared on each run, so that a true left from an earlier one cannot pass for this one's
    // answer.
    accepted = false;
    runOn(*this, DIALOG_CONFIGURATION, owner);
}

void ConfigDialog::enableEdits(bool on)
{
    for (int32_t id : {1032, 1031, 1025})
        enableWindow(getDlgItem(window, id), on);
}

INT_PTR ConfigDialog::handle(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        // Undecided (2) is shown as manual, so pressing OK without touching anything turns 2 into
        // 1.
        setDlgButtonCheck(window, syncMode == 0 ? 1033 : 1034, BST_CHECKED);
        setDlgButtonCheck(window, proxyMode == 0 ? 1004 : proxyMode == 2 ? 1006 : 1005, BST_CHECKED);
        if (!enabled) {
            // With OK disabled too, the dialog can only be cancelled and the settings stay as they
            // are.
            for (int32_t id : {1033, 1034, 1004, 1006, 1005, IDOK})
                enableWindow(getDlgItem(window, id), false);
            enableEdits(false);
        } else {
            enableEdits(proxyMode == 2);
        }
        const std::string address = bytesOf(server);
        // Splits at the first colon: "proxy:8080" fills the fields with "proxy" and "8080".
        // Without a colon, substr() up to npos takes the whole text as host and the port stays
        // empty.
        const size_t colon = address.find(':');
        setItemText(window, 1032, ansiString(address.substr(0, colon)));
        setItemText(window, 1031, ansiString(colon == std::string::npos ? std::string() : address.substr(colon + 1)));
        setItemText(window, 1025, userName);
        return 1;
    }
    case WM_COMMAND:
        switch (loWord(wParam)) {
        case 1004:
        case 1005:
        case 1006:
            // The state is read from the named proxy's button, not from the clicked id, so one
            // branch serves all three.
            enableEdits(isChecked(window, 1006));
            return 1;
        case IDOK:
            // A refused address keeps the dialog open for correction.
            if (accept())
                endDialog(window, IDOK);
            return 1;
        case IDCANCEL:
            accepted = false;
            endDialog(window, IDCANCEL);
            return 1;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

bool ConfigDialog::accept()
{
    // Both modes are stored before the address is checked, so after a refusal followed by Cancel
    // they may already have changed. Callers must test accepted before using the record.
    syncMode = isChecked(window, 1033) ? 0 : isChecked(window, 1034) ? 1 : 2;
    proxyMode = isChecked(window, 1004) ? 0 : isChecked(window, 1006) ? 2 : 1;
    std::string address = bytesOf(itemText(window, 1032));
    // A login goes in its own field and the proxy's login dialog, never in
    // the address that is stored.
    if (address.find(':') != std::string::npos || address.find('@') != std::string::npos) {
        // A colon in the host would also break the split made when the dialog next opens: "a:1"
        // with port 2 would be stored as "a:1:2" and come back as "a" and "1:2".
        showResourceMessage(nullptr, window, STRING_CAPTION, STRING_PROXY_ADDRESS_INVALID, MB_OK);
        return false;
    }
    const std::string port = bytesOf(itemText(window, 1031));
    // Going through a number normalises the port: "0080" is stored as ":80". An empty field adds
    // no colon.
    if (!port.empty())
        address += ":" + std::to_string(portNumber(port));
    server = ansiString(address);
    userName = itemText(window, 1025);
    accepted = true;
    return true;
}

void MessageDialog::show(HWND owner) { runOn(*this, DIALOG_MESSAGE, owner); }

INT_PTR MessageDialog::handle(UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        setItemText(window, 1029, text);
        setCaption(window, title);
        return 1;
    }
    if (message == WM_COMMAND) {
        // Refreshed on every command, so it is current when the closing one arrives. OK and Cancel
        // both count as having read the message.
        doNotShowAgain = isChecked(window, 1019);
        if (loWord(wParam) == IDOK || loWord(wParam) == IDCANCEL)
            endDialog(window, IDOK);
        return 1;
    }
    return 0;
}

void QuestionDialog::show(HWND owner) { runOn(*this, DIALOG_QUESTION, owner); }

INT_PTR QuestionDialog::handle(UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        setItemText(window, 1029, text);
        setCaption(window, title);
        setDlgButtonCheck(window, 1019, doNotAskAgain ? BST_CHECKED : 0);
        return 1;
    }
    if (message == WM_COMMAND && (loWord(wParam) == IDOK || loWord(wParam) == IDCANCEL)) {
        // Cancel, and Escape with it, counts as "no". Without the tick, remembered keeps the value
        // it had before.
        answer = loWord(wParam) == IDOK ? 0 : 1;
        if (isChecked(window, 1019))
            remembered = answer;
        endDialog(window, loWord(wParam));
        return 1;
    }
    return 0;
}

void ProxyLoginDialog::show(HWND owner)
{
    accepted = false;
    runOn(*this, DIALOG_PROXY_LOGIN, owner);
}

INT_PTR ProxyLoginDialog::handle(UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        setItemText(window, 1029, text);
        setCaption(window, title);
        setItemText(window, 1034, userName);
        setItemText(window, 1035, password);
        return 1;
    }
    if (message == WM_COMMAND && loWord(wParam) == IDOK) {
        // Only OK copies the fields back; after Cancel the record still holds the login it was
        // opened with.
        password = itemText(window, 1035);
        userName = itemText(window, 1034);
        accepted = true;
        endDialog(window, IDOK);
        return 1;
    }
    if (message == WM_COMMAND && loWord(wParam) == IDCANCEL) {
        accepted = false;
        endDialog(window, IDCANCEL);
        return 1;
    }
    return 0;
}

void NewVersionDialog::show(HWND owner)
{
    // A dialog that ends any other way reminds later.
    result = REMIND_LATER;
    runOn(*this, DIALOG_NEW_VERSION, owner);
}

INT_PTR NewVersionDialog::handle(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // For example, 4, 4 and 4353 are shown as "4.4.4353".
        setItemText(window, 1025,
            ansiString(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(rebuild)));
        setItemText(window, 1029, text);
        setCaption(window, title);
        return 1;
    case WM_CLOSE:
        // The close box means "Remind me later", not the button that
        // carries the cancel id.
        result = REMIND_LATER;
        endDialog(window, 3);
        return 1;
    case WM_COMMAND: {
        const int32_t id = loWord(wParam);
        if (id < 1 || id > 3)
            return 0;
        // Escape arrives as the cancel id too: it reminds later as well.
        const bool escape = id == IDCANCEL && (getKeyState(VK_ESCAPE) & 0x8000);
        // Button 2 shares its id with Escape, so the key state tells them apart: the high bit is
        // set while the key is down. A click on 2 gives WAIT_FOR_NEXT, Escape gives REMIND_LATER.
        result = escape ? REMIND_LATER : id == 1 ? GO_AND_SEE : id == 2 ? WAIT_FOR_NEXT : REMIND_LATER;
        endDialog(window, id);
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace feedloom
