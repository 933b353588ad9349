// The program's only way to the web: a GET into a temporary file or a POST
// of a form body, following redirects and short meta refreshes itself,
// through the program's proxy settings, with a download time-out, answered
// by one result code that is also an error number of the catalogue.
#pragma once

#include "feedloom/core/Url.h"
#include "foundation/files/File.h"
#include "foundation/text/String.h"
#include "platform/io/Network.h"
#include "platform/kernel/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace feedloom {

// Results of a request (catalogue errors 101-112).
enum : int32_t {
    WEB_OK = 0,
    WEB_INVALID_URL = 101,
    WEB_NO_REQUEST = 102,
    WEB_PROXY_LOGIN = 103,
    WEB_DISK_FULL = 104,
    WEB_BAD_HEADER = 105,
    WEB_UNKNOWN = 106,
    WEB_NOT_FOUND = 107,
    WEB_SERVER_LOGIN = 108,
    WEB_SERVER_NOT_FOUND = 109,
    WEB_DISABLED = 110,
    WEB_TIMEOUT = 111,
    WEB_NOT_AVAILABLE = 112,
    // An answer longer than the download size limit.
    WEB_TOO_LONG = 113,
};

// How a 200 answer without a content type is taken.
enum : int32_t {
    CONTENT_TYPE_STRICT = 0, // result 105
    CONTENT_TYPE_AS_HTML = 1,
    CONTENT_TYPE_ACCEPT = 2, // (any other value too)
};

enum : int32_t {
    PROXY_DIRECT = 0,
    PROXY_SYSTEM = 1,
    PROXY_SERVER = 2,
};

struct ProxySettings {
    int32_t mode = PROXY_SYSTEM;
    foundation::String server;
    foundation::String userName;
    foundation::String password; // kept in memory only
};

// Redirects and refreshes followed by one request at most.
constexpr int32_t MAX_REDIRECTS = 32;
// A refresh is followed only when its delay is below this.
constexpr int32_t MAX_REFRESH_DELAY_SECONDS = 10;
constexpr uint32_t BODY_BLOCK_SIZE = 4096;
// A page's refresh is looked for in its first bytes only (the parser stops
// at the body before that on any usual page).
constexpr uint32_t REFRESH_SCAN_BYTES = 64 * 1024;
constexpr uint64_t DEFAULT_DOWNLOAD_SIZE_LIMIT = 64ull * 1024 * 1024;

class WebConnector;

// One GET or POST, on its caller's stack while it runs.
struct WebRequest {
    explicit WebRequest(WebConnector& owner) : owner(owner) {}
    WebConnector& owner;
    uint32_t timerId = 0;
    uint32_t remainingMs = 0;
    int32_t redirectCount = 0;
    int32_t id = -1;
    bool cancelled = false; // by cancelRequest or the time-out
    bool startedLocal = false; // the first address was file:
    bool wentOnline = false;   // some hop of the chain went to the network
    // The cookies that the chain's answers set, sent on its later hops;
    // kept in memory for this request only.
    platform::HttpCookies cookies;
    // After cookies: a request goes before the cookies it shares.
    std::unique_ptr<platform::HttpRequest> http;
};

class WebConnector {
public:
    WebConnector();
    virtual ~WebConnector();
    WebConnector(const WebConnector&) = delete;
    WebConnector& operator=(const WebConnector&) = delete;

    // Asked after every stored block of a body (phase 3); false ends the
    // download with 106.
    virtual bool shouldContinue(int32_t phase);

    // Connect and data time-outs of the session, and the default download
    // time-out (-1 = none), all in ms.
    void setTimeouts(int32_t connectMs, int32_t dataMs, int32_t downloadMs);
    void setProxy(const ProxySettings& settings);

    // One GET into file, which becomes a temporary file living as long as
    // the caller keeps it open; resolvedUrl receives the last address asked
    // for. idOut (may be null) gets the request's id; timeoutMs (may be
    // null) replaces the default download time-out.
    // Virtual so that a test can answer from fixtures.
    virtual int32_t download(UrlRef& urlRef, foundation::File& file, foundation::String& resolvedUrl, int32_t mode,
                     int32_t* idOut, const int32_t* timeoutMs);
    // A download into a file of its own (strict mode); true on result 0.
    bool fetch(UrlRef& urlRef);
    // One POST of a form body (its bytes as they stand), answered as a GET.
    int32_t post(UrlRef& urlRef, const foundation::String& body, foundation::File& file,
                 foundation::String& resolvedUrl);

    // Stops the open request with that id; false when there is none.
    bool cancelRequest(int32_t id);
    // Disables the connector for good (every later GET answers 110) and
    // stops every open request. Any thread.
    void cancelAll();

    bool isEnabled() const;
    int32_t openRequestCount() const;

private:
    void registerRequest(WebRequest& request);
    void finishRequest(WebRequest& request);
    // Arms the download time-out, split into the timers' longest period.
    void armTimer(WebRequest& request, int64_t delayMs);
    void onTimer(int32_t id);
    void closeHandles(WebRequest& request);
    // Follows the request through its redirects and refreshes; body set
    // only for a POST's first round.
    int32_t run(UrlRef& urlRef, foundation::File& file, foundation::String& resolvedUrl, int32_t mode,
                WebRequest& request, const std::string* postBody);
    int32_t readBody(WebRequest& request, foundation::File& file);
    // Stores a block of a body; 0 or the result that ends the download.
    int32_t storeBlock(foundation::File& file, const uint8_t* block, uint32_t n, uint64_t& total);
    int32_t readLocalFile(WebRequest& request, const UrlParts& parts, foundation::File& file);

    platform::HttpSession session_;
    ProxySettings proxy_;
    std::vector<WebRequest*> open_;
    int32_t nextId_ = 0;
    int32_t downloadTimeoutMs_ = -1;
    bool enabled_ = true;
    mutable platform::CriticalSection lock_;
};

// 2 LAN, 1 modem, 4 proxy, 0 offline.
int32_t internetConnectionState();
bool autodialInternet();

// Direct (mode 0) when the probe address answers without a proxy, else the
// system's settings (mode 1).
ProxySettings detectProxyMode(std::string_view probeAddress);

// The longest answer a download keeps (a setting); a longer one fails with
// WEB_TOO_LONG.
void setDownloadSizeLimit(uint64_t bytes);
uint64_t downloadSizeLimit();

} // namespace feedloom
