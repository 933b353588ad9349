// The DOM parser: small documents in each mode with the trees they give,
// their warnings and errors, source offsets and lines; the node store and
// the tree operations.
#include "foundation/xml/XmlParser.h"
#include "support/AllocationFailure.h"
#include "support/StringSupport.h"
#include "support/XmlDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foundation;
using namespace std::string_literals;
using stringtest::narrow;
using stringtest::selected;
using xmltest::dump;
using xmltest::parseDump;

namespace {

// Feeds short texts to XmlParser and checks the resulting tree through a compact printed form,
// together with the warning and error codes. Rows of the table cover one mode and one text each
// and run through a single parameterized test. The separate tests look at what the printed form
// does not show: source offsets, lines, the log, the cursor left in the text, and nodes built by
// hand. Node 0 is the document and later nodes are numbered in the order they are created, which
// is why many tests name nodes by plain numbers.
struct ParseCase {
    const char* name;
    int32_t mode;
    const char* text;
    // Printed form of the tree: name{...} was closed by its end tag, name/ closed itself, and
    // name? was left open. Inside the braces, @name=value is an attribute, a quoted run is text,
    // and square brackets hold a comment or declaration without its angle brackets.
    const char* tree;
    // An element still open when the text ends gives no warning, as in the unterminated rows.
    // XML_WARNING_UNCLOSED appears when an outer end tag closes over it.
    int32_t warning;
    int32_t error;
};

// A quoted value also stops at '>': <a x="1>2"> gives x=1, and the remaining 2"> becomes text
// inside a. The rows for modes 3, 4 and 5 carry no encoding and expect XML_WARNING_NO_ENCODING,
// while the plain probe in mode 7 stays silent in the same situation.
const ParseCase PARSE_CASES[] = {
    {"element with attribute, text, empty element", 0, "<a x=\"1\">hi<b/></a>", "a{@x=1 \"hi\" b/}", 0, 0},
    {"blanks between tags are text", 0, "  <a>\n <b></b>\n</a>", "a{\"\n \" b{} \"\n\"}", 0, 0},
    {"inner element left open", 0, "<a><b>x</a>", "a{b?{\"x\"}}", XML_WARNING_UNCLOSED, 0},
    {"end tag with nothing open", 0, "</x>hello", "\"hello\"", XML_WARNING_CLOSING_UNKNOWN, 0},
    {"attribute without value", 0, "<a b>t</a>", "a{@b= \"t\"}", XML_WARNING_NO_VALUE, 0},
    {"comment that never ends", 0, "<r><!-- never", "r?{[!-- never]}", 0, XML_ERROR_COMMENT_END},
    {"declaration that never ends", 0, "<!DOCTYPE x", "[!DOCTYPE x]", 0, XML_ERROR_COMMENT_END},
    {"declaration and comment", 0, "<?xml version=\"1.0\"?><!--c--><r/>", "[?xml version=\"1.0\"?] [!--c--] r/", 0,
     0},
    {"empty comment", 0, "<!----><r/>", "[!----] r/", 0, 0},
    {"quotes, blanks around =, bare value", 0, "<a  x = 'q' y=bare z=\"\">", "a?{@x=q @y=bare @z=}", 0, 0},
    {"quoted value cut by >", 0, "<a x=\"1>2\">", "a?{@x=1 \"2\">\"}", 0, 0},
    {"unterminated quoted value", 0, "<a x=\"abc", "a?{@x=}", 0, 0},
    {"slash not before >", 0, "<a/ b>", "a?", XML_WARNING_ATTRIBUTE_NAME, 0},
    {"bad attribute character", 0, "<a %>", "a?", XML_WARNING_ATTRIBUTE_NAME, 0},
    {"no tag name", 0, "<3>", "\"3>\"", 0, XML_ERROR_TAG_NAME},
    {"end tag without name", 0, "<a></ >", "a?{\">\"}", 0, XML_ERROR_TAG_NAME},
    {"blanks before end tag's >", 0, "<a>x</a  >y", "a{\"x\"} \"y\"", 0, 0},
    {"end tag without >", 0, "<a>x</a y", "a{\"x\"}", XML_WARNING_END_TAG, 0},
    {"end tag with junk before >", 0, "<a>x</a y>z", "a{\"x\"} \"z\"", XML_WARNING_END_TAG, 0},
    {"names compared without case", 0, "<A>x</a>", "A{\"x\"}", 0, 0},
    // Recovery from end tags below the top of the stack of open elements.
    {"end tag closes its element below unclosed ones, without case", 0, "<Div><br>x</DIV>y", "Div{br?{\"x\"}} \"y\"", XML_WARNING_UNCLOSED, 0},
    {"end tag closes the innermost of two of its name", 0, "<a><a><br>x</a>y</a>z", "a{a{br?{\"x\"}} \"y\"} \"z\"", XML_WARNING_UNCLOSED,
     0},
    {"end tag of an element closed before is stray", 0, "<b>1</b><i>2<br></b>3</i>", "b{\"1\"} i{\"2\" br?{\"3\"}}",
     XML_WARNING_UNCLOSED, 0},
    {"self-closed element is not open", 0, "<p><q/>x<br></q>y</p>", "p{q/ \"x\" br?{\"y\"}}", XML_WARNING_UNCLOSED, 0},
    {"CDATA is a declaration", 0, "<r><![CDATA[x]]></r>", "r{[![CDATA[x]]]}", 0, 0},
    {"lone < at the end", 0, "<r/><", "r/", 0, XML_ERROR_TAG_NAME},
    {"script is not raw in XML", 0, "<s>a<b</s>", "s?{\"a\" b?}", XML_WARNING_ATTRIBUTE_NAME, 0},
    {"content=raw-text body", 0, "<t CONTENT=\"Raw-Text\"><b>x</b></t><u/>",
     "t{@CONTENT=Raw-Text \"<b>x</b>\"} u/", 0, 0},
    {"raw body without its end tag", 0, "<t content=raw-text><b>", "t?{@content=raw-text \"<b>\"}", 0, 0},
    {"raw body ends only at its own name", 0, "<t content=raw-text></tt></t>", "t{@content=raw-text \"</tt>\"}", 0,
     0},
    {"self-closed raw-text element has no body", 0, "<t content=\"raw-text\"/><b/>", "t/{@content=raw-text} b/", 0, 0},

    {"filter body is raw", 2, "<filter><td class=\"x\"></filter>", "filter{\"<td class=\"x\">\"}", 0, 0},
    {"begin and end bodies are raw", 2, "<r><begin><p></BEGIN><end></p></end></r>",
     "r{begin{\"<p>\"} end{\"</p>\"}}", 0, 0},
    {"other elements are not raw", 2, "<x><p></x>", "x{p?}", XML_WARNING_UNCLOSED, 0},

    {"head with script, up to </head>", 3,
     "<html><head><title>T</title><script>if (a<b) x=\"</p>\";</script></head><body><p>x",
     "html?{head{title{\"T\"} script{\"if (a<b) x=\"</p>\";\"}}}", XML_WARNING_NO_ENCODING, 0},
    {"head mode stops at body", 3, "<html><BODY><p>x", "html?", XML_WARNING_NO_ENCODING, 0},
    {"plain head mode", 6, "<head><meta http-equiv=x content=\"charset=big5\"></head>",
     "head{meta?{@http-equiv=x @content=charset=big5}}", XML_WARNING_UNCLOSED, 0},

    {"probe stops after the declaration", 4, "<?xml version=\"1.0\"?><r>", "[?xml version=\"1.0\"?]",
     XML_WARNING_NO_ENCODING, 0},
    {"probe stops at the first element", 4, "<!--c--><r a=\"1\"><?x?>", "[!--c--]", XML_WARNING_NO_ENCODING, 0},
    {"probe stops at an end tag", 7, "</r><?x?>", "", 0, 0},
    {"plain probe", 7, "<?xml encoding=\"big5\"?><r/>", "[?xml encoding=\"big5\"?]", 0, 0},

    {"template: other tags are text", 1, "<b><xsl:value-of select=\"x\"/></b>",
     "\"<b>\" xsl:value-of/{@select=x} \"</b>\"", 0, 0},
    {"template: element with body", 1, "<xsl:template match=\"/\"><p>Hi</p></xsl:template>tail",
     "xsl:template{@match=/ \"<p>Hi</p>\"} \"tail\"", 0, 0},
    {"template: xsl names without case", 1, "<XSL:if test=\"a\">x</xsl:IF>", "XSL:if{@test=a \"x\"}", 0, 0},
    {"template: unknown xsl end tag", 1, "a</xsl:if>b", "\"a\" \"b\"", 0, XML_ERROR_CLOSING_UNKNOWN},
    {"template: xslt is not xsl:", 1, "<xslt:a>x</xslt:a>", "\"<xslt:a>x</xslt:a>\"", 0, 0},
    {"template: raw-text body", 1, "<xsl:text content=\"raw-text\"><xsl:if/></xsl:text>",
     "xsl:text{@content=raw-text \"<xsl:if/>\"}", 0, 0},
    {"template: unclosed xsl element", 1, "<xsl:for-each select=\"i\"><li>", "xsl:for-each?{@select=i \"<li>\"}", 0,
     0},
    {"stylesheet probe stops after the first xsl: tag", 5,
     "<?xml?><xsl:stylesheet version=\"1\"><xsl:template>", "\"<?xml?>\" xsl:stylesheet?{@version=1}",
     XML_WARNING_NO_ENCODING, 0},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTheTree)
{
    const ParseCase& c = GetParam();
    XmlParser parser;
    // This call does the parse, so it has to come before the two codes are read.
    EXPECT_EQ(parseDump(c.text, c.mode, parser), c.tree);
    EXPECT_EQ(parser.warningCode, c.warning);
    EXPECT_EQ(parser.errorCode, c.error);
}

INSTANTIATE_TEST_SUITE_P(Modes, ParseTable, ::testing::ValuesIn(PARSE_CASES),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             // Test names may hold only letters, digits and underscores. Different
                             // row names can become equal after the replacement, so the row index
                             // is appended to keep them unique: "empty comment" at index 8 becomes
                             // empty_comment_8.
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += (isalnum(uint8_t(*p)) ? *p : '_');
                             return n + "_" + std::to_string(info.index);
                         });

