// Site downloads through the scheduler and the real connector, against a
// folder served by a separate HTTP server on 127.0.0.1, plus the local
// names and the site list on their own.
#include "feedloom/core/WebConnector.h"
#include "feedloom/pipeline/Extractor.h"
#include "feedloom/pipeline/SiteUrlList.h"
#include "support/TemplateRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of this variable to the program. Passing it to posix_spawnp gives
// the child the test's own environment.
extern char** environ;

using namespace feedloom;
using namespace feedloomtest;
using foundation::String;

namespace {

const std::string DECL = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// "python3 -m http.server" on a port the kernel picks, serving a folder.
class FolderServer {
public:
    // Blocks until the child prints its first line or closes its output, so a server with a port
    // is already listening when the constructor returns. On any failure port_ stays 0, which the
    // tests check before they use the server.
    explicit FolderServer(const std::string& folder)
    {
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe, which is how the chosen port gets back
        // here. The request log goes to standard error and is thrown away, so it can't clutter the
        // test output.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // Without -u Python would buffer its output when writing to a pipe, and the read below
        // would wait for a line that stays in the child. The argument 0 asks for a free port, so
        // parallel runs don't collide.
        std::vector<std::string> args = {"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                         "--directory", folder};
        // The pointers lead into the strings of args, so args must not change or go away before
        // the spawn. The list has to end with a null pointer.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // The call returns an error number instead of setting errno, and pid_ can't be relied on
        // after a failure. It is set back to -1 so that the destructor has nothing to stop.
        if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its copy of the writing end before it reads. Otherwise a child
        // that exits without printing would leave the pipe open and fgets would wait forever.
        close(out[1]);
        // "Serving HTTP on 127.0.0.1 port 41234 (http://127.0.0.1:41234/) ..."
        FILE* in = fdopen(out[0], "r");
        char line[512];
        if (pid_ > 0 && in && fgets(line, sizeof line, in)) {
            const std::string text = line;
            // The searched text is six characters long, hence the + 6. atoi stops at the blank
            // after the digits, so the sample line gives 41234.
            const size_t at = text.find(" port ");
            if (at != std::string::npos)
                port_ = std::atoi(text.c_str() + at + 6);
        }
        // fclose also closes the descriptor under the stream, so out[0] is closed directly only
        // when fdopen gave no stream.
        if (in)
            fclose(in);
        else
            close(out[0]);
    }
    ~FolderServer()
    {
        // The check matters: kill with -1 would signal every process the user may signal. Waiting
        // afterwards reaps the child. The tests declare the server after its folder, so it has
        // ended before the folder object is destroyed.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status;
            waitpid(pid_, &status, 0);
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// The links form a chain from index to a to c to d, with a link from a back to index, so both a
// level limit and a loop can be tested. mixed.html starts a separate small site for the prefix and
// filter test.
void writeSite(const std::string& root)
{
    std::filesystem::create_directories(root + "/pics");
    std::filesystem::create_directories(root + "/sub");
    // The same page is linked twice plainly and once with a fragment, and the same picture appears
    // twice with a query. Repeats must get one number, while the fragment gets its own.
    writeFileBytes(root + "/index.html",
                   "<html><head><title>Home</title></head><body><p>Hi <a href=\"a.html\">A</a> "
                   "<a href=\"a.html#part\">A2</a> <a href=\"a.html\">again</a> "
                   "<img src=\"pics/p.gif?v=2\"> <img src=\"pics/p.gif?v=2\"></p></body></html>");
    writeFileBytes(root + "/a.html",
                   "<html><head><title>A</title></head><body><a name=\"part\">here</a> "
                   "<a href=\"index.html\">home</a> <a href=\"c.html\">C</a></body></html>");
    writeFileBytes(root + "/c.html", "<html><body>deep <a href=\"d.html\">D</a></body></html>");
    writeFileBytes(root + "/d.html", "<html><body>deeper</body></html>");
    writeFileBytes(root + "/pics/p.gif", "GIF89a-picture");
    // One link lies under sub/, one beside it and one uses the file scheme, so a single page
    // covers an allowed and two refused targets.
    writeFileBytes(root + "/mixed.html",
                   "<html><body><table><tr><td>cell</td></tr></table> <font color=\"red\">red</font> "
                   "<a href=\"sub/x.html\">in</a> <a href=\"other.html\">out</a> <a href=\"file:///etc/hosts\">file</a>"
                   "</body></html>");
    writeFileBytes(root + "/sub/x.html", "<html><body>x</body></html>");
    writeFileBytes(root + "/other.html", "<html><body>other</body></html>");
}

// Holds the folder and the result of one download. A new object for each case keeps files of an
// earlier case out of the file count.
struct SiteRun {
    TempFolder folder;
    TempFolder site;
    std::string data;
    std::vector<std::string> codes;

    // node is the opening site tag, left open: the start address and the markers are put inside it
    // and the closing tag is added here. The template is stored as g.gazzel but handed over as g,
    // and its output is read from g.data.xml.
    void run(const FolderServer& server, const std::string& node, const std::string& start,
             const std::string& markers = "")
    {
        WebConnector connector;
        // Direct mode keeps a proxy configured on the machine from taking the requests meant for
        // the loopback server.
        ProxySettings direct;
        direct.mode = PROXY_DIRECT;
        connector.setProxy(direct);
        Extractor extractor(&connector, nullptr, nullptr);
        writeFileBytes(folder.file("g.gazzel"), DECL + "<r>" + node + "<url>" + server.url(start) + "</url>" + markers +
                                                     "</site></r>");
        extractor.addGazzel(ansi(folder.file("g")), {}, 0);
        extractor.extractAll();
        const std::string path = folder.file("g.data.xml");
        // The placeholder tells a missing data file from an empty one. It can't match an
        // expectation, since those begin with the XML declaration.
        data = fileExists(path) ? readFileBytes(path) : "(none)";
    }
};

std::string page(const std::string& inner) { return "<page>" + inner + "</page>"; }
std::string title(const std::string& t) { return "<title content=\"raw-text\">" + t + "</title>"; }
std::string body(const std::string& b) { return "<body content=\"raw-text\">" + b + "</body>"; }
std::string anchor(const std::string& a) { return "<anchor>anchor" + a + "</anchor>"; }

} // namespace

// Pages, fragments and pictures draw from one number sequence. From index, a.html gets 1, its
// fragment 2 and the picture 3, so c.html, first met on page a, gets 4. A link beyond the level
// limit gets FFFFFFFF and uses up no number, which is why the picture is img1 with one level.
TEST(SiteDownload, LevelsDuplicatesAndPictures)
{
    TempFolder root;
    writeSite(root.path());
    FolderServer server(root.path());
    ASSERT_GT(server.port(), 0);

    const std::string indexWithPictures =
        page(title("Home") + body("<p>Hi <a href=\"#anchor1\">A</a> <a href=\"#anchor2\">A2</a> "
                                  "<a href=\"#anchor1\">again</a> <img src=\"img3.gif\"> <img src=\"img3.gif\"></p>") +
             anchor("0"));
    struct Case {
        const char* name;
        std::string node;
        std::string expected;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        // Absent: three levels (index, a, c); d is one too deep.
        {"absent",
         "<site action=\"download-site\" get-pics=\"yes\">",
         "<r><site>" + indexWithPictures +
             page(title("A") + body("<a name=\"anchor2\">here</a> <a href=\"#anchor0\">home</a> "
                                    "<a href=\"#anchor4\">C</a>") +
                  anchor("1")) +
             page(body("deep <a href=\"#anchorFFFFFFFF\">D</a>") + anchor("4")) + "</site></r>",
         {"img3.gif"}},
        // One level: the start page only; its links are not followed.
        {"one level",
         "<site action=\"download-site\" max-levels=\"1\" get-pics=\"YES\">",
         "<r><site>" +
             page(title("Home") + body("<p>Hi <a href=\"#anchorFFFFFFFF\">A</a> <a href=\"#anchorFFFFFFFF\">A2</a> "
                                       "<a href=\"#anchorFFFFFFFF\">again</a> <img src=\"img1.gif\"> "
                                       "<img src=\"img1.gif\"></p>") +
                  anchor("0")) +
             "</site></r>",
         {"img1.gif"}},
        // Without get-pics the picture references stay as they are.
        {"no pictures",
         "<site action=\"download-site\" max-levels=\" 1\">",
         "<r><site>" +
             page(title("Home") + body("<p>Hi <a href=\"#anchorFFFFFFFF\">A</a> <a href=\"#anchorFFFFFFFF\">A2</a> "
                                       "<a href=\"#anchorFFFFFFFF\">again</a> <img src=\"pics/p.gif?v=2\"> "
                                       "<img src=\"pics/p.gif?v=2\"></p>") +
                  anchor("0")) +
             "</site></r>",
         {}},
        // Zero levels, and an attribute without digits: nothing at all.
        {"zero levels", "<site action=\"download-site\" max-levels=\"0\" get-pics=\"yes\">", "", {}},
        {"no digits", "<site action=\"download-site\" max-levels=\"many\" get-pics=\"yes\">", "", {}},
    };
    // The server is shared by the cases. The inputs also show that the yes value is taken in upper
    // case and that a blank before the level number is accepted.
    for (const Case& c : cases) {
        SiteRun run;
        run.run(server, c.node, "index.html");
        // For the cases with an empty expectation the data file still exists and holds just the
        // XML declaration.
        EXPECT_EQ(run.data, DECL + c.expected) << c.name;
        for (const std::string& f : c.files)
            EXPECT_EQ(readFileBytes(run.folder.file(f)), "GIF89a-picture") << c.name << " " << f;
        // Counting the entries catches files nobody expected, such as a picture saved under a
        // second name. The first case must give 3, the one without pictures 2.
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(run.folder.path()))
            ++files;
        // The template, the data file and the pictures.
        EXPECT_EQ(files, 2 + c.files.size()) << c.name;
    }
}

// The start page lies outside the prefix and is still stored, so the restriction acts on links.
// The prefix is given as SUB/ while the link says sub/, so a match shows that case is ignored.
TEST(SiteDownload, RestrictToAndFilters)
{
    TempFolder root;
    writeSite(root.path());
    FolderServer server(root.path());
    ASSERT_GT(server.port(), 0);
    struct Case {
        const char* name;
        std::string filter;
        std::string mixedBody;
    };
    // The writer collapses runs of blanks.
    // Links outside the prefix point to the not-followed anchor.
    const std::string links = " <a href=\"#anchor1\">in</a> <a href=\"#anchorFFFFFFFF\">out</a> "
                              "<a href=\"#anchorFFFFFFFF\">file</a>";
    // By default table and font tags go but their text stays. In the last case keep-font takes
    // effect although no-font stands before it, and the option names work in upper case too.
    const Case cases[] = {
        {"default", "", " cell red" + links},
        {"keep tables", " html-filter=\"keep-tables\"", "<table><tr><td>cell</td></tr></table> red" + links},
        {"keep both", " html-filter=\"no-font keep-font KEEP-TABLES\"",
         "<table><tr><td>cell</td></tr></table> <font color=\"red\">red</font>" + links},
    };
    for (const Case& c : cases) {
        SiteRun run;
        run.run(server, "<site action=\"download-site\"" + c.filter + ">", "mixed.html",
                "<restrict-to>" + server.url("SUB/") + "</restrict-to>");
        EXPECT_EQ(run.data, DECL + "<r><site>" + page(body(c.mixedBody) + anchor("0")) +
                                page(body("x") + anchor("1")) + "</site></r>")
            << c.name;
    }
}

// Numbers are written as upper-case hexadecimal without leading zeros. The value -1 appears as its
// 32-bit pattern, FFFFFFFF, which is the mark for targets that aren't followed.
TEST(SiteDownload, LocalNames)
{
    EXPECT_EQ(ansiBytes(anchorName(0)), "anchor0");
    EXPECT_EQ(ansiBytes(anchorName(0x2AF)), "anchor2AF");
    EXPECT_EQ(ansiBytes(anchorName(-1)), "anchorFFFFFFFF");
    // The picture's extension is kept in its own case, with the query cut off, and is left out if
    // the address has none. The number 0x1B gives the 1B in the names.
    const std::pair<const char*, const char*> pictures[] = {
        {"http://h/p/a.gif", "img1B.gif"},
        {"http://h/p/a.jpeg?size=2&x=y", "img1B.jpeg"},
        {"http://h/p/picture", "img1B"},
        {"pics/a.PNG", "img1B.PNG"},
    };
    for (const auto& [address, name] : pictures)
        EXPECT_EQ(ansiBytes(pictureFileName(ansi(address), 0x1B)), name) << address;
}

// add returns true for a new address and false for a known one, and sets entry both times. The
// empty name stands for the page itself, other names for its fragments.
TEST(SiteDownload, SiteListNumbersAcrossAddressesAndNames)
{
    SiteUrlList list;
    NamedList* entry = nullptr;
    EXPECT_TRUE(list.add(ansi("http://h/a.html"), entry));
    EXPECT_EQ(entry->numberOf(String()), 0);
    EXPECT_EQ(entry->numberOf(ansi("top")), 1);
    EXPECT_TRUE(list.add(ansi("http://h/b.html"), entry));
    // A number is given out when a name is first asked for, not when the address is added. The
    // page b.html was never asked for its own number, so its fragment gets 2 directly.
    EXPECT_EQ(entry->numberOf(ansi("top")), 2);
    EXPECT_FALSE(list.add(ansi("http://h/a.html"), entry));
    EXPECT_EQ(entry->numberOf(ansi("top")), 1);
    EXPECT_EQ(entry->numberOf(String()), 0);
    // The byte sum is the first test: "aB" and "Ab" have the same one and
    // are the same without ASCII case; "ab" and "ba" have it too but are
    // not; an upper-case copy has another sum and is another address.
    EXPECT_TRUE(list.add(ansi("http://h/aB"), entry));
    EXPECT_EQ(entry->numberOf(ansi("xY")), 3);
    // The last two bytes add up to 97 + 66 = 163 in the stored address and 65 + 98 = 163 in this
    // one, so the comparison without case is reached and finds the same address.
    EXPECT_FALSE(list.add(ansi("http://h/Ab"), entry));
    // Names follow the same rule as addresses: both spellings have equal byte sums, so the number
    // 3 is found again.
    EXPECT_EQ(entry->numberOf(ansi("Xy")), 3);
    // Both endings sum to 195, but the letters differ in order, so two entries arise. Neither
    // takes a number until the page number is requested below, which gives 4.
    EXPECT_TRUE(list.add(ansi("http://h/ab"), entry));
    EXPECT_TRUE(list.add(ansi("http://h/ba"), entry));
    EXPECT_TRUE(list.find(ansi("http://h/ba"), entry));
    EXPECT_EQ(entry->numberOf(String()), 4);
    EXPECT_TRUE(list.add(ansi("HTTP://H/A.HTML"), entry));
    EXPECT_FALSE(list.find(ansi("http://h/c"), entry));
    // After a reset the known address counts as new and numbering starts again at 0.
    list.reset();
    EXPECT_TRUE(list.add(ansi("http://h/a.html"), entry));
    EXPECT_EQ(entry->numberOf(String()), 0);
}

// Drives the engine by hand with a sink that records requests, so no server is needed. The page is
// given as text, and pictures are switched on so that the file picture would be requested if its
// scheme were allowed.
TEST(SiteDownload, WebPagesNeverLeadToLocalFiles)
{
    TempFolder folder;
    writeFileBytes(folder.file("t.gazzel"), DECL + "<r><site action=\"download-site\" get-pics=\"yes\">"
                                                   "<url>http://127.0.0.1/s.html</url></site></r>");
    ExtractionEngine engine;
    engine.loadTemplate(ansi(folder.file("t.gazzel")));
    engine.setRadix(ansi(folder.file("t")));
    RequestSink sink;
    String empty;
    engine.run(&sink, empty, RunContext{0, 0, -1, -1, -1, -1}, String());
    // Has to stop the test on a mismatch, because the next line takes the first queued task. That
    // task stays owned by the sink and is used by reference.
    ASSERT_EQ(sink.log, std::vector<std::string>{"4 http://127.0.0.1/s.html"});
    FetchTask& task = *sink.queued.front();
    String page = ansi("<html><body><a href=\"file:///etc/hosts\">f</a> <img src=\"file:///tmp/x.gif\"> "
                       "<a href=\"mailto:a@b\">m</a></body></html>");
    engine.releasePending(task.context.document);
    engine.processSitePage(&sink, page, task, ansi("http://127.0.0.1/s.html"), task.filterFlags);
    // Still the start request alone: neither the links nor the picture led to another one. The
    // output below shows them replaced by the FFFFFFFF names, so no local path is left in it.
    EXPECT_EQ(sink.log.size(), 1u);
    engine.writeData();
    EXPECT_EQ(readFileBytes(folder.file("t.data.xml")),
              DECL + "<r><site><page><body content=\"raw-text\"><a href=\"#anchorFFFFFFFF\">f</a> "
                     "<img src=\"imgFFFFFFFF.gif\"> <a href=\"#anchorFFFFFFFF\">m</a></body><anchor>anchor0</anchor>"
                     "</page></site></r>");
}
