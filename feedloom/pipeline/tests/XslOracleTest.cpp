// Where the template language and W3C XSLT agree (child and descendant
// steps, "..", ".", "*", unions, groups, positions, ranges, the last
// position; value-of, for-each, copy and the existence tests), xsltproc is
// the oracle: each case is translated into a stylesheet and both answers
// are compared. The data has no capitals, as XSLT names are case-sensitive.
#include "feedloom/core/ProgramProfile.h"
#include "feedloom/core/XslParser.h"
#include "feedloom/pipeline/XslRenderingEngine.h"
#include "support/TemplateRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::readFileBytes;
using feedloomtest::TempFolder;
using feedloomtest::writeFileBytes;

// The n values let a selection be compared as a list of names. Items lie at several depths, i3a
// even inside i3, and both channels have items, so picking per parent and picking from the whole
// list give different answers. The b element has no n and must not be selected by a request below.
const char* kData = "<doc n=\"d\"><channel n=\"c1\"><item n=\"i1\"><title n=\"t1\">One</title></item><item n=\"i2\">Two</item>"
                    "<other n=\"o1\"><item n=\"i3\"><item n=\"i3a\">Deep</item></item></other><item n=\"i4\">Four</item>"
                    "</channel><channel n=\"c2\"><item n=\"i5\">Five</item><title n=\"t2\">Title <b>bold</b></title>"
                    "</channel></doc>";

