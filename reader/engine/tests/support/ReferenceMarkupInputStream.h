// The first version, kept as the reference of the differential tests.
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
#include <vector>

namespace engine::testing {

class ReferenceMarkupInputStream {
public:
    enum ScanResult { SCAN_TOKEN = 0, SCAN_NO_ACTION = 1, SCAN_END = 2, SCAN_NO_MEMORY = 3 };

    ReferenceMarkupInputStream();
    ~ReferenceMarkupInputStream();
    ReferenceMarkupInputStream(const ReferenceMarkupInputStream&) = delete;
    ReferenceMarkupInputStream& operator=(const ReferenceMarkupInputStream&) = delete;

    // Releases every chunk of a previous document first.
    void attach(DocumentSource* document, uint32_t section);
    DocumentSource* document() const { return document_; }
    uint32_t section() const { return section_; }

    uint32_t position() const;
    void setPosition(uint32_t position);

    // One token by the table; the action is set for SCAN_TOKEN. Without
    // keepText the token's bytes are skipped and its text stays empty.
    int scanToken(const ScanTable& table, int8_t& action, bool keepText = true);

    // The current token's pieces.
    void clearPieces() { pieces_.clear(); }
    uint32_t tokenLength() const;
    // Element or attribute id of the token text (case folded); 0 when absent.
    uint16_t lookupName() const;
    // The token text as one string, less `dropTail` bytes at its end.
    bool collectText(foundation::ByteString& out, bool decodeReferences, bool unquote, uint32_t dropTail = 0);
    bool utf8() const { return leadBytes_.codePage() == 65001; }

    // Moves to a tag boundary; false when there is no text at the position.
    bool resync();
    // Whether the position lies in the text or right at its end (where a
    // state saved after the last token stands); its chunk is fetched.
    bool hasText();

    // Releases every cached chunk that no token text shares, but the current.
    void releaseChunks();
    // Releases every chunk (when the document goes away).
    void releaseAll();

private:
    struct Chunk {
        TextBlock block;
        foundation::ByteString wrap;
    };

    bool getChunk(uint32_t position);
    bool nextChunk();
    bool fetchNext();
    void releaseChunk(Chunk& c);
    bool chunkShared(const Chunk& c) const;
    bool joinPieces();
    void flatten(std::vector<uint8_t>& out, uint32_t from, uint32_t end) const;

    DocumentSource* document_ = nullptr;
    uint32_t section_ = 0;
    std::vector<Chunk> chunks_;
    int32_t current_ = -1;
    uint32_t offset_ = 0;
    uint32_t next_ = 0;
    std::vector<foundation::ByteString> pieces_;
    foundation::LeadByteTable leadBytes_;
    bool multiByte_ = false; // the code page has lead bytes
};

} // namespace engine::testing
