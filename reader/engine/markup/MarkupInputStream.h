// The input stream of the mark-up and plain-text token sources: fetches text
// blocks from the document into a chunk cache, runs a scanner table over them
// and keeps the current token as views of the chunks (copying only when a
// token spans blocks or references are decoded).
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/text/LeadByteTable.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/markup/MarkupScanner.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

class MarkupInputStream {
public:
    enum ScanResult { SCAN_TOKEN = 0, SCAN_NO_ACTION = 1, SCAN_END = 2, SCAN_NO_MEMORY = 3 };

    MarkupInputStream();
    ~MarkupInputStream();
    MarkupInputStream(const MarkupInputStream&) = delete;
    MarkupInputStream& operator=(const MarkupInputStream&) = delete;

    // Releases every chunk of a previous document first.
    void attach(DocumentSource* document, uint32_t section);
    DocumentSource* document() const { return document_; }
    uint32_t section() const { return section_; }

    uint32_t position() const { return current_ < 0 ? next_ : currentStart_ + offset_; }
    void setPosition(uint32_t position);

    // One token by the table; the action is set for SCAN_TOKEN. Without
    // keepText the token's bytes are skipped and its text stays empty.
    int scanToken(const ScanTable& table, int8_t& action, bool keepText = true);
    // Runs the table from `from` in the current chunk without moving: the
    // action of the token scanToken would give there, with its end, where
    // that token ends with an action inside the chunk and the page has no
    // lead bytes; ACT_NONE otherwise (scanToken must run).
    int8_t peekInChunk(const ScanTable& table, uint32_t from, uint32_t& end) const
    {
        if (current_ < 0 || multiByte_)
            return ACT_NONE;
        const uint8_t* bytes = currentBytes_;
        const uint32_t n = currentLength_;
        const int8_t* row = table.byByte;
        uint8_t state = 0;
        for (uint32_t off = from; off < n;) {
            int8_t mv = row[bytes[off]];
            if (mv >= 0) {
                // Runs of the state are crossed 16 bytes at a time.
                if (mv != int8_t(state)) {
                    state = uint8_t(mv);
                    row = table.byByte + state * ScanTable::BYTE_ROW;
                }
                off = skipRun(table.runs[state], bytes, off + 1, n);
                continue;
            }
            int8_t act = mv == MOVE_NONE ? row[256] : actionOfMove(mv);
            end = mv == MOVE_NONE ? off : off + 1;
            // Ending at the chunk's end moves to the next chunk: scanToken's.
            return act < 0 || end >= n ? int8_t(ACT_NONE) : act;
        }
        return ACT_NONE;
    }
    uint32_t offsetInChunk() const { return offset_; }
    // Whether the current chunk's bytes may be read directly (there is one
    // and the page has no lead bytes).
    bool canReadInChunk() const { return current_ >= 0 && !multiByte_; }
    const uint8_t* chunkBytes() const { return currentBytes_; }
    uint32_t chunkLength() const { return currentLength_; }
    uint32_t chunkStart() const { return currentStart_; }
    // Moves to an offset of the current chunk short of its last byte (whose
    // end scanToken takes), between tokens only.
    void moveInChunk(uint32_t offset) { offset_ = offset; }
    // Bytes [from, end) of the current chunk, as peekInChunk found them.
    std::string_view viewInChunk(uint32_t from, uint32_t end) const
    {
        return {reinterpret_cast<const char*>(currentBytes_) + from, end - from};
    }
    // Takes the current chunk's bytes up to `end` (from peekInChunk) as the
    // current token, one piece.
    void takeInChunk(uint32_t end)
    {
        clearPieces();
        if (end > offset_)
            addPiece(current_, offset_, end - offset_);
        offset_ = end;
    }
    // Takes them as the token and sets `text` to a view of them, leaving the
    // piece out (a piece of the current chunk keeps nothing in use).
    void takeTextInChunk(uint32_t end, foundation::ByteString& text)
    {
        clearPieces();
        text.assignSubstring(chunks_[size_t(current_)].wrap, offset_, end - offset_);
        offset_ = end;
    }
    // The same token as scanToken with its text kept, where peekInChunk
    // answers one; ACT_NONE (nothing moved) otherwise.
    int8_t scanInChunk(const ScanTable& table)
    {
        uint32_t end = 0;
        int8_t act = peekInChunk(table, offset_, end);
        if (act != ACT_NONE)
            takeInChunk(end);
        return act;
    }
    // The token text as a view when it is one piece, else as collectText.
    bool viewText(foundation::ByteString& out)
    {
        if (pieces_.size() == 1)
            return out.assignSubstring(pieceOwner(pieces_[0]), pieces_[0].offset, pieces_[0].length);
        return collectText(out, false, false);
    }

