// JPEG decoding against the outside encoder and decoder: pictures made by
// cjpeg in the test decode to what djpeg makes of them (repeating chroma
// samples, as djpeg -nosmooth does), within the rounding of the integer
// transform. Patched and hand-built files check the refusals and the
// premature-end rule.
#include "feedloom/core/JpegDecoder.h"

#include "platform/tests/support/TempRoot.h"
#include "support/OutsideTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace feedloom {
namespace {

using Bytes = std::string;
using feedloomtest::have;
using feedloomtest::readFile;
using feedloomtest::run;
using feedloomtest::writeFile;

bool haveTools()
{
    return have("cjpeg") && have("djpeg");
}

// A picture with smooth areas, sharp edges and noise, in odd sizes so that
// the last MCUs are partial.
struct Picture {
    int width = 0, height = 0, channels = 3;
    std::vector<uint8_t> samples; // top-down, R G B or grey
};

Picture testPicture(int width, int height, int channels)
{
    Picture p{width, height, channels, {}};
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245 + 12345;
            int noise = int((seed >> 16) % 17) - 8;
            bool box = (x / 13 + y / 11) % 3 == 0;
            int r = x * 255 / width, g = y * 255 / height, b = box ? 230 : 40;
            int v[3] = {r + noise, g - noise, b + noise / 2};
            for (int c = 0; c < channels; ++c) {
                int s = channels == 1 ? (r + g + b) / 3 + noise : v[c];
                p.samples.push_back(uint8_t(std::clamp(s, 0, 255)));
            }
        }
    return p;
}

Bytes toPnm(const Picture& p)
{
    std::ostringstream out;
    out << (p.channels == 3 ? "P6" : "P5") << "\n" << p.width << " " << p.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(p.samples.data()), std::streamsize(p.samples.size()));
    return out.str();
}

Picture fromPnm(const Bytes& bytes)
{
    std::istringstream in(bytes);
    std::string magic;
    int maxValue = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> maxValue;
    in.get();
    p.channels = magic == "P6" ? 3 : 1;
    p.samples.resize(size_t(p.width) * size_t(p.height) * size_t(p.channels));
    in.read(reinterpret_cast<char*>(p.samples.data()), std::streamsize(p.samples.size()));
    return p;
}

// The decoded image as a top-down picture of the same layout.
Picture fromImage(const RasterImage& image, int channels)
{
    Picture p{int(image.width()), int(image.height()), channels, {}};
    for (uint32_t y = 0; y < image.height(); ++y)
        for (uint32_t x = 0; x < image.width(); ++x) {
            uint8_t r, g, b;
            image.getPixelRgb(y, x, r, g, b);
            if (channels == 1)
                p.samples.push_back(r);
            else
                p.samples.insert(p.samples.end(), {r, g, b});
        }
    return p;
}

struct Difference {
    int maximum = 0;
    double psnr = 0;
};

Difference compare(const Picture& a, const Picture& b, int firstRow = 0, int rowCount = -1)
{
    if (rowCount < 0)
        rowCount = a.height - firstRow;
    const size_t rowBytes = size_t(a.width) * size_t(a.channels);
    double squares = 0;
    Difference d;
    for (size_t i = size_t(firstRow) * rowBytes; i < size_t(firstRow + rowCount) * rowBytes; ++i) {
        int e = int(a.samples[i]) - int(b.samples[i]);
        d.maximum = std::max(d.maximum, std::abs(e));
        squares += double(e) * e;
    }
    const double mse = squares / double(size_t(rowCount) * rowBytes);
    d.psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    return d;
}

struct Decoded {
    bool ok = false;
    std::string error;
    bool badData = false;
    RasterImage image;
};

void decode(const std::string& path, Decoded& out)
{
    foundation::File file(path.c_str(), 41, foundation::FILE_ATTRIBUTES_NONE);
    ASSERT_TRUE(file.isOpen());
    JpegDecoder decoder;
    try {
        decoder.readImage(file, out.image);
        out.ok = true;
    } catch (const EJpegBadData& e) {
        out.error = e.what();
        out.badData = true;
    } catch (const EGraphicsException& e) {
        out.error = e.what();
    }
}

class JpegDecoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveTools())
            GTEST_SKIP() << "cjpeg and djpeg are not installed";
    }

    // Encodes a picture with cjpeg options; returns the file's path.
    std::string encode(const Picture& p, const std::vector<std::string>& options, const std::string& name)
    {
        const std::string source = root / (name + ".pnm");
        const std::string jpeg = root / (name + ".jpg");
        writeFile(source, toPnm(p));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-outfile", jpeg, source});
        EXPECT_TRUE(run("cjpeg", args)) << name;
        return jpeg;
    }

    Picture reference(const std::string& jpeg)
    {
        const std::string out = jpeg + ".ref.pnm";
        EXPECT_TRUE(run("djpeg", {"-nosmooth", "-dct", "int", "-pnm", "-outfile", out, jpeg}));
        return fromPnm(readFile(out));
    }

    platformtest::TempRoot root;
};

TEST_F(JpegDecoderTest, DecodesWhatTheOutsideEncoderMakesAsTheOutsideDecoderDoes)
{
    const struct {
        const char* name;
        int channels;
        std::vector<std::string> options;
    } cases[] = {
        {"grey", 1, {"-grayscale", "-quality", "90"}},
        {"444", 3, {"-sample", "1x1", "-quality", "90"}},
        {"422", 3, {"-sample", "2x1", "-quality", "85"}},
        {"420", 3, {"-sample", "2x2", "-quality", "75"}},
        {"progressive", 3, {"-progressive", "-quality", "80"}},
        {"progressive-grey", 1, {"-grayscale", "-progressive"}},
        {"restart-rows", 3, {"-restart", "1", "-sample", "2x2"}},
        {"restart-blocks", 3, {"-restart", "5B", "-progressive"}},
        {"optimised", 3, {"-optimize", "-sample", "2x1", "-quality", "95"}},
        {"low-quality", 3, {"-quality", "10", "-baseline"}},
    };
    const Picture source3 = testPicture(101, 67, 3);
    const Picture source1 = testPicture(101, 67, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string jpeg = encode(c.channels == 1 ? source1 : source3, c.options, c.name);
        Decoded d;
        decode(jpeg, d);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.image.bitsPerPixel(), c.channels == 1 ? 8 : 24);
        if (c.channels == 1) {
            ASSERT_EQ(d.image.colourCount(), 256u);
            EXPECT_EQ(d.image.paletteEntry(200), (PaletteColour{200, 200, 200}));
        }
        const Picture expected = reference(jpeg);
        ASSERT_EQ(int(d.image.width()), expected.width);
        ASSERT_EQ(int(d.image.height()), expected.height);
        const Difference diff = compare(fromImage(d.image, c.channels), expected);
        EXPECT_TRUE(diff.maximum <= 2 || diff.psnr > 40) << "max " << diff.maximum << " psnr " << diff.psnr;
        EXPECT_EQ(loadJpegFile(jpeg.c_str(), d.image), 0);
    }
}

