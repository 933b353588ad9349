// Pages handed to the desktop's opener (help, the maker's pages): the
// programs started are watched until they end, so that one that fails is
// said and every one that ends is collected (no zombie is left).
#pragma once

#include "platform/WindowTypes.h"
#include "platform/system/Process.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace desktop {

class OpenerWatch {
public:
    // Hands the target to the desktop's opener; false when nothing started.
    bool Open(const std::string& target);
    // Collects the openers that have ended: the exit code of the first that
    // failed, else 0.
    uint32_t TakeFailure();
    // The process id of the last opener started that still runs; 0 when
    // none runs.
    int Pid();
    bool Running();
    // Ends the openers that still run.
    void CloseAll();

private:
    std::mutex lock_;
    std::vector<platform::Process> started_;
};

// Opens target through the watch and starts the window's watch timer; an
// opener that cannot start is said at once (notStarted, in a box owned by
// owner).
void OpenWatched(OpenerWatch& watch, const std::string& target, platform::HWND window, uintptr_t timer,
    platform::HWND owner, const char* notStarted, const char* caption);
// On the watch timer: collects what ended and says a failure (failed);
// the timer stops once no opener runs.
void OnOpenerTimer(
    OpenerWatch& watch, platform::HWND window, uintptr_t timer, platform::HWND owner, const char* failed, const char* caption);

inline constexpr unsigned OPENER_WATCH_MS = 250;

} // namespace desktop
