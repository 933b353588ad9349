// The DATP position table of HUFF/CDIC books: text records grouped per DATP
// record, in blocks of 2^s records whose first text positions are listed,
// with the decoded length of every record, so that the record holding a
// text position is found without decoding anything.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

class DatpTable {
public:
    // Number of DATP records the first one announces; false when it is not
    // a DATP record (shorter than 12 bytes or without the magic).
    static bool recordCount(std::span<const uint8_t> first, uint32_t& count);

    // records: the DATP run, first record first (at least recordCount of
    // them). Every table is checked against its record; false (nothing kept)
    // when one does not fit.
    bool load(std::span<const std::span<const uint8_t>> records);
    bool isLoaded() const { return loaded_; }
    void reset();

    // The text record (numbered from 1) whose decoded range holds position,
    // its start position and length.
    bool locate(uint32_t position, uint32_t& record, uint32_t& start, uint32_t& length) const;

private:
    struct Group {
        uint32_t end = 0;  // positions below this belong to the group
        uint32_t base = 0; // text records before the group
        std::vector<uint32_t> blockStarts;
        std::vector<uint16_t> lengths;
    };

    std::vector<Group> groups_;
    uint32_t shift_ = 0;
    bool loaded_ = false;
};

} // namespace engine
