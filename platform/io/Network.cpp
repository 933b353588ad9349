// HTTP requests over libcurl's multi interface, driven by the caller's thread
// so that the body can be pulled in pieces: the write callback fills a
// buffer (pausing the transfer when it is full) and read() empties it. A
// cancel sets a flag that every callback and every turn of the loop checks,
// and wakes the loop from its wait.
#include "platform/io/Network.h"

#include "platform/system/CaseFold.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes held before the transfer is paused until the caller reads.
constexpr size_t BUFFER_LIMIT = 256 * 1024;
// Longest wait of one turn of the loop; cancels wake it earlier.
constexpr int POLL_SLICE_MS = 100;
// Applies to POST requests only, as GET redirects are not followed. Past this count libcurl ends
// the transfer with an error that errorOfCode reports as HttpError::other.
constexpr long MAX_POST_REDIRECTS = 32;

// Guards caFile, which setTrustedCaFile may replace on one thread while open() reads it on
// another.
std::mutex caMutex;
std::string caFile;

// While this is true, stateOverride replaces everything connectionState() would otherwise look up.
// A separate flag is needed because 0 is itself a valid state.
std::atomic<bool> stateOverridden{false};
std::atomic<uint32_t> stateOverride{0};

// Called from each place that may be the first to touch libcurl: sessions, cookies and open().
// call_once makes threads arriving together wait until the one initialisation is complete.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using platform::equalsNoCaseAnsi;

// The result is a view into the argument's bytes, so it must be copied before those go away;
// onHeader does so at once.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Takes everything before the first colon as the scheme, so "localhost:80" is refused: its scheme
// reads as "localhost". Case does not matter.
bool isHttpUrl(std::string_view url)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view scheme = url.substr(0, colon);
    return equalsNoCaseAnsi(scheme, "http") || equalsNoCaseAnsi(scheme, "https");
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A proxy address split into the address libcurl is given and the login
// that travels apart from it.
struct ProxyAddress {
    std::string address;
    std::string user;
    std::string password;
};

// Splits before decoding, so an escaped separator can be part of the login: "me:a%3Ab@box:3128"
// gives the user "me", the password "a:b" and the address "box:3128". A scheme in front stays in
// the address.
ProxyAddress splitProxyLogin(std::string_view server)
{
    ProxyAddress out;
    size_t start = 0;
    size_t scheme = server.find("://");
    if (scheme != std::string_view::npos)
        start = scheme + 3;
    size_t end = server.find('/', start);
    // Only the part up to the first slash is searched, so an '@' in a path is not taken for the
    // end of a login.
    std::string_view authority = server.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The last '@' separates login from host, which lets a password contain an unescaped '@'.
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos) {
        out.address = std::string(server);
        return out;
    }
    std::string_view login = authority.substr(0, at);
    size_t colon = login.find(':');
    out.user = decodePercentEscapes(login.substr(0, colon));
    if (colon != std::string_view::npos)
        out.password = decodePercentEscapes(login.substr(colon + 1));
    out.address = std::string(server.substr(0, start));
    // The position of '@' counts from the start of the authority, hence the offset by start.
    out.address += server.substr(start + at + 1);
    return out;
}

std::string environment(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The environment's proxy for a scheme, as the usual variables name it.
// The upper-case HTTP_PROXY is not read: a web server's CGI environment
// sets it from a request header.
std::string environmentProxy(bool secure)
{
    // For https the order is https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY. A variable that is
    // set but empty counts as missing, so the next one is tried.
    std::string p = secure ? environment("https_proxy") : environment("http_proxy");
    if (p.empty() && secure)
        p = environment("HTTPS_PROXY");
    if (p.empty())
        p = environment("all_proxy");
    if (p.empty())
        p = environment("ALL_PROXY");
    return p;
}

// Aborts caused by our own callbacks also arrive here as ordinary libcurl codes and would become
// HttpError::other, which is why pump() looks at the cancel flag before it calls this.
HttpError errorOfCode(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return HttpError::none;
    case CURLE_URL_MALFORMAT:
        return HttpError::invalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return HttpError::unsupportedScheme;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return HttpError::hostNotFound;
    case CURLE_COULDNT_CONNECT:
        return HttpError::connectFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CIPHER:
        return HttpError::secureChannel;
    case CURLE_SEND_ERROR:
        return HttpError::sendFailed;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return HttpError::receiveFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpError::timedOut;
    default:
        return HttpError::other;
    }
}

} // namespace

