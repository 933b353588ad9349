// The ZevoBookPC program itself: it starts with a book, a missing file or
// nothing, shows its window, closes on WM_CLOSE with exit code 0 and keeps
// the last book in its store for the next start.
#include "foundation/text/CodePage.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/GlobalStore.h"
#include "platform/Message.h"
#include "platform/system/Process.h"
#include "platform/Window.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/tests/support/BookBuilder.h"
#include "foundation/tests/support/ImageFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const std::string BIN = std::string(INKVALE_TEST_HELPER_DIR) + "/../bin";

class ReaderProgramTest : public ::testing::Test {
protected:
    static platform::HWND waitForReaderWindow()
    {
        platform::HWND h = nullptr;
        for (int i = 0; i < 800 && !h; ++i) {
            h = platform::findWindow("Inkvale Reader", "Inkvale Reader");
            if (!h)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return h;
    }
    static uint32_t exitCodeOf(platform::Process& p)
    {
        uint32_t code = 999;
        if (p.wait(30000) == platform::WAIT_OBJECT_0)
            p.exitCode(code);
        return code;
    }
    // Runs the program until its window shows, then closes it; the exit code.
    uint32_t runAndClose(const std::vector<std::string>& args)
    {
        platform::Process p = platform::startProcessOs(BIN + "/ZevoBookPC", args);
        EXPECT_TRUE(p.valid());
        platform::HWND h = waitForReaderWindow();
        EXPECT_NE(h, nullptr) << "the reader's window never showed";
        if (h)
            platform::postMessage(h, platform::WM_CLOSE, 0, 0);
        return exitCodeOf(p);
    }
    // The page number the book's annotation store keeps as its reading
    // place; -1 without one.
    static int64_t storedPage(const std::string& book)
    {
        foundation::AnnotationStore store;
        foundation::String path;
        path.assign(book.data(), uint32_t(book.size()), foundation::ansiCodePage());
        path.selectAll();
        if (store.openForReading(path))
            return -1;
        uint32_t position = 0, page = 0, length = 0;
        const bool kept = store.readingState(&position, &page, &length) != nullptr;
        store.close();
        return kept ? int64_t(page) : -1;
    }
    std::string lastBook()
    {
        foundation::GlobalStore store;
        const std::string path = root / "AppData/Inkvale Reader/KTQ_global_configuration.ktq";
        foundation::String s;
        s.assign(path.data(), uint32_t(path.size()), foundation::ansiCodePage());
        s.selectAll();
        if (store.open(s, true))
            return "<no store>";
        uint32_t n = 0;
        const uint8_t* bytes = store.lastBook(&n);
        std::string text = bytes ? std::string(reinterpret_cast<const char*>(bytes), n) : "";
        store.close();
        return text;
    }

    platformtest::TempRoot root{true};
};

TEST_F(ReaderProgramTest, ABookIsKeptAsTheLastBook)
{
    engine::testing::BookSpec spec;
    spec.text = "<html><body><h1>First page</h1><p>Some words.</p></body></html>";
    const std::string book = root / "book.prc";
    ASSERT_TRUE(engine::testing::writeFile(book, engine::testing::buildBook(spec).file));
    // A book on a fixed disk is read from its copy in "My eBooks".
    const std::string copy = root / "Documents/My eBooks/book.prc";
    EXPECT_EQ(runAndClose({book}), 0u);
    EXPECT_EQ(lastBook(), copy);
    // Started again without a file, it reopens that book and keeps it.
    EXPECT_EQ(runAndClose({}), 0u);
    EXPECT_EQ(lastBook(), copy);
}

// A name that the ANSI page cannot spell, with a blank in it, arrives whole
// as one argument, is imported under its own name and opens; its store lies
// beside it and the next start reopens it.
TEST_F(ReaderProgramTest, ABookNamedBeyondTheAnsiPageOpens)
{
    engine::testing::BookSpec spec;
    spec.text = "<html><body><p>Some words.</p></body></html>";
    const std::string name = "\u043c\u043e\u044f \u043a\u043d\u0438\u0433\u0430";
    std::filesystem::create_directories(root / "outside");
    ASSERT_TRUE(engine::testing::writeFile(root / ("outside/" + name + ".prc"), engine::testing::buildBook(spec).file));
    const std::string copy = root / ("Documents/My eBooks/" + name + ".prc");
    EXPECT_EQ(runAndClose({root / ("outside/" + name + ".prc")}), 0u);
    EXPECT_EQ(lastBook(), copy);
    EXPECT_TRUE(std::filesystem::exists(root / ("Documents/My eBooks/" + name + ".ktq")));
    EXPECT_EQ(runAndClose({}), 0u);
    EXPECT_EQ(lastBook(), copy);
}

TEST_F(ReaderProgramTest, TheSampleBookOpens)
{
    const std::string sample = BIN + "/SampleBook.prc";
    EXPECT_EQ(runAndClose({sample}), 0u);
    EXPECT_EQ(lastBook(), root / "Documents/My eBooks/SampleBook.prc");
}

TEST_F(ReaderProgramTest, APictureFileOpensAndIsKeptAsTheLastBook)
{
    const std::string picture = root / "picture.bmp";
    const foundationtest::Bytes bmp =
        foundationtest::bmpFile(4, 2, 8, 0, 1, {{0, 0, 255, 0}, {255, 0, 0, 0}}, foundationtest::Bytes(8, 1));
    ASSERT_TRUE(engine::testing::writeFile(picture, bmp));
    EXPECT_EQ(runAndClose({picture}), 0u);
    EXPECT_EQ(lastBook(), picture);
}

TEST_F(ReaderProgramTest, AFileThatDoesNotOpenIsAnsweredWithoutACrash)
{
    EXPECT_EQ(runAndClose({root / "missing.prc"}), 0u);
    EXPECT_EQ(lastBook(), "");
}

// A logout (SIGTERM) or a closed terminal (SIGHUP) ends the reader through
// its normal close: it exits with 0 and the next start opens the book at
// the page it was left on.
TEST_F(ReaderProgramTest, TerminationSignalsCloseTheReaderAndKeepThePlace)
{
    engine::testing::BookSpec spec;
    spec.text = "<html><body>";
    for (int i = 1; i <= 2500; ++i)
        spec.text += "<p>Paragraph " + std::to_string(i) + " of a long book.</p>";
    spec.text += "</body></html>";
    const std::string book = root / "Documents/My eBooks/long.prc";
    std::filesystem::create_directories(root / "Documents/My eBooks");
    ASSERT_TRUE(engine::testing::writeFile(book, engine::testing::buildBook(spec).file));
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        platform::Process p = platform::startProcessOs(BIN + "/ZevoBookPC", {book});
        platform::HWND h = waitForReaderWindow();
        ASSERT_NE(h, nullptr);
        // From the first page, or from where the last run was left.
        platform::sendMessage(h, platform::WM_KEYDOWN, platform::VK_HOME, 0);
        for (int i = 1; i < 54; ++i)
            platform::sendMessage(h, platform::WM_KEYDOWN, platform::VK_NEXT, 0);
        ASSERT_EQ(::kill(p.pid(), signal), 0);
        EXPECT_EQ(exitCodeOf(p), 0u);
        EXPECT_EQ(storedPage(book), 54);
        // Started again without a book: the last one, at its place, which a
        // plain close keeps.
        EXPECT_EQ(runAndClose({}), 0u);
        EXPECT_EQ(storedPage(book), 54);
    }
}

