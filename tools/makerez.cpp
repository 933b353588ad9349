// Builds the reader's resource stores from plain sources in the repository:
//   makerez strings <catalogue.txt> <out.prc>   numbered interface texts
//   makerez pictures <pictures.txt> <out.prc>   text pixel maps as 8-bit BMPs
//   makerez png <pictures.txt> <number> <out.png>  one picture as a PNG file
//                                                 (the programs' icons)
// The output is a Palm database of type "ZREZ", creator "ZEVO": record 0
// the header (entry count, block count), record 1 the entry table, then
// the data blocks. Entry n is text or picture number n; numbers without a
// source line get an empty slot (record 0), which the reader treats as
// missing.
//
// Catalogue: "<number> <text>" per line, '#' starts a comment line. The
// text is ASCII with the escapes \n \t \\ and \xHH (a Windows-1252 byte).
// Pictures: "picture <number> <width> <height>", then palette lines
// "<char> <rrggbb>" (or "<char> none": transparent, in PNG files only), a
// line "=", <height> rows of <width> characters, and "end".
#include "foundation/core/Endian.h"
#include "foundation/text/CharTables.h"
#include "foundation/files/File.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/text/String.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/PngImage.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace foundation;

namespace {

// Caps how far a block is filled, not how long an entry may be: an entry larger than this gets a
// block of its own in writeStore, up to ENTRY_LIMIT.
constexpr uint32_t BLOCK_LIMIT = 32768;  // a block's entries all start below 64 KiB
constexpr uint32_t ENTRY_LIMIT = 0xFFFF; // the entry size field has 16 bits
constexpr uint32_t MAX_NUMBER = 0xFFFF;

struct SourceError {
    std::string file;
    int line;
    std::string what;
};

// Ends the program with status 1 at the first bad line. Sources are parsed completely before
// writeStore or the PNG writer runs, so a faulty source leaves an existing output file untouched.
[[noreturn]] void fail(const SourceError& e)
{
    std::fprintf(stderr, "%s:%d: %s\n", e.file.c_str(), e.line, e.what.c_str());
    std::exit(1);
}

// Opens in binary mode and drops a trailing carriage return itself, so sources with either kind of
// line ending give the same lines on every platform. False means the file could not be opened; an
// empty file gives no lines and true.
bool readLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

bool parseNumber(const std::string& text, uint32_t& value)
{
    // Six digits reach at most 999999, so the sum below cannot overflow before the range check at
    // the end. That check is what refuses 65536. Leading zeros count towards the six.
    if (text.empty() || text.size() > 6)
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint32_t(c - '0');
    }
    return value <= MAX_NUMBER;
}

// The file and line serve only the error messages.
std::string unescape(const std::string& text, const std::string& file, int line)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // slip past the first comparison.
        const auto c = uint8_t(text[i]);
        if (c >= 0x80 || (c < 0x20 && c != '\t'))
            fail({file, line, "only ASCII text; write other bytes as \\xHH"});
        if (c != '\\') {
            out += char(c);
            continue;
        }
        // Steps onto the character after the backslash; the loop's own increment then moves past
        // it.
        if (++i == text.size())
            fail({file, line, "a backslash ends the line"});
        switch (text[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // A digit beyond the end of the text counts as -1, so a cut-off escape fails like a
            // wrong digit. For \xE9 the digits are 14 and 9, giving 14 * 16 + 9 = 233.
            const int hi = i + 1 < text.size() ? foundation::hexDigitValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? foundation::hexDigitValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                fail({file, line, "\\x wants two hex digits"});
            out += char(hi * 16 + lo);
            // The index stands on the x; two steps put it on the second digit, and the loop
            // increment goes past that.
            i += 2;
            break;
        }
        default: fail({file, line, std::string("unknown escape \\") + text[i]});
        }
    }
    return out;
}

// "STRI" and the text serialised big-endian, code page 1252.
std::string stringEntry(const std::string& text)
{
    String s;
    s.assign(text.data(), uint32_t(text.size()), 1252);
    s.selectAll();
    std::string bytes = "STRI";
    uint32_t offset = 0;
    // This pass has no buffer and serves only to learn the length, which it leaves in offset. The
    // string is then sized for the tag plus that many bytes.
    s.serialize(nullptr, offset, true);
    bytes.resize(4 + offset);
    // The second pass counts from zero again, because its buffer pointer already skips the four
    // tag bytes.
    offset = 0;
    s.serialize(reinterpret_cast<uint8_t*>(bytes.data() + 4), offset, true);
    return bytes;
}

