// The scheduler over a fake connector: slots and their events, the rule of
// three requests per Gazzel, and what each kind of answer does.
#include "feedloom/pipeline/Extractor.h"
#include "support/FakeConnector.h"
#include "support/TemplateRunner.h"

#include "foundation/core/AddressSanitizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <string>
#include <vector>

using namespace feedloom;
using namespace feedloomtest;

namespace {

const std::string DECL = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
const std::string HOST = "http://127.0.0.1/";

// Every code recorded while it lives, as "w35" or "e79".
class Codes {
public:
    // The list is one static shared by all tests, so it is emptied here before the sink starts to
    // fill it.
    Codes()
    {
        list().clear();
        foundation::ErrorState::setLogSink([](const foundation::ErrorState&, bool warning, int32_t code, int32_t,
                                              int32_t) { list().push_back((warning ? "w" : "e") + std::to_string(code)); });
    }
    // The sink is global and would go on recording after this object is gone. Tests declare Codes
    // before Update, so it is destroyed after it and still records what the extractor reports
    // while it is torn down.
    ~Codes() { foundation::ErrorState::setLogSink(nullptr); }
    static std::vector<std::string>& list()
    {
        static std::vector<std::string> codes;
        return codes;
    }
    // The scheduler's own codes, in order.
    static std::vector<std::string> scheduler()
    {
        // Other parts report through the same sink, so the tests compare only the codes picked
        // here: errors 73 to 85 and warnings 27, 28 and 35 to 37. For "w35" the number after the
        // letter is 35 and it is kept, while "e35" would be dropped.
        std::vector<std::string> out;
        for (const std::string& c : list()) {
            const int n = std::stoi(c.substr(1));
            if ((c[0] == 'e' && n >= 73 && n <= 85) || (c[0] == 'w' && (n == 27 || n == 28 || (n >= 35 && n <= 37))))
                out.push_back(c);
        }
        return out;
    }
};

// One run of the scheduler in a folder of its own. The order of the members matters: extractor
// comes last, so that the connector, the event list and the hook exist before it and outlive it.
// The extractor keeps this object's address for its events, so an Update must stay where it was
// made.
struct Update {
    TempFolder folder;
    FakeConnector connector;
    std::vector<std::string> events; // "value:event:argument"
    // Called for every event before it is recorded.
    std::function<void(int32_t value, int32_t event, void* pointer)> onEvent;
    Extractor extractor{&connector, &Update::record, this};

    Update() { connector.folder = folder.path(); }

    // Static so that it can serve as a plain callback; the object comes back through the user
    // pointer given to the extractor.
    static void record(void* user, int32_t value, int32_t event, int32_t argument, void* pointer)
    {
        Update& run = *static_cast<Update*>(user);
        // The hook sees the event while the extractor is still waiting in the callback, so it can
        // change what the pointer leads to or set an error on an engine before the run goes on.
        if (run.onEvent)
            run.onEvent(value, event, pointer);
        // For example "1:3:0" is event 3 of the Gazzel with value 1 and argument 0.
        run.events.push_back(std::to_string(value) + ":" + std::to_string(event) + ":" + std::to_string(argument));
    }
    // A Gazzel "<name>" with this template (none written when empty).
    void add(const std::string& name, const std::string& templateText, std::vector<uint8_t> due = {},
             int32_t value = -1)
    {
        // An empty text leaves the file unwritten, which is how a missing template is tested. The
        // Gazzel is queued all the same.
        if (!templateText.empty())
            writeFileBytes(folder.file(name + ".gazzel"), templateText);
        // Without a value the Gazzel gets its place in the queue: gazzelCount() is read before the
        // call adds it, so the first one is 0. The events of a test can then be read as queue
        // positions.
        extractor.addGazzel(ansi(folder.file(name)), due, value < 0 ? int32_t(extractor.gazzelCount()) : value);
    }
    // The events of the given kinds, in order.
    std::vector<std::string> only(std::initializer_list<int> kinds) const
    {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            // stoi stops at the second colon: from "1:3:0" it is given "3:0" and returns 3.
            const int kind = std::stoi(e.substr(e.find(':') + 1));
            for (int k : kinds)
                if (k == kind)
                    out.push_back(e);
        }
        return out;
    }
    std::string data(const std::string& name, int section = -1) const
    {
        // Without a section this is the main output, "g.data.xml"; section 3 gives "g.data3.xml".
        const std::string path = folder.file(name + ".data" + (section < 0 ? "" : std::to_string(section)) + ".xml");
        // A missing file reads as "(none)", so a test can tell it from a file that was written
        // empty.
        return fileExists(path) ? readFileBytes(path) : "(none)";
    }
};

