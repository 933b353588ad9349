// The first version, kept as the reference of the differential tests.
// The chunk cache and the table runner. A chunk stays cached while a token
// text shares its bytes; the source's block is given back only when no view
// of it is left, so texts handed to callers never dangle while the source
// lives.
#include "reader/engine/tests/support/ReferenceMarkupInputStream.h"

#include "reader/engine/markup/CharacterReference.h"
#include "reader/engine/markup/TagTable.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace engine::testing {

// Reads a document section block by block and cuts it into tokens with a state table. scanToken()
// leaves the token's bytes in pieces_, one piece for each block touched, and lookupName() and
// collectText() read them from there, so they must be called before the next scan, resync or
// attach clears them. The place in the text is a cached chunk with an offset while current_ is
// set, and next_ otherwise. Chunks share their bytes with the pieces, and that sharing decides
// when a block may go back to the source.
ReferenceMarkupInputStream::ReferenceMarkupInputStream() : leadBytes_(-1) {}

ReferenceMarkupInputStream::~ReferenceMarkupInputStream() { releaseAll(); }

void ReferenceMarkupInputStream::attach(DocumentSource* document, uint32_t section)
{
    // Must come before document_ changes, so that the keys go back to the source that gave them.
    releaseAll();
    document_ = document;
    section_ = section;
    int32_t codePage = document ? document->codePage() : -1;
    leadBytes_.setCodePage(codePage);
    multiByte_ = false;
    // Worked out once, so that scanToken() can skip the lead byte lookup when no byte of the code
    // page starts a longer character.
    for (int b = 0; b < 256; ++b)
        multiByte_ |= leadBytes_.trailBytes(uint8_t(b)) != 0;
    setPosition(0);
}

uint32_t ReferenceMarkupInputStream::position() const
{
    if (current_ < 0)
        return next_;
    return chunks_[size_t(current_)].block.start + offset_;
}

void ReferenceMarkupInputStream::setPosition(uint32_t position)
{
    // Nothing is read here; the next nextChunk() finds or loads the block, and cached chunks stay.
    current_ = -1;
    offset_ = 0;
    next_ = position;
}

bool ReferenceMarkupInputStream::getChunk(uint32_t position)
{
    if (!document_)
        return false;
    int32_t freeSlot = -1;
    for (size_t i = 0; i < chunks_.size(); ++i) {
        const TextBlock& b = chunks_[i].block;
        if (!b.bytes) {
            if (freeSlot < 0)
                freeSlot = int32_t(i);
            continue;
        }
        // The difference is compared, not b.start + b.length, which could wrap. A chunk of 4096
        // bytes from 4096 holds position 5000 at offset 904.
        if (position >= b.start && position - b.start < b.length) {
            current_ = int32_t(i);
            offset_ = position - b.start;
            return true;
        }
    }
    TextBlock block;
    if (!document_->readBlock(position, block, section_))
        return false;
    // A block that does not hold the position it was asked for is unusable.
    if (!block.bytes || block.length == 0 || position < block.start || position - block.start >= block.length) {
        document_->releaseBlock(block.key);
        return false;
    }
    if (freeSlot < 0) {
        // Growing the vector may move the chunks, so a Chunk pointer or reference taken earlier is
        // no longer valid.
        chunks_.emplace_back();
        freeSlot = int32_t(chunks_.size() - 1);
    }
    Chunk& c = chunks_[size_t(freeSlot)];
    if (!c.wrap.attach(const_cast<uint8_t*>(block.bytes), block.length)) {
        document_->releaseBlock(block.key);
        return false;
    }
    c.block = block;
    current_ = freeSlot;
    offset_ = position - block.start;
    return true;
}

bool ReferenceMarkupInputStream::nextChunk()
{
    if (!getChunk(next_))
        return false;
    const TextBlock& b = chunks_[size_t(current_)].block;
    // While a chunk is current, next_ is its end; leaving the chunk then needs only current_ = -1.
    next_ = b.start + b.length;
    return true;
}

bool ReferenceMarkupInputStream::fetchNext()
{
    // Nothing of the token so far lies in the chunks: let them go before the
    // next one comes, so a long skipped run holds one block at a time.
    if (pieces_.empty())
        releaseChunks();
    if (nextChunk())
        return true;
    // Without pieces there is nothing to join, and the chunks have already been released, so
    // another try would change nothing.
    if (pieces_.empty())
        return false;
    // The source may refuse a block while many are held: keep the token in
    // one owned copy, give back what nothing else shares, and try once more.
    if (!joinPieces())
        return false;
    releaseChunks();
    return nextChunk();
}

