// Page records and the "EBVS" view-state blob. Blobs come back from stores
// and history files that may be damaged or foreign, so a blob is read into
// fresh parts first and taken over only when all of it was sound.
#include "reader/engine/page/PageRecord.h"

#include "foundation/core/Endian.h"

#include <new>
#include <vector>

namespace engine {

using foundation::ByteStream;

PageRecord::PageRecord() = default;
PageRecord::~PageRecord() = default;

// Start, style, id, settings and the focused hotspot keep their values, so a caller that reuses
// the record has to set those itself.
void PageRecord::reset()
{
    page = -1;
    useStamp = 0;
    parserState.clear();
    parserState.setPosition(0);
    elements.clear();
    carried.reset();
    tableOffsets.clear();
    endsAt = NO_END;
}

// The plain fields are overwritten before the parts that can fail, so after false this record is a
// mix of old and new and must not be used as a copy.
bool PageRecord::cloneFrom(const PageRecord& other)
{
    if (this == &other)
        return true;
    page = other.page;
    start = other.start;
    useStamp = other.useStamp;
    style = other.style;
    id = other.id;
    settings = other.settings;
    focusedHotspot = other.focusedHotspot;
    endsAt = other.endsAt;
    carried.reset();
    // Losing the carried list or the table offsets to a failed copy is tolerated and does not make
    // the result false.
    if (other.carried) {
        std::unique_ptr<DisplayList> copy(new (std::nothrow) DisplayList);
        if (copy && copy->copyFrom(*other.carried))
            carried = std::move(copy);
    }
    if (!tableOffsets.copyFrom(other.tableOffsets))
        tableOffsets.clear();
    if (!parserState.assign(other.parserState))
        return false;
    // The element stack reports lack of memory by throwing, which is turned into the same false as
    // the parser state's failure.
    try {
        elements.copyFrom(other.elements);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The other record still shows its old page number and start afterwards, though its parser state,
// elements, carried list and offsets are gone.
void PageRecord::moveFrom(PageRecord& other)
{
    if (this == &other)
        return;
    page = other.page;
    start = other.start;
    useStamp = other.useStamp;
    style = other.style;
    id = other.id;
    settings = other.settings;
    focusedHotspot = other.focusedHotspot;
    endsAt = other.endsAt;
    parserState.takeFrom(other.parserState);
    elements.takeFrom(other.elements);
    carried = std::move(other.carried);
    tableOffsets.takeFrom(other.tableOffsets);
}

int32_t PageRecord::compare(const PageRecord& other) const
{
    if (start != other.start)
        return start < other.start ? 1 : -1;
    // With equal starts the one that ends sooner gives 1; NO_END is the largest value, so a page
    // with a fixed end gives 1 against one that runs until it is full.
    if (endsAt != other.endsAt)
        return endsAt < other.endsAt ? 1 : -1;
    // Only the presence of a carried list counts, not what it holds.
    if (bool(carried) == bool(other.carried))
        return pageBackground().value == other.pageBackground().value ? 0 : 1;
    return carried ? 1 : -1;
}

// The pointer leads into the array itself, so changes through it alter the record, and it must not
// be kept once the offsets are cleared or taken.
TableOffset* PageRecord::findTableOffset(uint32_t key)
{
    for (uint32_t i = 0; i < tableOffsets.count(); ++i)
        if (tableOffsets.elementAt(i)->key == key)
            return tableOffsets.elementAt(i);
    return nullptr;
}

// The order is header, table part, parser state, elements, and readViewState() relies on it. On
// false the pair is already set and the stream may hold part of a blob.
bool PageRecord::writeViewState(PagePosition& pair, ByteStream& stream, uint32_t identity) const
{
    pair = {page, start};
    const uint32_t count = tableOffsets.count();
    // Header and table part go in with one growth of the stream.
    std::vector<uint32_t> words;
    try {
        words.reserve(6 + size_t(count) * 3);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The size word counts what follows it in the table part: the hotspot, the count and three
    // words a table, so two tables give 8 + 24 = 32.
    words = {VIEW_STATE_MAGIC, VIEW_STATE_VERSION, identity, 8 + 12 * count, uint32_t(focusedHotspot), count};
    for (uint32_t i = 0; i < count; ++i) {
        const TableOffset& t = *tableOffsets.elementAt(i);
        words.insert(words.end(), {t.key, uint32_t(t.offsetX), uint32_t(t.offsetY)});
    }
    for (uint32_t& w : words)
        w = foundation::hostToBE32(w);
    if (!stream.writeWords(words.data(), uint32_t(words.size())))
        return false;
    stream.writeCountedBytes(parserState);
    elements.save(stream);
    // The two writes before this are not checked one by one; the stream's own state tells whether
    // they failed.
    return stream.ok();
}

namespace {

struct ReadState {
    bool header = false;
    int32_t focused = -1;
    std::vector<TableOffset> tables;
};

// The header and table part of a blob that has one; false to refuse it.
bool readHeader(ByteStream& stream, uint32_t identity, ReadState& out)
{
    uint32_t head[3];
    if (!stream.readWords(head, 3) || head[0] != VIEW_STATE_MAGIC)
        return false;
    // An identity stored in the opposite byte order is accepted too.
    if (head[2] != identity && head[2] != __builtin_bswap32(identity))
        return false;
    const uint32_t version = head[1];
    out.header = true;
    if (version == 0)
        return false; // no writer made one
    // Version 1 has no more header than the three words already read; the focused hotspot stays -1
    // and there are no tables.
    if (version == 1)
        return true;
    uint32_t fields[2]; // size, focused hotspot
    if (!stream.readWords(fields, 2) || fields[0] < 4)
        return false;
    out.focused = int32_t(fields[1]);
    // The hotspot word is already read, hence 4 less; the check for at least 4 above keeps this
    // from wrapping. Version 2 skips whatever is left, later ones need it to match the table
    // count: a size of 32 leaves 28, which is 12 * 2 + 4.
    const uint32_t rest = fields[0] - 4;
    if (version == 2)
        return stream.skip(rest);
    uint32_t count = 0;
    if (!stream.readWords(&count, 1))
        return false;
    // The table part must be exactly what the size word says, and there
    // before anything is allocated for it.
    if (count > stream.remaining() / 12 || rest != 12 * count + 4)
        return false;
    try {
        out.tables.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (TableOffset& t : out.tables) {
        uint32_t entry[3];
        if (!stream.readWords(entry, 3))
            return false;
        t.key = entry[0];
        t.offsetX = int32_t(entry[1]);
        t.offsetY = int32_t(entry[2]);
    }
    return true;
}

} // namespace

bool PageRecord::readViewState(const PagePosition& pair, ByteStream& stream, const ViewSettings& viewSettings,
                               uint32_t identity)
{
    const uint32_t startPosition = stream.position();
    ReadState read;
    ByteStream state;
    ElementStack stack;
    foundation::SegmentedArrayOf<TableOffset> offsets(5);
    // With fewer than 12 bytes left there is no room for the three header words, so the stream is
    // read as the headerless form.
    bool ok = stream.remaining() < 12 || readHeader(stream, identity, read);
    ok = ok && stream.readCountedBytes(state) && stack.restore(stream, viewSettings) && stream.ok();
    // Room for the offsets is made while the blob can still be refused, so that the appends below
    // need no further growth.
    if (ok && read.header && !offsets.reserve(uint32_t(read.tables.size())))
        ok = false;
    if (!ok) {
        stream.setPosition(startPosition);
        return false;
    }
    for (const TableOffset& t : read.tables)
        offsets.append(t);

    // From here on the blob is accepted and the record changes. Without a header the focused
    // hotspot and the table offsets stay as they were; the settings, carried list and end are left
    // alone in either case.
    page = pair.page;
    start = pair.start;
    if (read.header) {
        focusedHotspot = read.focused;
        tableOffsets.takeFrom(offsets);
    }
    parserState.takeFrom(state);
    elements.takeFrom(stack);
    // This must follow the taking of the elements, because the style is worked out from them.
    styleFromElements(viewSettings.baseStyle);
    return true;
}

void PageRecord::styleFromElements(const ElementStyle& base)
{
    const ElementStyle* innermost = elements.depth() ? elements.styleAt(0) : nullptr;
    // The style is a copy, so clearing the flag below touches neither the open element nor the
    // base style.
    style = innermost ? *innermost : base;
    style.block.flags &= uint8_t(~BLOCK_START_PENDING);
}

// The record is only let go of, not deleted, as the slot does not own it. The page colour is kept.
// With the list and hotspots emptied, isInUse() turns false.
void PageSlot::clear()
{
    record = nullptr;
    list.clear();
    objectCursor = DisplayListCursor();
    painted = 0;
    hasWideTables = 0;
    hotspots.clear();
    hotspotsBuilt = false;
    bookmarkId = -1;
    paintMark = -1;
    clippedTable = 0;
    selection.clear();
    tracker.reset();
    pendingMark = NoteMark{};
}

} // namespace engine
