/*
 * Keeps a mutex-guarded list of started opener processes and polls it from a window timer.
 * OpenWatched adds a process and sets the timer. OnOpenerTimer drops the processes that have
 * ended, reports a failure and stops the timer once none is running.
 */
#include "desktop/ui/OpenerWatch.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/MessageBox.h"
#include "platform/system/ShellOpen.h"

#include <algorithm>

namespace desktop {

using namespace platform;

bool OpenerWatch::Open(const std::string& target)
{
    Process started = shellOpenProcess(target);
    if (!started.valid())
        return false;
    std::lock_guard lk(lock_);
    started_.push_back(std::move(started));
    return true;
}

uint32_t OpenerWatch::TakeFailure()
{
    std::lock_guard lk(lock_);
    uint32_t failure = 0;
    // Only a process that reads as STILL_ACTIVE stays. With exit codes 0, 3 and 5 in the list, 3
    // is returned and all three are dropped.
    std::erase_if(started_, [&](Process& p) {
        uint32_t code = 0;
        if (p.exitCode(code) && code == STILL_ACTIVE)
            return false;
        if (failure == 0)
            failure = code;
        p.close();
        return true;
    });
    return failure;
}

int OpenerWatch::Pid()
{
    std::lock_guard lk(lock_);
    for (auto p = started_.rbegin(); p != started_.rend(); ++p) {
        uint32_t code = 0;
        if (p->exitCode(code) && code == STILL_ACTIVE)
            return p->pid();
    }
    return 0;
}

bool OpenerWatch::Running()
{
    return Pid() != 0;
}

void OpenerWatch::CloseAll()
{
    std::lock_guard lk(lock_);
    for (Process& p : started_) {
        p.terminate();
        p.close();
    }
    started_.clear();
}

void OpenWatched(OpenerWatch& watch, const std::string& target, HWND window, uintptr_t timer, HWND owner,
    const char* notStarted, const char* caption)
{
    if (!watch.Open(target)) {
        // An earlier opener may still be running and has to be collected later, so its timer is
        // left alone.
        if (!watch.Running())
            killTimer(window, timer);
        messageBox(owner, notStarted, caption, MB_OK | MB_ICONERROR);
        return;
    }
    setTimer(window, timer, OPENER_WATCH_MS, nullptr);
}

void OnOpenerTimer(OpenerWatch& watch, HWND window, uintptr_t timer, HWND owner, const char* failed, const char* caption)
{
    const bool running = watch.Running();
    // The timer stops before the box, which runs a message loop of its own; TakeFailure still
    // collects the last process that ended.
    if (!running)
        killTimer(window, timer);
    if (watch.TakeFailure() != 0)
        messageBox(owner, failed, caption, MB_OK | MB_ICONERROR);
}

} // namespace desktop
