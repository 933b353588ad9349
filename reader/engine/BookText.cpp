// A book's text by position: records located by division, by a walk over
// their sizes or through the DATP table; decoded into the temporary database
// when they are compressed or in another code page; handed out from a cache
// of blocks in use and clipped to FDST sections. Every block handed out holds
// the position asked for; offsets inside FDST records are checked.
#include "reader/engine/Book.h"

#include "foundation/text/CodePage.h"
#include "foundation/core/Endian.h"
#include "foundation/palm/PalmDatabase.h"
#include "reader/engine/decode/PalmDoc.h"
#include "reader/engine/decode/TextConversion.h"

#include <algorithm>
#include <cstring>

namespace engine {

using foundation::PalmDatabase;
using foundation::PDBRecord;

namespace {

// Room of a decoded record beyond the record size.
constexpr uint32_t DECODED_SLACK = 16;
// Section end used while the text length is unknown. A read near the end of the last record can
// replace it with the real length.
constexpr uint32_t UNBOUNDED = 0xFFFFFFFF;

} // namespace

// Converts a record's text into that record's own bytes and returns the resulting length, or 0
// when the record cannot be written or the input does not fit. A null source means the text
// already lies in the record and is converted in place.
uint32_t convertRecordText(PDBRecord& record, const uint8_t* source, uint32_t length, int32_t from, int32_t to)
{
    uint8_t* out = record.writableData();
    if (!out)
        return 0;
    // decodeRecord passes null after decompressing into the record. The length then describes
    // bytes inside it, so a length beyond its size is refused before anything is read.
    if (!source) {
        source = out;
        if (length > record.size())
            return 0;
    }
    return convertTextBytes(out, record.size(), source, length, from, to);
}

// Number of stored bytes behind one position. It is 2 when UTF-16 text is decoded into another
// code page, because positions then count the narrow output: stored offset 4096 is position 2048.
// In the other cases positions and stored bytes agree.
uint32_t Book::positionScale() const
{
    return decodedMode() && bookCodePage_ == foundation::CODE_PAGE_UTF16 &&
                   outputCodePage_ != foundation::CODE_PAGE_UTF16
               ? 2
               : 1;
}

// Gives a section's first position and the position after its last, both counted from the start of
// the whole text. Section 0 is the whole text and needs no FDST record. The outputs may be used
// only when the result is true.
bool Book::sectionBounds(uint32_t section, uint32_t& start, uint32_t& end)
{
    if (section == 0) {
        start = 0;
        end = textLengthKnown_ ? textLength_ : UNBOUNDED;
        return true;
    }
    if (!database_ || headerVersion_ < 4 || fdstRecord_ == NO_RECORD)
        return false;
    // Zero means the count of entries per record has not been read yet. It is taken once from the
    // first FDST record and kept. A zero found there fails the call, which also keeps the division
    // below from dividing by zero.
    if (fdstPerRecord_ == 0) {
        PDBRecord* first = database_->getRecord(fdstRecord_, false);
        if (!first)
            return false;
        if (first->size() >= 12 && std::memcmp(first->data(), "FDST", 4) == 0)
            fdstPerRecord_ = foundation::readU32BE(first->data() + 8);
        database_->releaseRecord(first, false);
        if (fdstPerRecord_ == 0)
            return false;
    }
    // With 1000 entries per record, section 2500 lies in the third FDST record, as its entry 500.
    // The sum is made in 64 bits, so a number too large for a record index is seen by the next
    // check and does not wrap.
    uint64_t record = uint64_t(fdstRecord_) + section / fdstPerRecord_;
    uint32_t entry = section % fdstPerRecord_;
    if (record > 0xFFFF)
        return false;
    PDBRecord* r = database_->getRecord(uint16_t(record), false);
    if (!r)
        return false;
    bool ok = false;
    if (r->size() >= 8 && std::memcmp(r->data(), "FDST", 4) == 0) {
        // The word at offset 4 tells where the entries begin; each takes 8 bytes, a start and an
        // end. With entries from 12, entry 500 is at 4012. The 64-bit sum keeps a huge offset from
        // wrapping past the size check.
        uint64_t at = uint64_t(foundation::readU32BE(r->data() + 4)) + uint64_t(entry) * 8;
        if (at + 8 <= r->size()) {
            // Stored bytes, counted as positions like everything else.
            start = foundation::readU32BE(r->data() + at) / positionScale();
            end = foundation::readU32BE(r->data() + at + 4) / positionScale();
            ok = start <= end;
        }
    }
    database_->releaseRecord(r, false);
    return ok;
}

// Cuts a block to its section and makes its start relative to it. For section 5000 to 9000, a
// block at 4096 of 4096 bytes loses its first 904 and becomes start 0, length 3192. A block at
// 8192 becomes start 3192, length 808.
void Book::clip(TextBlock& block, uint32_t sectionStart, uint32_t sectionEnd) const
{
    if (block.start < sectionStart) {
        uint32_t d = sectionStart - block.start;
        // A block that ends before the section keeps no bytes, and its length cannot wrap below
        // zero.
        if (d > block.length)
            d = block.length;
        block.bytes += d;
        block.length -= d;
        block.start = sectionStart;
    }
    block.start -= sectionStart;
    // The start must lie before the section end or this subtraction wraps. Callers ensure it: the
    // position they looked up is below the end, and the block starts at or before that position.
    uint32_t room = sectionEnd - sectionStart - block.start;
    if (block.length > room)
        block.length = room;
}

// Finds a block in use that holds the position, counted over the whole text, and adds a use to it.
// The caller owes one releaseBlock for each hit. The block comes back unclipped, since one entry
// may serve reads through different sections.
bool Book::cachedBlock(uint32_t whole, TextBlock& block)
{
    for (uint32_t i = 0; i < entries_.count(); ++i) {
        CacheEntry* e = entries_.elementAt(i);
        // Entries without uses may describe text that is gone. Testing the start first keeps the
        // subtraction from wrapping.
        if (e->uses == 0 || whole < e->start || whole - e->start >= e->length)
            continue;
        PDBRecord* h = *handles_.elementAt(i);
        if (!h)
            continue;
        ++e->uses;
        block.start = e->start;
        block.bytes = h->data();
        block.length = e->length;
        block.key = e->key;
        return true;
    }
    return false;
}

// First slot without uses, or the count of entries when all are in use, which tells the caller to
// append a new one.
uint32_t Book::freeSlot()
{
    for (uint32_t i = 0; i < entries_.count(); ++i)
        if (entries_.elementAt(i)->uses == 0)
            return i;
    return entries_.count();
}

// Gives the block that holds a position of the section. On success the block carries one use, to
// be given back through releaseBlock with block.key; on failure it is left empty and nothing is
// owed.
bool Book::readBlock(uint32_t position, TextBlock& block, uint32_t section)
{
    block = TextBlock();
    if (!database_)
        return false;
    uint32_t start, end;
    if (!sectionBounds(section, start, end))
        return false;
    // Added in 64 bits, so a position near the top of the range cannot wrap around and pass the
    // end check. Only after that check is the narrowing to 32 bits sound.
    uint64_t whole = uint64_t(position) + start;
    if (whole >= end)
        return false;
    // Asking the cache first saves a second lock, and in decoded mode a second decoding, while the
    // record is still in use.
    if (cachedBlock(uint32_t(whole), block)) {
        clip(block, start, end);
        return true;
    }
    bool ok = decodedMode() ? decodeRecord(block, position, section) : readDirect(uint32_t(whole), block, start, end);
    if (!ok)
        block = TextBlock();
    return ok;
}

// Hands out the bytes of a stored record without copying them. The record stays locked for as long
// as its cache entry has uses, because the block points into it. The block's key is the record
// number.
bool Book::readDirect(uint32_t whole, TextBlock& block, uint32_t sectionStart, uint32_t sectionEnd)
{
    uint32_t record = 0, start = 0, length = 0;
    // Only a position on a multiple of the record size is located by division: with 4096 bytes per
    // record, 8192 is the start of record 3. Other positions go through the sizes, since a middle
    // record may be shorter than the record size.
    if (headerType_ == BOOK_TYPE_PALMDOC_TEXT || whole % recordSize_ != 0) {
        // The stored sizes summed from record 1; the walk keeps its place, so
        // reading on from a block does not start again at record 1.
        if (!sizeWalk(whole, record, start, length))
            return false;
    } else {
        record = whole / recordSize_ + 1;
        start = whole;
        if (record > textRecordCount_ || !database_->recordSize(uint16_t(record), &length))
            return false;
        // A middle record shorter than the record size gives what it holds.
        if (record < textRecordCount_ && length > recordSize_)
            length = recordSize_;
    }
    if (record == 0 || record > textRecordCount_)
        return false;
    PDBRecord* h = database_->lockRecord(uint16_t(record));
    if (!h)
        return false;
    // The length came from a size lookup or the walk; the locked record has the last word on how
    // many bytes may be read.
    if (length > h->size())
        length = h->size();
    // The position lies beyond the record's bytes. No cache entry owns the lock yet, so it has to
    // be dropped here.
    if (whole - start >= length) {
        database_->releaseRecord(h, false);
        return false;
    }
    // For header versions below 3 the last record settles the text length: start 36864 plus 1500
    // bytes gives 38364. The end of this read is lowered as well, since it was computed before the
    // length was known.
    if (headerVersion_ < 3 && record == textRecordCount_) {
        textLength_ = start + length;
        textLengthKnown_ = true;
        if (sectionEnd > textLength_)
            sectionEnd = textLength_;
    }
    uint32_t slot = freeSlot();
    CacheEntry entry{1, length, start, uint16_t(record)};
    if (slot == entries_.count()) {
        // Entries and handles run in parallel, slot by slot. If only the first append succeeds,
        // truncating the entries brings both back to the same count.
        if (entries_.append(entry) < 0 || handles_.append(h) < 0) {
            entries_.truncate(slot);
            database_->releaseRecord(h, false);
            return false;
        }
    } else {
        *entries_.elementAt(slot) = entry;
        *handles_.elementAt(slot) = h;
    }
    block = {start, h->data(), length, uint16_t(record)};
    clip(block, sectionStart, sectionEnd);
    return true;
}

// Length of a text record in positions. For compressed records the bytes are scanned for their
// decoded size, which is cheaper in memory than decoding but still reads the whole record;
// uncompressed ones need only the size lookup.
bool Book::recordLength(uint16_t record, uint32_t& length)
{
    if (compression_ == COMPRESSION_NONE) {
        if (!database_->recordSize(record, &length))
            return false;
    } else {
        PDBRecord* h = database_->getRecord(record, false);
        if (!h)
            return false;
        length = palmDocDecodedSize(h->data(), h->size());
        database_->releaseRecord(h, false);
        // The decoder stops at the room of its record.
        if (length > recordSize_ + DECODED_SLACK)
            length = recordSize_ + DECODED_SLACK;
    }
    // Stored bytes become positions: with a scale of 2, a record of 4096 bytes covers 2048
    // positions.
    length /= positionScale();
    return true;
}

// Moves the walk's cursor to a record whose length has just been learned by decoding it. The
// cursor is already valid then, because sizeWalk sets it up before it can report a pending length.
void Book::noteWalkedLength(uint32_t record, uint32_t start, uint32_t length)
{
    cursorRecord_ = uint16_t(record);
    cursorStart_ = start;
    cursorLength_ = length;
}

// Finds the record that holds a position by adding up record lengths from the cursor, the last
// place reached. With lengths 4000, 3900 and 4096, position 7950 passes 4000 and 7900 and lands in
// record 3, which starts at 7900. A failing walk does not move a valid cursor.
bool Book::sizeWalk(uint32_t whole, uint32_t& record, uint32_t& start, uint32_t& length, bool lazy)
{
    if (!cursorValid_) {
        cursorRecord_ = 1;
        cursorStart_ = 0;
        if (textRecordCount_ < 1 || !recordLength(1, cursorLength_))
            return false;
        cursorValid_ = true;
    }
    uint32_t r = cursorRecord_;
    uint64_t s = cursorStart_;
    uint32_t l = cursorLength_;
    if (whole < s) {
        // Takes the shorter way back. With the cursor at 40000, position 15000 is reached from
        // record 1 and position 30000 by stepping backward.
        if (whole < s / 2) {
            r = 1;
            s = 0;
            if (!recordLength(1, l))
                return false;
        } else {
            // Backward from the record before the cursor.
            for (;;) {
                // The step past record 1 makes the number 0 and ends the walk before a length is
                // asked for it.
                if (--r < 1 || !recordLength(uint16_t(r), l))
                    return false;
                s -= l;
                if (s <= whole)
                    break;
            }
        }
    }
    // Forward from (r, s, l) until the record's end passes the position.
    while (whole >= s + l) {
        // An empty record adds nothing, so the loop steps over it and the position is given to the
        // record that really holds it.
        s += l;
        if (++r > textRecordCount_)
            return false;
        if (lazy && whole == s) {
            // The position opens this record: its decoding tells its length
            // (noteDecodedLength), so it is not decoded once more for it.
            record = r;
            start = uint32_t(s);
            // The cursor stays where it was, since the length it would need is unknown. The caller
            // moves it with noteWalkedLength after decoding.
            length = LENGTH_PENDING;
            return true;
        }
        if (!recordLength(uint16_t(r), l))
            return false;
    }
    // The cursor is stored only when record, start and length are all known, so the next walk
    // begins from a consistent place.
    cursorRecord_ = uint16_t(r);
    cursorStart_ = uint32_t(s);
    cursorLength_ = l;
    record = r;
    start = uint32_t(s);
    length = l;
    return true;
}

// Decodes the record that holds the position into a record of the temporary database and caches it
// there. The steps are: locate the record, pick a slot, decompress, convert the code page, check
// that the position is reached, then fill the entry. Each early exit releases what was taken so
// far.
bool Book::decodeRecord(TextBlock& block, uint32_t position, uint32_t section)
{
    uint32_t sectionStart, sectionEnd;
    if (!sectionBounds(section, sectionStart, sectionEnd))
        return false;
    uint64_t whole64 = uint64_t(position) + sectionStart;
    if (whole64 >= sectionEnd)
        return false;
    const uint32_t whole = uint32_t(whole64);
    // The tables come first, as the DATP table locates the record and the Huffman tables decode
    // it.
    if (compression_ == COMPRESSION_HUFF_CDIC && !ensureHuffTables())
        return false;

    const uint32_t scale = positionScale();
    // A record whose length the walk left to its decoding and that turns
    // out empty: the walk goes on past it.
    for (;;) {
        uint32_t record = 0, start = 0, length = 0;
        bool pending = false;
        if (compression_ == COMPRESSION_HUFF_CDIC) {
            // Also for PalmDOC-type books: a HUFF/CDIC record's length is known
            // only from the DATP table, which counts stored bytes.
            uint64_t stored = uint64_t(whole) * scale;
            // The table is asked in stored bytes. With a scale of 2, position 3000 is stored byte
            // 6000; a record found at 4096 then starts at position 2048. A doubled position that
            // no longer fits in 32 bits is refused.
            if (stored > 0xFFFFFFFFu || !datpLocate(uint32_t(stored), record, start, length))
                return false;
            start /= scale;
            length /= scale;
        } else if (headerType_ == BOOK_TYPE_PALMDOC_TEXT) {
            // Only PalmDOC records leave their length pending, because finding it means scanning
            // the compressed bytes. An uncompressed length is a plain lookup.
            if (!sizeWalk(whole, record, start, length, compression_ == COMPRESSION_PALMDOC))
                return false;
            pending = length == LENGTH_PENDING;
        } else {
            // Records are taken as equal steps here. With 4096-byte records and a scale of 2 the
            // step is 2048, so position 5000 falls in record 3, which starts at 4096.
            const uint32_t step = recordSize_ / scale;
            record = whole / step + 1;
            start = (record - 1) * step;
        }
        if (record == 0 || record > textRecordCount_)
            return false;

        // A slot number is both the index in the cache and the index of its temporary record, so
        // the two must grow and shrink together.
        uint32_t slot = freeSlot();
        const bool grew = slot == entries_.count();
        // The key handed out is the slot plus one, leaving 0 as no key. Slot 0xFFFE gives 0xFFFF,
        // the last key that fits in 16 bits.
        if (slot > 0xFFFE)
            return false;
        PDBRecord* source = database_->getRecord(uint16_t(record), false);
        if (!source)
            return false;
        if (source->size() == 0) {
            database_->releaseRecord(source, false);
            // Noting a length of 0 puts the cursor on the empty record, so the next pass walks on
            // to the one after it.
            if (pending) {
                noteWalkedLength(record, start, 0);
                continue;
            }
            return false;
        }
        // A new slot gets a new temporary record at the same index. A free slot between used ones
        // still has its record, which is locked again and overwritten.
        PDBRecord* target = grew ? temporary_->insertRecord(uint16_t(slot), recordSize_ + DECODED_SLACK)
                                 : temporary_->lockRecord(uint16_t(slot));
        if (!target || !target->writableData()) {
            if (target)
                temporary_->releaseRecord(target, false);
            database_->releaseRecord(source, false);
            return false;
        }
        // The new slot is entered without uses first, so that releaseBlock can take it away again
        // if decoding fails.
        if (grew) {
            CacheEntry unused{0, 0, 0, uint16_t(slot + 1)};
            PDBRecord* none = nullptr;
            if (entries_.append(unused) < 0 || handles_.append(none) < 0) {
                // Undoes the slot in full: the temporary record is released before it is deleted,
                // and the entries return to their old count.
                entries_.truncate(slot);
                temporary_->releaseRecord(target, false);
                temporary_->deleteRecord(uint16_t(slot));
                database_->releaseRecord(source, false);
                return false;
            }
        }

        uint32_t n = 0;
        const uint8_t* stored = source->data();
        switch (compression_) {
        case COMPRESSION_HUFF_CDIC:
            n = huff_.decode(stored, source->size(), target->writableData(), target->size());
            break;
        case COMPRESSION_PALMDOC:
            n = palmDocDecode(stored, source->size(), target->writableData(), target->size());
            break;
        default:
            n = source->size();
            break;
        }
        // What the size walk would have found for the record.
        const uint32_t walked = std::min(n, recordSize_ + DECODED_SLACK) / scale;
        // Uncompressed text is converted straight from the source record. Decompressed text
        // already lies in the target, so null asks for conversion in place. From here on n counts
        // output bytes.
        if (outputCodePage_ != bookCodePage_) {
            n = convertRecordText(*target, compression_ == COMPRESSION_NONE ? stored : nullptr, n, bookCodePage_,
                                  outputCodePage_);
        } else if (compression_ == COMPRESSION_NONE) {
            if (n > target->size())
                n = target->size();
            target->write(0, stored, n);
        }
        // The source must stay held until now, because uncompressed text is read from it during
        // the conversion or the copy.
        database_->releaseRecord(source, false);

        // The cursor takes the length recordLength would have given, not the converted one, so
        // later walks add up to the same starts.
        if (pending) {
            noteWalkedLength(record, start, walked);
            // The record decoded to nothing. Its target is released before releaseBlock, which may
            // delete the temporary record if the slot is the last one.
            if (walked == 0) {
                temporary_->releaseRecord(target, false);
                releaseBlock(uint16_t(slot + 1));
                continue;
            }
        }
        if (whole - start >= n || n > target->size()) {
            // The record does not reach the position: the read ends here.
            temporary_->releaseRecord(target, false);
            releaseBlock(uint16_t(slot + 1));
            return false;
        }
        // With the last record decoded, its start plus its decoded length is the length of the
        // text. Only section 0 ends there; the other sections keep their FDST bounds.
        if (headerVersion_ < 3 && record == textRecordCount_) {
            textLength_ = start + n;
            textLengthKnown_ = true;
            if (section == 0)
                sectionEnd = textLength_;
        }
        *entries_.elementAt(slot) = CacheEntry{1, n, start, uint16_t(slot + 1)};
        *handles_.elementAt(slot) = target;
        // The entry keeps the whole decoded record; only the copy handed out is clipped, so other
        // sections can share the entry.
        block = {start, target->data(), n, uint16_t(slot + 1)};
        clip(block, sectionStart, sectionEnd);
        return true;
    }
}

// Gives back one use of a block. The key is a record number when records are read directly and a
// slot plus one in decoded mode. The lock goes with the last use, after which the block's bytes
// may no longer be read.
void Book::releaseBlock(uint16_t key)
{
    if (!database_)
        return;
    if (!decodedMode()) {
        for (uint32_t i = 0; i < entries_.count(); ++i) {
            CacheEntry* e = entries_.elementAt(i);
            PDBRecord** h = handles_.elementAt(i);
            if (e->uses == 0 || !*h || (*h)->index() != key)
                continue;
            if (--e->uses == 0) {
                database_->releaseRecord(*h, false);
                *h = nullptr;
            }
            break;
        }
        // Only free slots at the end are dropped. Those in the middle stay for freeSlot to reuse,
        // so entries in use keep their index.
        uint32_t n = entries_.count();
        while (n > 0 && entries_.elementAt(n - 1)->uses == 0)
            --n;
        entries_.truncate(n);
        handles_.truncate(n);
        return;
    }
    if (key == 0 || key > entries_.count())
        return;
    uint32_t slot = key - 1u;
    CacheEntry* e = entries_.elementAt(slot);
    PDBRecord** h = handles_.elementAt(slot);
    // A slot without uses passes through unchanged, yet the trimming below still runs.
    // decodeRecord relies on this to discard a slot it never filled.
    if (e->uses > 0 && --e->uses == 0 && *h) {
        temporary_->releaseRecord(*h, false);
        *h = nullptr;
    }
    // Trailing free slots give their temporary records back.
    uint32_t n = entries_.count();
    // With uses 1, 0, 2, 0, 0 the slots 4 and 3 go and slot 1 stays. Deleting from the end leaves
    // the indexes of the remaining temporary records as they are.
    while (n > 0 && entries_.elementAt(n - 1)->uses == 0) {
        --n;
        if (PDBRecord* held = *handles_.elementAt(n)) {
            temporary_->releaseRecord(held, false);
            *handles_.elementAt(n) = nullptr;
        }
        temporary_->deleteRecord(uint16_t(n));
    }
    entries_.truncate(n);
    handles_.truncate(n);
}

// Length of the text in positions, worked out once and then kept. When the last record cannot be
// read, the start of that record is returned as an estimate and not kept, so a later call tries
// again.
uint32_t Book::textLength()
{
    if (textLengthKnown_ || !database_)
        return textLength_;
    if (textRecordCount_ == 0) {
        textLength_ = 0;
        textLengthKnown_ = true;
        return 0;
    }
    if (headerType_ == BOOK_TYPE_PALMDOC_TEXT) {
        // Record lengths cannot be summed for this compression, so 0 is returned without being
        // marked as known.
        if (compression_ == COMPRESSION_HUFF_CDIC)
            return 0;
        uint64_t sum = 0;
        for (uint32_t r = 1; r <= textRecordCount_; ++r) {
            uint32_t l = 0;
            if (!recordLength(uint16_t(r), l))
                break;
            sum += l;
        }
        // (Record lengths are already halved when positions count narrow
        // output.)
        if (bookCodePage_ == foundation::CODE_PAGE_UTF16 && positionScale() == 1)
            sum /= 2;
        // A sum beyond 32 bits is held at the largest value and does not wrap to a small one.
        textLength_ = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sum);
        textLengthKnown_ = true;
        return textLength_;
    }
    // Counts the records before the last as full: ten records of 4096 bytes put the last at 36864,
    // or at 18432 with a scale of 2.
    const uint32_t lastStart = recordSize_ / positionScale() * (textRecordCount_ - 1u);
    if (compression_ == COMPRESSION_NONE && !decodedMode()) {
        uint32_t size = 0;
        if (!database_->recordSize(textRecordCount_, &size))
            return lastStart;
        textLength_ = lastStart + size;
        textLengthKnown_ = true;
        return textLength_;
    }
    TextBlock block;
    // Reading the last record sets the text length as a side effect for header versions below 3.
    // The block itself is not wanted and is released at once.
    if (!readBlock(lastStart, block, 0))
        return lastStart;
    releaseBlock(block.key);
    return textLength_;
}