TEST(XmlParser, SourceOffsetsOfEachKind)
{
    XmlParser parser;
    String text = narrow("<a x=\"1\">hi<b/><!--c--></a>");
    parser.parse(text);
    ASSERT_EQ(dump(parser), "a{@x=1 \"hi\" b/ [!--c--]}");
    struct Expect {
        int32_t node, start, end;
    };
    // Ends are exclusive. An element spans from its '<' to just past its end tag, 0 to 27 for a.
    // An attribute covers only the value between the quotes, 6 to 7, and a comment leaves out its
    // '<' and '>', 16 to 22.
    const Expect expected[] = {{1, 0, 27}, {2, 6, 7}, {3, 9, 11}, {4, 11, 15}, {5, 16, 22}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.node);
        EXPECT_EQ(parser.node(e.node).sourceStart, e.start);
        EXPECT_EQ(parser.node(e.node).sourceEnd, e.end);
    }
    EXPECT_EQ(parser.node(0).kind, XML_DOCUMENT);
    EXPECT_EQ(parser.node(0).parent, -1);
    EXPECT_EQ(parser.node(0).line, -1);
    EXPECT_EQ(parser.node(1).requestIndex, -1);
    EXPECT_EQ(parser.node(1).loopIndex, -1);
    EXPECT_EQ(parser.rootElement(), 1);
}

