// Compilation of request texts into request nodes. The selected text is read
// once into characters with their byte offsets; each bracketed part (a group,
// a union's right-hand side, a request written as a subscript) is compiled
// by a nested call bounded by its balancing bracket, so an error inside it
// removes only that call's nodes and the enclosing request goes on with -2
// in that place. Nesting is limited so that a hostile text cannot exhaust
// the stack.
#include "feedloom/core/XslParser.h"

#include <vector>

namespace feedloom {

using foundation::String;

namespace {

// Turns the selected part of a request text into linked nodes in the parser's request array.
// parseRequest builds one Compiler per text and calls compile, which runs compilePath over a
// stretch of characters and undoes that stretch on failure; compilePath reads one step per round
// and leaves brackets to readSubscript, and both call compile again for nested parts. All of them
// move the one cursor pos and stop at the end they are given. Nodes refer to each other by array
// index, and the loops must be numbered before a text naming one is compiled.
constexpr int kMaxNesting = 100;

struct Char {
    uint32_t c;
    int32_t offset; // byte offset in the text
};

// Carries no data, because the error is already recorded when it is thrown: by fail on the parser,
// or by a failed append on the array. Only compile catches it.
struct CompileFailure {};

bool isBlankChar(uint32_t c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

// Everything from 0x80 up counts as a letter, so names outside ASCII pass without decoding, both
// as single bytes and as UTF-16 units, including each half of a surrogate pair.
bool isLetter(uint32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

bool isNameStart(uint32_t c)
{
    return isLetter(c) || c == '_' || c == ':';
}

// Because "." and "-" continue a name, "a-1.b" is one name and not three steps; a "." is a step of
// its own only where a step begins.
bool isNameChar(uint32_t c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isDigit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// Holds references to the parser and the text, so it must not outlive the parseRequest call that
// makes it.
struct XslParser::Compiler {
    XslParser& parser;
    const String& text;
    int32_t line;
    int32_t attributeNode;
    std::vector<Char> chars;
    // Counts entries of chars, not bytes; byteOffset turns such a position into a place in the
    // text.
    size_t pos = 0;

    Compiler(XslParser& p, const String& t, int32_t l, int32_t attr) : parser(p), text(t), line(l), attributeNode(attr)
    {
        // The selection is cut to the bytes that exist, so a range reaching past either end of the
        // text reads nothing outside it.
        const int32_t start = t.rangeStart() < 0 ? 0 : t.rangeStart();
        const int32_t end = t.rangeEnd() > int32_t(t.byteLength()) ? int32_t(t.byteLength()) : t.rangeEnd();
        const uint8_t* d = t.data();
        if (!d)
            return;
        if (t.kind() == foundation::KIND_UTF16) {
            // Units are read low byte first, so 41 00 gives "A"; an odd last byte is left out
            // because a unit needs both.
            for (int32_t at = start; at + 1 < end; at += 2)
                chars.push_back({uint32_t(d[at]) | uint32_t(d[at + 1]) << 8, at});
        } else {
            // Names and punctuation are ASCII; any other byte only ever
            // counts as a letter of a name.
            for (int32_t at = start; at < end; ++at)
                chars.push_back({d[at], at});
        }
    }

    [[noreturn]] void fail(int32_t code)
    {
        parser.setError(code, line, text.contextId());
        throw CompileFailure{};
    }

    // Also answers for the position just past the last character, which slice needs for a name
    // that ends the text: with UTF-16 units at bytes 0, 2 and 4, position 3 gives 4 + 2 = 6.
    int32_t byteOffset(size_t at) const
    {
        if (at < chars.size())
            return chars[at].offset;
        if (chars.empty())
            return text.rangeStart();
        const int32_t width = text.kind() == foundation::KIND_UTF16 ? 2 : 1;
        return chars.back().offset + width;
    }

    void skipBlanks(size_t end)
    {
        while (pos < end && isBlankChar(chars[pos].c))
            ++pos;
    }

    bool at(size_t end, uint32_t c) const { return pos < end && chars[pos].c == c; }

    // The position of the close character that balances an open one just
    // passed, within [pos, end); end when there is none.
    size_t balancing(size_t end, uint32_t open, uint32_t close) const
    {
        // The caller has already passed the opening bracket, hence depth 1. In "a(b)c)" read from
        // "a", the depth goes 2, 1, 0 and the answer is position 5. Only the given pair is
        // counted; other kinds of bracket are passed over.
        int depth = 1;
        for (size_t i = pos; i < end; ++i) {
            if (chars[i].c == open)
                ++depth;
            else if (chars[i].c == close && --depth == 0)
                return i;
        }
        return end;
    }

    // Takes the text's own bytes with their kind and code page instead of rebuilding them from
    // chars, so the name keeps the encoding it was written in.
    String slice(size_t from, size_t to) const
    {
        String out;
        const int32_t start = byteOffset(from);
        out.assignRaw(text.data() + start, uint32_t(byteOffset(to) - start), text.kind(), text.codePage());
        out.selectAll();
        out.setContextId(text.contextId());
        return out;
    }

    uint32_t readNumber(size_t end)
    {
        uint64_t value = 0;
        while (pos < end && isDigit(chars[pos].c)) {
            // Clamping in every round keeps the 64-bit value from overflowing however many digits
            // follow: 4294967296 and anything longer ends as 4294967295.
            value = value * 10 + (chars[pos].c - '0');
            if (value > UINT32_MAX)
                value = UINT32_MAX;
            ++pos;
        }
        return uint32_t(value);
    }

    int32_t store(const XslRequestNode& node)
    {
        const int32_t index = parser.requests_.append(node);
        if (index < 0)
            throw CompileFailure{}; // error 12 stays on the array
        return index;
    }

    // Looked up anew for each change, so that no link depends on a reference held across an
    // append.
    XslRequestNode& nodeAt(int32_t index) { return *parser.requests_.at(uint32_t(index)); }

    // Compiles [begin, end); the root index or -2.
    int32_t compile(size_t begin, size_t end, int depth)
    {
        // Nodes are only ever appended, so everything from this count on belongs to this call or
        // to calls nested in it, and popping back to it removes exactly those.
        const uint32_t firstNode = parser.requests_.count();
        const size_t keptPos = pos;
        pos = begin;
        int32_t root = -2;
        try {
            // Tested inside the try, so a part nested too deep becomes -2 in its own place while
            // the request around it goes on. The outermost call has depth 0, so 100 nested groups
            // pass and the 101st fails.
            if (depth > kMaxNesting)
                fail(XSL_ERROR_BRACKETS);
            root = compilePath(end, depth);
        } catch (const CompileFailure&) {
            while (parser.requests_.count() > firstNode)
                parser.requests_.pop(nullptr);
            parser.requests_.errors.clearWarning();
            root = -2;
        }
        // The caller gets its old position back and has to step over the nested part itself, as it
        // does after a group, a union and a subscript.
        pos = keptPos;
        return root;
    }

    // Builds a chain through next and answers its first node. For "a/b", a is stored and becomes
    // the root, the slash sets a's axis to children, then b is stored and a's next points to it.
    // The axis thus sits on the step before the slash and tells the evaluation where to look for
    // the step after it.
    int32_t compilePath(size_t end, int depth)
    {
        int32_t root = -1;
        int32_t previous = -1;
        auto link = [&](int32_t index) {
            if (root < 0)
                root = index;
            else
                nodeAt(previous).next = index;
            previous = index;
        };
        for (;;) {
            skipBlanks(end);
            if (pos >= end) {
                if (root < 0)
                    link(store(XslRequestNode())); // empty text: a name step that selects nothing
                return root;
            }
            XslRequestNode step;
            bool takesSubscript = true;
            bool slashDone = false;
            const uint32_t c = chars[pos].c;
            if (c == '(') {
                ++pos;
                // The closing bracket is found before the inside is compiled, so an error in there
                // cannot lose the place where this path continues.
                const size_t close = balancing(end, '(', ')');
                if (close >= end)
                    fail(XSL_ERROR_BRACKETS);
                step.kind = XSL_STEP_GROUP;
                // A failed inside leaves -2 here, and the group then selects nothing.
                step.inner = compile(pos, close, depth + 1);
                pos = close + 1;
            } else if (c == '*') {
                ++pos;
                step.kind = XSL_STEP_ANY;
            } else if (c == '.') {
                ++pos;
                step.kind = XSL_STEP_SELF;
                if (at(end, '.')) {
                    ++pos;
                    step.kind = XSL_STEP_PARENT;
                }
                // A subscript after "." or ".." is not stored on the step; the loop further down
                // wraps the step in a group that carries it.
                takesSubscript = false;
            } else if (c == '/') {
                ++pos;
                step.kind = XSL_STEP_ROOT;
                step.axis = XSL_AXIS_CHILDREN;
                if (at(end, '/')) {
                    ++pos;
                    step.axis = XSL_AXIS_DESCENDANTS;
                }
                takesSubscript = false;
                slashDone = true;
            } else if (isNameStart(c)) {
                const size_t from = pos;
                while (pos < end && isNameChar(chars[pos].c))
                    ++pos;
                step.kind = XSL_STEP_NAME;
                step.name = slice(from, pos);
            } else {
                fail(XSL_ERROR_SYNTAX);
            }
            if (takesSubscript) {
                skipBlanks(end);
                if (at(end, '['))
                    readSubscript(step, end, depth);
            }
            // The first subscript is already on the step when it is stored. In "a[2..4][0]" the
            // step a takes positions 2 to 4, then a group with a as its inner request takes the
            // first of those, which is the a at position 2.
            int32_t index = store(step);
            // Each further subscript picks from the result of the step so far.
            for (;;) {
                skipBlanks(end);
                if (!at(end, '['))
                    break;
                XslRequestNode group;
                group.kind = XSL_STEP_GROUP;
                group.inner = index;
                // The group takes the slash step's place in the chain, and the evaluation reads
                // the axis from the chained node, so the axis has to move along with it.
                if (slashDone) {
                    group.axis = nodeAt(index).axis;
                }
                readSubscript(group, end, depth);
                index = store(group);
            }
            link(index);
            // The slash is already consumed as part of this step, so the separator check below
            // must not run for it.
            if (slashDone)
                continue;
            skipBlanks(end);
            if (at(end, '/')) {
                ++pos;
                nodeAt(index).axis = XSL_AXIS_CHILDREN;
                if (at(end, '/')) {
                    ++pos;
                    nodeAt(index).axis = XSL_AXIS_DESCENDANTS;
                }
                continue;
            }
            if (at(end, '|')) {
                ++pos;
                // The path so far becomes the left side and all the rest up to end the right side,
                // so "a|b|c" is a with (b|c), and every bar uses one nesting level. The union node
                // is stored after its parts, so a root is not always the lowest index of its
                // request.
                XslRequestNode both;
                both.kind = XSL_STEP_UNION;
                both.inner = root;
                both.right = compile(pos, end, depth + 1);
                pos = end;
                return store(both);
            }
        }
    }

    // From "[" to its closing "]".
    void readSubscript(XslRequestNode& step, size_t end, int depth)
    {
        ++pos; // "["
        skipBlanks(end);
        if (at(end, '{')) {
            ++pos;
            // With braces a position wraps around the number of candidates: "[{7}]" on three
            // candidates picks 7 % 3 = 1, where "[7]" picks none.
            step.modular = 1;
            skipBlanks(end);
        }
        if (pos >= end)
            fail(XSL_ERROR_END);
        const uint32_t c = chars[pos].c;
        if (c == '#') {
            ++pos;
            if (pos >= end)
                fail(XSL_ERROR_END);
            if (!isNameStart(chars[pos].c))
                fail(XSL_ERROR_IDENTIFIER);
            const size_t from = pos;
            while (pos < end && isNameChar(chars[pos].c))
                ++pos;
            String name = slice(from, pos);
            // The reserved words are tested before the loops, so a loop named last, any or random
            // cannot be referred to by its name.
            if (name.equalsNoCase("last")) {
                step.subscript = XSL_SUB_LAST;
            } else if (name.equalsNoCase("any")) {
                step.subscript = XSL_SUB_ANY;
            } else if (name.equalsNoCase("random")) {
                step.subscript = XSL_SUB_RANDOM;
            } else {
                step.loop = parser.findLoopIndex(name, attributeNode);
                if (step.loop < 0)
                    fail(XSL_ERROR_UNKNOWN_LOOP);
                step.subscript = XSL_SUB_LOOP;
            }
        } else if (isDigit(c)) {
            // "3" is a single position, "3.." runs from 3 to the last candidate, and "3..5" covers
            // 3, 4 and 5. A lone dot is an error: 33 when the text ends there, 30 otherwise.
            step.firstNumber = readNumber(end);
            step.subscript = XSL_SUB_INDEX;
            skipBlanks(end);
            if (at(end, '.')) {
                ++pos;
                if (!at(end, '.'))
                    fail(pos >= end ? XSL_ERROR_END : XSL_ERROR_SYNTAX);
                ++pos;
                skipBlanks(end);
                step.subscript = XSL_SUB_FROM;
                if (pos < end && isDigit(chars[pos].c)) {
                    step.secondNumber = readNumber(end);
                    step.subscript = XSL_SUB_RANGE;
                }
            }
        } else {
            // The bracket that was opened last must balance first: the brace in the modular form,
            // which still needs its "]" afterwards, or else the square bracket, which is then
            // fully consumed.
            const uint32_t close = step.modular ? '}' : ']';
            const uint32_t open = step.modular ? '{' : '[';
            const size_t stop = balancing(end, open, close);
            if (stop >= end)
                fail(XSL_ERROR_BRACKETS);
            step.subscript = XSL_SUB_REQUEST;
            step.subscriptRequest = compile(pos, stop, depth + 1);
            pos = stop + 1;
            if (step.modular)
                expect(end, ']');
            return;
        }
        if (step.modular)
            expect(end, '}');
        expect(end, ']');
    }

    // After blanks, the character c: error 33 at the end, 31 for another.
    void expect(size_t end, uint32_t c)
    {
        skipBlanks(end);
        if (pos >= end)
            fail(XSL_ERROR_END);
        if (!at(end, c))
            fail(XSL_ERROR_BRACKETS);
        ++pos;
    }
};

// Reads only the text's current selection. The nodes are added behind those of earlier requests,
// so indexes already handed out stay valid, also when this text fails.
int32_t XslParser::parseRequest(int32_t line, String& text, int32_t attributeNode)
{
    if (text.errorCode != 0) {
        setError(XSL_ERROR_BAD_TEXT, line, text.contextId());
        return XSL_BAD_REQUEST;
    }
    const foundation::StringPosition kept = text.savePosition();
    Compiler compiler(*this, text, line, attributeNode);
    const int32_t root = compiler.compile(0, compiler.chars.size(), 0);
    text.restorePosition(kept);
    return root;
}

} // namespace feedloom
