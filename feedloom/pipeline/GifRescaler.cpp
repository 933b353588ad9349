// The file is read whole and every field is checked against its end. The
// LZW decoder keeps 4096 prefix and suffix codes and a stack one longer
// than the longest chain; a code beyond the next free one, a chain that
// does not end in a colour, or data that runs out fails the picture.
#include "feedloom/pipeline/GifRescaler.h"

#include "feedloom/core/DevicePalette.h"
#include "foundation/core/Endian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace feedloom {

namespace {

constexpr uint32_t TABLE_SIZE = 4096;
constexpr uint32_t STACK_SIZE = TABLE_SIZE + 1;
// The image separator must turn up within this many bytes after the colour table, so a picture
// with more than that in between is refused.
constexpr uint32_t SEPARATOR_SEARCH = 99;
// BMP file header, info header and 256 palette entries of four bytes: 1078 bytes before the first
// pixel.
constexpr uint32_t PALETTE_HEADER = 14 + 40 + 256 * 4;

// One palette entry. The nearest device palette index is worked out once, while the colour table
// is read, and ends up in the fourth byte of the BMP palette entry.
struct Slot {
    uint8_t red = 0, green = 0, blue = 0, device = 0;
};

} // namespace

// Holds one picture from decoding until writeBmp takes it. An empty bitmap means there is nothing
// to write, so the decoder empties it at the start and again when the LZW data fails.
struct GifRescaler::State {
    uint32_t boxWidth = 240, boxHeight = 268;
    uint32_t percent = 100;
    int pass = 1;

    std::array<Slot, 256> colours{};
    uint32_t imageLeft = 0, imageTop = 0, imageWidth = 0, imageHeight = 0;
    bool interlaced = false;

    uint32_t width = 0, height = 0, rowSize = 0;
    std::vector<uint8_t> bitmap;

    // Position of the next pixel within the image.
    uint32_t x = 0, row = 0;
    uint64_t pixelsLeft = 0;

    // The entry for a code stands for the string of its prefix code followed by one suffix colour.
    // Codes below the clear code are colours themselves and have no entry.
    std::array<uint16_t, TABLE_SIZE> prefix{};
    std::array<uint8_t, TABLE_SIZE> suffix{};
    std::array<uint8_t, STACK_SIZE> stack{};

    // Interlaced rows come in four passes. The loop, rather than a single test, skips passes a low
    // image has no rows for: with height 3, row 0 steps to 8, pass 2 would start at 4, so pass 3
    // begins at row 2 and pass 4 at row 1.
    void nextRow()
    {
        static const uint32_t START[5] = {0, 0, 4, 2, 1};
        static const uint32_t STEP[5] = {1, 8, 8, 4, 2};
        if (!interlaced) {
            ++row;
            return;
        }
        row += STEP[pass];
        while (row >= imageHeight && pass < 4) {
            ++pass;
            row = START[pass];
        }
    }

    void put(uint8_t index)
    {
        // Surplus pixels in the data are dropped here, so x and row stop moving once the image is
        // full.
        if (pixelsLeft == 0)
            return;
        --pixelsLeft;
        // Shrinking is done by overwriting: at 50 percent, columns 10 and 11 both land on 5 and
        // the one decoded later stays.
        const uint64_t column = uint64_t(imageLeft + x) * percent / 100;
        const uint64_t line = uint64_t(imageTop + row) * percent / 100;
        if (line < height && column < rowSize)
            bitmap[size_t(height - 1 - line) * rowSize + size_t(column)] = index;
        if (++x == imageWidth) {
            x = 0;
            nextRow();
        }
    }

