// The template interpreter end to end: templates run against fixture pages
// through a request sink that answers like the scheduler, and the data
// files compared byte for byte with texts worked out from the rules.
#include "support/TemplateRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace feedloom;
using namespace feedloomtest;

namespace {

// Stands in front of templates and expected files alike, because a template's declaration comes
// out unchanged in the data file. Templates written without it give files without it.
const std::string DECL = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

} // namespace

// Expected changes are few: the attributes from, MAX and var are taken out whatever their case,
// while action2 stays because it merely begins like action. Line breaks between elements become a
// single space. The element "empty" goes with its child, as neither holds more than blanks, but
// item stays because it has an attribute.
TEST(ExtractionEngine, TemplateWithoutActionsReproducesItself)
{
    TemplateRun t;
    t.run(DECL + "\n<root a=\"1\" from=\"2\" MAX=\"3\" var=\"v\" action2=\"k\">\n<title>News &amp; more</title>\n"
                 "<empty>  <inner>\n</inner></empty><item x=\"y\"/><!-- note -->\n</root>\n");
    EXPECT_EQ(t.engine.errorCode, 0);
    EXPECT_EQ(t.data(), DECL + " <root a=\"1\" action2=\"k\"> <title>News &amp; more</title> <item x=\"y\"/><!-- note --> </root> ");
}

namespace {

// Seven links that give five articles under the filter "art". ART1 differs from art1 in case alone
// and isn't taken a second time, other.html fails the filter, and art3.html has to be dug out of a
// script call. The expected request counts in the tests below rest on these five.
const std::string INDEX = "<html><body><a href=\"art1.html\">One</a><a href=\"ART1.html\"><img src=\"p.gif\"></a>"
                          "<a href=\"art2.html\">Two</a><a href=\"other.html\">x</a>"
                          "<a href=\"javascript:open('art3.html')\">3</a><a href=\"art4.html\">4</a>"
                          "<a href=\"art5.html\">5</a></body></html>";

// The pieces are chosen for the filters: the bold tag inside the heading must vanish under
// "no-tags", the picture has an address from the host's root, and the em text is an address
// relative to the news folder.
std::string article(int n)
{
    const std::string k = std::to_string(n);
    return "<html><h1>Title <b>" + k + "</b></h1><div id=\"b\"><table><tr><td>Body " + k +
           " <img src=\"/pics/i" + k + ".gif\"><font size=2>small</font></td></tr></table></div><em>more/" + k + ".html</em></html>";
}

// The attributes are pasted directly behind action="iterate", so a non-empty string has to start
// with a space. In each pass the link node takes the next matching link of the index and follows
// it; the title is then cut from the article page, and the following pass goes on in the index.
std::string iterationTemplate(const std::string& attributes)
{
    return DECL + "<news><page action=\"follow\"><url>http://127.0.0.1/news/index.html</url></page>"
                  "<list><article action=\"iterate\"" + attributes +
           "><link action=\"extract-url follow\"><filter>art</filter></link>"
           "<title action=\"extract\" html-filter=\"no-tags\"><begin><h1></begin><end></h1></end></title>"
           "</article></list></news>";
}

void addArticles(TemplateRun& t)
{
    t.pages["http://127.0.0.1/news/index.html"] = INDEX;
    for (int n = 1; n <= 5; ++n)
        t.pages["http://127.0.0.1/news/art" + std::to_string(n) + ".html"] = article(n);
}

// Gives the elements expected from iterationTemplate for these article numbers, in the order
// given. The content="raw-text" attribute isn't in the template: the extract action adds it.
std::string titles(std::initializer_list<int> numbers)
{
    std::string out;
    for (int n : numbers)
        out += "<article><title content=\"raw-text\">Title " + std::to_string(n) + "</title></article>";
    return out;
}

} // namespace