// Returns the finished entry bytes, tag included, sorted by number. The order matters to
// writeStore, which takes the table size from the last key.
std::map<uint32_t, std::string> readCatalogue(const std::string& path)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines))
        fail({path, 0, "cannot be read"});
    std::map<uint32_t, std::string> entries;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& l = lines[n];
        const int line = int(n + 1);
        if (l.empty() || l[0] == '#')
            continue;
        // Without a blank the whole line is the number and the text is empty. Such a line still
        // makes an entry, unlike a number that is left out.
        const size_t blank = l.find(' ');
        uint32_t number = 0;
        if (!parseNumber(l.substr(0, blank), number))
            fail({path, line, "a line begins with its number (0-65535) and a blank"});
        // Only the first blank separates; further ones belong to the text, so a number followed by
        // two blanks and OK gives a text that starts with a blank.
        const std::string text = blank == std::string::npos ? std::string() : l.substr(blank + 1);
        // emplace keeps the first entry and reports false for a repeated number, which is how
        // duplicates are found.
        if (!entries.emplace(number, stringEntry(unescape(text, path, line))).second)
            fail({path, line, "number " + std::to_string(number) + " is given twice"});
        // The limit applies to the serialised form with its tag, since that is the size the table
        // records.
        if (entries[number].size() > ENTRY_LIMIT)
            fail({path, line, "text too long for one entry"});
    }
    return entries;
}

void put16LE(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32LE(std::string& out, uint32_t v)
{
    put16LE(out, v & 0xFFFF);
    put16LE(out, v >> 16);
}

// An 8-bit bottom-up BMP with the palette it uses.
std::string bitmapFile(uint32_t width, uint32_t height, const std::vector<uint32_t>& palette,
                       const std::vector<uint8_t>& pixels)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 8, and a width of 8
    // stays 8.
    const uint32_t rowBytes = (width + 3) & ~3u;
    const uint32_t paletteBytes = uint32_t(palette.size()) * 4;
    // The pixels follow the 14-byte file header, the 40-byte info header and the palette. With 4
    // colours that is 14 + 40 + 16 = 70.
    const uint32_t dataOffset = 14 + 40 + paletteBytes;
    const uint32_t fileSize = dataOffset + rowBytes * height;
    std::string out = "BM";
    put32LE(out, fileSize);
    put32LE(out, 0);
    put32LE(out, dataOffset);
    put32LE(out, 40);
    put32LE(out, width);
    // A positive height tells BMP readers that the bottom row comes first, so it must agree with
    // the row loop below.
    put32LE(out, height);
    put16LE(out, 1);
    put16LE(out, 8);
    put32LE(out, 0); // no compression
    put32LE(out, rowBytes * height);
    put32LE(out, 2835);
    put32LE(out, 2835);
    // The count has to match the palette entries written below, as a zero here would mean a full
    // 256 colours.
    put32LE(out, uint32_t(palette.size()));
    put32LE(out, 0);
    for (uint32_t rgb : palette) {
        out += char(rgb & 0xFF);         // blue
        out += char((rgb >> 8) & 0xFF);  // green
        out += char((rgb >> 16) & 0xFF); // red
        out += char(0);
    }
    // Tests before decrementing, so the unsigned counter runs from height - 1 down to 0 and then
    // stops.
    for (uint32_t y = height; y-- > 0;) {
        for (uint32_t x = 0; x < width; ++x)
            out += char(pixels[y * width + x]);
        out.append(rowBytes - width, '\0');
    }
    return out;
}

constexpr uint32_t TRANSPARENT = 0xFF000000u; // not a colour of the 24-bit palette

// Once read, pixels holds exactly width * height entries, each a valid index into palette. The BMP
// and PNG writers index both without further checks.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> palette; // 0xRRGGBB, or TRANSPARENT
    std::vector<uint8_t> pixels;   // palette indexes, top row first
    int line = 0;                  // where its source starts
};

