// Going online for an update, in this process: the handheld-sync question,
// the connector and its proxy, the login dialog of a proxy that wants one
// (the scripted server acts as that proxy) and the once-only message of a
// missing server; a timer update shows nothing.
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/Resources.h"
#include "platform/io/Network.h"
#include "support/AppTestSupport.h"
#include "support/DialogScript.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::bytesOf;
using feedloomtest::HttpReply;
using feedloomtest::press;
using feedloomtest::ticked;
using feedloomtest::typed;
using platform::testing::RecordedDialog;

// Each test gets its own scripted server and its own app. The app is built as a member, so it
// exists before SetUp names the install folder and loads the resources. The members are destroyed
// in reverse order, so the app goes before the server and the folder it may still refer to.
class Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(install);
        root.setInstallFolder(install + "/");
        installResources();
        // The connection state is forced, so the result does not depend on the network of the
        // machine. TearDown gives the real state back, or later tests would inherit the forced
        // one.
        platform::testing::setConnectionState(platform::CONNECTION_LAN);
        server.route("/news.gazzel", HttpReply::html("<feedloom-config/>", "text/xml"));
        // The connector is expected to report this scripted status as WEB_SERVER_NOT_FOUND, which
        // lets the missing-server test run without a real failed lookup.
        server.route("/gone", HttpReply::withStatus(430));
    }
    void TearDown() override
    {
        platform::testing::removeResponder();
        platform::testing::setConnectionState(std::nullopt);
    }
    // The scripted server itself is the proxy, so a name like feeds.example never has to resolve.
    // The tests call this before openInternet makes the connector. No password is set here, which
    // makes the first request fail when the server wants a login.
    void useProxy(const std::string& user)
    {
        ProxySettings proxy;
        proxy.mode = PROXY_SERVER;
        proxy.server = ansi("127.0.0.1:" + std::to_string(server.port()));
        proxy.userName = ansi(user);
        app->catalogue.setProxy(proxy);
    }
    // One download through the update's connector, repeated while the
    // program asks for it; the last result.
    int32_t fetch(const std::string& url, int32_t mode)
    {
        // handleWebResult returns true when the download should be repeated, for example after a
        // login was entered. The limit of ten rounds keeps a login that is never accepted from
        // hanging the test.
        for (int round = 0; round < 10; ++round) {
            // The reference and the file are new in each round, so a repeat does not start from
            // what the refused download left in them.
            UrlRef ref;
            ref.reference = ansi(url);
            foundation::File file;
            foundation::String resolved;
            const int32_t code = app->webConnector->download(ref, file, resolved, CONTENT_TYPE_ACCEPT, nullptr, nullptr);
            if (!app->handleWebResult(*app->webConnector, resolved, code, mode))
                return code;
        }
        return -1;
    }

    feedloomtest::AppRoot root;
    const std::string install = root / "install";
    feedloomtest::TestHttpServer server;
    std::unique_ptr<FeedloomApp> app = std::make_unique<FeedloomApp>();
};

TEST_F(Connection, WhetherAnUpdateGoesOnline)
{
    struct Case {
        const char* name;
        int32_t mode;
        bool wanted;
        uint32_t connection;
        // The return value tells whether the update goes on, and online tells whether it may use
        // the web. A timer update without a connection gives true and false: it continues with
        // what it has. A manual one gives false and false and ends.
        bool result;
        bool online;
    } cases[] = {
        {"manual, connected", UPDATE_MODE_MANUAL, true, platform::CONNECTION_LAN, true, true},
        {"nothing due", UPDATE_MODE_MANUAL, false, platform::CONNECTION_LAN, true, false},
        {"timer, offline: never dials, goes on offline", UPDATE_MODE_TIMER, true, 0, true, false},
        {"timer through a proxy", UPDATE_MODE_TIMER, true, platform::CONNECTION_PROXY, true, true},
        {"manual, still offline after dialling: the update ends", UPDATE_MODE_MANUAL, true, 0, false, false},
    };
    for (const Case& c : cases) {
        platform::testing::setConnectionState(c.connection);
        app->updateMode = c.mode;
        // The flag is set before each case, so the check below proves that openInternet clears it,
        // even when nothing is due or the update ends.
        app->serverNotFoundShown = true;
        EXPECT_EQ(app->openInternet(c.wanted), c.result) << c.name;
        EXPECT_EQ(app->internetOpen, c.online) << c.name;
        // The cases share one app. The first leaves a connector behind, so the second, where
        // nothing is due, also proves that an old connector is dropped.
        EXPECT_EQ(app->webConnector != nullptr, c.online) << c.name;
        EXPECT_FALSE(app->serverNotFoundShown) << c.name;
    }
}