TEST_F(JpegDecoderTest, ChromaOfA420PictureIsRepeatedOverEach2x2Group)
{
    // A strong chroma ramp across: smoothing would make the two columns of
    // a group differ by about half of the 16 between groups.
    Picture p{32, 32, 3, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            p.samples.insert(p.samples.end(), {uint8_t(x * 8), 128, uint8_t(255 - x * 8)});
    Decoded d;
    decode(encode(p, {"-sample", "2x2", "-quality", "100"}, "ramp"), d);
    ASSERT_TRUE(d.ok) << d.error;
    auto chroma = [&](uint32_t y, uint32_t x) {
        uint8_t r, g, b;
        d.image.getPixelRgb(y, x, r, g, b);
        return std::pair{-0.1687 * r - 0.3313 * g + 0.5 * b, 0.5 * r - 0.4187 * g - 0.0813 * b};
    };
    for (uint32_t y = 0; y < 32; y += 2)
        for (uint32_t x = 2; x < 30; x += 2) {
            const auto first = chroma(y, x);
            for (auto [dy, dx] : {std::pair{0u, 1u}, {1u, 0u}, {1u, 1u}}) {
                const auto other = chroma(y + dy, x + dx);
                ASSERT_NEAR(other.first, first.first, 1.5) << y << "," << x;
                ASSERT_NEAR(other.second, first.second, 1.5) << y << "," << x;
            }
            ASSERT_GT(std::abs(chroma(y, x + 2).second - first.second), 5) << y << "," << x;
        }
}

// Offset of the first marker m after the header.
size_t markerAt(const Bytes& file, uint8_t m)
{
    for (size_t i = 2; i + 1 < file.size(); ++i)
        if (uint8_t(file[i]) == 0xFF && uint8_t(file[i + 1]) == m)
            return i;
    return Bytes::npos;
}

TEST_F(JpegDecoderTest, RefusesWhatItDoesNotReadAndAcceptsLineEndsAfterTheEnd)
{
    const Bytes plain = readFile(encode(testPicture(40, 24, 3), {"-sample", "2x2"}, "plain"));
    const Bytes restarts = readFile(encode(testPicture(40, 24, 3), {"-restart", "1B"}, "restarts"));
    ASSERT_NE(markerAt(plain, 0xC0), Bytes::npos);
    ASSERT_NE(markerAt(restarts, 0xD0), Bytes::npos);
    auto patched = [](Bytes file, size_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            file[at++] = char(b);
        return file;
    };
    const size_t sof = markerAt(plain, 0xC0);
    const size_t rst0 = markerAt(restarts, 0xD0);
    Bytes secondFrame = plain;
    {
        const uint16_t length = uint16_t((uint8_t(plain[sof + 2]) << 8) | uint8_t(plain[sof + 3]));
        const size_t sos = markerAt(plain, 0xDA);
        secondFrame.insert(sos, plain.substr(sof, length + 2u));
    }
    const struct {
        const char* name;
        Bytes file;
        const char* error; // null: decodes
    } cases[] = {
        {"EXIF first", patched(plain, 2, {0xFF, 0xE1}), "Missing JFIF APP0 Marker"},
        {"no SOI", patched(plain, 0, {0xFF, 0xD9}), "Missing SOI Marker"},
        {"12-bit", patched(plain, sof + 4, {12}), "Only 8-bit data supported"},
        {"four components", patched(plain, sof + 9, {4}), "JFIF only supports 1 and 3 component streams"},
        {"arithmetic", patched(plain, sof + 1, {0xC9}), "Cannot read image - Arithmetic Coding covered by patents"},
        {"lossless", patched(plain, sof + 1, {0xC3}), "Lossless Huffman Coding Not Supported"},
        {"sampling 5", patched(plain, sof + 11, {0x51}), "Value out of range"},
        {"sampling 3 of 2", patched(plain, sof + 14, {0x32}), "Unsupported sampling factors"},
        {"quantisation index 4", patched(plain, sof + 12, {4}), "Bad Quantization Table Index"},
        {"second frame", secondFrame, "Multiple frames not supported"},
        {"RST out of order", patched(restarts, rst0 + 1, {0xD1}), "Incorrect Restart Marker"},
        {"RST missing", patched(restarts, rst0 + 1, {0xD9}), "Missing Restart Marker"},
        {"second EOI", plain + "\xFF\xD9", "Extra Data After End of Image Marker"},
        {"two CR LF after EOI", plain + "\r\n\r\n", nullptr},
        {"one stray byte after EOI", plain + "x", nullptr},
        {"EOI missing", plain.substr(0, plain.size() - 2), "End of Image Marker Not Found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root / "case.jpg";
        writeFile(path, c.file);
        Decoded d;
        decode(path, d);
        if (!c.error) {
            EXPECT_TRUE(d.ok) << d.error;
            continue;
        }
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, c.error);
        EXPECT_EQ(loadJpegFile(path.c_str(), d.image), 1);
    }
}

TEST_F(JpegDecoderTest, AFileCutInsideThePictureGivesWhatWasDecoded)
{
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive);
        std::vector<std::string> options = {"-sample", "1x1", "-quality", "90"};
        if (progressive)
            options.push_back("-progressive");
        const std::string jpeg = encode(testPicture(64, 64, 3), options, "whole");
        const Picture expected = reference(jpeg);
        const Bytes whole = readFile(jpeg);
        const size_t sos = markerAt(whole, 0xDA);
        ASSERT_NE(sos, Bytes::npos);
        // The sequential file loses its lower part, the progressive one its
        // last scans.
        const size_t cut = progressive ? whole.size() - 40 : sos + (whole.size() - sos) / 2;
        const std::string path = root / "cut.jpg";
        writeFile(path, whole.substr(0, cut));
        Decoded d;
        decode(path, d);
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.image.width(), 64u);
        const Picture got = fromImage(d.image, 3);
        if (progressive) {
            // Every block is there, only less refined.
            EXPECT_GT(compare(got, expected).psnr, 25);
        } else {
            const Difference top = compare(got, expected, 0, 16);
            EXPECT_TRUE(top.maximum <= 2 || top.psnr > 40) << "max " << top.maximum << " psnr " << top.psnr;
            uint8_t r, g, b;
            d.image.getPixelRgb(63, 63, r, g, b);
            EXPECT_EQ(r, 128);
            EXPECT_EQ(g, 128);
            EXPECT_EQ(b, 128);
        }
    }
}

