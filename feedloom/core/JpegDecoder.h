// JPEG pictures downloaded with web pages, decoded into a RasterImage: the
// Huffman-coded sequential and progressive processes for 8-bit samples with
// restart intervals, in the JFIF format with one (grey) or three (YCbCr)
// components. Everything else is refused with an exception. A file that
// ends inside the picture gives what was decoded up to there.
#pragma once

#include "feedloom/core/GraphicsException.h"
#include "feedloom/core/RasterImage.h"
#include "foundation/files/File.h"
#include "foundation/text/String.h"

#include <memory>

namespace feedloom {

// Malformed or unsupported data.
class EJpegBadData : public EGraphicsException {
public:
    using EGraphicsException::EGraphicsException;
};

// Tables missing.
class EJpegError final : public EGraphicsException {
public:
    using EGraphicsException::EGraphicsException;
};

// Internal inconsistency.
class EJpegFatal final : public EGraphicsException {
public:
    using EGraphicsException::EGraphicsException;
};

// A sampling factor out of range.
class EJpegValueOutOfRange final : public EGraphicsException {
public:
    EJpegValueOutOfRange() : EGraphicsException("Value out of range") {}
};

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Decodes the whole file (read from its current position) into image;
    // throws a kind of EGraphicsException on failure.
    void readImage(foundation::File& file, RasterImage& image);
    // Turns the decoded components into the image; "Not reading an image"
    // (EJpegError) when no frame is being read.
    void updateImage();

    struct Context; // private, in the .cpp

private:
    std::unique_ptr<Context> c_;
};

// Opens the file for reading and decodes it: 0 on success, 1 on failure
// (the image must then not be used).
int loadJpegFile(const char* path, RasterImage& image);
int loadJpegFile(const foundation::String& path, RasterImage& image);

} // namespace feedloom
