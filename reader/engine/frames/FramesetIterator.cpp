// Walking a frameset description. The records come from the book, so every
// step is checked: an entry, group or id word outside its record ends the
// walk. A group's children must lie inside the group's stated length (and
// their ids inside the parent's id count), which keeps entries of one walk
// apart and so bounds its length even when the lengths lie.
#include "reader/engine/frames/FramesetIterator.h"

#include "foundation/core/Endian.h"
#include "reader/engine/decode/DocumentSource.h"

namespace engine {

namespace {

constexpr uint32_t ENTRY_SIZE = 12;
// Two 16-bit values: the number of direct children, then the length of all that follows in 4-byte
// units.
constexpr uint32_t GROUP_SIZE = 4;
constexpr uint32_t NO_NAME = 0xFFFFFFFF;

} // namespace

// The limits start as the whole records. With one entry left, next ends the walk at the top entry
// instead of reading whatever follows it.
FramesetIterator::FramesetIterator(DocumentSource* document, const uint8_t* entries, uint32_t entriesSize,
                                   uint32_t entry, const uint8_t* ids, uint32_t idsSize, uint32_t id)
    : document_(document), entries_(entries), entriesSize_(entriesSize), ids_(ids),
      groupEnd_(entriesSize), idsEnd_(idsSize), left_(1)
{
    place(entry, id);
}

// Offsets arrive in 64 bits so that sums with lengths from the book cannot wrap past the checks.
bool FramesetIterator::place(uint64_t entry, uint64_t id)
{
    if (!entries_ || !ids_ || entry + ENTRY_SIZE > groupEnd_ || id + 4 > idsEnd_) {
        left_ = 0;
        return false;
    }
    entry_ = uint32_t(entry);
    id_ = uint32_t(id);
    return true;
}

uint16_t FramesetIterator::flags() const { return atEntry() ? foundation::readU16BE(entries_ + entry_) : 0; }

void FramesetIterator::frameSize(int32_t& size, int32_t& unit) const
{
    if (!atEntry()) {
        size = unit = 0;
        return;
    }
    unit = foundation::readU16BE(entries_ + entry_ + 2);
    size = int32_t(foundation::readU32BE(entries_ + entry_ + 4));
}

bool FramesetIterator::frameName(foundation::ByteString& out) const
{
    out.release();
    if (!atEntry())
        return false;
    const uint32_t offset = foundation::readU32BE(entries_ + entry_ + 8);
    if (offset == NO_NAME)
        return true;
    // Name offsets count from the start of the record, so they are checked against the whole
    // record and not the current group.
    if (uint64_t(offset) + 2 > entriesSize_)
        return false;
    const uint32_t length = foundation::readU16BE(entries_ + offset);
    if (uint64_t(offset) + 2 + length > entriesSize_)
        return false;
    if (length == 0)
        return true;
    return document_ && document_->convertText(out, entries_ + offset + 2, length);
}

// For an entry with children, the low 16 bits also tell how many id words its descendants take;
// next and enterChildren rely on that.
uint32_t FramesetIterator::frameId() const { return atEntry() ? foundation::readU32BE(ids_ + id_) : 0; }

bool FramesetIterator::next()
{
    // The count includes the current entry, so 1 means it is the last of its group.
    if (left_ <= 1) {
        left_ = 0;
        return false;
    }
    uint64_t entry = uint64_t(entry_) + ENTRY_SIZE;
    uint64_t id = uint64_t(id_) + 4;
    if (hasChildren()) {
        if (entry + GROUP_SIZE > groupEnd_) {
            left_ = 0;
            return false;
        }
        // Skips the whole subtree. For an entry at 0 with two childless children, the group length
        // is 6 units, so the sibling is at 12 + 4 + 24 = 40; with an id count of 2, its id word
        // moves from 0 to 12.
        entry += GROUP_SIZE + 4 * uint64_t(foundation::readU16BE(entries_ + entry + 2));
        id += 4 * uint64_t(frameId() & 0xFFFF);
    }
    // Must come before place, which sets the count to 0 on failure; lowering it afterwards would
    // wrap and make the ended walk look alive.
    --left_;
    return place(entry, id);
}

// The parent's limits are overwritten and there is no way back up, so a caller that still needs
// the parent's siblings has to walk the children with a copy.
bool FramesetIterator::enterChildren()
{
    if (!atEntry() || !hasChildren() || depth_ >= MAX_DEPTH)
        return false;
    const uint64_t group = uint64_t(entry_) + ENTRY_SIZE;
    if (group + GROUP_SIZE > groupEnd_)
        return false;
    const uint32_t count = foundation::readU16BE(entries_ + group);
    const uint64_t childrenEnd = group + GROUP_SIZE + 4 * uint64_t(foundation::readU16BE(entries_ + group + 2));
    const uint64_t idsEnd = uint64_t(id_) + 4 + 4 * uint64_t(frameId() & 0xFFFF);
    // Both ends must stay within the parent's, so limits only shrink on the way down.
    if (count == 0 || childrenEnd > groupEnd_ || idsEnd > idsEnd_)
        return false;
    const uint64_t first = group + GROUP_SIZE;
    // The first child and its id word are checked here, before any field changes, so the place
    // call below cannot fail.
    if (first + ENTRY_SIZE > childrenEnd || uint64_t(id_) + 8 > idsEnd)
        return false;
    groupEnd_ = uint32_t(childrenEnd);
    idsEnd_ = uint32_t(idsEnd);
    left_ = count;
    ++depth_;
    return place(first, uint64_t(id_) + 4);
}

} // namespace engine
