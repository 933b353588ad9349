// An independent writer of Palm database files for the tests: the byte
// layout spelled out by hand, so that what the code under test reads and
// writes is checked against bytes it did not make.
#pragma once

#include "foundation/palm/PalmDatabase.h"

#include <cstdint>
#include <string>
#include <vector>

namespace foundationtest {

struct PdbImageRecord {
    std::string data;
    uint8_t attributes = 0;
    uint32_t uniqueId = 0;
};

struct PdbImage {
    std::string name = "test database";
    uint16_t attributes = 0;
    uint16_t version = 0;
    uint32_t created = 0;
    uint32_t modified = 0;
    uint32_t backedUp = 0;
    uint32_t modificationNumber = 0;
    uint32_t appInfoOffset = 0;
    uint32_t sortInfoOffset = 0;
    std::string type = "DATA";
    std::string creator = "TEST";
    uint32_t uniqueIdSeed = 0;
    std::vector<PdbImageRecord> records;

    static void put16(std::string& out, uint32_t v)
    {
        out += char(v >> 8);
        out += char(v);
    }
    static void put32(std::string& out, uint32_t v)
    {
        put16(out, v >> 16);
        put16(out, v & 0xFFFF);
    }

    std::string bytes() const
    {
        std::string out(name.substr(0, 31));
        out.resize(32, '\0');
        put16(out, attributes);
        put16(out, version);
        put32(out, created);
        put32(out, modified);
        put32(out, backedUp);
        put32(out, modificationNumber);
        put32(out, appInfoOffset);
        put32(out, sortInfoOffset);
        out += type.substr(0, 4);
        out += creator.substr(0, 4);
        put32(out, uniqueIdSeed);
        put32(out, 0);
        put16(out, uint32_t(records.size()));
        uint32_t offset = 80 + 8 * uint32_t(records.size());
        for (const PdbImageRecord& r : records) {
            put32(out, offset);
            out += char(r.attributes);
            out += char(r.uniqueId >> 16);
            out += char(r.uniqueId >> 8);
            out += char(r.uniqueId);
            offset += uint32_t(r.data.size());
        }
        put16(out, 0);
        for (const PdbImageRecord& r : records)
            out += r.data;
        return out;
    }
};

// Byte offset of entry i's data offset field.
inline size_t pdbEntryOffset(size_t i) { return 78 + 8 * i; }

inline void patch32(std::string& bytes, size_t at, uint32_t v)
{
    bytes[at] = char(v >> 24);
    bytes[at + 1] = char(v >> 16);
    bytes[at + 2] = char(v >> 8);
    bytes[at + 3] = char(v);
}

// A record's bytes through a handle, "<none>" when it cannot be had.
inline std::string recordBytes(foundation::PalmDatabase& db, uint16_t i)
{
    foundation::PDBRecord* r = db.getRecord(i, false);
    if (!r)
        return "<none>";
    std::string s(reinterpret_cast<const char*>(r->data()), r->size());
    const bool indexRight = r->index() == i;
    db.releaseRecord(r, false);
    return indexRight ? s : "<wrong index>";
}

} // namespace foundationtest
