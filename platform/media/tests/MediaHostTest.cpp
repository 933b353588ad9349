// The media host: which program ids make a control, and where the player's
// "URL" goes (the outside player named in the registry, else the desktop's
// opener; recorder programs write the arguments they got).
#include "platform/media/MediaHost.h"
#include "platform/media/MediaTesting.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"

#include "platform/tests/support/ProgramRecorder.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace platform;
using platformtest::recordedArguments;
using platformtest::writeRecorder;
using Lines = std::vector<std::string>;

namespace {

// Members are built in the order they are declared, so root must stay first: the paths and
// recorder programs below are made from it. The output paths likewise precede the recorders that
// take them.
class MediaHost : public ::testing::Test {
protected:
    // A failed ASSERT leaves this helper but not the test that called it.
    void setPlayer(const std::string& commandLine)
    {
        RegistryKey key;
        ASSERT_EQ(RegistryKey(RegistryHive::CurrentUser).createKey(MEDIA_PLAYER_KEY, key), 0);
        ASSERT_EQ(key.setString(std::string(MEDIA_PLAYER_VALUE), commandLine), 0);
    }

    platformtest::TempRoot root{true};
    const std::string out = root / "player.out";
    // The space in the directory name is deliberate: command lines have to quote the program,
    // which the cases below do.
    const std::string player = writeRecorder(root / "bin dir/player", out);
    const std::string desktopOut = root / "desktop.out";
    const std::string opener = writeRecorder(root / "opener/xdg-open", desktopOut);
    platformtest::PathPrefix path{root / "opener"};
    // Spaces in both the directory and the file name would split the path if it were not passed as
    // one argument.
    const std::string clip = root / "my clips/play list.wma";
};

TEST_F(MediaHost, OnlyThePlayerIdMakesAControl)
{
    std::unique_ptr<MediaControlHost> host = createMediaControlHost();
    EXPECT_FALSE(host->setProperty("URL", clip)) << "no control yet";
    EXPECT_FALSE(host->createControl(ANIMATION_PLAYER_ID, true));
    EXPECT_FALSE(host->createControl("Some.Other", false));
    EXPECT_FALSE(host->setProperty("URL", clip)) << "the failed creations made none";
    // Written in lower case, unlike AUDIO_VIDEO_PLAYER_ID, to exercise the comparison in
    // createControl.
    EXPECT_TRUE(host->createControl("inkvale.mediaplayer", false)) << "ids compare without case";
    // A control exists now, so the refusal comes from the property name alone.
    EXPECT_FALSE(host->setProperty("movie", clip));
    EXPECT_FALSE(host->createControl(ANIMATION_PLAYER_ID, true));
    // createControl assigns its result to the flag even when it is false, so the player made above
    // is gone.
    EXPECT_FALSE(host->setProperty("URL", clip)) << "a failed creation drops the control before";
}

TEST_F(MediaHost, TheRegisteredPlayerGetsThePathAsOneArgument)
{
    std::filesystem::create_directories(root / "my clips");
    std::ofstream(clip) << "x";
    const struct {
        const char* name;
        std::string commandLine;
        Lines expected;
    } cases[] = {
        {"placeholder", "\"" + player + "\" --play \"%1\" -q", {"--play", clip, "-q"}},
        {"no placeholder: the path comes last", "\"" + player + "\" -x", {"-x", clip}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPlayer(c.commandLine);
        // Removes the output of the case before, so a player that does not run cannot pass on old
        // arguments.
        std::filesystem::remove(out);
        std::unique_ptr<MediaControlHost> host = createMediaControlHost();
        ASSERT_TRUE(host->createControl(AUDIO_VIDEO_PLAYER_ID, false));
        // The property name is in lower case here and in upper case elsewhere; both must be
        // accepted.
        EXPECT_TRUE(host->setProperty("url", clip));
        EXPECT_EQ(recordedArguments(out), c.expected);
    }

    // A player that is not there starts nothing and says so.
    setPlayer("\"" + (root / "missing/player") + "\"");
    // Creating the control still succeeds, because createControl does not look at the registry.
    // The command is not empty, so setProperty returns the result of starting it and does not turn
    // to the desktop's opener.
    std::unique_ptr<MediaControlHost> host = createMediaControlHost();
    ASSERT_TRUE(host->createControl(AUDIO_VIDEO_PLAYER_ID, true));
    EXPECT_FALSE(host->setProperty("URL", clip));
}

TEST_F(MediaHost, WithoutARegisteredPlayerTheDesktopOpensTheFile)
{
    std::filesystem::create_directories(root / "my clips");
    std::ofstream(clip) << "x";
    // No setPlayer call comes before this, so the path goes to shellOpen and the recorder named
    // xdg-open writes it to desktopOut.
    std::unique_ptr<MediaControlHost> host = createMediaControlHost();
    ASSERT_TRUE(host->createControl(AUDIO_VIDEO_PLAYER_ID, false));
    EXPECT_TRUE(host->setProperty("URL", clip));
    EXPECT_EQ(recordedArguments(desktopOut), Lines{clip});

    // The counter is compared around the call because a false result alone would not show that no
    // process was started.
    const uint64_t before = platform::testing::processesStarted();
    EXPECT_FALSE(host->setProperty("URL", root / "none.wma")) << "a missing file opens nothing";
    EXPECT_EQ(platform::testing::processesStarted(), before);
}

TEST_F(MediaHost, TheFakeRecordsAndFailsWhenTold)
{
    const std::shared_ptr<platform::testing::MediaHostLog> log = platform::testing::installFakeMediaHost();
    std::unique_ptr<MediaControlHost> host = createMediaControlHost();
    // The fake accepts any program id, even the animation player's, which the real host refuses.
    EXPECT_TRUE(host->createControl(ANIMATION_PLAYER_ID, true));
    EXPECT_TRUE(host->setProperty("movie", "a.swf"));
    // The log is shared with the host made above, so the switch takes effect without making a new
    // one.
    log->failCreate = true;
    EXPECT_FALSE(host->createControl(AUDIO_VIDEO_PLAYER_ID, false));
    // failSetProperty is still false; the call fails because the failed creation cleared the
    // fake's flag. It is logged all the same, as the list below expects.
    EXPECT_FALSE(host->setProperty("URL", "b.wma"));
    EXPECT_EQ(log->calls, (Lines{"createControl Inkvale.AnimationPlayer shown", "setProperty movie a.swf",
                                 "createControl Inkvale.MediaPlayer hidden", "setProperty URL b.wma"}));
    // The slot is process-wide: left installed, the fake would be handed to later tests in the
    // same process.
    platform::testing::removeFakeMediaHost();
    EXPECT_FALSE(createMediaControlHost()->createControl(ANIMATION_PLAYER_ID, true)) << "the real host again";
}

} // namespace
