// The parse itself: a state machine over the text's characters, one state per
// place in the mark-up, with a recovery state for every kind of bad mark-up.
// Only ASCII characters steer it (none of them can be the trail byte of a
// double-byte character), so text runs are found with plain byte searches
// and names and values are read with the String's own scanners.
#include "foundation/xml/XmlParser.h"

#include <cstring>

namespace foundation {

namespace {

// These modes begin in state 17, where a tag is plain text unless its name starts with "xsl:".
bool isTemplateMode(int32_t mode)
{
    return mode == XML_MODE_TEMPLATE || mode == XML_MODE_STYLESHEET_PROBE;
}

// A probe adds no element: it stops in front of the first tag name it meets, or behind the first
// "<!...>" or "<?...>" that is not a comment.
bool isProbeMode(int32_t mode)
{
    return mode == XML_MODE_ENCODING_PROBE || mode == XML_MODE_PROBE_PLAIN;
}

// Head modes stop in front of "<body", or once an end tag has closed the head.
bool isHeadMode(int32_t mode)
{
    return mode == XML_MODE_HTML_HEAD || mode == XML_MODE_HTML_HEAD_PLAIN;
}

// In these modes parse() turns the parser quiet for the length of the run, and the body of a
// script element is read as raw text.
bool isQuietMode(int32_t mode)
{
    return isHeadMode(mode) || mode == XML_MODE_TAG_SCAN;
}

// The bytes of single-byte names as String::scanName reads them.
enum : uint8_t { NAME_START = 1, NAME_PART = 2 };

// The table is built once, on the first call, from String::isNameLetter, so the byte scanner here
// and the String agree on what a letter is.
const uint8_t* nameBytes()
{
    static const auto table = [] {
        struct Table {
            uint8_t of[256];
        } t{};
        for (int b = 0; b < 256; ++b) {
            const bool letter = String::isNameLetter(uint32_t(b));
            const bool digit = b >= '0' && b <= '9';
            if (letter || b == '_' || b == ':')
                t.of[b] |= NAME_START;
            // A name part may also be a digit, '-' or '.', none of which can begin a name: "a-1"
            // is one name, "-a" is none.
            if (letter || digit || b == '_' || b == '-' || b == '.' || b == ':')
                t.of[b] |= NAME_PART;
        }
        return t;
    }();
    return table.of;
}

} // namespace

// The working state of one parse() call. What must be known between tags (state_, mode_, current_,
// rawText_, line_) stays in the parser; this holds byte offsets into the text and the index of the
// tag being read. The scanners and select() use the text's own range and cursor as scratch, so a
// state copies the offsets it needs before calling anything else.
struct XmlParser::ParseRun {
    XmlParser& p;
    String& text;
    const uint8_t* data;
    int32_t limit; // end of the whole characters
    int32_t kind;
    int32_t unit;  // 2 for UTF-16, else 1
    bool multiByte;
    bool singleByte; // names and values are read here, not by the String's scanners
    const uint8_t* names = nameBytes();
    bool lead[256] = {};
    int32_t pos;   // offset of the next character
    // Ends the loop in run(). Helpers set it too, so a state that goes on after one of them may
    // have to test it.
    bool stopped = false;

    int32_t tagStart = 0;   // offset of the '<' of the tag being read
    int32_t tag = -1;       // the element or end tag being read
    bool tagIsEnd = false;
    // True between adding an attribute node and reading its value. It stays false for an end tag,
    // whose attributes are read over without making nodes.
    bool attributePending = false;
    // Offset of the '!' or '?' behind the '<', so the text of a markup node starts with that
    // character.
    int32_t markupStart = 0;
    int32_t textStart = 0;  // pending template text

