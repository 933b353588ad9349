// The reader view's history: places stored as locations open, the cap of
// 32 places, back and forward with their menu commands, and truncation by
// a new open after stepping back. The "$" fragments that put a picture or
// an index in place of the pages.
#include "reader/app/window/ReaderSession.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "reader/engine/library/DocumentLibrary.h"

#include "foundation/ui/WindowElement.h"
#include "platform/DialogTesting.h"
#include "platform/tests/support/TempRoot.h"

#include "support/AnsiText.h"
#include "support/FakeSubViews.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <fstream>
#include <string>
#include <vector>

namespace {

using readertest::ansi;
using readertest::FakeElement;
using readertest::FakeSubViews;

// Drives a reader view through real files in a temporary folder and checks which place it shows
// and which places it keeps. The set-up opens a session, creates its library and borrows the view
// of the main window. The tests then navigate, step back or forward, close or reload, and compare
// the number in the path shown, the history list and the state of the two menu commands. A derived
// fixture gives the view fake sub views, so "$" fragments can be judged by the element shown and
// the request made for it. The helpers go through the view pointer, so the set-up has to come
// first.
class ReaderHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both calls report success as false, so a true result ends the set-up here.
        ASSERT_FALSE(session.openIn(ansi(root.path() + "/")));
        ASSERT_FALSE(session.createLibrary(nullptr));
        view = session.mainWindow->view;
        ASSERT_NE(view, nullptr);
    }

    // Book n as a small text file of its own.
    std::string book(int n)
    {
        const std::string path = root / ("book" + std::to_string(n) + ".txt");
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement, before a navigation can read it. A second call with the same n writes the
        // same text and gives the same path, which lets a test use book(3) as an expected value.
        std::ofstream(path) << "Book " << n << "\n";
        return path;
    }

    bool open(int n) { return view->navigate(foundation::ByteString::fromCString(book(n).c_str())); }

    // The number of the book shown, 0 for none.
    int shown()
    {
        const engine::Location* location = view->currentLocation();
        if (!location)
            return 0;
        const std::string path(location->text.view());
        // The last "book" in the path counts, so a folder of that name higher up does no harm.
        // std::stoi stops at the first character that is not a digit: "book12.txt" gives 12. A
        // path without "book" gives -1, which keeps it apart from the 0 for no location.
        const size_t at = path.rfind("book");
        return at == std::string::npos ? -1 : std::stoi(path.substr(at + 4));
    }

    bool backEnabled() { return view->isCommandEnabled(reader::COMMAND_BACK); }
    bool forwardEnabled() { return view->isCommandEnabled(reader::COMMAND_FORWARD); }

    // Declared before the session and so destroyed after it: the folder outlives the session
    // opened in it.
    platformtest::TempRoot root{true};
    reader::ReaderSession session;
    reader::ReaderView* view = nullptr;
};

TEST_F(ReaderHistory, FortyOpensKeepTheLastThirtyTwoPlaces)
{
    EXPECT_FALSE(backEnabled());
    // Opens 2 to 40 store books 1 to 39. With room for 32 places, books 1 to 7 fall out and 8 to
    // 39 remain.
    for (int n = 1; n <= 40; ++n)
        ASSERT_TRUE(open(n)) << n;
    EXPECT_EQ(shown(), 40);
    // Opening from no document stored nothing; 39 places were left, the
    // oldest pushed out.
    EXPECT_EQ(view->history().size(), reader::ReaderView::HISTORY_LIMIT);
    EXPECT_TRUE(backEnabled());
    EXPECT_FALSE(forwardEnabled());

    // The first step back also stores book 40, which pushes out book 8. The list then runs from 9
    // to 40, so 31 steps are possible and the last one shows 40 - 31 = 9.
    for (int step = 1; step <= 31; ++step) {
        ASSERT_TRUE(view->back()) << step;
        EXPECT_EQ(shown(), 40 - step) << step;
    }
    EXPECT_EQ(shown(), 9);
    EXPECT_FALSE(backEnabled());
    // At the oldest place a step back is refused and leaves the page as it is; the disabled
    // command and the false result have to agree.
    EXPECT_FALSE(view->back());
    EXPECT_EQ(shown(), 9);
    EXPECT_TRUE(forwardEnabled());
}