// Loads whichever of the two tables the book has and that is not loaded yet. A table the book does
// not have counts as done, so the call can succeed without a DATP table.
bool Book::ensureHuffTables()
{
    if ((huffLoaded_ || huffCount_ == 0) && (datpLoaded_ || datpRecord_ == NO_RECORD))
        return true;
    // The message is shown only for a file-backed database, and it is hidden again whether or not
    // the loading succeeds.
    const bool busy = callback_ && database_ && database_->isFileBacked();
    if (busy)
        callback_->showBusyMessage(BUSY_TEXT_LOADING_TABLES);
    bool ok = loadHuffTables();
    if (busy)
        callback_->hideBusyMessage();
    return ok;
}

// Loads the Huffman tables and the DATP table one after the other, each with its own flag. If the
// second fails, the first stays loaded and the next call retries only the missing one.
bool Book::loadHuffTables()
{
    if (!database_)
        return false;
    if (!huffLoaded_ && huffCount_ != 0) {
        if (huffRecord_ == NO_RECORD || uint32_t(huffRecord_) + huffCount_ > database_->recordCount())
            return false;
        std::vector<std::span<const uint8_t>> records(huffCount_);
        bool ok = true;
        // Mapped records are used where they lie and need no handles. Otherwise the records are
        // fetched and stay held until releaseTables, because the spans given to the decoder point
        // into them.
        if (database_->isMapped()) {
            for (uint32_t i = 0; i < huffCount_ && ok; ++i) {
                uint32_t size = 0;
                const uint8_t* p = database_->recordPointer(uint16_t(huffRecord_ + i), &size);
                ok = p != nullptr;
                records[i] = std::span<const uint8_t>(p, size);
            }
        } else {
            huffHandles_.assign(huffCount_, nullptr);
            ok = database_->getRecords(huffRecord_, huffCount_, false, huffHandles_.data());
            // Without the handles there is nothing to give back, so the list is emptied before
            // releaseTables goes through it.
            if (!ok)
                huffHandles_.clear();
            for (uint32_t i = 0; i < huffHandles_.size(); ++i)
                records[i] = std::span<const uint8_t>(huffHandles_[i]->data(), huffHandles_[i]->size());
        }
        if (!ok || !huff_.load(records)) {
            releaseTables();
            return false;
        }
        huffLoaded_ = true;
    }
    if (!datpLoaded_ && datpRecord_ != NO_RECORD) {
        // The first record tells how many records the table spans; the others follow it directly.
        PDBRecord* first = database_->lockRecord(datpRecord_);
        uint32_t k = 0;
        if (!first || !DatpTable::recordCount({first->data(), first->size()}, k)) {
            if (first)
                database_->releaseRecord(first, false);
            return false;
        }
        datpHandles_.push_back(first);
        std::vector<std::span<const uint8_t>> records{{first->data(), first->size()}};
        for (uint32_t g = 1; g < k; ++g) {
            PDBRecord* r = uint32_t(datpRecord_) + g <= 0xFFFF ? database_->lockRecord(uint16_t(datpRecord_ + g))
                                                                 : nullptr;
            // Stopping early leaves fewer records than announced. The check after the loop then
            // fails without loading, and the records already locked are released on the common
            // path.
            if (!r)
                break;
            datpHandles_.push_back(r);
            records.emplace_back(r->data(), r->size());
        }
        bool ok = records.size() >= k && datp_.load(records);
        // The table is copied out; the records are not needed beyond here.
        for (auto it = datpHandles_.rbegin(); it != datpHandles_.rend(); ++it)
            database_->releaseRecord(*it, false);
        datpHandles_.clear();
        if (!ok)
            return false;
        datpLoaded_ = true;
    }
    return true;
}

// Takes and returns stored bytes, which decodeRecord scales to and from positions. Without a
// loaded table nothing can be located, and the read fails.
bool Book::datpLocate(uint32_t position, uint32_t& record, uint32_t& start, uint32_t& length) const
{
    return datpLoaded_ && datp_.locate(position, record, start, length);
}

// Returns to the state before loading. The decoder is reset before the records its spans point
// into are released, and with both flags cleared the next ensureHuffTables loads again.
void Book::releaseTables()
{
    huff_.reset();
    datp_.reset();
    if (database_) {
        for (auto it = huffHandles_.rbegin(); it != huffHandles_.rend(); ++it)
            database_->releaseRecord(*it, false);
        for (auto it = datpHandles_.rbegin(); it != datpHandles_.rend(); ++it)
            database_->releaseRecord(*it, false);
    }
    huffHandles_.clear();
    datpHandles_.clear();
    huffLoaded_ = false;
    datpLoaded_ = false;
}

} // namespace engine