// A logout with a dialog open: the dialog's loop ends first and the reader
// closes as usual, with exit code 0 and its place kept. A link of the book
// opens each dialog (Tab takes the page's first link, Enter follows it);
// the signal comes behind it. (Message boxes and the file dialog run no
// loop without a display; their wait ends on the same quit.)
TEST_F(ReaderProgramTest, ATerminationSignalDuringAModalLoopClosesNormally)
{
    const struct {
        const char* name;
        const char* script;
    } kinds[] = {
        {"search dialog", "document.search()"},
        {"go to page dialog", "document.goto_page()"},
        {"bookmark dialog", "bookmarks.add()"},
    };
    std::filesystem::create_directories(root / "Documents/My eBooks");
    int n = 0;
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        engine::testing::BookSpec spec;
        spec.text = "<html><body>";
        for (int i = 1; i <= 400; ++i)
            spec.text += std::string("<p><a onclick=\"") + kind.script + "\">Open</a> Paragraph " +
                         std::to_string(i) + " of a long book.</p>";
        spec.text += "</body></html>";
        const std::string book = root / ("Documents/My eBooks/modal" + std::to_string(++n) + ".prc");
        ASSERT_TRUE(engine::testing::writeFile(book, engine::testing::buildBook(spec).file));
        platform::Process p = platform::startProcessOs(BIN + "/ZevoBookPC", {book});
        platform::HWND h = waitForReaderWindow();
        ASSERT_NE(h, nullptr);
        for (int i = 1; i < 4; ++i)
            platform::sendMessage(h, platform::WM_KEYDOWN, platform::VK_NEXT, 0);
        platform::sendMessage(h, platform::WM_KEYDOWN, platform::VK_TAB, 0);
        // Posted: its handler runs the loop and answers only when it ends.
        ASSERT_TRUE(platform::postMessage(h, platform::WM_KEYDOWN, platform::VK_RETURN, 0));
        ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
        EXPECT_EQ(exitCodeOf(p), 0u);
        EXPECT_EQ(storedPage(book), 4);
        EXPECT_EQ(lastBook(), book);
        EXPECT_EQ(platform::findWindow("Inkvale Reader", "Inkvale Reader"), nullptr);
    }
}

