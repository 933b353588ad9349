// PCM sound in RIFF "WAVE" files, as the voice recorder saves and plays
// them: the format, the writer and a reader that checks every size against
// the bytes it was given.
#pragma once

#include "platform/system/Paths.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

struct WaveFormat {
    uint16_t channels = 1;
    uint32_t sampleRate = 22050;
    uint16_t bitsPerSample = 16;
    uint32_t frameBytes() const { return uint32_t(channels) * (bitsPerSample / 8u); }
};

// Where the samples lie in a file's bytes.
struct WaveLayout {
    WaveFormat format;
    size_t dataOffset = 0;
    size_t dataSize = 0; // whole frames only
};

// The 44-byte header of a PCM file followed by the samples (cut to whole
// frames).
std::vector<uint8_t> waveFileBytes(const WaveFormat& format, const uint8_t* samples, size_t size);
// Writes the file whole (a temporary file renamed over the target).
bool writeWaveFile(const PathArg& path, const WaveFormat& format, const std::vector<uint8_t>& samples);

// A PCM file of 1-8 channels, 8 or 16 bits, 1-384000 frames a second;
// nullopt for anything else. A data chunk that runs past the end keeps what
// is there.
std::optional<WaveLayout> parseWave(const uint8_t* bytes, size_t size);
// The samples of a file; nullopt when it is missing or parseWave refuses it.
std::optional<std::vector<uint8_t>> readWaveFile(const PathArg& path, WaveFormat& format);

} // namespace platform
