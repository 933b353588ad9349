// The application object and its dialogs, in this process: the command
// line's parts, the configuration at start, the About and configuration
// dialogs and the other small dialogs through the test responder, and who
// owns a message box.
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/FeedloomDialogs.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/Resources.h"
#include "foundation/shell/CommandLine.h"
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/Dialog.h"
#include "support/AppTestSupport.h"
#include "support/DialogScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::bytesOf;
using platform::testing::ControlInput;
using platform::testing::RecordedDialog;
using platform::testing::ScriptedAnswer;

using feedloomtest::press;
using feedloomtest::ticked;
using feedloomtest::typed;

// Runs the start-up parsing and the dialogs without a user and compares what was shown with what
// was stored. A dialog test installs scripted answers, calls the method that opens the dialog,
// then reads the recorded dialogs for captions, texts and ticks, and the application or dialog
// object for the outcome. Installing a responder starts a new record, so a test that needs an
// earlier record copies it before installing the next responder. The responder and the dialog
// templates outlive a single call, so the fixture and the tests put them back. The last test works
// without a responder and drives a live window from a second thread.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives a marker, which keeps it apart from an empty file, whose
    // result is the empty string.
    if (!in)
        return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Looks a control up by its id; the first match wins and null means the dialog had none. The
// pointer leads into the record itself, so it is good only as long as that record lives and its
// control list is unchanged.
const platform::testing::RecordedControl* control(const RecordedDialog& d, int32_t id)
{
    for (const auto& c : d.controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// A missing control gives a marker text instead of a null access, so the failing comparison itself
// tells that the control was not there.
std::string textOf(const RecordedDialog& d, int32_t id)
{
    const auto* c = control(d, id);
    return c ? c->text : "<no control>";
}

// False stands both for an unticked control and for one that the dialog does not have.
bool checkedIn(const RecordedDialog& d, int32_t id)
{
    const auto* c = control(d, id);
    return c && c->check == platform::BST_CHECKED;
}

// Each row gives the text handed to readGazzelHandOver and the command and path it must yield. A
// closing quote ends the path, so " ignored" is dropped, while an unquoted path runs to the end of
// the text and keeps its trailing blanks. Only "-remove" in lower case followed by a blank selects
// removal; "-remove/x" and "-REMOVE x" are taken whole as paths to register.
TEST(CommandLineParts, GazzelHandOver)
{
    struct Case {
        const char* name;
        std::u16string after;
        int32_t command;
        std::string path;
    } cases[] = {
        {"bare path", u"/a/news.gazzel", GAZZEL_REGISTER, "/a/news.gazzel"},
        {"quoted path with blanks", u"\"/my subs/news feed.gazzel\" ignored", GAZZEL_REGISTER, "/my subs/news feed.gazzel"},
        {"blanks inside the quote skipped", u"\"  /a b.gazzel\"", GAZZEL_REGISTER, "/a b.gazzel"},
        {"unclosed quote runs to the end", u"\"/a b.gazzel", GAZZEL_REGISTER, "/a b.gazzel"},
        {"trailing blanks kept", u"  /a.gazzel  ", GAZZEL_REGISTER, "/a.gazzel  "},
        {"remove, one more blank", u"-remove  C:\\Books\\news.prc", GAZZEL_REMOVE, "C:\\Books\\news.prc"},
        {"remove needs its blank", u"-remove/x", GAZZEL_REGISTER, "-remove/x"},
        {"case matters", u"-REMOVE x", GAZZEL_REGISTER, "-REMOVE x"},
    };
    for (const Case& c : cases) {
        const GazzelHandOver h = readGazzelHandOver(c.after);
        EXPECT_EQ(h.command, c.command) << c.name;
        EXPECT_EQ(bytesOf(h.path), c.path) << c.name;
    }
    // A name the ANSI page cannot spell travels as UTF-16.
    const GazzelHandOver wide = readGazzelHandOver(u"/\u043a\u043d\u0438\u0433\u0430.gazzel");
    // The kind is checked beside the text because a path squeezed into the ANSI page would have
    // lost the Cyrillic letters before anyone could compare them.
    EXPECT_EQ(wide.path.kind(), foundation::KIND_UTF16);
    EXPECT_EQ(foundation::unitsOf(wide.path), u"/\u043a\u043d\u0438\u0433\u0430.gazzel");
}

TEST(CommandLineParts, Visibility)
{
    using namespace platform;
    // These four show commands start the program hidden whatever the text says, so they are tried
    // with an empty text and with one that would not hide it by itself.
    for (int32_t hidden : {SW_HIDE, SW_SHOWMINIMIZED, SW_MINIMIZE, SW_SHOWMINNOACTIVE}) {
        EXPECT_FALSE(startsVisible(hidden, u"")) << hidden;
        EXPECT_FALSE(startsVisible(hidden, u"-M")) << hidden;
    }
    EXPECT_TRUE(startsVisible(SW_SHOWNORMAL, u""));
    EXPECT_TRUE(startsVisible(SW_SHOWMAXIMIZED, u"-M"));
    // Only the exact text "-m" hides a normal start. The capital form above and the form with a
    // trailing blank below both leave the window visible, so the text is compared whole and with
    // its case.
    EXPECT_FALSE(startsVisible(SW_SHOWNORMAL, u"-m"));
    EXPECT_TRUE(startsVisible(SW_SHOWNORMAL, u"-m "));
}

// Gives each test its own root with a registered installation folder, and the program's texts and
// dialog templates. The FeedloomApp is left to the test, because files such as config.xml or
// default_config.xml have to be in place before loadConfiguration runs.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(install);
        root.setInstallFolder(install + "/");
        installResources();
    }
    // A responder left behind would answer the dialogs of the next test; the close box test in
    // particular depends on there being none.
    void TearDown() override { platform::testing::removeResponder(); }
    std::string configPath() const { return install + "/config.xml"; }

    feedloomtest::AppRoot root;
    // Declared after root because its initial value is computed from root, and members are
    // initialised in the order of their declaration.
    const std::string install = root / "install";
};

