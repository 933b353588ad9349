// Bitmap font files: the header and the selected face's glyph record are
// copied out of the database and checked once (table sizes, every glyph
// bitmap inside its record), so drawing and measuring read only checked
// bytes. Drawing also stays inside the target's clip, pixel by pixel.
#include "foundation/font/BitmapFont.h"

#include "foundation/core/Endian.h"
#include "foundation/palm/PalmDatabase.h"

#include <cstring>
#include <new>

namespace foundation {

namespace {

// Opens a font database, picks a face and draws its 8-bit glyphs into a caller's buffer. open
// copies the header, selectFont or selectFace then loads and checks one glyph record, and
// measuring and drawing work from these copies. Drawing also needs setTarget, while setColors
// takes effect only at the next buildColorMap. That map decides how drawText writes: palette
// indices with a map, grey levels merged by OR without one. close resets the target and colours
// too, and open starts with it, so both must be set after opening.
constexpr uint32_t READ_ONLY_FLAGS = 41;

// Answers true on success, unlike the public calls. An empty record succeeds with an empty vector,
// so callers must check the size before reading.
bool readRecord(PalmDatabase* db, uint16_t index, std::vector<uint8_t>& out)
{
    uint32_t size = 0;
    if (!db || index >= db->recordCount() || !db->recordSize(index, &size))
        return false;
    try {
        out.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return size == 0 || db->readBytes(index, 0, size, out.data());
}

} // namespace

BitmapFont::BitmapFont() = default;

BitmapFont::~BitmapFont()
{
    close();
}

bool BitmapFont::open(const char* path)
{
    close();
    database_ = openPalmDatabase(path, READ_ONLY_FLAGS, 0, 0);
    return readHeader();
}

bool BitmapFont::open(const String& path)
{
    close();
    database_ = openPalmDatabase(path, READ_ONLY_FLAGS, 0, 0);
    return readHeader();
}

// Answers true on failure. A failed check ends in close, because a header left filled would make
// isOpen answer true.
bool BitmapFont::readHeader()
{
    if (!readRecord(database_, 0, header_) || header_.size() < CLFO_FACE_TABLE ||
        std::memcmp(header_.data(), "CLFO", 4) != 0) {
        close();
        return true;
    }
    faceCount_ = readU16BE(header_.data() + CLFO_FACE_COUNT);
    if (faceCount_ == 0 || header_.size() < CLFO_FACE_TABLE + size_t(CLFO_FACE_SIZE) * faceCount_) {
        close();
        return true;
    }
    levelCount_ = header_[CLFO_LEVEL_COUNT];
    // 336 + 4 x 256 ends at the face table, so every level count fits.
    std::memcpy(filePalette_, header_.data() + CLFO_PALETTE, 4 * (size_t(levelCount_) + 1));
    // This is the last palette index in use, not a count; buildColorMap adds its colours after it.
    paletteCount_ = levelCount_;
    return false;
}

void BitmapFont::releaseFace()
{
    glyphs_.clear();
    face_ = -1;
    firstChar_ = glyphCount_ = 0;
}

void BitmapFont::close()
{
    releaseFace();
    header_.clear();
    if (database_)
        closePalmDatabase(database_);
    database_ = nullptr;
    faceCount_ = 0;
    levelCount_ = 0;
    buffer_ = nullptr;
    stride_ = 0;
    clipLeft_ = clipTop_ = 0;
    clipRight_ = clipBottom_ = 0x7FFF;
    for (int k = 0; k < 3; ++k) {
        lowInUse_[k] = lowWanted_[k] = 0;
        highInUse_[k] = highWanted_[k] = 255;
    }
    paletteCount_ = 0;
    inkIndex_ = 255;
    backgroundIndex_ = 0;
    mapDirty_ = true;
    mapBuilt_ = false;
    std::memset(filePalette_, 0, sizeof filePalette_);
    std::memset(workingPalette_, 0, sizeof workingPalette_);
    std::memset(levelMap_, 0, sizeof levelMap_);
}

const uint8_t* BitmapFont::faceEntry(uint32_t index) const
{
    if (index >= faceCount_)
        return nullptr;
    return header_.data() + CLFO_FACE_TABLE + size_t(CLFO_FACE_SIZE) * index;
}

bool BitmapFont::selectFont(int32_t size, bool italic, bool bold, int32_t bitsPerPixel)
{
    if (!isOpen())
        return true;
    int32_t best = -1, bestSize = -1, bestScore = -1;
    for (uint32_t i = 0; i < faceCount_; ++i) {
        const uint8_t* f = faceEntry(i);
        int32_t faceSize = f[CLFO_FACE_PIXEL_SIZE];
        if (f[CLFO_FACE_BITS] != bitsPerPixel || faceSize > size)
            continue;
        // A matching italic flag scores 8 and a matching bold flag 1, so right italic with wrong
        // bold (8) beats the reverse (1); 9 is a full match.
        int32_t score = ((f[CLFO_FACE_ITALIC] != 0) == italic ? 8 : 0) + ((f[CLFO_FACE_BOLD] != 0) == bold ? 1 : 0);
        if (faceSize > bestSize) {
            best = int32_t(i);
            bestSize = faceSize;
            bestScore = score;
        } else if (score > bestScore) {
            best = int32_t(i);
            bestScore = score;
        }
        if (faceSize == size && score == 9)
            break;
    }
    if (best < 0)
        return true;
    return selectFace(uint32_t(best));
}

// Drops the old face first and sets face_ only once the whole record has passed, so a failure
// leaves no face selected.
bool BitmapFont::selectFace(uint32_t index)
{
    releaseFace();
    const uint8_t* f = faceEntry(index);
    if (!f || !readRecord(database_, f[CLFO_FACE_GLYPH_RECORD], glyphs_) || glyphs_.size() < GLYT_TABLE ||
        std::memcmp(glyphs_.data(), "GLYT", 4) != 0) {
        releaseFace();
        return true;
    }
    uint16_t first = readU16BE(glyphs_.data() + GLYT_FIRST_CHAR);
    uint16_t count = readU16LE(glyphs_.data() + GLYT_GLYPH_COUNT);
    if (glyphs_.size() < GLYT_TABLE + size_t(GLYT_ENTRY_SIZE) * count) {
        releaseFace();
        return true;
    }
    for (uint32_t g = 0; g < count; ++g) {
        const uint8_t* e = glyphs_.data() + GLYT_TABLE + size_t(GLYT_ENTRY_SIZE) * g;
        // The sum is 64-bit because it could wrap: offset 0xFFFFFFF0 with a 16 x 2 bitmap would
        // end at 0x10 in 32 bits and pass.
        uint64_t end = uint64_t(readU32BE(e)) + uint64_t(e[4]) * e[5];
        if (end > glyphs_.size()) {
            releaseFace();
            return true;
        }
    }
    face_ = int32_t(index);
    firstChar_ = first;
    glyphCount_ = count;
    return false;
}

bool BitmapFont::glyphOf(uint8_t byte, Glyph& out) const
{
    if (face_ < 0)
        return false;
    // A byte below the first character wraps to a large index, so one test covers both ends: 32
    // with first character 33 gives 65535.
    uint16_t i = uint16_t(byte - firstChar_);
    if (i >= glyphCount_)
        return false;
    const uint8_t* e = glyphs_.data() + GLYT_TABLE + size_t(GLYT_ENTRY_SIZE) * i;
    out.bitmapOffset = readU32BE(e);
    out.width = e[4];
    out.rows = e[5];
    out.xOffset = int8_t(e[6]);
    out.yOffset = int8_t(e[7]);
    out.leftBearing = e[8];
    out.inkWidth = e[9];
    out.rightBearing = e[10];
    return true;
}

BitmapFont::Extent BitmapFont::measure(const uint8_t* bytes, size_t length) const
{
    Extent x;
    if (face_ < 0 || !bytes || length == 0)
        return x;
    int32_t sum = 0;
    Glyph g;
    // Bytes without a glyph add no width, just as drawText does not move the pen for them.
    for (size_t i = 0; i < length; ++i)
        if (glyphOf(bytes[i], g))
            sum += g.advance();
    x.leftOverhang = glyphOf(bytes[0], g) ? g.leftBearing : 0;
    x.rightOverhang = glyphOf(bytes[length - 1], g) ? g.rightBearing : 0;
    // With left, ink and right widths 1, 6, 2 and then 2, 5, 1 the advances sum to 17, the
    // overhangs are 1 and 1, and width is 15.
    x.width = sum - x.leftOverhang - x.rightOverhang;
    return x;
}

void BitmapFont::metrics(int32_t& height, int32_t& ascent) const
{
    height = ascent = 0;
    if (const uint8_t* f = face_ >= 0 ? faceEntry(uint32_t(face_)) : nullptr) {
        height = f[CLFO_FACE_HEIGHT];
        ascent = f[CLFO_FACE_ASCENT];
    }
}

int32_t BitmapFont::slant() const
{
    const uint8_t* f = face_ >= 0 ? faceEntry(uint32_t(face_)) : nullptr;
    return f ? f[CLFO_FACE_SLANT] : 0;
}

int32_t BitmapFont::faceSize() const
{
    const uint8_t* f = face_ >= 0 ? faceEntry(uint32_t(face_)) : nullptr;
    return f ? f[CLFO_FACE_PIXEL_SIZE] : 0;
}

const uint32_t* BitmapFont::palette() const
{
    if (!isOpen())
        return nullptr;
    return mapBuilt_ ? workingPalette_ : filePalette_;
}

void BitmapFont::setTarget(uint8_t* buffer, uint16_t stride, int16_t clipLeft, int16_t clipRight, int16_t clipTop,
                           int16_t clipBottom)
{
    buffer_ = buffer;
    stride_ = stride;
    clipLeft_ = clipLeft < 0 ? 0 : clipLeft;
    clipRight_ = clipRight > int16_t(stride) ? int16_t(stride) : clipRight;
    clipTop_ = clipTop < 0 ? 0 : clipTop;
    // No buffer height is known here, so the caller must keep clipBottom within the rows the
    // buffer has.
    clipBottom_ = clipBottom;
}

void BitmapFont::setColors(uint32_t low, uint32_t high)
{
    for (int k = 0; k < 3; ++k) {
        lowWanted_[k] = uint8_t(low >> (8 * k));
        highWanted_[k] = uint8_t(high >> (8 * k));
    }
}

void BitmapFont::buildColorMap()
{
    if (!isOpen())
        return;
    bool same = !mapDirty_;
    bool identity = true;
    for (int k = 0; k < 3; ++k) {
        same = same && lowWanted_[k] == lowInUse_[k] && highWanted_[k] == highInUse_[k];
        identity = identity && lowWanted_[k] == 0 && highWanted_[k] == 255;
    }
    // Returning early for unchanged colours also saves palette entries, as each rebuild takes
    // levelCount + 1 new ones.
    if (same)
        return;
    std::memcpy(lowInUse_, lowWanted_, 3);
    std::memcpy(highInUse_, highWanted_, 3);
    mapDirty_ = false;
    if (identity) {
        // The buffer takes the grey levels themselves.
        mapBuilt_ = false;
        inkIndex_ = 255;
        backgroundIndex_ = 0;
        return;
    }
    // While a map stands, its earlier entries are kept, so pixels already drawn with them keep
    // their colours until the indices are reused.
    if (!mapBuilt_)
        std::memcpy(workingPalette_, filePalette_, sizeof workingPalette_);
    for (uint32_t level = 0; level <= levelCount_; ++level) {
        uint8_t colour[4];
        std::memcpy(colour, &filePalette_[level], 4);
        for (int k = 0; k < 3; ++k) {
            uint8_t lo = lowInUse_[k], hi = highInUse_[k], v = colour[k];
            // Levels are clamped between the two colours, not scaled. With low above high the grey
            // is inverted first: for low 200 and high 50, v = 0 gives 200, 100 gives 155 and 255
            // gives 50.
            if (lo <= hi)
                colour[k] = v < lo ? lo : v > hi ? hi : v;
            else {
                uint8_t inv = uint8_t(255 - v);
                colour[k] = inv < hi ? hi : inv > lo ? lo : inv;
            }
        }
        // With levelCount 15 the first map takes indices 16 to 31 and the next 32 to 47; after 255
        // the numbering starts over at 16.
        if (paletteCount_ >= 255)
            paletteCount_ = levelCount_;
        ++paletteCount_;
        std::memcpy(&workingPalette_[paletteCount_], colour, 4);
        levelMap_[level] = paletteCount_;
    }
    mapBuilt_ = true;
    backgroundIndex_ = levelMap_[0];
    inkIndex_ = levelMap_[levelCount_];
}

void BitmapFont::drawText(int32_t x, int32_t y, const uint8_t* bytes, size_t length, bool underline)
{
    const uint8_t* f = face_ >= 0 ? faceEntry(uint32_t(face_)) : nullptr;
    if (!f || f[CLFO_FACE_BITS] != 8 || !buffer_ || !bytes || y < clipTop_ || y >= clipBottom_)
        return;
    const int32_t height = f[CLFO_FACE_HEIGHT];
    const int32_t slant = f[CLFO_FACE_SLANT];
    int32_t pen = x;
    Glyph g;
    for (size_t i = 0; i < length; ++i) {
        if (!glyphOf(bytes[i], g))
            continue;
        const int32_t left = pen + g.xOffset + g.leftBearing;
        const int32_t top = y + g.yOffset;
        // A glyph that does not fit the clip whole is left out, yet the pen still moves past it.
        if (left >= clipLeft_ && left + g.width <= clipRight_ && top + g.rows <= clipBottom_ && top >= clipTop_) {
            const uint8_t* bits = glyphs_.data() + g.bitmapOffset;
            // Italic shear: each time the accumulator reaches the height,
            // the rows below start one pixel further left.
            int32_t acc = height / 2, shift = 0;
            auto step = [&]() {
                acc += slant;
                // The height test keeps a face of height 0 from looping without end. With height
                // 16 and slant 4, acc starts at 8, so the shift becomes 1 after two steps and
                // grows every four steps after that.
                while (height > 0 && acc >= height) {
                    acc -= height;
                    ++shift;
                }
            };
            // Rows above the bitmap count too, so glyphs starting at different heights lean along
            // the same line.
            for (int32_t r = 0; r < g.yOffset; ++r)
                step();
            for (int32_t r = 0; r < g.rows; ++r) {
                uint8_t* out = buffer_ + size_t(top + r) * stride_;
                const uint8_t* src = bits + size_t(r) * g.width;
                for (int32_t c = 0; c < g.width; ++c) {
                    int32_t col = left + c - shift;
                    // The shift can carry a column left of the clip although the unsheared glyph
                    // fits, hence the test for each pixel.
                    if (col < clipLeft_ || col >= clipRight_ || (src[c] == 0 && !mapBuilt_))
                        continue;
                    uint8_t level = src[c];
                    if (mapBuilt_) {
                        uint8_t m = levelMap_[level];
                        if (m != backgroundIndex_)
                            out[col] = m;
                    } else {
                        // OR keeps what an overlapping glyph drew: 0x40 over 0x80 gives 0xC0.
                        out[col] = uint8_t(out[col] | level);
                    }
                }
                step();
            }
        }
        pen += g.advance();
    }
    if (underline)
        drawUnderline(x, pen, y);
}

void BitmapFont::drawUnderline(int32_t x0, int32_t x1, int32_t y)
{
    int32_t height = 0, ascent = 0;
    metrics(height, ascent);
    // A pen at y = 10 with ascent 12 puts the line on row 24; a row outside the clip draws
    // nothing.
    const int32_t row = y + ascent + 2;
    if (!buffer_ || face_ < 0 || row < clipTop_ || row >= clipBottom_)
        return;
    if (x0 < clipLeft_)
        x0 = clipLeft_;
    if (x1 > clipRight_)
        x1 = clipRight_;
    for (int32_t c = x0; c < x1; ++c)
        buffer_[size_t(row) * stride_ + size_t(c)] = inkIndex_;
}

} // namespace foundation
