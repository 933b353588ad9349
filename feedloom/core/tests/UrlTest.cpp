// Web addresses: resolution over the reference examples of the generic
// syntax and over generated cases checked against Python's urljoin, the
// anchor of a reference, taking addresses apart, logins removed, and the
// meta refresh scanner.
#include "feedloom/core/Url.h"

#include "platform/system/Process.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace feedloom {
namespace {

std::string resolved(std::string_view base, std::string_view ref, bool keepAnchor = true)
{
    auto r = resolveUrlText(base, ref, keepAnchor);
    return r ? *r : std::string("<fail>");
}

TEST(UrlResolve, ReferenceExamplesOfTheGenericSyntax)
{
    const std::string base = "http://a/b/c/d;p?q";
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // Abnormal examples.
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        // The base's own scheme without an authority stays relative, as in browsers.
        {"http:g", "http://a/b/c/g"},
    };
    for (const auto& [ref, want] : cases)
        EXPECT_EQ(resolved(base, ref), want) << "reference " << ref;
}

TEST(UrlResolve, AnchorAmpersandsEncodingAndFailures)
{
    EXPECT_EQ(resolved("http://h/dir/page.html", "next.html#part", false), "http://h/dir/next.html");
    EXPECT_EQ(resolved("http://h/dir/page.html", "next.html#part", true), "http://h/dir/next.html#part");
    EXPECT_EQ(resolved("http://h/", "list?a=1&amp;b=2&amp;c=3"), "http://h/list?a=1&b=2&c=3");
    // Before "?" or "#" what an address cannot hold is encoded; after it the text stays.
    EXPECT_EQ(resolved("http://h/d/", "my page.html?q=a b#x y"), "http://h/d/my%20page.html?q=a b#x y");
    EXPECT_EQ(resolved("http://h/", "caf\xE9<1>.html"), "http://h/caf%E9%3C1%3E.html");
    EXPECT_EQ(resolved("http://h/", "  spaced.html \r\n"), "http://h/spaced.html");
    EXPECT_EQ(resolved("HTTP://h/a", "b"), "http://h/b");
    EXPECT_EQ(resolved("http://h/a", "https://other:8443/x/../y"), "https://other:8443/y");

    const std::pair<const char*, const char*> failing[] = {
        {"", "relative.html"},       // nothing to be relative to
        {"", ""},                    // nothing at all
        {"page.html", "other.html"}, // a base that is not absolute
        {"", "http://"},             // no host
        {"", "https://user@/x"},     // a login but no host
        {"mailto:a@b", "c"},         // a base without a path to be relative to
        {"", "http://h:99999/"},     // a port out of range
    };
    for (const auto& [base, ref] : failing)
        EXPECT_EQ(resolved(base, ref), "<fail>") << base << " + " << ref;
}

