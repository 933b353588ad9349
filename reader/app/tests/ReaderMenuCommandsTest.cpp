// Menu commands of a reader window over a laid-out book in an offscreen
// main window: first page, page steps and font steps, what the bars read
// of the pages (count, current page, position), where a progress click
// goes, and the page and back buttons of a device skin.
#include "reader/app/window/ReaderBars.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderFrame.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"
#include "reader/app/window/Skin.h"

#include "foundation/stores/AppFiles.h"
#include "foundation/tests/support/ImageFiles.h"
#include "platform/DialogTesting.h"
#include "platform/Window.h"
#include "platform/system/Registry.h"
#include "platform/WindowTesting.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/search/TextSearchEngine.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace pt = platform::testing;

namespace {

// Runs menu commands and device buttons against a complete reader in an offscreen window and reads
// the result from the view, the bars and the painted pixels. One fixture lays out a book of this
// many forced pages and remembers where each begins in the mark-up, so page numbers and text
// positions can be compared. A second starts the reader with a short book open, for sending, help
// and font changes. Messages are pumped after a window is started, resized or invalidated and
// before its state is read.
constexpr int PAGES = 5;

// Opens the reader first, then writes and opens the paged book, and asks for a new layout once the
// book is there. The tests rely on the bars existing after that.
class ReaderMenuCommands : public readerapptest::ReaderMainWindowTest {
protected:
    void SetUp() override
    {
        openReader({50, 50, 420, 520});
        view = session.mainWindow->view;
        controller = session.mainWindow->controller;
        ASSERT_TRUE(view->start(true));
        pump();

        // Each page a heading and a paragraph, ended by a page break.
        std::string markup = "<html><body>";
        for (int page = 1; page <= PAGES; ++page) {
            // Taken before the heading is added, so it is the offset of the page's first tag; page
            // 1 starts at 12, behind the two opening tags. Pages count from 1, hence the spare
            // element in the array.
            pageStart[page] = uint32_t(markup.size());
            markup += "<h1>Page " + std::to_string(page) + "</h1><p>";
            for (int i = 0; i < 20; ++i)
                markup += "words of page " + std::to_string(page) + " ";
            markup += "</p>";
            if (page < PAGES)
                markup += "<ktq:pagebreak>";
        }
        markup += "</body></html>";
        engine::testing::BookSpec spec;
        spec.text = markup;
        const std::string path = root / "paged.prc";
        ASSERT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
        ASSERT_TRUE(view->navigate(foundation::ByteString::fromCString(path.c_str())));
        controller->relayout();
        ASSERT_NE(controller->bars, nullptr);
    }
    reader::ReaderView* view = nullptr;
    reader::ReaderController* controller = nullptr;
    uint32_t pageStart[PAGES + 1] = {};
};

} // namespace

TEST_F(ReaderMenuCommands, PageCommandsMoveThroughTheBook)
{
    ASSERT_EQ(view->currentPage(), 1);
    // Command 56 goes one page on, 57 one page back and 19 to the first page. Two steps from page
    // 1 give page 3, and the bars must report the same page and its start in the text.
    controller->runMenuCommand(56);
    controller->runMenuCommand(56);
    EXPECT_EQ(view->currentPage(), 3);
    EXPECT_EQ(controller->bars->currentPage(), 3);
    EXPECT_EQ(controller->bars->currentPosition(), pageStart[3]);
    // Only a lower bound: the pages reached so far must be counted.
    EXPECT_GE(controller->bars->pageCount(), 3);
    controller->runMenuCommand(57);
    EXPECT_EQ(view->currentPage(), 2);
    controller->runMenuCommand(19);
    EXPECT_EQ(view->currentPage(), 1);
    // This step changes nothing and stores nothing either. Otherwise Back would return to page 1
    // and not to page 2, where command 19 was given.
    controller->runMenuCommand(57); // nothing before the first page
    EXPECT_EQ(view->currentPage(), 1);
    // Back returns from the first page to where command 19 was given.
    controller->runMenuCommand(reader::COMMAND_BACK);
    EXPECT_EQ(view->currentPage(), 2);
}