    ParseRun(XmlParser& parser, String& t) : p(parser), text(t)
    {
        data = text.data();
        kind = text.kind();
        unit = kind == KIND_UTF16 ? 2 : 1;
        const int32_t length = int32_t(text.byteLength());
        // An odd last byte of UTF-16 is left out: 7 bytes give a limit of 6, so reading data[q +
        // 1] below the limit stays inside the text.
        limit = unit == 2 ? (length & ~1) : length;
        multiByte = kind == KIND_MULTI_BYTE && maxCharBytes(text.codePage()) == 2;
        singleByte = kind == KIND_SINGLE_BYTE;
        if (multiByte)
            for (int b = 0x80; b < 256; ++b) {
                int32_t w;
                uint32_t v;
                const uint8_t probe[2] = {uint8_t(b), 0x40};
                // A byte leads a two-byte character when it and 0x40 decode together as one
                // character of width 2. Asking once per byte value spares a decoder call per
                // character.
                lead[b] = decodeMbcsChar(text.codePage(), probe, 2, w, v) && w == 2;
            }
        // Reading starts at the text's cursor, which lets a caller go on where an earlier parse
        // stopped. The cursor is brought into the text and, for UTF-16, down to a whole unit: 5
        // becomes 4.
        pos = text.cursor() < 0 ? 0 : text.cursor();
        if (unit == 2)
            pos &= ~1;
        if (pos > limit)
            pos = limit;
    }

    bool atEnd() const { return pos >= limit; }

    uint32_t charAt(int32_t q, int32_t& width) const
    {
        // At or past the limit the character is 0 and its width 0. Look-ahead may therefore run
        // over the end: it just fails to match, and step() does not move.
        if (q >= limit) {
            width = 0;
            return 0;
        }
        if (unit == 2) {
            width = 2;
            return uint32_t(data[q] | data[q + 1] << 8);
        }
        // A lead byte with nothing behind it counts as a character of one byte. A pair gives a
        // value of at least 0x8000, so it never equals an ASCII character.
        if (multiByte && lead[data[q]] && q + 1 < limit) {
            width = 2;
            return uint32_t(data[q]) << 8 | data[q + 1];
        }
        width = 1;
        return data[q];
    }

    uint32_t peek() const
    {
        int32_t w;
        return charAt(pos, w);
    }

    void step()
    {
        // Only the line feed counts as a line end, so CR LF is one line and a lone CR is none.
        int32_t w;
        if (charAt(pos, w) == 10)
            ++p.line_;
        pos += w;
    }

    // Moves forward to q, counting the line ends passed.
    void moveTo(int32_t q)
    {
        if (q > limit)
            q = limit;
        // Both bytes are tested, because a low byte of 10 alone may belong to another character,
        // such as U+010A.
        if (unit == 2) {
            for (int32_t i = pos; i < q; i += 2)
                if (data[i] == 10 && data[i + 1] == 0)
                    ++p.line_;
        } else if (q > pos) {
            const uint8_t* s = data + pos;
            const uint8_t* e = data + q;
            while ((s = static_cast<const uint8_t*>(std::memchr(s, 10, size_t(e - s)))) != nullptr) {
                ++p.line_;
                ++s;
            }
        }
        // Never goes back: a q behind pos changes nothing. state1() has to set pos itself to
        // return to a '<'.
        if (q > pos)
            pos = q;
    }

    void skipBlanks()
    {
        while (!atEnd() && String::isBlankChar(peek()))
            step();
    }

    // Offset of the next character c (ASCII) at or after q, limit when none.
    int32_t find(int32_t q, uint32_t c) const
    {
        if (unit == 2) {
            for (; q < limit; q += 2)
                if (data[q] == c && data[q + 1] == 0)
                    return q;
            return limit;
        }
        if (!multiByte) {
            const void* f = q < limit ? std::memchr(data + q, int(c), size_t(limit - q)) : nullptr;
            return f ? int32_t(static_cast<const uint8_t*>(f) - data) : limit;
        }
        // Goes by whole characters, so the second byte of a pair is never compared with c.
        while (q < limit) {
            if (data[q] == c)
                return q;
            q += (lead[data[q]] && q + 1 < limit) ? 2 : 1;
        }
        return limit;
    }

    // To be asked after each call of a String scanner: an error there ends the parse, since the
    // range it left cannot be relied on.
    bool textFailed()
    {
        if (text.errorCode == 0)
            return false;
        fail(XML_ERROR_UNKNOWN);
        stopped = true;
        return true;
    }

