// The book's frame map: which frameset description is in force at a text
// position. Record 0 of the frame map carries the shift of every reference
// and a key per frame-map record (the last position that record covers);
// each record holds pairs {position, reference} sorted by position. The
// reference names a word holding the frameset's location in the frameset
// records, followed by the frame ids. Every number comes from the book and
// is checked against the record it points into.
#include "foundation/core/Endian.h"
#include "foundation/palm/PDBRecord.h"
#include "foundation/palm/PalmDatabase.h"
#include "reader/engine/Book.h"
#include "reader/engine/frames/FramesetIterator.h"

namespace engine {

namespace {

constexpr uint32_t MAP_HEADER_SIZE = 16;
// Records hold at most 64 KiB, so offsets need no more than 16 bits.
constexpr uint32_t MAX_SHIFT = 16;

// The pairs of a frame-map record, checked to lie inside it.
struct Pairs {
    const uint8_t* data = nullptr;
    uint32_t count = 0;
};

bool pairsAt(const foundation::PDBRecord& record, uint64_t start, Pairs& out)
{
    const uint32_t size = record.size();
    if (size < MAP_HEADER_SIZE)
        return false;
    const uint32_t count = foundation::readU32BE(record.data() + 12);
    if (start + 8 * uint64_t(count) > size)
        return false;
    out.data = record.data() + start;
    out.count = count;
    return true;
}

// The reference of the last pair at or before position; false when the
// position lies before the first pair.
bool searchPairs(const Pairs& pairs, uint32_t position, uint32_t& reference)
{
    uint32_t low = 0, high = pairs.count; // first pair above position
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (foundation::readU32BE(pairs.data + 8 * middle) <= position)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0)
        return false;
    reference = foundation::readU32BE(pairs.data + 8 * (low - 1) + 4);
    return true;
}

} // namespace

const foundation::PDBRecord* Book::holdRecord(HeldRecord& slot, uint32_t number)
{
    if (slot.handle && slot.number == number)
        return slot.handle;
    if (slot.handle)
        database_->releaseRecord(slot.handle, false);
    slot = HeldRecord();
    if (!database_ || number >= NO_RECORD || number >= database_->recordCount())
        return nullptr;
    foundation::PDBRecord* handle = database_->getRecord(uint16_t(number), false);
    if (!handle)
        return nullptr;
    if (!handle->data()) {
        database_->releaseRecord(handle, false);
        return nullptr;
    }
    slot.handle = handle;
    slot.number = uint16_t(number);
    return handle;
}

void Book::releaseFrameRecords()
{
    for (HeldRecord* slot : {&frameMapZero_, &frameMapOther_, &framesetHeld_}) {
        if (slot->handle && database_)
            database_->releaseRecord(slot->handle, false);
        *slot = HeldRecord();
    }
    frameShift_ = 0;
}

const foundation::PDBRecord* Book::frameMapRecord(uint32_t index)
{
    if (frameMapFirst_ == NO_RECORD || index >= frameMapCount_)
        return nullptr;
    if (index != 0)
        return holdRecord(frameMapOther_, uint32_t(frameMapFirst_) + index);
    if (frameMapZero_.handle)
        return frameMapZero_.handle;
    const foundation::PDBRecord* zero = holdRecord(frameMapZero_, frameMapFirst_);
    if (!zero)
        return nullptr;
    const uint32_t shift = zero->size() >= MAP_HEADER_SIZE ? foundation::readU32BE(zero->data() + 8) : ~0u;
    if (shift > MAX_SHIFT) {
        releaseFrameRecords();
        return nullptr;
    }
    frameShift_ = shift;
    return zero;
}

bool Book::frameMapReference(uint32_t position, uint32_t& reference)
{
    const foundation::PDBRecord* zero = frameMapRecord(0);
    if (!zero)
        return false;
    const uint64_t table = foundation::readU32BE(zero->data() + 4);
    const uint64_t pairsStart = table + 4 * uint64_t(frameMapCount_);
    if (pairsStart > zero->size())
        return false;
    uint32_t index = 0;
    while (index < frameMapCount_ && foundation::readU32BE(zero->data() + table + 4 * index) < position)
        ++index;
    if (index == frameMapCount_)
        return false;
    Pairs pairs;
    if (index == 0) {
        if (!pairsAt(*zero, pairsStart, pairs))
            return false;
    } else {
        const foundation::PDBRecord* record = frameMapRecord(index);
        if (!record || record->size() < MAP_HEADER_SIZE ||
            !pairsAt(*record, foundation::readU32BE(record->data() + 4), pairs))
            return false;
    }
    return searchPairs(pairs, position, reference);
}

bool Book::frameLayoutAt(uint32_t position, FramesetIterator& out, bool* changed, int32_t previous)
{
    out = FramesetIterator();
    if (changed)
        *changed = false;
    if (!database_ || headerVersion_ < 4)
        return false;
    uint32_t reference = 0;
    const bool found = frameMapReference(position, reference);
    if (changed) {
        uint32_t before = 0;
        const bool had = previous >= 0 && frameMapReference(uint32_t(previous), before);
        *changed = found != had || before != reference;
    }
    if (!found)
        return false;

    const uint32_t mask = (1u << frameShift_) - 1;
    const foundation::PDBRecord* map = frameMapRecord(reference >> frameShift_);
    const uint32_t at = reference & mask;
    // The location word and at least the top entry's id word.
    if (!map || uint64_t(at) + 8 > map->size())
        return false;
    const uint32_t location = foundation::readU32BE(map->data() + at);
    const uint32_t record = location >> frameShift_;
    const uint32_t entry = location & mask;
    if (framesetFirst_ == NO_RECORD || record >= NO_RECORD)
        return false;
    const foundation::PDBRecord* frameset = holdRecord(framesetHeld_, uint32_t(framesetFirst_) + record);
    if (!frameset)
        return false;
    out = FramesetIterator(this, frameset->data(), frameset->size(), entry, map->data(), map->size(), at + 4);
    return out.atEntry();
}

} // namespace engine
