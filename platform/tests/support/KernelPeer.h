// Starting and reaping the helper process of the kernel-object tests.
#pragma once

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kerneltest {

// Owns one spawned process. pid_ is above 0 while that process still has to be collected and goes
// back to -1 once it is, so no later signal can reach a reused process number.
class Peer {
public:
    explicit Peer(std::vector<std::string> args)
    {
        std::string path = std::string(INKVALE_TEST_HELPER_DIR) + "/platform_kernel_peer";
        std::vector<char*> argv;
        argv.push_back(path.data());
        for (auto& a : args)
            argv.push_back(a.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~Peer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool started() const { return pid_ > 0; }

    // Exit code, or -1 when it did not end in time (it is then killed).
    int exitCode(int timeoutMs = 30000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (pid_ > 0) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                // An end by signal is told apart as a shell does it: SIGKILL, number 9, gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() > until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // After a timeout pid_ is kept, so the process runs on until killHard() or the destructor
        // ends it.
        return -1;
    }

    // Kills it but leaves it uncollected (a zombie) until the destructor.
    void killLeavingZombie()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        siginfo_t info {};
        // WNOWAIT waits for the death but leaves the exit status in place, so the process number
        // stays taken and started() stays true.
        waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    }

    void killHard()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Unlike killLeavingZombie(), this collects the process at once, freeing its number.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

} // namespace kerneltest