TEST(XmlParser, ElementsLeftOpenEndWhereTheOuterEndTagBegins)
{
    XmlParser parser;
    String text = narrow("<a><b>x</a>");
    parser.parse(text);
    ASSERT_EQ(dump(parser), "a{b?{\"x\"}}");
    EXPECT_EQ(parser.node(1).sourceEnd, 11);
    EXPECT_EQ(parser.node(2).sourceStart, 3);
    // The end tag </a> starts at offset 7. That is where b stops, although b has no end tag of its
    // own, while a runs on to 11, past the '>'.
    EXPECT_EQ(parser.node(2).sourceEnd, 7);
    EXPECT_TRUE(parser.node(1).closed);
    EXPECT_FALSE(parser.node(2).closed);
    EXPECT_EQ(parser.node(2).parent, 1);
}

TEST(XmlParser, LinesOfNodesAndProblems)
{
    XmlParser parser;
    String text = narrow("<a>\n<b\nx=\n\"1\"/>\n\n</c></a>");
    parser.parse(text);
    ASSERT_EQ(dump(parser), "a{\"\n\" b/{@x=1} \"\n\n\"}");
    EXPECT_EQ(parser.node(1).line, 1);
    EXPECT_EQ(parser.node(3).line, 2); // b
    EXPECT_EQ(parser.node(4).line, 4); // the value's line
    EXPECT_EQ(parser.warningCode, XML_WARNING_CLOSING_UNKNOWN);
    EXPECT_EQ(parser.problemLine(), 6);
    EXPECT_EQ(parser.problemPosition(), 20);
}

