// The cross-process side of the window system: each process that has
// top-level windows listens on one Unix socket in the per-user runtime
// folder ("win-<pid>.sock"); other processes of the same user find its
// windows, send and post to them, set their text and bring them forward
// through it. Both ends check that the other runs as the same user.
#pragma once

#include "platform/WindowTypes.h"
#include "platform/ui/WireFrame.h"

#include <cstdint>
#include <sys/socket.h>

namespace platform::ui {

class WindowService final {
public:
    static WindowService& instance();

    // Starts listening in the current runtime folder, or moves the socket
    // there when the folder changed since; false when none can be used.
    bool ensureListening();

    HWND findRemote(const char* className, const char* title);
    // Posts a registered message to the top-level windows of every other
    // process of the user that publishes windows.
    void broadcastRemote(UINT message, WPARAM wParam, LPARAM lParam);
    // timeoutMs < 0: no limit.
    bool remoteSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int64_t timeoutMs, LRESULT* result);
    bool remotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    bool remoteShow(HWND hwnd, int32_t command);
    bool remoteForeground(HWND hwnd);
    // Whether the window lives; its owner thread id into *threadId.
    bool remoteInfo(HWND hwnd, uint32_t* threadId, bool* visible = nullptr);

    // What the service answers to one parsed request of another process.
    static Frame handleRequest(const Frame& request);
    // Serves one accepted connection and closes it: the peer must be of
    // our own user; one request, one reply. The accept loop calls it.
    static bool serveConnection(int fd);
    // A connection is served only for a peer of our own user.
    static bool peerAllowed(const ucred& peer);
    // Messages another process may send (posted: or post) to our windows:
    // those that carry only numbers, and WM_COPYDATA and WM_SETTEXT, whose
    // data travels in the frame (send only). The receiver also refuses the
    // codes from WM_USER up to its controls, whose parameters are pointers.
    static bool remoteMessageAllowed(UINT message, bool posted);
    // The processes whose window sockets are in the runtime folder, this one left out.
    static std::vector<uint32_t> peerPids();
};

} // namespace platform::ui