// One subscription and one global setting. The setting is "no", which differs from the UNKNOWN of
// a fresh catalogue, so a test can tell whether the global part was taken over.
constexpr const char* GOOD_CONFIG =
    "<feedloom-config><gazzel name=\"news\"><title>News</title><gazzelitem name=\"front\" selected=\"yes\"/>"
    "</gazzel><global web-when-pda-sync=\"no\"/></feedloom-config>";

TEST_F(AppFixture, TheErrorLogIsInTheInstallationFolder)
{
    FeedloomApp app;
    ASSERT_NE(app.errorLog, nullptr);
    EXPECT_TRUE(app.errorLog->isEnabled());
    EXPECT_TRUE(std::filesystem::exists(install + "/error_log.txt"));
    // Two window messages are registered at construction. The first is checked by registering its
    // name again, since one name gives the same number each time.
    EXPECT_EQ(app.connectionMessages.count(), 2u);
    EXPECT_EQ(*app.connectionMessages.get(0), platform::registerWindowMessage("WM_CONSV_CONNECTION"));
    // Every figure starts as the status panel expects it.
    EXPECT_EQ(app.shownSeconds, -1.0f);
    EXPECT_EQ(app.shownSize, -1);
    EXPECT_TRUE(app.detailsShown);
    EXPECT_EQ(app.webConnector, nullptr);
    // A wait of 0 polls without blocking: both locks are free at the start, and the stop event is
    // not yet signalled.
    EXPECT_TRUE(app.catalogueLock.wait(0));
    EXPECT_TRUE(app.updateLock.wait(0));
    EXPECT_FALSE(app.stopEvent.wait(0));
}