    bool decodeImageData(const uint8_t* data, size_t length, size_t at)
    {
        if (at >= length)
            return false;
        const uint32_t minimumSize = data[at++];
        // Codes start one bit wider than this, so 11 is the largest value that stays within 12-bit
        // codes.
        if (minimumSize < 1 || minimumSize > 11)
            return false;
        const uint32_t clear = 1u << minimumSize;
        const uint32_t end = clear + 1;
        uint32_t next = clear + 2;
        uint32_t codeWidth = minimumSize + 1;
        int32_t old = -1;
        uint8_t first = 0;

        uint32_t bitBuffer = 0;
        int bitCount = 0;
        size_t blockLeft = 0;
        for (;;) {
            // Codes are packed low bit first and may straddle data blocks, so the block length is
            // tracked apart from the bits. At most 11 bits are waiting when a byte is added, which
            // fits the buffer easily.
            while (bitCount < int(codeWidth)) {
                if (blockLeft == 0) {
                    if (at >= length)
                        return false;
                    blockLeft = data[at++];
                    // The terminator before an end code: the data is over.
                    if (blockLeft == 0)
                        return true;
                }
                if (at >= length)
                    return false;
                bitBuffer |= uint32_t(data[at++]) << bitCount;
                bitCount += 8;
                --blockLeft;
            }
            uint32_t code = bitBuffer & ((1u << codeWidth) - 1);
            bitBuffer >>= codeWidth;
            bitCount -= int(codeWidth);

            if (code == clear) {
                next = clear + 2;
                codeWidth = minimumSize + 1;
                old = -1;
                continue;
            }
            if (code == end)
                return true;
            // The first code after a clear has no predecessor: it must be a plain colour and adds
            // no table entry.
            if (old < 0) {
                if (code >= clear)
                    return false;
                first = uint8_t(code);
                put(first);
                old = int32_t(code);
                continue;
            }
            const uint32_t incoming = code;
            uint32_t sp = 0;
            if (code > next || (code == next && next >= TABLE_SIZE))
                return false;
            // The code may name the entry about to be made, which is the previous string plus its
            // own first colour. With minimum size 2, the codes 4, 1, 6 clear the table, give
            // colour 1, then give 1, 1 for the still undefined 6.
            if (code == next) {
                stack[sp++] = first;
                code = uint32_t(old);
            }
            // The chain is walked from its last colour to its first, hence the stack. The limit
            // leaves one place for the colour pushed after the loop.
            while (code >= clear) {
                if (code == end || code >= next || sp >= STACK_SIZE - 1)
                    return false;
                stack[sp++] = suffix[code];
                code = prefix[code];
            }
            first = uint8_t(code);
            stack[sp++] = first;
            // A full table takes no more entries, but decoding goes on with 12-bit codes until a
            // clear code. Otherwise the width grows as soon as next no longer fits: with 3-bit
            // codes, when next reaches 8.
            if (next < TABLE_SIZE) {
                prefix[next] = uint16_t(old);
                suffix[next] = first;
                ++next;
                if (next == (1u << codeWidth) && codeWidth < 12)
                    ++codeWidth;
            }
            old = int32_t(incoming);
            while (sp)
                put(stack[--sp]);
        }
    }

    bool decode(const uint8_t* data, size_t length)
    {
        bitmap.clear();
        width = height = rowSize = 0;
        if (length < 13)
            return false;
        // The signature decides nothing.
        const uint8_t flags = data[10];
        const uint8_t background = data[11];
        if (data[12] != 0)
            return false;
        size_t at = 13;
        // The low three bits give 2 to 256 entries; a value of 7 means 256 entries, or 768 bytes.
        const uint32_t count = 1u << ((flags & 7) + 1);
        if (length - at < size_t(count) * 3)
            return false;
        // Entries beyond the file's own table stay black with a valid device index, since the BMP
        // writes all 256.
        colours.fill(Slot{0, 0, 0, nearestPaletteIndexFirst(DeviceColour{0, 0, 0})});
        for (uint32_t i = 0; i < count; ++i, at += 3) {
            Slot& s = colours[i];
            s.red = data[at];
            s.green = data[at + 1];
            s.blue = data[at + 2];
            s.device = nearestPaletteIndexFirst(DeviceColour{s.red, s.green, s.blue});
        }
        const size_t searchEnd = std::min(length, at + SEPARATOR_SEARCH);
        while (at < searchEnd && data[at] != ',')
            ++at;
        if (at >= searchEnd || length - at < 10)
            return false;
        imageLeft = foundation::readU16LE(data + at + 1);
        imageTop = foundation::readU16LE(data + at + 3);
        imageWidth = foundation::readU16LE(data + at + 5);
        imageHeight = foundation::readU16LE(data + at + 7);
        const uint8_t imageFlags = data[at + 9];
        at += 10;
        // A local colour table is refused, as the palette was filled from the global one.
        if (imageFlags & 0x80)
            return false;
        interlaced = (imageFlags & 0x40) != 0;
        // The scale divides by the sides.
        if (imageWidth == 0 || imageHeight == 0)
            return false;
        // The tighter side decides and nothing is enlarged. For 480 x 400 in the 240 x 268 box the
        // sides give 50 and 67, so 50 is used and the output is 240 x 200.
        percent = std::min({boxWidth * 100 / imageWidth, boxHeight * 100 / imageHeight, 100u});
        width = percent * imageWidth / 100;
        height = percent * imageHeight / 100;
        // Very long or thin pictures can shrink to nothing: 1000 x 3 gives 24 percent and a height
        // of 0.
        if (width == 0 || height == 0)
            return false;
        // BMP rows are padded to a multiple of four bytes, so a width of 238 takes 240.
        rowSize = (width + 3) & ~3u;
        try {
            // Pixels the data does not supply keep the background index.
            bitmap.assign(size_t(rowSize) * height, background);
        } catch (const std::bad_alloc&) {
            return false;
        }
        x = 0;
        row = 0;
        pass = 1;
        pixelsLeft = uint64_t(imageWidth) * imageHeight;
        if (!decodeImageData(data, length, at)) {
            bitmap.clear();
            return false;
        }
        return true;
    }
};

