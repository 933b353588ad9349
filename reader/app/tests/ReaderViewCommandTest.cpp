// The reader view's command interface: documents opened with a command
// (the index searches, open at a position, the table of contents), the
// index view's own place in the history, the hand-offs of web addresses and
// programs, the font commands, the accessors and the frame views.
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/ui/Canvas.h"
#include "platform/system/Registry.h"
#include "platform/tests/support/ProgramRecorder.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/search/TextSearchEngine.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"
#include "support/FakeSubViews.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using foundation::ByteString;
using readertest::ansi;
using readertest::FakeElement;
using readertest::FakeSubViews;

// The length comes from the string and not from a closing zero, and is narrowed to 32 bits.
ByteString bytes(const std::string& s) { return ByteString(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())); }

// Runs the view in a real session with a main window, but with fake sub-views, so an index view
// can be checked by the request it was made from. The tests open documents with or without a
// command, then compare location, fragment, history and sub-view.
class ReaderViewCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(session.openIn(ansi(root.path() + "/")));
        ASSERT_FALSE(session.createLibrary(nullptr));
        view = session.mainWindow->view;
        ASSERT_NE(view, nullptr);
        // The view keeps the address of the fixture's member, so this has to be set before a test
        // opens a place that needs a sub-view.
        view->subViews = &subViews;
    }

    // The name may hold a folder, as in "HTTP:/page.txt", but that folder must exist already,
    // since a stream does not create it.
    std::string textFile(const std::string& name)
    {
        const std::string path = root / name;
        std::ofstream(path) << "Text of " << name << "\n";
        return path;
    }

    // A mark-up book with a title and two guide entries.
    std::string markupBook(const std::string& name, const std::string& frameText = "")
    {
        engine::testing::BookSpec spec;
        spec.text = "<HTML><HEAD><GUIDE><REFERENCE TYPE=toc TITLE=Contents FILEPOS=0000040>"
                    "<REFERENCE TYPE=start TITLE=\"First words\" FILEPOS=0000001></GUIDE>"
                    "<dc:Title>Guided Book</dc:Title></HEAD><BODY><P>Some words of the book.</P></BODY></HTML>";
        // Without frame text the book is one piece of mark-up with no sections listed.
        spec.headerVersion = 2;
        if (!frameText.empty()) {
            // A second section that a frame shows.
            spec.headerVersion = 4;
            // Taken before the frame's text is appended, as it is both the end of the first
            // section and the start of the second. With 200 bytes of main text and 50 of frame
            // text the sections are 0 to 200 and 200 to 250.
            const uint32_t main = uint32_t(spec.text.size());
            spec.text += frameText;
            spec.sections = {{0, main}, {main, uint32_t(spec.text.size())}};
        }
        const std::string path = root / name;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
        return path;
    }

    bool open(const std::string& path) { return view->navigate(bytes(path)); }

    // Gives false both when the path cannot be parsed and when the view refuses the command.
    bool openWith(const std::string& path, const reader::CommandRecord& command)
    {
        engine::Location location;
        if (!location.parse(bytes(path), nullptr))
            return false;
        return view->open(location, command);
    }

    // The path without its fragment: an index shown over a.txt still gives the path of a.txt.
    // Empty when no document is shown.
    std::string shownText() const
    {
        const engine::Location* l = view->currentLocation();
        return l ? std::string(l->text.view()) : std::string();
    }

    // Names the fake sub-view by its label. The empty string means that no fake sub-view is up, as
    // when the pages are shown.
    std::string shownElement() const
    {
        auto* e = dynamic_cast<FakeElement*>(view->subView());
        return e ? e->what : "";
    }

    // A program that writes its arguments, one a line, into a file.
    std::string recorder(const std::string& output) { return platformtest::writeRecorder(root / "recorder.sh", output); }
    // One entry for each argument, so an argument with blanks in it can be told from several
    // arguments.
    static std::vector<std::string> recorded(const std::string& output)
    {
        return platformtest::recordedArguments(output);
    }

    // Comes before the session so that it is destroyed after it.
    platformtest::TempRoot root{true};
    reader::ReaderSession session;
    reader::ReaderView* view = nullptr;
    FakeSubViews subViews;
};

// Builds a command with its arguments in the order given. The flag beside each text says whether
// it is a number: {"12", true} is a position, {"words", false} a name.
reader::CommandRecord command(int32_t id, std::vector<std::pair<std::string, bool>> arguments = {})
{
    reader::CommandRecord r;
    r.command = id;
    for (const auto& [text, numeric] : arguments)
        r.add(bytes(text), numeric);
    return r;
}

