// The picture records of a book: GIFs made by gifbuild (copied with the
// palette map up to 64511 bytes, shrunk into a BMP above), BMPs below and
// at 65536 bytes, a JPEG from cjpeg and a PNG from the outside PNG library
// decoded, shrunk and reduced to 8 bits. A book with one of each opens in
// the reader's engine and its picture decoder takes every record, whether
// PrcWriter writes it or a page is published.
#include "feedloom/pipeline/ImageRecord.h"

#include "support/OutsideTools.h"

#include "feedloom/core/DevicePalette.h"
#include "feedloom/pipeline/GifRescaler.h"
#include "feedloom/pipeline/OebPackage.h"
#include "feedloom/pipeline/PrcPublisher.h"
#include "feedloom/pipeline/PrcWriter.h"
#include "foundation/core/Endian.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/image/ImageDecoder.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/Book.h"
#include "reader/engine/tests/support/BookFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace feedloom {
namespace {

using Bytes = std::vector<uint8_t>;

using feedloomtest::capture;
using feedloomtest::have;
using feedloomtest::readFile;
using feedloomtest::writeFile;

// True only when the command ends with status 0. Its error output is dropped, so a failing tool
// shows up just as a failed check.
bool shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// The GIF palette of the fixtures: index i is {i, 255 - i, i / 2}.
DeviceColour gifColour(uint32_t i) { return {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)}; }

// The tests fill this by position, as in {100, 100, noise}, so width, height and pixel must stay
// the first three fields.
struct GifSpec {
    int width = 0, height = 0;
    std::function<int(int, int)> pixel;
    int aspect = 0;
    bool interlaced = false;
    bool localMap = false;
    int background = 0;
};

// gifbuild's text for a 256-colour picture.
std::string gifText(const GifSpec& s)
{
    std::ostringstream t;
    t << "screen width " << s.width << "\nscreen height " << s.height << "\nscreen colors 256\nscreen background "
      << s.background << "\npixel aspect byte " << s.aspect << "\nscreen map\n";
    for (uint32_t i = 0; i < 256; ++i) {
        const DeviceColour c = gifColour(i);
        t << "\trgb " << int(c.red) << " " << int(c.green) << " " << int(c.blue) << "\n";
    }
    t << "end\n\nimage\nimage left 0\nimage top 0\n";
    if (s.interlaced)
        t << "image interlaced\n";
    // The local map has two colours only, and the pixels are cut down to match it further on.
    if (s.localMap)
        t << "image map\n\trgb 1 2 3\n\trgb 4 5 6\nend\n";
    t << "image bits " << s.width << " by " << s.height << " hex\n";
    static const char* HEX = "0123456789abcdef";
    std::string row;
    for (int y = 0; y < s.height; ++y) {
        row.clear();
        for (int x = 0; x < s.width; ++x) {
            // With a local map just the lowest bit is kept, so that an index is 0 or 1 and stays
            // inside the two-entry map; otherwise the full 256 colours are available.
            const int v = s.pixel(x, y) & (s.localMap ? 1 : 255);
            // Two hex digits for each pixel, the high one first: index 77 is written as 4d.
            row += HEX[v >> 4];
            row += HEX[v & 15];
        }
        t << row << "\n";
    }
    return t.str();
}

// Pixels that compress badly, so that GIFs grow large.
int noise(int x, int y)
{
    // The unsigned products wrap by definition, so the same x and y give the same value on every
    // platform. The tests rely on this and call the function again to work out the pixel they
    // expect.
    uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    v ^= v >> 13;
    // The product is taken before the shift, so the top 8 bits remain and the result lies between
    // 0 and 255.
    return int(v * 2246822519u >> 24);
}

struct Bmp {
    uint32_t width = 0, height = 0, bits = 0, pixelOffset = 0, fileSize = 0, planes = 0;
    std::string data;
    uint8_t pixel(uint32_t x, uint32_t y) const // y from the top
    {
        // BMP rows are filled up to a multiple of 4 bytes: a width of 243 takes 244, while 240
        // needs no filling.
        const uint32_t rowSize = (width + 3) & ~3u;
        // The rows are stored from the bottom up, so y = 0 is the last row of the data. Nothing is
        // checked against the size of the data, so callers compare width and height with the
        // expected ones first.
        return uint8_t(data[pixelOffset + (height - 1 - y) * rowSize + x]);
    }
    // The palette follows the 54 bytes of headers, with 4 bytes for each colour: blue, green, red
    // and, in these records, the index of the nearest device colour.
    const uint8_t* entry(uint32_t i) const { return reinterpret_cast<const uint8_t*>(data.data()) + 54 + 4 * i; }
};

