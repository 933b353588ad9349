// The recording lives in the per-user temporary folder, not in the current
// directory: it is the reader's own scratch file and is deleted when the
// panel goes. A failed open or record leaves the recorder idle, so the
// next button starts afresh.
#include "reader/app/media/VoiceRecorder.h"

#include "reader/app/commands/ReaderController.h"

#include "reader/engine/PictureObject.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/LibraryDocument.h"
#include "platform/media/SoundDevice.h"
#include "platform/system/Files.h"
#include "platform/system/Paths.h"

namespace reader {

using foundation::Point;
using foundation::Rect;

namespace {

VoiceRecorder* currentRecorder = nullptr;

constexpr int32_t INPUT_HANDLER_PRIORITY = 256;
constexpr int32_t BUTTON_STEP = 35;
constexpr int32_t PANEL_MARGIN = 3;
constexpr int32_t MEDIA_CAPTION = 54;
constexpr int32_t NO_SOUND_DEVICE_TEXT = 299;

void deleteRecording()
{
    const std::string path = VoiceRecorder::recordingPath();
    if (!path.empty())
        platform::deleteFile(platform::PathArg::native(path));
}

} // namespace

VoiceRecorder::VoiceRecorder() { currentRecorder = this; }

VoiceRecorder::~VoiceRecorder()
{
    if (currentRecorder == this)
        currentRecorder = nullptr;
    if (controller)
        forget(controller);
    closeDevice();
}

VoiceRecorder* VoiceRecorder::current() { return currentRecorder; }

std::string VoiceRecorder::recordingPath()
{
    const std::optional<std::string> folder = platform::specialFolderOs(platform::SpecialFolder::Temp);
    return folder ? *folder + "/ktq_record.wav" : std::string();
}

void VoiceRecorder::show(ReaderController* owner, const Point& position, bool asTopLeft)
{
    // One panel: opened from another window it moves there.
    if (shown)
        hide();
    if (!owner || !owner->canvas)
        return;
    controller = owner;
    canvas = owner->canvas;
    appFiles = owner->appFiles;
    shown = 1;
    panel = {asTopLeft ? position.x : position.x - WIDTH, position.y, WIDTH, HEIGHT};
    buttons.clear();
    for (int32_t n : {RECORD_PICTURE, STOP_PICTURE, PLAY_PICTURE}) {
        Button b;
        if (controller->library)
            b.picture = engine::createLibraryPicture(*controller->library, n);
        buttons.push_back(std::move(b));
    }
    attach(canvas);
    paint(nullptr);
    registerInputHandler(INPUT_HANDLER_PRIORITY);
    takeCapture(false);
}

void VoiceRecorder::hide() { closePanel(true); }

void VoiceRecorder::closePanel(bool restoreScreen)
{
    if (!shown)
        return;
    shown = 0;
    // Stopped first: stopping a recording saves it, and the file is to go.
    stop();
    const bool attached = parent() != nullptr;
    if (attached) {
        releaseCapture(false);
        unregisterInputHandler();
        detach();
    }
    if (restoreScreen && attached && canvas) {
        canvas->beginDraw();
        const bool restoreFailed = canvas->restoreUnder(savedUnder, panel);
        canvas->endDraw();
        if (restoreFailed)
            canvas->invalidate(nullptr);
    }
    savedUnder.release();
    buttons.clear();
    deleteRecording();
}

void VoiceRecorder::forget(ReaderController* owner)
{
    if (owner != controller)
        return;
    // The window is going: nothing is drawn on it any more.
    closePanel(false);
    controller = nullptr;
    canvas = nullptr;
    appFiles = nullptr;
}

void VoiceRecorder::closeDevice()
{
    device.reset();
    state = RECORDER_IDLE;
}

bool VoiceRecorder::record()
{
    if (state == RECORDER_RECORDING)
        return true;
    if (state == RECORDER_PLAYING)
        stop();
    state = RECORDER_RECORDING;
    platform::beep(2000, 100);
    device = platform::openNewRecording();
    if (!device || !device->record()) {
        closeDevice();
        // Nothing would be recorded: the user is told why.
        if (controller)
            controller->messageBox(MEDIA_CAPTION, NO_SOUND_DEVICE_TEXT, MESSAGE_WARNING);
        return false;
    }
    return true;
}

bool VoiceRecorder::stop()
{
    if (state == RECORDER_IDLE)
        return true;
    if (state == RECORDER_RECORDING) {
        platform::beep(2000, 50);
        if (!device) {
            closeDevice();
            return false;
        }
        deleteRecording();
        const std::string path = recordingPath();
        const bool saved = device->stop() && !path.empty() && device->save(platform::PathArg::native(path));
        closeDevice();
        return saved;
    }
    if (device)
        device->stop();
    closeDevice();
    return true;
}

bool VoiceRecorder::play()
{
    if (state != RECORDER_IDLE)
        stop();
    state = RECORDER_PLAYING;
    const std::string path = recordingPath();
    device = path.empty() ? nullptr : platform::openSoundFile(platform::PathArg::native(path));
    if (!device || !device->play()) {
        closeDevice();
        return false;
    }
    // The state stays "playing" after the sound has ended, until the next
    // button.
    return true;
}

int32_t VoiceRecorder::buttonAt(const Point& p) const
{
    for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].picture && buttons[i].rect.contains(p))
            return int32_t(i);
    return -1;
}

bool VoiceRecorder::onPointerDown(const Point& p)
{
    if (panel.contains(p))
        return true;
    // The click goes on to what lies below.
    hide();
    return false;
}

bool VoiceRecorder::onPointerUp(const Point& p)
{
    if (!panel.contains(p))
        return true;
    switch (buttonAt(p)) {
    case 0:
        record();
        return true;
    case 1:
        stop();
        return true;
    case 2:
        play();
        return true;
    default:
        return false;
    }
}

bool VoiceRecorder::onInput(foundation::InputEvent& event)
{
    return event.code == foundation::INPUT_UP || event.code == foundation::INPUT_DOWN ||
           event.code == foundation::INPUT_ENTER;
}

void VoiceRecorder::paint(const Rect*)
{
    if (!shown || !canvas)
        return;
    canvas->beginDraw();
    canvas->saveUnder(savedUnder, panel);
    canvas->setPenColor(foundation::Color::rgb(0, 0, 0));
    canvas->setFillColor(foundation::Color::rgb(255, 255, 255));
    canvas->drawRect(panel, true);
    // A missing picture leaves its button out; the later ones move left.
    int32_t k = 0;
    for (Button& b : buttons) {
        if (!b.picture) {
            b.rect = {0, 0, 0, 0};
            continue;
        }
        b.rect = {panel.x + PANEL_MARGIN + BUTTON_STEP * k, panel.y + PANEL_MARGIN, BUTTON_SIDE, BUTTON_SIDE};
        b.picture->draw(*canvas, b.rect, &b.rect);
        ++k;
    }
    canvas->endDraw();
}

} // namespace reader
