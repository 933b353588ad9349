// Reads the tagged values of one entry of a DictionaryIndex as its master
// record's TAGX table describes them: control bytes after the key, a length
// varint for each multi-bit field whose bits are all set, then the values of
// the present tags in TAGX order. The selected entry is copied, so the
// reader stays valid while the index loads other records.
#pragma once

#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexRecord.h"

#include <cstdint>
#include <vector>

namespace engine {

class IndexEntryReader {
public:
    explicit IndexEntryReader(DictionaryIndex& index);

    // The index is open and its TAGX table was accepted.
    bool valid() const { return valid_; }

    // TRUE ON FAILURE: selects the entry (an absent or damaged one fails).
    bool select(const IndexPosition& position);
    // TRUE ON FAILURE (tag absent from the TAGX or the entry): makes the tag
    // current, its values read from the first.
    bool findTag(uint8_t tag, uint32_t& byteLength, uint32_t& valuesPerEntry);
    // TRUE ON FAILURE: the next n varints of the current tag.
    bool readValues(uint32_t* values, uint32_t n);
    // Varints in the current tag's values divided by the values per entry.
    uint32_t valueGroups(uint32_t byteLength, uint32_t valuesPerEntry) const;
    // In the tag's values (sorted ascending): the first value >= key, moved
    // by offset values (negative: backwards), then up to n values.
    uint32_t readValuesAround(uint32_t key, uint8_t tag, uint32_t* values, uint32_t n, int32_t offset);
    // Reads one value of the tag as an entry number; when it is inside the
    // index the position becomes that entry's. True when followed.
    bool followEntryLink(IndexPosition& position, uint8_t tag);

private:
    struct TagValues {
        uint8_t tag;
        uint32_t valuesPerEntry;
        uint32_t start; // offset in entry_
        uint32_t length;
    };

    DictionaryIndex& index_;
    TagxTable tagx_;
    bool valid_ = false;
    bool selected_ = false;
    // The selected entry from its control bytes to the end of its values.
    std::vector<uint8_t> entry_;
    std::vector<TagValues> tags_;
    // The current tag: [read_, tagEnd_) still to read.
    uint32_t tagStart_ = 0;
    uint32_t read_ = 0;
    uint32_t tagEnd_ = 0;
};

} // namespace engine
