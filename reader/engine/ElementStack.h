// The open elements of the layout engine with their tag, text position and
// attributes already scanned, kept as frames of words that can be walked from
// either end and saved as a blob inside page records.
//
// Frame: [header; position; attribute words...; header]. Header =
// (text attributes << 24) | (frame words << 16) | tag id. A text attribute is
// one word id | (string index << 16); any other two words id | 0xFFFF0000 and
// its scanned value. Each frame also carries the element style computed for
// it; a restored blob has its styles rebuilt from the bottom frame up.
#pragma once

#include "foundation/text/ByteString.h"
#include "reader/engine/Style.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/ViewSettings.h"

#include <cstdint>
#include <vector>

namespace foundation {
class ByteStream;
}

namespace engine {

class ElementStack {
public:
    static constexpr uint32_t MAX_FRAME_WORDS = 255;

    // For the current tag token of the source: an end tag pops, a start tag
    // pushes a frame with the attributes that fit, a self-closing tag does
    // nothing. False when nothing could be pushed for a start tag. The new
    // frame's style is a copy of the given one.
    bool push(TokenSource& source, const ElementStyle& style = ElementStyle());
    void pop();
    void clear();
    void copyFrom(const ElementStack& other);
    void takeFrom(ElementStack& other);
    // The same frames, strings and styles.
    bool sameAs(const ElementStack& other) const;

    uint32_t depth() const { return depth_; }
    // Frames are named by the word index of their leading header; -1 = none.
    int32_t topFrame() const;
    int32_t previousFrame(int32_t frame) const;
    bool nextFrame(int32_t& frame) const;
    int32_t nthFrameFromTop(uint32_t n) const;
    // The style of the frame n levels below the top (0 = top); null past the
    // bottom.
    ElementStyle* styleAt(uint32_t n);

    uint16_t tagIdAt(int32_t frame) const;
    uint32_t positionAt(int32_t frame) const;
    uint32_t attributeCountAt(int32_t frame) const;
    // Slots are word indexes inside the frame; the first is 2, -1 = none.
    int32_t firstAttributeSlot(int32_t frame) const;
    uint16_t attributeIdAt(int32_t frame, int32_t slot) const;
    int32_t nextAttributeSlot(int32_t frame, int32_t slot) const;
    bool findScannedValue(int32_t frame, uint16_t id, int32_t& value) const;
    bool findText(int32_t frame, uint16_t id, foundation::ByteString& out) const;
    bool textAt(int32_t frame, int32_t slot, foundation::ByteString& out) const;
    bool scannedAt(int32_t frame, int32_t slot, int32_t& value) const;

    bool save(foundation::ByteStream& stream) const;
    // Validates the blob: the frames must cover the words exactly, ids must
    // be tags, string indexes in range. On failure the stack is unchanged.
    // The styles are computed again from the settings' base style upwards.
    bool restore(foundation::ByteStream& stream, const ViewSettings& settings = ViewSettings());

    const std::vector<uint32_t>& words() const { return words_; }

private:
    uint32_t frameLength(int32_t frame) const { return (words_[size_t(frame)] >> 16) & 0xFF; }

    std::vector<uint32_t> words_;
    std::vector<foundation::ByteString> strings_;
    std::vector<ElementStyle> styles_; // one per frame, bottom first
    uint32_t depth_ = 0;
};

// A token source that answers one stored frame as its current start tag, so
// that style computation can run on a frame.
class FrameTokenSource final : public TokenSource {
public:
    FrameTokenSource(const ElementStack& stack, int32_t frame);

    uint16_t currentTag(uint8_t& isEnd, uint8_t& selfClosing) override;
    int32_t attributeCount() override;
    const MarkupAttribute* attribute(int32_t index) override;
    bool attributeText(uint16_t id, foundation::ByteString& out) override;
    bool attributeValue(uint16_t id, int32_t& value) override;
    bool seek(uint32_t, bool) override { return false; }
    void setPosition(uint32_t) override {}
    void attach(DocumentSource*, uint32_t) override {}
    int32_t codePage() override { return 0; }
    void releaseToken() override {}
    int nextToken() override { return TOKEN_END; }
    int tokenKind() override { return TOKEN_TAG; }
    const foundation::ByteString& tokenText() override { return empty_; }
    int skipElement() override { return 0; }
    bool tokenPosition(uint32_t& position) override;
    DocumentSource* document() override { return nullptr; }
    bool saveState(foundation::ByteStream&) override { return false; }
    bool restoreState(foundation::ByteStream&) override { return false; }

private:
    const ElementStack& stack_;
    int32_t frame_;
    MarkupAttribute current_;
    foundation::ByteString empty_;
};

} // namespace engine
