// The first version, kept as the reference of the differential tests (with
// one mend: a token after a discarded tag or a comment starts after it).
// The token source of mark-up documents: turns the lexical tokens of the
// input stream into end, text, tag and blank tokens, keeps the stack of open
// elements, closes elements implicitly by the tag table, drops tags that may
// not stand where they are, seeks, and saves its state as a small blob.
#pragma once

#include "reader/engine/tests/support/ReferenceMarkupInputStream.h"
#include "reader/engine/markup/TokenSource.h"

#include <cstdint>
#include <vector>

namespace engine::testing {

class ReferenceMarkupParser final : public TokenSource {
public:
    // Deeper start tags are dropped, so a stored stack stays small.
    static constexpr uint32_t MAX_DEPTH = 256;

    ReferenceMarkupParser();
    ~ReferenceMarkupParser() override;

    uint16_t currentTag(uint8_t& isEnd, uint8_t& selfClosing) override;
    int32_t attributeCount() override;
    const MarkupAttribute* attribute(int32_t index) override;
    bool seek(uint32_t position, bool resync) override;
    void setPosition(uint32_t position) override;
    void attach(DocumentSource* document, uint32_t section) override;
    void releaseToken() override;
    int nextToken() override;
    int tokenKind() override { return kind_; }
    const foundation::ByteString& tokenText() override { return text_; }
    bool tokenPosition(uint32_t& position) override;
    DocumentSource* document() override { return stream_.document(); }
    bool saveState(foundation::ByteStream& stream) override;
    bool restoreState(foundation::ByteStream& stream) override;

    void setForbidNestedTables(bool on) { forbidNestedTables_ = on; }
    void setTablesRequireInline(bool on) { tablesRequireInline_ = on; }
    bool tablesRequireInline() const { return tablesRequireInline_; }

    // The open elements, bottom first.
    const std::vector<uint8_t>& openElements() const { return open_; }
    // True when the current tag token was made up to close an element.
    bool isSynthesized() const { return synthesized_; }

private:
    struct RawTag {
        uint16_t id = 0;
        uint8_t isEnd = 0;
        uint8_t selfClosing = 0;
    };
    enum Placement { PLACE_DROP, PLACE_KEEP, PLACE_QUEUED };

    int rawToken(RawTag& tag);
    Placement place(RawTag& tag, uint32_t position);
    bool allowedInTop(uint8_t category) const;
    bool scriptOnTop() const;
    int deliverPlaced(const RawTag& tag);
    void resetState();

    ReferenceMarkupInputStream stream_;
    std::vector<uint8_t> open_;
    std::vector<uint8_t> queue_;
    size_t queueRead_ = 0;
    uint32_t queuePosition_ = 0;
    bool pending_ = false;
    RawTag pendingTag_;
    std::vector<MarkupAttribute> pendingAttributes_;

    int kind_ = TOKEN_END;
    RawTag tag_;
    bool synthesized_ = false;
    uint32_t tokenStart_ = 0;
    foundation::ByteString text_;
    std::vector<MarkupAttribute> attributes_;
    uint8_t resumeMode_ = 0; // 0 normal, 1 end-tag name follows, 5 raw text follows
    bool forbidNestedTables_ = true;
    bool tablesRequireInline_ = true;
};

} // namespace engine::testing
