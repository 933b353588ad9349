// A virtual X server for the tests that open real windows: started on a
// display it picks (-displayfd), with helpers to run a program on it and to
// end children for good within a bounded time. Header-only, so the test
// programs of other folders include it too.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platformtest {

using Clock = std::chrono::steady_clock;

inline const char* findXvfb()
{
    for (const char* p : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"})
        if (access(p, X_OK) == 0)
            return p;
    return nullptr;
}

// Waits for a child until the deadline; false (child still running) after it.
inline bool waitUntil(pid_t child, Clock::time_point deadline, int* status)
{
    for (;;) {
        pid_t r = waitpid(child, status, WNOHANG);
        if (r == child || (r < 0 && errno != EINTR))
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Ends a child and its process group for good: a polite signal, then a
// hard one (nothing it started may keep the test's output open).
inline void stopChild(pid_t child)
{
    int status = 0;
    kill(-child, SIGTERM);
    if (!waitUntil(child, Clock::now() + std::chrono::seconds(5), &status)) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    kill(-child, SIGKILL);
}

// Starts a program in a process group of its own on the display; its
// standard output goes to outFd and its standard error to errFd when they
// are not -1.
inline pid_t startOnDisplay(const std::string& display, const std::vector<std::string>& args, int outFd = -1,
    int errFd = -1)
{
    pid_t child = fork();
    if (child != 0)
        return child;
    setpgid(0, 0);
    if (outFd != -1)
        dup2(outFd, 1);
    if (errFd != -1)
        dup2(errFd, 2);
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus here: Qt's accessibility bridge would otherwise wait
    // for one at start and hang the window program now and then.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/inkvale-test-bus", 1);
    // Sanitizer builds: what the display's bus library keeps is not ours.
    setenv("LSAN_OPTIONS", "suppressions=" INKVALE_SOURCE_DIR "/platform/tests/data/lsan-display.supp", 1);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// The server, ended with the object. display() is empty when Xvfb is not
// installed or did not start.
class XvfbServer {
public:
    explicit XvfbServer(const char* screen = "640x480x24")
    {
        const char* xvfb = findXvfb();
        if (!xvfb)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        server_ = fork();
        if (server_ == 0) {
            setpgid(0, 0);
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execl(xvfb, xvfb, "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr);
            _exit(127);
        }
        close(fds[1]);
        if (server_ < 0) {
            close(fds[0]);
            return;
        }
        auto started = Clock::now() + std::chrono::seconds(15);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started - Clock::now()).count();
            pollfd p{fds[0], POLLIN, 0};
            char c;
            if (left <= 0 || poll(&p, 1, int(left)) <= 0 || read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            display_ += c;
        }
        close(fds[0]);
    }
    ~XvfbServer()
    {
        if (server_ > 0)
            stopChild(server_);
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    static bool installed() { return findXvfb() != nullptr; }
    const std::string& display() const { return display_; }

private:
    pid_t server_ = -1;
    std::string display_;
};

} // namespace platformtest