Bmp parseBmp(const Bytes& record)
{
    Bmp b;
    b.data.assign(record.begin(), record.end());
    // A record that is empty, too short or no BMP leaves all sizes at 0, so the callers' checks of
    // the width fail before a pixel is read.
    if (record.size() < 54 || record[0] != 'B' || record[1] != 'M')
        return b;
    b.fileSize = foundation::readU32LE(&record[2]);
    b.pixelOffset = foundation::readU32LE(&record[10]);
    b.width = foundation::readU32LE(&record[18]);
    b.height = foundation::readU32LE(&record[22]);
    b.planes = foundation::readU16LE(&record[26]);
    b.bits = foundation::readU16LE(&record[28]);
    return b;
}

class ImageRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp() also keeps the body of the test from running.
        if (!have("gifbuild") || !have("giftext"))
            GTEST_SKIP() << "the GIF tools are not installed";
    }

    // The GIF, padded with zeros after its trailer to `size` bytes when given.
    std::string makeGif(const std::string& name, const GifSpec& spec, size_t size = 0)
    {
        const std::string text = root / (name + ".txt");
        const std::string gif = root / (name + ".gif");
        writeFile(text, gifText(spec));
        EXPECT_TRUE(shell("gifbuild '" + text + "' > '" + gif + "'")) << name;
        // Bytes after the trailer do not belong to the picture, so the file can be brought to an
        // exact size without changing what it shows. The size check comes first because resize()
        // would otherwise cut into the data.
        if (size) {
            std::string bytes = readFile(gif);
            EXPECT_LE(bytes.size(), size) << name;
            bytes.resize(size, '\0');
            writeFile(gif, bytes);
        }
        return gif;
    }

    Bytes record(const std::string& path)
    {
        return imageRecordContent(path.c_str());
    }

    platformtest::TempRoot root;
};

TEST_F(ImageRecordTest, GifsAreCopiedUpTo64511BytesAndShrunkAbove)
{
    GifSpec spec{100, 100, noise};
    // The same picture at the last size that is copied and at the first that is not. Only the
    // padding differs, so the file size alone decides between the two ways.
    for (size_t size : {size_t(GIF_COPY_LIMIT), size_t(GIF_COPY_LIMIT) + 1}) {
        SCOPED_TRACE(size);
        const std::string gif = makeGif("g" + std::to_string(size), spec, size);
        const Bytes r = record(gif);
        if (size == GIF_COPY_LIMIT) {
            // The copy: a GIF whose palette-map block comes before the image.
            ASSERT_GT(r.size(), 6u);
            EXPECT_EQ(std::string(r.begin(), r.begin() + 6), "GIF87a");
            const std::string copy = root / "copy.gif";
            writeFile(copy, std::string(r.begin(), r.end()));
            // giftext lists the blocks in file order, so the position of a name in its listing
            // tells what comes first in the file.
            const std::string listing = capture("giftext '" + copy + "' 2>&1");
            const size_t block = listing.find("KTQW");
            ASSERT_NE(block, std::string::npos) << listing;
            EXPECT_LT(block, listing.find("Image #1")) << listing;
        } else {
            // 100 x 100 keeps its size but becomes a BMP, pixel for pixel.
            const Bmp b = parseBmp(r);
            ASSERT_EQ(b.width, 100u);
            ASSERT_EQ(b.height, 100u);
            EXPECT_EQ(b.bits, 8u);
            // 14 + 40 bytes of headers and 256 x 4 of palette make 1078.
            EXPECT_EQ(b.pixelOffset, 1078u);
            EXPECT_EQ(b.fileSize, r.size());
            for (uint32_t y = 0; y < 100; ++y)
                for (uint32_t x = 0; x < 100; ++x)
                    ASSERT_EQ(b.pixel(x, y), noise(int(x), int(y)) & 255) << x << "," << y;
        }
    }
}

