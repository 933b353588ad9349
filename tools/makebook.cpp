// The books beside the programs, as BOOK/ZEVO databases:
//   makebook <mark-up source> <out.prc>       the sample book, with one
//       picture (a small BMP drawn here: water, a lock gate and the sky);
//   makebook help <mark-up source> <out.prc>  the help book "zevohelp.prc";
//   makebook lettrines <out.prc>              the drop capitals: one picture
//       per letter A-Z (pictures 1-26), drawn here from a 5x7 pattern, and
//       a page that shows them.
#include "reader/engine/tests/support/BookBuilder.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// An eight-bit BMP of w x h (w a multiple of 4, so rows need no padding)
// with its palette (r, g, b) written and its pixels left 0; pixels holds
// where the bottom row begins.
engine::testing::Bytes paletteBmp(int32_t w, int32_t h, const uint8_t (*palette)[3], uint32_t colours,
                                  uint32_t& pixels)
{
    pixels = 54 + 4 * colours;
    const uint32_t size = pixels + uint32_t(w) * uint32_t(h);
    engine::testing::Bytes b(size, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    le32(2, size);
    le32(10, pixels);
    le32(14, 40);
    le32(18, uint32_t(w));
    le32(22, uint32_t(h));
    b[26] = 1;
    b[28] = 8;
    le32(34, uint32_t(w) * uint32_t(h));
    le32(46, colours);
    for (size_t i = 0; i < colours; ++i) {
        b[54 + 4 * i] = palette[i][2];
        b[55 + 4 * i] = palette[i][1];
        b[56 + 4 * i] = palette[i][0];
    }
    return b;
}

// Eight bits a pixel over four colours: the reader's decoder takes 1, 4 and
// 8 bit pictures only.
engine::testing::Bytes pictureBmp()
{
    const int32_t w = 96, h = 48; // rows of 96 bytes need no padding
    const uint8_t palette[4][3] = {{150, 200, 240}, {40, 90, 150}, {110, 70, 30}, {90, 140, 60}}; // r, g, b
    enum : uint8_t { SKY, WATER, GATE, BANKS };
    uint32_t pixelOffset = 0;
    engine::testing::Bytes b = paletteBmp(w, h, palette, 4, pixelOffset);
    for (int32_t y = 0; y < h; ++y) { // bottom row first
        for (int32_t x = 0; x < w; ++x) {
            uint8_t colour = SKY;
            if (y < 18)
                colour = WATER;
            else if (x >= 40 && x < 56 && y < 34)
                colour = GATE;
            else if (y < 22)
                colour = BANKS;
            b[pixelOffset + size_t(y) * size_t(w) + size_t(x)] = colour;
        }
    }
    return b;
}

// The letters A-Z, seven rows of five bits (the high bit on the left).
constexpr uint8_t LETTERS[26][7] = {
    {14, 17, 17, 31, 17, 17, 17}, {30, 17, 17, 30, 17, 17, 30}, {14, 17, 16, 16, 16, 17, 14},
    {30, 17, 17, 17, 17, 17, 30}, {31, 16, 16, 30, 16, 16, 31}, {31, 16, 16, 30, 16, 16, 16},
    {14, 17, 16, 23, 17, 17, 15}, {17, 17, 17, 31, 17, 17, 17}, {14, 4, 4, 4, 4, 4, 14},
    {7, 2, 2, 2, 2, 18, 12},      {17, 18, 20, 24, 20, 18, 17}, {16, 16, 16, 16, 16, 16, 31},
    {17, 27, 21, 21, 17, 17, 17}, {17, 17, 25, 21, 19, 17, 17}, {14, 17, 17, 17, 17, 17, 14},
    {30, 17, 17, 30, 16, 16, 16}, {14, 17, 17, 17, 21, 18, 13}, {30, 17, 17, 30, 20, 18, 17},
    {15, 16, 16, 14, 1, 1, 30},   {31, 4, 4, 4, 4, 4, 4},       {17, 17, 17, 17, 17, 17, 14},
    {17, 17, 17, 17, 17, 10, 4},  {17, 17, 17, 21, 21, 21, 10}, {17, 17, 10, 4, 10, 17, 17},
    {17, 17, 10, 4, 4, 4, 4},     {31, 1, 2, 4, 8, 16, 31},
};

// A drop capital: the letter's pattern scaled by 6 on a framed tile, eight
// bits a pixel over three colours.
engine::testing::Bytes letterBmp(int letter)
{
    const int32_t w = 48, h = 56, scale = 6, left = 9, top = 7;
    const uint8_t palette[3][3] = {{250, 246, 232}, {120, 30, 30}, {190, 160, 90}}; // r, g, b
    enum : uint8_t { PAPER, INK, FRAME };
    uint32_t pixelOffset = 0;
    engine::testing::Bytes b = paletteBmp(w, h, palette, 3, pixelOffset);
    for (int32_t row = 0; row < h; ++row) { // bottom row first
        const int32_t y = h - 1 - row;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t colour = PAPER;
            if (x < 2 || y < 2 || x >= w - 2 || y >= h - 2) {
                colour = FRAME;
            } else if (x >= left && y >= top && x < left + 5 * scale && y < top + 7 * scale) {
                const int bit = 4 - (x - left) / scale;
                if (LETTERS[letter][(y - top) / scale] & (1 << bit))
                    colour = INK;
            }
            b[pixelOffset + size_t(row) * size_t(w) + size_t(x)] = colour;
        }
    }
    return b;
}