TEST_F(ReaderMenuCommands, AProgressClickGoesNearThePosition)
{
    // The bar's click moves the view as the view's own approximate move does.
    controller->bars->gotoApproximatePosition(pageStart[4] + 5);
    const int32_t reached = view->currentPage();
    EXPECT_GT(reached, 1);
    // Back to page 1, so that both moves start from the same place and their results can be
    // compared.
    controller->runMenuCommand(19);
    ASSERT_TRUE(view->gotoApproximatePosition(pageStart[4] + 5));
    EXPECT_EQ(view->currentPage(), reached);
    // The bar measures the book by the text length of its source, the same scale as the positions
    // it is given.
    EXPECT_EQ(controller->bars->textLength(), view->currentDocument()->source()->textLength());
}

TEST_F(ReaderMenuCommands, FontCommandsStepTheSize)
{
    reader::ReaderPreferences& preferences = *session.mainWindow->preferences;
    // A copy, because the commands change the preferences behind the reference.
    const uint8_t before = preferences.fontSize;
    // One command adds 2 to the size and the other takes 2 away, so the pair ends where it began.
    controller->runMenuCommand(11);
    EXPECT_EQ(preferences.fontSize, before + 2);
    controller->runMenuCommand(12);
    EXPECT_EQ(preferences.fontSize, before);
}

TEST_F(ReaderMenuCommands, DeviceButtonsTurnThePagesAndGoBack)
{
    reader::SkinManager skins(readertest::ansi(root.path() + "/"));
    foundation::String list = readertest::ansi(R"(<skinlist><skin>
      <screen x="20" y="30" width="360" height="400"/>
      <button x="0" y="440" width="20" height="20" action="next"/>
      <button x="20" y="440" width="20" height="20" action="previous"/>
      <button x="40" y="440" width="20" height="20" action="back"/>
      <button x="0" y="0" width="20" height="20" action="power"/>
     </skin></skinlist>)");
    skins.loadText(list);
    // The controller is set before the skin is applied, since the buttons act on its view.
    skins.controller = controller;
    skins.apply(frame->window, 0);
    reader::Skin& skin = *skins.attachedSkin;
    ASSERT_EQ(view->currentPage(), 1);
    // The button spans 0 to 20 across and 440 to 460 down, so (5, 445) hits "next". Two presses
    // lead from page 1 to 3; x = 25 and x = 45 fall on "previous" and "back".
    EXPECT_TRUE(skin.onPointerDown({5, 445}));
    EXPECT_TRUE(skin.onPointerDown({5, 445}));
    EXPECT_EQ(view->currentPage(), 3);
    EXPECT_TRUE(skin.onPointerDown({25, 445}));
    EXPECT_EQ(view->currentPage(), 2);
    controller->runMenuCommand(19); // the first page, the place before it kept
    EXPECT_EQ(view->currentPage(), 1);
    EXPECT_TRUE(skin.onPointerDown({45, 445}));
    EXPECT_EQ(view->currentPage(), 2);
    // Off, the buttons are taken but turn nothing.
    EXPECT_TRUE(skin.onPointerDown({5, 5}));
    // After the press on "power" at (5, 5) a button still reports the press as handled, but the
    // page stays at 2.
    EXPECT_TRUE(skin.onPointerDown({5, 445}));
    EXPECT_EQ(view->currentPage(), 2);
    // Detached while the window still exists; the skin reference must not be used afterwards.
    skins.detach();
}

TEST_F(ReaderMenuCommands, PopupsStayInsideThePageLeftByTheBars)
{
    reader::ReaderPopups* popups = controller->ensurePopups();
    ASSERT_NE(popups, nullptr);
    ASSERT_FALSE(view->bounds().isEmpty());
    // Popups are placed within the page area and not the whole controller, which is taller by the
    // strips of the bars.
    EXPECT_EQ(popups->viewRect(), view->bounds());
    EXPECT_LT(popups->viewRect().height, controller->bounds.height) << "the bars have their strips";
}

