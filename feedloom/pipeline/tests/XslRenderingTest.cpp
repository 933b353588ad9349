// Rendering golden pages: a template and data files in a scratch folder,
// the page the engine writes, and what it recorded on the way.
#include "feedloom/core/ProgramProfile.h"
#include "feedloom/pipeline/XslRenderingEngine.h"
#include "support/TemplateRunner.h"

#include "platform/system/Random.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::fileExists;
using feedloomtest::readFileBytes;
using feedloomtest::TempFolder;
using feedloomtest::writeFileBytes;

// Takes only the range from rangeStart to rangeEnd, since a String may cover just a part of the
// bytes that data() points to.
std::string text(const foundation::String& s)
{
    return std::string(reinterpret_cast<const char*>(s.data() + s.rangeStart()), size_t(s.rangeEnd() - s.rangeStart()));
}

// A template and data files ("data", "data0", ...) in a scratch folder,
// rendered once; the page is "<none>" when none was written.
struct Rendering {
    // Declared before the engine, so the engine is destroyed first and the folder outlives it.
    TempFolder folder;
    XslRenderingEngine engine;

    // An empty xsl writes no template file, and an empty data text adds a source whose file is
    // missing; the failure cases use both. Without an images list setBaseUrl is not called, and
    // the pictures of the template stay as they are.
    std::string render(const std::string& xsl, const std::vector<std::string>& data,
                       foundation::Storage<PictureEntry>* images = nullptr, const char* base = "")
    {
        if (!xsl.empty())
            writeFileBytes(folder.file("t.xsl"), xsl);
        // The radix has to come before the sources: addDataSource without one records an error and
        // adds nothing, as SourcesNeedARadix shows.
        engine.setRadix(ansi(folder.file("t")));
        for (size_t i = 0; i < data.size(); ++i) {
            // The first source has no number and the second starts at 0, so three texts become
            // data, data0 and data1.
            const std::string source = i == 0 ? "data" : "data" + std::to_string(i - 1);
            if (!data[i].empty())
                writeFileBytes(folder.file("t." + source + ".xml"), data[i]);
            // Added even when no file was written, so that the engine meets a source it cannot
            // read.
            engine.addDataSource(ansi(source));
        }
        if (images)
            engine.setBaseUrl(images, ansi(base));
        engine.render();
        const std::string page = folder.file("t.html");
        return fileExists(page) ? readFileBytes(page) : "<none>";
    }
};

// The program's own profile: single-byte texts, errors to the log.
class XslRendering : public ::testing::Test {
protected:
    // Runs around every test of the fixture. googletest calls TearDown after a failed ASSERT too,
    // so the profile does not stay installed for later tests.
    void SetUp() override { installProgramProfile(); }
    void TearDown() override { removeProgramProfile(); }
};

// The warning is the renderer's own code, kept apart from the warningCode of the engine that
// FailuresThatStillWriteAPage compares.
struct Golden {
    const char* name;
    const char* xsl;
    const char* data;
    const char* page;
    int32_t rendererWarning;
};

