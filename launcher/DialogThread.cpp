// The dialog runs in DialogBoxParam on its own thread; the object is the
// dialog's parameter and lives until close has joined that thread.
#include "launcher/DialogThread.h"

#include "foundation/ui/DialogHelpers.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Dialog.h"

namespace launcher {

using namespace platform;

// Runs a modal dialog on a second thread and lets the owning thread steer it. start launches the
// thread and waits for WM_INITDIALOG; after that the setters store a value under the lock and post
// a message, and the dialog's thread reads the value back when it handles the message. close sends
// Cancel and joins the thread. The lock is a semaphore of count 1 and not recursive, so code
// holding it must not call lock or readLocked again.
DialogThread::DialogThread(int32_t templateId) : templateId_(templateId), thread_(&DialogThread::run, this)
{
    initEvent_.createEvent(nullptr, nullptr);
    lock_.createSemaphore(1, nullptr, nullptr);
}

DialogThread::~DialogThread()
{
    close();
}

void DialogThread::setTitle(const foundation::String& title)
{
    lock();
    title_.assignFrom(title);
    titleSet_ = true;
    unlock();
}

bool DialogThread::start(HWND owner, uint32_t waitMs)
{
    if (started_)
        return false;
    lock();
    title_.convertToAnsi();
    cancelled_ = false;
    owner_ = owner;
    unlock();
    // Cleared before the thread starts, so that an old signal cannot end the wait and a new one
    // cannot be lost.
    initEvent_.resetEvent();
    // A nonzero result means failure; started_ then stays false and close has no thread to wait
    // for.
    if (thread_.start())
        return false;
    started_ = true;
    // After a time-out started_ stays true, so close still cancels and joins the thread.
    if (!initEvent_.wait(waitMs))
        return false;
    initEvent_.resetEvent();
    return true;
}

uint32_t DialogThread::run(void* self)
{
    auto* d = static_cast<DialogThread*>(self);
    // Blocks until the dialog ends; dialog_ is then cleared so that window() returns null.
    dialogBoxParam(nullptr, d->templateId_, d->owner_, &DialogThread::dialogProc, reinterpret_cast<LPARAM>(d));
    d->lock();
    d->dialog_ = nullptr;
    d->unlock();
    return 0;
}

INT_PTR DialogThread::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        setWindowLongPtr(dialog, DWLP_USER, static_cast<LONG_PTR>(lParam));
    auto* d = reinterpret_cast<DialogThread*>(getWindowLongPtr(dialog, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no object stored yet and get the default
    // handling.
    if (!d)
        return 0;
    return d->handleMessage(dialog, message, wParam, lParam);
}

void DialogThread::noteInitialised(HWND dialog)
{
    lock();
    dialog_ = dialog;
    unlock();
    initEvent_.setEvent();
}

// Without a window the message is dropped, but the setter's field keeps its value for when the
// dialog next reads it.
void DialogThread::post(UINT message)
{
    HWND d = window();
    if (d)
        postMessage(d, message, 0, 0);
}

void DialogThread::setText(const foundation::String& text)
{
    lock();
    text_.assignFrom(text);
    textSet_ = true;
    unlock();
    post(DM_SHOWTEXT);
}

void DialogThread::setPosition(int32_t position)
{
    // The message carries no value: after quick calls with 10 and 20, both messages may show 20.
    lock();
    barPosition_ = position;
    unlock();
    post(DM_SETBARPOS);
}

void DialogThread::setRange(int32_t range)
{
    lock();
    barRange_ = range;
    unlock();
    post(DM_SETBARRANGE);
}

int32_t DialogThread::position()
{
    return readLocked(barPosition_);
}

bool DialogThread::isCancelled()
{
    return readLocked(cancelled_);
}

HWND DialogThread::window()
{
    return readLocked(dialog_);
}

// Must be called without the lock: sendMessage waits for the dialog's thread, whose Cancel
// handling may need it. A second call, as from the base destructor, finds started_ false and
// returns.
void DialogThread::close()
{
    HWND d = window();
    if (d && isWindow(d))
        sendMessage(d, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
    lock();
    dialog_ = nullptr;
    unlock();
    if (!started_)
        return;
    // A dialog that came up only after start gave up is cancelled too.
    while (!foundation::waitForHandle(thread_.handle(), 100)) {
        HWND late = window();
        if (late && isWindow(late))
            sendMessage(late, WM_COMMAND, static_cast<WPARAM>(IDCANCEL), 0);
    }
    started_ = false;
}

void DialogThread::showTextLocked(HWND dialog)
{
    foundation::String shown;
    shown.assignFrom(text_);
    foundation::setDlgItemText(dialog, textControl(), shown);
}

void DialogThread::applyBarLocked(HWND dialog)
{
    // The range goes first because the bar clamps a position to its current range: with 100 in
    // force, 300 of 500 would be cut to 100.
    sendDlgItemMessage(dialog, barControl(), PBM_SETRANGE32, 0, static_cast<LPARAM>(barRange_));
    sendDlgItemMessage(dialog, barControl(), PBM_SETPOS, static_cast<WPARAM>(barPosition_), 0);
}

bool DialogThread::handleSharedMessage(HWND dialog, UINT message)
{
    if (message != DM_SHOWTEXT && message != DM_SETBARPOS && message != DM_SETBARRANGE)
        return false;
    lock();
    if (message == DM_SHOWTEXT)
        showTextLocked(dialog);
    else
        applyBarLocked(dialog);
    unlock();
    return true;
}

} // namespace launcher
