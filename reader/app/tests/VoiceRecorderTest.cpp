// The voice recorder panel on a started reader, with the platform's
// file-backed sound source in place of a sound card: its place and buttons,
// the three states, the keys it swallows, and the recording deleted when a
// click outside takes the panel away. The saved file is read back by
// python3's wave module.
#include "reader/app/commands/ReaderController.h"
#include "reader/app/media/VoiceRecorder.h"

#include "platform/DialogTesting.h"
#include "platform/media/MediaTesting.h"
#include "platform/media/SoundDevice.h"
#include "platform/system/Process.h"
#include "platform/WindowTesting.h"

#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace pt = platform::testing;
using foundation::Point;
using reader::VoiceRecorder;

class Recorder : public readerapptest::StartedReaderTest {
protected:
    void SetUp() override
    {
        openStarted({0, 0, 808, 600});
        // The view as wide as the window, from its left edge.
        controller->setBarsAllowed(false, true);
        pump();
    }
    void TearDown() override
    {
        recorder.reset();
        pt::clearSoundTestSource();
        StartedReaderTest::TearDown();
    }
    void setSource(const std::string& bytes)
    {
        std::ofstream(source, std::ios::binary) << bytes;
        pt::setSoundTestSource(source);
    }
    // A press and release on the canvas, as the window delivers them.
    void click(const Point& p)
    {
        controller->canvas->onPointerDown(p);
        controller->canvas->onPointerUp(p);
    }
    Point centre(int button) const
    {
        const foundation::Rect& r = recorder->buttons[size_t(button)].rect;
        return {r.x + r.width / 2, r.y + r.height / 2};
    }
    bool recordingExists() const { return std::filesystem::exists(VoiceRecorder::recordingPath()); }

    std::unique_ptr<VoiceRecorder> recorder = std::make_unique<VoiceRecorder>();
    const std::string source = root / "voice.raw";
    const std::string samples = std::string("\x01\x02\x03\x04\xFE\xFF\x00\x80", 8);
};

TEST_F(Recorder, ThePanelFloatsOverTheTopRightWithItsThreeButtons)
{
    ASSERT_EQ(view->bounds().x, 0);
    ASSERT_EQ(view->bounds().width, 800);
    const auto pixel = [&](int x, int y) { return platform::testing::backBuffer(shown).pixel(x, y); };
    const int32_t top = view->bounds().y;
    const uint32_t cornerBefore = pixel(650, top), insideBefore = pixel(651, top + 1);
    // Menu command 17 opens it.
    controller->runMenuCommand(17);
    ASSERT_TRUE(recorder->shown);
    EXPECT_EQ(recorder->panel, (foundation::Rect{650, view->bounds().y, 108, 38}));
    ASSERT_EQ(recorder->buttons.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(recorder->buttons[size_t(k)].rect, (foundation::Rect{653 + 35 * k, view->bounds().y + 3, 32, 32}));
    }
    EXPECT_EQ(recorder->parent(), controller->canvas);
    EXPECT_TRUE(recorder->holdsCapture());
    EXPECT_EQ(controller->canvas->inputHandlers().back().element, recorder.get());
    // Drawn: the white panel with its black outline; hidden, the page again.
    EXPECT_EQ(pixel(650, top) & 0xFFFFFF, 0x000000u);
    EXPECT_EQ(pixel(651, top + 1) & 0xFFFFFF, 0xFFFFFFu);
    recorder->hide();
    EXPECT_EQ(pixel(650, top), cornerBefore);
    EXPECT_EQ(pixel(651, top + 1), insideBefore);
}