struct HttpCookies::State {
    CURLSH* share = nullptr;
    // Requests on different threads may share one cookie store; libcurl takes this mutex through
    // the two callbacks below around its accesses.
    std::mutex mutex;

    static void lock(CURL*, curl_lock_data, curl_lock_access, void* user) { static_cast<State*>(user)->mutex.lock(); }
    static void unlock(CURL*, curl_lock_data, void* user) { static_cast<State*>(user)->mutex.unlock(); }
};

HttpCookies::HttpCookies() : state_(std::make_unique<State>())
{
    initCurlOnce();
    state_->share = curl_share_init();
    if (state_->share) {
        curl_share_setopt(state_->share, CURLSHOPT_LOCKFUNC, &State::lock);
        curl_share_setopt(state_->share, CURLSHOPT_UNLOCKFUNC, &State::unlock);
        // The callbacks get the State itself, which lives on the heap and so keeps its address for
        // as long as this object owns it.
        curl_share_setopt(state_->share, CURLSHOPT_USERDATA, state_.get());
        curl_share_setopt(state_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
}

// Requests opened with these cookies must be destroyed first, since libcurl does not free a share
// handle that an easy handle still uses. The mutex outlives the cleanup because state_ is released
// after this body.
HttpCookies::~HttpCookies()
{
    if (state_->share)
        curl_share_cleanup(state_->share);
}

// Everything of one request; the callbacks see it through their user data.
struct HttpRequest::State {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headerList = nullptr;
    // Set once the easy handle is in the multi handle, so that the destructor knows whether to
    // take it out.
    bool added = false;
    bool post = false;
    HttpTimeouts timeouts;

    std::atomic<bool> cancelled{false};
    bool sent = false;
    bool headersDone = false;
    bool finished = false;
    bool paused = false;
    bool uploadDone = false;
    HttpError error = HttpError::none;

    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string buffer;
    // Start of the unread bytes in buffer; those before it have already been handed to the caller.
    size_t bufferPos = 0;

    Clock::time_point lastActivity;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;

    ~State()
    {
        // The order matters: the easy handle leaves the multi handle before either is freed, and
        // the header list goes last because libcurl keeps only a pointer to it.
        if (multi && easy && added)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        if (headerList)
            curl_slist_free_all(headerList);
    }

    bool hasHeader(std::string_view name) const
    {
        for (const auto& h : headers)
            if (equalsNoCaseAnsi(h.first, name))
                return true;
        return false;
    }

    // An answer that libcurl goes on to follow is not the caller's.
    bool isFollowedAnswer() const { return post && status >= 300 && status < 400 && hasHeader("Location"); }

    // The first outcome stands: once the request is finished, a later failure such as a cancel
    // does not replace it.
    void fail(HttpError e)
    {
        if (!finished) {
            finished = true;
            error = e;
        }
    }

    // Header lines of every answer arrive here; only the last answer's
    // headers are kept (an interim 1xx answer starts over).
    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* s = static_cast<State*>(user);
        size_t n = size * count;
        // Returning fewer bytes than were offered makes libcurl abort the transfer.
        if (s->cancelled.load())
            return 0;
        s->lastActivity = Clock::now();
        std::string_view line(data, n);
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
            s->headers.clear();
            size_t sp = line.find(' ');
            // Takes the three characters after the first blank: "HTTP/1.1 404 Not Found" gives
            // 404. A line without a blank gives 0, which never completes the headers.
            s->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
            return n;
        }
        std::string_view t = trimmed(line);
        // A blank line ends a header block. It completes the answer only from status 200 on, so
        // after a 100 the loop goes on waiting, as it does after a redirect of a POST.
        if (t.empty()) {
            if (s->status >= 200 && !s->isFollowedAnswer())
                s->headersDone = true;
            return n;
        }
        // Splits at the first colon only, so values may contain colons themselves. Repeated names
        // are kept as separate entries, of which header() returns the first.
        size_t colon = t.find(':');
        if (colon != std::string_view::npos)
            s->headers.emplace_back(std::string(trimmed(t.substr(0, colon))), std::string(trimmed(t.substr(colon + 1))));
        return n;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user)
    {
        auto* s = static_cast<State*>(user);
        size_t n = size * count;
        if (s->cancelled.load())
            return 0;
        s->lastActivity = Clock::now();
        if (s->isFollowedAnswer())
            return n; // the body of a redirect that libcurl follows
        s->headersDone = true;
        // The check comes before the append, so the unread bytes can pass the limit by one piece:
        // with 262143 waiting, the next piece is still taken. After a pause libcurl offers the
        // refused piece again, so nothing is lost.
        if (s->buffer.size() - s->bufferPos >= BUFFER_LIMIT) {
            s->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Space is reclaimed only when everything has been read.
        if (s->bufferPos > 0 && s->bufferPos == s->buffer.size()) {
            s->buffer.clear();
            s->bufferPos = 0;
        }
        s->buffer.append(data, n);
        return n;
    }

    // libcurl also calls this when no data moves, so a cancel is noticed on an idle transfer. A
    // nonzero result aborts it.
    static int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow)
    {
        auto* s = static_cast<State*>(user);
        if (s->cancelled.load())
            return 1;
        // Only a change in the counters counts as activity; refreshing the clock on each call
        // would keep the idle limits from ever expiring.
        if (dlnow != s->lastDown || ulnow != s->lastUp) {
            s->lastDown = dlnow;
            s->lastUp = ulnow;
            s->lastActivity = Clock::now();
        }
        if (ultotal > 0 && ulnow >= ultotal)
            s->uploadDone = true;
        return 0;
    }

    // One turn: let libcurl work, then wait for the sockets (or a cancel)
    // unless what the caller waits for (headers, or body bytes) is there.
    void pump(bool forHeaders)
    {
        if (cancelled.load()) {
            fail(HttpError::cancelled);
            return;
        }
        int running = 0;
        // The header, body and progress callbacks run inside this call, on the caller's thread, so
        // the plain fields of State need no lock.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            fail(HttpError::other);
            return;
        }
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                CURLcode code = msg->data.result;
                long tunnel = 0;
                // The proxy's status for a CONNECT request is asked for here because open() keeps
                // the proxy's own headers away from onHeader.
                curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
                if (cancelled.load()) {
                    fail(HttpError::cancelled);
                } else if (code != CURLE_OK && tunnel >= 300 && tunnel <= 999 && !headersDone) {
                    // The proxy refused the tunnel (407 for a login): that
                    // refusal is the answer the caller gets. A code of more
                    // than three digits is no answer at all.
                    status = static_cast<int>(tunnel);
                    // No error is set, so send() succeeds with status 407, for example, header()
                    // finds nothing and read() reports an empty body.
                    headers.clear();
                    headersDone = true;
                    finished = true;
                } else if (code != CURLE_OK) {
                    fail(errorOfCode(code));
                } else {
                    finished = true;
                }
            }
        }
        if (finished)
            return;
        // A cancel may have arrived while libcurl was working; checking again avoids entering the
        // wait below.
        if (cancelled.load()) {
            fail(HttpError::cancelled);
            return;
        }
        // A stalled direction runs out of its own time.
        bool sending = post && !uploadDone && !headersDone;
        // While a POST body is on its way the send limit applies, afterwards the receive limit. A
        // limit of 0 switches the check off.
        uint32_t idleLimit = sending ? timeouts.sendMs : timeouts.receiveMs;
        if (idleLimit > 0 && Clock::now() - lastActivity > std::chrono::milliseconds(idleLimit)) {
            fail(HttpError::timedOut);
            return;
        }
        if (forHeaders ? headersDone : bufferPos < buffer.size())
            return;
        // The wait ends on socket activity, on curl_multi_wakeup from cancel(), or after 100 ms,
        // so an idle limit is noticed at most about that much late.
        curl_multi_poll(multi, nullptr, 0, POLL_SLICE_MS, nullptr);
    }

    void resume()
    {
        if (paused && buffer.size() - bufferPos < BUFFER_LIMIT) {
            // Must be cleared before curl_easy_pause, which can call onBody at once. If that fills
            // the buffer again, onBody sets the flag anew; clearing it afterwards would lose this
            // and leave the transfer paused.
            paused = false;
            // The pause was the caller's; the stall clock starts again.
            lastActivity = Clock::now();
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
    }
};

