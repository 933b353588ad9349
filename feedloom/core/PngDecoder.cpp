// Chunks are read whole (length checked against what is left of the file
// before anything is allocated) and checked against their CRC-32. The
// IDAT run is pulled by the inflater chunk by chunk as the rows need it;
// rows are unfiltered in two reused buffers and converted straight into
// the image's stored (bottom-up) rows.
#include "feedloom/core/PngDecoder.h"

#include "feedloom/core/Inflater.h"
#include "feedloom/core/PictureFile.h"
#include "foundation/core/Endian.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace feedloom {

namespace {

constexpr uint8_t SIGNATURE[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// One pass of the interlaced layout: it holds the pixels at firstRow, firstRow + rowStep and so
// on, and likewise for columns. The seven passes together cover each pixel once, and
// handleImageData must take them in table order because the data stream has them in that order.
struct Adam7Pass {
    uint32_t rowStep, columnStep, firstRow, firstColumn;
};
constexpr Adam7Pass ADAM7[7] = {{8, 8, 0, 0}, {8, 8, 0, 4}, {8, 4, 4, 0}, {4, 4, 0, 2},
                                {4, 2, 2, 0}, {2, 2, 0, 1}, {2, 1, 1, 0}};

// Every format error leaves through here as an exception. Being noreturn, it also lets the default
// branch of rowBytes end without a return value.
[[noreturn]] void fail(const char* text) { throw EPngError(text); }

// Eight tables: table k gives the CRC of a byte followed by k zero bytes,
// so eight bytes are folded in with one look-up each.
const std::array<std::array<uint32_t, 256>, 8>& crcTables()
{
    // Built once, on the first call. Table 0 is the usual bytewise table of the reflected CRC-32
    // polynomial; each further table advances the entry of the one before by one more zero byte.
    static const std::array<std::array<uint32_t, 256>, 8> tables = [] {
        std::array<std::array<uint32_t, 256>, 8> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][n] = c;
        }
        for (uint32_t n = 0; n < 256; ++n)
            for (int k = 1; k < 8; ++k)
                t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
        return t;
    }();
    return tables;
}

// Takes and returns the raw running value, without the inversion at the start and end, so that
// calls can be chained over separate buffers. readChunk does both inversions itself.
uint32_t crcUpdate(uint32_t crc, const uint8_t* p, size_t n)
{
    const auto& t = crcTables();
    for (; n >= 8; p += 8, n -= 8) {
        // The running CRC covers the first four bytes only. The first byte has seven more behind
        // it in the step and so uses table 7, the last has none and uses table 0.
        const uint32_t low = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]]
              ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n; ++p, --n)
        crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc;
}