TEST_F(ReaderMenuCommands, APicturePlaceIsPaintedByTheView)
{
    // A 4 x 3 red picture, shown at its size in the middle of the page.
    const std::string path = root / "red.bmp";
    // The palette entry is in the order blue, green, red, so this is pure red. The 12 zero bytes
    // are 4 x 3 pixels of colour 0, and rows of 4 bytes need no padding.
    ASSERT_TRUE(engine::testing::writeFile(
        path, foundationtest::bmpFile(4, 3, 8, 0, 1, {{0, 0, 255, 0}}, foundationtest::Bytes(12, 0))));
    ASSERT_TRUE(view->navigate(foundation::ByteString::fromCString((path + "$1").c_str())));
    ASSERT_NE(view->subView(), nullptr);
    const foundation::Rect page = view->bounds();
    // The window has to be marked and the messages pumped before the back buffer holds the new
    // picture.
    platform::invalidateRect(frame->window, nullptr, false);
    pump();
    const pt::Image shown = pt::backBuffer(frame->window);
    const int32_t cx = page.x + page.width / 2, cy = page.y + page.height / 2;
    EXPECT_EQ(shown.pixel(cx, cy) & 0xFFFFFF, 0xFF0000u) << "the picture";
    // Two pixels in from the left edge is far outside a picture 4 pixels wide, so the page's white
    // must show. The mask drops the top byte, which is no part of the colour.
    EXPECT_EQ(shown.pixel(page.x + 2, cy) & 0xFFFFFF, 0xFFFFFFu) << "the margin beside it";
}

TEST_F(ReaderMenuCommands, APictureFileIsShownAsItsPictureWithThePictureButtons)
{
    // The picture buttons need their pictures.
    readerapptest::copyInterfaceStores(root.path());
    // Opened again after the copy, so that the session finds the stores just placed in its folder.
    session.appFiles->openResourceFiles();
    struct Case {
        const char* name;
        foundationtest::Bytes bytes;
        int redPixels;
    };
    // The expected counts follow from showing the pictures unscaled: 4 x 3 = 12 red pixels in the
    // first, one of four in the second.
    const Case cases[] = {
        {"red.bmp", foundationtest::bmpFile(4, 3, 8, 0, 1, {{0, 0, 255, 0}}, foundationtest::Bytes(12, 0)), 12},
        // Black, white, red and blue in one row.
        {"row.gif", foundationtest::tinyGif({}, 4, 1, 0, foundationtest::FOUR_PIXELS), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root / c.name;
        ASSERT_TRUE(engine::testing::writeFile(path, c.bytes));
        // No "$" fragment here: the file is a picture itself, and it must open as one, with the
        // button bar in its picture mode and the progress bar hidden.
        ASSERT_TRUE(view->navigate(foundation::ByteString::fromCString(path.c_str())));
        ASSERT_NE(view->subView(), nullptr);
        EXPECT_EQ(view->activeElement(), view->subView());
        EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_PICTURE);
        ASSERT_NE(controller->bars, nullptr);
        EXPECT_TRUE(controller->bars->buttonBar.pictureMode());
        EXPECT_TRUE(controller->bars->buttonBar.isVisible());
        EXPECT_FALSE(controller->bars->progressBar.isVisible());

        const foundation::Rect page = view->bounds();
        platform::invalidateRect(frame->window, nullptr, false);
        pump();
        const pt::Image shown = pt::backBuffer(frame->window);
        int red = 0;
        // Only the page area is counted, so red in a bar's button cannot spoil the number. Any
        // scaling of the picture would change it.
        for (int32_t y = page.y; y < page.y + page.height; ++y)
            for (int32_t x = page.x; x < page.x + page.width; ++x)
                red += (shown.pixel(x, y) & 0xFFFFFF) == 0xFF0000u;
        EXPECT_EQ(red, c.redPixels) << "the picture at its size";
        EXPECT_EQ(shown.pixel(page.x + 2, page.y + 2) & 0xFFFFFF, 0xFFFFFFu) << "the margin around it";
    }
}

// Send to device says what keeps the book from going: no book, no sender
// set up, a sender that does not start.
class StartedWithABook : public readerapptest::StartedReaderTest {
protected:
    // Leaves a one-paragraph book open, which gives command 55 something to send; tests that need
    // another book navigate away from it.
    void SetUp() override
    {
        openStarted();
        engine::testing::BookSpec spec;
        spec.text = "<html><body><p>A book to send.</p></body></html>";
        const std::string path = root / "send.prc";
        ASSERT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
        ASSERT_TRUE(view->navigate(bytes(path)));
    }
};