    // The String's name scanner from q (it skips blanks first): the name's
    // range, empty at the first character that cannot start a name.
    bool scanName(int32_t q, int32_t& start, int32_t& end)
    {
        // False means only that the text failed, with stopped already set, so callers just return.
        // Finding no name is a success with start == end. pos does not move; the caller moves it,
        // which is also what counts the lines passed.
        text.setCursor(q, 0);
        if (singleByte && q >= 0)
            scanNameBytes(q);
        else
            text.scanName(nullptr);
        if (textFailed())
            return false;
        start = text.rangeStart() < limit ? text.rangeStart() : limit;
        end = text.rangeEnd() < limit ? text.rangeEnd() : limit;
        // A range that begins before q is turned into an empty one at q, so a caller is never sent
        // backwards.
        if (start < q)
            start = end = q;
        return true;
    }

    // String::scanName from q on single-byte text, with the same range and
    // codes (the end of the text warns once; a name that runs to the end
    // clears the codes).
    void scanNameBytes(int32_t q)
    {
        const int32_t len = int32_t(text.byteLength());
        int32_t i = q;
        while (i < len && String::isBlankChar(data[i]))
            ++i;
        if (i >= len) {
            text.setWarning(STRING_WARNING_END);
            text.setRange(len, len);
            return;
        }
        // The empty range lies behind the blanks, at the character that is no name start: for "
        // 1a" read from 0 it is [2, 2).
        if (!(names[data[i]] & NAME_START)) {
            text.setRange(i, i);
            return;
        }
        int32_t j = i + 1;
        while (j < len && (names[data[j]] & NAME_PART))
            ++j;
        if (j < len) {
            text.setRange(i, j);
            return;
        }
        text.setWarning(STRING_WARNING_END);
        text.setRange(i, len);
        text.clearCodes();
    }

    // String::scanAttributeValue from q (not a blank, before the end) on
    // single-byte text, with the same range and codes.
    void scanValueBytes(int32_t q)
    {
        const int32_t len = int32_t(text.byteLength());
        const uint8_t c = data[q];
        int32_t j = q;
        if (c == '"' || c == '\'') {
            // A '>' ends a quoted value as well, so a forgotten quote costs one tag and not the
            // rest of the text: "x>y" in quotes gives x.
            for (j = q + 1; j < len && data[j] != c && data[j] != '>'; ++j) {
            }
            if (j < len) {
                text.setRange(q + 1, j);
                return;
            }
            text.setWarning(STRING_WARNING_END);
            // The empty range at the very end is how state8() tells an unterminated value from an
            // empty one, whose range lies at its closing quote.
            text.setRange(len, len);
            return;
        }
        // Only a blank or '>' ends an unquoted value, so a '/' belongs to it: a=b/> gives the
        // value "b/" and a tag that is not self-closed.
        while (j < len && !String::isBlankChar(data[j]) && data[j] != '>')
            ++j;
        if (j >= len)
            text.setWarning(STRING_WARNING_END);
        text.setRange(q, j < len ? j : len);
    }

    // Selects [start, end) of the text for the node adders.
    String& select(int32_t start, int32_t end)
    {
        text.setRange(start, end);
        return text;
    }

    // Selects the range to compare it, so the text's previous selection is lost; start and end
    // remain good for the next call.
    bool nameIs(int32_t start, int32_t end, const char* name)
    {
        select(start, end);
        return text.compareCString(name, -1, -1, false, false) == 0;
    }

    bool nameStartsWithXsl(int32_t start, int32_t end)
    {
        select(start, end);
        return text.compareCString("xsl:", 4, -1, true, false) == 0;
    }

    // The place recorded is the present pos, so a state moves to the trouble spot before it calls
    // this or fail().
    void warn(int32_t code)
    {
        p.problemLine_ = p.line_;
        p.problemPosition_ = pos;
        p.setWarning(code, p.line_, text.contextId());
    }