// Compares exactly four bytes, case included; name must have at least four characters, and type
// need not end in a zero.
bool typeIs(const uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// Written to compile to selects rather than branches, which the data make
// unpredictable.
inline uint8_t paeth(int a, int b, int c)
{
    // The distances of a, b and c from the estimate a + b - c, with the estimate cancelled out.
    // For a = 10, b = 20, c = 12 the estimate is 18, the distances are 8, 2 and 6, and b is
    // chosen. On a tie a wins over b, and b over c; the encoder relied on the same order, so
    // changing it would corrupt the rows.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    const int nearer = pb <= pc ? b : c;
    return uint8_t(pa <= pb && pa <= pc ? a : nearer);
}

// The Up filter, 16 bytes a step where the processor has the lanes.
void addAbove(uint8_t* row, const uint8_t* above, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    // The lanes add modulo 256 like the scalar loop below, which takes the remaining bytes. The
    // copies through memcpy allow any alignment, which is needed because row data starts one byte
    // into its buffer.
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    for (; i + 16 <= n; i += 16) {
        Bytes16 x, b;
        std::memcpy(&x, row + i, 16);
        std::memcpy(&b, above + i, 16);
        x += b;
        std::memcpy(row + i, &x, 16);
    }
#endif
    for (; i < n; ++i)
        row[i] = uint8_t(row[i] + above[i]);
}

// Sub, Average and Paeth, whose bytes depend on the byte DISTANCE back (a
// whole pixel, or one byte below 8 bits). The pixel to the left and the
// one above it are kept in registers, so no byte waits for its neighbour's
// store (the pixel's bytes are unrolled for that); the first pixel sees
// zeros to its left, which is what the filters take for it. Rows are whole
// pixels.
template <size_t DISTANCE>
void unfilterFromLeft(int type, uint8_t* row, const uint8_t* above, size_t n)
{
    // The pixel to the left must already be unfiltered, so the row is worked from left to right,
    // in place. For Average the sum is formed as int before halving: left 200 and above 101 give
    // 150, where a sum held in a byte would have wrapped. Any type other than 1 and 3 is taken as
    // Paeth; readRow passes only 1, 3 and 4.
    uint8_t left[DISTANCE] = {}, upperLeft[DISTANCE] = {};
    if (type == 1) {
        for (size_t i = 0; i < n; i += DISTANCE)
#pragma GCC unroll 8
            for (size_t k = 0; k < DISTANCE; ++k)
                row[i + k] = left[k] = uint8_t(row[i + k] + left[k]);
    } else if (type == 3) {
        for (size_t i = 0; i < n; i += DISTANCE)
#pragma GCC unroll 8
            for (size_t k = 0; k < DISTANCE; ++k)
                row[i + k] = left[k] = uint8_t(row[i + k] + ((left[k] + above[i + k]) >> 1));
    } else {
        for (size_t i = 0; i < n; i += DISTANCE)
#pragma GCC unroll 8
            for (size_t k = 0; k < DISTANCE; ++k) {
                const uint8_t b = above[i + k];
                row[i + k] = left[k] = uint8_t(row[i + k] + paeth(left[k], b, upperLeft[k]));
                upperLeft[k] = b;
            }
    }
}

} // namespace

// State of one decoding run. decode reads chunk after chunk and handleChunk passes each on by
// type. At the first IDAT chunk control stays in handleImageData until all rows are stored;
// meanwhile the inflater fetches further chunks through more, which is why this is its source. The
// file and image belong to the caller and must outlive the run.
struct PngDecoder::Context final : Inflater::Source {
    foundation::File* file = nullptr;
    RasterImage* image = nullptr;
    // Bytes between the read position and the end of the file; the limit that a chunk's length is
    // checked against before memory is taken for it.
    uint64_t fileLeft = 0;

    uint32_t chunkLength = 0;
    uint8_t chunkType[4] = {};
    // Grows to the largest chunk met and does not shrink during a run, so chunkLength, not the
    // vector's size, tells how much of it is valid.
    std::vector<uint8_t> chunkData;

    uint32_t width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    uint32_t paletteEntries = 0;
    // Only rows of colour type 6 are blended onto this colour. It stays black unless a bKGD chunk
    // comes before the image data.
    uint8_t backgroundRed = 0, backgroundGreen = 0, backgroundBlue = 0;

    bool ihdrSeen = false, plteSeen = false, idatDecoded = false, iendSeen = false, insideIdat = false;

    Inflater inflater;
    // The row being read and the row above it, each with its filter type byte in front. They are
    // swapped after every row, so no row is copied.
    std::vector<uint8_t> current, previous;

    // Makes the object ready for another picture; the flags in particular must be cleared, or a
    // second file would fail as having a repeated header.
    void reset(foundation::File& f, RasterImage& img)
    {
        file = &f;
        image = &img;
        const int64_t here = f.seek(0, foundation::FILE_CURRENT);
        // Counted from the current position, so a picture may begin in the middle of a file. A
        // failed seek gives 0, and the first chunk is then refused by its length check.
        fileLeft = here < 0 ? 0 : uint64_t(std::max<int64_t>(0, int64_t(f.size()) - here));
        chunkLength = 0;
        width = height = 0;
        depth = colourType = interlace = 0;
        paletteEntries = 0;
        backgroundRed = backgroundGreen = backgroundBlue = 0;
        ihdrSeen = plteSeen = idatDecoded = iendSeen = insideIdat = false;
    }

