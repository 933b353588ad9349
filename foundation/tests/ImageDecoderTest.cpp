// GIF and BMP decoding: GIFs written by an outside image library and
// decoded by an outside GIF library as the reference (interlaced equals
// plain, transparency left alone), BMPs laid out byte by byte in every
// depth, compression and row order, the scale maps, packed grey output,
// and damaged files that must fail without reading past their bytes.
#include "foundation/image/ImageDecoder.h"

#include "platform/system/Process.h"
#include "support/ImageFiles.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef INKVALE_HAVE_GIFLIB
#include <gif_lib.h>
#endif

using namespace foundation;
using foundationtest::TestRoot;
using namespace foundationtest;

namespace {

// Decodes into an 8-bit buffer of the image size (or w x h), prefilled.
struct Decoded {
    // Starts as true, so a file that the decoder does not accept counts as failed and leaves the
    // pixels empty.
    bool failed = true;
    int32_t width = 0;
    int32_t height = 0;
    Bytes pixels;
    uint8_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A width or height of 0 stands for the picture's own. The fill value makes untouched pixels
// visible, because the pictures here use smaller palette indexes, and 8-bit output delivers those
// indexes unchanged. With skip set, transparent pixels are left as they were. The expectation
// inside is not fatal because the function returns a value.
Decoded decode8(const Bytes& file, int32_t w = 0, int32_t h = 0, uint8_t fill = 0xEE, bool skip = false)
{
    Decoded d;
    ImageDecoder dec(file.data(), file.size());
    if (!dec.isValid())
        return d;
    d.width = w ? w : dec.width();
    d.height = h ? h : dec.height();
    d.pixels.assign(size_t(d.width) * size_t(d.height), fill);
    dec.setOptions(false, true, skip);
    // A stride of 0 lets the decoder work out its own, which for 8 bits is the width without
    // padding and so fits the buffer allocated above.
    EXPECT_FALSE(dec.setOutput(d.width, d.height, 8, d.pixels.data(), 0, nullptr, nullptr));
    d.failed = dec.decode(0, 0);
    return d;
}

} // namespace

TEST(ImageDecoder, TinyGifDecodesItsCodesInOrder)
{
    Bytes gif = tinyGif({}, 4, 1, 0, FOUR_PIXELS);
    ImageDecoder dec(gif.data(), gif.size());
    ASSERT_TRUE(dec.isValid());
    EXPECT_EQ(dec.kind(), IMAGE_GIF);
    EXPECT_EQ(dec.paletteCount(), 4u);
    EXPECT_EQ(dec.transparentIndex(), -1);
    Decoded d = decode8(gif);
    ASSERT_FALSE(d.failed);
    EXPECT_EQ(d.pixels, (Bytes{0, 1, 2, 3}));

    RgbQuad quads[4];
    // The array needs room for paletteCount() entries, which is 4 here.
    dec.paletteToRgbQuads(quads);
    EXPECT_EQ(quads[2].red, 255);
    EXPECT_EQ(quads[2].blue, 0);
    EXPECT_EQ(quads[3].blue, 255);
    EXPECT_EQ(quads[3].reserved, 0);
}

TEST(ImageDecoder, GraphicControlAndPaletteMapBlocksAreFound)
{
    // The flag byte 0x01 says that a transparent index is present, and the 2 before the closing
    // zero is that index.
    const Bytes gce = {0x21, 0xF9, 4, 0x01, 0, 0, 2, 0};
    // An extension whose first sub-block is the four-letter name and whose second holds the map:
    // length 3, then 9, 8, 7, then the terminator.
    const Bytes map = {0x21, 0xFF, 4, 'K', 'T', 'Q', 'W', 3, 9, 8, 7, 0};
    Bytes gif = tinyGif(gce, 4, 1, 0, FOUR_PIXELS);
    Bytes withMap = gif;
    // Offset 25 is the first byte after the 13-byte header and the palette of 4 x 3 bytes, where
    // extension blocks may stand. The reported map offset counts from the start of the file and
    // points at the 9, past the length byte.
    withMap.insert(withMap.begin() + 25, map.begin(), map.end());
    ImageDecoder dec(withMap.data(), withMap.size());
    ASSERT_TRUE(dec.isValid());
    EXPECT_EQ(dec.transparentIndex(), 2);
    ASSERT_EQ(dec.paletteMapLength(), 3u);
    EXPECT_EQ(withMap[dec.paletteMapOffset()], 9);

    // Transparent pixels are left alone with skipTransparent, written without.
    Decoded kept = decode8(gif, 0, 0, 0xEE, true);
    EXPECT_EQ(kept.pixels, (Bytes{0, 1, 0xEE, 3}));
    Decoded written = decode8(gif, 0, 0, 0xEE, false);
    EXPECT_EQ(written.pixels, (Bytes{0, 1, 2, 3}));

    // A graphic control block without the transparency bit names none.
    Bytes opaque = tinyGif({0x21, 0xF9, 4, 0x00, 0, 0, 2, 0}, 4, 1, 0, FOUR_PIXELS);
    EXPECT_EQ(ImageDecoder(opaque.data(), opaque.size()).transparentIndex(), -1);
}

TEST(ImageDecoder, LocalPaletteReplacesTheGlobalOne)
{
    Bytes lzw = FOUR_PIXELS;
    Bytes local = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // The local palette belongs between the image descriptor and the LZW data, so it is put in
    // front of that data. In the flags 0x81 the top bit announces it and the low bits 1 give its
    // size, 2 to the power 1 + 1 = 4 entries or 12 bytes.
    lzw.insert(lzw.begin(), local.begin(), local.end());
    Bytes gif = tinyGif({}, 4, 1, 0x81, lzw);
    ImageDecoder dec(gif.data(), gif.size());
    ASSERT_TRUE(dec.isValid());
    RgbQuad quads[4];
    dec.paletteToRgbQuads(quads);
    EXPECT_EQ(quads[0].red, 10);
    EXPECT_EQ(quads[3].blue, 120);
    EXPECT_EQ(decode8(gif).pixels, (Bytes{0, 1, 2, 3}));
}

TEST(ImageDecoder, DamagedGifsFailCleanly)
{
    Bytes good = tinyGif({}, 4, 1, 0, FOUR_PIXELS);
    struct Case {
        const char* name;
        Bytes bytes;
        // An upper limit and not a prediction: a file that the parser refuses passes either way,
        // but a file that it accepts must have this set.
        bool parses;
    };
    std::vector<Case> cases;
    for (size_t n : {3, 13, 20, 26, 30, 34})
        cases.push_back({"cut", Bytes(good.begin(), good.begin() + long(n)), n >= 34});
    Bytes noTrailer = good;
    noTrailer.pop_back();
    cases.push_back({"no trailer, image found", noTrailer, true});
    Bytes badBlock = good;
    // This is the first byte after the palette, where the image descriptor begins; 0x99 introduces
    // no block that GIF knows.
    badBlock[25] = 0x99;
    cases.push_back({"unknown block", badBlock, false});
    Bytes bigPalette = good;
    // Byte 10 holds the flags of the screen: the top bit announces a global palette and the low
    // bits 7 make it 256 entries, or 768 bytes.
    bigPalette[10] = 0x87; // 256 entries that are not there
    cases.push_back({"global palette past the end", bigPalette, false});
    Bytes cutExtension = tinyGif({0x21, 0xF9, 4, 1, 0, 0, 2}, 4, 1, 0, FOUR_PIXELS);
    // The extension starts at 25, so 31 bytes leave its introducer, label, length and three of the
    // four data bytes it promises.
    cutExtension.resize(31);
    cases.push_back({"cut extension", cutExtension, false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly the bytes given, so a read past them is seen by the sanitizer.
        std::vector<uint8_t> heap(c.bytes);
        ImageDecoder dec;
        dec.parse(heap.data(), heap.size(), false);
        if (!dec.isValid())
            continue;
        EXPECT_TRUE(c.parses);
        Bytes out(64, 0);
        ASSERT_FALSE(dec.setOutput(4, 1, 8, out.data(), 0, nullptr, nullptr));
        // The result is not checked, since a cut file may or may not yield its pixels. What counts
        // is that the reads stay inside the heap copy.
        dec.decode(0, 0);
    }
}

TEST(ImageDecoder, BadLzwCodesFailTheDecode)
{
    struct Case {
        const char* name;
        Bytes lzw;
    };
    // Each stream is the minimum code size, then a length and that many bytes, then a zero. Codes
    // are 3 bits wide here and are taken from the low end. In 0x34 they are 100 (4, clear) and 110
    // (6). In 0x44 0x0A they are 4 (clear), 0, 1 and 5 (end), which leaves two of the four pixels
    // without a code.
    const Case cases[] = {
        // clear, then 6: a code past the next free one.
        {"code past the table", {2, 1, 0x34, 0}},
        // code size 0 and 12 cannot be.
        {"code size 0", {0, 1, 0x00, 0}},
        {"code size 12", {12, 1, 0x00, 0}},
        // Stops after two pixels.
        {"end code early", {2, 2, 0x44, 0x0A, 0}},
        {"no data", {2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes gif = tinyGif({}, 4, 1, 0, c.lzw);
        Decoded d = decode8(gif);
        EXPECT_TRUE(d.failed);
    }
}

TEST(ImageDecoder, HugePicturesAreRefused)
{
    Bytes gif = tinyGif({}, 4, 1, 0, FOUR_PIXELS);
    // The image descriptor follows the 13-byte header and the 4-entry palette.
    for (size_t i = 25 + 5; i < 25 + 9; ++i)
        gif[i] = 0xFF;
    // Bytes 30 to 33 are the width and height of the descriptor, now 65535 each. The size can
    // still be read from the decoder, but the picture does not count as valid.
    ImageDecoder dec(gif.data(), gif.size());
    EXPECT_EQ(dec.width(), 65535);
    EXPECT_FALSE(dec.isValid());
}

TEST(ImageDecoder, BmpDepthsAndRowOrders)
{
    // 3 x 2 pictures; rows padded to 4 bytes; bottom row first unless top-down.
    struct Case {
        const char* name;
        uint16_t bits;
        int32_t height;
        Bytes pixels;
    };
    // The plain rows describe one and the same picture, 1 2 3 over 4 5 6, so a single expectation
    // serves them. Rows of 3 pixels take 3, 2 or 1 bytes and are filled up to 4. In the 1-bit case
    // 0x40 is 0 1 0 for the bottom row and 0xA0 is 1 0 1 for the top one.
    const Case cases[] = {
        {"8 bits", 8, 2, {4, 5, 6, 0, 1, 2, 3, 0}},
        {"8 bits top-down", 8, -2, {1, 2, 3, 0, 4, 5, 6, 0}},
        {"4 bits", 4, 2, {0x45, 0x60, 0, 0, 0x12, 0x30, 0, 0}},
        {"1 bit", 1, 2, {0x40, 0, 0, 0, 0xA0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bmp = bmpFile(3, c.height, c.bits, 0, 1, greyPalette(c.bits == 1 ? 2 : 16), c.pixels);
        ImageDecoder dec(bmp.data(), bmp.size());
        ASSERT_TRUE(dec.isValid());
        EXPECT_EQ(dec.kind(), IMAGE_BMP);
        EXPECT_EQ(dec.topDown(), c.height < 0);
        Decoded d = decode8(bmp);
        ASSERT_FALSE(d.failed);
        if (c.bits == 1)
            EXPECT_EQ(d.pixels, (Bytes{1, 0, 1, 0, 1, 0}));
        else
            EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 4, 5, 6}));
    }
}

TEST(ImageDecoder, BmpTopDownAndPlanesTransparency)
{
    Bytes pixels(10 * 4, 0);
    // Each row is one pixel and three bytes of padding, and its pixel holds the row number, so a
    // wrong row order or stride shows at once.
    for (int r = 0; r < 10; ++r)
        pixels[size_t(r) * 4] = uint8_t(r);
    // The negative height marks the top row as first and is reported as a positive 10. A plane
    // count of 5 names index 3 as transparent, while the counts 0 and 1 below name none.
    Bytes bmp = bmpFile(1, -10, 8, 0, 5, greyPalette(16), pixels);
    ImageDecoder dec(bmp.data(), bmp.size());
    ASSERT_TRUE(dec.isValid());
    EXPECT_TRUE(dec.topDown());
    EXPECT_EQ(dec.height(), 10);
    EXPECT_EQ(dec.transparentIndex(), 3);
    Decoded d = decode8(bmp, 0, 0, 0xEE, true);
    EXPECT_EQ(d.pixels, (Bytes{0, 1, 2, 0xEE, 4, 5, 6, 7, 8, 9}));

    for (uint16_t planes : {0, 1}) {
        Bytes plain = bmpFile(1, -10, 8, 0, planes, greyPalette(16), pixels);
        EXPECT_EQ(ImageDecoder(plain.data(), plain.size()).transparentIndex(), -1);
    }
}

TEST(ImageDecoder, BmpRunLengthCodes)
{
    // 6 x 3, bottom-up. RLE8: row 0 (bottom) "3 x 7, literal 1 2 3"; row 1
    // jumps right by 2 and up by 1 (leaving row 1 blank); row 2 "6 x 9".
    const Bytes rle8 = {3, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 4, 9, 0, 1};
    Bytes bmp = bmpFile(6, 3, 8, 1, 1, greyPalette(16), rle8);
    // The buffer is filled with 0xEE beforehand, yet pixels that no code covers are expected as 0.
    // So the decoder itself writes the blank parts left by a delta, an early line end or the end
    // code.
    Decoded d = decode8(bmp);
    ASSERT_FALSE(d.failed);
    // The delta lands at x 2 of row 2 (file order), where the 4 x 9 run goes.
    EXPECT_EQ(d.pixels, (Bytes{0, 0, 9, 9, 9, 9, /**/ 0, 0, 0, 0, 0, 0, /**/ 7, 7, 7, 1, 2, 3}));

    // RLE4: the two nibbles alternate; a literal of 3 pixels is 2 bytes.
    const Bytes rle4 = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
    Bytes bmp4 = bmpFile(6, -2, 4, 2, 1, greyPalette(16), rle4);
    Decoded d4 = decode8(bmp4);
    ASSERT_FALSE(d4.failed);
    EXPECT_EQ(d4.pixels, (Bytes{1, 2, 1, 2, 1, 0, /**/ 3, 4, 5, 0, 0, 0}));

    // Writers pad each row to the stride: what a run or literal puts past
    // the row end is cut off, in both codings.
    struct Clipped {
        // The pictures are 3 wide and stored top-down. What goes past the row is dropped and does
        // not run on into the next row, but its bytes must still be consumed: in the RLE8 literal,
        // all five pixels and the pad byte are passed over, or the 4 would be taken for the next
        // code. The RLE4 literal likewise uses up three bytes and a pad for six pixels, of which
        // 4, 5 and 6 stay.
        const char* name;
        uint16_t bits;
        uint32_t compression;
        Bytes codes;
        Bytes pixels;
    } clipped[] = {
        {"RLE8 run", 8, 1, {5, 4, 0, 0, 1, 2, 0, 1}, {4, 4, 4, /**/ 2, 0, 0}},
        {"RLE8 literal", 8, 1, {0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 0, 3, 6, 7, 8, 0, 0, 1}, {1, 2, 3, /**/ 6, 7, 8}},
        {"RLE8 run after a full row", 8, 1, {3, 1, 2, 9, 0, 0, 3, 2, 0, 1}, {1, 1, 1, /**/ 2, 2, 2}},
        {"RLE4 run", 4, 2, {7, 0x12, 0, 0, 3, 0x33, 0, 1}, {1, 2, 1, /**/ 3, 3, 3}},
        {"RLE4 literal", 4, 2, {0, 6, 0x45, 0x67, 0x89, 0, 0, 0, 2, 0x11, 0, 1}, {4, 5, 6, /**/ 1, 1, 0}},
    };
    for (const Clipped& c : clipped) {
        SCOPED_TRACE(c.name);
        Bytes file = bmpFile(3, -2, c.bits, c.compression, 1, greyPalette(16), c.codes);
        Decoded clip = decode8(file);
        EXPECT_FALSE(clip.failed);
        EXPECT_EQ(clip.pixels, c.pixels);
    }

    // A run of the transparent index is not written when skipping.
    const Bytes runs = {2, 3, 4, 1, 0, 1};
    Bytes transparent = bmpFile(6, -1, 8, 1, 5, greyPalette(16), runs);
    // The codes are two pixels of index 3, which plane count 5 makes transparent, four of index 1,
    // and the end.
    Decoded t = decode8(transparent, 0, 0, 0xEE, true);
    EXPECT_EQ(t.pixels, (Bytes{0xEE, 0xEE, 1, 1, 1, 1}));
}

TEST(ImageDecoder, DamagedBmpsFailCleanly)
{
    const Bytes rowBytes = {1, 2, 3, 0, 4, 5, 6, 0};
    Bytes good = bmpFile(3, 2, 8, 0, 1, greyPalette(4), rowBytes);
    struct Case {
        const char* name;
        Bytes bytes;
        // Whether the headers pass. Unlike in the GIF test this must match exactly, and a file
        // that passes must then fail in decode.
        bool valid;
    };
    std::vector<Case> cases;
    // The file header has 14 bytes and the info header 40, so 53 is one byte short of both.
    cases.push_back({"short header", Bytes(good.begin(), good.begin() + 53), false});
    Bytes rows = good;
    // The headers and the palette are whole, so the shortage comes to light only when the last row
    // is read.
    rows.resize(rows.size() - 2);
    cases.push_back({"rows cut", rows, true});
    Bytes offset = good;
    put32(offset, 10, 5000);
    cases.push_back({"pixel offset past the end", offset, false});
    Bytes palette = good;
    // Offset 46 is the number of colours used; 200 entries would need 800 bytes after the headers.
    put32(palette, 46, 200);
    cases.push_back({"palette past the end", palette, false});
    Bytes bits = good;
    put16(bits, 28, 24);
    cases.push_back({"24 bits", bits, false});
    Bytes comp = good;
    put32(comp, 30, 3);
    cases.push_back({"bit fields", comp, false});
    Bytes header = good;
    // Offset 14 is the length of the info header. The value lies close to the signed 32-bit limit:
    // the 14 bytes of the file header can still be added, but not the 16 bytes of the palette as
    // well.
    put32(header, 14, 0x7FFFFFF0);
    cases.push_back({"info header past the end", header, false});
    cases.push_back({"clipped run, then a literal past the data",
                     bmpFile(3, 2, 8, 1, 1, greyPalette(4), {4, 1, 0, 0, 0, 4, 1, 2}), true});
    cases.push_back({"literal past the data", bmpFile(3, 1, 8, 1, 1, greyPalette(4), {0, 3, 1}), true});
    // The delta moves 9 to the right in a row of 3 pixels.
    cases.push_back({"delta past the row", bmpFile(3, 1, 8, 1, 1, greyPalette(4), {0, 2, 9, 0}), true});
    // One full row is followed by neither a second one nor an end code.
    cases.push_back({"runs end early", bmpFile(3, 2, 8, 1, 1, greyPalette(4), {3, 1}), true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> heap(c.bytes);
        ImageDecoder dec(heap.data(), heap.size());
        EXPECT_EQ(dec.isValid(), c.valid);
        if (!dec.isValid())
            continue;
        Bytes out(size_t(dec.width()) * size_t(dec.height()), 0);
        ASSERT_FALSE(dec.setOutput(dec.width(), dec.height(), 8, out.data(), 0, nullptr, nullptr));
        EXPECT_TRUE(dec.decode(0, 0));
    }
}

TEST(ImageDecoder, ScaleMapsKeepEvenlySpreadRowsAndColumns)
{
    ImageDecoder dec;
    // The arguments are target and source width, then target and source height. The map can only
    // keep or drop, so a target of 100 from a source of 80 is refused, and so is a source width of
    // 0.
    EXPECT_TRUE(dec.setScale(100, 80, 50, 60)); // source narrower than the target
    EXPECT_TRUE(dec.setScale(10, 0, 10, 10));
    EXPECT_FALSE(dec.setScale(4, 10, 4, 10));

    // 10 x 10 picture whose pixel is its row * 10 + column; shrunk to 4 x 4
    // it keeps rows and columns 1, 3, 6 and 8.
    Bytes pixels;
    // Rows are stored bottom first, so the loop runs down from 9. The two zero bytes pad each row
    // of 10 to 12.
    for (int r = 9; r >= 0; --r) {
        for (int col = 0; col < 10; ++col)
            pixels.push_back(uint8_t(r * 10 + col));
        pixels.push_back(0);
        pixels.push_back(0);
    }
    // The pixel values run to 99, so the palette has 100 entries; their colours do not matter for
    // 8-bit output.
    std::vector<RgbQuad> palette(100);
    Bytes bmp = bmpFile(10, 10, 8, 0, 1, palette, pixels);
    ImageDecoder shrink(bmp.data(), bmp.size());
    ASSERT_TRUE(shrink.isValid());
    ASSERT_FALSE(shrink.setScale(4, 10, 4, 10));
    Bytes out(16, 0xEE);
    // The output has the size of the scaled picture and not that of the source.
    ASSERT_FALSE(shrink.setOutput(4, 4, 8, out.data(), 0, nullptr, nullptr));
    ASSERT_FALSE(shrink.decode(0, 0));
    // These are the middles of four equal steps of 2.5, rounded down: 1.25, 3.75, 6.25 and 8.75.
    // The pixel at row 1, column 2 of the result is therefore 3 * 10 + 6 = 36.
    const int kept[4] = {1, 3, 6, 8};
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(out[size_t(r * 4 + col)], kept[r] * 10 + kept[col]) << r << "," << col;
}

TEST(ImageDecoder, OffsetsAndTheClipWindowCutTheImage)
{
    Bytes bmp = bmpFile(3, -2, 8, 0, 1, greyPalette(16), {1, 2, 3, 0, 4, 5, 6, 0});
    struct Case {
        const char* name;
        int32_t x, y;
        // Left, top, right and bottom, with right and bottom outside the window.
        int32_t clip[4];
        Bytes expected; // 4 x 3 output
    };
    // At -1, -1 the picture's pixel (1, 1), which is 5, lands in the corner. The window {1, 1, 3,
    // 2} lets through columns 1 and 2 of row 1, which hold 5 and 6. A window with equal left and
    // right writes nothing, and that is still a success.
    const Case cases[] = {
        {"at 1,1", 1, 1, {0, 0, 0x7FFF, 0x7FFF}, {0, 0, 0, 0, 0, 1, 2, 3, 0, 4, 5, 6}},
        {"negative offset", -1, -1, {0, 0, 0x7FFF, 0x7FFF}, {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"clip window", 0, 0, {1, 1, 3, 2}, {0, 0, 0, 0, 0, 5, 6, 0, 0, 0, 0, 0}},
        {"empty window", 0, 0, {2, 0, 2, 3}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDecoder dec(bmp.data(), bmp.size());
        Bytes out(12, 0);
        ASSERT_FALSE(dec.setOutput(4, 3, 8, out.data(), 0, nullptr, nullptr));
        dec.setClipWindow(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        EXPECT_FALSE(dec.decode(c.x, c.y));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ImageDecoder, PackedGreyOutputAndStrides)
{
    ImageDecoder none;
    // Depths other than the packed ones are refused, here 3 bits.
    EXPECT_TRUE(none.setOutput(9, 1, 3, nullptr, 0, nullptr, nullptr));
    struct StrideCase {
        int32_t bits;
        int32_t width;
        uint32_t stride;
    };
    uint8_t dummy[8];
    // The stride is the row's bits rounded up to whole bytes, without the padding to 4 that BMP
    // rows have: 9 pixels of 1 bit take 2 bytes, and 5 pixels of 2 bits are 10 bits and take 2 as
    // well.
    for (StrideCase s : {StrideCase{1, 9, 2}, {1, 8, 1}, {2, 5, 2}, {4, 3, 2}, {4, 4, 2}, {8, 3, 3}}) {
        ImageDecoder d;
        EXPECT_FALSE(d.setOutput(s.width, 1, s.bits, dummy, 0, nullptr, nullptr));
        EXPECT_EQ(d.outputStride(), s.stride) << s.bits << " bits, width " << s.width;
    }

    // White, black, mid grey (r + 2g + b = 512) and red.
    std::vector<RgbQuad> palette = {{255, 255, 255, 0}, {0, 0, 0, 0}, {128, 128, 128, 0}, {0, 0, 255, 0}};
    Bytes bmp = bmpFile(4, -1, 8, 0, 1, palette, {0, 1, 2, 3});
    struct Case {
        int32_t bits;
        int32_t x;
        Bytes expected;
    };
    // The sum r + 2g + b runs from 0 to 1020, and the levels fit dividing it by 512, 256 or 64 for
    // 1, 2 or 4 bits. Mid grey, 512, gives 1, 2 and 8; red, 255, gives 0, 0 and 3. With 4 bits and
    // x 1 the picture begins in the low half of the first byte and ends in the high half of the
    // third.
    const Case cases[] = {
        // 1 bit: white 1, black 0; x 2 keeps the buffer's first two bits.
        {1, 0, {0xA0 | 0x0F}},
        {1, 2, {0xC0 | 0x28 | 0x03}},
        {2, 0, {0xC0 | 0x08 | 0x00, 0xFF}},
        {4, 1, {0xFF, 0x08, 0x3F, 0xFF}}, // white 15, black 0, grey 8, red 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        ImageDecoder dec(bmp.data(), bmp.size());
        // The buffer starts with its bits set, so black pixels must clear theirs and the
        // neighbours sharing a byte must survive.
        Bytes out(c.expected.size(), 0xFF);
        // At x 0 the high half starts clear instead, so the white and grey pixels have to set
        // their bits while the low half must stay as it is.
        if (c.bits == 1)
            out[0] = uint8_t(c.x ? 0xFF : 0x0F);
        ASSERT_FALSE(dec.setOutput(8, 1, c.bits, out.data(), 0, nullptr, nullptr));
        ASSERT_FALSE(dec.decode(c.x, 0));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ImageDecoder, RowCallbackSeesEveryRowBeforeTheBuffer)
{
    Bytes bmp = bmpFile(2, 3, 8, 0, 1, greyPalette(16), {5, 6, 0, 0, 3, 4, 0, 0, 1, 2, 0, 0});
    struct Seen {
        std::vector<int32_t> rows;
        Bytes bytes;
        bool greyMap = false;
    } seen;
    // The lambda captures nothing, so that it can be passed as a plain function pointer; its state
    // comes in through the user argument.
    auto cb = [](void* user, const uint8_t* row, uint32_t n, int32_t outRow, const uint8_t* greyMap) {
        auto* s = static_cast<Seen*>(user);
        s->rows.push_back(outRow);
        s->bytes.insert(s->bytes.end(), row, row + n);
        s->greyMap |= greyMap != nullptr;
    };
    ImageDecoder dec(bmp.data(), bmp.size());
    ASSERT_FALSE(dec.setOutput(2, 3, 8, nullptr, 0, cb, &seen));
    ASSERT_FALSE(dec.decode(0, 0));
    // Rows arrive in file order, bottom first, but are numbered from the top. The byte count
    // leaves out the two padding bytes, and at 8 bits no grey map is passed. The missing buffer is
    // allowed because a callback takes the rows.
    EXPECT_EQ(seen.rows, (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(seen.bytes, (Bytes{5, 6, 3, 4, 1, 2}));
    EXPECT_FALSE(seen.greyMap);

    // Clearing the output makes decoding fail: there is nowhere to write.
    ASSERT_FALSE(dec.setOutput(0, 0, 8, nullptr, 0, nullptr, nullptr));
    EXPECT_TRUE(dec.decode(0, 0));
}

// --- Outside libraries as the reference ---

namespace {

// Runs the script with the given arguments, which it sees from sys.argv[1] on, and waits for it
// without a time limit. An interpreter that cannot be started gives false just like a script that
// ends with an error, so the check for the image library turns either into a skipped test.
bool runPython(const std::string& script, std::vector<std::string> args)
{
    // The system's interpreter, where the distribution's image library lives.
    const char* python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    args.insert(args.begin(), {"-c", script});
    platform::Process p = platform::startProcessOs(python, args);
    if (!p.valid())
        return false;
    p.wait(platform::INFINITE);
    // Starts as a failure, so success needs both a readable exit code and the value 0 in it.
    uint32_t code = 1;
    return p.exitCode(code) && code == 0;
}

bool havePillow()
{
    // A static local, so the interpreter is started for this question once and later tests reuse
    // the answer.
    static const bool have = runPython("import PIL.Image", {});
    return have;
}

Bytes fileBytes(const std::string& path)
{
    std::string s = foundationtest::readBytes(path);
    return Bytes(s.begin(), s.end());
}

// The palette indexes the reference reader wrote, separated by blanks.
Bytes pixelList(const std::string& path)
{
    const std::string text = foundationtest::readBytes(path);
    Bytes pixels;
    // stoi reads the number at the front and stops at the blank, after which the search moves past
    // that blank. For "12 7" the position goes 0, 3 and then to the end. An empty text gives no
    // pixels.
    for (size_t pos = 0; pos < text.size();) {
        pixels.push_back(uint8_t(std::stoi(text.substr(pos))));
        pos = text.find(' ', pos);
        pos = pos == std::string::npos ? text.size() : pos + 1;
    }
    return pixels;
}

#ifdef INKVALE_HAVE_GIFLIB
// The -1 means no transparent index, as it does in the decoder's own answer, so the two can be
// compared directly.
struct GifReference {
    int32_t width = 0, height = 0;
    int32_t transparent = -1;
    Bytes pixels; // rows top to bottom
};

bool readWithGiflib(const std::string& path, GifReference& ref)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif)
        return false;
    // Reads the whole file into memory; the first picture is the one compared. A failure here does
    // not return at once, because the file still has to be closed below.
    bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1;
    if (ok) {
        const SavedImage& image = gif->SavedImages[0];
        ref.width = image.ImageDesc.Width;
        ref.height = image.ImageDesc.Height;
        // The slurped raster is already in top-to-bottom row order.
        ref.pixels.assign(image.RasterBits, image.RasterBits + size_t(ref.width) * size_t(ref.height));
        GraphicsControlBlock gcb;
        // Without a graphic control block for the first picture the call fails and the -1 stays.
        if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK)
            ref.transparent = gcb.TransparentColor;
    }
    // Closing frees the saved pictures, so the pixels have been copied into the reference before
    // this.
    DGifCloseFile(gif, &error);
    return ok;
}
#endif

// The seed is fixed so that repeated runs work on the same pictures. Plain, interlaced and
// transparent are saved from one image, which lets the test compare them with each other.
// Optimising is off because it may renumber the palette, and the comparison is by index. The sizes
// reach from 19 x 17 with 4 colours to 300 x 200 with 256.
const char* const WRITE_GIFS = R"(
import sys, random
from PIL import Image
d = sys.argv[1]
random.seed(7)
def picture(w, h, colours):
    im = Image.new('P', (w, h))
    im.putpalette([random.randrange(256) for _ in range(colours * 3)])
    im.putdata([(x * 7 + y * 13 + random.randrange(5)) % colours for y in range(h) for x in range(w)])
    return im
a = picture(61, 43, 200)
a.save(d + '/plain.gif', interlace=False, optimize=False)
a.save(d + '/interlaced.gif', interlace=True, optimize=False)
a.save(d + '/transparent.gif', interlace=False, optimize=False, transparency=5)
b = picture(300, 200, 256)
b.save(d + '/large.gif', interlace=True, optimize=False)
c = picture(19, 17, 4)
c.save(d + '/few.gif', interlace=True, optimize=False)
)";

} // namespace

TEST(ImageDecoderReference, GifsMatchTheOutsideDecoder)
{
#ifndef INKVALE_HAVE_GIFLIB
    GTEST_SKIP() << "built without the outside GIF library";
#else
    if (!havePillow())
        GTEST_SKIP() << "python3 with PIL is not installed";
    TestRoot root;
    ASSERT_TRUE(runPython(WRITE_GIFS, {root.path()}));
    for (const char* name : {"plain", "interlaced", "large", "few", "transparent"}) {
        SCOPED_TRACE(name);
        const std::string path = root / (std::string(name) + ".gif");
        GifReference ref;
        ASSERT_TRUE(readWithGiflib(path, ref));
        Bytes file = fileBytes(path);
        ImageDecoder dec(file.data(), file.size());
        ASSERT_TRUE(dec.isValid());
        EXPECT_EQ(dec.width(), ref.width);
        EXPECT_EQ(dec.height(), ref.height);
        EXPECT_EQ(dec.transparentIndex(), ref.transparent);
        // Transparent pixels are written here, because the reference holds the plain indexes, the
        // transparent one included.
        Decoded d = decode8(file, 0, 0, 0xEE, false);
        ASSERT_FALSE(d.failed);
        EXPECT_EQ(d.pixels, ref.pixels);

        // Progressive filling ends in the same picture.
        Bytes progressive(ref.pixels.size(), 0);
        // The first option turns on progressive filling. The same decoder is used again with a
        // buffer of its own.
        dec.setOptions(true, true, false);
        ASSERT_FALSE(dec.setOutput(ref.width, ref.height, 8, progressive.data(), 0, nullptr, nullptr));
        ASSERT_FALSE(dec.decode(0, 0));
        EXPECT_EQ(progressive, ref.pixels);
    }

    Bytes plain = fileBytes(root / "plain.gif");
    Bytes interlaced = fileBytes(root / "interlaced.gif");
    EXPECT_FALSE(ImageDecoder(plain.data(), plain.size()).interlaced());
    EXPECT_TRUE(ImageDecoder(interlaced.data(), interlaced.size()).interlaced());
    EXPECT_EQ(decode8(plain).pixels, decode8(interlaced).pixels);

    // Skipping transparency leaves exactly the transparent pixels alone.
    GifReference ref;
    ASSERT_TRUE(readWithGiflib(root / "transparent.gif", ref));
    // With -1 no pixel could equal the transparent index and the loop below would prove nothing.
    // The count of skipped pixels guards against the same for an index that does not occur.
    ASSERT_GE(ref.transparent, 0);
    Bytes file = fileBytes(root / "transparent.gif");
    Decoded d = decode8(file, 0, 0, 0xEE, true);
    ASSERT_FALSE(d.failed);
    size_t skipped = 0;
    for (size_t i = 0; i < ref.pixels.size(); ++i) {
        if (ref.pixels[i] == ref.transparent) {
            ++skipped;
            // The picture has 200 colours, so 0xEE, which is 238, cannot be one of its indexes and
            // must be the fill left in place.
            EXPECT_EQ(d.pixels[i], 0xEE) << i;
        } else {
            EXPECT_EQ(d.pixels[i], ref.pixels[i]) << i;
        }
    }
    EXPECT_GT(skipped, 0u);
#endif
}

namespace {

// The indexes stay below 12, so a run of value v in RLE8 becomes a run of the byte v << 4 | v in
// RLE4 with the same length. Line ends and the end code are copied. A delta, a literal or a larger
// index stops the script with an error, and the test then fails instead of comparing something
// else. The 16-entry palette takes 64 bytes, so the pixel data starts at 14 + 40 + 64 = 118.
const char* const WRITE_RLE_BMPS = R"(
# Pictures of widths 1-32 written by the outside converter as RLE8 (rows
# padded to the stride, so the last run reaches past the width), the same
# runs written again as RLE4, and each one's pixels as the outside reader
# sees them.
import struct, subprocess, sys
from PIL import Image
d, convert = sys.argv[1], sys.argv[2]
palette = [0, 0, 0, 255, 255, 255, 200, 30, 30, 30, 200, 30, 30, 30, 200, 200, 200, 30, 30, 200, 200,
           200, 30, 200, 90, 90, 90, 160, 160, 160, 120, 60, 0, 0, 60, 120]
def index(x, y, w):
    if x == w - 1:
        return (y * 5) % 12 if y % 3 else 0
    return (x // (y + 1) + y) % 12 if y % 2 else (x * 7 + y) % 12
def rle4(codes):
    out, i = bytearray(), 0
    while i < len(codes):
        n, v = codes[i], codes[i + 1]
        i += 2
        if n and v > 15:
            raise SystemExit('more than 16 colours')
        if n:
            out += bytes([n, v << 4 | v])
        elif v < 2:
            out += bytes([0, v])
        else:
            raise SystemExit('the writer made a delta or a literal')
    return bytes(out)
for w in range(1, 33):
    h = 7
    im = Image.new('P', (w, h))
    im.putpalette(palette)
    im.putdata([index(x, y, w) for y in range(h) for x in range(w)])
    im.save('%s/w%d.png' % (d, w))
    subprocess.run([convert, '%s/w%d.png' % (d, w), '-compress', 'RLE', 'BMP3:%s/w%d.rle8.bmp' % (d, w)], check=True)
    b = open('%s/w%d.rle8.bmp' % (d, w), 'rb').read()
    offset, = struct.unpack_from('<I', b, 10)
    bits, compression, _, _, _, used = struct.unpack_from('<HIIiiI', b, 28)
    if bits != 8 or compression != 1:
        raise SystemExit('not RLE8')
    used = used or 256
    pal = b[54:54 + 4 * used]
    codes = b[offset:]
    data = rle4(codes)
    pal16 = (pal + bytes(64))[:64]
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 4, 2, len(data), 2835, 2835, 16, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + 40 + 64 + len(data), 0, 0, 14 + 40 + 64)
    open('%s/w%d.rle4.bmp' % (d, w), 'wb').write(head + info + pal16 + data)
    for kind in ('rle8', 'rle4'):
        px = Image.open('%s/w%d.%s.bmp' % (d, w, kind))
        open('%s/w%d.%s.txt' % (d, w, kind), 'w').write(' '.join(str(v) for v in px.getdata()))
)";

} // namespace

TEST(ImageDecoderReference, RunLengthBmpsOfEveryWidthMatchTheOutsideReader)
{
    if (!havePillow())
        GTEST_SKIP() << "python3 with PIL is not installed";
    const char* convert = "/usr/bin/convert";
    if (!std::filesystem::exists(convert))
        GTEST_SKIP() << "ImageMagick is not installed";
    TestRoot root;
    // The converter's path becomes sys.argv[2]. Past the two checks above a failing script is an
    // error and no longer a reason to skip.
    ASSERT_TRUE(runPython(WRITE_RLE_BMPS, {root.path(), convert})) << "the reference pictures were not made";
    for (int width = 1; width <= 32; ++width)
        for (const char* kind : {"rle8", "rle4"}) {
            // Must match the names that the script gives its files, such as w7.rle4 with .bmp for
            // the picture and .txt for the pixels.
            const std::string name = "w" + std::to_string(width) + "." + kind;
            SCOPED_TRACE(name);
            Bytes file = fileBytes(root / (name + ".bmp"));
            const Bytes expected = pixelList(root / (name + ".txt"));
            Decoded d = decode8(file);
            // Not fatal, so one bad width does not hide the results of the others.
            EXPECT_FALSE(d.failed);
            EXPECT_EQ(d.width, width);
            EXPECT_EQ(d.pixels, expected);
        }
}

TEST(ImageDecoderReference, BmpsMatchTheOutsideReader)
{
    if (!havePillow())
        GTEST_SKIP() << "python3 with PIL is not installed";
    TestRoot root;
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // 5 x 3 pictures in each layout; rows padded to 4 bytes. The reference
    // reader drops the last pixel of an odd 4-bit literal, so those are
    // checked by hand above.
    std::vector<Case> cases = {
        {"b8", bmpFile(5, 3, 8, 0, 1, greyPalette(16), {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0, 11, 12, 13,
                                                       14, 15, 0, 0, 0})},
        {"b8top", bmpFile(5, -3, 8, 0, 1, greyPalette(16), {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0, 11, 12,
                                                           13, 14, 15, 0, 0, 0})},
        {"b4", bmpFile(5, 3, 4, 0, 1, greyPalette(16), {0x12, 0x34, 0x50, 0, 0x67, 0x89, 0xA0, 0, 0xBC, 0xDE, 0xF0,
                                                       0})},
        {"b1", bmpFile(5, 3, 1, 0, 1, greyPalette(2), {0xA8, 0, 0, 0, 0x50, 0, 0, 0, 0xF8, 0, 0, 0})},
        {"rle8", bmpFile(5, 3, 8, 1, 1, greyPalette(16), {5, 3, 0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 9, 3, 7, 0, 1})},
        {"rle4", bmpFile(5, 3, 4, 2, 1, greyPalette(16), {5, 0x12, 0, 0, 0, 4, 0x34, 0x56, 1, 0x70, 0, 0, 4, 0xAB,
                                                          1, 0xC0, 0, 1})},
        {"planes", bmpFile(5, 3, 8, 0, 4, greyPalette(16), {1, 2, 3, 4, 5, 0, 0, 0, 6, 7, 8, 9, 10, 0, 0, 0, 11, 12, 13,
                                                            14, 15, 0, 0, 0})},
    };
    // The script is put together from the case names, so a new case needs no change here. Python
    // accepts the comma left after the last name.
    std::string script = "import sys\nfrom PIL import Image\nd = sys.argv[1]\nfor n in [";
    for (const Case& c : cases) {
        ASSERT_TRUE(foundationtest::writeBytes(root / (std::string(c.name) + ".bmp"),
                                               std::string(c.bytes.begin(), c.bytes.end())));
        script += std::string("'") + c.name + "',";
    }
    script += "]:\n    im = Image.open(d + '/' + n + '.bmp')\n"
              "    open(d + '/' + n + '.txt', 'w').write(' '.join(str(v) for v in im.getdata()))\n";
    ASSERT_TRUE(runPython(script, {root.path()}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes expected = pixelList(root / (std::string(c.name) + ".txt"));
        // Nothing is skipped, so the picture with a plane count of 4 is compared in full as well.
        Decoded d = decode8(c.bytes, 0, 0, 0, false);
        ASSERT_FALSE(d.failed);
        // The outside reader gives 1-bit pictures as 0 and 255.
        if (std::string(c.name) == "b1")
            for (uint8_t& v : expected)
                v = v ? 1 : 0;
        EXPECT_EQ(d.pixels, expected);
    }
}