TEST_F(AppFixture, AMissingConfigurationStartsFromTheDefaultsAndKeepsThem)
{
    platformtest::writeText(install + "/default_config.xml", GOOD_CONFIG);
    // The list of answers is empty because this start must not show a dialog; the empty record at
    // the end of the test confirms it.
    platform::testing::installResponder(std::vector<ScriptedAnswer>{});
    {
        // The inner block ends the first application before its file is read and a second one is
        // started on the same folder.
        FeedloomApp app;
        app.loadConfiguration();
        EXPECT_TRUE(app.configLoaded);
        EXPECT_EQ(app.catalogue.count(), 1);
        // The defaults' global settings are not taken.
        EXPECT_EQ(app.catalogue.settings().webWhenPdaSync.value, TriState::UNKNOWN);
    }
    EXPECT_NE(readFile(configPath()).size(), 0u);
    // The next start finds what the first saved.
    FeedloomApp again;
    again.loadConfiguration();
    EXPECT_TRUE(again.configLoaded);
    EXPECT_EQ(again.catalogue.count(), 1);
    EXPECT_TRUE(platform::testing::recordedDialogs().empty());
}

TEST_F(AppFixture, AnInvalidConfigurationIsReportedAndReplacedAtTheNextSave)
{
    // "<=x>" is not well-formed XML, so the load fails on the content and not on a missing file.
    platformtest::writeText(configPath(), "<feedloom-config><=x>");
    platform::testing::installResponder({press(platform::IDOK)});
    FeedloomApp app;
    app.loadConfiguration();
    EXPECT_TRUE(app.configLoaded);
    const auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Inkvale Feedloom");
    EXPECT_EQ(shown[0].text, "The configuration file is not valid. The configuration is going to be reset.");
    // Reporting the fault does not touch the file: the broken text is still there until
    // saveConfiguration writes over it.
    EXPECT_EQ(readFile(configPath()), "<feedloom-config><=x>");
    app.saveConfiguration();
    FeedloomApp again;
    again.loadConfiguration();
    EXPECT_TRUE(again.configLoaded);
    // Still the one message from the first load, as the responder was not installed again: the
    // saved file loads without complaint.
    EXPECT_EQ(platform::testing::recordedDialogs().size(), 1u);
}

TEST_F(AppFixture, AGoodConfigurationIsLoaded)
{
    platformtest::writeText(configPath(), GOOD_CONFIG);
    FeedloomApp app;
    app.loadConfiguration();
    EXPECT_TRUE(app.configLoaded);
    ASSERT_EQ(app.catalogue.count(), 1);
    EXPECT_EQ(bytesOf(app.catalogue.subscription(0)->name()), "news");
    // Here the global part counts, unlike in the start from default_config.xml, where the same
    // text left this setting UNKNOWN.
    EXPECT_EQ(app.catalogue.settings().webWhenPdaSync.value, TriState::NO);
}

// The version and build lines are built by filling numbers into the template's own texts: %1 is
// the major number, %2 the minor and %3 the rebuild. The dialog is shown with the original texts,
// with changed ones, and with the originals again, so the wording may change without the code.
TEST_F(AppFixture, AboutShowsTheVersionWhateverTheTextsAround)
{
    platform::testing::installResponder({press(platform::IDOK)});
    FeedloomApp app;
    app.showAbout();
    const platform::DialogTemplate* original = platform::findDialogTemplate(DIALOG_ABOUT);
    ASSERT_NE(original, nullptr);
    // The change is made on a copy; the registered template stays as it was until
    // registerDialogTemplate replaces it.
    platform::DialogTemplate changed = *original;
    for (auto& item : changed.items) {
        // A placeholder may be repeated or stand in any place: with 4, 4 and 4353 this text
        // becomes "v4-4 (4)", and "%3/%3" below becomes "4353/4353".
        if (item.id == 1036)
            item.text = "v%1-%2 (%1)";
        if (item.id == 1037)
            item.text = "%3/%3";
    }
    platform::registerDialogTemplate(changed);
    platform::testing::installResponder({press(platform::IDOK)});
    app.showAbout();
    // Copied now, because the next installResponder starts a new record.
    const auto second = platform::testing::recordedDialogs();
    // Registers the original templates again, for the last showing here and for the tests that
    // follow.
    installResources();
    platform::testing::installResponder({press(platform::IDOK)});
    app.showAbout();
    const auto first = platform::testing::recordedDialogs();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].caption, "About Inkvale Feedloom");
    EXPECT_EQ(textOf(first[0], 1036), "Feedloom Version 4.4");
    EXPECT_EQ(textOf(first[0], 1037), "Build 4353");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(textOf(second[0], 1036), "v4-4 (4)");
    EXPECT_EQ(textOf(second[0], 1037), "4353/4353");
}