TEST(UrlResolve, StringFormMakesTextAnsiAndCutsTheAnchor)
{
    UrlRef ref;
    assignAnsi(ref.base, "http://h/dir/index.html");
    ref.reference.assignRaw(u"sub/p.html#top", 28, foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
    foundation::String out;
    ASSERT_TRUE(UrlRef::resolve(ref, out, false));
    EXPECT_EQ(ansiBytes(out), "http://h/dir/sub/p.html");
    EXPECT_EQ(out.kind(), foundation::KIND_SINGLE_BYTE);
    ASSERT_TRUE(UrlRef::resolve(ref, out, true));
    EXPECT_EQ(ansiBytes(out), "http://h/dir/sub/p.html#top");

    UrlRef none;
    assignAnsi(none.reference, "no-scheme.html");
    EXPECT_FALSE(UrlRef::resolve(none, out, false));
}

// Cases from a small grammar of bases and references, resolved here and by
// Python's urljoin. The grammar leaves out what urljoin reads differently
// from browsers on purpose: empty path segments, an empty "?" or "#", and
// dot segments in absolute references.
TEST(UrlResolve, GeneratedCasesAgreeWithPythonUrljoin)
{
    std::mt19937 rng(20240517);
    auto pick = [&](std::initializer_list<const char*> items) {
        std::uniform_int_distribution<size_t> d(0, items.size() - 1);
        return std::string(*(items.begin() + d(rng)));
    };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    auto segments = [&](int most) {
        std::string path;
        int n = std::uniform_int_distribution<int>(1, most)(rng);
        for (int i = 0; i < n; ++i)
            path += (i ? "/" : "") + pick({"a", "b", "c", ".", "..", "g.", ".g", "x..y", "p;q", "d.html"});
        return path;
    };
    std::vector<std::pair<std::string, std::string>> cases;
    for (int i = 0; i < 400; ++i) {
        std::string dir = chance(50) ? pick({"a", "b/c", "b/c/d", "x/y/z/w"}) : std::string();
        if (!dir.empty() && chance(30))
            dir += "/";
        std::string base = pick({"http://h", "http://h:8080", "https://u@h.example"}) + "/" + dir +
                           (chance(30) ? "?q=1" : "");
        std::string ref;
        int form = std::uniform_int_distribution<int>(0, 5)(rng);
        if (form == 0)
            ref = "/" + segments(4);
        else if (form == 1)
            ref = "//other" + std::string(chance(50) ? "/" + pick({"a", "b/c", "g"}) : "");
        else if (form == 2)
            ref = "?" + pick({"y", "a=b", "x/../y"});
        else
            ref = segments(5) + (chance(20) ? "/" : "");
        if (chance(20))
            ref += "?" + pick({"k", "k=v"});
        if (chance(20))
            ref += "#" + pick({"f", "top"});
        cases.emplace_back(base, ref);
    }
    platformtest::TempRoot root;
    const std::string in = root / "cases.txt", out = root / "joined.txt", script = root / "join.py";
    {
        std::ofstream s(script);
        s << "import sys\nfrom urllib.parse import urljoin\n"
             "with open(sys.argv[1]) as f, open(sys.argv[2], 'w') as o:\n"
             "    for line in f:\n"
             "        b, r = line.rstrip('\\n').split('\\t')\n"
             "        o.write(urljoin(b, r) + '\\n')\n";
        std::ofstream c(in);
        for (const auto& [b, r] : cases)
            c << b << '\t' << r << '\n';
    }
    platform::Process python = platform::startProcessOs("python3", {script, in, out});
    ASSERT_TRUE(python.valid()) << "python3 is needed for this test";
    ASSERT_EQ(python.wait(60000), 0u);
    uint32_t code = 1;
    ASSERT_TRUE(python.exitCode(code));
    ASSERT_EQ(code, 0u);
    std::ifstream joined(out);
    std::string line;
    for (const auto& [b, r] : cases) {
        ASSERT_TRUE(std::getline(joined, line));
        EXPECT_EQ(resolved(b, r), line) << b << " + " << r;
    }
}

TEST(UrlAnchor, Table)
{
    struct Case {
        const char* reference;
        bool found;
        const char* anchor;
    } cases[] = {
        {"page.html#intro", true, "intro"},
        {"page.html#", true, ""},
        {"#top", true, "top"},
        {"page.html?a=1#b", false, ""},
        {"page.html?x", false, ""},
        {"page.html", false, ""},
        {"", false, ""},
        {"a#b#c", true, "b#c"},
    };
    for (const auto& c : cases) {
        UrlRef ref;
        assignAnsi(ref.reference, c.reference);
        foundation::String out;
        assignAnsi(out, "stale");
        EXPECT_EQ(UrlRef::anchor(ref, out), c.found) << c.reference;
        EXPECT_EQ(ansiBytes(out), c.anchor) << c.reference;
        if (c.found) {
            EXPECT_EQ(ansiBytes(ref.reference), c.anchor) << "the reference's selection stays on the anchor";
        }
    }
    UrlRef wide;
    wide.reference.assignRaw(u"x.html#w", 16, foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
    foundation::String out;
    ASSERT_TRUE(UrlRef::anchor(wide, out));
    EXPECT_EQ(ansiBytes(out), "w");
}

TEST(UrlCrack, Table)
{
    struct Case {
        const char* url;
        bool ok;
        int32_t scheme;
        const char* host;
        uint16_t port;
        const char* path;
        const char* user;
        const char* password;
        const char* extra;
    } cases[] = {
        {"http://www.site.example/a/b.html?x=1#y", true, SCHEME_HTTP, "www.site.example", 80, "/a/b.html", "", "", "?x=1#y"},
        {"HTTPS://h:8443", true, SCHEME_HTTPS, "h", 8443, "", "", "", ""},
        {"ftp://me:secret@files.example:2121/pub", true, SCHEME_FTP, "files.example", 2121, "/pub", "me", "secret", ""},
        {"gopher://g/1", true, SCHEME_GOPHER, "g", 70, "/1", "", "", ""},
        {"mailto:someone@example.org", true, SCHEME_MAILTO, "", 0, "someone@example.org", "", "", ""},
        {"file:///tmp/Pic.PNG", true, SCHEME_FILE, "", 0, "/tmp/Pic.PNG", "", "", ""},
        {"news:comp.lang", true, SCHEME_NEWS, "", 0, "comp.lang", "", "", ""},
        {"socks://proxy", true, SCHEME_SOCKS, "proxy", 1080, "", "", "", ""},
        {"telnet://host:23/", true, SCHEME_NONE, "host", 23, "/", "", "", ""},
        {"http://[::1]:8080/v6", true, SCHEME_HTTP, "[::1]", 8080, "/v6", "", "", ""},
        {"http://user@h/", true, SCHEME_HTTP, "h", 80, "/", "user", "", ""},
        {"http://h:/x", true, SCHEME_HTTP, "h", 80, "/x", "", "", ""},
        {"www.no-scheme.example/x", false, 0, "", 0, "", "", "", ""},
        {"http://h:80x/", false, 0, "", 0, "", "", "", ""},
        {"http://h:65536/", false, 0, "", 0, "", "", "", ""},
        {"http://[::1/", false, 0, "", 0, "", "", "", ""},
        {"", false, 0, "", 0, "", "", "", ""},
    };
    for (const auto& c : cases) {
        foundation::String url, host, path, user, password, extra;
        assignAnsi(url, c.url);
        int32_t scheme = -1;
        uint16_t port = 1;
        ASSERT_EQ(crackUrl(url, &scheme, &host, &path, &user, &password, &extra, &port), c.ok) << c.url;
        if (!c.ok)
            continue;
        EXPECT_EQ(scheme, c.scheme) << c.url;
        EXPECT_EQ(ansiBytes(host), c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
        EXPECT_EQ(ansiBytes(path), c.path) << c.url;
        EXPECT_EQ(ansiBytes(user), c.user) << c.url;
        EXPECT_EQ(ansiBytes(password), c.password) << c.url;
        EXPECT_EQ(ansiBytes(extra), c.extra) << c.url;
        // Every out argument may be left out.
        EXPECT_TRUE(crackUrl(url, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    }
}

TEST(UrlLogin, RemovedFromShownAddresses)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://user:secret@h.example/a?b=c@d", "http://h.example/a?b=c@d"},
        {"https://only-user@h/", "https://h/"},
        {"http://h/path@not-a-login", "http://h/path@not-a-login"},
        {"http://a:b@c@h:81/", "http://h:81/"},
        {"mailto:x@y", "mailto:x@y"},
        {"no address", "no address"},
    };
    for (const auto& [in, want] : cases)
        EXPECT_EQ(removeUrlLogin(in), want) << in;
}

TEST(UrlLogin, RemovedFromProxyServers)
{
    struct Case {
        const char* server;
        const char* address;
        const char* user;
    } cases[] = {
        {"ann:s3cret@proxy.example:8080", "proxy.example:8080", "ann"},
        {"http://ann:s3cret@proxy.example:3128/", "http://proxy.example:3128/", "ann"},
        {"ann@proxy", "proxy", "ann"},
        {"a:b@c@proxy:81", "proxy:81", "a"},
        {"proxy.example:8080", "proxy.example:8080", ""},
        {"proxy/path@x", "proxy/path@x", ""},
    };
    for (const Case& c : cases) {
        std::string user;
        EXPECT_EQ(removeServerLogin(c.server, &user), c.address) << c.server;
        EXPECT_EQ(user, c.user) << c.server;
    }
}

} // namespace
} // namespace feedloom
