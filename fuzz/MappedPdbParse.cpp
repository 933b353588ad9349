// Books and stores come from anywhere: the mapped reader's header and table
// check must refuse what it cannot serve, and every record it hands out must
// lie inside the bytes it was given.
#include "foundation/palm/MappedPDB.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace foundation;

namespace {

using fuzzing::check;

// Orders by a 4-byte key at the start of each record, shorter records
// first: reads exactly what the sizes allow, so a record handed over with
// the wrong size is caught.
int16_t byKey(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize, const uint8_t*, const uint8_t*,
              void*)
{
    if (aSize < 4 || bSize < 4)
        return int16_t(int(aSize < 4 ? aSize : 4) - int(bSize < 4 ? bSize : 4));
    return int16_t(std::memcmp(a, b, 4));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // An exact copy, so that a read past the end is caught.
    std::vector<uint8_t> bytes(data, data + size);
    MappedPDB db;
    const bool parsed = db.parse(bytes.empty() ? nullptr : bytes.data(), uint32_t(size));
    check(parsed || db.recordCount() == 0);
    if (!parsed)
        return 0;
    check(size >= 78);
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + size;
    uint64_t checksum = 0;
    const uint16_t count = db.recordCount();
    for (uint32_t i = 0; i < count && i < 4096; ++i) {
        PDBRecord* record = db.getRecord(uint16_t(i), false);
        uint32_t n = 0;
        check((record != nullptr) == db.recordSize(uint16_t(i), &n));
        if (record) {
            check(record->data() >= begin && record->data() + record->size() <= end && record->size() == n);
            for (uint32_t k = 0; k < record->size(); ++k)
                checksum += record->data()[k];
            db.releaseRecord(record, false);
        }
        uint8_t attributes = 0;
        uint32_t uniqueId = 0;
        check(db.recordInfo(uint16_t(i), &attributes, &uniqueId));
        uint16_t found = 0;
        check(db.findUniqueId(uniqueId, &found) && found <= i);
        uint8_t buffer[64];
        db.readBytes(uint16_t(i), 3, sizeof buffer, buffer);
    }
    check(db.getRecord(count, false) == nullptr);
    uint32_t total = 0;
    db.totalSize(0, count, &total);
    const uint8_t key[4] = {0, 0, 0x10, 0};
    uint16_t index = 0;
    db.searchSorted(byKey, key, 4, key, &index, nullptr);
    check(index <= count);
    db.searchSorted(byKey, key, 2, key, &index, nullptr);
    check(index <= count);
    check(std::strlen(db.name()) < 32);
    return checksum == 0xFFFFFFFFFFFFFFFFull; // never true; keeps the reads
}
