// Plain sockets on the loopback address; one thread per connection so that
// slow and endless answers run side by side. Every answer closes its
// connection, so requests never share one.
#include "TestHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace feedloomtest {

namespace {

// Scripts an HTTP/1.1 server for tests. The constructor binds a loopback port and starts an accept
// thread, which hands each connection to a thread of its own running serve(). That thread reads
// one request, has answer() record it and pick the scripted reply, then sends the reply with any
// delays and closes. Routes, records, threads and open descriptors are shared under mutex_, while
// stopping_ and the wake descriptor end the waits. Routes can be added or replaced while the
// server runs.
constexpr int READ_WAIT_MS = 5000;
// Checked before each further read, so what is held can pass this by up to one 4096-byte buffer.
constexpr size_t MAX_REQUEST_BYTES = 1 << 20;

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// The result is a view into the caller's text and lives no longer than that text.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

const char* reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 407:
        return "Proxy Authentication Required";
    default:
        // Any other code still gets a well-formed status line, for example "HTTP/1.1 500 Status".
        return "Status";
    }
}

} // namespace

HttpReply HttpReply::html(std::string body, std::string type)
{
    HttpReply r;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(type));
    return r;
}

HttpReply HttpReply::redirect(int status, std::string location)
{
    HttpReply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

HttpReply HttpReply::withStatus(int status)
{
    HttpReply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", "text/plain");
    r.body = "status " + std::to_string(status);
    return r;
}

// Names compare without regard to case, and the first match wins when a header is repeated.
std::optional<std::string> HttpRecord::header(std::string_view name) const
{
    for (const auto& h : headers)
        if (lower(h.first) == lower(name))
            return h.second;
    return std::nullopt;
}

std::string base64(std::string_view bytes)
{
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes become four 6-bit digits. Writing the test as i + 2 < size avoids the unsigned
    // wrap that size - 2 would give on short input.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        for (int k = 18; k >= 0; k -= 6)
            out += ALPHABET[(v >> k) & 63];
    }
    // One byte left fills two digits: "M" is 0x4D, giving 19 and 16, so "TQ==". Two bytes left
    // fill three digits: "Ma" gives "TWE=".
    if (i + 1 == bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

TestHttpServer::TestHttpServer()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listenFd_ < 0 || wakeFd_ < 0)
        throw std::runtime_error("test server: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 64) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("test server: cannot listen");
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket already listens and port_ is set. A client may connect as soon
    // as the constructor returns, because the backlog holds it until accept.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer() { stop(); }

void TestHttpServer::route(const std::string& path, HttpReply reply)
{
    // The handler keeps its own copy of the reply and returns a fresh copy for each request.
    route(path, Handler([reply](const HttpRecord&) { return reply; }));
}

void TestHttpServer::route(const std::string& path, Handler handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second route for the same path replaces the first.
    routes_[path] = std::move(handler);
}

void TestHttpServer::requireProxyLogin(const std::string& user, const std::string& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    proxyLogin_ = "Basic " + base64(user + ":" + password);
}

std::string TestHttpServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<HttpRecord> TestHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

size_t TestHttpServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_.size();
}

void TestHttpServer::stop()
{
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (stopping_.exchange(true))
        return;
    // Makes wakeFd_ readable, which ends the accept thread's poll; that poll has no timeout of its
    // own.
    uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
    // Joined first, so that no connection can be added after the lists are taken below.
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Wakes threads blocked in poll, recv or send on their sockets. The descriptors stay open
        // here, as each serve() closes its own.
        for (int fd : clientFds_)
            shutdown(fd, SHUT_RDWR);
        threads.swap(connections_);
    }
    // Joined without the lock, since serve() needs mutex_ to unregister its descriptor before it
    // ends; holding it here would deadlock.
    for (auto& t : threads)
        t.join();
    close(listenFd_);
    close(wakeFd_);
}

void TestHttpServer::acceptLoop()
{
    while (!stopping_.load()) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents || stopping_.load())
            return;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Holds off the new thread's cleanup, which takes the same lock, until both lists have
        // their entry.
        std::lock_guard<std::mutex> lock(mutex_);
        clientFds_.push_back(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

// Sleeps in 5 ms steps so that stop() can cut a long delay short; false means the server is
// stopping.
bool TestHttpServer::pause(uint32_t ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_.load())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !stopping_.load();
}

bool TestHttpServer::sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished
        // client into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

