// The reader's own anti-aliased bitmap fonts: a Palm database whose record
// 0 ("CLFO") holds the grey palette and the face table and whose other
// records ("GLYT") hold each face's glyph table and 8-bit glyph bitmaps.
// The font chooses a face by size, style and depth, measures text, gives
// the face's metrics, and rasterises text into an 8-bit buffer, optionally
// through a colour map that blends its grey levels between two colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace foundation {

class PalmDatabase;
class String;

// Layout of the font file (record 0 and glyph records), big-endian but
// for the glyph count.
enum : uint32_t {
    CLFO_FACE_COUNT = 328,
    CLFO_LEVEL_COUNT = 333,
    CLFO_PALETTE = 336,
    CLFO_FACE_TABLE = 1360,
    CLFO_FACE_SIZE = 184,
    CLFO_FACE_NAME = 2,
    CLFO_FACE_NAME_SIZE = 60,
    CLFO_FACE_HEIGHT = 64,
    CLFO_FACE_ASCENT = 65,
    CLFO_FACE_SLANT = 66,
    CLFO_FACE_BITS = 67,
    CLFO_FACE_GLYPH_RECORD = 68,
    CLFO_FACE_ITALIC = 69,
    CLFO_FACE_BOLD = 70,
    CLFO_FACE_PIXEL_SIZE = 174,
    GLYT_FIRST_CHAR = 4,
    GLYT_GLYPH_COUNT = 6, // little-endian
    GLYT_TABLE = 8,
    GLYT_ENTRY_SIZE = 12,
};

class BitmapFont {
public:
    struct Extent {
        int32_t leftOverhang = 0;
        int32_t width = 0;
        int32_t rightOverhang = 0;
    };

    BitmapFont();
    ~BitmapFont();
    BitmapFont(const BitmapFont&) = delete;
    BitmapFont& operator=(const BitmapFont&) = delete;

    // Each answers true on failure and leaves the font closed (open) or
    // without a face (the others).
    bool open(const String& path);
    bool open(const char* path);
    bool selectFont(int32_t size, bool italic, bool bold, int32_t bitsPerPixel);
    bool selectFace(uint32_t index);
    void close();

    bool isOpen() const { return !header_.empty(); }
    bool hasFace() const { return face_ >= 0; }
    uint32_t faceCount() const { return faceCount_; }
    int32_t selectedFace() const { return face_; }
    uint8_t levelCount() const { return levelCount_; }

    // Advances summed; the first byte's left bearing and the last byte's
    // right bearing are the overhangs. Zeros without a face.
    Extent measure(const uint8_t* bytes, size_t length) const;
    // Height and ascent of the face; zeros without one.
    void metrics(int32_t& height, int32_t& ascent) const;
    int32_t slant() const;
    int32_t faceSize() const;
    // The working palette when a colour map was built, else the file's
    // (levelCount + 1 colours); null when closed.
    const uint32_t* palette() const;

    // The 8-bit buffer text is drawn into and the part of it that may be
    // written: columns [clipLeft, clipRight), rows [clipTop, clipBottom).
    void setTarget(uint8_t* buffer, uint16_t stride, int16_t clipLeft, int16_t clipRight, int16_t clipTop,
                   int16_t clipBottom);
    // The colour pair levels are blended between; each byte of the 4-byte
    // palette colours is a channel.
    void setColors(uint32_t low, uint32_t high);
    void buildColorMap();
    // The palette index of the top level and of level 0 under the map.
    uint8_t inkIndex() const { return inkIndex_; }
    uint8_t backgroundIndex() const { return backgroundIndex_; }
    bool hasColorMap() const { return mapBuilt_; }
    const uint8_t* levelMap() const { return mapBuilt_ ? levelMap_ : nullptr; }

    // (x, y) is the pen at the top of the line.
    void drawText(int32_t x, int32_t y, const uint8_t* bytes, size_t length, bool underline);
    // Row y + ascent + 2 from x0 up to x1 (exclusive), in the ink index.
    void drawUnderline(int32_t x0, int32_t x1, int32_t y);

private:
    struct Glyph {
        uint32_t bitmapOffset;
        uint8_t width;
        uint8_t rows;
        int8_t xOffset;
        int8_t yOffset;
        uint8_t leftBearing;
        uint8_t inkWidth;
        uint8_t rightBearing;
        int32_t advance() const { return leftBearing + inkWidth + rightBearing; }
    };
    const uint8_t* faceEntry(uint32_t index) const;
    bool glyphOf(uint8_t byte, Glyph& out) const;
    bool readHeader();
    void releaseFace();

    PalmDatabase* database_ = nullptr;
    std::vector<uint8_t> header_; // record 0
    std::vector<uint8_t> glyphs_; // the selected face's glyph record
    uint32_t faceCount_ = 0;
    uint8_t levelCount_ = 0;
    int32_t face_ = -1;
    uint16_t firstChar_ = 0;
    uint16_t glyphCount_ = 0;

    uint8_t* buffer_ = nullptr;
    uint16_t stride_ = 0;
    int16_t clipLeft_ = 0, clipRight_ = 0x7FFF, clipTop_ = 0, clipBottom_ = 0x7FFF;

    uint8_t lowInUse_[3] = {0, 0, 0}, highInUse_[3] = {255, 255, 255};
    uint8_t lowWanted_[3] = {0, 0, 0}, highWanted_[3] = {255, 255, 255};
    uint8_t paletteCount_ = 0;
    uint8_t inkIndex_ = 255;
    uint8_t backgroundIndex_ = 0;
    bool mapDirty_ = true;
    bool mapBuilt_ = false;
    uint32_t filePalette_[256] = {};
    uint32_t workingPalette_[256] = {};
    uint8_t levelMap_[256] = {};
};

} // namespace foundation
