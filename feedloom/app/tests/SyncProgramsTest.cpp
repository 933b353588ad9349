// The outside programs of an update, as recording stubs at the paths the
// registry and the installation name: the sync manager and its App Paths
// fallback, the sibling send programs by device type, the reader's send
// route, and what starts nothing.
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/SyncPrograms.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "support/AppTestSupport.h"
#include "support/ConfiguredApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace feedloom {
namespace {

using namespace platform;

const std::string kRecorder = INKVALE_TEST_HELPER_DIR "/feedloomapp_recorder";
const std::string kSeedRegistry = INKVALE_TEST_HELPER_DIR "/../bin/seedregistry";
constexpr const char* APP_PATHS = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* DESKTOP_KEY = "Software\\Corvane\\QUILLOX Desktop\\1.0\\Config";

constexpr const char* CONFIG =
    "<feedloom-config>"
    "<gazzel name=\"news\"><title>News</title></gazzel>"
    "<gazzel name=\"sport\"><title>Sport</title></gazzel>"
    "<gazzel name=\"arts\"><title>Arts</title></gazzel>"
    "</feedloom-config>";

void setValue(RegistryHive hive, const std::string& key, const std::string& name, const std::string& value)
{
    RegistryKey k;
    ASSERT_EQ(RegistryKey(hive).createKey(key, k), 0);
    ASSERT_EQ(k.setString(name, value), 0);
}

class SyncProgramsTest : public feedloomtest::ConfiguredAppTest {
protected:
    void SetUp() override
    {
        // Blanks in the installation folder: every path built from it stays
        // one argument.
        openApp(CONFIG, "Program Files/Inkvale Feedloom");
        ASSERT_EQ(app->catalogue.count(), 3);
    }
    void TearDown() override { platform::testing::setProgramFolder(std::nullopt); }

