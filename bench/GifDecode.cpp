// Decoding a 1024 x 768 GIF (the canvas decodes a picture at every paint)
// with our decoder against the outside GIF library in the same run. The
// picture is encoded by the outside library in memory: smooth bands with
// noise, so the LZW table fills and resets as in real pictures.
#include "foundation/image/ImageDecoder.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int W = 1024;
constexpr int H = 768;

// One buffer serves both directions: the writer appends to bytes, and the reader copies from
// readPos onwards and moves it along. A Memory has to outlive the GifFileType opened on it,
// because the library keeps its address in UserData.
struct Memory {
    std::vector<uint8_t> bytes;
    size_t readPos = 0;
};

int writeToMemory(GifFileType* gif, const GifByteType* data, int n)
{
    auto* m = static_cast<Memory*>(gif->UserData);
    m->bytes.insert(m->bytes.end(), data, data + n);
    // Returning n reports a full write; giflib takes a different count as a write error.
    return n;
}

int readFromMemory(GifFileType* gif, GifByteType* data, int n)
{
    auto* m = static_cast<Memory*>(gif->UserData);
    size_t left = m->bytes.size() - m->readPos;
    // Clamps the request to what is left: with 10 bytes left and n = 255, 10 are copied and 10
    // returned. At the end the result is 0, which giflib sees as a short read.
    size_t k = size_t(n) < left ? size_t(n) : left;
    std::memcpy(data, m->bytes.data() + m->readPos, k);
    m->readPos += k;
    return int(k);
}

const std::vector<uint8_t>& picture()
{
    // Encoded on the first call and kept, so both benchmarks decode the same bytes and the
    // encoding stays outside their timed loops.
    static const std::vector<uint8_t> file = [] {
        Memory m;
        int error = 0;
        GifFileType* gif = EGifOpen(&m, writeToMemory, &error);
        GifColorType colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
        ColorMapObject* map = GifMakeMapObject(256, colours);
        EGifPutScreenDesc(gif, W, H, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, W, H, false, nullptr);
        // A fixed seed, and a generator whose sequence the C++ standard prescribes, give the same
        // noise on each run.
        std::mt19937 random(11);
        std::vector<GifByteType> row(W);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x)
                row[size_t(x)] = GifByteType(((x / 16 + y / 12) * 9 + int(random() % 3)) & 0xFF);
            EGifPutLine(gif, row.data(), W);
        }
        // Closing writes the end of the stream and frees gif, so m.bytes is complete only after
        // this call. The colour map is freed separately because the library made its own copy for
        // the screen descriptor.
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        return m.bytes;
    }();
    return file;
}

void OurDecoder(benchmark::State& state)
{
    const std::vector<uint8_t>& file = picture();
    std::vector<uint8_t> out(size_t(W) * H);
    for (auto _ : state) {
        foundation::ImageDecoder dec(file.data(), file.size());
        dec.setOptions(false, false, false);
        dec.setOutput(W, H, 8, out.data(), 0, nullptr, nullptr);
        bool failed = dec.decode(0, 0);
        benchmark::DoNotOptimize(failed);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts decoded pixels at one byte each, 1024 * 768 = 786432 per iteration, not compressed
    // bytes. OutsideLibrary counts the same way, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

void OutsideLibrary(benchmark::State& state)
{
    const std::vector<uint8_t>& file = picture();
    std::vector<uint8_t> out(size_t(W) * H);
    for (auto _ : state) {
        // A decode reads its Memory to the end, so each pass starts with a new one whose readPos
        // is 0.
        Memory m;
        m.bytes = file;
        int error = 0;
        GifFileType* gif = DGifOpen(&m, readFromMemory, &error);
        DGifSlurp(gif);
        // The raster belongs to gif and goes away when it is closed, so the copy comes first. The
        // picture holds one image of W x H indexes, which is exactly out.size() bytes.
        std::memcpy(out.data(), gif->SavedImages[0].RasterBits, out.size());
        DGifCloseFile(gif, &error);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * W * H);
}

} // namespace

BENCHMARK(OurDecoder)->Unit(benchmark::kMicrosecond);
BENCHMARK(OutsideLibrary)->Unit(benchmark::kMicrosecond);
