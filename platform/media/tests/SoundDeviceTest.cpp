// The voice recorder's device over the file-backed test source (no sound
// card needed), and the WAV reader over files built here byte by byte.
#include "platform/media/MediaTesting.h"
#include "platform/media/SoundDevice.h"
#include "platform/media/WaveFile.h"

#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace platform;
using Bytes = std::vector<uint8_t>;

namespace {

// Low byte first, as the fields of a WAV file are stored: 22050 is 0x5622 and becomes 22 56. Built
// apart from the writer's byte-order helpers, so a mistake there is not repeated here.
void put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
void put32(std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); }

// The length is given apart from the body, so a case can claim more bytes than it has. No padding
// is added; a case with an odd body followed by another chunk must add the zero byte itself.
std::string chunk(const char* tag, const std::string& body, uint32_t length)
{
    std::string s(tag, 4);
    put32(s, length);
    return s + body;
}

// Makes the 16 bytes of a plain format chunk. The byte rate is derived from rate and align;
// parseWave does not check it, but the writer tests compare it.
std::string fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits)
{
    std::string s;
    put16(s, tag), put16(s, channels), put32(s, rate), put32(s, rate * align), put16(s, align), put16(s, bits);
    return s;
}

// The 4 counts the "WAVE" tag. parseWave ignores this size and works from the number of bytes it
// is given.
std::string riff(const std::string& chunks)
{
    std::string s("RIFF");
    put32(s, uint32_t(4 + chunks.size()));
    return s + "WAVE" + chunks;
}

// Has the same name as the class under test, so inside these tests the device must be written
// platform::SoundDevice.
class SoundDevice : public ::testing::Test {
protected:
    // The test source, the played bytes and the playback count are process-wide; without this a
    // later test would start with them, and its expected count would be off.
    void TearDown() override { platform::testing::clearSoundTestSource(); }
    std::string source(const std::string& bytes)
    {
        const std::string path = root / "source.raw";
        // Binary mode keeps the sample bytes as they are. The temporary stream closes at the end
        // of the statement, so the file is complete before a device reads it.
        std::ofstream(path, std::ios::binary) << bytes;
        platform::testing::setSoundTestSource(path);
        return path;
    }
    platformtest::TempRoot root{true};
};

