// The colour histogram keeps one node per distinct colour, reachable from a
// list per value of each channel, so that the sums of a box visit only the
// colours with a given channel value. Boxes are cut at the pixel median of
// one axis: first recursively to depth 7, then the box of greatest score
// one cut at a time until there are 256.
#include "feedloom/core/ColourQuantizer.h"

#include <cstring>
#include <vector>

namespace feedloom {

namespace {

constexpr int BLUE = 0, GREEN = 1, RED = 2;
constexpr size_t MAX_BOXES = 256;

struct Node {
    uint8_t value[3]; // by axis: blue, green, red
    uint32_t count;
    int32_t next[3];  // next node with the same value on each axis
    int32_t box;
};

struct Box {
    int lo[3];
    int hi[3];
    uint32_t colours;
    uint64_t pixels;
};

[[noreturn]] void internalError(const char* text)
{
    throw EGraphicsException(text);
}

class Quantizer {
public:
    void histogram(const RasterImage& source);
    void makeBoxes();
    void fillPalette(RasterImage& destination);
    void mapPixels(const RasterImage& source, RasterImage& destination);

private:
    int32_t find(uint32_t key) const;
    int32_t insert(uint32_t key, const uint8_t* bgr);
    void grow();
    bool holds(const Box& box, const Node& n) const
    {
        for (int a = 0; a < 3; ++a)
            if (n.value[a] < box.lo[a] || n.value[a] > box.hi[a])
                return false;
        return true;
    }
    static int widestAxis(const Box& b)
    {
        const int db = b.hi[BLUE] - b.lo[BLUE], dg = b.hi[GREEN] - b.lo[GREEN], dr = b.hi[RED] - b.lo[RED];
        if (dr >= dg && dr >= db)
            return RED;
        if (db >= dg && db >= dr)
            return BLUE;
        return GREEN;
    }
    void split(int depth, size_t boxIndex, int axis);

