// The ZevoBookPC program itself: it starts with a book, a missing file or
// nothing, shows its window, closes on WM_CLOSE with exit code 0 and keeps
// the last book in its store for the next start.
#include "foundation/CodePage.h"
#include "foundation/stores/GlobalStore.h"
#include "platform/Message.h"
#include "platform/Process.h"
#include "platform/Window.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/tests/support/BookBuilder.h"
#include "foundation/tests/support/ImageFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

const std::string BIN = std::string(INKVALE_TEST_HELPER_DIR) + "/../bin";

class ReaderProgramTest : public ::testing::Test {
protected:
    // Runs the program until its window shows, then closes it; the exit code.
    uint32_t runAndClose(const std::vector<std::string>& args)
    {
        platform::Process p = platform::startProcessOs(BIN + "/ZevoBookPC", args);
        EXPECT_TRUE(p.valid());
        platform::HWND h = nullptr;
        for (int i = 0; i < 800 && !h; ++i) {
            h = platform::findWindow("Inkvale Reader", "Inkvale Reader");
            if (!h)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_NE(h, nullptr) << "the reader's window never showed";
        if (h)
            platform::postMessage(h, platform::WM_CLOSE, 0, 0);
        uint32_t code = 999;
        if (p.wait(30000) != platform::WAIT_OBJECT_0)
            return code;
        p.exitCode(code);
        return code;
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
