// The feedloom program itself under a private INKVALE_ROOT: one instance
// per user found by its window's title, the roles of the command line, the
// hand-over of a subscription file to a pipe server that the test runs,
// and a window of that title that belongs to another program.
#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/ProgramStart.h"
#include "foundation/pipe/MessageQueue.h"
#include "foundation/pipe/PipeChannel.h"
#include "foundation/pipe/PipeMessage.h"
#include "platform/Kernel.h"
#include "platform/Message.h"
#include "platform/system/Process.h"
#include "platform/Window.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace feedloom {
namespace {

using feedloomtest::bytesOf;
using platform::HWND;
using platform::Process;

const std::string kBuiltFeedloom = INKVALE_TEST_HELPER_DIR "/../bin/feedloom";
const std::string kPeer = INKVALE_TEST_HELPER_DIR "/platform_WindowPeer";

using feedloomtest::waitFor;

class FeedloomProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = feedloomtest::installRegisteredProgram(root, kBuiltFeedloom, install);
    }
    void TearDown() override
    {
        if (HWND window = findMainWindow())
            platform::postMessage(window, platform::WM_COMMAND, COMMAND_EXIT, 0);
        for (Process* p : {&first, &second})
            if (p->valid() && p->wait(30000) != platform::WAIT_OBJECT_0)
                ADD_FAILURE() << "a feedloom process did not end";
    }

    // Starts the program with its arguments and, when given, a show command.
    Process start(const std::vector<std::string>& args, int32_t showCommand = -1)
    {
        if (showCommand < 0)
            return platform::startProcessOs(program, args);
        return platform::startWithParameters(platform::PathArg(program), platform::buildArguments(args), showCommand);
    }
    // Runs the program to its end; its exit code.
    uint32_t run(const std::vector<std::string>& args, int32_t showCommand = -1)
    {
        Process p = start(args, showCommand);
        uint32_t code = 999;
        if (p.wait(60000) == platform::WAIT_OBJECT_0)
            p.exitCode(code);
        return code;
    }
    // The main window once its dialog loop runs: its initialisation is done
    // and it has been shown (a hidden start hides it again at its first timer).
    HWND waitForWindow()
    {
        HWND window = nullptr;
        waitFor([&] { return (window = findMainWindow()) != nullptr; });
        platform::LRESULT ignored = 0;
        if (window && !platform::sendMessageTimeout(window, platform::WM_NULL, 0, 0, 0, 30000, &ignored))
            ADD_FAILURE() << "the main window does not answer";
        return window;
    }
    uint32_t exitCodeOf(Process& p)
    {
        uint32_t code = 999;
        if (p.wait(30000) == platform::WAIT_OBJECT_0)
            p.exitCode(code);
        return code;
    }

    feedloomtest::AppRoot root;
    const std::string install = root / "install";
    std::string program;
    Process first, second;
};

TEST_F(FeedloomProgram, OneInstanceComesForwardAndEndsWithK)
{
    first = start({"-m"});
    HWND window = waitForWindow();
    ASSERT_NE(window, nullptr);
    // A hidden start hides the window right after it is made.
    EXPECT_TRUE(waitFor([&] { return !platform::isWindowVisible(window); }));
    EXPECT_TRUE(std::filesystem::exists(install + "/error_log.txt"));
    EXPECT_TRUE(std::filesystem::exists(install + "/config.xml"));

    // A second plain start shows the first and ends.
    EXPECT_EQ(run({}), 0u);
    EXPECT_TRUE(waitFor([&] { return platform::isWindowVisible(window); }));
    // "-m" only passes its show command on: hidden here.
    EXPECT_EQ(run({"-m"}, platform::SW_HIDE), 0u);
    EXPECT_TRUE(waitFor([&] { return !platform::isWindowVisible(window); }));
    EXPECT_EQ(findMainWindow(), window);

    // Neither "-K" nor "-conduit " is a switch: they bring it forward.
    EXPECT_EQ(run({"-K"}), 0u);
    EXPECT_TRUE(waitFor([&] { return platform::isWindowVisible(window); }));
    EXPECT_EQ(run({"-conduit", ""}), 0u);
    platform::Handle conduit = platform::openEvent(CONDUIT_EVENT);
    if (conduit) {
        EXPECT_NE(platform::waitForSingleObject(conduit, 0), platform::WAIT_OBJECT_0);
        platform::closeHandle(conduit);
    }
    EXPECT_EQ(findMainWindow(), window);

    EXPECT_EQ(run({"-k"}), 0u);
    EXPECT_EQ(exitCodeOf(first), 0u);
    EXPECT_EQ(findMainWindow(), nullptr);
    // With nothing running "-k" does nothing.
    EXPECT_EQ(run({"-k"}), 0u);
}

