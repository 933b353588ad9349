// Word and literal helpers shared by the walk and the page actions.
#include "feedloom/pipeline/EngineText.h"

#include "feedloom/core/Url.h"
#include "feedloom/pipeline/ExtractionEngine.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace feedloom {

using foundation::String;

// Reads the selected range, clipped to the bytes the text has, and puts the selection back
// afterwards. An unset text gives an empty list. For a text that is set, the codes are cleared on
// the way out, so a caller that needs them must read them first.
std::vector<uint32_t> charsOf(String& text)
{
    std::vector<uint32_t> out;
    if (text.kind() == foundation::KIND_UNSET)
        return out;
    const foundation::StringPosition saved = text.savePosition();
    const int32_t start = text.rangeStart() < 0 ? 0 : text.rangeStart();
    const int32_t end = std::min<int32_t>(text.rangeEnd(), int32_t(text.byteLength()));
    const uint8_t* d = text.data();
    for (int32_t at = start; at < end;) {
        if (text.kind() == foundation::KIND_UTF16) {
            // An odd last byte cannot form a UTF-16 unit and is dropped.
            if (at + 1 >= end)
                break;
            // Low byte first: the bytes 41 00 give 0x0041, the value an 8-bit 'A' gives too, so
            // words compare alike in both encodings.
            out.push_back(uint32_t(d[at]) | uint32_t(d[at + 1]) << 8);
            at += 2;
        } else if (text.kind() == foundation::KIND_MULTI_BYTE && d[at] >= 0x80 && at + 1 < end &&
                   text.isLeadByte(d[at])) {
            // The lead byte goes high: 0x81 0x40 becomes 0x8140. A lead byte that ends the range
            // has no partner and is taken as a single byte below.
            out.push_back(uint32_t(d[at]) << 8 | d[at + 1]);
            at += 2;
        } else {
            out.push_back(d[at]);
            ++at;
        }
    }
    text.restorePosition(saved);
    text.clearCodes();
    return out;
}

// The empty start already carries the model's kind and code page before the first character is
// appended. An end beyond the list stops at its last character, and from >= to gives an empty
// text.
String textOf(const String& model, const std::vector<uint32_t>& chars, size_t from, size_t to)
{
    String out = asciiLike(model, "");
    for (size_t i = from; i < to && i < chars.size(); ++i)
        out.appendChar(chars[i]);
    out.selectAll();
    return out;
}

// A UTF-16 model needs a real conversion. For other set models the bytes stay and just the labels
// change, which is why the literal must be plain ASCII. An unset model leaves the text as
// fromCString made it.
String asciiLike(const String& model, const char* text)
{
    String out = String::fromCString(text);
    if (model.kind() == foundation::KIND_UTF16) {
        out.convertToCodePage(foundation::CODE_PAGE_UTF16);
        out.setKind(foundation::KIND_UTF16);
        out.setCodePage(foundation::CODE_PAGE_UTF16);
    } else if (model.kind() != foundation::KIND_UNSET) {
        out.setKind(model.kind());
        out.setCodePage(model.codePage());
    }
    out.selectAll();
    return out;
}

void appendAscii(String& text, const char* literal)
{
    String piece = asciiLike(text, literal);
    text.append(piece);
    text.selectAll();
}

String fileNamePart(const String& address)
{
    String name;
    name.assignFrom(address);
    name.selectFileTitle(false, true);
    name.keepSelection();
    return name;
}

// The result tells whether parameterText found the marker; what the scan leaves of it is not
// tested here.
bool cutMarker(ExtractionEngine& engine, int32_t node, const char* name, String& out)
{
    if (!engine.parameterText(node, name, out))
        return false;
    out.resetCursor();
    out.selectAll();
    out.scanToBlank();
    out.keepSelection();
    out.clearCodes();
    return true;
}

// An unset side or an equal encoding returns early, with the selection untouched. Otherwise the
// model decides: UTF-16 first, then its code page when it has one, and ANSI for a UTF-16 text
// whose model has none.
void matchEncoding(String& text, const String& model)
{
    if (model.kind() == foundation::KIND_UNSET || text.kind() == foundation::KIND_UNSET ||
        (text.kind() == model.kind() && text.codePage() == model.codePage()))
        return;
    if (model.kind() == foundation::KIND_UTF16) {
        text.convertToCodePage(foundation::CODE_PAGE_UTF16);
    } else if (model.codePage() > 0) {
        text.convertToCodePage(model.codePage());
    } else if (text.kind() == foundation::KIND_UTF16) {
        text.convertToAnsi();
    } else {
        return; // 8-bit texts of an undeclared page keep their bytes
    }
    text.clearCodes();
    text.selectAll();
}

