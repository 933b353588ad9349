// The file-backed reader on damaged files: the input is written to a
// temporary file and loaded in both storage modes; what each hands out must
// agree with the mapped reader over the same bytes.
#include "foundation/files/File.h"
#include "foundation/palm/MappedPDB.h"
#include "foundation/palm/PDBFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace foundation;

namespace {

using fuzzing::check;

// Reads a 4-byte key at the start of each record where the size allows.
int16_t byKey(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize, const uint8_t*, const uint8_t*,
              void*)
{
    if (aSize < 4 || bSize < 4)
        return int16_t(int(aSize < 4 ? aSize : 4) - int(bSize < 4 ? bSize : 4));
    return int16_t(std::memcmp(a, b, 4));
}

std::string recordOf(PalmDatabase& db, uint16_t i, bool* ok)
{
    PDBRecord* r = db.getRecord(i, false);
    *ok = r != nullptr;
    if (!r)
        return {};
    std::string s(reinterpret_cast<const char*>(r->data()), r->size());
    db.releaseRecord(r, false);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size > (1u << 20))
        return 0;
    {
        std::ofstream out(fuzzing::scratchPath(".pdb"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::vector<uint8_t> bytes(data, data + size);
    MappedPDB mapped;
    const bool parsed = mapped.parse(bytes.empty() ? nullptr : bytes.data(), uint32_t(size));

    for (int32_t mode : {PDB_MODE_IN_MEMORY, PDB_MODE_ON_DEMAND}) {
        PDBFile db(File(fuzzing::scratchPath(".pdb").c_str(), FILE_ACCESS_READ | FILE_OPEN_EXISTING, FILE_ATTRIBUTES_NONE), mode);
        const bool loaded = db.load();
        if (!loaded) {
            check(db.recordCount() == 0 || mode == PDB_MODE_ON_DEMAND);
            continue;
        }
        // Every record of a database that loads whole can be mapped too.
        if (mode == PDB_MODE_IN_MEMORY && db.recordCount() > 0)
            check(parsed);
        const uint16_t count = db.recordCount();
        for (uint32_t i = 0; i < count && i < 1024; ++i) {
            bool ok = false;
            const std::string fromFile = recordOf(db, uint16_t(i), &ok);
            if (parsed) {
                bool mappedOk = false;
                const std::string fromMap = recordOf(mapped, uint16_t(i), &mappedOk);
                check(ok == mappedOk && fromFile == fromMap);
            }
            uint8_t buffer[32];
            db.readBytes(uint16_t(i), 1, sizeof buffer, buffer);
            uint32_t n = 0;
            db.recordSizes(uint16_t(i), 1, &n);
        }
        uint32_t total = 0;
        db.totalSize(0, count, &total);
        db.findUniqueId(0x123456, nullptr);
        if (mode == PDB_MODE_IN_MEMORY && count <= 1024) {
            check(db.sortRecordsQuick(byKey, nullptr));
            const uint8_t key[4] = {'a', 'b', 'c', 'd'};
            uint16_t at = 0;
            db.searchSorted(byKey, key, 4, key, &at, nullptr);
            check(at <= count);
            check(db.sortRecords(byKey, nullptr));
        }
        check(std::strlen(db.name()) < 32);
    }
    return 0;
}