// The stored "host:port" is split for two fields and joined again on OK. The record holds the
// fields as they were when the dialog opened, before the scripted input: "port of letters"
// therefore shows 8080 although "abc" is typed. The port is read as a leading number after blanks,
// so "  81x" gives 81 and "abc" gives 0, while an empty port field leaves the host without a
// colon.
TEST_F(AppFixture, ConfigurationDialogSplitsTheProxyAndReadsThePort)
{
    struct Case {
        const char* name;
        std::string server;
        std::vector<ControlInput> inputs;
        std::string address, port; // as shown
        std::string stored;
    } cases[] = {
        {"host and port", "proxy:8080", {}, "proxy", "8080", "proxy:8080"},
        {"host alone", "proxy", {}, "proxy", "", "proxy"},
        {"port of letters", "proxy:8080", {typed(1031, "abc")}, "proxy", "8080", "proxy:0"},
        {"port after blanks", "", {typed(1032, "cache"), typed(1031, "  81x")},
            "", "", "cache:81"},
    };
    for (const Case& c : cases) {
        // A new application for each row keeps the proxy stored by one row out of the next.
        FeedloomApp app;
        ProxySettings proxy;
        proxy.mode = PROXY_SERVER;
        proxy.server = ansi(c.server);
        proxy.userName = ansi("ann");
        proxy.password = ansi("secret");
        app.catalogue.setProxy(proxy);
        platform::testing::installResponder({press(platform::IDOK, c.inputs)});
        app.showConfigurationDialog();
        const auto shown = platform::testing::recordedDialogs();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        EXPECT_EQ(shown[0].caption, "Inkvale Feedloom configuration") << c.name;
        EXPECT_EQ(textOf(shown[0], 1032), c.address) << c.name;
        EXPECT_EQ(textOf(shown[0], 1031), c.port) << c.name;
        EXPECT_EQ(textOf(shown[0], 1025), "ann") << c.name;
        // This is the choice for an own proxy server; it is ticked because the stored mode is
        // PROXY_SERVER.
        EXPECT_TRUE(checkedIn(shown[0], 1006)) << c.name;
        EXPECT_EQ(bytesOf(app.catalogue.proxy().server), c.stored) << c.name;
        EXPECT_EQ(app.catalogue.proxy().mode, PROXY_SERVER) << c.name;
        // The password is neither shown nor changed here.
        EXPECT_EQ(bytesOf(app.catalogue.proxy().password), "secret") << c.name;
    }
}

