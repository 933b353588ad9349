// Updates inside the test process: the application object with its main
// window, subscriptions whose templates and pages a scripted server on
// 127.0.0.1 serves, and the update thread run to its end while the test
// thread serves the window's messages.
#include "feedloom/app/DueMatrix.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/MainWindow.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/ServerAddresses.h"
#include "feedloom/app/UpdateRun.h"
#include "feedloom/core/ProgramProfile.h"
#include "feedloom/core/WebConnector.h"
#include "feedloom/pipeline/Extractor.h"
#include "foundation/system/DateTime.h"
#include "foundation/system/SyncHandle.h"
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Dialog.h"
#include "platform/controls/Menu.h"
#include "platform/io/Network.h"
#include "platform/system/Time.h"
#include "reader/engine/Book.h"
#include "reader/engine/tests/support/BookFixture.h"
#include "support/AppTestSupport.h"
#include "support/TreeText.h"
#include "support/TestConduit.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace feedloom {
namespace {

using namespace platform;
using feedloomtest::HttpRecord;
using feedloomtest::HttpReply;
using foundation::String;

// A missing file reads as an empty string, so a comparison with an expected text fails on it too.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Handles the messages already queued for this thread, for whichever of its windows, and returns
// as soon as the queue is empty; it does not wait for new ones.
void pump()
{
    MSG m;
    while (peekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        translateMessage(&m);
        dispatchMessage(&m);
    }
}

// Serves messages between two looks at the condition, so the test thread can wait for the update
// thread without blocking the window it may need. The limit counts only the sleeps of 2 ms, 30000
// rounds for the default, so the real wait can be longer. The last call catches a condition that
// came true during the final sleep.
template <class Condition>
bool pumpUntil(Condition done, int ms = 60000)
{
    for (int waited = 0; waited < ms; waited += 2) {
        pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

using feedloomtest::entryText;

// The subscription's state word holds the handle of its tree entry in 32 bits. Going through
// uint32_t first keeps a word with its top bit set from being sign-extended when it is widened to
// a pointer.
HTREEITEM entryOf(const GazzelSubscription& s)
{
    return reinterpret_cast<HTREEITEM>(uintptr_t(uint32_t(s.stateWord())));
}

// The buffer starts zeroed, so a control that supplies no text gives an empty string. Text beyond
// the buffer's 256 bytes is not returned.
std::string itemText(HWND window, int32_t id)
{
    char buffer[256] = {};
    getDlgItemText(window, id, buffer, sizeof buffer);
    return buffer;
}

const std::string DECL = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";

// A subscription element of the configuration file or a template.
struct Sub {
    // Serves as the element name in the template, the file name on the server and the folder name
    // on disk, so it has to be valid as all three: "news" gives /news.gazzel, /news.xsl and
    // data/news/news.
    std::string name;
    std::string items; // gazzelitem elements
    // Placed inside the start tag as written, for instance oneshot="yes".
    std::string attributes = "";
};

// Holds one application object and its window in the test process. A test writes the configuration
// and data files first, then calls openApp, then runs an update, and looks at the catalogue and
// the files once waitForUpdate has seen the update thread end.
class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(install + "/data");
        root.setInstallFolder(install + "/");
        installResources();
        platform::testing::setConnectionState(CONNECTION_LAN);
    }
    void TearDown() override
    {
        platform::testing::removeResponder();
        if (app) {
            // The update thread works with the application object, so it is stopped and waited for
            // before the window and the object go away. The wait serves messages and so needs the
            // window to be there still.
            app->stopUpdate();
            waitForUpdate();
        }
        // The window was given a plain pointer to the application object in openApp, so it is
        // destroyed before that object is.
        if (window) {
            app->closeMainWindow(window);
            destroyWindow(window);
        }
        app.reset();
        platform::testing::setConnectionState(std::nullopt);
        platform::clearTestClock();
        setServerAddress(ServerAddress::ErrorReport, std::nullopt);
    }

    // Used for the configuration as well as for the template, so the two agree on the addresses,
    // which point at the scripted server.
    std::string gazzelElement(const Sub& s) const
    {
        return "<gazzel name=\"" + s.name + "\" xml-extraction=\"" + server.url("/" + s.name + ".gazzel") +
               "\" xsl-rendering=\"" + server.url("/" + s.name + ".xsl") + "\" " + s.attributes + "><title>" + s.name +
               " title</title>" + s.items + "</gazzel>";
    }
    // The order of the list is the order in the catalogue: the first entry becomes
    // subscription(0), the second subscription(1).
    void writeConfig(const std::vector<Sub>& subs)
    {
        // No update check while the tests run: its next test lies far ahead.
        std::string text = "<feedloom-config><global signal-end=\"no\"><proxy mode=\"none\"/></global>"
                           "<version major=\"4\" minor=\"4\" rebuild=\"4353\" next-test=\"2099-01-01 00:00\"/>";
        for (const Sub& s : subs)
            text += gazzelElement(s);
        platformtest::writeText(install + "/config.xml", text + "</feedloom-config>");
    }
    // The subscription's template: its catalogue part and a body of
    // extraction nodes.
    std::string templateText(const Sub& s, const std::string& body) const
    {
        // The body sits in an element named after the subscription, which gives paths such as
        // feedloom-config/news/front for the stylesheet to select.
        return DECL + "<feedloom-config>" + gazzelElement(s) + "<" + s.name + ">" + body + "</" + s.name +
               "></feedloom-config>";
    }
    // A section that follows each page and extracts its h1.
    std::string articlesSection(const std::string& element, const std::vector<std::string>& paths) const
    {
        // The nodes are numbered from 1 to keep their names apart: the path at index 0 yields p1,
        // which follows it, and title1, which extracts from the page just followed. The order
        // within a pair therefore matters.
        std::string body = "<" + element + " action=\"section\">";
        for (size_t i = 0; i < paths.size(); ++i) {
            const std::string n = std::to_string(i + 1);
            body += "<p" + n + " action=\"follow\"><url>" + server.url(paths[i]) + "</url></p" + n + ">";
            body += "<title" + n + " action=\"extract\"><begin><h1></begin><end></h1></end></title" + n + ">";
        }
        return body + "</" + element + ">";
    }
    void servePage(const std::string& path, const std::string& title)
    {
        server.route(path, HttpReply::html("<html><body><h1>" + title + "</h1><p>text</p></body></html>"));
    }
    std::string folder(const std::string& name) const { return install + "/data/" + name; }
    // The common start of a subscription's files, to which callers add an ending: for "news" it is
    // data/news/news, followed by .prc, .gazzel, .xsl or .data0.xml.
    std::string radix(const std::string& name) const { return folder(name) + "/" + name; }
    // An existing data file written long ago: the item is due.
    void writeOldData(const std::string& name, int item, const std::string& bytes)
    {
        // The item number counts from zero in the order of the gazzelitem elements, so 1 names the
        // data of the second item.
        feedloomtest::writeFileAt(radix(name) + ".data" + std::to_string(item) + ".xml", bytes,
            feedloomtest::at("2001-01-01 00:00"));
    }

    void openApp()
    {
        // The object is created before the dialog because its address is handed to the dialog
        // procedure as the creation parameter.
        app = std::make_unique<FeedloomApp>();
        window = createDialogParam(nullptr, DIALOG_MAIN, nullptr, &mainDialogProc, reinterpret_cast<LPARAM>(app.get()));
        ASSERT_NE(window, nullptr);
        pump();
    }
    // Done when no update thread was started or when its handle is signalled. The handle is tested
    // with a timeout of zero, because blocking on it would leave the window's messages unserved
    // while the thread may depend on them.
    void waitForUpdate()
    {
        ASSERT_TRUE(pumpUntil([&] {
            return !app->updateThread.handle() || foundation::waitForHandle(app->updateThread.handle(), 0);
        }));
        // Messages posted shortly before the thread ended may still be queued; they are handled
        // here so that the checks see the window's final state.
        pump();
    }
    void runUpdate(int32_t mode)
    {
        app->startUpdate(mode);
        waitForUpdate();
    }
    std::string status() const { return itemText(window, CONTROL_STATUS); }

    feedloomtest::AppRoot root;
    const std::string install = root / "install";
    feedloomtest::TestHttpServer server;
    std::unique_ptr<FeedloomApp> app;
    HWND window = nullptr;
};

// The two wildcards stand for the section and the extracted node, so each node below "news" gives
// one heading. A subscription with another name needs its own path here to get headings.
const char* const XSL = "<xsl:stylesheet><html><body><xsl:for-each select='feedloom-config/news/*/*'>"
                        "<h2><xsl:value-of/></h2></xsl:for-each></body></html></xsl:stylesheet>";

// With a period of one hour, data dated 2001 is due and data written just now is not. When the two
// flags differ, the selection no longer matches the last book, which is a reason to rebuild
// without fetching.
std::string item(const std::string& name, bool selected, bool inBuild)
{
    return "<gazzelitem name=\"" + name + "\" selected=\"" + (selected ? "yes" : "no") + "\" selected-in-build=\"" +
           (inBuild ? "yes" : "no") + "\" periodicity=\"1 hour\"><title>" + name + "</title></gazzelitem>";
}

// A page that never ends: only a cancelled request leaves it.
HttpReply endlessPage()
{
    // Sixteen bytes every 20 ms, so data keeps arriving and the connection is busy, not silent,
    // for as long as the test wants the request open.
    HttpReply slow = HttpReply::html("<html><body><h1>Slow");
    slow.endless = true;
    slow.chunkSize = 16;
    slow.chunkDelayMs = 20;
    return slow;
}

// The text of a book as the reader's engine decompresses it.
std::string bookText(const std::string& path)
{
    // A book that does not open gives a marker text that holds none of the stories, so a check on
    // the contents fails and prints it.
    engine::Book book;
    if (book.open(engine::testing::openDatabase(path, engine::testing::Access::Mapped), true, nullptr, 1252, 1252) !=
        engine::BOOK_OK)
        return "<no book>";
    return engine::testing::readText(book);
}

// Adds the stylesheet and three story pages for "news". The template is left to each test, since
// its body decides which pages an update reads.
class UpdateRunNews : public UpdateRunTest {
protected:
    void SetUp() override
    {
        UpdateRunTest::SetUp();
        std::filesystem::create_directories(folder("news"));
        server.route("/news.xsl", HttpReply::html(XSL, "text/xml"));
        servePage("/a1.html", "First story");
        servePage("/a2.html", "Second story");
        servePage("/a3.html", "Third story");
    }
    // "news" with the item "front" whose section reads the three stories.
    void serveNews(const Sub& news, const std::string& body)
    {
        // Configuration and template are made from the same description, so the fetched template
        // names the subscription and items the catalogue already has.
        writeConfig({news});
        server.route("/news.gazzel", HttpReply::html(templateText(news, body), "text/xml"));
    }
    std::string errorLogText() const { return readFile(install + "/error_log.txt"); }
    void writeLogLine()
    {
        // The log is held from here until unlock, so the line and its flush are not mixed with
        // another writer.
        ASSERT_TRUE(app->errorLog && app->errorLog->lock());
        const char16_t* line[] = {u"an earlier update's line"};
        app->errorLog->writeLine(line, 1);
        // The check below reads the file from disk, so the line has to be written out first. More
        // than two bytes means that there is text after the byte-order mark.
        app->errorLog->flush();
        app->errorLog->unlock();
        ASSERT_GT(errorLogText().size(), 2u);
    }
    size_t requestsFor(const std::string& path) const
    {
        size_t n = 0;
        for (const HttpRecord& r : server.requests())
            n += r.path == path ? 1 : 0;
        return n;
    }
};

TEST_F(UpdateRunNews, ATimedUpdateTurnsTheDueItemIntoABook)
{
    const Sub news{"news", item("front", true, true)};
    serveNews(news, articlesSection("front", {"/a1.html", "/a2.html", "/a3.html"}));
    writeOldData("news", 0, "<old/>");
    openApp();
    // Gives the log something to lose; otherwise the later check for an empty log would prove
    // nothing.
    writeLogLine();
    feedloomtest::TestConduit conduit;
    // Started before the update so that it is there when the update announces the book.
    conduit.start();
    runUpdate(UPDATE_MODE_TIMER);
    ASSERT_TRUE(conduit.waitForEnd());
    EXPECT_EQ(conduit.commands(), (std::vector<int32_t>{6, 3, 7, 2, -1}));

    const std::string text = bookText(radix("news") + ".prc");
    const size_t first = text.find("First story"), second = text.find("Second story"), third = text.find("Third story");
    // A missing text gives npos, the largest size_t. If the second story were missing, first <
    // second would hold but second < third would fail; if only the third were missing, both
    // comparisons would hold, which is why it is checked by itself below.
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(third, std::string::npos);
    // Only the beginning is compared, since the seconds that follow depend on the machine.
    EXPECT_EQ(status().rfind("Update completed in 0 min ", 0), 0u) << status();
    EXPECT_EQ(errorLogText(), "\xFF\xFE") << "an update with something due empties the log";
    // The refreshed template, the book's figures and the item in the book.
    EXPECT_EQ(readFile(radix("news") + ".gazzel"), templateText(news, articlesSection("front", {"/a1.html", "/a2.html", "/a3.html"})));
    const GazzelSubscription& s = *app->catalogue.subscription(0);
    EXPECT_EQ(uintmax_t(s.fileSize()), std::filesystem::file_size(radix("news") + ".prc"));
    EXPECT_EQ(s.item(0)->fileCount(), 3);
    // Only the three story pages count here; the template and the stylesheet were fetched too but
    // are not in this figure.
    EXPECT_EQ(s.received(), 3);
    EXPECT_TRUE(s.item(0)->isSelectedInBuild());
    EXPECT_FALSE(s.isFailed());
    // Idle again: the lock is free and the toolbar and menu say so.
    EXPECT_TRUE(app->updateLock.wait(0));
    // The successful wait took the lock, so it is given back before anything else needs it.
    app->updateLock.releaseSemaphore();
    // The mask leaves only the greyed bit, so other state bits of the entry do not disturb the
    // comparison.
    EXPECT_EQ(getMenuState(getMenu(window), COMMAND_STOP, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(getMenuState(getMenu(window), COMMAND_UPDATE_NOW, MF_BYCOMMAND) & MF_GRAYED, 0u);
}

TEST_F(UpdateRunNews, NothingDueFetchesNothingAndKeepsTheLog)
{
    // Default answers for the dialogs a manual update may show, so that none of them waits for a
    // user.
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>(8));
    const Sub news{"news", item("front", true, true)}, sport{"sport", item("results", true, true)};
    writeConfig({news, sport});
    // Both items hold data written now, well within their hour, so neither is due.
    feedloomtest::writeFileAt(radix("news") + ".data0.xml", "<fresh/>", foundation::currentFileTime());
    feedloomtest::writeFileAt(radix("sport") + ".data0.xml", "<fresh/>", foundation::currentFileTime());
    // Only "sport" has a book on disk; the conduit's commands below depend on that difference.
    platformtest::writeText(radix("sport") + ".prc", "sport book");
    openApp();
    writeLogLine();
    const std::string log = errorLogText();
    feedloomtest::TestConduit conduit;
    conduit.start();
    runUpdate(UPDATE_MODE_MANUAL);
    ASSERT_TRUE(conduit.waitForEnd());
    // The books there are announced all the same: none for "news", one for "sport".
    EXPECT_EQ(conduit.commands(), (std::vector<int32_t>{1, 4, 3, 7, -1}));
    // Not even a template is asked for when nothing is due.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(errorLogText(), log);
    EXPECT_FALSE(std::filesystem::exists(radix("news") + ".prc"));
    EXPECT_EQ(readFile(radix("sport") + ".prc"), "sport book");
    EXPECT_EQ(status().rfind("Update completed in 0 min ", 0), 0u) << status();
}

TEST_F(UpdateRunNews, ASelectionChangeAloneRebuildsFromTheStoredDataOffline)
{
    // No connection at all, so the result can come only from files on disk.
    platform::testing::setConnectionState(0u);
    // Selected but not in the last build: this difference is the only work there is, as the data
    // below is fresh.
    const Sub news{"news", item("front", true, false)};
    writeConfig({news});
    platformtest::writeText(radix("news") + ".xsl", XSL);
    // The stored text lies at feedloom-config/news/front/t, which the stylesheet's path selects,
    // so it reaches the book as a heading.
    feedloomtest::writeFileAt(radix("news") + ".data0.xml",
        "<feedloom-config><news><front><t content=\"raw-text\">Kept story</t></front></news></feedloom-config>",
        foundation::currentFileTime());
    platformtest::writeText(radix("news") + ".data.xml", "<feedloom-config/>");
    openApp();
    feedloomtest::TestConduit conduit;
    conduit.start();
    runUpdate(UPDATE_MODE_TIMER);
    ASSERT_TRUE(conduit.waitForEnd());
    EXPECT_EQ(conduit.commands(), (std::vector<int32_t>{6, 3, 7, 2, -1}));
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_NE(bookText(radix("news") + ".prc").find("Kept story"), std::string::npos);
    // The flag follows the selection once the book has been built, so the next update has no
    // reason to rebuild.
    EXPECT_TRUE(app->catalogue.subscription(0)->item(0)->isSelectedInBuild());
    // Rebuilt from disk: not counted as a book of this update.
    ASSERT_EQ(app->builtFlags.count(), 1u);
    EXPECT_FALSE(*app->builtFlags.get(0));
}

// "front" comes out empty; "sport" is read anew or was in the last book.
TEST_F(UpdateRunNews, AFailedSectionLosesItsDataAndRebuildsOnlyWithSomethingNew)
{
    // The page has no h1, so the extraction node of "front" finds nothing although the request
    // itself succeeds.
    server.route("/empty.html", HttpReply::html("<html><body>no headline</body></html>"));
    for (const bool sportDue : {true, false}) {
        SCOPED_TRACE(sportDue ? "sport is new" : "sport is old");
        // Each round starts from an empty folder; the first round's book and data would otherwise
        // decide the outcome of the second.
        std::filesystem::remove_all(folder("news"));
        std::filesystem::create_directories(folder("news"));
        const Sub news{"news", item("front", true, true) + item("sport", true, true)};
        serveNews(news, articlesSection("front", {"/empty.html"}) + articlesSection("sport", {"/a2.html"}));
        writeOldData("news", 0, "<old front/>");
        // In the first round "sport" is due as well and is read from the server. In the second its
        // data is fresh, so nothing new is left once "front" has failed.
        if (sportDue)
            writeOldData("news", 1, "<old sport/>");
        else
            feedloomtest::writeFileAt(radix("news") + ".data1.xml",
                "<feedloom-config><news><sport><t content=\"raw-text\">Old sport</t></sport></news></feedloom-config>",
                foundation::currentFileTime());
        // A recognisable text in place of a book: it shows afterwards whether the file was
        // replaced or left alone.
        platformtest::writeText(radix("news") + ".prc", "previous book");
        openApp();
        runUpdate(UPDATE_MODE_TIMER);
        EXPECT_FALSE(std::filesystem::exists(radix("news") + ".data0.xml"));
        EXPECT_TRUE(app->catalogue.subscription(0)->item(0)->isFailed());
        if (sportDue) {
            EXPECT_NE(bookText(radix("news") + ".prc").find("Second story"), std::string::npos);
            // The book was rebuilt without "front", so that item no longer counts as part of the
            // build.
            EXPECT_FALSE(app->catalogue.subscription(0)->item(0)->isSelectedInBuild());
        } else {
            // With only old data remaining, the previous book stays and the subscription as a
            // whole is marked as failed.
            EXPECT_EQ(readFile(radix("news") + ".prc"), "previous book");
            EXPECT_TRUE(app->catalogue.subscription(0)->isFailed());
        }
        app->closeMainWindow(window);
        destroyWindow(window);
        // Cleared so that TearDown does not destroy the window a second time after the last round.
        window = nullptr;
        app.reset();
    }
}

TEST_F(UpdateRunNews, StopDuringASlowPageAnswersTheLaterRequestsAtOnce)
{
    server.route("/slow.html", endlessPage());
    const Sub news{"news", item("front", true, true)};
    serveNews(news, articlesSection("front", {"/slow.html", "/a2.html"}));
    writeOldData("news", 0, "<old/>");
    openApp();
    app->startUpdate(UPDATE_MODE_TIMER);
    // Stop is given only after the server has seen the slow request, so it really meets a page
    // that is loading.
    ASSERT_TRUE(pumpUntil([&] { return requestsFor("/slow.html") == 1; }));
    // Goes through the window's command handler, the way the menu entry does, and not straight to
    // stopUpdate.
    app->onCommand(window, COMMAND_STOP);
    waitForUpdate();
    EXPECT_EQ(requestsFor("/a2.html"), 0u) << "a request after Stop never reaches the network";
    EXPECT_EQ(status().rfind("Update stopped after 0 min ", 0), 0u) << status();
    // The next update runs normally.
    server.route("/news.gazzel", HttpReply::html(templateText(news, articlesSection("front", {"/a1.html"})), "text/xml"));
    // Dated back again so that the item is due whatever the stopped update left behind.
    writeOldData("news", 0, "<old/>");
    runUpdate(UPDATE_MODE_TIMER);
    EXPECT_NE(bookText(radix("news") + ".prc").find("First story"), std::string::npos);
}

// The error log's text without its byte-order mark, as 1252.
std::string narrowLog(const std::string& wide)
{
    // Starts behind the two bytes of the mark and keeps the low byte of each pair, so the bytes of
    // "E\0r\0" become "Er". This is right for characters whose high byte is zero. An empty log
    // gives an empty string, and a single byte left at the end is ignored.
    std::string narrow;
    for (size_t i = 2; i + 1 < wide.size(); i += 2)
        narrow += wide[i];
    return narrow;
}

TEST_F(UpdateRunNews, FailuresAreLoggedToldAndMarkedAndAFailedPageIsSkipped)
{
    server.route("/gone.html", HttpReply::withStatus(404));
    // "sport" has no stored template to fall back on, so this answer fails the whole subscription,
    // while the missing page of "news" costs only that page.
    server.route("/sport.gazzel", HttpReply::withStatus(404));
    const Sub news{"news", item("front", true, true)}, sport{"sport", item("results", true, true)};
    writeConfig({news, sport});
    server.route("/news.gazzel",
        HttpReply::html(templateText(news, articlesSection("front", {"/gone.html", "/a2.html", "/a3.html"})), "text/xml"));
    writeOldData("news", 0, "<old/>");
    std::filesystem::create_directories(folder("sport"));
    writeOldData("sport", 0, "<old/>");
    // Stands for an earlier book, which a failed subscription has to keep.
    platformtest::writeText(radix("sport") + ".prc", "last good sport book");
    openApp();
    installProgramProfile();
    runUpdate(UPDATE_MODE_TIMER);
    removeProgramProfile();
    const std::string log = narrowLog(errorLogText());
    for (const char* path : {"/gone.html", "/sport.gazzel"})
        EXPECT_NE(log.find("Warning(extraction): Failed HTTP request. File not found on server.       URL: " +
                           server.url(path)),
            std::string::npos)
            << path << "\n" << log;
    // The section went on past the missing page.
    const std::string text = bookText(radix("news") + ".prc");
    EXPECT_NE(text.find("Second story"), std::string::npos) << text;
    EXPECT_NE(text.find("Third story"), std::string::npos) << text;
    // Two of the three pages gave text, and that is enough for the item to count as read.
    EXPECT_FALSE(app->catalogue.subscription(0)->item(0)->isFailed());
    EXPECT_EQ(readFile(radix("sport") + ".prc"), "last good sport book");
    EXPECT_TRUE(app->catalogue.subscription(1)->isFailed());
    // The status names the failed subscription by its title, "sport title", not by its name
    // "sport".
    EXPECT_EQ(status(), "Update completed in 0 min 0 - 1 subscription(s) failed: sport title");
    HWND tree = getDlgItem(window, CONTROL_TREE);
    EXPECT_EQ(entryText(tree, entryOf(*app->catalogue.subscription(0))), "news title");
    EXPECT_EQ(entryText(tree, entryOf(*app->catalogue.subscription(1))), "sport title (update failed)");
}

TEST_F(UpdateRunNews, TheElapsedTimeCountsTheUpdateNotTheEndDialog)
{
    // The clock now moves only when the test advances it, so the elapsed time does not depend on
    // the speed of the machine.
    platform::setTestClock(platform::currentFileTime());
    const Sub news{"news", item("front", true, true)};
    serveNews(news, articlesSection("front", {"/a1.html"}));
    std::string config = readFile(install + "/config.xml");
    config.replace(config.find("signal-end=\"no\""), 16, "signal-end=\"yes\"");
    platformtest::writeText(install + "/config.xml", config);
    writeOldData("news", 0, "<old/>");
    // Atomic, so the count is right whichever thread shows the dialog.
    std::atomic<int> ends{0};
    platform::testing::installResponder([&](const platform::testing::RecordedDialog& d) {
        if (d.templateId == DIALOG_MESSAGE) {
            ++ends;
            platform::advanceTestClock(52 * 10000000ll); // the user reads it for 52 s
        }
        return platform::testing::ScriptedAnswer{};
    });
    openApp();
    runUpdate(UPDATE_MODE_MANUAL);
    EXPECT_EQ(ends.load(), 1);
    // The clock stood still during the update and moved only while the dialog was open. An end
    // time taken after the dialog would have shown 52 seconds here.
    EXPECT_EQ(status(), "Update completed in 0 min 0");
}

TEST_F(UpdateRunNews, ForceUpdateLeavesOneShotSubscriptionsAlone)
{
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>(8));
    const Sub news{"news", item("front", true, true)};
    const Sub weather{"weather", item("today", true, true), "oneshot=\"yes\""};
    writeConfig({news, weather});
    server.route("/news.gazzel", HttpReply::html(templateText(news, articlesSection("front", {"/a1.html"})), "text/xml"));
    // Both hold fresh data: nothing would be due without the force.
    feedloomtest::writeFileAt(radix("news") + ".data0.xml", "<fresh/>", foundation::currentFileTime());
    feedloomtest::writeFileAt(radix("weather") + ".data0.xml", "<fresh weather/>", foundation::currentFileTime());
    platformtest::writeText(radix("weather") + ".prc", "weather book");
    openApp();
    // The command goes through the window's handler, so the path from the menu entry to the update
    // is covered too.
    app->onCommand(window, COMMAND_FORCE_UPDATE);
    waitForUpdate();
    EXPECT_EQ(readFile(radix("weather") + ".data0.xml"), "<fresh weather/>");
    EXPECT_EQ(readFile(radix("weather") + ".prc"), "weather book");
    // The count of zero shows that the one-shot subscription was not even asked for its template,
    // while "news" was fetched once in spite of its fresh data.
    EXPECT_EQ(requestsFor("/weather.gazzel"), 0u);
    EXPECT_EQ(requestsFor("/news.gazzel"), 1u);
    EXPECT_NE(bookText(radix("news") + ".prc").find("First story"), std::string::npos);
}

TEST_F(UpdateRunNews, FortyPagesInAHundredSecondsGive2500MsPerFile)
{
    platform::setTestClock(platform::currentFileTime());
    std::vector<std::string> pagesA, pagesB;
    for (int i = 0; i < 40; ++i) {
        const std::string path = "/p" + std::to_string(i) + ".html";
        // The number is captured by value because the answer is given later, when the loop has
        // moved on. The clock counts units of 100 ns, so 25000000 are 2.5 s; forty pages advance
        // it by 100 s, and 100000 ms / 40 pages = 2500 ms.
        server.route(path, [i](const HttpRecord&) {
            platform::advanceTestClock(25000000); // 2.5 s a page
            return HttpReply::html("<html><body><h1>Page " + std::to_string(i) + "</h1></body></html>");
        });
        (i < 25 ? pagesA : pagesB).push_back(path);
    }
    const Sub news{"news", item("front", true, true)};
    // Starts with a different figure, so the check shows that the update replaces it.
    const Sub sport{"sport", item("results", true, true), "time-per-file=\"7\""};
    writeConfig({news, sport});
    server.route("/news.gazzel", HttpReply::html(templateText(news, articlesSection("front", pagesA)), "text/xml"));
    server.route("/sport.gazzel", HttpReply::html(templateText(sport, articlesSection("results", pagesB)), "text/xml"));
    server.route("/sport.xsl", HttpReply::html(XSL, "text/xml"));
    std::filesystem::create_directories(folder("sport"));
    writeOldData("news", 0, "<old/>");
    writeOldData("sport", 0, "<old/>");
    openApp();
    runUpdate(UPDATE_MODE_TIMER);
    for (int i = 0; i < 2; ++i) {
        const GazzelSubscription& s = *app->catalogue.subscription(i);
        SCOPED_TRACE(feedloomtest::bytesOf(s.name()));
        // Both subscriptions get the average over the whole update, 2500, although one read 25
        // pages and the other 15.
        EXPECT_EQ(s.timePerFile(), 2500);
        EXPECT_EQ(s.item(0)->fileCount(), i == 0 ? 25 : 15);
    }
}

TEST_F(UpdateRunNews, AConduitEventDuringAManualUpdateIsLost)
{
    server.route("/slow.html", endlessPage());
    const Sub news{"news", item("front", true, true)};
    serveNews(news, articlesSection("front", {"/slow.html"}));
    writeOldData("news", 0, "<old/>");
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>(8));
    openApp();
    app->startUpdate(UPDATE_MODE_MANUAL);
    // The events below must arrive while the manual update is running, and the open request proves
    // that it is.
    ASSERT_TRUE(pumpUntil([&] { return requestsFor("/slow.html") == 1; }));
    foundation::SyncHandle conduit;
    ASSERT_TRUE(conduit.createEvent(CONDUIT_EVENT, nullptr));
    // The watcher resets the event before it asks for an update, and comes
    // back to reset the second only after the first request was dropped.
    for (int round = 0; round < 2; ++round) {
        conduit.setEvent();
        // An event that is no longer set has been taken by the watcher, so the next round may set
        // it again without the two merging into one.
        ASSERT_TRUE(pumpUntil([&] { return !conduit.wait(0); }));
    }
    app->stopUpdate();
    waitForUpdate();
    // The dropped requests must not change the mode of the update that is running.
    EXPECT_EQ(app->updateMode, UPDATE_MODE_MANUAL);
    EXPECT_EQ(requestsFor("/news.gazzel"), 1u) << "no second update ran";
}