TEST(XmlParser, ProblemsReachTheLogWithLineAndContext)
{
    // Static, so that the lambda can reach it without a capture. It outlives a single run of the
    // test, hence the clear before use.
    static std::vector<std::vector<int32_t>> seen;
    seen.clear();
    ErrorState::setLogSink([](const ErrorState&, bool warning, int32_t code, int32_t a, int32_t b) {
        seen.push_back({warning ? 1 : 0, code, a, b});
    });
    {
        XmlParser parser;
        String text = narrow("\n<a b></x>");
        // The context id comes back as the last number of each log entry, after the line.
        text.setContextId(7);
        parser.parse(text);
        // Tag scans are quiet: their problems are recorded, not logged.
        XmlParser scan;
        String other = narrow("<a / x>");
        scan.setMode(XML_MODE_TAG_SCAN);
        scan.parse(other);
        EXPECT_EQ(scan.warningCode, XML_WARNING_PANIC);
        // The scan keeps its problems out of the log, yet the parser's own flag reads false
        // afterwards.
        EXPECT_FALSE(scan.quiet);
    }
    // The sink is global state. Without this, problems from later tests would still be appended to
    // seen.
    ErrorState::setLogSink(nullptr);
    // The stray </x> gives two entries while a is open: first the unclosed element, then the
    // unknown end tag. The fields are warning flag, code, line and context id. The tag scan adds
    // no entry.
    const std::vector<std::vector<int32_t>> expected = {
        {1, XML_WARNING_NO_VALUE, 2, 7}, {1, XML_WARNING_UNCLOSED, 2, 7}, {1, XML_WARNING_CLOSING_UNKNOWN, 2, 7}};
    EXPECT_EQ(seen, expected);
}

TEST(XmlParser, TextWithAnErrorIsNotParsed)
{
    XmlParser parser;
    String text = narrow("<a/>");
    text.setError(STRING_ERROR_KIND);
    parser.parse(text);
    EXPECT_EQ(parser.errorCode, XML_ERROR_BAD_TEXT);
    // Only the document node exists, so the text was refused before anything was read from it.
    EXPECT_EQ(parser.nodeCount(), 1u);
    String unset = stringtest::bytes("<a/>", KIND_UNSET, CODE_PAGE_NONE);
    XmlParser other;
    other.parse(unset);
    EXPECT_EQ(other.errorCode, XML_ERROR_BAD_TEXT);
}

