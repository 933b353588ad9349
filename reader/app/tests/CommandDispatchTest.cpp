// What command links and scripts do: every row of the dispatch against a
// recording view and recorded controller handlers, the link kinds that carry
// commands, and the two-command form of scripts.
#include "reader/app/commands/CommandHandlers.h"
#include "reader/app/commands/CommandLink.h"
#include "reader/app/commands/LinkFollower.h"
#include "reader/app/view/ReaderView.h"

#include "foundation/geometry/LinkValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using foundation::ByteString;
using foundation::LinkValue;
using foundation::Point;
using namespace reader;

namespace {

ByteString bytes(const std::string& s)
{
    return ByteString(s.data(), uint32_t(s.size()));
}

std::string str(const ByteString& b)
{
    return std::string(b.view());
}

using Calls = std::vector<std::string>;

// A view that does nothing but write down what it is asked. Each override turns its arguments into
// one line of text, and tests compare the whole list, so an unexpected extra call fails as surely
// as a missing one.
class RecordingView final : public FrameView {
public:
    Calls calls;
    bool answer = true; // what every recorded call gives

    // The call is noted before the answer is given, so a call that fails is in the list too.
    bool note(const std::string& call)
    {
        calls.push_back(call);
        return answer;
    }
    bool open(engine::Location& location, const CommandRecord& command) override
    {
        return note("open " + str(location.text) + " " + std::to_string(command.command));
    }
    // Written as x, y, width, height and the resize flag. The script open('x', 'new', 10, 20, 300,
    // 400) arrives as 20 10 300 400, which shows that a script gives y before x.
    bool openInTarget(const ByteString& text, const ByteString& target, const foundation::Rect& r,
                      bool resize) override
    {
        return note("openInTarget " + str(text) + " " + str(target) + " " + std::to_string(r.x) + " " +
                    std::to_string(r.y) + " " + std::to_string(r.width) + " " + std::to_string(r.height) + " " +
                    std::to_string(resize));
    }
    bool navigate(const ByteString& text) override { return note("navigate " + str(text)); }
    bool closeWindow() override { return note("closeWindow"); }
    bool increaseFont() override { return note("increaseFont"); }
    bool decreaseFont() override { return note("decreaseFont"); }
    // The text argument is left out of the line, so a test cannot tell what was passed.
    bool openSync(const ByteString&) override { return note("openSync"); }
    bool startExternalApp(const ByteString& program, const ByteString& arguments) override
    {
        return note("startExternalApp " + str(program) + " " + str(arguments));
    }
    // Three search scripts end in this one call and differ in the command number: 27 for
    // index_search, 30 for filtered_index_search and 37 for cond_index_search.
    bool indexSearch(const CommandRecord& command) override
    {
        return note("indexSearch " + std::to_string(command.command) + " " + str(command.text(0)));
    }
    bool gotoPage(int32_t n) override { return note("gotoPage " + std::to_string(n)); }
    bool gotoRelative(int32_t n) override { return note("gotoRelative " + std::to_string(n)); }
    bool gotoFirstPage() override { return note("gotoFirstPage"); }
    bool gotoLastPage() override { return note("gotoLastPage"); }
    bool gotoToc() override { return note("gotoToc"); }
    bool gotoGuide(int32_t n) override { return note("gotoGuide " + std::to_string(n)); }
    // A null argument means the script named no index. The line then has no trailing text, which
    // keeps it apart from a named one such as "gotoRandomEntry ix".
    bool gotoRandomEntry(const ByteString* argument) override
    {
        return note("gotoRandomEntry" + (argument ? " " + str(*argument) : std::string()));
    }
    bool gotoPosition(uint32_t p) override { return note("gotoPosition " + std::to_string(p)); }
    bool moveTable(int32_t table, const Point& d) override
    {
        return note("moveTable " + std::to_string(table) + " " + std::to_string(d.x) + " " + std::to_string(d.y));
    }
    // A table of -1 comes from a script whose argument is not a number, as in move_table('y').
    bool showTableScrollers(int32_t table) override { return note("showTableScrollers " + std::to_string(table)); }
    bool closeDocument() override { return note("closeDocument"); }
    bool back() override { return note("back"); }
    bool forward() override { return note("forward"); }
    bool addBookmark(const ByteString& text) override { return note("addBookmark " + str(text)); }
    bool previousAnnotation() override { return note("previousAnnotation"); }
    bool nextAnnotation() override { return note("nextAnnotation"); }
    // The flag is written as 0 or 1; bookmarks.goto(3) gives "gotoAnnotation 3 1".
    bool gotoAnnotation(uint32_t n, bool b) override
    {
        return note("gotoAnnotation " + std::to_string(n) + " " + std::to_string(b));
    }
    bool deleteAnnotation(uint32_t n) override { return note("deleteAnnotation " + std::to_string(n)); }
    // Of the point only x is written, so with the fixture's point the line ends in 7.
    bool openAnnotation(uint32_t n, const Point& p) override
    {
        return note("openAnnotation " + std::to_string(n) + " " + std::to_string(p.x));
    }
};

// The controller's side; its calls go into the same list as the view's.
class RecordingHandlers final : public CommandHandlers {
public:
    // Keeps a reference to the list and not a copy, so the list must outlive this object. One
    // shared list is what lets a test see the order between a controller call and a view call.
    explicit RecordingHandlers(Calls& calls) : calls_(calls) {}
    bool confirmAnswer = true;

