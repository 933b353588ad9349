// Bitmap font files for the tests, laid out field by field: a header record
// with the grey palette and the face table, and one glyph record per face.
#pragma once

#include "support/PdbImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace foundationtest {

// Builds a bitmap font as a Palm database in memory. A test fills faces with glyphs, and
// database() writes record 0, the header, then one glyph record per face in the same order. The
// header's face table refers to those records by number, so both loops must walk faces alike. The
// caller keeps bits at rows x width bytes, as no size is checked here.
struct FontImageGlyph {
    uint8_t width = 0;
    uint8_t rows = 0;
    int8_t xOffset = 0;
    int8_t yOffset = 0;
    uint8_t leftBearing = 0;
    uint8_t inkWidth = 0;
    uint8_t rightBearing = 0;
    std::vector<uint8_t> bits; // rows x width levels
};

struct FontImageFace {
    uint8_t size = 12;
    uint8_t height = 14;
    uint8_t ascent = 11;
    uint8_t slant = 0;
    uint8_t bits = 8;
    bool italic = false;
    bool bold = false;
    uint16_t firstChar = 'A';
    std::vector<FontImageGlyph> glyphs;
};

struct FontImage {
    uint8_t levelCount = 15;
    std::vector<FontImageFace> faces;

    std::string headerRecord() const
    {
        // Two faces give 1360 + 368 = 1728 bytes. Fields not set below stay zero.
        std::string h(1360 + 184 * faces.size(), '\0');
        h.replace(0, 4, "CLFO");
        h[328] = char(faces.size() >> 8);
        h[329] = char(faces.size());
        h[333] = char(levelCount);
        // The bound is inclusive: 15 levels fill 16 slots in steps of 17, from 0 to 255. The
        // palette has room for 256 slots of 4 bytes before the face table at 1360.
        for (uint32_t l = 0; l <= levelCount; ++l) {
            uint8_t v = uint8_t(l * 255 / (levelCount ? levelCount : 1));
            h[336 + 4 * l] = char(v);
            h[337 + 4 * l] = char(v);
            h[338 + 4 * l] = char(v);
        }
        for (size_t i = 0; i < faces.size(); ++i) {
            const FontImageFace& f = faces[i];
            size_t e = 1360 + 184 * i;
            h.replace(e + 2, 4, "Test");
            h[e + 64] = char(f.height);
            h[e + 65] = char(f.ascent);
            h[e + 66] = char(f.slant);
            h[e + 67] = char(f.bits);
            // Record 0 is the header, so face i has its glyphs in record i + 1.
            h[e + 68] = char(i + 1);
            h[e + 69] = char(f.italic);
            h[e + 70] = char(f.bold);
            h[e + 174] = char(f.size);
        }
        return h;
    }

    static std::string glyphRecord(const FontImageFace& f)
    {
        std::string g = "GLYT";
        g += char(f.firstChar >> 8);
        g += char(f.firstChar);
        g += char(f.glyphs.size()); // little-endian
        g += char(f.glyphs.size() >> 8);
        // Bitmaps start after the 8-byte head and the 12-byte glyph entries, at byte 32 for two
        // glyphs.
        uint32_t offset = uint32_t(8 + 12 * f.glyphs.size());
        std::string bitmaps;
        for (const FontImageGlyph& gl : f.glyphs) {
            // Taken before this glyph's bits are appended, so it points at their first byte,
            // counted from the start of the record.
            PdbImage::put32(g, offset + uint32_t(bitmaps.size()));
            g += char(gl.width);
            g += char(gl.rows);
            g += char(gl.xOffset);
            g += char(gl.yOffset);
            g += char(gl.leftBearing);
            g += char(gl.inkWidth);
            g += char(gl.rightBearing);
            g += '\0';
            bitmaps.append(gl.bits.begin(), gl.bits.end());
        }
        return g + bitmaps;
    }

    PdbImage database() const
    {
        PdbImage db;
        db.name = "test font";
        db.type = "Font";
        db.creator = "Zevo";
        db.records.push_back({headerRecord()});
        for (const FontImageFace& f : faces)
            db.records.push_back({glyphRecord(f)});
        return db;
    }
};

// A solid glyph of the given size and level with advance lb + ink + rb.
inline FontImageGlyph solidGlyph(uint8_t width, uint8_t rows, uint8_t level, uint8_t lb = 1, uint8_t rb = 1,
                                 int8_t yOffset = 0)
{
    // xOffset stays 0. With the default bearings a glyph 5 wide and 7 high has 35 bytes of level
    // and an advance of 7.
    FontImageGlyph g;
    g.width = width;
    g.rows = rows;
    g.yOffset = yOffset;
    g.leftBearing = lb;
    g.inkWidth = width;
    g.rightBearing = rb;
    g.bits.assign(size_t(width) * rows, level);
    return g;
}

} // namespace foundationtest
