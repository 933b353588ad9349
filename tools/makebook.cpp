// makebook <mark-up source> <out.prc>: the sample book beside the programs,
// a BOOK/ZEVO database of the source's text with one picture (a small BMP
// drawn here: water, a lock gate and the sky).
#include "reader/engine/tests/support/BookBuilder.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

engine::testing::Bytes pictureBmp()
{
    const int32_t w = 96, h = 48;
    const uint32_t rowBytes = uint32_t(w) * 3;
    const uint32_t size = 54 + rowBytes * uint32_t(h);
    engine::testing::Bytes b(size, 0);
    auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    le32(2, size);
    le32(10, 54);
    le32(14, 40);
    le32(18, uint32_t(w));
    le32(22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    le32(34, rowBytes * uint32_t(h));
    for (int32_t y = 0; y < h; ++y) {      // bottom row first
        for (int32_t x = 0; x < w; ++x) {
            uint8_t r = 150, g = 200, bl = 240; // sky
            if (y < 18) {
                r = 40, g = 90, bl = 150;      // water
            } else if (x >= 40 && x < 56 && y < 34) {
                r = 110, g = 70, bl = 30;      // the gate
            } else if (y < 22) {
                r = 90, g = 140, bl = 60;      // the banks
            }
            const size_t at = 54 + size_t(y) * rowBytes + size_t(x) * 3;
            b[at] = bl;
            b[at + 1] = g;
            b[at + 2] = r;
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