HttpReply TestHttpServer::answer(const HttpRecord& request)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the login and route checks, so requests answered with 407 or 404 count
        // too.
        records_.push_back(request);
        // A missing header is an empty optional, which also differs from the expected login.
        if (proxyLogin_ && request.header("Proxy-Authorization") != proxyLogin_) {
            HttpReply r = HttpReply::withStatus(407);
            r.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"test proxy\"");
            return r;
        }
        auto it = routes_.find(request.path);
        if (it == routes_.end())
            return HttpReply::withStatus(404);
        handler = it->second;
    }
    // Runs on a copy and outside the lock, so a handler may call route() or requests(), and a slow
    // one doesn't hold up other connections.
    return handler(request);
}

void TestHttpServer::serve(int fd)
{
    std::string data;
    char buffer[4096];
    size_t headerEnd;
    // The header may arrive in several pieces. Each wait is limited to READ_WAIT_MS, and a
    // timeout, error or early close drops the connection unanswered.
    while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (stopping_.load() || poll(&p, 1, READ_WAIT_MS) <= 0 || data.size() > MAX_REQUEST_BYTES)
            goto done;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            goto done;
        data.append(buffer, static_cast<size_t>(n));
    }
    {
        // The inner block lets the jumps to done leave the scope of these objects; C++ forbids
        // jumping forward past their initialization within one scope.
        HttpRecord rec;
        std::string_view head(data.data(), headerEnd);
        size_t lineEnd = head.find("\r\n");
        std::string_view first = head.substr(0, lineEnd);
        // The target lies between the first and last space: in "GET /a HTTP/1.1" these are at 3
        // and 6, which leaves "/a". A line with fewer than two spaces is dropped.
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1)
            goto done;
        rec.method = std::string(first.substr(0, sp1));
        rec.target = std::string(first.substr(sp1 + 1, sp2 - sp1 - 1));
        std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
        while (!rest.empty()) {
            // head stops before the blank line, so the last header has no CR LF; npos then takes
            // the whole remainder and ends the loop.
            size_t e = rest.find("\r\n");
            std::string_view line = rest.substr(0, e);
            size_t colon = line.find(':');
            if (colon != std::string_view::npos)
                rec.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
            rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
        }
        std::string_view path = rec.target;
        if (size_t scheme = path.find("://"); scheme != std::string_view::npos) {
            size_t slash = path.find('/', scheme + 3);
            path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
        }
        rec.path = std::string(path.substr(0, path.find_first_of("?#")));
        size_t length = 0;
        if (auto cl = rec.header("Content-Length"))
            length = std::stoul(*cl);
        // Bytes read along with the header already belong to the body; only the rest, up to
        // Content-Length, is awaited.
        rec.body = data.substr(headerEnd + 4);
        while (rec.body.size() < length && rec.body.size() <= MAX_REQUEST_BYTES) {
            pollfd p{fd, POLLIN, 0};
            if (stopping_.load() || poll(&p, 1, READ_WAIT_MS) <= 0)
                goto done;
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                goto done;
            rec.body.append(buffer, static_cast<size_t>(n));
        }

        HttpReply reply = answer(rec);
        if (reply.headerDelayMs && !pause(reply.headerDelayMs))
            goto done;
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
        for (const auto& h : reply.headers)
            out += h.first + ": " + h.second + "\r\n";
        // An endless reply has no length to announce, so the client reads until the connection
        // closes.
        if (!reply.endless)
            out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        if (!sendAll(fd, out))
            goto done;
        // HEAD gets the same header, including the length, but no body.
        if (rec.method == "HEAD")
            goto done;
        // A chunkSize of 0 sends the body as one piece. With 10 bytes and a chunkSize of 4 the
        // pieces are 4, 4 and 2.
        const size_t piece = reply.chunkSize ? reply.chunkSize : std::max<size_t>(reply.body.size(), 1);
        // The test for an empty body keeps an endless reply with nothing to send from spinning.
        do {
            for (size_t at = 0; at < reply.body.size(); at += piece) {
                if (reply.chunkDelayMs && !pause(reply.chunkDelayMs))
                    goto done;
                if (!sendAll(fd, std::string_view(reply.body).substr(at, piece)))
                    goto done;
            }
        } while (reply.endless && !stopping_.load() && !reply.body.empty());
    }
done:
    // Every way out of serve() passes here, so each accepted descriptor is unregistered and closed
    // once.
    shutdown(fd, SHUT_WR);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = clientFds_.begin(); it != clientFds_.end(); ++it)
            if (*it == fd) {
                clientFds_.erase(it);
                break;
            }
        // Closed under the same lock as the removal. Otherwise the kernel could reuse the number
        // while it was still listed, and stop() would shut down an unrelated descriptor.
        close(fd);
    }
}

} // namespace feedloomtest
