// Web addresses as the program handles them: a base and a reference resolved
// into one absolute address, the anchor of a reference, and an address taken
// apart into its components with the program's scheme codes. The text forms
// work on ANSI bytes; the String forms wrap them.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace feedloom {

// The program's own scheme numbers.
enum : int32_t {
    SCHEME_NONE = 0, // none, or not one of these
    SCHEME_HTTP = 1,
    SCHEME_HTTPS = 2,
    SCHEME_FTP = 3,
    SCHEME_GOPHER = 4,
    SCHEME_MAILTO = 5,
    SCHEME_FILE = 6,
    SCHEME_NEWS = 7,
    SCHEME_SOCKS = 8,
};

struct UrlParts {
    int32_t scheme = SCHEME_NONE;
    std::string schemeName; // as written
    std::string user;
    std::string password;
    std::string host;
    uint16_t port = 0; // the scheme's own port when none is written
    std::string path;
    std::string extra; // "?..." and "#..." as written
};

// Splits an absolute address; nullopt when it has no scheme or its port is
// not a number of 0-65535.
std::optional<UrlParts> crackUrlText(std::string_view url);

// The reference resolved against the base (the reference alone when it is
// absolute): dot segments removed, characters a web address cannot hold
// encoded before the first "?" or "#", "&amp;" turned into "&", and the
// anchor cut off unless kept. nullopt when no absolute address results.
std::optional<std::string> resolveUrlText(std::string_view base, std::string_view reference, bool keepAnchor);

// The address without a user name and password, for logs and screens.
std::string removeUrlLogin(std::string_view url);
// A server address as a proxy field holds it ("user:password@host:port",
// with or without a scheme) without its login; the user name before any
// ":" goes to *user when given.
std::string removeServerLogin(std::string_view server, std::string* user = nullptr);

// The selected text of a String as ANSI bytes (UTF-16 text converted).
std::string ansiBytes(const foundation::String& text);
// Bytes as a single-byte String in the ANSI code page, all of it selected.
void assignAnsi(foundation::String& out, std::string_view bytes);

class UrlRef {
public:
    foundation::String base;
    foundation::String reference;
    // The Content-Type of the answer a download stored, "" for none.
    std::string contentType;

    // The absolute address into out; false when there is none.
    static bool resolve(UrlRef& urlRef, foundation::String& out, bool keepAnchor);
    // The anchor after the first "#" that comes before any "?": true with it
    // in out (empty when "#" ends the text), the reference's selection left
    // on it; false (out cleared) when there is none.
    static bool anchor(UrlRef& urlRef, foundation::String& out);
};

// The components into whichever out arguments are given; false when the
// address cannot be taken apart.
bool crackUrl(const foundation::String& url, int32_t* schemeOut, foundation::String* hostOut,
              foundation::String* pathOut, foundation::String* userOut, foundation::String* passwordOut,
              foundation::String* extraOut, uint16_t* portOut);

} // namespace feedloom
