// The error log: the bytes each kind of line writes (a table of UTF-16
// texts), the context slots and their reuse, the size cap and reset, a
// second process on the same file, and many threads logging at once.
#include "feedloom/core/ErrorLog.h"
#include "feedloom/core/ProgramProfile.h"

#include "foundation/files/File.h"
#include "foundation/text/String.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <thread>

namespace feedloom {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file's text after its byte-order mark; "?" marks a file without one.
std::u16string logText(const std::string& path)
{
    const std::string b = readFile(path);
    if (b.size() < 2 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xFE)
        return u"?";
    std::u16string t;
    for (size_t i = 2; i + 1 < b.size(); i += 2)
        t.push_back(char16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8)));
    return t;
}

std::string narrow(const std::u16string& s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

class ErrorLogTest : public ::testing::Test {
public:
    void SetUp() override
    {
        installProgramProfile();
        path = root / "error_log.txt";
        log = std::make_unique<ErrorLog>(path.c_str(), true, ERROR_LOG_SIZE_CAP);
        ASSERT_TRUE(log->isEnabled());
    }
    void TearDown() override
    {
        log.reset();
        removeProgramProfile();
    }
    int32_t url(const char16_t* text) { return registerErrorContextW(text, 2, 65002, CONTEXT_URL); }
    int32_t file(const char16_t* text) { return registerErrorContextW(text, 2, 65002, CONTEXT_FILE); }

    platformtest::TempRoot root;
    std::string path;
    std::unique_ptr<ErrorLog> log;
};

struct LineCase {
    const char* name;
    std::function<void(ErrorLogTest&)> record;
    std::u16string expected;
};

TEST_F(ErrorLogTest, WritesTheseLines)
{
    using S = foundation::ErrorState;
    const std::u16string CRLF = u"\r\n";
    const LineCase cases[] = {
        {"error of a non-quiet object", [](ErrorLogTest&) { S s; s.setError(12); },
         u"Error(core): Failed memory allocation in class Storage.\r\n"},
        {"quiet object", [](ErrorLogTest&) { S s; s.setQuiet(); s.setError(12); s.setWarning(8, 3, -1); }, u""},
        {"internet error with an address",
         [](ErrorLogTest& t) { S s; s.setError(104, t.url(u"http://news.example/feed"), -1); },
         u"Error(internet): Insufficient disk space for storing temporary files.\r\n     URL: http://news.example/feed\r\n"},
        {"address with user name and password",
         [](ErrorLogTest& t) { S s; s.setError(108, t.url(u"https://ann:secret@news.example:81/a@b"), -1); },
         u"Error(internet): Server needs username/password.\r\n     URL: https://news.example:81/a@b\r\n"},
        {"internet error without context", [](ErrorLogTest&) { S s; s.setError(111, 5, -1); },
         u"Error(internet): Timeout.\r\n"},
        {"parser error with a line", [](ErrorLogTest&) { S s; s.setError(25, 7, -1); },
         u"Error(parsing): The string to parse has errors. Parsing aborted.\r\n     line: 0000007\r\n"},
        {"parser error with line and file",
         [](ErrorLogTest& t) { S s; s.setError(18, 12345678, t.file(u"a.xml")); },
         u"Error(parsing): Invalid or missing XML tag name.\r\n     line: 2345678 in file: a.xml\r\n"},
        {"runaway template output names the subscription's template",
         [](ErrorLogTest& t) { S s; s.setError(71, 4, t.file(u"News/news.gazzel")); },
         u"Error(extraction): The update of this subscription made more output than one update may hold (32 MB); "
         u"the rest was not extracted.\r\n     line: 0000004 in file: News/news.gazzel\r\n"},
        {"parser error with a file only", [](ErrorLogTest& t) { S s; s.setError(170, -1, t.file(u"b.xml")); },
         u"Error(prcgen): nested entries (<idx:entry> in <idx:entry>) and short entries (<idx:short>) are incompatible.\r\n in file: b.xml\r\n"},
        {"file error", [](ErrorLogTest& t) { S s; s.setError(6, t.file(u"C:\\data\\x.gazzel"), -1); },
         u"Error(core): Could not access file.\r\n      in file: C:\\data\\x.gazzel\r\n"},
        {"file error of the publisher", [](ErrorLogTest& t) { S s; s.setError(166, t.file(u"p.html"), -1); },
         u"Error(prcgen): could not open file:\r\n      in file: p.html\r\n"},
        {"other error ignores its numbers", [](ErrorLogTest& t) { S s; s.setError(53, t.file(u"z"), 4); },
         u"Error(core): Wait for synchronisation objects failed.\r\n"},
        {"unregistered context", [](ErrorLogTest&) { S s; s.setError(6, 399, -1); },
         u"Error(core): Could not access file.\r\n"},
        {"data file not written", [](ErrorLogTest&) { S s; s.setError(73); },
         u"Error(extraction): Failed writing data to output XML file.\r\n"},
        {"number without text", [](ErrorLogTest&) { S s; s.setError(11); }, u"\r\n"},
        {"never written", [](ErrorLogTest&) { S s; s.setError(80); s.setWarning(2); s.setWarning(22); }, u""},
        {"outside the catalogue", [](ErrorLogTest&) { S s; s.setError(200); s.setError(-1); s.setWarning(83); }, u""},
        {"warning without context", [](ErrorLogTest&) { S s; s.setWarning(10); },
         u"Warning(parsing): No text encoding found.\r\n"},
        {"encoding warning with a file", [](ErrorLogTest& t) { S s; s.setWarning(11, t.file(u"t.xsl"), -1); },
         u"Warning(parsing): Found an unsupported text encoding.        in file: t.xsl\r\n"},
        {"failed request with its reason", [](ErrorLogTest&) { S s; s.setWarning(35, -1, 111); },
         u"Warning(extraction): Failed HTTP request. Timeout.\r\n"},
        {"failed request with an address", [](ErrorLogTest& t) { S s; s.setWarning(35, t.url(u"http://a/"), -1); },
         u"Warning(extraction): Failed HTTP request.       URL: http://a/\r\n"},
        {"failed request with its reason and address",
         [](ErrorLogTest& t) { S s; s.setWarning(35, t.url(u"http://a/gone"), 107); },
         u"Warning(extraction): Failed HTTP request. File not found on server.       URL: http://a/gone\r\n"},
        {"line warning", [](ErrorLogTest& t) { S s; s.setWarning(8, 3, t.file(u"f.xml")); },
         u"Warning(parsing): Unclosed XML node(s) above.       line: 0000003 in file: f.xml\r\n"},
        {"publisher warning", [](ErrorLogTest& t) { S s; s.setWarning(60, t.file(u"pic.gif"), -1); },
         u"Warning(prcgen): Image has been resized :      pic.gif\r\n"},
        {"allocation in kilobytes", [](ErrorLogTest&) { S s; s.setWarning(5, 2048, -1); },
         u"Warning(Storage): Storage trying to allocate 0000002KB  \r\n"},
        {"allocation in bytes with a percentage", [](ErrorLogTest&) { S s; s.setWarning(5, 100, 45); },
         u"Warning(Storage): Storage trying to allocate 0000100 bytes   %%045\r\n"},
        {"allocation in megabytes", [](ErrorLogTest&) { S s; s.setWarning(5, 3 * 1048576 + 5, -1); },
         u"Warning(Storage): Storage trying to allocate 0000003MB  \r\n"},
        {"information with a ratio", [](ErrorLogTest& t) { t.log->logInfo(18, 12, 5); },
         u"Info(prcgen): Final stats - text compressed to (in %% of original size):  012.05%%\r\n"},
        {"information with sizes", [](ErrorLogTest& t) { t.log->logInfo(26, 1234, 5); },
         u"Info(prcgen): Final stats - TEXT:      000001234 bytes 000000005 records \r\n"},
        {"information with a quoted context",
         [](ErrorLogTest& t) { t.log->logInfo(19, t.log->registerContextW(u"ID-7", 2, 65002, 1), -1); },
         u"Info(prcgen): The document identifier is: \"ID-7\"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log->reset();
        c.record(*this);
        EXPECT_EQ(narrow(logText(path)), narrow(c.expected));
    }
}

TEST_F(ErrorLogTest, RecordedCodesStayWhenNothingIsWritten)
{
    foundation::ErrorState s;
    s.setError(80);
    s.setWarning(22);
    EXPECT_EQ(s.errorCode, 80);
    EXPECT_EQ(s.warningCode, 22);
    EXPECT_EQ(logText(path), u"");
}

TEST_F(ErrorLogTest, ContextSlots)
{
    std::u16string longText(200, u'x');
    longText[148] = u'y';
    const int32_t id = log->registerContextW(longText.c_str(), 2, 65002, CONTEXT_FILE);
    ASSERT_EQ(id, 0);
    EXPECT_EQ(std::u16string(log->contextText(id)), longText.substr(0, 149));

    // The same name again takes a slot of its own.
    EXPECT_EQ(log->registerContextW(u"a", 2, 65002, CONTEXT_FILE), 1);
    EXPECT_EQ(log->registerContextW(u"a", 2, 65002, CONTEXT_FILE), 2);
    for (int32_t i = 3; i < ErrorLog::CONTEXT_SLOTS; ++i)
        ASSERT_EQ(log->registerContextW(u"f", 2, 65002, i % 7 == 0 ? CONTEXT_URL : CONTEXT_FILE), i);
    // Full: the first address goes first, then the first file names.
    EXPECT_EQ(log->registerContextW(u"new", 2, 65002, CONTEXT_FILE), 7);
    EXPECT_EQ(std::u16string(log->contextText(7)), u"new");
    EXPECT_EQ(log->registerContextW(u"next", 2, 65002, CONTEXT_FILE), 14);
    log->reset();
    EXPECT_EQ(log->contextText(14), nullptr);
    for (int32_t i = 0; i < ErrorLog::CONTEXT_SLOTS; ++i)
        ASSERT_EQ(log->registerContextW(u"k", 2, 65002, CONTEXT_FILE), i);
    EXPECT_EQ(log->registerContextW(u"file again", 2, 65002, CONTEXT_URL), 0);
    for (int32_t i = 0; i < ErrorLog::CONTEXT_SLOTS; ++i)
        log->registerContextW(u"k", 2, 65002, 3);
    EXPECT_EQ(log->registerContextW(u"no room", 2, 65002, CONTEXT_FILE), -1);
}

TEST_F(ErrorLogTest, NarrowContextsAreConverted)
{
    struct Case {
        const char* name;
        std::string text;
        int32_t kind, codePage;
        std::u16string expected; // empty: refused
    };
    const Case cases[] = {
        {"single-byte ANSI", "caf\xE9.xml", 1, -1, u"caf\u00E9.xml"},
        {"named page", "caf\xE9", 1, 1252, u"caf\u00E9"},
        {"multi-byte page", "\x82\xA0", 3, 932, u"\u3042"},
        {"longer than the first buffer", std::string(400, 'n'), 1, 1252, std::u16string(149, u'n')},
        {"UTF-16 kind", "x", 2, 65002, u""},
        {"multi-byte without page", "x", 3, -1, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = log->registerContext(c.text.c_str(), c.kind, c.codePage, CONTEXT_FILE);
        if (c.expected.empty()) {
            EXPECT_EQ(id, -1);
            continue;
        }
        ASSERT_GE(id, 0);
        EXPECT_EQ(std::u16string(log->contextText(id)), c.expected);
    }
    EXPECT_EQ(log->registerContext(nullptr, 1, 1252, CONTEXT_FILE), -1);
}

TEST_F(ErrorLogTest, AFileAtTheCapIsCutBackToItsMark)
{
    const int32_t id = file(std::u16string(149, u'p').c_str());
    foundation::ErrorState s;
    const std::u16string line = u"Error(core): Could not access file.\r\n      in file: " + std::u16string(149, u'p') + u"\r\n";
    size_t size = 2;
    while (size < ERROR_LOG_SIZE_CAP) {
        s.setError(6, id, -1);
        size += line.size() * 2;
    }
    EXPECT_EQ(readFile(path).size(), size);
    s.setError(12);
    EXPECT_EQ(logText(path), u"Error(core): Failed memory allocation in class Storage.\r\n");
}

TEST_F(ErrorLogTest, ResetEmptiesTheFileAndForgetsContexts)
{
    const int32_t id = url(u"http://a/");
    foundation::ErrorState s;
    s.setError(104, id, -1);
    log->reset();
    EXPECT_EQ(logText(path), u"");
    s.setError(104, id, -1);
    EXPECT_EQ(logText(path), u"Error(internet): Insufficient disk space for storing temporary files.\r\n");
}

TEST_F(ErrorLogTest, LoadingAMissingFileNamesItInTheLog)
{
    foundation::String name = foundation::String::fromCString((root / "missing.gazzel").c_str());
    EXPECT_EQ(name.kind(), foundation::KIND_SINGLE_BYTE);
    foundation::String text;
    EXPECT_FALSE(text.loadFile(name));
    EXPECT_EQ(text.errorCode, 6);
    ASSERT_GE(text.contextId(), 0);
    EXPECT_EQ(narrow(logText(path)),
              "Error(core): Could not access file.\r\n      in file: " + (root / "missing.gazzel") + "\r\n");
}

TEST_F(ErrorLogTest, ATextReadFromAnOpenFileNamesItsAddress)
{
    foundation::File closed;
    foundation::String page;
    EXPECT_FALSE(page.loadFromFile(closed, foundation::String::fromCString("http://user:pw@site.example/p")));
    EXPECT_EQ(page.errorCode, 6);
    EXPECT_EQ(narrow(logText(path)), "Error(core): Could not access file.\r\n      in file: http://site.example/p\r\n");
}

TEST_F(ErrorLogTest, ASecondProcessRunsWithItsLogDisabled)
{
    foundation::ErrorState s;
    s.setError(6);
    const std::u16string before = logText(path);
    const std::string command = std::string(INKVALE_TEST_HELPER_DIR) + "/feedloomcore_secondlog '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char answer[64] = {};
    const size_t got = fread(answer, 1, sizeof answer - 1, p);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(std::string(answer, got), "enabled=0\n");
    EXPECT_EQ(logText(path), before);
    s.setError(12);
    EXPECT_EQ(logText(path), before + u"Error(core): Failed memory allocation in class Storage.\r\n");
}

TEST_F(ErrorLogTest, ThreadsLoggingAtOnceWriteWholeLines)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            foundation::ErrorState s;
            for (int i = 0; i < 300; ++i)
                s.setWarning(8, t * 1000 + i, -1);
        });
    for (auto& t : threads)
        t.join();
    const std::string text = narrow(logText(path));
    const std::regex line("Warning\\(parsing\\): Unclosed XML node\\(s\\) above\\.       line: 000[0-7][0-9]{3}\r\n");
    size_t lines = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << text.substr(at);
        ASSERT_TRUE(std::regex_match(text.substr(at, end + 2 - at), line)) << text.substr(at, end + 2 - at);
        at = end + 2;
        ++lines;
    }
    // A message whose lock is not had within 100 ms is dropped, so not
    // every line need be there, but none is torn.
    EXPECT_GT(lines, 0u);
    EXPECT_LE(lines, 2400u);
}

