// A scripted HTTP server for tests: a thread of the test listening on
// 127.0.0.1 on a port the kernel picks, started by the constructor and
// stopped by the destructor (or stop()). Each path answers with a scripted
// reply or a handler; replies can be slow or endless. As a proxy it serves
// absolute-form requests from the same routes and answers 407 until the
// right login comes. It never connects anywhere itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace feedloomtest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    int status = 200;
    HeaderList headers; // sent as given: no Content-Type unless listed
    std::string body;
    // The body in pieces of chunkSize with a pause before each.
    size_t chunkSize = 0;
    uint32_t chunkDelayMs = 0;
    // A pause before the status line.
    uint32_t headerDelayMs = 0;
    // The body repeated until the client goes away or the server stops.
    bool endless = false;

    static HttpReply html(std::string body, std::string type = "text/html");
    static HttpReply redirect(int status, std::string location);
    static HttpReply withStatus(int status);
};

struct HttpRecord {
    std::string method;
    std::string target; // as sent (absolute form through a proxy)
    std::string path;   // without scheme, host and query
    HeaderList headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
};

class TestHttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRecord&)>;

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void route(const std::string& path, HttpReply reply);
    void route(const std::string& path, Handler handler);
    // Acts as a proxy that wants this login (Basic) before it answers.
    void requireProxyLogin(const std::string& user, const std::string& password);

    uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path) const;
    std::vector<HttpRecord> requests() const;
    size_t requestCount() const;
    // Ends the server and every connection; waits for their threads.
    void stop();

private:
    void acceptLoop();
    void serve(int fd);
    HttpReply answer(const HttpRecord& request);
    bool sendAll(int fd, std::string_view bytes);
    bool pause(uint32_t ms);

    int listenFd_ = -1;
    int wakeFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> routes_;
    std::optional<std::string> proxyLogin_; // the expected "Basic ..." value
    std::vector<HttpRecord> records_;
    std::vector<std::thread> connections_;
    std::vector<int> clientFds_;
};

// Base64 of bytes, for logins.
std::string base64(std::string_view bytes);

} // namespace feedloomtest