TEST(XmlParser, ParsesFromTheCursorAndKeepsTheSelection)
{
    XmlParser parser;
    String text = narrow("skip<a>x</a>");
    text.setRange(1, 3);
    // Parsing starts at offset 4, so "skip" does not become a text node. Afterwards the cursor is
    // at 12, the end of the text, while the range 1 to 3 set by the caller is unchanged.
    text.setCursor(4, 0);
    parser.parse(text);
    EXPECT_EQ(dump(parser), "a{\"x\"}");
    EXPECT_EQ(text.rangeStart(), 1);
    EXPECT_EQ(text.rangeEnd(), 3);
    EXPECT_EQ(text.cursor(), 12);
}

TEST(XmlParser, HeadAndProbeModesStopAtTheTagThatEndsThem)
{
    struct Case {
        int32_t mode;
        const char* text;
        int32_t cursor;
    };
    // The cursor stays on the '<' of the tag that ended the parse, so that tag is not consumed:
    // <body> begins at 7 after "<html>" and a newline, and <root> at 9 after the comment and a
    // blank. In the last case the declaration itself is read and the cursor stops behind it.
    const Case cases[] = {{XML_MODE_HTML_HEAD_PLAIN, "<html>\n<body>x", 7},
                          {XML_MODE_ENCODING_PROBE, "<!--c--> <root>", 9},
                          {XML_MODE_PROBE_PLAIN, "<?xml?>", 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XmlParser parser;
        parser.setMode(c.mode);
        String text = narrow(c.text);
        parser.parse(text);
        EXPECT_EQ(text.cursor(), c.cursor);
    }
}

TEST(XmlParser, TagScanReadsOneTagPerCall)
{
    String page = narrow("text <a href=\"x\" id=2>link</a><!-- c --><br/><script>if(a<b)</script>end");
    // A start tag prints as open because the scan does not look for its end tag. The third call
    // passes over "link"-side markup such as the comment and returns br. A script's body comes raw
    // with its start tag, so the '<' in a<b starts no tag, and </script> is left for the next
    // call. An empty result means no tag was left.
    const char* expected[] = {"a?{@href=x @id=2}", "</a", "br/", "script?{\"if(a<b)\"}", "</script", ""};
    const int32_t cursors[] = {22, 30, 45, 60, 69, 72};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // The position lives in the text's cursor, not in the parser, so a new parser continues
        // where the previous one stopped.
        XmlParser scan;
        scan.setMode(XML_MODE_TAG_SCAN);
        scan.parse(page);
        EXPECT_EQ(dump(scan), expected[i]);
        EXPECT_EQ(page.cursor(), cursors[i]);
        EXPECT_EQ(scan.warningCode, 0);
    }
    // The attribute's source range lets a caller edit the value in place.
    XmlParser scan;
    scan.setMode(XML_MODE_TAG_SCAN);
    // Rewinds the text, so the next scan finds the first tag again.
    page.setCursor(-1, 1);
    scan.parse(page);
    // Node 1 is the tag and node 2 its first attribute. The range is 14 to 15, the value without
    // its quotes.
    page.setRange(scan.node(2).sourceStart, scan.node(2).sourceEnd);
    EXPECT_EQ(selected(page), "x");
    EXPECT_EQ(scan.node(1).sourceStart, 5);
    EXPECT_EQ(scan.node(1).sourceEnd, 22);
}