HttpSession::HttpSession(std::string agent) : agent_(std::move(agent)) { initCurlOnce(); }

void HttpSession::setProxy(const HttpProxy& proxy)
{
    std::lock_guard<std::mutex> lock(mutex_);
    proxy_ = proxy;
}

HttpProxy HttpSession::proxy() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return proxy_;
}

void HttpSession::setTimeouts(const HttpTimeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(mutex_);
    timeouts_ = timeouts;
}

HttpTimeouts HttpSession::timeouts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return timeouts_;
}

HttpRequest::HttpRequest(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpRequest::~HttpRequest() = default;

// Returns null for an address that is not http or https, or when libcurl cannot be set up; the
// State destructor then frees whatever was created. Session settings are copied here, so later
// changes to the session do not touch this request. Nothing is sent before send().
std::unique_ptr<HttpRequest> HttpRequest::open(const HttpSession& session, Method method, std::string_view url,
                                               HttpCookies* cookies)
{
    // A NUL would cut the address short when it is passed on as a C string.
    if (!isHttpUrl(url) || url.find('\0') != std::string_view::npos)
        return nullptr;
    initCurlOnce();
    auto s = std::make_unique<State>();
    s->easy = curl_easy_init();
    s->multi = curl_multi_init();
    if (!s->easy || !s->multi)
        return nullptr;
    s->post = method == Method::post;
    s->timeouts = session.timeouts();
    CURL* e = s->easy;
    // libcurl refuses an address with a blank in it; the server gets it escaped.
    std::string address = encodeQueryControls(url);
    bool secure = address.size() >= 6 && equalsNoCaseAnsi(address.substr(0, 6), "https:");
    if (curl_easy_setopt(e, CURLOPT_URL, address.c_str()) != CURLE_OK)
        return nullptr;
    // The redirect list is set as well, so that a followed POST cannot be led to another kind of
    // address.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_USERAGENT, session.agent().c_str());
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // several threads run requests.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard<std::mutex> lock(caMutex);
        if (!caFile.empty())
            curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
    }
    // A POST follows redirects inside libcurl, and the caller sees only the final answer. A GET
    // hands a 3xx answer to the caller, with its Location readable through header().
    if (s->post) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, MAX_POST_REDIRECTS);
    } else {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    // A value of 0 leaves libcurl's own connect limit in force; for the total time below, 0 means
    // no limit.
    if (s->timeouts.connectMs)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s->timeouts.connectMs));
    if (s->timeouts.totalMs)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(s->timeouts.totalMs));

    HttpProxy proxy = session.proxy();
    ProxyAddress chosen;
    if (proxy.mode == ProxyMode::server) {
        chosen = splitProxyLogin(proxy.server);
        // A user set on the session replaces the login written in the proxy address as a whole, so
        // a user from one is never paired with the password of the other.
        if (!proxy.user.empty()) {
            chosen.user = proxy.user;
            chosen.password = proxy.password;
        }
    } else if (proxy.mode == ProxyMode::system) {
        chosen = splitProxyLogin(environmentProxy(secure));
        std::string noProxy = environment("no_proxy");
        if (noProxy.empty())
            noProxy = environment("NO_PROXY");
        if (!noProxy.empty())
            curl_easy_setopt(e, CURLOPT_NOPROXY, noProxy.c_str());
    }
    // An empty proxy text switches libcurl's own reading of the environment off.
    curl_easy_setopt(e, CURLOPT_PROXY, chosen.address.c_str());
    if (!chosen.address.empty()) {
        // Without this the proxy's reply to CONNECT would pass through onHeader and be taken for
        // the server's answer, completing the headers too early.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!chosen.user.empty()) {
            // User and password are passed separately, so a colon in the user name is not taken
            // for the separator.
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, chosen.user.c_str());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, chosen.password.c_str());
            // Sent with the first request, so the answer to it is final.
            curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        }
    }

    if (cookies && cookies->state()->share) {
        // An empty file name starts the cookie engine without reading a file;
        // no cookie jar is set, so nothing is ever written.
        curl_easy_setopt(e, CURLOPT_SHARE, cookies->state()->share);
        curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &State::onHeader);
    // The callbacks hold a plain pointer to the State. Moving the unique_ptr into the request
    // leaves the object where it is, so the pointer stays valid.
    curl_easy_setopt(e, CURLOPT_HEADERDATA, s.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &State::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, s.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &State::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, s.get());
    // libcurl calls the progress function only when this is 0; without it the activity clock and
    // the upload mark would miss their updates.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    return std::unique_ptr<HttpRequest>(new HttpRequest(std::move(s)));
}

