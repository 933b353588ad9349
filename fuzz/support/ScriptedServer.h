// A web server on the loopback that answers from a script: the n-th
// connection gets the n-th answer (the last one again once they run out),
// whatever it asked for, as raw bytes, and its sending side is shut. The
// HTTP targets name it as their proxy too, so that no address an answer
// names ever leads off this machine.
#pragma once

#include "fuzz/support/FuzzSupport.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fuzzing {

// Between the answers of a script.
inline constexpr std::string_view ANSWER_SEPARATOR = "\r\n--\r\n";

inline std::vector<std::string> splitAnswers(std::string_view script)
{
    std::vector<std::string> out;
    for (;;) {
        const size_t at = script.find(ANSWER_SEPARATOR);
        out.emplace_back(script.substr(0, at));
        if (at == std::string_view::npos)
            return out;
        script.remove_prefix(at + ANSWER_SEPARATOR.size());
    }
}

class ScriptedServer {
public:
    ScriptedServer()
    {
        // The environment's exceptions to the proxy would let a name through.
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        check(listener_ >= 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        check(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(listener_, 64) == 0);
        socklen_t n = sizeof a;
        check(getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) == 0);
        port_ = ntohs(a.sin_port);
        std::thread([this] { serve(); }).detach(); // lives as long as the process
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The answers of the next input; the connections of the last are closed.
    void script(std::vector<std::string> answers)
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (int fd : open_)
            close(fd);
        open_.clear();
        answers_ = std::move(answers);
        next_ = 0;
    }
    uint32_t connections()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return next_;
    }

private:
    void serve()
    {
        for (;;) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            readRequest(fd);
            // Under the lock, so that the next input's script() never closes
            // a socket that is being written; loopback buffers take it all.
            std::lock_guard<std::mutex> hold(lock_);
            if (!answers_.empty()) {
                const std::string& answer = answers_[std::min<size_t>(next_, answers_.size() - 1)];
                for (size_t at = 0; at < answer.size();) {
                    const ssize_t n = send(fd, answer.data() + at, answer.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n <= 0)
                        break;
                    at += size_t(n);
                }
            }
            ++next_;
            open_.push_back(fd);
            shutdown(fd, SHUT_WR);
        }
    }

    // Up to the blank line that ends the request's headers, or a pause.
    static void readRequest(int fd)
    {
        std::string seen;
        char buffer[4096];
        while (seen.find("\r\n\r\n") == std::string::npos && seen.size() < (1u << 16)) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0)
                return;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            seen.append(buffer, size_t(n));
        }
    }

    int listener_ = -1;
    uint16_t port_ = 0;
    std::mutex lock_;
    std::vector<std::string> answers_;
    std::vector<int> open_;
    uint32_t next_ = 0;
};

} // namespace fuzzing
