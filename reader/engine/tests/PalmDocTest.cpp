// PalmDOC decoding: the byte kinds one by one, malformed input stopping
// cleanly, output cut at the capacity, and round trips through the tests'
// own compressor (whose output must also give the decoded size).
#include "reader/engine/decode/PalmDoc.h"
#include "support/PalmDocWriter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using testing::palmDocCompress;

// Runs PalmDOC bytes through palmDocDecode and compares the result with text written out by hand
// or packed by the tests' compressor. This helper hands the decoder a buffer of exactly capacity
// bytes and shrinks it to the count that comes back, so a comparison covers both the bytes and
// their number. The tests with whole output also ask palmDocDecodedSize, which must agree even
// where malformed input ends the text early.
std::string decode(const std::vector<uint8_t>& in, uint32_t capacity = 4096)
{
    std::string out(capacity, '\0');
    uint32_t n = palmDocDecode(in.data(), uint32_t(in.size()), reinterpret_cast<uint8_t*>(out.data()), capacity);
    out.resize(n);
    return out;
}

struct ByteCase {
    const char* name;
    std::vector<uint8_t> in;
    std::string out;
};

TEST(PalmDocTest, DecodesEachByteKindAndStopsOnMalformedInput)
{
    // The low 14 bits of a pair are a distance of 11 bits and a length less 3. So 0x80 0x17 goes
    // back 2 and copies 7 + 3 = 10 bytes, more than exist yet: the copy has to read bytes it has
    // just written.
    const ByteCase cases[] = {
        {"plain bytes", {'a', 'b', 0x09, 0x7F}, "ab\x09\x7F"},
        {"zero byte stands for itself", {0x00, 'x'}, std::string("\0x", 2)},
        {"space pair", {0xC1}, " A"},
        {"space pair with high byte", {0xFF}, " \x7F"},
        {"literal run", {0x05, 0x80, 0x01, 0xFF, 'q', 0x00, 'z'}, std::string("\x80\x01\xFFq\0z", 6)},
        {"repeat of the last byte", {'a', 0x80, 0x0A}, "aaaaaa"},
        {"overlapping copy", {'a', 'b', 0x80, 0x17}, "abababababab"},
        {"run cut by the end", {'a', 0x04, 'b', 'c'}, "a"},
        {"pair cut by the end", {'a', 'b', 0x80}, "ab"},
        {"distance before the start", {'a', 0x80, 0x10}, "a"},
        {"distance zero", {'a', 0x80, 0x00, 'b'}, "a"},
        {"empty input", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.in), c.out);
        EXPECT_EQ(palmDocDecodedSize(c.in.data(), uint32_t(c.in.size())), c.out.size());
    }
}

TEST(PalmDocTest, OutputIsCutAtTheCapacity)
{
    const std::vector<uint8_t> in = {'a', 'b', 0x80, 0x17, 0x03, 0x81, 0x82, 0x83, 0xC1};
    const std::string whole = decode(in);
    ASSERT_EQ(whole, "abababababab\x81\x82\x83 A");
    // The whole is 12 + 3 + 2 = 17 bytes, so the cuts fall inside the pair's copy, inside the
    // literal run and between the space and its letter.
    for (uint32_t capacity = 0; capacity <= whole.size(); ++capacity) {
        SCOPED_TRACE(capacity);
        EXPECT_EQ(decode(in, capacity), whole.substr(0, capacity));
    }
}

TEST(PalmDocTest, CompressedTextsRoundTrip)
{
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::string> texts = {"", "x", "The quick brown fox jumps over the lazy dog. ", std::string(5000, ' ')};
    std::string words;
    const char* vocabulary[] = {"alpha ", "beta ", "gamma\n", "Delta ", "\x01\x02 ", "\xE9t\xE9 ", "  ", "zeta, "};
    while (words.size() < 20000)
        words += vocabulary[random() % 8];
    texts.push_back(words);
    std::string noise(6000, '\0');
    for (char& ch : noise)
        ch = char(random());
    texts.push_back(noise);
    // A match as far back as a pair can reach.
    std::string far(2047, '-');
    // The second row of digits starts at 2047, exactly 2047 bytes after the first, the largest
    // distance that fits in 11 bits.
    far = "0123456789" + far.substr(10) + "0123456789";
    texts.push_back(far);
    for (const auto& t : texts) {
        SCOPED_TRACE(t.size());
        std::vector<uint8_t> packed = palmDocCompress(t);
        EXPECT_EQ(palmDocDecodedSize(packed.data(), uint32_t(packed.size())), t.size());
        // The 16 spare bytes let surplus output show as a difference instead of being cut at the
        // capacity.
        EXPECT_EQ(decode(packed, uint32_t(t.size() + 16)), t);
    }
}

} // namespace
} // namespace engine