TEST_F(ImageRecordTest, TheRescalerFitsLargeGifsIntoTheScreenBox)
{
    // 480 x 536 at 50 %: the odd rows and columns are written last and stay.
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        GifSpec spec{480, 536, noise};
        // An interlaced file delivers its rows in another order. The expected pixels are the same
        // for both, so the rescaler has to sort the rows back into place.
        spec.interlaced = interlaced;
        const std::string gif = makeGif(interlaced ? "big-i" : "big", spec);
        // Makes sure that the noise did grow past the limit; a smaller file would be copied and
        // the rescaler never reached.
        ASSERT_GT(readFile(gif).size(), size_t(GIF_COPY_LIMIT));
        const Bmp b = parseBmp(record(gif));
        ASSERT_EQ(b.width, 240u);
        ASSERT_EQ(b.height, 268u);
        // 1064 is the 40-byte header plus 1024 bytes of palette. With 240 x 268 = 64320 pixels and
        // no filling the file comes to 65398 bytes.
        EXPECT_EQ(b.fileSize, 14 + 1064 + 240u * 268u);
        for (uint32_t i = 0; i < 256; ++i) {
            const DeviceColour c = gifColour(i);
            const uint8_t* e = b.entry(i);
            ASSERT_EQ(e[0], c.blue);
            ASSERT_EQ(e[1], c.green);
            ASSERT_EQ(e[2], c.red);
            // The rescaler marks its colours with nearestPaletteIndexFirst(), whereas copied GIFs
            // and BMPs are compared with nearestPaletteIndex().
            ASSERT_EQ(e[3], nearestPaletteIndexFirst(c)) << i;
        }
        // Each target pixel stands for a block of 2 x 2 and keeps its last one: (0, 0) shows
        // source pixel (1, 1), and (239, 267) shows (479, 535).
        for (uint32_t y = 0; y < 268; ++y)
            for (uint32_t x = 0; x < 240; ++x)
                ASSERT_EQ(b.pixel(x, y), noise(int(2 * x + 1), int(2 * y + 1))) << x << "," << y;
    }

    // One colour over a million pixels: LZW chains of thousands of codes.
    GifSpec uniform{1000, 1000, [](int, int) { return 77; }};
    // One colour packs into a small file, so it is padded past the limit to reach the rescaler.
    // The width sets the scale: 240 / 1000 is 24 %, less than the box height would allow, and the
    // height follows to 240.
    const std::string gif = makeGif("uniform", uniform, size_t(GIF_COPY_LIMIT) + 1);
    const Bmp b = parseBmp(record(gif));
    ASSERT_EQ(b.width, 240u);
    ASSERT_EQ(b.height, 240u);
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 240; ++x)
            ASSERT_EQ(b.pixel(x, y), 77) << x << "," << y;
}

