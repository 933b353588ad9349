// Placeholder until the socket service lands: other processes' windows are
// not reachable yet.
#include "platform/ui/WindowService.h"

#include "platform/LastError.h"

#include <unistd.h>

namespace platform::ui {

WindowService& WindowService::instance()
{
    static WindowService* s = new WindowService;
    return *s;
}

bool WindowService::ensureListening() { return false; }
void WindowService::stop() {}
HWND WindowService::findRemote(const char*, const char*) { return nullptr; }
bool WindowService::remoteSend(HWND, UINT, WPARAM, LPARAM, int64_t, LRESULT*)
{
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}
bool WindowService::remotePost(HWND, UINT, WPARAM, LPARAM)
{
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
}
bool WindowService::remoteShow(HWND, int32_t) { return false; }
bool WindowService::remoteForeground(HWND) { return false; }
bool WindowService::remoteInfo(HWND, uint32_t*) { return false; }
bool WindowService::peerAllowed(const ucred& peer) { return peer.uid == geteuid(); }

} // namespace platform::ui