// Ignored for a GET and after send(). A second call before send() replaces the body and the
// content type.
void HttpRequest::setBody(std::string_view body, std::string_view contentType)
{
    State& s = *state_;
    if (!s.post || s.sent)
        return;
    curl_easy_setopt(s.easy, CURLOPT_POST, 1L);
    // The size must be set before the copy is made: libcurl would otherwise measure the data up to
    // a NUL, and a string_view need not end in one.
    curl_easy_setopt(s.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(s.easy, CURLOPT_COPYPOSTFIELDS, body.data());
    if (s.headerList) {
        curl_slist_free_all(s.headerList);
        s.headerList = nullptr;
    }
    std::string type = "Content-Type: " + std::string(contentType);
    s.headerList = curl_slist_append(s.headerList, type.c_str());
    // No waiting for "100 Continue": the body goes with the request.
    s.headerList = curl_slist_append(s.headerList, "Expect:");
    curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headerList);
}

// Runs the loop until the final answer's headers are there and returns true for any HTTP status, a
// 404 included; false means that no answer came, with the reason in error(). A second call sends
// nothing and repeats the result.
bool HttpRequest::send()
{
    State& s = *state_;
    if (s.sent)
        return s.headersDone;
    s.sent = true;
    // The header list exists only after setBody, so its absence shows that a POST was given no
    // body; it then goes out with an empty one.
    if (s.post && !s.headerList)
        setBody({}, "application/x-www-form-urlencoded");
    if (s.cancelled.load()) {
        s.fail(HttpError::cancelled);
        return false;
    }
    if (curl_multi_add_handle(s.multi, s.easy) != CURLM_OK) {
        s.fail(HttpError::other);
        return false;
    }
    s.added = true;
    // The idle limits count from here, so time spent between open() and send() is not held against
    // the request.
    s.lastActivity = Clock::now();
    while (!s.headersDone && !s.finished)
        s.pump(true);
    // A transfer that ended before a status of 200 or more came (no status
    // line that reads, or only interim answers) is a failed receive.
    if (!s.headersDone && s.error == HttpError::none)
        s.error = HttpError::receiveFailed;
    return s.headersDone;
}

