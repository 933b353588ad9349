// Placement of tags by category (what may be opened inside what, which open
// elements a tag may close over) and the lexical half that assembles a tag
// from the scanner's tokens. Lexical errors never stop the parser: they
// discard the tag they occur in and resume after the next '>'.
#include "reader/engine/markup/MarkupParser.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/core/Endian.h"
#include "reader/engine/markup/CharacterReference.h"
#include "reader/engine/markup/TagTable.h"

#include <cstring>

namespace engine {

namespace {

// Bit c set: category c may be opened inside an element of this category.
constexpr uint32_t ALLOWED[18] = {
    0xFFFF6A8F, 0xFFFF6A8F, 0x4,     0xFFFF6A8F, 0x3FE87,    0x10,       0x20,   0x60,   0xFFFF6A8F,
    0x400,      0xFFFF6A8F, 0xFFFF7A8F, 0xFFFF6A8F, 0xFFFF6A8F, 0x8000, 0x8000, 0xFFFF6A8F, 0,
};

// Categories of open elements that a tag of this category may close over.
struct ClosingMask {
    uint32_t start;
    uint32_t end;
};
constexpr ClosingMask CLOSING[18] = {
    {0, 0x1},           {0, 0xDE07},        {0, 0x4},           {0x3FEF7, 0x3FEF7}, {0x3FE17, 0x3FE17},
    {0x3FE37, 0x3FE37}, {0x3FE77, 0x3FE77}, {0, 0x3FE77},       {0, 0},             {0, 0x3FE07},
    {0x3FE07, 0x3FE07}, {0, 0x3FE07},       {0, 0x1007},        {0, 0x3FEF7},       {0, 0x8000},
    {0, 0x8000},        {0xDE07, 0xDE07},   {0, 0x20000},
};

bool hasBit(uint32_t mask, uint8_t category) { return category < 32 && (mask >> category) & 1; }

bool matchesByCategory(uint8_t c) { return c == CAT_BLOCK || c == CAT_TABLE_CELL || c == CAT_TABLE_SECTION || c == CAT_DEFINITION_ITEM; }

} // namespace

MarkupParser::MarkupParser() : scanTables_(markupScanTables()) {}
MarkupParser::~MarkupParser() = default;

void MarkupParser::attach(DocumentSource* document, uint32_t section)
{
    resetState();
    stream_.attach(document, section);
    // A reference's bytes follow the document's code page.
    referenceMemo_ = SkipMemo{};
}

void MarkupParser::resetState()
{
    ++stateVersion_;
    open_.clear();
    queue_.clear();
    queueRead_ = 0;
    queuePosition_ = 0;
    pending_ = false;
    pendingAttributes_.clear();
    kind_ = TOKEN_END;
    tag_ = RawTag{};
    synthesized_ = false;
    text_.release();
    attributes_.clear();
    stream_.clearPieces();
    resumeMode_ = 0;
}

uint16_t MarkupParser::currentTag(uint8_t& isEnd, uint8_t& selfClosing)
{
    isEnd = tag_.isEnd;
    selfClosing = tag_.selfClosing;
    return tag_.id;
}

int32_t MarkupParser::attributeCount() { return int32_t(attributes_.size()); }

const MarkupAttribute* MarkupParser::attribute(int32_t index)
{
    if (index < 0 || size_t(index) >= attributes_.size())
        return nullptr;
    return &attributes_[size_t(index)];
}

void MarkupParser::setPosition(uint32_t position) { stream_.setPosition(position); }

bool MarkupParser::seek(uint32_t position, bool resync)
{
    resetState();
    stream_.setPosition(position);
    if (position == 0)
        return true;
    open_.push_back(TAG_HTML);
    open_.push_back(TAG_BODY);
    // A position past the text (a restored state of another text) fails.
    if (!stream_.hasText())
        return false;
    if (resync)
        stream_.resync();
    return true;
}

int MarkupParser::nextToken()
{
    synthesized_ = false;
    if (queueRead_ < queue_.size()) {
        ++stateVersion_;
        tag_ = RawTag{queue_[queueRead_++], 1, 0};
        synthesized_ = true;
        attributes_.clear();
        if (!open_.empty())
            open_.pop_back();
        if (queueRead_ >= queue_.size()) {
            queue_.clear();
            queueRead_ = 0;
        }
        kind_ = TOKEN_TAG;
        return kind_;
    }
    if (pending_) {
        ++stateVersion_;
        pending_ = false;
        attributes_.swap(pendingAttributes_);
        pendingAttributes_.clear();
        tokenStart_ = queuePosition_;
        return deliverPlaced(pendingTag_);
    }
    tokenStart_ = stream_.position();
    // An end tag after raw text starts at the "</" the text token consumed.
    if (resumeMode_ == 1 && tokenStart_ >= 2)
        tokenStart_ -= 2;
    // Words and blanks, most of the tokens, are taken here; anything else
    // goes on from the scanned action.
    int8_t scanned = ACT_NONE;
    if (resumeMode_ == 0 && !scriptOnTop()) {
        uint32_t end = 0;
        scanned = stream_.peekInChunk(scanTables_[COND_CONTENT], stream_.offsetInChunk(), end);
        if (scanned == ACT_TEXT || scanned == ACT_BLANKS) {
            stream_.takeTextInChunk(end, text_);
            kind_ = scanned == ACT_TEXT ? TOKEN_TEXT : TOKEN_BLANK;
            return kind_;
        }
        if (scanned != ACT_NONE)
            stream_.takeInChunk(end);
    }
    ++stateVersion_;
    RawTag tag;
    int raw;
    if (scanned == ACT_REFERENCE && (raw = referenceToken()) >= 0) {
        if (raw != TOKEN_NOTHING)
            kind_ = raw;
        return raw;
    }
    if ((scanned == ACT_START_TAG_OPEN || scanned == ACT_END_TAG_OPEN) && quickTag(tag, scanned == ACT_END_TAG_OPEN))
        raw = TOKEN_TAG;
    else
        raw = rawToken(tag, scanned);
    if (raw != TOKEN_TAG) {
        if (raw != TOKEN_NOTHING)
            kind_ = raw;
        return raw;
    }
    switch (place(tag, tokenStart_)) {
    case PLACE_DROP:
        attributes_.clear();
        return TOKEN_NOTHING;
    case PLACE_QUEUED:
        pendingTag_ = tag;
        pending_ = true;
        pendingAttributes_.swap(attributes_);
        attributes_.clear();
        return TOKEN_NOTHING;
    case PLACE_KEEP:
        break;
    }
    return deliverPlaced(tag);
}

int MarkupParser::deliverPlaced(const RawTag& tag)
{
    if (tag.isEnd) {
        if (!open_.empty())
            open_.pop_back();
    } else if (!tag.selfClosing) {
        open_.push_back(uint8_t(tag.id));
    }
    tag_ = tag;
    text_.release();
    kind_ = TOKEN_TAG;
    return kind_;
}


bool MarkupParser::allowedInTop(uint8_t category) const
{
    uint8_t top = tagCategory(open_.back());
    return hasBit(ALLOWED[top < 18 ? top : 17], category);
}

MarkupParser::Placement MarkupParser::place(RawTag& tag, uint32_t position)
{
    uint16_t flags = tagFlags(tag.id);
    uint8_t category = uint8_t(flags & TAG_CATEGORY_MASK);
    if (tag.isEnd && (flags & TAG_FLAG_EMPTY))
        return PLACE_DROP;
    for (const auto& a : attributes_)
        if (a.id == ATTR_KTQ_IGNORE)
            return PLACE_DROP;
    if (flags & TAG_FLAG_EMPTY) {
        tag.selfClosing = 1;
        if (open_.empty())
            return category == CAT_EMPTY_OR_META ? PLACE_KEEP : PLACE_DROP;
        return allowedInTop(category) ? PLACE_KEEP : PLACE_DROP;
    }
    if (open_.empty()) {
        if (tag.isEnd)
            return PLACE_DROP;
        return (category == CAT_ROOT || category == CAT_STRUCTURE) ? PLACE_KEEP : PLACE_DROP;
    }
    bool endOptional = flags & TAG_FLAG_END_OPTIONAL;
    uint32_t mask = (tag.isEnd || endOptional) ? CLOSING[category].end : CLOSING[category].start;
    bool byCategory = !tag.isEnd && matchesByCategory(category);
    size_t depth = open_.size();
    size_t match = depth; // depth from the top of the matched element
    for (size_t d = 0; d < depth; ++d) {
        uint8_t e = open_[depth - 1 - d];
        uint8_t ec = tagCategory(e);
        if (byCategory ? ec == category : e == tag.id) {
            match = d;
            break;
        }
        if (!hasBit(mask, ec))
            break;
    }
    if (match == depth) {
        if (tag.isEnd)
            return PLACE_DROP;
    } else if (tag.isEnd || endOptional) {
        size_t closing = match + (tag.isEnd ? 0 : 1);
        if (closing == 0)
            return PLACE_KEEP;
        queue_.clear();
        queueRead_ = 0;
        for (size_t d = 0; d < closing; ++d)
            queue_.push_back(open_[depth - 1 - d]);
        queuePosition_ = position;
        return PLACE_QUEUED;
    }
    // Containment of a start tag.
    if (!allowedInTop(category))
        return PLACE_DROP;
    if (tag.selfClosing)
        return PLACE_KEEP;
    if (open_.size() >= MAX_DEPTH)
        return PLACE_DROP;
    if (tag.id == TAG_TABLE) {
        uint32_t tables = 0;
        for (uint8_t e : open_)
            tables += e == TAG_TABLE ? 1 : 0;
        if (tables > 0 && (forbidNestedTables_ || tables >= nestedTableLimit_))
            return PLACE_DROP;
        if (tablesRequireInline_) {
            bool inlineGiven = false;
            for (const auto& a : attributes_)
                inlineGiven |= a.id == ATTR_INLINE;
            if (!inlineGiven)
                return PLACE_DROP;
        }
    }
    return PLACE_KEEP;
}

// The current token, a reference: decoded from its own bytes where it lies
// in one piece; a one-byte result shares a string kept for that byte. -1
// for a result of no kind.
int MarkupParser::referenceToken()
{
    uint8_t bytes[REFERENCE_BYTES];
    uint8_t count = 0;
    ReferenceResult result;
    foundation::ByteString own;
    uint32_t length = 0;
    if (const uint8_t* single = stream_.singlePiece(length)) {
        result = decodeReference(single, length, bytes, count, stream_.utf8());
        if (result == ReferenceResult::Undecodable && !stream_.collectText(own, false, false))
            return TOKEN_END;
    } else {
        if (!stream_.collectText(own, false, false))
            return TOKEN_END;
        result = decodeReference(own.data(), own.length(), bytes, count, stream_.utf8());
    }
    switch (result) {
    case ReferenceResult::Bytes:
        if (count == 1) {
            foundation::ByteString& one = singleBytes_[bytes[0]];
            if (one.length() == 0 && !one.appendBytes(bytes, 1))
                return TOKEN_END;
            text_ = one;
            return TOKEN_TEXT;
        }
        text_.release();
        if (!text_.appendBytes(bytes, count))
            return TOKEN_END;
        return TOKEN_TEXT;
    case ReferenceResult::Nothing:
        return TOKEN_NOTHING;
    case ReferenceResult::Undecodable:
        text_ = own;
        return TOKEN_TEXT;
    }
    return -1;
}

// After a '<' or "</": a known name and the tag's end right after it, as
// most tags are, inside the current block, taken in one step as the tag
// loop would take them token by token. False (nothing moved) otherwise.
bool MarkupParser::quickTag(RawTag& tag, bool isEnd)
{
    const uint32_t from = stream_.offsetInChunk();
    uint32_t nameEnd = 0, tagEnd = 0;
    if (stream_.peekInChunk(scanTables_[COND_TAG_NAME], from, nameEnd) != ACT_NAME)
        return false;
    int8_t close = stream_.peekInChunk(scanTables_[isEnd ? COND_SKIP_TO_TAG_END : COND_ATTRIBUTES], nameEnd, tagEnd);
    if (isEnd ? close != ACT_TAG_END : close != ACT_CLOSE && close != ACT_SELF_CLOSING_END)
        return false;
    uint16_t id = lookupTagName(stream_.viewInChunk(from, nameEnd));
    if (!(tagFlags(id) & TAG_FLAG_ELEMENT))
        return false;
    stream_.takeInChunk(tagEnd);
    attributes_.clear();
    tag = RawTag{id, uint8_t(isEnd), uint8_t(close == ACT_SELF_CLOSING_END)};
    if (id == TAG_SCRIPT && !isEnd && !tag.selfClosing)
        resumeMode_ = 5;
    text_.release();
    return true;
}

int MarkupParser::rawToken(RawTag& tag, int8_t scanned)
{
    // Tag states: 0 outside a tag, 1 name expected, 2 attribute name
    // expected, 3 after an attribute name, 4 after '='.
    int tagState = 0;
    bool discard = false;
    ScanCondition cond = COND_CONTENT;
    tag = RawTag{};
    if (resumeMode_ == 1) {
        cond = COND_TAG_NAME;
        tagState = 1;
        tag.isEnd = 1;
    } else if (resumeMode_ == 5 || scriptOnTop()) {
        // A script body is raw text up to its own end tag: an end tag
        // written inside it ("</B>" in a quoted string) that does not close
        // the script must not turn the rest into mark-up, or a '<' there
        // swallows the script's end tag and the rest of the text with it.
        cond = COND_RAW_TEXT;
    }
    resumeMode_ = 0;
    for (;;) {
        // Most tokens end inside the current block: scanned inline.
        int8_t action = scanned != ACT_NONE ? scanned : stream_.scanInChunk(scanTables_[cond]);
        scanned = ACT_NONE;
        if (action == ACT_NONE) {
            // Skipped parts and comments are never looked at.
            bool keepText = cond != COND_SKIP_ATTRIBUTE && cond != COND_SKIP_TO_TAG_END && cond != COND_COMMENT;
            int r = stream_.scanToken(scanTables_[cond], action, keepText);
            if (r == MarkupInputStream::SCAN_END || r == MarkupInputStream::SCAN_NO_MEMORY) {
                text_.release();
                return TOKEN_END;
            }
            if (r == MarkupInputStream::SCAN_NO_ACTION) {
                cond = COND_SKIP_TO_TAG_END;
                discard = true;
                continue;
            }
        }
        int8_t next = conditionAfter(ScanAction(action));
        if (next >= 0)
            cond = ScanCondition(next);
        switch (action) {
        case ACT_TAG_END:
        case ACT_CLOSE:
        case ACT_SELF_CLOSING_END:
            if (discard || tag.id == 0 || tagState == 0) {
                tagState = 0;
                discard = false;
                tag = RawTag{};
                attributes_.clear();
                if (scriptOnTop())
                    cond = COND_RAW_TEXT;
                // The token delivered next starts after the discarded tag.
                tokenStart_ = stream_.position();
                continue;
            }
            tag.selfClosing = action == ACT_SELF_CLOSING_END;
            if (tag.id == TAG_SCRIPT && !tag.isEnd && !tag.selfClosing)
                resumeMode_ = 5;
            text_.release();
            return TOKEN_TAG;
        case ACT_PROCESSING:
        case ACT_DECLARATION:
            tagState = 1;
            cond = COND_SKIP_TO_TAG_END;
            discard = true;
            break;
        case ACT_END_TAG_OPEN:
        case ACT_START_TAG_OPEN:
            tag = RawTag{};
            tag.isEnd = action == ACT_END_TAG_OPEN;
            tagState = 1;
            discard = false;
            break;
        case ACT_TEXT:
            if (!stream_.viewText(text_))
                return TOKEN_END;
            return TOKEN_TEXT;
        case ACT_QUOTED_VALUE:
        case ACT_UNQUOTED_VALUE:
            if (tagState == 4) {
                if (attributes_.empty() || !stream_.collectText(attributes_.back().value, true, true)) {
                    if (!attributes_.empty())
                        attributes_.pop_back();
                } else {
                    attributes_.back().complete = 1;
                }
                tagState = 2;
            } else {
                if (tagState == 1)
                    discard = true;
                cond = COND_SKIP_TO_TAG_END;
            }
            break;
        case ACT_EQUALS:
            if (tagState == 3) {
                tagState = 4;
            } else {
                cond = COND_SKIP_TO_TAG_END;
                discard = true;
            }
            break;
        case ACT_NAME:
            if (tagState == 3) {
                if (!attributes_.empty())
                    attributes_.back().complete = 1;
                tagState = 2;
            }
            if (tagState == 1) {
                uint16_t id = stream_.lookupName();
                if (!(tagFlags(id) & TAG_FLAG_ELEMENT))
                    id = 0;
                tag.id = id;
                if (tag.isEnd || id == 0) {
                    cond = COND_SKIP_TO_TAG_END;
                    if (id == 0)
                        discard = true;
                } else {
                    tagState = 2;
                }
                if (!discard)
                    attributes_.clear();
            } else if (tagState == 2) {
                uint16_t id = stream_.lookupName();
                if (id == 0) {
                    cond = COND_SKIP_ATTRIBUTE;
                } else {
                    MarkupAttribute a;
                    a.id = id;
                    attributes_.push_back(a);
                    tagState = 3;
                }
            } else if (tagState == 4) {
                if (!attributes_.empty()) {
                    if (!stream_.collectText(attributes_.back().value, false, false))
                        attributes_.pop_back();
                    else
                        attributes_.back().complete = 1;
                }
                tagState = 2;
            }
            break;
        case ACT_RAW_TEXT: {
            resumeMode_ = 1;
            if (!stream_.collectText(text_, false, false, 2))
                return TOKEN_END;
            if (text_.length() == 0)
                return TOKEN_NOTHING;
            return TOKEN_TEXT;
        }
        case ACT_REFERENCE:
            if (int r = referenceToken(); r >= 0)
                return r;
            break;
        case ACT_BLANKS:
            if (!stream_.viewText(text_))
                return TOKEN_END;
            return TOKEN_BLANK;
        case ACT_COMMENT_END:
            tokenStart_ = stream_.position();
            break;
        default: // comments, skipped attributes, blanks inside tags
            break;
        }
    }
}

uint32_t MarkupParser::fullResumePosition() const
{
    const bool inQueue = queueRead_ < queue_.size() || pending_;
    // While a queue is being delivered the tag that made it is read again
    // from the queue's position after a restore.
    uint32_t position = inQueue ? queuePosition_ : stream_.position();
    // The blob has no room for the scanner's resume mode: after raw text the
    // position goes back to its "</", and with SCRIPT on top the restored
    // parser reads raw text again.
    if (!inQueue && resumeMode_ == 1 && position >= 2)
        position -= 2;
    // A SCRIPT start tag that was dropped still makes its body raw text: the
    // restored parser reads that tag again (and drops it again).
    if (!inQueue && resumeMode_ == 5 && !scriptOnTop())
        position = tokenStart_;
    return position;
}

bool MarkupParser::saveState(foundation::ByteStream& stream)
{
    const uint32_t q = uint32_t(queue_.size() - queueRead_);
    const uint32_t n = uint32_t(open_.size());
    // Saved before many tokens the layout reads: built on the stack, its
    // words written whole.
    uint8_t small[512];
    std::vector<uint8_t> large;
    const size_t idBytes = size_t(n) + q;
    const size_t padded = (idBytes + 3) & ~size_t(3);
    const size_t total = 12 + padded + (q > 0 ? 4 : 0);
    uint8_t* bytes = small;
    if (total > sizeof small) {
        large.resize(total);
        bytes = large.data();
    }
    const uint32_t head[3] = {foundation::hostToBE32(resumePosition()), foundation::hostToBE32(n),
                              foundation::hostToBE32(q)};
    std::memcpy(bytes, head, sizeof head);
    uint8_t* at = bytes + sizeof head;
    // The ids are a few bytes, copied one by one; their last word, zeroed
    // first, holds the padding.
    if (padded) {
        const uint32_t zero = 0;
        std::memcpy(at + padded - sizeof zero, &zero, sizeof zero);
    }
    const uint8_t* open = open_.data();
    for (uint32_t i = 0; i < n; ++i)
        at[i] = open[i];
    const uint8_t* queued = queue_.data() + queueRead_;
    for (uint32_t i = 0; i < q; ++i)
        at[n + i] = queued[i];
    if (q > 0) {
        const uint32_t word = foundation::hostToBE32(queuePosition_);
        std::memcpy(at + padded, &word, sizeof word);
    }
    return stream.writeBytes(bytes, uint32_t(total));
}

bool MarkupParser::restoreState(foundation::ByteStream& stream)
{
    if (stream.remaining() <= 11)
        return false;
    uint32_t header[3];
    if (!stream.readWords(header, 3))
        return false;
    uint32_t n = header[1], q = header[2];
    // A blob from a store is outside input: the stack must be one this parser
    // could have built.
    if (n > MAX_DEPTH || q > n)
        return false;
    uint32_t idBytes = n + q, padded = (idBytes + 3) & ~3u;
    if (stream.remaining() < padded)
        return false;
    std::vector<uint8_t> ids(padded);
    if (padded && !stream.readBytes(ids.data(), padded))
        return false;
    for (uint32_t i = 0; i < idBytes; ++i)
        if (ids[i] == 0 || ids[i] > MARKUP_ID_LAST || !isElementName(ids[i]))
            return false;
    for (uint32_t i = 0; i < q; ++i)
        if (ids[n + i] != ids[n - 1 - i])
            return false;
    uint32_t queuePosition = header[0];
    if (q > 0 && stream.remaining() >= 4) {
        uint32_t w;
        if (!stream.readWords(&w, 1))
            return false;
        queuePosition = w;
    }
    if (!seek(header[0], false))
        return false;
    open_.assign(ids.begin(), ids.begin() + n);
    queue_.assign(ids.begin() + n, ids.begin() + n + q);
    queueRead_ = 0;
    queuePosition_ = queuePosition;
    return true;
}

} // namespace engine
