// Fuzz target of book opening and text reading: the input is a whole Palm
// database, parsed in place, recognised and opened as a book; then the text
// is read from position 0 to the end, at scattered positions and by FDST
// section, and the metadata and listing are asked for. An input starting
// with "TXT!" is instead the text of a well-formed book built here (a flag
// byte picks its page, coding, version and record size): reading it from 0
// must give exactly textLength() bytes, one for each stored unit.
#include "foundation/palm/MappedPDB.h"
#include "reader/engine/Book.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace engine;

namespace {

using fuzzing::check;

// Output read in one run is bounded: a small input may describe gigabytes.
constexpr uint64_t OUTPUT_LIMIT = 8u << 20;

uint64_t readSection(Book& book, uint32_t section, uint64_t& budget)
{
    uint64_t sum = 0;
    uint32_t p = 0;
    TextBlock block;
    while (budget > 0 && book.readBlock(p, block, section)) {
        check(block.bytes != nullptr && block.length > 0 && block.start <= p && p - block.start < block.length);
        for (uint32_t i = 0; i < block.length; i += 97)
            sum += block.bytes[i];
        budget = block.length > budget ? 0 : budget - block.length;
        p = block.start + block.length;
        book.releaseBlock(block.key);
    }
    return sum;
}

// A book made from text: every record is whole, so the read from 0 ends
// exactly at the text length, which counts one position a stored unit.
int readGeneratedBook(const uint8_t* data, size_t size)
{
    if (size < 6 || size > (256u << 10))
        return 0;
    const uint8_t flags = data[4];
    engine::testing::BookSpec spec;
    const bool wide = flags & 1;
    spec.codePage = wide ? 65002 : 1252;
    spec.compression = flags & 2 ? engine::testing::PALMDOC : engine::testing::STORED;
    spec.headerVersion = flags & 4 ? 4 : 2;
    const uint32_t sizes[] = {256, 512, 1024, 4096};
    spec.recordSize = sizes[(flags >> 4) & 3];
    spec.text.assign(reinterpret_cast<const char*>(data + 5), size - 5);
    if (wide)
        spec.text.resize(spec.text.size() & ~size_t(1));
    if (spec.text.empty())
        return 0;
    const uint32_t units = uint32_t(wide ? spec.text.size() / 2 : spec.text.size());
    const engine::testing::Bytes file = engine::testing::buildBook(spec).file;
    foundation::MappedPDB db;
    check(db.parse(file.data(), uint32_t(file.size())));
    Book book;
    const int32_t requested = flags & 8 ? 65020 : 1252;
    check(book.open(&db, false, nullptr, 1252, requested) == 0);
    uint64_t budget = OUTPUT_LIMIT;
    uint32_t p = 0;
    TextBlock block;
    while (book.readBlock(p, block, 0)) {
        check(block.start <= p && p - block.start < block.length);
        p = block.start + block.length;
        book.releaseBlock(block.key);
    }
    check(p == units);
    check(book.textLength() == units);
    readSection(book, 0, budget);
    check(book.cacheSlots() == 0);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 4 && std::memcmp(data, "TXT!", 4) == 0)
        return readGeneratedBook(data, size);
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    auto* db = new foundation::MappedPDB;
    if (!db->parse(bytes.empty() ? nullptr : bytes.data(), uint32_t(size))) {
        delete db;
        return 0;
    }
    int32_t type = 0, page = 0;
    uint16_t pair = 0;
    foundation::String name, title;
    readBookListingInfo(*db, type, page, pair, &name, &title);

    Book book;
    const int32_t requested = size > 0 && (data[0] & 1) ? 65020 : 1252;
    if (book.open(db, true, nullptr, 1252, requested) != 0) {
        delete db;
        return 0;
    }
    uint64_t budget = OUTPUT_LIMIT;
    uint64_t sum = readSection(book, 0, budget);
    const uint32_t length = book.textLength();
    TextBlock held[4];
    for (uint32_t i = 0; i < 16 && length; ++i) {
        TextBlock& b = held[i % 4];
        if (b.bytes)
            book.releaseBlock(b.key);
        b = TextBlock();
        uint32_t p = uint32_t((uint64_t(length) * (i * 2654435761u % 1000)) / 1000);
        if (book.readBlock(p, b, 0))
            check(b.start <= p && p - b.start < b.length);
    }
    for (auto& b : held)
        if (b.bytes)
            book.releaseBlock(b.key);
    for (uint32_t section = 1; section < 4; ++section)
        sum += readSection(book, section, budget);
    check(book.cacheSlots() == 0);
    if (budget > 0 && length < OUTPUT_LIMIT) {
        book.contentKind();
        book.languageId();
        MetadataItem item;
        for (int32_t i = 0; i < book.metadataCount(METADATA_GUIDE) && i < 64; ++i)
            book.metadataItem(i, METADATA_GUIDE, item);
        foundation::ByteString t;
        book.title(t);
    }
    int32_t n = 1;
    book.pictureRecord(n);
    return sum == 0xFFFFFFFFFFFFFFFFull;
}
