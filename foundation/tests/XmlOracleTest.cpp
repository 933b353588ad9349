// Generated well-formed documents read by this parser and by Python's
// ElementTree must give the same elements, attributes and texts. Comments
// and processing instructions are left out of the comparison (ElementTree
// drops them and joins the texts around them), and references appear only
// in attribute values, which this parser decodes when asked to.
#include "foundation/xml/XmlParser.h"
#include "platform/system/Process.h"
#include "support/StringSupport.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace foundation;
using foundationtest::readBytes;
using foundationtest::TestRoot;
using foundationtest::writeBytes;

namespace {

// Generates 300 random documents in a test folder, runs the Python script once over that folder,
// then parses each document with XmlParser and compares two flat strings. The script's dump and
// dumpElement must print the same notation: an opening parenthesis and the tag, " @name=value;"
// for an attribute, quoted runs of text, and a closing parenthesis. A change to one therefore
// needs the same change in the other. Both sides end as Latin-1 bytes. A ParseError is written out
// as an ERROR line, while a character above U+00FF raises at encode and makes the script's exit
// code non-zero.
const char* ORACLE = R"(import sys, xml.etree.ElementTree as ET
def dump(e, out):
    out.append('(' + e.tag)
    for k, v in e.attrib.items():
        out.append(' @' + k + '=' + v + ';')
    if e.text:
        out.append('"' + e.text + '"')
    for c in e:
        dump(c, out)
        if c.tail:
            out.append('"' + c.tail + '"')
    out.append(')')
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    try:
        out = []
        dump(ET.parse('%s/doc%d.xml' % (folder, i)).getroot(), out)
        s = ''.join(out)
    except ET.ParseError as e:
        s = 'ERROR ' + str(e)
    with open('%s/doc%d.txt' % (folder, i), 'wb') as f:
        f.write(s.encode('latin-1'))
)";

// Text of a node as Latin-1 bytes (UTF-16 texts here hold only Latin-1).
std::string latin1(const String& s)
{
    if (s.kind() != KIND_UTF16)
        return stringtest::selected(s);
    std::string out;
    // The cast keeps the low eight bits, which is the Latin-1 byte only while the unit is at most
    // U+00FF. The generated text goes no higher than 0xE9.
    for (char16_t u : stringtest::units(s))
        out.push_back(char(u));
    return out;
}

void dumpElement(XmlParser& parser, int32_t index, std::string& out)
{
    XmlNode& e = parser.node(index);
    out += "(" + latin1(e.text);
    for (uint32_t i = 0; i < e.children.count(); ++i) {
        XmlNode& a = parser.node(*e.children.get(i));
        if (a.kind == XML_ATTRIBUTE)
            out += " @" + latin1(a.name()) + "=" + latin1(a.text) + ";";
    }
    // Comments and processing instructions match neither branch below, so text on both sides of
    // one gathers here: x<!--c-->y is written as a single "xy". An element or the end of the
    // children flushes it, and an empty run writes nothing, like the script's truth tests.
    std::string pending;
    for (uint32_t i = 0; i < e.children.count(); ++i) {
        int32_t c = *e.children.get(i);
        XmlNode& n = parser.node(c);
        if (n.kind == XML_TEXT) {
            pending += latin1(n.text);
        } else if (n.kind == XML_ELEMENT) {
            if (!pending.empty())
                out += "\"" + pending + "\"";
            pending.clear();
            dumpElement(parser, c, out);
        }
    }
    if (!pending.empty())
        out += "\"" + pending + "\"";
    out += ")";
}

struct DocumentMaker {
    std::mt19937 random;

    // Gives 0 to n - 1, so n must not be zero. The standard fixes mt19937's sequence, so a seed
    // repeats its numbers.
    size_t below(size_t n) { return random() % n; }

    std::string blanks() { return below(4) == 0 ? std::string(1 + below(2), ' ') : ""; }

    std::string value(char quote)
    {
        static const char* PIECES[] = {"a", "b", " ", "\xe9", "'", "\"", ">", "&amp;", "&lt;", "&gt;",
                                       "&quot;", "&apos;", "&#65;", "&#xe9;", "&#233;", "=", "/"};
        std::string v;
        for (size_t n = below(6); n > 0; --n) {
            std::string p = PIECES[below(sizeof PIECES / sizeof *PIECES)];
            // A quoted value ends at its quote and, here, at '>': both are
            // written as references.
            if (p.size() == 1 && p[0] == quote)
                p = quote == '"' ? "&quot;" : "&apos;";
            if (p == ">")
                p = "&gt;";
            v += p;
        }
        return v;
    }

