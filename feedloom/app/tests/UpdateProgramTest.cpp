// The program as a user meets it: installed below a private INKVALE_ROOT
// and online, with one subscription whose item is due, its window timer
// starts a timed update that fetches the template and three pages from a
// scripted server, publishes the book, tells the test conduit about it and
// hands it to a recording reader for the device.
#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/ProgramStart.h"
#include "feedloom/app/SyncPrograms.h"
#include "platform/Message.h"
#include "platform/WindowTesting.h"
#include "platform/io/Network.h"
#include "platform/system/Process.h"
#include "reader/engine/Book.h"
#include "reader/engine/tests/support/BookFixture.h"
#include "support/AppTestSupport.h"
#include "support/TestConduit.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace feedloom {
namespace {

using feedloomtest::HttpReply;

// The helper directory is a string literal joined to the rest at compile time; the program under
// test is reached through its sibling folder "bin".
const std::string kBuiltFeedloom = INKVALE_TEST_HELPER_DIR "/../bin/feedloom";
const std::string kRecorder = INKVALE_TEST_HELPER_DIR "/feedloomapp_recorder";
constexpr const char* DESKTOP_KEY = "Software\\Corvane\\QUILLOX Desktop\\1.0\\Config";

// Reads the bytes unchanged, which the UTF-16 log needs. A file that cannot be opened reads as an
// empty string, so a search for unwanted text would succeed on a missing file; the test therefore
// checks the log's first bytes before it searches it.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class UpdateProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = feedloomtest::installRegisteredProgram(root, kBuiltFeedloom, install);
        platform::testing::setConnectionState(platform::CONNECTION_LAN);
        // Timer 100 of the program fires within a second, not 15 minutes.
        platform::testing::limitChildTimers(1000);
    }
    void TearDown() override
    {
        // Exit is posted to the window like a menu choice, so the program ends by its own path.
        // Without a window nothing is posted and the wait below decides.
        if (platform::HWND window = findMainWindow())
            platform::postMessage(window, platform::WM_COMMAND, COMMAND_EXIT, 0);
        // The process is not valid when a test failed before starting it. A program still running
        // after 60 s is reported with ADD_FAILURE, which does not return, so the overrides below
        // are still taken back.
        if (feedloom.valid() && feedloom.wait(60000) != platform::WAIT_OBJECT_0)
            ADD_FAILURE() << "the program did not end";
        platform::testing::limitChildTimers(std::nullopt);
        platform::testing::setConnectionState(std::nullopt);
    }
    std::vector<std::string> recorded() { return feedloomtest::recordedStarts(root / "recorded.txt"); }

    // Declared first because members are built in order and the install path is derived from it.
    feedloomtest::AppRoot root;
    const std::string install = root / "install";
    std::string program;
    platform::Process feedloom;
};

