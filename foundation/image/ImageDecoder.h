// GIF and BMP pictures held in memory (book records, resource stores): the
// file is parsed in place, its first image decoded, shrunk on the fly,
// clipped to an output window, and delivered as 8-bit palette indexes or
// packed grey levels of 1, 2 or 4 bits, into a buffer or row by row.
// The data must outlive the decoder; every offset is checked against it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace foundation {

// One palette slot in the byte order of a bitmap file's colour table.
struct RgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};

// Called for each produced row before it is written to the buffer: the
// row's bytes (the output stride), the output row number, and for packed
// output the grey map (palette index -> level), else null.
using ImageRowCallback = void (*)(void* userValue, const uint8_t* row, uint32_t byteCount, int32_t outputRow,
                                  const uint8_t* greyMap);

enum ImageKind : int32_t {
    IMAGE_NONE = 0,
    IMAGE_GIF = 1,
    IMAGE_BMP = 2,
};

enum BmpCompression : int32_t {
    BMP_PLAIN = 0,
    BMP_RLE8 = 1,
    BMP_RLE4 = 2,
};

class ImageDecoder {
public:
    // Pictures larger than this many pixels are refused.
    static constexpr uint32_t MAX_PIXELS = 1u << 24;
    static constexpr int32_t CLIP_MAX = 0x7FFF;

    ImageDecoder();
    ImageDecoder(const uint8_t* data, size_t length);
    virtual ~ImageDecoder();
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    void reset();
    // GIF is tried first, then BMP. Stopping at the first image leaves the
    // rest of a GIF unread.
    virtual bool parse(const uint8_t* data, size_t length, bool stopAtFirstImage = true);
    bool isValid() const;

    // Shrinking only, each dimension by its own factor. Refused (true,
    // nothing changes) when a source size is 0 or smaller than the target.
    bool setScale(int32_t targetWidth, int32_t sourceWidth, int32_t targetHeight, int32_t sourceHeight);
    // Stride 0 is computed from the width. Bits other than 1, 2, 4 and 8
    // fail (true). With neither buffer nor callback the output is cleared.
    bool setOutput(int32_t width, int32_t height, int32_t bitsPerPixel, uint8_t* buffer, uint32_t stride,
                   ImageRowCallback rowCallback, void* userValue);
    // The output window [left, right) x [top, bottom); cut to the output
    // size when decoding.
    void setClipWindow(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void setOptions(bool progressive, bool alignPacked, bool skipTransparent);
    // Decodes the first image with its top-left corner at (x, y) of the
    // output; true on failure (what was written stays).
    bool decode(int32_t x, int32_t y);

    // The palette as {blue, green, red, 0} slots; writes paletteCount().
    void paletteToRgbQuads(RgbQuad* out) const;
    // Skips GIF data sub-blocks from position up to and including the zero
    // terminator; true when the data ran out first.
    bool skipSubBlocks(size_t& position) const;

    int32_t kind() const { return kind_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t sourceBitsPerPixel() const { return bitsPerPixel_; }
    int32_t transparentIndex() const { return transparentIndex_; }
    uint32_t paletteCount() const { return paletteCount_; }
    bool interlaced() const { return interlaced_; }
    bool topDown() const { return topDown_; }
    int32_t compression() const { return compression_; }
    bool parsedOk() const { return parsedOk_; }
    bool imageFound() const { return imageFound_; }
    // The palette-map application block of a GIF: offset of its first data
    // sub-block's bytes and their length (0, 0 when there is none).
    size_t paletteMapOffset() const { return paletteMapOffset_; }
    uint32_t paletteMapLength() const { return paletteMapLength_; }
    int32_t outputWidth() const { return outWidth_; }
    int32_t outputHeight() const { return outHeight_; }
    uint32_t outputStride() const { return outStride_; }

    struct DecodeContext; // private, in the .cpp

private:
    bool parseGif(bool stopAtFirstImage);
    bool parseBmp();
    bool decodeGif(DecodeContext& c);
    bool decodeBmp(DecodeContext& c);
    bool decodeBmpRle(DecodeContext& c);

    const uint8_t* data_ = nullptr;
    size_t length_ = 0;
    int32_t kind_ = IMAGE_NONE;
    int32_t transparentIndex_ = -1;
    const uint8_t* palette_ = nullptr;
    uint32_t paletteCount_ = 0;
    const uint8_t* pixels_ = nullptr;
    bool interlaced_ = false;
    bool topDown_ = false;
    int32_t compression_ = BMP_PLAIN;
    int32_t bitsPerPixel_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t pixelCount_ = 0;
    size_t paletteMapOffset_ = 0;
    uint32_t paletteMapLength_ = 0;
    int32_t lzwCodeSize_ = 0;
    bool parsedOk_ = false;
    bool imageFound_ = false;

    int32_t targetWidth_ = 1;
    int32_t sourceWidth_ = 1;
    int32_t targetHeight_ = 1;
    int32_t sourceHeight_ = 1;

    int32_t outWidth_ = 0;
    int32_t outHeight_ = 0;
    int32_t outBits_ = 8;
    uint32_t outStride_ = 0;
    uint8_t* outBuffer_ = nullptr;
    ImageRowCallback rowCallback_ = nullptr;
    void* userValue_ = nullptr;
    int32_t clipLeft_ = 0;
    int32_t clipTop_ = 0;
    int32_t clipRight_ = CLIP_MAX;
    int32_t clipBottom_ = CLIP_MAX;

    bool progressive_ = true;
    bool alignPacked_ = true;
    bool skipTransparent_ = true;
};

} // namespace foundation