TEST_F(ImageRecordTest, GifsTheRescalerRefusesGiveEmptyRecords)
{
    GifSpec aspect{100, 100, noise};
    // By the GIF rule (49 + 15) / 64 = 1 this byte means square pixels, and the rescaler refuses
    // even that.
    aspect.aspect = 49;
    GifSpec local{100, 100, noise};
    local.localMap = true;
    // Both files are padded past the limit, because below it they would be copied and never reach
    // the rescaler.
    EXPECT_TRUE(record(makeGif("aspect", aspect, size_t(GIF_COPY_LIMIT) + 1)).empty());
    EXPECT_TRUE(record(makeGif("local", local, size_t(GIF_COPY_LIMIT) + 1)).empty());

    // Hand-made data: a zero side, codes beyond the table, data cut short.
    auto gif = [](uint16_t width, uint16_t height, const Bytes& data) {
        static const uint8_t HEAD[29] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 0, 0,
                                         0,   255, 255, 255, ',', 0, 0, 0, 0, 0, 0, 0, 0, 0};
        Bytes g(29 + data.size());
        std::copy(HEAD, HEAD + 29, g.begin());
        std::copy(data.begin(), data.end(), g.begin() + 29);
        // The image descriptor begins with the comma at offset 19; its width stands 5 bytes
        // further on and its height 7.
        foundation::writeU16LE(&g[24], width);
        foundation::writeU16LE(&g[26], height);
        return g;
    };
    // The codes in the bad cases can be read the same way: 0x34 is 4 + 6 x 8, so 6 follows the
    // clear code, and 0xC4 0x01 is 452 = 4 + 0 x 8 + 7 x 64, so 7 comes third. The good case has
    // one pixel for a picture two wide, so an early end code is accepted. The data cut short
    // promises 5 bytes and has one.
    const struct {
        const char* name;
        Bytes file;
        bool ok;
    } cases[] = {
        // Code size 2: clear 4, end 5; 3-bit codes 4, 0, 5 packed LSB first.
        {"a pixel and the end code", gif(2, 1, {2, 2, 0x44, 0x01, 0, ';'}), true},
        {"zero width", gif(0, 1, {2, 2, 0x44, 0x01, 0, ';'}), false},
        {"zero height", gif(2, 0, {2, 2, 0x44, 0x01, 0, ';'}), false},
        {"first code not a colour (6)", gif(2, 1, {2, 1, 0x34, 0, ';'}), false},
        {"code beyond the next free one (7)", gif(2, 1, {2, 2, 0xC4, 0x01, 0, ';'}), false},
        {"code size 12", gif(2, 1, {12, 2, 0x44, 0x01, 0, ';'}), false},
        {"data cut short", gif(2, 1, {2, 5, 0x44}), false},
        {"no separator", Bytes(200, 0), false},
    };
    for (const auto& c : cases) {
        GifRescaler r;
        // The box has to be set before decode(), which already scales into it.
        r.setTargetBox(GIF_BOX_WIDTH, GIF_BOX_HEIGHT);
        EXPECT_EQ(r.decode(c.file.data(), c.file.size()), c.ok) << c.name;
        Bytes out;
        // writeBmp() has to refuse after a failed decode(), so that a half-read picture does not
        // become a record.
        EXPECT_EQ(r.writeBmp(out), c.ok) << c.name;
    }
}

// An 8-bit BMP of width 250 and height 255 (65338 bytes), padded to `size`.
std::string bmpFile(size_t size)
{
    Bytes b(54 + 1024, 0);
    b[0] = 'B';
    b[1] = 'M';
    // The size field counts the padding too, so the header agrees with the real length of the
    // file.
    foundation::writeU32LE(&b[2], uint32_t(size));
    foundation::writeU32LE(&b[10], 1078);
    foundation::writeU32LE(&b[14], 40);
    foundation::writeU32LE(&b[18], 250);
    foundation::writeU32LE(&b[22], 255);
    foundation::writeU16LE(&b[26], 1);
    foundation::writeU16LE(&b[28], 8);
    for (uint32_t i = 0; i < 256; ++i) {
        const DeviceColour c = gifColour(i);
        // The fourth byte of each entry stays 0 here, so the device index found there later was
        // put in by the record code.
        b[54 + 4 * i] = c.blue;
        b[55 + 4 * i] = c.green;
        b[56 + 4 * i] = c.red;
    }
    // 252 and not 250: every row carries 2 bytes of filling. That gives 1078 + 252 x 255 = 65338
    // bytes, and resize() adds the remaining 197 or 198.
    for (uint32_t y = 0; y < 255; ++y)
        for (uint32_t x = 0; x < 252; ++x)
            b.push_back(uint8_t(x + y));
    b.resize(size, 0);
    return std::string(b.begin(), b.end());
}

TEST_F(ImageRecordTest, BmpsBelow65536BytesAreCopiedWithDeviceIndexes)
{
    for (size_t size : {size_t(BMP_COPY_LIMIT) - 1, size_t(BMP_COPY_LIMIT)}) {
        SCOPED_TRACE(size);
        // The ending is in capitals on purpose of the check: it must be recognised like a small
        // one.
        const std::string path = root / "picture.BMP";
        writeFile(path, bmpFile(size));
        const Bytes r = record(path);
        // At the limit a BMP is not shrunk as a large GIF is; it gives an empty record.
        if (size == BMP_COPY_LIMIT) {
            EXPECT_TRUE(r.empty());
            continue;
        }
        ASSERT_EQ(r.size(), size);
        const Bmp b = parseBmp(r);
        for (uint32_t i = 0; i < 256; ++i) {
            const DeviceColour c = gifColour(i);
            // This function takes the colour as one number with red in the lowest byte, then
            // green, then blue.
            ASSERT_EQ(b.entry(i)[3], nearestPaletteIndex(uint32_t(c.red) | uint32_t(c.green) << 8 | uint32_t(c.blue) << 16));
        }
    }
}

