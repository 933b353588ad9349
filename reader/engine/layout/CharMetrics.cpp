#include "reader/engine/layout/CharMetrics.h"

#include "foundation/text/CharTables.h"
#include "foundation/text/CodePage.h"
#include "foundation/text/LeadByteTable.h"

#include <algorithm>

namespace engine {

namespace {

bool isOneOf(uint16_t c, const char* set)
{
    for (; *set; ++set) {
        if (c == static_cast<uint8_t>(*set))
            return true;
    }
    return false;
}

} // namespace

bool nextCharacter(int32_t codePage, const uint8_t* bytes, uint32_t available, int32_t& width, uint32_t& value)
{
    width = 1;
    value = available ? bytes[0] : 0;
    if (available == 0)
        return false;
    if (foundation::maxCharBytes(codePage) == 2)
        return foundation::decodeMbcsChar(codePage, bytes, available, width, value);
    if (codePage != foundation::CODE_PAGE_UTF8 || bytes[0] < 0x80)
        return true;
    static const foundation::LeadByteTable utf8(foundation::CODE_PAGE_UTF8);
    const uint32_t trail = uint32_t(utf8.trailBytes(bytes[0]));
    value = '?';
    if (trail == 0 || trail >= available)
        return true;
    uint32_t code = bytes[0] & (0x3Fu >> trail);
    for (uint32_t i = 1; i <= trail; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return true;
        code = code << 6 | (bytes[i] & 0x3Fu);
    }
    width = int32_t(trail + 1);
    if (code <= 0xFFFF) {
        const char16_t unit = char16_t(code);
        uint8_t byte = '?';
        if (!foundation::wideToBytesPerUnit(&unit, 1, foundation::CODE_PAGE_1252, &byte))
            value = byte;
    }
    return true;
}

void CharMetricsList::reserveMore(uint32_t count)
{
    if (size_ + count <= capacity_)
        return;
    const uint32_t capacity = std::max(size_ + count, 2 * capacity_);
    std::unique_ptr<CharMetrics[]> grown(new CharMetrics[capacity]);
    std::copy(entries_.get(), entries_.get() + size_, grown.get());
    entries_ = std::move(grown);
    capacity_ = capacity;
}

void CharMetricsList::add(int32_t width, uint16_t value)
{
    reserveMore(1);
    if (width < 0)
        ordered_ = false;
    entries_[size_] = CharMetrics{endX(), width, value, 0};
    ++size_;
}

bool CharMetricsList::addText(const char* text, uint32_t length, int32_t codePage, const Measure& measure,
                              int32_t room)
{
    if (length == 1) {
        add(measure(text, 1), static_cast<uint8_t>(text[0]));
        return true;
    }
    // At most one entry a byte, and a long word stops past the room.
    reserveMore(std::min<uint32_t>(length, 2 * LOOKAHEAD));
    uint32_t i = 0;
    while (i < length && !isPastRoom(room)) {
        int32_t bytes = 1;
        uint32_t value = 0;
        if (!nextCharacter(codePage, reinterpret_cast<const uint8_t*>(text) + i, length - i, bytes, value))
            return false;
        add(measure(text + i, static_cast<uint32_t>(bytes)), static_cast<uint16_t>(value));
        i += static_cast<uint32_t>(bytes);
    }
    return true;
}

// Asked for every character of a word: inline, they are a table look-up.
inline int32_t CharMetricsList::letterClass(uint32_t i) const
{
    return foundation::charLetterClass(static_cast<uint8_t>(entries_[i].value));
}

inline uint16_t CharMetricsList::lower(uint32_t i) const
{
    return foundation::charToLower(static_cast<uint8_t>(entries_[i].value));
}

void CharMetricsList::clearForReuse()
{
    clear();
    if (capacity_ > 4 * LOOKAHEAD) {
        entries_.reset();
        capacity_ = 0;
    }
}

void CharMetricsList::clearFlags()
{
    if (!flagged_)
        return;
    for (uint32_t i = 0; i < size_; ++i)
        entries_[i].breakAfter = 0;
    flagged_ = false;
}

int32_t CharMetricsList::findExplicitHyphen(int32_t width)
{
    CharMetrics* const e = entries_.get();
    // The first character is never cut after.
    const uint32_t below = countBelow(width);
    for (uint32_t i = 1; i < below; ++i) {
        if (foundation::charCategory(static_cast<uint8_t>(e[i].value)) == foundation::CHAR_CATEGORY_DASH) {
            e[i].breakAfter = 1;
            flagged_ = true;
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

bool CharMetricsList::previousBoundary(uint32_t end, bool mark, uint32_t& boundary)
{
    // The word is walked back a letter at a time: through a pointer, with
    // the class looked up inline.
    const CharMetrics* const first = entries_.get();
    const CharMetrics* p = first + end;
    while (p > first && foundation::charLetterClass(static_cast<uint8_t>(p[-1].value)) ==
                            foundation::LETTER_CLASS_CONSONANT)
        --p;
    const CharMetrics* const afterVowels = p;
    while (p > first &&
           foundation::charLetterClass(static_cast<uint8_t>(p[-1].value)) == foundation::LETTER_CLASS_VOWEL)
        --p;
    if (p == afterVowels)
        return false;
    uint32_t b = static_cast<uint32_t>(p - first); // the first vowel of the group
    bool clusterRule = false;
    if (b >= 2) {
        const uint16_t c1 = lower(b - 2);
        const uint16_t c2 = lower(b - 1);
        if (c2 == 'l') {
            b -= isOneOf(c1, "bcfgp") ? 2 : 1;
            clusterRule = true;
        } else if (c2 == 'n') {
            b -= c1 == 'g' ? 2 : 1;
            clusterRule = true;
        } else if (c2 == 'r') {
            b -= isOneOf(c1, "bcdfgptv") ? 2 : 1;
            clusterRule = true;
        }
    }
    // ch, sch, ph, sh, th and wh stay with the following vowel.
    if (b > 1 && lower(b - 1) == 'h') {
        const uint16_t c1 = lower(b - 2);
        if (c1 == 'c')
            b -= (b >= 3 && lower(b - 3) == 's') ? 3 : 2;
        else if (isOneOf(c1, "pstw"))
            b -= 2;
        else
            b -= 1;
        clusterRule = true;
    }
    if (!clusterRule && b > 0 && letterClass(b - 1) == foundation::LETTER_CLASS_CONSONANT)
        --b;
    if (mark && b > 0) {
        entries_[b - 1].breakAfter = 1;
        flagged_ = true;
    }
    boundary = b;
    return true;
}

bool CharMetricsList::markSyllables(int32_t mode)
{
    if (mode != 1 && mode != 2)
        return false;
    const uint32_t n = size();
    uint32_t start = 0;
    while (start < n && letterClass(start) == foundation::LETTER_CLASS_PUNCTUATION)
        ++start;
    const bool lead = start > 0;
    while (start < n && letterClass(start) == foundation::LETTER_CLASS_SPACE)
        ++start;
    uint32_t end = n;
    while (end > start && letterClass(end - 1) == foundation::LETTER_CLASS_PUNCTUATION)
        --end;
    const bool trail = end < n;
    while (end > start && letterClass(end - 1) == foundation::LETTER_CLASS_SPACE)
        --end;

    // Three syllables at least, one more for punctuation on each side, so
    // that a cut never leaves a fragment beside a quote or a comma.
    const uint32_t minimum = 3 + (lead ? 1 : 0) + (trail ? 1 : 0);
    uint32_t found = 0;
    uint32_t boundary = end;
    for (bool first = true; boundary > 0; first = false) {
        // Before trailing punctuation the last two syllables stay together:
        // the boundaries found before this one are counted, not this one.
        const bool mark = first ? !trail : found >= 1 + (trail ? 1u : 0u);
        if (!previousBoundary(boundary, mark, boundary))
            break;
        // A boundary at the start of the letters divides nothing: one per
        // vowel group remains, so the count is the word's syllables.
        if (boundary > start)
            ++found;
    }
    if (found + 1 < minimum) {
        clearFlags();
        return false;
    }
    bool firstFlag = true;
    bool any = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (!entries_[i].breakAfter)
            continue;
        if ((lead && firstFlag) || i < 2)
            entries_[i].breakAfter = 0;
        else
            any = true;
        firstFlag = false;
    }
    return any;
}

uint32_t CharMetricsList::countBelow(int64_t limit) const
{
    const CharMetrics* const e = entries_.get();
    auto below = [e, limit](uint32_t i) { return int64_t(e[i].x) + e[i].width < limit; };
    if (!ordered_) {
        uint32_t n = 0;
        while (n < size_ && below(n))
            ++n;
        return n;
    }
    uint32_t low = 0, high = size_;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (below(middle))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int32_t CharMetricsList::lastCutWithin(int32_t width, int32_t hyphenWidth) const
{
    // Past the entries below the width less the hyphen none can be taken
    // while right edges only grow.
    for (uint32_t i = ordered_ ? countBelow(int64_t(width) - hyphenWidth) : size_; i-- > 0;) {
        const CharMetrics& m = entries_[i];
        if (m.breakAfter && m.x + m.width + hyphenWidth < width)
            return static_cast<int32_t>(i);
    }
    return -1;
}

} // namespace engine
