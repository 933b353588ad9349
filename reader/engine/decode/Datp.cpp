// Reading and searching the DATP table. The tables are copied out of their
// records at load time, after their offsets and counts have been checked.
#include "reader/engine/decode/Datp.h"

#include "foundation/core/Endian.h"

#include <algorithm>
#include <cstring>

namespace engine {

using foundation::readU16BE;
using foundation::readU32BE;

namespace {

constexpr uint32_t DATP_HEADER = 12;
// A block of more than 2^16 records covers every count a record can give.
constexpr uint32_t MAX_SHIFT = 16;

} // namespace

// The count is the single byte at 8, so at most 255 records can be announced. A count of 0 is
// accepted: load then succeeds with no groups and locate finds nothing.
bool DatpTable::recordCount(std::span<const uint8_t> first, uint32_t& count)
{
    count = 0;
    if (!first.data() || first.size() < DATP_HEADER || std::memcmp(first.data(), "DATP", 4) != 0)
        return false;
    count = first[8];
    return true;
}

void DatpTable::reset()
{
    groups_.clear();
    shift_ = 0;
    loaded_ = false;
}

bool DatpTable::load(std::span<const std::span<const uint8_t>> records)
{
    reset();
    uint32_t k = 0;
    if (records.empty() || !recordCount(records[0], k) || records.size() < k)
        return false;
    uint32_t shift = std::min<uint32_t>(records[0][9], MAX_SHIFT);
    std::vector<Group> groups(k);
    uint32_t base = 0;
    for (uint32_t g = 0; g < k; ++g) {
        std::span<const uint8_t> r = records[g];
        if (!r.data() || r.size() < DATP_HEADER)
            return false;
        uint64_t at = readU32BE(r.data() + 4);
        uint32_t e = readU16BE(r.data() + 10);
        // Rounded up, so a last partly filled block has a start of its own: 1000 lengths with a
        // shift of 8 give 1255 >> 8 = 4 blocks, and no lengths give none.
        uint32_t blocks = (e + (uint32_t(1) << shift) - 1) >> shift;
        // Only the first record carries the k group ends, placed before its block starts. The sum
        // is 64 bits wide so that a large offset cannot wrap past the size check.
        uint64_t need = uint64_t(blocks) * 4 + uint64_t(e) * 2 + (g == 0 ? uint64_t(k) * 4 : 0);
        if (at + need > r.size())
            return false;
        const uint8_t* p = r.data() + at;
        if (g == 0) {
            for (uint32_t i = 0; i < k; ++i)
                groups[i].end = readU32BE(p + 4 * i);
            p += 4 * k;
        }
        Group& group = groups[g];
        group.base = base;
        group.blockStarts.resize(blocks);
        for (uint32_t i = 0; i < blocks; ++i)
            group.blockStarts[i] = readU32BE(p + 4 * i);
        p += 4 * blocks;
        group.lengths.resize(e);
        for (uint32_t i = 0; i < e; ++i)
            group.lengths[i] = readU16BE(p + 2 * i);
        base += e;
    }
    // Members are set only once every record has passed; any earlier return leaves the table as
    // reset left it.
    groups_ = std::move(groups);
    shift_ = shift;
    loaded_ = true;
    return true;
}

bool DatpTable::locate(uint32_t position, uint32_t& record, uint32_t& start, uint32_t& length) const
{
    auto g = std::find_if(groups_.begin(), groups_.end(), [&](const Group& x) { return x.end > position; });
    if (!loaded_ || g == groups_.end())
        return false;
    // The block whose start is the last at or below the position.
    auto b = std::upper_bound(g->blockStarts.begin(), g->blockStarts.end(), position);
    if (b == g->blockStarts.begin())
        return false;
    uint32_t j = uint32_t(b - g->blockStarts.begin()) - 1;
    uint64_t s = g->blockStarts[j];
    // The walk keeps s at or below position, so s fits 32 bits and empty records are passed over.
    // With a shift of 8 and j = 2 it begins at index 512: from s = 1000 with lengths 300 and 200,
    // position 1350 passes the first and lands in index 513, start 1300, record base + 514.
    for (uint64_t i = uint64_t(j) << shift_; i < g->lengths.size(); ++i) {
        uint64_t end = s + g->lengths[i];
        if (end > position) {
            record = g->base + uint32_t(i) + 1;
            start = uint32_t(s);
            length = g->lengths[i];
            return true;
        }
        s = end;
    }
    return false;
}

} // namespace engine
