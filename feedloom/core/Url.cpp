// Address resolution follows the generic syntax of web addresses as browsers
// read them: a reference with the base's own scheme and no authority is
// still relative ("http:g"), and ".." never climbs above the root.
#include "feedloom/core/Url.h"

#include "platform/system/CaseFold.h"

#include <algorithm>
#include <array>
#include <vector>

namespace feedloom {

namespace {

using platform::equalsNoCaseAnsi;

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

struct SchemeInfo {
    const char* name;
    int32_t code;
    uint16_t port;
};

constexpr std::array<SchemeInfo, 8> SCHEMES = {{
    {"http", SCHEME_HTTP, 80},
    {"https", SCHEME_HTTPS, 443},
    {"ftp", SCHEME_FTP, 21},
    {"gopher", SCHEME_GOPHER, 70},
    {"mailto", SCHEME_MAILTO, 0},
    {"file", SCHEME_FILE, 0},
    {"news", SCHEME_NEWS, 0},
    {"socks", SCHEME_SOCKS, 1080},
}};

// Null for a scheme outside the table; crackUrlText then reports SCHEME_NONE and port 0.
const SchemeInfo* schemeInfo(std::string_view name)
{
    for (const auto& s : SCHEMES)
        if (equalsNoCaseAnsi(name, s.name))
            return &s;
    return nullptr;
}

// The scheme's length when text starts with "scheme:", else 0.
size_t schemeLength(std::string_view text)
{
    // A scheme starts with a letter, and any character not allowed in it ends the search: "a/b:c"
    // is a path, not a scheme "a/b".
    if (text.empty() || !isAlpha(text[0]))
        return 0;
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':')
            return i;
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

// An address in its five parts; the optional ones remember whether they
// were written at all ("?" alone is an empty query, not none).
struct Reference {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

Reference split(std::string_view text)
{
    Reference r;
    size_t n = schemeLength(text);
    if (n > 0) {
        r.scheme = std::string(text.substr(0, n));
        text.remove_prefix(n + 1);
    }
    // The fragment is cut off before the query is looked for, because a question mark after the
    // number sign belongs to the fragment: "a#b?c" has no query.
    size_t hash = text.find('#');
    if (hash != std::string_view::npos) {
        r.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    size_t question = text.find('?');
    if (question != std::string_view::npos) {
        r.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    // Query and fragment are gone by now, so only a slash can end the authority. "//host/a" gives
    // authority "host" and path "/a".
    if (text.substr(0, 2) == "//") {
        size_t end = text.find('/', 2);
        r.authority = std::string(text.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    }
    r.path = std::string(text);
    return r;
}

std::string removeDotSegments(std::string_view input)
{
    // The segments kept so far work as a stack on which ".." takes back the last one.
    // "/a/b/../c/." leaves a and c and, as it ends in a dot segment, becomes "/a/c/".
    std::vector<std::string_view> out;
    bool absolute = !input.empty() && input[0] == '/';
    if (absolute)
        input.remove_prefix(1);
    bool trailingSlash = false;
    while (true) {
        size_t slash = input.find('/');
        std::string_view seg = input.substr(0, slash);
        bool last = slash == std::string_view::npos;
        if (seg == ".") {
            trailingSlash = last;
        } else if (seg == "..") {
            // With nothing left to take back, ".." is dropped: "/../x" becomes "/x".
            if (!out.empty())
                out.pop_back();
            trailingSlash = last;
        } else {
            // A path ending in a slash pushes an empty last segment, which brings the slash back
            // when the segments are joined.
            out.push_back(seg);
            trailingSlash = false;
        }
        if (last)
            break;
        input.remove_prefix(slash + 1);
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i > 0)
            result += '/';
        result += out[i];
    }
    // With no segments left the leading slash is enough: "/a/.." gives "/" and not "//".
    if (trailingSlash && !out.empty())
        result += '/';
    return result;
}

std::string mergePaths(const Reference& base, const std::string& path)
{
    if (base.authority && base.path.empty())
        return "/" + path;
    size_t slash = base.path.rfind('/');
    if (slash == std::string::npos)
        return path;
    return base.path.substr(0, slash + 1) + path;
}

bool needsEncoding(unsigned char c)
{
    // The percent sign is not listed, so escapes already written in an address are not encoded a
    // second time.
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
           c == '{' || c == '|' || c == '}';
}

// Characters an address cannot hold, before its query and anchor.
std::string encodeUnsafe(std::string_view text)
{
    static const char HEX[] = "0123456789ABCDEF";
    // Without a query or anchor this is npos and the whole text is encoded. "/a b?c d" becomes
    // "/a%20b?c d".
    size_t end = text.find_first_of("?#");
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (i < end && needsEncoding(c)) {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

std::string replaceAll(std::string_view text, std::string_view what, std::string_view by)
{
    std::string out;
    size_t from = 0;
    // The search goes on in the original text after each match, so inserted text is not looked at
    // again: "&amp;amp;" becomes "&amp;". The text searched for must not be empty, or the position
    // would not advance.
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
        out.append(text.substr(from, at - from));
        out.append(by);
        from = at + what.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string joinReference(const Reference& r)
{
    std::string out;
    if (r.scheme)
        out += *r.scheme + ":";
    if (r.authority)
        out += "//" + *r.authority;
    out += r.path;
    // An empty query that was written is written again, so "p?" stays different from "p".
    if (r.query)
        out += "?" + *r.query;
    if (r.fragment)
        out += "#" + *r.fragment;
    return out;
}

std::string lowered(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(platform::foldAnsi(static_cast<uint8_t>(c)));
    return s;
}

} // namespace

// Splits an address into its parts as written, without decoding. No result means a missing scheme,
// an unclosed or wrongly continued bracketed host, or a bad port; an unknown scheme or an empty
// host is accepted.
std::optional<UrlParts> crackUrlText(std::string_view url)
{
    size_t n = schemeLength(url);
    if (n == 0)
        return std::nullopt;
    UrlParts parts;
    parts.schemeName = std::string(url.substr(0, n));
    const SchemeInfo* info = schemeInfo(parts.schemeName);
    parts.scheme = info ? info->code : SCHEME_NONE;
    parts.port = info ? info->port : 0;
    std::string_view rest = url.substr(n + 1);
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last at sign ends the login, so one inside the login stays there. The first colon
        // ends the user name, so a password may contain colons: "u:a:b@h" gives user "u", password
        // "a:b" and host "h".
        size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view login = authority.substr(0, at);
            size_t colon = login.find(':');
            parts.user = std::string(login.substr(0, colon));
            if (colon != std::string_view::npos)
                parts.password = std::string(login.substr(colon + 1));
            authority.remove_prefix(at + 1);
        }
        size_t portStart = std::string_view::npos;
        // A bracketed host contains colons of its own, so only a colon right after the closing
        // bracket starts a port. The host keeps its brackets.
        if (!authority.empty() && authority[0] == '[') {
            size_t close = authority.find(']');
            if (close == std::string_view::npos)
                return std::nullopt;
            parts.host = std::string(authority.substr(0, close + 1));
            if (close + 1 < authority.size()) {
                if (authority[close + 1] != ':')
                    return std::nullopt;
                portStart = close + 2;
            }
        } else {
            size_t colon = authority.rfind(':');
            parts.host = std::string(authority.substr(0, colon));
            if (colon != std::string_view::npos)
                portStart = colon + 1;
        }
        // A colon with nothing after it, as in "host:", leaves the scheme's default port in place.
        if (portStart != std::string_view::npos && portStart < authority.size()) {
            std::string_view digits = authority.substr(portStart);
            // At most five digits keep the sum at 99999 or below, so it cannot overflow before the
            // range test. Leading zeros count as digits too, so "000080" is refused.
            if (digits.size() > 5)
                return std::nullopt;
            uint32_t port = 0;
            for (char c : digits) {
                if (!isDigit(c))
                    return std::nullopt;
                port = port * 10 + static_cast<uint32_t>(c - '0');
            }
            if (port > 65535)
                return std::nullopt;
            parts.port = static_cast<uint16_t>(port);
        }
    }
    // The extra part keeps its leading question mark or number sign, which tells a query from an
    // anchor.
    size_t extra = rest.find_first_of("?#");
    parts.path = std::string(rest.substr(0, extra));
    if (extra != std::string_view::npos)
        parts.extra = std::string(rest.substr(extra));
    return parts;
}

// Splits both addresses, builds the target from the parts of each, then checks the host and joins
// the result. No result means that the reference cannot be resolved against this base or that an
// http or https target has no usable host.
std::optional<std::string> resolveUrlText(std::string_view baseText, std::string_view referenceText, bool keepAnchor)
{
    Reference ref = split(trimBlanks(referenceText));
    Reference base = split(trimBlanks(baseText));
    if (ref.scheme && base.scheme && equalsNoCaseAnsi(*ref.scheme, *base.scheme) && !ref.authority && base.authority)
        ref.scheme.reset();
    Reference target;
    if (ref.scheme) {
        // A reference with a scheme of its own takes nothing from the base; only its dot segments
        // are resolved.
        target = ref;
        target.path = removeDotSegments(ref.path);
    } else {
        // A relative reference needs a base that is absolute and has a
        // path to be relative to.
        if (!base.scheme)
            return std::nullopt;
        // A base like "mailto:x" has no hierarchy to resolve in, so it accepts only an empty
        // reference or a bare fragment.
        bool hierarchical = base.authority || (!base.path.empty() && base.path[0] == '/');
        if (!hierarchical && (ref.authority || !ref.path.empty() || ref.query))
            return std::nullopt;
        target.scheme = base.scheme;
        if (ref.authority) {
            target.authority = ref.authority;
            target.path = removeDotSegments(ref.path);
            target.query = ref.query;
        } else {
            target.authority = base.authority;
            if (ref.path.empty()) {
                target.path = base.path;
                target.query = ref.query ? ref.query : base.query;
            } else {
                target.path = removeDotSegments(ref.path[0] == '/' ? ref.path : mergePaths(base, ref.path));
                target.query = ref.query;
            }
        }
        // The base's fragment is not inherited, even when the reference is empty.
        target.fragment = ref.fragment;
    }
    // Both branches above have set the scheme. Only the scheme is folded; host and path keep their
    // case.
    target.scheme = lowered(*target.scheme);
    // http and https name a host; an address without one reaches nothing.
    const SchemeInfo* info = schemeInfo(*target.scheme);
    if (info && (info->code == SCHEME_HTTP || info->code == SCHEME_HTTPS)) {
        if (!target.authority)
            return std::nullopt;
        auto parts = crackUrlText("x://" + *target.authority);
        if (!parts || parts->host.empty())
            return std::nullopt;
    }
    if (!keepAnchor)
        target.fragment.reset();
    // Links copied from page source may still hold the HTML form of the ampersand. It is replaced
    // in the whole address, query included: "?x=1&amp;y=2" becomes "?x=1&y=2".
    return replaceAll(encodeUnsafe(joinReference(target)), "&amp;", "&");
}

std::string removeUrlLogin(std::string_view url)
{
    size_t n = schemeLength(url);
    // Without a scheme and two slashes there is no authority to search, and the text comes back
    // unchanged, which registerAddress uses to see that nothing was removed.
    if (n == 0 || url.substr(n + 1, 2) != "//")
        return std::string(url);
    size_t start = n + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string_view authority = url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, start));
    out += url.substr(start + at + 1);
    return out;
}

std::string removeServerLogin(std::string_view server, std::string* user)
{
    const size_t scheme = server.find("://");
    // Unlike removeUrlLogin this accepts a server without a scheme: "u:p@proxy:1080" gives
    // "proxy:1080" and user "u".
    const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    const size_t end = server.find_first_of("/?#", start);
    const std::string_view authority =
        server.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(server);
    // Without a colon in the authority find answers npos, and the minimum falls back to the at
    // sign. The user is written only when a login was found.
    if (user)
        *user = std::string(authority.substr(0, std::min(at, authority.find(':'))));
    return std::string(server.substr(0, start)) + std::string(server.substr(start + at + 1));
}

std::string ansiBytes(const foundation::String& text)
{
    // The conversion is done on a copy, so the caller's string keeps its kind. A text still in
    // UTF-16 afterwards gives an empty result.
    foundation::String copy;
    copy.assignFrom(text);
    if (copy.kind() == foundation::KIND_UTF16)
        copy.convertToAnsi();
    if (copy.kind() == foundation::KIND_UTF16 || !copy.data())
        return {};
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.byteLength());
}

void assignAnsi(foundation::String& out, std::string_view bytes)
{
    out.assignRaw(bytes.data(), static_cast<uint32_t>(bytes.size()), foundation::KIND_SINGLE_BYTE,
                  foundation::ansiCodePage());
}

bool UrlRef::resolve(UrlRef& urlRef, foundation::String& out, bool keepAnchor)
{
    // Both texts are turned into bytes before out is written, and on failure out keeps its old
    // content.
    auto resolved = resolveUrlText(ansiBytes(urlRef.base), ansiBytes(urlRef.reference), keepAnchor);
    if (!resolved)
        return false;
    assignAnsi(out, *resolved);
    return true;
}

bool UrlRef::anchor(UrlRef& urlRef, foundation::String& out)
{
    foundation::String& ref = urlRef.reference;
    ref.resetCursor();
    ref.selectAll();
    const uint8_t* bytes = ref.data();
    const int32_t length = static_cast<int32_t>(ref.byteLength());
    // Stepping by whole units keeps half of a UTF-16 character from being taken for a sign: U+2300
    // contains the byte 0x23 but is not a number sign. The low byte comes first.
    const int32_t unit = ref.kind() == foundation::KIND_UTF16 ? 2 : 1;
    for (int32_t at = 0; bytes && at + unit <= length; at += unit) {
        uint32_t c = bytes[at];
        if (unit == 2)
            c |= static_cast<uint32_t>(bytes[at + 1]) << 8;
        // A question mark ahead of the number sign ends the search, so "p?q#a" gives no anchor
        // here.
        if (c == '?')
            break;
        if (c == '#') {
            // This moves the range of the caller's own reference to the text after the sign; for
            // "a#b" in single bytes it is set from 2 to 3.
            ref.setRange(at + unit, length);
            out.assignFrom(ref);
            out.selectAll();
            return true;
        }
    }
    out.clear();
    return false;
}

bool crackUrl(const foundation::String& url, int32_t* schemeOut, foundation::String* hostOut,
              foundation::String* pathOut, foundation::String* userOut, foundation::String* passwordOut,
              foundation::String* extraOut, uint16_t* portOut)
{
    // Each output may be null when the caller does not want that part. When the address cannot be
    // split, none of them is written.
    auto parts = crackUrlText(ansiBytes(url));
    if (!parts)
        return false;
    if (schemeOut)
        *schemeOut = parts->scheme;
    if (hostOut)
        assignAnsi(*hostOut, parts->host);
    if (pathOut)
        assignAnsi(*pathOut, parts->path);
    if (userOut)
        assignAnsi(*userOut, parts->user);
    if (passwordOut)
        assignAnsi(*passwordOut, parts->password);
    if (extraOut)
        assignAnsi(*extraOut, parts->extra);
    if (portOut)
        *portOut = parts->port;
    return true;
}

} // namespace feedloom
