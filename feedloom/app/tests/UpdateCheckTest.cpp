// The weekly update check against the scripted server on a test clock: the
// query as the server receives it, the versions offered and what each
// answer of the new-version dialog stores, and when the next test falls.
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/ServerAddresses.h"
#include "platform/io/Network.h"
#include "platform/system/Process.h"
#include "platform/system/Time.h"
#include "platform/tests/support/ProgramRecorder.h"
#include "support/AppTestSupport.h"
#include "support/DialogScript.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::HttpReply;
using feedloomtest::press;
using platform::testing::RecordedDialog;

// DateTime values count in steps of 100 nanoseconds, so a second is ten million of them.
constexpr int64_t kSecond = 10000000;

// Builds a server answer from a version with two dots: "4.5.1" is cut at the first and the last
// dot into major 4, minor 5 and rebuild 1. A version element with major 0 and nothing else comes
// first, so a check that stopped at the first element would miss the offer. The url goes in
// unescaped and must not hold quotes or ampersands.
std::string answer(const std::string& version, const std::string& url = "http://127.0.0.1/get")
{
    const size_t dot1 = version.find('.'), dot2 = version.rfind('.');
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><answer><version major=\"0\"/>"
           "<version major=\"" + version.substr(0, dot1) + "\" minor=\"" + version.substr(dot1 + 1, dot2 - dot1 - 1) +
           "\" rebuild=\"" + version.substr(dot2 + 1) + "\" url=\"" + url + "\">Faster books.</version></answer>";
}

// Runs the real check against a local server while the clock stands still. Tests choose the
// server's answer through reply and look at the settings through stored(), so the stored version
// and next test time are the main results they compare.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(install);
        root.setInstallFolder(install + "/");
        platform::RegistryKey key;
        platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(FEEDLOOM_KEY, key);
        // The blank in this value has to arrive escaped in the query, as device=palm%20os.
        key.setString("Device type", "palm os");
        installResources();
        platform::setTestClock(now.value());
        platform::testing::setConnectionState(platform::CONNECTION_LAN);
        setServerAddress(ServerAddress::UpdateCheck, server.url("/check"));
        // The handler reads the member at each request, so a test changes the answer by assigning
        // reply, without a new route.
        server.route("/check", [this](const feedloomtest::HttpRecord&) { return reply; });
        app = std::make_unique<FeedloomApp>();
        ASSERT_TRUE(app->openInternet(true));
        // One second in the past makes the first check due. This needs the app, because the
        // settings belong to its catalogue.
        stored().nextTest = foundation::DateTime::fromValue(now.value() - kSecond);
    }
    void TearDown() override
    {
        // The app goes first, while the clock, connection and address it was made with still hold.
        // The other calls undo settings that live outside the fixture and would reach later tests.
        app.reset();
        setServerAddress(ServerAddress::UpdateCheck, std::nullopt);
        platform::testing::setConnectionState(std::nullopt);
        platform::testing::removeResponder();
        platform::clearTestClock();
    }
    // A reference into the app's own settings, so tests can write through it; it must not be used
    // once app is reset.
    VersionInfo& stored() { return app->catalogue.settings().version; }
    std::string storedText()
    {
        return std::to_string(stored().major) + "." + std::to_string(stored().minor) + "." +
               std::to_string(stored().rebuild);
    }
    void serve(const std::string& body) { reply = HttpReply::html(body, "text/xml"); }
    // The check once more, as at a later update after the next test fell due.
    void checkAgain()
    {
        // The clock does not move, so the stored time is put back instead. Without this the check
        // would stop at once, as the last one may have set it a week ahead.
        stored().nextTest = foundation::DateTime::fromValue(now.value() - kSecond);
        app->checkForUpdate();
    }
    foundation::DateTime daysLater(int days) const
    {
        // The 64-bit type is needed: seven days are 6,048,000,000,000 steps, far beyond 32 bits.
        return foundation::DateTime::fromValue(now.value() + uint64_t(days) * 86400 * kSecond);
    }

    // Members are initialised in this order, and install is built from root, so root has to stay
    // ahead of it.
    feedloomtest::AppRoot root;
    const std::string install = root / "install";
    const foundation::DateTime now = feedloomtest::at("2026/3/2 10:00");
    feedloomtest::TestHttpServer server;
    HttpReply reply;
    std::unique_ptr<FeedloomApp> app;
};

