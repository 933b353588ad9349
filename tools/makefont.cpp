// Makes a bitmap font file: renders a TrueType face through the platform's
// fonts, anti-aliased, at each size in four styles, and writes the grey
// levels of every character 32-255 of the 1252 page as 8-bit glyph bitmaps
// into a Palm database ("CLFO" header record, one "GLYT" record a face).
// Usage: makefont OUTPUT FACE SIZE...
#include "foundation/core/Endian.h"

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Surface.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using foundation::writeU16BE;
using foundation::writeU32BE;

namespace {

constexpr uint8_t LEVELS = 15; // grey levels 0..15
constexpr int FIRST_CHAR = 32;
constexpr int GLYPH_COUNT = 256 - FIRST_CHAR;

struct FaceRecord {
    uint8_t size, height, ascent;
    bool italic, bold;
    std::vector<uint8_t> glyphs; // the GLYT record
};

void put(std::vector<uint8_t>& out, size_t at, const void* bytes, size_t n)
{
    std::memcpy(out.data() + at, bytes, n);
}

// One face: each character drawn white on black with padding around it, its
// inked box cut out and its coverage reduced to the grey levels.
FaceRecord renderFace(const std::string& faceName, uint8_t size, bool italic, bool bold)
{
    platform::FontDescription d;
    d.height = -int32_t(size);
    d.weight = bold ? platform::FW_BOLD : platform::FW_NORMAL;
    d.italic = italic;
    d.quality = platform::ANTIALIASED_QUALITY;
    std::snprintf(d.faceName, sizeof d.faceName, "%s", faceName.c_str());
    auto font = platform::Font::create(d);
    const platform::TextMetrics& m = font->metrics();

    FaceRecord face{size, uint8_t(m.height), uint8_t(m.ascent), italic, bold, {}};
    const int pad = size;
    const int cellW = 3 * size + 2 * pad, cellH = m.height + 2 * pad;
    auto surface = platform::Surface::createCompatible();
    surface->selectBitmap(platform::Bitmap::createCompatible(cellW, cellH));
    surface->selectFont(font);
    surface->setBkMode(platform::TRANSPARENT);
    surface->setTextColor(platform::rgb(255, 255, 255));

    std::vector<uint8_t> table(8 + 12 * GLYPH_COUNT, 0);
    std::memcpy(table.data(), "GLYT", 4);
    writeU16BE(table.data() + 4, FIRST_CHAR);
    foundation::writeU16LE(table.data() + 6, GLYPH_COUNT);
    std::vector<uint8_t> bitmaps;
    for (int c = FIRST_CHAR; c < 256; ++c) {
        const char ch = char(c);
        const int advance = font->extent(&ch, 1).cx;
        surface->fillRect({0, 0, cellW, cellH}, platform::createSolidBrush(0));
        surface->textOut(pad, pad, &ch, 1);
        int left = cellW, right = -1, top = cellH, bottom = -1;
        std::vector<uint8_t> level(size_t(cellW) * cellH, 0);
        for (int y = 0; y < cellH; ++y) {
            for (int x = 0; x < cellW; ++x) {
                const uint32_t v = (surface->getPixel(x, y) >> 8) & 0xFF;
                const uint8_t l = uint8_t((v * LEVELS + 127) / 255);
                level[size_t(y) * cellW + x] = l;
                if (l) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        uint8_t* e = table.data() + 8 + 12 * (c - FIRST_CHAR);
        // The advance is split into bearings and ink so that the three add
        // up to it exactly; ink before the pen goes into the x offset.
        int inkLeft = 0, inkRight = 0, width = 0, rows = 0, yOffset = 0;
        if (right >= 0) {
            inkLeft = left - pad;
            inkRight = right + 1 - pad;
            width = right + 1 - left;
            rows = bottom + 1 - top;
            yOffset = top - pad;
        }
        const int leftBearing = std::max(0, std::min(inkLeft, advance));
        const int xOffset = inkLeft - leftBearing;
        const int inkWidth = std::max(0, std::min(inkRight, advance) - leftBearing);
        const int rightBearing = advance - leftBearing - inkWidth;
        writeU32BE(e, uint32_t(table.size() + bitmaps.size()));
        e[4] = uint8_t(width);
        e[5] = uint8_t(rows);
        e[6] = uint8_t(int8_t(xOffset));
        e[7] = uint8_t(int8_t(yOffset));
        e[8] = uint8_t(leftBearing);
        e[9] = uint8_t(inkWidth);
        e[10] = uint8_t(rightBearing);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                bitmaps.push_back(level[size_t(top + y) * cellW + left + x]);
    }
    face.glyphs = table;
    face.glyphs.insert(face.glyphs.end(), bitmaps.begin(), bitmaps.end());
    return face;
}

std::vector<uint8_t> headerRecord(const std::string& faceName, const std::vector<FaceRecord>& faces)
{
    std::vector<uint8_t> h(1360 + 184 * faces.size(), 0);
    std::memcpy(h.data(), "CLFO", 4);
    writeU16BE(h.data() + 328, uint16_t(faces.size()));
    h[333] = LEVELS;
    for (int l = 0; l <= LEVELS; ++l) {
        // Level 0 is the white background, the top level black ink.
        const uint8_t v = uint8_t(255 - l * 255 / LEVELS);
        const uint8_t quad[4] = {v, v, v, 0};
        put(h, 336 + 4 * size_t(l), quad, 4);
    }
    for (size_t i = 0; i < faces.size(); ++i) {
        uint8_t* e = h.data() + 1360 + 184 * i;
        std::snprintf(reinterpret_cast<char*>(e + 2), 60, "%s", faceName.c_str());
        e[64] = faces[i].height;
        e[65] = faces[i].ascent;
        e[66] = 0; // the face's own italic glyphs are slanted already
        e[67] = 8;
        e[68] = uint8_t(i + 1);
        e[69] = faces[i].italic;
        e[70] = faces[i].bold;
        e[174] = faces[i].size;
    }
    return h;
}

// The database: header, record list, then the records back to back.
std::vector<uint8_t> database(const std::vector<std::vector<uint8_t>>& records)
{
    const size_t count = records.size();
    std::vector<uint8_t> out(78 + 8 * count + 2, 0);
    std::snprintf(reinterpret_cast<char*>(out.data()), 32, "zevotype");
    writeU32BE(out.data() + 36, 0x7C25B080); // created: 1970-01-01
    writeU32BE(out.data() + 40, 0x7C25B080);
    std::memcpy(out.data() + 60, "Font", 4);
    std::memcpy(out.data() + 64, "Zevo", 4);
    writeU16BE(out.data() + 76, uint16_t(count));
    uint32_t offset = uint32_t(out.size());
    for (size_t i = 0; i < count; ++i) {
        writeU32BE(out.data() + 78 + 8 * i, offset);
        writeU32BE(out.data() + 78 + 8 * i + 4, uint32_t(i + 1)); // attributes 0, unique id
        offset += uint32_t(records[i].size());
    }
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTPUT FACE SIZE...\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1], faceName = argv[2];
    std::vector<FaceRecord> faces;
    for (int a = 3; a < argc; ++a) {
        const int size = std::atoi(argv[a]);
        if (size < 4 || size > 72) {
            std::fprintf(stderr, "%s: size %s out of range\n", argv[0], argv[a]);
            return 2;
        }
        for (int style = 0; style < 4; ++style)
            faces.push_back(renderFace(faceName, uint8_t(size), (style & 2) != 0, (style & 1) != 0));
    }
    std::vector<std::vector<uint8_t>> records{headerRecord(faceName, faces)};
    for (const FaceRecord& f : faces)
        records.push_back(f.glyphs);
    const std::vector<uint8_t> bytes = database(records);
    const std::string temporary = output + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!file) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output.c_str());
        return 1;
    }
    return 0;
}