// A template without actions: it makes no request, and its output is the template itself.
const std::string PLAIN = DECL + "<r>plain</r>";

std::string followTemplate(const std::vector<std::string>& pages)
{
    // The pages become <p0>, <p1> and so on, followed in that order, and the last element extracts
    // what stands between square brackets. A test therefore shows which page was reached by
    // putting the brackets in that page alone.
    std::string t = DECL + "<r>";
    for (size_t i = 0; i < pages.size(); ++i)
        t += "<p" + std::to_string(i) + " action=\"follow\"><url>" + HOST + pages[i] + "</url></p" +
             std::to_string(i) + ">";
    return t + "<t action=\"extract\"><begin>[</begin><end>]</end></t></r>";
}

} // namespace

TEST(Extractor, FiveGazzelsOverThreeSlots)
{
    Codes codes;
    Update run;
    // Page a has no brackets, so the extracted B proves that the walk went on to page b before the
    // extraction ran.
    run.connector.answers[HOST + "a"] = {"<html>page a</html>"};
    run.connector.answers[HOST + "b"] = {"<html>[B]</html>"};
    run.add("g0", PLAIN);
    run.add("g1", followTemplate({"a", "b"}));
    run.add("g2", PLAIN);
    run.add("g3", PLAIN);
    run.add("g4", PLAIN);
    run.extractor.extractAll();
    // Gazzel 1 waits for two pages; the Gazzels that ask for nothing go
    // through slots 0 and 2 without waiting for them (slot 0 takes Gazzel 3,
    // slot 2 Gazzel 4), and Gazzel 1 ends last.
    const std::vector<std::string> expected = {"0:2:-1", "1:2:-1", "2:2:-1", "0:1:-1", "2:1:-1",
                                               "0:0:-1", "3:2:-1", "2:0:-1", "4:2:-1", "3:1:-1",
                                               "4:1:-1", "3:0:-1", "4:0:-1", "1:1:-1", "1:0:-1"};
    EXPECT_EQ(run.only({0, 1, 2}), expected);
    // One event for each of the two answered pages. The argument is 0 because both requests stand
    // outside any section.
    EXPECT_EQ(run.only({3}), (std::vector<std::string>{"1:3:0", "1:3:0"}));
    EXPECT_EQ(run.connector.order(), (std::vector<std::string>{HOST + "a", HOST + "b"}));
    EXPECT_EQ(run.data("g1"), DECL + "<r><t content=\"raw-text\">B</t></r>");
    for (const char* name : {"g0", "g2", "g3", "g4"})
        EXPECT_EQ(run.data(name), PLAIN) << name;
    EXPECT_EQ(Codes::scheduler(), std::vector<std::string>{});
}

TEST(Extractor, EmptyQueueReturnsAtOnce)
{
    Update run;
    run.extractor.extractAll();
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(run.extractor.isOk());
}

TEST(Extractor, TenRequestsOfOneGazzelThreeAtATimeInOrder)
{
    Update run;
    std::string t = DECL + "<r>";
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        t += "<p action=\"get\" save-as=\"p" + n + ".gif\"><url>" + HOST + "p" + n + ".gif</url></p>";
        // Each picture has its own bytes, so an answer stored under another request's name would
        // be noticed.
        run.connector.answers[HOST + "p" + n + ".gif"] = {"GIF" + n};
    }
    run.add("g", t + "</r>");
    run.connector.holdUntil = 3;
    run.connector.expected = 10;
    run.extractor.extractAll();
    // Equality checks both sides of the rule: the three places were in use at the same moment, and
    // a fourth request never joined them.
    EXPECT_EQ(run.connector.maxInFlight(), 3);
    const std::vector<std::string> order = run.connector.order();
    ASSERT_EQ(order.size(), 10u);
    // Three run at once, taken in the order they were made: a request
    // can only be overtaken by the two made just after it.
    for (int i = 0; i < 10; ++i) {
        const auto at = std::find(order.begin(), order.end(), HOST + "p" + std::to_string(i) + ".gif");
        ASSERT_NE(at, order.end());
        // For i = 5 the request may stand at places 3 to 7 of the order, and nowhere else.
        EXPECT_LT(std::abs(int(at - order.begin()) - i), 3) << i;
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(readFileBytes(run.folder.file("p" + std::to_string(i) + ".gif")), "GIF" + std::to_string(i));
    EXPECT_EQ(run.only({0, 1, 2}), (std::vector<std::string>{"0:2:-1", "0:1:-1", "0:0:-1"}));
}

