// The web connector against the scripted server on 127.0.0.1: redirects and
// refreshes, status codes, content-type modes, time-outs and cancels from
// another thread, POST, an authenticating proxy, local files, https with a
// certificate made in the test, and the connection calls.
#include "feedloom/core/WebConnector.h"

#include "support/TestHttpServer.h"

#include "feedloom/core/ErrorLog.h"
#include "feedloom/core/ProgramProfile.h"
#include "platform/io/Network.h"
#include "platform/system/Process.h"
#include "platform/system/Time.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

namespace feedloom {
namespace {

using feedloomtest::HttpRecord;
using feedloomtest::HttpReply;
using feedloomtest::TestHttpServer;

std::string fileText(foundation::File& file)
{
    std::string out;
    char block[1024];
    for (uint32_t n; (n = file.read(block, sizeof block)) > 0;)
        out.append(block, n);
    return out;
}

class WebConnectorTest : public ::testing::Test {
protected:
    struct Result {
        int32_t code;
        std::string resolved;
        std::string body;
    };

    Result get(const std::string& url, int32_t mode = CONTENT_TYPE_STRICT, const int32_t* timeoutMs = nullptr)
    {
        UrlRef ref;
        assignAnsi(ref.reference, url);
        foundation::File file;
        foundation::String resolvedUrl;
        int32_t code = connector.download(ref, file, resolvedUrl, mode, nullptr, timeoutMs);
        return {code, ansiBytes(resolvedUrl), file.isOpen() ? fileText(file) : std::string("<closed>")};
    }

    platformtest::TempRoot root{true};
    TestHttpServer server;
    WebConnector connector;
};

TEST_F(WebConnectorTest, PageIsStoredInATemporaryFileThatLivesWithTheCaller)
{
    server.route("/page.html", HttpReply::html("<p>hello</p>"));
    UrlRef ref;
    assignAnsi(ref.reference, server.url("/page.html"));
    foundation::File file;
    foundation::String resolved;
    int32_t id = -1;
    ASSERT_EQ(connector.download(ref, file, resolved, CONTENT_TYPE_STRICT, &id, nullptr), WEB_OK);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(ansiBytes(resolved), server.url("/page.html"));
    EXPECT_EQ(fileText(file), "<p>hello</p>");
    EXPECT_EQ(connector.openRequestCount(), 0);
    ASSERT_EQ(server.requestCount(), 1u);
    HttpRecord rec = server.requests()[0];
    EXPECT_EQ(rec.method, "GET");
    EXPECT_EQ(rec.header("User-Agent"), "Inkvale Feedloom");
    EXPECT_TRUE(connector.fetch(ref));
    EXPECT_EQ(connector.download(ref, file, resolved, CONTENT_TYPE_STRICT, &id, nullptr), WEB_OK);
    EXPECT_EQ(id, 2);
}

TEST_F(WebConnectorTest, ShortMetaRefreshIsFollowedAndALongOneIsNot)
{
    server.route("/dir/soon.html",
                 HttpReply::html("<html><head><meta http-equiv=\"refresh\" content=\"5; URL=next.html\"></head></html>"));
    server.route("/dir/later.html",
                 HttpReply::html("<meta http-equiv=\"refresh\" content=\"10; URL=next.html\"><p>stay</p>"));
    server.route("/dir/next.html", HttpReply::html("<p>next</p>"));

    Result soon = get(server.url("/dir/soon.html"));
    EXPECT_EQ(soon.code, WEB_OK);
    EXPECT_EQ(soon.resolved, server.url("/dir/next.html"));
    EXPECT_EQ(soon.body, "<p>next</p>");

    Result later = get(server.url("/dir/later.html"));
    EXPECT_EQ(later.code, WEB_OK);
    EXPECT_EQ(later.resolved, server.url("/dir/later.html"));
    EXPECT_NE(later.body.find("stay"), std::string::npos);
}

TEST_F(WebConnectorTest, RefreshAddressInQuotesMeansTheAddressInside)
{
    server.route("/q.html", HttpReply::html("<meta http-equiv=\"refresh\" content=\"0; URL='target.html'\">"));
    server.route("/target.html", HttpReply::html("target"));
    EXPECT_EQ(get(server.url("/q.html")).body, "target");
}

TEST_F(WebConnectorTest, ThirtyTwoRedirectsAreFollowedAndTheThirtyThirdIsNot)
{
    // /r/k sends to /r/k+1 until the last; /r/<end> answers the page.
    auto chain = [this](int end) {
        server.route("/end" + std::to_string(end), HttpReply::html("arrived"));
        for (int k = 0; k < end; ++k)
            server.route("/c" + std::to_string(end) + "/" + std::to_string(k),
                         HttpReply::redirect(302, k + 1 == end ? "/end" + std::to_string(end)
                                                               : "/c" + std::to_string(end) + "/" + std::to_string(k + 1)));
    };
    chain(32);
    Result ok = get(server.url("/c32/0"));
    EXPECT_EQ(ok.code, WEB_OK);
    EXPECT_EQ(ok.body, "arrived");
    EXPECT_EQ(server.requestCount(), 33u);

    chain(33);
    Result cut = get(server.url("/c33/0"));
    EXPECT_EQ(cut.code, WEB_OK);
    EXPECT_EQ(cut.body, "<closed>") << "the file is left as it was: nothing was read into it";
    EXPECT_EQ(cut.resolved, server.url("/c33/32"));
    EXPECT_EQ(server.requestCount(), 33u + 33u);
}

TEST_F(WebConnectorTest, EndlessRefreshStopsWithWhatTheFileHolds)
{
    const std::string page = "<meta http-equiv=\"refresh\" content=\"0\">again";
    server.route("/loop.html", HttpReply::html(page));
    Result r = get(server.url("/loop.html"));
    EXPECT_EQ(r.code, WEB_OK);
    EXPECT_EQ(r.body, page);
    EXPECT_EQ(server.requestCount(), 33u);
}

TEST_F(WebConnectorTest, RelativeRedirectsResolveAgainstTheAnsweringAddress)
{
    server.route("/a/b/start", HttpReply::redirect(302, "../moved/here.html"));
    server.route("/a/moved/here.html", HttpReply::redirect(301, "there.html?x=1"));
    server.route("/a/moved/there.html", HttpReply::redirect(303, server.url("/final")));
    server.route("/final", HttpReply::html("final"));
    Result r = get(server.url("/a/b/start"));
    EXPECT_EQ(r.code, WEB_OK);
    EXPECT_EQ(r.resolved, server.url("/final"));
    EXPECT_EQ(r.body, "final");
    auto records = server.requests();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2].target, "/a/moved/there.html?x=1");
}