TEST_F(ReaderHistory, ForwardRetracesTheStepsBack)
{
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(open(n));
    EXPECT_FALSE(view->forward());

    // The walk is 4, 3, 2, 3, 4. Forward works only while a newer place is left, so it fails both
    // before the first step back and after the return to book 4.
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), 3);
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), 2);
    ASSERT_TRUE(view->forward());
    EXPECT_EQ(shown(), 3);
    ASSERT_TRUE(forwardEnabled());
    ASSERT_TRUE(view->forward());
    EXPECT_EQ(shown(), 4);
    EXPECT_FALSE(forwardEnabled());
    EXPECT_FALSE(view->forward());
    EXPECT_EQ(shown(), 4);
    // The newest place was stored once, by the first step back.
    EXPECT_EQ(view->history().size(), 4u);
}

TEST_F(ReaderHistory, AnOpenAfterGoingBackDropsThePlacesBeyond)
{
    for (int n = 1; n <= 5; ++n)
        ASSERT_TRUE(open(n));
    // The opens stored books 1 to 4, and the first of these two steps adds book 5. The view stands
    // at book 3 with 4 and 5 ahead of it.
    ASSERT_TRUE(view->back());
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), 3);

    // Opening book 6 from book 3 drops 4 and 5 and leaves 1, 2 and 3. Book 6 itself is not in the
    // list until a step back stores it, hence the size of 3.
    ASSERT_TRUE(open(6));
    EXPECT_FALSE(forwardEnabled());
    ASSERT_EQ(view->history().size(), 3u);
    EXPECT_EQ(view->history().back().locationText.view(), book(3));
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), 3);
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), 2);
    // Two steps forward from book 2 pass book 3 and end at book 6, which shows that 6 took the
    // position of the dropped places.
    ASSERT_TRUE(view->forward());
    ASSERT_TRUE(view->forward());
    EXPECT_EQ(shown(), 6);
}

TEST_F(ReaderHistory, AFailedOpenStaysOnThePageShownBefore)
{
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(open(2));
    EXPECT_FALSE(view->navigate(foundation::ByteString::fromCString((root / "missing.txt").c_str())));
    EXPECT_EQ(shown(), 2);
    // Landing on book 1 shows that the failed open left no second place for book 2 in the history.
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), 1);
}

TEST_F(ReaderHistory, PlacesKeepTheirFragment)
{
    const std::string path = book(1);
    ASSERT_TRUE(view->navigate(foundation::ByteString::fromCString((path + "#a").c_str())));
    // The same file under another fragment is a new place, so this open stores the one with "#a".
    // The fragment is kept apart from the path, with its leading mark.
    ASSERT_TRUE(view->navigate(foundation::ByteString::fromCString((path + "#b").c_str())));
    ASSERT_EQ(view->history().size(), 1u);
    EXPECT_EQ(view->history()[0].fragment.view(), "#a");
    EXPECT_EQ(view->history()[0].locationKind, engine::LOCATION_FILE);
    ASSERT_TRUE(view->back());
    EXPECT_EQ(view->fragment().view(), "#a");
    ASSERT_TRUE(view->forward());
    EXPECT_EQ(view->fragment().view(), "#b");
}

} // namespace

namespace {

class ReaderSubView : public ReaderHistory {
protected:
    void SetUp() override
    {
        // The base set-up fills the view pointer that the next line uses.
        ReaderHistory::SetUp();
        view->subViews = &subViews;
        path = book(1);
    }
    // An empty fragment opens the book at its pages; "$3" asks for picture 3 in their place.
    bool openAt(const char* fragment) { return view->navigate(foundation::ByteString::fromCString((path + fragment).c_str())); }
    std::string shownElement()
    {
        // The cast gives null both when no sub view is shown and when it is of another type, so an
        // empty string covers the two cases.
        auto* e = dynamic_cast<FakeElement*>(view->subView());
        return e ? e->what : "";
    }

