/*
 * Turns a rule's text into UTF-16 units once, in the constructor, and then reads numbers, words
 * and time spans from them with one shared cursor. Each read starts where the last one stopped,
 * and the cursor never passes the end of the units. readSpan is built from the smaller readers and
 * restores the cursor itself, since it has skipped blanks before it can tell that no span is
 * there.
 */
#include "feedloom/app/RuleText.h"

#include "feedloom/app/TimeSpan.h"

namespace feedloom {

namespace {

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Letters as the text scanners take them: ASCII, the letters of Latin-1, and
// everything past it.
bool isLetter(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))
        return true;
    if (c > 0xFF)
        return true;
    return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

} // namespace

RuleText::RuleText(const foundation::String& text)
{
    foundation::String wide;
    wide.assignFrom(text);
    if (wide.kind() == foundation::KIND_UNSET)
        wide.setKind(foundation::KIND_SINGLE_BYTE);
    // If the conversion fails, units_ stays empty and the scanner is at its end from the start.
    if (wide.kind() != foundation::KIND_UTF16 &&
        !wide.convert(foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16))
        return;
    const uint8_t* bytes = wide.data();
    // Two bytes make one unit, the low byte first: 0x31 0x00 becomes "1". An odd last byte is left
    // out.
    for (uint32_t i = 0; bytes && i + 1 < wide.byteLength(); i += 2)
        units_.push_back(char16_t(bytes[i] | bytes[i + 1] << 8));
}

void RuleText::skipBlanks()
{
    while (!atEnd() && (peek() == u'\t' || peek() == u'\n' || peek() == u'\r' || peek() == u' '))
        ++at_;
}

bool RuleText::readNumber(int32_t& value)
{
    value = 0;
    const size_t start = at_;
    for (; !atEnd() && isDigit(peek()); ++at_) {
        // Computed in 64 bits, so the step past the limit cannot overflow: 214748364 followed by 8
        // gives 2147483648, which is held at 2147483647. Further digits are still consumed.
        int64_t next = int64_t(value) * 10 + (peek() - u'0');
        value = next > INT32_MAX ? INT32_MAX : int32_t(next);
    }
    return at_ > start;
}

std::u16string_view RuleText::readWord()
{
    const size_t start = at_;
    if (!atEnd() && (isLetter(peek()) || peek() == u'_'))
        for (++at_; !atEnd() && (isLetter(peek()) || isDigit(peek()) || peek() == u'_'); ++at_) {
        }
    return std::u16string_view(units_).substr(start, at_ - start);
}

bool RuleText::readSpan(TimeSpan& span)
{
    const size_t start = at_;
    skipBlanks();
    int32_t count = 0;
    if (!readNumber(count)) {
        at_ = start;
        return false;
    }
    skipBlanks();
    int32_t unit = parseTimeUnit(readWord());
    skipBlanks();
    if (unit == TIME_UNIT_NONE) {
        if (count != 0) {
            at_ = start;
            return false;
        }
        unit = TIME_UNIT_SECOND;
    }
    span = TimeSpan{count, unit};
    return true;
}

foundation::String RuleText::rest() const
{
    foundation::String out;
    const std::u16string_view tail = std::u16string_view(units_).substr(at_);
    out.assignRaw(tail.data(), uint32_t(tail.size() * 2), foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
    out.selectAll();
    return out;
}

} // namespace feedloom