TEST_F(ReaderViewCommands, AnIndexSearchShowsTheDefaultIndexOfTheDocument)
{
    // No document is open yet, so there is nothing to search.
    EXPECT_FALSE(view->indexSearch(command(reader::COMMAND_INDEX_SEARCH)));
    const std::string path = textFile("a.txt");
    ASSERT_TRUE(open(path));
    ASSERT_TRUE(view->indexSearch(command(reader::COMMAND_INDEX_SEARCH)));
    EXPECT_EQ(shownElement(), "index");
    // A command without arguments puts 65535 both into the fragment and into the request for the
    // sub-view. An index picked by its record has that number there instead, as in "&7" further
    // down.
    EXPECT_EQ(view->fragment().view(), "$ktqindex&65535");
    EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_INDEX);
    EXPECT_EQ(subViews.request.indexRecord, 65535);
    EXPECT_EQ(subViews.request.secondaryRecord, 65535);
    // The page the search was started from is the place before.
    ASSERT_EQ(view->history().size(), 1u);
    EXPECT_EQ(view->history()[0].fragment.view(), "");
    EXPECT_EQ(view->history()[0].locationId, reader::PRESENTATION_PAGES);
}

TEST_F(ReaderViewCommands, CommandsThatCannotRunStepBackToThePlaceShown)
{
    const std::string path = textFile("a.txt");
    ASSERT_TRUE(open(path));
    ASSERT_TRUE(view->indexSearch(command(reader::COMMAND_INDEX_SEARCH)));
    // Counted once the first index is up, so the comparison at the end covers just the loop: six
    // failing commands, six more index views.
    const int made = subViews.indexes;
    const reader::CommandRecord failing[] = {
        // An index named by the book that the document does not have.
        command(reader::COMMAND_INDEX_SEARCH, {{"words", false}}),
        // The filtered and conditional searches need their arguments.
        command(reader::COMMAND_FILTERED_INDEX_SEARCH, {{"words", false}}),
        command(reader::COMMAND_COND_INDEX_SEARCH, {{"words", false}, {"kind", false}}),
        // A position that is no number.
        command(reader::COMMAND_OPEN_AT_POSITION, {{"x", false}}),
        command(reader::COMMAND_OPEN_AT_POSITION),
        // Commands that do not open anything.
        command(4, {{"5", true}}),
    };
    for (const reader::CommandRecord& c : failing) {
        // Puts the command number into a failure message, as the checks are the same for every
        // entry.
        SCOPED_TRACE(c.command);
        EXPECT_FALSE(view->indexSearch(c));
        EXPECT_EQ(shownText(), path);
        EXPECT_EQ(shownElement(), "index");
        EXPECT_EQ(view->fragment().view(), "$ktqindex&65535");
    }
    // Each failure showed the stored index place again; no new index was asked for.
    EXPECT_EQ(subViews.indexes, made + int(std::size(failing)));
    EXPECT_EQ(subViews.request.indexRecord, 65535);
}

TEST_F(ReaderViewCommands, OpenAtAPositionAndAtTheContentsShowThePages)
{
    const std::string book = markupBook("guided.prc");
    ASSERT_TRUE(openWith(book, command(reader::COMMAND_OPEN_AT_POSITION, {{"12", true}})));
    EXPECT_EQ(shownText(), book);
    EXPECT_EQ(view->subView(), nullptr);
    EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_PAGES);

    // The fragment may come without a record number and still opens the index.
    ASSERT_TRUE(open(book + "$ktqindex"));
    EXPECT_EQ(shownElement(), "index");
    // The same document: the index goes and the pages come back.
    ASSERT_TRUE(openWith(book, command(reader::COMMAND_GOTO_TOC)));
    EXPECT_EQ(view->subView(), nullptr);
    EXPECT_EQ(view->fragment().view(), "");
    EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_PAGES);
    // Three places were opened and the last is the one shown, so two are stored: the pages at the
    // position and the index.
    EXPECT_EQ(view->history().size(), 2u);
}

TEST_F(ReaderViewCommands, AnIndexViewComesBackAtTheEntryItShowed)
{
    const std::string path = textFile("a.txt");
    ASSERT_TRUE(open(path + "$ktqindex&7"));
    // Stands for a user moving through the index. Leaving the index must save this entry with its
    // place in the history.
    static_cast<FakeElement*>(view->subView())->entry = 41;
    ASSERT_TRUE(open(textFile("b.txt")));
    ASSERT_EQ(view->history().size(), 1u);
    EXPECT_EQ(view->history()[0].locationId, reader::PRESENTATION_INDEX);
    // The saved state is the entry number alone, in four bytes.
    EXPECT_EQ(view->history()[0].viewState.size(), 4u);

    ASSERT_TRUE(view->back());
    ASSERT_EQ(shownElement(), "index");
    // The 41 set before leaving has gone through the saved state and back into the index view.
    EXPECT_EQ(static_cast<FakeElement*>(view->subView())->entry, 41u);
    EXPECT_EQ(view->fragment().view(), "$ktqindex&7");

    // An index that cannot save its place is not stored.
    static_cast<FakeElement*>(view->subView())->refuseSave = true;
    // Read after going back, so it covers just the open that follows. That open adds no place, and
    // the cursor stands at 0 afterwards.
    const size_t stored = view->history().size();
    ASSERT_TRUE(open(textFile("c.txt")));
    EXPECT_EQ(view->history().size(), stored);
    EXPECT_EQ(view->historyCursor(), 0u);

    // Back from an index that cannot save its place still goes back.
    const std::string c = root / "c.txt";
    ASSERT_TRUE(open(path + "$ktqindex&9"));
    // The flag belongs to the element, so it is set again for the index opened just now.
    static_cast<FakeElement*>(view->subView())->refuseSave = true;
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shownText(), c);
    EXPECT_EQ(view->subView(), nullptr);
}

