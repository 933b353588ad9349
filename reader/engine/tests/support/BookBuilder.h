// The tests' writer of book databases: the plain Palm database byte layout,
// record 0 of BOOK/ZEVO books (header versions 2, 3 and 4) and of TEXt/REAd
// files, text records stored plain, PalmDOC-compressed or HUFF/CDIC-coded,
// with their DATP, FDST and picture records. Written from the file layout,
// independently of the readers.
#pragma once

#include "reader/engine/tests/support/HuffCdicWriter.h"
#include "reader/engine/tests/support/PalmDocWriter.h"

#include "foundation/core/Endian.h"

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace engine::testing {

inline void putBytes(Bytes& b, const void* p, size_t n)
{
    b.insert(b.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

// A Palm database file: 78-byte header, 8-byte entries, two padding bytes,
// the records back to back.
inline Bytes palmDatabaseImage(const std::string& name, const char type[4], const char creator[4],
                               const std::vector<Bytes>& records)
{
    Bytes out(32, 0);
    std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 31));
    putU16BE(out, 0);          // attributes
    putU16BE(out, 0);          // version
    putU32BE(out, 0x7C25B080); // created
    putU32BE(out, 0x7C25B080); // modified
    putU32BE(out, 0);          // backed up
    putU32BE(out, 0);          // modification number
    putU32BE(out, 0);          // app info
    putU32BE(out, 0);          // sort info
    putBytes(out, type, 4);
    putBytes(out, creator, 4);
    putU32BE(out, 0); // unique-id seed
    putU32BE(out, 0); // next record list
    putU16BE(out, uint16_t(records.size()));
    uint32_t offset = 80 + 8 * uint32_t(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        putU32BE(out, offset);
        putU32BE(out, uint32_t(i + 1)); // attributes 0, unique id i + 1
        offset += uint32_t(records[i].size());
    }
    putU16BE(out, 0);
    for (const auto& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}

inline bool writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

enum : uint32_t {
    STORED = 1,
    PALMDOC = 2,
    HUFF_CDIC = 0x4448,
};

struct BookSpec {
    bool zevo = true;                // BOOK/ZEVO; false: TEXt/REAd
    uint32_t headerVersion = 4;      // 2, 3 or 4
    uint32_t headerLength = 0;       // 0: the version's own (24, 116, 208)
    uint32_t compression = PALMDOC;  // STORED, PALMDOC or HUFF_CDIC
    uint32_t recordSize = 4096;
    uint32_t headerType = 2;         // 2 mark-up, 3 PalmDOC text, 517 plain text
    int32_t codePage = 1252;
    uint32_t uniqueId = 77;
    std::string text;
    std::string name = "Generated book";
    std::string fullTitle;
    // Decoded length of each text record (the last takes the rest); empty:
    // the record size throughout.
    std::vector<uint32_t> recordLengths;
    // FDST sections [start, end) (version 4), entriesPerRecord per record.
    std::vector<std::pair<uint32_t, uint32_t>> sections;
    uint32_t sectionsPerRecord = 0;  // 0: all in one record
    uint32_t pictures = 0;           // picture records after the text
    uint32_t locale = 0x0409;
    uint32_t inputLanguage = 0x0409;
    uint32_t outputLanguage = 0x040C;
    uint32_t indexRecord = 0xFFFFFFFF;   // offset 40
    uint32_t kind2Index = 0xFFFFFFFF;    // offset 52
    uint32_t kind3Index = 0xFFFFFFFF;    // offset 164
    uint32_t secondaryIndex = 0xFFFFFFFF; // offset 44
    uint32_t lookupIndex = 0xFFFFFFFF;   // offset 48
    uint32_t searchIndexes[5] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}; // offsets 56-72
    uint32_t firstNonBook = 0xFFFFFFFF;  // offset 80; all ones: the first record after the book's own
    // Records appended after all others (indexes and their data); record
    // numbers above may name them with extraRecord(n).
    std::vector<Bytes> extraRecords;
    uint32_t minimumVersion = 0;
    // Frame layouts (version 4): the first frame-map record, their count
    // and the first frameset record (offsets 200-208).
    uint32_t frameMapRecord = 0xFFFFFFFF;
    uint32_t frameMapCount = 0;
    uint32_t framesetRecord = 0xFFFFFFFF;
    // HUFF/CDIC layout
    uint32_t entryShift = 10;
    uint32_t datpShift = 2;
    uint32_t datpPerRecord = 1000;
    // PalmDOC files: 1 at offset 12 / a 14 at byte 150 mark mark-up
    uint16_t palmDocMode = 0;
};

// A record-0 record number that names extra record n of the `BookSpec`.
constexpr uint32_t EXTRA_RECORD = 0x40000000;
inline uint32_t extraRecord(uint32_t n) { return EXTRA_RECORD | n; }

struct BuiltBook {
    std::vector<Bytes> records;
    uint32_t textRecords = 0;
    uint32_t firstPicture = 0;   // record number of picture 1
    uint32_t huffRecord = 0;     // 0 when none
    uint32_t huffCount = 0;
    uint32_t datpRecord = 0;
    uint32_t fdstRecord = 0;
    uint32_t firstExtra = 0;     // record number of extra record 0
    Bytes file;
};

// Text records and their decoded pieces.
inline std::vector<std::string> splitText(const BookSpec& spec)
{
    std::vector<std::string> pieces;
    size_t at = 0;
    size_t i = 0;
    while (at < spec.text.size()) {
        size_t n = i < spec.recordLengths.size() ? spec.recordLengths[i] : spec.recordSize;
        pieces.push_back(spec.text.substr(at, n));
        at += n;
        ++i;
    }
    if (pieces.empty())
        pieces.push_back(std::string());
    return pieces;
}

inline BuiltBook buildBook(const BookSpec& spec)
{
    BuiltBook b;
    std::vector<std::string> pieces = splitText(spec);
    std::vector<Bytes> text;
    std::vector<Bytes> huffTables;
    std::vector<uint32_t> lengths;
    if (spec.compression == HUFF_CDIC) {
        HuffCdicEncoder encoder = HuffCdicEncoder::fromText(spec.text, spec.entryShift, 1500, true);
        huffTables = encoder.tableRecords();
        for (const auto& p : pieces) {
            text.push_back(encoder.encode(p));
            lengths.push_back(uint32_t(p.size()));
        }
    } else {
        for (const auto& p : pieces) {
            if (spec.compression == PALMDOC)
                text.push_back(palmDocCompress(p));
            else
                text.push_back(Bytes(p.begin(), p.end()));
        }
    }
    b.textRecords = uint32_t(text.size());
    uint32_t next = 1 + b.textRecords;
    b.firstPicture = next;
    next += spec.pictures;
    if (!huffTables.empty()) {
        b.huffRecord = next;
        b.huffCount = uint32_t(huffTables.size());
        next += b.huffCount;
    }
    std::vector<Bytes> datp;
    if (spec.compression == HUFF_CDIC) {
        datp = datpRecords(lengths, spec.datpShift, spec.datpPerRecord);
        b.datpRecord = next;
        next += uint32_t(datp.size());
    }
    std::vector<Bytes> fdst;
    if (!spec.sections.empty()) {
        uint32_t per = spec.sectionsPerRecord ? spec.sectionsPerRecord : uint32_t(spec.sections.size());
        for (size_t first = 0; first < spec.sections.size(); first += per) {
            Bytes r = {'F', 'D', 'S', 'T'};
            putU32BE(r, 12);
            putU32BE(r, per);
            for (size_t i = first; i < std::min(spec.sections.size(), first + per); ++i) {
                putU32BE(r, spec.sections[i].first);
                putU32BE(r, spec.sections[i].second);
            }
            fdst.push_back(std::move(r));
        }
        b.fdstRecord = next;
        next += uint32_t(fdst.size());
    }
    b.firstExtra = next;
    auto record = [&](uint32_t v) { return (v & 0xFFFF0000u) == EXTRA_RECORD ? b.firstExtra + (v & 0xFFFF) : v; };

    Bytes r0;
    putU16BE(r0, uint16_t(spec.compression));
    putU16BE(r0, 0);
    putU32BE(r0, uint32_t(spec.text.size()));
    putU16BE(r0, uint16_t(b.textRecords));
    putU16BE(r0, uint16_t(spec.recordSize));
    putU16BE(r0, spec.palmDocMode);
    putU16BE(r0, 0);
    if (spec.zevo) {
        uint32_t v = spec.headerVersion;
        uint32_t headerLength = spec.headerLength ? spec.headerLength : v >= 4 ? 208 : v == 3 ? 116 : 24;
        Bytes h(std::max<uint32_t>(headerLength, 24), 0);
        auto at = [&](uint32_t offset, uint32_t value) {
            if (offset - 16 + 4 <= h.size())
                foundation::writeU32BE(h.data() + offset - 16, value);
        };
        std::memcpy(h.data(), "ZEVO", 4);
        at(20, headerLength);
        at(24, spec.headerType);
        at(28, uint32_t(spec.codePage));
        at(32, spec.uniqueId);
        at(36, v);
        if (v >= 3) {
            at(40, record(spec.indexRecord));
            at(44, record(spec.secondaryIndex));
            at(48, record(spec.lookupIndex));
            at(52, record(spec.kind2Index));
            for (uint32_t i = 0; i < 5; ++i)
                at(56 + 4 * i, record(spec.searchIndexes[i]));
            at(80, spec.firstNonBook == 0xFFFFFFFF ? next : record(spec.firstNonBook));
            at(92, spec.locale);
            at(96, spec.inputLanguage);
            at(100, spec.outputLanguage);
            at(104, spec.minimumVersion);
            at(108, b.firstPicture);
            at(112, b.huffRecord ? b.huffRecord : 0xFFFFFFFF);
            at(116, b.huffCount);
            at(120, b.datpRecord ? b.datpRecord : 0xFFFFFFFF);
            at(124, uint32_t(datp.size()));
        }
        if (v >= 4) {
            at(164, record(spec.kind3Index));
            at(192, b.fdstRecord ? b.fdstRecord : 0xFFFFFFFF);
            at(196, uint32_t(spec.sections.size()));
            at(200, record(spec.frameMapRecord));
            at(204, spec.frameMapCount);
            at(208, record(spec.framesetRecord));
            at(212, 0xFFFFFFFF);
        }
        r0.insert(r0.end(), h.begin(), h.end());
        if (v >= 3 && r0.size() >= 92) {
            uint32_t titleOffset = uint32_t(r0.size());
            putBytes(r0, spec.fullTitle.data(), spec.fullTitle.size());
            foundation::writeU32BE(r0.data() + 84, titleOffset);
            foundation::writeU32BE(r0.data() + 88, uint32_t(spec.fullTitle.size()));
        }
    }
    b.records.push_back(std::move(r0));
    for (auto& t : text)
        b.records.push_back(std::move(t));
    for (uint32_t i = 0; i < spec.pictures; ++i) {
        Bytes pic = {'P', 'I', 'C', uint8_t('0' + i % 10)};
        b.records.push_back(pic);
    }
    for (auto& t : huffTables)
        b.records.push_back(std::move(t));
    for (auto& t : datp)
        b.records.push_back(std::move(t));
    for (auto& t : fdst)
        b.records.push_back(std::move(t));
    for (const auto& t : spec.extraRecords)
        b.records.push_back(t);
    b.file = spec.zevo ? palmDatabaseImage(spec.name, "BOOK", "ZEVO", b.records)
                       : palmDatabaseImage(spec.name, "TEXt", "REAd", b.records);
    return b;
}

// The same database bytes again after a change to the records.
inline Bytes rebuildFile(const BookSpec& spec, const std::vector<Bytes>& records)
{
    return spec.zevo ? palmDatabaseImage(spec.name, "BOOK", "ZEVO", records)
                     : palmDatabaseImage(spec.name, "TEXt", "REAd", records);
}

} // namespace engine::testing
