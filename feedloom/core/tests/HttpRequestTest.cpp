// The platform's HTTP requests seen directly, against the scripted server:
// a body far larger than the request's buffer read in small pieces, the
// answer's headers, the stall time-outs, cancels before and during a
// transfer, and addresses that are not fetched.
#include "platform/io/Network.h"

#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using feedloomtest::HttpRecord;
using feedloomtest::HttpReply;
using feedloomtest::TestHttpServer;
using platform::HttpError;
using platform::HttpRequest;

std::unique_ptr<HttpRequest> openGet(const platform::HttpSession& session, const std::string& url)
{
    return HttpRequest::open(session, HttpRequest::Method::get, url);
}

TEST(HttpRequest, LargeBodyInSmallPiecesWithItsHeaders)
{
    TestHttpServer server;
    std::string big;
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
        big += std::to_string(i) + ",";
    HttpReply reply = HttpReply::html(big, "application/octet-stream");
    reply.headers.emplace_back("X-Extra", "  spaced value  ");
    server.route("/big", reply);
    platform::HttpSession session("agent/1");
    auto request = openGet(session, server.url("/big?x=1"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->status(), 0);
    ASSERT_TRUE(request->send());
    EXPECT_EQ(request->status(), 200);
    EXPECT_EQ(request->contentType(), "application/octet-stream");
    EXPECT_EQ(request->header("x-extra"), "spaced value");
    EXPECT_EQ(request->location(), std::nullopt);
    std::string got;
    char piece[1000];
    for (int64_t n; (n = request->read(piece, sizeof piece)) > 0;)
        got.append(piece, static_cast<size_t>(n));
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
    EXPECT_EQ(request->read(piece, sizeof piece), 0);
    EXPECT_EQ(request->error(), HttpError::none);
    EXPECT_EQ(server.requests()[0].header("User-Agent"), "agent/1");
}

TEST(HttpRequest, RedirectsOfAGetAreTheCallers)
{
    TestHttpServer server;
    server.route("/from", HttpReply::redirect(301, "/to"));
    platform::HttpSession session("t");
    auto request = openGet(session, server.url("/from"));
    ASSERT_TRUE(request && request->send());
    EXPECT_EQ(request->status(), 301);
    EXPECT_EQ(request->location(), "/to");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST(HttpRequest, OnlyHttpAndHttpsAreOpened)
{
    platform::HttpSession session("t");
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "no scheme", ""})
        EXPECT_FALSE(openGet(session, url)) << url;
    EXPECT_TRUE(openGet(session, "HTTPS://127.0.0.1:1/"));
}

TEST(HttpRequest, StalledReceiveRunsOutOfTime)
{
    TestHttpServer server;
    HttpReply slow = HttpReply::html("abc");
    slow.chunkSize = 1;
    slow.chunkDelayMs = 2000;
    server.route("/stall", slow);
    platform::HttpSession session("t");
    platform::HttpTimeouts t;
    t.receiveMs = 200;
    session.setTimeouts(t);
    auto request = openGet(session, server.url("/stall"));
    ASSERT_TRUE(request && request->send());
    char piece[16];
    EXPECT_EQ(request->read(piece, sizeof piece), -1);
    EXPECT_EQ(request->error(), HttpError::timedOut);
}

TEST(HttpRequest, CancelBeforeAndDuringTheTransfer)
{
    TestHttpServer server;
    HttpReply endless = HttpReply::html(std::string(1000, 'z'));
    endless.endless = true;
    endless.chunkDelayMs = 5;
    server.route("/endless", endless);
    platform::HttpSession session("t");

    auto early = openGet(session, server.url("/endless"));
    ASSERT_TRUE(early);
    early->cancel();
    EXPECT_FALSE(early->send());
    EXPECT_EQ(early->error(), HttpError::cancelled);

    auto request = openGet(session, server.url("/endless"));
    ASSERT_TRUE(request && request->send());
    char piece[4096];
    ASSERT_GT(request->read(piece, sizeof piece), 0);
    std::thread canceller([&] { request->cancel(); });
    int64_t n;
    while ((n = request->read(piece, sizeof piece)) > 0) {
    }
    canceller.join();
    EXPECT_EQ(n, -1);
    EXPECT_EQ(request->error(), HttpError::cancelled);
    EXPECT_EQ(request->read(piece, sizeof piece), -1);
}

TEST(HttpRequest, NothingListeningFailsTheSend)
{
    std::string url;
    {
        TestHttpServer gone;
        url = gone.url("/x");
    }
    platform::HttpSession session("t");
    auto request = openGet(session, url);
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->send());
    EXPECT_EQ(request->error(), HttpError::connectFailed);
}

TEST(HttpRequest, SystemProxyComesFromTheEnvironmentWithItsLoginApart)
{
    TestHttpServer proxy;
    proxy.requireProxyLogin("env user", "p@ss");
    proxy.route("/x", HttpReply::html("via env"));
    const std::string proxyUrl = "http://env%20user:p%40ss@127.0.0.1:" + std::to_string(proxy.port());
    setenv("http_proxy", proxyUrl.c_str(), 1);
    platform::HttpSession session("t");
    EXPECT_EQ(session.proxy().mode, platform::ProxyMode::system);
    auto request = openGet(session, "http://site.invalid/x");
    unsetenv("http_proxy");
    ASSERT_TRUE(request && request->send());
    EXPECT_EQ(request->status(), 200);
    ASSERT_EQ(proxy.requestCount(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, "http://site.invalid/x");
}

} // namespace