    // Unlike the view's, this answers true whatever happens. Where a script that reached a handler
    // still gives false, the false comes from the dispatch.
    bool note(const std::string& call)
    {
        calls_.push_back(call);
        return true;
    }
    // The true from note becomes 1 here.
    int32_t runMenuCommand(int32_t id) override { return note("menu " + std::to_string(id)); }
    void showTextPopup(const std::string& text, int32_t mode, const Point& at) override
    {
        note("textPopup " + text + " " + std::to_string(mode) + " " + std::to_string(at.x) + "," +
             std::to_string(at.y));
    }
    void openInBrowser(const ByteString& address) override { note("browser " + str(address)); }
    // Each detail stands in its own brackets, so an empty one shows as [] and two details cannot
    // run together. The question is noted first and then answered with confirmAnswer.
    bool confirmCommand(int32_t textId, const std::vector<ByteString>& details) override
    {
        std::string call = "confirm " + std::to_string(textId);
        for (const ByteString& d : details)
            call += " [" + str(d) + "]";
        note(call);
        return confirmAnswer;
    }
    bool showNoteTip(int32_t n, const Point& at) override
    {
        return note("noteTip " + std::to_string(n) + " " + std::to_string(at.x));
    }
    bool editNote(uint32_t n) override { return note("editNote " + std::to_string(n)); }
    bool bookmarkDetails(uint32_t n) override { return note("bookmarkDetails " + std::to_string(n)); }
    bool deleteListedAnnotation(uint32_t n) override { return note("deleteListedAnnotation " + std::to_string(n)); }
    bool bookDetails(const ByteString& path) override { return note("bookDetails " + str(path)); }
    bool editCategory(uint32_t n) override { return note("editCategory " + std::to_string(n)); }
    bool createCategory() override { return note("createCategory"); }
    // The brackets make a list name that was left out visible: cart.add('i') is noted as "cartAdd
    // [] i".
    bool cartAdd(const ByteString& name, const ByteString& item) override
    {
        return note("cartAdd [" + str(name) + "] " + str(item));
    }
    bool cartRemove(const ByteString& name, int32_t n) override
    {
        return note("cartRemove [" + str(name) + "] " + std::to_string(n));
    }
    bool cartReset(const ByteString& name) override { return note("cartReset [" + str(name) + "]"); }
    bool cartSubmit(const ByteString& a, const ByteString& b) override
    {
        return note("cartSubmit [" + str(a) + "] [" + str(b) + "]");
    }
    bool sendToDevice(const ByteString& book, const ByteString& device) override
    {
        return note("sendToDevice " + str(book) + " [" + str(device) + "]");
    }
    bool playMusic(const ByteString& f) override { return note("playMusic " + str(f)); }
    bool playMusicEx(const ByteString& f) override { return note("playMusicEx " + str(f)); }
    bool startRecorder() override { return note("startRecorder"); }
    // A size that is missing or incomplete arrives as 0 0, as in start_popup_viewer('a.wav', 10).
    bool startPopupViewer(const ByteString& f, int32_t w, int32_t h) override
    {
        return note("popupViewer " + str(f) + " " + std::to_string(w) + " " + std::to_string(h));
    }

private:
    Calls& calls_;
};

// Joins a recording view with recording handlers, so a script or link can be run without a window
// or a book.
class CommandDispatch : public ::testing::Test {
protected:
    // The dispatch is given only the view and reaches the controller's side through this pointer.
    void SetUp() override { view.commandHandlers = &handlers; }

