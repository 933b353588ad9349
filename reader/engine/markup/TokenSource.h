// The token stream over a document that the layout engine, the search and the
// head scan read: end, text, tag and blank tokens, with the current tag's
// attributes, seeking and a saved state blob.
#pragma once

#include "foundation/text/ByteString.h"

#include <cstdint>

namespace foundation {
class ByteStream;
}

namespace engine {

class DocumentSource;

enum TokenKind : int {
    TOKEN_END = 0,
    TOKEN_TEXT = 1,
    TOKEN_TAG = 2,
    TOKEN_BLANK = 3,
    TOKEN_NOTHING = 4, // nothing yet: call nextToken again
};

struct MarkupAttribute {
    uint16_t id = 0;
    foundation::ByteString value;
    uint8_t complete = 0;
};

class TokenSource {
public:
    virtual ~TokenSource();

    virtual uint16_t currentTag(uint8_t& isEnd, uint8_t& selfClosing) = 0;
    virtual int32_t attributeCount() = 0;
    virtual const MarkupAttribute* attribute(int32_t index) = 0;
    // Raw value of the first attribute with the id; false and empty when absent.
    virtual bool attributeText(uint16_t id, foundation::ByteString& out);
    // That value scanned by the attribute's kind.
    virtual bool attributeValue(uint16_t id, int32_t& value);
    virtual bool seek(uint32_t position, bool resync) = 0;
    virtual void setPosition(uint32_t position) = 0;
    virtual void attach(DocumentSource* document, uint32_t section) = 0;
    virtual int32_t codePage();
    virtual void releaseToken() = 0;
    virtual int nextToken() = 0;
    virtual int tokenKind() = 0;
    virtual const foundation::ByteString& tokenText() = 0;
    // Reads up to the end tag matching the current start tag; 0 when the text
    // ended first.
    virtual int skipElement();
    virtual bool tokenPosition(uint32_t& position) = 0;
    virtual DocumentSource* document() = 0;
    virtual bool saveState(foundation::ByteStream& stream) = 0;
    virtual bool restoreState(foundation::ByteStream& stream) = 0;
    // A number that moves whenever the state saveState would write changes
    // in more than its first word, the position the source resumes at,
    // which resumeAt receives: states between two moves need not be saved
    // whole. 0 from a source that cannot tell.
    virtual uint64_t stateVersion(uint32_t& resumeAt);
};

} // namespace engine
