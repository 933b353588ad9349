// The page actions on their own: a template parsed by the engine gives the
// action nodes, and each action is run on a page built in the test.
#include "feedloom/pipeline/ExtractionEngine.h"
#include "support/TemplateRunner.h"

#include <gtest/gtest.h>

#include <string>

using namespace feedloom;
using namespace feedloomtest;
using foundation::String;

namespace {

// An engine holding a template, and the action nodes found by element name.
struct Actions {
    // Declared before the engine, so it is destroyed after it and the template's folder outlives
    // the engine.
    TempFolder folder;
    ExtractionEngine engine;
    explicit Actions(const std::string& templateText)
    {
        writeFileBytes(folder.file("t.gazzel"), templateText);
        engine.loadTemplate(ansi(folder.file("t.gazzel")));
    }
    // Gives the context for running one action by hand. The first element whose name matches
    // without case wins, so the element names within a template must differ by more than case. An
    // unknown name is recorded as a failure, but the test goes on with a default context.
    RunContext at(const char* name)
    {
        for (uint32_t i = 1; i < engine.nodeCount(); ++i) {
            foundation::XmlNode& n = engine.node(int32_t(i));
            if (n.kind == foundation::XML_ELEMENT && n.text.equalsNoCase(name))
                return RunContext{0, int32_t(i), -1, -1, 0, -1};
        }
        ADD_FAILURE() << "no element " << name;
        return RunContext{};
    }
};

// The end is exclusive: a page of 13 bytes gives the scope 0 to 13.
PageScope whole(const String& page)
{
    return PageScope{0, int32_t(page.byteLength())};
}

} // namespace