    std::vector<Node> nodes_;
    int32_t head_[3][256];
    // Colour key -> node + 1 (0 empty), open addressing; the per-value lists
    // alone would make the look-up of every pixel walk a long list.
    std::vector<int32_t> slots_;
    std::vector<Box> boxes_;
};

inline uint32_t keyOf(const uint8_t* bgr)
{
    return uint32_t(bgr[0]) | (uint32_t(bgr[1]) << 8) | (uint32_t(bgr[2]) << 16);
}

inline size_t hashOf(uint32_t key, size_t mask)
{
    return size_t((key * 2654435761u) >> 8) & mask;
}

int32_t Quantizer::find(uint32_t key) const
{
    const size_t mask = slots_.size() - 1;
    for (size_t i = hashOf(key, mask);; i = (i + 1) & mask) {
        const int32_t s = slots_[i];
        if (s == 0)
            return -1;
        const Node& n = nodes_[size_t(s - 1)];
        if (keyOf(n.value) == key)
            return s - 1;
    }
}

void Quantizer::grow()
{
    std::vector<int32_t> bigger;
    resizeOrThrow(bigger, slots_.empty() ? size_t(1) << 12 : slots_.size() * 2, int32_t(0));
    const size_t mask = bigger.size() - 1;
    for (size_t n = 0; n < nodes_.size(); ++n) {
        size_t i = hashOf(keyOf(nodes_[n].value), mask);
        while (bigger[i] != 0)
            i = (i + 1) & mask;
        bigger[i] = int32_t(n + 1);
    }
    slots_.swap(bigger);
}

int32_t Quantizer::insert(uint32_t key, const uint8_t* bgr)
{
    if ((nodes_.size() + 1) * 2 > slots_.size())
        grow();
    Node n{{bgr[0], bgr[1], bgr[2]}, 1, {}, -1};
    for (int a = 0; a < 3; ++a) {
        n.next[a] = head_[a][n.value[a]];
        head_[a][n.value[a]] = int32_t(nodes_.size());
    }
    try {
        nodes_.push_back(n);
    } catch (const std::bad_alloc&) {
        throw EGraphicsException("Out of memory");
    }
    const size_t mask = slots_.size() - 1;
    size_t i = hashOf(key, mask);
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = int32_t(nodes_.size());
    return int32_t(nodes_.size() - 1);
}

void Quantizer::histogram(const RasterImage& source)
{
    std::memset(head_, 0xFF, sizeof head_);
    grow();
    for (uint32_t row = 0; row < source.height(); ++row) {
        const uint8_t* p = source.storedRow(source.height() - 1 - row);
        for (uint32_t x = 0; x < source.width(); ++x, p += 3) {
            const uint32_t key = keyOf(p);
            const int32_t n = find(key);
            if (n >= 0)
                ++nodes_[size_t(n)].count;
            else
                insert(key, p);
        }
    }
    boxes_.reserve(MAX_BOXES);
    boxes_.push_back({{0, 0, 0}, {255, 255, 255}, uint32_t(nodes_.size()),
                      uint64_t(source.width()) * source.height()});
}

void Quantizer::split(int depth, size_t boxIndex, int axis)
{
    for (;;) {
        if (boxes_[boxIndex].colours <= 1 || boxes_.size() >= MAX_BOXES)
            return;
        const Box box = boxes_[boxIndex];
        const uint64_t half = box.pixels / 2;
        int changes = 0;
        int v = 0;
        uint64_t pixelsBefore = 0, pixelsThrough = 0;
        uint32_t coloursBefore = 0, coloursThrough = 0;
        for (bool found = false; !found;) {
            if (box.lo[axis] == box.hi[axis]) {
                if (++changes > 2)
                    return;
                axis = (axis + 1) % 3;
                continue;
            }
            pixelsThrough = 0;
            coloursThrough = 0;
            bool allOnOneValue = false;
            for (v = box.lo[axis];; ++v) {
                if (v > box.hi[axis])
                    internalError("INTERNAL ERROR - Quantization area pixel count invalid");
                uint32_t colours = 0;
                uint64_t pixels = 0;
                for (int32_t n = head_[axis][v]; n >= 0; n = nodes_[size_t(n)].next[axis]) {
                    const Node& node = nodes_[size_t(n)];
                    if (holds(box, node)) {
                        ++colours;
                        pixels += node.count;
                    }
                }
                if (colours > box.colours)
                    internalError("INTERNAL ERROR - Quantization area color count invalid");
                if (colours == box.colours) {
                    allOnOneValue = true;
                    break;
                }
                pixelsBefore = pixelsThrough;
                coloursBefore = coloursThrough;
                pixelsThrough += pixels;
                coloursThrough += colours;
                if (pixelsThrough >= half)
                    break;
            }
            if (allOnOneValue) {
                if (++changes > 2)
                    return;
                axis = (axis + 1) % 3;
                continue;
            }
            found = true;
        }

        Box kept = box, rest = box;
        int cut = v;
        if (pixelsThrough == box.pixels) {
            if (v == box.lo[axis])
                internalError("INTERNAL ERROR - Quantization area pixel count invalid");
            cut = v - 1;
            pixelsThrough = pixelsBefore;
            coloursThrough = coloursBefore;
        }
        kept.hi[axis] = cut;
        kept.pixels = pixelsThrough;
        kept.colours = coloursThrough;
        rest.lo[axis] = cut + 1;
        rest.pixels = box.pixels - pixelsThrough;
        rest.colours = box.colours - coloursThrough;
        boxes_[boxIndex] = kept;
        boxes_.push_back(rest);
        if (depth == 0)
            return;
        const size_t added = boxes_.size() - 1;
        split(depth - 1, added, widestAxis(boxes_[added]));
        --depth;
        axis = widestAxis(boxes_[boxIndex]);
    }
}

void Quantizer::makeBoxes()
{
    split(7, 0, RED);
    while (boxes_.size() < MAX_BOXES) {
        // The score as it stands: colours x blue range squared, plus the
        // squares of the green and red ranges.
        size_t best = 0;
        int64_t bestScore = -1;
        for (size_t i = 0; i < boxes_.size(); ++i) {
            const Box& b = boxes_[i];
            if (i != 0 && b.colours <= 1)
                continue;
            const int64_t db = b.hi[BLUE] - b.lo[BLUE], dg = b.hi[GREEN] - b.lo[GREEN], dr = b.hi[RED] - b.lo[RED];
            const int64_t score = int64_t(b.colours) * db * db + dg * dg + dr * dr;
            if (score > bestScore) {
                bestScore = score;
                best = i;
            }
        }
        if (boxes_[best].colours < 2)
            break;
        const size_t before = boxes_.size();
        split(0, best, widestAxis(boxes_[best]));
        if (boxes_.size() == before)
            break;
    }
}

void Quantizer::fillPalette(RasterImage& destination)
{
    for (size_t i = 0; i < boxes_.size(); ++i) {
        const Box& box = boxes_[i];
        uint64_t sums[3] = {0, 0, 0};
        uint64_t pixels = 0;
        for (int red = box.lo[RED]; red <= box.hi[RED]; ++red)
            for (int32_t n = head_[RED][red]; n >= 0; n = nodes_[size_t(n)].next[RED]) {
                Node& node = nodes_[size_t(n)];
                if (node.box >= 0 || !holds(box, node))
                    continue;
                node.box = int32_t(i);
                for (int a = 0; a < 3; ++a)
                    sums[a] += uint64_t(node.value[a]) * node.count;
                pixels += node.count;
            }
        if (pixels == 0)
            continue;
        PaletteColour& c = destination.paletteEntry(uint32_t(i));
        c.blue = uint8_t((sums[BLUE] + pixels / 2) / pixels);
        c.green = uint8_t((sums[GREEN] + pixels / 2) / pixels);
        c.red = uint8_t((sums[RED] + pixels / 2) / pixels);
    }
}

void Quantizer::mapPixels(const RasterImage& source, RasterImage& destination)
{
    for (uint32_t row = 0; row < source.height(); ++row) {
        const uint32_t stored = source.height() - 1 - row;
        const uint8_t* p = source.storedRow(stored);
        uint8_t* out = destination.storedRow(stored);
        for (uint32_t x = 0; x < source.width(); ++x, p += 3) {
            const int32_t n = find(keyOf(p));
            if (n < 0 || nodes_[size_t(n)].box < 0)
                internalError("INTERNAL ERROR - color not quantized");
            out[x] = uint8_t(nodes_[size_t(n)].box);
        }
    }
}

} // namespace

void quantizeTo8Bit(const RasterImage& source, RasterImage& destination)
{
    if (source.bitsPerPixel() != 24 || !source.hasPixels()) {
        destination.copyFrom(source);
        return;
    }
    destination.create(256, 8, source.width(), source.height(), true);
    Quantizer q;
    try {
        q.histogram(source);
    } catch (const EGraphicsAbort&) {
        return;
    }
    q.makeBoxes();
    q.fillPalette(destination);
    try {
        q.mapPixels(source, destination);
    } catch (const EGraphicsAbort&) {
        return;
    }
}

} // namespace feedloom
