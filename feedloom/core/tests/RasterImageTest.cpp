// The picture class's layout (row sizes, packing, bottom-up rows), its
// checks, the widening of bit depths and the BMP writer's bytes.
#include "feedloom/core/BitDepth.h"
#include "feedloom/core/BmpWriter.h"
#include "feedloom/core/RasterImage.h"

#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace feedloom {
namespace {

// Expected sizes follow from rounding the row's bits up to whole 32-bit groups. Width 33 at 1 bit
// needs 33 bits, so 8 bytes; 5 pixels at 24 bits take 15 bytes, so 16. The widths sit on both
// sides of a boundary, such as 32 and 33.
TEST(RasterImage, RowSizesArePaddedToFourBytes)
{
    const struct {
        int32_t bits;
        uint32_t width;
        uint32_t rowSize;
    } cases[] = {{1, 1, 4}, {1, 32, 4}, {1, 33, 8}, {2, 17, 8}, {4, 7, 4}, {4, 9, 8},
                 {8, 5, 8}, {8, 8, 8}, {24, 1, 4}, {24, 3, 12}, {24, 5, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.width << " wide");
        RasterImage image;
        image.create(2, c.bits, c.width, 3, true);
        EXPECT_EQ(image.rowSize(), c.rowSize);
        // A 24-bit image has no palette, so the 2 colours requested in create are dropped and the
        // count reads 0.
        EXPECT_EQ(image.colourCount(), c.bits == 24 ? 0u : 2u);
    }
}

TEST(RasterImage, PixelsArePackedAsBmpRowsAreAndStoredBottomUp)
{
    // The leftmost pixel sits in the highest bits of its byte. At 2 bits, column 6 starts at bit
    // 12, which is byte 1, third pair from the top, hence 0x0C.
    const struct {
        int32_t bits;
        uint32_t column;
        size_t byte;     // in the stored row
        uint8_t pattern; // the byte after setting index 1 (3 bits: all ones) there
    } cases[] = {
        {1, 0, 0, 0x80}, {1, 9, 1, 0x40}, {2, 1, 0, 0x30}, {2, 6, 1, 0x0C},
        {4, 3, 1, 0x0F}, {4, 4, 2, 0xF0}, {8, 5, 5, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, column " << c.column);
        RasterImage image;
        image.create(1u << c.bits, c.bits, 16, 2, true);
        // The highest index of the depth is used because it sets every bit of the pixel, so a
        // wrong shift or mask shows up in the pattern.
        image.paletteEntry((1u << c.bits) - 1) = {1, 2, 3};
        image.setPixelIndex(0, c.column, uint8_t((1u << c.bits) - 1));
        // Row 0 of the picture is the last stored row.
        EXPECT_EQ(image.storedRow(1)[c.byte], c.pattern);
        // The other row must still be zero, which shows both that create clears the pixels and
        // that the write stayed in its own row.
        EXPECT_EQ(image.storedRow(0)[c.byte], 0);
        uint8_t r = 0, g = 0, b = 0;
        image.getPixelRgb(0, c.column, r, g, b);
        // The palette entry was filled as 1, 2, 3 and red reads back as 3: its members are ordered
        // blue, green, red, while getPixelRgb hands out red first.
        EXPECT_EQ(r, 3);
        EXPECT_EQ(g, 2);
        EXPECT_EQ(b, 1);
    }
    RasterImage colour;
    colour.create(0, 24, 2, 2, true);
    colour.setPixelRgb(1, 1, 10, 20, 30);
    // Picture row 1 of 2 is stored row 0, and column 1 starts at byte 3 because each pixel takes
    // three bytes.
    EXPECT_EQ(colour.storedRow(0)[3], 30); // B, G, R
    EXPECT_EQ(colour.storedRow(0)[5], 10);
}

TEST(RasterImage, RefusesBadCountsIndexesAndSizes)
{
    RasterImage image;
    EXPECT_THROW(image.create(2, 3, 4, 4, true), EInvalidBitCount);
    EXPECT_THROW(image.create(2, 16, 4, 4, true), EInvalidBitCount);
    EXPECT_THROW(image.create(2, 8, 0, 4, true), EGraphicsException);
    EXPECT_THROW(image.create(2, 8, 4, 0, true), EGraphicsException);
    // Each side is accepted by type, but a row takes 196608 bytes and 65535 of them come to about
    // 12.9 billion, more than 32 bits can hold.
    EXPECT_THROW(image.create(0, 24, 65535, 65535, true), EGraphicsException);
    EXPECT_THROW(image.create(257, 8, 4, 4, true), EGraphicsException);

    image.create(4, 4, 5, 3, true);
    // The limit is the 4 colours given to create, not the 16 that a 4-bit index could address.
    EXPECT_THROW(image.paletteEntry(4), ESubscriptOutOfRange);
    uint8_t r, g, b;
    EXPECT_THROW(image.getPixelRgb(3, 0, r, g, b), ESubscriptOutOfRange);
    // Five 4-bit pixels fill 20 bits of a 32-bit row, so column 5 would still lie inside the
    // stored bytes; the check has to use the width.
    EXPECT_THROW(image.getPixelRgb(0, 5, r, g, b), ESubscriptOutOfRange);
    EXPECT_THROW(image.setPixelRgb(0, 0, 1, 2, 3), EInvalidBitCount);
    // An index beyond the palette is caught when read through it.
    image.create(2, 4, 5, 3, true);
    // Writing index 9 succeeds although the palette has 2 entries, since it fits in 4 bits.
    image.setPixelIndex(1, 1, 9);
    EXPECT_THROW(image.getPixelRgb(1, 1, r, g, b), ESubscriptOutOfRange);
}

TEST(RasterImage, CopiesDeeplyAndEmptyOrPaletteLessSourcesGiveEmptyImages)
{
    RasterImage source;
    source.create(2, 1, 9, 2, true);
    source.paletteEntry(1) = {7, 8, 9};
    source.setPixelIndex(1, 8, 1);
    RasterImage copy;
    copy.copyFrom(source);
    // Changing the source after the copy would show through if pixels or palette were shared.
    source.setPixelIndex(1, 8, 0);
    source.paletteEntry(1) = {};
    EXPECT_EQ(copy.pixelIndex(1, 8), 1);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    EXPECT_EQ(copy.paletteEntry(1), (PaletteColour{7, 8, 9}));

    RasterImage empty;
    // The target still holds a picture here, so copying from an empty source must clear it and not
    // just return.
    copy.copyFrom(empty);
    EXPECT_TRUE(copy.empty());
    RasterImage noPalette;
    noPalette.create(0, 8, 2, 2, true);
    copy.copyFrom(noPalette);
    EXPECT_TRUE(copy.empty());
}

TEST(BitDepth, WidensIndexesAndExpandsToColour)
{
    RasterImage source;
    source.create(16, 4, 3, 2, true);
    source.paletteEntry(5) = {50, 60, 70};
    source.paletteEntry(15) = {1, 2, 3};
    source.setPixelIndex(0, 2, 5);
    source.setPixelIndex(1, 0, 15);

    RasterImage wide;
    convertBitDepth(source, wide, 8);
    ASSERT_EQ(wide.bitsPerPixel(), 8);
    EXPECT_EQ(wide.colourCount(), 256u);
    EXPECT_EQ(wide.pixelIndex(0, 2), 5);
    EXPECT_EQ(wide.pixelIndex(1, 0), 15);
    EXPECT_EQ(wide.paletteEntry(15), (PaletteColour{1, 2, 3}));
    // The palette grows from 16 to 256 entries; those past the source's last one are zero.
    EXPECT_EQ(wide.paletteEntry(16), PaletteColour{});

    RasterImage colour;
    convertBitDepth(source, colour, 24);
    uint8_t r, g, b;
    colour.getPixelRgb(0, 2, r, g, b);
    EXPECT_EQ(r, 70);
    EXPECT_EQ(b, 50);

    RasterImage untouched;
    // Asking for the depth the source already has does nothing, not even a copy, so a caller must
    // handle that case itself. Narrowing, as below, throws.
    convertBitDepth(source, untouched, 4);
    EXPECT_TRUE(untouched.empty());
    EXPECT_THROW(convertBitDepth(wide, untouched, 4), EInvalidBitCount);
}

// Gives two digits per byte, so every offset and length below is twice the byte count. The loop
// variable is unsigned because a negative char would index outside the digits.
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(BmpWriter, WritesHeadersPaletteWithMapAndPaddedRows)
{
    platformtest::TempRoot root;
    const std::string zeros24 = std::string(48, '0'); // compression and the five zero fields
    // In the 1-bit case the pixel data starts at 54 + 2 * 4 = 62 (3E) and the file size is 62 + 2
    // * 4 = 70 (46), both stored low byte first.
    const struct {
        const char* name;
        int32_t bits;
        uint32_t width, height, colours;
        std::string header;  // the 54 header bytes
        std::string palette; // the first palette entries
        std::string rows;    // every row, bottom-up
    } cases[] = {
        {"1 bit", 1, 3, 2, 2, "424D46000000000000003E000000" "28000000030000000200000001000100" + zeros24,
         "0A141E0728323C09", "60000000A0000000"},
        {"4 bits", 4, 3, 1, 16, "424D7A0000000000000076000000" "28000000030000000100000001000400" + zeros24,
         "0A141E0728323C09", "20F00000"},
        {"8 bits", 8, 5, 1, 256, "424D3E0400000000000036040000" "28000000050000000100000001000800" + zeros24,
         "0A141E0728323C09", "0100020000000000"},
        {"24 bits", 24, 3, 1, 0, "424D420000000000000036000000" "28000000030000000100000001001800" + zeros24, "",
         "0A141E283C32000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RasterImage image;
        image.create(c.colours, c.bits, c.width, c.height, true);
        // The map supplies the fourth byte of each palette entry, which is why the expected
        // entries end in 07 and 09.
        uint8_t map[256] = {7, 9};
        if (c.bits == 24) {
            image.setPixelRgb(0, 0, 30, 20, 10);
            image.setPixelRgb(0, 1, 50, 60, 40);
        } else {
            image.paletteEntry(0) = {10, 20, 30};
            image.paletteEntry(1) = {40, 50, 60};
            if (c.bits == 1) {
                // Picture rows 101 and 011: stored bottom-up.
                image.setPixelIndex(0, 0, 1);
                image.setPixelIndex(0, 2, 1);
                image.setPixelIndex(1, 1, 1);
                image.setPixelIndex(1, 2, 1);
            } else if (c.bits == 4) {
                // Pixels 2, 0, 15 pack into 20 F0, and two zero bytes pad the row to four.
                image.setPixelIndex(0, 0, 2);
                image.setPixelIndex(0, 2, 15);
            } else {
                image.setPixelIndex(0, 0, 1);
                image.setPixelIndex(0, 2, 2);
            }
        }
        const std::string path = root / "out.bmp";
        {
            // The inner block ends the File's life before the stream below opens the same path to
            // read it.
            foundation::File file(path.c_str(), 20 | 2, foundation::FILE_ATTRIBUTES_NONE);
            ASSERT_TRUE(file.isOpen());
            EXPECT_EQ(writeBmpFile(file, image, map), 0);
        }
        std::ifstream in(path, std::ios::binary);
        const std::string bytes = hex(std::string(std::istreambuf_iterator<char>(in), {}));
        const size_t paletteBytes = size_t(c.colours) * 8;
        // This must stop the test on a mismatch, because substr throws when its start lies past
        // the end of a short string.
        ASSERT_EQ(bytes.size(), 108 + paletteBytes + c.rows.size());
        EXPECT_EQ(bytes.substr(0, 108), c.header);
        EXPECT_EQ(bytes.substr(108, c.palette.size()), c.palette);
        EXPECT_EQ(bytes.substr(108 + paletteBytes), c.rows);
    }
}

TEST(BmpWriter, TwoBitPicturesAreNotWritten)
{
    platformtest::TempRoot root;
    RasterImage image;
    image.create(4, 2, 3, 3, true);
    const std::string path = root / "two.bmp";
    foundation::File file(path.c_str(), 20 | 2, foundation::FILE_ATTRIBUTES_NONE);
    EXPECT_EQ(writeBmpFile(file, image, nullptr), 1);
    // The refusal comes before any output, so not even a header is left in the file.
    EXPECT_EQ(file.size(), 0u);
}

} // namespace
} // namespace feedloom
