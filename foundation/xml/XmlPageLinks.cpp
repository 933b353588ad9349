// What a downloaded page says about addresses: its base address and its meta
// refresh. Element and attribute names are compared with A-Z folded; the
// values are read with the String scanners, so any encoding of the page works.
#include "foundation/xml/XmlParser.h"

#include <cstdint>

namespace foundation {

namespace {

// The first blank-delimited word of a value, as a selection of a copy.
void firstWord(const String& value, String& word)
{
    word.assignFrom(value);
    word.setQuiet();
    word.resetCursor();
    word.scanToBlank();
}

// Decimal digits of the selection, held at INT32_MAX: a run of digits too
// long for the field must not wrap into a small or negative delay.
int32_t saturatedDecimal(const String& digits)
{
    String d;
    d.assignFrom(digits);
    d.setQuiet();
    d.resetCursor();
    int64_t value = 0;
    for (uint32_t c = d.nextChar(); d.cursor() < int32_t(d.byteLength()) && c >= '0' && c <= '9'; c = d.nextChar())
        value = value * 10 + (c - '0') > INT32_MAX ? INT32_MAX : value * 10 + (c - '0');
    return int32_t(value);
}

} // namespace

XmlNode* XmlParser::findAttribute(XmlNode& element, const char* name)
{
    for (uint32_t pos = 0; pos < element.children.count(); ++pos) {
        const int32_t child = childAt(element, int32_t(pos));
        if (child < 0)
            continue;
        XmlNode* a = nodes_.get(uint32_t(child));
        if (a->kind == XML_ATTRIBUTE && a->name().equalsNoCase(name))
            return a;
    }
    return nullptr;
}

bool XmlParser::baseHref(String& out)
{
    for (uint32_t i = 0; i < nodes_.count(); ++i) {
        XmlNode* n = nodes_.get(i);
        if (n->kind != XML_ELEMENT || !n->text.equalsNoCase("base"))
            continue;
        if (XmlNode* href = findAttribute(*n, "href")) {
            String word;
            firstWord(href->text, word);
            out.assignFrom(word);
            return true;
        }
    }
    return false;
}

bool XmlParser::metaRefresh(int32_t& delay, String& url)
{
    String content;
    bool found = false;
    for (uint32_t i = 0; i < nodes_.count() && !found; ++i) {
        XmlNode* n = nodes_.get(i);
        if (n->kind != XML_ELEMENT || !n->text.equalsNoCase("meta"))
            continue;
        bool isRefresh = false, hasContent = false;
        for (uint32_t pos = 0; pos < n->children.count() && !(isRefresh && hasContent); ++pos) {
            const int32_t child = childAt(*n, int32_t(pos));
            if (child < 0)
                continue;
            XmlNode* a = nodes_.get(uint32_t(child));
            if (a->kind != XML_ATTRIBUTE)
                continue;
            if (a->name().equalsNoCase("http-equiv")) {
                String word;
                firstWord(a->text, word);
                if (word.equalsNoCase("refresh"))
                    isRefresh = true;
            } else if (a->name().equalsNoCase("content")) {
                content.assignFrom(a->text);
                hasContent = true;
            }
        }
        found = isRefresh && hasContent;
    }
    if (!found)
        return false;

    // delay, separator, name, separator, address.
    content.setQuiet();
    content.resetCursor();
    content.scanDigits();
    const int32_t seconds = saturatedDecimal(content);
    content.cursorToRangeEnd();
    content.skipBlanks();
    content.nextChar();
    content.scanName();
    content.cursorToRangeEnd();
    content.nextChar();
    const int32_t end = int32_t(content.byteLength());
    const int32_t from = content.cursor() < 0 ? 0 : content.cursor() > end ? end : content.cursor();
    content.setRange(from, end);
    delay = seconds;
    url.assignFrom(content);
    return true;
}

} // namespace foundation
