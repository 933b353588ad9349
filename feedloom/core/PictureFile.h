// The load functions of the picture decoders: open the file, decode it, and
// answer 0, or 1 when the file cannot be opened or the decoder throws (the
// image must then not be used).
#pragma once

#include "feedloom/core/RasterImage.h"
#include "foundation/files/File.h"

#include <cstdint>
#include <exception>

namespace feedloom {

template <typename Decoder, typename Path> int loadPictureFile(const Path& path, uint32_t flags, RasterImage& image)
{
    foundation::File file(path, flags, foundation::FILE_ATTRIBUTES_NONE);
    if (!file.isOpen())
        return 1;
    try {
        Decoder decoder;
        decoder.readImage(file, image);
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

} // namespace feedloom
