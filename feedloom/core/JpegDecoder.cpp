// JPEG decoding: the marker loop, the tables, sequential and progressive
// Huffman scans, and the picture made from the samples (the inverse DCT,
// the colour output and the bit reader are in their own files beside).
// Sequential blocks take their common codes through a look-up that gives
// code and extra bits together, and fall back to the symbol's way.
#include "feedloom/core/JpegDecoder.h"

#include "feedloom/core/JpegBitReader.h"
#include "feedloom/core/JpegColour.h"
#include "feedloom/core/JpegTransform.h"
#include "feedloom/core/PictureFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace feedloom {

namespace {

using jpeg::BitReader;
using jpeg::EJpegPrematureEnd;
using jpeg::extend;
using jpeg::Input;

// Natural (row-major) position of each zigzag position.
constexpr uint8_t ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Where each zigzag position's coefficient is kept: column by column, as
// the inverse DCT takes them.
constexpr std::array<uint8_t, 64> columnOrder()
{
    std::array<uint8_t, 64> order{};
    // Column times 8 plus row. Zigzag position 1 is natural position 1 (row 0, column 1) and is
    // kept at 8; position 2 is natural position 8 (row 1, column 0) and is kept at 1.
    for (int k = 0; k < 64; ++k)
        order[size_t(k)] = uint8_t(ZIGZAG[k] % 8 * 8 + ZIGZAG[k] / 8);
    return order;
}
constexpr std::array<uint8_t, 64> COEFFICIENT_AT = columnOrder();

// Being noreturn, it lets a switch case or a function with a result end in a call to it, as
// handleMarker and decodeSymbol do.
[[noreturn]] void bad(const char* text)
{
    throw EJpegBadData(text);
}

// Also the limit for code plus extra bits: a longer pair has no entry in fastValue and is read
// through decodeSymbol and receiveExtend.
constexpr int FAST_BITS = 10;
// Bits 8 to 11 of an entry. A DC symbol with these bits set is 16 or more, so it is sent to
// decodeSymbol and refused there as a category above 11.
constexpr uint32_t RUN_MASK = 0x0F00;
// Bit 15 lies between the run and the value, so no entry that carries a value can have it set.
constexpr uint32_t EOB_ENTRY = 0x8000;

// A canonical table: counts is indexed by code length 1 to 16 and values is in code order, so a
// code of length l has its symbol at valuePointer[l] + code - minCode[l].
struct HuffmanTable {
    // False from the moment a new definition starts until the look-ups are complete; readScan
    // refuses a table without it.
    bool defined = false;
    uint8_t counts[17] = {};
    uint8_t values[256] = {};
    uint32_t total = 0;
    int32_t minCode[17] = {};
    // The last code of each length, or -1 for a length without codes, which no code can be less
    // than or equal to.
    int32_t maxCode[17] = {};
    int32_t valuePointer[17] = {};
    // First 9 bits -> (length << 8) | value for codes of up to 9 bits; 0
    // for longer codes.
    uint16_t fast[512] = {};
    // First FAST_BITS bits -> a code and its extra bits together:
    // (value << 16) | (run << 8) | bits used, or (EOB_ENTRY | bits used)
    // for symbol 0 (an AC table's end of block, a DC table's difference
    // 0); 0 when they do not fit.
    uint32_t fastValue[1 << FAST_BITS] = {};
    // The bits used of each entry apart, so the next look-up waits on one
    // byte's load and not on the entry's.
    uint8_t fastLength[1 << FAST_BITS] = {};
};

// The divisors in the file's zigzag order, and the form made from them that the inverse DCT takes.
struct QuantTable {
    bool defined = false;
    uint8_t zigzag[64] = {};
    jpeg::DequantTable dequant;
};

struct Component {
    int id = 0;
    int h = 1, v = 1;
    int quant = 0;
    int dcTable = 0, acTable = 0;
    // DC value of the component's previous block, to which the next difference is added; zero at
    // the start of a scan and after a restart marker.
    int32_t predictor = 0;
    uint32_t coverRows = 0, coverCols = 0; // blocks the picture covers
    uint32_t blockRows = 0, blockCols = 0; // blocks whole MCUs cover
    std::vector<uint8_t> samples;          // blockCols * 8 wide, blockRows * 8 high
    std::vector<int16_t> coefficients;     // progressive: 64 per block, column by column
    size_t stride() const { return size_t(blockCols) * 8; }
    // Top left sample of a block, whose next row is stride() bytes on. With blockCols 10 the
    // stride is 80, and block (2, 3) starts at 2 * 8 * 80 + 3 * 8 = 1304.
    uint8_t* blockSamples(uint32_t row, uint32_t col) { return samples.data() + size_t(row) * 8 * stride() + size_t(col) * 8; }
    // Valid only once prepareComponent has sized the coefficients, which it does for progressive
    // frames alone.
    int16_t* blockCoefficients(uint32_t row, uint32_t col)
    {
        return coefficients.data() + (size_t(row) * blockCols + col) * 64;
    }
};

} // namespace

// All state of one readImage call, reset by clear for the next. The in, bits and image pointers
// are borrowed and are set back to null when readImage ends.
struct JpegDecoder::Context {
    Input* in = nullptr;
    BitReader* bits = nullptr;
    RasterImage* image = nullptr;

    HuffmanTable dc[4];
    HuffmanTable ac[4];
    QuantTable quant[4];
    // Index into components for each identifier byte, -1 where the frame has no such component.
    std::array<int16_t, 256> slotOfId{};
    // The scan and planes arrays point into this vector, so it must not change size between
    // readFrame and the end of the picture.
    std::vector<Component> components; // frame order

