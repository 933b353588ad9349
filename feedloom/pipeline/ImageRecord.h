// The content of a book's picture record: GIF and BMP files copied with the
// device palette map added, large GIFs shrunk into a BMP, JPEG and PNG
// pictures decoded, shrunk, reduced to 8 bits and written as BMP. Anything
// that cannot be read or converted gives an empty record.
#pragma once

#include <cstdint>
#include <vector>

namespace feedloom {

// Largest GIF copied as it is, and the BMPs that are copied (below this).
constexpr uint32_t GIF_COPY_LIMIT = 64511;
constexpr uint32_t BMP_COPY_LIMIT = 65536;
// Decoded pictures are shrunk until they hold fewer pixels than this.
constexpr uint64_t PICTURE_PIXEL_LIMIT = 62000;
// The handheld screen box that large GIFs are fitted into.
constexpr uint32_t GIF_BOX_WIDTH = 240;
constexpr uint32_t GIF_BOX_HEIGHT = 268;

// The record bytes for the picture at path (empty when none can be made).
std::vector<uint8_t> imageRecordContent(const char* path);

// The percentage of each side that brings width x height pixels below
// PICTURE_PIXEL_LIMIT, shrinking area and sides step by step (100 when
// already small enough).
uint32_t shrinkPercent(uint64_t width, uint64_t height);

} // namespace feedloom