TEST(XmlParser, TagScanTakesALessThanBeforeABlankAsText)
{
    struct Case {
        const char* text;
        const char* tag;
    } cases[] = {
        {"sort < foo.txt <b>x</b>", "b?"},
        {"a <\tb <\nc <\r\nd <i id=1>", "i?{@id=1}"},
        {"< / x </p>", "</p"},
        {"only text < here", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        XmlParser scan;
        scan.setMode(XML_MODE_TAG_SCAN);
        String page = narrow(c.text);
        scan.parse(page);
        EXPECT_EQ(dump(scan), c.tag);
        EXPECT_EQ(scan.warningCode, 0);
    }
}

TEST(XmlParser, TagScanStopsOnAPanic)
{
    XmlParser scan;
    scan.setMode(XML_MODE_TAG_SCAN);
    String page = narrow("<a x=1 / y><b>");
    scan.parse(page);
    // A slash not followed by '>' ends the tag with a warning rather than an error. Attributes
    // read before it are kept.
    EXPECT_EQ(dump(scan), "a?{@x=1}");
    EXPECT_EQ(scan.warningCode, XML_WARNING_PANIC);
    EXPECT_EQ(scan.errorCode, 0);
}

TEST(XmlParser, UtfSixteenAndDoubleByteTexts)
{
    XmlParser wide;
    String w = stringtest::wide(u"<a x=\"\u00e9\">\u4e2d<b/></A>");
    wide.parse(w);
    EXPECT_EQ(wide.errorCode, 0);
    ASSERT_EQ(wide.nodeCount(), 5u);
    EXPECT_TRUE(wide.node(1).closed);
    EXPECT_EQ(stringtest::units(wide.node(2).text), u"\u00e9");
    EXPECT_EQ(stringtest::units(wide.node(3).text), u"\u4e2d");
    // Offsets count bytes, not characters: b is at the tenth UTF-16 unit counted from zero, hence
    // 20.
    EXPECT_EQ(wide.node(4).sourceStart, 20);

    // A Shift-JIS text whose trail bytes look like ASCII letters.
    XmlParser sjis;
    String s = stringtest::narrow("<a t=\"\x83\x41\">\x82\xa0</a>", 932);
    sjis.parse(s);
    EXPECT_EQ(sjis.errorCode, 0);
    // The byte pairs must come through unsplit in both the value and the text. The trail byte 0x41
    // alone would read as 'A'.
    EXPECT_EQ(dump(sjis), "a{@t=\x83\x41 \"\x82\xa0\"}");
}

TEST(XmlParser, OddByteAtTheEndOfUtfSixteenIsIgnored)
{
    XmlParser parser;
    // The s suffix keeps the zero bytes; a plain literal would end after the first '<'. The nine
    // bytes make four units and one half unit, which must not be taken for the start of another
    // tag.
    std::string raw = "<\0a\0/\0>\0<"s;
    String w = stringtest::bytes(raw, KIND_UTF16, CODE_PAGE_UTF16);
    parser.parse(w);
    EXPECT_EQ(dump(parser), "a/");
}

TEST(XmlParser, DecodesReferencesInValuesOnlyWhenAsked)
{
    // Mixes the five predefined names and valid numbers with forms that must stay as written: an
    // unknown name, a number without digits, bad hex digits, and a reference without its
    // semicolon. The &amp; in the element's text stays undecoded in both parses.
    const std::string doc = "<a v=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#8364;&#x4e2d;&nbsp;&#;&#xZZ;&amp\">&amp;</a>";
    XmlParser raw;
    EXPECT_EQ(parseDump(doc, 0, raw), "a{@v=&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#8364;&#x4e2d;&nbsp;&#;&#xZZ;&amp "
                                      "\"&amp;\"}");
    XmlParser decoded;
    decoded.setDecodeAttributeReferences(true);
    // 1252 holds the euro sign (0x80) but not the CJK character.
    EXPECT_EQ(parseDump(doc, 0, decoded), "a{@v=&<>\"'AB\x80?&nbsp;&#;&#xZZ;&amp \"&amp;\"}");

    XmlParser wide;
    wide.setDecodeAttributeReferences(true);
    String w = stringtest::wide(u"<a v=\"&#x1F600;&#8364;&lt;\"/>");
    wide.parse(w);
    // U+1F600 lies above U+FFFF, so in UTF-16 it becomes the surrogate pair D83D DE00.
    EXPECT_EQ(stringtest::units(wide.node(2).text), u"\U0001F600\u20ac<");

    XmlParser ascii;
    ascii.setDecodeAttributeReferences(true);
    String a = stringtest::narrow("<a v=\"&#233;&#65;\"/>", CODE_PAGE_ASCII7);
    ascii.parse(a);
    // 233 does not fit in seven bits and becomes '?', while 65 fits and becomes 'A'.
    EXPECT_EQ(selected(ascii.node(2).text), "?A");
}

TEST(XmlParser, NodeStoreKeepsAddressesAndIndexes)
{
    XmlParser parser;
    String name = narrow("e");
    std::vector<XmlNode*> addresses;
    for (int i = 0; i < 2000; ++i) {
        // The first element goes under the document and the other 1999 under that element, so its
        // child list grows as well as the store.
        int32_t index = parser.addElementNode(i == 0 ? 0 : 1, name);
        ASSERT_EQ(index, i + 1);
        addresses.push_back(&parser.node(index));
    }
    for (int i = 0; i < 2000; ++i)
        EXPECT_EQ(addresses[size_t(i)], &parser.node(i + 1));
    EXPECT_EQ(parser.node(1).children.count(), 1999u);
    EXPECT_EQ(parser.nodeCount(), 2001u);
}

TEST(XmlParser, BadIndexesAndParents)
{
    XmlParser parser;
    XmlNode& n = parser.node(5);
    // A bad index gives the document node and sets an error code, so the reference is usable but
    // does not mean that the node was found. Callers have to look at errorCode.
    EXPECT_EQ(&n, &parser.node(0));
    EXPECT_EQ(parser.errorCode, XML_ERROR_NO_SUCH_NODE);
    // Codes are cleared between steps so that each check sees only the code of its own call.
    parser.clearCodes();
    EXPECT_EQ(parser.addTextNode(3, narrow("x")), -1);
    EXPECT_EQ(parser.errorCode, XML_ERROR_NEW_NODE);
    parser.clearCodes();
    EXPECT_EQ(parser.node(-1).kind, XML_DOCUMENT);
    EXPECT_EQ(parser.rootElement(), -1);
}

TEST(XmlParser, NodeCreationAndLookUp)
{
    XmlParser parser;
    int32_t e = parser.addElementNode(0, narrow("item"));
    int32_t a = parser.addAttributeNode(e, narrow("Href"));
    String value = narrow("somewhere");
    // The value goes to the attribute added last, so adding the name and reading its value have to
    // follow each other directly. The second pair below works the same way.
    EXPECT_TRUE(parser.readAttributeValue(e, value, false));
    parser.addAttributeNode(e, narrow("href"));
    String second = narrow("second");
    parser.readAttributeValue(e, second, false);
    parser.addTextNode(e, narrow("t"));
    parser.addMarkupNode(0, narrow("!--m--"));
    // The last argument makes this the node of an end tag. It prints as </item and refuses
    // attributes.
    int32_t end = parser.addElementNode(0, narrow("item"), 3, 9, true);
    EXPECT_EQ(parser.addAttributeNode(end, narrow("x")), -1);
    EXPECT_EQ(dump(parser), "item?{@Href=somewhere @href=second \"t\"} [!--m--] </item");
    EXPECT_EQ(parser.node(end).sourceStart, 3);
    EXPECT_EQ(parser.node(end).sourceEnd, 9);
    String got;
    EXPECT_TRUE(parser.getAttribute(e, "HREF", got));
    // Attribute names are compared without case and the first match wins, so "somewhere" is
    // returned and not "second".
    EXPECT_EQ(selected(got), "somewhere");
    EXPECT_FALSE(parser.getAttribute(e, "src", got));
    EXPECT_FALSE(parser.getAttribute(99, "href", got));
    EXPECT_EQ(parser.node(a).parent, e);
    // No attribute to take a value.
    String lost = narrow("v");
    EXPECT_FALSE(parser.readAttributeValue(0, lost, false));
    EXPECT_EQ(parser.errorCode, XML_ERROR_NEW_NODE);
}

TEST(XmlParser, InsertNodeCopiesFirstOrLast)
{
    XmlParser parser;
    String text = narrow("<r><a k=\"v\"/><b/></r>");
    parser.parse(text);
    XmlNode copy;
    copy.assign(parser.node(4)); // b
    // The mark is set on the copy to show that insertNode carries a node's own fields along.
    copy.mark = 2;
    int32_t last = parser.insertNode(1, copy, true);
    // The source is a reference into the store that is about to grow, which works because nodes do
    // not move. The copy of a brings its attribute k with it.
    int32_t first = parser.insertNode(1, parser.node(2), false); // a, from the store itself
    EXPECT_EQ(dump(parser), "r{a/{@k=v} a/{@k=v} b/ b/}");
    EXPECT_EQ(parser.node(last).mark, 2);
    EXPECT_EQ(parser.node(first).parent, 1);
    EXPECT_EQ(*parser.node(1).children.get(0), first);
    EXPECT_EQ(parser.insertNode(42, copy, true), -1);
}

TEST(XmlParser, CloseElementByHand)
{
    XmlParser parser;
    bool head = true;
    // The starting values are the opposite of what is expected, so the checks prove that both
    // outputs are written even when no element is open.
    int32_t matched = 5;
    EXPECT_TRUE(parser.closeElement(narrow("x"), head, matched, 0));
    EXPECT_FALSE(head);
    EXPECT_EQ(matched, -1);
    parser.setMode(XML_MODE_HTML_HEAD);
    EXPECT_TRUE(parser.closeElement(narrow("HEAD"), head, matched, 0));
    EXPECT_TRUE(head);
}

TEST(XmlParser, ResetStartsAnEmptyTree)
{
    XmlParser parser;
    parser.setMode(XML_MODE_TEMPLATE);
    String text = narrow("<xsl:a><xsl:b>");
    parser.parse(text);
    // Asks for a node that does not exist, to leave an error code for reset to clear, besides the
    // template mode and the two open elements.
    parser.node(99);
    parser.reset();
    EXPECT_EQ(parser.nodeCount(), 1u);
    EXPECT_EQ(parser.mode(), XML_MODE_XML);
    EXPECT_EQ(parser.errorCode, 0);
    EXPECT_EQ(parser.node(0).children.count(), 0u);
    EXPECT_EQ(parseDump("<a/>", 0, parser), "a/");
}

TEST(XmlParser, SecondParseAddsToTheSameDocument)
{
    XmlParser parser;
    EXPECT_EQ(parseDump("<a>", 0, parser), "a?");
    // The stack is emptied between parses: the new element is not inside a.
    EXPECT_EQ(parseDump("<b/>", 0, parser), "a? b/");
}

TEST(XmlParser, MemoryShortageStopsWithoutACrash)
{
    // Each round moves the failure a little later in the parse, so different allocations are hit.
    // The long runs of blanks and x give the parser sizeable texts to handle.
    for (int32_t after = 0; after < 40; ++after) {
        SCOPED_TRACE(after);
        XmlParser parser;
        String text = narrow(std::string(300, ' ') + "<r>" + std::string(600, 'x') + "<a b=\"c\"/></r>");
        {
            // The inner block limits the failures to the parse; the parser and its text are built
            // before it.
            AllocationFailure failing(after);
            parser.parse(text);
        }
        // How much of the tree survives depends on the round, so only the document node is
        // required.
        EXPECT_GE(parser.nodeCount(), 1u);
    }
}

TEST(XmlParser, DeepNestingParsesWithoutRecursion)
{
    // One stack frame per level could exhaust the call stack at this depth.
    const int depth = 200000;
    std::string doc;
    for (int i = 0; i < depth; ++i)
        doc += "<e>";
    for (int i = 0; i < depth; ++i)
        doc += "</e>";
    XmlParser parser;
    String text = narrow(doc);
    parser.parse(text);
    EXPECT_EQ(parser.nodeCount(), uint32_t(depth + 1));
    EXPECT_EQ(parser.warningCode, 0);
    // Nodes are numbered as they open, so this is the innermost element. Its parent is the node
    // numbered one lower.
    EXPECT_TRUE(parser.node(depth).closed);
    EXPECT_EQ(parser.node(depth).parent, depth - 1);
}

} // namespace