    uint32_t width = 0, height = 0;
    int hMax = 1, vMax = 1;
    uint32_t mcuRows = 0, mcuCols = 0;
    uint32_t restartInterval = 0;
    int nextRestart = 0;
    bool progressive = false;
    bool frameSeen = false;
    bool eoiSeen = false;
    // Blocks still to come in a progressive AC scan that have no new coefficients; a refining scan
    // still corrects their old ones.
    uint32_t eobRun = 0;
    // Picture rows already made from the samples: a sequential scan of
    // every component converts each MCU row while it is still in the cache.
    uint32_t rowsConverted = 0;
    bool convertWhileDecoding = false;

    // Each component's row, its samples repeated to the picture's width; a
    // row is expanded again only when the source row changes. Chroma at
    // half the width goes to the conversion as it is.
    struct Plane {
        const Component* c = nullptr;
        // Picture columns and rows that one sample stands for.
        uint32_t across = 1, down = 1;
        std::vector<uint8_t> row;
        int64_t rowShown = -1;
        // Returns the samples themselves when they need no repeating, else the row buffer, which
        // the next call for another source row overwrites.
        const uint8_t* rowAt(uint32_t y, uint32_t width, uint32_t kept)
        {
            const uint32_t source = y / down;
            const uint8_t* in = c->samples.data() + size_t(source) * c->stride();
            if (across == kept)
                return in;
            if (rowShown != int64_t(source)) {
                // The last repetition is cut at the width: width 5 with across 2 gives samples 0,
                // 0, 1, 1, 2.
                for (uint32_t x = 0, i = 0; x < width; ++i)
                    for (uint32_t k = 0; k < across && x < width; ++k)
                        row[x++] = in[i];
                rowShown = source;
            }
            return row.data();
        }
    };
    Plane planes[3];

    // The coefficients of the sequential block being decoded, column by column.
    int16_t block[64] = {};

    // The current scan.
    Component* scan[3] = {};
    int scanCount = 0;
    // Zigzag positions ss to se that the scan codes, and the bit positions of successive
    // approximation: ah is 0 in a first pass, and al is the lowest bit this scan supplies.
    int ss = 0, se = 63, ah = 0, al = 0;

    // Leaves block and planes as they are, since readScan zeroes the one and preparePlanes sets
    // the other before use.
    void clear()
    {
        for (auto& t : dc)
            t = HuffmanTable();
        for (auto& t : ac)
            t = HuffmanTable();
        for (auto& t : quant)
            t = QuantTable();
        // Slot 0 is a real component, so "none" has to be -1 and not zero.
        slotOfId.fill(-1);
        components.clear();
        width = height = 0;
        hMax = vMax = 1;
        mcuRows = mcuCols = 0;
        restartInterval = 0;
        nextRestart = 0;
        progressive = frameSeen = eoiSeen = false;
        eobRun = 0;
        rowsConverted = 0;
        convertWhileDecoding = false;
        scanCount = 0;
    }

    void handleMarker(uint8_t m);
    void readFrame();
    void readHuffmanTables();
    void readQuantTables();
    void readRestartInterval();
    void readScan();
    void skipSegment();
    uint16_t segmentLength(uint16_t minimum);

    void prepareComponent(Component& c);
    int decodeSymbol(const HuffmanTable& t);
    // Reads t extra bits and maps them to a signed value: for t = 3, bits 101 give 5 and bits 010
    // give 2 - 7 = -5.
    int32_t receiveExtend(int t) { return extend(bits->bits(t), t); }
    void restartIfDue(uint64_t unit);
    // Visits each block of the scan in its coding order (a lone component's
    // blocks row by row, else whole MCUs), with the restart markers between.
    template <typename Decode> void forEachScanBlock(Decode&& decode);
    void readRestartMarker();

    void decodeSequential();
    void decodeSequentialBlock(Component& c, uint32_t row, uint32_t col);
    void decodeProgressive();
    void decodeDcBlock(Component& c, uint32_t row, uint32_t col);
    void decodeAcFirst(int16_t* coef);
    void decodeAcRefine(int16_t* coef);

    void update();
    void preparePlanes();
    void convertRows(uint32_t from, uint32_t to);
    void rowsDecoded(uint32_t to);
};

JpegDecoder::JpegDecoder() : c_(std::make_unique<Context>())
{
    c_->clear();
}

// Defined here, where Context is a complete type, because destroying the pointer needs that.
JpegDecoder::~JpegDecoder() = default;

// The length includes its own two bytes, and so does the result. Callers subtract what they have
// read, so the minimum they pass must cover that or the unsigned subtraction would wrap.
uint16_t JpegDecoder::Context::segmentLength(uint16_t minimum)
{
    uint16_t length = in->u16();
    if (length < minimum)
        bad("Invalid segment length");
    return length;
}

void JpegDecoder::Context::skipSegment()
{
    in->skip(segmentLength(2) - 2u);
}

// Takes the byte after 0xFF. Markers with a segment have it read or skipped here in full, a scan
// with its coded data too, so the loop in readImage goes on at the next marker.
void JpegDecoder::Context::handleMarker(uint8_t m)
{
    switch (m) {
    case 0xC0:
    // Both sequential kinds take the same path; only 0xC2 switches to stored coefficients.
    case 0xC1:
    case 0xC2:
        if (frameSeen)
            bad("Multiple frames not supported");
        progressive = m == 0xC2;
        readFrame();
        return;
    case 0xC4: readHuffmanTables(); return;
    case 0xDB: readQuantTables(); return;
    case 0xDD: readRestartInterval(); return;
    case 0xDA: readScan(); return;
    case 0xD8: return;
    case 0xD9: eoiSeen = true; return;
    case 0xC3: bad("Lossless Huffman Coding Not Supported");
    case 0xC5: bad("Differential Sequential Huffman Coding Not Supported");
    case 0xC6: bad("Differential Progressive Huffman Coding Not Supported");
    case 0xC7: bad("Differential Lossless Huffman Coding Not Supported");
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCD:
    case 0xCE:
    case 0xCF: bad("Cannot read image - Arithmetic Coding covered by patents");
    case 0xDE: bad("DHP marker not supported");
    case 0xFE: skipSegment(); return;
    default:
        if (m >= 0xE0 && m <= 0xEF) {
            skipSegment();
            return;
        }
        in->byte();
        bad("Unknown, unsupported, or reserved marker encountered");
    }
}