TEST(ExtractionEngine, FollowIterateExtractGetAndInclude)
{
    TemplateRun t;
    addArticles(t);
    t.pages["http://127.0.0.1/extra.xml"] = "<?xml version=\"1.0\"?><feed><entry>e</entry></feed>";
    t.pages["http://127.0.0.1/logo.gif"] = "GIF";
    t.run(DECL + "<news>\n<logo action=\"get\" save-as=\"logo.gif\"><url>http://127.0.0.1/logo.gif</url></logo>\n"
                 "<extra action=\"include\"><url> http://127.0.0.1/extra.xml </url></extra>\n"
                 "<page action=\"follow\"><url>http://127.0.0.1/news/index.html#top</url></page>\n"
                 "<list><article action=\"iterate\" max=\"3\" id=\"a\">\n"
                 "<link action=\"extract-url follow\"><filter>art</filter></link>\n"
                 "<title action=\"extract\" html-filter=\"no-tags\"><begin><h1></begin><end></h1></end></title>\n"
                 "<body action=\"extract\" html-filter=\"get-pics\"><begin><div id=\"b\"></begin><end></div></end></body>\n"
                 "<where action=\"extract-url write\" mode=\"standard\"><tag>em</tag></where>\n"
                 "</article></list>\n</news>\n");
    EXPECT_EQ(t.engine.errorCode, 0);
    // The leading number is the kind of request: 3 for a file to save, with its name in brackets,
    // 2 for an include and 1 for a page. The fragment "#top" is split off the address. The three
    // article pages are asked for before the first of their pictures, so the passes run on without
    // waiting for a page to be worked through.
    const std::vector<std::string> requests = {
        "3 http://127.0.0.1/logo.gif [logo.gif]",
        "2 http://127.0.0.1/extra.xml",
        "1 http://127.0.0.1/news/index.html #top",
        "1 http://127.0.0.1/news/art1.html",
        "1 http://127.0.0.1/news/art2.html",
        "1 http://127.0.0.1/news/art3.html",
        "3 http://127.0.0.1/pics/i1.gif [i1.gif]",
        "3 http://127.0.0.1/pics/i2.gif [i2.gif]",
        "3 http://127.0.0.1/pics/i3.gif [i3.gif]",
    };
    EXPECT_EQ(t.sink.log, requests);
    std::string items;
    for (int n = 1; n <= 3; ++n) {
        const std::string k = std::to_string(n);
        items += "<article id=\"a\"> <title content=\"raw-text\">Title " + k + "</title> <body content=\"raw-text\">"
                 " Body " + k + " <img src=\"i" + k + ".gif \"> small </body> "
                 "<where>http://127.0.0.1/news/more/" + k + ".html</where> </article>";
    }
    // The get element holds the saved name, the include takes in the fetched document without its
    // declaration and notes its address in incurl, and the follow nodes leave nothing. In the
    // items above, the picture's source is cut to its saved name and runs of other tags shrink to
    // one space.
    EXPECT_EQ(t.data(), DECL + "<news> <logo>logo.gif</logo> <extra incurl=\"http://127.0.0.1/extra.xml\"><feed><entry>e</entry></feed></extra> <list>" +
                            items + "</list> </news> ");
    EXPECT_TRUE(t.engine.isFinished());
}

namespace {

// Every code recorded on a non-quiet object while it lives, as "w25" or "e67".
class CodeLog {
public:
    // The lambda captures nothing, so the codes go into a static list that CodeLog objects share;
    // making a new one empties it. Keep one alive at a time, since destroying any of them removes
    // the sink. The tests declare it before the TemplateRun, so it is destroyed later and hears
    // that object for its whole life.
    CodeLog()
    {
        codes().clear();
        foundation::ErrorState::setLogSink([](const foundation::ErrorState&, bool warning, int32_t code, int32_t,
                                              int32_t) { codes().push_back((warning ? "w" : "e") + std::to_string(code)); });
    }
    ~CodeLog() { foundation::ErrorState::setLogSink(nullptr); }
    static std::vector<std::string>& codes()
    {
        static std::vector<std::string> list;
        return list;
    }
    // The codes of the extraction engine's range, in order.
    std::vector<std::string> engineCodes() const
    {
        std::vector<std::string> out;
        for (const std::string& c : codes()) {
            const int n = std::stoi(c.substr(1));
            // Codes from other objects also reach the sink. An e88 or a w40, for example, is
            // dropped here, so the tests compare just errors 56 to 71 and warnings 25 to 33.
            if ((c[0] == 'e' && n >= 56 && n <= 71) || (c[0] == 'w' && n >= 25 && n <= 33))
                out.push_back(c);
        }
        return out;
    }
};

} // namespace

