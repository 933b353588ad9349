// The Gazzel listener in this process, fed by a hand-over client as a
// second start makes it: registration, removal by a book's path, a file
// that cannot be read and a text that does not register, with their
// message boxes in order; a catalogue held by an update; and a set event
// that no client follows.
#include "feedloom/app/Channels.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/Resources.h"
#include "foundation/pipe/PipeMessage.h"
#include "platform/DialogTesting.h"
#include "platform/Kernel.h"
#include "platform/controls/ControlTypes.h"
#include "support/AppTestSupport.h"
#include "support/ConfiguredApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::bytesOf;
using platform::testing::RecordedDialog;

constexpr const char* CONFIG =
    "<feedloom-config><gazzel name=\"news\"><title>News</title><gazzelitem name=\"front\"/></gazzel>"
    "</feedloom-config>";
constexpr const char* WEATHER =
    "<feedloom-config><gazzel name=\"weather\"><title>Weather</title><gazzelitem name=\"today\"/></gazzel>"
    "</feedloom-config>";

template <class Condition>
bool waitFor(Condition done, int ms = 60000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// What a second start with "-gazzel" does: sets the event and hands one
// message over as the pipe's client.
bool handOver(int32_t command, const std::string& path)
{
    foundation::SyncHandle event;
    event.createEvent(GAZZEL_EVENT, nullptr);
    event.setEvent();
    foundation::MessageQueue outbound, inbound;
    foundation::PipeChannel channel;
    if (!channel.start(outbound, inbound, GAZZEL_PIPE, false, false, GAZZEL_HANDOVER_TIMEOUT_MS))
        return false;
    auto* message = new foundation::PipeFileMessage;
    message->command = command;
    message->path = ansi(path);
    outbound.post(message);
    const bool taken = outbound.waitUntilEmpty();
    channel.stop();
    // A hand-over made before the listener reset the event would be lost:
    // the next one waits for that.
    return taken && waitFor([&] { return !event.wait(0); });
}

class GazzelListenerTest : public feedloomtest::ConfiguredAppTest {
protected:
    void SetUp() override
    {
        platform::testing::installResponder([](const RecordedDialog&) {
            platform::testing::ScriptedAnswer ok;
            ok.result = platform::IDOK;
            return ok;
        });
        openApp(CONFIG);
        app->gazzelListener.initWithSelf(&gazzelListenerThread);
        ASSERT_FALSE(app->gazzelListener.start());
    }
    void TearDown() override
    {
        app->stopBackgroundThreads();
        app.reset();
        platform::testing::removeResponder();
    }
    std::vector<std::string> boxes()
    {
        std::vector<std::string> out;
        for (const RecordedDialog& d : platform::testing::recordedDialogs())
            if (d.kind == RecordedDialog::MessageBox)
                out.push_back(d.caption + ": " + d.text);
        return out;
    }
    bool has(const char* name)
    {
        int32_t index = -1;
        if (!app->catalogueLock.wait(10000))
            return false;
        const bool found = app->catalogue.findByName(ansi(name), index);
        app->catalogueLock.releaseSemaphore();
        return found;
    }
};

TEST_F(GazzelListenerTest, HandOversRegisterAndRemoveWithTheirMessagesInOrder)
{
    std::filesystem::create_directories(root / "my subs");
    platformtest::writeText(root / "my subs/weather feed.gazzel", WEATHER);
    ASSERT_TRUE(handOver(GAZZEL_REGISTER, root / "my subs/weather feed.gazzel"));
    EXPECT_TRUE(waitFor([&] { return has("weather"); }));
    EXPECT_TRUE(std::filesystem::exists(install + "/data/weather/weather.gazzel"));

    // Removal by a book's path: the file title names the subscription,
    // whatever the folder and the case.
    ASSERT_TRUE(handOver(GAZZEL_REMOVE, "C:\\Books\\NEWS.prc"));
    EXPECT_TRUE(waitFor([&] { return !has("news"); }));

    const std::string missing = root / "gone.gazzel";
    ASSERT_TRUE(handOver(GAZZEL_REGISTER, missing));
    platformtest::writeText(root / "broken.gazzel", "<feedloom-config><gazzel name=\"a.b\"/></feedloom-config>");
    ASSERT_TRUE(handOver(GAZZEL_REGISTER, root / "broken.gazzel"));
    EXPECT_TRUE(waitFor([&] { return boxes().size() >= 4; }));

    const std::string congratulations =
        "Inkvale Feedloom: Congratulations! The Gazzel has been successfully registered.";
    EXPECT_EQ(boxes(), (std::vector<std::string>{
        congratulations,
        "Inkvale Feedloom: Could not load " + missing,
        // The success comes first; the registration that fails says so after.
        congratulations,
        "Inkvale Feedloom: Some errors occurred while registering the Gazzel.",
    }));
    const auto shown = platform::testing::recordedDialogs();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown[0].type & platform::MB_ICONINFORMATION);
    EXPECT_EQ(app->catalogue.count(), 1);
}

TEST_F(GazzelListenerTest, WhatArrivesDuringAnUpdateIsRegisteredWhenItEnds)
{
    platformtest::writeText(root / "weather.gazzel", WEATHER);
    ASSERT_TRUE(app->catalogueLock.wait(10000)); // as the update holds it
    ASSERT_TRUE(handOver(GAZZEL_REGISTER, root / "weather.gazzel"));
    ASSERT_TRUE(waitFor([&] { return boxes().size() == 1; }));
    EXPECT_TRUE(app->catalogue.hasQueued());
    EXPECT_EQ(app->catalogue.count(), 1);
    app->catalogueLock.releaseSemaphore();
    EXPECT_TRUE(waitFor([&] { return has("weather"); }));
    EXPECT_FALSE(app->catalogue.hasQueued());
}

TEST_F(GazzelListenerTest, ASetEventWithoutAClientIsGivenUpAndLaterHandOversWork)
{
    foundation::SyncHandle event;
    event.createEvent(GAZZEL_EVENT, nullptr);
    event.setEvent();
    // The listener resets the event once it gave up waiting for a client.
    EXPECT_TRUE(waitFor([&] { return !event.wait(0); }, 120000));
    platformtest::writeText(root / "weather.gazzel", WEATHER);
    ASSERT_TRUE(handOver(GAZZEL_REGISTER, root / "weather.gazzel"));
    EXPECT_TRUE(waitFor([&] { return has("weather"); }));
}

} // namespace
} // namespace feedloom