TEST_F(StartedWithABook, SendToDeviceSaysWhatIsMissing)
{
    // Runs the send command and returns what the reader said as "caption: text". The dialogs are
    // read before the responder is removed. If there is not exactly one box, the number of boxes
    // comes back, so a missing or an extra message fails the comparison with a readable text.
    const auto said = [&] {
        pt::installResponder(std::vector<pt::ScriptedAnswer>{{platform::IDOK, {}, ""}});
        controller->runMenuCommand(55);
        const std::vector<pt::RecordedDialog> shown = pt::recordedDialogs();
        pt::removeResponder();
        return shown.size() == 1 ? shown[0].caption + ": " + shown[0].text : std::to_string(shown.size()) + " boxes";
    };
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves its remainder open.
    EXPECT_EQ(said().rfind("Send to device: No program that sends books to the device is set up", 0), 0u);

    platform::RegistryKey key;
    // Registry calls return 0 on success. Only now is a sender named, so the next message is about
    // starting it and no longer about its absence.
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::LocalMachine)
                  .createKey("SOFTWARE\\InkvaleHouse\\Inkvale Reader", key),
              0);
    const std::string missing = root / "no such launcher";
    ASSERT_EQ(key.setString("SendBookTWFullName", missing), 0);
    EXPECT_EQ(said(), "Send to device: The program that sends books to the device could not be started:\n" + missing);

    // The command goes by the last book in the preferences, not by the view, which still shows
    // one. The sender named above still cannot start, so this message also shows that the book is
    // checked first.
    controller->preferences->lastBook = foundation::String();
    EXPECT_EQ(said(), "Send to device: Open a book first.");
}