    RecordingView view;
    // Bound to the view's list, so view must stay declared above handlers: members are made in the
    // order of declaration and destroyed in reverse.
    RecordingHandlers handlers{view.calls};
    // The two coordinates differ, so a swapped or dropped one would show in the recorded text.
    const Point at{7, 9};
};

// One script, the answer expected from runScript, and the calls it must cause. An empty list means
// that nothing was reached.
struct DispatchCase {
    std::string script;
    bool result;
    Calls calls;
};

// Scripts of the reader's own pages and bars: nothing asks.
TEST_F(CommandDispatch, EveryCommandReachesItsHandler)
{
    // Result and calls are separate facts. browse() reaches the menu and gives false, while
    // display_bookmark_tip('3') gives true and calls nothing. Arguments are strict: goto_page(5)
    // works, goto_page('5') and goto_page(+5) do not. For open, the rectangle counts only when its
    // four values are numbers; otherwise zeros are passed and resize stays 1. A seventh argument
    // of 0 turns resize off.
    const std::vector<DispatchCase> cases = {
        // Object none or window.
        {"open('x')", true, {"navigate x"}},
        {"window.open('x', 'new')", true, {"openInTarget x new 0 0 0 0 1"}},
        {"open('x', 'new', 10, 20, 300, 400)", true, {"openInTarget x new 20 10 300 400 1"}},
        {"open('x', 'new', 10, 20, 300, 400, 0)", true, {"openInTarget x new 20 10 300 400 0"}},
        {"open('x', 'new', 10, 20, 300, 400, 1)", true, {"openInTarget x new 20 10 300 400 1"}},
        {"open('x', 'new', 10, 20, 300)", true, {"openInTarget x new 0 0 0 0 1"}},
        {"open('x', 'new', 10, 20, 'a', 400)", true, {"openInTarget x new 0 0 0 0 1"}},
        {"open(1)", false, {}},
        {"open('x', 1)", false, {}},
        {"window.close()", true, {"closeWindow"}},
        {"close()", false, {}},
        {"increase_font()", true, {"increaseFont"}},
        {"decrease_font()", true, {"decreaseFont"}},
        {"increase_font(1)", false, {}},
        {"browse()", false, {"menu 25"}},
        {"display_tip('hi', 1)", false, {"textPopup hi 1 7,9"}},
        {"display_tip('hi', 0)", false, {"textPopup hi 0 7,9"}},
        {"display_tip('hi', 2)", false, {}},
        {"display_tip('hi')", false, {}},
        {"play_music('a.mid')", false, {"playMusic a.mid"}},
        {"play_music_ex('a.mid')", false, {"playMusicEx a.mid"}},
        {"play_music(3)", false, {}},
        {"start_recorder()", false, {"startRecorder"}},
        {"index_search('w')", true, {"indexSearch 27 w"}},
        {"filtered_index_search('w')", true, {"indexSearch 30 w"}},
        {"cond_index_search('w')", true, {"indexSearch 37 w"}},
        {"move_table(4)", true, {"showTableScrollers 4"}},
        {"move_table(4,-40)", true, {"moveTable 4 -40 0"}},
        {"move_table(4,'x')", false, {}},
        {"move_table('y')", true, {"showTableScrollers -1"}},
        {"display_bookmark_tip(3)", true, {"noteTip 3 7"}},
        {"display_bookmark_tip('3')", true, {}},
        {"start_popup_viewer('a.wav', 10, 20)", false, {"popupViewer a.wav 10 20"}},
        {"start_popup_viewer('a.wav', 10)", false, {"popupViewer a.wav 0 0"}},
        {"start_external_app('prog', 'one two')", false, {"startExternalApp prog one two"}},
        {"start_external_app('prog')", false, {"startExternalApp prog "}},
        {"open_sync('x')", false, {"openSync"}},
        {"send_to_pda('b.prc', 'dev')", false, {"sendToDevice b.prc [dev]"}},
        {"send_to_pda('b.prc')", false, {"sendToDevice b.prc []"}},
        {"start_web_browser('http://h/')", false, {"browser http://h/"}},
        {"dial('1')", false, {}},
        // Document.
        {"document.close()", true, {"closeDocument"}},
        {"document.goto_page()", false, {"menu 18"}},
        {"document.goto_page(5)", true, {"gotoPage 5"}},
        {"document.goto_page(+5)", false, {}},
        {"document.goto_page('5')", false, {}},
        {"document.goto_page_relative(-2)", true, {"gotoRelative -2"}},
        {"document.goto_first_page()", true, {"gotoFirstPage"}},
        {"document.goto_last_page()", true, {"gotoLastPage"}},
        {"document.goto_toc()", true, {"gotoToc"}},
        {"document.goto_guide(1)", true, {"gotoGuide 1"}},
        {"document.search()", false, {"menu 4"}},
        {"document.goto_random_entry()", true, {"gotoRandomEntry"}},
        {"document.goto_random_entry('ix')", true, {"gotoRandomEntry ix"}},
        {"document.goto_random_entry(1, 2)", false, {}},
        // Bookmarks.
        {"bookmarks.add()", false, {"menu 16"}},
        {"document.bookmarks.add()", false, {"menu 16"}},
        {"bookmarks.add('t')", true, {"addBookmark t"}},
        {"bookmarks.display_list()", true, {"navigate oeb:bookmarks"}},
        {"bookmarks.previous()", true, {"previousAnnotation"}},
        {"bookmarks.next()", true, {"nextAnnotation"}},
        {"bookmarks.goto(3)", true, {"gotoAnnotation 3 1"}},
        {"bookmarks.goto(-3)", false, {}},
        {"bookmarks.details(3)", true, {"bookmarkDetails 3"}},
        {"bookmarks.details('3')", true, {}},
        {"bookmarks.delete(3)", true, {"deleteAnnotation 3"}},
        {"bookmarks.remove(4)", true, {"deleteAnnotation 4"}},
        // History and library.
        {"history.back()", true, {"back"}},
        {"window.history.forward()", true, {"forward"}},
        {"history.back(1)", false, {}},
        {"library.book_details('x.prc')", true, {"bookDetails x.prc"}},
        {"library.edit_category(2)", true, {"editCategory 2"}},
        {"library.create_category()", true, {"createCategory"}},
        {"library.create_category(1)", true, {}},
        // Cart: the list name is optional.
        {"cart.add('i')", false, {"cartAdd [] i"}},
        {"cart.add('l', 'i')", false, {"cartAdd [l] i"}},
        {"cart.add(1)", false, {}},
        {"cart.remove(2)", false, {"cartRemove [] 2"}},
        {"cart.delete('l', -2)", false, {"cartRemove [l] -2"}},
        {"cart.remove('l')", false, {}},
        {"cart.reset()", false, {"cartReset []"}},
        {"cart.reset('l')", false, {"cartReset [l]"}},
        {"cart.submit('a', 'b')", false, {"cartSubmit [a] [b]"}},
        {"cart.submit(1)", false, {"cartSubmit [] []"}},
        // Selection: menu commands.
        {"selection.copy()", false, {"menu 50"}},
        {"selection.highlight()", false, {"menu 43"}},
        {"selection.annotate()", false, {"menu 44"}},
        {"selection.lookup()", false, {"menu 46"}},
        // Two commands: only the first runs, the second must be valid.
        {"document.goto_page(5); bookmarks.next()", true, {"gotoPage 5"}},
        {"document.goto_page(5); next()", false, {}},
    };
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.script);
        // Clears the list the view and the handlers share, so a row is compared with its own calls
        // alone.
        view.calls.clear();
        // The generated origin matters: the same bookmarks.delete(3) from book content would put a
        // question in front of the call.
        EXPECT_EQ(runScript(view, bytes(c.script), at, foundation::LINK_FROM_GENERATED), c.result);
        EXPECT_EQ(view.calls, c.calls);
    }
}