// Loop counters start at 0 and belong to their own loop. In the nested case the second group runs
// with i = 1, so x[#i] is d in both inner passes while x[#j] goes from c to d, which gives
// "dc,dd,". In the price case the third pass asks for price[2] of an item with a single price and
// writes empty brackets.
TEST_F(XslRendering, GoldenPages)
{
    // A max-char budget is shared by all selected nodes and counts text, not tags. With 8, "abc"
    // and "def" use 6 and the next item gives "gh"; with 4, copy writes "abc" and "d" and drops
    // the third item with its tags. Blanks before the number are skipped, but "x9" gives no number
    // and copies nothing, while the body of the instruction still comes out.
    const Golden cases[] = {
        {"value-of between literal html", "<html><xsl:stylesheet><h1><xsl:value-of select='title'/></h1></xsl:stylesheet>",
         "<title>Hello <b>you</b></title>", "<h1>Hello <b>you</b></h1>", 0},
        {"value-of with no such root", "<xsl:stylesheet><h1><xsl:value-of select='title'/></h1></xsl:stylesheet>",
         "<other>x</other>", "<h1></h1>", 0},
        {"text outside the first stylesheet is lost",
         "before<xsl:stylesheet>in</xsl:stylesheet>between<xsl:stylesheet>second</xsl:stylesheet>after", "<r/>",
         "in", 0},
        {"no stylesheet element", "<html>nothing</html>", "<r/>", "", 0},
        {"comment", "<xsl:stylesheet>a<xsl:comment>gone<xsl:value-of select='r'/></xsl:comment>b</xsl:stylesheet>",
         "<r>x</r>", "ab", 0},
        {"max-char across items", "<xsl:stylesheet><xsl:value-of select='r/item' max-char=' 8'/></xsl:stylesheet>",
         "<r><item>abc<i>def</i></item><item>ghijkl</item><item>mnop</item></r>", "abc<i>def</i>gh", 0},
        {"copy under a budget", "<xsl:stylesheet><xsl:copy select='r/item' max-char='4'/></xsl:stylesheet>",
         "<r><item>abc</item><item>def</item><item>ghi</item></r>", "<item>abc</item><item>d</item>", 0},
        {"budget without digits copies nothing",
         "<xsl:stylesheet><xsl:copy select='r/item' max-char='x9'>[c]</xsl:copy>"
         "<xsl:value-of select='r/item' max-char='x9'>[v]</xsl:value-of></xsl:stylesheet>",
         "<r><item>abc</item></r>", "[c][v]", 0},
        {"no-tags joins the texts",
         "<xsl:stylesheet>(<xsl:value-of select='r/item' html-filter='No-Tags'/>)</xsl:stylesheet>",
         "<r><item>one <i>two</i></item><item>three</item></r>", "(one twothree)", 0},
        {"no-tags with a budget of 0", "<xsl:stylesheet>(<xsl:value-of select='r/item' html-filter='no-tags' max-char='0'/>)</xsl:stylesheet>",
         "<r><item>one</item></r>", "()", 0},
        {"copy and value-of inside for-each",
         "<xsl:stylesheet><xsl:for-each select='r/item'><xsl:copy/>|<xsl:value-of/>;</xsl:for-each></xsl:stylesheet>",
         "<r><item n=\"1\">a<b>c</b></item><item>d</item></r>", "<item n=\"1\">a<b>c</b></item>|a<b>c</b>;<item>d</item>|d;", 0},
        {"price per pass",
         "<xsl:stylesheet><xsl:for-each select='r/item' index='i'>(<xsl:value-of select='price[#i]'/>)</xsl:for-each></xsl:stylesheet>",
         "<r><item><price>p0a</price><price>p1a</price></item><item><price>p0b</price><price>p1b</price><price>p2b</price></item>"
         "<item><price>p0c</price></item></r>",
         "(p0a)(p1b)()", 0},
        {"nested loops keep their own counters",
         "<xsl:stylesheet><xsl:for-each select='r/g' index='i'><xsl:for-each select='x' index='j'>"
         "<xsl:value-of select='../x[#i]'/><xsl:value-of select='../x[#j]'/>,</xsl:for-each>;</xsl:for-each></xsl:stylesheet>",
         "<r><g><x>a</x><x>b</x></g><g><x>c</x><x>d</x></g></r>", "aa,ab,;dc,dd,;", 0},
        {"if-exist and if-not-exist",
         "<xsl:stylesheet><xsl:if-exist select='r/a'>1</xsl:if-exist><xsl:if-exist select='r/z'>2</xsl:if-exist>"
         "<xsl:if-not-exist select='r/z'>3</xsl:if-not-exist><xsl:if-not-exist select='r/a'>4</xsl:if-not-exist></xsl:stylesheet>",
         "<r><a/></r>", "13", 0},
        {"if-exist without select", "<xsl:stylesheet>a<xsl:if-exist>lost</xsl:if-exist>b</xsl:stylesheet>", "<r/>", "ab",
         RENDER_WARNING_NO_SELECT},
        {"for-each without select", "<xsl:stylesheet>a<xsl:for-each>lost</xsl:for-each>b</xsl:stylesheet>", "<r/>", "ab",
         RENDER_WARNING_NO_SELECT},
        {"unknown instruction", "<xsl:stylesheet>a<xsl:foo select='r'>lost<xsl:value-of select='r'/></xsl:foo>b</xsl:stylesheet>",
         "<r>x</r>", "ab", RENDER_WARNING_UNKNOWN_INSTRUCTION},
        {"context", "<xsl:stylesheet><xsl:context select='r/item'><xsl:value-of/></xsl:context>"
                    "<xsl:context select='r/none'>no</xsl:context></xsl:stylesheet>",
         "<r><item>first</item><item>second</item></r>", "first", 0},
        {"img with select-log",
         "<xsl:stylesheet><xsl:img select='r/pic' select-log='r/log'>!</xsl:img><xsl:img select='r/empty'>?</xsl:img>"
         "<xsl:img select='r/pic'/></xsl:stylesheet>",
         "<r><pic>images/a.gif</pic><log>seen</log><empty><i/></empty></r>",
         "<img src=\"a.gif\" logas=\"seen\" />!?<img src=\"a.gif\" />", 0},
        {"img names that leave the folder", "<xsl:stylesheet>[<xsl:img select='r/pic'/>]</xsl:stylesheet>",
         "<r><pic>pics/..</pic></r>", "[]", 0},
        {"ahref that selects nothing", "<xsl:stylesheet><xsl:ahref select='r/none'>text</xsl:ahref></xsl:stylesheet>",
         "<r/>", "text", RENDER_WARNING_NOT_ONE},
        {"any cycles through a template's passes",
         "<xsl:stylesheet><xsl:for-each select='r/t'><xsl:value-of select='../c[{#any}]'/></xsl:for-each></xsl:stylesheet>",
         "<r><t/><t/><t/><t/><t/><c>1</c><c>2</c></r>", "12121", 0},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder and engine are new for each case, so no page or code is carried over from the one
        // before.
        Rendering r;
        EXPECT_EQ(r.render(c.xsl, {c.data}), c.page);
        // Even the cases with a renderer warning must leave the engine's error at 0: a missing
        // select or an unknown instruction costs only its own output.
        EXPECT_EQ(r.engine.errorCode, 0);
        EXPECT_EQ(r.engine.renderer().warningCode, c.rendererWarning);
    }
}