TEST_F(WebConnectorTest, StatusesMapToResults)
{
    const std::pair<int, int32_t> cases[] = {
        {401, WEB_SERVER_LOGIN}, {404, WEB_NOT_FOUND}, {407, WEB_PROXY_LOGIN}, {425, WEB_NOT_AVAILABLE},
        {430, WEB_SERVER_NOT_FOUND}, {500, WEB_UNKNOWN}, {204, WEB_UNKNOWN}, {304, WEB_UNKNOWN},
    };
    for (const auto& [status, result] : cases) {
        server.route("/s" + std::to_string(status), HttpReply::withStatus(status));
        EXPECT_EQ(get(server.url("/s" + std::to_string(status))).code, result) << status;
    }
    HttpReply noLocation;
    noLocation.status = 302;
    server.route("/nowhere", noLocation);
    EXPECT_EQ(get(server.url("/nowhere")).code, WEB_BAD_HEADER);
}

TEST_F(WebConnectorTest, ContentTypeModes)
{
    HttpReply bare;
    bare.body = "<meta http-equiv=\"refresh\" content=\"0;url=/refreshed\">";
    server.route("/bare", bare);
    server.route("/refreshed", HttpReply::html("refreshed"));
    EXPECT_EQ(get(server.url("/bare"), CONTENT_TYPE_STRICT).code, WEB_BAD_HEADER);
    Result asHtml = get(server.url("/bare"), CONTENT_TYPE_AS_HTML);
    EXPECT_EQ(asHtml.code, WEB_OK);
    EXPECT_EQ(asHtml.body, "refreshed");
    for (int32_t mode : {int32_t(CONTENT_TYPE_ACCEPT), int32_t(7)}) {
        Result accepted = get(server.url("/bare"), mode);
        EXPECT_EQ(accepted.code, WEB_OK);
        EXPECT_EQ(accepted.body, bare.body) << "taken as it is, not parsed";
    }
}

