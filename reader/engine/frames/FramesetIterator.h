// A cursor over one frameset description of a book: the 12-byte entries of
// a frameset record (flags, size unit, size, name offset), each entry with
// children followed by its group, and beside them the frame ids of the
// frame-map record in depth-first order. The bytes belong to the book's
// record caches: an iterator is good until the book's next frameLayoutAt
// or close.
#pragma once

#include "foundation/text/ByteString.h"

#include <cstdint>

namespace engine {

class DocumentSource;

// Entry flag bits.
constexpr uint16_t FRAME_FLAG_NESTED = 0x0001;
constexpr uint16_t FRAME_FLAG_VISIBILITY = 0x0006;
constexpr uint16_t FRAME_FLAG_ROWS = 0x0040;

class FramesetIterator {
public:
    // Groups deeper than this are not entered.
    static constexpr uint32_t MAX_DEPTH = 32;

    FramesetIterator() = default;
    // On the entry at offset entry of the frameset bytes, whose id word is
    // at offset id of the id bytes, with one entry left.
    FramesetIterator(DocumentSource* document, const uint8_t* entries, uint32_t entriesSize, uint32_t entry,
                     const uint8_t* ids, uint32_t idsSize, uint32_t id);

    // False once the walk of the current group has ended.
    bool atEntry() const { return left_ != 0; }
    bool hasChildren() const { return flags() & FRAME_FLAG_NESTED; }
    uint16_t flags() const;
    void frameSize(int32_t& size, int32_t& unit) const;
    // Empty for an entry without a name; false when the name lies outside
    // the record or does not convert.
    bool frameName(foundation::ByteString& out) const;
    uint32_t frameId() const;
    // To the next sibling; false at the end of the group.
    bool next();
    // To the first child; false (the iterator unchanged) when there is none.
    bool enterChildren();

    uint32_t depth() const { return depth_; }

private:
    // Moves onto an entry, or ends the walk when it or its id word does not
    // lie inside the current group.
    bool place(uint64_t entry, uint64_t id);

    DocumentSource* document_ = nullptr;
    const uint8_t* entries_ = nullptr;
    uint32_t entriesSize_ = 0;
    const uint8_t* ids_ = nullptr;
    uint32_t entry_ = 0;
    uint32_t id_ = 0;
    // The current group's entries end at groupEnd_, its ids at idsEnd_.
    uint32_t groupEnd_ = 0;
    uint32_t idsEnd_ = 0;
    uint32_t left_ = 0;
    uint32_t depth_ = 0;
};

} // namespace engine