bool writeBook(const engine::testing::BookSpec& spec, const std::vector<engine::testing::Bytes>& pictures,
               const char* out)
{
    engine::testing::BuiltBook book = engine::testing::buildBook(spec);
    for (size_t i = 0; i < pictures.size(); ++i)
        book.records[book.firstPicture + i] = pictures[i];
    const engine::testing::Bytes file = engine::testing::palmDatabaseImage(spec.name, "BOOK", "ZEVO", book.records);
    if (!engine::testing::writeFile(out, file)) {
        std::fprintf(stderr, "makebook: cannot write %s\n", out);
        return false;
    }
    return true;
}

bool readSource(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "makebook: cannot read %s\n", path);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "lettrines") {
        engine::testing::BookSpec spec;
        spec.name = "Inkvale_Lettrines";
        spec.fullTitle = "Drop capitals";
        spec.text = "<html><body><h2>Drop capitals</h2><p>";
        std::vector<engine::testing::Bytes> pictures;
        for (int letter = 0; letter < 26; ++letter) {
            char index[8];
            std::snprintf(index, sizeof index, "%05d", letter + 1);
            spec.text += std::string("<img recindex=\"") + index + "\"> ";
            pictures.push_back(letterBmp(letter));
        }
        spec.text += "</p></body></html>";
        spec.pictures = uint32_t(pictures.size());
        return writeBook(spec, pictures, argv[2]) ? 0 : 1;
    }
    if (argc == 4 && std::string(argv[1]) == "help") {
        engine::testing::BookSpec spec;
        spec.name = "Inkvale_Reader_Help";
        spec.fullTitle = "Inkvale Reader Help";
        if (!readSource(argv[2], spec.text))
            return 1;
        return writeBook(spec, {}, argv[3]) ? 0 : 1;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: makebook <source.html> <out.prc> | help <source.html> <out.prc> | lettrines "
                             "<out.prc>\n");
        return 2;
    }
    engine::testing::BookSpec spec;
    if (!readSource(argv[1], spec.text))
        return 1;
    spec.name = "A_Walk_by_the_Canal";
    spec.fullTitle = "A Walk by the Canal";
    spec.pictures = 1;
    if (!writeBook(spec, {pictureBmp()}, argv[2]))
        return 1;
    return 0;
}