TEST_F(WebConnectorTest, OnlyHtmlAnswersAreParsedForARefresh)
{
    const std::string page = "<meta http-equiv=\"refresh\" content=\"1;url=/other\">";
    server.route("/caps", HttpReply::html(page, "TEXT/HTML; charset=ISO-8859-1"));
    server.route("/gif", HttpReply::html(page, "image/gif"));
    server.route("/other", HttpReply::html("other"));
    EXPECT_EQ(get(server.url("/caps")).body, "other");
    EXPECT_EQ(get(server.url("/gif")).body, page);
}

TEST_F(WebConnectorTest, SlowBodyRunsIntoTheDownloadTimeout)
{
    HttpReply slow = HttpReply::html(std::string(40, 'x'));
    slow.chunkSize = 1;
    slow.chunkDelayMs = 100;
    server.route("/slow", slow);
    const int32_t timeout = 300;
    EXPECT_EQ(get(server.url("/slow"), CONTENT_TYPE_STRICT, &timeout).code, WEB_TIMEOUT);
    EXPECT_EQ(connector.openRequestCount(), 0);

    // The default time-out, armed in pieces of the timers' longest period.
    connector.setTimeouts(5000, 5000, 350);
    const uint32_t longest = platform::timerMaxPeriod();
    platform::setTimerMaxPeriod(100);
    Result pieces = get(server.url("/slow"));
    platform::setTimerMaxPeriod(longest);
    EXPECT_EQ(pieces.code, WEB_TIMEOUT);
}

TEST_F(WebConnectorTest, TimeoutBeforeTheAnswerIsASendFailure)
{
    HttpReply late = HttpReply::html("late");
    late.headerDelayMs = 3000;
    server.route("/late", late);
    const int32_t timeout = 200;
    EXPECT_EQ(get(server.url("/late"), CONTENT_TYPE_STRICT, &timeout).code, WEB_UNKNOWN);
}

TEST_F(WebConnectorTest, NoTimeoutArmsNoTimer)
{
    HttpReply slow = HttpReply::html("abcdef");
    slow.chunkSize = 2;
    slow.chunkDelayMs = 150;
    server.route("/slow", slow);
    const int32_t none = -1;
    Result r = get(server.url("/slow"), CONTENT_TYPE_STRICT, &none);
    EXPECT_EQ(r.code, WEB_OK);
    EXPECT_EQ(r.body, "abcdef");
}

// Signals the first stored block, so a second thread can cancel mid-body.
class SignallingConnector : public WebConnector {
public:
    bool shouldContinue(int32_t phase) override
    {
        EXPECT_EQ(phase, 3);
        std::lock_guard<std::mutex> lock(mutex);
        ++blocks;
        readers.insert(std::this_thread::get_id());
        changed.notify_all();
        return blocks < stopAfter;
    }
    std::mutex mutex;
    std::condition_variable changed;
    int blocks = 0;
    std::set<std::thread::id> readers; // threads that have stored a block
    int stopAfter = 1 << 30;
};

// An endless page whose download a second thread stops once a block is stored.
class WebConnectorCancel : public ::testing::Test {
protected:
    WebConnectorCancel()
    {
        HttpReply endless = HttpReply::html(std::string(4096, 'e'));
        endless.endless = true;
        endless.chunkDelayMs = 10;
        server.route("/endless", endless);
        server.route("/page", HttpReply::html("page"));
    }

    void waitForFirstBlock()
    {
        std::unique_lock<std::mutex> lock(connector.mutex);
        connector.changed.wait(lock, [&] { return connector.blocks > 0; });
    }

    int32_t get(const std::string& path, int32_t* id = nullptr)
    {
        assignAnsi(ref.reference, path[0] == '/' ? server.url(path) : path);
        return connector.download(ref, file, resolved, CONTENT_TYPE_STRICT, id, nullptr);
    }

