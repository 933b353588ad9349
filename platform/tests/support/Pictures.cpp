// Text pictures of small surfaces for the drawing tests.
#include "Pictures.h"

#include <random>
#include <sstream>

namespace pictures {

using namespace platform;

std::unique_ptr<Surface> whiteSurface(int width, int height)
{
    auto s = Surface::createCompatible();
    s->selectBitmap(Bitmap::createCompatible(width, height));
    s->fillRect({0, 0, width, height}, createSolidBrush(WHITE));
    return s;
}

std::unique_ptr<Surface> fromPicture(const std::string& rows)
{
    std::istringstream in(rows);
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    // The first row sets the width, and at(0) throws when rows is empty. "#.\n.o" gives a 2 x 2
    // surface; a final newline adds no row.
    auto s = whiteSurface(int(lines.at(0).size()), int(lines.size()));
    for (size_t y = 0; y < lines.size(); ++y)
        for (size_t x = 0; x < lines[y].size(); ++x) {
            char c = lines[y][x];
            // Any other character, '?' included, is drawn white, so a picture() result containing
            // '?' does not survive the way back.
            ColorRef col = c == '#' ? BLACK : c == 'o' ? RED : c == 'b' ? BLUE : WHITE;
            s->setPixel(int(x), int(y), col);
        }
    return s;
}

std::string picture(const Surface& s)
{
    const Bitmap& b = *s.bitmap();
    std::string out;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) {
            ColorRef c = b.pixel(x, y);
            // All colours outside the four named ones become '?', so equal pictures can hide
            // different pixels; dump() keeps them apart.
            out += c == WHITE ? '.' : c == BLACK ? '#' : c == RED ? 'o' : c == BLUE ? 'b' : '?';
        }
        out += '\n';
    }
    return out;
}

std::unique_ptr<Surface> randomSurface(int width, int height, unsigned seed)
{
    // The standard fixes this generator's sequence, so one seed gives the same pixels on every run
    // as long as the row-by-row order below stays.
    std::mt19937 gen(seed);
    auto s = whiteSurface(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            s->setPixel(x, y, gen() & 0x00FFFFFF);
    return s;
}

std::string dump(const Surface& s)
{
    const Bitmap& b = *s.bitmap();
    std::ostringstream out;
    for (int y = 0; y < b.height(); ++y) {
        // Values are unpadded hexadecimal, red being "ff", so the space is needed to keep
        // neighbours from running together.
        for (int x = 0; x < b.width(); ++x)
            out << std::hex << b.pixel(x, y) << ' ';
        out << '\n';
    }
    return out.str();
}

} // namespace pictures
