// Large GIF pictures of a book are decoded here and shrunk by dropping
// pixels to fit the handheld's screen box, then written as an 8-bit BMP
// whose palette carries each colour's device palette index. Only the first
// image of a file that uses the global colour table is taken.
#pragma once

#include "foundation/files/File.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace feedloom {

class GifRescaler {
public:
    GifRescaler();
    ~GifRescaler();
    GifRescaler(const GifRescaler&) = delete;
    GifRescaler& operator=(const GifRescaler&) = delete;

    // The box the picture must fit (240 x 268 for the books); resets the
    // scale to 100 and the interlace pass to the first.
    void setTargetBox(uint32_t width, uint32_t height);
    // Decodes the file into the output bitmap; false when it cannot be
    // read, is not a GIF this can take, or its data is malformed.
    bool decodeFile(const char* path);
    bool decode(const uint8_t* data, size_t length);
    // Writes the bitmap as a BMP and frees it; false without a bitmap or
    // when the write fails.
    bool writeBmp(foundation::File& file);
    bool writeBmp(std::vector<uint8_t>& out);

    // The last decoded picture's scale (percent) and output size.
    uint32_t percent() const;
    uint32_t outputWidth() const;
    uint32_t outputHeight() const;

    struct State; // private, in the .cpp

private:
    std::unique_ptr<State> s_;
};

} // namespace feedloom