TEST_F(CommandDispatch, TheViewsAnswerIsTheResult)
{
    // With the view refusing, a true result could not come from its answer.
    view.answer = false;
    EXPECT_FALSE(runScript(view, bytes("document.goto_toc()"), at, foundation::LINK_FROM_GENERATED));
    EXPECT_FALSE(runScript(view, bytes("history.back()"), at, foundation::LINK_FROM_GENERATED));
    // Deleting answers true whatever the view did.
    EXPECT_TRUE(runScript(view, bytes("bookmarks.delete(1)"), at, foundation::LINK_FROM_GENERATED));
}

// A page without annotations of its own (the bookmark list) leaves the
// delete to the controller, which deletes from the last book's store.
TEST_F(CommandDispatch, ADeleteTheViewCannotDoGoesToTheController)
{
    view.answer = false;
    view.calls.clear();
    EXPECT_TRUE(runScript(view, bytes("bookmarks.delete(7)"), at, foundation::LINK_FROM_GENERATED));
    // The view is asked first and the controller second, with the same number.
    EXPECT_EQ(view.calls, (Calls{"deleteAnnotation 7", "deleteListedAnnotation 7"}));
    // When the view does the delete itself, the controller must not be called, or a second store
    // would lose an annotation as well.
    view.answer = true;
    view.calls.clear();
    EXPECT_TRUE(runScript(view, bytes("bookmarks.delete(7)"), at, foundation::LINK_FROM_GENERATED));
    EXPECT_EQ(view.calls, (Calls{"deleteAnnotation 7"}));
}