    // Records the error without ending the run; the caller picks state 3 or sets stopped.
    void fail(int32_t code)
    {
        p.problemLine_ = p.line_;
        p.problemPosition_ = pos;
        p.setError(code, p.line_, text.contextId());
    }

    void addText(int32_t start, int32_t end)
    {
        // An empty run makes no node. A negative index from the adder ends the parse.
        if (end > start && p.addTextNode(p.current_, select(start, end)) < 0)
            stopped = true;
    }

    void addMarkup(int32_t start, int32_t end)
    {
        if (p.mode_ == XML_MODE_TAG_SCAN)
            return; // the tag scan passes over comments and declarations
        if (p.addMarkupNode(p.current_, select(start, end)) < 0)
            stopped = true;
    }

    // Offset of the '<' of the end tag that closes the raw body of the
    // current element, limit when there is none.
    int32_t rawBodyEnd(int32_t q)
    {
        // Only an end tag with the name of the current element ends its raw body; any other tag
        // inside stays text. Without a valid current node there is no such tag, and the result is
        // the limit.
        XmlNode* owner = p.validNode(p.current_) ? p.nodes_.get(uint32_t(p.current_)) : nullptr;
        while (owner) {
            int32_t lt = find(q, '<');
            if (lt >= limit)
                break;
            int32_t w;
            if (charAt(lt + unit, w) == '/' && lt + unit < limit) {
                int32_t s, e;
                // The limit is also returned when the text fails, so callers must test stopped
                // before they take the result as the end of a body.
                if (!scanName(lt + 2 * unit, s, e))
                    return limit;
                if (e > s && owner->text.equals(select(s, e), false, false))
                    return lt;
            }
            // Goes on one character behind the '<', not behind the name, so in "<</script>" the
            // second '<' is still found.
            q = lt + unit;
        }
        return limit;
    }

    // At a '<': steps over it into the state that reads the tag.
    void enterTag(int32_t next)
    {
        tagStart = pos;
        step();
        p.state_ = next;
    }

    // The start tag ended with '>' or "/>" (or state 4 found the '>').
    void afterTagEnd(bool selfClosing)
    {
        // A template starts a new text run behind the tag, and the stylesheet probe is done after
        // its first tag. A tag scan reads one tag and stops, except that an element with a raw
        // body goes through state 2 to have that body read.
        switch (p.mode_) {
        case XML_MODE_TEMPLATE: p.state_ = 17; break;
        case XML_MODE_STYLESHEET_PROBE: stopped = true; break;
        case XML_MODE_TAG_SCAN:
            if (selfClosing || !p.rawText_)
                stopped = true;
            else
                p.state_ = 2;
            break;
        default: p.state_ = 2;
        }
    }

    // State 3. pos is not moved, so reading resumes at the offending character: in an ordinary
    // mode "<5 a" loses its '<' and leaves the text "5 a".
    void recover()
    {
        p.rawText_ = false;
        if (isTemplateMode(p.mode_))
            p.state_ = 17;
        else if (p.mode_ == XML_MODE_TAG_SCAN)
            stopped = true;
        else
            p.state_ = 2;
    }

    // Opens an element read from the tag at tagStart with its name at
    // [start, end).
    bool openElement(int32_t start, int32_t end, bool isEnd)
    {
        int32_t index = p.addElementNode(p.current_, select(start, end), tagStart, end, isEnd);
        if (index < 0) {
            stopped = true;
            return false;
        }
        tag = index;
        tagIsEnd = isEnd;
        // An end tag gets here only in a tag scan. It has a node, but is neither put on the open
        // list nor made current, as nothing can lie inside it.
        if (!isEnd) {
            if (!p.pushOpenElement(index)) {
                p.setError(XML_ERROR_MEMORY);
                stopped = true;
                return false;
            }
            // Set only after the push has succeeded, so current_ does not name an element missing
            // from the open list.
            p.current_ = index;
        }
        return true;
    }