// Words are read with the stream operator, which skips blanks and line ends of any length, and are
// joined by single blanks. Both sides pass through it, so a leading blank or a final line end
// makes no difference, but a blank inside a word still does.
std::string collapseBlanks(const std::string& text)
{
    std::istringstream in(text);
    std::string word, out;
    while (in >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

// xsltproc's output of the stylesheet over the data.
std::string xsltproc(TempFolder& folder, const std::string& stylesheet)
{
    // The three oracle files are overwritten by each call, so one folder can serve many cases in
    // turn.
    writeFileBytes(folder.file("oracle.xsl"), stylesheet);
    writeFileBytes(folder.file("oracle.xml"), kData);
    // The quotes keep a folder path with blanks in one piece. Messages of xsltproc are dropped,
    // which is why the check below prints the stylesheet.
    const std::string command = "xsltproc -o '" + folder.file("oracle.out") + "' '" + folder.file("oracle.xsl") +
                                "' '" + folder.file("oracle.xml") + "' 2>/dev/null";
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(std::system(command.c_str()), 0) << "xsltproc (tools/install-deps) failed on " << stylesheet;
    return readFileBytes(folder.file("oracle.out"));
}

// The body runs with the document root as its context, so relative paths such as "doc/channel"
// start at the top. Without the XML declaration the output is just what the body wrote.
std::string stylesheet(const std::string& body)
{
    return "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
           "<xsl:output method=\"xml\" omit-xml-declaration=\"yes\"/><xsl:template match=\"/\">" +
           body + "</xsl:template></xsl:stylesheet>";
}

TEST(XslOracle, SelectionsAgreeWithXPath)
{
    // Positions count from 0 in a request and from 1 in XPath, so [1..2] becomes positions 2 to 3.
    // They count per parent unless a group encloses the path: doc/channel/item[#last] gives i4 and
    // i5, (doc/channel/item)[#last] only i5. The xpath text is placed inside an attribute, so its
    // less-than sign has to be written as an entity.
    struct Case {
        const char* request;
        const char* xpath;
    } cases[] = {
        {"doc/channel/item", "doc/channel/item"},
        {"//item", "//item"},
        {"doc//item", "doc//item"},
        {"doc/channel/*", "doc/channel/*"},
        {"doc/*/item/title", "doc/*/item/title"},
        {"doc/channel/item[0]", "doc/channel/item[1]"},
        {"doc/channel/item[2]", "doc/channel/item[3]"},
        {"doc/channel/item[1..2]", "doc/channel/item[position() >= 2 and position() &lt;= 3]"},
        {"doc/channel/item[1..]", "doc/channel/item[position() >= 2]"},
        {"doc/channel/item[#last]", "doc/channel/item[last()]"},
        // A descendant step picks from all descendants of its context node at
        // once, where XPath's "//" picks per parent.
        {"//item[0]", "(//item)[1]"},
        {"doc/channel//item[#last]", "doc/channel/descendant::item[last()]"},
        {"doc/channel/item | doc/channel/title", "doc/channel/item | doc/channel/title"},
        {"//title | doc/channel/other | //item[#last]", "//title | doc/channel/other | (//item)[last()]"},
        {"(doc/channel/item)[0]", "(doc/channel/item)[1]"},
        {"(doc/channel/item)[#last]", "(doc/channel/item)[last()]"},
        {"(//item)[2..3]", "(//item)[position() >= 3 and position() &lt;= 4]"},
        {"(doc/channel/item | //title)[1..]", "(doc/channel/item | //title)[position() >= 2]"},
        {"//title/..", "//title/.."},
        {"//item/../*", "//item/../*"},
        {"doc/channel/./item/.", "doc/channel/./item/."},
        {"doc/channel/other/item//item/../../..", "doc/channel/other/item//item/../../.."},
        {"doc/channel/(item | title)", "doc/channel/item | doc/channel/title"},
        {"doc/..", "doc/.."},
        {"doc/channel/nothing", "doc/channel/nothing"},
    };
    TempFolder folder;
    foundation::XmlParser data;
    foundation::String text = ansi(kData);
    data.parse(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        XslParser xsl;
        foundation::String request = ansi(c.request);
        const int32_t root = xsl.parseRequest(1, request, -1);
        // A negative root means that the request did not compile, and there would be nothing to
        // evaluate.
        ASSERT_GE(root, 0);
        foundation::Storage<int32_t> result;
        xsl.evaluateRequest(-1, 1, data, root, 0, result, -1, 1);
        std::string ours;
        // The result is read in its own order and not sorted. The for-each of XSLT visits nodes
        // once each in document order, so ours must do the same: the union of titles, other and
        // last item has to give t1 o1 i5 t2, not the order of its parts.
        for (uint32_t i = 0; i < result.count(); ++i) {
            foundation::String n;
            // Each selected node must carry an n. For "doc/.." XPath yields the root, which has
            // none and prints only a blank; after collapsing, that equals an empty selection on
            // our side.
            ASSERT_TRUE(data.getAttribute(*result.get(i), "n", n));
            ours += " " + std::string(reinterpret_cast<const char*>(n.data()), n.byteLength());
        }
        // The blank is wrapped in xsl:text because XSLT strips stylesheet text made only of white
        // space; without it the names would run together.
        const std::string theirs = xsltproc(
            folder, stylesheet(std::string("<xsl:for-each select=\"") + c.xpath + "\"><xsl:text> </xsl:text><xsl:value-of select=\"@n\"/></xsl:for-each>"));
        EXPECT_EQ(collapseBlanks(ours), collapseBlanks(theirs));
    }
}

// The template in the program's language turned into XSLT.
std::string translate(std::string t)
{
    // Here value-of writes the content of every selected node with its markup, where XSLT 1.0
    // writes the plain text of the first one, so it turns into a for-each that copies the child
    // nodes. The patterns know single quotes only, so the templates below must use those for
    // select.
    const std::pair<const char*, const char*> rules[] = {
        {"<xsl:value-of select='([^']*)'/>", "<xsl:for-each select='$1'><xsl:copy-of select='node()'/></xsl:for-each>"},
        {"<xsl:value-of/>", "<xsl:copy-of select='node()'/>"},
        {"<xsl:copy select='([^']*)'/>", "<xsl:copy-of select='$1'/>"},
        {"<xsl:copy/>", "<xsl:copy-of select='.'/>"},
        {"<xsl:if-exist select='([^']*)'>", "<xsl:if test='$1'>"},
        {"<xsl:if-not-exist select='([^']*)'>", "<xsl:if test='not($1)'>"},
        {"</xsl:if-(not-)?exist>", "</xsl:if>"},
    };
    // The rules run one after another over the whole text. A copy-of written by an early rule is
    // left alone later, since the patterns for copy need a blank or a slash after the word.
    for (const auto& [from, to] : rules)
        t = std::regex_replace(t, std::regex(from), to);
    return t;
}

TEST(XslOracle, SmallTemplatesAgreeWithTheirXsltForm)
{
    const char* cases[] = {
        "[<xsl:value-of select='doc/channel/item'/>]",
        "<xsl:for-each select='//item'>(<xsl:value-of/>)</xsl:for-each>",
        "<xsl:for-each select='doc/channel'><xsl:copy select='title'/>;<xsl:value-of select='item'/></xsl:for-each>",
        "<xsl:copy select='doc/channel/item | //title'/>",
        "<xsl:for-each select='doc/channel/item'><xsl:if-exist select='title'>has title </xsl:if-exist>"
        "<xsl:if-not-exist select='title'>none </xsl:if-not-exist></xsl:for-each>",
        "<xsl:for-each select='//item/..'><xsl:copy/>|</xsl:for-each>",
        "<xsl:for-each select='doc/channel'><xsl:for-each select='item'>"
        "<xsl:value-of select='../title'/>/<xsl:value-of/>,</xsl:for-each></xsl:for-each>",
        "<xsl:if-exist select='doc/missing'>never</xsl:if-exist><xsl:if-not-exist select='doc/missing'>always</xsl:if-not-exist>",
    };
    // The loop uses only EXPECT, so a mismatch does not skip the removal at the end.
    installProgramProfile();
    for (const char* body : cases) {
        SCOPED_TRACE(body);
        // A new folder for each template, so a page left by the case before cannot be read as this
        // one's.
        TempFolder folder;
        writeFileBytes(folder.file("t.xsl"), std::string("<xsl:stylesheet>") + body + "</xsl:stylesheet>");
        // The engine builds its file names from the radix: "t" gives t.xsl for the template and
        // t.html for the page, and the source "data" gives t.data.xml.
        writeFileBytes(folder.file("t.data.xml"), kData);
        XslRenderingEngine engine;
        engine.setRadix(ansi(folder.file("t")));
        engine.addDataSource(ansi("data"));
        engine.render();
        EXPECT_EQ(engine.errorCode, 0);
        const std::string ours = readFileBytes(folder.file("t.html"));
        const std::string theirs = xsltproc(folder, stylesheet(translate(body)));
        EXPECT_EQ(collapseBlanks(ours), collapseBlanks(theirs));
    }
    removeProgramProfile();
}

} // namespace
} // namespace feedloom
