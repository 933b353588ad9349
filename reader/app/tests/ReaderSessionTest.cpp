// The session's start-up wiring, its window list and what closing saves;
// the program folder check and the default window place.
#include "reader/app/support/ProgramFolder.h"
#include "reader/app/window/ReaderApplication.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/text/CodePage.h"
#include "foundation/stores/GlobalStore.h"
#include "platform/DialogTesting.h"
#include "platform/system/Paths.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Font.h"
#include "platform/tests/support/TempRoot.h"

#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using foundation::String;

namespace {

using readertest::ansi;
using readertest::text;

TEST(ReaderSession, WindowsAreListedFromInitToClose)
{
    platformtest::TempRoot root{true};
    {
        reader::ReaderSession session;
        ASSERT_FALSE(session.openIn(ansi(root.path() + "/")));
        ASSERT_NE(session.mainWindow, nullptr);
        ASSERT_FALSE(session.createLibrary(nullptr));
        EXPECT_EQ(session.windows.size(), 1u);
        reader::ReaderWindow* main = session.mainWindow;
        ASSERT_NE(main->preferences, nullptr);
        EXPECT_EQ(main->controller->preferences, main->preferences);
        EXPECT_EQ(main->controller->barsShown, 1);

        auto* second = new reader::ReaderWindow(&session);
        ASSERT_FALSE(second->init());
        ASSERT_FALSE(second->createView(nullptr));
        EXPECT_EQ(session.windows.size(), 2u);
        second->preferences->lastBook = ansi("/books/second.prc");
        delete second;
        EXPECT_EQ(session.windows.size(), 1u);
        EXPECT_EQ(session.mainWindow, main);

        main->preferences->lastBook = ansi("/books/main.prc");
        delete main;
        EXPECT_EQ(session.mainWindow, nullptr);
        EXPECT_TRUE(session.windows.empty());
    }
    // The main window closed last, so its preferences are the ones kept.
    reader::ReaderSession again;
    ASSERT_FALSE(again.openIn(ansi(root.path() + "/")));
    ASSERT_FALSE(again.createLibrary(nullptr));
    EXPECT_EQ(text(again.mainWindow->preferences->lastBook), "/books/main.prc");
}

TEST(ReaderSession, ABookThatDoesNotOpenIsAnsweredWithTheLibrarysMessage)
{
    platformtest::TempRoot root{true};
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{});
    {
        reader::ReaderSession session;
        // The program folder of the build holds the interface texts.
        ASSERT_FALSE(session.openIn(ansi(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/")));
        ASSERT_FALSE(session.createLibrary(nullptr));
        reader::ReaderView* view = session.mainWindow->view;
        EXPECT_FALSE(view->navigate(foundation::ByteString::fromCString((root / "missing.prc").c_str())));
        EXPECT_EQ(view->currentDocument(), nullptr);
        const auto seen = platform::testing::recordedDialogs();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "This file could not be found:\n" + root / "missing.prc");
        EXPECT_EQ(seen[0].type & 0xF0, platform::MB_ICONERROR);

        // The last book that no longer opens is passed over in silence.
        session.mainWindow->preferences->lastBook = ansi(root / "gone.prc");
        EXPECT_FALSE(view->openLastDocument());
        EXPECT_EQ(platform::testing::recordedDialogs().size(), 1u);
    }
    platform::testing::removeResponder();
}

// A file that does not open is named in the message with the reason, so the
// user is not left before an empty window without a word.
TEST(ReaderSession, AFailedOpenNamesTheFileAndTheReason)
{
    platformtest::TempRoot root{true};
    struct Case {
        const char* name;
        std::string bytes;
        const char* said; // the text before the path; null: no message
    };
    // A 2 x 1 BMP of 24 bits per pixel, which the reader does not draw.
    std::string bmp24("BM\x3e\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0", 30);
    bmp24 += std::string(24, '\0') + std::string("\xff\0\0\0\xff\0\0\0", 8);
    // A book whose own header lost its mark.
    engine::testing::BookSpec spec;
    spec.text = "<html><body><p>Words.</p></body></html>";
    const engine::testing::Bytes built = engine::testing::buildBook(spec).file;
    std::string damaged(built.begin(), built.end());
    const size_t recordZero = size_t(uint8_t(damaged[80])) << 8 | uint8_t(damaged[81]);
    damaged[recordZero + 16] = 'X';
    const Case cases[] = {
        {"damaged.prc", damaged, "The book could not be opened: it is not a book of this reader, or it is damaged."},
        {"words.prc", std::string(100, 'x'), "The file could not be opened: it is not a book, or it is damaged."},
        {"picture.png", "\x89PNG\r\n\x1a\n", "The picture could not be shown: it is damaged, or of a kind the reader does not draw."},
        {"deep.bmp", bmp24, "The picture could not be shown: it is damaged, or of a kind the reader does not draw."},
        {"notes.odt", "PK", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(root / c.name, std::ios::binary) << c.bytes;
        platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{});
        {
            reader::ReaderSession session;
            ASSERT_FALSE(session.openIn(ansi(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/")));
            ASSERT_FALSE(session.createLibrary(nullptr));
            reader::ReaderView* view = session.mainWindow->view;
            EXPECT_FALSE(view->navigate(foundation::ByteString::fromCString((root / c.name).c_str())));
            const auto seen = platform::testing::recordedDialogs();
            if (c.said) {
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_EQ(seen[0].text, std::string(c.said) + "\n" + root / c.name);
            } else {
                EXPECT_TRUE(seen.empty());
            }
        }
        platform::testing::removeResponder();
    }
}

TEST(ProgramFolder, BothResourceFilesMustBeThere)
{
    platformtest::TempRoot root{true};
    platform::testing::installResponder(std::vector<platform::testing::ScriptedAnswer>{});
    const std::string folder = root.path() + "/program";
    std::filesystem::create_directories(folder);
    platform::testing::setProgramFolder(folder);
    std::ofstream(folder + "/InkvaleCommonRez.prc") << "x";
    String found;
    reader::findProgramFolder(found);
    EXPECT_EQ(text(found), "*/:");
    ASSERT_EQ(platform::testing::recordedDialogs().size(), 1u);
    EXPECT_EQ(platform::testing::recordedDialogs()[0].text, "Error : InkvaleCommonRez.prc file is not found");

    std::ofstream(folder + "/InkvaleCommonImages.prc") << "x";
    reader::findProgramFolder(found);
    EXPECT_EQ(text(found), folder + "/");
    EXPECT_EQ(platform::testing::recordedDialogs().size(), 1u);
    platform::testing::setProgramFolder(std::nullopt);
    platform::testing::removeResponder();
}

TEST(ProgramFolder, DefaultWindowRectangle)
{
    platform::testing::setScreenSize(1024, 768);
    const foundation::Rect r = reader::defaultWindowRect();
    platform::testing::setScreenSize(0, 0);
    EXPECT_EQ(r.x, 246);
    EXPECT_EQ(r.y, 7);
    EXPECT_EQ(r.width, 532);
    EXPECT_EQ(r.height, 729);
}

} // namespace

namespace {

TEST(ReaderCommandLine, ALeadingQuoteTakesTheLastCharacterWithIt)
{
    const std::pair<const char*, const char*> cases[] = {
        {"\"/books/my book.prc\"", "/books/my book.prc"},
        {"\"/books/a.prc", "/books/a.pr"}, // no closing quote: the last character goes all the same
        {"/books/b.prc\"", "/books/b.prc\""},
        {"\"", ""},
        {"", ""},
    };
    for (const auto& [line, want] : cases)
        EXPECT_EQ(readertest::text(reader::programCommandLine(line)), want) << line;
}

} // namespace

namespace {

// Font smoothing is switched on for the run and given back at the end,
// also after a start that failed (here the window class may already be
// taken by another test of this process) and when the application goes
// without a shutdown of its own.
TEST(ReaderApplicationStart, FontSmoothingIsGivenBackOnEveryWayOut)
{
    platformtest::TempRoot root{true};
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "smoothing on before" : "smoothing off before");
        platform::setFontSmoothing(before);
        {
            reader::ReaderApplication app;
            (void)app.initialize(); // either answer: the setting is taken
            EXPECT_TRUE(platform::fontSmoothing());
            app.shutdown();
            EXPECT_EQ(platform::fontSmoothing(), before);
            app.shutdown(); // a second shutdown changes nothing
            EXPECT_EQ(platform::fontSmoothing(), before);
        }
        {
            reader::ReaderApplication app;
            (void)app.initialize();
            EXPECT_TRUE(platform::fontSmoothing());
        }
        EXPECT_EQ(platform::fontSmoothing(), before);
    }
    platform::setFontSmoothing(false);
}

} // namespace
