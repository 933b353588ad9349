// The device palette's known places and its tie rules, and the copies the
// adapter makes of GIF and BMP pictures built here byte by byte: the KTQW
// block (checked by the outside GIF lister as well), and the BMP palette
// map with the transparency mark in the planes field.
#include "feedloom/core/DevicePalette.h"
#include "feedloom/core/DevicePaletteAdapter.h"

#include "platform/system/Process.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace feedloom {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t rgb(int r, int g, int b)
{
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

TEST(DevicePalette, KnownColoursLandOnTheirPlaces)
{
    const struct {
        const char* name;
        uint32_t colour;
        int index;
        int firstIndex; // by the first-nearest rule
    } cases[] = {
        {"black, first of the black run", rgb(0, 0, 0), 230, 230},
        {"white", rgb(255, 255, 255), 0, 0},
        {"pure red", rgb(255, 0, 0), 125, 125},
        {"silver", rgb(192, 192, 192), 225, 225},
        {"teal", rgb(0, 128, 128), 229, 229},
        {"grey 0x11", rgb(0x11, 0x11, 0x11), 215, 215},
        {"near black: the last or the first of equal distances", rgb(1, 0, 0), 255, 230},
        {"blue-black", rgb(0, 0, 8), 255, 230},
        {"near white", rgb(250, 252, 255), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearestPaletteIndex(c.colour), c.index) << c.name;
        const DeviceColour colour{uint8_t(c.colour), uint8_t(c.colour >> 8), uint8_t(c.colour >> 16)};
        EXPECT_EQ(nearestPaletteIndexFirst(colour), c.firstIndex) << c.name;
    }

    std::set<uint32_t> cube;
    for (int i = 0; i < 215; ++i) {
        const DeviceColour& c = DEVICE_PALETTE[size_t(i)];
        EXPECT_EQ(c.red % 51 + c.green % 51 + c.blue % 51, 0) << i;
        cube.insert(rgb(c.red, c.green, c.blue));
    }
    EXPECT_EQ(cube.size(), 215u);
    EXPECT_EQ(cube.count(0), 0u);
}

// A 1 x 1 GIF with a global table of 2^bits colours (black first, white
// last, {i, 255 - i, i / 2} between), what goes before the image, and an
// optional local table of red.
Bytes gif(int globalBits, const Bytes& beforeImage = {}, int localBits = 0)
{
    Bytes g = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, uint8_t(0x80 | (globalBits - 1)), 0, 0};
    const int n = 1 << globalBits;
    for (int i = 0; i < n; ++i) {
        if (i == 0 || i == n - 1)
            g.insert(g.end(), 3, uint8_t(i == 0 ? 0 : 255));
        else
            g.insert(g.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    }
    g.insert(g.end(), beforeImage.begin(), beforeImage.end());
    g.insert(g.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, uint8_t(localBits ? 0x80 | (localBits - 1) : 0)});
    for (int i = 0; localBits && i < (1 << localBits); ++i)
        g.insert(g.end(), {255, 0, 0});
    // One pixel of index 0: clear, 0, end.
    const int bits = std::max(globalBits, localBits);
    if (bits <= 2)
        g.insert(g.end(), {2, 2, 0x44, 0x01, 0});
    else
        g.insert(g.end(), {8, 4, 0x00, 0x01, 0x04, 0x04, 0});
    g.push_back(';');
    return g;
}

Bytes convert(const Bytes& in, size_t* extra = nullptr)
{
    DevicePaletteAdapter adapter(in.data(), in.size());
    if (extra)
        *extra = adapter.extraBytes();
    Bytes out(in.size() + adapter.extraBytes() + 1, 0xEE);
    out.resize(adapter.writeConverted(out.data()));
    return out;
}