    platformtest::TempRoot root{true};
    TestHttpServer server;
    SignallingConnector connector;
    UrlRef ref;
    foundation::File file;
    foundation::String resolved;
};

TEST_F(WebConnectorCancel, CancelAllFromAnotherThreadThenEveryGetIsRefused)
{
    std::thread canceller([&] {
        waitForFirstBlock();
        connector.cancelAll();
    });
    EXPECT_EQ(get("/endless"), WEB_TIMEOUT);
    canceller.join();
    EXPECT_FALSE(connector.isEnabled());

    const size_t served = server.requestCount();
    EXPECT_EQ(get("/page"), WEB_DISABLED);
    EXPECT_EQ(ansiBytes(resolved), server.url("/page")) << "refused after the address was resolved";
    EXPECT_FALSE(connector.fetch(ref));
    EXPECT_EQ(get("not an address"), WEB_INVALID_URL);
    EXPECT_EQ(server.requestCount(), served);
    EXPECT_FALSE(connector.cancelRequest(0));
}

TEST_F(WebConnectorCancel, CancelAllStopsRequestsOfSeveralThreads)
{
    constexpr int THREADS = 4;
    std::vector<std::thread> getters;
    std::atomic<int> timedOut{0};
    for (int i = 0; i < THREADS; ++i)
        getters.emplace_back([&] {
            UrlRef mine;
            assignAnsi(mine.reference, server.url("/endless"));
            foundation::File body;
            foundation::String last;
            if (connector.download(mine, body, last, CONTENT_TYPE_STRICT, nullptr, nullptr) == WEB_TIMEOUT)
                ++timedOut;
        });
    {
        std::unique_lock<std::mutex> lock(connector.mutex);
        // Every request past its answer and into its body: a cancel while
        // one is still sending is a send failure, not a time-out.
        connector.changed.wait(lock, [&] { return connector.readers.size() == size_t(THREADS); });
    }
    connector.cancelAll();
    for (auto& t : getters)
        t.join();
    EXPECT_EQ(timedOut.load(), THREADS);
    EXPECT_EQ(connector.openRequestCount(), 0);
}

TEST_F(WebConnectorCancel, CancelRequestStopsOnlyThatRequestAndShouldContinueCanStop)
{
    std::atomic<int32_t> id{-1};
    std::thread getter([&] {
        int32_t myId = -1;
        EXPECT_EQ(get("/endless", &myId), WEB_TIMEOUT);
        id = myId;
    });
    waitForFirstBlock();
    EXPECT_TRUE(connector.cancelRequest(0));
    getter.join();
    EXPECT_EQ(id.load(), 0);
    EXPECT_TRUE(connector.isEnabled());

    connector.stopAfter = connector.blocks + 2;
    EXPECT_EQ(get("/endless"), WEB_UNKNOWN);
    connector.stopAfter = 1 << 30;
    EXPECT_EQ(get("/page"), WEB_OK);
}