TEST_F(CommandDispatch, CommandLinksCarryTheirArgument)
{
    // The first five fields are copied into a LinkValue; the last two are what following it must
    // give.
    struct LinkCase {
        int32_t kind;
        uint16_t object, command;
        int32_t number;
        std::string text;
        bool result;
        Calls calls;
    };
    // The kind decides which argument counts. A plain link passes none, so the edit row with
    // number 3 succeeds without a call. A text argument is not turned into a number: page "5"
    // fails like goto_page('5') in a script. The relative move takes -5 where the absolute page
    // refuses it. An unknown object (9), command (999) or kind (9) gives false.
    const std::vector<LinkCase> cases = {
        // Edit is refused in scripts, not in links.
        {foundation::LINK_COMMAND, 2, 31, 3, "", true, {"editNote 3"}},
        {foundation::LINK_COMMAND_PLAIN, 2, 31, 3, "", true, {}},
        {foundation::LINK_COMMAND_PLAIN, 1, 8, 0, "", true, {"gotoToc"}},
        // -5 is a number, but no unsigned one.
        {foundation::LINK_COMMAND, 1, 4, -5, "", false, {}},
        {foundation::LINK_COMMAND, 2, 19, -5, "", false, {}},
        {foundation::LINK_COMMAND, 1, 5, -5, "", true, {"gotoRelative -5"}},
        {foundation::LINK_COMMAND, 2, 38, 6, "", true, {"openAnnotation 6 7"}},
        {foundation::LINK_COMMAND_TEXT, 0, 0, 0, "b.prc", true, {"navigate b.prc"}},
        {foundation::LINK_COMMAND_TEXT, 1, 4, 0, "5", false, {}},
        {foundation::LINK_COMMAND, 9, 1, 0, "", false, {}},
        {foundation::LINK_COMMAND, 0, 999, 0, "", false, {}},
        {foundation::LINK_SCRIPT, 0, 0, 0, "document.goto_last_page()", true, {"gotoLastPage"}},
        {foundation::LINK_SCRIPT, 0, 0, 0, "bookmarks.edit(3)", false, {}},
        {9, 0, 0, 0, "", false, {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.object) + " " + std::to_string(c.command));
        view.calls.clear();
        // Number and text are set on the link whatever its kind, so a row also shows that a kind
        // ignores the field it does not use.
        LinkValue link(c.kind, foundation::LINK_FROM_GENERATED);
        link.objectId = c.object;
        link.commandId = c.command;
        link.position = c.number;
        link.target = bytes(c.text);
        EXPECT_EQ(followLink(view, &link, at), c.result);
        EXPECT_EQ(view.calls, c.calls);
    }
    // No link at all is answered with false.
    EXPECT_FALSE(followLink(view, nullptr, at));
}