TEST(ExtractionEngine, IterationTable)
{
    struct Case {
        const char* name;
        const char* attributes;
        std::string list;
        std::vector<std::string> codes;
        size_t pageRequests;
    };
    // The last number counts the index page too: "max 3" makes 1 + 3 = 4 requests. "from" is the
    // number of passes to skip, so 2 starts at article 3, and as that row also makes 4 requests,
    // the skipped articles aren't fetched. A value without digits is reported and then treated as
    // if the attribute were absent; a blank before the digits does no harm.
    const Case cases[] = {
        {"max 3 of 5", " max=\"3\"", titles({1, 2, 3}), {}, 4},
        {"no max: the failing pass leaves no trace", "", titles({1, 2, 3, 4, 5}), {}, 6},
        {"from 2", " from=\"2\"", titles({3, 4, 5}), {}, 4},
        {"from 2 max 1", " from=\" 2\" max=\"1\"", titles({3}), {}, 2},
        // The index page then gives nothing: warning 26.
        {"max 0 skips the body", " max=\"0\"", "", {"w26"}, 1},
        {"max without digits means no limit", " max=\"many\"", titles({1, 2, 3, 4, 5}), {"e67"}, 6},
        {"from without digits means 0", " from=\"x\" max=\"2\"", titles({1, 2}), {"e66"}, 3},
        {"from beyond the links", " from=\"9\"", "", {"w25"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeLog log;
        TemplateRun t;
        addArticles(t);
        t.run(iterationTemplate(c.attributes));
        // An iteration without output leaves list blank, and then news as well, so both disappear
        // and the declaration alone remains.
        const std::string list = c.list.empty() ? "" : "<list>" + c.list + "</list>";
        EXPECT_EQ(t.data(), DECL + (list.empty() ? "" : "<news>" + list + "</news>"));
        EXPECT_EQ(log.engineCodes(), c.codes);
        EXPECT_EQ(t.sink.log.size(), c.pageRequests);
    }
}

// The page has a link, but not one that passes the filter, so the first pass fails. That gives w25
// for an iteration that didn't get through a single pass, and w26 for a page from which nothing
// was taken.
TEST(ExtractionEngine, IterationWithNothingToIterateOn)
{
    CodeLog log;
    TemplateRun t;
    t.pages["http://127.0.0.1/news/index.html"] = "<html><a href=\"x.html\">x</a></html>";
    t.run(iterationTemplate(""));
    EXPECT_EQ(t.data(), DECL);
    EXPECT_EQ(log.engineCodes(), (std::vector<std::string>{"w25", "w26"}));
}

namespace {

const std::string FOLLOW_P = "<page action=\"follow\"><url>http://127.0.0.1/p.html</url></page>";
// The two paragraphs make the cursor visible: an extract of p gives "One" from the top of the page
// and "Two" once an earlier extract has gone past the first.
const std::string PAGE_P = "<html><h1>Head</h1><p>One</p><p>Two</p></html>";

} // namespace

TEST(ExtractionEngine, ActionListsAndPairing)
{
    struct Case {
        const char* name;
        std::string body;
        std::string out;
        std::vector<std::string> codes;
        size_t requests;
    };
    // In both rows with w30 a further word stands behind follow or ignore and isn't carried out.
    // After the failed extract-url the n node gets nothing, although the page has paragraphs,
    // whereas after a write without an address the walk goes on and n gives "One". The count of
    // requests includes the page that FOLLOW_P fetches, so 1 means that the row itself asked for
    // nothing.
    const Case cases[] = {
        {"an unknown word before the content action", "<x action=\"bogus extract\"><begin><h1></begin><end></h1></end></x>",
         "<x content=\"raw-text\">Head</x>", {"w31"}, 1},
        {"only unknown words leave the subtree out", "<y action=\"password, bogus\"><z>kept?</z></y>", "",
         {"w31", "w31", "w26"}, 1},
        {"follow then goto", "<f action=\"follow goto\"><url>q.html</url><begin>x</begin></f>"
                             "<after action=\"extract\"><begin><i></begin><end></i></end></after>",
         "<after content=\"raw-text\">Q</after>", {"w30", "w26"}, 2},
        {"follow after a failed extract-url fetches nothing", "<l action=\"extract-url follow\"><filter>none</filter></l>"
                                                           "<n action=\"extract\"><begin><p></begin><end></p></end></n>",
         "", {"w26"}, 1},
        {"follow alone needs a url", "<l action=\"follow\"/>", "", {"e61", "w26"}, 1},
        {"write without an extracted url", "<w action=\"write\"/><n action=\"extract\"><begin><p></begin><end></p></end></n>",
         "<n content=\"raw-text\">One</n>", {}, 1},
        {"ignore abandons the rest", "<i action=\"ignore extract\"><begin><p></begin><end></p></end></i>", "",
         {"w30", "w26"}, 1},
        // The picture is queued with an empty name (the scheduler refuses it)
        // and the element holding the empty name is blank.
        {"get of an address ending in a slash", "<g action=\"get\"><url>dir/</url></g>", "", {"w26"}, 2},
        {"save-as must be a bare name", "<g action=\"get\" save-as=\"../x.gif\"><url>a.gif</url></g>", "", {"w26"}, 2},
        {"only http and https", "<l action=\"follow\"><url>ftp://127.0.0.1/x</url></l>", "", {"e68", "w26"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodeLog log;
        TemplateRun t;
        t.pages["http://127.0.0.1/p.html"] = PAGE_P;
        t.pages["http://127.0.0.1/q.html"] = "<i>Q</i>";
        t.run("<r>" + FOLLOW_P + c.body + "</r>");
        // When nothing remains inside r, the root is blank too and data() answers "(blank)" in
        // place of an empty element.
        EXPECT_EQ(t.data(), c.out.empty() ? std::string("(blank)") : "<r>" + c.out + "</r>");
        EXPECT_EQ(log.engineCodes(), c.codes);
        EXPECT_EQ(t.sink.log.size(), c.requests);
        for (const std::string& request : t.sink.log) {
            if (request[0] == '3') {
                EXPECT_EQ(request.substr(request.size() - 3), " []");
            }
        }
    }
}

TEST(ExtractionEngine, ExtractBeforeAnyPage)
{
    CodeLog log;
    TemplateRun t;
    // The first node has both its marks and lacks just a page, which gives e64. The second has no
    // marks either, so e62 and e63 come before its own e64.
    t.run("<r><a action=\"extract\"><begin>x</begin><end>y</end></a><b action=\"extract\"/></r>");
    EXPECT_EQ(log.engineCodes(), (std::vector<std::string>{"e64", "e62", "e63", "e64"}));
    EXPECT_EQ(t.data(), "(blank)");
}

TEST(ExtractionEngine, SectionsAgainstTheDueFlags)
{
    CodeLog log;
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = PAGE_P;
    // One flag for each of the sections s0 to s4, with s1 as the one not due. There is no flag for
    // s5, which is how the test reaches a section beyond the end of the list.
    t.due = {1, 0, 1, 1, 1};
    writeFileBytes(t.radix() + ".data1.xml", "OLD");
    t.run("<news>" + FOLLOW_P +
          "<s0 action=\"section\"><t action=\"extract\"><begin><h1></begin><end></h1></end></t></s0>"
          "<s1 action=\"section\"><t action=\"extract\"><begin><p></begin><end></p></end></t></s1>"
          "<s2 action=\"section extract\"><begin><p></begin><end></p></end></s2>"
          "<s3 action=\"extract section\"><begin>b</begin><end>e</end></s3>"
          "<s4 action=\"section\"><inner action=\"section\"><q>x</q></inner></s4>"
          "<s5 action=\"section\"><q>x</q></s5></news>");
    EXPECT_EQ(t.data(), "(blank)");
    EXPECT_EQ(t.data(0), "<news><s0><t content=\"raw-text\">Head</t></s0></news>");
    // Not due: its old file stays; its extract still moved the cursor.
    EXPECT_EQ(t.data(1), "OLD");
    EXPECT_EQ(t.data(2), "<news><s2 content=\"raw-text\">Two</s2></news>");
    // Here extract stands before section, and no extraction takes place: begin and end are copied
    // as ordinary content and there is no raw-text attribute. In s2, with the words the other way
    // round, both actions work.
    EXPECT_EQ(t.data(3), "<news><s3><begin>b</begin><end>e</end></s3></news>");
    EXPECT_EQ(t.data(4), "<news><s4><inner><q>x</q></inner></s4></news>");
    EXPECT_EQ(t.data(5), "(none)");
    EXPECT_EQ(log.engineCodes(), (std::vector<std::string>{"w29", "e69"}));
    // Output 0 is the main document and 1 to 6 belong to s0 to s5, which makes seven; the section
    // nested in s4 gets none of its own and is written as part of s4. Outputs 2 and 6 are s1, not
    // due, and s5, without a flag, and neither counts as a section.
    ASSERT_EQ(t.engine.outputCount(), 7u);
    EXPECT_EQ(t.engine.output(2)->isSection, 0);
    EXPECT_EQ(t.engine.output(6)->isSection, 0);
    EXPECT_EQ(t.engine.output(1)->touched, 1);
    EXPECT_EQ(t.engine.output(1)->hasData, 1);
}

TEST(ExtractionEngine, DocumentWaitsForItsPendingRequests)
{
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = PAGE_P;
    writeFileBytes(t.folder.file("t.gazzel"), "<r><a>x</a>" + FOLLOW_P + "</r>");
    t.engine.loadTemplate(ansi(t.folder.file("t.gazzel")));
    t.engine.setRadix(ansi(t.radix()));
    foundation::String empty;
    // Run by hand so that the follow's request stays in the queue unanswered. While it is pending
    // the document isn't finished and writeData makes no file; releasePending(0) lets the request
    // go, after which the same call writes.
    t.engine.run(&t.sink, empty, RunContext{0, 0, -1, -1, -1, -1}, foundation::String());
    ASSERT_EQ(t.sink.queued.size(), 1u);
    EXPECT_FALSE(t.engine.isFinished());
    t.engine.writeData();
    EXPECT_FALSE(fileExists(t.radix() + ".data.xml"));
    t.engine.releasePending(0);
    EXPECT_TRUE(t.engine.isFinished());
    t.engine.writeData();
    EXPECT_EQ(t.data(), "<r><a>x</a></r>");
    // Written once: a second call leaves a changed file alone.
    writeFileBytes(t.radix() + ".data.xml", "changed");
    t.engine.writeData();
    EXPECT_EQ(t.data(), "changed");
}

namespace {

// xmllint's verdict on a file: true when it is well-formed XML.
bool wellFormed(const std::string& path)
{
    const std::string command = "xmllint --noout '" + path + "' 2>/dev/null";
    // The shell also answers with a non-zero status when xmllint isn't installed, so on such a
    // machine each file counts as badly formed and the test using this fails.
    return std::system(command.c_str()) == 0;
}

} // namespace

TEST(ExtractionEngine, DataFilesWithoutRawTextAreWellFormed)
{
    TemplateRun t;
    addArticles(t);
    t.due = {1};
    // These elements take addresses and no page markup, so the files can be put before an XML
    // parser. The section's goto-top matters: after four passes the cursor stands behind art4, and
    // going back to the top makes its first link art1 again.
    t.run(DECL + "<news><page action=\"follow\"><url>http://127.0.0.1/news/index.html</url></page>"
                 "<links a=\"b\"><link action=\"iterate\" max=\"4\"><u action=\"extract-url write\"><filter>art</filter></u></link></links>"
                 "<s action=\"section\"><first action=\"goto-top extract-url write\"/></s><!-- c --></news>");
    EXPECT_EQ(t.engine.errorCode, 0);
    EXPECT_EQ(t.data(), DECL + "<news><links a=\"b\"><link><u>http://127.0.0.1/news/art1.html</u></link>"
                               "<link><u>http://127.0.0.1/news/art2.html</u></link>"
                               "<link><u>http://127.0.0.1/news/art3.html</u></link>"
                               "<link><u>http://127.0.0.1/news/art4.html</u></link></links><!-- c --></news>");
    EXPECT_EQ(t.data(0), "<news><s><first>http://127.0.0.1/news/art1.html</first></s></news>");
    EXPECT_TRUE(wellFormed(t.radix() + ".data.xml"));
    EXPECT_TRUE(wellFormed(t.radix() + ".data0.xml"));
}

TEST(ExtractionEngine, IterationsThatCouldRunForEverEnd)
{
    {
        // The set node comes after a follow, so no pass reaches it.
        CodeLog log;
        TemplateRun t;
        t.pages["http://127.0.0.1/p.html"] = PAGE_P;
        t.run("<r><it action=\"iterate\"><f action=\"follow\"><url>http://127.0.0.1/p.html</url></f>"
              "<l action=\"extract-url\"/></it></r>");
        // The single request is the one made by the follow inside the iteration: it isn't repeated
        // by a second pass, and the iteration ends as one that never got going.
        EXPECT_EQ(t.sink.log.size(), 1u);
        EXPECT_EQ(log.engineCodes(), (std::vector<std::string>{"w25", "w26"}));
    }
    {
        // A set node that never fails: the pass budget ends it, keeping its
        // output, with the budget's own warning.
        CodeLog log;
        TemplateRun t;
        constexpr int32_t BUDGET = 1000;
        t.engine.setBudget(BUDGET, ExtractionEngine::DEFAULT_REQUEST_BUDGET);
        t.pages["http://127.0.0.1/p.html"] = "<p>" + std::string(BUDGET + 5, 'x');
        // goto-top sets the cursor back at the start of each pass, so the goto finds the first x
        // again and can't fail. The budget of 1000 is what ends the loop, and exactly 1000 copies
        // of the body are expected.
        t.run("<r>" + FOLLOW_P + "<it action=\"iterate\"><g action=\"goto-top\"/><e action=\"goto\"><begin>x</begin></e>"
              "<v>.</v></it></r>");
        // Gotos are not extractions: the followed page counts as unused.
        EXPECT_EQ(log.engineCodes(), (std::vector<std::string>{"w33", "w26"}));
        std::string expected = "<r>";
        for (int32_t i = 0; i < BUDGET; ++i)
            expected += "<it><v>.</v></it>";
        EXPECT_EQ(t.data(), expected + "</r>");
    }
}

TEST(ExtractionEngine, NestedIterationsShareOnePassBudget)
{
    CodeLog log;
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = "<p>x";
    t.engine.setBudget(5000, ExtractionEngine::DEFAULT_REQUEST_BUDGET);
    t.run("<r>" + FOLLOW_P + "<o action=\"iterate\"><i action=\"iterate\"><g action=\"goto-top\"/>"
          "<e action=\"goto\"><begin>x</begin></e></i></o></r>");
    // The inner iteration never fails: it spends the whole budget inside the
    // first outer pass and ends, and the outer one ends at its pass end. One
    // warning for the run; the page counts as unused (gotos only).
    EXPECT_EQ(t.engine.passesUsed(), 5001);
    EXPECT_EQ(log.engineCodes(), (std::vector<std::string>{"w33", "w26"}));
}

TEST(ExtractionEngine, FollowsNestedInIterationsShareTheRunsRequestBudget)
{
    // Every page links to the same 40 pages, and each of them is followed
    // and iterated on again: without one budget for the whole run, every
    // fetched page would start the count anew.
    CodeLog log;
    TemplateRun t;
    std::string links;
    for (int n = 1; n <= 40; ++n)
        links += "<a href=\"p" + std::to_string(n) + ".html\">" + std::to_string(n) + "</a>";
    t.pages["http://127.0.0.1/p.html"] = links;
    for (int n = 1; n <= 40; ++n)
        t.pages["http://127.0.0.1/p" + std::to_string(n) + ".html"] = links;
    t.engine.setBudget(ExtractionEngine::DEFAULT_PASS_BUDGET, 120);
    // Two levels of follows over 40 links each could ask for 1 + 40 + 40 × 40 = 1641 pages. With a
    // budget of 120 the run stops at 120 requests, the first page among them.
    t.run("<r>" + FOLLOW_P + "<o action=\"iterate\"><l action=\"extract-url follow\"/>"
          "<i action=\"iterate\"><m action=\"extract-url follow\"/><n action=\"extract-url write\"/></i></o></r>");
    EXPECT_EQ(t.sink.log.size(), 120u);
    EXPECT_EQ(t.engine.requestsUsed(), 120);
    const auto codes = log.engineCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "w33"), 1) << "one warning for the run";

    // A new template run starts with the whole budget again.
    t.engine.reset();
    EXPECT_EQ(t.engine.requestsUsed(), 0);
    EXPECT_EQ(t.engine.passesUsed(), 0);
}

TEST(ExtractionEngine, LongListsGiveEveryItem)
{
    CodeLog log;
    TemplateRun t;
    std::string page;
    for (int n = 1; n <= 1500; ++n)
        page += "<a href=\"a" + std::to_string(n) + ".html\">x</a>";
    t.pages["http://127.0.0.1/p.html"] = page;
    t.run("<r>" + FOLLOW_P + "<it action=\"iterate\"><u action=\"extract-url write\"/></it></r>");
    std::string expected = "<r>";
    for (int n = 1; n <= 1500; ++n)
        expected += "<it><u>http://127.0.0.1/a" + std::to_string(n) + ".html</u></it>";
    EXPECT_EQ(t.data(), expected + "</r>");
    // The message is evaluated just when the check fails, that is when the list has at least one
    // code, so front() isn't called on an empty list.
    EXPECT_TRUE(log.engineCodes().empty()) << log.engineCodes().front();
}

TEST(ExtractionEngine, FailedPassWithAnIncludeKeepsItsPlace)
{
    // The include is queued before the set node fails: its answer needs the
    // pass's element, so that pass's output stays.
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = "<a href=\"1.html\">1</a><a href=\"2.html\">2</a>.";
    t.pages["http://127.0.0.1/i.xml"] = "<i>x</i>";
    // The include comes before the set node on purpose. With two links the third pass queues its
    // include and then fails at u, so a third element is expected that has the included document
    // but no u. In the iterations above, where nothing was queued before the failure, the failing
    // pass leaves no element.
    t.run("<r>" + FOLLOW_P + "<it action=\"iterate\"><inc action=\"include\"><url>i.xml</url></inc>"
          "<u action=\"extract-url write\"/></it></r>");
    EXPECT_EQ(t.data(), "<r><it><inc incurl=\"http://127.0.0.1/i.xml\"><i>x</i></inc><u>http://127.0.0.1/1.html</u></it>"
                        "<it><inc incurl=\"http://127.0.0.1/i.xml\"><i>x</i></inc><u>http://127.0.0.1/2.html</u></it>"
                        "<it><inc incurl=\"http://127.0.0.1/i.xml\"><i>x</i></inc></it></r>");
}

TEST(ExtractionEngine, ResetStartsAFreshGazzel)
{
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = PAGE_P;
    t.run("<r>" + FOLLOW_P + "<u action=\"extract-url\"><tag>h1</tag></u></r>");
    EXPECT_TRUE(t.engine.isFinished());
    t.engine.reset();
    EXPECT_FALSE(t.engine.isFinished());
    EXPECT_FALSE(t.engine.started());
    EXPECT_TRUE(t.engine.isEmpty());
    // After a reset the engine keeps one output, the main one, with a document ready to be filled,
    // so a template can be loaded at once.
    ASSERT_EQ(t.engine.outputCount(), 1u);
    EXPECT_NE(t.engine.output(0)->document, nullptr);
    // The same template again: the table of last URLs starts from slot 0.
    writeFileBytes(t.folder.file("t.gazzel"), "<r><x/><u action=\"extract-url\"><tag>h1</tag></u></r>");
    t.engine.loadTemplate(ansi(t.folder.file("t.gazzel")));
    foundation::String page = ansi(PAGE_P);
    // The page text and its address are handed to run directly, so this second run needs no follow
    // and no request.
    t.engine.run(&t.sink, page, RunContext{0, 0, -1, -1, -1, -1}, ansi("http://127.0.0.1/p.html"));
    EXPECT_EQ(t.engine.node(3).requestIndex, 0);
    EXPECT_EQ(t.engine.warningCode, 0);
}

TEST(ExtractionEngine, ANewTemplateIsWalkedByItsOwnShape)
{
    // Two templates of as many nodes, with q outside and inside the skipped
    // node: what the walk knows of one template's subtrees must not serve
    // the next.
    TemplateRun t;
    t.run(DECL + "<r><x action=\"none\"><p>1</p></x><q>2</q></r>");
    EXPECT_EQ(t.data(), DECL + "<r><q>2</q></r>");
    t.engine.reset();
    // Just the closing tag of x has moved, behind q. If the end of x were remembered from the
    // first template, the walk would resume at q and copy it out, though it now lies inside the
    // skipped element.
    t.run(DECL + "<r><x action=\"none\"><p>1</p><q>2</q></x></r>");
    EXPECT_EQ(t.data(), DECL) << "the empty r is blank";
}

TEST(ExtractionEngine, MissingTemplateFile)
{
    ExtractionEngine engine;
    EXPECT_FALSE(engine.loadTemplate(ansi("/nonexistent/t.gazzel")));
    EXPECT_EQ(engine.errorCode, EXTRACTION_ERROR_LOAD);
}

TEST(ExtractionEngine, WideTemplateOverANarrowPage)
{
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = "<h1>Caf\xe9</h1>";
    std::string wide = "\xff\xfe";
    for (char c : "<r>" + FOLLOW_P + "<x action=\"extract\"><begin><h1></begin><end></h1></end></x></r>") {
        wide += c;
        // A zero byte behind each character gives UTF-16 with the low byte first, matching the
        // mark FF FE. That works for characters up to U+00FF, which covers this template.
        wide += '\0';
    }
    t.run(wide);
    EXPECT_EQ(t.engine.errorCode, 0);
    std::string expected = "\xff\xfe";
    // The literal is wrapped in a std::string because a loop over the bare array would also visit
    // its closing zero. The page's single byte E9 is expected as E9 00: text from an 8-bit page is
    // converted to the template's encoding.
    for (char c : std::string("<r><x content=\"raw-text\">Caf\xe9</x></r>")) {
        expected += c;
        expected += '\0';
    }
    EXPECT_EQ(t.data(), expected);
}

TEST(ExtractionEngine, FailedSuppressedPassRemovesNothingBeforeIt)
{
    // Every pass is below "from": the failing pass created nothing, and what
    // came before the iteration stays.
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = PAGE_P;
    // PAGE_P has no links, so the first iteration fails in its first pass, still below "from", and
    // must not take the b element with it. The nested pair shows that the inner count starts
    // afresh in each outer pass: 2 outer passes with 2 inner ones give four v elements.
    t.run("<r><b>kept</b>" + FOLLOW_P + "<it action=\"iterate\" from=\"9\"><u action=\"extract-url\"/></it>"
          "<o action=\"iterate\" max=\"2\"><i action=\"iterate\" max=\"2\"><g action=\"goto-top\"/>"
          "<e action=\"goto\"><begin>p</begin></e><v>.</v></i></o></r>");
    EXPECT_EQ(t.data(), "<r><b>kept</b><o><i><v>.</v></i><i><v>.</v></i></o><o><i><v>.</v></i><i><v>.</v></i></o></r>");
}

TEST(ExtractionEngine, CountsReadFromTheTemplateCannotOverflowThePassArithmetic)
{
    // "from" and "max" at the largest number a template can spell: the
    // iteration's three passes skip everything and it ends as one that
    // never iterated, without the pass count running past its type.
    struct Case {
        const char* attributes;
        std::vector<std::string> codes;
    } cases[] = {
        {" from=\"2147483647\"", {"w25", "w26"}},
        {" from=\"99999999999999999999\"", {"w25", "w26"}},
        {" from=\"2147483647\" max=\"2147483647\"", {"w25", "w26"}},
        {" from=\"1\" max=\"2147483647\"", {"w26"}},
    };
    for (const Case& c : cases) {
        CodeLog log;
        TemplateRun t;
        t.pages["http://127.0.0.1/p.html"] = "q q q";
        t.run("<r>" + FOLLOW_P + "<i action=\"iterate\"" + c.attributes +
              "><x action=\"goto\"><begin>q</begin></x><y/></i></r>");
        EXPECT_EQ(log.engineCodes(), c.codes) << c.attributes;
        // The page has three q, so three passes succeed and the fourth fails at the goto; passes
        // skipped by "from" are counted as well.
        EXPECT_EQ(t.engine.passesUsed(), 4) << c.attributes;
    }
}

TEST(ExtractionEngine, ARunawayTemplatesOutputIsBounded)
{
    // A few hundred bytes of template that copy a chain of 25 nested
    // elements on every pass of an iteration whose goto always matches:
    // unbounded, the default pass budget makes about 450 MB of output.
    CodeLog log;
    TemplateRun t;
    t.pages["http://127.0.0.1/p.html"] = "<p>x";
    std::string chain, close;
    for (int d = 0; d < 25; ++d) {
        chain += "<n" + std::to_string(d) + " a=\"some attribute text\">";
        // Closing tags are put in front of those already there, so n24, the innermost element, is
        // closed first and n0 last.
        close = "</n" + std::to_string(d) + ">" + close;
    }
    t.run("<r>" + FOLLOW_P + "<it action=\"iterate\"><g action=\"goto-top\"/><e action=\"goto\"><begin>x</begin></e>" +
          chain + "text" + close + "</it></r>");
    const uint64_t limit = ExtractionEngine::OUTPUT_BYTE_LIMIT;
    EXPECT_LE(t.engine.outputBytes(), limit);
    // One pass puts 868 characters into the file: 10 × 33 and 15 × 35 for the chain, 4 for the
    // text and 9 for the it element. The margin of 4096 therefore means that the run stopped
    // within a few passes of the limit, not far below it.
    EXPECT_GT(t.engine.outputBytes(), limit - 4096);
    // Well under half of the pass budget is used, which shows that the amount of output ended the
    // run and not the number of passes.
    EXPECT_LT(t.engine.passesUsed(), ExtractionEngine::DEFAULT_PASS_BUDGET / 2);
    // Said once; what was made is kept and written.
    EXPECT_EQ(log.engineCodes(), (std::vector<std::string>{"e71", "w26"}));
    const std::string data = t.data();
    EXPECT_GT(data.size(), 1000000u);
    EXPECT_LT(data.size(), limit);
    // Stopping at the limit must not cut the file in the middle of an element: the last pass and
    // the root are both closed.
    EXPECT_EQ(data.substr(data.size() - 9), "</it></r>");
}
