// Frames of the element stack, their walking and their blob. The blob comes
// back from annotation stores and history, so restore checks every frame
// before the stack takes it.
#include "reader/engine/ElementStack.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/core/Endian.h"
#include "reader/engine/markup/AttributeValue.h"
#include "reader/engine/markup/TagTable.h"

namespace engine {

namespace {

// Upper half of an attribute word whose scanned value follows in a second word. In the other
// attribute words the upper half is an index into the strings, so index 0xFFFF must never be used.
constexpr uint32_t SCANNED_MARK = 0xFFFF0000;
// Written into the blob next to the strings; restore refuses a blob that carries another value.
constexpr uint32_t STRINGS_CODE_PAGE = 1252;

// One word with the number of texts in the top 8 bits, the frame length in words in the next 8 and
// the tag in the low 16. One text, length 4 and tag 7 give 0x01040007.
uint32_t header(uint32_t textCount, uint32_t length, uint32_t tag) { return textCount << 24 | length << 16 | tag; }

} // namespace

// Applies the current token to the stack. A start tag adds a frame: header, position, attribute
// words, and the header again. An end tag removes the top frame without comparing tags, and a
// self-closing tag changes nothing.
bool ElementStack::push(TokenSource& source, const ElementStyle& style)
{
    uint8_t isEnd = 0, selfClosing = 0;
    uint16_t tag = source.currentTag(isEnd, selfClosing);
    if (selfClosing)
        return true;
    if (isEnd) {
        pop();
        return true;
    }
    uint32_t position = 0;
    source.tokenPosition(position);
    // Attributes are gathered aside first, since the header in front needs the final length and
    // the number of texts.
    std::vector<uint32_t> body;
    std::vector<foundation::ByteString> texts;
    int32_t n = source.attributeCount();
    for (int32_t i = 0; i < n; ++i) {
        const MarkupAttribute* a = source.attribute(i);
        if (!a)
            continue;
        if (isTextValued(a->id)) {
            // Attributes that would make the frame too long are left out, so
            // the frame still pairs with the parser's open element.
            uint32_t index = uint32_t(strings_.size() + texts.size());
            // The 3 stands for the two headers and the position.
            if (body.size() + 1 + 3 > MAX_FRAME_WORDS || index >= 0xFFFF)
                break;
            // Frames live in page records long after the token: the text
            // gets its own bytes instead of pinning the document's block.
            foundation::ByteString text;
            // If the copy fails, only this attribute is lost. An empty value is kept, as an empty
            // string with its own index.
            if (a->value.length() && !text.appendBytes(a->value.data(), a->value.length()))
                continue;
            // Id 5 with string index 2 becomes 0x00020005. The index counts the strings of the
            // frames below plus those gathered for this one.
            body.push_back(a->id | index << 16);
            texts.push_back(text);
        } else {
            int32_t value = 0;
            if (!source.attributeValue(a->id, value))
                continue;
            // A scanned attribute takes two words, its marked id and its value, so it needs one
            // more word of room than a text.
            if (body.size() + 2 + 3 > MAX_FRAME_WORDS)
                break;
            body.push_back(a->id | SCANNED_MARK);
            body.push_back(uint32_t(value));
        }
    }
    uint32_t length = uint32_t(body.size() + 3);
    uint32_t h = header(uint32_t(texts.size()), length, tag);
    words_.push_back(h);
    words_.push_back(position);
    words_.insert(words_.end(), body.begin(), body.end());
    // The same header closes the frame, so pop and previousFrame can read its length from the end
    // without a separate index of frames.
    words_.push_back(h);
    strings_.insert(strings_.end(), texts.begin(), texts.end());
    styles_.push_back(style);
    ++depth_;
    return true;
}

// Removes the top frame by the length and text count in its closing header. Its strings are the
// last ones in the list, because push appends them in order. An end tag on an empty stack does
// nothing.
void ElementStack::pop()
{
    if (words_.empty())
        return;
    uint32_t h = words_.back();
    uint32_t length = (h >> 16) & 0xFF, textCount = h >> 24;
    words_.resize(words_.size() - std::min<size_t>(length, words_.size()));
    strings_.resize(strings_.size() - std::min<size_t>(textCount, strings_.size()));
    if (!styles_.empty())
        styles_.pop_back();
    if (depth_)
        --depth_;
}

void ElementStack::clear()
{
    words_.clear();
    strings_.clear();
    styles_.clear();
    depth_ = 0;
}

void ElementStack::copyFrom(const ElementStack& other)
{
    if (&other == this)
        return;
    words_ = other.words_;
    strings_ = other.strings_;
    styles_ = other.styles_;
    depth_ = other.depth_;
}

// Equal words already mean equal tags, positions, scanned values and string indexes, so only the
// strings' contents and the styles are left to compare.
bool ElementStack::sameAs(const ElementStack& other) const
{
    if (depth_ != other.depth_ || words_ != other.words_ || strings_.size() != other.strings_.size() ||
        styles_.size() != other.styles_.size())
        return false;
    for (size_t i = 0; i < strings_.size(); ++i) {
        const foundation::ByteString& a = strings_[i];
        const foundation::ByteString& b = other.strings_[i];
        if (a.length() != b.length() || (a.length() && a.compare(b.data(), b.length(), false) != 0))
            return false;
    }
    for (size_t i = 0; i < styles_.size(); ++i) {
        if (!sameElementStyle(styles_[i], other.styles_[i]))
            return false;
    }
    return true;
}

// Moves the frames over without copying them. The other stack is then cleared, so that its depth
// agrees with its emptied lists. Without the test for itself, a stack taking from itself would end
// up empty.
void ElementStack::takeFrom(ElementStack& other)
{
    if (&other == this)
        return;
    words_ = std::move(other.words_);
    strings_ = std::move(other.strings_);
    styles_ = std::move(other.styles_);
    depth_ = other.depth_;
    other.clear();
}

// Index of the word where the top frame begins, or -1 for an empty stack. With 11 words and a
// closing header of length 4, it is 7.
int32_t ElementStack::topFrame() const
{
    if (words_.empty())
        return -1;
    return int32_t(words_.size()) - int32_t((words_.back() >> 16) & 0xFF);
}

// The word before a frame is the closing header of the frame below it. From frame 7, a length of 3
// in word 6 leads to frame 4. The bottom frame has nothing below and gives -1.
int32_t ElementStack::previousFrame(int32_t frame) const
{
    if (frame <= 0 || size_t(frame) > words_.size())
        return -1;
    return frame - int32_t((words_[size_t(frame - 1)] >> 16) & 0xFF);
}

// Steps toward the top. At the top frame it returns false and leaves the index unchanged.
bool ElementStack::nextFrame(int32_t& frame) const
{
    if (frame < 0 || size_t(frame) >= words_.size())
        return false;
    int32_t next = frame + int32_t(frameLength(frame));
    if (size_t(next) >= words_.size())
        return false;
    frame = next;
    return true;
}

// Frame 0 is the top one. Asking for more frames than there are gives -1.
int32_t ElementStack::nthFrameFromTop(uint32_t n) const
{
    int32_t f = topFrame();
    while (f >= 0 && n--)
        f = previousFrame(f);
    return f;
}

uint16_t ElementStack::tagIdAt(int32_t frame) const
{
    if (frame < 0 || size_t(frame) >= words_.size())
        return 0;
    return uint16_t(words_[size_t(frame)]);
}

uint32_t ElementStack::positionAt(int32_t frame) const
{
    if (frame < 0 || size_t(frame) + 1 >= words_.size())
        return 0;
    return words_[size_t(frame) + 1];
}

// A slot is a word offset inside its frame. Slots 0 and 1 hold the header and the position, so
// attributes begin at 2, and a frame of 3 words has none.
int32_t ElementStack::firstAttributeSlot(int32_t frame) const
{
    if (frame < 0 || size_t(frame) >= words_.size() || frameLength(frame) < 4)
        return -1;
    return 2;
}

// Steps over one word for a text and two for a scanned value, and stops at the closing header. In
// a frame of 6 words with a text at 2 and a value at 3, the slots are 2, 3 and then -1.
int32_t ElementStack::nextAttributeSlot(int32_t frame, int32_t slot) const
{
    if (slot < 2)
        return -1;
    uint32_t length = frameLength(frame);
    uint32_t w = words_[size_t(frame + slot)];
    int32_t next = slot + ((w & SCANNED_MARK) == SCANNED_MARK ? 2 : 1);
    return uint32_t(next) < length - 1 ? next : -1;
}

uint32_t ElementStack::attributeCountAt(int32_t frame) const
{
    uint32_t n = 0;
    for (int32_t s = firstAttributeSlot(frame); s >= 0; s = nextAttributeSlot(frame, s))
        ++n;
    return n;
}

// The frame is not checked here; frame and slot must come from the walking methods above.
uint16_t ElementStack::attributeIdAt(int32_t frame, int32_t slot) const
{
    if (slot < 2)
        return 0;
    return uint16_t(words_[size_t(frame + slot)]);
}

// On false the output is left untouched, which FrameTokenSource::attribute relies on for scanned
// attributes.
bool ElementStack::textAt(int32_t frame, int32_t slot, foundation::ByteString& out) const
{
    uint32_t w = words_[size_t(frame + slot)];
    if ((w & SCANNED_MARK) == SCANNED_MARK || (w >> 16) >= strings_.size())
        return false;
    out = strings_[w >> 16];
    return true;
}

bool ElementStack::scannedAt(int32_t frame, int32_t slot, int32_t& value) const
{
    uint32_t w = words_[size_t(frame + slot)];
    if ((w & SCANNED_MARK) != SCANNED_MARK)
        return false;
    value = int32_t(words_[size_t(frame + slot + 1)]);
    return true;
}

// Returns the first scanned attribute with this id. One stored as text under the same id is passed
// over.
bool ElementStack::findScannedValue(int32_t frame, uint16_t id, int32_t& value) const
{
    for (int32_t s = firstAttributeSlot(frame); s >= 0; s = nextAttributeSlot(frame, s))
        if (attributeIdAt(frame, s) == id && scannedAt(frame, s, value))
            return true;
    return false;
}

bool ElementStack::findText(int32_t frame, uint16_t id, foundation::ByteString& out) const
{
    for (int32_t s = firstAttributeSlot(frame); s >= 0; s = nextAttributeSlot(frame, s))
        if (attributeIdAt(frame, s) == id && textAt(frame, s, out))
            return true;
    return false;
}

// Writes the word count and words, then the string count, the total text length and the code page,
// then the joined text and the length of each string. Styles are not written, as restore computes
// them again from the frames.
bool ElementStack::save(foundation::ByteStream& stream) const
{
    std::vector<uint32_t> out;
    out.push_back(uint32_t(words_.size()));
    out.insert(out.end(), words_.begin(), words_.end());
    uint32_t total = 0;
    for (const auto& s : strings_)
        total += s.length();
    out.push_back(uint32_t(strings_.size()));
    out.push_back(total);
    out.push_back(STRINGS_CODE_PAGE);
    for (uint32_t& w : out)
        w = foundation::hostToBE32(w);
    if (!stream.writeWords(out.data(), uint32_t(out.size())))
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(total + 3);
    for (const auto& s : strings_)
        bytes.insert(bytes.end(), s.data(), s.data() + s.length());
    // The text is padded to whole words: 5 bytes take 8. The total written earlier is the unpadded
    // one, from which restore works out the padding.
    while (bytes.size() % 4)
        bytes.push_back(0);
    if (!bytes.empty() && !stream.writeBytes(bytes.data(), uint32_t(bytes.size())))
        return false;
    // The strings were joined without separators, so these lengths are what splits them again.
    std::vector<uint32_t> lengths;
    for (const auto& s : strings_)
        lengths.push_back(foundation::hostToBE32(s.length()));
    return lengths.empty() || stream.writeWords(lengths.data(), uint32_t(lengths.size()));
}

// Style of the nth frame from the top, or null beyond the bottom. The pointer holds only until the
// stack changes, since a push may move the list.
ElementStyle* ElementStack::styleAt(uint32_t n)
{
    if (n >= styles_.size())
        return nullptr;
    return &styles_[styles_.size() - 1 - n];
}

// Rebuilds the stack from what save wrote. Everything is read into local lists and checked first,
// so a blob that fails leaves the stack as it was.
bool ElementStack::restore(foundation::ByteStream& stream, const ViewSettings& settings)
{
    uint32_t w = 0;
    // The count is compared with what the stream still holds before memory is reserved for it.
    if (!stream.readWords(&w, 1) || stream.remaining() / 4 < w)
        return false;
    std::vector<uint32_t> words(w);
    if (w && !stream.readWords(words.data(), w))
        return false;
    uint32_t head[3];
    if (!stream.readWords(head, 3))
        return false;
    uint32_t s = head[0], t = head[1];
    if (head[2] != STRINGS_CODE_PAGE)
        return false;
    uint32_t padded = (t + 3) & ~3u;
    // A total near the top of the range wraps while being rounded up and comes out smaller than it
    // was, which the first test catches. The second keeps the subtraction in the third from
    // wrapping.
    if (t > padded || stream.remaining() < padded || (stream.remaining() - padded) / 4 < s)
        return false;
    std::vector<uint8_t> bytes(padded);
    if (padded && !stream.readBytes(bytes.data(), padded))
        return false;
    std::vector<uint32_t> lengths(s);
    if (s && !stream.readWords(lengths.data(), s))
        return false;

    // The frame chain must cover the words exactly and every frame must be
    // one push could have made.
    uint32_t depth = 0, textTotal = 0;
    for (uint32_t i = 0; i < w;) {
        uint32_t h = words[i], length = (h >> 16) & 0xFF, textCount = h >> 24, tag = h & 0xFFFF;
        // A length below 3 cannot hold two headers and a position, and a length of 0 would keep
        // the loop in place. Both headers must agree, or walking down and walking up would see
        // different frames.
        if (length < 3 || i + length > w || words[i + length - 1] != h)
            return false;
        if (tag == 0 || tag > MARKUP_ID_LAST || !isElementName(tag))
            return false;
        uint32_t texts = 0;
        for (uint32_t k = i + 2; k < i + length - 1;) {
            uint32_t a = words[k];
            if ((a & SCANNED_MARK) == SCANNED_MARK) {
                // The value word must come before the closing header.
                if (k + 2 > i + length - 1)
                    return false;
                k += 2;
            } else {
                // String indexes must run 0, 1, 2 and so on across the frames, the order push
                // gives them. pop depends on it when it drops strings from the end.
                if ((a >> 16) != textTotal + texts)
                    return false;
                ++texts;
                ++k;
            }
        }
        if (texts != textCount)
            return false;
        textTotal += texts;
        ++depth;
        i += length;
    }
    // Every string must belong to a frame; a spare one would shift the strings that later pushes
    // and pops count on.
    if (textTotal != s)
        return false;
    // Summed in 64 bits, so large lengths cannot wrap around to the expected total. With the sum
    // equal to the total, the splitting below stays inside the text.
    uint64_t sum = 0;
    for (uint32_t len : lengths)
        sum += len;
    if (sum != t)
        return false;

    foundation::ByteString all;
    if (t && !all.appendBytes(bytes.data(), t))
        return false;
    std::vector<foundation::ByteString> strings(s);
    uint32_t at = 0;
    for (uint32_t i = 0; i < s; ++i) {
        if (lengths[i])
            strings[i].assignSubstring(all, at, lengths[i]);
        at += lengths[i];
    }
    // The checks are done and the stack changes from here on. Words and strings must be in place
    // before the styles, which are computed by reading the frames back.
    words_ = std::move(words);
    strings_ = std::move(strings);
    depth_ = depth;
    // Each frame's style from the one below it, as the pushes made them.
    styles_.assign(depth, ElementStyle());
    // The bottom frame builds on the base style, each later one on the style before it. The list
    // already has its full size, so references into it stay valid during the loop.
    ElementStyle base = settings.baseStyle;
    int32_t frame = depth ? 0 : -1;
    for (uint32_t i = 0; i < depth; ++i) {
        FrameTokenSource view(*this, frame);
        StyleChanges changes;
        computeElementStyle(view, settings, i ? styles_[i - 1] : base, styles_[i], changes);
        nextFrame(frame);
    }
    return true;
}

// Presents a stored frame as if it were the current token, so that styles can be computed from it.
// It keeps a reference to the stack, which must outlive it.
FrameTokenSource::FrameTokenSource(const ElementStack& stack, int32_t frame) : stack_(stack), frame_(frame) {}

// Only start tags leave a frame, so both flags are 0.
uint16_t FrameTokenSource::currentTag(uint8_t& isEnd, uint8_t& selfClosing)
{
    isEnd = 0;
    selfClosing = 0;
    return stack_.tagIdAt(frame_);
}

int32_t FrameTokenSource::attributeCount() { return int32_t(stack_.attributeCountAt(frame_)); }

// Walks to the attribute with this index in stored order, and returns null when there are fewer.
// The result points to a member that the next call overwrites.
const MarkupAttribute* FrameTokenSource::attribute(int32_t index)
{
    int32_t s = stack_.firstAttributeSlot(frame_);
    while (s >= 0 && index-- > 0)
        s = stack_.nextAttributeSlot(frame_, s);
    if (s < 0 || index >= 0)
        return nullptr;
    current_ = MarkupAttribute{};
    current_.id = stack_.attributeIdAt(frame_, s);
    current_.complete = 1;
    // For a scanned attribute this fails and the value stays empty; its number is available
    // through attributeValue.
    stack_.textAt(frame_, s, current_.value);
    return &current_;
}

bool FrameTokenSource::attributeText(uint16_t id, foundation::ByteString& out)
{
    if (stack_.findText(frame_, id, out))
        return true;
    // Clears what the caller's string held, so a missing attribute cannot pass for an earlier
    // text.
    out.release();
    return false;
}

// Returns the number scanned when the frame was pushed; the attribute's original text is not kept.
bool FrameTokenSource::attributeValue(uint16_t id, int32_t& value) { return stack_.findScannedValue(frame_, id, value); }

bool FrameTokenSource::tokenPosition(uint32_t& position)
{
    position = stack_.positionAt(frame_);
    return true;
}

} // namespace engine