// The link is made from a select and the anchor from the current node of the loop, in two separate
// passes over the same items. Both have to arrive at the same name, or the links would lead
// nowhere.
TEST_F(XslRendering, LinksAndAnchorsOfTheSameNodeMatch)
{
    Rendering r;
    const std::string page =
        r.render("<xsl:stylesheet><xsl:for-each select='r/item'><xsl:ahref select='.'>L</xsl:ahref></xsl:for-each>|"
                 "<xsl:for-each select='r/item'><xsl:aname>A</xsl:aname></xsl:for-each></xsl:stylesheet>",
                 {"<r><item/><item/><item/></r>"});
    EXPECT_EQ(r.engine.errorCode, 0);
    // Each pattern captures the bare name, leaving out the '#' of the link, so the two lists can
    // be compared directly.
    const std::regex href("<a href=\"#([^\"]*)\" >L</a>"), name("<a name=\"([^\"]*)\" >A</a>");
    // The bar in the template divides the page: links come before it, anchors after it.
    const size_t bar = page.find('|');
    ASSERT_NE(bar, std::string::npos);
    std::vector<std::string> links, anchors;
    // Named strings are needed here, because the regex iterators point into the text they search.
    const std::string left = page.substr(0, bar), right = page.substr(bar + 1);
    for (std::sregex_iterator i(left.begin(), left.end(), href), e; i != e; ++i)
        links.push_back((*i)[1]);
    for (std::sregex_iterator i(right.begin(), right.end(), name), e; i != e; ++i)
        anchors.push_back((*i)[1]);
    // Checked before links[0] is used below, and printed with the page, since patterns that match
    // nothing would leave two equal empty lists.
    ASSERT_EQ(links.size(), 3u) << page;
    EXPECT_EQ(links, anchors);
    // The three items share their name and their parent, so only the numbers in the names can tell
    // them apart.
    EXPECT_EQ(std::set<std::string>(links.begin(), links.end()).size(), 3u);
    // The name goes from the node up to its parent: item with a hexadecimal number, then r with
    // its own.
    EXPECT_TRUE(std::regex_match(links[0], std::regex("item_[0-9A-F]+_r_[0-9A-F]+_")));
}