bool ReferenceMarkupInputStream::joinPieces()
{
    // Bytes are copied (never shared) so that the chunks can go.
    std::vector<uint8_t> bytes;
    flatten(bytes, 0, tokenLength());
    foundation::ByteString joined;
    if (!bytes.empty() && !joined.appendBytes(bytes.data(), uint32_t(bytes.size())))
        return false;
    // Dropping the old pieces ends their share in the chunks, which lets releaseChunks() give the
    // blocks back.
    pieces_.clear();
    pieces_.push_back(joined);
    return true;
}

// The chunk's own wrap is one reference; a second belongs to a piece or to a text handed out.
bool ReferenceMarkupInputStream::chunkShared(const Chunk& c) const { return c.wrap.buffer() && c.wrap.buffer()->refCount > 1; }

void ReferenceMarkupInputStream::releaseChunk(Chunk& c)
{
    // Saved first, because clearing the block wipes the key; the wrap lets go of the bytes before
    // the source gets them back.
    uint16_t key = c.block.key;
    c.wrap.release();
    c.block = TextBlock{};
    if (document_)
        document_->releaseBlock(key);
}

void ReferenceMarkupInputStream::releaseChunks()
{
    for (size_t i = 0; i < chunks_.size(); ++i) {
        Chunk& c = chunks_[i];
        if (!c.block.bytes || int32_t(i) == current_ || chunkShared(c))
            continue;
        releaseChunk(c);
    }
    // Only empty slots at the end are removed: current_ is an index, so a slot in the middle must
    // keep its place and waits for reuse.
    while (!chunks_.empty() && !chunks_.back().block.bytes && int32_t(chunks_.size() - 1) != current_)
        chunks_.pop_back();
}

void ReferenceMarkupInputStream::releaseAll()
{
    // A block that a token text still views is left with the source (it is
    // freed when the source closes) rather than pulled from under the text.
    pieces_.clear();
    for (Chunk& c : chunks_)
        if (c.block.bytes && !chunkShared(c))
            releaseChunk(c);
    chunks_.clear();
    current_ = -1;
    offset_ = 0;
}

// Runs the table from state 0 until a move ends the token. SCAN_END means no byte was left to
// read, SCAN_NO_ACTION that the token ended in a state without an action. With keepText false no
// pieces are kept, so blocks can be released as the scan passes them.
int ReferenceMarkupInputStream::scanToken(const ScanTable& table, int8_t& action, bool keepText)
{
    action = ACT_NONE;
    pieces_.clear();
    if (current_ < 0 && !nextChunk())
        return SCAN_END;
    uint8_t state = 0;
    uint32_t trail = 0;
    uint32_t from = offset_;
    // Kept apart from pieces_, which stays empty without keepText: it tells a token cut off by the
    // end of the text from no token at all.
    bool consumed = false;
    for (;;) {
        Chunk* c = &chunks_[size_t(current_)];
        if (offset_ >= c->block.length) {
            if (offset_ > from) {
                consumed = true;
                if (keepText) {
                    pieces_.emplace_back();
                    pieces_.back().assignSubstring(c->wrap, from, offset_ - from);
                }
            }
            // The chunk just read must not be current when fetchNext() runs, or it could not be
            // released.
            current_ = -1;
            if (!fetchNext()) {
                if (!consumed)
                    return SCAN_END;
                action = table.endAction(state);
                return action < 0 ? SCAN_NO_ACTION : SCAN_TOKEN;
            }
            // fetchNext() may have moved or reused the chunks, so the pointer is taken again.
            c = &chunks_[size_t(current_)];
            from = offset_;
        }
        const uint8_t* bytes = c->block.bytes;
        uint32_t n = c->block.length;
        int8_t ended = 0; // 1 before the byte, 2 with it
        int8_t act = ACT_NONE;
        // A row has one move for each byte class and, in its last column, the action for a token
        // that ends before the byte.
        const uint32_t stride = table.classCount + 1u;
        const int8_t* row = table.rows + state * stride;
        uint32_t off = offset_; // kept in a register over the byte loop
        while (off < n) {
            uint8_t b = bytes[off];
            uint8_t t = 0;
            if (multiByte_) {
                // Trail bytes pass without a table lookup, as their values may equal '<' or a
                // quote. trail outlives the chunk, so a character split over two blocks is still
                // skipped whole.
                if (trail) {
                    --trail;
                    ++off;
                    continue;
                }
                // A multi-byte character moves as one byte 0x80.
                t = uint8_t(leadBytes_.trailBytes(b));
                if (t)
                    b = 0x80;
            }
            int8_t mv = row[table.classOf[b]];
            if (mv >= 0) {
                state = uint8_t(mv);
                row = table.rows + state * stride;
                trail = t;
                ++off;
                continue;
            }
            // A multi-byte character can only end a token before itself: taking its lead byte
            // along would leave the trail bytes to start the next token.
            if (mv == MOVE_NONE || t) {
                ended = 1;
                act = row[stride - 1];
            } else {
                ended = 2;
                ++off;
                act = actionOfMove(mv);
            }
            break;
        }
        offset_ = off;
        // The chunk ran out in mid-token; the top of the loop stores its part and fetches the next
        // one.
        if (!ended)
            continue;
        if (offset_ > from && keepText) {
            pieces_.emplace_back();
            pieces_.back().assignSubstring(c->wrap, from, offset_ - from);
        }
        // Keeps offset_ inside the current chunk, as resync() reads the byte there unchecked.
        // position() stays the same, because next_ is this chunk's end.
        if (offset_ >= n)
            current_ = -1;
        action = act;
        return act < 0 ? SCAN_NO_ACTION : SCAN_TOKEN;
    }
}

