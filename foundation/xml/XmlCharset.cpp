// Charset names and the three ways a document tells its encoding: an XML
// declaration, the "encoding" attribute of a stylesheet, an HTML meta
// element. Each sets the parsed text's code page without converting it.
#include "foundation/xml/XmlParser.h"

#include <cstring>

namespace foundation {

namespace {

struct CharsetName {
    const char* name;
    int32_t codePage;
};

// "utf-8" is deliberately not here: the web-content program's encoding
// check builds on it being unsupported.
constexpr CharsetName CHARSETS[] = {
    {"x-sjis", 932}, {"shift_jis", 932}, {"ms_Kanji", 932}, {"csShiftJIS", 932}, {"x-ms-cp932", 932},
    {"gb2312", 936}, {"csGB2312", 936}, {"csISO58GB231280", 936}, {"chinese", 936}, {"iso-ir-58", 936},
    {"GB_2312-80", 936},
    {"big5", 950}, {"csbig5", 950}, {"x-x-big5", 950},
    {"iso-8859-1", 1252}, {"iso8859-1", 1252}, {"iso_8859-1", 1252}, {"ANSI_X3.4-1968", 1252},
    {"iso-ir-6", 1252}, {"ANSI_X3.4-1986", 1252}, {"ISO_646", 1252}, {"irv:1991", 1252},
    {"ISO646-US", 1252}, {"us", 1252}, {"IBM367", 1252}, {"cp367", 1252}, {"csASCII", 1252},
    {"latin1", 1252}, {"iso_8859-1:1987", 1252}, {"iso-ir-100", 1252}, {"ibm819", 1252}, {"cp819", 1252},
    {"Windows-1252", 1252},
    {"us-ascii", 20105}, {"ascii", 20105},
};

} // namespace

int32_t XmlParser::applyCharset(String& text, const String& name)
{
    if (name.isRangeEmpty())
        return XML_WARNING_NO_ENCODING;
    String probe;
    probe.assignFrom(name);
    for (const CharsetName& c : CHARSETS) {
        if (probe.equalsNoCase(c.name)) {
            text.setEncoding(c.codePage);
            return 0;
        }
    }
    return XML_WARNING_UNSUPPORTED_ENCODING;
}

int32_t XmlParser::applyCharset(String& text, const char* name)
{
    String n = String::fromCString(name);
    return applyCharset(text, n);
}

namespace {

bool isBlankByte(uint8_t c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

char lowerAscii(uint8_t c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c);
}

bool isCharsetNameByte(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

// In 8-bit text: the first keyword (ASCII case ignored), blanks, '='
// (required or not), blanks, then a quoted name or a bare charset name. The
// name goes to out in the text's encoding; false when there is none.
bool nameAfterKeyword(const String& s, const char* keyword, bool quoted, String& out)
{
    const uint8_t* d = s.data();
    const int32_t n = int32_t(s.byteLength());
    const int32_t k = int32_t(std::strlen(keyword));
    for (int32_t at = 0; d && at + k <= n; ++at) {
        int32_t i = 0;
        while (i < k && lowerAscii(d[at + i]) == keyword[i])
            ++i;
        if (i < k)
            continue;
        int32_t q = at + k;
        while (q < n && isBlankByte(d[q]))
            ++q;
        if (q < n && d[q] == '=')
            ++q;
        else if (quoted)
            return false;
        while (q < n && isBlankByte(d[q]))
            ++q;
        int32_t start = q, end = q;
        if (quoted) {
            if (q >= n || (d[q] != '"' && d[q] != '\''))
                return false;
            start = q + 1;
            end = start;
            while (end < n && d[end] != d[q])
                ++end;
            if (end >= n)
                return false;
        } else {
            while (end < n && isCharsetNameByte(d[end]))
                ++end;
        }
        out.assignRaw(d + start, uint32_t(end - start), s.kind(), s.codePage());
        return end > start;
    }
    return false;
}

} // namespace

int32_t XmlParser::detectDeclaredEncoding(String& text)
{
    // A byte-order mark has settled the encoding already; a byte label on
    // UTF-16 text would make it unreadable.
    if (text.kind() == KIND_UTF16)
        return 0;
    String name;
    for (uint32_t i = firstParsedNode_; i < nodes_.count(); ++i) {
        XmlNode* n = nodes_.get(i);
        if (n->kind == XML_MARKUP) {
            if (n->text.kind() != KIND_UTF16)
                nameAfterKeyword(n->text, "encoding", true, name);
            break;
        }
    }
    return applyCharset(text, name);
}

int32_t XmlParser::detectStylesheetEncoding(String& text)
{
    if (text.kind() == KIND_UTF16)
        return 0;
    String name;
    int32_t sheet = findElementFrom(firstParsedNode_, "xsl:stylesheet");
    if (sheet >= 0)
        getAttribute(sheet, "encoding", name);
    return applyCharset(text, name);
}

int32_t XmlParser::detectMetaCharset(String& text)
{
    if (text.kind() == KIND_UTF16)
        return 0;
    String name;
    String content;
    String probe;
    for (uint32_t i = firstParsedNode_; i < nodes_.count(); ++i) {
        XmlNode* n = nodes_.get(i);
        if (n->kind != XML_ELEMENT || !n->text.equalsNoCase("meta"))
            continue;
        if (getAttribute(int32_t(i), "http-equiv", probe) && getAttribute(int32_t(i), "content", content) &&
            content.kind() != KIND_UTF16 && nameAfterKeyword(content, "charset", false, name))
            break;
    }
    return applyCharset(text, name);
}

} // namespace foundation