    // After the name of an end tag: closes the element; the tag's '>' ends it.
    void endTag(int32_t start, int32_t end, int32_t missingCode, int32_t next)
    {
        bool closesHead;
        int32_t matched;
        // A true result means that no open element matches the name.
        if (p.closeElement(select(start, end), closesHead, matched, tagStart)) {
            warnOrFail(missingCode);
            // The stray end tag is dropped whole; what follows stays text.
            skipBlanks();
            if (!atEnd() && peek() == '>')
                step();
            recover();
            return;
        }
        // Stops right behind the name; the '>' of the end tag is left unread.
        if (isHeadMode(p.mode_) && closesHead) {
            stopped = true;
            return;
        }
        skipBlanks();
        XmlNode* m = p.nodes_.get(uint32_t(matched));
        if (!atEnd() && peek() == '>') {
            step();
            m->sourceEnd = pos;
            p.state_ = next;
        } else {
            // Something else stands before the '>', as in "</p x>". The element ends at the x, and
            // state 4 passes over the rest up to the '>'.
            warn(XML_WARNING_END_TAG);
            m->sourceEnd = pos;
            p.state_ = 4;
        }
    }

    void warnOrFail(int32_t code)
    {
        if (code == XML_ERROR_CLOSING_UNKNOWN)
            fail(code);
        else
            warn(code);
    }