TEST_F(FeedloomProgram, AHiddenShowCommandStartsHidden)
{
    first = start({}, platform::SW_SHOWMINNOACTIVE);
    HWND window = waitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(waitFor([&] { return !platform::isWindowVisible(window); }));
}

TEST_F(FeedloomProgram, ConduitWithNoInstanceBecomesTheInstanceWithItsEventSet)
{
    first = start({"-conduit"});
    HWND window = waitForWindow();
    ASSERT_NE(window, nullptr);
    // Its conduit watcher takes the event and begins a handheld-sync update,
    // which waits for the conduit.
    platform::Handle conduit = platform::openEvent(CONDUIT_EVENT);
    ASSERT_NE(conduit, nullptr);
    auto taken = [&] { return platform::waitForSingleObject(conduit, 0) == platform::WAIT_TIMEOUT; };
    EXPECT_TRUE(waitFor(taken));
    // A "-conduit" start with an instance running sets the event and ends;
    // the watcher takes it, and the request is dropped while the update runs.
    EXPECT_EQ(run({"-conduit"}), 0u);
    EXPECT_EQ(findMainWindow(), window);
    EXPECT_TRUE(waitFor(taken));
    platform::closeHandle(conduit);
    // The conduit connects, sends nothing and takes what comes until the
    // update ends its stream.
    foundation::MessageQueue outbound, inbound;
    foundation::PipeChannel client;
    ASSERT_TRUE(client.start(outbound, inbound, "Feedloom_conduit_pipe", false, false, 15000));
    outbound.close();
    foundation::Storage<foundation::PipeMessage*> got;
    size_t messages = 0;
    while (inbound.takeAll(got)) {
        for (uint32_t i = 0; i < got.count(); ++i)
            delete *got.get(i);
        messages += got.count();
        got.reset(0);
    }
    client.stop();
    EXPECT_GT(messages, 0u);
}

TEST_F(FeedloomProgram, GazzelHandOversReachThePipeServerAsOneMessage)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int32_t command;
        std::string path;
    } cases[] = {
        {"quoted path with blanks", {"-gazzel", root / "my subs/news feed.gazzel"}, GAZZEL_REGISTER,
            root / "my subs/news feed.gazzel"},
        {"remove with one more blank", {"-gazzel", "-remove", "", "/books/news.prc"}, GAZZEL_REMOVE,
            "/books/news.prc"},
    };
    bool firstCase = true;
    for (const Case& c : cases) {
        foundation::MessageQueue outbound, inbound;
        foundation::PipeChannel server;
        ASSERT_TRUE(server.start(outbound, inbound, GAZZEL_PIPE, true, false, GAZZEL_HANDOVER_TIMEOUT_MS)) << c.name;
        Process client = start(c.args);
        foundation::Storage<foundation::PipeMessage*> got;
        EXPECT_TRUE(inbound.takeAll(got)) << c.name;
        // As the listener does: the first batch is all, then the channel ends.
        server.stop();
        EXPECT_EQ(exitCodeOf(client), 0u) << c.name;
        ASSERT_EQ(got.count(), 1u) << c.name;
        auto* message = dynamic_cast<foundation::PipeFileMessage*>(*got.get(0));
        ASSERT_NE(message, nullptr) << c.name;
        EXPECT_EQ(message->command, c.command) << c.name;
        EXPECT_EQ(bytesOf(message->path), c.path) << c.name;
        EXPECT_EQ(message->valueB, -1) << c.name;
        for (uint32_t i = 0; i < got.count(); ++i)
            delete *got.get(i);
        // The first hand-over found no instance and started the installed
        // program hidden; the second finds it.
        if (firstCase) {
            HWND window = waitForWindow();
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(waitFor([&] { return !platform::isWindowVisible(window); }));
            firstCase = false;
        }
    }
    EXPECT_EQ(run({"-k"}), 0u);
    EXPECT_TRUE(waitFor([] { return findMainWindow() == nullptr; }));
}

