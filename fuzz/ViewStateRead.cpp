// Arbitrary bytes read as an "EBVS" view-state blob into a page record, the
// element stack restored with its styles. A blob that is read must write
// back to a blob that reads the same; a refused one must leave the record
// as it was.
#include "foundation/containers/ByteStream.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/ViewSettings.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <vector>

using namespace engine;

namespace {

constexpr uint32_t IDENTITY = 0x11223344;

std::vector<uint8_t> bytesOf(const foundation::ByteStream& s)
{
    std::vector<uint8_t> out(s.size());
    if (!out.empty())
        s.bytes().readRange(0, out.data(), uint32_t(out.size()));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    foundation::ByteStream stream;
    if (size && !stream.writeBytes(data, uint32_t(size)))
        return 0;
    stream.setPosition(0);
    ViewSettings settings;
    PageRecord record;
    record.focusedHotspot = 5;
    if (!record.readViewState({4, 400}, stream, settings, IDENTITY)) {
        fuzzing::check(record.page == -1 && record.focusedHotspot == 5 && record.elements.depth() == 0);
        fuzzing::check(stream.position() == 0);
        return 0;
    }
    fuzzing::check(record.page == 4 && record.start == 400);
    foundation::ByteStream written;
    PagePosition pair;
    fuzzing::check(record.writeViewState(pair, written, IDENTITY));
    written.setPosition(0);
    PageRecord again;
    fuzzing::check(again.readViewState(pair, written, settings, IDENTITY));
    fuzzing::check(written.remaining() == 0);
    fuzzing::check(again.elements.words() == record.elements.words());
    fuzzing::check(bytesOf(again.parserState) == bytesOf(record.parserState));
    fuzzing::check(again.tableOffsets.count() == record.tableOffsets.count());
    fuzzing::check(again.focusedHotspot == record.focusedHotspot);
    foundation::ByteStream rewritten;
    fuzzing::check(again.writeViewState(pair, rewritten, IDENTITY));
    fuzzing::check(bytesOf(rewritten) == bytesOf(written));
    return 0;
}