// The new name is filled up with blanks to the length of the old address. "pics/sub/x.gif" has 14
// characters, so "x.gif" is followed by 9 blanks; "../../up.gif" has 12, so "up.gif" is followed
// by 6. An empty src is left as it is.
TEST_F(XslRendering, TemplatePicturesBecomeBareNamesAndAreListedOnce)
{
    Rendering r;
    foundation::Storage<PictureEntry> images;
    const std::string page = r.render(
        "<xsl:stylesheet><p><img src=\"pics/sub/x.gif\" alt=\"1\"><IMG SRC='pics/sub/x.gif'>"
        "<img src=\"../../up.gif\"><img src=\"file:///etc/passwd.gif\"><img src=''></p></xsl:stylesheet>",
        {"<r/>"}, &images, "http://host/t/feed.xsl");
    EXPECT_EQ(r.engine.errorCode, 0);
    EXPECT_EQ(page, "<p><img src=\"x.gif         \" alt=\"1\"><IMG SRC='x.gif         '>"
                    "<img src=\"up.gif      \"><img src=\"passwd.gif            \"><img src=''></p>");
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < images.count(); ++i) {
        listed.push_back(text(images.at(i)->url));
        // Pictures of the template belong to no included section, hence -1.
        EXPECT_EQ(images.at(i)->item, -1);
    }
    // A remote subscription lists no file: pictures.
    EXPECT_EQ(listed, (std::vector<std::string>{"http://host/t/pics/sub/x.gif", "http://host/up.gif"}));
}

// Without a list nobody would fetch the picture, so the address must keep its folders and gets no
// blanks.
TEST_F(XslRendering, TemplatePicturesStayWithoutAList)
{
    Rendering r;
    EXPECT_EQ(r.render("<xsl:stylesheet><img src=\"pics/sub/x.gif\"></xsl:stylesheet>", {"<r/>"}),
              "<img src=\"pics/sub/x.gif\">");
}

TEST_F(XslRendering, DataPicturesAreResolvedAgainstTheirIncludedPage)
{
    Rendering r;
    foundation::Storage<PictureEntry> images;
    // The first two pics differ only by a leading blank, which is dropped, so they lead to one
    // entry in the list.
    const std::string page = r.render(
        "<xsl:stylesheet><xsl:for-each select='//pic'><xsl:img/></xsl:for-each></xsl:stylesheet>",
        {"<r incurl=\"http://site/news/page.html\"><pic> img/p.jpg</pic><pic>img/p.jpg</pic><pic>http://other/q.png</pic>"
         "<s incsec=\"03\" incurl=\"http://site/sec/\"><pic>p.jpg</pic></s><s incsec=\"x\"><pic>a.jpg</pic></s>"
         "<pic>file:///etc/hosts.jpg</pic></r>"
         "<loose><pic>nobase.jpg</pic></loose>"},
        &images, "http://host/feed.xsl");
    EXPECT_EQ(r.engine.errorCode, 0);
    EXPECT_EQ(page, "<img src=\"p.jpg\" /><img src=\"p.jpg\" /><img src=\"q.png\" /><img src=\"p.jpg\" />"
                    "<img src=\"a.jpg\" /><img src=\"hosts.jpg\" /><img src=\"nobase.jpg\" />");
    // Each entry is joined with its item number, which comes from incsec: "03" gives 3, "x" gives
    // 0, and a picture outside such a section gives -1. The file: picture and the one without any
    // incurl are on the page but not in the list.
    std::vector<std::string> listed;
    for (uint32_t i = 0; i < images.count(); ++i)
        listed.push_back(text(images.at(i)->url) + " " + std::to_string(images.at(i)->item));
    EXPECT_EQ(listed, (std::vector<std::string>{"http://site/news/img/p.jpg -1", "http://other/q.png -1",
                                                "http://site/sec/p.jpg 3", "http://site/news/a.jpg 0"}));
}