TEST(Extractor, FailedRequestWarnsAndTheGazzelEnds)
{
    Codes codes;
    Update run;
    // An answer is the body followed by the result code; a failed one has no body.
    run.connector.answers[HOST + "gone"] = {"", WEB_NOT_FOUND};
    run.add("g", followTemplate({"gone"}));
    run.extractor.extractAll();
    EXPECT_EQ(Codes::scheduler(), std::vector<std::string>{"w35"});
    // Event 3 is among the kinds asked for and does not appear: a failed request gives its warning
    // and no event.
    EXPECT_EQ(run.only({0, 1, 2, 3}), (std::vector<std::string>{"0:2:-1", "0:1:-1", "0:0:-1"}));
    // With no page to extract from, the root element is not written either, and the file holds the
    // declaration alone.
    EXPECT_EQ(run.data("g"), DECL);
}

TEST(Extractor, AFailedPageIsSkippedAndTheWalkGoesOn)
{
    // The three results stand for a page that is missing, a server that is not found and one that
    // does not answer in time. The walk must treat them alike, with one w35 each.
    for (const int32_t result : {WEB_NOT_FOUND, WEB_SERVER_NOT_FOUND, WEB_TIMEOUT}) {
        Codes codes;
        Update run;
        run.connector.answers[HOST + "gone"] = {"", result};
        run.connector.answers[HOST + "b"] = {"<html>[B]</html>"};
        run.add("g", followTemplate({"gone", "b"}));
        run.extractor.extractAll();
        // The second page is requested although the first one failed, so one dead link does not
        // cost the Gazzel its content.
        EXPECT_EQ(run.connector.order(), (std::vector<std::string>{HOST + "gone", HOST + "b"})) << result;
        EXPECT_EQ(run.data("g"), DECL + "<r><t content=\"raw-text\">B</t></r>") << result;
        EXPECT_EQ(Codes::scheduler(), std::vector<std::string>{"w35"}) << result;
    }
}

// A local subscription may read its own local addresses and what local
// pages name; an address found in a page from the web is never a file.
TEST(Extractor, OnlyLocalPagesLeadToLocalFiles)
{
    struct Case {
        const char* name;
        std::string start;   // the template's own address
        bool secretFetched;
    };
    const Case cases[] = {
        {"link in a web page", HOST + "links.html", false},
        {"link in a local page", "file:///pages/links.html", true},
    };
    for (const Case& c : cases) {
        Codes codes;
        Update run;
        // Both start addresses serve this same page, so the only difference between the cases is
        // where the page was read from.
        const std::string links = "<html><a href=\"file:///home/user/secret.txt\">x</a></html>";
        run.connector.answers[HOST + "links.html"] = {links};
        run.connector.answers["file:///pages/links.html"] = {links};
        run.connector.answers["file:///home/user/secret.txt"] = {"<html>[SECRET]</html>"};
        // The template is written by hand because add() has no way to pass the fourth argument of
        // addGazzel(), which is true here in both cases. The web page must therefore be held back
        // by its own origin and not by the subscription.
        writeFileBytes(run.folder.file("g.gazzel"),
            DECL + "<r><p action=\"follow\"><url>" + c.start + "</url></p>"
                   "<l action=\"extract-url follow\"><filter>secret</filter></l>"
                   "<t action=\"extract\"><begin>[</begin><end>]</end></t></r>");
        run.extractor.addGazzel(ansi(run.folder.file("g")), {}, 0, true);
        run.extractor.extractAll();
        const std::vector<std::string> order = run.connector.order();
        const bool fetched = std::find(order.begin(), order.end(), "file:///home/user/secret.txt") != order.end();
        // The request and the output are checked separately: a file that was read but not
        // extracted would still count as fetched.
        EXPECT_EQ(fetched, c.secretFetched) << c.name;
        EXPECT_EQ(run.data("g").find("SECRET") != std::string::npos, c.secretFetched) << c.name << ": " << run.data("g");
        // The start page is fetched in both cases, so a link that is not followed cannot be put
        // down to a start page that never loaded.
        EXPECT_EQ(order.front(), c.start) << c.name;
    }
}