TEST_F(ImageRecordTest, JpegAndPngPicturesAreShrunkAndReducedTo8Bits)
{
    if (!have("cjpeg"))
        GTEST_SKIP() << "cjpeg is not installed";
    // 300 x 300: 90000 pixels, then 72900 at 90 %, 59049 at 81 %: 243 x 243.
    std::ostringstream ppm;
    ppm << "P6\n300 300\n255\n";
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            ppm << char(x * 255 / 299) << char(y * 255 / 299) << char(x < 150 ? 40 : 220);
    writeFile(root / "photo.ppm", ppm.str());
    ASSERT_TRUE(shell("cjpeg -quality 90 -outfile '" + root / "photo.JPG" + "' '" + root / "photo.ppm" + "'"));
    const std::string png = root / "colour.png";
    ASSERT_TRUE(shell(std::string("'") + INKVALE_TEST_HELPER_DIR + "/feedloomcore_pngfixture' write '" + png +
                      "' 200 200 2 8 0"));
    // The PNG has 200 x 200 = 40000 pixels, which is below the area where shrinking starts, so it
    // keeps its size and is only reduced to 8 bits.
    for (const auto& [path, side] : {std::pair{root / "photo.JPG", 243u}, {png, 200u}}) {
        SCOPED_TRACE(path);
        const Bmp b = parseBmp(record(path));
        ASSERT_EQ(b.width, side);
        ASSERT_EQ(b.height, side);
        EXPECT_EQ(b.bits, 8u);
        EXPECT_EQ(b.pixelOffset, 54u + 1024u);
        EXPECT_EQ(b.fileSize, b.data.size());
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t* e = b.entry(i);
            // The entry is stored as blue, green, red, so its bytes are handed over in reverse.
            ASSERT_EQ(e[3], nearestPaletteIndexFirst(DeviceColour{e[2], e[1], e[0]})) << i;
        }
    }
    // A JPEG corner: the red ramp starts dark and the blue half is dark too.
    const Bmp jpeg = parseBmp(record(root / "photo.JPG"));
    // The palette is built for the picture, so the pixel's index says nothing by itself and its
    // colour has to be looked up.
    const uint8_t* corner = jpeg.entry(jpeg.pixel(0, 0));
    EXPECT_LT(corner[2], 40);
    // The left half was written with blue 40. JPEG is lossy and the palette is reduced, so a
    // distance below 20 is accepted.
    EXPECT_LT(std::abs(int(corner[0]) - 40), 20);

    // Broken or missing pictures, and endings nobody registers.
    writeFile(root / "broken.png", "\x89PNG\r\n\x1a\n" + std::string(40, 'x'));
    writeFile(root / "broken.jpeg", "\xFF\xD8\xFF" + std::string(40, 'x'));
    // The content is a good PNG, so the empty record shows that the ending chooses the decoder and
    // not the data.
    writeFile(root / "other.tif", readFile(png));
    for (const char* name : {"broken.png", "broken.jpeg", "missing.gif", "other.tif"})
        EXPECT_TRUE(record(root / name).empty()) << name;
}

TEST(ImageRecordShrink, PercentagesFollowTheAreaInSixtyFourBits)
{
    const struct {
        uint64_t width, height;
        uint32_t percent;
    } cases[] = {
        {300, 300, 81}, {200, 200, 100}, {248, 250, 90}, {249, 249, 90}, {1, 61999, 100}, {1, 62000, 90},
        // The percentage is cut at every step, so it falls faster than the area.
        {2000, 1500, 9}, {4000, 4500, 1},
        // 56 million pixels: a 32-bit area x 81 wraps and gave 9 (a 720 x 630
        // record); in 64 bits it comes to 0, which the resampler refuses.
        {8000, 7000, 0},
    };
    // Each step takes the area x 81 / 100 and the percentage x 90 / 100 until the area is below
    // 62000. The 3000000 pixels of 2000 x 1500 need 19 steps (about 67600 after 18, 54700 after
    // 19), and 100 cut to whole numbers 19 times gives 9. For 8000 x 7000 the first product is
    // 4536000000, more than 32 bits hold.
    for (const auto& c : cases)
        EXPECT_EQ(shrinkPercent(c.width, c.height), c.percent) << c.width << " x " << c.height;
}