TEST_F(Recorder, RecordStopPlayWritesAWaveFileThatPlaysBack)
{
    setSource(samples);
    ASSERT_TRUE(controller->startRecorder());
    click(centre(0));
    EXPECT_EQ(recorder->state, reader::RECORDER_RECORDING);
    click(centre(1));
    EXPECT_EQ(recorder->state, reader::RECORDER_IDLE);
    ASSERT_TRUE(recordingExists());
    EXPECT_FALSE(std::filesystem::exists("ktq_record.wav")) << "nothing in the current directory";

    // The standard library's reader takes it as 16-bit mono PCM.
    const char* script = "import sys, wave\n"
                         "w = wave.open(sys.argv[1], 'rb')\n"
                         "assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (1, 2, 22050)\n"
                         "assert w.readframes(w.getnframes()) == bytes.fromhex(sys.argv[2])\n";
    platform::Process python = platform::startProcess("python3", {"-c", script, VoiceRecorder::recordingPath(),
                                                                   "01020304feff0080"});
    ASSERT_TRUE(python.valid());
    ASSERT_EQ(python.wait(60000), 0u);
    uint32_t code = 1;
    ASSERT_TRUE(python.exitCode(code));
    EXPECT_EQ(code, 0u);

    click(centre(2));
    EXPECT_EQ(recorder->state, reader::RECORDER_PLAYING);
    const std::vector<uint8_t> played = pt::soundPlayed();
    EXPECT_EQ(std::string(played.begin(), played.end()), samples);

    // Record while playing: the playback stops, a new recording starts.
    click(centre(0));
    EXPECT_EQ(recorder->state, reader::RECORDER_RECORDING);
    ASSERT_TRUE(recorder->device);
    EXPECT_TRUE(recorder->device->recording());
    EXPECT_EQ(pt::soundPlaybackCount(), 1u);
}

TEST_F(Recorder, PlayWithoutARecordingFailsQuietly)
{
    setSource(samples);
    pt::installResponder(std::vector<pt::ScriptedAnswer>{});
    ASSERT_TRUE(controller->startRecorder());
    ASSERT_FALSE(recordingExists());
    EXPECT_FALSE(recorder->play());
    EXPECT_EQ(recorder->state, reader::RECORDER_IDLE);
    EXPECT_TRUE(pt::recordedDialogs().empty());
    EXPECT_EQ(pt::soundPlaybackCount(), 0u);
}

TEST_F(Recorder, AFailingSourceLeavesTheRecorderIdleForTheNextRecord)
{
    pt::setSoundTestSource(root / "no source.raw");
    ASSERT_TRUE(controller->startRecorder());
    pt::installResponder(std::vector<pt::ScriptedAnswer>{{platform::IDOK, {}, ""}});
    EXPECT_FALSE(recorder->record());
    EXPECT_EQ(recorder->state, reader::RECORDER_IDLE);
    EXPECT_FALSE(recorder->device);
    // The user hears of it, once.
    const std::vector<pt::RecordedDialog> said = pt::recordedDialogs();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].text, "No sound device was found to record with.");
    EXPECT_TRUE(recorder->stop());

    setSource(samples);
    EXPECT_TRUE(recorder->record());
    EXPECT_TRUE(recorder->stop());
    EXPECT_TRUE(recordingExists());
}

TEST_F(Recorder, ArrowsAndEnterAreSwallowedWhileShown)
{
    ASSERT_TRUE(controller->startRecorder());
    for (int32_t code : {foundation::INPUT_UP, foundation::INPUT_DOWN, foundation::INPUT_ENTER}) {
        foundation::InputEvent e{code, 0};
        EXPECT_TRUE(recorder->onInput(e)) << code;
    }
    for (int32_t code : {foundation::INPUT_PAGE_DOWN, foundation::INPUT_PAGE_UP, foundation::INPUT_LEFT}) {
        foundation::InputEvent e{code, 0};
        EXPECT_FALSE(recorder->onInput(e)) << code << " goes on to the page";
    }
}

TEST_F(Recorder, AClickOutsideTakesThePanelAndTheRecordingAway)
{
    setSource(samples);
    ASSERT_TRUE(controller->startRecorder());
    click(centre(0));
    click(centre(1));
    ASSERT_TRUE(recordingExists());
    // Inside the panel but beside the buttons nothing happens.
    click({recorder->panel.x + 105, recorder->panel.y + 36});
    EXPECT_TRUE(recorder->shown);

    controller->canvas->onPointerDown({100, 300});
    EXPECT_FALSE(recorder->shown);
    EXPECT_FALSE(recordingExists());
    EXPECT_EQ(recorder->parent(), nullptr);
    EXPECT_FALSE(recorder->holdsCapture());
    for (const auto& h : controller->canvas->inputHandlers())
        EXPECT_NE(h.element, recorder.get());

    // Hidden while recording: stopped, and still nothing is left behind.
    ASSERT_TRUE(controller->startRecorder());
    click(centre(0));
    recorder->hide();
    EXPECT_EQ(recorder->state, reader::RECORDER_IDLE);
    EXPECT_FALSE(recordingExists());
}

} // namespace