// A refused address keeps the dialog open and stores nothing, neither the mode nor the server.
TEST_F(AppFixture, ConfigurationDialogRefusesAColonInTheAddress)
{
    // A port, or a login typed into the address, are refused alike.
    for (const char* typedAddress : {"host:80", "ann@host", "ann:s3cret@host"}) {
        FeedloomApp app;
        // The answers are used in the order in which the dialogs ask: OK on the configuration, OK
        // on the message box, then Cancel on the configuration, which is still open. That makes
        // three answers but two recorded dialogs.
        platform::testing::installResponder({
            press(platform::IDOK, {ticked(1006), typed(1032, typedAddress)}),
            press(platform::IDOK), // the message box
            press(platform::IDCANCEL),
        });
        app.showConfigurationDialog();
        const auto shown = platform::testing::recordedDialogs();
        ASSERT_EQ(shown.size(), 2u) << typedAddress;
        EXPECT_EQ(shown[1].kind, RecordedDialog::MessageBox) << typedAddress;
        EXPECT_EQ(shown[1].caption, "Inkvale Feedloom");
        EXPECT_EQ(shown[1].text, "Some field has an invalid value (do not use semi colon in proxy address).");
        // Nothing is left over, so the Cancel was really asked for and the first OK did not close
        // the dialog.
        EXPECT_EQ(platform::testing::pendingAnswers(), 0u) << typedAddress;
        EXPECT_EQ(app.catalogue.proxy().mode, PROXY_SYSTEM) << typedAddress;
        EXPECT_TRUE(app.catalogue.proxy().server.isEmpty()) << typedAddress;
    }
}

// The setting has three states but the dialog shows two choices. UNKNOWN appears as manual, and
// pressing OK without any input turns it into a stored NO.
TEST_F(AppFixture, AnUndecidedSyncModeShowsManualAndIsStoredAsManual)
{
    FeedloomApp app;
    app.catalogue.settings().webWhenPdaSync.value = TriState::UNKNOWN;
    platform::testing::installResponder({press(platform::IDOK)});
    app.showConfigurationDialog();
    const auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(checkedIn(shown[0], 1034));
    EXPECT_FALSE(checkedIn(shown[0], 1033));
    EXPECT_TRUE(checkedIn(shown[0], 1005)); // the system's proxy settings
    EXPECT_EQ(app.catalogue.settings().webWhenPdaSync.value, TriState::NO);

    // Ticking the automatic mode stores 0.
    platform::testing::installResponder({press(platform::IDOK, {ticked(1033)})});
    app.showConfigurationDialog();
    EXPECT_EQ(app.catalogue.settings().webWhenPdaSync.value, TriState::YES);
}

// The test takes the catalogue lock as an update would. The dialog still opens, but its OK button,
// the address field and the mode choice are disabled.
TEST_F(AppFixture, ConfigurationIsReadOnlyWhileAnUpdateHoldsTheCatalogue)
{
    FeedloomApp app;
    ASSERT_TRUE(app.catalogueLock.wait(0));
    // They start as true so that the test fails if the responder is not called or does not reach
    // its queries.
    bool okEnabled = true, editEnabled = true, radioEnabled = true;
    // A function serves as responder here because the controls must be asked while the dialog
    // exists; the window is found by its caption.
    platform::testing::installResponder([&](const RecordedDialog&) {
        platform::HWND dialog = platform::findWindow(nullptr, "Inkvale Feedloom configuration");
        okEnabled = platform::isWindowEnabled(platform::getDlgItem(dialog, platform::IDOK));
        editEnabled = platform::isWindowEnabled(platform::getDlgItem(dialog, 1032));
        radioEnabled = platform::isWindowEnabled(platform::getDlgItem(dialog, 1004));
        return press(platform::IDCANCEL);
    });
    app.showConfigurationDialog();
    EXPECT_FALSE(okEnabled);
    EXPECT_FALSE(editEnabled);
    EXPECT_FALSE(radioEnabled);
    // The lock was not taken, so it is not given back either.
    EXPECT_FALSE(app.catalogueLock.wait(0));
    // Gives back the count taken at the start of the test.
    app.catalogueLock.releaseSemaphore();
}