TEST_F(UpdateRunNews, ATemplateAnsweredWithAnErrorPageKeepsTheWorkingOne)
{
    const Sub news{"news", item("front", true, true)};
    writeConfig({news});
    const std::string working = templateText(news, articlesSection("front", {"/a1.html"}));
    // A stored template from an earlier update, which the answer below must not overwrite.
    platformtest::writeText(radix("news") + ".gazzel", working);
    // The answer has the form of a successful page, so only its content tells that it is not a
    // template.
    server.route("/news.gazzel", HttpReply::html("<html><body>Service busy, try later</body></html>"));
    writeOldData("news", 0, "<old/>");
    openApp();
    runUpdate(UPDATE_MODE_TIMER);
    EXPECT_EQ(readFile(radix("news") + ".gazzel"), working);
    EXPECT_FALSE(app->catalogue.subscription(0)->isFailed());
    EXPECT_NE(bookText(radix("news") + ".prc").find("First story"), std::string::npos);
}

TEST_F(UpdateRunNews, AManualUpdatePostsTheNamesOfFailedSubscriptions)
{
    std::atomic<int> posts{0};
    std::string body;
    server.route("/report", [&](const HttpRecord& r) {
        // The body is stored before the counter goes up, and the test looks at the counter first
        // and reads the body after it.
        body = r.body;
        ++posts;
        return HttpReply::html("thanks");
    });
    setServerAddress(ServerAddress::ErrorReport, server.url("/report"));
    // Neither template can be fetched and none is stored; "c" is not due.
    const Sub a{"a", item("x", true, true)}, b{"b", item("y", true, true)}, c{"c", item("z", true, true)};
    writeConfig({a, b, c});
    feedloomtest::writeFileAt(radix("c") + ".data0.xml", "<fresh/>", foundation::currentFileTime());
    server.route("/a.gazzel", HttpReply::withStatus(404));
    server.route("/b.gazzel", HttpReply::withStatus(404));
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>(8));
    openApp();
    runUpdate(UPDATE_MODE_MANUAL);
    EXPECT_EQ(posts.load(), 1);
    // Each failed name is a key with an empty value, joined by "&" in catalogue order; "c" is
    // absent because it was not due and did not fail.
    EXPECT_EQ(body, "a=&b=");
    String query;
    // The failures are still marked after the update, so the same query can be built again from
    // the catalogue.
    EXPECT_TRUE(app->failedNamesQuery(query));
    EXPECT_EQ(feedloomtest::bytesOf(query), "a=&b=");
    // A timed update reports nothing.
    runUpdate(UPDATE_MODE_TIMER);
    // The same failures occur again, but the counter stays at one because the update was a timed
    // one.
    EXPECT_EQ(posts.load(), 1);
}