TEST_F(FeedloomProgram, TheRunningProgramTakesHandOversFromASecondStart)
{
    platformtest::writeText(install + "/config.xml",
        "<feedloom-config><gazzel name=\"news\"><title>News</title><gazzelitem name=\"a\"/></gazzel>"
        "</feedloom-config>");
    std::filesystem::create_directories(root / "my subs");
    platformtest::writeText(root / "my subs/weather feed.gazzel",
        "<feedloom-config><gazzel name=\"weather\"><title>Weather</title><gazzelitem name=\"b\"/></gazzel>"
        "</feedloom-config>");
    first = start({"-m"});
    ASSERT_NE(waitForWindow(), nullptr);

    // A set event that no client follows is given up after the hand-over
    // time; the listener resets it and serves the next start.
    platform::Handle event = platform::createEvent(true, false, GAZZEL_EVENT);
    ASSERT_NE(event, nullptr);
    auto eventReset = [&] { return platform::waitForSingleObject(event, 0) != platform::WAIT_OBJECT_0; };
    platform::setEvent(event);
    EXPECT_TRUE(waitFor(eventReset, 120000));

    // Removal first: once the later registration shows, it has been done.
    EXPECT_EQ(run({"-gazzel", "-remove", "", "C:\\Books\\news.prc"}), 0u);
    EXPECT_TRUE(waitFor(eventReset));
    EXPECT_EQ(run({"-gazzel", root / "my subs/weather feed.gazzel"}), 0u);
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(install + "/data/weather/weather.gazzel"); }));
    platform::closeHandle(event);
    // The catalogue as the program saves it at its end.
    EXPECT_EQ(run({"-k"}), 0u);
    EXPECT_EQ(exitCodeOf(first), 0u);
    GazzelCatalogue saved;
    ASSERT_TRUE(saved.load(feedloomtest::ansi(install + "/config.xml"), false, false));
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(bytesOf(saved.subscription(0)->name()), "weather");
}

TEST_F(FeedloomProgram, AHandOverWithoutAnInstalledProgramFails)
{
    platform::RegistryKey key;
    platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey(FEEDLOOM_KEY, key);
    key.deleteValue("Feedloom Exe");
    EXPECT_EQ(run({"-gazzel", "/a.gazzel"}), 1u);
}

TEST_F(FeedloomProgram, AnotherProgramsWindowOfThatTitleIsNotEnded)
{
    Process peer = platform::startProcessOs(kPeer, {"serve", "Inkvale Feedloom", root / "peer.log"});
    ASSERT_TRUE(peer.valid());
    HWND window = waitForWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(run({"-k"}), 0u);
    EXPECT_EQ(peer.wait(0), platform::WAIT_TIMEOUT) << "the other program was ended";
    EXPECT_TRUE(platform::isWindow(window));
    platform::postMessage(window, platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(peer.wait(30000), platform::WAIT_OBJECT_0);
}

} // namespace
} // namespace feedloom
