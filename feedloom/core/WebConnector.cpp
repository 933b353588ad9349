// Requests run on their caller's thread. The time-out timer and cancelAll
// reach a request only through its id under the connector's lock: they mark
// it cancelled and stop its transfer, and its own thread then closes it.
// A finished request is off the list, so a late timer finds nothing.
#include "feedloom/core/WebConnector.h"

#include "foundation/xml/XmlParser.h"
#include "platform/system/CaseFold.h"
#include "platform/system/LastError.h"
#include "platform/system/Time.h"

#include <atomic>
#include <optional>

namespace feedloom {

namespace {

constexpr const char* AGENT = "Inkvale Feedloom";
constexpr const char* FORM_CONTENT_TYPE = "application/x-www-form-urlencoded";
// Read existing, shared for reading.
constexpr uint32_t LOCAL_READ_FLAGS = foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING |
                                      foundation::FILE_SHARE_READ;

// Shared by all connectors and read again for each stored block, so a new limit also reaches
// downloads already running.
std::atomic<uint64_t> sizeLimit{DEFAULT_DOWNLOAD_SIZE_LIMIT};

// Holds the lock for a scope, so every early return releases it.
class Guard {
public:
    explicit Guard(platform::CriticalSection& cs) : cs_(cs) { cs_.enter(); }
    ~Guard() { cs_.leave(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    platform::CriticalSection& cs_;
};

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && platform::equalsNoCaseAnsi(text.substr(0, prefix.size()), prefix);
}

// Pictures read from disk are taken as they are, not parsed as pages.
bool hasPictureExtension(std::string_view url)
{
    // The dot is looked for only after the last slash, so "dir.png/readme" has no extension.
    size_t cut = url.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? url : url.substr(cut + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string_view ext = name.substr(dot + 1);
    for (const char* picture : {"gif", "jpg", "jpeg", "png"})
        if (platform::equalsNoCaseAnsi(ext, picture))
            return true;
    return false;
}

// The path of a file: address, its escapes decoded; none when an escape
// gives a NUL, which would end the path the system opens early (after the
// extension was judged on the whole text).
std::optional<std::string> localPath(std::string_view path)
{
    std::string out = platform::decodePercentEscapes(path);
    if (out.find('\0') != std::string::npos)
        return std::nullopt;
    // "/C:/dir" names a drive path.
    if (out.size() >= 3 && out[0] == '/' && out[2] == ':')
        out.erase(0, 1);
    return out;
}

// A refresh address written in quotes ("0; URL='next.html'") means the
// address inside them.
std::string unquoted(std::string address)
{
    size_t a = address.find_first_not_of(" \t\r\n");
    size_t b = address.find_last_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    address = address.substr(a, b - a + 1);
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (address.size() >= 2 && (address[0] == '\'' || address[0] == '"') && address.back() == address[0])
        address = address.substr(1, address.size() - 2);
    return address;
}

// The first bytes of a downloaded page as a String the way
// String::readFromFile takes a file: a leading FF FE or FE FF makes it UTF-16.
void readPageStart(foundation::File& file, foundation::String& page)
{
    std::string bytes(REFRESH_SCAN_BYTES, '\0');
    file.seek(0, foundation::FILE_BEGIN);
    // A page shorter than the scan length leaves only the bytes really read.
    bytes.resize(file.read(bytes.data(), REFRESH_SCAN_BYTES));
    int32_t kind = foundation::KIND_SINGLE_BYTE, codePage = foundation::CODE_PAGE_NONE;
    size_t skip = 0;
    if (bytes.size() > 1 && ((uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) ||
                             (uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF))) {
        kind = foundation::KIND_UTF16;
        codePage = foundation::CODE_PAGE_UTF16;
        skip = 2;
    }
    page.assignRaw(bytes.data() + skip, uint32_t(bytes.size() - skip), kind, codePage);
    page.selectAll();
}

// Called only for a status that is neither 200 nor a followed redirect. One without its own
// result, such as 500, becomes WEB_UNKNOWN.
int32_t resultOfStatus(int status)
{
    switch (status) {
    case 401:
        return WEB_SERVER_LOGIN;
    case 404:
        return WEB_NOT_FOUND;
    case 407:
        return WEB_PROXY_LOGIN;
    case 425:
        return WEB_NOT_AVAILABLE;
    case 430:
        return WEB_SERVER_NOT_FOUND;
    default:
        return WEB_UNKNOWN;
    }
}

} // namespace

WebConnector::WebConnector() : session_(AGENT) {}

// cancelAll does not wait for the requests' threads, and these still take lock_ in finishRequest.
// Their calls must have returned before the connector goes.
WebConnector::~WebConnector() { cancelAll(); }

bool WebConnector::shouldContinue(int32_t) { return true; }

void WebConnector::setTimeouts(int32_t connectMs, int32_t dataMs, int32_t downloadMs)
{
    platform::HttpTimeouts t;
    // Zero and negative values are both handed to the session as 0.
    t.connectMs = connectMs > 0 ? static_cast<uint32_t>(connectMs) : 0;
    t.sendMs = t.receiveMs = dataMs > 0 ? static_cast<uint32_t>(dataMs) : 0;
    session_.setTimeouts(t);
    Guard guard(lock_);
    // Kept with its sign, because armTimer reads a negative delay as no time-out.
    downloadTimeoutMs_ = downloadMs;
}

void WebConnector::setProxy(const ProxySettings& settings)
{
    platform::HttpProxy p;
    // A mode that is neither direct nor server falls to the system's settings.
    p.mode = settings.mode == PROXY_DIRECT   ? platform::ProxyMode::none
             : settings.mode == PROXY_SERVER ? platform::ProxyMode::server
                                             : platform::ProxyMode::system;
    p.server = ansiBytes(settings.server);
    p.user = ansiBytes(settings.userName);
    p.password = ansiBytes(settings.password);
    session_.setProxy(p);
    Guard guard(lock_);
    proxy_.mode = settings.mode;
    assignAnsi(proxy_.server, p.server);
    assignAnsi(proxy_.userName, p.user);
    assignAnsi(proxy_.password, p.password);
}

bool WebConnector::isEnabled() const
{
    Guard guard(lock_);
    return enabled_;
}

int32_t WebConnector::openRequestCount() const
{
    Guard guard(lock_);
    return static_cast<int32_t>(open_.size());
}

// The list keeps a pointer to an object on the caller's stack, so finishRequest must run before
// that object goes out of scope.
void WebConnector::registerRequest(WebRequest& request)
{
    Guard guard(lock_);
    request.id = nextId_++;
    open_.push_back(&request);
}

void WebConnector::finishRequest(WebRequest& request)
{
    // Taking the request off the list comes first: from then on onTimer cannot find it and arm a
    // new piece, so the timerId read below is the last one.
    cancelRequest(request.id);
    uint32_t timer;
    {
        // The timer id is taken under the lock but cancelled outside it. A running onTimer needs
        // lock_, and waiting for it with the lock held would never end.
        Guard guard(lock_);
        request.http.reset();
        timer = request.timerId;
        request.timerId = 0;
    }
    // Waits for a callback that is running: it finds the request gone.
    if (timer)
        platform::cancelTimer(timer);
}

// The caller holds lock_, since a short timer may fire before its id is stored. A delay longer
// than one timer can run is cut in pieces: were the longest 60000, a delay of 100000 would start
// 60000 and leave 40000 in remainingMs for onTimer.
void WebConnector::armTimer(WebRequest& request, int64_t delayMs)
{
    request.timerId = 0;
    request.remainingMs = 0;
    if (delayMs < 0)
        return;
    const uint32_t longest = platform::timerMaxPeriod();
    uint32_t piece = delayMs > longest ? longest : static_cast<uint32_t>(delayMs);
    // The callback carries the id and not the request's address, so one that fires late cannot
    // touch a request that is gone.
    const int32_t id = request.id;
    request.timerId = platform::startOneShotTimer(piece, [this, id] { onTimer(id); });
    if (request.timerId)
        request.remainingMs = static_cast<uint32_t>(delayMs - piece);
}

void WebConnector::onTimer(int32_t id)
{
    Guard guard(lock_);
    for (WebRequest* r : open_) {
        if (r->id != id)
            continue;
        // Both calls happen with lock_ held, and cancelRequest enters it again, so the lock must
        // admit the same thread twice. cancelRequest also erases from open_, which is why the loop
        // is left at once afterwards.
        if (r->remainingMs > 0)
            armTimer(*r, r->remainingMs);
        else
            cancelRequest(id);
        return;
    }
}

// Returns true only for the call that takes the request off the list. The transfer is stopped but
// not destroyed here, as its own thread may be inside it.
bool WebConnector::cancelRequest(int32_t id)
{
    Guard guard(lock_);
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        if ((*it)->id != id)
            continue;
        WebRequest& r = **it;
        // The mark is needed even when there is no transfer yet: run looks at it before sending,
        // and readLocalFile before each block.
        r.cancelled = true;
        if (r.http)
            r.http->cancel();
        open_.erase(it);
        return true;
    }
    return false;
}

void WebConnector::cancelAll()
{
    {
        Guard guard(lock_);
        // Cleared before the list is emptied, so a GET that has not passed its check yet ends with
        // WEB_DISABLED.
        enabled_ = false;
    }
    for (;;) {
        // The lock is released between two requests. One that finishes by itself in the gap is
        // simply not found, and the loop goes on with the next.
        int32_t id;
        {
            Guard guard(lock_);
            if (open_.empty())
                return;
            id = open_.front()->id;
        }
        cancelRequest(id);
    }
}

// Needs the lock because cancelRequest may be calling into the same transfer from another thread.
void WebConnector::closeHandles(WebRequest& request)
{
    Guard guard(lock_);
    request.http.reset();
}

int32_t WebConnector::download(UrlRef& urlRef, foundation::File& file, foundation::String& resolvedUrl, int32_t mode,
                               int32_t* idOut, const int32_t* timeoutMs)
{
    WebRequest request(*this);
    // Registered before the timer is armed, or an early callback would find no request and the
    // time-out would be lost.
    registerRequest(request);
    // Written before the transfer starts, so that another thread can cancel by this id while the
    // call is still running.
    if (idOut)
        *idOut = request.id;
    {
        Guard guard(lock_);
        // One timer covers the whole chain of redirects and refreshes, not each address. A given
        // time-out replaces the connector's own, and a negative one means none.
        armTimer(request, timeoutMs ? *timeoutMs : downloadTimeoutMs_);
    }
    int32_t result = run(urlRef, file, resolvedUrl, mode, request, nullptr);
    finishRequest(request);
    return result;
}

// The page is thrown away with the local file; only success counts. The strict mode makes an
// answer without a Content-Type a failure.
bool WebConnector::fetch(UrlRef& urlRef)
{
    foundation::File file;
    foundation::String resolved;
    return download(urlRef, file, resolved, CONTENT_TYPE_STRICT, nullptr, nullptr) == WEB_OK;
}

int32_t WebConnector::post(UrlRef& urlRef, const foundation::String& body, foundation::File& file,
                           foundation::String& resolvedUrl)
{
    WebRequest request(*this);
    registerRequest(request);
    {
        Guard guard(lock_);
        armTimer(request, downloadTimeoutMs_);
    }
    foundation::String bytes;
    bytes.assignFrom(body);
    std::string payload;
    // A body without data still gives an empty payload, and run sends a POST because it is given a
    // pointer.
    if (bytes.data())
        payload.assign(reinterpret_cast<const char*>(bytes.data()), bytes.byteLength());
    int32_t result = run(urlRef, file, resolvedUrl, CONTENT_TYPE_STRICT, request, &payload);
    finishRequest(request);
    return result;
}

// Each turn of the loop handles one address. A redirect or a quick page refresh writes the next
// address into urlRef and goes round again; everything else returns. The caller therefore finds
// urlRef changed after a redirect, and resolvedUrl holding the last address resolved.
int32_t WebConnector::run(UrlRef& urlRef, foundation::File& file, foundation::String& resolvedUrl, int32_t mode,
                          WebRequest& request, const std::string* postBody)
{
    for (;;) {
        // Redirects and refreshes share this count. Going past it ends with WEB_OK and leaves the
        // file with whatever was stored last.
        if (request.redirectCount > MAX_REDIRECTS) {
            file.seek(0, foundation::FILE_BEGIN);
            return WEB_OK;
        }
        closeHandles(request);
        if (!UrlRef::resolve(urlRef, resolvedUrl, false))
            return WEB_INVALID_URL;
        const bool first = request.redirectCount == 0;
        // A POST goes out even on a disabled connector.
        if (!postBody && !isEnabled())
            return WEB_DISABLED;
        const std::string url = ansiBytes(resolvedUrl);
        auto parts = crackUrlText(url);
        if (!parts)
            return WEB_NO_REQUEST;
        // Fixed on the first turn, so later addresses cannot change where the request began.
        if (first)
            request.startedLocal = parts->scheme == SCHEME_FILE;

        int status = 200;
        bool hasStatus = true;
        if (parts->scheme == SCHEME_FILE) {
            // Local files only for a request that began with one and never
            // went to the network: an address a server chose (by a redirect
            // or a page's refresh) never reaches the disk.
            if (postBody || !request.startedLocal || request.wentOnline)
                return WEB_NO_REQUEST;
            hasStatus = false;
        } else {
            request.wentOnline = true;
            auto method = postBody ? platform::HttpRequest::Method::post : platform::HttpRequest::Method::get;
            auto http = platform::HttpRequest::open(session_, method, url, &request.cookies);
            if (!http)
                return WEB_NO_REQUEST;
            if (postBody)
                http->setBody(*postBody, FORM_CONTENT_TYPE);
            platform::HttpRequest* live;
            {
                Guard guard(lock_);
                // Testing the mark and publishing the transfer in one locked step leaves no gap:
                // an earlier cancel has set the mark, a later one finds request.http and stops it.
                if (request.cancelled)
                    return WEB_TIMEOUT;
                request.http = std::move(http);
                live = request.http.get();
            }
            // Sent without the lock, or cancelRequest could not get in to stop it. The pointer
            // stays good because only this thread resets request.http while run is going on.
            if (!live->send())
                return WEB_UNKNOWN;
            status = live->status();
        }
        // The body goes out once. Addresses that follow are fetched with GET and are again subject
        // to isEnabled.
        postBody = nullptr;

        if (status == 301 || status == 302 || status == 303) {
            auto location = request.http->location();
            if (!location)
                return WEB_BAD_HEADER;
            urlRef.base.assignFrom(resolvedUrl);
            assignAnsi(urlRef.reference, *location);
            ++request.redirectCount;
            continue;
        }
        if (status != 200)
            return resultOfStatus(status);

        int32_t read = hasStatus ? readBody(request, file) : readLocalFile(request, *parts, file);
        if (read != WEB_OK)
            return read;
        // Otherwise the type of an earlier page in the chain could remain for a local file or an
        // answer without one.
        urlRef.contentType.clear();
        bool parse;
        if (!hasStatus) {
            parse = !hasPictureExtension(url);
        } else if (auto type = request.http->contentType()) {
            urlRef.contentType = *type;
            // Compared as a prefix, so "text/html; charset=utf-8" is a page too. The mode matters
            // only when the header is absent.
            parse = startsWithNoCase(*type, "text/html");
        } else if (mode == CONTENT_TYPE_STRICT) {
            return WEB_BAD_HEADER;
        } else {
            parse = mode == CONTENT_TYPE_AS_HTML;
        }
        file.seek(0, foundation::FILE_BEGIN);
        if (!parse)
            return WEB_OK;
        // The page's head as the XML parser reads HTML; only its refresh
        // matters, so only the first bytes are read.
        foundation::String page;
        page.setQuiet();
        readPageStart(file, page);
        // Reading the start moved the position, and the caller expects the file at its beginning.
        file.seek(0, foundation::FILE_BEGIN);
        foundation::XmlParser html;
        html.setQuiet();
        html.setMode(foundation::XML_MODE_HTML_HEAD_PLAIN);
        html.parse(page);
        int32_t delay = 0;
        foundation::String address;
        // A page with a slower refresh is itself the result; only a delay below the limit is
        // followed.
        if (!html.metaRefresh(delay, address) || delay >= MAX_REFRESH_DELAY_SECONDS)
            return WEB_OK;
        urlRef.base.assignFrom(resolvedUrl);
        assignAnsi(urlRef.reference, unquoted(ansiBytes(address)));
        ++request.redirectCount;
    }
}

// The size is counted before writing, so the block that crosses the limit never reaches the file,
// while a total equal to it passes. For either error the file is closed, which discards the
// temporary file.
int32_t WebConnector::storeBlock(foundation::File& file, const uint8_t* block, uint32_t n, uint64_t& total)
{
    total += n;
    if (total > downloadSizeLimit()) {
        file.close();
        return WEB_TOO_LONG;
    }
    if (file.write(block, n) != n) {
        file.close();
        return WEB_DISK_FULL;
    }
    return shouldContinue(3) ? WEB_OK : WEB_UNKNOWN;
}

int32_t WebConnector::readBody(WebRequest& request, foundation::File& file)
{
    // A fresh temporary file each time: it vanishes when the caller closes it.
    file.close();
    file.openTemporary();
    uint8_t block[BODY_BLOCK_SIZE];
    uint64_t total = 0;
    for (;;) {
        int64_t got = request.http->read(block, sizeof block);
        if (got == 0)
            return WEB_OK;
        // A time-out and cancelAll both stop the transfer through cancel, so both are reported as
        // WEB_TIMEOUT.
        if (got < 0)
            return request.http->error() == platform::HttpError::cancelled ? WEB_TIMEOUT : WEB_UNKNOWN;
        if (int32_t stored = storeBlock(file, block, static_cast<uint32_t>(got), total); stored != WEB_OK)
            return stored;
    }
}

int32_t WebConnector::readLocalFile(WebRequest& request, const UrlParts& parts, foundation::File& file)
{
    if (!parts.host.empty() && !platform::equalsNoCaseAnsi(parts.host, "localhost"))
        return WEB_NO_REQUEST;
    const auto path = localPath(parts.path);
    foundation::File source;
    // The source is opened before the caller's file is closed, so a missing path leaves that file
    // as it was.
    if (!path || !source.open(path->c_str(), LOCAL_READ_FLAGS, foundation::FILE_ATTRIBUTES_NONE))
        return WEB_NO_REQUEST;
    file.close();
    file.openTemporary();
    uint8_t block[BODY_BLOCK_SIZE];
    uint64_t total = 0;
    for (;;) {
        {
            // There is no transfer for cancelRequest to stop here, so the mark is looked at before
            // each block.
            Guard guard(lock_);
            if (request.cancelled)
                return WEB_TIMEOUT;
        }
        const uint32_t got = source.read(block, sizeof block);
        // A short block may be the end of the file or a failure, and only the system's last error
        // tells them apart.
        if (got < sizeof block && platform::getLastError() != platform::ERROR_SUCCESS) {
            // A failed read is not the end of the file: nothing half-read is kept.
            file.close();
            return WEB_UNKNOWN;
        }
        if (got == 0)
            return WEB_OK;
        if (int32_t stored = storeBlock(file, block, got, total); stored != WEB_OK)
            return stored;
    }
}

// The order decides when several flags are set: LAN together with proxy gives 2.
int32_t internetConnectionState()
{
    const uint32_t flags = platform::connectionState();
    if (flags & platform::CONNECTION_LAN)
        return 2;
    if (flags & platform::CONNECTION_MODEM)
        return 1;
    if (flags & platform::CONNECTION_PROXY)
        return 4;
    return 0;
}

bool autodialInternet() { return platform::autodial(); }

void setDownloadSizeLimit(uint64_t bytes) { sizeLimit.store(bytes); }

uint64_t downloadSizeLimit() { return sizeLimit.load(); }

// Fetches the address without a proxy on the caller's thread and waits for the outcome. Any result
// but WEB_OK, an unreachable server or a missing Content-Type alike, chooses the system's
// settings. The reference has no base, so the address must be absolute.
ProxySettings detectProxyMode(std::string_view probeAddress)
{
    WebConnector probe;
    ProxySettings direct;
    direct.mode = PROXY_DIRECT;
    probe.setProxy(direct);
    UrlRef ref;
    assignAnsi(ref.reference, probeAddress);
    ProxySettings result;
    result.mode = probe.fetch(ref) ? PROXY_DIRECT : PROXY_SYSTEM;
    return result;
}

} // namespace feedloom