TEST_F(UpdateRunNews, ExtractionEventsCountPagesAndFailItemsInRange)
{
    const Sub news{"news", item("front", true, true) + item("sport", true, true)};
    writeConfig({news});
    openApp();
    // Held as the update thread holds it while its extraction runs.
    ASSERT_TRUE(app->catalogueLock.wait(5000));
    GazzelSubscription& s = *app->catalogue.subscription(0);
    // The first two fields are the event; the others are the state expected after it. The counts
    // add up from row to row, so the order of the rows matters.
    struct Case {
        int32_t event, argument;
        int32_t own, front, sport, received;
        bool frontFailed, sportFailed;
    };
    // Argument 0 of a request counts for the subscription itself and n for the item at index n -
    // 1: argument 2 raises "sport", the second item. A failure marks an item by the same
    // numbering, so with two items 0, 3 and -1 lie out of range and change nothing, while 2 marks
    // "sport". The received figure rises with each request, whichever page it was for.
    const Case cases[] = {
        {EXTRACTOR_EVENT_REQUEST, 0, 1, 0, 0, 1, false, false},
        {EXTRACTOR_EVENT_REQUEST, 2, 1, 0, 1, 2, false, false},
        {EXTRACTOR_EVENT_REQUEST, 1, 1, 1, 1, 3, false, false},
        {EXTRACTOR_EVENT_ITEM_FAILED, 0, 1, 1, 1, 3, false, false},
        {EXTRACTOR_EVENT_ITEM_FAILED, 3, 1, 1, 1, 3, false, false},
        {EXTRACTOR_EVENT_ITEM_FAILED, -1, 1, 1, 1, 3, false, false},
        {EXTRACTOR_EVENT_ITEM_FAILED, 2, 1, 1, 1, 3, false, true},
        {EXTRACTOR_EVENT_STARTED, 1, 1, 1, 1, 3, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.event) + "/" + std::to_string(c.argument));
        app->onExtractionEvent(0, c.event, c.argument, nullptr);
        EXPECT_EQ(s.ownPages(), c.own);
        EXPECT_EQ(s.item(0)->pages(), c.front);
        EXPECT_EQ(s.item(1)->pages(), c.sport);
        EXPECT_EQ(s.received(), c.received);
        EXPECT_EQ(s.item(0)->isFailed(), c.frontFailed);
        EXPECT_EQ(s.item(1)->isFailed(), c.sportFailed);
    }
    app->clearFailures();
    EXPECT_FALSE(s.item(1)->isFailed());
    // Given back before TearDown closes the application, which may need the catalogue itself.
    app->catalogueLock.releaseSemaphore();
}

} // namespace
} // namespace feedloom

