// PNG pictures downloaded with web pages, decoded into a RasterImage: the
// chunk structure with its CRCs, our own inflater for the IDAT stream, the
// five row filters and Adam7. Grey and palette pictures become indexed
// images of 1, 4 or 8 bits, colour pictures 24 bits with alpha composited
// over the background colour (bKGD, else black). Every problem is an
// EPngError carrying the decoder's text (French, as the program had them).
#pragma once

#include "feedloom/core/GraphicsException.h"
#include "feedloom/core/RasterImage.h"
#include "foundation/files/File.h"
#include "foundation/text/String.h"

#include <memory>

namespace feedloom {

class EPngError final : public EGraphicsException {
public:
    using EGraphicsException::EGraphicsException;
};

class PngDecoder {
public:
    PngDecoder();
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Decodes the whole file (read from its current position) into image;
    // throws a kind of EGraphicsException on failure, and the image must
    // then not be used.
    void readImage(foundation::File& file, RasterImage& image);

    struct Context; // private, in the .cpp

private:
    std::unique_ptr<Context> c_;
};

// Opens the file (read access, not shared) and decodes it: 0 on success,
// 1 on failure (the image must then not be used).
int loadPngFile(const char* path, RasterImage& image);
int loadPngFile(const foundation::String& path, RasterImage& image);

} // namespace feedloom