    FakeSubViews subViews;
    std::string path;
};

TEST_F(ReaderSubView, APictureFragmentShowsThePictureAndIsRecordedAsSuch)
{
    ASSERT_TRUE(openAt("$3"));
    EXPECT_EQ(shownElement(), "picture 3");
    EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_PICTURE);
    // Commands other than the history's are the picture's.
    EXPECT_TRUE(view->isCommandEnabled(39));
    ASSERT_TRUE(openAt(""));
    EXPECT_EQ(view->subView(), nullptr);
    EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_PAGES);
    // Shown before any page, the picture is kept as its place alone.
    ASSERT_EQ(view->history().size(), 1u);
    EXPECT_EQ(view->history()[0].locationId, reader::PRESENTATION_PICTURE);
    EXPECT_EQ(view->history()[0].fragment.view(), "$3");
    // No page had been laid out when the picture was left, so -1 stands in the page field and the
    // fragment alone leads back.
    EXPECT_EQ(view->history()[0].pageNumber, -1);
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shownElement(), "picture 3");
}

TEST_F(ReaderSubView, ElementCommandsGoToTheSubViewShown)
{
    ASSERT_TRUE(openAt("$3"));
    auto* picture = dynamic_cast<FakeElement*>(view->subView());
    ASSERT_NE(picture, nullptr);
    // Dialogs the other commands open are cancelled.
    platform::testing::installResponder([](const platform::testing::RecordedDialog&) {
        platform::testing::ScriptedAnswer cancel;
        cancel.result = platform::IDCANCEL;
        return cancel;
    });
    reader::ReaderController* controller = session.mainWindow->controller;
    // Of the 15 ids in the mixed list below, only 13, 14 and 59 may reach the picture; 26 to 39
    // reach it without exception. That makes 17 commands.
    std::vector<int32_t> expected = {13, 14};
    for (int32_t id = 26; id <= 39; ++id)
        expected.push_back(id);
    expected.push_back(59);
    for (int32_t id : {1, 4, 6, 8, 13, 14, 16, 17, 18, 41, 47, 48, 59, 60, -1})
        controller->runMenuCommand(id);
    for (int32_t id = 26; id <= 39; ++id)
        controller->runMenuCommand(id);
    platform::testing::removeResponder();
    // The picture receives 59 before 26 to 39, so its record is sorted to match the ascending
    // expected list.
    std::sort(picture->commands.begin(), picture->commands.end());
    EXPECT_EQ(picture->commands, expected);
    // The same pointer as at the start: none of the commands replaced or closed the picture.
    EXPECT_EQ(view->subView(), picture);
}

TEST_F(ReaderSubView, APictureThatCannotBeShownFailsTheOpen)
{
    ASSERT_TRUE(openAt(""));
    EXPECT_FALSE(openAt("$98"));
    EXPECT_FALSE(openAt("$99"));
    EXPECT_EQ(view->subView(), nullptr);
}

