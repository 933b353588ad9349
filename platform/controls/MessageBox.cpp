// Message boxes and the open and save dialogs: the responder first, then a
// Qt dialog when a person can answer, else the default answer with a line
// on standard error. The Qt dialog lives on Qt's GUI thread; the caller's
// thread runs a modal loop (its owner disabled) until the answer arrives.
#include "platform/controls/MessageBox.h"

#include "platform/system/LastError.h"
#include "platform/Message.h"
#include "platform/system/Text.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/ResponderHooks.h"
#include "platform/ui/QtHost.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// Kept per thread, so a dialog on one thread cannot overwrite what another is about to read
// through commDlgExtendedError. runFileDialog clears it on entry, which is why a cancel reads as
// 0.
thread_local uint32_t lastDialogError = 0;

QString qs(const std::string& ansi)
{
    return QString::fromStdString(ansiToUtf8(ansi));
}

// Climbs from a control to the window that holds it, so the modal loop is given the whole frame
// and not just one child. It stops at the first window without WS_CHILD, even if that window has a
// parent; null comes back as null.
HWND topLevelOf(HWND hwnd)
{
    while (hwnd && (getWindowLongPtr(hwnd, GWL_STYLE) & WS_CHILD) && getParent(hwnd))
        hwnd = getParent(hwnd);
    return hwnd;
}

// Shared by the waiting thread and the GUI thread through a shared_ptr, because after a quit the
// caller can return while the dialog's callbacks still hold it. The result stays 0, which is no
// button's id, until the dialog finishes.
struct Pending {
    std::atomic<bool> done {false};
    std::atomic<int32_t> result {0};
    std::string path; // written before done is set
    QPointer<QDialog> dialog; // the GUI thread's alone
};

// Runs a modal loop on the calling thread until the GUI thread answers. A
// hidden window of this thread is what the GUI thread posts to, to wake it.
// A quit ends the wait early: the dialog is closed then, unanswered.
void waitForGui(HWND owner, const std::shared_ptr<Pending>& pending, const std::function<void(HWND waker)>& start)
{
    initCommonControls();
    HWND waker = createWindowEx(0, WC_STATIC, "", WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr);
    start(waker);
    // The loop's predicate is checked again after a quit, since the answer may have arrived in
    // between. The reject is posted because the dialog may be touched only on the GUI thread, and
    // the QPointer is null there if the dialog has already gone.
    if (!runModalLoop(topLevelOf(owner), [&] { return pending->done.load(); }) && !pending->done)
        ui::QtHost::post([pending] {
            if (pending->dialog)
                pending->dialog->reject();
        });
    if (waker)
        destroyWindow(waker);
}

// Builds the box on the GUI thread and returns the id of the button clicked. When a quit ends the
// wait before any answer, the result can still be 0.
int32_t askQt(HWND owner, const std::string& caption, const std::string& text, UINT type)
{
    auto pending = std::make_shared<Pending>();
    std::vector<int32_t> buttons = messageBoxButtons(type);
    int32_t def = messageBoxDefault(type);
    QString qCaption = qs(caption), qText = qs(text);
    waitForGui(owner, pending, [&](HWND waker) {
        // Everything is captured by value: this lambda runs later on another thread, and askQt's
        // locals may be gone by then. The outer lambda can capture by reference because waitForGui
        // calls it before returning.
        ui::QtHost::post([=] {
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            switch (type & MB_ICONMASK) {
            case MB_ICONERROR: icon = QMessageBox::Critical; break;
            case MB_ICONQUESTION: icon = QMessageBox::Question; break;
            case MB_ICONWARNING: icon = QMessageBox::Warning; break;
            case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
            default: break;
            }
            auto* box = new QMessageBox(icon, qCaption, qText);
            // A message is text as it stands: "<BODY>" in it is shown, not read as mark-up.
            box->setTextFormat(Qt::PlainText);
            box->setAttribute(Qt::WA_DeleteOnClose);
            if (type & (MB_TOPMOST | MB_SYSTEMMODAL))
                box->setWindowFlag(Qt::WindowStaysOnTopHint);
            // The answer for a box that finishes with no button clicked, as when a quit rejects
            // it. Cancel wins, then No, else the last button: Yes/No gives No, Abort/Retry/Ignore
            // gives Ignore.
            int32_t escapeId = buttons.back();
            for (int32_t id : buttons) {
                QPushButton* b = box->addButton(QString::fromLatin1(messageBoxButtonName(id)), QMessageBox::ActionRole);
                b->setProperty("inkvaleId", id);
                if (id == def)
                    box->setDefaultButton(b);
                if (id == IDCANCEL || (id == IDNO && escapeId != IDCANCEL))
                    escapeId = id;
            }
            QObject::connect(box, &QMessageBox::finished, [=](int) {
                QAbstractButton* clicked = box->clickedButton();
                // The result must be stored before done is set, since the waiting thread reads it
                // as soon as it sees done.
                pending->result = clicked ? clicked->property("inkvaleId").toInt() : escapeId;
                pending->done = true;
                // An empty message whose only job is to make the waiting loop run again and test
                // done; setting the flag alone would not wake a thread that sleeps for messages.
                postMessage(waker, WM_NULL, 0, 0);
            });
            pending->dialog = box;
            // open() returns at once, so the GUI thread is not held inside this lambda; the answer
            // comes through the finished signal.
            box->open();
        });
    });
    return pending->result;
}

