// The voice recorder: a panel of three buttons (record, stop, play) over
// the top right of the page, with which a reader records their own voice
// into "ktq_record.wav" and plays it back. It takes the pointer and the
// arrow and enter keys while it is up and goes away at a click elsewhere,
// deleting the recording. One object serves the whole program.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/core/RefCounted.h"
#include "foundation/ui/Canvas.h"
#include "foundation/ui/WindowElement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace foundation {
class AppFiles;
}


namespace engine {
class PictureObject;
}

namespace platform {
class SoundDevice;
}

namespace reader {

class ReaderController;

enum RecorderState : int32_t { RECORDER_RECORDING = 0, RECORDER_IDLE = 1, RECORDER_PLAYING = 2 };

// The pictures of the common images: record, stop, play.
constexpr int32_t RECORD_PICTURE = 68;
constexpr int32_t STOP_PICTURE = 66;
constexpr int32_t PLAY_PICTURE = 67;

class VoiceRecorder final : public foundation::WindowElement {
public:
    static constexpr int32_t WIDTH = 108;
    static constexpr int32_t HEIGHT = 38;
    static constexpr int32_t BUTTON_SIDE = 32;

    // The program's recorder from here on (the last made).
    VoiceRecorder();
    ~VoiceRecorder() override;

    static VoiceRecorder* current();

    // Takes the window's controller (its canvas, files and pictures) and
    // shows the panel at the position: its top left, or with asTopLeft
    // false its top right.
    void show(ReaderController* owner, const foundation::Point& position, bool asTopLeft);
    // Stops what runs, puts the screen back and deletes the recording.
    void hide();
    // A controller that goes away takes the panel with it.
    void forget(ReaderController* owner);
    bool record();
    bool stop();
    bool play();

    bool hitTest(const foundation::Point& p) override { return shown && panel.contains(p); }
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool, const foundation::Point&) override { return true; }
    bool onPointerUp(const foundation::Point& p) override;
    bool onInput(foundation::InputEvent& event) override;
    void paint(const foundation::Rect* dirty) override;
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override
    {
        out = available;
        return out;
    }
    int32_t depth() override { return -128; }
    int32_t hitPriority() override { return -128; }

    // Where the recording is kept: the per-user temporary folder (system
    // form).
    static std::string recordingPath();

    struct Button {
        foundation::Rect rect{0, 0, 0, 0};
        foundation::RefPtr<engine::PictureObject> picture;
    };

    ReaderController* controller = nullptr;
    foundation::Canvas* canvas = nullptr;
    foundation::AppFiles* appFiles = nullptr;
    uint8_t shown = 0;
    foundation::Rect panel{0, 0, WIDTH, HEIGHT};
    std::unique_ptr<platform::SoundDevice> device;
    std::vector<Button> buttons;
    int32_t state = RECORDER_IDLE;
    foundation::OffscreenBitmap savedUnder;

private:
    // The button (0 record, 1 stop, 2 play) under the point; -1 for none.
    int32_t buttonAt(const foundation::Point& p) const;
    void closeDevice();
    // Stops what runs, takes the panel off the window and deletes the
    // recording; restoreScreen puts back what the panel covered.
    void closePanel(bool restoreScreen);
};

} // namespace reader