// A grey 8 x 8 picture built by hand: quantisation table of ones, one-code
// DC and AC tables whose symbols the case chooses, and the scan data.
struct TinyJpeg {
    uint8_t dcSymbol = 0;
    uint8_t acSymbol = 0; // EOB
    Bytes frame = Bytes("\xFF\xC0\x00\x0B\x08\x00\x08\x00\x08\x01\x01\x11\x00", 13);
    Bytes scanHeader = Bytes("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10);
    Bytes extra;           // segments before the scan
    Bytes data = "\x3F";   // bits 0 (DC) 0 (AC) and padding
    bool tables = true;

    Bytes bytes() const
    {
        Bytes f("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);
        f += Bytes("\xFF\xDB\x00\x43\x00", 5) + Bytes(64, '\x01');
        f += frame;
        if (tables) {
            Bytes counts(16, '\0');
            counts[0] = 1;
            f += Bytes("\xFF\xC4\x00\x14\x00", 5) + counts + char(dcSymbol);
            f += Bytes("\xFF\xC4\x00\x14\x10", 5) + counts + char(acSymbol);
        }
        f += extra + scanHeader + data + "\xFF\xD9";
        return f;
    }
};

TEST_F(JpegDecoderTest, RefusesMalformedStreams)
{
    auto with = [](auto change) {
        TinyJpeg t;
        change(t);
        return t.bytes();
    };
    const struct {
        const char* name;
        Bytes file;
        const char* error;
        bool badData;
    } cases[] = {
        {"the plain picture", TinyJpeg().bytes(), nullptr, false},
        {"code matching nothing", with([](TinyJpeg& t) { t.data = Bytes("\xFF\x00\xFF\x00", 4); }), "Invalid Huffman code",
         true},
        {"DC category 12", with([](TinyJpeg& t) { t.dcSymbol = 12; }), "Invalid DC difference category", true},
        {"AC size 11", with([](TinyJpeg& t) { t.acSymbol = 0x0B; }), "Invalid AC coefficient size", true},
        {"run past 63", with([](TinyJpeg& t) {
             t.acSymbol = 0xF1;
             t.data = Bytes(2, '\0');
         }),
         "Value out of range", false},
        {"Ss above Se", with([](TinyJpeg& t) { t.scanHeader[7] = 9, t.scanHeader[8] = 3; }), "Invalid spectral selection",
         true},
        {"Se above 63", with([](TinyJpeg& t) { t.scanHeader[8] = 64; }), "Invalid spectral selection", true},
        {"Al above 13", with([](TinyJpeg& t) { t.scanHeader[9] = 14; }), "Invalid successive approximation", true},
        {"DC table 4 in scan", with([](TinyJpeg& t) { t.scanHeader[6] = 0x40; }), "Invalid Huffman table index in scan",
         true},
        {"unknown scan component", with([](TinyJpeg& t) { t.scanHeader[5] = 7; }), "Component Not Defined", true},
        {"component 255", with([](TinyJpeg& t) { t.frame[10] = char(0xFF), t.scanHeader[5] = char(0xFF); }),
         "Invalid component identifier", true},
        {"scan before frame", with([](TinyJpeg& t) { t.frame.clear(); }), "Scan found before frame defined", true},
        {"no Huffman tables", with([](TinyJpeg& t) { t.tables = false; }), "AC Table Not Defined", false},
        {"zero height", with([](TinyJpeg& t) { t.frame[5] = 0, t.frame[6] = 0; }), "Invalid image size", true},
        {"frame size", with([](TinyJpeg& t) { t.frame[3] = 0x0C, t.frame += '\0'; }), "Invalid Frame Size", true},
        {"restart interval length 2",
         with([](TinyJpeg& t) { t.extra = Bytes("\xFF\xDD\x00\x02", 4); }), "Invalid segment length", true},
        {"comment length 1", with([](TinyJpeg& t) { t.extra = Bytes("\xFF\xFE\x00\x01", 4); }),
         "Invalid segment length", true},
        {"quantisation zero", with([](TinyJpeg& t) { t.extra = Bytes("\xFF\xDB\x00\x43\x00", 5) + Bytes(64, '\0'); }),
         "Zero value in quantization table", true},
        {"16-bit quantisation", with([](TinyJpeg& t) { t.extra = Bytes("\xFF\xDB\x00\x43\x10", 5) + Bytes(64, 1); }),
         "Only 8-bit Data is Supported", true},
        {"Huffman index 4", with([](TinyJpeg& t) { t.extra = Bytes("\xFF\xC4\x00\x14\x04", 5) + Bytes(16, '\0'); }),
         "Huffman Table Index outside range [0..3]", true},
        {"Huffman codes overflow",
         with([](TinyJpeg& t) {
             t.extra = Bytes("\xFF\xC4\x00\x16\x01\x03", 6) + Bytes(15, '\0') + Bytes("\x00\x01\x02", 3);
         }),
         "Invalid Huffman table", true},
        {"marker in the data", with([](TinyJpeg& t) { t.data = ""; }), "Unexpected Marker", true},
        {"DNL in the data", with([](TinyJpeg& t) { t.data = Bytes("\xFF\xDC\x00\x04\x00\x08", 6); }),
         "Unexpected Marker DNL", true},
        {"reserved marker", with([](TinyJpeg& t) { t.extra = Bytes("\xFF\xC8\x00", 3); }),
         "Unknown, unsupported, or reserved marker encountered", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root / "tiny.jpg";
        writeFile(path, c.file);
        Decoded d;
        decode(path, d);
        if (!c.error) {
            ASSERT_TRUE(d.ok) << d.error;
            uint8_t r, g, b;
            d.image.getPixelRgb(7, 7, r, g, b);
            EXPECT_EQ(r, 128);
            continue;
        }
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, c.error);
        EXPECT_EQ(d.badData, c.badData);
    }
}

TEST(JpegDecoder, UpdateWithoutAPictureFails)
{
    JpegDecoder decoder;
    EXPECT_THROW(decoder.updateImage(), EJpegError);
    RasterImage image;
    EXPECT_EQ(loadJpegFile("/nonexistent/picture.jpg", image), 1);
}

} // namespace
} // namespace feedloom