TEST(WaveFile, TheReaderTakesPcmAndRefusesTheRest)
{
    const std::string pcm16 = fmtBody(1, 1, 22050, 2, 16);
    // Most refused cases break one rule of an otherwise good file. The block size case has two
    // 16-bit channels, so 4 bytes a frame, but states 2. The last case is 11 bytes, one below the
    // 12 that the RIFF header takes, and gives its length because it contains zero bytes. dataSize
    // is compared for accepted files only.
    const struct {
        const char* name;
        std::string file;
        bool parses;
        size_t dataSize;
    } cases[] = {
        {"mono 16-bit", riff(chunk("fmt ", pcm16, 16) + chunk("data", "abcd", 4)), true, 4},
        {"a chunk before, odd and padded", riff(chunk("LIST", "xyz", 3) + std::string(1, '\0') + chunk("fmt ", pcm16, 16) +
                                                chunk("data", "ab", 2)), true, 2},
        {"data past the end keeps whole frames", riff(chunk("fmt ", pcm16, 16) + chunk("data", "abc", 1000)), true,
         2},
        {"longer format chunk", riff(chunk("fmt ", pcm16 + std::string(2, '\0'), 18) + chunk("data", "ab", 2)), true, 2},
        {"not PCM", riff(chunk("fmt ", fmtBody(3, 1, 22050, 4, 32), 16) + chunk("data", "abcd", 4)), false, 0},
        {"24 bits", riff(chunk("fmt ", fmtBody(1, 1, 22050, 3, 24), 16) + chunk("data", "abc", 3)), false, 0},
        {"block size not the frame's", riff(chunk("fmt ", fmtBody(1, 2, 22050, 2, 16), 16) + chunk("data", "ab", 2)),
         false, 0},
        {"no channels", riff(chunk("fmt ", fmtBody(1, 0, 22050, 0, 16), 16) + chunk("data", "", 0)), false, 0},
        {"rate 0", riff(chunk("fmt ", fmtBody(1, 1, 0, 2, 16), 16) + chunk("data", "ab", 2)), false, 0},
        {"data before the format", riff(chunk("data", "ab", 2) + chunk("fmt ", pcm16, 16)), false, 0},
        {"short format", riff(chunk("fmt ", pcm16.substr(0, 12), 12) + chunk("data", "ab", 2)), false, 0},
        {"a chunk longer than the file", riff(chunk("fmt ", pcm16, 16) + chunk("LIST", "x", 0xFFFFFFF0u)), false, 0},
        {"no data chunk", riff(chunk("fmt ", pcm16, 16)), false, 0},
        {"not RIFF", "RIFX" + riff(chunk("fmt ", pcm16, 16)).substr(4), false, 0},
        {"too short", std::string("RIFF\0\0\0\0WAV", 11), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<WaveLayout> layout =
            parseWave(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size());
        // Stops the test at the first mismatch, so the cases after it are not run; the trace names
        // the one that failed.
        ASSERT_EQ(layout.has_value(), c.parses);
        if (layout) {
            EXPECT_EQ(layout->dataSize, c.dataSize);
        }
    }
}

TEST(WaveFile, TheWriterWritesTheHeaderTheReaderReads)
{
    const Bytes samples{1, 2, 3, 4, 5};
    const Bytes file = waveFileBytes(WaveFormat{}, samples.data(), samples.size());
    // Of the 5 bytes, 5 / 2 * 2 = 4 are kept. The RIFF size is then 4 for "WAVE", 24 for the
    // format chunk and 12 for the data chunk, 40 in all, the same as the writer's 36 + 4.
    const std::string expected = riff(chunk("fmt ", fmtBody(1, 1, 22050, 2, 16), 16) + chunk("data", "\1\2\3\4", 4));
    EXPECT_EQ(std::string(file.begin(), file.end()), expected) << "the odd byte is no frame";
    const std::optional<WaveLayout> layout = parseWave(file.data(), file.size());
    ASSERT_TRUE(layout);
    // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header.
    EXPECT_EQ(layout->dataOffset, 44u);
    EXPECT_EQ(layout->format.sampleRate, 22050u);
}

TEST(WaveFile, EveryByteOfTheHeaderFieldsIsWritten)
{
    // Rates and byte rates above 16 bits, so a field cut short shows.
    const struct {
        const char* name;
        WaveFormat format;
        // Written out by hand and not taken from frameBytes(), so an error in that calculation
        // shows. The byte rates are 44100 * 4 = 176400, 384000 * 16 = 6144000 and 8000.
        uint16_t align;
    } cases[] = {
        {"stereo 16-bit 44100", {2, 44100, 16}, 4},
        {"8 channels 16-bit 384000", {8, 384000, 16}, 16},
        {"mono 8-bit 8000", {1, 8000, 8}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Three whole frames, 12, 48 and 3 bytes, so the writer has nothing to cut and the sizes
        // must match exactly.
        const std::string data(c.align * 3u, '\x5A');
        const Bytes file = waveFileBytes(c.format, reinterpret_cast<const uint8_t*>(data.data()), data.size());
        const std::string expected =
            riff(chunk("fmt ", fmtBody(1, c.format.channels, c.format.sampleRate, c.align, c.format.bitsPerSample), 16) +
                 chunk("data", data, uint32_t(data.size())));
        EXPECT_EQ(std::string(file.begin(), file.end()), expected);
        const std::optional<WaveLayout> layout = parseWave(file.data(), file.size());
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->format.channels, c.format.channels);
        EXPECT_EQ(layout->format.sampleRate, c.format.sampleRate);
        EXPECT_EQ(layout->format.bitsPerSample, c.format.bitsPerSample);
        EXPECT_EQ(layout->dataSize, data.size());
    }
}

TEST_F(SoundDevice, ARecordingFromTheTestSourceIsSavedAndPlayedBack)
{
    // The explicit length is needed because of the zero bytes. Eight bytes are four 16-bit mono
    // frames, so saving drops none.
    const std::string samples("\x10\x00\x20\x00\xF0\xFF\x00\x80", 8);
    // Must come before openNewRecording, which picks the back end when the device is opened.
    source(samples);
    std::unique_ptr<platform::SoundDevice> device = openNewRecording();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->record());
    // The source delivers all its bytes inside record(), yet the device counts as recording until
    // stop() is called.
    EXPECT_TRUE(device->recording());
    EXPECT_FALSE(device->save(root / "busy.wav")) << "not while recording";
    EXPECT_TRUE(device->stop());
    EXPECT_EQ(device->recordedBytes(), samples.size());
    const std::string saved = root / "rec.wav";
    ASSERT_TRUE(device->save(saved));
    device.reset();

    WaveFormat format;
    const std::optional<Bytes> read = readWaveFile(saved, format);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), samples);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.channels, 1);

    // The source is still set, so this device also plays into the log. Its samples come from the
    // saved file, not from the source.
    std::unique_ptr<platform::SoundDevice> player = openSoundFile(saved);
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->play());
    EXPECT_TRUE(player->stop());
    // Recording does not count as a playback, so the one play() gives 1.
    EXPECT_EQ(platform::testing::soundPlaybackCount(), 1u);
    const Bytes played = platform::testing::soundPlayed();
    EXPECT_EQ(std::string(played.begin(), played.end()), samples);
}

TEST_F(SoundDevice, MissingSoundFails)
{
    // Provides a back end, so a null result below can come from the file alone.
    source("ab");
    EXPECT_FALSE(openSoundFile(root / "none.wav")) << "no file";
    std::ofstream(root / "text.wav") << "not a sound";
    EXPECT_FALSE(openSoundFile(root / "text.wav"));

    platform::testing::setSoundTestSource(root / "gone.raw");
    std::unique_ptr<platform::SoundDevice> device = openNewRecording();
    // Opening succeeds with a missing source, since the file is first looked at when capture
    // starts.
    ASSERT_TRUE(device);
    EXPECT_FALSE(device->record()) << "the source cannot be read";
    EXPECT_FALSE(device->recording());
    // Stopping after a failed record has nothing to end and still returns true.
    EXPECT_TRUE(device->stop());
}

} // namespace