int HttpRequest::status() const { return state_->headersDone ? state_->status : 0; }

std::optional<std::string> HttpRequest::header(std::string_view name) const
{
    if (!state_->headersDone)
        return std::nullopt;
    for (const auto& h : state_->headers)
        if (equalsNoCaseAnsi(h.first, name))
            return h.second;
    return std::nullopt;
}

// Returns the bytes copied, 0 at the end of the body, or -1 on failure or before send() has
// succeeded. It may give less than size. A size of 0 also yields 0 while bytes are waiting, so
// only a nonzero size lets 0 mean the end.
int64_t HttpRequest::read(void* buffer, size_t size)
{
    State& s = *state_;
    if (!s.sent || !s.headersDone)
        return -1;
    while (true) {
        if (s.cancelled.load())
            s.fail(HttpError::cancelled);
        // An error takes precedence over bytes still in the buffer, so a failed or cancelled body
        // is not mistaken for a complete one.
        if (s.error != HttpError::none)
            return -1;
        if (s.bufferPos < s.buffer.size()) {
            size_t n = std::min(size, s.buffer.size() - s.bufferPos);
            std::memcpy(buffer, s.buffer.data() + s.bufferPos, n);
            s.bufferPos += n;
            s.resume();
            return static_cast<int64_t>(n);
        }
        // Tested after the buffer, since the transfer may be finished while its last bytes are
        // still unread.
        if (s.finished)
            return 0;
        s.resume();
        s.pump(false);
    }
}