TEST_F(WebConnectorTest, PostSendsTheFormBytesAndReadsTheAnswer)
{
    server.route("/form", TestHttpServer::Handler([](const HttpRecord& r) {
        return HttpReply::html(r.method + "|" + r.header("Content-Type").value_or("-") + "|" + r.body, "text/plain");
    }));
    UrlRef ref;
    assignAnsi(ref.reference, server.url("/form"));
    foundation::String body;
    const char bytes[] = "a=1&b=caf\xE9&c=%20\0tail";
    body.assignRaw(bytes, sizeof bytes - 1, foundation::KIND_SINGLE_BYTE, 1252);
    foundation::File file;
    foundation::String resolved;
    ASSERT_EQ(connector.post(ref, body, file, resolved), WEB_OK);
    EXPECT_EQ(fileText(file), "POST|application/x-www-form-urlencoded|" + std::string(bytes, sizeof bytes - 1));

    // UTF-16 text goes as its UTF-16 bytes.
    body.assignRaw(u"ab", 4, foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
    ASSERT_EQ(connector.post(ref, body, file, resolved), WEB_OK);
    EXPECT_EQ(fileText(file), std::string("POST|application/x-www-form-urlencoded|a\0b\0", 43));

    // A POST is sent on a disabled connector; its redirect is followed by the transfer.
    HttpReply moved = HttpReply::redirect(302, "/form");
    moved.body = "<p>moved</p>"; // not part of the answer the caller gets
    server.route("/moved", moved);
    connector.cancelAll();
    assignAnsi(ref.reference, server.url("/moved"));
    EXPECT_EQ(connector.post(ref, body, file, resolved), WEB_OK);
    const std::string answer = fileText(file);
    EXPECT_EQ(answer.substr(0, 4), "GET|");
    EXPECT_EQ(answer.back(), '|') << "the GET carries no body";
    EXPECT_EQ(answer.find("moved"), std::string::npos);
}

TEST_F(WebConnectorTest, ProxyServerWithLogin)
{
    TestHttpServer proxy;
    proxy.requireProxyLogin("reader", "s3cret:pw");
    proxy.route("/news.html", HttpReply::html("through the proxy"));
    const std::string target = "http://feeds.invalid/news.html";

    ProxySettings settings;
    settings.mode = PROXY_SERVER;
    assignAnsi(settings.server, "127.0.0.1:" + std::to_string(proxy.port()));
    connector.setProxy(settings);
    EXPECT_EQ(get(target).code, WEB_PROXY_LOGIN);

    assignAnsi(settings.userName, "reader");
    assignAnsi(settings.password, "s3cret:pw");
    connector.setProxy(settings);
    Result r = get(target);
    EXPECT_EQ(r.code, WEB_OK);
    EXPECT_EQ(r.body, "through the proxy");
    auto records = proxy.requests();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].target, target);

    // A tunnel for https is refused the same way until the login comes.
    ProxySettings noLogin;
    noLogin.mode = PROXY_SERVER;
    assignAnsi(noLogin.server, "127.0.0.1:" + std::to_string(proxy.port()));
    connector.setProxy(noLogin);
    EXPECT_EQ(get("https://feeds.invalid/news.html").code, WEB_PROXY_LOGIN);
    ASSERT_EQ(proxy.requests().back().method, "CONNECT");

    // A login written into the server text is used as the login.
    ProxySettings inline_;
    inline_.mode = PROXY_SERVER;
    assignAnsi(inline_.server, "http://reader:s3cret%3Apw@127.0.0.1:" + std::to_string(proxy.port()));
    connector.setProxy(inline_);
    EXPECT_EQ(get(target).code, WEB_OK);

    // Direct again: the server itself answers.
    ProxySettings direct;
    direct.mode = PROXY_DIRECT;
    connector.setProxy(direct);
    server.route("/direct", HttpReply::html("direct"));
    EXPECT_EQ(get(server.url("/direct")).body, "direct");
    EXPECT_EQ(proxy.requestCount(), 4u);
}

TEST_F(WebConnectorTest, LocalFilesAreReadOnlyWhenTheRequestBeganWithOne)
{
    // A picture whose bytes look like a refresh: read whole, not parsed.
    const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "<meta http-equiv=refresh content='0;url=x'>";
    {
        std::ofstream(root / "PIC.PNG", std::ios::binary) << picture;
        std::ofstream(root / "start.html") << "<meta http-equiv=\"refresh\" content=\"2;url=PIC.PNG\">";
    }
    Result png = get("file://" + (root / "PIC.PNG"));
    EXPECT_EQ(png.code, WEB_OK);
    EXPECT_EQ(png.body, picture);
    Result page = get("file://" + (root / "start.html"));
    EXPECT_EQ(page.code, WEB_OK);
    EXPECT_EQ(page.body, picture) << "a local page may refresh to a local file";
    EXPECT_EQ(get("file://" + (root / "missing.html")).code, WEB_NO_REQUEST);

    // From the web, neither a redirect nor a refresh reaches the disk.
    server.route("/to-file", HttpReply::redirect(302, "file://" + (root / "PIC.PNG")));
    server.route("/refresh-to-file",
                 HttpReply::html("<meta http-equiv=\"refresh\" content=\"0;url=file://" + (root / "PIC.PNG") + "\">"));
    EXPECT_EQ(get(server.url("/to-file")).code, WEB_NO_REQUEST);
    EXPECT_EQ(get(server.url("/refresh-to-file")).code, WEB_NO_REQUEST);
    // Nor do other schemes.
    EXPECT_EQ(get("ftp://127.0.0.1/x").code, WEB_NO_REQUEST);
}