namespace {

uint32_t folded(uint32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Values from 0x80 up count as letters, so a word with non-ASCII characters stays in one piece and
// is reported as one unknown word.
bool isNameStart(uint32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(uint32_t c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The index of a word is its action code, so the order must match the ACTION_ constants: "goto" is
// 3 and "extract-url" is 6.
const char* const ACTION_WORDS[] = {"follow",      "get",    "include",    "goto",   "goto-top",
                                    "extract",     "extract-url", "section", "iterate", "goto-scope",
                                    "ignore",      "write",  "erase",      "download-site"};

} // namespace

// The bound is tested before a[i] is read. The word must also fill the whole range: against
// "goto-top" the word "goto" matches four characters, then fails because i is 4 and the range ends
// at 8.
bool sameNoCase(const std::vector<uint32_t>& a, size_t from, size_t to, const char* word)
{
    size_t i = from;
    for (; *word; ++word, ++i)
        if (i >= to || folded(a[i]) != folded(uint8_t(*word)))
            return false;
    return i == to;
}

bool sameNoCase(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

// The actions whose failure can end an iteration; findSetNode chooses the set node by them.
bool isCursorAction(int32_t code)
{
    return code == ACTION_EXTRACT || code == ACTION_EXTRACT_URL || code == ACTION_GOTO || code == ACTION_GOTO_SCOPE ||
           code == ACTION_ERASE;
}

bool isContentAction(int32_t code)
{
    return code == ACTION_GET || code == ACTION_INCLUDE || code == ACTION_EXTRACT || code == ACTION_WRITE ||
           code == ACTION_ITERATE || code == ACTION_DOWNLOAD_SITE;
}

// For "extract-url, write" the codes are 6 and 11 and *firstContent is 1, the position at which
// the walk copies the element. It stays -1 when the list holds neither a section nor a content
// action.
void readActionCodes(ExtractionEngine& engine, int32_t node, std::vector<int32_t>& codes, int32_t* firstContent,
                     bool warn)
{
    codes.clear();
    if (firstContent)
        *firstContent = -1;
    String value;
    if (node <= 0 || uint32_t(node) >= engine.nodeCount() ||
        engine.node(node).kind != foundation::XML_ELEMENT || !engine.getAttribute(node, "action", value))
        return;
    value.selectAll();
    const std::vector<uint32_t> chars = charsOf(value);
    int32_t first = -1;
    for (size_t i = 0; i < chars.size();) {
        // A character that cannot start a name separates words, so commas and blanks need no rule
        // of their own.
        if (!isNameStart(chars[i])) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < chars.size() && isNameChar(chars[end]))
            ++end;
        int32_t code = -1;
        for (int32_t w = 0; w < int32_t(std::size(ACTION_WORDS)); ++w)
            if (sameNoCase(chars, i, end, ACTION_WORDS[w]))
                code = w;
        if (code < 0) {
            if (warn) {
                foundation::XmlNode& n = engine.node(node);
                engine.setWarning(EXTRACTION_WARNING_UNKNOWN_ACTION, n.line, n.text.contextId());
            }
        } else {
            // A section takes the place of a content action found before it, and keeps it against
            // those after it, because opening the section already copies the element.
            if (code == ACTION_SECTION)
                first = int32_t(codes.size());
            else if (first < 0 && isContentAction(code))
                first = int32_t(codes.size());
            codes.push_back(code);
        }
        i = end;
    }
    if (codes.empty())
        codes.push_back(ACTION_NONE);
    if (firstContent)
        *firstContent = first;
}

// The search starts at the iterate node itself, so that node can be its own set node. With a "var"
// attribute, elements of other names are passed over.
int32_t findSetNode(ExtractionEngine& engine, int32_t iterateNode)
{
    String var;
    const bool named = engine.getAttribute(iterateNode, "var", var);
    std::vector<uint32_t> wanted;
    if (named) {
        var.selectAll();
        wanted = charsOf(var);
    }
    std::vector<int32_t> codes;
    for (uint32_t u = uint32_t(iterateNode); u < engine.nodeCount(); ++u) {
        // Nodes stand in document order, so the first one outside the subtree ends the search.
        if (int32_t(u) != iterateNode && !engine.isDescendantOf(int32_t(u), iterateNode))
            break;
        foundation::XmlNode& n = engine.node(int32_t(u));
        if (n.kind != foundation::XML_ELEMENT)
            continue;
        if (named) {
            n.text.selectAll();
            if (!sameNoCase(charsOf(n.text), wanted))
                continue;
        }
        readActionCodes(engine, int32_t(u), codes, nullptr, false);
        for (int32_t c : codes)
            if (isCursorAction(c))
                return int32_t(u);
    }
    return -1;
}

// When there are no digits, count keeps the value it had.
bool readCount(String& value, int32_t& count, int32_t limit)
{
    value.resetCursor();
    value.selectAll();
    value.scanDigits();
    if (value.isRangeEmpty()) {
        value.clearCodes();
        return false;
    }
    const std::vector<uint32_t> digits = charsOf(value);
    int64_t n = 0;
    for (uint32_t d : digits) {
        // n is at most limit before each step, so the product fits in 64 bits. With limit 5, "12"
        // goes 1, then 12, and is cut to 5.
        n = n * 10 + (d - '0');
        if (n > limit) {
            n = limit;
            break;
        }
    }
    count = int32_t(n);
    return true;
}

// An address that cannot be split into its parts is refused.
bool isAllowedAddress(const String& absolute, bool localFiles)
{
    const auto parts = crackUrlText(ansiBytes(absolute));
    if (!parts)
        return false;
    return parts->scheme == SCHEME_HTTP || parts->scheme == SCHEME_HTTPS ||
           (localFiles && parts->scheme == SCHEME_FILE);
}

} // namespace feedloom