// The process's resident memory now, or its peak since the last reset, in KB.
long residentKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    // The field must stand at the beginning of the line. For "VmRSS:    5120 kB" the name is cut
    // off, and stol skips the blanks, stops before the unit and returns 5120.
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    // Reached when the file cannot be read or lacks the field; the caller's check that the first
    // reading is above 0 catches it.
    return -1;
}

// A page with no head, no body and no marker is not parsed whole for its
// head: what it costs stays a small multiple of its size.
TEST(Extractor, AHugePageWithoutHeadOrBodyCostsAFewTimesItsSize)
{
#if defined(INKVALE_ASAN)
    GTEST_SKIP() << "the sanitizer's quarantine keeps freed memory resident";
#else
    constexpr size_t PAGE_BYTES = 50u << 20;
    Update run;
    std::string page;
    // The loop can pass PAGE_BYTES by less than one line of text, which is shorter than the 100
    // bytes added here, so the string never has to grow and copy itself.
    page.reserve(PAGE_BYTES + 100);
    while (page.size() < PAGE_BYTES)
        page += "lorem ipsum dolor sit amet <p>consectetur</p> adipiscing elit <b>sed</b> do\n";
    run.connector.answers[HOST + "big"] = {std::move(page)};
    run.add("g", DECL + "<r><p action=\"follow\"><url>" + HOST + "big</url></p>"
                        "<t action=\"extract\"><begin>[[[</begin><end>]]]</end></t></r>");
    // Peak resident memory starts again from what the process holds now.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Read after the page is built, so the page held by the connector is part of the starting
    // value and only what the extraction adds is counted.
    const long before = residentKb("VmRSS:");
    ASSERT_GT(before, 0);
    run.extractor.extractAll();
    const long extraKb = residentKb("VmHWM:") - before;
    // The limit is 3 x 51200 KB = 153600 KB, or 150 MB, over the starting value.
    EXPECT_LE(extraKb, long(3 * (PAGE_BYTES >> 10))) << extraKb / 1024 << " MB for a 50 MB page";
    EXPECT_EQ(run.connector.order(), std::vector<std::string>{HOST + "big"});
#endif
}

TEST(Extractor, Utf8PagesAreTakenIntoTheTemplatesCodePage)
{
    // The literal is split before "e" because a hex escape takes every hex digit that follows:
    // \x9Fe would be read as one number.
    const std::string words = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xD0\x96";
    struct Case {
        const char* name;
        std::string page;
        std::string contentType;
        std::string extracted;
    };
    // The template's code page takes ü as FC, ß as DF and the euro sign as 80. The Cyrillic letter
    // has no place in it and becomes a reference: D0 96 is U+0416, which is 1046 in decimal. UTF-8
    // must be recognised from the meta tag, the content type, the byte order mark or, in
    // "undeclared", the bytes themselves, while bytes that are already 1252 pass through
    // unchanged.
    const Case cases[] = {
        {"meta charset", "<html><head><meta charset=utf-8></head><body>[" + words + "]</body></html>", "",
            "Gr\xFC\xDF" "e \x80 &#1046;"},
        {"content type", "<html><body>[" + words + "]</body></html>", "text/html; charset=UTF-8",
            "Gr\xFC\xDF" "e \x80 &#1046;"},
        {"mark", "\xEF\xBB\xBF<html><body>[" + words + "]</body></html>", "text/html",
            "Gr\xFC\xDF" "e \x80 &#1046;"},
        {"undeclared", "<html><body>[" + words + "]</body></html>", "text/html", "Gr\xFC\xDF" "e \x80 &#1046;"},
        {"1252 page", "<html><body>[Gr\xFC\xDF" "e \x80]</body></html>", "text/html", "Gr\xFC\xDF" "e \x80"},
    };
    for (const Case& c : cases) {
        Codes codes;
        Update run;
        // After the result come the address the answer came from, the flag for a body that cannot
        // be read, and the content type.
        run.connector.answers[HOST + "p"] = {c.page, WEB_OK, "", false, c.contentType};
        run.add("g", followTemplate({"p"}));
        run.extractor.extractAll();
        EXPECT_EQ(run.data("g"), DECL + "<r><t content=\"raw-text\">" + c.extracted + "</t></r>") << c.name;
        EXPECT_EQ(Codes::scheduler(), std::vector<std::string>{}) << c.name;
    }
}

