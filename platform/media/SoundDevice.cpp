// The device keeps the recording in memory; the back end only moves bytes
// between it and the card. Capture appends under a lock, since the card's
// thread writes while the caller may ask for the size.
#include "platform/media/SoundDevice.h"

#include "platform/media/MediaTesting.h"
#include "platform/media/SoundCard.h"
#include "platform/system/FileHandle.h"
#include "platform/system/Files.h"

#include <mutex>
#include <optional>

namespace platform {

namespace {

// The file-backed source of the tests: capture hands over the whole file at
// once, playback copies into the played log.
struct TestSoundState {
    // Guards the three fields below, which outlive the devices that use them.
    std::mutex lock;
    std::optional<std::string> source; // system path
    std::vector<uint8_t> played;
    uint32_t playbacks = 0;
};

TestSoundState& testSound()
{
    static TestSoundState state;
    return state;
}

// Each device owns one of these with its own copy of the path; what was played goes to the shared
// state, so a test can read it after the device is gone.
class FileSoundSource final : public media::SoundCard {
public:
    explicit FileSoundSource(std::string osPath) : path_(std::move(osPath)) {}

    bool startCapture(const WaveFormat&, media::SoundSink sink) override
    {
        const PathArg path = PathArg::native(path_);
        const std::optional<uint64_t> size = fileSize(path);
        File file;
        if (!size || !isRegularFile(path) || !file.open(path, FILE_FLAG_READ | FILE_FLAG_OPEN_EXISTING, 0))
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(*size));
        // The read is skipped for an empty file, which then counts as a successful capture of 0
        // bytes. A short read fails before the sink is called, so the recording gets the whole
        // file or nothing.
        if (!bytes.empty() && file.read(bytes.data(), bytes.size()) != bytes.size())
            return false;
        sink(bytes.data(), bytes.size());
        return true;
    }
    void stopCapture() override {}
    bool startPlayback(const WaveFormat&, std::shared_ptr<const std::vector<uint8_t>> samples) override
    {
        TestSoundState& t = testSound();
        std::lock_guard<std::mutex> hold(t.lock);
        t.played = *samples;
        ++t.playbacks;
        return true;
    }
    void stopPlayback() override {}
    // Playback is over once startPlayback has returned, so SoundDevice::playing is false even
    // before stop clears its flag.
    bool playbackRunning() override { return false; }

private:
    std::string path_;
};

// The back end is chosen when a device is opened. Setting or clearing the test source later does
// not reach devices already open.
std::unique_ptr<media::SoundCard> createCard()
{
    {
        TestSoundState& t = testSound();
        std::lock_guard<std::mutex> hold(t.lock);
        if (t.source)
            return std::make_unique<FileSoundSource>(*t.source);
    }
    return media::createAlsaCard();
}

} // namespace

// The lock covers the samples pointer and the bytes behind it, which the capture sink changes. The
// two flags are touched by the device's methods and not by the sink.
struct SoundDeviceState {
    std::unique_ptr<media::SoundCard> card;
    WaveFormat format;
    mutable std::mutex lock;
    std::shared_ptr<std::vector<uint8_t>> samples = std::make_shared<std::vector<uint8_t>>();
    bool capturing = false;
    bool playbackStarted = false;
};

SoundDevice::SoundDevice(std::unique_ptr<SoundDeviceState> state) : state_(std::move(state)) {}

// The sink refers to the state by reference, so capture has to end before state_ is destroyed.
SoundDevice::~SoundDevice() { stop(); }

bool SoundDevice::record()
{
    stop();
    SoundDeviceState& s = *state_;
    // Playback holds the samples it plays; capture writes into a copy.
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // The copy keeps the earlier bytes, so capture appends: 8 bytes recorded and then 8 more
        // give 16, while a holder of the old pointer still sees 8.
        s.samples = std::make_shared<std::vector<uint8_t>>(*s.samples);
    }
    // The lock must be free here: the file-backed source calls the sink before startCapture
    // returns, and the sink takes the same lock.
    const bool started = s.card->startCapture(s.format, [&s](const uint8_t* bytes, size_t size) {
        std::lock_guard<std::mutex> hold(s.lock);
        s.samples->insert(s.samples->end(), bytes, bytes + size);
    });
    s.capturing = started;
    return started;
}

bool SoundDevice::play()
{
    stop();
    SoundDeviceState& s = *state_;
    std::shared_ptr<const std::vector<uint8_t>> samples;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // Sharing the pointer avoids copying the sound; a later record swaps in a new vector and
        // leaves this one unchanged for the card.
        samples = s.samples;
    }
    s.playbackStarted = s.card->startPlayback(s.format, samples);
    return s.playbackStarted;
}

bool SoundDevice::stop()
{
    SoundDeviceState& s = *state_;
    if (s.capturing) {
        // Called without the lock, since the card's thread may be in the sink waiting for it, and
        // bytes can arrive until this returns.
        s.card->stopCapture();
        s.capturing = false;
    }
    // The flag stays set after the sound has run out, so stopPlayback is also called for a
    // playback that ended by itself.
    if (s.playbackStarted) {
        s.card->stopPlayback();
        s.playbackStarted = false;
    }
    return true;
}

bool SoundDevice::save(const PathArg& path)
{
    // The file is written from the samples outside the lock, so a running capture could grow the
    // vector while it is being read.
    if (state_->capturing)
        return false;
    std::shared_ptr<const std::vector<uint8_t>> samples;
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        samples = state_->samples;
    }
    return writeWaveFile(path, state_->format, *samples);
}

bool SoundDevice::recording() const { return state_->capturing; }

bool SoundDevice::playing() const { return state_->playbackStarted && state_->card->playbackRunning(); }

const WaveFormat& SoundDevice::format() const { return state_->format; }

size_t SoundDevice::recordedBytes() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->samples->size();
}

std::unique_ptr<SoundDevice> openNewRecording()
{
    auto state = std::make_unique<SoundDeviceState>();
    state->card = createCard();
    if (!state->card)
        return nullptr;
    return std::make_unique<SoundDevice>(std::move(state));
}

std::unique_ptr<SoundDevice> openSoundFile(const PathArg& path)
{
    auto state = std::make_unique<SoundDeviceState>();
    // Fills state->format from the file, so a later record on this device captures in the file's
    // format, after its samples.
    std::optional<std::vector<uint8_t>> samples = readWaveFile(path, state->format);
    if (!samples)
        return nullptr;
    state->card = createCard();
    if (!state->card)
        return nullptr;
    state->samples = std::make_shared<std::vector<uint8_t>>(std::move(*samples));
    return std::make_unique<SoundDevice>(std::move(state));
}

void beep(uint32_t, uint32_t) {}

namespace testing {

void setSoundTestSource(const PathArg& path)
{
    TestSoundState& t = testSound();
    std::lock_guard<std::mutex> hold(t.lock);
    // Stores the path without opening the file; a missing one shows when record is called. The
    // played log and its count are kept until clearSoundTestSource.
    t.source = path.os();
}

void clearSoundTestSource()
{
    TestSoundState& t = testSound();
    std::lock_guard<std::mutex> hold(t.lock);
    t.source.reset();
    t.played.clear();
    t.playbacks = 0;
}

std::vector<uint8_t> soundPlayed()
{
    TestSoundState& t = testSound();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.played;
}

uint32_t soundPlaybackCount()
{
    TestSoundState& t = testSound();
    std::lock_guard<std::mutex> hold(t.lock);
    return t.playbacks;
}

} // namespace testing

} // namespace platform
