// GIF (first image, LZW, interlace, transparency, the palette-map block) and
// BMP (1/4/8 bits, RLE8/RLE4, both row orders, transparency in the planes
// field) decoding. Source rows are produced one at a time as palette
// indexes, then go through the scale maps, the clip window and the output
// packing in one place (emitRow).
#include "foundation/image/ImageDecoder.h"

#include "foundation/core/Endian.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace foundation {

namespace {

// Turns GIF or BMP bytes into rows of palette indexes or packed grey levels. parse only validates
// the structure and records pointers into the caller's data; the setters then fix scale, target,
// clip and options, and decode needs both done first. decode gathers maps and row buffers in a
// DecodeContext, and the format-specific decoder fills its row and hands it to RowEmitter, which
// scales, clips and writes it. parse returns true on success, whereas skipSubBlocks, setScale,
// setOutput and the decode methods return true on failure.
constexpr uint8_t GIF_EXTENSION = 0x21;
constexpr uint8_t GIF_IMAGE = 0x2C;
constexpr uint8_t GIF_TRAILER = 0x3B;
constexpr uint8_t GIF_GRAPHIC_CONTROL = 0xF9;
constexpr uint8_t GIF_APPLICATION = 0xFF;
constexpr int LZW_MAX_BITS = 12;
constexpr int LZW_TABLE = 1 << LZW_MAX_BITS;

// Accumulator map of a shrinking dimension: index -> output index, -1 dropped.
bool buildScaleMap(std::vector<int32_t>& map, int32_t count, int32_t target, int32_t source)
{
    try {
        map.assign(size_t(count), -1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Starting at half the source centres the choice of kept lines. With count and source 4 and
    // target 2, acc runs 4, 2, 4, 2 and the map is 0, -1, 1, -1.
    int64_t acc = source / 2;
    int32_t next = 0;
    // Indexes from source upwards stay dropped, which limits the output indexes to fewer than
    // target and lets decode size the shrunk row by the target width.
    for (int32_t i = 0; i < count && i < source; ++i) {
        acc += target;
        if (acc < source)
            continue;
        map[size_t(i)] = next++;
        // One subtraction is enough because setScale refuses a target larger than its source.
        acc -= source;
    }
    return true;
}

int32_t floorDiv(int32_t a, int32_t b)
{
    // Integer division truncates towards zero, so a negative inexact quotient is one too high: -3
    // / 8 gives 0 and must become -1.
    int32_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

// Working state of a single decode call. It lives on decode's stack and is passed by reference, so
// nothing in it carries over to the next call.
struct ImageDecoder::DecodeContext {
    // Output position of the image's top left pixel after scaling; it may be negative or lie
    // outside the clip.
    int32_t x = 0;
    int32_t y = 0;
    // Clip window in output pixels, right and bottom exclusive, already limited to the output size
    // by decode.
    int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    bool skip = false;        // transparent pixels are left as they are
    bool progressive = false; // interlaced rows also fill the rows below
    uint8_t transparent = 0;
    // An empty map means that dimension is not scaled; emit tests for exactly that.
    std::vector<int32_t> rowMap;
    std::vector<int32_t> colMap;
    std::vector<uint8_t> row;       // one source row of indexes
    std::vector<uint8_t> outRow;    // one output row as written
    std::vector<uint8_t> shrunk;    // the source row after the column map
    std::vector<uint8_t> shrunkSet; // which shrunk columns received a pixel
    // Grey level for each palette index at the output depth, filled only for packed output;
    // entries past the palette stay 0.
    uint8_t greyMap[256] = {};
    bool packed = false;
};

ImageDecoder::ImageDecoder() = default;

ImageDecoder::ImageDecoder(const uint8_t* data, size_t length)
{
    // parse leaves scale, output, clip and options alone, so they get their defaults here.
    reset();
    parse(data, length, true);
}

ImageDecoder::~ImageDecoder() = default;

void ImageDecoder::reset()
{
    data_ = nullptr;
    length_ = 0;
    kind_ = IMAGE_NONE;
    transparentIndex_ = -1;
    palette_ = nullptr;
    paletteCount_ = 0;
    pixels_ = nullptr;
    interlaced_ = topDown_ = false;
    compression_ = BMP_PLAIN;
    bitsPerPixel_ = width_ = height_ = 0;
    pixelCount_ = 0;
    paletteMapOffset_ = 0;
    paletteMapLength_ = 0;
    lzwCodeSize_ = 0;
    parsedOk_ = imageFound_ = false;
    // Equal target and source mean no scaling, as decode builds a map only where the target is
    // smaller.
    targetWidth_ = sourceWidth_ = targetHeight_ = sourceHeight_ = 1;
    outWidth_ = outHeight_ = 0;
    outBits_ = 8;
    outStride_ = 0;
    outBuffer_ = nullptr;
    rowCallback_ = nullptr;
    userValue_ = nullptr;
    clipLeft_ = clipTop_ = 0;
    clipRight_ = clipBottom_ = CLIP_MAX;
    progressive_ = alignPacked_ = skipTransparent_ = true;
}

bool ImageDecoder::parse(const uint8_t* data, size_t length, bool stopAtFirstImage)
{
    // No copy is made: palette_ and pixels_ will point into this buffer, so it must stay alive and
    // unchanged until the last decode or palette call.
    data_ = data;
    // Null data counts as length 0, which makes both signature tests fail before they read a byte.
    length_ = data ? length : 0;
    kind_ = IMAGE_NONE;
    transparentIndex_ = -1;
    palette_ = pixels_ = nullptr;
    paletteCount_ = 0;
    imageFound_ = false;
    paletteMapOffset_ = 0;
    paletteMapLength_ = 0;
    width_ = height_ = 0;
    pixelCount_ = 0;
    parsedOk_ = false;
    if (length_ >= 3 && std::memcmp(data_, "GIF", 3) == 0) {
        kind_ = IMAGE_GIF;
        parsedOk_ = parseGif(stopAtFirstImage);
    } else if (length_ >= 2 && data_[0] == 'B' && data_[1] == 'M') {
        kind_ = IMAGE_BMP;
        parsedOk_ = parseBmp();
    }
    return parsedOk_;
}

bool ImageDecoder::skipSubBlocks(size_t& position) const
{
    // Each sub-block is a length byte and that many data bytes, and a zero length ends the chain.
    // Success returns false with position just past the terminator; true means the data ended
    // first, and position may then lie beyond length_.
    while (position < length_) {
        uint8_t n = data_[position];
        position += 1 + size_t(n);
        if (n == 0)
            return false;
    }
    return true;
}

bool ImageDecoder::parseGif(bool stopAtFirstImage)
{
    // The 6-byte signature and the 7-byte screen descriptor come first, and at least one block
    // byte has to follow.
    if (length_ <= 13)
        return false;
    bitsPerPixel_ = 8;
    size_t pos = 13;
    if (data_[10] & 0x80) {
        // The three size bits give 2 to 256 entries: a value of 7 means 1 << 8.
        uint32_t entries = 1u << ((data_[10] & 7) + 1);
        if (pos + entries * 3 > length_)
            return false;
        palette_ = data_ + pos;
        paletteCount_ = entries;
        pos += entries * 3;
    }
    while (pos < length_) {
        uint8_t block = data_[pos];
        if (block == GIF_TRAILER)
            return true;
        if (block == GIF_EXTENSION) {
            if (pos + 2 >= length_)
                return false;
            uint8_t label = data_[pos + 1];
            // Only extensions ahead of the first image apply to it, so later ones are stepped over
            // without changing what was recorded.
            if (!imageFound_ && label == GIF_GRAPHIC_CONTROL) {
                if (pos + 6 >= length_)
                    return false;
                // A later control block without the flag clears an index set by an earlier one.
                transparentIndex_ = (data_[pos + 3] & 1) ? data_[pos + 6] : -1;
            } else if (!imageFound_ && label == GIF_APPLICATION && pos + 7 < length_ && data_[pos + 2] == 4 &&
                       std::memcmp(data_ + pos + 3, "KTQW", 4) == 0) {
                paletteMapOffset_ = pos + 8;
                paletteMapLength_ = data_[pos + 7];
                // The recorded range is checked here so that it always lies within the data.
                if (paletteMapOffset_ + paletteMapLength_ > length_)
                    return false;
            }
            // Past the introducer and label stands the first sub-block length, where skipSubBlocks
            // has to start.
            pos += 2;
            if (skipSubBlocks(pos))
                return false;
            continue;
        }
        if (block != GIF_IMAGE)
            return false;
        if (pos + 10 >= length_)
            return false;
        uint8_t packed = data_[pos + 9];
        size_t next = pos + 10;
        uint32_t localEntries = (packed & 0x80) ? 1u << ((packed & 7) + 1) : 0;
        // Equality fails too, because the LZW code size byte must still follow the colour table.
        if (next + localEntries * 3 >= length_)
            return false;
        if (!imageFound_) {
            width_ = readU16LE(data_ + pos + 5);
            height_ = readU16LE(data_ + pos + 7);
            // Both factors are 16-bit, and 65535 * 65535 = 4294836225 still fits in uint32_t.
            pixelCount_ = uint32_t(width_) * uint32_t(height_);
            interlaced_ = (packed & 0x40) != 0;
            // A local colour table replaces the global one for this image.
            if (localEntries) {
                palette_ = data_ + next;
                paletteCount_ = localEntries;
            }
            lzwCodeSize_ = data_[next + localEntries * 3];
            // Points at the length byte of the first data sub-block, not at the LZW data itself;
            // decodeGif relies on this.
            pixels_ = data_ + next + localEntries * 3 + 1;
            imageFound_ = true;
            // Without the early stop the walk goes on to the trailer and checks the remaining
            // structure, while the first image's values stay as recorded.
            if (stopAtFirstImage)
                return true;
        }
        pos = next + localEntries * 3 + 1;
        if (skipSubBlocks(pos))
            return false;
    }
    return false;
}

bool ImageDecoder::parseBmp()
{
    // 14 bytes of file header and the 40-byte info header; this also keeps length_ - 14 below from
    // wrapping.
    if (length_ < 54)
        return false;
    uint32_t pixelOffset = readU32LE(data_ + 10);
    uint32_t headerSize = readU32LE(data_ + 14);
    int32_t rawHeight = int32_t(readU32LE(data_ + 22));
    uint16_t planes = readU16LE(data_ + 26);
    uint16_t bits = readU16LE(data_ + 28);
    uint32_t compression = readU32LE(data_ + 30);
    uint32_t colours = readU32LE(data_ + 46);
    if (headerSize < 40 || headerSize > length_ - 14 || pixelOffset >= length_)
        return false;
    if (bits != 1 && bits != 4 && bits != 8)
        return false;
    if (compression > 2 || (compression == BMP_RLE8 && bits != 8) || (compression == BMP_RLE4 && bits != 4))
        return false;
    // This value has no positive counterpart in int32_t, so negating it below would overflow.
    if (rawHeight == INT32_MIN)
        return false;
    // A zero count stands for the full palette of the depth, such as 16 entries at 4 bits.
    if (colours == 0)
        colours = 1u << bits;
    // The count is limited before the size is computed, and the sum is made in size_t, so a large
    // header value cannot wrap it.
    if (colours > 256 || 14 + size_t(headerSize) + size_t(colours) * 4 > length_)
        return false;
    width_ = readU16LE(data_ + 18);
    // A negative height marks rows stored from the top down; the usual order is bottom up.
    topDown_ = rawHeight <= 0;
    height_ = topDown_ ? -rawHeight : rawHeight;
    // Keeps the pixel product below within 32 bits.
    if (height_ > 0xFFFF)
        return false;
    pixelCount_ = uint32_t(width_) * uint32_t(height_);
    bitsPerPixel_ = bits;
    compression_ = int32_t(compression);
    palette_ = data_ + 14 + headerSize;
    paletteCount_ = colours;
    pixels_ = data_ + pixelOffset;
    // The planes field of these files carries the transparent index, plus 2.
    transparentIndex_ = (planes > 1 && planes - 2 < 256) ? planes - 2 : -1;
    imageFound_ = true;
    return true;
}

bool ImageDecoder::isValid() const
{
    // imageFound_ alone suffices, so a GIF whose first image was read but whose later blocks are
    // broken can still be decoded. The size and palette conditions are what the decoders build on.
    return (parsedOk_ || imageFound_) && pixels_ && palette_ && paletteCount_ >= 1 && paletteCount_ <= 256 &&
           width_ > 0 && height_ > 0 && pixelCount_ <= MAX_PIXELS;
}

bool ImageDecoder::setScale(int32_t targetWidth, int32_t sourceWidth, int32_t targetHeight, int32_t sourceHeight)
{
    // Only shrinking is supported. A refused ratio returns true and leaves the previous one in
    // force.
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth < 0 || targetHeight < 0 || sourceWidth < targetWidth ||
        sourceHeight < targetHeight)
        return true;
    targetWidth_ = targetWidth;
    sourceWidth_ = sourceWidth;
    targetHeight_ = targetHeight;
    sourceHeight_ = sourceHeight;
    return false;
}

bool ImageDecoder::setOutput(int32_t width, int32_t height, int32_t bitsPerPixel, uint8_t* buffer, uint32_t stride,
                             ImageRowCallback rowCallback, void* userValue)
{
    // As in setScale, true means refused, and every refusal comes before the first assignment, so
    // the earlier output stays intact.
    if (bitsPerPixel != 1 && bitsPerPixel != 2 && bitsPerPixel != 4 && bitsPerPixel != 8)
        return true;
    // Passing neither a buffer nor a callback detaches the output; decode then reports failure
    // until a new one is set.
    if (!buffer && !rowCallback) {
        outWidth_ = outHeight_ = 0;
        outStride_ = 0;
        outBuffer_ = nullptr;
        rowCallback_ = nullptr;
        userValue_ = nullptr;
        return false;
    }
    if (width <= 0 || height <= 0 || width > CLIP_MAX || height > CLIP_MAX)
        return true;
    uint32_t w = uint32_t(width);
    // Bytes per row rounded up to whole bytes. A width of 10 needs 2 bytes at 1 bit, 3 at 2 bits,
    // 5 at 4 bits and 10 at 8 bits.
    uint32_t minimum = bitsPerPixel == 1   ? ((w - 1) >> 3) + 1
                       : bitsPerPixel == 2 ? ((w - 1) >> 2) + 1
                       : bitsPerPixel == 4 ? w / 2 + w % 2
                                           : w;
    // Zero asks for tightly packed rows; a larger stride leaves padding at the row end.
    if (stride == 0)
        stride = minimum;
    else if (stride < minimum)
        return true;
    outWidth_ = width;
    outHeight_ = height;
    outBits_ = bitsPerPixel;
    outStride_ = stride;
    outBuffer_ = buffer;
    rowCallback_ = rowCallback;
    userValue_ = userValue;
    return false;
}

void ImageDecoder::setClipWindow(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Stored as given; decode limits the window to the output, so the order of this call and
    // setOutput does not matter.
    clipLeft_ = left;
    clipTop_ = top;
    clipRight_ = right;
    clipBottom_ = bottom;
}

void ImageDecoder::setOptions(bool progressive, bool alignPacked, bool skipTransparent)
{
    progressive_ = progressive;
    alignPacked_ = alignPacked;
    skipTransparent_ = skipTransparent;
}

void ImageDecoder::paletteToRgbQuads(RgbQuad* out) const
{
    if (!palette_)
        return;
    // out must have room for paletteCount_ entries, up to 256. GIF stores red, green, blue triples
    // and BMP blue, green, red and a fourth byte, so only the GIF entries are turned round.
    for (uint32_t i = 0; i < paletteCount_; ++i) {
        if (kind_ == IMAGE_GIF)
            out[i] = {palette_[i * 3 + 2], palette_[i * 3 + 1], palette_[i * 3], 0};
        else
            out[i] = {palette_[i * 4], palette_[i * 4 + 1], palette_[i * 4 + 2], 0};
    }
}

namespace {

// One produced source row, already through the column map: write it into
// the output row bytes within the clip, packing and skipping as asked.
void writeOutputRow(ImageDecoder::DecodeContext& c, const uint8_t* pixels, const uint8_t* present, int32_t count,
                    int32_t bits, uint8_t* out)
{
    // Moves the clip from output columns to pixel indexes: with c.x at -3 and the clip at 0, the
    // first three pixels are skipped.
    int32_t first = c.clipLeft - c.x;
    int32_t last = c.clipRight - c.x; // exclusive
    if (first < 0)
        first = 0;
    if (last > count)
        last = count;
    // A plain copy is right only when no pixel has to leave the output byte as it was.
    if (bits == 8 && !c.skip && !present) {
        if (last > first)
            std::memcpy(out + (c.x + first), pixels + first, size_t(last - first));
        return;
    }
    for (int32_t i = first; i < last; ++i) {
        if (present && !present[i])
            continue;
        uint8_t v = pixels[i];
        // Compares the palette index, before grey mapping, since other indexes may share the
        // transparent one's grey level.
        if (c.skip && v == c.transparent)
            continue;
        int32_t col = c.x + i;
        if (bits == 8) {
            out[col] = v;
            continue;
        }
        uint8_t level = c.greyMap[v];
        // The leftmost pixel takes the highest bits. Column 5 at 2 bits starts at bit 10, so byte
        // 1 is changed with shift 4 and mask 0x30, and its other pixels survive.
        uint32_t bit = uint32_t(col) * uint32_t(bits);
        uint32_t shift = 8 - uint32_t(bits) - (bit & 7);
        uint8_t mask = uint8_t(((1u << bits) - 1) << shift);
        uint8_t& b = out[bit >> 3];
        b = uint8_t((b & ~mask) | ((level << shift) & mask));
    }
}

} // namespace

// Defined as a member-free helper over the decoder's output fields.
struct RowEmitter {
    ImageDecoder::DecodeContext& c;
    int32_t outBits;
    uint32_t outStride;
    uint8_t* buffer;
    ImageRowCallback callback;
    void* user;

    void emit(int32_t imageRow, const uint8_t* pixels, int32_t width)
    {
        // Rows may arrive in any order, as interlaced and bottom-up images need, because the
        // target is worked out from imageRow alone.
        int32_t r = imageRow;
        if (!c.rowMap.empty()) {
            if (imageRow < 0 || size_t(imageRow) >= c.rowMap.size())
                return;
            r = c.rowMap[size_t(imageRow)];
            if (r < 0)
                return;
        }
        int32_t outY = c.y + r;
        // Together with decode's limits this keeps outY inside the buffer's rows.
        if (outY < c.clipTop || outY >= c.clipBottom)
            return;
        const uint8_t* src = pixels;
        const uint8_t* present = nullptr;
        int32_t count = width;
        if (!c.colMap.empty()) {
            // Only the flags are cleared; old values in shrunk do no harm because writeOutputRow
            // skips columns whose flag is 0.
            std::fill(c.shrunkSet.begin(), c.shrunkSet.end(), uint8_t(0));
            count = 0;
            for (int32_t i = 0; i < width && size_t(i) < c.colMap.size(); ++i) {
                int32_t m = c.colMap[size_t(i)];
                if (m < 0)
                    continue;
                c.shrunk[size_t(m)] = pixels[i];
                c.shrunkSet[size_t(m)] = 1;
                if (m + 1 > count)
                    count = m + 1;
            }
            src = c.shrunk.data();
            present = c.shrunkSet.data();
        }
        uint8_t* out = c.outRow.data();
        // The existing output row is loaded, merged with the new pixels and stored back, so
        // skipped and clipped pixels keep their content. The callback runs in between and gets the
        // merged row.
        uint8_t* target = buffer ? buffer + size_t(outY) * outStride : nullptr;
        if (target)
            std::memcpy(out, target, outStride);
        writeOutputRow(c, src, present, count, outBits, out);
        if (callback)
            callback(user, out, outStride, outY, c.packed ? c.greyMap : nullptr);
        if (target)
            std::memcpy(target, out, outStride);
    }
};

bool ImageDecoder::decode(int32_t x, int32_t y)
{
    if (!isValid() || (!outBuffer_ && !rowCallback_) || outWidth_ <= 0)
        return true;
    DecodeContext c;
    c.x = x;
    c.y = y;
    c.clipLeft = clipLeft_ < 0 ? 0 : clipLeft_;
    c.clipTop = clipTop_ < 0 ? 0 : clipTop_;
    c.clipRight = clipRight_ > outWidth_ ? outWidth_ : clipRight_;
    c.clipBottom = clipBottom_ > outHeight_ ? outHeight_ : clipBottom_;
    // Nothing visible is not an error, so this returns false, the success value.
    if (c.clipLeft >= c.clipRight || c.clipTop >= c.clipBottom)
        return false;
    c.packed = outBits_ != 8;
    if (c.packed && !alignPacked_) {
        // Packed rows then start on a byte boundary.
        int32_t perByte = 8 / outBits_;
        // Rounds down for negative positions as well: at 1 bit per pixel 13 becomes 8 and -3
        // becomes -8.
        c.x = floorDiv(c.x, perByte) * perByte;
    }
    c.skip = skipTransparent_ && transparentIndex_ >= 0;
    c.transparent = uint8_t(transparentIndex_ < 0 ? 0 : transparentIndex_);
    // Filling rows ahead does not go with transparency: where a later row has a transparent pixel,
    // the filler below it would never be replaced.
    c.progressive = progressive_ && !c.skip;
    try {
        c.row.assign(size_t(width_), 0);
        c.outRow.assign(outStride_, 0);
        if (targetHeight_ < sourceHeight_ && !buildScaleMap(c.rowMap, height_, targetHeight_, sourceHeight_))
            return true;
        if (targetWidth_ < sourceWidth_) {
            if (!buildScaleMap(c.colMap, width_, targetWidth_, sourceWidth_))
                return true;
            // The column map yields indexes below targetWidth_, so every write in emit fits.
            c.shrunk.assign(size_t(targetWidth_) + 1, 0);
            c.shrunkSet.assign(size_t(targetWidth_) + 1, 0);
        }
    } catch (const std::bad_alloc&) {
        return true;
    }
    if (c.packed) {
        for (uint32_t i = 0; i < paletteCount_; ++i) {
            uint32_t r, g, b;
            if (kind_ == IMAGE_GIF) {
                r = palette_[i * 3];
                g = palette_[i * 3 + 1];
                b = palette_[i * 3 + 2];
            } else {
                b = palette_[i * 4];
                g = palette_[i * 4 + 1];
                r = palette_[i * 4 + 2];
            }
            // Green weighs double, so the sum reaches at most 1020. Shifting by 10 - outBits_
            // scales it to the depth: 1020 >> 6 is 15 at 4 bits, and 1020 >> 9 is 1 at 1 bit.
            c.greyMap[i] = uint8_t((r + 2 * g + b) >> (10 - outBits_));
        }
    }
    return kind_ == IMAGE_GIF ? decodeGif(c) : decodeBmp(c);
}

namespace {

// LSB-first codes read across the GIF data sub-blocks.
struct SubBlockBits {
    const uint8_t* data;
    size_t length;
    size_t pos;       // next byte to read
    // Starts equal to pos, which makes the first fill read a length byte.
    size_t blockEnd;  // end of the current sub-block
    bool finished = false;
    uint32_t acc = 0;
    int count = 0;

    bool fill()
    {
        // Steps to the next sub-block once the current one is used up; codes may straddle the
        // border, as acc keeps the leftover bits.
        while (pos >= blockEnd) {
            if (finished || blockEnd >= length) {
                finished = true;
                return false;
            }
            uint8_t n = data[blockEnd];
            pos = blockEnd + 1;
            if (n == 0) {
                finished = true;
                return false;
            }
            blockEnd = pos + n;
            // A block cut short by the end of the data still delivers the bytes that are there.
            if (blockEnd > length)
                blockEnd = length;
        }
        // New bytes go above the bits still waiting. read asks for at most 12 bits, so acc never
        // holds more than 19.
        acc |= uint32_t(data[pos++]) << count;
        count += 8;
        return true;
    }

    // -1 when the data ran out.
    int32_t read(int width)
    {
        while (count < width)
            if (!fill())
                return -1;
        // The lowest bits come first: from byte 0x8C, reading 3 bits gives 4 and the next 3 give
        // 1.
        int32_t v = int32_t(acc & ((1u << width) - 1));
        acc >>= width;
        count -= width;
        return v;
    }
};

} // namespace

bool ImageDecoder::decodeGif(DecodeContext& c)
{
    int32_t codeSize = lzwCodeSize_;
    // The first codes are one bit wider than this size, and no code may exceed 12 bits.
    if (codeSize < 1 || codeSize >= LZW_MAX_BITS)
        return true;
    struct Table {
        uint16_t prefix[LZW_TABLE];
        uint8_t suffix[LZW_TABLE];
        uint8_t stack[LZW_TABLE + 1];
    };
    Table* t = new (std::nothrow) Table;
    if (!t)
        return true;
    std::unique_ptr<Table> owner(t);

    RowEmitter emitter{c, outBits_, outStride_, outBuffer_, rowCallback_, userValue_};
    const int32_t clear = 1 << codeSize;
    const int32_t end = clear + 1;
    int32_t next = clear + 2;
    int width = codeSize + 1;
    int32_t old = -1;
    uint8_t first = 0;
    // Only the literals need preparing. Higher entries are written before they can be read,
    // because codes above next are rejected.
    for (int32_t i = 0; i < clear; ++i) {
        t->prefix[i] = 0;
        t->suffix[i] = uint8_t(i);
    }

    size_t start = size_t(pixels_ - data_);
    SubBlockBits bits{data_, length_, start, start};
    uint8_t* row = c.row.data();
    int32_t column = 0;
    int32_t rowsDone = 0;
    int pass = 0;
    int32_t imageRow = 0;
    static const int passStart[4] = {0, 4, 2, 1};
    static const int passStep[4] = {8, 8, 4, 2};
    static const int passFill[4] = {7, 3, 1, 0};

    auto finishRow = [&]() {
        emitter.emit(imageRow, row, width_);
        if (interlaced_) {
            // Rows of early passes stand in for those still to come: row 0 also fills rows 1 to 7,
            // and later passes overwrite them.
            if (c.progressive)
                for (int k = 1; k <= passFill[pass] && imageRow + k < height_; ++k)
                    emitter.emit(imageRow + k, row, width_);
            imageRow += passStep[pass];
            // A loop, since low images have no rows in some passes. At height 3 row 0 is followed
            // by 4, which is too far, then 2, then 1.
            while (imageRow >= height_ && pass < 3) {
                ++pass;
                imageRow = passStart[pass];
            }
        } else {
            ++imageRow;
        }
        ++rowsDone;
        column = 0;
    };

    while (rowsDone < height_) {
        int32_t code = bits.read(width);
        if (code < 0 || code == end)
            break;
        // Forgets all strings by moving next back; the old entries are simply overwritten.
        if (code == clear) {
            next = clear + 2;
            width = codeSize + 1;
            old = -1;
            continue;
        }
        int32_t in = code;
        int sp = 0;
        // The first code after a clear must be a literal and adds no table entry, as there is no
        // previous string to extend.
        if (old < 0) {
            if (code >= clear)
                return true;
            first = uint8_t(code);
            t->stack[sp++] = first;
        } else {
            if (code > next)
                return true;
            // The code names the entry about to be made: the previous string followed by its own
            // first byte. That byte is pushed first because the stack is emptied in reverse.
            if (code == next) {
                if (next >= LZW_TABLE)
                    return true;
                t->stack[sp++] = first;
                code = old;
            }
            // Follows the prefixes back to a literal, collecting the string from its last byte to
            // its first. The depth check keeps the walk within the stack.
            while (code >= clear) {
                if (sp >= LZW_TABLE)
                    return true;
                t->stack[sp++] = t->suffix[code];
                code = t->prefix[code];
            }
            first = uint8_t(code);
            t->stack[sp++] = first;
            // Once all 4096 entries exist decoding goes on with 12-bit codes and adds nothing
            // until a clear.
            if (next < LZW_TABLE) {
                t->prefix[next] = uint16_t(old);
                t->suffix[next] = first;
                ++next;
                // Widens as soon as the next entry would need another bit. With code size 2 the
                // width is 3 and next starts at 6; after entries 6 and 7 next is 8 and the width
                // becomes 4.
                if (next == (1 << width) && width < LZW_MAX_BITS)
                    ++width;
            }
        }
        // Keeps the code as read, since the walk above has changed code itself.
        old = in;
        while (sp > 0) {
            // A string can run over row ends, so each full row is emitted in the middle of it.
            row[column++] = t->stack[--sp];
            if (column == width_) {
                finishRow();
                if (rowsDone >= height_)
                    break;
            }
        }
    }
    // Missing rows mean failure, though the complete rows already emitted stay in the output.
    return rowsDone < height_;
}

bool ImageDecoder::decodeBmp(DecodeContext& c)
{
    if (compression_ != BMP_PLAIN)
        return decodeBmpRle(c);
    RowEmitter emitter{c, outBits_, outStride_, outBuffer_, rowCallback_, userValue_};
    // Rows are padded to 32 bits: 10 pixels at 4 bits take 40 bits, which makes 8 bytes.
    const size_t rowBytes = ((size_t(width_) * size_t(bitsPerPixel_) + 31) / 32) * 4;
    const size_t available = length_ - size_t(pixels_ - data_);
    uint8_t* row = c.row.data();
    const int bits = bitsPerPixel_;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    for (int32_t fileRow = 0; fileRow < height_; ++fileRow) {
        // Checked for each row, so a truncated file still delivers the rows it holds in full.
        if ((size_t(fileRow) + 1) * rowBytes > available)
            return true;
        const uint8_t* src = pixels_ + size_t(fileRow) * rowBytes;
        if (bits == 8) {
            std::memcpy(row, src, size_t(width_));
        } else {
            for (int32_t i = 0; i < width_; ++i) {
                uint32_t bit = uint32_t(i) * uint32_t(bits);
                // The first pixel sits in the highest bits: at 4 bits, pixel 0 is shifted by 4 and
                // pixel 1 by 0.
                row[i] = uint8_t((src[bit >> 3] >> (8 - bits - (bit & 7))) & mask);
            }
        }
        emitter.emit(topDown_ ? fileRow : height_ - 1 - fileRow, row, width_);
    }
    return false;
}

bool ImageDecoder::decodeBmpRle(DecodeContext& c)
{
    RowEmitter emitter{c, outBits_, outStride_, outBuffer_, rowCallback_, userValue_};
    // Pixels that no run reaches are left alone where transparency is
    // skipped, else they take index 0.
    const uint8_t blank = c.skip ? c.transparent : 0;
    uint8_t* row = c.row.data();
    std::memset(row, blank, size_t(width_));
    const bool four = compression_ == BMP_RLE4;
    const uint8_t* p = pixels_;
    const uint8_t* endData = data_ + length_;
    int32_t fileRow = 0;
    int32_t x = 0;
    bool dirty = false;

    auto flushRow = [&]() {
        // The column x is left alone here, because a delta moves down without returning to the row
        // start; the end-of-line case resets it itself.
        if (fileRow < height_)
            emitter.emit(topDown_ ? fileRow : height_ - 1 - fileRow, row, width_);
        ++fileRow;
        std::memset(row, blank, size_t(width_));
        dirty = false;
    };

    while (fileRow < height_) {
        // Data ending without an end marker is a failure, but a row already begun is still
        // emitted.
        if (endData - p < 2) {
            if (dirty)
                flushRow();
            return true;
        }
        uint8_t n = p[0];
        uint8_t v = p[1];
        p += 2;
        // Writers pad each row to the stride, so a run may reach a few
        // pixels past the row end: those are cut off.
        if (n > 0) {
            // x never exceeds width_, so the kept length is never negative and the writes stay
            // within the row.
            const int32_t kept = std::min<int32_t>(n, width_ - x);
            for (int i = 0; i < kept; ++i)
                row[x + i] = four ? uint8_t((i & 1) ? (v & 0x0F) : (v >> 4)) : v;
            x += kept;
            dirty = true;
            continue;
        }
        if (v == 0) {
            flushRow();
            x = 0;
        } else if (v == 1) {
            // Rows not reached before the end marker are not emitted, so the output keeps its
            // content there.
            if (dirty)
                flushRow();
            return false;
        } else if (v == 2) {
            if (endData - p < 2)
                return true;
            int32_t dx = p[0], dy = p[1];
            p += 2;
            // Guards the rule that x stays within the row, on which both run branches depend.
            if (x + dx > width_)
                return true;
            // Every row passed over is emitted, the current one first and the others blank.
            for (int32_t k = 0; k < dy && fileRow < height_; ++k)
                flushRow();
            x += dx;
        } else {
            // Values from 3 up announce literal pixels, padded to an even byte count: 5 pixels in
            // RLE4 take 3 bytes and occupy 4.
            size_t bytes = four ? (size_t(v) + 1) / 2 : v;
            size_t padded = (bytes + 1) & ~size_t(1);
            if (size_t(endData - p) < bytes)
                return true;
            const int32_t kept = std::min<int32_t>(v, width_ - x);
            for (int i = 0; i < kept; ++i)
                row[x + i] = four ? uint8_t((i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4)) : p[i];
            x += kept;
            dirty = true;
            // Only the pixel bytes are required; a missing pad byte at the very end of the data is
            // tolerated.
            p += size_t(endData - p) < padded ? size_t(endData - p) : padded;
        }
    }
    // All rows are filled, so a missing end marker no longer matters.
    return false;
}

} // namespace foundation
