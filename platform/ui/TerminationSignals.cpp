#include "platform/ui/TerminationSignals.h"

#include "platform/Message.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// The handler only writes the signal's number into a pipe: a thread of
// ours reads it and posts the quit, which a handler may not do.
int g_pipe[2] = {-1, -1};
std::atomic<bool> g_closing{false};
std::atomic<HWND> g_window{nullptr};

void onSignal(int signal)
{
    if (g_closing.exchange(true))
        _exit(128 + signal);
    const unsigned char byte = static_cast<unsigned char>(signal);
    const int saved = errno;
    [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
    errno = saved;
}

void watch()
{
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = read(g_pipe[0], &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != 1)
            return;
        postQuitMessageTo(g_window.load(), 0);
    }
}

bool install()
{
    if (pipe2(g_pipe, O_CLOEXEC) != 0)
        return false;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGHUP, &action, nullptr) != 0)
        return false;
    // It lives as long as the process; the exit takes it down in its read.
    std::thread(watch).detach();
    return true;
}

} // namespace

bool quitOnTerminationSignals(HWND window)
{
    static std::once_flag once;
    static bool installed = false;
    g_window.store(window);
    std::call_once(once, [] { installed = install(); });
    return installed;
}

} // namespace platform