// Meant to be called from another thread. The flag is set before the wake-up, so the loop sees it
// when it wakes; a wake-up sent before the wait begins makes that wait return at once. There is no
// way back: the request stays cancelled.
void HttpRequest::cancel()
{
    state_->cancelled.store(true);
    curl_multi_wakeup(state_->multi);
}

HttpError HttpRequest::error() const
{
    // Reports a cancel even before the loop has noticed it.
    if (state_->cancelled.load() && state_->error == HttpError::none)
        return HttpError::cancelled;
    return state_->error;
}

// Malformed escapes pass through unchanged: "a%20b%zz%4" becomes "a b%zz%4". A plus sign is not
// turned into a blank.
std::string decodePercentEscapes(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Works only from the first '?' or '#' on: "a b?c d" becomes "a b?c%20d", the path staying as it
// was. Existing escapes are kept, since '%' itself is not encoded.
std::string encodeQueryControls(std::string_view url)
{
    static const char HEX[] = "0123456789ABCDEF";
    const size_t tail = url.find_first_of("?#");
    if (tail == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, tail));
    for (size_t i = tail; i < url.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and get escaped as
        // controls.
        const auto c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c == 0x7F) {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

// Takes effect for requests opened afterwards; an empty path leaves libcurl with its default
// certificates.
void setTrustedCaFile(std::string path)
{
    std::lock_guard<std::mutex> lock(caMutex);
    caFile = std::move(path);
}

// A test's connection state reaches the programs it starts through this
// variable (decimal flags).
constexpr const char* CONNECTION_STATE_VARIABLE = "INKVALE_CONNECTION_STATE";

// The first source that applies decides: the override set in this process, then the variable
// inherited from a parent, then the network interfaces and the proxy variables.
uint32_t connectionState()
{
    if (stateOverridden.load())
        return stateOverride.load();
    // An empty variable counts as unset, and text that does not start with a number gives 0.
    if (const char* forced = std::getenv(CONNECTION_STATE_VARIABLE); forced && *forced)
        return static_cast<uint32_t>(std::strtoul(forced, nullptr, 10));
    uint32_t flags = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next)
            if ((a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK))
                flags |= CONNECTION_LAN;
        freeifaddrs(list);
    }
    if (!environmentProxy(false).empty() || !environmentProxy(true).empty())
        flags |= CONNECTION_PROXY;
    return flags;
}

bool autodial() { return true; }

namespace testing {

void setConnectionState(std::optional<uint32_t> flags)
{
    if (flags) {
        // The value is stored before the flag, so a thread that sees the flag set also finds the
        // new value.
        stateOverride.store(*flags);
        stateOverridden.store(true);
        setenv(CONNECTION_STATE_VARIABLE, std::to_string(*flags).c_str(), 1);
    } else {
        stateOverridden.store(false);
        unsetenv(CONNECTION_STATE_VARIABLE);
    }
}

} // namespace testing

} // namespace platform
