// Writing a RasterImage as an uncompressed BMP file, with a byte per
// palette entry (the device palette index) in the entry's reserved byte.
#pragma once

#include "feedloom/core/RasterImage.h"
#include "foundation/files/File.h"

#include <cstdint>
#include <vector>

namespace feedloom {

// Writes the file header, the 40-byte information header, the palette as
// {B, G, R, map[i]} (map may be null: zeros) and the rows bottom-up, each
// padded to 4 bytes. 0 when written; 1 for a bit count other than 1, 4, 8
// and 24, an image without pixels, or a write that did not take every byte.
int writeBmpFile(foundation::File& file, const RasterImage& image, const uint8_t* paletteMap);
// The same file's bytes, into out.
int writeBmpBytes(std::vector<uint8_t>& out, const RasterImage& image, const uint8_t* paletteMap);

} // namespace feedloom