// An error does not mean that the page is missing: the literal text and the instructions that work
// are still written. Only a template that cannot be loaded leaves no page.
TEST_F(XslRendering, FailuresThatStillWriteAPage)
{
    // One readable source out of two is just a warning, none at all is an error. A request that
    // does not compile and one that fails when evaluated have different codes, but both lose only
    // their own output: "r[1" gives "abx", where the later value-of still works.
    struct Case {
        const char* name;
        std::vector<std::string> data; // an empty text: a source without a file
        const char* xsl;
        int32_t error;
        int32_t warning;
        const char* page;
    } cases[] = {
        {"no data sources", {}, "<xsl:stylesheet>lit<xsl:value-of select='r'/></xsl:stylesheet>",
         RENDERING_ERROR_NO_DATA, 0, "lit"},
        {"no readable data", {"", ""}, "<xsl:stylesheet>lit<xsl:value-of select='r'/></xsl:stylesheet>",
         RENDERING_ERROR_DATA_UNREADABLE, 0, "lit"},
        {"part of the data", {"<r>x</r>", ""}, "<xsl:stylesheet>lit<xsl:value-of select='r'/></xsl:stylesheet>", 0,
         RENDERING_WARNING_PART_OF_DATA, "litx"},
        {"request that does not compile", {"<r>x</r>"},
         "<xsl:stylesheet>a<xsl:value-of select='r[1'/>b<xsl:value-of select='r'/></xsl:stylesheet>",
         RENDERING_ERROR_TEMPLATE, 0, "abx"},
        {"request that cannot be evaluated", {"<r>x</r>"},
         "<xsl:stylesheet>a<xsl:value-of select='r[name]'/>b</xsl:stylesheet>", RENDERING_ERROR_EXECUTION, 0, "ab"},
        {"no template", {"<r>x</r>"}, "", RENDERING_ERROR_TEMPLATE_FATAL, 0, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rendering r;
        EXPECT_EQ(r.render(c.xsl, c.data), c.page);
        EXPECT_EQ(r.engine.errorCode, c.error);
        // This is the code of the engine itself, which reports missing data files; the golden
        // pages look at the renderer's code instead.
        EXPECT_EQ(r.engine.warningCode, c.warning);
    }
}

TEST_F(XslRendering, SourcesNeedARadix)
{
    XslRenderingEngine engine;
    engine.addDataSource(ansi("data"));
    EXPECT_EQ(engine.errorCode, RENDERING_ERROR_NO_RADIX);
    EXPECT_EQ(engine.dataSources().count(), 0u);
    // Clears the error of the refused source before the second attempt.
    engine.clearCodes();
    engine.setRadix(ansi("/some/folder/feed"));
    engine.addDataSource(ansi("data3"));
    ASSERT_EQ(engine.dataSources().count(), 1u);
    // The radix is used as a plain prefix, with a dot, the source name and ".xml" put after it.
    EXPECT_EQ(text(*engine.dataSources().get(0)), "/some/folder/feed.data3.xml");
}

// Starts with the byte order mark FF FE and widens each byte to a little-endian unit with a zero
// high byte. That is correct for ASCII and for the accented letters used here, whose Latin-1
// values equal their Unicode numbers: E9 becomes E9 00.
std::string utf16(const std::string& narrow)
{
    std::string out = "\xFF\xFE";
    for (unsigned char c : narrow) {
        out += char(c);
        // Added as a char, because appending the literal "\0" would add nothing: it reads as an
        // empty C string.
        out += '\0';
    }
    return out;
}

TEST_F(XslRendering, UtfSixteenTemplateOverAnsiDataGivesOneEncoding)
{
    Rendering r;
    // The literal is split after \xE9 because a hexadecimal escape takes in every hex digit that
    // follows, and the 'e' would become part of it.
    const std::string page = r.render(utf16("<xsl:stylesheet><p>caf\xE9 <xsl:value-of select='r'/></p></xsl:stylesheet>"),
                                      {"<r>cr\xE8me <b>br\xFBl\xE9" "e</b></r>"});
    EXPECT_EQ(r.engine.errorCode, 0);
    // The page follows the template: text from the single-byte data is widened as well, and the
    // byte order mark stands once at the start.
    EXPECT_EQ(page, utf16("<p>caf\xE9 cr\xE8me <b>br\xFBl\xE9" "e</b></p>"));
}

TEST_F(XslRendering, DateIsWrittenInTheTemplateEncoding)
{
    Rendering r;
    const std::string page = r.render("<xsl:stylesheet>[<xsl:date format=\"yyyy\">lost</xsl:date>]</xsl:stylesheet>",
                                      {"<r/>"});
    // Any four digits pass, so the test does not depend on the day it runs. Each digit must be one
    // byte, as in the template, and the content of the element must be gone.
    EXPECT_TRUE(std::regex_match(page, std::regex("\\[[0-9]{4}\\]"))) << page;
}

TEST(XslRenderer, NoTagsRemovesEscapedMarkupAcrossTexts)
{
    // Tags kept as text, as a page cut by the extraction holds them.
    foundation::XmlParser data;
    foundation::String name = ansi("item");
    // The tree is built by hand, because parsing this text would turn the markup into elements,
    // while the test needs tags that are part of the text.
    const int32_t item = data.addElementNode(0, name);
    data.addTextNode(item, ansi("a <b>bold</b> "));
    const int32_t inner = data.addElementNode(item, ansi("i"));
    data.addTextNode(inner, ansi("<br/>c<span"));
    data.addTextNode(item, ansi(" class='x'>d"));

    XslRenderer renderer;
    foundation::String xsl = ansi("<xsl:stylesheet><xsl:value-of select='item' html-filter='no-tags'/></xsl:stylesheet>");
    renderer.parse(xsl);
    // Follows parse and comes before executeNode, the order used wherever a test here drives the
    // renderer without the engine.
    renderer.indexLoops();
    foundation::XmlParser out;
    renderer.executeNode(data, out, 0, 0);
    // Node 0 is the root of the output, so a count of 2 means that the three texts were joined
    // into one node.
    ASSERT_EQ(out.nodeCount(), 2u) << "one text piece";
    // Each text loses its own tags; runs do not join across texts.
    EXPECT_EQ(text(out.node(1).text), "a bold c class='x'>d");
}

TEST(XslRenderer, BadNodesAndDeepTemplatesFailCleanly)
{
    XslRenderer renderer;
    foundation::XmlParser data, out;
    // Nothing has been parsed yet, so the renderer has no template node 42.
    renderer.executeNode(data, out, 42, 0);
    EXPECT_EQ(renderer.errorCode, RENDER_ERROR_NO_NODE);
    // Without this the second check could see the code of the first call.
    renderer.clearCodes();
    std::string deep;
    // The data is empty, so z is never found and each if-not-exist opens its content. Execution
    // therefore has to go down level by level, and the elements are left unclosed so that they
    // nest.
    for (int i = 0; i < 5000; ++i)
        deep += "<xsl:if-not-exist select='z'>";
    foundation::String xsl = ansi("<xsl:stylesheet>" + deep + "x</xsl:stylesheet>");
    renderer.parse(xsl);
    renderer.indexLoops();
    renderer.executeNode(data, out, 0, 0);
    EXPECT_EQ(renderer.errorCode, RENDER_ERROR_UNKNOWN);
}

// The encoding probes log only a template that names no usable encoding
// anywhere: a stylesheet without "encoding" is only the first place looked.
TEST(XslRenderer, LoadingLogsOnlyATemplateWithoutAUsableEncoding)
{
    // Static, so that the lambda can reach it without a capture.
    static std::vector<int32_t> logged;
    foundation::ErrorState::setLogSink(
        [](const foundation::ErrorState&, bool, int32_t code, int32_t, int32_t) { logged.push_back(code); });
    struct Case {
        const char* name;
        const char* xsl;
        std::vector<int32_t> logged;
    } cases[] = {
        {"charset in a meta element",
         "<xsl:stylesheet><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"/>"
         "</head></html></xsl:stylesheet>",
         {}},
        {"neither", "<xsl:stylesheet><p>x</p></xsl:stylesheet>", {foundation::XML_WARNING_NO_ENCODING}},
        {"unsupported encoding", "<xsl:stylesheet encoding=\"klingon\"><p>x</p></xsl:stylesheet>",
         {foundation::XML_WARNING_UNSUPPORTED_ENCODING}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        writeFileBytes(folder.file("t.xsl"), c.xsl);
        // Emptied right before the load, so the list holds only the codes of this case.
        logged.clear();
        XslRenderer renderer;
        renderer.loadTemplate(ansi(folder.file("t.xsl")));
        // A missing or unknown encoding is logged but does not stop the load, so the error stays 0
        // in all three cases.
        EXPECT_EQ(renderer.errorCode, 0);
        EXPECT_EQ(logged, c.logged);
    }
    // The sink is shared by the whole program; taken out here, it no longer adds the codes of
    // later tests to this list.
    foundation::ErrorState::setLogSink(nullptr);
}

} // namespace
} // namespace feedloom
