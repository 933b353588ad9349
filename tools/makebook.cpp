// makebook <mark-up source> <out.prc>: the sample book beside the programs,
// a BOOK/ZEVO database of the source's text with one picture (a small BMP
// drawn here: water, a lock gate and the sky).
#include "reader/engine/tests/support/BookBuilder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// Eight bits a pixel over four colours: the reader's decoder takes 1, 4 and
// 8 bit pictures only.
engine::testing::Bytes pictureBmp()
{
    const int32_t w = 96, h = 48; // rows of 96 bytes need no padding
    const uint8_t palette[4][3] = {{150, 200, 240}, {40, 90, 150}, {110, 70, 30}, {90, 140, 60}}; // r, g, b
    enum : uint8_t { SKY, WATER, GATE, BANKS };
    const uint32_t pixelOffset = 54 + 4 * 4;
    const uint32_t size = pixelOffset + uint32_t(w) * uint32_t(h);
    engine::testing::Bytes b(size, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    le32(2, size);
    le32(10, pixelOffset);
    le32(14, 40);
    le32(18, uint32_t(w));
    le32(22, uint32_t(h));
    b[26] = 1;
    b[28] = 8;
    le32(34, uint32_t(w) * uint32_t(h));
    le32(46, 4);
    for (size_t i = 0; i < 4; ++i) {
        b[54 + 4 * i] = palette[i][2];
        b[55 + 4 * i] = palette[i][1];
        b[56 + 4 * i] = palette[i][0];
    }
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: makebook <source.html> <out.prc>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "makebook: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    engine::testing::BookSpec spec;
    spec.text = text.str();
    spec.name = "A_Walk_by_the_Canal";
    spec.fullTitle = "A Walk by the Canal";
    spec.pictures = 1;
    engine::testing::BuiltBook book = engine::testing::buildBook(spec);
    book.records[book.firstPicture] = pictureBmp();
    const engine::testing::Bytes file = engine::testing::palmDatabaseImage(spec.name, "BOOK", "ZEVO", book.records);
    if (!engine::testing::writeFile(argv[2], file)) {
        std::fprintf(stderr, "makebook: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