TEST(PageActions, CaseRuleOfMarkers)
{
    Actions a("<t><n action=\"goto\"><begin>HELLO</begin></n><no action=\"goto\" case-sens=\"NO\"><begin>HELLO</begin></no>"
              "<yes action=\"goto\" case-sens=\"yes\"><begin>HELLO</begin></yes>"
              "<empty action=\"goto\" case-sens=\"\"><begin>HELLO</begin></empty></t>");
    struct Case {
        const char* node;
        bool fails;
    };
    // The actions return true on failure. A missing attribute and "NO" both let HELLO match hello,
    // while "yes" and an empty value compare with case. The match covers bytes 4 to 8, so the
    // cursor lands on 9, just behind the marker; a failed search leaves it at -1.
    const Case cases[] = {{"n", false}, {"no", false}, {"yes", true}, {"empty", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        String page = ansi("say hello there");
        page.setCursor(-1, 1);
        EXPECT_EQ(a.engine.gotoMarker(page, whole(page), a.at(c.node)), c.fails);
        EXPECT_EQ(page.cursor(), c.fails ? -1 : 9);
    }
}

TEST(PageActions, GotoStopsAtTheScopeEnd)
{
    Actions a("<t><g action=\"goto\"><begin>de</begin></g><m action=\"goto\"></m></t>");
    String page = ansi("abcdefgh");
    page.setCursor(1, 0);
    // The marker "de" starts at byte 3, which is not below the end 3, so the search fails and the
    // cursor keeps its place.
    EXPECT_TRUE(a.engine.gotoMarker(page, PageScope{0, 3}, a.at("g")));
    EXPECT_EQ(page.cursor(), 1);
    // The marker's first byte must lie below the end.
    EXPECT_TRUE(a.engine.gotoMarker(page, PageScope{0, 3}, a.at("g")));
    // With the end at 4 the first byte of the marker is inside and that is enough: the match runs
    // past the scope, and the cursor stops at 5, beyond the end.
    EXPECT_FALSE(a.engine.gotoMarker(page, PageScope{0, 4}, a.at("g")));
    EXPECT_EQ(page.cursor(), 5);
    // A cursor at the scope end fails at once.
    page.setCursor(6, 0);
    EXPECT_TRUE(a.engine.gotoMarker(page, PageScope{0, 6}, a.at("g")));
    EXPECT_EQ(a.engine.errorCode, 0);
    // A marker that is not found is an ordinary failure and leaves errorCode at 0. A node without
    // a begin element is a mistake in the template and sets the code.
    EXPECT_TRUE(a.engine.gotoMarker(page, whole(page), a.at("m")));
    EXPECT_EQ(a.engine.errorCode, EXTRACTION_ERROR_NO_BEGIN);
}

TEST(PageActions, GotoScopeMayLeaveTheOldScopeAndGotoTopRestoresThePage)
{
    Actions a("<t><s action=\"goto-scope\"><begin>[</begin><end>]</end></s></t>");
    String page = ansi("ab [inner] cd");
    page.setCursor(0, 0);
    // The old scope covers only "ab", and the bracket at byte 3 lies outside it. The new scope
    // holds the text between the markers, bytes 4 to 8, with the cursor at its start.
    PageScope scope{0, 2};
    EXPECT_FALSE(a.engine.gotoScope(page, scope, a.at("s")));
    EXPECT_EQ(scope.start, 4);
    EXPECT_EQ(scope.end, 9);
    EXPECT_EQ(page.cursor(), 4);
    a.engine.gotoTop(page, scope);
    EXPECT_EQ(scope.start, 0);
    EXPECT_EQ(scope.end, 13);
    EXPECT_EQ(page.cursor(), 0);
    // No second pair: the page stays as it was.
    page.setCursor(5, 0);
    // The search starts at the cursor, and byte 5 is already past the only opening bracket.
    EXPECT_TRUE(a.engine.gotoScope(page, scope, a.at("s")));
    EXPECT_EQ(page.cursor(), 5);
}

TEST(PageActions, EraseBlanksMarkersTooAndKeepsTheLength)
{
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = "<p>keep<!--ad-->drop<!--/ad-->kept</p>";
    // The goto-top step is needed because the paragraph tag that extract looks for lies before the
    // erased part. Both keep words switch off the default deletions, so the blank in the result
    // comes from erase alone.
    t.run("<r><page action=\"follow\"><url>http://127.0.0.1/p.html</url></page>"
          "<e action=\"erase\"><begin><!--ad--></begin><end><!--/ad--></end></e>"
          "<g action=\"goto-top\"/>"
          "<x action=\"extract\" html-filter=\"keep-tables keep-font\"><begin><p></begin><end></p></end></x></r>");
    // Markers and text, 23 bytes in all, turn into blanks, and the writer collapses that run into
    // one.
    EXPECT_EQ(t.data(), "<r><x content=\"raw-text\">keep" + std::string(" ") + "kept</x></r>");
}

TEST(PageActions, FilterCombinations)
{
    const std::string body = "<table><tr><td><font color=red>A</font></td></tr></table>";
    struct Case {
        const char* filter;
        std::string out;
    };
    // Without keep words both the table and the font tags are deleted and leave blanks. Words may
    // be parted by blanks or commas, and the later of two opposite words wins: no-tables followed
    // by keep-tables keeps the tables. Unknown words change nothing.
    const Case cases[] = {
        {"keep-tables keep-font", body},
        {"keep-tables", "<table><tr><td> A </td></tr></table>"},
        {"keep-font", " <font color=red>A</font> "},
        {"get-pics", " A "},
        {"no-tables keep-font no-font,keep-tables", "<table><tr><td> A </td></tr></table>"},
        // The default deletions run first; no-tags then keeps their blanks.
        {"no-tags", " A "},
        {"unknown words", " A "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        TemplateRun t;
        t.pages["http://127.0.0.1/p.html"] = "<div>" + body + "</div>";
        t.run("<r><page action=\"follow\"><url>http://127.0.0.1/p.html</url></page>"
              "<x action=\"extract\" html-filter=\"" + std::string(c.filter) +
              "\"><begin><div></begin><end></div></end></x></r>");
        EXPECT_EQ(t.data(), "<r><x content=\"raw-text\">" + c.out + "</x></r>");
    }
}

TEST(PageActions, NoTagsOfOnlyTagsWritesTheSelection)
{
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = "<div><br><hr></div>";
    t.run("<r><page action=\"follow\"><url>http://127.0.0.1/p.html</url></page>"
          "<x action=\"extract\" html-filter=\"no-tags\"><begin><div></begin><end></div></end></x></r>");
    // Removing the tags here would leave no text at all, so the selection is written as it stood.
    EXPECT_EQ(t.data(), "<r><x content=\"raw-text\"><br><hr></x></r>");
}

TEST(PageActions, DropCaps)
{
    struct Case {
        const char* filter;
        const char* page;
        std::string out;
    };
    // The letter that "#" matches is written in upper case right against the following text, so
    // the two blanks before "uick" end up ahead of the Q. A pattern in parentheses replaces the
    // default one: d.gif no longer matches and its picture stays in the output.
    const Case cases[] = {
        // The writer collapses the blank runs the picture leaves.
        {"lettrine keep-tables keep-font", "<img src=\"/l/q.gif\">  uick", " Quick"},
        // "#.gif" matches the last letter before ".gif" of any address.
        {"lettrine", "<img src=\"/l/Big.gif\">x", " Gx"},
        {"lettrine (*drop_#.png)", "<IMG SRC=\"drop_t.png\">he", " The"},
        {"lettrine(*drop_#.png)", "<img src=\"d.gif\">x", "<img src=\"d.gif\">x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        TemplateRun t;
        t.pages["http://127.0.0.1/p.html"] = std::string("<div>") + c.page + "</div>";
        t.run("<r><page action=\"follow\"><url>http://127.0.0.1/p.html</url></page>"
              "<x action=\"extract\" html-filter=\"" + std::string(c.filter) +
              "\"><begin><div></begin><end></div></end></x></r>");
        EXPECT_EQ(t.data(), "<r><x content=\"raw-text\">" + c.out + "</x></r>");
    }
}

TEST(PageActions, UniqueAndStandardLinks)
{
    Actions a("<t><u action=\"extract-url\"/><s action=\"extract-url\" mode=\"Standard\"/></t>");
    const std::string html = "<a href=\"1\">x</a><a href=\"1\">y</a><a href=\"2\">z</a><a href=\"1\">w</a>";
    String page = ansi(html);
    // Successive calls walk through the links, because the cursor stays in the page and the last
    // address stays in the engine.
    auto next = [&](const char* node) {
        String url;
        const bool failed = a.engine.extractUrl(page, whole(page), a.at(node), url);
        return failed ? std::string("(none)") : ansiBytes(url);
    };
    page.setCursor(-1, 1);
    EXPECT_EQ(next("u"), "1");
    EXPECT_EQ(next("u"), "2");
    // Only the address returned last is skipped, not every earlier one: the links 1, 1, 2, 1 give
    // 1, 2, 1.
    EXPECT_EQ(next("u"), "1");
    const int32_t end = page.cursor();
    EXPECT_EQ(next("u"), "(none)");
    EXPECT_EQ(page.cursor(), end);
    // The failure emptied the remembered address.
    page.setCursor(-1, 1);
    EXPECT_EQ(next("u"), "1");
    page.setCursor(-1, 1);
    // Standard mode does not compare with the remembered address, so 1 is returned here although
    // the call before gave it too, and then once more for the second link.
    EXPECT_EQ(next("s"), "1");
    EXPECT_EQ(next("s"), "1");
    EXPECT_EQ(next("s"), "2");
}

TEST(PageActions, LinkCandidates)
{
    Actions a("<t><plain action=\"extract-url\"/><text action=\"extract-url\"><tag>em</tag></text>"
              "<img action=\"extract-url\"><tag>IMG</tag><attr>src</attr></img>"
              "<f action=\"extract-url\" case-sens=\"yes\"><filter>Art</filter></f></t>");
    struct Case {
        const char* node;
        const char* page;
        const char* url;
    };
    // The dots that close some pages keep the wanted tag from being the last thing in the scope. A
    // candidate that yields no address is passed over and the search goes on, as with the anchor
    // that has only a name or the picture without src. With a tag but no attr the address is the
    // element's text, and the blanks around it are trimmed.
    const Case cases[] = {
        // A tag that ends the scope is not taken.
        {"plain", "<a href=\"last.html\">", "(none)"},
        {"plain", "<a href=\"javascript:go('x.html')\">x</a>", "x.html"},
        {"plain", "<a name=\"n\">x</a><A HREF='  \"y.html\" '>.", "y.html"},
        {"plain", "<a href=\"\">x</a><a href=''>y</a>", "(none)"},
        {"text", "<em><b>x</b></em><em>  sub/p.html </em>", "sub/p.html"},
        {"img", "<img alt=x><img src=\"pic.gif\">.", "pic.gif"},
        {"f", "<a href=\"art.html\"><a href=\"Art.html\">.", "Art.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        String page = ansi(c.page);
        page.setCursor(-1, 1);
        String url;
        const bool failed = a.engine.extractUrl(page, whole(page), a.at(c.node), url);
        EXPECT_EQ(failed ? std::string("(none)") : ansiBytes(url), c.url);
    }
}

TEST(PageActions, Anchors)
{
    ExtractionEngine engine;
    String page = ansi("<p>x</p><a name=\"Part2\">two</a>rest");
    engine.findAnchor(page, ansi("part2"));
    // The name is matched without case. The anchor tag fills bytes 8 to 23, so the cursor stands
    // on the first byte behind it.
    EXPECT_EQ(page.cursor(), 24);
    EXPECT_EQ(engine.warningCode, 0);
    engine.findAnchor(page, ansi("missing"));
    // An unknown anchor is only a warning, and reading starts at the top of the page. An empty
    // name, tried below, leaves the cursor alone.
    EXPECT_EQ(page.cursor(), 0);
    EXPECT_EQ(engine.warningCode, EXTRACTION_WARNING_NO_ANCHOR);
    page.setCursor(7, 0);
    engine.findAnchor(page, String());
    EXPECT_EQ(page.cursor(), 7);
}