// A hidden top-level window standing in for the main dialog.
class MainWindowStandIn {
public:
    MainWindowStandIn()
    {
        platform::WNDCLASS wc{};
        wc.lpfnWndProc = &platform::defWindowProc;
        wc.lpszClassName = "FeedloomTestMain";
        platform::registerClass(wc);
        // Created without the visible style, so the window starts hidden; both tests that use it
        // depend on that.
        window = platform::createWindowEx(0, "FeedloomTestMain", "Inkvale Feedloom", platform::WS_OVERLAPPEDWINDOW, 0,
            0, 300, 200, nullptr, 0, nullptr, nullptr);
    }
    ~MainWindowStandIn() { platform::destroyWindow(window); }
    platform::HWND window = nullptr;
};

// A box owned by a hidden window is avoided: messageOwner gives null, and the message asks for the
// foreground by itself through MB_SETFOREGROUND.
TEST_F(AppFixture, AMessageWhileTheWindowIsHiddenHasNoOwnerAndShowsNothing)
{
    FeedloomApp app;
    MainWindowStandIn main;
    ASSERT_NE(main.window, nullptr);
    app.mainWindow = main.window;
    EXPECT_EQ(app.messageOwner(false), nullptr);
    platform::testing::installResponder({press(platform::IDOK)});
    app.showMessage(STRING_CONFIG_NOT_SAVED, platform::MB_OK);
    ASSERT_EQ(platform::testing::recordedDialogs().size(), 1u);
    EXPECT_EQ(platform::testing::recordedDialogs()[0].text, "Unable to save configuration file.");
    EXPECT_NE(platform::testing::recordedDialogs()[0].type & platform::MB_SETFOREGROUND, 0u);
    EXPECT_FALSE(platform::isWindowVisible(main.window));

    // Once shown, it owns the message and comes to the front.
    platform::showWindow(main.window, platform::SW_SHOWNORMAL);
    EXPECT_EQ(app.messageOwner(false), main.window);
    EXPECT_EQ(platform::getForegroundWindow(), main.window);
}

// The first argument of askQuestion is the starting state of the "remember" box. The answer is 0
// for OK and 1 for Cancel. The remembered value repeats the answer when the box is ticked at the
// end and is 2 when it is not.
TEST_F(AppFixture, AQuestionBringsTheHiddenWindowForwardUnshown)
{
    FeedloomApp app;
    MainWindowStandIn main;
    app.mainWindow = main.window;
    platform::testing::installResponder({press(platform::IDOK, {ticked(1019)})});
    // Neither result can be -1, so the checks fail if the call does not write them.
    int32_t answer = -1, remembered = -1;
    app.askQuestion(false, STRING_DISABLED_DURING_UPDATE, answer, remembered);
    EXPECT_EQ(platform::getForegroundWindow(), main.window);
    EXPECT_FALSE(platform::isWindowVisible(main.window));
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(remembered, 0);
    const auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].templateId, DIALOG_QUESTION);
    EXPECT_EQ(shown[0].caption, "Inkvale Feedloom");
    EXPECT_EQ(textOf(shown[0], 1029), "The configuration is disabled during update.");

    // No with the box left as it was (ticked at the start): remembered too.
    platform::testing::installResponder({press(platform::IDCANCEL)});
    app.askQuestion(true, STRING_DISABLED_DURING_UPDATE, answer, remembered);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(remembered, 1);
    platform::testing::installResponder({press(platform::IDCANCEL)});
    app.askQuestion(false, STRING_DISABLED_DURING_UPDATE, answer, remembered);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(remembered, 2);
}

