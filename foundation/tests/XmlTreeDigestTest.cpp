// The whole of what a parse leaves (every node's fields and texts with their
// encodings, the parser's codes and problem place, where the text's cursor
// stops) over a generated corpus of damaged mark-up, in every mode and
// encoding, folded into one digest. The digest was taken from the parser
// before its node memory was reworked: a change in any tree shows here.
#include "foundation/xml/XmlParser.h"
#include "support/StringSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace foundation;

namespace {

struct Digest {
    uint64_t value = 1469598103934665603ull;

    void bytes(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n; ++i) {
            value ^= p[i];
            value *= 1099511628211ull;
        }
    }
    void number(int64_t v) { bytes(&v, sizeof v); }
    void text(const String& s)
    {
        number(s.kind());
        number(s.codePage());
        number(s.contextId());
        number(s.rangeStart());
        number(s.rangeEnd());
        number(s.byteLength());
        if (s.byteLength())
            bytes(s.data(), s.byteLength());
    }
};

// Pieces of mark-up, right and wrong, that steer every state of the parse.
const char* const PIECES[] = {
    "<a>", "</a>", "<b x=1>", "</b>", "<br>", "</span>", "<p class='c'>", "</p>", "<i>", "</I>",
    "<item id=\"7\" kind='n'>", "</item>", "<link href=\"http://h/x?y=1\"/>", "<img src=a.png />",
    "<!-- note -->", "<!--", "-->", "<!-- a - b -- c -->", "<?pi data?>", "<!DOCTYPE html>", "<![CDATA[x]]>",
    "text", " ", "\n", "\t", "caf\xe9", "\x82\xa0", "&amp;", "&lt;", "&#65;", "&#xe9;", "&bogus;",
    "<", ">", "/>", "/", "=", "\"", "'", "< x>", "</ x>", "<a / >", "<a b>", "<a b=>", "<a b='v>", "<a =v>",
    "<a b=\"&quot;&#233;\">", "<a b=c/>", "<a\nb='1'\n>", "<1>", "</>", "<a/b>", "</a b>", "</a\n>",
    "<script>", "</script>", "if (a < b) x = '</b>';", "<style>p{}</style>", "<begin>", "</begin>",
    "<filter>", "</filter>", "<end>", "</end>", "<x content=\"raw-text\">", "<x content='RAW-TEXT'/>",
    "<xsl:if test='a'>", "</xsl:if>", "<xsl:value-of select='.'/>", "<XSL:template>", "</xsl:bogus>",
    "<html>", "<head>", "</head>", "<title>t</title>", "<meta http-equiv=refresh content='5; URL=x'>",
    "<meta charset=\"utf-8\">", "<meta charset='bogus-page'>", "<base href=\"http://b/ c\">", "<body>",
    "</body>", "</html>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
    "<?xml-stylesheet href='s.xsl' encoding=\"utf-8\"?>", "<?xml version='1.0' encoding='bogus'?>",
    "<table><tr><td>", "</td></tr></table>", "<ul><li>one<li>two</ul>", "<very-long-name.with:all_kinds9>",
    "</very-long-name.with:all_kinds9>",
};

std::string document(std::mt19937& random)
{
    const size_t count = sizeof PIECES / sizeof *PIECES;
    std::string d;
    for (size_t n = 1 + random() % 40; n > 0; --n)
        d += PIECES[random() % count];
    // Now and then cut the last piece short, so texts end inside tags.
    if (random() % 4 == 0 && d.size() > 2)
        d.resize(d.size() - 1 - random() % 2);
    return d;
}

void digestParse(Digest& digest, XmlParser& parser, String& text)
{
    parser.parse(text);
    digest.number(parser.errorCode);
    digest.number(parser.warningCode);
    digest.number(parser.problemLine());
    digest.number(parser.problemPosition());
    digest.number(text.cursor());
    digest.number(text.errorCode);
    digest.number(text.warningCode);
    digest.number(text.rangeStart());
    digest.number(text.rangeEnd());
    digest.number(parser.nodeCount());
    for (uint32_t i = 0; i < parser.nodeCount(); ++i) {
        XmlNode& n = parser.node(int32_t(i));
        digest.number(n.kind);
        digest.number(n.parent);
        digest.number(n.closed | n.selfClosed << 1 | n.mark << 2);
        digest.number(n.requestIndex);
        digest.number(n.loopIndex);
        digest.number(n.sourceStart);
        digest.number(n.sourceEnd);
        digest.number(n.line);
        digest.number(n.childCursor);
        digest.text(n.text);
        digest.text(n.name());
        digest.number(n.children.count());
        for (uint32_t c = 0; c < n.children.count(); ++c)
            digest.number(*n.children.get(c));
    }
}

String encoded(const std::string& d, int encoding)
{
    switch (encoding) {
    case 0: return stringtest::narrow(d, 1252);
    case 1: return stringtest::narrow(d, 932); // lead bytes: 0x82 0xa0 is one character
    default: {
        std::u16string wide;
        for (char c : d)
            wide.push_back(char16_t(uint8_t(c)));
        return stringtest::wide(wide);
    }
    }
}

uint64_t corpusDigest()
{
    std::mt19937 random(48);
    Digest digest;
    for (int doc = 0; doc < 400; ++doc) {
        const std::string d = document(random);
        for (int encoding = 0; encoding < 3; ++encoding) {
            for (int32_t mode = XML_MODE_XML; mode <= XML_MODE_TAG_SCAN; ++mode) {
                XmlParser parser;
                parser.setQuiet();
                parser.setMode(mode);
                parser.setDecodeAttributeReferences(doc % 2 == 1);
                String text = encoded(d, encoding);
                digestParse(digest, parser, text);
                // The tag scan goes on from where it stopped, as its callers do.
                for (int more = 0; mode == XML_MODE_TAG_SCAN && more < 8; ++more) {
                    parser.reset();
                    parser.setMode(mode);
                    digestParse(digest, parser, text);
                }
            }
        }
        // Two texts into one tree, then the store reused for a third.
        XmlParser parser;
        parser.setQuiet();
        String first = encoded(d, 0), second = encoded(document(random), 0);
        digestParse(digest, parser, first);
        digestParse(digest, parser, second);
        parser.reset();
        String third = encoded(d, 2);
        digestParse(digest, parser, third);
    }
    return digest.value;
}

TEST(XmlTreeDigest, TreesOfAGeneratedCorpusAreUnchanged)
{
    EXPECT_EQ(corpusDigest(), 0x63f658b7029c212bull);
}

} // namespace