    // A copy of the recorder under that path.
    std::string stub(const std::string& path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::copy_file(kRecorder, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    // The blocks recorded so far, each "name|show|arg|arg...".
    std::vector<std::string> recorded() { return feedloomtest::recordedStarts(root / "recorded.txt"); }
    // Waits for n recorded starts; what was recorded.
    std::vector<std::string> waitForStarts(size_t n)
    {
        for (int i = 0; i < 3000 && recorded().size() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return recorded();
    }
    std::string book(int32_t i) { return feedloomtest::bytesOf(app->catalogue.subscription(i)->prcPath()); }
};

TEST_F(SyncProgramsTest, TheSyncManagerIsTheOneAppPathsNamesStartedHidden)
{
    const std::string ce = stub(root / "ce/wcesmgr.exe");
    const std::string palm = stub(root / "palm/syncmgr.exe");
    // Only the second name registered: it is used.
    setValue(RegistryHive::LocalMachine, std::string(APP_PATHS) + "SYNCMGR.EXE", "", palm);
    app->startCeSync();
    ASSERT_EQ(waitForStarts(1).size(), 1u);
    // Both registered: the first wins.
    setValue(RegistryHive::LocalMachine, std::string(APP_PATHS) + "WCESMGR.EXE", "", ce);
    app->startCeSync();
    EXPECT_EQ(waitForStarts(2),
        (std::vector<std::string>{"syncmgr.exe|show 0|/syncnow", "wcesmgr.exe|show 0|/syncnow"}));
}

TEST_F(SyncProgramsTest, MissingEntriesAndProgramsStartNothing)
{
    const uint64_t before = platform::testing::processesStarted();
    app->startCeSync(); // no App Paths at all
    // The first key opens without a value: no fall-back to the second.
    setValue(RegistryHive::LocalMachine, std::string(APP_PATHS) + "WCESMGR.EXE", "Path", root.path());
    setValue(RegistryHive::LocalMachine, std::string(APP_PATHS) + "SYNCMGR.EXE", "", stub(root / "syncmgr.exe"));
    app->startCeSync();
    // No sibling programs in the installation folder, no reader.
    app->startEpocSync();
    app->sendToPendra(feedloomtest::ansi(book(0)));
    app->sendToCasio(feedloomtest::ansi(book(0)));
    EXPECT_FALSE(isReaderInstalled());
    EXPECT_FALSE(startReader({"x"}));
    EXPECT_EQ(platform::testing::processesStarted(), before);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(SyncProgramsTest, TheDeviceTypeChoosesTheSendProgramAndTheBookStaysOneArgument)
{
    stub(install + "/zevozdqsync.exe");
    const std::string self = root / "self folder";
    stub(self + "/ZevoCeSendEbook.exe");
    platform::testing::setProgramFolder(self);
    const std::string withBlanks = root / "My Books/The Daily News.prc";
    struct Case {
        const char* type;
        std::string expected; // empty: nothing starts
    } cases[] = {
        {"Pendra", "zevozdqsync.exe|show 1|-s|-i|" + withBlanks},
        {"pendra", "zevozdqsync.exe|show 1|-s|-i|" + withBlanks},
        {"CasioBE300", "ZevoCeSendEbook.exe|show 0|-s|-w|" + withBlanks},
        {"casiobe300", "ZevoCeSendEbook.exe|show 0|-s|-w|" + withBlanks},
        {"Palm", ""},
        {"", ""},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        setValue(RegistryHive::CurrentUser, FEEDLOOM_KEY, "Device type", c.type);
        const uint64_t before = platform::testing::processesStarted();
        app->sendToDeviceType(feedloomtest::ansi(withBlanks));
        EXPECT_EQ(platform::testing::processesStarted() - before, c.expected.empty() ? 0u : 1u) << c.type;
        if (!c.expected.empty())
            expected.push_back(c.expected);
        // One at a time, so the order of the records is the order of the cases.
        EXPECT_EQ(waitForStarts(expected.size()).size(), expected.size()) << c.type;
    }
    EXPECT_EQ(recorded(), expected);
}

TEST_F(SyncProgramsTest, TheHandheldSyncProgramConnects)
{
    stub(install + "/zevoepocsync.exe");
    app->startEpocSync();
    EXPECT_EQ(waitForStarts(1), (std::vector<std::string>{"zevoepocsync.exe|show 1|-connect"}));
}

TEST_F(SyncProgramsTest, TheReaderGetsEveryBookBuiltAfterADownloadInOneStart)
{
    // A reader whose path holds blanks.
    const std::string reader = stub(root / "Inkvale Reader/ZevoBookPC");
    setValue(RegistryHive::LocalMachine, READER_KEY, READER_PATH_VALUE, reader);
    for (int32_t i = 0; i < 3; ++i)
        app->builtFlags.append(i != 1);

    // Without the desktop manager the route is not usable.
    const uint64_t before = platform::testing::processesStarted();
    app->sendToDevice();
    EXPECT_EQ(platform::testing::processesStarted(), before);

    RegistryKey desktop;
    ASSERT_EQ(RegistryKey(RegistryHive::CurrentUser).createKey(DESKTOP_KEY, desktop), 0);
    app->sendToDevice();
    EXPECT_EQ(waitForStarts(1), (std::vector<std::string>{
        "ZevoBookPC|show 1|/sendtopda=quillox|/silent|" + book(0) + "|" + book(2)}));

    // Nothing built: no start.
    app->builtFlags.reset(0);
    for (int32_t i = 0; i < 3; ++i)
        app->builtFlags.append(false);
    const uint64_t again = platform::testing::processesStarted();
    app->sendToDevice();
    EXPECT_EQ(platform::testing::processesStarted(), again);
}

TEST_F(SyncProgramsTest, AfterTheInstallStepTheReaderOfTheProgramFolderStarts)
{
    const std::string programs = root / "Inkvale Programs";
    stub(programs + "/ZevoBookPC");
    EXPECT_FALSE(isReaderInstalled());
    Process seed = startProcessOs(kSeedRegistry, {programs});
    ASSERT_TRUE(seed.valid());
    ASSERT_EQ(seed.wait(60000), WAIT_OBJECT_0);
    uint32_t code = 99;
    seed.exitCode(code);
    ASSERT_EQ(code, 0u);
    EXPECT_TRUE(isReaderInstalled());
    EXPECT_TRUE(startReader({"/sendtopda=quillox", "/silent", "/books/a b.prc"}));
    EXPECT_EQ(waitForStarts(1), (std::vector<std::string>{"ZevoBookPC|show 1|/sendtopda=quillox|/silent|/books/a b.prc"}));
}

} // namespace
} // namespace feedloom