// The exit status of a spawned program; -1 when it ran on for 30 seconds
// (it is ended then) or did not exit.
int exitStatusOf(pid_t pid)
{
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1200 && ended == 0; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Without a display, and without the offscreen platform asked for, the
// reader says so and ends instead of running where nobody sees it.
TEST_F(ReaderProgramTest, WithoutADisplayTheReaderSaysSoAndEnds)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) != 0 && v.rfind("WAYLAND_DISPLAY=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string errors = root / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = BIN + "/ZevoBookPC";
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // A reader that runs on unseen is ended after a long while.
    const int status = exitStatusOf(pid);
    ASSERT_NE(status, -1) << "the reader ran on without a display";
    EXPECT_EQ(status, 1);
    std::ifstream in(errors);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("no display"), std::string::npos) << said;
    EXPECT_EQ(platform::findWindow("Inkvale Reader", "Inkvale Reader"), nullptr);
}

// Runs the program with its output and errors in files; its exit status,
// -1 when it ran on and was ended.
int runToEnd(const std::vector<std::string>& args, const std::string& out, const std::string& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = BIN + "/ZevoBookPC";
    std::vector<std::string> words = args;
    std::vector<char*> argv{program.data()};
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -2;
    return exitStatusOf(pid);
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "--help" and "-h" print the usage and end without a window.
TEST_F(ReaderProgramTest, HelpPrintsTheUsageAndOpensNoWindow)
{
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(runToEnd({option}, root / "out.txt", root / "err.txt"), 0);
        EXPECT_EQ(fileText(root / "out.txt").rfind("Usage: ZevoBookPC", 0), 0u) << fileText(root / "out.txt");
        EXPECT_EQ(fileText(root / "err.txt"), "");
        EXPECT_EQ(platform::findWindow("Inkvale Reader", "Inkvale Reader"), nullptr);
        EXPECT_FALSE(std::filesystem::exists(root / "AppData/Inkvale Reader/KTQ_global_configuration.ktq"));
    }
}

// The first start of a user finds the sample book in "My eBooks"; a later
// start leaves that folder as the user left it.
TEST_F(ReaderProgramTest, TheFirstStartFindsTheSampleBookInMyEBooks)
{
    const std::string sample = root / "Documents/My eBooks/SampleBook.prc";
    EXPECT_EQ(runAndClose({}), 0u);
    ASSERT_TRUE(std::filesystem::exists(sample));
    EXPECT_EQ(fileText(sample), fileText(BIN + "/SampleBook.prc"));
    std::filesystem::remove(sample);
    EXPECT_EQ(runAndClose({}), 0u);
    EXPECT_FALSE(std::filesystem::exists(sample)) << "only the first start places it";
}

