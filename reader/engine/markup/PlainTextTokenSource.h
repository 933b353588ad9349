// The token source of plain text: wraps the text in HTML and BODY, turns
// words, runs of blanks (with tabs expanded to columns of 8) and line ends
// into the token kinds of the mark-up parser, every line end being a BR.
#pragma once

#include "reader/engine/markup/MarkupInputStream.h"
#include "reader/engine/markup/TokenSource.h"

#include <cstdint>

namespace engine {

class PlainTextTokenSource final : public TokenSource {
public:
    PlainTextTokenSource();
    ~PlainTextTokenSource() override;

    uint16_t currentTag(uint8_t& isEnd, uint8_t& selfClosing) override;
    int32_t attributeCount() override { return 0; }
    const MarkupAttribute* attribute(int32_t) override { return nullptr; }
    bool seek(uint32_t position, bool resync) override;
    void setPosition(uint32_t position) override { stream_.setPosition(position); }
    void attach(DocumentSource* document, uint32_t section) override;
    void releaseToken() override { stream_.releaseChunks(); }
    int nextToken() override;
    int tokenKind() override { return kind_; }
    const foundation::ByteString& tokenText() override { return text_; }
    bool tokenPosition(uint32_t& position) override;
    DocumentSource* document() override { return stream_.document(); }
    bool saveState(foundation::ByteStream& stream) override;
    bool restoreState(foundation::ByteStream& stream) override;

    uint32_t column() const { return column_; }

private:
    int scanContent();
    int tag(uint16_t id, uint8_t isEnd, uint8_t selfClosing);

    MarkupInputStream stream_;
    uint32_t state_ = 0;
    uint32_t column_ = 0;
    int kind_ = TOKEN_END;
    uint16_t tagId_ = 0;
    uint8_t tagEnd_ = 0;
    uint8_t tagSelfClosing_ = 0;
    uint32_t tokenStart_ = 0;
    foundation::ByteString text_;
};

} // namespace engine