std::map<uint32_t, Picture> readPictureSources(const std::string& path)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines))
        fail({path, 0, "cannot be read"});
    std::map<uint32_t, Picture> pictures;
    size_t n = 0;
    // Delivers the next line that is neither empty nor a comment, and leaves n as that line's
    // number counted from 1. The skipping applies inside pictures too, so '#' cannot be a palette
    // character or begin a row.
    auto next = [&](std::string& l) {
        while (n < lines.size()) {
            l = lines[n++];
            if (!l.empty() && l[0] != '#')
                return true;
        }
        return false;
    };
    std::string l;
    while (next(l)) {
        const int start = int(n);
        std::istringstream head(l);
        std::string word, num, w, h;
        // Missing words stay empty and are refused by parseNumber; words after the height are
        // ignored.
        head >> word >> num >> w >> h;
        uint32_t number = 0, width = 0, height = 0;
        if (word != "picture" || !parseNumber(num, number) || !parseNumber(w, width) || !parseNumber(h, height) ||
            width == 0 || height == 0 || width > 1024 || height > 1024)
            fail({path, start, "expected \"picture <number> <width> <height>\""});
        std::map<char, uint8_t> colourOf;
        std::vector<uint32_t> palette;
        while (true) {
            if (!next(l))
                fail({path, int(n), "palette without \"=\""});
            if (l == "=")
                break;
            uint32_t rgb = 0;
            // Six characters in all: the palette character, then a blank and the word none. A
            // colour line has eight, with its hex digits at positions 2 to 7.
            const bool none = l.size() == 6 && l.compare(1, 5, " none") == 0;
            bool ok = none || (l.size() == 8 && l[1] == ' ');
            if (none)
                rgb = TRANSPARENT;
            for (size_t i = 2; ok && !none && i < 8; ++i) {
                const int d = foundation::hexDigitValue(l[i]);
                ok = d >= 0;
                rgb = rgb * 16 + uint32_t(d < 0 ? 0 : d);
            }
            // Indexes are stored in 8 bits, so the 257th colour is refused. A character may be
            // defined once, but two characters may share a colour.
            if (!ok || colourOf.count(l[0]) || palette.size() == 256)
                fail({path, int(n), "expected a palette line \"<char> <rrggbb>\" or \"<char> none\""});
            colourOf[l[0]] = uint8_t(palette.size());
            palette.push_back(rgb);
        }
        std::vector<uint8_t> pixels;
        for (uint32_t y = 0; y < height; ++y) {
            // The width is compared in bytes, one for each pixel.
            if (!next(l) || l.size() != width)
                fail({path, int(n), "a row of " + std::to_string(width) + " characters expected"});
            for (char c : l) {
                auto it = colourOf.find(c);
                if (it == colourOf.end())
                    fail({path, int(n), std::string("character not in the palette: ") + c});
                pixels.push_back(it->second);
            }
        }
        if (!next(l) || l != "end")
            fail({path, int(n), "\"end\" expected after the rows"});
        // The values follow the member order of Picture. The vectors can be moved away because
        // each picture declares new ones.
        if (!pictures.emplace(number, Picture{width, height, std::move(palette), std::move(pixels), start}).second)
            fail({path, start, "picture " + std::to_string(number) + " is given twice"});
    }
    return pictures;
}

std::map<uint32_t, std::string> readPictures(const std::string& path)
{
    std::map<uint32_t, std::string> entries;
    for (const auto& [number, p] : readPictureSources(path)) {
        for (uint32_t rgb : p.palette)
            if (rgb == TRANSPARENT)
                fail({path, p.line, "\"none\" is for PNG files only"});
        std::string entry = "PICT" + bitmapFile(p.width, p.height, p.palette, p.pixels);
        // The limit covers the tag, headers, palette and padded rows. A 256 x 256 picture never
        // fits, as its pixels alone take 65536 bytes, while 240 x 256 with a full palette needs
        // 62522.
        if (entry.size() > ENTRY_LIMIT)
            fail({path, p.line, "picture too large for one entry"});
        entries.emplace(number, std::move(entry));
    }
    return entries;
}

int writePicturePng(const std::string& path, const std::string& numberText, const char* out)
{
    uint32_t number = 0;
    if (!parseNumber(numberText, number))
        fail({path, 0, "no picture number: " + numberText});
    // The whole source is parsed, so an error in any picture stops the run, even if another one
    // was asked for.
    const auto pictures = readPictureSources(path);
    const auto it = pictures.find(number);
    if (it == pictures.end())
        fail({path, 0, "no picture " + numberText});
    const Picture& p = it->second;
    auto bitmap = platform::Bitmap::createCompatible(int32_t(p.width), int32_t(p.height));
    if (!bitmap)
        return 1;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t rgb = p.palette[p.pixels[y * p.width + x]];
            // Colours get a full alpha byte: 0x1E2228 becomes 0xFF1E2228. The comparison is needed
            // because TRANSPARENT combined with that alpha would come out as opaque black.
            bitmap->row32(int32_t(y))[x] = rgb == TRANSPARENT ? 0u : 0xFF000000u | rgb;
        }
    if (!platform::writePng(*bitmap, out, true)) {
        std::fprintf(stderr, "makerez: %s cannot be written\n", out);
        return 1;
    }
    return 0;
}

// The length field counts the data without tag or padding.
std::string taggedRecord(const char* tag, const std::string& data)
{
    std::string r(tag, 4);
    uint8_t length[4];
    writeU32BE(length, uint32_t(data.size()));
    r.append(reinterpret_cast<const char*>(length), 4);
    r += data;
    // The outer remainder turns a pad of 4 into 0: a size of 6 gets 2 bytes, a size of 8 none.
    r.append((4 - r.size() % 4) % 4, '\0');
    return r;
}