TEST_F(UpdateCheck, TheOwnVersionOffersNothingAndTheNextTestIsAWeekAway)
{
    serve(answer("4.4.4353"));
    // The stored 4.3.9999 is older than the offered 4.4.4353 in spite of its larger rebuild, since
    // minor is compared first. The offer equals the program's own version, so the check stores it
    // without a dialog.
    stored().major = 4;
    stored().minor = 3;
    stored().rebuild = 9999;
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{});
    app->checkForUpdate();
    EXPECT_EQ(storedText(), "4.4.4353");
    EXPECT_EQ(stored().nextTest.value(), daysLater(7).value());
    EXPECT_TRUE(platform::testing::recordedDialogs().empty());
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/check?lang=en&device=palm%20os&os=win&soft=feedloom");

    // Not due yet, or offline: no request.
    app->checkForUpdate();
    // checkAgain() makes the check due, so here only the closed connection holds the request back.
    app->internetOpen = false;
    checkAgain();
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(UpdateCheck, WaitingForTheNextVersionSkipsLaterRebuildsOfIt)
{
    // Three answers serve four checks: button 2 waits for the next version at 4.5.1, and button 3
    // postpones 4.6.0 twice. The check that offers 4.5.7 must use none.
    platform::testing::installResponder({press(2), press(3), press(3)});
    serve(answer("4.5.1"));
    app->checkForUpdate();
    // The rebuild becomes the largest 32-bit number, so no rebuild of 4.5 can be newer, while
    // 4.6.0 still is.
    EXPECT_EQ(storedText(), "4.5.4294967295");
    serve(answer("4.5.7"));
    checkAgain();
    serve(answer("4.6.0"));
    checkAgain(); // "Remind me later": nothing stored, offered again
    EXPECT_EQ(storedText(), "4.5.4294967295");
    checkAgain();
    // Postponing stores no version, but the next test still moves a week on.
    EXPECT_EQ(stored().nextTest.value(), daysLater(7).value());

    const auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 3u);
    auto text = [](const RecordedDialog& d, int32_t id) {
        for (const auto& c : d.controls)
            if (c.id == id)
                return c.text;
        // Differs from an empty text, so a missing control shows up as such in a failed
        // comparison.
        return std::string("<none>");
    };
    EXPECT_EQ(shown[0].templateId, DIALOG_NEW_VERSION);
    EXPECT_EQ(shown[0].caption, "Inkvale Feedloom");
    EXPECT_EQ(text(shown[0], 1025), "4.5.1");
    EXPECT_EQ(text(shown[0], 1029), "Faster books.");
    EXPECT_EQ(text(shown[1], 1025), "4.6.0");
    EXPECT_EQ(text(shown[2], 1025), "4.6.0");
}

// A recorder named xdg-open is put at the front of the search path and notes what it is asked to
// open. Button 1 stores the offered version in both rounds, but only the web address starts a
// program; the file address starts none.
TEST_F(UpdateCheck, GoAndSeeOpensOnlyAWebPage)
{
    const std::string out = root / "opened.out";
    platformtest::writeRecorder(root / "opener/xdg-open", out);
    platformtest::PathPrefix path(root / "opener");
    platform::testing::installResponder({press(1), press(1)});

    serve(answer("4.5.0", "file:///etc/passwd"));
    // The count runs on from earlier starts, so only its change tells something.
    const uint64_t started = platform::testing::processesStarted();
    app->checkForUpdate();
    EXPECT_EQ(platform::testing::processesStarted(), started);
    EXPECT_EQ(storedText(), "4.5.0");

    serve(answer("4.6.2", "https://127.0.0.1/new?v=4.6"));
    checkAgain();
    EXPECT_EQ(platformtest::recordedArguments(out), std::vector<std::string>{"https://127.0.0.1/new?v=4.6"});
    EXPECT_EQ(storedText(), "4.6.2");
}

// A failed request moves the next test one day on. An answer that arrives but cannot be used
// leaves the time as it was, still past, so the next update asks again.
TEST_F(UpdateCheck, AFailedRequestRetriesTheNextDayAndABadAnswerAtTheNextUpdate)
{
    struct Case {
        const char* name;
        HttpReply reply;
        // A value of 0 means that the stored time must not change.
        foundation::DateTime nextTest;
    } cases[] = {
        {"no such page", HttpReply::withStatus(404), daysLater(1)},
        {"not XML", HttpReply::html("<answer><=x><version major=\"9\"/></answer>", "text/xml"), foundation::DateTime()},
        {"no version element", HttpReply::html("<answer><v major=\"9\"/></answer>", "text/xml"),
         foundation::DateTime()},
    };
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{});
    for (const Case& c : cases) {
        reply = c.reply;
        const foundation::DateTime before = foundation::DateTime::fromValue(now.value() - kSecond);
        stored().nextTest = before;
        app->checkForUpdate();
        const uint64_t expected = c.nextTest.value() ? c.nextTest.value() : before.value();
        EXPECT_EQ(stored().nextTest.value(), expected) << c.name;
        // Both unusable bodies hold a major of 9, which would count as newer if it were picked up
        // from them.
        EXPECT_EQ(storedText(), "4.4.4353") << c.name;
    }
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_TRUE(platform::testing::recordedDialogs().empty());
}

} // namespace
} // namespace feedloom
