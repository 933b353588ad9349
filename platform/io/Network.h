// The HTTP client of the layer: a session with the agent, proxy and
// time-outs that its requests share, and requests (GET or POST) whose answer
// is read in pieces by the caller's thread. Only http and https are fetched,
// redirects included; certificates are always verified. A request can be
// cancelled from any thread. Also the machine's connection state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class ProxyMode {
    none,   // always direct
    system, // the environment's proxy variables (http_proxy, https_proxy, all_proxy, no_proxy)
    server, // one named proxy server
};

struct HttpProxy {
    ProxyMode mode = ProxyMode::system;
    // "host:port" or "http://host:port"; a login written into it is taken
    // out and used as the login, never passed on as part of the address.
    std::string server;
    std::string user;
    std::string password;
};

// Each limit in ms; 0 = none. Send and receive limit how long a transfer
// may stand still in that direction.
struct HttpTimeouts {
    uint32_t connectMs = 0;
    uint32_t sendMs = 0;
    uint32_t receiveMs = 0;
    uint32_t totalMs = 0;
};

enum class HttpError {
    none,
    invalidUrl,
    unsupportedScheme, // anything but http and https
    hostNotFound,
    connectFailed,
    secureChannel, // certificate refused or the secure handshake failed
    sendFailed,
    receiveFailed,
    timedOut,  // one of the session's time-outs ran out
    cancelled, // cancel() was called
    other,
};

class HttpSession {
public:
    explicit HttpSession(std::string agent);
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    void setProxy(const HttpProxy& proxy);
    HttpProxy proxy() const;
    void setTimeouts(const HttpTimeouts& timeouts);
    HttpTimeouts timeouts() const;
    const std::string& agent() const { return agent_; }

private:
    std::string agent_;
    mutable std::mutex mutex_;
    HttpProxy proxy_;
    HttpTimeouts timeouts_;
};

// Cookies shared by the requests that name it (one chain of redirects),
// in memory only: never read from or written to a file. A request must be
// destroyed before the cookies it was opened with.
class HttpCookies {
public:
    struct State;
    HttpCookies();
    ~HttpCookies();
    HttpCookies(const HttpCookies&) = delete;
    HttpCookies& operator=(const HttpCookies&) = delete;
    State* state() const { return state_.get(); }

private:
    std::unique_ptr<State> state_;
};

class HttpRequest {
public:
    enum class Method { get, post };
    struct State;

    // A request of the session's settings as they are now. GET never follows
    // redirects (the caller sees 3xx and its Location); POST follows them
    // (at most 32, http and https only). Null when the address is not
    // http or https or the request cannot be made. Blanks and control bytes
    // after the path ("?" query, "#" fragment) go out percent-encoded. With
    // cookies, the answer's Set-Cookie lines are kept there and the cookies
    // that match are sent.
    static std::unique_ptr<HttpRequest> open(const HttpSession& session, Method method, std::string_view url,
                                             HttpCookies* cookies = nullptr);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // The POST body, bytes as given, with its content type.
    void setBody(std::string_view body, std::string_view contentType);
    // Sends the request and waits for the answer's headers. False on
    // failure (see error()); cancelling meanwhile fails it too.
    bool send();
    // The status of the answer (0 before one arrived).
    int status() const;
    // The value of a header of the answer (case-insensitive name), trimmed.
    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> contentType() const { return header("Content-Type"); }
    std::optional<std::string> location() const { return header("Location"); }
    // Up to size bytes of the body into buffer: the count, 0 at its end,
    // -1 on failure (see error()).
    int64_t read(void* buffer, size_t size);
    // From any thread: the request stops; a waiting send() or read() fails
    // with HttpError::cancelled, and so does every later one.
    void cancel();
    HttpError error() const;

private:
    explicit HttpRequest(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// "%XX" escapes of an address turned into their bytes; a broken escape
// stays as written.
std::string decodePercentEscapes(std::string_view text);
// The address with every blank and control byte (0x00-0x20, 0x7F) after
// its first "?" or "#" written as "%XX"; the rest as it stands.
std::string encodeQueryControls(std::string_view url);

// CA certificates (a PEM file) trusted for https in this process instead of
// the system's; empty = the system's.
void setTrustedCaFile(std::string path);

// Connection state flags as the web-content program reads them.
enum : uint32_t {
    CONNECTION_MODEM = 1,
    CONNECTION_LAN = 2,
    CONNECTION_PROXY = 4,
};
// LAN when a network interface other than loopback is up; PROXY when the
// environment names a proxy. 0: offline.
uint32_t connectionState();
// Going online needs nothing here: always true.
bool autodial();

namespace testing {
// Makes connectionState() answer flags instead of looking, here and in the
// programs this process starts afterwards (through the environment);
// nullopt ends it.
void setConnectionState(std::optional<uint32_t> flags);
} // namespace testing

} // namespace platform