// The help book (menu command 5) names the ways the reader really offers
// to open a book and the keys it takes.
TEST_F(StartedWithABook, TheHelpBookNamesWhatTheReaderOffers)
{
    // The help book is looked for in the reader's own folder, so it is copied there before the
    // command runs.
    std::filesystem::copy_file(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/zevohelp.prc", root / "zevohelp.prc");
    controller->runMenuCommand(5);
    ASSERT_NE(view->currentLocation(), nullptr);
    ASSERT_EQ(std::string(view->currentLocation()->text.view()), root / "zevohelp.prc");
    // Searching the open book checks the text a reader can find, not the raw bytes of the file.
    std::unique_ptr<engine::TextSearchEngine> search = view->createSearchEngine();
    ASSERT_NE(search, nullptr);
    for (const char* named : {"Ctrl+O", "Open a book...", "Ctrl+F", "Ctrl+G", "Ctrl+C", "Ctrl+plus", "Ctrl+minus",
                              "F11", "Go to page...", "Search...", "Options...", "Send to device"}) {
        // Set afresh for each phrase, so a hit does not shift where the next search begins and the
        // order of the list does not matter.
        uint32_t start = 0, limit = engine::SEARCH_NO_LIMIT, hit = 0;
        int32_t direction = engine::SEARCH_FROM_START;
        EXPECT_TRUE(search->find(foundation::ByteString::fromCString(named), start, limit, hit, false, false, direction))
            << named;
    }
}

// After a font-size change the place is kept as a position; the page that
// opens again starts at the start of a line, never inside a word.
TEST_F(StartedWithABook, AfterAFontChangeTheBookReopensAtAWholeWord)
{
    // A 1252 book and a UTF-8 one whose letters take two bytes.
    const struct {
        // The same accented letter is one byte (E9) in code page 1252 and two (C3 A9) in UTF-8. A
        // position that confused letters with bytes would drift in the second book and land inside
        // a word.
        int32_t codePage;
        const char* accented;
    } books[] = {{1252, "caf\xe9"}, {65001, "caf\xc3\xa9"}};
    for (const auto& b : books) {
        std::string markup = "<html><body>";
        for (int p = 0; p < 40; ++p) {
            markup += "<p>";
            // Words of three lengths take turns, each with the paragraph number: "by0", the
            // accented word, "BEING0", then "by1" and so on in the next paragraph. Uneven widths
            // make the line breaks fall at other words when the font changes.
            for (int w = 0; w < 60; ++w)
                markup += std::string(w % 3 == 0 ? "by" : w % 3 == 1 ? b.accented : "BEING") + std::to_string(p) + " ";
            markup += "</p>";
        }
        markup += "</body></html>";
        engine::testing::BookSpec spec;
        spec.text = markup;
        spec.codePage = b.codePage;
        const std::string path = root / ("long" + std::to_string(b.codePage) + ".prc");
        ASSERT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
        // Both directions are tried: 11 enlarges and 12 reduces, twice each for a clear change of
        // layout.
        for (const int32_t command : {11, 12}) {
            SCOPED_TRACE(std::to_string(b.codePage) + " command " + std::to_string(command));
            ASSERT_TRUE(view->navigate(bytes(path)));
            view->gotoFirstPage();
            // Moves well into the book, because a page at the very beginning would start correctly
            // whatever the font did.
            for (int i = 0; i < 3; ++i)
                view->gotoRelative(1);
            controller->runMenuCommand(command);
            controller->runMenuCommand(command);
            // Closing and opening again makes the reader find the page from the place it kept, not
            // from the layout still on screen.
            view->closeCurrent();
            ASSERT_TRUE(view->navigate(bytes(path)));
            const int64_t start = view->currentPageStart();
            // Needed for the check below, which reads the character before the start; it also
            // proves that the book did not simply open at its beginning.
            ASSERT_GT(start, 0);
            ASSERT_LT(size_t(start), markup.size());
            // The book's text is its mark-up: a word starts after a blank or a tag.
            const char before = markup[size_t(start) - 1];
            EXPECT_TRUE(before == ' ' || before == '>')
                << "the page opens with \"" << markup.substr(size_t(start), 20) << "\" at " << start;
            view->closeCurrent();
        }
    }
}

// A word wider than a narrow page is broken, and a page may begin inside
// it; once a smaller font lets the word fit, that page begins with the
// whole word, and so does the book when it opens again.
TEST_F(StartedWithABook, APageBegunInsideABrokenWordBeginsWithTheWordAfterAFontChange)
{
    std::string markup = "<html><body>";
    for (int p = 0; p < 30; ++p)
        markup += "<h1>UNDERSTANDING BEING RENDERED</h1><p>by someone else, " + std::to_string(p) + " times over.</p>";
    markup += "</body></html>";
    engine::testing::BookSpec spec;
    spec.text = markup;
    const std::string path = root / "narrow.prc";
    ASSERT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
    // Looks at the character before a position: a blank or the end of a tag means that a word or a
    // line starts there. Position 0 and positions past the text count as not inside a word, so the
    // first page does not end the search below.
    const auto insideAWord = [&](int64_t at) {
        const char before = at > 0 && size_t(at) <= markup.size() ? markup[size_t(at) - 1] : ' ';
        return before != ' ' && before != '>';
    };
    // The window is narrowed to 150 pixels before the book opens, so that the long heading word no
    // longer fits on a line and has to be broken.
    platform::setWindowPos(shown, nullptr, 50, 50, 150, 300, platform::SWP_NOZORDER);
    pump();
    // The smaller font chosen on the page itself, or on the library before
    // going back to the page.
    for (const bool fromLibrary : {false, true}) {
        SCOPED_TRACE(fromLibrary ? "from the library" : "on the page");
        // The round before left the font smaller; without this reset the long word might fit and
        // no page would begin inside it.
        controller->preferences->setFontSize(uint8_t(controller->preferences->fontBase));
        ASSERT_TRUE(view->navigate(bytes(path)));
        view->gotoFirstPage();
        // Pages forward until one begins inside a word, for 40 steps at most, so a layout without
        // such a page fails the next check and does not loop for ever.
        for (int i = 0; i < 40 && !insideAWord(view->currentPageStart()); ++i)
            view->gotoRelative(1);
        const int64_t broken = view->currentPageStart();
        ASSERT_TRUE(insideAWord(broken)) << "no page of the narrow window begins inside a word";

        // Command 0 leaves the page for the library. The font then changes while the book is not
        // shown, and Back has to bring up the corrected page.
        if (fromLibrary)
            controller->runMenuCommand(0);
        controller->runMenuCommand(12);
        controller->runMenuCommand(12);
        if (fromLibrary)
            controller->runMenuCommand(reader::COMMAND_BACK);
        const int64_t shownNow = view->currentPageStart();
        EXPECT_FALSE(insideAWord(shownNow)) << "the page begins with \"" << markup.substr(size_t(shownNow), 12) << "\"";
        // The page may move back to the start of the broken word but not past the old place. The
        // longest word has 13 letters, so fewer than 20 characters are enough to reach its start;
        // a larger jump would mean the place was lost.
        EXPECT_LE(shownNow, broken) << "the page holds the place it had";
        EXPECT_GT(shownNow, broken - 20) << "the page holds the place it had";
        view->closeCurrent();
        ASSERT_TRUE(view->navigate(bytes(path)));
        const int64_t reopened = view->currentPageStart();
        EXPECT_FALSE(insideAWord(reopened)) << "the book opens with \"" << markup.substr(size_t(reopened), 12) << "\"";
        // The place kept for the book must be the corrected one: opening it again gives the same
        // start as the page just shown.
        EXPECT_EQ(reopened, shownNow);
        view->closeCurrent();
    }
}