TEST_F(ReaderSubView, IndexFragmentsNameTheIndexShown)
{
    struct Case {
        const char* fragment;
        bool shown;
        const char* named;
        int32_t record, secondary, column, entry;
    };
    // Parts left out get defaults: 65535 for the two records, -1 for column and entry. One, three
    // or four numbers are accepted, two are refused. In the fourth row "&7&3&2&5" gives record 7,
    // secondary 3, column 2 and entry 5, and the text from "?" on is cut from the name kept.
    const Case cases[] = {
        {"$ktqindex", true, "$ktqindex&65535", 65535, 65535, -1, -1},
        {"$ktqindex&7", true, "$ktqindex&7", 7, 65535, -1, -1},
        {"$ktqindex&7&3&2", true, "$ktqindex&7&3&2", 7, 3, 2, -1},
        {"$ktqindex&7&3&2&5?x=1", true, "$ktqindex&7&3&2&5", 7, 3, 2, 5},
        // Refused queries and other texts show nothing and still succeed.
        {"$ktqindex&", false, "$ktqindex&", 0, 0, 0, 0},
        {"$ktqindex&7&3", false, "$ktqindex&7&3", 0, 0, 0, 0},
        {"$ktqindexes", false, "$ktqindexes", 0, 0, 0, 0},
        {"$notes", false, "$notes", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragment);
        ASSERT_TRUE(openAt(c.fragment));
        EXPECT_EQ(view->fragment().view(), c.named);
        EXPECT_EQ(shownElement(), c.shown ? "index" : "");
        // A fragment that shows no index has no request to compare, so the zeros in its row are
        // not read.
        if (!c.shown)
            continue;
        EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_INDEX);
        EXPECT_EQ(subViews.request.indexRecord, c.record);
        EXPECT_EQ(subViews.request.secondaryRecord, c.secondary);
        EXPECT_EQ(subViews.request.column, c.column);
        EXPECT_EQ(subViews.request.entry, c.entry);
    }
}

} // namespace

namespace {

TEST_F(ReaderHistory, ClosingABookGoesBackToTheDocumentBefore)
{
    ASSERT_TRUE(open(1));
    const std::string second = book(2);
    ASSERT_TRUE(view->navigate(foundation::ByteString::fromCString(second.c_str())));
    // The history now holds book 1 and book 2 without a fragment. The first close returns to the
    // latter, the second to book 1.
    ASSERT_TRUE(view->navigate(foundation::ByteString::fromCString((second + "#a").c_str())));
    // Places of the same book under another fragment count as another place.
    ASSERT_TRUE(view->closeDocument());
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(view->fragment().view(), "");
    ASSERT_TRUE(view->closeDocument());
    EXPECT_EQ(shown(), 1);
}

TEST_F(ReaderHistory, ClosingTheOnlyBookAsksForTheLibrary)
{
    std::vector<int32_t> askedPages;
    // Files still open in the usual way. A request for an internal page is noted and answered with
    // an empty document, which makes that page fail to open.
    session.library->setPageBuilder([&](engine::DocumentLibrary& library, engine::Location& location) {
        if (!location.isInternal())
            return library.openFile(location);
        askedPages.push_back(location.id);
        return foundation::RefPtr<engine::LibraryDocument>();
    });
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(view->closeDocument());
    EXPECT_EQ(askedPages, std::vector<int32_t>{engine::PAGE_LIBRARY});
    // The library page does not open here, so the book comes back.
    EXPECT_EQ(shown(), 1);
}

TEST_F(ReaderHistory, AReloadKeepsThePlaceAndTheHistory)
{
    // With no document open, a reload has nothing to do and still reports success.
    EXPECT_TRUE(view->reloadDocument());
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(view->navigate(foundation::ByteString::fromCString((book(2) + "#a").c_str())));
    ASSERT_TRUE(view->reloadDocument());
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(view->fragment().view(), "#a");
    // Only the place of book 1 is stored: a reload adds none, so one step back leaves book 2.
    EXPECT_EQ(view->history().size(), 1u);
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), 1);
}

TEST_F(ReaderSubView, ClosingASubViewReturnsToThePages)
{
    ASSERT_TRUE(openAt("$3"));
    // The picture was opened first, with no pages before it; closing it shows the pages of the
    // same file, not an empty view.
    ASSERT_TRUE(view->closeDocument());
    EXPECT_EQ(view->subView(), nullptr);
    EXPECT_EQ(shown(), 1);
    EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_PAGES);

    ASSERT_TRUE(openAt("$ktqindex"));
    ASSERT_TRUE(view->closeDocument());
    EXPECT_EQ(view->subView(), nullptr);
    EXPECT_EQ(view->fragment().view(), "");
}

} // namespace