// ---- a book with one picture of each kind --------------------------------

class PictureBookTest : public ImageRecordTest {
protected:
    void SetUp() override
    {
        ImageRecordTest::SetUp();
        // The skip in the base class only returns from its own SetUp(), so this one has to ask
        // before it goes on.
        if (IsSkipped())
            return;
        if (!have("cjpeg"))
            GTEST_SKIP() << "cjpeg is not installed";
    }

    // A small GIF, one over the copy limit, a JPEG and a PNG.
    std::vector<std::string> makePictures()
    {
        // 40 x 30 pixels stay far below the copy limit, so this picture remains a GIF while the
        // next one becomes a BMP.
        const std::string small = makeGif("small", GifSpec{40, 30, noise});
        const std::string large = makeGif("large", GifSpec{480, 536, noise});
        EXPECT_GT(readFile(large).size(), size_t(GIF_COPY_LIMIT));
        std::ostringstream ppm;
        ppm << "P6\n300 300\n255\n";
        for (int i = 0; i < 300 * 300; ++i)
            ppm << char(i % 251) << char(i % 13 * 19) << char(i / 300);
        writeFile(root / "photo.ppm", ppm.str());
        EXPECT_TRUE(shell("cjpeg -outfile '" + root / "photo.jpg" + "' '" + root / "photo.ppm" + "'"));
        const std::string png = root / "drawing.png";
        EXPECT_TRUE(shell(std::string("'") + INKVALE_TEST_HELPER_DIR + "/feedloomcore_pngfixture' write '" + png +
                          "' 200 150 6 8 1 bkgd 255 255 255"));
        // The order is fixed: checkPictures() expects the kinds and widths at these places, and
        // the pages name the pictures in the same order.
        return {small, large, root / "photo.jpg", png};
    }

    // Opens the book and decodes its four pictures, in the order made above.
    void checkPictures(const std::string& bookPath, const std::string& text)
    {
        engine::Book book;
        ASSERT_EQ(book.open(engine::testing::openDatabase(bookPath, engine::testing::Access::Mapped), true, nullptr,
                            1252, 1252),
                  engine::BOOK_OK);
        EXPECT_EQ(engine::testing::readText(book), text);
        // The book works on a database of its own; this second one is opened to read the raw
        // records and is closed at the end.
        foundation::PalmDatabase* db = engine::testing::openDatabase(bookPath, engine::testing::Access::Mapped);
        ASSERT_NE(db, nullptr);
        const int kinds[] = {foundation::IMAGE_GIF, foundation::IMAGE_BMP, foundation::IMAGE_BMP,
                             foundation::IMAGE_BMP};
        // 40 is copied, 480 is halved to 240, 300 becomes 243 at 81 %, and the PNG with 200 x 150
        // = 30000 pixels keeps its 200.
        const int32_t widths[] = {40, 240, 243, 200};
        for (int32_t n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            // Goes in as the picture's number, counted from 1, and comes back as the index of its
            // record in the database.
            int32_t recordIndex = n;
            ASSERT_TRUE(book.pictureRecord(recordIndex));
            uint32_t size = 0;
            ASSERT_TRUE(db->recordSize(uint16_t(recordIndex), &size));
            Bytes data(size);
            ASSERT_TRUE(size > 0 && db->readBytes(uint16_t(recordIndex), 0, size, data.data()));

            foundation::ImageDecoder decoder(data.data(), data.size());
            ASSERT_TRUE(decoder.isValid());
            EXPECT_EQ(decoder.kind(), kinds[n - 1]);
            EXPECT_EQ(decoder.width(), widths[n - 1]);
            std::vector<foundation::RgbQuad> palette(decoder.paletteCount());
            decoder.paletteToRgbQuads(palette.data());
            // The device index of every colour: the GIF's map block, the BMP's
            // fourth palette bytes.
            for (uint32_t i = 0; i < decoder.paletteCount(); ++i) {
                const foundation::RgbQuad& q = palette[i];
                if (decoder.kind() == foundation::IMAGE_GIF) {
                    // 256 entries take two sub-blocks.
                    const uint32_t first = decoder.paletteMapLength();
                    ASSERT_GT(first, 0u);
                    // A GIF sub-block holds at most 255 bytes. When the first one is full, entry
                    // 255 lies behind the length byte of the second, so its offset is one higher:
                    // 255 + 1 = 256.
                    const size_t at = decoder.paletteMapOffset() + i + (i < first ? 0 : 1);
                    EXPECT_EQ(data[at],
                              nearestPaletteIndex(uint32_t(q.red) | uint32_t(q.green) << 8 | uint32_t(q.blue) << 16));
                } else {
                    EXPECT_EQ(data[54 + 4 * i + 3], nearestPaletteIndexFirst(DeviceColour{q.red, q.green, q.blue}));
                }
            }
            const int32_t width = decoder.width(), height = decoder.height();
            std::vector<uint8_t> pixels(size_t(width) * size_t(height));
            // setOutput() and decode() return false when all went well. The buffer has exactly
            // width x height bytes, with rows of width bytes and no filling.
            ASSERT_FALSE(decoder.setOutput(width, height, 8, pixels.data(), uint32_t(width), nullptr, nullptr));
            EXPECT_FALSE(decoder.decode(0, 0));
            // The second picture is the halved noise, whose first pixel comes from source pixel
            // (1, 1).
            if (n == 2) {
                EXPECT_EQ(pixels[0], noise(1, 1));
            }
        }
        foundation::closePalmDatabase(db);
    }
};