    std::string text()
    {
        // There is no '<' or '&', which would break well-formedness, and no '-', because this text
        // also fills comments, where "--" is not allowed. A carriage return is absent as well,
        // since XML parsers turn it into a newline. The "- 1" below leaves out the terminating
        // zero.
        static const char PIECES[] = "xy \n\t>'\"=\xe9;";
        std::string t;
        for (size_t n = below(6); n > 0; --n)
            t += PIECES[below(sizeof PIECES - 1)];
        return t;
    }

    std::string element(int depth)
    {
        static const char* NAMES[] = {"a", "item", "B_2", "long-name", "n.x", "\xe9t\xe9", "Z9"};
        std::string name = NAMES[below(7)];
        std::string out = "<" + name;
        // The count is drawn once, in the initializer. The names run k, l, m by position, so an
        // element has no duplicate attribute, which would not be well-formed.
        for (size_t i = 0, n = below(4); i < n; ++i) {
            char quote = below(2) ? '"' : '\'';
            out += " " + std::string(1, char('k' + i)) + blanks() + "=" + blanks() + quote + value(quote) + quote;
        }
        out += blanks();
        if (depth > 0 && below(4) == 0)
            return out + "/>";
        out += ">";
        // The root gets 3 to 7 children and is not self-closed, so no document is trivial.
        // Elements at depth 5 get none, which ends the recursion.
        const size_t children = depth > 4 ? 0 : depth == 0 ? 3 + below(5) : below(5);
        for (size_t i = 0; i < children; ++i) {
            switch (below(5)) {
            case 0: out += text(); break;
            case 1: out += "<!--" + text() + "-->"; break;
            case 2: out += "<?pi " + std::string(below(2) ? "data" : "") + "?>"; break;
            default: out += element(depth + 1);
            }
        }
        return out + "</" + name + blanks() + ">";
    }
};

std::string utf16WithMark(const std::string& latin)
{
    // Little-endian byte order mark. Latin-1 bytes equal the first 256 code points, so a zero high
    // byte after each one makes the UTF-16 unit.
    std::string out = "\xFF\xFE";
    for (char c : latin) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

TEST(XmlOracle, SameTreesAsElementTree)
{
    TestRoot root;
    const int count = 300;
    DocumentMaker maker{std::mt19937(20261219)};
    std::vector<std::string> documents;
    for (int i = 0; i < count; ++i) {
        std::string body = maker.element(0);
        std::string file = i % 2 ? utf16WithMark("<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body)
                                 : "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body;
        ASSERT_TRUE(writeBytes(root / ("doc" + std::to_string(i) + ".xml"), file));
        documents.push_back(body);
    }
    ASSERT_TRUE(writeBytes(root / "oracle.py", ORACLE));
    platform::Process python =
        platform::startProcessOs("python3", {root / "oracle.py", root.path(), std::to_string(count)});
    if (!python.valid())
        GTEST_SKIP() << "python3 is not installed";
    ASSERT_EQ(python.wait(120000), platform::WAIT_OBJECT_0);
    uint32_t code = 1;
    ASSERT_TRUE(python.exitCode(code));
    ASSERT_EQ(code, 0u);

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(documents[size_t(i)]);
        const std::string expected = readBytes(root / ("doc" + std::to_string(i) + ".txt"));
        // A dump starts with a parenthesis, so this prefix can only mean that ElementTree rejected
        // the document.
        ASSERT_EQ(expected.rfind("ERROR", 0), std::string::npos) << expected;
        XmlParser parser;
        // ElementTree returns attribute values with their references decoded, so this parser has
        // to decode them too.
        parser.setDecodeAttributeReferences(true);
        parser.parseFile(stringtest::narrow(root / ("doc" + std::to_string(i) + ".xml")));
        EXPECT_EQ(parser.errorCode, 0);
        EXPECT_EQ(parser.warningCode, 0);
        std::string got;
        int32_t element = parser.rootElement();
        ASSERT_GE(element, 0);
        dumpElement(parser, element, got);
        EXPECT_EQ(got, expected);
    }
}

} // namespace
