// The token source of mark-up documents: turns the lexical tokens of the
// input stream into end, text, tag and blank tokens, keeps the stack of open
// elements, closes elements implicitly by the tag table, drops tags that may
// not stand where they are, seeks, and saves its state as a small blob.
#pragma once

#include "reader/engine/markup/CharacterReference.h"
#include "reader/engine/markup/MarkupInputStream.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/markup/TokenSource.h"

#include <cstdint>
#include <vector>

namespace engine {

// What a search may pass over in content while no match is under way.
struct ContentSkip {
    const bool* pass = nullptr;   // text bytes that cannot start a match
    const bool* starts = nullptr; // bytes that may start one
    ScanRun stops{};              // the bytes not in pass, when few
    // The pattern as compared, and each byte as compared with it (folded
    // when folding).
    const uint8_t* pattern = nullptr;
    uint32_t length = 0;
    uint8_t compared[256] = {};
    // Bytes from here up are not compared one by one (UTF-8 text folded by
    // characters): a candidate meeting one is left to the matcher.
    uint32_t undecidedFrom = 0x100;
    // Elements whose content the search never reads.
    bool (*hidden)(uint16_t id) = nullptr;
};

class MarkupParser final : public TokenSource {
public:
    // Deeper start tags are dropped, so a stored stack stays small.
    static constexpr uint32_t MAX_DEPTH = 256;

    MarkupParser();
    ~MarkupParser() override;

    uint16_t currentTag(uint8_t& isEnd, uint8_t& selfClosing) override;
    int32_t attributeCount() override;
    const MarkupAttribute* attribute(int32_t index) override;
    bool seek(uint32_t position, bool resync) override;
    void setPosition(uint32_t position) override;
    void attach(DocumentSource* document, uint32_t section) override;
    void releaseToken() override
    {
        if (kind_ != TOKEN_TAG)
            attributes_.clear();
        stream_.releaseChunks();
    }
    int nextToken() override;
    // Moves over what the search would read as tokens that cannot start a
    // match, within the current chunk, where no raw text or queued tag
    // waits: text bytes in pass; a candidate whose plain text after it
    // already differs from the pattern; references whose bytes cannot start
    // it; tags that only open or close elements the search reads, placed as
    // the tokens would place them. Answers how many tags and references it
    // passed, which count as tokens for the progress.
    uint32_t skipContent(const ContentSkip& skip);
    int tokenKind() override { return kind_; }
    const foundation::ByteString& tokenText() override { return text_; }
    bool tokenPosition(uint32_t& position) override
    {
        position = positionOfToken();
        return true;
    }
    DocumentSource* document() override { return stream_.document(); }
    bool saveState(foundation::ByteStream& stream) override;
    bool restoreState(foundation::ByteStream& stream) override;
    uint64_t stateVersion(uint32_t& resumeAt) override
    {
        resumeAt = resumePosition();
        return stateVersion_;
    }
    // tokenPosition of the token just read, given what stateVersion answered
    // before it was read: a word or blank taken within a chunk moves no
    // version and begins where the parser was to resume.
    uint32_t tokenPositionSince(uint64_t version, uint32_t resumeAt) const
    {
        return version == stateVersion_ ? resumeAt : positionOfToken();
    }

    void setForbidNestedTables(bool on) { forbidNestedTables_ = on; }
    // With nested tables allowed, a table start tag is still dropped when
    // this many tables are open: a cell is composed twice for each table
    // around it, so the cost of deeper tables doubles with each level.
    void setNestedTableLimit(uint32_t tables) { nestedTableLimit_ = tables; }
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

    // scanned: an action already scanned in content, or ACT_NONE.
    int rawToken(RawTag& tag, int8_t scanned);
    int referenceToken();
    bool quickTag(RawTag& tag, bool isEnd);
    Placement place(RawTag& tag, uint32_t position);
    bool allowedInTop(uint8_t category) const;
    // Ends of one skipped item at a chunk offset; `at` itself when it may
    // not be passed over.
    uint32_t shownTagEnd(const ContentSkip& skip, uint32_t at);
    uint32_t referenceEnd(const ContentSkip& skip, uint32_t at);
    uint32_t mismatchEnd(const ContentSkip& skip, uint32_t at) const;
    bool scriptOnTop() const { return !open_.empty() && open_.back() == TAG_SCRIPT; }
    int deliverPlaced(const RawTag& tag);
    void resetState();
    // Where the token just read begins: a queued or synthesized tag at the
    // queue's position.
    uint32_t positionOfToken() const
    {
        return (queueRead_ < queue_.size() || pending_ || synthesized_) ? queuePosition_ : tokenStart_;
    }
    // The first word of a saved state. Asked before every token the layout
    // reads: between words it is where the stream stands.
    uint32_t resumePosition() const
    {
        if (resumeMode_ == 0 && queueRead_ >= queue_.size() && !pending_)
            return stream_.position();
        return fullResumePosition();
    }
    uint32_t fullResumePosition() const;

    const ScanTable* scanTables_;
    MarkupInputStream stream_;
    // One-byte reference results, each made once and shared by the tokens.
    foundation::ByteString singleBytes_[256];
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
    uint32_t nestedTableLimit_ = UINT32_MAX;
    bool tablesRequireInline_ = true;
    // Moved on by every step that may change the open elements or the queue
    // (all but words and blanks taken in a chunk).
    uint64_t stateVersion_ = 1;

    // Short tags and references the skip has read, by their bytes up to
    // their '>' or ';' (at most 8, in a word): the same bytes read the same.
    struct SkipMemo {
        static constexpr uint32_t SLOTS = 16;
        uint64_t key[SLOTS] = {};
        uint8_t length[SLOTS] = {}; // 0: empty slot
        RawTag tag[SLOTS];
        uint8_t result[SLOTS] = {}; // a reference's ReferenceResult
        uint8_t count[SLOTS] = {};
        uint8_t bytes[SLOTS][REFERENCE_BYTES] = {};
    };
    SkipMemo tagMemo_, referenceMemo_;
};

} // namespace engine
