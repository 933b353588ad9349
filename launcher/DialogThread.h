// A modal dialog on a thread of its own, so that the launcher's main thread
// can wait for an answer or copy a file while the dialog stays responsive.
// The two threads share the fields below under one semaphore; the main
// thread never touches the controls, it posts messages to the dialog.
#pragma once

#include "foundation/text/String.h"
#include "foundation/system/SyncHandle.h"
#include "foundation/system/Thread.h"
#include "platform/controls/ControlTypes.h"
#include "platform/WindowTypes.h"

#include <cstdint>

namespace launcher {

// Messages of the owning thread to the dialog.
inline constexpr platform::UINT DM_SHOWTEXT = platform::WM_USER;
inline constexpr platform::UINT DM_SETBARPOS = platform::WM_USER + 1;
inline constexpr platform::UINT DM_SETBARRANGE = platform::WM_USER + 2;
inline constexpr platform::UINT DM_PROGRESSMODE = platform::WM_USER + 3;

// How long start waits for the dialog to come up.
inline constexpr uint32_t kDialogStartWaitMs = 5000;

class DialogThread {
public:
    explicit DialogThread(int32_t templateId);
    virtual ~DialogThread();
    DialogThread(const DialogThread&) = delete;
    DialogThread& operator=(const DialogThread&) = delete;

    // Shown as the window text when set before start.
    void setTitle(const foundation::String& title);
    // Runs the dialog on its thread and waits up to waitMs for it to come
    // up; false when it did not. Tests wait for it without a time-out
    // (platform::INFINITE), so that a stalled machine cannot fail them.
    bool start(platform::HWND owner, uint32_t waitMs = kDialogStartWaitMs);
    void setText(const foundation::String& text);
    void setPosition(int32_t position);
    void setRange(int32_t range);
    int32_t position();
    bool isCancelled();
    // Cancels the dialog when it is still open and waits for its thread.
    void close();
    // The dialog window while it exists (tests), else null.
    platform::HWND window();

protected:
    // The dialog's own messages; answers as a dialog procedure does.
    virtual platform::INT_PTR handleMessage(platform::HWND dialog, platform::UINT message, platform::WPARAM wParam,
        platform::LPARAM lParam) = 0;
    virtual int32_t textControl() const = 0;
    virtual int32_t barControl() const = 0;

    void lock() { lock_.wait(platform::INFINITE); }
    void unlock() { lock_.releaseSemaphore(); }
    // A copy of a shared field, read under the lock.
    template <class T>
    T readLocked(const T& field)
    {
        lock();
        const T value = field;
        unlock();
        return value;
    }
    // Marks the dialog as up (from WM_INITDIALOG).
    void noteInitialised(platform::HWND dialog);
    // Under the lock: the text into the text control, the bar's range and
    // position.
    void showTextLocked(platform::HWND dialog);
    void applyBarLocked(platform::HWND dialog);
    // Answers for DM_SHOWTEXT, DM_SETBARPOS and DM_SETBARRANGE.
    bool handleSharedMessage(platform::HWND dialog, platform::UINT message);
    void setCancelledLocked() { cancelled_ = true; }

    foundation::String title_;
    bool titleSet_ = false;
    foundation::String text_;
    bool textSet_ = false;
    int32_t barPosition_ = 0;
    int32_t barRange_ = 100;
    bool cancelled_ = false;

private:
    static platform::INT_PTR dialogProc(platform::HWND dialog, platform::UINT message, platform::WPARAM wParam,
        platform::LPARAM lParam);
    static uint32_t run(void* self);
    void post(platform::UINT message);

    int32_t templateId_;
    foundation::Thread thread_;
    bool started_ = false;
    foundation::SyncHandle initEvent_;
    foundation::SyncHandle lock_;
    platform::HWND dialog_ = nullptr;
    platform::HWND owner_ = nullptr;
};

} // namespace launcher