bool askQtFile(HWND owner, bool open, const OPENFILENAME& ofn, const std::string& folder, const std::string& initial, std::string* path)
{
    auto pending = std::make_shared<Pending>();
    QStringList filters;
    for (auto& [text, pattern] : parseFileFilter(ofn.lpstrFilter)) {
        QString p = qs(pattern);
        // Qt separates patterns with spaces, so "Books" with "*.prc;*.pdb" becomes "Books (*.prc
        // *.pdb)".
        p.replace(';', ' ');
        filters << qs(text) + " (" + p + ")";
    }
    QString title = ofn.lpstrTitle ? qs(ofn.lpstrTitle) : QString(open ? "Open" : "Save As");
    QString dir = qs(folder), name = qs(initial);
    bool mustExist = open;
    // nFilterIndex counts from one: 2 selects filters[1], and 0 falls back to the first. An index
    // past the list leaves Qt's own selection.
    int filterIndex = ofn.nFilterIndex > 0 ? int(ofn.nFilterIndex) - 1 : 0;
    waitForGui(owner, pending, [&](HWND waker) {
        ui::QtHost::post([=] {
            auto* d = new QFileDialog(nullptr, title, dir);
            d->setAttribute(Qt::WA_DeleteOnClose);
            d->setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
            d->setFileMode(mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
            if (!filters.isEmpty()) {
                d->setNameFilters(filters);
                if (filterIndex < filters.size())
                    d->selectNameFilter(filters[filterIndex]);
            }
            if (!name.isEmpty())
                d->selectFile(name);
            QObject::connect(d, &QFileDialog::finished, [=](int r) {
                QStringList files = d->selectedFiles();
                if (r == QDialog::Accepted && !files.isEmpty())
                    pending->path = utf8ToAnsi(files.front().toStdString());
                pending->result = r == QDialog::Accepted ? IDOK : IDCANCEL;
                pending->done = true;
                postMessage(waker, WM_NULL, 0, 0);
            });
            pending->dialog = d;
            d->open();
        });
    });
    *path = pending->path;
    // The path must be non-empty as well, as an accepted dialog may have no selected file.
    return pending->result == IDOK && !path->empty();
}

// Checks the structure, gets a path from the responder or Qt, then writes it back with its
// offsets. lpstrFile is both input (the initial name) and output; a cancel leaves it untouched.
bool runFileDialog(OPENFILENAME* ofn, bool open)
{
    lastDialogError = 0;
    if (!ofn || ofn->lStructSize < 76 || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        lastDialogError = CDERR_INITIALIZATION;
        return false;
    }
    // Bounded by nMaxFile, so a buffer without a terminator is not read past its end.
    size_t initialLen = strnlen(ofn->lpstrFile, ofn->nMaxFile);
    std::string initial(ofn->lpstrFile, initialLen);
    std::string folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
    std::string title = ofn->lpstrTitle ? ofn->lpstrTitle : (open ? "Open" : "Save As");
    std::string filterText;
    // The responder gets the filter as one line, such as "Books|*.prc;*.pdb", with further pairs
    // joined by the same bar.
    for (auto& [text, pattern] : parseFileFilter(ofn->lpstrFilter))
        filterText += (filterText.empty() ? "" : "|") + text + "|" + pattern;

    bool chosen = false;
    std::string path;
    if (!controls::answerFileDialog(open, title, filterText, folder, initial, &chosen, &path)) {
        if (controls::interactiveDisplay()) {
            chosen = askQtFile(ofn->hwndOwner, open, *ofn, folder, initial, &path);
        } else {
            std::fprintf(stderr, "file dialog \"%s\" not shown (no display): cancelled\n", ansiToUtf8(title).c_str());
            chosen = false;
        }
    }
    if (!chosen)
        return false;
    size_t slash = path.find_last_of("/\\");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // Only a dot in the file name counts. "C:/v1.2/book" has none after nameStart 8, so a save
    // with the default extension "prc" gives "C:/v1.2/book.prc".
    size_t dot = path.find('.', nameStart) == std::string::npos ? std::string::npos : path.find_last_of('.');
    if (dot == std::string::npos && ofn->lpstrDefExt && *ofn->lpstrDefExt && !open) {
        path += ".";
        path += ofn->lpstrDefExt;
        dot = path.find_last_of('.');
    }
    // The terminator counts too: a 16-character path needs nMaxFile of at least 17. On failure the
    // needed size, capped at 65535, overwrites the first two bytes, so the initial name is lost.
    if (path.size() + 1 > ofn->nMaxFile) {
        lastDialogError = FNERR_BUFFERTOOSMALL;
        if (ofn->nMaxFile >= 2) {
            uint16_t need = static_cast<uint16_t>(std::min<size_t>(path.size() + 1, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &need, 2);
        }
        return false;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    ofn->nFileOffset = static_cast<uint16_t>(nameStart);
    // For "C:/v1.2/book.prc" this is 13, the index of the "p"; without an extension it is the
    // index of the terminator.
    ofn->nFileExtension = static_cast<uint16_t>(dot == std::string::npos ? path.size() : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        std::string name = path.substr(nameStart);
        // Unlike the full path, a title too long for its buffer is cut short and still terminated.
        size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, name.data(), n);
        ofn->lpstrFileTitle[n] = '\0';
    }
    return true;
}

} // namespace

std::vector<int32_t> messageBoxButtons(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
    }
}