TEST_F(Connection, AManualUpdateAsksForTheProxyLoginUntilItIsRight)
{
    server.requireProxyLogin("ann", "secret");
    useProxy("ann");
    // The answers are used in order, one for each dialog. The first types only a password and
    // relies on the user name already filled in.
    platform::testing::installResponder({
        press(platform::IDOK, {typed(1035, "wrong")}),
        press(platform::IDOK, {typed(1034, "ann"), typed(1035, "secret")}),
    });
    ASSERT_TRUE(app->openInternet(true));
    // Three downloads happen here: without a password, with "wrong" and with "secret". The first
    // two are refused and each brings up one dialog, hence the two recorded below.
    EXPECT_EQ(fetch("http://feeds.example/news.gazzel", UPDATE_MODE_MANUAL), WEB_OK);

    const auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 2u);
    for (const RecordedDialog& d : shown) {
        EXPECT_EQ(d.templateId, DIALOG_PROXY_LOGIN);
        EXPECT_EQ(d.caption, "Inkvale Feedloom");
    }
    // The catalogue's login is filled in; the second dialog shows what the
    // first one entered.
    auto text = [](const RecordedDialog& d, int32_t id) {
        for (const auto& c : d.controls)
            if (c.id == id)
                return c.text;
        return std::string("<none>");
    };
    EXPECT_EQ(text(shown[0], 1034), "ann");
    EXPECT_EQ(text(shown[1], 1035), "wrong");
    EXPECT_EQ(text(shown[0], 1029).rfind("Your proxy is asking for a user name and a password.", 0), 0u);
    // The login that was entered is written back to the catalogue's proxy settings, not just used
    // for this connector.
    EXPECT_EQ(bytesOf(app->catalogue.proxy().userName), "ann");
    EXPECT_EQ(bytesOf(app->catalogue.proxy().password), "secret");
    // The login travels as credentials: no address the proxy saw holds it.
    for (const auto& r : server.requests())
        EXPECT_EQ(r.target.find("secret"), std::string::npos) << r.target;
}

TEST_F(Connection, ACancelledLoginKeepsTheRefusalAndATimerUpdateAsksNothing)
{
    server.requireProxyLogin("ann", "secret");
    useProxy("");
    platform::testing::installResponder({press(platform::IDCANCEL)});
    ASSERT_TRUE(app->openInternet(true));
    // After Cancel, handleWebResult must return false. The refusal then comes back from the first
    // round; another request would need a second dialog.
    EXPECT_EQ(fetch("http://feeds.example/news.gazzel", UPDATE_MODE_MANUAL), WEB_PROXY_LOGIN);
    EXPECT_EQ(platform::testing::recordedDialogs().size(), 1u);

    // A new responder also starts a new record of dialogs. Without it the cancelled login would
    // still be counted by the last check.
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{});
    app->updateMode = UPDATE_MODE_TIMER;
    ASSERT_TRUE(app->openInternet(true));
    EXPECT_EQ(fetch("http://feeds.example/news.gazzel", UPDATE_MODE_TIMER), WEB_PROXY_LOGIN);
    EXPECT_FALSE(app->handleWebResult(*app->webConnector, foundation::String(), WEB_SERVER_NOT_FOUND, UPDATE_MODE_TIMER));
    EXPECT_TRUE(platform::testing::recordedDialogs().empty());
}

TEST_F(Connection, AMissingServerIsToldOncePerUpdate)
{
    platform::testing::installResponder({press(platform::IDOK), press(platform::IDOK)});
    ASSERT_TRUE(app->openInternet(true));
    EXPECT_EQ(fetch(server.url("/gone"), UPDATE_MODE_MANUAL), WEB_SERVER_NOT_FOUND);
    // A further failure in the same update is handed in directly, without a download. The box from
    // the first one must stay the only one.
    EXPECT_FALSE(app->handleWebResult(*app->webConnector, foundation::String(), WEB_NO_REQUEST, UPDATE_MODE_MANUAL));
    auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, RecordedDialog::MessageBox);
    EXPECT_EQ(shown[0].text.rfind("Unable to find a web server.", 0), 0u);
    EXPECT_TRUE(shown[0].type & platform::MB_ICONERROR);
    // Other failures say nothing; the next update tells it again.
    EXPECT_FALSE(app->handleWebResult(*app->webConnector, foundation::String(), WEB_NOT_FOUND, UPDATE_MODE_MANUAL));
    // Opening the connection again clears serverNotFoundShown, which is what makes this a new
    // update for the message.
    ASSERT_TRUE(app->openInternet(true));
    EXPECT_EQ(fetch(server.url("/gone"), UPDATE_MODE_MANUAL), WEB_SERVER_NOT_FOUND);
    EXPECT_EQ(platform::testing::recordedDialogs().size(), 2u);
}

TEST_F(Connection, TheHandheldSyncQuestionIsAskedUntilItsAnswerIsKept)
{
    app->updateMode = UPDATE_MODE_HANDHELD;
    // This is a reference to the live setting: it shows what skipInternet stored, and writing to
    // it prepares the later steps.
    TriState& setting = app->catalogue.settings().webWhenPdaSync;
    ASSERT_EQ(setting.value, TriState::UNKNOWN);
    platform::testing::installResponder({
        press(platform::IDOK),                 // yes, box unticked: online, asked again
        press(platform::IDCANCEL, {ticked(1019)}), // no, box ticked: kept
    });
    // OK means going online, so the answer to "skip?" is false. With the box unticked the setting
    // stays UNKNOWN and the next call has to ask again.
    EXPECT_FALSE(app->skipInternet());
    EXPECT_EQ(setting.value, TriState::UNKNOWN);
    EXPECT_TRUE(app->skipInternet());
    EXPECT_EQ(setting.value, TriState::NO);
    // Decided: no more questions either way.
    EXPECT_TRUE(app->skipInternet());
    setting.value = TriState::YES;
    EXPECT_FALSE(app->skipInternet());
    const auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].templateId, DIALOG_QUESTION);
    // Only a handheld-sync update asks.
    setting.value = TriState::UNKNOWN;
    app->updateMode = UPDATE_MODE_MANUAL;
    EXPECT_FALSE(app->skipInternet());
    EXPECT_EQ(platform::testing::recordedDialogs().size(), 2u);
}

} // namespace
} // namespace feedloom