TEST(ErrorLogWithout, ADisabledLogWritesAndRegistersNothing)
{
    platformtest::TempRoot root;
    installProgramProfile();
    {
        ErrorLog log((root / "no-such-folder/error_log.txt").c_str(), true, ERROR_LOG_SIZE_CAP);
        EXPECT_FALSE(log.isEnabled());
        EXPECT_FALSE(log.lock());
        EXPECT_EQ(ErrorLog::instance(), &log);
        EXPECT_EQ(registerErrorContextW(u"x", 2, 65002, 1), -1);
        foundation::ErrorState s;
        s.setError(12);
        EXPECT_EQ(s.errorCode, 12);
    }
    EXPECT_EQ(ErrorLog::instance(), nullptr);
    EXPECT_EQ(registerErrorContext("x", 1, 1252, 1), -1);
    flushErrorLog();
    removeProgramProfile();
}

TEST(ErrorLogWithout, TheTestHookForgetsTheLog)
{
    platformtest::TempRoot root;
    auto log = std::make_unique<ErrorLog>((root / "e.txt").c_str(), true, ERROR_LOG_SIZE_CAP);
    EXPECT_EQ(ErrorLog::instance(), log.get());
    testing::forgetErrorLog();
    EXPECT_EQ(ErrorLog::instance(), nullptr);
}

TEST(ErrorLogWithout, TheReaderProfileOnlyRecords)
{
    platformtest::TempRoot root;
    const std::string path = root / "e.txt";
    auto log = std::make_unique<ErrorLog>(path.c_str(), true, ERROR_LOG_SIZE_CAP);
    removeProgramProfile();
    foundation::ErrorState s;
    s.setError(12);
    EXPECT_EQ(s.errorCode, 12);
    EXPECT_EQ(logText(path), u"");
    EXPECT_EQ(foundation::String::fromCString("abc").kind(), foundation::KIND_MULTI_BYTE);
}

} // namespace
} // namespace feedloom
