// Sockets of the window service. A request that waits (a send with its
// reply) keeps serving the messages other threads send to the caller, as a
// local send does. Sockets left by processes that died are removed when a
// search meets them.
#include "platform/ui/WindowService.h"

#include "platform/system/LastError.h"
#include "platform/system/Root.h"
#include "platform/ui/WindowSystem.h"
#include "platform/ui/WireFrame.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::ui {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxHandlers = 16;
constexpr int64_t kRequestReadMs = 5000; // a peer gets this long to send its request
constexpr int64_t kShortCallMs = 3000;   // find, post, show, info
constexpr int64_t kTransitMs = 2000;     // added to a send's own limit

std::atomic<int> g_handlers {0};

std::string socketName(uint32_t pid)
{
    return "win-" + std::to_string(pid) + ".sock";
}

// Binds or connects fd to path; a path too long for sockaddr_un goes
// through /proc/self/fd and an open descriptor of its folder.
bool withAddress(const std::string& path, int fd, bool bindIt)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::string use = path;
    int dirFd = -1;
    if (path.size() >= sizeof(a.sun_path)) {
        auto slash = path.find_last_of('/');
        if (slash == std::string::npos)
            return false;
        dirFd = open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0)
            return false;
        use = "/proc/self/fd/" + std::to_string(dirFd) + path.substr(slash);
        if (use.size() >= sizeof(a.sun_path)) {
            close(dirFd);
            return false;
        }
    }
    std::memcpy(a.sun_path, use.c_str(), use.size() + 1);
    int r = bindIt ? bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) : connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int saved = errno;
    if (dirFd >= 0)
        close(dirFd);
    errno = saved;
    return r == 0;
}

// Waits until fd is ready for events or the deadline passes (errno
// ETIMEDOUT); with serve, handles messages sent to this thread meanwhile.
bool waitReady(int fd, short events, Clock::time_point deadline, bool serve)
{
    for (;;) {
        int slice = 10;
        if (!serve) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            slice = static_cast<int>(std::clamp<int64_t>(left, 0, 1000));
        }
        pollfd pfd {fd, events, 0};
        int r = poll(&pfd, 1, slice);
        if (r < 0 && errno != EINTR)
            return false;
        if (r > 0)
            return true;
        if (serve)
            serveSentMessages();
        if (Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
    }
}