TEST(Extractor, TemplatesThatCannotBeLoaded)
{
    struct Case {
        const char* name;
        std::string text; // empty: no file
    };
    // The first case writes no file at all, and the second has a comment that is never closed.
    // Both must end in the same way.
    const Case cases[] = {{"missing", ""}, {"unparsable", DECL + "<r><!-- never ends</r>"}};
    for (const Case& c : cases) {
        Codes codes;
        Update run;
        run.add("bad", c.text);
        run.add("g1", PLAIN);
        run.add("g2", PLAIN);
        run.add("g3", PLAIN);
        run.extractor.extractAll();
        // Exactly one error, so the three Gazzels after the failed one add no codes of their own.
        // The failed one gets neither event 2 nor event 1, just the closing 0.
        EXPECT_EQ(Codes::scheduler(), std::vector<std::string>{"e79"}) << c.name;
        // The failed Gazzel ends at the first check and its slot takes the
        // fourth one.
        EXPECT_EQ(run.only({0, 1, 2}),
                  (std::vector<std::string>{"1:2:-1", "2:2:-1", "0:0:-1", "3:2:-1", "1:1:-1", "2:1:-1", "3:1:-1",
                                            "1:0:-1", "2:0:-1", "3:0:-1"}))
            << c.name;
        // Not even an empty output file is left for a template that did not load.
        EXPECT_EQ(run.data("bad"), "(none)") << c.name;
        EXPECT_EQ(run.data("g3"), PLAIN) << c.name;
    }
}

TEST(Extractor, PageCharsetsAgainstTheTemplate)
{
    struct Case {
        const char* head;
        std::vector<std::string> codes;
    };
    // A page in windows-1252 passes without a word under a template that declares ISO-8859-1. An
    // unknown charset name gives w37 and us-ascii gives w36. Both are warnings only, and the text
    // is extracted in every case.
    const Case cases[] = {
        {"", {}},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">", {}},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x-unheard-of\">", {"w37"}},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=us-ascii\">", {"w36"}},
    };
    for (const Case& c : cases) {
        Codes codes;
        Update run;
        run.connector.answers[HOST + "p"] = {std::string("<html><head>") + c.head + "</head><body>[x]</body></html>"};
        run.add("g", followTemplate({"p"}));
        run.extractor.extractAll();
        EXPECT_EQ(Codes::scheduler(), c.codes) << c.head;
        EXPECT_EQ(run.data("g"), DECL + "<r><t content=\"raw-text\">x</t></r>") << c.head;
    }
}

TEST(Extractor, IncludeInAFourthSection)
{
    Update run;
    run.connector.answers[HOST + "inc.xml"] = {"<?xml version=\"1.0\"?><feed><e>1</e></feed>", WEB_OK,
                                               HOST + "moved/inc.xml"};
    std::string t = DECL + "<r>";
    for (int s = 0; s < 4; ++s)
        t += "<s" + std::to_string(s) + " action=\"section\"><x action=\"include\"><url>" + HOST +
             "inc.xml</url></x></s" + std::to_string(s) + ">";
    // Only item 3 is due, so of the four sections with the same include just the last one runs and
    // just one request is made.
    run.add("g", t + "</r>", {0, 0, 0, 1});
    run.extractor.extractAll();
    // incurl holds the address the answer came from, not the one in the template, and incsec is
    // the section's index, 03.
    EXPECT_EQ(run.data("g", 3), "<r><s3><x incurl=\"" + HOST + "moved/inc.xml\" incsec=\"03\"><feed><e>1</e></feed>"
                                       "</x></s3></r>");
    EXPECT_EQ(run.data("g", 0), "(none)");
    // Inside a section the argument is the index plus one: 3 + 1 = 4. That leaves 0 for requests
    // outside any section.
    EXPECT_EQ(run.only({3}), std::vector<std::string>{"0:3:4"});
}

