// Prints a Palm database's header and record table, for inspecting the
// files the programs write: pdbdump [-x] file... (-x also dumps each
// record's first bytes in hex). Opens read-only, so nothing is changed.
// Exits 1 when a file is not a database or is damaged.
#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/palm/PalmDatabase.h"

#include <cstdio>
#include <cstring>
#include <memory>

using namespace foundation;

namespace {

// A type or creator printed as its four characters, others as escapes.
void printTag(const char* label, uint32_t tag)
{
    uint8_t bytes[4];
    // The four bytes are taken in the order they lie in memory, with no swap, so a tag stored as
    // 74 65 78 74 prints as "text".
    std::memcpy(bytes, &tag, 4);
    std::printf("%s \"", label);
    for (uint8_t b : bytes) {
        // The quote and the backslash are escaped along with the unprintable bytes, so a quote
        // inside the tag cannot be taken for the closing one; a zero byte prints as \x00.
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
            std::putchar(b);
        else
            std::printf("\\x%02X", b);
    }
    std::printf("\"\n");
}

void printName(const char* name)
{
    std::printf("name \"");
    for (const char* p = name; *p; ++p) {
        // Where char is signed, a byte such as 0xE9 would be negative without this cast and print
        // as FFFFFFE9 instead of E9.
        const auto b = uint8_t(*p);
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\')
            std::putchar(b);
        else
            std::printf("\\x%02X", b);
    }
    std::printf("\"\n");
}

int dump(const char* path, bool hex)
{
    int32_t status = 0;
    std::unique_ptr<PalmDatabase> db(
        openPalmDatabase(path, FILE_ACCESS_READ | FILE_OPEN_EXISTING | FILE_SHARE_READ, 0, 0, &status));
    if (!db) {
        if (status == PDB_DAMAGED)
            std::fprintf(stderr, "pdbdump: %s: damaged: header or record table runs past the end of the file\n", path);
        else
            std::fprintf(stderr, "pdbdump: %s: not a readable Palm database\n", path);
        return 1;
    }
    const PdbHeader& h = db->header();
    std::printf("file %s (%s)\n", path, db->isMapped() ? "mapped" : "read from the file");
    printName(db->name());
    std::printf("attributes 0x%04X\nversion %u\n", h.attributes, h.version);
    std::printf("created %u\nmodified %u\nbackup %u\n", h.created, h.modified, h.backedUp);
    std::printf("modification number %u\napp-info offset 0x%08X\nsort-info offset %u\n", h.modificationNumber,
                be32ToHost(h.appInfoOffset), h.sortInfoOffset); // app-info offset is kept as read
    uint32_t type = 0, creator = 0;
    db->headerInfo(nullptr, nullptr, nullptr, &type, &creator);
    printTag("type", type);
    printTag("creator", creator);
    std::printf("unique-id seed %u\nrecords %u\n", h.uniqueIdSeed, db->recordCount());
    std::printf("%6s %8s %5s %8s\n", "index", "size", "attr", "uid");
    uint32_t broken = 0;
    for (uint16_t i = 0; i < db->recordCount(); ++i) {
        uint8_t attributes = 0;
        uint32_t uniqueId = 0, size = 0;
        db->recordInfo(i, &attributes, &uniqueId);
        // A record without a valid size is counted and its row still printed, so one bad entry
        // does not hide the rest of the table; the count decides the return value after the loop.
        if (!db->recordSize(i, &size)) {
            std::printf("%6u %8s  0x%02X %8u\n", i, "broken", attributes, uniqueId);
            ++broken;
            continue;
        }
        std::printf("%6u %8u  0x%02X %8u", i, size, attributes, uniqueId);
        if (hex) {
            // When the record cannot be fetched, the row just ends without hex and is not counted
            // as broken.
            if (PDBRecord* r = db->getRecord(i, false)) {
                std::printf(" ");
                // The size is tested before the byte is read: a 5-byte record shows 5 bytes, a
                // 40-byte one its first 16, an empty one none.
                for (uint32_t k = 0; k < r->size() && k < 16; ++k)
                    std::printf(" %02X", r->data()[k]);
                db->releaseRecord(r, false);
            }
        }
        std::printf("\n");
    }
    if (broken) {
        std::fprintf(stderr, "pdbdump: %s: damaged: %u records lie outside the file or before their predecessor\n",
                     path, broken);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    bool hex = false;
    int first = 1;
    // The option counts only as the first argument; a later -x is taken as a file name.
    if (argc > 1 && std::strcmp(argv[1], "-x") == 0) {
        hex = true;
        first = 2;
    }
    // True both without arguments (1 >= 1) and with -x alone (2 >= 2).
    if (first >= argc) {
        std::fprintf(stderr, "usage: pdbdump [-x] file...\n");
        return 2;
    }
    // The results are ORed, so a failing file does not stop the ones after it, and results of 0,
    // 1, 0 still end as 1.
    int result = 0;
    for (int i = first; i < argc; ++i)
        result |= dump(argv[i], hex);
    return result;
}