void JpegDecoder::Context::readFrame()
{
    uint16_t length = segmentLength(8);
    if (in->byte() != 8)
        bad("Only 8-bit data supported");
    height = in->u16();
    width = in->u16();
    uint8_t count = in->byte();
    if (count != 1 && count != 3)
        bad("JFIF only supports 1 and 3 component streams");
    // Three bytes for each component after the fixed 8: 11 for grey, 17 for colour.
    if (length != 8 + 3 * count)
        bad("Invalid Frame Size");
    // The height a DNL marker would give later is not supported.
    if (width == 0 || height == 0)
        bad("Invalid image size");
    // Checked before the image or any component buffer is sized from these numbers.
    if (uint64_t(width) * height > RasterImage::MAX_PIXELS)
        bad("Image too large");
    components.assign(count, Component());
    hMax = vMax = 1;
    for (int i = 0; i < count; ++i) {
        Component& c = components[size_t(i)];
        c.id = in->byte();
        uint8_t sampling = in->byte();
        // High four bits across, low four down: 0x22 is two by two.
        c.h = sampling >> 4;
        c.v = sampling & 15;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
            throw EJpegValueOutOfRange();
        c.quant = in->byte();
        if (c.quant > 3)
            bad("Bad Quantization Table Index");
        if (c.id == 255)
            bad("Invalid component identifier");
        if (slotOfId[size_t(c.id)] >= 0)
            bad("Duplicate component identifier");
        slotOfId[size_t(c.id)] = int16_t(i);
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    const uint32_t mcuWidth = 8u * uint32_t(hMax), mcuHeight = 8u * uint32_t(vMax);
    // Rounded up to whole MCUs. With a width of 100 and hMax 2 an MCU is 16 wide, so there are
    // (100 + 15) / 16 = 7.
    mcuCols = (width + mcuWidth - 1) / mcuWidth;
    mcuRows = (height + mcuHeight - 1) / mcuHeight;
    for (Component& c : components) {
        // Repetition needs whole factors.
        if (hMax % c.h != 0 || vMax % c.v != 0)
            bad("Unsupported sampling factors");
        // Picture columns and rows that one block spans. For the width of 100 above, a component
        // with h = 2 spans 8, covers 13 blocks and stores 14; one with h = 1 spans 16, covers and
        // stores 7.
        const uint32_t across = 8u * uint32_t(hMax / c.h), down = 8u * uint32_t(vMax / c.v);
        c.coverCols = (width + across - 1) / across;
        c.coverRows = (height + down - 1) / down;
        c.blockCols = uint32_t(c.h) * mcuCols;
        c.blockRows = uint32_t(c.v) * mcuRows;
    }
    // Set after the checks have passed, so a file that ends inside this header leaves it false and
    // update throws instead of making a picture.
    frameSeen = true;
    if (count == 3) {
        image->create(0, 24, width, height, true);
    } else {
        // Palette entry i is grey level i, so convertRows can copy samples as pixels unchanged.
        image->create(256, 8, width, height, true);
        for (uint32_t i = 0; i < 256; ++i)
            image->paletteEntry(i) = {uint8_t(i), uint8_t(i), uint8_t(i)};
    }
}

// The value look-up of a table whose canonical codes are built.
void fillFastValues(HuffmanTable& t)
{
    // A table may be defined again in the same file, and entries of the former one would otherwise
    // stay where the new one has none.
    std::fill(std::begin(t.fastValue), std::end(t.fastValue), 0u);
    std::fill(std::begin(t.fastLength), std::end(t.fastLength), uint8_t(0));
    for (int l = 1; l <= FAST_BITS; ++l)
        for (int i = 0; i < t.counts[l]; ++i) {
            const int32_t code = t.minCode[l] + i;
            const uint8_t rs = t.values[t.valuePointer[l] + i];
            const int r = rs >> 4, s = rs & 15;
            // Index bits left after the code. Each index that begins with the code is filled, so
            // the look-up need not know the code's length beforehand.
            const int spare = FAST_BITS - l;
            // No extra bits follow symbol 0, so the code alone has to fit. The value half stays 0,
            // which the DC path reads as difference 0.
            if (rs == 0) {
                for (int j = 0; j < (1 << spare); ++j) {
                    t.fastValue[(code << spare) | j] = EOB_ENTRY | uint32_t(l);
                    t.fastLength[(code << spare) | j] = uint8_t(l);
                }
                continue;
            }
            // Entries left at 0 go through decodeSymbol: symbols with a run and no size (such as
            // 0xF0, sixteen zeros), sizes above 10, and pairs too long for the index.
            if (s == 0 || s > 10 || l + s > FAST_BITS)
                continue;
            for (int j = 0; j < (1 << spare); ++j) {
                // The s bits just after the code; the bits below them belong to what follows.
                const uint32_t extra = uint32_t(j) >> (spare - s);
                const int16_t value = int16_t(extend(extra, s));
                // Through uint16_t, so a negative value keeps to its own half. A 3-bit code for
                // symbol 0x12 with extra bits 01 gives value -2, run 1 and 5 bits used:
                // 0xFFFE0105.
                t.fastValue[(code << spare) | j] = uint32_t(uint16_t(value)) << 16 | uint32_t(r) << 8 | uint32_t(l + s);
                t.fastLength[(code << spare) | j] = uint8_t(l + s);
            }
        }
}

// One segment may hold several tables, so remaining counts down the bytes not yet read and each
// part is checked against it before it is read.
void JpegDecoder::Context::readHuffmanTables()
{
    int32_t remaining = int32_t(segmentLength(2 + 17)) - 2;
    while (remaining > 0) {
        if (remaining < 17)
            bad("Invalid Huffman table segment");
        uint8_t selector = in->byte();
        if ((selector & 15) > 3)
            bad("Huffman Table Index outside range [0..3]");
        // A high half other than zero picks the AC tables, the low half the slot.
        HuffmanTable& t = (selector >> 4) ? ac[selector & 15] : dc[selector & 15];
        t.defined = false;
        uint32_t total = 0;
        for (int l = 1; l <= 16; ++l) {
            t.counts[l] = in->byte();
            total += t.counts[l];
        }
        // values has room for 256, so this must come before the symbols are read.
        if (total > 256)
            bad("Huffman count > 256");
        remaining -= 17;
        if (int32_t(total) > remaining)
            bad("Invalid Huffman table segment");
        for (uint32_t i = 0; i < total; ++i)
            t.values[i] = in->byte();
        remaining -= int32_t(total);
        t.total = total;

        // Canonical codes; a set of counts that overflows the code space of
        // a length cannot be decoded.
        std::fill(std::begin(t.fast), std::end(t.fast), uint16_t(0));
        int32_t code = 0;
        int32_t k = 0;
        for (int l = 1; l <= 16; ++l) {
            t.valuePointer[l] = k;
            t.minCode[l] = code;
            // Three codes of length 1 would fail here, as 0 + 3 > 2. The check also keeps the
            // index into fast below 512.
            if (code + t.counts[l] > (1 << l))
                bad("Invalid Huffman table");
            for (int i = 0; i < t.counts[l]; ++i, ++code, ++k) {
                if (l <= 9) {
                    // The 3-bit code 101 leaves 6 spare bits and fills entries 320 to 383.
                    const int spare = 9 - l;
                    for (int j = 0; j < (1 << spare); ++j)
                        t.fast[(code << spare) | j] = uint16_t((l << 8) | t.values[k]);
                }
            }
            t.maxCode[l] = t.counts[l] ? code - 1 : -1;
            // The first code of the next length follows the last of this one with a zero added.
            // After the 2-bit codes 00 and 01, code is 2 and becomes 100, the first 3-bit code.
            code <<= 1;
        }
        // Needs minCode, valuePointer and values complete, so it comes after the loop over the
        // lengths.
        fillFastValues(t);
        t.defined = true;
    }
}

// Like the Huffman segment, this may hold several tables, each a selector byte and 64 divisors.
void JpegDecoder::Context::readQuantTables()
{
    int32_t remaining = int32_t(segmentLength(2 + 65)) - 2;
    while (remaining > 0) {
        uint8_t selector = in->byte();
        remaining -= 1;
        if ((selector & 15) > 3)
            bad("Quantization Table Index Too Large");
        if ((selector >> 4) == 1)
            bad("Only 8-bit Data is Supported");
        if ((selector >> 4) != 0)
            bad("Invalid Quantization Table Precision");
        if (remaining < 64)
            bad("Invalid quantization table segment");
        QuantTable& q = quant[selector & 15];
        q.defined = false;
        for (int i = 0; i < 64; ++i) {
            q.zigzag[i] = in->byte();
            if (q.zigzag[i] == 0)
                bad("Zero value in quantization table");
        }
        remaining -= 64;
        q.dequant.prepare(q.zigzag, ZIGZAG);
        q.defined = true;
    }
}

void JpegDecoder::Context::readRestartInterval()
{
    uint16_t length = segmentLength(4);
    // Zero turns restart markers off, as restartIfDue tests for it.
    restartInterval = in->u16();
    in->skip(length - 4u);
}

// Allocates at a component's first scan only, so later scans build on what earlier ones left.
// Samples start at mid-grey for blocks that no data reaches, coefficients at zero as the refining
// passes rely on.
void JpegDecoder::Context::prepareComponent(Component& c)
{
    if (c.samples.empty())
        resizeOrThrow(c.samples, c.stride() * size_t(c.blockRows) * 8, uint8_t(128));
    if (progressive && c.coefficients.empty())
        resizeOrThrow(c.coefficients, size_t(c.blockCols) * c.blockRows * 64, int16_t(0));
}

// Reads the scan header, checks that the tables it names exist, resets the state that lives for
// one scan, then decodes the coded data.
void JpegDecoder::Context::readScan()
{
    if (!frameSeen)
        bad("Scan found before frame defined");
    uint16_t length = segmentLength(6 + 2);
    uint8_t count = in->byte();
    if (count < 1 || count > 3)
        bad("Invalid component count in scan");
    // The first check allowed for one component (8 bytes); three need 12. It also keeps the skip
    // below from wrapping.
    if (length < 6 + 2 * count)
        bad("Invalid segment length");
    scanCount = count;
    for (int i = 0; i < count; ++i) {
        uint8_t id = in->byte();
        uint8_t tables = in->byte();
        int slot = slotOfId[id];
        if (slot < 0)
            bad("Component Not Defined");
        Component& c = components[size_t(slot)];
        for (int j = 0; j < i; ++j)
            if (scan[j] == &c)
                bad("Component appears twice in scan");
        c.dcTable = tables >> 4;
        c.acTable = tables & 15;
        if (c.dcTable > 3 || c.acTable > 3)
            bad("Invalid Huffman table index in scan");
        scan[i] = &c;
    }
    ss = in->byte();
    se = in->byte();
    uint8_t approximation = in->byte();
    ah = approximation >> 4;
    al = approximation & 15;
    in->skip(length - (6u + 2u * count));
    if (ss > se || se > 63)
        bad("Invalid spectral selection");
    if (ah > 13 || al > 13)
        bad("Invalid successive approximation");
    // A progressive scan has either the DC coefficient alone (ss and se both 0) or a band of AC
    // coefficients.
    if (progressive && ss == 0 && se != 0)
        bad("Progressive scan contains DC and AC data");

    for (int i = 0; i < count; ++i) {
        Component& c = *scan[i];
        // Sequential blocks use this table at once. Progressive coefficients are kept without it,
        // and update applies the table that stands in the slot at the end.
        if (!quant[c.quant].defined)
            throw EJpegError("Quantization Table Not Defined");
        const bool needsAc = !progressive || ss != 0;
        const bool needsDc = !progressive || ss == 0;
        if (needsAc && !ac[c.acTable].defined)
            throw EJpegError("AC Table Not Defined");
        if (needsDc && !dc[c.dcTable].defined)
            throw EJpegFatal("INTERNAL ERROR - DC Table Not Defined");
        prepareComponent(c);
        c.predictor = 0;
    }
    eobRun = 0;
    nextRestart = 0;
    // A scan broken off by an exception in an earlier picture can leave coefficients here, and
    // clear does not touch them.
    std::fill(std::begin(block), std::end(block), int16_t(0));
    // Samples change from here on: rows made before are made again at the end.
    rowsConverted = 0;
    // A picture row needs the samples of all its components, so a scan of only some of them has to
    // wait for update.
    convertWhileDecoding = !progressive && size_t(count) == components.size();
    if (convertWhileDecoding)
        preparePlanes();
    bits->reset();
    if (progressive)
        decodeProgressive();
    else
        decodeSequential();
    bits->reset();
}

// Returns the next symbol and consumes its code. Codes of up to 9 bits come from fast; longer ones
// are tried length by length against maxCode.
int JpegDecoder::Context::decodeSymbol(const HuffmanTable& t)
{
    const uint32_t look = bits->peek(16);
    // The top 9 of the 16 bits.
    const uint16_t e = t.fast[look >> 7];
    if (e != 0) {
        bits->skip(e >> 8);
        return e & 0xFF;
    }
    for (int l = 10; l <= 16; ++l) {
        const int32_t code = int32_t(look >> (16 - l));
        if (code <= t.maxCode[l]) {
            // Distance from the first code of this length, added to where that length's symbols
            // start; the test against total keeps the read within the symbols the file gave.
            const int32_t index = t.valuePointer[l] + code - t.minCode[l];
            if (index < 0 || uint32_t(index) >= t.total)
                break;
            bits->skip(l);
            return t.values[index];
        }
    }
    // Sixteen bits that form no code; unless they were not all there.
    if (bits->validBits() < 16)
        bits->fail();
    bad("Invalid Huffman code");
}

// Reads the marker between two intervals straight from the input, then clears what would carry
// over, so the next interval decodes on its own.
void JpegDecoder::Context::readRestartMarker()
{
    // Just the padding of a last, partly used byte may be left; a whole byte means the coded data
    // did not end where the interval does.
    if (bits->holdsWholeByte())
        bad("Missing Restart Marker");
    bits->reset();
    if (in->byte() != 0xFF)
        bad("Missing Restart Marker");
    uint8_t m = in->byte();
    // Further 0xFF bytes before the marker's code are fill.
    while (m == 0xFF)
        m = in->byte();
    if (m < 0xD0 || m > 0xD7)
        bad("Missing Restart Marker");
    // The markers count 0xD0 to 0xD7 and start over, so a lost or repeated one shows here unless
    // eight in a row are missing.
    if (m - 0xD0 != nextRestart)
        bad("Incorrect Restart Marker");
    nextRestart = (nextRestart + 1) % 8;
    for (Component& c : components)
        c.predictor = 0;
    eobRun = 0;
}

// Called before each unit with the number of units done. With an interval of 4, markers are
// expected before units 4 and 8, none before the first and none after the last.
void JpegDecoder::Context::restartIfDue(uint64_t unit)
{
    if (restartInterval != 0 && unit != 0 && unit % restartInterval == 0)
        readRestartMarker();
}

// Decodes one block into the shared block array and writes its samples at once. The reader's state
// is worked on as the local copy b, which must be stored with setState before any call that reads
// through bits, and fetched again after it.
void JpegDecoder::Context::decodeSequentialBlock(Component& c, uint32_t row, uint32_t col)
{
    int16_t* coef = block;
    // The common short codes come with their extra bits in one look-up;
    // anything else, or too few bits left, goes the symbol's way through
    // the reader itself.
    BitReader::State b = bits->state();
    // Topped up exactly where looking for a symbol would (16 bits), so that
    // the scan leaves the input where it always has, however it ends.
    auto refill = [&] {
        // The fast top-up may decline; the reader then does it itself on the stored state.
        if (b.bits < 16 && !bits->refillFast(b)) {
            bits->setState(b);
            bits->ensure16();
            b = bits->state();
        }
    };
    refill();
    const uint32_t d = dc[c.dcTable].fastValue[b.look(FAST_BITS)];
    int32_t difference;
    // The entry must exist, its bits must really be there, and it must have no run. The low five
    // bits are enough for the count, which is at most 10.
    if (d != 0 && int(d & 31) <= b.bits && (d & RUN_MASK) == 0) {
        b.drop(int(d & 31));
        difference = int16_t(d >> 16);
    } else {
        bits->setState(b);
        const int t = decodeSymbol(dc[c.dcTable]);
        if (t > 11)
            bad("Invalid DC difference category");
        difference = receiveExtend(t);
        b = bits->state();
    }
    // Wraps as a 16-bit coefficient would, so a long corrupt run cannot overflow.
    c.predictor = int16_t(c.predictor + difference);
    coef[0] = c.predictor;
    bool acSeen = false;
    const HuffmanTable& table = ac[c.acTable];
    for (int k = 1; k < 64;) {
        refill();
        const uint32_t index = b.look(FAST_BITS);
        const int length = table.fastLength[index];
        if (length != 0 && length <= b.bits) {
            const uint32_t e = table.fastValue[index];
            b.drop(length);
            if (e & EOB_ENTRY)
                break;
            // Skips the run of zeros, which block already holds, so only the value after it is
            // written.
            k += int(e >> 8) & 15;
            if (k > 63)
                throw EJpegFatal("Value out of range");
            coef[COEFFICIENT_AT[size_t(k)]] = int16_t(e >> 16);
            acSeen = true;
            ++k;
            continue;
        }
        bits->setState(b);
        const int rs = decodeSymbol(table);
        const int r = rs >> 4, s = rs & 15;
        if (s == 0) {
            b = bits->state();
            // With no size, only run 15 means sixteen zeros; other runs end the block.
            if (r != 15)
                break;
            k += 16;
            // 64 is allowed here: sixteen zeros from position 48 fill the block exactly and end
            // the loop, while from 49 they would pass its end.
            if (k > 64)
                throw EJpegFatal("Value out of range");
            continue;
        }
        k += r;
        if (k > 63)
            throw EJpegFatal("Value out of range");
        if (s > 10)
            bad("Invalid AC coefficient size");
        coef[COEFFICIENT_AT[size_t(k)]] = int16_t(receiveExtend(s));
        acSeen = true;
        ++k;
        b = bits->state();
    }
    bits->setState(b);
    uint8_t* out = c.blockSamples(row, col);
    // With no AC coefficient the block is one flat value, so the transform is passed over and only
    // coef[0] needs clearing.
    if (acSeen) {
        jpeg::inverseDctWithAc(coef, quant[c.quant].dequant, out, c.stride());
        // Kept zero between blocks.
        std::memset(block, 0, sizeof block);
    } else {
        jpeg::fillDcBlock(coef[0], quant[c.quant].dequant, out, c.stride());
        coef[0] = 0;
    }
}

template <typename Decode> void JpegDecoder::Context::forEachScanBlock(Decode&& decode)
{
    uint64_t unit = 0;
    if (scanCount == 1) {
        Component& c = *scan[0];
        // A lone component codes only the blocks the picture covers, not those that pad the last
        // MCU, whatever its sampling factors.
        for (uint32_t r = 0; r < c.coverRows; ++r) {
            for (uint32_t col = 0; col < c.coverCols; ++col) {
                restartIfDue(unit++);
                decode(c, r, col);
            }
            // Conversion goes on here only if the frame has no other component. Its v is then
            // vMax, and a row of blocks is 8 picture rows.
            rowsDecoded((r + 1) * 8);
        }
        return;
    }
    for (uint32_t mr = 0; mr < mcuRows; ++mr) {
        for (uint32_t mc = 0; mc < mcuCols; ++mc) {
            restartIfDue(unit++);
            for (int i = 0; i < scanCount; ++i) {
                Component& c = *scan[i];
                // A component has v by h blocks in an MCU, side by side in its own grid: with v =
                // 2, MCU row 3 holds block rows 6 and 7.
                for (int v = 0; v < c.v; ++v)
                    for (int h = 0; h < c.h; ++h)
                        decode(c, mr * uint32_t(c.v) + uint32_t(v), mc * uint32_t(c.h) + uint32_t(h));
            }
        }
        rowsDecoded((mr + 1) * 8 * uint32_t(vMax));
    }
}

// Converts the rows that became complete since the last call. Samples are repeated, not blended
// with neighbours, so no row has to wait for the next MCU row.
void JpegDecoder::Context::rowsDecoded(uint32_t to)
{
    if (!convertWhileDecoding)
        return;
    // The last MCU row may reach past the picture: with height 20 and 16-row MCUs, 32 is cut to
    // 20.
    to = std::min(to, height);
    convertRows(rowsConverted, to);
    rowsConverted = to;
}

void JpegDecoder::Context::decodeSequential()
{
    forEachScanBlock([this](Component& c, uint32_t r, uint32_t col) { decodeSequentialBlock(c, r, col); });
}

// DC pass of a progressive scan: a first pass decodes differences, a refining pass takes one plain
// bit for each block.
void JpegDecoder::Context::decodeDcBlock(Component& c, uint32_t row, uint32_t col)
{
    int16_t* coef = c.blockCoefficients(row, col);
    if (ah == 0) {
        const int t = decodeSymbol(dc[c.dcTable]);
        if (t > 11)
            bad("Invalid DC difference category");
        c.predictor = int16_t(c.predictor + receiveExtend(t));
        // The predictor itself stays unscaled, as the next difference adds to that. With al = 1 a
        // predictor of 5 is stored as 10.
        coef[0] = int16_t(c.predictor * (1 << al));
    } else if (bits->bit()) {
        // Fills in the bit the earlier passes left zero: with al = 0, 10 becomes 11 and -10
        // becomes -9.
        coef[0] = int16_t(coef[0] | (1 << al));
    }
}

// First pass over an AC band: coefficients are stored scaled by al, and a run may end the band for
// many blocks at once.
void JpegDecoder::Context::decodeAcFirst(int16_t* coef)
{
    if (eobRun > 0) {
        --eobRun;
        return;
    }
    const HuffmanTable& table = ac[scan[0]->acTable];
    for (int k = ss; k <= se;) {
        const int rs = decodeSymbol(table);
        const int r = rs >> 4, s = rs & 15;
        if (s == 0) {
            if (r == 15) {
                k += 16;
                continue;
            }
            // This block is the first of the run, so it is not counted: r = 3 with extra bits 010
            // is a run of 10 and leaves 7 + 2 = 9.
            eobRun = (1u << r) - 1 + bits->bits(r);
            return;
        }
        k += r;
        if (k > 63)
            bad("Data out of range");
        if (s > 10)
            bad("Invalid AC coefficient size");
        coef[COEFFICIENT_AT[size_t(k)]] = int16_t(receiveExtend(s) * (1 << al));
        ++k;
    }
}

// Adds one bit of precision to a band. Correction bits for coefficients already non-zero are mixed
// in with the codes for new ones, so both must be taken in exactly this order.
void JpegDecoder::Context::decodeAcRefine(int16_t* coef)
{
    const int p1 = 1 << al, m1 = -p1;
    // The bit is read first in any case, to stay in step with the data. The correction moves away
    // from zero: with al = 0, 6 becomes 7 and -6 becomes -7.
    auto refine = [&](int16_t& c) {
        if (bits->bit() && (c & p1) == 0)
            c = int16_t(c >= 0 ? c + p1 : c + m1);
    };
    const HuffmanTable& table = ac[scan[0]->acTable];
    int k = ss;
    if (eobRun == 0) {
        for (; k <= se; ++k) {
            const int rs = decodeSymbol(table);
            int r = rs >> 4;
            const int s = rs & 15;
            // Stays 0 for run 15 without a size: the inner loop passes 15 zeros and stops at the
            // sixteenth, which the outer ++k steps over.
            int value = 0;
            if (s != 0) {
                if (s != 1)
                    bad("Invalid value in input stream");
                // The sign comes right after the code and before the correction bits, so it is
                // read now and stored once the place is found.
                value = bits->bit() ? p1 : m1;
            } else if (r != 15) {
                // Unlike in decodeAcFirst this block is counted in, because the part below still
                // refines the rest of its band and then takes one off.
                eobRun = (1u << r) + bits->bits(r);
                break;
            }
            // Past r coefficients that are still zero (refining the others
            // on the way) to the one that receives the value.
            for (; k <= se; ++k) {
                int16_t& c = coef[COEFFICIENT_AT[size_t(k)]];
                if (c != 0)
                    refine(c);
                else if (r == 0)
                    break;
                else
                    --r;
            }
            if (value != 0) {
                // The band ended before enough zeros were passed, so there is no place for the
                // value.
                if (k > se)
                    bad("Error in progressive scan");
                coef[COEFFICIENT_AT[size_t(k)]] = int16_t(value);
            }
        }
    }
    if (eobRun > 0) {
        // From where the codes stopped, or from ss when the run began in an earlier block, only
        // correction bits are left.
        for (; k <= se; ++k) {
            int16_t& c = coef[COEFFICIENT_AT[size_t(k)]];
            if (c != 0)
                refine(c);
        }
        --eobRun;
    }
}

// Only collects coefficients; the samples are made from them in update, once all scans are in.
void JpegDecoder::Context::decodeProgressive()
{
    if (ss == 0) {
        forEachScanBlock([this](Component& c, uint32_t r, uint32_t col) { decodeDcBlock(c, r, col); });
        return;
    }
    // An AC scan codes the blocks of its first component only.
    uint64_t unit = 0;
    Component& c = *scan[0];
    for (uint32_t r = 0; r < c.coverRows; ++r)
        for (uint32_t col = 0; col < c.coverCols; ++col) {
            restartIfDue(unit++);
            int16_t* coef = c.blockCoefficients(r, col);
            if (ah == 0)
                decodeAcFirst(coef);
            else
                decodeAcRefine(coef);
        }
}

// Makes the picture from whatever has been decoded: samples from the kept coefficients of a
// progressive frame, then the rows not converted yet. It frees the buffers and ends the frame, so
// a second call throws.
void JpegDecoder::Context::update()
{
    if (!frameSeen || !image || !image->hasPixels())
        throw EJpegError("Not reading an image");
    for (Component& c : components) {
        // Asked before the samples are allocated: a progressive component without coefficients is
        // left grey and not transformed.
        const bool hadCoefficients = !c.coefficients.empty();
        // A component no scan reached stays mid-grey.
        if (c.samples.empty())
            resizeOrThrow(c.samples, c.stride() * size_t(c.blockRows) * 8, uint8_t(128));
        if (progressive && hadCoefficients && quant[c.quant].defined) {
            for (uint32_t r = 0; r < c.blockRows; ++r)
                for (uint32_t col = 0; col < c.blockCols; ++col)
                    jpeg::inverseDct(c.blockCoefficients(r, col), quant[c.quant].dequant, c.blockSamples(r, col),
                               c.stride());
        }
        c.coefficients = {};
    }
    // Needed again even if a scan did it: sample buffers may have just been allocated, and
    // resetting rowShown drops rows expanded from older samples.
    preparePlanes();
    // Starts at 0 unless the last scan converted rows as it went; then only those after the last
    // complete MCU row are left.
    convertRows(rowsConverted, height);
    for (Component& c : components)
        c.samples = {};
    frameSeen = false;
}

// Grey pictures are copied without planes. For colour this works out the repetition and forgets
// the rows expanded before.
void JpegDecoder::Context::preparePlanes()
{
    if (components.size() != 3)
        return;
    for (int i = 0; i < 3; ++i) {
        const Component& c = components[size_t(i)];
        Plane& p = planes[i];
        p.c = &c;
        p.across = uint32_t(hMax / c.h);
        p.down = uint32_t(vMax / c.v);
        p.rowShown = -1;
        // Needed for half-width chroma too, since it goes out unexpanded only when both chroma
        // planes are at half the width.
        if (p.across > 1 && p.row.size() != width)
            resizeOrThrow(p.row, size_t(width), uint8_t(0));
    }
}

// Converts picture rows from up to but not including to. The image keeps its bottom row first, so
// picture row y goes to stored row height - 1 - y.
void JpegDecoder::Context::convertRows(uint32_t from, uint32_t to)
{
    if (components.size() == 1) {
        const Component& g = components[0];
        for (uint32_t y = from; y < to; ++y)
            std::memcpy(image->storedRow(height - 1 - y), g.samples.data() + size_t(y) * g.stride(), width);
        return;
    }
    // Both must be at half the width, as the conversion takes one setting for the two.
    const bool halfChroma = planes[1].across == 2 && planes[2].across == 2;
    const uint32_t chromaKept = halfChroma ? 2 : 1;
    // Rows that share their chroma (Y at full height) are converted together.
    const bool pairs = planes[0].down == 1 && planes[0].across == 1 && planes[1].down == 2 && planes[2].down == 2;
    for (uint32_t y = from; y < to;) {
        const uint8_t* py = planes[0].rowAt(y, width, 1);
        const uint8_t* pb = planes[1].rowAt(y, width, chromaKept);
        const uint8_t* pr = planes[2].rowAt(y, width, chromaKept);
        // Rows 2n and 2n + 1 share chroma row n, so a pair must start at an even row; a last row
        // without a partner goes singly.
        if (pairs && y % 2 == 0 && y + 1 < to) {
            // Asking for the second row leaves py valid: pairs requires Y at full width, so both
            // pointers lead into the samples and not into the row buffer.
            jpeg::yccRowPairToBgr(py, planes[0].rowAt(y + 1, width, 1), pb, pr, halfChroma, width,
                                  image->storedRow(height - 1 - y), image->storedRow(height - 2 - y));
            y += 2;
        } else {
            jpeg::yccRowToBgr(py, pb, pr, halfChroma, width, image->storedRow(height - 1 - y));
            ++y;
        }
    }
}

void JpegDecoder::updateImage()
{
    c_->update();
}

// Reads a whole file into image: the fixed JFIF opening, then marker after marker, then update. A
// file that ends too early still gives the picture decoded so far, while other errors pass to the
// caller before update is reached.
void JpegDecoder::readImage(foundation::File& file, RasterImage& image)
{
    Context& c = *c_;
    image.release();
    c.clear();
    c.image = &image;
    Input in(file);
    BitReader bits(in);
    c.in = &in;
    c.bits = &bits;
    // Runs on each way out, exceptions included. The reader objects are locals of this call, so
    // the Context must not keep pointers to them.
    struct Detach {
        Context& c;
        ~Detach()
        {
            c.in = nullptr;
            c.bits = nullptr;
            c.image = nullptr;
            c.components.clear();
            c.frameSeen = false;
        }
    } detach{c};

    uint8_t b0 = 0, b1 = 0;
    if (!in.next(b0) || !in.next(b1) || b0 != 0xFF || b1 != 0xD8)
        bad("Missing SOI Marker");
    if (!in.next(b0) || !in.next(b1) || b0 != 0xFF || b1 != 0xE0)
        bad("Missing JFIF APP0 Marker");
    uint8_t app0[16];
    for (uint8_t& b : app0)
        if (!in.next(b))
            bad("Not a JFIF file");
    if (std::memcmp(app0 + 2, "JFIF", 4) != 0)
        bad("Not a JFIF file");
    const uint16_t app0Length = uint16_t((app0[0] << 8) | app0[1]);
    // The length counts its own two bytes, so 16 bytes of the segment are already read, and a
    // smaller length would wrap the skip below.
    if (app0Length < 16)
        bad("Invalid segment length");

    bool premature = false;
    try {
        // Inside the try, so an end of input met while skipping counts as premature like one in a
        // later segment.
        in.skip(app0Length - 16u);
        for (;;) {
            uint8_t b;
            if (!in.next(b))
                break;
            // Bytes between segments that do not start a marker are passed over.
            if (b != 0xFF)
                continue;
            uint8_t m = in.byte();
            while (m == 0xFF)
                m = in.byte();
            c.handleMarker(m);
            if (c.eoiSeen)
                break;
        }
    } catch (const EJpegPrematureEnd&) {
        premature = true;
    }
    c.update();
    if (premature)
        return;
    // The input ran out between segments. The picture is already made at this point, and the error
    // is raised after it.
    if (!c.eoiSeen)
        bad("End of Image Marker Not Found");
    uint8_t b;
    // Line ends after the end marker are accepted.
    while (in.next(b) && (b == '\r' || b == '\n')) {
    }
    if (in.ensure(1))
        bad("Extra Data After End of Image Marker");
}

int loadJpegFile(const char* path, RasterImage& image) { return loadPictureFile<JpegDecoder>(path, 41, image); }

int loadJpegFile(const foundation::String& path, RasterImage& image)
{
    return loadPictureFile<JpegDecoder>(path, 41, image);
}

} // namespace feedloom