TEST_F(UpdateProgram, ATimedUpdateTurnsTheDueSubscriptionIntoABookForTheReaderAndTheConduit)
{
    feedloomtest::TestHttpServer server;
    const std::string titles[3] = {"Harbour reopens", "Bridge vote tonight", "Rain until Sunday"};
    // Each story gets a pair of nodes: for i = 0 these are p1, which follows /story1.html, and t1,
    // which extracts what lies between the h1 tags of that page.
    std::string section = "<front action=\"section\">";
    for (int i = 0; i < 3; ++i) {
        const std::string page = "/story" + std::to_string(i + 1) + ".html";
        server.route(page, HttpReply::html("<html><body><h1>" + titles[i] + "</h1><p>More.</p></body></html>"));
        const std::string n = std::to_string(i + 1);
        section += "<p" + n + " action=\"follow\"><url>" + server.url(page) + "</url></p" + n + "><t" + n +
                   " action=\"extract\"><begin><h1></begin><end></h1></end></t" + n + ">";
    }
    section += "</front>";
    // The same element goes into the template and into config.xml, so both describe one
    // subscription with the same addresses.
    const std::string gazzel = "<gazzel name=\"news\" xml-extraction=\"" + server.url("/news.gazzel") +
                               "\" xsl-rendering=\"" + server.url("/news.xsl") +
                               "\"><title>Morning News</title><gazzelitem name=\"front\" selected=\"yes\" "
                               "selected-in-build=\"yes\" periodicity=\"1 hour\"><title>Front page</title>"
                               "</gazzelitem></gazzel>";
    server.route("/news.gazzel",
        HttpReply::html("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><feedloom-config>" + gazzel + "<news>" +
                            section + "</news></feedloom-config>",
            "text/xml"));
    server.route("/news.xsl",
        HttpReply::html("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><xsl:stylesheet><html><body><xsl:for-each select='feedloom-config/news/front/*'>"
                        "<h2><xsl:value-of/></h2><p>Read on.</p></xsl:for-each></body></html></xsl:stylesheet>",
            "text/xml"));
    platformtest::writeText(install + "/config.xml",
        "<feedloom-config><global signal-end=\"no\"><proxy mode=\"none\"/></global>"
        "<version major=\"4\" minor=\"4\" rebuild=\"4353\" next-test=\"2099-01-01 00:00\"/>" + gazzel +
        "</feedloom-config>");
    // The item's data is older than its last scheduled hour.
    const std::string radix = install + "/data/news/news";
    feedloomtest::writeFileAt(radix + ".data0.xml", "<old/>", feedloomtest::at("2001-01-01 00:00"));

    // The reader for the device route, and the desktop manager's key.
    const std::string reader = root / "Inkvale Reader/ZevoBookPC";
    std::filesystem::create_directories(std::filesystem::path(reader).parent_path());
    // The recorder is copied under the reader's file name, so the start it writes down begins with
    // "ZevoBookPC".
    std::filesystem::copy_file(kRecorder, reader);
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::LocalMachine).createKey(READER_KEY, key), 0);
    ASSERT_EQ(key.setString(READER_PATH_VALUE, reader), 0);
    platform::RegistryKey desktop;
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(DESKTOP_KEY, desktop), 0);

    // The conduit listens before the program starts, so it cannot miss the end of the update.
    feedloomtest::TestConduit conduit;
    conduit.start();
    feedloom = platform::startProcessOs(program, {"-m"});
    ASSERT_TRUE(feedloom.valid());

    // The list of commands is complete only once the conduit has seen its end, so this wait comes
    // before the comparison.
    ASSERT_TRUE(conduit.waitForEnd(60000));
    EXPECT_EQ(conduit.commands(), (std::vector<int32_t>{6, 3, 7, 2, -1}));
    // The reader is a separate process that writes its record in its own time, hence the polling.
    ASSERT_TRUE(feedloomtest::waitFor([&] { return !recorded().empty(); }, 60000));
    const std::string book = radix + ".prc";
    EXPECT_EQ(recorded(), (std::vector<std::string>{"ZevoBookPC|show 1|/sendtopda=quillox|/silent|" + book}));
    // One template, one stylesheet and three story pages.
    EXPECT_EQ(server.requestCount(), 5u);

    engine::Book opened;
    ASSERT_EQ(opened.open(engine::testing::openDatabase(book, engine::testing::Access::Mapped), true, nullptr, 1252,
                  1252),
        engine::BOOK_OK);
    const std::string text = engine::testing::readText(opened);
    // Each search begins behind the title found before, so a title that is present but out of
    // order fails as well.
    size_t at = 0;
    for (const std::string& title : titles) {
        const size_t found = text.find(title, at);
        ASSERT_NE(found, std::string::npos) << title << " in order in " << text;
        at = found + title.size();
    }
    // The update's own log: no errors (a template without an encoding
    // declaration is warned about).
    const std::string log = readFile(install + "/error_log.txt");
    EXPECT_EQ(log.rfind("\xFF\xFE", 0), 0u);
    // "Error" in UTF-16 with the low byte first, five characters in ten bytes. The length is given
    // because the literal holds zero bytes and would otherwise end after the "E".
    EXPECT_EQ(log.find(std::string("E\0r\0r\0o\0r\0", 10)), std::string::npos) << log;

    // The reader's layout puts the first story on the first page.
    const std::string out = root / "page1.txt";
    // The single quotes keep paths with spaces whole in the shell, and the offscreen platform lets
    // the tool run without a display.
    const std::string command = std::string("QT_QPA_PLATFORM=offscreen '") + INKVALE_TOOLS_DIR +
                                "/pagedump' --pages 1-1 '" + book + "' >'" + out + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const std::string page = readFile(out);
    EXPECT_NE(page.find("page 1 "), std::string::npos) << page;
    // Only the first word is looked for, so a line break inside the headline does not matter.
    EXPECT_NE(page.find("Harbour"), std::string::npos) << page;
}

} // namespace
} // namespace feedloom