// Both dialogs are plain records: the fields are filled before show and hold the user's input
// after it. Null is passed as the owner window.
TEST_F(AppFixture, MessageAndLoginDialogsKeepTheirRecords)
{
    MessageDialog message;
    message.title = ansi("Done");
    message.text = ansi("The update has ended.");
    platform::testing::installResponder({press(platform::IDOK, {ticked(1019)})});
    message.show(nullptr);
    EXPECT_TRUE(message.doNotShowAgain);
    auto shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, "Done");
    EXPECT_EQ(textOf(shown[0], 1029), "The update has ended.");

    ProxyLoginDialog login;
    login.title = ansi("Proxy");
    login.text = ansi("Your proxy asks for a login.");
    login.userName = ansi("ann");
    platform::testing::installResponder(
        {press(platform::IDOK, {typed(1034, "bob"), typed(1035, "pw")})});
    login.show(nullptr);
    EXPECT_TRUE(login.accepted);
    EXPECT_EQ(bytesOf(login.userName), "bob");
    EXPECT_EQ(bytesOf(login.password), "pw");
    shown = platform::testing::recordedDialogs();
    ASSERT_EQ(shown.size(), 1u);
    // The record has the name offered at opening, "ann", while the object already holds the typed
    // "bob".
    EXPECT_EQ(textOf(shown[0], 1034), "ann");
    // The same object is shown again; a Cancel must set accepted back to false although the first
    // showing left it true.
    platform::testing::installResponder({press(platform::IDCANCEL)});
    login.show(nullptr);
    EXPECT_FALSE(login.accepted);
}

// Each button closes the dialog with its own result, and the three numbers are joined with dots
// and without padding, so 5, 0 and 17 read "5.0.17".
TEST_F(AppFixture, NewVersionDialogButtons)
{
    struct Case {
        const char* name;
        int32_t button;
        int32_t result;
    } cases[] = {
        {"go and see", 1, NewVersionDialog::GO_AND_SEE},
        {"wait for the next version", 2, NewVersionDialog::WAIT_FOR_NEXT},
        {"remind me later", 3, NewVersionDialog::REMIND_LATER},
    };
    for (const Case& c : cases) {
        NewVersionDialog dialog;
        dialog.title = ansi("New version");
        dialog.text = ansi("Faster updates.");
        dialog.major = 5;
        dialog.minor = 0;
        dialog.rebuild = 17;
        platform::testing::installResponder({press(c.button)});
        dialog.show(nullptr);
        EXPECT_EQ(dialog.result, c.result) << c.name;
        const auto shown = platform::testing::recordedDialogs();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(textOf(shown[0], 1025), "5.0.17") << c.name;
        EXPECT_EQ(textOf(shown[0], 1029), "Faster updates.") << c.name;
    }
}

// Without a responder the dialog runs for the user: the close box and
// Escape mean "Remind me later", not the button with the cancel id.
TEST_F(AppFixture, NewVersionDialogCloseBoxAndEscapeRemindLater)
{
    for (bool escape : {false, true}) {
        NewVersionDialog dialog;
        // The caption differs between the two rounds, so findWindow cannot pick up the window of
        // the other round.
        dialog.title = ansi(escape ? "New version (escape)" : "New version (close)");
        // show does not return until the dialog ends, so the input has to come from another
        // thread, started before the call.
        std::thread user([&] {
            // The caption names the window before it is shown and has a
            // widget to take input: the input is tried until one takes it.
            platform::HWND window = nullptr;
            bool taken = false;
            // With a pause of 5 ms after each failed try, the loop gives up after roughly ten
            // seconds at the earliest.
            for (int i = 0; i < 2000 && !taken; ++i) {
                if (!window)
                    window = platform::findWindow(nullptr, escape ? "New version (escape)" : "New version (close)");
                if (window)
                    taken = escape ? platform::testing::keyPress(window, platform::VK_ESCAPE)
                                   : platform::testing::pressCloseButton(window);
                if (!taken)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // A failure here leaves the lambda, not the test function, so the key release is
            // skipped.
            ASSERT_TRUE(taken);
            if (escape)
                platform::testing::keyRelease(window, platform::VK_ESCAPE); // the window may be gone already
        });
        dialog.show(nullptr);
        // The thread uses the loop's variable by reference, so it has to end before the round
        // does.
        user.join();
        EXPECT_EQ(dialog.result, NewVersionDialog::REMIND_LATER) << (escape ? "escape" : "close box");
    }
}

} // namespace
} // namespace feedloom