TEST_F(WebConnectorTest, AfterAHopThroughTheNetworkNoLocalFileIsRead)
{
    {
        std::ofstream(root / "secret.txt") << "secret";
        std::ofstream(root / "via-redirect.html")
            << "<meta http-equiv=\"refresh\" content=\"0;url=" << server.url("/tofile") << "\">";
        std::ofstream(root / "via-refresh.html")
            << "<meta http-equiv=\"refresh\" content=\"0;url=" << server.url("/refresh-to-file") << "\">";
    }
    server.route("/tofile", HttpReply::redirect(302, "file://" + (root / "secret.txt")));
    server.route("/refresh-to-file",
                 HttpReply::html("<meta http-equiv=\"refresh\" content=\"0;url=file://" + (root / "secret.txt") + "\">"));
    for (const char* start : {"via-redirect.html", "via-refresh.html"}) {
        Result r = get("file://" + (root / start));
        EXPECT_EQ(r.code, WEB_NO_REQUEST) << start;
        EXPECT_NE(r.body, "secret") << start;
    }
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(WebConnectorTest, LocalAddressesThatCannotBeReadFail)
{
    std::ofstream(root / "secret.txt") << "secret";
    // An escaped NUL would cut the opened path after the extension was judged.
    EXPECT_EQ(get("file://" + (root / "secret.txt") + "%00.png").code, WEB_NO_REQUEST);
    EXPECT_EQ(get("file://" + (root / "secret.txt") + "%2500.png").code, WEB_NO_REQUEST) << "no such file";
    EXPECT_EQ(get("file://" + (root / "secret.txt")).body, "secret");
    // Reading this process's memory at offset 0 fails at once: a read error
    // is a failure, not the end of the file.
    Result unreadable = get("file:///proc/self/mem");
    EXPECT_EQ(unreadable.code, WEB_UNKNOWN);
    EXPECT_EQ(unreadable.body, "<closed>");
}

TEST_F(WebConnectorTest, AnswersLongerThanTheSizeLimitFail)
{
    const uint64_t saved = downloadSizeLimit();
    EXPECT_EQ(saved, 64u * 1024 * 1024);
    setDownloadSizeLimit(10000);
    const std::string fits(10000, 'a'), over(10001, 'a');
    server.route("/fits", HttpReply::html(fits, "text/plain"));
    server.route("/over", HttpReply::html(over, "text/plain"));
    std::ofstream(root / "over.txt") << over;
    EXPECT_EQ(get(server.url("/fits")).body, fits);
    Result web = get(server.url("/over"));
    EXPECT_EQ(web.code, WEB_TOO_LONG);
    EXPECT_EQ(web.body, "<closed>");
    EXPECT_EQ(get("file://" + (root / "over.txt")).code, WEB_TOO_LONG);
    setDownloadSizeLimit(saved);
}

// The peak resident size of this process in KB (VmHWM).
uint64_t peakMemoryKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoull(line.substr(6));
    return 0;
}

TEST_F(WebConnectorTest, RefreshIsLookedForInThePageStartOnly)
{
    // 30 MB of mark-up with no body: only its start is parsed.
    std::string big;
    big.reserve(30u * 1024 * 1024);
    while (big.size() < 30u * 1024 * 1024)
        big += "<b>";
    server.route("/headless", HttpReply::html(std::move(big)));
    const uint64_t before = peakMemoryKb();
    Result r = get(server.url("/headless"));
    const uint64_t after = peakMemoryKb();
    EXPECT_EQ(r.code, WEB_OK);
    EXPECT_EQ(r.body.size(), 30u * 1024 * 1024);
    EXPECT_LT(after - before, 400u * 1024) << "peak grew by " << (after - before) / 1024 << " MB";

    // A refresh in the head of a long page is still followed.
    std::string page = "<html><head><meta http-equiv=\"refresh\" content=\"0;url=/next\"></head><body>";
    page.append(200000, 'x');
    server.route("/long", HttpReply::html(page));
    server.route("/next", HttpReply::html("next"));
    EXPECT_EQ(get(server.url("/long")).body, "next");
}

