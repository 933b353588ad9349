/*
 * Keeps tables that were already read, so that layout can take one up again at a row whose saved
 * parser state and open elements match the current ones. Keeping a read indexes its resumable rows
 * by hash; a lookup first matches the table's position, width and fonts, then uses that index and
 * confirms the candidate byte by byte. Slots are stamped from a running clock on each keep and
 * each successful find, and the oldest stamp gives way when the cache is full.
 */
#include "reader/engine/layout/TableCache.h"

#include "reader/engine/layout/LayoutEngine.h"

#include <algorithm>
#include <cstring>

namespace engine {

// Each style or block format item replaces the one before it, so after a walk over the list the
// last of each kind remains; other kinds are ignored.
void StyleTrace::follow(const DisplayList& list, const DisplayListCursor& at)
{
    if (at.kind() == ITEM_STYLE) {
        hasStyle = true;
        style = list.style(at.recordIndex());
    } else if (at.kind() == ITEM_BLOCK_FORMAT) {
        hasBlock = true;
        block = list.record<BlockFormatItem>(at.recordIndex()).format;
    }
}

void StyleTrace::applyTo(ElementStyle& target) const
{
    if (hasStyle)
        applyStyleItem(target, style);
    // Set last, so the traced block format stands whatever the style item did to the target.
    if (hasBlock)
        target.block = block;
}

bool sameBytes(const foundation::ByteStream& a, const foundation::ByteStream& b)
{
    const uint32_t size = a.size();
    if (size != b.size())
        return false;
    for (uint32_t i = 0; i < size;) {
        uint32_t na = 0, nb = 0;
        const uint8_t* pa = a.bytes().contiguousAt(i, &na);
        const uint8_t* pb = b.bytes().contiguousAt(i, &nb);
        // The streams may be split at different places, so each step compares only the shorter
        // run. Pieces of 4 and 8 bytes against 6 and 6 are compared as 4, 2 and 6.
        const uint32_t n = std::min(na, nb);
        if (!pa || !pb || n == 0 || std::memcmp(pa, pb, n) != 0)
            return false;
        i += n;
    }
    return true;
}

// Hashes byte by byte, so equal contents give equal hashes however they are split. The resumeHash
// of a row must come from the same calculation, or its resume point is not found.
uint64_t hashBytes(const foundation::ByteStream& stream)
{
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t i = 0; i < stream.size();) {
        uint32_t n = 0;
        const uint8_t* p = stream.bytes().contiguousAt(i, &n);
        if (!p || n == 0)
            break;
        for (uint32_t k = 0; k < n; ++k)
            hash = (hash ^ p[k]) * 1099511628211ull;
        i += n;
    }
    return hash;
}

bool resumeRowOf(const TableRead& read, uint64_t stateHash, const foundation::ByteStream& state,
                 const ElementStack& elements, size_t& row)
{
    // Pairs sort by hash and then by row, so searching with row 0 lands on the first entry of that
    // hash, and the lowest matching row wins.
    auto at = std::lower_bound(read.resumes.begin(), read.resumes.end(), std::make_pair(stateHash, uint32_t(0)));
    for (; at != read.resumes.end() && at->first == stateHash; ++at) {
        const size_t r = at->second;
        const int32_t resume = read.rows[r].resume;
        // The index dates from the last keep, so the row itself is asked whether it can still be
        // resumed there.
        if (resume < 0 || read.rows[r].resumeHash != stateHash)
            continue;
        const RowCheckpoint& point = read.checkpoints[size_t(resume)];
        if (sameBytes(point.parserState, state) && point.elements.sameAs(elements)) {
            row = r;
            return true;
        }
    }
    return false;
}

TableRead* TableCache::readOf(uint32_t tablePosition, int32_t width, int32_t baseFontSize,
                              const foundation::FontSpec& font)
{
    for (int32_t i = 0; i < SIZE; ++i) {
        TableRead* read = reads_[i].get();
        if (read && read->tablePosition == tablePosition && read->width == width &&
            read->baseFontSize == baseFontSize && read->font.equals(font))
            return read;
    }
    return nullptr;
}

TableRead* TableCache::find(uint32_t tablePosition, int32_t width, int32_t baseFontSize,
                            const foundation::FontSpec& font, const foundation::ByteStream& state,
                            const ElementStack& elements, size_t& row)
{
    TableRead* read = readOf(tablePosition, width, baseFontSize, font);
    // A table that matches but has no row to resume at is a miss and does not get a newer stamp.
    if (!read || !resumeRowOf(*read, hashBytes(state), state, elements, row))
        return nullptr;
    for (int32_t i = 0; i < SIZE; ++i) {
        if (reads_[i].get() == read)
            stamps_[i] = ++clock_;
    }
    return read;
}

std::unique_ptr<TableRead> TableCache::take(TableRead* read)
{
    for (std::unique_ptr<TableRead>& kept : reads_) {
        // Ownership passes to the caller and the slot is left empty for a later keep.
        if (read && kept.get() == read)
            return std::move(kept);
    }
    return nullptr;
}

void TableCache::keep(std::unique_ptr<TableRead> read)
{
    if (!read)
        return;
    read->resumes.clear();
    for (size_t r = 0; r < read->rows.size(); ++r) {
        if (read->rows[r].resume >= 0)
            read->resumes.emplace_back(read->rows[r].resumeHash, uint32_t(r));
    }
    std::sort(read->resumes.begin(), read->resumes.end());
    int32_t slot = 0;
    for (int32_t i = 0; i < SIZE; ++i) {
        // A read of the same table is replaced even if its width or font differs. The search goes
        // on past empty slots because such a read may come later.
        if (reads_[i] && reads_[i]->tablePosition == read->tablePosition) {
            slot = i;
            break;
        }
        // An empty slot is preferred over any full one; otherwise the lowest stamp loses, so of 5,
        // 3 and 7 the read stamped 3 goes.
        if (!reads_[i] || (reads_[slot] && stamps_[i] < stamps_[slot]))
            slot = i;
    }
    reads_[slot] = std::move(read);
    stamps_[slot] = ++clock_;
}

void TableCache::clear()
{
    // The stamps may stay, since keep does not compare them for empty slots.
    for (std::unique_ptr<TableRead>& read : reads_)
        read.reset();
}

bool TableCache::empty() const
{
    for (const std::unique_ptr<TableRead>& read : reads_) {
        if (read)
            return false;
    }
    return true;
}

} // namespace engine
