// Little-endian fields at the file's edge only: the readers and writers
// below are the one place that knows the byte order.
#include "platform/media/WaveFile.h"

#include "platform/system/FileHandle.h"
#include "platform/system/Files.h"
#include "platform/system/ReplaceWriter.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

constexpr uint16_t PCM_FORMAT = 1;
constexpr uint32_t MAX_SAMPLE_RATE = 384000;
// Sound files larger than this are not read (an hour of 16-bit stereo is
// about 600 MiB).
constexpr uint64_t MAX_WAVE_FILE = 1ull << 30;

void putU16LE(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putU32LE(std::vector<uint8_t>& out, uint32_t v)
{
    putU16LE(out, v & 0xFFFF);
    putU16LE(out, v >> 16);
}

uint16_t readU16LE(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t readU32LE(const uint8_t* p) { return uint32_t(readU16LE(p)) | (uint32_t(readU16LE(p + 2)) << 16); }

void putTag(std::vector<uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(tag[i]));
}

} // namespace

std::vector<uint8_t> waveFileBytes(const WaveFormat& format, const uint8_t* samples, size_t size)
{
    const uint32_t frame = format.frameBytes() ? format.frameBytes() : 1;
    const uint32_t dataSize = uint32_t(std::min<size_t>(size, 0xFFFFFFFFu - 36) / frame * frame);
    std::vector<uint8_t> out;
    out.reserve(44 + dataSize);
    putTag(out, "RIFF");
    putU32LE(out, 36 + dataSize);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    putU32LE(out, 16);
    putU16LE(out, PCM_FORMAT);
    putU16LE(out, format.channels);
    putU32LE(out, format.sampleRate);
    putU32LE(out, format.sampleRate * frame);
    putU16LE(out, frame);
    putU16LE(out, format.bitsPerSample);
    putTag(out, "data");
    putU32LE(out, dataSize);
    if (dataSize)
        out.insert(out.end(), samples, samples + dataSize);
    return out;
}

bool writeWaveFile(const PathArg& path, const WaveFormat& format, const std::vector<uint8_t>& samples)
{
    const std::vector<uint8_t> bytes = waveFileBytes(format, samples.data(), samples.size());
    return replaceFileContents(path, bytes.data(), bytes.size());
}

std::optional<WaveLayout> parseWave(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return std::nullopt;
    WaveLayout layout;
    bool haveFormat = false;
    size_t at = 12;
    while (size - at >= 8) {
        const uint8_t* chunk = bytes + at;
        const size_t length = readU32LE(chunk + 4);
        const size_t body = at + 8;
        const size_t available = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16 || available < 16)
                return std::nullopt;
            const uint8_t* f = bytes + body;
            WaveFormat& w = layout.format;
            w.channels = readU16LE(f + 2);
            w.sampleRate = readU32LE(f + 4);
            w.bitsPerSample = readU16LE(f + 14);
            if (readU16LE(f) != PCM_FORMAT || w.channels < 1 || w.channels > 8 ||
                (w.bitsPerSample != 8 && w.bitsPerSample != 16) || w.sampleRate < 1 ||
                w.sampleRate > MAX_SAMPLE_RATE || readU16LE(f + 12) != w.frameBytes())
                return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return std::nullopt;
            const size_t kept = std::min(length, available);
            layout.dataOffset = body;
            layout.dataSize = kept / layout.format.frameBytes() * layout.format.frameBytes();
            return layout;
        }
        // Chunks are padded to an even length.
        if (length > available || available - length < (length & 1))
            return std::nullopt;
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> readWaveFile(const PathArg& path, WaveFormat& format)
{
    const std::optional<uint64_t> size = fileSize(path);
    if (!size || *size > MAX_WAVE_FILE || !isRegularFile(path))
        return std::nullopt;
    File file;
    if (!file.open(path, FILE_FLAG_READ | FILE_FLAG_OPEN_EXISTING | FILE_FLAG_SHARE_READ, 0))
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(*size));
    if (!bytes.empty() && file.read(bytes.data(), bytes.size()) != bytes.size())
        return std::nullopt;
    const std::optional<WaveLayout> layout = parseWave(bytes.data(), bytes.size());
    if (!layout)
        return std::nullopt;
    format = layout->format;
    return std::vector<uint8_t>(bytes.begin() + ptrdiff_t(layout->dataOffset),
                                bytes.begin() + ptrdiff_t(layout->dataOffset + layout->dataSize));
}

} // namespace platform