TEST_F(WebConnectorTest, BlanksAndControlBytesOfAQueryGoOutEscaped)
{
    server.route("/search", HttpReply::html("found", "text/plain"));
    server.route("/go", HttpReply::redirect(302, "/search?q=c d&t=\x01#top part"));
    Result direct = get(server.url("/search?q=a b"));
    EXPECT_EQ(direct.code, WEB_OK);
    EXPECT_EQ(direct.body, "found");
    EXPECT_EQ(direct.resolved, server.url("/search?q=a b")) << "the address itself stays as resolved";
    Result moved = get(server.url("/go"));
    EXPECT_EQ(moved.code, WEB_OK);
    auto records = server.requests();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].target, "/search?q=a%20b");
    EXPECT_EQ(records[2].target, "/search?q=c%20d&t=%01");
}

TEST_F(WebConnectorTest, CookiesLiveForOneChainOfRedirects)
{
    HttpReply login = HttpReply::redirect(302, "/home");
    login.headers.emplace_back("Set-Cookie", "consent=yes; Path=/");
    server.route("/login", login);
    server.route("/home", [](const HttpRecord& rec) {
        auto cookie = rec.header("Cookie");
        return HttpReply::html(cookie && cookie->find("consent=yes") != std::string::npos ? "inside" : "gate");
    });
    EXPECT_EQ(get(server.url("/login")).body, "inside");
    EXPECT_EQ(get(server.url("/home")).body, "gate") << "a new request starts without cookies";
    auto records = server.requests();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_FALSE(records[0].header("Cookie"));
    EXPECT_EQ(records[1].header("Cookie"), "consent=yes");
}

TEST_F(WebConnectorTest, UnreachableServerIsASendFailure)
{
    TestHttpServer closed;
    const std::string url = closed.url("/x");
    closed.stop();
    EXPECT_EQ(get(url).code, WEB_UNKNOWN);
}

TEST_F(WebConnectorTest, ProbeChoosesDirectWhenTheProbeAnswers)
{
    server.route("/home", HttpReply::html("home"));
    EXPECT_EQ(detectProxyMode(server.url("/home")).mode, PROXY_DIRECT);
    EXPECT_EQ(detectProxyMode(server.url("/missing")).mode, PROXY_SYSTEM);
}

TEST(WebConnection, StateAndAutodial)
{
    const std::pair<uint32_t, int32_t> cases[] = {
        {platform::CONNECTION_LAN, 2},
        {platform::CONNECTION_LAN | platform::CONNECTION_PROXY, 2},
        {platform::CONNECTION_MODEM, 1},
        {platform::CONNECTION_PROXY, 4},
        {0, 0},
    };
    for (const auto& [flags, state] : cases) {
        platform::testing::setConnectionState(flags);
        EXPECT_EQ(internetConnectionState(), state) << flags;
    }
    platform::testing::setConnectionState(std::nullopt);
    EXPECT_TRUE(autodialInternet());
}

TEST(WebConnectorLog, LoggedAddressesCarryNoLogin)
{
    platformtest::TempRoot root{true};
    installProgramProfile();
    const std::string path = root / "error_log.txt";
    {
        ErrorLog log(path.c_str(), true, ERROR_LOG_SIZE_CAP);
        foundation::File file;
        ASSERT_TRUE(file.openTemporary());
        foundation::String page, name;
        assignAnsi(name, "http://user:secret@h.example/page.html");
        page.loadFromFile(file, name);
        page.setError(WEB_DISK_FULL, page.contextId(), -1);
        ASSERT_NE(page.contextId(), -1);
        EXPECT_EQ(std::u16string(log.contextText(page.contextId())), u"http://h.example/page.html");
    }
    removeProgramProfile();
    testing::forgetErrorLog();
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string narrow;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        narrow += bytes[i];
    EXPECT_NE(narrow.find("URL: http://h.example/page.html"), std::string::npos) << narrow;
    EXPECT_EQ(narrow.find("secret"), std::string::npos);
}

} // namespace
} // namespace feedloom