uint32_t ReferenceMarkupInputStream::tokenLength() const
{
    uint32_t n = 0;
    for (const auto& p : pieces_)
        n += p.length();
    return n;
}

// Copies bytes from to end of the token, counted across the pieces; from must not exceed end. With
// pieces of 5 and 4 bytes, 3 to 7 takes the last two of the first and the first two of the second.
void ReferenceMarkupInputStream::flatten(std::vector<uint8_t>& out, uint32_t from, uint32_t end) const
{
    out.clear();
    out.reserve(end - from);
    uint32_t at = 0;
    for (const auto& p : pieces_) {
        uint32_t len = p.length();
        uint32_t lo = std::max(at, from), hi = std::min(at + len, end);
        if (lo < hi)
            out.insert(out.end(), p.data() + (lo - at), p.data() + (hi - at));
        at += len;
    }
}

uint16_t ReferenceMarkupInputStream::lookupName() const
{
    if (pieces_.size() == 1)
        return lookupTagName(pieces_[0].view());
    // A name split over blocks is put together here; one in a single piece is looked up without a
    // copy.
    char name[32];
    uint32_t n = 0;
    for (const auto& p : pieces_) {
        if (n + p.length() > sizeof(name))
            return 0; // longer than any name of the table
        std::memcpy(name + n, p.data(), p.length());
        n += p.length();
    }
    return lookupTagName(std::string_view(name, n));
}