    // Swapping with an empty vector gives the memory back, where clear would keep the capacity for
    // as long as the decoder lives.
    void freeBuffers()
    {
        std::vector<uint8_t>().swap(chunkData);
        std::vector<uint8_t>().swap(current);
        std::vector<uint8_t>().swap(previous);
    }

    bool readBytes(uint8_t* p, uint32_t n)
    {
        const uint32_t got = file->read(p, n);
        // Limited to what is left, so that the unsigned count cannot wrap if the file yields more
        // than its size promised.
        fileLeft -= std::min<uint64_t>(fileLeft, got);
        return got == n;
    }

    // False at the end of the file.
    bool readChunk()
    {
        uint8_t word[4];
        // Too few bytes for a length word count as the normal end of the file. Once the length has
        // been read, any shortage is an error.
        if (!readBytes(word, 4))
            return false;
        chunkLength = foundation::readU32BE(word);
        if (chunkLength > 0x7FFFFFFF)
            fail("bloc trop long");
        // The 4 added are the CRC behind the data. The sum is formed in 64 bits, and the check
        // comes before the resize so that a false length in a small file cannot ask for gigabytes.
        if (!readBytes(chunkType, 4) || uint64_t(chunkLength) + 4 > fileLeft)
            fail("Fin de fichier inattendue");
        if (chunkData.size() < chunkLength) {
            try {
                chunkData.resize(chunkLength);
            } catch (const std::bad_alloc&) {
                throw EGraphicsException("Out of memory");
            }
        }
        if (!readBytes(chunkData.data(), chunkLength) || !readBytes(word, 4))
            fail("Fin de fichier inattendue");
        // The CRC covers the type and the data but not the length, hence two chained calls over
        // the two buffers.
        const uint32_t crc = crcUpdate(crcUpdate(0xFFFFFFFFu, chunkType, 4), chunkData.data(), chunkLength) ^ 0xFFFFFFFFu;
        if (crc != foundation::readU32BE(word))
            fail("CRC non valide");
        return true;
    }

    // Called by the inflater when it needs more compressed bytes. The new chunk overwrites
    // chunkData and may move it, so pointers into the chunk before are invalid afterwards. Any
    // other chunk type arriving while data are still wanted ends the decoding.
    void more(const uint8_t*& data, size_t& length) override
    {
        if (!readChunk())
            fail("Fin de fichier inattendue");
        if (!typeIs(chunkType, "IDAT"))
            fail("Rupture de la séquence des blocs IDAT");
        data = chunkData.data();
        length = chunkLength;
    }