TEST_F(ReaderViewCommands, WebAddressesGoToTheBrowserAndOtherSpellingsAreFiles)
{
    const std::string output = root / "browser.out";
    const std::string program = recorder(output);
    // The recorder becomes the browser: ".htm" names the class "htmlfile", whose open command runs
    // the program. Without the quotes around %1 an address with a blank would arrive as two
    // arguments.
    const platform::RegistryKey classes(platform::RegistryHive::ClassesRoot);
    platform::RegistryKey key;
    ASSERT_FALSE(classes.createKey(".htm", key));
    ASSERT_FALSE(key.setString("", "htmlfile"));
    ASSERT_FALSE(classes.createKey("htmlfile\\Shell\\open\\command", key));
    ASSERT_FALSE(key.setString("", "\"" + program + "\" \"%1\""));

    // The address is the browser's one argument, blanks and all.
    EXPECT_FALSE(view->navigate(bytes("https://127.0.0.1:1/a b.prc")));
    // A hand-off gives false from navigate() although the browser did start, and the view is left
    // without a document.
    EXPECT_EQ(view->currentDocument(), nullptr);
    EXPECT_EQ(recorded(output), std::vector<std::string>({"https://127.0.0.1:1/a b.prc"}));
    // Removed so that the next check cannot pass or fail on the arguments of the first run.
    std::filesystem::remove(output);
    EXPECT_FALSE(view->navigate(bytes("http://127.0.0.1:1/x.prc")));
    EXPECT_EQ(recorded(output), std::vector<std::string>({"http://127.0.0.1:1/x.prc"}));

    // The scheme in capital letters is a file name.
    std::filesystem::create_directories(root / "HTTP:");
    const std::string file = textFile("HTTP:/page.txt");
    // The name that follows is relative; it is found below the folder that also holds this
    // document.
    ASSERT_TRUE(open(textFile("a.txt")));
    ASSERT_TRUE(view->navigate(bytes("HTTP:/page.txt")));
    EXPECT_EQ(shownText(), file);
}

TEST_F(ReaderViewCommands, AnExternalProgramGetsTheArguments)
{
    const std::string output = root / "program.out";
    const std::string program = recorder(output);
    // Blanks divide the arguments and quotes hold one together: one "two three" arrives as two
    // arguments, without the quotes.
    EXPECT_TRUE(view->startExternalApp(bytes(program), bytes("one \"two three\"")));
    EXPECT_EQ(recorded(output), std::vector<std::string>({"one", "two three"}));
    // The outside dictionary program is not running: nothing happens.
    EXPECT_TRUE(view->startExternalApp(bytes("petit VERBARIUM"), bytes("word")));
}

TEST_F(ReaderViewCommands, TheFontCommandsStepAndWrapTheSize)
{
    // A reference to the view's own preferences, so setting fontSize below changes what the
    // commands start from.
    reader::ReaderPreferences& p = *view->preferences;
    p.fontSize = 24;
    struct Step {
        bool increase;
        uint8_t from, to;
    };
    // A step is 2 and the sizes run from 16 to 32. Past either end the size goes to the other: 32
    // + 2 = 34 gives 16, 16 - 2 = 14 gives 32. An odd 31 becomes 33, which is also past the end
    // and gives 16.
    const Step steps[] = {{true, 24, 26}, {false, 26, 24}, {true, 32, 16}, {false, 16, 32}, {true, 31, 16}};
    for (const Step& s : steps) {
        p.fontSize = s.from;
        EXPECT_TRUE(s.increase ? view->increaseFont() : view->decreaseFont());
        // Converted to int because a uint8_t would be printed as a character.
        EXPECT_EQ(p.fontSize, s.to) << int(s.from);
    }
}

