// The start-up registration under a private INKVALE_ROOT, with the program
// folder moved below it: the program key's paths and identifier, an
// earlier installation taken over, the ".gazzel" file type, the HotSync
// conduit through a fake conduit manager or the Palm desktop's registry
// key, and the version-2 import from the scripted server.
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/ServerAddresses.h"
#include "feedloom/app/StartupRegistration.h"
#include "platform/io/ConduitManager.h"
#include "platform/io/HandheldSoftware.h"
#include "platform/io/Network.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/ShellOpen.h"
#include "support/AppTestSupport.h"
#include "support/DialogScript.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::bytesOf;
using feedloomtest::HttpReply;
using feedloomtest::press;
using platform::RegistryHive;
using platform::RegistryKey;
using platform::testing::RecordingConduitManager;

const std::string kBuiltFeedloom = INKVALE_TEST_HELPER_DIR "/../bin/feedloom";

// The tests call the registration inside their own process, so the program it registers is the
// test executable. Expected paths are therefore built from this name and not from "feedloom".
std::string programName()
{
    return std::string(platform::fileNameOf(platform::executablePathOs()));
}

// Gives nullopt when the key cannot be opened, so a comparison with an expected text fails as a
// normal test failure. An empty name asks for the key's default value.
std::optional<std::string> stringValue(RegistryHive hive, const std::string& key, const std::string& name)
{
    RegistryKey k;
    if (RegistryKey(hive).openKey(key, k) != 0)
        return std::nullopt;
    return k.queryString(name);
}

// Works as stringValue does, for numbers: a key that cannot be opened gives nullopt, which equals
// no expected number.
std::optional<uint32_t> dwordValue(RegistryHive hive, const std::string& key, const std::string& name)
{
    RegistryKey k;
    if (RegistryKey(hive).openKey(key, k) != 0)
        return std::nullopt;
    return k.queryDword(name);
}

// Every value name of a key and of all keys below it.
void collectValueNames(const RegistryKey& key, std::vector<std::string>& names)
{
    std::string name;
    // The index runs from 0 until the call returns something other than 0, which ends the list.
    for (uint32_t i = 0; key.enumValue(i, name, nullptr, nullptr) == 0; ++i)
        names.push_back(name);
    // The recursion has its own name variable, so the one used here survives it. A subkey that
    // cannot be opened is passed over without a failure.
    for (uint32_t i = 0; key.enumKey(i, name) == 0; ++i) {
        RegistryKey sub;
        if (key.openKey(name, sub) == 0)
            collectValueNames(sub, names);
    }
}

// Moves the program folder to "new" below the private root. The folder override, the conduit
// manager provider and the dialog responder are set through free functions and outlive the fixture
// object, so TearDown takes back all three, including those that only some tests install.
class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        platform::testing::setProgramFolder(folder);
        installResources();
    }
    void TearDown() override
    {
        platform::testing::setProgramFolder(std::nullopt);
        platform::testing::installConduitManagerProvider(nullptr);
        platform::testing::removeResponder();
    }

    // The order of these members matters: folder is built from root and program from folder, and
    // members are initialised in the order of their declaration.
    feedloomtest::AppRoot root;
    const std::string folder = root / "new";
    const std::string program = folder + "/" + programName();
};

TEST_F(Registration, ProgramPathsAreWrittenAtEachStartAndTheRandomIdOnce)
{
    registerAtStartup();
    EXPECT_EQ(stringValue(RegistryHive::CurrentUser, FEEDLOOM_KEY, "Installation path"), folder);
    EXPECT_EQ(stringValue(RegistryHive::CurrentUser, FEEDLOOM_KEY, "Feedloom Exe"), program);
    const auto id = stringValue(RegistryHive::CurrentUser, FEEDLOOM_KEY, "Random ID");
    ASSERT_TRUE(id);
    // The pattern is that of a random (version 4) UUID in upper case: the third group begins with
    // 4 and the fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << *id;

    // The stored path is changed to one with a slash at its end, so that the second start has
    // something to correct. With the value left as it was, the test could not tell a rewritten
    // path from an untouched one. The identifier must come through the same call unchanged.
    RegistryKey key;
    RegistryKey(RegistryHive::CurrentUser).openKey(FEEDLOOM_KEY, key);
    key.setString("Installation path", folder + "/");
    registerAtStartup();
    EXPECT_EQ(stringValue(RegistryHive::CurrentUser, FEEDLOOM_KEY, "Installation path"), folder);
    EXPECT_EQ(stringValue(RegistryHive::CurrentUser, FEEDLOOM_KEY, "Random ID"), id);
    // Asked before and after the desktop software is put in place, which also shows that the first
    // answer is not kept for later calls.
    EXPECT_FALSE(isDeviceDesktopInstalled());
    platform::installHandheldSoftware(platform::HandheldSoftware::QuilloxDesktop);
    EXPECT_TRUE(isDeviceDesktopInstalled());
}