TEST(Extractor, PictureAnswers)
{
    struct Case {
        const char* name;
        std::string saveAs;
        bool unreadable;
        std::vector<std::string> codes;
        std::string kept; // "keep.gif" afterwards
    };
    const Case cases[] = {
        {"saved", "keep.gif", false, {}, "NEW"},
        {"empty name", "", false, {"e83"}, "OLD"},
        {"not a bare name", "../keep.gif", false, {"e83"}, "OLD"},
        // A copy that fails half-way leaves the old picture whole.
        {"failed copy", "keep.gif", true, {"e74"}, "OLD"},
    };
    for (const Case& c : cases) {
        Codes codes;
        Update run;
        // A picture of that name is already there, so each case shows whether the old file was
        // replaced or left alone.
        writeFileBytes(run.folder.file("keep.gif"), "OLD");
        run.connector.answers[HOST + "pic.gif"] = {"NEW", WEB_OK, "", c.unreadable};
        run.add("g", DECL + "<r><p action=\"get\" save-as=\"" + c.saveAs + "\"><url>" + HOST + "pic.gif</url></p></r>");
        run.extractor.extractAll();
        EXPECT_EQ(Codes::scheduler(), c.codes) << c.name;
        EXPECT_EQ(readFileBytes(run.folder.file("keep.gif")), c.kept) << c.name;
        // When save-as is refused the name is not taken from the address instead, so no pic.gif
        // may appear.
        EXPECT_FALSE(fileExists(run.folder.file("pic.gif"))) << c.name;
        EXPECT_EQ(run.only({0, 1, 2}), (std::vector<std::string>{"0:2:-1", "0:1:-1", "0:0:-1"})) << c.name;
    }
}

TEST(Extractor, PicturesNamedAtTheEndOfExtraction)
{
    Update run;
    run.connector.answers[HOST + "img/a.gif"] = {"A"};
    run.connector.answers[HOST + "img/b.gif"] = {"B"};
    run.connector.answers[HOST + "img/c.gif"] = {"C"};
    run.onEvent = [&](int32_t, int32_t event, void* pointer) {
        if (event != EXTRACTOR_EVENT_EXTRACTED)
            return;
        // With this event the pointer leads to the list of pictures still to be fetched. Entries
        // added during the callback are requested before the Gazzel ends.
        auto& list = *static_cast<foundation::Storage<PictureEntry>*>(pointer);
        // An entry with item -1 belongs to no item and is always fetched; the others depend on
        // whether their item is due.
        const std::pair<const char*, int32_t> wanted[] = {{"img/a.gif", -1}, {"img/b.gif", 0}, {"img/c.gif", 1}};
        for (const auto& [path, item] : wanted) {
            PictureEntry entry;
            entry.url = ansi(HOST + path);
            entry.item = item;
            list.append(entry);
        }
    };
    // Item 1 is not due: its picture is not fetched.
    run.add("g", PLAIN, {1, 0});
    run.extractor.extractAll();
    // These entries give no file name, so the picture is stored under the last part of its
    // address: img/a.gif becomes a.gif.
    EXPECT_EQ(readFileBytes(run.folder.file("a.gif")), "A");
    EXPECT_EQ(readFileBytes(run.folder.file("b.gif")), "B");
    EXPECT_FALSE(fileExists(run.folder.file("c.gif")));
    EXPECT_EQ(run.only({0, 1, 2}), (std::vector<std::string>{"0:2:-1", "0:1:-1", "0:0:-1"}));
}