TEST_F(PictureBookTest, ABookCarriesEveryPictureAsADeviceImage)
{
    const std::vector<std::string> pictures = makePictures();
    // The recindex numbers count from 1 in the order in which the pictures are written below.
    const std::string text = "<html><body><p>News of the day</p><img recindex=\"00001\"><img recindex=\"00002\">"
                             "<img recindex=\"00003\"><img recindex=\"00004\"></body></html>";
    writeFile(root / "page.html", text);
    PrcWriter w;
    w.setSourcePath((root / "page.html").c_str());
    w.setTargetPath((root / "page.prc").c_str());
    w.setTitle("Pictures");
    w.setCompression(1);
    // The number of pictures has to be known when the book is opened, before any of them is
    // written. The paths, title and compression are set before this call.
    ASSERT_TRUE(w.open(uint32_t(pictures.size()), BOOK_TYPE_HTML, 1252)) << w.message();
    // Writes one text record at a time until none is left; the pictures follow after the last one.
    while (w.writeNextTextRecord()) {
    }
    for (const auto& p : pictures)
        ASSERT_TRUE(w.writeImage(p.c_str()));
    ASSERT_TRUE(w.close()) << w.message();
    checkPictures(root / "page.prc", text);
}

TEST_F(PictureBookTest, APublishedPageCarriesEveryPictureAsADeviceImage)
{
    makePictures();
    // The pictures are named by file name alone and lie in the same folder as the page, where the
    // publisher has to find them.
    writeFile(root / "page.html", "<html><body><p>News of the day</p><img src=\"small.gif\"><img src=\"large.gif\">"
                                  "<img src=\"photo.jpg\"><img src=\"drawing.png\"></body></html>");
    OebPackage package;
    ASSERT_TRUE(package.fromHtmlFile(root / "page.html", nullptr));
    PrcPublisher publisher(package);
    // The intermediate file has to survive generate(), because its text is what the finished book
    // is compared with below.
    publisher.setKeepIntermediateFile(true);
    const std::string book = root / "page.prc";
    ASSERT_TRUE(publisher.generate(book.c_str(), 1, BOOK_TYPE_HTML, 1252)) << publisher.errorText();
    ASSERT_EQ(publisher.images().size(), 4u);
    // The publisher writes its own version of the page, so the book's text is compared with the
    // intermediate file and not with page.html.
    checkPictures(book, readFile(publisher.intermediatePath()));
}

} // namespace
} // namespace feedloom