TEST_F(Registration, AnEarlierInstallationIsEndedAndItsConfigurationCopiedOnlyIntoAFolderWithoutOne)
{
    // The earlier installation runs: it registers itself and writes its
    // configuration.
    const std::string old = root / "old";
    const std::string oldProgram = feedloomtest::installProgram(kBuiltFeedloom, old);
    platform::Process running = platform::startProcessOs(oldProgram, {"-m"});
    ASSERT_TRUE(running.valid());
    // Waits at most 3000 times 10 ms, about 30 seconds, for both the window and the configuration
    // file. The takeover below needs both: a running instance to end and a file to copy.
    for (int i = 0; i < 3000 && (!findMainWindow() || !std::filesystem::exists(old + "/config.xml")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(findMainWindow(), nullptr);
    EXPECT_EQ(stringValue(RegistryHive::CurrentUser, FEEDLOOM_KEY, "Installation path"), old);

    // At this point the registry still names the old folder, and the new folder has no config.xml.
    // The call has to end the running instance, copy the file and only then leave the new
    // program's path in the registry.
    registerProgramPaths();
    EXPECT_EQ(running.wait(30000), platform::WAIT_OBJECT_0) << "the earlier instance still runs";
    EXPECT_EQ(findMainWindow(), nullptr);
    EXPECT_EQ(platformtest::readText(folder + "/config.xml"), platformtest::readText(old + "/config.xml"));
    EXPECT_EQ(stringValue(RegistryHive::CurrentUser, FEEDLOOM_KEY, "Feedloom Exe"), program);

    // Back to the old folder, whose configuration is kept: nothing copied.
    platformtest::writeText(folder + "/config.xml", "new one");
    // The two files get different texts so that a copy would show. The call before registered the
    // new folder, so that one now counts as the earlier installation, while the old folder has a
    // configuration of its own. The path is still switched back.
    platformtest::writeText(old + "/config.xml", "old one");
    platform::testing::setProgramFolder(old);
    registerProgramPaths();
    EXPECT_EQ(platformtest::readText(old + "/config.xml"), "old one");
    EXPECT_EQ(stringValue(RegistryHive::CurrentUser, FEEDLOOM_KEY, "Installation path"), old);
}

TEST_F(Registration, TheGazzelFileTypeOpensSubscriptionsWithTheProgram)
{
    registerAtStartup();
    const auto hkcr = RegistryHive::ClassesRoot;
    EXPECT_EQ(stringValue(hkcr, ".gazzel", ""), "inkvale.subscription");
    EXPECT_EQ(stringValue(hkcr, ".gazzel", "Content Type"), "application/x-inkvale-subscription");
    EXPECT_EQ(stringValue(hkcr, "inkvale.subscription", ""), "Gazzel subscription");
    EXPECT_EQ(dwordValue(hkcr, "inkvale.subscription", "BrowserFlags"), 8u);
    EXPECT_EQ(dwordValue(hkcr, "inkvale.subscription", "EditFlags"), 0x10000u);
    // In an icon reference a negative number after the comma is a resource identifier; a number
    // without the minus would be a position in the file.
    EXPECT_EQ(stringValue(hkcr, "inkvale.subscription\\DefaultIcon", ""), program + ",-178");
    EXPECT_EQ(stringValue(hkcr, "inkvale.subscription\\Shell", ""), "open");
    EXPECT_EQ(stringValue(hkcr, "MIME\\Database\\Content Type\\application/x-inkvale-subscription", "Extension"),
              ".gazzel");
    std::string verb, type, line;
    // Looks the command up from the extension alone, so it checks that the extension, the type and
    // the verb lead to one another, which the single values above do not show.
    ASSERT_TRUE(platform::findShellCommand(".gazzel", verb, type, line));
    EXPECT_EQ(verb, "open");
    // The quotes round %1 keep a path with blanks together as one argument.
    EXPECT_EQ(line, "\"" + program + "\" -gazzel \"%1\"");

    // No value anywhere that would let a browser open subscriptions unasked.
    std::vector<std::string> names;
    collectValueNames(RegistryKey(RegistryHive::CurrentUser), names);
    collectValueNames(RegistryKey(RegistryHive::LocalMachine), names);
    // Only value names are compared, not their data: the program's path is rightly the data of
    // "Feedloom Exe", but no value may be named by it.
    for (const std::string& name : names)
        EXPECT_NE(name, program);
}

// Each case builds the Palm desktop key anew, runs the whole start-up registration and compares
// two results: the exact sequence of calls the fake manager recorded, and the subkeys and values
// left in the registry.
TEST_F(Registration, TheConduitGoesThroughTheConduitManagerOrElseIntoThePalmDesktopKey)
{
    const std::string library = folder + "/zevopalmsync.dll";
    // The calls that restart HotSync. They are expected in each case that registers the conduit,
    // by either way, and are absent where nothing was changed.
    const std::vector<std::string> restart = {
        "load instaide.dll", "find PltGetPath", "PltGetPath 1", "load C:\\Palm\\hsapi.dll",
        "find HsSetAppStatus", "HsSetAppStatus 0 0", "HsSetAppStatus 1 0",
    };
    // Takes its first list by value, so the shared lists can be used again in several cases.
    auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The calls common to both cases in which the manager can be used. After the priority query
    // they part: a known creator is only asked for its title, an unknown one is installed.
    const std::vector<std::string> managerChecks = {
        "load instaide.dll", "find PltGetPath", "PltGetPath 1", "load C:\\Palm\\condmgr.dll",
        "find CmInstallCreator", "find CmSetCreatorPriority", "find CmSetCreatorName", "find CmSetCreatorTitle",
        "find CmGetCreatorTitle", "find CmGetCreatorPriority", "CmGetCreatorPriority ZEVO",
    };
    struct Case {
        const char* name;
        bool provider;
        // Numbers of the calls that fail, counted from 1. With 2, "find PltGetPath" fails and the
        // manager is given up there; with 4, it is the loading of condmgr.dll. The same calls
        // succeed later, during the restart, because the count has moved on.
        std::set<int> failing;
        bool alreadyRegistered;
        // Only names of the form "Application" and a number count, so "Other9" does not raise the
        // next number: after Application4 comes Application5. A subkey that already has the
        // creator is preferred to a new one, even when a higher number such as Application10
        // exists.
        std::vector<std::string> subkeys; // of the Palm desktop key; "*" marks the one with the creator
        std::vector<std::string> calls;
        std::string fallbackKey;          // where the conduit's values land, "" for nowhere
    } cases[] = {
        {"no Palm desktop: nothing", false, {}, false, {"Application0", "Application1"}, {}, ""},
        {"registered through the manager, then HotSync restarted", true, {}, false, {"Application0"},
         joined(joined(managerChecks, {"CmInstallCreator ZEVO 1", "CmSetCreatorName ZEVO " + library,
                                       "CmSetCreatorTitle ZEVO Inkvale", "CmSetCreatorPriority ZEVO 2"}),
                restart),
         ""},
        {"already registered: nothing more", true, {}, true, {}, joined(managerChecks, {"CmGetCreatorTitle ZEVO"}), ""},
        {"no PltGetPath: a new subkey after the highest", true, {2}, false,
         {"Application0", "Application1", "Application2", "Application3", "Application4", "Other9"},
         joined({"load instaide.dll", "find PltGetPath"}, restart), "Application5"},
        {"the subkey that has the creator takes the values", true, {2}, false,
         {"application7", "Application2*", "Application10"}, joined({"load instaide.dll", "find PltGetPath"}, restart),
         "Application2"},
        {"no numbered subkey: Application0", true, {4}, false, {}, 
         joined({"load instaide.dll", "find PltGetPath", "PltGetPath 1", "load C:\\Palm\\condmgr.dll"}, restart),
         "Application0"},
    };
    for (const Case& c : cases) {
        RegistryKey(RegistryHive::CurrentUser).deleteKey(PALM_DESKTOP_KEY, true);
        RegistryKey desktop;
        ASSERT_EQ(RegistryKey(RegistryHive::CurrentUser).createKey(PALM_DESKTOP_KEY, desktop), 0);
        // A copy of the name, because the mark is cut off before the subkey is created.
        for (std::string sub : c.subkeys) {
            const bool creator = sub.back() == '*';
            if (creator)
                sub.pop_back();
            RegistryKey k;
            desktop.createKey(sub, k);
            // Subkeys without the mark get some other creator, so they must not be taken for the
            // conduit's own.
            k.setDword("Creator", creator ? CONDUIT_CREATOR : 0x41424344);
        }
        // A new fake for each case starts with an empty call list. In the case without a provider
        // it is not installed, so its list has to stay empty.
        auto fake = std::make_shared<RecordingConduitManager>();
        fake->failingSteps = c.failing;
        // Holds the same library, name and priority that a registration would write, so nothing is
        // left to do.
        if (c.alreadyRegistered)
            fake->creators[CONDUIT_CREATOR] = {library, "Inkvale", 2};
        platform::testing::installConduitManagerProvider(c.provider ? fake : nullptr);

        registerAtStartup();
        EXPECT_EQ(fake->calls, c.calls) << c.name;
        uint32_t count = 0;
        std::string name;
        // The loop stops at the first index without a subkey, which is also their number.
        while (desktop.enumKey(count, name) == 0)
            ++count;
        // One subkey is added unless nothing is written or Application2, already there, takes the
        // values. Six subkeys thus become seven with Application5, three stay three with
        // Application2, and none becomes one with Application0.
        const size_t expectedCount = c.subkeys.size() + (c.fallbackKey.empty() || c.fallbackKey == "Application2" ? 0 : 1);
        EXPECT_EQ(count, expectedCount) << c.name;
        if (c.fallbackKey.empty())
            continue;
        const std::string key = std::string(PALM_DESKTOP_KEY) + "\\" + c.fallbackKey;
        EXPECT_EQ(dwordValue(RegistryHive::CurrentUser, key, "Priority"), 2u) << c.name;
        // Written as a number and not as CONDUIT_CREATOR, so a changed constant fails here. Its
        // four bytes are the letters ZEVO seen in the recorded calls.
        EXPECT_EQ(dwordValue(RegistryHive::CurrentUser, key, "Creator"), 0x5A45564Fu) << c.name;
        EXPECT_EQ(stringValue(RegistryHive::CurrentUser, key, "Name"), "Inkvale") << c.name;
        EXPECT_EQ(stringValue(RegistryHive::CurrentUser, key, "Conduit"), library) << c.name;
    }
}

// Adds to the base fixture a local server with one subscription file and the registry keys of a
// version-2 user.
class Version2Import : public Registration {
protected:
    void SetUp() override
    {
        // The base comes first because it creates the folder that is used here, and last in
        // TearDown, after this class has taken back its own overrides.
        Registration::SetUp();
        root.setInstallFolder(folder);
        platform::testing::setConnectionState(platform::CONNECTION_LAN);
        setServerAddress(ServerAddress::Version2Folder, server.url("/v2"));
        // The first start's proxy probe stays on this machine too.
        setServerAddress(ServerAddress::ConnectionProbe, server.url("/"));
        // The file selects "sport" and not "front", the reverse of the old selection below, so a
        // test can tell whether the old choice replaced the one from the server.
        server.route("/v2/news.gazzel",
                     HttpReply::html("<feedloom-config><gazzel name=\"news\"><title>News</title>"
                                     "<gazzelitem name=\"front\"><title>Front page</title></gazzelitem>"
                                     "<gazzelitem name=\"sport\" selected=\"yes\"><title>Sport</title></gazzelitem>"
                                     "<gazzelitem name=\"advert_a\"><title>Ads</title></gazzelitem>"
                                     "</gazzel></feedloom-config>",
                                     "text/xml"));
        RegistryKey names, chosen;
        RegistryKey(RegistryHive::CurrentUser).createKey(std::string(FEEDLOOM_KEY) + "\\Gazzel", names);
        // The subscription is given by the name of the value; its data is empty. The selection
        // below works alike, but lists items by title, "Front page", and not by name, "front".
        names.setString("news", "");
        RegistryKey(RegistryHive::CurrentUser).createKey(std::string(FEEDLOOM_KEY) + "\\Selection\\News", chosen);
        chosen.setString("Front page", "");
    }
    void TearDown() override
    {
        setServerAddress(ServerAddress::Version2Folder, std::nullopt);
        setServerAddress(ServerAddress::ConnectionProbe, std::nullopt);
        platform::testing::setConnectionState(std::nullopt);
        Registration::TearDown();
    }

    feedloomtest::TestHttpServer server;
};

TEST_F(Version2Import, TheOldSubscriptionsComeFromTheServerWithTheirSelections)
{
    platform::testing::installResponder({press(platform::IDYES)});
    FeedloomApp app;
    ASSERT_TRUE(importVersion2Settings(app));
    const auto asked = platform::testing::recordedDialogs();
    ASSERT_EQ(asked.size(), 1u);
    // The low four bits of a message box type hold its set of buttons; the mask drops the icon and
    // other flags.
    EXPECT_EQ(asked[0].type & 0xF, platform::MB_YESNO);
    ASSERT_EQ(app.catalogue.count(), 1);
    GazzelSubscription* news = app.catalogue.subscription(0);
    ASSERT_EQ(news->itemCount(), 3);
    EXPECT_TRUE(news->item(0)->isSelected());  // named in the old selection
    EXPECT_FALSE(news->item(1)->isSelected()); // not named there
    EXPECT_TRUE(news->item(2)->isSelected());  // advertisements stay selected
    // One name leads to one request: "news" is put after the folder address and gets the ending
    // ".gazzel".
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/v2/news.gazzel");
}

TEST_F(Version2Import, NoAnswerNoNamesAndNoServerEachImportNothing)
{
    struct Case {
        const char* name;
        bool names;
        // nullopt keeps the address from SetUp, while a given text replaces it, even an empty one.
        // The replacement stays in force for the rest of the test, so this case has to be the
        // last.
        std::optional<std::string> address;
        int32_t answers;
        int32_t error;
    } cases[] = {
        {"the user says no", true, std::nullopt, 1, CONFIG_ERROR_NOT_FOUND},
        {"no old names", false, std::nullopt, 0, CONFIG_ERROR_NOT_FOUND},
        {"no server: fails at once, asks nothing", true, std::string(), 0, CONFIG_ERROR_MEMORY},
    };
    for (const Case& c : cases) {
        RegistryKey names;
        // Removes the names that SetUp or the case before left behind; they are written again only
        // where the case wants them.
        RegistryKey(RegistryHive::CurrentUser).deleteKey(std::string(FEEDLOOM_KEY) + "\\Gazzel", true);
        if (c.names && RegistryKey(RegistryHive::CurrentUser).createKey(std::string(FEEDLOOM_KEY) + "\\Gazzel", names) == 0)
            names.setString("news", "");
        if (c.address)
            setServerAddress(ServerAddress::Version2Folder, c.address);
        // Installed anew for each case, because the dialogs are counted per case: one in the first
        // and none in the second.
        platform::testing::installResponder({press(platform::IDNO)});
        FeedloomApp app;
        EXPECT_FALSE(importVersion2Settings(app)) << c.name;
        EXPECT_EQ(app.catalogue.errorCode, c.error) << c.name;
        EXPECT_EQ(platform::testing::recordedDialogs().size(), size_t(c.answers)) << c.name;
        EXPECT_EQ(app.catalogue.count(), 0) << c.name;
    }
    // Also covers the refused question, so the user is asked before anything is fetched. It is
    // checked before loadConfiguration, whose probe is directed to this same server.
    EXPECT_EQ(server.requestCount(), 0u);
    // Without a server the first start still keeps its defaults.
    FeedloomApp app;
    app.loadConfiguration();
    EXPECT_TRUE(app.configLoaded);
    EXPECT_TRUE(std::filesystem::exists(folder + "/config.xml"));
}

} // namespace
} // namespace feedloom