// Two books on the command line: the first opens, the second is named on
// the error output as not opened.
TEST_F(ReaderProgramTest, OfTwoBooksTheFirstOpensAndTheSecondIsNamed)
{
    engine::testing::BookSpec spec;
    spec.text = "<html><body><p>Some words.</p></body></html>";
    std::filesystem::create_directories(root / "Documents/My eBooks");
    const std::string first = root / "Documents/My eBooks/first.prc", second = root / "Documents/My eBooks/second.prc";
    ASSERT_TRUE(engine::testing::writeFile(first, engine::testing::buildBook(spec).file));
    ASSERT_TRUE(engine::testing::writeFile(second, engine::testing::buildBook(spec).file));
    std::thread closer([] {
        platform::HWND h = waitForReaderWindow();
        if (h)
            platform::postMessage(h, platform::WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(runToEnd({first, second}, root / "out.txt", root / "err.txt"), 0);
    closer.join();
    EXPECT_EQ(lastBook(), first);
    EXPECT_NE(fileText(root / "err.txt").find("not opened:\n  " + second), std::string::npos)
        << fileText(root / "err.txt");
}

// Two readers: the class and title of the main window find the one running.
class TwoReaders : public ReaderProgramTest {
protected:
    platform::HWND waitForWindow()
    {
        for (int i = 0; i < 800; ++i) {
            platform::HWND h = platform::findWindow("Inkvale Reader", "Inkvale Reader");
            if (h)
                return h;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return nullptr;
    }
    uint32_t exitOf(platform::Process& p)
    {
        uint32_t code = 999;
        if (p.wait(30000) == platform::WAIT_OBJECT_0)
            p.exitCode(code);
        return code;
    }
};

TEST_F(TwoReaders, ASecondStartWithABookReplacesTheFirst)
{
    platform::Process first = platform::startProcessOs(BIN + "/ZevoBookPC", {});
    platform::HWND firstWindow = waitForWindow();
    ASSERT_NE(firstWindow, nullptr);
    engine::testing::BookSpec spec;
    spec.text = "<html><body><p>Second.</p></body></html>";
    const std::string book = root / "Documents/My eBooks/second.prc";
    std::filesystem::create_directories(root / "Documents/My eBooks");
    ASSERT_TRUE(engine::testing::writeFile(book, engine::testing::buildBook(spec).file));
    platform::Process second = platform::startProcessOs(BIN + "/ZevoBookPC", {book});
    EXPECT_EQ(exitOf(first), 0u);
    // The first has ended: the window found now is the second's.
    platform::HWND secondWindow = waitForWindow();
    ASSERT_NE(secondWindow, nullptr);
    platform::postMessage(secondWindow, platform::WM_CLOSE, 0, 0);
    EXPECT_EQ(exitOf(second), 0u);
    EXPECT_EQ(lastBook(), book);
}

TEST_F(TwoReaders, WithoutABookTheRunningOneStaysAndUninstallClosesIt)
{
    platform::Process first = platform::startProcessOs(BIN + "/ZevoBookPC", {});
    platform::HWND window = waitForWindow();
    ASSERT_NE(window, nullptr);
    platform::Process second = platform::startProcessOs(BIN + "/ZevoBookPC", {"Install"});
    EXPECT_EQ(exitOf(second), 0u);
    EXPECT_EQ(first.wait(0), platform::WAIT_TIMEOUT) << "the first reader ended";
    EXPECT_EQ(platform::findWindow("Inkvale Reader", "Inkvale Reader"), window);
    platform::Process uninstall = platform::startProcessOs(BIN + "/ZevoBookPC", {"uninstall"});
    EXPECT_EQ(exitOf(uninstall), 0u);
    EXPECT_EQ(exitOf(first), 0u);
}

TEST_F(TwoReaders, UninstallWithNoneRunningEnds)
{
    platform::Process p = platform::startProcessOs(BIN + "/ZevoBookPC", {"UNINSTALL"});
    EXPECT_EQ(exitOf(p), 0u);
    EXPECT_EQ(platform::findWindow("Inkvale Reader", "Inkvale Reader"), nullptr);
}

} // namespace