// Gives the token's text less dropTail bytes, with a quote taken off each end and references
// decoded if asked. False means only that copying bytes into out failed; an empty text is a
// success.
bool ReferenceMarkupInputStream::collectText(foundation::ByteString& out, bool decodeReferences, bool unquote, uint32_t dropTail)
{
    uint32_t total = tokenLength();
    uint32_t from = 0, end = dropTail < total ? total - dropTail : 0;
    auto byteAt = [this](uint32_t i) {
        for (const auto& p : pieces_) {
            if (i < p.length())
                return p.data()[i];
            i -= p.length();
        }
        return uint8_t(0);
    };
    if (unquote) {
        // The end goes first, so a lone quote is removed once and from cannot pass end. For "ab">
        // with dropTail 1, end goes from 5 to 4 and then 3, from becomes 1, and ab is left.
        if (end > from && (byteAt(end - 1) == '"' || byteAt(end - 1) == '\''))
            --end;
        if (end > from && (byteAt(from) == '"' || byteAt(from) == '\''))
            ++from;
    }
    out.release();
    if (end <= from)
        return true;
    bool mayHoldReference = false;
    // Looks for '&' first, so that text without one needs no copy. A hit may still be a trail
    // byte, which the loop below sorts out.
    if (decodeReferences && end - from > 2) {
        uint32_t at = 0;
        for (const auto& p : pieces_) {
            uint32_t lo = std::max(at, from), hi = std::min(at + p.length(), end);
            if (lo < hi && std::memchr(p.data() + (lo - at), '&', hi - lo))
                mayHoldReference = true;
            at += p.length();
        }
    }
    if (mayHoldReference) {
        std::vector<uint8_t> text;
        flatten(text, from, end);
        std::vector<uint8_t> decoded;
        bool changed = false;
        // Everything before copied is already in decoded. If the reference in a&lt;b decodes to
        // '<', a and '<' are appended, copied becomes 5 and the tail adds b.
        size_t copied = 0;
        for (size_t i = 0; i < text.size();) {
            uint8_t t = uint8_t(leadBytes_.trailBytes(text[i]));
            if (t) {
                i += 1 + t;
                continue;
            }
            if (text[i] != '&') {
                ++i;
                continue;
            }
            size_t len = referenceLength(text.data() + i, text.size() - i);
            uint8_t bytes[REFERENCE_BYTES];
            uint8_t count = 0;
            if (decodeReference(text.data() + i, len, bytes, count, utf8()) == ReferenceResult::Undecodable) {
                // Left as written: copied stays behind, so these bytes go out with the next
                // stretch.
                i += len;
                continue;
            }
            decoded.insert(decoded.end(), text.begin() + long(copied), text.begin() + long(i));
            decoded.insert(decoded.end(), bytes, bytes + count);
            i += len;
            copied = i;
            changed = true;
        }
        if (changed) {
            decoded.insert(decoded.end(), text.begin() + long(std::min(copied, text.size())), text.end());
            // References may decode to no bytes at all; out is already empty then.
            if (decoded.empty())
                return true;
            return out.appendBytes(decoded.data(), uint32_t(decoded.size()));
        }
    }
    uint32_t at = 0;
    for (const auto& p : pieces_) {
        uint32_t len = p.length();
        // The whole range lies in one piece, so out shares its bytes instead of copying them, and
        // the chunk stays held as long as out does.
        if (from >= at && end <= at + len) {
            out.assignSubstring(p, from - at, end - from);
            return true;
        }
        at += len;
    }
    // The range crosses pieces and no single one can be shared, so it is copied.
    std::vector<uint8_t> text;
    flatten(text, from, end);
    return out.appendBytes(text.data(), uint32_t(text.size()));
}

// Also true exactly at the end of a text that is not empty: there the byte before is looked up and
// the position put back. With 100 bytes, position 100 gives true and 101 false; position 0 of an
// empty text gives false.
bool ReferenceMarkupInputStream::hasText()
{
    if (current_ >= 0 || nextChunk())
        return true;
    const uint32_t at = position();
    if (at == 0)
        return false;
    setPosition(at - 1);
    const bool ending = nextChunk();
    setPosition(at);
    return ending;
}

// Moves from any position to one where a token can start, for positions that may lie inside a tag
// or a word. False means no block could be read at the position.
bool ReferenceMarkupInputStream::resync()
{
    pieces_.clear();
    if (current_ < 0 && !nextChunk())
        return false;
    {
        const Chunk& c = chunks_[size_t(current_)];
        // Already at a boundary: a tag starts here or one has just ended.
        if (c.block.bytes[offset_] == '<' || (offset_ > 0 && c.block.bytes[offset_ - 1] == '>'))
            return true;
    }
    bool haveBlank = false;
    uint32_t blank = 0;
    for (;;) {
        const Chunk& c = chunks_[size_t(current_)];
        for (uint32_t i = offset_; i < c.block.length; ++i) {
            uint8_t b = c.block.bytes[i];
            uint32_t pos = c.block.start + i;
            // '>' before any '<' means the position was inside a tag, so blanks seen on the way
            // were part of it and do not count.
            if (b == '>') {
                setPosition(pos + 1);
                return true;
            }
            if (b == '<') {
                // '<' first means it was in text: going to the first blank skips only the rest of
                // the cut word. In "lo wor<b>" the position becomes 2, not 6.
                setPosition(haveBlank ? blank : pos);
                return true;
            }
            if (!haveBlank && (b == ' ' || b == '\t' || b == '\r' || b == '\n')) {
                haveBlank = true;
                // A position in the text rather than an offset, so it holds after the chunk
                // changes.
                blank = pos;
            }
        }
        uint32_t endPos = c.block.start + c.block.length;
        current_ = -1;
        next_ = endPos;
        if (!nextChunk()) {
            // Neither bracket came before the end, so the position is the end of the text, even if
            // a blank was seen.
            setPosition(endPos);
            return true;
        }
    }
}

} // namespace engine::testing
