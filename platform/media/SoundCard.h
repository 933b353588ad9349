// The back ends of the sound device: the sound card and the tests'
// file-backed source. Inside platform/media only.
#pragma once

#include "platform/media/WaveFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

using SoundSink = std::function<void(const uint8_t* bytes, size_t size)>;

class SoundCard {
public:
    virtual ~SoundCard() = default;
    // The sink gets the captured bytes (on a thread of the card's) until
    // stopCapture returns.
    virtual bool startCapture(const WaveFormat& format, SoundSink sink) = 0;
    virtual void stopCapture() = 0;
    virtual bool startPlayback(const WaveFormat& format, std::shared_ptr<const std::vector<uint8_t>> samples) = 0;
    virtual void stopPlayback() = 0;
    virtual bool playbackRunning() = 0;
};

// The default capture and playback device of ALSA; null when the build
// has no ALSA.
std::unique_ptr<SoundCard> createAlsaCard();

} // namespace platform::media