namespace feedloom {
namespace {

// A page that never ends holds only its own subscription: the other's book
// is built while it still loads.
TEST_F(UpdateRunNews, AStalledPageHoldsOnlyItsOwnSubscription)
{
    server.route("/slow.html", endlessPage());
    const Sub news{"news", item("front", true, true)}, sport{"sport", item("results", true, true)};
    writeConfig({news, sport});
    server.route("/news.gazzel", HttpReply::html(templateText(news, articlesSection("front", {"/slow.html"})), "text/xml"));
    server.route("/sport.gazzel", HttpReply::html(templateText(sport, articlesSection("results", {"/a2.html"})), "text/xml"));
    std::string sportXsl = XSL;
    // Six characters, the length of "/news/", are exchanged so that this stylesheet selects the
    // sections of "sport".
    sportXsl.replace(sportXsl.find("/news/"), 6, "/sport/");
    server.route("/sport.xsl", HttpReply::html(sportXsl, "text/xml"));
    std::filesystem::create_directories(folder("sport"));
    writeOldData("news", 0, "<old/>");
    writeOldData("sport", 0, "<old/>");
    openApp();
    app->startUpdate(UPDATE_MODE_TIMER);
    // The result is kept and checked only after the update has been stopped, because the page of
    // "news" never ends by itself.
    const bool built = pumpUntil([&] { return std::filesystem::exists(radix("sport") + ".prc"); }, 20000);
    const size_t slowRequests = requestsFor("/slow.html");
    app->stopUpdate();
    waitForUpdate();
    EXPECT_TRUE(built) << "sport's book waited for news' page";
    // The slow page had been requested once by the time the book was there, so "news" was indeed
    // loading and had not merely started late.
    EXPECT_EQ(slowRequests, 1u);
    EXPECT_NE(bookText(radix("sport") + ".prc").find("Second story"), std::string::npos);
}

} // namespace
} // namespace feedloom

