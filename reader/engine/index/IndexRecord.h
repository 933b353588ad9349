// One INDX record of a book's dictionary index, parsed in place: its header,
// the IDXT entry offsets, the optional ORDT collation weights and LIGT
// ligature table, and the master record's TAGX table. Books are outside
// input, so every offset, length and varint is checked against the record
// before it is read; an entry that does not fit reads as absent.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// Index types (header offset 8).
constexpr uint32_t INDEX_TYPE_SECONDARY = 2;
constexpr uint32_t INDEX_TYPE_WIDE_KEYS = 3;

// Record kinds (header offset 12).
constexpr uint32_t INDEX_KIND_MASTER = 0;
constexpr uint32_t INDEX_KIND_SUB = 1;

// Longest forward varint.
constexpr uint32_t VARINT_MAX_BYTES = 8;

struct IndexRecord {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    const uint8_t* idxt = nullptr; // the 16-bit entry offsets
    uint32_t entryCount = 0;
    uint32_t dataRecordCount = 0;
    uint32_t totalEntries = 0;
    uint32_t indexType = 0;
    const uint8_t* ligt = nullptr; // 4-byte entries; null: none
    const uint8_t* ordt = nullptr; // 256 weights; null: none
    uint32_t ligtCount = 0;
    uint32_t headerLength = 0;
    uint32_t kind = 0;

    bool isOpen() const { return data != nullptr; }
    void clear() { *this = IndexRecord(); }
};

// Parses a record; false (out cleared) when it is not a sound INDX record.
bool parseIndexRecord(const uint8_t* data, uint32_t length, IndexRecord& out);

// The key of entry i and where the bytes after it begin. False when the
// entry offset or key length does not lie inside the record.
bool indexEntryKey(const IndexRecord& record, uint32_t i, const uint8_t*& key, uint32_t& keyLength,
                   const uint8_t*& after);

// Key order: by the weights of the non-ignorable bytes with an ORDT table,
// else by unsigned bytes; a proper prefix is the smaller.
int compareIndexKeys(const uint8_t* ordt, const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength);

// Binary search of the first count entries of a record (count is clamped to
// the record's own). True with the equal entry's index, else false with the
// index of the first greater entry (count past the last).
bool searchIndexRecord(const IndexRecord& record, uint32_t count, const uint8_t* ordt, const uint8_t* key,
                       uint32_t keyLength, uint32_t& index);

// Maps display bytes to the index form (toIndex) or back through a LIGT
// table, into at most outSize bytes; answers the output length.
uint32_t mapLigatureBytes(const uint8_t* ligt, uint32_t ligtCount, bool toIndex, const uint8_t* source,
                          uint32_t length, uint8_t* out, uint32_t outSize);

// A forward varint from p, never past end and at most 8 bytes; p moves past
// it. False when no terminating byte comes in time.
bool readForwardVarint(const uint8_t*& p, const uint8_t* end, uint32_t& value);

// One TAGX entry.
struct TagxEntry {
    uint8_t tag;
    uint8_t valuesPerEntry;
    uint8_t mask;
    uint8_t endFlag;
};

struct TagxTable {
    std::vector<TagxEntry> entries;
    uint32_t controlBytes = 0;
    bool valid = false;
};

// The TAGX table of a master record at its header length. Not valid when the
// section does not fit or its end flags disagree with the control byte count.
TagxTable parseTagxTable(const IndexRecord& master);

} // namespace engine