// Appends at the end, so the order of calls fixes the record numbers that the entry table refers
// to.
bool addRecord(PalmDatabase& db, const std::string& bytes)
{
    PDBRecord* record = db.insertRecord(db.recordCount(), uint32_t(bytes.size()));
    if (!record)
        return false;
    const bool ok = bytes.empty() || record->write(0, bytes.data(), uint32_t(bytes.size())) == bytes.size();
    // The record is released whether or not the write succeeded.
    db.releaseRecord(record, false);
    return ok;
}

int writeStore(const std::map<uint32_t, std::string>& entries, const char* path, const char* name)
{
    // Pack the entries into blocks; each entry's place goes into the table.
    std::vector<std::string> blocks;
    // The map is sorted, so its last key is the highest number. A highest number of 12 needs 13
    // slots, because slot 0 exists too.
    const uint32_t count = entries.empty() ? 0 : entries.rbegin()->first + 1;
    // Each slot takes 8 bytes; those of unused numbers stay zero.
    std::string table(size_t(count) * 8, '\0');
    for (const auto& [number, bytes] : entries) {
        // An entry goes into a new block when it would push the current one past the limit. An
        // oversized entry therefore starts its own block at offset 0.
        if (blocks.empty() || blocks.back().size() + bytes.size() > BLOCK_LIMIT)
            blocks.emplace_back();
        std::string& block = blocks.back();
        uint8_t* e = reinterpret_cast<uint8_t*>(table.data() + size_t(number) * 8);
        // Blocks follow the header and the table, so the first one, with blocks.size() at 1, is
        // record 2.
        writeU16BE(e, uint16_t(blocks.size() + 1));
        // The offset must be taken before the entry is appended, and the size is the one without
        // padding.
        writeU16BE(e + 2, uint16_t(block.size()));
        writeU16BE(e + 4, uint16_t(bytes.size()));
        block += bytes;
        // Keeps the next entry's start on a multiple of four: after a 10-byte entry it is 12.
        block.append((4 - block.size() % 4) % 4, '\0');
    }
    // The count goes to byte 0 and the number of blocks to byte 16; the bytes between stay zero.
    std::string header(20, '\0');
    writeU32BE(reinterpret_cast<uint8_t*>(header.data()), count);
    writeU32BE(reinterpret_cast<uint8_t*>(header.data() + 16), uint32_t(blocks.size()));

    PalmDatabase* db = openPalmDatabase(path, FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_CREATE_ALWAYS,
                                        pdbTag("ZEVO"), pdbTag("ZREZ"));
    if (!db) {
        std::fprintf(stderr, "%s: cannot be created\n", path);
        return 1;
    }
    db->setName(name);
    // The header must be added first and the table second to become records 0 and 1. After a
    // failure nothing more is added.
    bool ok = addRecord(*db, taggedRecord("ZREZ", header)) && addRecord(*db, taggedRecord("DATA", table));
    for (const std::string& block : blocks)
        ok = ok && addRecord(*db, block);
    if (!ok)
        db->discardChanges();
    // The close comes first in the condition so that the database is also closed after a failure.
    if (!closePalmDatabase(db) || !ok) {
        std::fprintf(stderr, "%s: could not be written\n", path);
        return 1;
    }
    return 0;
}

// The folder is cut off before the last dot is sought, so a dot in a folder name does no harm:
// out.d/icons.v2.prc gives icons.v2.
std::string baseName(const char* path)
{
    std::string p(path);
    const size_t slash = p.find_last_of("/\\");
    if (slash != std::string::npos)
        p = p.substr(slash + 1);
    const size_t dot = p.rfind('.');
    return dot == std::string::npos ? p : p.substr(0, dot);
}

} // namespace

int main(int argc, char** argv)
{
    // The PNG form is tested first because it alone takes four arguments after the program name.
    if (argc == 5 && std::strcmp(argv[1], "png") == 0)
        return writePicturePng(argv[2], argv[3], argv[4]);
    if (argc != 4 || (std::strcmp(argv[1], "strings") != 0 && std::strcmp(argv[1], "pictures") != 0)) {
        std::fprintf(stderr, "usage: makerez strings|pictures <source> <out.prc>\n"
                             "       makerez png <pictures.txt> <number> <out.png>\n");
        return 2;
    }
    const bool strings = std::strcmp(argv[1], "strings") == 0;
    const auto entries = strings ? readCatalogue(argv[2]) : readPictures(argv[2]);
    // The temporary name lives until writeStore returns, so passing its pointer is valid.
    return writeStore(entries, argv[3], baseName(argv[3]).c_str());
}