std::string giftext(const platformtest::TempRoot& root, const Bytes& file)
{
    const std::string path = root / "converted.gif";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const std::string listing = root / "listing.txt";
    const std::string command = "giftext '" + path + "' > '" + listing + "' 2>&1";
    if (std::system(command.c_str()) != 0)
        return "giftext failed";
    std::ifstream in(listing);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(DevicePaletteAdapter, PutsTheBlockBeforeTheFirstImage)
{
    const bool haveGiftext = std::system("command -v giftext >/dev/null 2>&1") == 0;
    platformtest::TempRoot root;
    const Bytes oldBlock = {0x21, 0xFF, 0x04, 'K', 'T', 'Q', 'W', 2, 9, 9, 0};
    const Bytes graphicControl = {0x21, 0xF9, 4, 1, 0, 0, 1, 0};
    const struct {
        const char* name;
        Bytes source;
        size_t blockSize;
        size_t colours;
        Bytes firstIndexes; // device indexes expected at the start of the block
        size_t blocks;      // application blocks giftext lists
    } cases[] = {
        {"2 colours", gif(1), 11, 2, {230, 0}, 1},
        {"256 colours", gif(8), 266, 256, {230}, 1},
        {"local colours replace the global ones", gif(1, {}, 2), 13, 4, {125, 125, 125, 125}, 1},
        {"an existing block is kept", gif(1, oldBlock), 11, 2, {230, 0}, 2},
        {"after a graphic control block", gif(1, graphicControl), 11, 2, {230, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t extra = 0;
        const Bytes out = convert(c.source, &extra);
        ASSERT_EQ(extra, c.blockSize);
        ASSERT_EQ(out.size(), c.source.size() + c.blockSize);
        DevicePaletteAdapter parsed(c.source.data(), c.source.size());
        const size_t at = parsed.firstImageOffset();
        ASSERT_EQ(c.source[at], ',');
        // Everything before and after is the source unchanged.
        EXPECT_TRUE(std::equal(c.source.begin(), c.source.begin() + long(at), out.begin()));
        EXPECT_TRUE(std::equal(c.source.begin() + long(at), c.source.end(), out.begin() + long(at + c.blockSize)));
        const uint8_t* block = out.data() + at;
        EXPECT_EQ(Bytes(block, block + 7), (Bytes{0x21, 0xFF, 0x04, 'K', 'T', 'Q', 'W'}));
        EXPECT_EQ(block[7], std::min<size_t>(c.colours, 128));
        EXPECT_EQ(Bytes(block + 8, block + 8 + c.firstIndexes.size()), c.firstIndexes);
        if (c.colours > 128) {
            EXPECT_EQ(block[8 + 128], c.colours - 128);
            EXPECT_EQ(block[8 + 128 + 1 + 127], 0); // white
        }
        EXPECT_EQ(block[c.blockSize - 1], 0);
        if (haveGiftext) {
            const std::string listing = giftext(root, out);
            EXPECT_EQ(count(listing, "application block"), c.blocks) << listing;
            EXPECT_LT(listing.rfind("application block"), listing.find("Image #1")) << listing;
            EXPECT_NE(listing.find("terminated normally"), std::string::npos) << listing;
        }
    }
}

TEST(DevicePaletteAdapter, AGifWithoutAnImageIsNotValid)
{
    Bytes noImage = gif(1);
    noImage.resize(13 + 6);
    noImage.push_back(';');
    DevicePaletteAdapter adapter(noImage.data(), noImage.size());
    EXPECT_FALSE(adapter.isValid());
    EXPECT_EQ(adapter.extraBytes(), 0u);
    uint8_t out[64];
    EXPECT_EQ(adapter.writeConverted(out), 0u);
}

// An 8-bit BMP of 2 x 1 pixels with the given palette ({R, G, B} each).
Bytes bmp(const std::vector<std::array<uint8_t, 3>>& palette, uint16_t bits = 8, uint32_t compression = 0)
{
    const uint32_t offset = 54 + 4 * uint32_t(palette.size());
    Bytes b(offset + 4, 0);
    b[0] = 'B';
    b[1] = 'M';
    auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    u32(2, uint32_t(b.size()));
    u32(10, offset);
    u32(14, 40);
    u32(18, 2);
    u32(22, 1);
    b[26] = 1;
    b[28] = uint8_t(bits);
    u32(30, compression);
    u32(46, uint32_t(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) {
        b[54 + 4 * i] = palette[i][2];
        b[54 + 4 * i + 1] = palette[i][1];
        b[54 + 4 * i + 2] = palette[i][0];
        b[54 + 4 * i + 3] = 0x77;
    }
    return b;
}

TEST(DevicePaletteAdapter, MapsBmpPalettesAndMarksTheTransparentColour)
{
    std::vector<std::array<uint8_t, 3>> plain(9, {255, 255, 255});
    plain[1] = {255, 0, 0};
    plain[2] = {0, 0, 0};
    auto with = [&](std::initializer_list<std::pair<size_t, std::array<uint8_t, 3>>> changes) {
        auto p = plain;
        for (const auto& [i, c] : changes)
            p[i] = c;
        return bmp(p);
    };
    const struct {
        const char* name;
        Bytes source;
        uint16_t planes;
    } cases[] = {
        {"no marker colour", bmp(plain), 1},
        {"(253, 254, 255) at 7", with({{7, {253, 254, 255}}}), 9},
        {"(0, 1, 2) at 3 before (253, 254, 255) at 5", with({{3, {0, 1, 2}}, {5, {253, 254, 255}}}), 5},
        {"the first of two", with({{4, {253, 254, 255}}, {6, {0, 1, 2}}}), 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t extra = 1;
        const Bytes out = convert(c.source, &extra);
        EXPECT_EQ(extra, 0u);
        ASSERT_EQ(out.size(), c.source.size());
        EXPECT_EQ(out[26] | (out[27] << 8), c.planes);
        EXPECT_EQ(out[54 + 3], 0);       // white
        EXPECT_EQ(out[54 + 4 + 3], 125); // red
        EXPECT_EQ(out[54 + 8 + 3], 230); // black
        // Only the reserved bytes and the planes field change.
        for (size_t i = 0; i < out.size(); ++i) {
            if (i != 26 && !(i >= 54 && i < 54 + 36 && i % 4 == 1)) {
                ASSERT_EQ(out[i], c.source[i]) << i;
            }
        }
    }
}

TEST(DevicePaletteAdapter, RefusesBmpsItCannotMark)
{
    const std::vector<std::array<uint8_t, 3>> palette(4, {1, 2, 3});
    Bytes shortPalette = bmp(palette);
    shortPalette[46] = 200; // more colours than the file holds
    Bytes headerTooLarge = bmp(palette);
    headerTooLarge[14] = 0xF0;
    headerTooLarge[15] = 0xFF;
    Bytes pixelsOutside = bmp(palette);
    pixelsOutside[12] = 1;
    Bytes cut = bmp(palette);
    cut.resize(40);
    const struct {
        const char* name;
        Bytes source;
    } cases[] = {
        {"24 bits", bmp({}, 24)},
        {"compression 3", bmp(palette, 8, 3)},
        {"palette beyond the file", shortPalette},
        {"header beyond the file", headerTooLarge},
        {"pixels beyond the file", pixelsOutside},
        {"cut in the header", cut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DevicePaletteAdapter adapter(c.source.data(), c.source.size());
        EXPECT_FALSE(adapter.isValid());
        Bytes out(c.source.size() + 16);
        EXPECT_EQ(adapter.writeConverted(out.data()), 0u);
    }
}

} // namespace
} // namespace feedloom