// From book content, what starts programs, opens files, deletes, submits
// or sends asks first, naming what will happen; No does nothing.
TEST_F(CommandDispatch, BookContentAsksBeforeWhatReachesOutside)
{
    struct OriginCase {
        std::string script;
        Calls askedThenDone; // the question, then the call on Yes
    };
    // The number after "confirm" is the id of the question's text, and the brackets hold the
    // script's arguments. delete and remove share question 274. "song.mp3" asks because the popup
    // viewer counts that extension as neither animation nor video.
    const std::vector<OriginCase> cases = {
        {"start_external_app('prog', 'a b')", {"confirm 271 [prog] [a b]", "startExternalApp prog a b"}},
        {"start_popup_viewer('run.exe')", {"confirm 272 [run.exe]", "popupViewer run.exe 0 0"}},
        {"start_popup_viewer('song.mp3')", {"confirm 272 [song.mp3]", "popupViewer song.mp3 0 0"}},
        {"send_to_pda('b.prc', 'dev')", {"confirm 273 [b.prc] [dev]", "sendToDevice b.prc [dev]"}},
        {"bookmarks.delete(3)", {"confirm 274 [3]", "deleteAnnotation 3"}},
        {"bookmarks.remove(3)", {"confirm 274 [3]", "deleteAnnotation 3"}},
        {"cart.submit('a', 'b')", {"confirm 275 [a] [b]", "cartSubmit [a] [b]"}},
    };
    for (const OriginCase& c : cases) {
        SCOPED_TRACE(c.script);
        // First pass, answered No: the question must be the only entry, so nothing ran before it
        // or in spite of it.
        handlers.confirmAnswer = false;
        view.calls.clear();
        // The result is not checked here, since what matters is which calls were made.
        runScript(view, bytes(c.script), at, foundation::LINK_FROM_CONTENT);
        EXPECT_EQ(view.calls, Calls{c.askedThenDone[0]});
        handlers.confirmAnswer = true;
        view.calls.clear();
        runScript(view, bytes(c.script), at, foundation::LINK_FROM_CONTENT);
        // Second pass, answered Yes: the question comes first, then the same call that a page of
        // the reader's own would make at once.
        EXPECT_EQ(view.calls, c.askedThenDone);
    }
    // Media plays without asking; navigation and showing ask nothing.
    for (const std::string script : {"start_popup_viewer('clip.WMV')", "start_popup_viewer('a.swf')", "document.goto_page(2)", "open('x')",
                                     "display_tip('t', 0)", "index_search('w')", "history.back()"}) {
        SCOPED_TRACE(script);
        view.calls.clear();
        runScript(view, bytes(script), at, foundation::LINK_FROM_CONTENT);
        // Exactly one call is needed. An empty list would also hold no question, but would mean
        // that the script did nothing.
        ASSERT_EQ(view.calls.size(), 1u);
        // The search looks at position 0 alone, so it fails to match unless the line begins with
        // "confirm".
        EXPECT_EQ(view.calls[0].rfind("confirm", 0), std::string::npos);
    }
    // A command link of a book asks the same.
    handlers.confirmAnswer = false;
    view.calls.clear();
    LinkValue link(foundation::LINK_COMMAND, foundation::LINK_FROM_CONTENT);
    // Object 2 with command 32 is the bookmark delete and 5 is its number. It leads to question
    // 274, as bookmarks.delete does in a script, and the No set above stops it there.
    link.setCommand(2, 32, 5);
    followLink(view, &link, at);
    EXPECT_EQ(view.calls, Calls{"confirm 274 [5]"});
}

TEST_F(CommandDispatch, ABookShowsTheDetailsOnlyOfAnExistingFile)
{
    view.calls.clear();
    // For a missing file there is not even a question. The reader's own pages are not held to
    // this: in the dispatch table 'x.prc' goes straight to bookDetails.
    runScript(view, bytes("library.book_details('/no/such/book.prc')"), at, foundation::LINK_FROM_CONTENT);
    EXPECT_EQ(view.calls, Calls{});
    // On Linux this path leads to the running program, so it is sure to exist without the test
    // writing a file.
    const std::string self = "/proc/self/exe";
    runScript(view, bytes("library.book_details('" + self + "')"), at, foundation::LINK_FROM_CONTENT);
    // The list was not cleared in between; the first script left it empty. confirmAnswer is still
    // true from its initialiser, so the details follow question 276.
    EXPECT_EQ(view.calls, Calls({"confirm 276 [" + self + "]", "bookDetails " + self}));
}

} // namespace