TEST(Extractor, FatalEngineErrorSkipsEveryLaterPage)
{
    Codes codes;
    Update run;
    std::string t = DECL + "<r>";
    for (int s = 0; s < 3; ++s) {
        const std::string n = std::to_string(s);
        t += "<s" + n + " action=\"section\"><p action=\"follow\"><url>" + HOST + "p" + n + "</url></p></s" + n + ">";
        run.connector.answers[HOST + "p" + n] = {"<html>" + n + "</html>"};
    }
    run.add("g", t + "</r>", {1, 1, 1});
    // The error is set just once, at the first request event. It has to stay on the engine by
    // itself for all three pages to be turned away.
    bool failed = false;
    run.onEvent = [&](int32_t, int32_t event, void*) {
        if (event == EXTRACTOR_EVENT_REQUEST && !failed) {
            failed = true;
            // The only Gazzel runs in slot 0, so engine 0 is the one that works on it.
            run.extractor.engine(0).setError(EXTRACTION_ERROR_SELECTOR);
        }
    };
    run.extractor.extractAll();
    // The sections ran their follow and got nothing.
    EXPECT_EQ(Codes::scheduler(), (std::vector<std::string>{"e81", "e81", "e81", "w27", "w27", "w27"}));
    // Even with its engine in error the Gazzel passes through all its stages, so its slot is given
    // back.
    EXPECT_EQ(run.only({0, 1, 2}), (std::vector<std::string>{"0:2:-1", "0:1:-1", "0:0:-1"}));
}

TEST(Extractor, DueItemsWithoutAWorkingSection)
{
    Codes codes;
    Update run;
    // Two items are due but the template has one section, and that section extracts without having
    // followed a page.
    run.add("g",
            DECL + "<r><s action=\"section\"><t action=\"extract\"><begin>[</begin><end>]</end></t></s></r>",
            {1, 1});
    run.extractor.extractAll();
    // Section 0 ran without a page (an engine error), so it is empty;
    // item 1 has no section.
    EXPECT_EQ(Codes::scheduler(), (std::vector<std::string>{"e80", "w27", "w28"}));
    // Event 4 names the item by its number plus one, like event 3 does: 1 for the empty section 0
    // and 2 for the item that has no section.
    EXPECT_EQ(run.only({4}), (std::vector<std::string>{"0:4:1", "0:4:2"}));
    EXPECT_EQ(run.only({0, 1, 2}), (std::vector<std::string>{"0:2:-1", "0:1:-1", "0:0:-1"}));
}

TEST(Extractor, WithoutAConnectorRequestsFail)
{
    Codes codes;
    TempFolder folder;
    std::vector<std::string> events;
    Extractor extractor(nullptr, [](void* user, int32_t, int32_t event, int32_t, void*) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(event));
    }, &events);
    writeFileBytes(folder.file("g.gazzel"), followTemplate({"p"}));
    extractor.addGazzel(ansi(folder.file("g")), {}, 0);
    extractor.extractAll();
    // The request itself fails with e77. The extraction after it then has no page to work on and
    // gives e80, the same error as in the test before.
    EXPECT_EQ(Codes::scheduler(), (std::vector<std::string>{"e77", "e80"}));
    EXPECT_EQ(events, (std::vector<std::string>{"2", "1", "0"}));
}

namespace {

// Tasks whose thread never starts (they have no procedure).
class NoThreads : public Extractor {
public:
    using Extractor::Extractor;
    // The base class makes the task, so everything but its procedure is as usual. Running
    // initWithSelf() again with a null procedure leaves the thread nothing to start, and a null
    // task is passed on as it came.
    FetchTask* newFetchTask() override
    {
        FetchTask* task = Extractor::newFetchTask();
        if (task)
            task->initWithSelf(nullptr);
        return task;
    }
};

} // namespace

TEST(Extractor, TaskWhoseThreadCannotStartFailsLikeAFailedRequest)
{
    Codes codes;
    TempFolder folder;
    FakeConnector connector;
    std::vector<std::string> events;
    NoThreads extractor(&connector, [](void* user, int32_t, int32_t event, int32_t, void*) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(event));
    }, &events);
    writeFileBytes(folder.file("g.gazzel"), followTemplate({"p"}));
    extractor.addGazzel(ansi(folder.file("g")), {}, 0);
    extractor.extractAll();
    // The same single warning as for an address that is not found, so a thread that does not start
    // costs one request and not the run.
    EXPECT_EQ(Codes::scheduler(), (std::vector<std::string>{"w35"}));
    EXPECT_TRUE(extractor.isOk());
    EXPECT_EQ(events, (std::vector<std::string>{"2", "1", "0"}));
    // The connector was never asked, which shows that the failure came before the fetch and not
    // from its answer.
    EXPECT_TRUE(connector.order().empty());
}
