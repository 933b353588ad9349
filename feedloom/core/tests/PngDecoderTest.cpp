// PNG decoding against the outside PNG library: pictures it writes (every
// colour type and depth, interlaced or not, with a background colour, the
// stream cut over many IDAT chunks) decode to what it reads back, after
// alpha is composited over the background. Streams compressed by Python's
// zlib give the three kinds of block; files built here byte by byte give
// each refusal its text, and pngcheck agrees on which files are sound.
#include "feedloom/core/PngDecoder.h"

#include "platform/tests/support/TempRoot.h"
#include "support/OutsideTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace feedloom {
namespace {

using Bytes = std::string;
using namespace std::string_literals;
using feedloomtest::have;
using feedloomtest::readFile;
using feedloomtest::run;
using feedloomtest::writeFile;

// INKVALE_TEST_HELPER_DIR must be defined as a string literal, since it is joined to the name by
// literal concatenation. The helper is run with "write" to make a picture and with "read" to dump
// its samples.
const std::string FIXTURE = INKVALE_TEST_HELPER_DIR "/feedloomcore_pngfixture";

// The outcome of one decoding. When ok is false, error says why and the image is not to be looked
// at.
struct Decoded {
    bool ok = false;
    std::string error;
    RasterImage image;
};

// Turns the decoder's exception into a value, so that a table of cases can compare texts.
// Exceptions of other types pass through and fail the test that called.
Decoded decodeFile(const std::string& path)
{
    Decoded d;
    foundation::File file(path.c_str(), foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING,
                          foundation::FILE_ATTRIBUTES_NONE);
    // This text is not one of the decoder's, so a path mistake in a test cannot be taken for a
    // refusal of the picture.
    if (!file.isOpen()) {
        d.error = "cannot open";
        return d;
    }
    PngDecoder decoder;
    try {
        decoder.readImage(file, d.image);
        // Reached only when readImage returns; a throw leaves ok false.
        d.ok = true;
    } catch (const EGraphicsException& e) {
        d.error = e.what();
    }
    return d;
}

// ---- the outside library's pictures ------------------------------------

// The palette the fixture helper writes for colour type 3.
PaletteColour fixturePalette(uint32_t i) { return PaletteColour{uint8_t(i * 131), uint8_t(255 - i), uint8_t(i * 7 + 3)}; }

struct Rgb {
    uint8_t red, green, blue;
    bool operator==(const Rgb&) const = default;
};

// Lets a failed comparison print the colours. The casts are needed because uint8_t would be
// written as a character.
std::ostream& operator<<(std::ostream& o, const Rgb& c)
{
    return o << int(c.red) << "," << int(c.green) << "," << int(c.blue);
}

// What a pixel of the library's output must become: grey levels spread
// over 0-255, palette colours, alpha weighting over black (grey) or the
// background (colour).
Rgb expectedColour(const uint8_t* samples, int colourType, int depth, Rgb background)
{
    // The division drops the fraction, and the decoder has to round the same way. Sample 200 with
    // alpha 128 over 10 gives (25600 + 1270) / 255 = 105. The sum is at most 255 * 255, so it fits
    // easily.
    auto blend = [](uint32_t s, uint32_t a, uint32_t b) { return uint8_t((s * a + b * (255 - a)) / 255); };
    switch (colourType) {
    case 0: {
        uint8_t v = samples[0];
        // A level of a shallow grey picture is spread over the full range. At depth 2 there are 4
        // levels, and level 1 gives (255 + 2) / 3 = 85 and level 2 gives (510 + 2) / 3 = 170.
        // Depth 1 gives 0 and 255, depth 4 multiples of 17.
        if (depth < 8) {
            const uint32_t levels = 1u << depth;
            v = uint8_t((255 * v + levels - 2) / (levels - 1));
        }
        return {v, v, v};
    }
    case 3: {
        const PaletteColour c = fixturePalette(samples[0]);
        return {c.red, c.green, c.blue};
    }
    // Grey with alpha is weighted over 0 and ignores the background argument, unlike colour with
    // alpha below.
    case 4: {
        const uint8_t v = blend(samples[0], samples[1], 0);
        return {v, v, v};
    }
    case 2:
        return {samples[0], samples[1], samples[2]};
    default:
        return {blend(samples[0], samples[3], background.red), blend(samples[1], samples[3], background.green),
                blend(samples[2], samples[3], background.blue)};
    }
}

// Samples per pixel in the helper's dump. Types 0 and 3 fall through to 1, because a palette pixel
// is a single index there.
int channelsOf(int colourType)
{
    return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
}

// Walks from chunk to chunk by their lengths and does not search for the type's letters, which
// could also occur inside compressed data.
int countChunks(const Bytes& png, const char* type)
{
    int n = 0;
    // Starts after the 8 signature bytes. The condition guarantees that the length and type of the
    // next chunk lie inside the file before they are read.
    for (size_t at = 8; at + 8 <= png.size();) {
        // Each byte goes through uint8_t first: where char is signed, a byte such as 0x90 would
        // otherwise widen to a negative number and spoil the higher bits.
        const uint32_t length = uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                                uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
        if (png.compare(at + 4, 4, type) == 0)
            ++n;
        // A chunk is its data plus 12 bytes: 4 of length, 4 of type and 4 of CRC. The sum is made
        // in size_t, so a large length does not wrap in 32 bits where size_t is wider.
        at += 12 + size_t(length);
    }
    return n;
}

// pngcheck's findings are not wanted in the test's output.
bool pngcheckAccepts(const std::string& path)
{
    // The exit status is the verdict. A shell that cannot find pngcheck also returns a status
    // other than 0, which would look like a rejection, so callers ask have("pngcheck") first.
    return std::system(("pngcheck -q '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

class PngDecoderTest : public ::testing::Test {
protected:
    platformtest::TempRoot root;
};

// Each picture is written by the helper, read back by it as raw samples, and decoded by
// PngDecoder; every pixel is then compared with expectedColour() of the raw samples.
TEST_F(PngDecoderTest, DecodesEveryColourTypeAndDepthAsTheOutsideLibraryReadsThem)
{
    struct Case {
        int colourType, depth;
        int expectedBits; // not interlaced; interlaced grey and palette pictures are always 8
    };
    // Depth 2 is expected as an 8-bit image, while depths 1 and 4 keep their size. Samples of 16
    // bits come down to 8, and pictures with alpha lose that channel: type 4 becomes 8 bits and
    // type 6 becomes 24.
    const Case cases[] = {
        {0, 1, 1}, {0, 2, 8}, {0, 4, 4}, {0, 8, 8}, {0, 16, 8}, {2, 8, 24},  {2, 16, 24}, {3, 1, 1},
        {3, 2, 8}, {3, 4, 4}, {3, 8, 8}, {4, 8, 8}, {4, 16, 8}, {6, 8, 24}, {6, 16, 24},
    };
    const bool pngcheck = have("pngcheck");
    int fixtures = 0;
    for (const Case& c : cases)
        for (int interlace : {0, 1})
            for (auto [width, height] : {std::pair{37, 23}, {3, 3}, {1, 1}}) {
                // The height is left out of the name because the three widths already tell the
                // sizes apart.
                const std::string name = "t" + std::to_string(c.colourType) + "d" + std::to_string(c.depth) + "i" +
                                         std::to_string(interlace) + "w" + std::to_string(width);
                SCOPED_TRACE(name);
                const std::string png = root / (name + ".png");
                std::vector<std::string> args = {"write",
                                                 png,
                                                 std::to_string(width),
                                                 std::to_string(height),
                                                 std::to_string(c.colourType),
                                                 std::to_string(c.depth),
                                                 std::to_string(interlace)};
                // Colour pictures with alpha get a background; the big ones
                // are cut into IDAT chunks of 16 bytes.
                Rgb background{0, 0, 0};
                // The 1 x 1 pictures are written without a background, so black is expected behind
                // their transparent parts.
                if (c.colourType == 6 && width > 1) {
                    if (c.depth == 16) {
                        // A 16-bit background is reduced to its high bytes: 4660 is 0x1234 and
                        // gives 0x12, 43981 is 0xABCD and gives 0xAB, 32512 is 0x7F00 and gives
                        // 0x7F.
                        args.insert(args.end(), {"bkgd", "4660", "43981", "32512"});
                        background = {0x12, 0xAB, 0x7F};
                    } else {
                        args.insert(args.end(), {"bkgd", "200", "10", "99"});
                        background = {200, 10, 99};
                    }
                }
                if (width > 3)
                    args.insert(args.end(), {"idat", "16"});
                ASSERT_TRUE(run(FIXTURE, args));
                ASSERT_TRUE(run(FIXTURE, {"read", png, png + ".raw"}));
                const Bytes raw = readFile(png + ".raw");
                // The dump is 8 bytes followed by one byte per sample, also for 16-bit pictures. A
                // 37 x 23 picture of type 6 gives 8 + 851 * 4 = 3412 bytes.
                ASSERT_EQ(raw.size(), 8 + size_t(width) * height * channelsOf(c.colourType));
                if (width > 3) {
                    // Makes sure that the "idat" argument took effect; with a single chunk the
                    // crossing from one IDAT to the next would go untested.
                    ASSERT_GT(countChunks(readFile(png), "IDAT"), 1);
                }
                if (pngcheck) {
                    EXPECT_TRUE(pngcheckAccepts(png));
                }
                ++fixtures;

                const Decoded d = decodeFile(png);
                ASSERT_TRUE(d.ok) << d.error;
                ASSERT_EQ(int(d.image.width()), width);
                ASSERT_EQ(int(d.image.height()), height);
                const bool indexed = c.colourType == 0 || c.colourType == 3 || c.colourType == 4;
                // Interlaced pictures with a palette or grey levels are expected at 8 bits
                // whatever their depth. The colour types stay at 24.
                EXPECT_EQ(d.image.bitsPerPixel(), interlace && indexed ? 8 : c.expectedBits);
                if (indexed) {
                    // The palette follows the file's depth and not the image's: a 2-bit picture
                    // held at 8 bits per pixel still has 4 colours.
                    EXPECT_EQ(d.image.colourCount(), c.depth == 16 ? 256u : 1u << c.depth);
                }
                const uint8_t* samples = reinterpret_cast<const uint8_t*>(raw.data()) + 8;
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        // Samples are stored row by row without padding, so pixel (x, y) starts at
                        // (y * width + x) times the samples per pixel.
                        const uint8_t* s = samples + size_t(y * width + x) * channelsOf(c.colourType);
                        uint8_t r, g, b;
                        // The row comes before the column here, as it does in pixelIndex() below.
                        d.image.getPixelRgb(uint32_t(y), uint32_t(x), r, g, b);
                        ASSERT_EQ((Rgb{r, g, b}), expectedColour(s, c.colourType, c.depth, background))
                            << "at " << x << "," << y;
                        // Grey and palette pixels keep their values as indexes.
                        if (c.colourType == 0 || c.colourType == 3) {
                            // For shallow grey the index is the level itself, such as 2, and the
                            // palette turns it into 170. For 16-bit grey it is the single byte
                            // that the dump holds.
                            ASSERT_EQ(d.image.pixelIndex(uint32_t(y), uint32_t(x)), s[0]) << "at " << x << "," << y;
                        }
                    }
            }
    // 15 kinds, 2 interlace modes and 3 sizes make 90, which shows that no combination was
    // skipped.
    EXPECT_EQ(fixtures, 90);
}

TEST_F(PngDecoderTest, GreyPalettesAndTheBackgroundOfTransparentPixels)
{
    // 1-bit grey: a 1-bit image with 0 and 255; 2-bit: 8 bits with 0, 85, 170, 255.
    const std::string one = root / "one.png", two = root / "two.png";
    // The arguments after the path are width, height, colour type, depth and interlace. Nine
    // pixels do not fill whole bytes at either depth: 9 bits take 2 bytes and 18 bits take 3.
    ASSERT_TRUE(run(FIXTURE, {"write", one, "9", "2", "0", "1", "0"}));
    ASSERT_TRUE(run(FIXTURE, {"write", two, "9", "2", "0", "2", "0"}));
    Decoded d1 = decodeFile(one), d2 = decodeFile(two);
    ASSERT_TRUE(d1.ok && d2.ok) << d1.error << d2.error;
    EXPECT_EQ(d1.image.bitsPerPixel(), 1);
    EXPECT_EQ(d1.image.paletteEntry(0), (PaletteColour{0, 0, 0}));
    EXPECT_EQ(d1.image.paletteEntry(1), (PaletteColour{255, 255, 255}));
    EXPECT_EQ(d2.image.bitsPerPixel(), 8);
    // The same values that expectedColour() computes for depth 2, written out so that this check
    // does not rest on its formula.
    const uint8_t levels[4] = {0, 85, 170, 255};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(d2.image.paletteEntry(i), (PaletteColour{levels[i], levels[i], levels[i]}));

    // The fixture's pixel (0, 0) of an RGBA picture has alpha 0.
    for (bool withBackground : {true, false}) {
        const std::string png = root / (withBackground ? "bg.png" : "nobg.png");
        std::vector<std::string> args = {"write", png, "4", "4", "6", "8", "0"};
        if (withBackground)
            args.insert(args.end(), {"bkgd", "10", "20", "30"});
        ASSERT_TRUE(run(FIXTURE, args));
        const Decoded d = decodeFile(png);
        ASSERT_TRUE(d.ok) << d.error;
        uint8_t r, g, b;
        d.image.getPixelRgb(0, 0, r, g, b);
        // With alpha 0 nothing of the pixel's own colour is left, so the result is exactly the
        // background, or black where the file names none.
        EXPECT_EQ((Rgb{r, g, b}), withBackground ? (Rgb{10, 20, 30}) : (Rgb{0, 0, 0}));
    }
    // Loads into an image that already holds a picture. The function reports 0 for success and 1
    // for failure, here for a file that does not exist.
    EXPECT_EQ(loadPngFile(one.c_str(), d1.image), 0);
    EXPECT_EQ(loadPngFile((root / "missing.png").c_str(), d1.image), 1);
}

// ---- files built here ---------------------------------------------------

uint32_t crc32(const Bytes& data)
{
    // The CRC-32 that PNG uses: it starts with all bits set and is inverted at the end, so empty
    // data gives 0.
    uint32_t crc = 0xFFFFFFFF;
    // The loop variable is unsigned so that bytes from 0x80 up do not set the higher bits of the
    // register through sign extension.
    for (unsigned char ch : data) {
        crc ^= ch;
        // One step per bit, lowest bit first, which is why the polynomial stands in its reflected
        // form and the register moves right.
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFF;
}

// The checksum at the end of a zlib stream: a is 1 plus the sum of the bytes, b the sum of all
// values of a, both modulo 65521. For the single byte 97 both are 98, so the result is 0x00620062.
// Empty data gives 1.
uint32_t adler32(const Bytes& data)
{
    uint32_t a = 1, b = 0;
    for (unsigned char ch : data) {
        a = (a + ch) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// Highest byte first, as PNG stores its numbers; be32(3) is 00 00 00 03. The braces build a string
// of exactly four characters, zeros included.
Bytes be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The CRC covers the type and the data but not the length. badCrc flips its lowest bit, so the
// stored value is certain to differ from the right one.
Bytes chunk(const std::string& type, const Bytes& data, bool badCrc = false)
{
    return be32(uint32_t(data.size())) + type + data + be32(crc32(type + data) ^ (badCrc ? 1u : 0u));
}

// The 13 bytes of IHDR data. The parameters do not follow the file's order: interlace comes first
// among the defaults but is the last byte written, after compression and filter.
Bytes header(uint32_t width, uint32_t height, int depth, int colourType, int interlace = 0, int compression = 0,
             int filter = 0)
{
    return be32(width) + be32(height) + Bytes{char(depth), char(colourType), char(compression), char(filter), char(interlace)};
}

const Bytes SIGNATURE = "\x89PNG\r\n\x1a\n";

// Stored blocks of at most `block` bytes.
Bytes zlibStored(const Bytes& raw, size_t block = 65535, uint32_t adlerXor = 0)
{
    // Zlib's two header bytes. Read as one number they must be a multiple of 31: 0x7801 = 30721 =
    // 31 * 991.
    Bytes z = "\x78\x01";
    size_t at = 0;
    // The loop runs at least once, so empty data still yields a final block of length 0 and not a
    // stream without blocks.
    do {
        // The length field has 16 bits, so block must lie between 1 and 65535; with 0 and data to
        // write the loop would not advance.
        const size_t n = std::min(block, raw.size() - at);
        const bool last = at + n == raw.size();
        // The lowest bit marks the last block and the next two, zero, say that it is stored. The
        // rest of the byte is padding, because the length starts on a byte boundary.
        z += char(last ? 1 : 0);
        z += char(n & 0xFF);
        z += char(n >> 8);
        // The length is repeated with its bits inverted. For 15 bytes the four bytes are 0F 00 F0
        // FF.
        z += char(~n & 0xFF);
        z += char((~n >> 8) & 0xFF);
        z += raw.substr(at, n);
        at += n;
    } while (at < raw.size());
    // A nonzero adlerXor spoils the checksum and leaves everything before it intact.
    return z + be32(adler32(raw) ^ adlerXor);
}

// Raw rows (filter byte 0) of a w x h 8-bit grey picture.
Bytes greyRows(uint32_t w, uint32_t h)
{
    // Each row has one byte more than the picture is wide. The 4 x 3 picture takes 15 bytes, with
    // filter bytes at 0, 5 and 10, and its first row holds 0, 40, 80, 120.
    Bytes raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw += '\0';
        for (uint32_t x = 0; x < w; ++x)
            raw += char(x * 40 + y * 3);
    }
    return raw;
}

// A valid 4 x 3 grey picture, with what goes between IHDR and IDAT, and
// after IDAT, replaceable.
Bytes greyPng(const Bytes& beforeIdat = "", const Bytes& afterIdat = "", const Bytes& idat = "")
{
    // An empty idat argument selects the valid chunk, so a picture without image data cannot be
    // made here; the test that needs one puts its chunks together itself.
    return SIGNATURE + chunk("IHDR", header(4, 3, 8, 0)) + beforeIdat +
           (idat.empty() ? chunk("IDAT", zlibStored(greyRows(4, 3))) : idat) + afterIdat + chunk("IEND", "");
}

// A 2-bit palette picture of 3 x 2 with a palette of n entries.
Bytes palettePng(const Bytes& beforePalette, int entries, const Bytes& afterPalette = "", bool withPalette = true)
{
    // Each row is one byte after its filter byte. 0x1B is 00 01 10 11 in bits, so the three pixels
    // are 0, 1 and 2, and the last two bits are padding.
    Bytes raw;
    for (int y = 0; y < 2; ++y)
        raw += Bytes{'\0', char(0x1B)};
    // With withPalette false, entries is ignored and a caller can pass a faulty PLTE of its own in
    // beforePalette, or none at all.
    const Bytes palette = withPalette ? chunk("PLTE", Bytes(size_t(3 * entries), '\x40')) : "";
    return SIGNATURE + chunk("IHDR", header(3, 2, 2, 3)) + beforePalette + palette + afterPalette +
           chunk("IDAT", zlibStored(raw)) + chunk("IEND", "");
}

Bytes rgbPng(const Bytes& beforeIdat)
{
    // A row is the filter byte and two pixels of 3 bytes. The picture has no palette, so
    // background and sBIT chunks are judged by the rules for colour.
    Bytes raw;
    for (int y = 0; y < 2; ++y)
        raw += Bytes{'\0', 1, 2, 3, 4, 5, 6};
    return SIGNATURE + chunk("IHDR", header(2, 2, 8, 2)) + beforeIdat + chunk("IDAT", zlibStored(raw)) +
           chunk("IEND", "");
}

// Bits least significant first, as deflate packs them.
struct BitWriter {
    Bytes bytes;
    // Bits taken in the last byte. It starts at 8, as if that byte were full, so the first put()
    // appends one before anything is written.
    int used = 8;
    void put(uint32_t value, int n)
    {
        // The lowest bit of value goes out first and takes the lowest free place. put(1, 1)
        // followed by put(2, 2) sets bits 0 and 2, which makes the byte 5.
        for (int i = 0; i < n; ++i) {
            if (used == 8) {
                bytes += '\0';
                used = 0;
            }
            if ((value >> i) & 1)
                bytes.back() = char(bytes.back() | (1 << used));
            ++used;
        }
    }
};

// A dynamic block header whose code-length code has two 1-bit codes:
// symbol `first` (code 0) and `second` (code 1), then the given codes.
Bytes dynamicStream(int codeLengthSymbol, const std::vector<std::pair<uint32_t, int>>& after)
{
    // These fields come in the order deflate fixes. The counts are stored less their minimum, so
    // the three zeros stand for the smallest header that can be written.
    BitWriter w;
    w.put(1, 1); // final
    w.put(2, 2); // dynamic
    w.put(0, 5); // 257 literal/length codes
    w.put(0, 5); // 1 distance code
    w.put(0, 4); // 4 code-length codes: 16, 17, 18, 0
    // Each code-length code's own length takes 3 bits. Symbol 0 and the chosen one get length 1;
    // the lower symbol takes code 0, so a 0 bit means a length of zero and a 1 bit the repeat
    // command.
    for (int symbol : {16, 17, 18, 0})
        w.put(symbol == codeLengthSymbol || symbol == 0 ? 1 : 0, 3);
    // A repeat is the bit 1 followed by its extra bits. Symbol 18 with 127 in 7 bits stands for 11
    // + 127 = 138 zeros; twice that is 276, more than the 257 + 1 = 258 lengths announced.
    for (auto [value, n] : after)
        w.put(value, n);
    // The zero bytes give the decoder enough input to reach the faulty command, so that the
    // refusal is about the code and not about the end of the data. No checksum follows, since
    // decoding stops before one is wanted.
    return "\x78\x01" + w.bytes + Bytes(8, '\0');
}

// Each case is a small file with one thing changed, decoded afresh. The expected text is compared
// byte for byte, so spelling, accents and trailing spaces belong to it.
TEST_F(PngDecoderTest, EachRefusalHasItsText)
{
    const Bytes rows = greyRows(4, 3);
    const Bytes idat = chunk("IDAT", zlibStored(rows));
    // The signature and the header chunk, up to the place where the image data starts.
    const Bytes idatEnd = SIGNATURE + chunk("IHDR", header(4, 3, 8, 0));
    // The image data stays that of the 4 x 3 picture whatever the header says, so these headers
    // must be refused before the rows matter.
    auto withHeader = [&](const Bytes& h) { return SIGNATURE + chunk("IHDR", h) + idat + chunk("IEND", ""); };
    auto withStream = [&](const Bytes& z) { return idatEnd + chunk("IDAT", z) + chunk("IEND", ""); };
    auto rawWith = [&](char filter) {
        Bytes r = rows;
        // Byte 5 is the filter byte of the second row, as each row takes 5 bytes. The checksum is
        // made after the change and stays right, so the filter type is the one fault.
        r[5] = filter;
        return zlibStored(r);
    };
    // The first 8 bytes are the signature; then comes a chunk length of 0x80000000, one more than
    // PNG allows. The file stops after the type, so the length has to be refused before any data
    // is read.
    const Bytes longLength = idatEnd.substr(0, 8) + Bytes("\x80\x00\x00\x00IHDR", 8);
    const Bytes noRows = zlibStored("");
    // A stored final block one byte short of the picture, and one byte over.
    const Bytes shortStream = zlibStored(rows.substr(0, rows.size() - 1));
    // The checksum covers the extra byte too, so the stream is sound in itself and only its size
    // does not fit the picture.
    const Bytes longStream = zlibStored(rows + "x");
    // The stored block is not final; an empty final stored block ends it.
    Bytes twoBlocks = zlibStored(rows);
    // Byte 2 is the block's header, right after the two zlib bytes; 0 clears the mark of the last
    // block.
    twoBlocks[2] = 0;
    // Goes in before the 4 checksum bytes. An empty block adds no data, so the checksum still
    // holds and the picture must decode.
    twoBlocks.insert(twoBlocks.size() - 4, Bytes("\x01\x00\x00\xFF\xFF", 5));
    // A non-final block, then one that still holds a byte.
    Bytes extraBlock = twoBlocks;
    // The last 9 bytes are the 5 of the empty block and the 4 of the checksum. The block now
    // announces one byte, 01 00 with FE FF as its inverse, and the next line supplies it.
    extraBlock.replace(extraBlock.size() - 9, 5, Bytes("\x01\x01\x00\xFE\xFF", 5));
    extraBlock.insert(extraBlock.size() - 4, "z");
    Bytes badNlen = zlibStored(rows);
    // Bytes 3 and 4 hold the length and 5 and 6 its inverse, so F0 becomes F1 and no longer
    // matches 0F.
    badNlen[5] = char(badNlen[5] ^ 1);
    // A chunk key may have 79 letters at most, so this is one too many; dropping the first letter
    // gives the longest valid key.
    const std::string text80(80, 'k');

    const struct {
        const char* name;
        Bytes file;
        std::string error; // "" when the picture decodes
        // Kept apart from error because the two can differ: a file with bytes after IEND, or
        // without IEND, decodes although pngcheck rejects it.
        bool sound;        // pngcheck's verdict
        bool checkWithPngcheck; // false where pngcheck does not look (stream sizes, picture limits)
    } cases[] = {
        {"plain grey", greyPng(), "", true, true},
        {"no signature", "\x89PNG\r\n\x1a\x0b" + greyPng().substr(8), "Pas de signature PNG", false, true},
        {"text before the header", SIGNATURE + chunk("tEXt", "a\0b"s) + greyPng().substr(8), "bloc IHDR manquant", false, true},
        {"second header", greyPng(chunk("IHDR", header(4, 3, 8, 0))), "Deuxième bloc IHDR", false, true},
        {"header of 12 bytes", withHeader(header(4, 3, 8, 0).substr(0, 12)), "longueur du header non valide", false, true},
        {"compression 1", withHeader(header(4, 3, 8, 0, 0, 1)), "Méthode de compression non supportée", false, true},
        {"filter method 1", withHeader(header(4, 3, 8, 0, 0, 0, 1)), "Méthode de filtrage non supportée", false, true},
        {"interlace 2", withHeader(header(4, 3, 8, 0, 2)), "Méthode de compression non supportée", false, true},
        {"depth 3", withHeader(header(4, 3, 3, 0)), "Nombre de bit non valide", false, true},
        {"RGB of 4 bits", withHeader(header(4, 3, 4, 2)), "Codage binaire non valide", false, true},
        {"palette of 16 bits", withHeader(header(4, 3, 16, 3)), "Codage binaire non valide", false, true},
        {"colour type 5", withHeader(header(4, 3, 8, 5)), "Type de couleur non reconuu", false, true},
        {"width 0", withHeader(header(0, 3, 8, 0)), "Dimensions de l'image non valides", false, true},
        {"height 0", withHeader(header(4, 0, 8, 0)), "Dimensions de l'image non valides", false, true},
        {"width 2^31", withHeader(header(0x80000000u, 3, 8, 0)), "Dimensions de l'image non valides", false, true},
        {"100000 x 100000", withHeader(header(100000, 100000, 8, 0)), "Dimensions de l'image non valides", false, false},
        {"length above 2^31", longLength, "bloc trop long", false, true},
        {"bad CRC", SIGNATURE + chunk("IHDR", header(4, 3, 8, 0), true) + idat + chunk("IEND", ""), "CRC non valide", false, true},
        {"palette in a grey picture", greyPng(chunk("PLTE", "abc")), "pas de palette dans les images en niveaux de gris", false, true},
        {"second palette", palettePng("", 4, chunk("PLTE", Bytes(12, 'a'))), "2 blocs PLTE", false, true},
        {"palette of 7 bytes", palettePng(chunk("PLTE", Bytes(7, 'a')), 4, "", false), "Palette non divisible par 3", false, true},
        {"palette of 257 entries", palettePng(chunk("PLTE", Bytes(771, 'a')), 4, "", false), "Palette trop grande", false, true},
        {"palette larger than the depth", palettePng("", 5), "Subscript out of range", false, true},
        {"image data before the palette", palettePng("", 4, "", false), "bloc IDAT avant bloc PLTE ", false, true},
        {"palette picture", palettePng("", 4), "", true, true},
        {"RGB background of 4 bytes", rgbPng(chunk("bKGD", "abcd")), "index de palette bKGD trop petit", false, true},
        {"palette background index 4", palettePng("", 4, chunk("bKGD", "\x04")), "index de palette bKGD trop grand", false, true},
        {"palette background index 3", palettePng("", 4, chunk("bKGD", "\x03")), "", true, true},
        {"empty grey background", greyPng(chunk("bKGD", "")), "chunk bKGD trop petit", false, true},
        {"gAMA after PLTE", palettePng("", 4, chunk("gAMA", be32(45455))), "Attention : le chunk gAMA ne peut se trouver avant PLTE", false, true},
        {"gAMA after IDAT", greyPng("", chunk("gAMA", be32(45455))), "Attention : le chunk gAMA ne peut se trouver avant IDAT", false, true},
        {"gAMA of 3 bytes", greyPng(chunk("gAMA", "abc")), "chunk gAMA trop petit", false, true},
        {"cHRM after PLTE", palettePng("", 4, chunk("cHRM", Bytes(32, 'a'))), "Attention : le chunk cHRM ne peut se trouver apres PLTE", false, true},
        {"cHRM after IDAT", greyPng("", chunk("cHRM", Bytes(32, 'a'))), "Attention : le chunk cHRM ne peut se trouver apres IDAT", false, true},
        {"cHRM of 31 bytes", greyPng(chunk("cHRM", Bytes(31, 'a'))), "longueur de chunk cHRM non valide", false, true},
        {"hIST before PLTE", palettePng(chunk("hIST", Bytes(8, 'a')), 4), "Attention : le chunk hIST ne doit pas se trouver avant PLTE", false, true},
        {"hIST of the wrong length", palettePng("", 4, chunk("hIST", Bytes(6, 'a'))), "longueur du chunk hIST non valide", false, true},
        {"hIST of 4 entries", palettePng("", 4, chunk("hIST", Bytes(8, 'a'))), "", true, true},
        {"sBIT after PLTE", palettePng("", 4, chunk("sBIT", "abc")), "Attention : le chunk sBIT ne peut se trouver avant les PLTE", false, true},
        {"sBIT after IDAT", greyPng("", chunk("sBIT", "\x08")), "Attention : le chunk sBIT ne peut se trouver avant les IDAT", false, true},
        {"sBIT of 2 bytes for RGB", rgbPng(chunk("sBIT", "\x08\x08")), "longueur du chunk sBIT non valide", false, true},
        {"tRNS after IDAT", greyPng("", chunk("tRNS", Bytes(2, '\0'))), "chunk tRNS avant chunks IDAT", false, true},
        {"pHYs after IDAT", greyPng("", chunk("pHYs", Bytes(9, '\0'))), "le chunk pHYS doit se trouver avant les chunks IDAT", false, true},
        {"pHYs of 8 bytes", greyPng(chunk("pHYs", Bytes(8, '\0'))), "taille de chunk pHYS non valide", false, true},
        {"pHYs unit 2", greyPng(chunk("pHYs", Bytes(8, '\0') + "\x02")), "unité non reconnue dans pHYs ", false, true},
        {"tIME of 6 bytes", greyPng(chunk("tIME", Bytes(6, '\x01'))), "taille du chunk tIME non valide", false, true},
        {"tEXt key of 80 letters", greyPng(chunk("tEXt", text80 + '\0' + "v")), "clé du chunk tEXt non reconnue", false, true},
        {"tEXt key of 79 letters", greyPng(chunk("tEXt", text80.substr(1) + '\0' + "v")), "", true, true},
        {"zTXt key of 80 letters", greyPng(chunk("zTXt", text80 + '\0' + '\0' + "x")), "clé ZEXt non reconnue", false, true},
        {"unknown critical chunk", greyPng(chunk("CRIT", "x")), "chunk non reconnu", false, true},
        {"unknown ancillary chunk", greyPng(chunk("spAm", "x")), "", true, true},
        {"text between IDAT chunks", idatEnd + chunk("IDAT", zlibStored(rows).substr(0, 9)) + chunk("tEXt", "a\0b"s) +
                                         chunk("IDAT", zlibStored(rows).substr(9)) + chunk("IEND", ""),
         "Rupture de la séquence des blocs IDAT", false, true},
        {"IDAT split in three", idatEnd + chunk("IDAT", zlibStored(rows).substr(0, 1)) + chunk("IDAT", "") +
                                    chunk("IDAT", zlibStored(rows).substr(1)) + chunk("IEND", ""),
         "", true, true},
        {"a second IDAT run", greyPng(chunk("tEXt", "a\0b"s), chunk("tEXt", "a\0b"s) + idat), "Cette image contient plusieurs segments IDAT", false, true},
        {"no image data", SIGNATURE + chunk("IHDR", header(4, 3, 8, 0)) + chunk("IEND", ""), "Pas de données image dans ce fichier", false, true},
        {"file ends inside the stream", idatEnd + chunk("IDAT", zlibStored(rows).substr(0, 9)), "Fin de fichier inattendue", false, true},
        {"file ends inside a chunk", greyPng().substr(0, 40), "Fin de fichier inattendue", false, true},
        {"bytes after IEND", greyPng() + "garbage", "", false, true},
        {"no IEND", greyPng().substr(0, greyPng().size() - 12), "", false, true},
        {"compression method 7", withStream("\x77\x01" + zlibStored(rows).substr(2)), "Méthode de compression non valide - la seule supportée est (8)", false, true},
        {"zlib check bits", withStream("\x78\x02" + zlibStored(rows).substr(2)), "flags IDAT non valides", false, true},
        {"window of 64 KB", withStream("\x88\x1C" + zlibStored(rows).substr(2)), "Taille de fenêtre de compression non valide", false, true},
        {"preset dictionary", withStream("\x78\x20" + zlibStored(rows).substr(2)), "Le Preset Dictionnary doit être 0", false, true},
        {"NLEN not the complement", withStream(badNlen), "Literal Count non valide", false, true},
        {"Adler-32 wrong", withStream(zlibStored(rows, 65535, 0x100)), "Erreur dans le flot Adler 32 Checksum ", false, true},
        {"block type 3", withStream("\x78\x01\x07" + Bytes(20, '\0')), "Type de compression non reconnu", false, true},
        {"stream one byte short", withStream(shortStream), "EOF inattendu", false, false},
        {"stream one byte long", withStream(longStream), "Données excédentaires", false, false},
        {"empty final block after the rows", withStream(twoBlocks), "", true, true},
        {"a further block with a byte", withStream(extraBlock), "Données excédentaires", false, true},
        {"stored blocks of 5 bytes", withStream(zlibStored(rows, 5)), "", true, true},
        {"filter type 5", withStream(rawWith(5)), "Méthode de filtrage non reconnue", false, true},
        {"empty stream", withStream(noRows), "EOF inattendu", false, false},
        // Code-length code {0: '0', 16: '1'}; the first length is a repeat.
        {"repeat without a length", withStream(dynamicStream(16, {{1, 1}, {0, 2}})), "code non valide", false, true},
        // {0: '0', 18: '1'}: 138 zeros twice run past 257 lengths.
        {"zeros past the lengths", withStream(dynamicStream(18, {{1, 1}, {127, 7}, {1, 1}, {127, 7}})), "Commande longueur trop grande", false, true},
    };
    const bool pngcheck = have("pngcheck");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root / "case.png";
        writeFile(path, c.file);
        const Decoded d = decodeFile(path);
        if (c.error.empty()) {
            EXPECT_TRUE(d.ok) << d.error;
        } else {
            EXPECT_FALSE(d.ok);
            EXPECT_EQ(d.error, c.error);
            RasterImage image;
            // The same refusal through the function that returns a code: the exception must come
            // out as 1 and not leave the call.
            EXPECT_EQ(loadPngFile(path.c_str(), image), 1);
        }
        if (pngcheck && c.checkWithPngcheck) {
            EXPECT_EQ(pngcheckAccepts(path), c.sound);
        }
    }
}

// Python's zlib writes the streams: stored (level 0), fixed Huffman
// (Z_FIXED) and dynamic (levels 1 and 9) blocks.
TEST_F(PngDecoderTest, StreamsOfEveryBlockKindDecode)
{
    // Python makes the streams this test needs, so without it there is nothing to check and the
    // test is skipped, not passed.
    if (!have("python3"))
        GTEST_SKIP() << "python3 is not installed";
    // A 64 x 40 RGB picture with runs and noise, rows with every filter type.
    const uint32_t w = 64, h = 40;
    Bytes raw;
    // A fixed seed gives the same noise on every run, so the compressed streams do not change with
    // it either.
    uint32_t seed = 7;
    std::vector<uint8_t> expected;
    for (uint32_t y = 0; y < h; ++y) {
        raw += '\0';
        for (uint32_t x = 0; x < w; ++x) {
            // The product overflows 32 bits, which for unsigned numbers simply keeps the low part.
            seed = seed * 1103515245 + 12345;
            // Red is a ramp, blue rises every 8 pixels, and green is flat for 20 rows and then
            // noise from bits 16 to 23 of the seed. The streams thus hold both repeats and bytes
            // that compress badly.
            const uint8_t r = uint8_t(x * 4), g = uint8_t(y < 20 ? 200 : (seed >> 16)), b = uint8_t((x / 8) * 30);
            raw += Bytes{char(r), char(g), char(b)};
            // Holds the colours without the filter bytes, so its rows are 192 bytes long where
            // those of raw take 193.
            expected.insert(expected.end(), {r, g, b});
        }
    }
    writeFile(root / "rows.raw", raw);
    const char* script = "import sys, zlib\n"
                         "data = open(sys.argv[1], 'rb').read()\n"
                         "mode = sys.argv[3]\n"
                         "if mode == 'fixed':\n"
                         "    c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_FIXED)\n"
                         "    out = c.compress(data) + c.flush()\n"
                         "else:\n"
                         "    out = zlib.compress(data, int(mode))\n"
                         "open(sys.argv[2], 'wb').write(out)\n";
    const struct {
        const char* mode;
        // The value of the two type bits in the block header: 0 stored, 1 fixed codes, 2 dynamic
        // codes.
        int blockType;
    } cases[] = {{"0", 0}, {"fixed", 1}, {"1", 2}, {"9", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string z = root / (std::string(c.mode) + ".z");
        ASSERT_TRUE(run("python3", {"-c", script, root / "rows.raw", z, c.mode}));
        const Bytes stream = readFile(z);
        ASSERT_GT(stream.size(), 3u);
        // Byte 2 is the first after the zlib header; bit 0 marks the last block and bits 1 and 2
        // hold the type. This confirms that Python wrote the kind of block the case is meant to
        // test.
        EXPECT_EQ((uint8_t(stream[2]) >> 1) & 3, c.blockType);
        const std::string path = root / (std::string(c.mode) + ".png");
        // The stream cut over IDAT chunks of 100 bytes.
        Bytes png = SIGNATURE + chunk("IHDR", header(w, h, 8, 2));
        // The cuts ignore the stream's structure and may fall inside a code or a block header, so
        // the decoder has to carry its bit position from one chunk into the next.
        for (size_t at = 0; at < stream.size(); at += 100)
            png += chunk("IDAT", stream.substr(at, 100));
        writeFile(path, png + chunk("IEND", ""));
        const Decoded d = decodeFile(path);
        ASSERT_TRUE(d.ok) << d.error;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t r, g, b;
                d.image.getPixelRgb(y, x, r, g, b);
                // Three bytes per pixel, row by row, matching the order in which expected was
                // filled.
                const uint8_t* e = &expected[3 * (y * w + x)];
                ASSERT_EQ((Rgb{r, g, b}), (Rgb{e[0], e[1], e[2]})) << x << "," << y;
            }
        if (have("pngcheck")) {
            EXPECT_TRUE(pngcheckAccepts(path));
        }
        // More rows in the stream than the picture holds: its block does not end there.
        if (c.blockType != 0) {
            // The header announces 39 rows, 39 * 193 = 7527 bytes, while the stream holds 7720.
            // When the rows are full the decoder meets more data where the end-of-block code
            // should stand. Stored blocks have no such code; their surplus is covered by the test
            // above.
            Bytes shorter = SIGNATURE + chunk("IHDR", header(w, h - 1, 8, 2)) + chunk("IDAT", stream) + chunk("IEND", "");
            writeFile(path, shorter);
            EXPECT_EQ(decodeFile(path).error, "Délimiteur de fin manquant");
        }
    }
}

} // namespace
} // namespace feedloom