int32_t messageBoxDefault(UINT type)
{
    std::vector<int32_t> b = messageBoxButtons(type);
    // The default-button bits become an index from zero: MB_DEFBUTTON2 with MB_YESNO gives 1,
    // which is No. An index beyond the last button is brought back to it, so MB_DEFBUTTON3 also
    // gives No here.
    size_t i = (type & MB_DEFMASK) >> 8;
    return b[std::min(i, b.size() - 1)];
}

const char* messageBoxButtonName(int32_t id)
{
    switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "?";
    }
}

int32_t messageBox(HWND owner, const char* text, const char* caption, UINT type)
{
    std::string c = caption ? caption : "Error";
    std::string t = text ? text : "";
    int32_t result = 0;
    if (controls::answerMessageBox(c, t, type, &result))
        return result;
    if (controls::interactiveDisplay())
        return askQt(owner, c, t, type);
    result = messageBoxDefault(type);
    std::fprintf(stderr, "message box not shown (no display): \"%s\": %s -> %s\n", ansiToUtf8(c).c_str(),
        ansiToUtf8(t).c_str(), messageBoxButtonName(result));
    return result;
}

bool getOpenFileName(OPENFILENAME* ofn)
{
    return runFileDialog(ofn, true);
}

bool getSaveFileName(OPENFILENAME* ofn)
{
    return runFileDialog(ofn, false);
}

uint32_t commDlgExtendedError()
{
    return lastDialogError;
}

// Walks pairs of null-terminated strings until an empty one. In "Books\0*.prc;*.pdb\0\0" the text
// takes 0 to 4, the pattern starts at 6, and p lands on 18, the closing null. Null gives an empty
// list.
std::vector<std::pair<std::string, std::string>> parseFileFilter(const char* filter)
{
    std::vector<std::pair<std::string, std::string>> out;
    if (!filter)
        return out;
    constexpr size_t kMaxFilter = 64 * 1024; // a filter string longer than this is not one
    const char* p = filter;
    const char* end = filter + kMaxFilter;
    while (p < end && *p) {
        size_t a = strnlen(p, size_t(end - p));
        std::string text(p, a);
        p += a + 1;
        if (p >= end || !*p)
            break; // a text without a pattern ends the list
        size_t b = strnlen(p, size_t(end - p));
        out.emplace_back(text, std::string(p, b));
        p += b + 1;
    }
    return out;
}

} // namespace platform
