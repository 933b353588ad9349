// The sound device of the voice recorder (what the "waveaudio" device of the
// Windows multimedia interface is there): a new recording or a WAV file,
// recorded and played in the background, stopped, saved as a PCM WAV file.
// Sound goes through the sound card (ALSA, when the build found it) or,
// in tests, through a file-backed source (platform/media/MediaTesting.h).
#pragma once

#include "platform/media/WaveFile.h"
#include "platform/system/Paths.h"

#include <cstdint>
#include <memory>

namespace platform {

struct SoundDeviceState;

class SoundDevice {
public:
    explicit SoundDevice(std::unique_ptr<SoundDeviceState> state);
    // Closing stops what runs.
    ~SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;

    // Captures in the background after what was recorded before; false when
    // no sound can be captured (no card, the test source missing).
    bool record();
    // Plays from the start in the background; false when nothing can play.
    bool play();
    // Waits until capture or playback has ended; true also when nothing ran.
    bool stop();
    // The recording as a PCM WAV file, written whole; false while it runs.
    bool save(const PathArg& path);
    bool recording() const;
    bool playing() const;
    const WaveFormat& format() const;
    size_t recordedBytes() const;

private:
    std::unique_ptr<SoundDeviceState> state_;
};

// A new, empty recording (16-bit mono, 22050 frames a second); null when
// the build has no sound back end and no test source is set.
std::unique_ptr<SoundDevice> openNewRecording();
// The sound of a PCM WAV file; null when it is missing or no such file,
// or when there is no back end.
std::unique_ptr<SoundDevice> openSoundFile(const PathArg& path);

// The tone the Windows programs sound at a button: nothing here, where the
// speaker is no one's to beep.
void beep(uint32_t frequency, uint32_t milliseconds);

} // namespace platform
