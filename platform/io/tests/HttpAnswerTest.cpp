// Answers that a server sends as raw bytes: an answer that ends before it
// has a status of 200 or above has failed, and says why.
#include "platform/io/Network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Answers one connection with the bytes given once its request has come,
// then shuts its side.
class OneAnswer {
public:
    // Binds to port 0, so the system picks a free port, and getsockname reads it back for url().
    // The socket already listens when the constructor returns, so a client may connect before the
    // thread reaches accept.
    explicit OneAnswer(std::string answer) : answer_(std::move(answer))
    {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 1);
        socklen_t n = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        // Started last, because the thread reads listener_ and answer_ without a lock.
        thread_ = std::thread([this] {
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            std::string seen;
            char buffer[1024];
            // Searches all that has come so far, not just the last piece, as the blank line that
            // ends a request may be split between two reads.
            while (seen.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                seen.append(buffer, size_t(got));
            }
            // Without MSG_NOSIGNAL, a client that has already gone would end the test process with
            // SIGPIPE instead of failing the send.
            send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            // Tells the client that no more bytes follow, while this side can still read.
            shutdown(fd, SHUT_WR);
            // Reads until the client closes. Closing with unread bytes would reset the connection,
            // and the client could lose the answer.
            while (recv(fd, buffer, sizeof buffer, 0) > 0)
                ;
            close(fd);
        });
    }
    ~OneAnswer()
    {
        // The thread ends only after a client has connected and gone, so a test has to send its
        // request before the server leaves scope.
        thread_.join();
        close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    std::string answer_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

TEST(HttpAnswer, AnAnswerWithoutAFinalStatusFailsWithAReason)
{
    struct Case {
        const char* name;
        std::string answer;
        // What send() should return; where it is false, the status has to stay 0, even after an
        // interim 100.
        bool sent;
        int status;
    } cases[] = {
        {"a whole answer", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true, 200},
        {"no digits in the status line", "HTTP/\xff\xff Not Found\n\n", false, 0},
        {"letters for the status", "HTTP/1.1 abc\r\n\r\n", false, 0},
        {"only an interim answer", "HTTP/1.1 100 Continue\r\n\r\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the session and the request, so it is destroyed after them and its join
        // does not wait on a client that is still alive.
        OneAnswer server(c.answer);
        platform::HttpSession session("t");
        platform::HttpProxy direct;
        // No proxy, so that the request goes straight to the loopback port.
        direct.mode = platform::ProxyMode::none;
        session.setProxy(direct);
        auto request = platform::HttpRequest::open(session, platform::HttpRequest::Method::get, server.url());
        ASSERT_TRUE(request);
        EXPECT_EQ(request->send(), c.sent);
        EXPECT_EQ(request->status(), c.status);
        if (!c.sent) {
            EXPECT_NE(request->error(), platform::HttpError::none);
            char piece[16];
            // A failed request reads as -1, not as 0, which would pass for an empty body.
            EXPECT_EQ(request->read(piece, sizeof piece), -1);
        }
    }
}

TEST(HttpAnswer, HeaderValuesComeTrimmedAtBothEnds)
{
    // A bare CR inside a header line is no line end: it is trimmed off the
    // value like a blank, at either end.
    OneAnswer server("HTTP/1.1 200 OK\r\nX-Front:\r\tvalue one\r\nX-Back: value two \r\r\n"
                     "Content-Length: 0\r\n\r\n");
    platform::HttpSession session("t");
    platform::HttpProxy direct;
    direct.mode = platform::ProxyMode::none;
    session.setProxy(direct);
    auto request = platform::HttpRequest::open(session, platform::HttpRequest::Method::get, server.url());
    ASSERT_TRUE(request && request->send());
    // Asked for in lower case on purpose: header names match whatever their case.
    EXPECT_EQ(request->header("x-front"), "value one");
    EXPECT_EQ(request->header("X-Back"), "value two");
}

// Here OneAnswer plays the proxy, and the https address makes the client ask it for a tunnel
// first. A 407 is handed on as the answer to the request, while 2200 starts like a success but has
// four digits, so it neither opens a tunnel nor counts as a status.
TEST(HttpAnswer, ATunnelRefusalIsTheAnswerOnlyWithAStatusOfThreeDigits)
{
    struct Case {
        const char* answer;
        bool sent;
        int status;
    } cases[] = {
        {"HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n", true, 407},
        {"HTTP/1.1 2200 Connection established\r\n\r\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        OneAnswer proxy(c.answer);
        platform::HttpSession session("t");
        platform::HttpProxy through;
        through.mode = platform::ProxyMode::server;
        through.server = proxy.url();
        session.setProxy(through);
        // The .invalid domain is reserved and never resolves, so the test depends on no real host.
        auto request = platform::HttpRequest::open(session, platform::HttpRequest::Method::get, "https://secure.invalid/");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->send(), c.sent);
        EXPECT_EQ(request->status(), c.status);
        if (!c.sent) {
            EXPECT_NE(request->error(), platform::HttpError::none);
        }
    }
}

} // namespace