GifRescaler::GifRescaler() : s_(std::make_unique<State>()) {}
GifRescaler::~GifRescaler() = default;

// The new box takes effect at the next decode; a bitmap already decoded keeps its size.
void GifRescaler::setTargetBox(uint32_t width, uint32_t height)
{
    s_->boxWidth = width;
    s_->boxHeight = height;
    s_->percent = 100;
    s_->pass = 1;
}

bool GifRescaler::decode(const uint8_t* data, size_t length) { return s_->decode(data, length); }

bool GifRescaler::decodeFile(const char* path)
{
    foundation::File file(path ? path : "", foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING | foundation::FILE_SHARE_READ,
                          foundation::FILE_ATTRIBUTES_NONE);
    if (!file.isOpen())
        return false;
    std::vector<uint8_t> data;
    try {
        data.resize(file.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A short read counts as failure, so a partly read file is not decoded.
    if (file.read(data.data(), uint32_t(data.size())) != data.size())
        return false;
    return decode(data.data(), data.size());
}

bool GifRescaler::writeBmp(std::vector<uint8_t>& out)
{
    State& s = *s_;
    if (s.bitmap.empty())
        return false;
    const uint32_t imageSize = s.rowSize * s.height;
    out.assign(PALETTE_HEADER, 0);
    // This pointer is valid only until the pixels are appended below, which may move the buffer;
    // the header and palette must be complete by then.
    uint8_t* h = out.data();
    h[0] = 'B';
    h[1] = 'M';
    foundation::writeU32LE(h + 2, PALETTE_HEADER + imageSize);
    foundation::writeU32LE(h + 10, PALETTE_HEADER);
    foundation::writeU32LE(h + 14, 40);
    foundation::writeU32LE(h + 18, s.width);
    // A positive height tells BMP readers that the rows run from bottom to top, matching how put
    // stores them.
    foundation::writeU32LE(h + 22, s.height);
    foundation::writeU16LE(h + 26, 1);
    foundation::writeU16LE(h + 28, 8);
    foundation::writeU32LE(h + 34, imageSize);
    for (size_t i = 0; i < 256; ++i) {
        uint8_t* q = h + 54 + 4 * i;
        q[0] = s.colours[i].blue;
        q[1] = s.colours[i].green;
        q[2] = s.colours[i].red;
        q[3] = s.colours[i].device;
    }
    out.insert(out.end(), s.bitmap.begin(), s.bitmap.end());
    // Swapping releases the memory, which clear would keep. A second call returns false until
    // another picture is decoded.
    std::vector<uint8_t>().swap(s.bitmap);
    return true;
}

// The bitmap is gone even when the file write fails, so another attempt needs a new decode.
bool GifRescaler::writeBmp(foundation::File& file)
{
    std::vector<uint8_t> bytes;
    return writeBmp(bytes) && file.write(bytes.data(), uint32_t(bytes.size())) == bytes.size();
}

uint32_t GifRescaler::percent() const { return s_->percent; }
// The size outlives the bitmap: writeBmp frees the pixels but leaves width and height.
uint32_t GifRescaler::outputWidth() const { return s_->width; }
uint32_t GifRescaler::outputHeight() const { return s_->height; }

} // namespace feedloom