    // Expects a chunk just read by readChunk. Several of the types below are only checked for
    // place or length and their values are not used; tRNS, for instance, has no effect on the
    // picture.
    void handleChunk()
    {
        const uint8_t* d = chunkData.data();
        const uint32_t n = chunkLength;
        if (typeIs(chunkType, "IHDR")) {
            handleHeader();
        } else if (typeIs(chunkType, "PLTE")) {
            handlePalette();
        } else if (typeIs(chunkType, "IDAT")) {
            handleImageData();
        } else if (typeIs(chunkType, "IEND")) {
            iendSeen = true;
        } else if (typeIs(chunkType, "bKGD")) {
            handleBackground();
        } else if (typeIs(chunkType, "gAMA")) {
            if (plteSeen)
                fail("Attention : le chunk gAMA ne peut se trouver avant PLTE");
            if (idatDecoded)
                fail("Attention : le chunk gAMA ne peut se trouver avant IDAT");
            if (n < 4)
                fail("chunk gAMA trop petit");
        } else if (typeIs(chunkType, "cHRM")) {
            if (plteSeen)
                fail("Attention : le chunk cHRM ne peut se trouver apres PLTE");
            if (idatDecoded)
                fail("Attention : le chunk cHRM ne peut se trouver apres IDAT");
            if (n != 32)
                fail("longueur de chunk cHRM non valide");
        } else if (typeIs(chunkType, "hIST")) {
            if (!plteSeen)
                fail("Attention : le chunk hIST ne doit pas se trouver avant PLTE");
            if (idatDecoded)
                fail("Attention : le chunk hIST ne doit pas se trouver avant IDAT");
            if (n != 2 * paletteEntries)
                fail("longueur du chunk hIST non valide");
        } else if (typeIs(chunkType, "sBIT")) {
            if (idatDecoded)
                fail("Attention : le chunk sBIT ne peut se trouver avant les IDAT");
            if (plteSeen)
                fail("Attention : le chunk sBIT ne peut se trouver avant les PLTE");
            // The least number of bytes by colour type, one for each channel: 3 for colour, 2 for
            // grey with alpha, 4 for colour with alpha. The zeros at 1 and 5 belong to types
            // refused just below, and that check also keeps the index inside the table.
            static const uint32_t MINIMUM[7] = {1, 0, 3, 3, 2, 0, 4};
            if (colourType == 1 || colourType == 5 || colourType > 6)
                fail("Type de couleur non reconnu");
            if (n < MINIMUM[colourType])
                fail("longueur du chunk sBIT non valide");
        } else if (typeIs(chunkType, "tRNS")) {
            if (idatDecoded)
                fail("chunk tRNS avant chunks IDAT");
        } else if (typeIs(chunkType, "pHYs")) {
            if (idatDecoded)
                fail("le chunk pHYS doit se trouver avant les chunks IDAT");
            if (n != 9)
                fail("taille de chunk pHYS non valide");
            if (d[8] > 1)
                fail("unité non reconnue dans pHYs ");
        } else if (typeIs(chunkType, "tIME")) {
            if (n != 7)
                fail("taille du chunk tIME non valide");
        } else if (typeIs(chunkType, "tEXt")) {
            // The keyword has at most 79 characters, so its closing zero must be among the first
            // 80 bytes. An empty chunk has none and fails.
            if (!std::memchr(d, 0, std::min<uint32_t>(n, 80)))
                fail("clé du chunk tEXt non reconnue");
        } else if (typeIs(chunkType, "zTXt")) {
            if (!std::memchr(d, 0, std::min<uint32_t>(n, 80)))
                fail("clé ZEXt non reconnue");
        } else if ((chunkType[0] & 0x20) == 0) {
            // Bit 0x20 of the first letter is its case. An unknown type with a capital first
            // letter is critical for the picture and cannot be skipped; one with a small letter is
            // passed over silently.
            fail("chunk non reconnu");
        }
    }

