// Scanners for the DOM parser, skins and command lines: each skips blanks
// from the cursor, selects what it recognises and puts the cursor back, so
// the caller decides where to go on from. Also MarkedString.
#include "foundation/text/String.h"

#include "foundation/text/CharTables.h"

namespace foundation {

namespace {

bool isDigit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// ASCII is settled by range, values above 0xFF all count as letters, and only 0x80 to 0xFF go to
// the category table.
bool String::isNameLetter(uint32_t c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    if (c > 0xFF)
        return true;
    if (c < 0x80)
        return false;
    int32_t category = charCategory(static_cast<uint8_t>(c));
    return category == CHAR_CATEGORY_UPPER_LETTER || category == CHAR_CATEGORY_LOWER_LETTER;
}

namespace {

// Saves cursor and charWidth on entry and puts them back on exit.
class CursorKeeper {
public:
    // Tied to the scope, so a scanner may move the cursor freely and return from anywhere. The
    // range is set before the destructor runs and is given as offsets, so putting the cursor back
    // leaves the selection alone.
    CursorKeeper(String& s) : s_(s), cursor_(s.cursor()), width_(s.charWidth()) {}
    ~CursorKeeper() { s_.setCursor(cursor_, width_); }

private:
    String& s_;
    int32_t cursor_, width_;
};

} // namespace

// In the scanners here, when the text runs out the selection ends at the length, not at the
// cursor, because advance has then found no further character to stand on.
void String::scanToBlank(int32_t* lineCounter)
{
    CursorKeeper keep(*this);
    uint32_t c;
    const int32_t len = static_cast<int32_t>(length_);
    if (!beginScan(c, lineCounter, true))
        return;
    const int32_t start = cursor_;
    while (!isBlankChar(c) && advance(c, lineCounter)) {
    }
    const bool reachedEnd = atEnd();
    setRange(start, reachedEnd ? len : cursor_);
    if (reachedEnd && rangeEnd_ > start)
        clearCodes();
}

// Blanks between the sign and the digits are accepted and stay in the selection: from "- 12px" it
// takes "- 12", offsets 0 to 4, so whoever converts it has to skip them.
void String::scanSignedNumber(int32_t* lineCounter)
{
    CursorKeeper keep(*this);
    uint32_t c;
    const int32_t len = static_cast<int32_t>(length_);
    if (!beginScan(c, lineCounter, true))
        return;
    const int32_t start = cursor_;
    bool more = true;
    if (c == '-' || c == '+') {
        more = advance(c, lineCounter);
        while (more && isBlankChar(c))
            more = advance(c, lineCounter);
    }
    const int32_t digitsStart = more ? cursor_ : len;
    while (more && isDigit(c))
        more = advance(c, lineCounter);
    const int32_t end = more ? cursor_ : len;
    // Also reached when the text starts with neither sign nor digit; the empty selection then
    // marks the place where a number was expected.
    if (end == digitsStart) {
        setRange(start, start); // a sign without digits is no number
        return;
    }
    setRange(start, end);
    if (!more)
        clearCodes();
}

void String::scanDigits(int32_t* lineCounter)
{
    CursorKeeper keep(*this);
    uint32_t c;
    const int32_t len = static_cast<int32_t>(length_);
    if (!beginScan(c, lineCounter, true))
        return;
    // If the first character is no digit, the loop does not run and the selection is empty at that
    // place; 12px gives 12.
    const int32_t start = cursor_;
    bool more = true;
    while (more && isDigit(c))
        more = advance(c, lineCounter);
    setRange(start, more ? cursor_ : len);
    if (!more && rangeEnd_ > start)
        clearCodes();
}

void String::scanName(int32_t* lineCounter, bool strict)
{
    CursorKeeper keep(*this);
    uint32_t c;
    const int32_t len = static_cast<int32_t>(length_);
    if (!beginScan(c, lineCounter, true))
        return;
    const int32_t start = cursor_;
    // Digits, '-' and '.' may continue a name but not begin one. With strict set, ':' is refused
    // as well: xml:lang is taken whole without it, and as xml with it.
    if (!(isNameLetter(c) || c == '_' || (!strict && c == ':'))) {
        setRange(start, start);
        return;
    }
    bool more = advance(c, lineCounter);
    while (more && (isNameLetter(c) || isDigit(c) || c == '_' || (!strict && (c == '-' || c == '.' || c == ':'))))
        more = advance(c, lineCounter);
    setRange(start, more ? cursor_ : len);
    if (!more)
        clearCodes();
}

// Selects what lies between the quotes, without them. Backslashes stay in the selection, so "a\"b"
// yields a\"b and undoing the escapes is left to the caller.
void String::scanQuoted(int32_t* lineCounter)
{
    CursorKeeper keep(*this);
    uint32_t c;
    const int32_t len = static_cast<int32_t>(length_);
    if (!beginScan(c, lineCounter, false))
        return;
    // No range is set on this path, so the selection is whatever beginScan left; an unterminated
    // string instead ends as an empty range at the end of the text.
    if (c != '"' && c != '\'')
        return;
    const uint32_t quote = c;
    bool more = advance(c, lineCounter);
    const int32_t start = cursor_;
    while (more) {
        if (c == '\\') {
            // Steps over the backslash and the character after it, so an escaped quote does not
            // end the string. If the text ends at the backslash, the second advance is not tried.
            more = advance(c, lineCounter) && advance(c, lineCounter);
            continue;
        }
        if (c == quote) {
            setRange(start, cursor_);
            return;
        }
        more = advance(c, lineCounter);
    }
    setRange(len, len); // unterminated
}

void String::scanAttributeValue(int32_t* lineCounter)
{
    CursorKeeper keep(*this);
    uint32_t c;
    const int32_t len = static_cast<int32_t>(length_);
    if (!beginScan(c, lineCounter, true))
        return;
    if (c == '"' || c == '\'') {
        const uint32_t quote = c;
        bool more = advance(c, lineCounter);
        const int32_t start = cursor_;
        while (more) {
            // A '>' ends even a quoted value, so a forgotten closing quote costs one tag and not
            // the rest of the page. The price is that "a>b" yields a. Backslashes have no special
            // meaning here.
            if (c == quote || c == '>') {
                setRange(start, cursor_);
                return;
            }
            more = advance(c, lineCounter);
        }
        setRange(len, len); // unterminated
        return;
    }
    const int32_t start = cursor_;
    bool more = true;
    // An unquoted value runs to a blank or '>', so a slash before the '>' belongs to it: a/> gives
    // a/.
    while (more && !isBlankChar(c) && c != '>')
        more = advance(c, lineCounter);
    setRange(start, more ? cursor_ : len);
}

// ---- MarkedString ----------------------------------------------------------

MarkedString::MarkedString(const MarkedString& other)
    : String(other), markStart_(other.markStart_), markEnd_(other.markEnd_),
      savedCharWidth_(other.savedCharWidth_), savedCursor_(other.savedCursor_)
{
}

// The String part goes through assignFrom and the marks are copied by hand, so a new field has to
// be added both here and in the copy constructor.
MarkedString& MarkedString::operator=(const MarkedString& other)
{
    if (this == &other)
        return *this;
    assignFrom(other);
    markStart_ = other.markStart_;
    markEnd_ = other.markEnd_;
    savedCharWidth_ = other.savedCharWidth_;
    savedCursor_ = other.savedCursor_;
    return *this;
}

void MarkedString::swapRangeAndMarks()
{
    // Both ends are read first, because setRange overwrites them.
    int32_t start = rangeStart(), end = rangeEnd();
    setRange(markStart_, markEnd_);
    markStart_ = start;
    markEnd_ = end;
}

// There is one slot: a second save replaces the first, so saves do not nest. The width is kept
// with the offset because setCursor takes them as a pair.
void MarkedString::saveCursor()
{
    savedCursor_ = cursor();
    savedCharWidth_ = charWidth();
}

void MarkedString::restoreCursor()
{
    setCursor(savedCursor_, savedCharWidth_);
}

} // namespace foundation
