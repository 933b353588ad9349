// Fuzz target of frame layouts: the input gives the frame-map records and
// one frameset record of a version-4 book (byte 0: the map count less one,
// byte 1 bit 0: names converted to UTF-16; then per record a big-endian u16
// length and its bytes; what follows is read as u32 positions). Each
// position is looked up with frameLayoutAt against the previous one and its
// frameset walked whole; entries of one walk never overlap, so a walk visits
// at most one entry per 12 bytes of the frameset record.
#include "foundation/text/CodePage.h"
#include "foundation/palm/MappedPDB.h"
#include "reader/engine/Book.h"
#include "reader/engine/frames/FramesetIterator.h"
#include "reader/engine/tests/support/FrameLayoutWriter.h"

#include <cstdint>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace engine;

namespace {

using fuzzing::check;

void walk(FramesetIterator it, uint32_t& visits)
{
    do {
        ++visits;
        int32_t size = 0, unit = 0;
        it.frameSize(size, unit);
        foundation::ByteString name;
        it.frameName(name);
        visits += it.frameId() == 0xFFFFFFFF && it.flags() == 0xFFFF; // keep the reads
        FramesetIterator inner = it;
        if (inner.enterChildren()) {
            check(inner.depth() == it.depth() + 1 && inner.depth() <= FramesetIterator::MAX_DEPTH);
            walk(inner, visits);
        }
    } while (it.next());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (512u << 10))
        return 0;
    const uint32_t maps = 1 + data[0] % 4;
    const bool wide = data[1] & 1;
    size_t at = 2;
    std::vector<engine::testing::Bytes> records;
    for (uint32_t i = 0; i <= maps; ++i) {
        uint32_t length = 0;
        if (at + 2 <= size) {
            length = uint32_t(data[at]) << 8 | data[at + 1];
            at += 2;
        }
        length = uint32_t(std::min<size_t>(length, size - at));
        records.emplace_back(data + at, data + at + length);
        at += length;
    }
    std::vector<uint32_t> positions = {0, 1, 0xFFFFFFFF};
    for (; at + 4 <= size && positions.size() < 40; at += 4)
        positions.push_back(foundation::readU32BE(data + at));

    engine::testing::BookSpec spec;
    spec.compression = engine::testing::STORED;
    spec.headerVersion = 4;
    spec.text = "frames";
    spec.extraRecords = records;
    spec.frameMapRecord = engine::testing::extraRecord(0);
    spec.frameMapCount = maps;
    spec.framesetRecord = engine::testing::extraRecord(maps);
    const engine::testing::Bytes file = engine::testing::buildBook(spec).file;
    foundation::MappedPDB db;
    check(db.parse(file.data(), uint32_t(file.size())));
    Book book;
    if (book.open(&db, false, nullptr, 1252, wide ? foundation::CODE_PAGE_UTF16 : 1252) != 0)
        return 0;
    const uint32_t framesetSize = uint32_t(records.back().size());
    int32_t previous = -1;
    for (uint32_t p : positions) {
        FramesetIterator it;
        bool changed = false;
        if (book.frameLayoutAt(p, it, &changed, previous)) {
            uint32_t visits = 0;
            walk(it, visits);
            check(visits <= framesetSize / 12 + 1);
        }
        previous = int32_t(p & 0x7FFFFFFF);
    }
    book.close();
    return 0;
}