    // Accepts only the combinations of depth and colour type that the later methods can handle:
    // grey takes all five depths, palette pictures 1 to 8, the others 8 and 16. rowBytes,
    // filterDistance and the shifts by depth rely on this.
    void handleHeader()
    {
        if (ihdrSeen)
            fail("Deuxième bloc IHDR");
        if (chunkLength != 13)
            fail("longueur du header non valide");
        const uint8_t* d = chunkData.data();
        width = foundation::readU32BE(d);
        height = foundation::readU32BE(d + 4);
        depth = d[8];
        colourType = d[9];
        interlace = d[12];
        if (d[10] != 0)
            fail("Méthode de compression non supportée");
        if (d[11] != 0)
            fail("Méthode de filtrage non supportée");
        if (interlace > 1)
            fail("Méthode de compression non supportée");
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
            fail("Nombre de bit non valide");
        if (colourType == 2 || colourType == 4 || colourType == 6) {
            if (depth < 8)
                fail("Codage binaire non valide");
        } else if (colourType == 3) {
            if (depth > 8)
                fail("Codage binaire non valide");
        } else if (colourType != 0) {
            fail("Type de couleur non reconuu");
        }
        // Outside data: no side of 0, nothing the image cannot hold.
        if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF ||
            uint64_t(width) * height > RasterImage::MAX_PIXELS)
            fail("Dimensions de l'image non valides");
        ihdrSeen = true;
        // The image must exist before the next chunk is read, since PLTE writes straight into its
        // palette. It comes after all checks, so a refused header allocates nothing.
        createImage();
    }

    void createImage()
    {
        if (colourType == 2 || colourType == 6) {
            image->create(0, 24, width, height, true);
            return;
        }
        const uint32_t colours = depth == 16 ? 256 : uint32_t(1) << depth;
        // Where the file's rows have the layout of the image's rows, storeRow can copy them. Depth
        // 2, depth 16 and interlaced pictures are stored with one byte per pixel instead; for
        // interlacing this lets each pass write its scattered pixels without merging bits.
        const bool sameLayout = interlace == 0 && (depth == 1 || depth == 4 || depth == 8);
        image->create(colours, sameLayout ? depth : 8, width, height, true);
        if (colourType == 3)
            return;
        for (uint32_t i = 0; i < colours; ++i) {
            uint8_t v = uint8_t(i);
            if (depth < 8) {
                const uint32_t levels = uint32_t(1) << depth;
                // Spreads the grey levels over 0 to 255. At depth 2, levels is 4 and the entries
                // become 0, 85, 170 and 255; at depth 1 they are 0 and 255. From depth 8 on the
                // index is the grey value itself.
                v = uint8_t((255 * i + levels - 2) / (levels - 1));
            }
            image->paletteEntry(i) = PaletteColour{v, v, v};
        }
    }

    void handlePalette()
    {
        if (plteSeen)
            fail("2 blocs PLTE");
        if (colourType == 0 || colourType == 4)
            fail("pas de palette dans les images en niveaux de gris");
        if (chunkLength % 3 != 0)
            fail("Palette non divisible par 3");
        if (chunkLength > 768)
            fail("Palette trop grande");
        plteSeen = true;
        // Kept for the length check of hIST, which has two bytes for each entry. In colour
        // pictures a palette is only a suggestion, so it is counted but not stored.
        paletteEntries = chunkLength / 3;
        if (colourType != 3)
            return;
        const uint8_t* d = chunkData.data();
        for (uint32_t i = 0; i < paletteEntries; ++i)
            image->paletteEntry(i) = PaletteColour{d[3 * i + 2], d[3 * i + 1], d[3 * i]};
    }

    void handleBackground()
    {
        const uint8_t* d = chunkData.data();
        if (colourType == 2 || colourType == 6) {
            if (chunkLength < 6)
                fail("index de palette bKGD trop petit");
            // The samples are 16 bits; an 8-bit picture's value is the low
            // byte (its high byte is always 0, which made every background black).
            const int byte = depth == 16 ? 0 : 1;
            backgroundRed = d[byte];
            backgroundGreen = d[2 + byte];
            backgroundBlue = d[4 + byte];
        } else if (colourType == 3) {
            if (chunkLength < 1)
                fail("index de palette bKGD trop petit");
            if (d[0] >= (1u << depth))
                fail("index de palette bKGD trop grand");
            const PaletteColour& c = image->paletteEntry(d[0]);
            backgroundRed = c.red;
            backgroundGreen = c.green;
            backgroundBlue = c.blue;
        } else if (colourType == 0 || colourType == 4) {
            if (chunkLength < 1)
                fail("chunk bKGD trop petit");
            if (uint32_t(d[0]) >= (uint32_t(1) << depth))
                fail("index de palette bKGD trop grand");
        } else {
            fail("Codage Binaire non valide");
        }
    }

    // Bytes of a row of count pixels.
    uint64_t rowBytes(uint64_t count) const
    {
        switch (colourType) {
        case 0:
        case 3:
            // Pixels below 8 bits are packed, and the last byte of a row may be partly used: 10
            // pixels of depth 1 take (10 + 7) / 8 = 2 bytes.
            return (count * uint64_t(depth) + 7) / 8;
        case 2:
            return count * uint64_t(depth) * 3 / 8;
        case 4:
            return count * uint64_t(depth) * 2 / 8;
        case 6:
            return count * uint64_t(depth) * 4 / 8;
        default:
            fail("Invalid Color Type");
        }
    }

    // Bytes from a sample to the same sample of the pixel before, at least 1. With the depths let
    // through by handleHeader this gives only 1, 2, 3, 4, 6 or 8, the filled places of the table
    // in readRow.
    uint32_t filterDistance() const
    {
        switch (colourType) {
        case 2:
            return uint32_t(depth) * 3 / 8;
        case 4:
            return uint32_t(depth) / 4;
        case 6:
            return uint32_t(depth) / 2;
        default:
            return depth == 16 ? 2 : 1;
        }
    }

    void handleImageData()
    {
        // The whole run of IDAT chunks is used up by a single call, so one that turns up here
        // later is an error.
        if (idatDecoded)
            fail("Cette image contient plusieurs segments IDAT");
        if (colourType == 3 && !plteSeen)
            fail("bloc IDAT avant bloc PLTE ");
        insideIdat = true;
        // The inflater gets the chunk already read; the following ones reach it through more.
        inflater.start(*this, chunkData.data(), chunkLength);
        if (interlace == 0) {
            const uint64_t size = rowBytes(width);
            allocateRows(size);
            for (uint32_t y = 0; y < height; ++y) {
                readRow(size);
                storeRow(image->storedRow(height - 1 - y), width, 1);
                current.swap(previous);
            }
        } else {
            const uint32_t pixelBytes = image->bitsPerPixel() == 24 ? 3 : 1;
            for (const Adam7Pass& pass : ADAM7) {
                // A pass without pixels has no bytes in the stream, not even filter types, so
                // reading it would shift everything after it. The check also keeps the subtraction
                // below from wrapping: a picture 3 wide has nothing in the second pass, which
                // starts at column 4.
                if (pass.firstRow >= height || pass.firstColumn >= width)
                    continue;
                // Rounded up. In the second pass a width of 13 gives (13 - 4 + 7) / 8 = 2 pixels,
                // columns 4 and 12; a width of 12 gives 1.
                const uint32_t count = (width - pass.firstColumn + pass.columnStep - 1) / pass.columnStep;
                const uint64_t size = rowBytes(count);
                // Each pass is filtered like a picture of its own, so its first row must see zeros
                // above it and not the last row of the pass before.
                allocateRows(size);
                for (uint32_t y = pass.firstRow; y < height; y += pass.rowStep) {
                    readRow(size);
                    storeRow(image->storedRow(height - 1 - y) + size_t(pass.firstColumn) * pixelBytes, count,
                             pass.columnStep);
                    current.swap(previous);
                }
            }
        }
        inflater.finish();
        insideIdat = false;
        // Set only after all rows are stored; decode takes it as the sign that there is a picture.
        idatDecoded = true;
    }

    // Both buffers zeroed, one spare byte in front for the filter type.
    void allocateRows(uint64_t size)
    {
        if (size > 0x7FFFFFFF)
            fail("Dimensions de l'image non valides");
        resizeOrThrow(current, size_t(size) + 1, uint8_t(0));
        resizeOrThrow(previous, size_t(size) + 1, uint8_t(0));
    }

    // Reads one row and undoes its filter in place, since the next row is predicted from the
    // finished bytes. It relies on previous holding the row above, so the caller must swap the
    // buffers after each row.
    void readRow(uint64_t size)
    {
        inflater.read(current.data(), size_t(size) + 1);
        uint8_t* row = current.data() + 1;
        const uint8_t* above = previous.data() + 1;
        const size_t n = size_t(size);
        switch (current[0]) {
        case 0:
            break;
        case 2:
            addAbove(row, above, n);
            break;
        case 1:
        case 3:
        case 4: {
            // By the filter distance: 1, 2, 3, 4, 6 or 8 bytes.
            using Unfilter = void (*)(int, uint8_t*, const uint8_t*, size_t);
            static constexpr Unfilter BY_DISTANCE[9] = {nullptr,
                                                        unfilterFromLeft<1>,
                                                        unfilterFromLeft<2>,
                                                        unfilterFromLeft<3>,
                                                        unfilterFromLeft<4>,
                                                        nullptr,
                                                        unfilterFromLeft<6>,
                                                        nullptr,
                                                        unfilterFromLeft<8>};
            BY_DISTANCE[filterDistance()](current[0], row, above, n);
            break;
        }
        default:
            fail("Méthode de filtrage non reconnue");
        }
    }

    // Alpha 255 gives the sample and 0 the background. Between them the result is rounded down:
    // sample 200, alpha 128 and background 100 give 38300 / 255 = 150. The sum is at most 65025,
    // so it cannot overflow.
    uint8_t blend(uint32_t sample, uint32_t alpha, uint32_t background) const
    {
        return uint8_t((sample * alpha + background * (255 - alpha)) / 255);
    }

    // count pixels of the unfiltered row into dst, step pixels apart.
    void storeRow(uint8_t* dst, uint32_t count, uint32_t step)
    {
        // The row is taken from current, so this must run after readRow and before the swap.
        const uint8_t* s = current.data() + 1;
        if (colourType == 0 || colourType == 3) {
            if (step == 1 && image->bitsPerPixel() == depth) {
                std::memcpy(dst, s, size_t(rowBytes(count)));
                return;
            }
            if (depth == 16) {
                for (uint32_t i = 0; i < count; ++i)
                    dst[size_t(i) * step] = s[2 * size_t(i)];
                return;
            }
            const uint32_t mask = (1u << depth) - 1;
            for (uint32_t i = 0; i < count; ++i) {
                // The leftmost pixel is in the highest bits. At depth 2, pixel 5 starts at bit 10:
                // byte 1, shifted right by 8 - 2 - 2 = 4. Depth 8 with a step above 1 also comes
                // through here, with a shift of 0.
                const size_t bit = size_t(i) * depth;
                dst[size_t(i) * step] = uint8_t((s[bit >> 3] >> (8 - depth - int(bit & 7))) & mask);
            }
            return;
        }
        const size_t sampleBytes = depth == 16 ? 2 : 1;
        if (colourType == 4) {
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* p = s + size_t(i) * 2 * sampleBytes;
                // Grey with alpha is blended onto black, whatever bKGD said.
                dst[size_t(i) * step] = blend(p[0], p[sampleBytes], 0);
            }
            return;
        }
        const size_t channels = colourType == 6 ? 4 : 3;
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* p = s + size_t(i) * channels * sampleBytes;
            // The file has red, green, blue and the image stores blue first, so the order is
            // reversed. Stepping by sampleBytes picks the high byte of 16-bit samples.
            uint8_t* q = dst + size_t(i) * step * 3;
            if (channels == 3) {
                q[0] = p[2 * sampleBytes];
                q[1] = p[sampleBytes];
                q[2] = p[0];
            } else {
                const uint32_t alpha = p[3 * sampleBytes];
                q[0] = blend(p[2 * sampleBytes], alpha, backgroundBlue);
                q[1] = blend(p[sampleBytes], alpha, backgroundGreen);
                q[2] = blend(p[0], alpha, backgroundRed);
            }
        }
    }

    void decode()
    {
        uint8_t signature[8];
        if (!readBytes(signature, 8) || std::memcmp(signature, SIGNATURE, 8) != 0)
            fail("Pas de signature PNG");
        if (!readChunk() || !typeIs(chunkType, "IHDR"))
            fail("bloc IHDR manquant");
        handleChunk();
        // Stops at IEND without looking at what follows. A file that ends between chunks without
        // IEND is still accepted, provided the image data were complete.
        while (!iendSeen && readChunk())
            handleChunk();
        if (!idatDecoded)
            fail("Pas de données image dans ce fichier");
    }
};

PngDecoder::PngDecoder() : c_(std::make_unique<Context>()) {}
// Defined here because destroying the owned Context needs its full definition, which only this
// source file has.
PngDecoder::~PngDecoder() = default;

// A decoder can be used for several pictures in turn, as reset clears the state and the buffers
// are released on both ways out. After an exception the image may be created but only partly
// filled.
void PngDecoder::readImage(foundation::File& file, RasterImage& image)
{
    c_->reset(file, image);
    try {
        c_->decode();
    } catch (...) {
        c_->freeBuffers();
        throw;
    }
    c_->freeBuffers();
}

namespace {

// Read access, not shared.
constexpr uint32_t PNG_OPEN_FLAGS = foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING;

} // namespace

// The decoder lives only for this call; both overloads differ just in the type of the path.
int loadPngFile(const char* path, RasterImage& image) { return loadPictureFile<PngDecoder>(path, PNG_OPEN_FLAGS, image); }

int loadPngFile(const foundation::String& path, RasterImage& image)
{
    return loadPictureFile<PngDecoder>(path, PNG_OPEN_FLAGS, image);
}

} // namespace feedloom