TEST_F(ReaderViewCommands, TheAccessorsReadTheDocumentShown)
{
    ByteString text;
    // With no document each accessor has its own empty answer: false, 0, null or -1.
    EXPECT_FALSE(view->title(text));
    EXPECT_EQ(view->guideCount(), 0);
    EXPECT_EQ(view->createSearchEngine(), nullptr);
    EXPECT_EQ(view->currentPageStart(), -1);

    ASSERT_TRUE(open(markupBook("guided.prc")));
    ASSERT_TRUE(view->title(text));
    EXPECT_EQ(text.view(), "Guided Book");
    ASSERT_EQ(view->guideCount(), 2);
    ASSERT_TRUE(view->guideText(1, text));
    EXPECT_EQ(text.view(), "First words");
    // Guide entries count from 0, so with two of them the index 2 is already out of range.
    EXPECT_FALSE(view->guideText(2, text));
    EXPECT_NE(view->createSearchEngine(), nullptr);
    EXPECT_NE(view->annotationStore(), nullptr);
    // The file beside the book has the book's name with another extension.
    EXPECT_TRUE(std::filesystem::exists(root / "guided.ktq"));

    // Plain files have no guide.
    ASSERT_TRUE(open(textFile("a.txt")));
    EXPECT_EQ(view->guideCount(), 0);
}

TEST_F(ReaderViewCommands, AFrameViewShowsTheDocumentFromItsFrame)
{
    const std::string book = markupBook("guided.prc", "<HTML><BODY><P>The frame's words.</P></BODY></HTML>");
    ASSERT_TRUE(open(textFile("a.txt")));
    // The caller owns the new frame view. It shares the objects checked below with the main view,
    // by the same pointers, so a change to the preferences reaches both.
    std::unique_ptr<reader::FrameView> frame = view->create();
    EXPECT_EQ(frame->preferences, view->preferences);
    EXPECT_EQ(frame->controller, view->controller);
    EXPECT_EQ(frame->library, view->library);
    EXPECT_EQ(frame->canvas, view->canvas);
    EXPECT_EQ(frame->interactionLog, view->interactionLog);

    engine::Location location;
    ASSERT_TRUE(location.parse(bytes(book), nullptr));
    // The reference is held here while the frame shows the document; openFrame() is given just the
    // plain pointer.
    foundation::RefPtr<engine::LibraryDocument> document = view->library->find(location, nullptr);
    // Index 1 is the second section, the one made from the frame text.
    ASSERT_TRUE(frame->openFrame(document.get(), 1));
    EXPECT_EQ(frame->frameIndex(), 1u);
    ASSERT_NE(frame->layout(), nullptr);
    EXPECT_EQ(frame->currentDocument(), document.get());
    // A frame is not the book the reader remembers, nor one with a store.
    EXPECT_EQ(readertest::text(view->preferences->lastBook), root / "a.txt");
    EXPECT_EQ(frame->annotationStore(), nullptr);
    // A frame view opens here whatever the target.
    EXPECT_TRUE(frame->openInTarget(bytes(root / "a.txt"), bytes("new"), {}, true));
    // Still one window, although the target asked for was "new".
    EXPECT_EQ(session.windows.size(), 1u);
    // A web address gives false here too, as it does from navigate().
    EXPECT_FALSE(frame->openInTarget(bytes("http://127.0.0.1:1/"), bytes("x"), {}, true));
    EXPECT_FALSE(frame->openFrame(nullptr, 1));
}

TEST_F(ReaderViewCommands, TheViewIsTheMainFrameOfItsFrameset)
{
    ASSERT_TRUE(view->start(true));
    ASSERT_EQ(view->frameset().frameCount(), 1u);
    EXPECT_EQ(view->frameset().frame(0).name.view(), "_main");
    EXPECT_EQ(view->frameset().frame(0).child, view);
    EXPECT_EQ(view->frameset().parent(), view->canvas);

    foundation::Rect rest;
    // A single frame gets the whole area, so the view's bounds equal the rectangle passed in.
    view->frameset().arrange(rest, {10, 20, 300, 400});
    EXPECT_EQ(view->bounds(), (foundation::Rect{10, 20, 300, 400}));
    EXPECT_TRUE(view->hitTest({10, 20}));
    // The right edge lies outside: from 10 with a width of 300 the last column is 309.
    EXPECT_FALSE(view->hitTest({310, 20}));
    // Without a document nothing answers the element commands.
    EXPECT_FALSE(view->isCommandEnabled(39));
    ASSERT_TRUE(open(textFile("a.txt") + "$ktqindex"));
    EXPECT_TRUE(view->isCommandEnabled(39));
    // Stopping takes the frameset off the canvas and lets go of the document, so both read as null
    // afterwards.
    view->stop();
    EXPECT_EQ(view->frameset().parent(), nullptr);
    EXPECT_EQ(view->currentDocument(), nullptr);
}

} // namespace