    // The current token's pieces.
    void clearPieces()
    {
        pieces_.clear();
        if (joined_.buffer())
            joined_.release();
    }
    uint32_t tokenLength() const;
    // The token's bytes when they lie in one piece, else null.
    const uint8_t* singlePiece(uint32_t& length) const
    {
        if (pieces_.size() != 1)
            return nullptr;
        length = pieces_[0].length;
        return pieceData(pieces_[0]);
    }
    // Element or attribute id of the token text (case folded); 0 when absent.
    uint16_t lookupName() const;
    // The token text as one string, less `dropTail` bytes at its end.
    bool collectText(foundation::ByteString& out, bool decodeReferences, bool unquote, uint32_t dropTail = 0);
    // The document's text is in code page 65001.
    bool utf8() const { return leadBytes_.codePage() == 65001; }

    // Moves to a tag boundary; false when there is no text at the position.
    bool resync();
    // Whether the position lies in the text or right at its end (where a
    // state saved after the last token stands); its chunk is fetched.
    bool hasText();

    // Releases every cached chunk that no token text shares, but the current.
    void releaseChunks()
    {
        // The common case between tokens: only the current chunk is held.
        if (heldChunks_ != 1 || current_ < 0)
            releaseOtherChunks();
    }
    // Releases every chunk (when the document goes away).
    void releaseAll();

private:
    struct Chunk {
        TextBlock block;
        foundation::ByteString wrap;
    };

    // The chunk in use; its block's bytes are kept at hand for the scanners.
    void setCurrent(int32_t index)
    {
        current_ = index;
        if (index >= 0) {
            const TextBlock& b = chunks_[size_t(index)].block;
            currentBytes_ = b.bytes;
            currentLength_ = b.length;
            currentStart_ = b.start;
        }
    }
    void releaseOtherChunks();
    bool getChunk(uint32_t position);
    bool nextChunk();
    bool fetchNext();
    void releaseChunk(Chunk& c);
    // A piece of the current token: bytes of a chunk (or of joined_, chunk
    // -1). Pieces are plain views; a chunk they lie in is kept as in use.
    struct Piece {
        int32_t chunk;
        uint32_t offset;
        uint32_t length;
    };
    const uint8_t* pieceData(const Piece& p) const
    {
        return (p.chunk < 0 ? joined_.data() : chunks_[size_t(p.chunk)].block.bytes) + p.offset;
    }
    const foundation::ByteString& pieceOwner(const Piece& p) const
    {
        return p.chunk < 0 ? joined_ : chunks_[size_t(p.chunk)].wrap;
    }
    void addPiece(int32_t chunk, uint32_t offset, uint32_t length) { pieces_.push_back({chunk, offset, length}); }
    bool chunkInUse(size_t index) const;
    bool joinPieces();
    void flatten(std::vector<uint8_t>& out, uint32_t from, uint32_t end) const;

    DocumentSource* document_ = nullptr;
    uint32_t section_ = 0;
    std::vector<Chunk> chunks_;
    uint32_t heldChunks_ = 0; // chunks with a block
    int32_t current_ = -1;
    const uint8_t* currentBytes_ = nullptr; // of the current chunk's block
    uint32_t currentLength_ = 0;
    uint32_t currentStart_ = 0;
    uint32_t offset_ = 0;
    uint32_t next_ = 0;
    std::vector<Piece> pieces_;
    foundation::ByteString joined_;
    foundation::LeadByteTable leadBytes_;
    bool multiByte_ = false; // the code page has lead bytes
};

} // namespace engine
