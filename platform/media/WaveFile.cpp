// Little-endian fields at the file's edge only, through the shared
// byte-order helpers.
#include "platform/media/WaveFile.h"

#include "platform/system/ByteOrder.h"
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

// The canonical 44-byte header of a PCM file.
constexpr size_t HEADER_SIZE = 44;

// Copies four characters and no terminator, so tag must have at least four.
void putTag(uint8_t* at, const char* tag) { std::memcpy(at, tag, 4); }

} // namespace

std::vector<uint8_t> waveFileBytes(const WaveFormat& format, const uint8_t* samples, size_t size)
{
    // A format with no channels or fewer than 8 bits has a frame of 0 bytes; 1 keeps the division
    // below defined.
    const uint32_t frame = format.frameBytes() ? format.frameBytes() : 1;
    // The cap leaves room for the 36 added in the RIFF size, so that sum fits 32 bits. The
    // division cuts to whole frames: 5 bytes with a 2-byte frame give 5 / 2 * 2 = 4.
    const uint32_t dataSize = uint32_t(std::min<size_t>(size, 0xFFFFFFFFu - 36) / frame * frame);
    std::vector<uint8_t> out;
    out.reserve(HEADER_SIZE + dataSize);
    out.resize(HEADER_SIZE);
    uint8_t* h = out.data();
    putTag(h, "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 header bytes plus the
    // samples.
    writeU32LE(h + 4, 36 + dataSize);
    putTag(h + 8, "WAVE");
    putTag(h + 12, "fmt ");
    writeU32LE(h + 16, 16);
    writeU16LE(h + 20, PCM_FORMAT);
    writeU16LE(h + 22, format.channels);
    writeU32LE(h + 24, format.sampleRate);
    // Bytes per second: 22050 frames of 2 bytes give 44100.
    writeU32LE(h + 28, format.sampleRate * frame);
    writeU16LE(h + 32, uint16_t(frame));
    writeU16LE(h + 34, format.bitsPerSample);
    putTag(h + 36, "data");
    writeU32LE(h + 40, dataSize);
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
    // at never passes size, so the subtraction cannot wrap; fewer than 8 bytes left cannot hold a
    // chunk header and end the search.
    while (size - at >= 8) {
        const uint8_t* chunk = bytes + at;
        const size_t length = readU32LE(chunk + 4);
        const size_t body = at + 8;
        const size_t available = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Longer format chunks are accepted; their extra bytes are skipped with the chunk.
            if (length < 16 || available < 16)
                return std::nullopt;
            const uint8_t* f = bytes + body;
            WaveFormat& w = layout.format;
            w.channels = readU16LE(f + 2);
            w.sampleRate = readU32LE(f + 4);
            w.bitsPerSample = readU16LE(f + 14);
            // Two 16-bit channels need a block size of 4. Passing these checks also means the
            // frame is at least 1 byte, which the division for the data chunk relies on.
            if (readU16LE(f) != PCM_FORMAT || w.channels < 1 || w.channels > 8 ||
                (w.bitsPerSample != 8 && w.bitsPerSample != 16) || w.sampleRate < 1 ||
                w.sampleRate > MAX_SAMPLE_RATE || readU16LE(f + 12) != w.frameBytes())
                return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The frame size is needed to cut the data, so the format chunk has to come first.
            if (!haveFormat)
                return std::nullopt;
            // With 1000 bytes claimed, 3 present and a 2-byte frame, kept is 3 and dataSize
            // becomes 2.
            const size_t kept = std::min(length, available);
            layout.dataOffset = body;
            layout.dataSize = kept / layout.format.frameBytes() * layout.format.frameBytes();
            return layout;
        }
        // Chunks are padded to an even length.
        if (length > available || available - length < (length & 1))
            return std::nullopt;
        // A 3-byte chunk at offset 12 has its body at 20, and the next chunk starts at 20 + 3 + 1
        // = 24. The test above keeps the result within size.
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> readWaveFile(const PathArg& path, WaveFormat& format)
{
    const std::optional<uint64_t> size = fileSize(path);
    // The size is bounded before the buffer is allocated, since the whole file is read into
    // memory.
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
    // Assigned after the last check, so the caller's format is unchanged when nullopt is returned.
    format = layout->format;
    return std::vector<uint8_t>(bytes.begin() + ptrdiff_t(layout->dataOffset),
                                bytes.begin() + ptrdiff_t(layout->dataOffset + layout->dataSize));
}

} // namespace platform