    void run();
    void state0();
    void state1();
    void state2();
    void state4();
    void state5();
    void state8();
    void state10();
    void state11();
    void state13();
    void state14();
    void state15();
    void state16();
};

// The usual path is 0, 1 for a name, 5 for attributes with 9 and 8 for their values, then 2 for
// text and back to 1. End tags take 10, markup takes 12 and then 11 or 13, and templates circle
// through 17, 14, 15 and 16. Every pass must move pos, change state_ or set stopped, or the loop
// would not end.
void XmlParser::ParseRun::run()
{
    while (!stopped) {
        switch (p.state_) {
        case 0: state0(); break;
        case 1: state1(); break;
        case 2: state2(); break;
        case 3: recover(); break;
        case 4: state4(); break;
        case 5: state5(); break;
        case 8: state8(); break;
        case 9:
            skipBlanks();
            if (!atEnd() && peek() == '=') {
                step();
                p.state_ = 8;
            } else {
                // An attribute without '=', like checked in "<input checked>", keeps its node and
                // gets no value; state 5 then sees the '>'.
                warn(XML_WARNING_NO_VALUE);
                p.state_ = 5;
            }
            break;
        case 10: state10(); break;
        case 11: state11(); break;
        case 12: {
            int32_t w;
            if (charAt(pos, w) == '-' && charAt(pos + unit, w) == '-') {
                // The opening dashes are passed before the search for the end, so they cannot
                // close the comment too: "<!-->" is still open at its '>'.
                moveTo(pos + 2 * unit);
                p.state_ = 11;
            } else {
                p.state_ = 13;
            }
            break;
        }
        case 13: state13(); break;
        case 14: state14(); break;
        case 15: state15(); break;
        case 16: state16(); break;
        case 17:
            // Set only here. States 15 and 16 return to 14, not 17, when a tag proves to be text,
            // so the pending run keeps its start and takes that tag in.
            textStart = pos;
            p.state_ = 14;
            break;
        default:
            fail(XML_ERROR_UNKNOWN);
            stopped = true;
        }
    }
}

void XmlParser::ParseRun::state0()
{
    skipBlanks();
    if (isTemplateMode(p.mode_)) {
        p.state_ = 17;
        return;
    }
    // The text in front of a tag makes no node in a tag scan, which comes back here after each
    // comment, declaration or '<' that opens no tag.
    if (p.mode_ == XML_MODE_TAG_SCAN)
        moveTo(find(pos, '<'));
    if (atEnd()) {
        stopped = true;
        return;
    }
    if (peek() != '<') {
        p.state_ = 2;
        return;
    }
    enterTag(1);
}

void XmlParser::ParseRun::state1()
{
    bool isEnd = false;
    if (p.mode_ == XML_MODE_TAG_SCAN && !atEnd() && String::isBlankChar(peek())) {
        // "< name" is text ("a < b.txt"), not a tag whose name follows blanks.
        p.state_ = 0;
        return;
    }
    // Only the tag scan reads an end tag as a tag of its own. In other modes the '/' fails as a
    // name and leads to state 10, which closes the open element.
    if (p.mode_ == XML_MODE_TAG_SCAN && !atEnd() && peek() == '/') {
        isEnd = true;
        step();
    }
    int32_t start, end;
    if (!scanName(pos, start, end))
        return;
    if (end == start) {
        // Moves over the blanks that scanName() skipped, so the test below sees the character that
        // stopped it.
        moveTo(start);
        const uint32_t c = atEnd() ? 0 : peek();
        if (!atEnd() && (c == '!' || c == '?')) {
            markupStart = pos;
            step();
            p.state_ = 12;
        } else if (isProbeMode(p.mode_)) {
            stopped = true;
        } else if (p.mode_ == XML_MODE_TAG_SCAN) {
            p.state_ = 0;
        } else if (!atEnd() && c == '/') {
            step();
            p.state_ = 10;
        } else {
            fail(XML_ERROR_TAG_NAME);
            p.state_ = 3;
        }
        return;
    }
    if ((isHeadMode(p.mode_) && nameIs(start, end, "body")) || isProbeMode(p.mode_)) {
        // Only the '<' has been stepped over by now, so going back leaves line_ right.
        pos = tagStart; // the caller may go on from this tag
        stopped = true;
        return;
    }
    if (!openElement(start, end, isEnd))
        return;
    if (!isEnd) {
        // The flag is set while the tag is still open and takes effect in state 2, once the
        // attributes have been read.
        if (p.mode_ == XML_MODE_RAW_BLOCKS)
            p.rawText_ = nameIs(start, end, "begin") || nameIs(start, end, "end") || nameIs(start, end, "filter");
        else if (isQuietMode(p.mode_) && nameIs(start, end, "script"))
            p.rawText_ = true;
    }
    moveTo(end);
    p.state_ = 5;
}

void XmlParser::ParseRun::state2()
{
    if (p.rawText_) {
        int32_t e = rawBodyEnd(pos);
        if (stopped)
            return;
        // The body becomes a single text node; its end tag is then read like any other, unless
        // this is a tag scan, which stops in front of it.
        addText(pos, e);
        moveTo(e);
        p.rawText_ = false;
        if (p.mode_ == XML_MODE_TAG_SCAN || atEnd()) {
            stopped = true;
            return;
        }
    } else {
        int32_t e = find(pos, '<');
        addText(pos, e);
        moveTo(e);
        if (atEnd()) {
            stopped = true;
            return;
        }
    }
    enterTag(1);
}

// Passes over the remains of an end tag whose sourceEnd is already set.
void XmlParser::ParseRun::state4()
{
    moveTo(find(pos, '>'));
    if (atEnd()) {
        stopped = true;
        return;
    }
    step();
    afterTagEnd(false);
}

// Comes back here after every attribute until the tag ends. openElement() must have succeeded
// first, since tag is used as a node index.
void XmlParser::ParseRun::state5()
{
    int32_t start, end;
    if (!scanName(pos, start, end))
        return;
    if (end > start) {
        attributePending = false;
        if (!tagIsEnd) {
            if (p.addAttributeNode(tag, select(start, end)) < 0) {
                stopped = true;
                return;
            }
            attributePending = true;
        }
        moveTo(end);
        p.state_ = 9;
        return;
    }
    moveTo(start);
    if (atEnd()) {
        stopped = true;
        return;
    }
    XmlNode* t = p.nodes_.get(uint32_t(tag));
    const uint32_t c = peek();
    if (c == '>') {
        step();
        t->sourceEnd = pos;
        afterTagEnd(false);
        return;
    }
    if (c == '/') {
        step();
        skipBlanks();
        if (!atEnd() && peek() == '>') {
            step();
            t->sourceEnd = pos;
            if (!tagIsEnd) {
                t->closed = 1;
                t->selfClosed = 1;
                // Undoes what openElement() did: the parent is current again, or node 0 when there
                // is none, and the element leaves the open list.
                p.current_ = t->parent >= 0 ? t->parent : 0;
                p.popOpenElement();
            }
            // "<script/>" has no body; with the flag left on, the text behind it would be searched
            // for an end tag.
            p.rawText_ = false;
            afterTagEnd(true);
            return;
        }
        if (p.mode_ == XML_MODE_TAG_SCAN) {
            warn(XML_WARNING_PANIC);
            stopped = true;
            return;
        }
        warn(XML_WARNING_ATTRIBUTE_NAME);
        if (!atEnd())
            step();
        return;
    }
    if (p.mode_ == XML_MODE_TAG_SCAN) {
        warn(XML_WARNING_PANIC);
        stopped = true;
        return;
    }
    // Drops one character and tries again: in "<a 1x=2>" the 1 is warned about, then x is read as
    // an attribute.
    warn(XML_WARNING_ATTRIBUTE_NAME);
    step();
}

void XmlParser::ParseRun::state8()
{
    skipBlanks();
    int32_t start = pos, end = pos;
    if (!atEnd()) {
        // Kept because the range excludes the quotes; it tells whether a closing quote has to be
        // stepped over.
        const uint32_t c = peek();
        text.setCursor(pos, 0);
        if (singleByte)
            scanValueBytes(pos);
        else
            text.scanAttributeValue(nullptr);
        if (textFailed())
            return;
        start = text.rangeStart() < limit ? text.rangeStart() : limit;
        end = text.rangeEnd() < limit ? text.rangeEnd() : limit;
        if (c == '"' || c == '\'') {
            if (start >= limit) {
                moveTo(limit); // unterminated: the value is empty
            } else {
                moveTo(end);
                if (!atEnd() && peek() == c)
                    step(); // a value cut short by '>' leaves the '>' to end the tag
            }
        } else {
            moveTo(end);
        }
    }
    // The value of an end tag's attribute has been passed over by now and is simply not stored.
    if (attributePending && !p.readAttributeValue(tag, select(start, end), true)) {
        stopped = true;
        return;
    }
    attributePending = false;
    p.state_ = 5;
}

void XmlParser::ParseRun::state10()
{
    int32_t start, end;
    if (!scanName(pos, start, end))
        return;
    if (end == start) {
        moveTo(start);
        fail(XML_ERROR_TAG_NAME);
        p.state_ = 3;
        return;
    }
    moveTo(end);
    // A name that closes nothing is only a warning here, while in a template, state 16, it is an
    // error.
    endTag(start, end, XML_WARNING_CLOSING_UNKNOWN, 2);
}

void XmlParser::ParseRun::state11()
{
    int32_t q = pos;
    for (;;) {
        int32_t dash = find(q, '-');
        if (dash >= limit)
            break;
        int32_t w;
        if (charAt(dash + unit, w) == '-' && charAt(dash + 2 * unit, w) == '>' && dash + 2 * unit < limit) {
            // The node takes the text from the '!' through the second dash: "<!--a-->" at offset 0
            // selects [1, 7), which is "!--a--".
            addMarkup(markupStart, dash + 2 * unit);
            moveTo(dash + 3 * unit);
            p.state_ = p.mode_ == XML_MODE_TAG_SCAN ? 0 : 2;
            return;
        }
        // Advances by one dash, so "--->" closes a comment as well: the first dash fails and the
        // second one matches.
        q = dash + unit;
    }
    // Moves first, so that the error is placed at the end of the text. The unfinished comment
    // still becomes a node.
    moveTo(limit);
    fail(XML_ERROR_COMMENT_END);
    addMarkup(markupStart, limit);
    p.state_ = 3;
}

void XmlParser::ParseRun::state13()
{
    // The first '>' ends the markup, inside quotes too.
    int32_t gt = find(pos, '>');
    if (gt >= limit) {
        moveTo(limit);
        fail(XML_ERROR_COMMENT_END);
        addMarkup(markupStart, limit);
        p.state_ = 3;
        return;
    }
    addMarkup(markupStart, gt);
    moveTo(gt);
    step();
    // A declaration or instruction is all a probe reads; a comment goes through state 11 and lets
    // it continue.
    if (isProbeMode(p.mode_))
        stopped = true;
    else
        p.state_ = p.mode_ == XML_MODE_TAG_SCAN ? 0 : 2;
}

void XmlParser::ParseRun::state14()
{
    int32_t e;
    if (p.rawText_) {
        e = rawBodyEnd(pos);
        if (stopped)
            return;
        p.rawText_ = false;
    } else {
        e = find(pos, '<');
    }
    moveTo(e);
    if (atEnd()) {
        // Whatever is pending becomes the last text node, including ordinary tags passed on the
        // way.
        addText(textStart, limit);
        stopped = true;
        return;
    }
    enterTag(15);
}

void XmlParser::ParseRun::state15()
{
    if (!atEnd() && peek() == '/') {
        step();
        p.state_ = 16;
        return;
    }
    int32_t start, end;
    if (!scanName(pos, start, end))
        return;
    if (end == start || !nameStartsWithXsl(start, end)) {
        // pos still stands just behind the '<', so the search for the next one misses nothing.
        p.state_ = 14; // any other tag is text
        return;
    }
    // The pending text goes in before the element, under the same parent: "<b>hi<xsl:if" gives the
    // text [0, 5), "<b>hi", then the element.
    addText(textStart, tagStart);
    if (stopped || !openElement(start, end, false))
        return;
    moveTo(end);
    p.state_ = 5;
}

void XmlParser::ParseRun::state16()
{
    int32_t start, end;
    if (!scanName(pos, start, end))
        return;
    if (end == start || !nameStartsWithXsl(start, end)) {
        p.state_ = 14;
        return;
    }
    // Must come before endTag(), which changes the current element: this text still belongs to the
    // one being closed.
    addText(textStart, tagStart);
    if (stopped)
        return;
    moveTo(end);
    endTag(start, end, XML_ERROR_CLOSING_UNKNOWN, 17);
}

void XmlParser::parse(String& text)
{
    // A text of unset kind is accepted when it is empty, and then adds no nodes.
    if (text.errorCode != 0 || (text.kind() == KIND_UNSET && !text.isEmpty())) {
        setError(XML_ERROR_BAD_TEXT, -1, text.contextId());
        return;
    }
    const bool quietMode = isQuietMode(mode_);
    const uint8_t wasQuiet = quiet;
    if (quietMode)
        setQuiet();
    // The run moves the text's selection all the time; the caller's is put back at the end.
    const int32_t keptStart = text.rangeStart(), keptEnd = text.rangeEnd();

    // Nodes of earlier parses stay, and this marks where the new ones begin. current_ is not reset
    // here, so new nodes go under the node it names on entry.
    firstParsedNode_ = nodes_.count();
    line_ = 1;
    state_ = 0;
    ParseRun run(*this, text);
    run.run();

    int32_t detected = 0;
    // Runs before the selection, the cursor and the quiet flag are put back. Of the results only
    // the two warnings are passed on; any other is dropped.
    if (mode_ == XML_MODE_HTML_HEAD)
        detected = detectMetaCharset(text);
    else if (mode_ == XML_MODE_ENCODING_PROBE)
        detected = detectDeclaredEncoding(text);
    else if (mode_ == XML_MODE_STYLESHEET_PROBE)
        detected = detectStylesheetEncoding(text);
    if (detected == XML_WARNING_NO_ENCODING || detected == XML_WARNING_UNSUPPORTED_ENCODING)
        setWarning(detected, text.contextId(), -1);

    rawText_ = false;
    state_ = 0;
    // Elements left open at the end of the text must not be matched by end tags of the next one.
    clearOpenElements();
    current_ = 0;
    if (quietMode)
        quiet = wasQuiet;
    text.setRange(keptStart, keptEnd);
    // At the limit the cursor goes to the true end, past an odd last UTF-16 byte: with 7 bytes it
    // is 7, not 6. Otherwise it marks where reading stopped, and a further parse starts from
    // there.
    text.setCursor(run.pos >= run.limit ? int32_t(text.byteLength()) : run.pos, 0);
}

} // namespace foundation
