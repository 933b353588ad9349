// Answers of web servers and proxies through the platform's HTTP client: a
// loopback server answers each connection with the next answer of the
// input (status lines, headers, bodies, refused or accepted tunnels). The
// first byte picks the request: a GET straight to the server, a POST that
// follows redirects, a GET of an https address whose tunnel the proxy
// answers, or a GET through a proxy whose address carries a login taken
// from the input. Statuses stay three digits, header values come trimmed,
// reads never answer more than was asked for, and every request ends.
#include "platform/io/Network.h"

#include "fuzz/support/ScriptedServer.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool trimmed(const std::string& v)
{
    if (v.empty())
        return true;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return !blank(v.front()) && !blank(v.back());
}

// The login's bytes, kept from closing the authority ("@", "/") or the text.
std::string loginOf(std::string_view text)
{
    std::string out;
    for (char c : text.substr(0, 48))
        if (c != '@' && c != '/' && c != '\0' && c != '?' && c != '#')
            out.push_back(c);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::ScriptedServer server;
    if (size < 1 || size > (1u << 16))
        return 0;
    const uint8_t flags = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string login;
    const int mode = flags & 3;
    if (mode == 3) {
        // The login runs up to the first line end.
        const size_t end = rest.find('\n');
        login = loginOf(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    server.script(fuzzing::splitAnswers(rest));

    platform::HttpSession session("fuzz");
    platform::HttpTimeouts timeouts;
    timeouts.connectMs = 2000;
    timeouts.receiveMs = 2000;
    timeouts.sendMs = 2000;
    timeouts.totalMs = 5000;
    session.setTimeouts(timeouts);
    platform::HttpProxy proxy;
    std::string url;
    platform::HttpRequest::Method method = platform::HttpRequest::Method::get;
    switch (mode) {
    case 0:
        proxy.mode = platform::ProxyMode::none;
        url = "http://" + server.address() + "/page.html";
        break;
    case 1:
        proxy.mode = platform::ProxyMode::server;
        proxy.server = server.address();
        method = platform::HttpRequest::Method::post;
        url = "http://web.invalid/form";
        break;
    case 2:
        proxy.mode = platform::ProxyMode::server;
        proxy.server = "http://" + server.address();
        url = "https://secure.invalid/";
        break;
    default:
        proxy.mode = platform::ProxyMode::server;
        proxy.server = ((flags & 4) ? "http://" : "") + login + "@" + server.address() + ((flags & 8) ? "/" : "");
        url = (flags & 16) ? "https://secure.invalid/" : "http://web.invalid/";
        break;
    }
    session.setProxy(proxy);
    auto request = platform::HttpRequest::open(session, method, url);
    fuzzing::check(request != nullptr);
    if (method == platform::HttpRequest::Method::post)
        request->setBody("a=1&b=2", "application/x-www-form-urlencoded");
    if (request->send()) {
        const int status = request->status();
        fuzzing::check(status >= 0 && status <= 999);
        for (const char* name : {"Content-Type", "Location", "Content-Length", "Set-Cookie", ""})
            if (auto value = request->header(name))
                fuzzing::check(trimmed(*value));
        char buffer[1024];
        uint64_t total = 0;
        for (int reads = 0; reads < 4096; ++reads) {
            const int64_t got = request->read(buffer, sizeof buffer);
            fuzzing::check(got >= -1 && got <= int64_t(sizeof buffer));
            if (got <= 0)
                break;
            total += uint64_t(got);
        }
        fuzzing::check(total <= size);
    } else {
        fuzzing::check(request->error() != platform::HttpError::none);
    }
    return 0;
}