namespace feedloom {
namespace {

// A UTF-8 page reaches the book in its code page, word for word as the
// reader's engine reads it back.
TEST_F(UpdateRunNews, AUtf8PageBecomesACodePage1252Book)
{
    // The literal is split after \x9F because a hexadecimal escape takes in all hex digits that
    // follow, and the "e" would become part of it. The text holds two-byte and three-byte
    // characters, among them a dash and a euro sign.
    const std::string words = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln \xE2\x80\x93 5 \xE2\x82\xAC";
    struct Case {
        const char* name;
        std::string page;
        // The second case declares its encoding only here, in the content type; the first declares
        // it only inside the page.
        std::string type;
    } cases[] = {
        {"meta charset", "<html><head><meta charset=\"utf-8\"></head><body><h1>" + words + "</h1></body></html>",
            "text/html"},
        {"content type", "<html><body><h1>" + words + "</h1></body></html>", "text/html; charset=UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.route("/utf8.html", HttpReply::html(c.page, c.type));
        const Sub news{"news", item("front", true, true)};
        serveNews(news, articlesSection("front", {"/utf8.html"}));
        writeOldData("news", 0, "<old/>");
        openApp();
        runUpdate(UPDATE_MODE_TIMER);
        const std::string text = bookText(radix("news") + ".prc");
        // Each character outside ASCII has become one byte of code page 1252: the u umlaut's C3 BC
        // is FC, the dash's E2 80 93 is 96 and the euro sign's E2 82 AC is 80.
        EXPECT_NE(text.find("<H2>Gr\xFC\xDF" "e aus K\xF6ln \x96 5 \x80</H2>"), std::string::npos) << text;
        // Each case opens its own application, so this one is taken down in TearDown's order, the
        // window before the object it points to.
        app->closeMainWindow(window);
        destroyWindow(window);
        window = nullptr;
        app.reset();
    }
}

} // namespace
} // namespace feedloom
