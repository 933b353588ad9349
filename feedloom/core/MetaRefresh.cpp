// A small tag scanner of its own: it needs only the attributes of "meta"
// elements, so comments are passed over and everything else is text.
#include "feedloom/core/MetaRefresh.h"

#include "platform/CaseFold.h"

namespace feedloom {

namespace {

// The separators honoured both between attributes and inside a content value: space, tab, carriage
// return, line feed and form feed. Other control bytes count as text.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

using platform::equalsNoCaseAnsi;

// Ends tag and attribute names. Leaving out '<' and the quotes means that a malformed tag cannot
// pull them into a name; nextAttribute then steps over them one at a time.
bool isNameChar(char c)
{
    return !isBlank(c) && c != '=' && c != '>' && c != '/' && c != '"' && c != '\'' && c != '<';
}

// Both views point into the page text, so they are valid only as long as that text is.
struct Attribute {
    std::string_view name;
    std::string_view value;
};

// Reads one attribute at pos inside a tag; false at the tag's end.
bool nextAttribute(std::string_view html, size_t& pos, Attribute& out)
{
    while (pos < html.size() && (isBlank(html[pos]) || html[pos] == '/'))
        ++pos;
    if (pos >= html.size() || html[pos] == '>')
        return false;
    // From here pos is on a byte that is neither blank, '/' nor '>', so the call either reads a
    // name or skips one byte. Each true result therefore moves pos forward, and the caller's loop
    // ends.
    size_t start = pos;
    while (pos < html.size() && isNameChar(html[pos]))
        ++pos;
    if (pos == start) { // a stray quote or '=': skip it
        ++pos;
        out = {};
        return true;
    }
    out.name = html.substr(start, pos - start);
    out.value = {};
    // Looks ahead with a separate index, so that an attribute without '=' leaves pos right after
    // its name and the next call starts there.
    size_t p = pos;
    while (p < html.size() && isBlank(html[p]))
        ++p;
    if (p >= html.size() || html[p] != '=')
        return true;
    ++p;
    while (p < html.size() && isBlank(html[p]))
        ++p;
    if (p < html.size() && (html[p] == '"' || html[p] == '\'')) {
        char quote = html[p++];
        size_t end = html.find(quote, p);
        // A quote that is never closed takes the rest of the page as the value.
        if (end == std::string_view::npos)
            end = html.size();
        out.value = html.substr(p, end - p);
        pos = end < html.size() ? end + 1 : end;
    } else {
        // An unquoted value runs to a blank or '>'. A '/' belongs to it, so addresses survive
        // whole.
        size_t end = p;
        while (end < html.size() && !isBlank(html[end]) && html[end] != '>')
            ++end;
        out.value = html.substr(p, end - p);
        pos = end;
    }
    return true;
}

std::string_view firstWord(std::string_view v)
{
    size_t i = 0;
    while (i < v.size() && isBlank(v[i]))
        ++i;
    size_t j = i;
    while (j < v.size() && !isBlank(v[j]))
        ++j;
    return v.substr(i, j - i);
}

// For "5; URL=next.html" the digits give 5, ';' is skipped, "URL" is passed as the name, '=' is
// skipped, and "next.html" is the address. A content of just "5" gives an empty address.
void parseContent(std::string_view content, int32_t& delay, std::string& address)
{
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < content.size() && isBlank(content[i]))
            ++i;
    };
    skipBlanks();
    uint32_t value = 0;
    while (i < content.size() && content[i] >= '0' && content[i] <= '9') {
        // Held at a large value: any delay this long is simply not followed.
        if (value < 100000000u)
            value = value * 10 + static_cast<uint32_t>(content[i] - '0');
        ++i;
    }
    skipBlanks();
    if (i < content.size())
        ++i; // normally ';'
    skipBlanks();
    // A name, normally "URL": a letter, '_' or ':', then also digits, '-' and '.'.
    auto nameStart = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; };
    if (i < content.size() && nameStart(content[i]))
        while (i < content.size() && (nameStart(content[i]) || (content[i] >= '0' && content[i] <= '9') ||
                                      content[i] == '-' || content[i] == '.'))
            ++i;
    if (i < content.size())
        ++i; // normally '='
    // The cast keeps the value: the last digit is added to at most 99999999, so the result is at
    // most 999999999.
    delay = static_cast<int32_t>(value);
    address = std::string(content.substr(i));
}

} // namespace

bool findMetaRefresh(std::string_view html, int32_t& delaySeconds, std::string& address)
{
    size_t pos = 0;
    while ((pos = html.find('<', pos)) != std::string_view::npos) {
        if (html.substr(pos, 4) == "<!--") {
            size_t end = html.find("-->", pos + 4);
            if (end == std::string_view::npos)
                return false;
            pos = end + 3;
            continue;
        }
        // When the name is not "meta", pos stays just behind this '<', and the search goes on with
        // the next one.
        ++pos;
        size_t nameEnd = pos;
        while (nameEnd < html.size() && isNameChar(html[nameEnd]))
            ++nameEnd;
        if (!equalsNoCaseAnsi(html.substr(pos, nameEnd - pos), "meta"))
            continue;
        pos = nameEnd;
        // Set anew for each element, so http-equiv of one and content of another never combine.
        // Within one element the two may come in either order.
        bool refresh = false, hasContent = false;
        std::string_view content;
        Attribute a;
        while (nextAttribute(html, pos, a)) {
            if (equalsNoCaseAnsi(a.name, "http-equiv") && equalsNoCaseAnsi(firstWord(a.value), "refresh"))
                refresh = true;
            else if (equalsNoCaseAnsi(a.name, "content")) {
                content = a.value;
                hasContent = true;
            }
            if (refresh && hasContent) {
                parseContent(content, delaySeconds, address);
                return true;
            }
        }
    }
    return false;
}

} // namespace feedloom