// Writes all of data before the deadline. A peer that stops reading (a
// stopped process) cannot hold the caller past its limit.
bool writeAll(int fd, const std::vector<uint8_t>& data, Clock::time_point deadline, bool serve)
{
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitReady(fd, POLLOUT, deadline, serve))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Reads n bytes before the deadline; with serve, handles messages sent to
// this thread while it waits.
bool readAll(int fd, uint8_t* p, size_t n, Clock::time_point deadline, bool serve)
{
    size_t at = 0;
    while (at < n) {
        if (!waitReady(fd, POLLIN, deadline, serve))
            return false;
        ssize_t got = recv(fd, p + at, n - at, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            return false;
        at += static_cast<size_t>(got);
    }
    return true;
}

bool readFrame(int fd, Frame* out, Clock::time_point deadline, bool serve)
{
    uint8_t header[kFrameHeaderSize];
    if (!readAll(fd, header, sizeof header, deadline, serve))
        return false;
    uint32_t length = 0;
    if (checkFrameHeader(header, sizeof header, &length) != FrameStatus::Ok)
        return false; // oversized or not ours: nothing more is read
    std::vector<uint8_t> all(header, header + sizeof header);
    all.resize(sizeof header + length);
    if (length && !readAll(fd, all.data() + sizeof header, length, deadline, serve))
        return false;
    return parseFrame(all.data(), all.size(), out) == FrameStatus::Ok;
}

uint32_t handlePid(HWND hwnd)
{
    return static_cast<uint32_t>(reinterpret_cast<uint64_t>(hwnd) >> 40);
}

// One request to the process pid and its reply; false with the last error.
bool request(uint32_t pid, const Frame& req, int64_t timeoutMs, Frame* reply)
{
    std::string dir = runtimeDir();
    if (dir.empty() || pid == 0) {
        setLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::string path = dir + "/" + socketName(pid);
    // Non-blocking: a peer that stopped accepting (its queue full) refuses
    // at once instead of holding the caller in connect.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    if (!withAddress(path, fd, false)) {
        int e = errno;
        close(fd);
        if ((e == ECONNREFUSED || e == ENOENT) && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            unlink(path.c_str()); // left by a process that is gone
        setLastError(e == EAGAIN ? WAIT_TIMEOUT_ERROR : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    ucred server {};
    socklen_t len = sizeof server;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &server, &len) != 0 || !WindowService::peerAllowed(server)
        || static_cast<uint32_t>(server.pid) != pid) {
        close(fd);
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    auto deadline = timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = writeAll(fd, encodeFrame(req), deadline, true) && readFrame(fd, reply, deadline, true)
        && reply->kind == FrameKind::Reply;
    int e = errno;
    close(fd);
    if (!ok) {
        setLastError(e == ETIMEDOUT ? WAIT_TIMEOUT_ERROR : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (reply->status != 0) {
        setLastError(reply->status);
        return false;
    }
    return true;
}

Frame replyWith(uint32_t status, int64_t value = 0)
{
    Frame r;
    r.kind = FrameKind::Reply;
    r.status = status;
    r.value = value;
    return r;
}

// A window of this process named by a peer.
std::shared_ptr<Window> localTarget(uint64_t handle)
{
    HWND h = reinterpret_cast<HWND>(handle);
    return isLocalHandle(h) ? findShared(h) : nullptr;
}

// A control's messages from WM_USER up are its own (many fill or read
// memory of the caller), so none of them reach a control from outside.
bool targetAllows(uint64_t handle, UINT message, bool posted)
{
    return WindowService::remoteMessageAllowed(message, posted)
        && !(message >= WM_USER && isControlWindow(reinterpret_cast<HWND>(handle)));
}

Frame handleSend(const Frame& f)
{
    auto w = localTarget(f.hwnd);
    if (!w)
        return replyWith(ERROR_INVALID_WINDOW_HANDLE);
    if (!targetAllows(f.hwnd, f.message, false))
        return replyWith(ERROR_ACCESS_DENIED);
    Payload wanted = f.message == WM_COPYDATA ? Payload::CopyData : f.message == WM_SETTEXT ? Payload::Text : Payload::None;
    if (f.payloadKind != wanted)
        return replyWith(ERROR_INVALID_PARAMETER);
    // The data lives with the message, so a send that times out cannot
    // leave the receiver with memory that is gone.
    std::shared_ptr<void> keep = std::make_shared<int>(0); // also marks the send as the service's
    LPARAM lParam = static_cast<LPARAM>(f.lParam);
    if (wanted == Payload::CopyData) {
        struct Block {
            COPYDATASTRUCT cds;
            std::vector<uint8_t> bytes;
        };
        auto b = std::make_shared<Block>();
        b->bytes = f.payload;
        b->cds.dwData = static_cast<uintptr_t>(f.dwData);
        b->cds.cbData = static_cast<uint32_t>(b->bytes.size());
        b->cds.lpData = b->bytes.empty() ? nullptr : b->bytes.data();
        lParam = reinterpret_cast<LPARAM>(&b->cds);
        keep = b;
    } else if (wanted == Payload::Text) {
        auto text = std::make_shared<std::string>(f.payload.begin(), f.payload.end());
        lParam = reinterpret_cast<LPARAM>(text->c_str());
        keep = text;
    }
    int64_t timeout = f.timeoutMs == kNoTimeout ? -1 : static_cast<int64_t>(f.timeoutMs);
    LRESULT result = 0;
    HWND h = reinterpret_cast<HWND>(f.hwnd);
    if (w->queue->tid == currentThreadId())
        return replyWith(ERROR_ACCESS_DENIED); // the service thread owns no windows
    if (!sendToThread(w->queue, h, f.message, static_cast<WPARAM>(f.wParam), lParam, timeout, &result, keep))
        return replyWith(getLastError() ? getLastError() : ERROR_INVALID_WINDOW_HANDLE);
    return replyWith(0, result);
}

} // namespace

Frame WindowService::handleRequest(const Frame& f)
{
    switch (f.kind) {
    case FrameKind::Find: {
        HWND h = findLocalWindow(f.hasClass ? f.className.c_str() : nullptr, f.hasTitle ? f.title.c_str() : nullptr);
        return replyWith(0, static_cast<int64_t>(reinterpret_cast<uint64_t>(h)));
    }
    case FrameKind::Send:
        return handleSend(f);
    case FrameKind::Post: {
        if (!localTarget(f.hwnd))
            return replyWith(ERROR_INVALID_WINDOW_HANDLE);
        if (!targetAllows(f.hwnd, f.message, true))
            return replyWith(ERROR_ACCESS_DENIED);
        bool ok = postMessage(reinterpret_cast<HWND>(f.hwnd), f.message, static_cast<WPARAM>(f.wParam), static_cast<LPARAM>(f.lParam));
        return replyWith(ok ? 0 : ERROR_INVALID_WINDOW_HANDLE);
    }
    case FrameKind::Broadcast: {
        // Only registered messages: their parameters are numbers by contract.
        if (f.message < 0xC000 || f.message > 0xFFFF)
            return replyWith(ERROR_ACCESS_DENIED);
        for (HWND h : localTopLevelWindows())
            if (targetAllows(reinterpret_cast<uint64_t>(h), f.message, true))
                postMessage(h, f.message, static_cast<WPARAM>(f.wParam), static_cast<LPARAM>(f.lParam));
        return replyWith(0);
    }
    case FrameKind::Show: {
        if (!localTarget(f.hwnd))
            return replyWith(ERROR_INVALID_WINDOW_HANDLE);
        bool was = showWindow(reinterpret_cast<HWND>(f.hwnd), f.command);
        return replyWith(0, was);
    }
    case FrameKind::Foreground: {
        if (!localTarget(f.hwnd))
            return replyWith(ERROR_INVALID_WINDOW_HANDLE);
        return replyWith(setForegroundWindow(reinterpret_cast<HWND>(f.hwnd)) ? 0 : ERROR_INVALID_WINDOW_HANDLE);
    }
    case FrameKind::Info: {
        auto w = localTarget(f.hwnd);
        if (!w)
            return replyWith(ERROR_INVALID_WINDOW_HANDLE);
        // The owner thread, and in bit 32 whether the window shows.
        const bool visible = isWindowVisible(reinterpret_cast<HWND>(f.hwnd));
        return replyWith(0, int64_t(w->queue->tid) | (visible ? int64_t(1) << 32 : 0));
    }
    case FrameKind::Reply:
        break;
    }
    return replyWith(ERROR_INVALID_PARAMETER);
}

namespace {

struct Listener {
    std::mutex m;
    bool tried = false;
    bool ok = false;
    bool removedAtExit = false;
    std::string triedPath; // the socket of the last attempt, "" without a runtime folder
    int fd = -1;
    std::string path;
};

Listener& listener()
{
    static Listener* l = new Listener;
    return *l;
}

// Owns fd: a listener that is shut down (the process moved to another
// runtime folder) ends here and is closed by this thread, so its number is
// never reused under a pending accept.
void acceptLoop(int fd)
{
    for (;;) {
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            close(fd);
            return;
        }
        if (g_handlers.fetch_add(1) >= kMaxHandlers) {
            g_handlers--;
            close(c);
            continue;
        }
        std::thread([c] {
            WindowService::serveConnection(c);
            g_handlers--;
        }).detach();
    }
}

void removeSocketAtExit()
{
    auto& l = listener();
    if (!l.path.empty())
        unlink(l.path.c_str());
}

Frame target(FrameKind kind, HWND hwnd)
{
    Frame f;
    f.kind = kind;
    f.hwnd = reinterpret_cast<uint64_t>(hwnd);
    return f;
}

} // namespace

WindowService& WindowService::instance()
{
    static WindowService* s = new WindowService;
    return *s;
}

bool WindowService::peerAllowed(const ucred& peer)
{
    return peer.uid == geteuid();
}

bool WindowService::remoteMessageAllowed(UINT message, bool posted)
{
    if (message >= WM_USER && message <= 0xFFFF)
        return true; // private codes: numbers the receiver interprets
    switch (message) {
    case WM_COPYDATA:
    case WM_SETTEXT:
        return !posted;
    case WM_NULL:
    case WM_CLOSE:
    case WM_QUIT:
    case WM_GETTEXTLENGTH:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
        return true;
    default:
        return false; // the rest carry pointers that mean nothing here
    }
}

bool WindowService::ensureListening()
{
    auto& l = listener();
    std::lock_guard lk(l.m);
    // The runtime folder follows INKVALE_ROOT, and peers look for our socket
    // in theirs: after the root changed, the socket moves there.
    const std::string dir = runtimeDir();
    const std::string path = dir.empty() ? std::string() : dir + "/" + socketName(static_cast<uint32_t>(getpid()));
    if (l.tried && path == l.triedPath)
        return l.ok;
    l.tried = true;
    l.triedPath = path;
    if (l.fd >= 0) {
        shutdown(l.fd, SHUT_RDWR); // ends its accept loop
        unlink(l.path.c_str());
        l.fd = -1;
        l.path.clear();
        l.ok = false;
    }
    if (dir.empty())
        return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    unlink(path.c_str()); // a socket of an earlier process with our id
    // The mask is the process's and other threads create files meanwhile,
    // so it is left alone: the socket is made private after binding, while
    // only our 0700 folder leads to it, and before anyone is listened to.
    bool bound = withAddress(path, fd, true) && chmod(path.c_str(), 0600) == 0;
    if (!bound || listen(fd, 32) != 0) {
        close(fd);
        return false;
    }
    l.fd = fd;
    l.path = path;
    l.ok = true;
    if (!l.removedAtExit) {
        l.removedAtExit = true;
        std::atexit(removeSocketAtExit);
    }
    std::thread(acceptLoop, fd).detach();
    return true;
}

bool WindowService::serveConnection(int fd)
{
    ucred peer {};
    socklen_t len = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || !peerAllowed(peer)) {
        close(fd);
        return false;
    }
    Frame req;
    bool ok = readFrame(fd, &req, Clock::now() + std::chrono::milliseconds(kRequestReadMs), false) && req.kind != FrameKind::Reply;
    if (ok)
        writeAll(fd, encodeFrame(handleRequest(req)), Clock::now() + std::chrono::milliseconds(kRequestReadMs), false);
    close(fd);
    return ok;
}

std::vector<uint32_t> WindowService::peerPids()
{
    std::vector<uint32_t> pids;
    std::string dir = runtimeDir();
    if (dir.empty())
        return pids;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const char* n = e->d_name;
            if (std::strncmp(n, "win-", 4) != 0)
                continue;
            char* end = nullptr;
            unsigned long pid = std::strtoul(n + 4, &end, 10);
            if (end == n + 4 || std::strcmp(end, ".sock") != 0 || pid == 0 || pid >= (1u << 22))
                continue;
            if (pid != static_cast<unsigned long>(getpid()))
                pids.push_back(static_cast<uint32_t>(pid));
        }
        closedir(d);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

void WindowService::broadcastRemote(UINT message, WPARAM wParam, LPARAM lParam)
{
    Frame f;
    f.kind = FrameKind::Broadcast;
    f.message = message;
    f.wParam = wParam;
    f.lParam = lParam;
    for (uint32_t pid : peerPids()) {
        Frame reply;
        request(pid, f, kShortCallMs, &reply);
    }
}

HWND WindowService::findRemote(const char* className, const char* title)
{
    if ((className && std::strlen(className) > kMaxNameLength) || (title && std::strlen(title) > kMaxNameLength))
        return nullptr;
    std::vector<uint32_t> pids = peerPids();
    Frame f;
    f.kind = FrameKind::Find;
    f.hasClass = className != nullptr;
    f.hasTitle = title != nullptr;
    f.className = className ? className : "";
    f.title = title ? title : "";
    for (uint32_t pid : pids) {
        Frame reply;
        if (!request(pid, f, kShortCallMs, &reply) || reply.value == 0)
            continue;
        HWND h = reinterpret_cast<HWND>(static_cast<uint64_t>(reply.value));
        if (handlePid(h) == pid) // a peer answers only for its own windows
            return h;
    }
    return nullptr;
}

bool WindowService::remoteSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, int64_t timeoutMs, LRESULT* result)
{
    if (!remoteMessageAllowed(message, false)) {
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    Frame f = target(FrameKind::Send, hwnd);
    f.message = message;
    f.wParam = wParam;
    f.lParam = lParam;
    f.timeoutMs = timeoutMs < 0 ? kNoTimeout : static_cast<uint32_t>(std::min<int64_t>(timeoutMs, kNoTimeout - 1));
    if (message == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!cds || cds->cbData > kMaxPayload || (cds->cbData && !cds->lpData)) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        f.payloadKind = Payload::CopyData;
        f.dwData = cds->dwData;
        const auto* bytes = static_cast<const uint8_t*>(cds->lpData);
        f.payload.assign(bytes, bytes + cds->cbData);
        f.lParam = 0;
    } else if (message == WM_SETTEXT) {
        const char* text = reinterpret_cast<const char*>(lParam);
        std::string t = text ? text : "";
        if (t.size() > kMaxPayload) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        f.payloadKind = Payload::Text;
        f.payload.assign(t.begin(), t.end());
        f.lParam = 0;
    }
    Frame reply;
    if (!request(handlePid(hwnd), f, timeoutMs < 0 ? -1 : timeoutMs + kTransitMs, &reply))
        return false;
    if (result)
        *result = static_cast<LRESULT>(reply.value);
    return true;
}

bool WindowService::remotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!remoteMessageAllowed(message, true)) {
        setLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    Frame f = target(FrameKind::Post, hwnd);
    f.message = message;
    f.wParam = wParam;
    f.lParam = lParam;
    Frame reply;
    return request(handlePid(hwnd), f, kShortCallMs, &reply);
}

bool WindowService::remoteShow(HWND hwnd, int32_t command)
{
    Frame f = target(FrameKind::Show, hwnd);
    f.command = command;
    Frame reply;
    return request(handlePid(hwnd), f, kShortCallMs, &reply) && reply.value != 0;
}

bool WindowService::remoteForeground(HWND hwnd)
{
    Frame reply;
    return request(handlePid(hwnd), target(FrameKind::Foreground, hwnd), kShortCallMs, &reply);
}

bool WindowService::remoteInfo(HWND hwnd, uint32_t* threadId, bool* visible)
{
    Frame reply;
    if (!request(handlePid(hwnd), target(FrameKind::Info, hwnd), kShortCallMs, &reply))
        return false;
    if (threadId)
        *threadId = static_cast<uint32_t>(reply.value & 0xFFFFFFFF);
    if (visible)
        *visible = (reply.value >> 32) & 1;
    return true;
}

} // namespace platform::ui
