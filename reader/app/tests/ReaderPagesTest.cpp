// The reader view over laid-out pages in an offscreen main window: page
// moves, the table of contents and guide entries, opening at a position,
// the reading position kept in the book's store (and not trusted blindly),
// and page keys through the page view element.
#include "reader/app/commands/ReaderController.h"
#include "reader/app/popups/PopupList.h"
#include "reader/app/window/ReaderFrame.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/stores/AnnotationStore.h"
#include "foundation/ui/Canvas.h"
#include "platform/Window.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/EmbeddedObject.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/tests/support/BookBuilder.h"
#include "reader/engine/tests/support/IndexWriter.h"

#include "support/AnsiText.h"
#include "support/OffscreenWindow.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>
#include <string>

namespace {

using foundation::ByteString;

// The length goes along with the pointer, so the bytes are taken by count and not up to a
// terminating zero.
ByteString bytes(const std::string& s) { return ByteString(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())); }

constexpr int PAGES = 6;
constexpr int TOC_PAGE = 4;

// A book of PAGES pages, each a heading and a paragraph ended by a page
// break; its "toc" guide entry points at page TOC_PAGE's heading.
struct PagedBook {
    std::string markup;
    // Indexed by page number from 1 to PAGES; slot 0 stays 0. Each entry is the byte offset of
    // that page's <h1> in the finished markup, behind the page break that precedes it.
    uint32_t pageStart[PAGES + 1] = {};

    PagedBook()
    {
        // Both references start with ten zeros as a placeholder. The page offsets are not known
        // yet, and because the real numbers later take the same ten characters, filling them in
        // moves no offset already recorded in pageStart.
        markup = "<html><head><guide><reference type=\"toc\" title=\"Contents\" filepos=0000000000>"
                 "<reference type=\"text\" title=\"Second\" filepos=0000000000></guide></head><body>";
        for (int page = 1; page <= PAGES; ++page) {
            pageStart[page] = uint32_t(markup.size());
            markup += "<h1>Page " + std::to_string(page) + "</h1><p>";
            for (int i = 0; i < 30; ++i)
                markup += "words of page " + std::to_string(page) + " ";
            markup += "</p>";
            // The last page gets no break behind it, so five breaks part the six pages.
            if (page < PAGES)
                markup += "<ktq:pagebreak>";
        }
        markup += "</body></html>";
        // The order of the two calls matters. Each find takes the first run of ten zeros still
        // left: the first call turns the toc reference into a non-zero number, so the second find
        // reaches the "text" reference.
        setFilepos(markup.find("0000000000"), pageStart[TOC_PAGE]);
        setFilepos(markup.find("0000000000"), pageStart[2]);
    }
    void setFilepos(size_t at, uint32_t value)
    {
        char digits[11];
        // Ten digits hold the largest uint32_t, 4294967295, and the eleventh byte takes the
        // terminating zero. A value of 1234 becomes 0000001234, so the replacement is as long as
        // what it replaces.
        std::snprintf(digits, sizeof digits, "%010u", value);
        markup.replace(at, 10, digits);
    }
};

class ReaderPages : public readerapptest::ReaderMainWindowTest {
protected:
    void SetUp() override
    {
        openReader({50, 50, 420, 520});
        view = session.mainWindow->view;
        ASSERT_TRUE(view->start(true));
        pump();
        // The layout is redone after the pending messages have run. The check behind it stops a
        // test early if the view has no area, since page numbers would mean nothing then.
        session.mainWindow->controller->relayout();
        ASSERT_FALSE(view->bounds().isEmpty());
    }

    // With index records, the book's default index.
    std::string writeBook(const std::string& name, const std::vector<engine::testing::Bytes>& index = {})
    {
        engine::testing::BookSpec spec;
        spec.text = book.markup;
        // Without index records the spec keeps its own default for indexRecord. With them, the
        // book names its first extra record as the index, so the records must be passed in the
        // order the index builder gave them.
        if (!index.empty()) {
            spec.indexRecord = engine::testing::extraRecord(0);
            spec.extraRecords = index;
        }
        const std::string path = root / name;
        // A failed write is reported, but the path is still returned: the fatal ASSERT macros
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
        return path;
    }
    bool open(const std::string& path) { return view->navigate(bytes(path)); }
    std::string textFile()
    {
        const std::string path = root / "plain.txt";
        std::ofstream(path) << "A plain text.\n";
        return path;
    }
    // Opens a path together with a command, the way a link with an action does. The argument is
    // added only when it is not empty. False means either that the path could not be parsed or
    // that the view refused to open it.
    bool openWith(const std::string& path, int32_t id, const std::string& argument = "")
    {
        engine::Location location;
        if (!location.parse(bytes(path), nullptr))
            return false;
        reader::CommandRecord command;
        command.command = id;
        if (!argument.empty())
            command.add(bytes(argument), true);
        return view->open(location, command);
    }
    int page() const { return view->currentPage(); }
    // Page by page, so that every page start is laid out, not estimated.
    bool turn(int pages)
    {
        // Stops at the first refused move; the pages turned before it stay turned.
        for (int i = 0; i < pages; ++i)
            if (!view->gotoRelative(1))
                return false;
        return true;
    }
    std::string shown() const
    {
        const engine::Location* l = view->currentLocation();
        return l ? std::string(l->text.view()) : std::string();
    }

    reader::ReaderView* view = nullptr;
    PagedBook book;
};

TEST_F(ReaderPages, PageMovesAnswerAsTheyShould)
{
    ASSERT_TRUE(open(writeBook("a.prc")));
    EXPECT_EQ(page(), 1);
    // There is no page before the first, so the move is refused and the page stays as it was.
    EXPECT_FALSE(view->gotoRelative(-1));
    EXPECT_EQ(page(), 1);
    ASSERT_TRUE(view->gotoRelative(1));
    ASSERT_TRUE(view->gotoRelative(1));
    EXPECT_EQ(page(), 3);
    EXPECT_EQ(view->currentPageStart(), book.pageStart[3]);
    // Three pages back from page 3 would be page 0, so the whole move is refused instead of
    // stopping at page 1.
    EXPECT_FALSE(view->gotoRelative(-3));
    // Page 0 stores the place first and then refuses.
    const size_t stored = view->history().size();
    EXPECT_FALSE(view->gotoPage(0));
    EXPECT_EQ(view->history().size(), stored + 1);
    EXPECT_EQ(page(), 3);
    ASSERT_TRUE(view->gotoLastPage());
    EXPECT_FALSE(view->gotoRelative(1));
    ASSERT_TRUE(view->gotoFirstPage());
    EXPECT_EQ(page(), 1);
    ASSERT_TRUE(view->gotoPage(3));
    EXPECT_EQ(page(), 3);
    // Back returns to the places the recording moves left.
    ASSERT_TRUE(view->back());
    EXPECT_EQ(page(), 1);
    ASSERT_TRUE(view->forward());
    EXPECT_EQ(page(), 3);
}

TEST_F(ReaderPages, TheContentsAndTheGuideLeadToTheirPages)
{
    const std::string path = writeBook("a.prc");
    ASSERT_TRUE(openWith(path, reader::COMMAND_GOTO_TOC));
    EXPECT_EQ(view->currentPageStart(), book.pageStart[TOC_PAGE]);
    ASSERT_TRUE(view->gotoFirstPage());
    ASSERT_TRUE(view->gotoToc());
    EXPECT_EQ(view->currentPageStart(), book.pageStart[TOC_PAGE]);
    // Guide entries count from 0 in the order of the markup: 0 is the toc, 1 is the "text"
    // reference to page 2, and 2 does not exist.
    ASSERT_TRUE(view->gotoGuide(1));
    EXPECT_EQ(view->currentPageStart(), book.pageStart[2]);
    EXPECT_FALSE(view->gotoGuide(2));
    // Open at a text position inside page 5.
    const uint32_t inside = book.pageStart[5] + 40;
    ASSERT_TRUE(openWith(path, reader::COMMAND_OPEN_AT_POSITION, std::to_string(inside)));
    const int64_t start = view->currentPageStart();
    // The page shown may begin at the page break or anywhere up to the position asked for, so a
    // range is checked here and not one exact offset.
    EXPECT_GE(start, book.pageStart[5]);
    EXPECT_LE(start, inside);
    // The same document and fragment again: nothing is laid out anew.
    engine::LayoutEngine* layout = view->layout();
    ASSERT_TRUE(open(path));
    EXPECT_EQ(view->layout(), layout);
    EXPECT_EQ(view->currentPageStart(), start);
    // A book without a guide starts at its first page.
    ASSERT_TRUE(open(textFile()));
    ASSERT_TRUE(view->gotoToc());
    EXPECT_EQ(page(), 1);
    // A null name asks for the default index, and a plain text file has none.
    EXPECT_FALSE(view->gotoRandomEntry(nullptr));
}

TEST_F(ReaderPages, AFailedOpenStaysOnThePageShown)
{
    ASSERT_TRUE(open(writeBook("a.prc")));
    ASSERT_TRUE(view->gotoRelative(1));
    ASSERT_TRUE(view->gotoRelative(1));
    // This file was never written. The refused open must leave the document, the page and the
    // layout start of a.prc as they were.
    EXPECT_FALSE(open(root / "missing.prc"));
    EXPECT_EQ(page(), 3);
    EXPECT_EQ(view->currentPageStart(), book.pageStart[3]);
}

TEST_F(ReaderPages, TheReadingPositionComesBackOnOpeningNotOnBack)
{
    const std::string a = writeBook("a.prc");
    const std::string b = writeBook("b.prc");
    ASSERT_TRUE(open(a));
    ASSERT_TRUE(turn(2));
    ASSERT_TRUE(open(b));
    // The place left in a.prc must not carry over to b.prc, which has the same text but no place
    // of its own yet.
    EXPECT_EQ(page(), 1);
    // Opened again by a link: where it was left.
    ASSERT_TRUE(open(a));
    EXPECT_EQ(view->currentPageStart(), book.pageStart[3]);
    ASSERT_TRUE(turn(2));
    ASSERT_TRUE(open(b));
    // Back through the history: its own places, not the store's (page 5).
    ASSERT_TRUE(view->back());
    // The recorded places are a at page 3, b, a at page 5, then b again. Back therefore gives a at
    // 5, b, and a at 3, and two steps forward end at a on page 5. The single page turns in between
    // are not recorded, or the second step back would land on page 4 of a.
    EXPECT_EQ(view->currentPageStart(), book.pageStart[5]);
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), b);
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), a);
    EXPECT_EQ(view->currentPageStart(), book.pageStart[3]);
    ASSERT_TRUE(view->forward());
    ASSERT_TRUE(view->forward());
    EXPECT_EQ(shown(), a);
    EXPECT_EQ(view->currentPageStart(), book.pageStart[5]);
}

TEST_F(ReaderPages, StoredPlacesThatDoNotFitShowTheFirstPage)
{
    const std::string a = writeBook("a.prc");
    const std::string b = writeBook("b.prc");
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
    };
    // Six bytes cannot be split into four-byte words. Eight bytes make two, so the second blob
    // gets past that check and has to be refused later.
    const Case cases[] = {
        {"not made of words", {1, 2, 3, 4, 5, 6}},
        {"words the engine refuses", {'X', 'Y', 'Z', 'W', 0, 0, 0, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open(a));
        ASSERT_TRUE(turn(2));
        // Moves the view off a.prc before its store is written by hand, so the state the view
        // leaves there is replaced by the damaged one.
        ASSERT_TRUE(open(b));
        // Another program left a damaged state in a's store.
        {
            foundation::AnnotationStore store;
            // The store's calls answer false on success, hence ASSERT_FALSE, while the stream's
            // writeBytes answers true.
            ASSERT_FALSE(store.open(readertest::ansi(a), false));
            foundation::ByteStream blob;
            ASSERT_TRUE(blob.writeBytes(c.blob.data(), uint32_t(c.blob.size())));
            // The position and page number are good ones for page 3; just the blob is damaged.
            // Landing on page 1 below shows that the view does not fall back on those two numbers.
            ASSERT_FALSE(store.setReadingState(book.pageStart[3], 3, blob));
            store.close();
        }
        ASSERT_TRUE(open(a));
        EXPECT_EQ(page(), 1);
    }
}

TEST_F(ReaderPages, PageKeysTurnThePagesThroughThePageView)
{
    ASSERT_TRUE(open(writeBook("a.prc")));
    // The keys are given to the view, not to the page element. They turn pages because the page
    // element is the active one after opening.
    ASSERT_EQ(view->activeElement(), view->pageElement());
    foundation::InputEvent down{foundation::INPUT_PAGE_DOWN, 0};
    ASSERT_TRUE(view->onInput(down));
    EXPECT_EQ(page(), 2);
    ASSERT_TRUE(view->onInput(down));
    EXPECT_EQ(page(), 3);
    foundation::InputEvent up{foundation::INPUT_PAGE_UP, 0};
    ASSERT_TRUE(view->onInput(up));
    EXPECT_EQ(page(), 2);
}

TEST_F(ReaderPages, ALargerFontMakesMorePages)
{
    const std::string path = root / "long.txt";
    {
        // The block ends the stream's life, so all 400 words are in the file before the view opens
        // it.
        std::ofstream out(path);
        for (int i = 0; i < 400; ++i)
            out << "word" << i << " ";
    }
    // Set before the book is opened, so that its first layout already uses size 16.
    view->preferences->fontSize = 16;
    ASSERT_TRUE(open(path));
    ASSERT_TRUE(turn(1));
    const int64_t small = view->currentPageStart();
    ASSERT_TRUE(view->gotoFirstPage());
    // Each step adds 2: 16, 18, 20, 22.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(view->increaseFont());
    EXPECT_EQ(view->preferences->fontSize, 22);
    ASSERT_TRUE(turn(1));
    // Fewer words fit on page 1 in the larger font, so page 2 begins earlier in the text than it
    // did at size 16.
    EXPECT_LT(view->currentPageStart(), small);
}

// An index whose entries lead to text positions (tag 1).
std::vector<engine::testing::Bytes> positionIndex(const std::vector<uint32_t>& positions)
{
    engine::testing::IndexSpec spec;
    spec.controlBytes = {{{1, 1, 0x01}}};
    // Entries are named entry0, entry1 and so on, each with one position. No positions still give
    // a valid index, just one without entries.
    for (size_t i = 0; i < positions.size(); ++i)
        spec.entries.push_back({"entry" + std::to_string(i), {{1, {positions[i]}}}});
    return engine::testing::buildIndex(spec);
}

TEST_F(ReaderPages, ARandomEntryLeadsToItsPlace)
{
    // With a single entry the random choice has one possible result, so the test can name the page
    // it must reach.
    ASSERT_TRUE(open(writeBook("a.prc", positionIndex({book.pageStart[4]}))));
    ASSERT_TRUE(view->gotoRandomEntry(nullptr));
    EXPECT_EQ(view->currentPageStart(), book.pageStart[4]);
    // The place left was stored.
    EXPECT_EQ(view->history().size(), 1u);

    // An index without entries has none to pick.
    ASSERT_TRUE(open(writeBook("b.prc", positionIndex({}))));
    int32_t master = -1;
    // Shows that the index itself opens, so the refusal that follows comes from its lack of
    // entries.
    ASSERT_NE(view->currentDocument()->openIndex(1, master), nullptr);
    EXPECT_FALSE(view->gotoRandomEntry(nullptr));
    EXPECT_EQ(page(), 1);
    // A named index the book does not list.
    const ByteString name = bytes("words");
    EXPECT_FALSE(view->gotoRandomEntry(&name));
}

// An embedded object that remembers its activation.
struct ClickedObject : engine::EmbeddedObject {
    // This and the next two methods just satisfy the interface; the test needs nothing but
    // activate.
    bool draw(foundation::Canvas&, const foundation::Rect&, const foundation::Rect*) override { return true; }
    bool naturalSize(foundation::Size&, bool&, bool&) override { return false; }
    foundation::WindowElement* ownedElement() override { return nullptr; }
    void activate(engine::ObjectActivationView* by, const foundation::Point& p) override
    {
        view = by;
        at = p;
    }
    // Borrowed, and null until the object is activated.
    engine::ObjectActivationView* view = nullptr;
    foundation::Point at;
};

TEST_F(ReaderPages, HitAreasFollowTheirLinks)
{
    const std::string a = writeBook("a.prc");
    const std::string b = writeBook("b.prc");
    ASSERT_TRUE(open(a));
    foundation::HitArea area;
    area.setRect({10, 10, 50, 20});
    // The point lies inside the area, which spans 10 to 60 across and 10 to 30 down, but with
    // neither a link nor an object there is nothing to follow.
    EXPECT_FALSE(view->activateArea(area, {20, 20}));

    // A text position of the same document.
    area.link = new foundation::LinkValue(foundation::LINK_POSITION, foundation::LINK_FROM_CONTENT);
    area.link->position = int32_t(book.pageStart[3]);
    ASSERT_TRUE(view->activateArea(area, {20, 20}));
    EXPECT_EQ(view->currentPageStart(), book.pageStart[3]);
    // Another book; its place is stored first.
    area.link = new foundation::LinkValue(foundation::LINK_TEXT, foundation::LINK_FROM_CONTENT);
    // A bare file name, resolved against the folder of a.prc, the document shown. Both books lie
    // in the same folder.
    area.link->target = bytes("b.prc");
    ASSERT_TRUE(view->activateArea(area, {20, 20}));
    EXPECT_EQ(shown(), b);
    // A book opened at a text position.
    area.link = new foundation::LinkValue(reader::LINK_DICTIONARY, foundation::LINK_FROM_CONTENT);
    area.link->target = bytes(a);
    // The book was left on page 3, so arriving on page 5 shows that the link's own position wins
    // over the place kept in the store.
    area.link->position = int32_t(book.pageStart[5]);
    ASSERT_TRUE(view->activateArea(area, {20, 20}));
    EXPECT_EQ(shown(), a);
    EXPECT_EQ(view->currentPageStart(), book.pageStart[5]);
    // Scripts run as command links; a malformed one does nothing.
    area.link = new foundation::LinkValue(foundation::LINK_SCRIPT, foundation::LINK_FROM_CONTENT);
    area.link->target = bytes("document.close(");
    EXPECT_FALSE(view->activateArea(area, {20, 20}));
    EXPECT_EQ(shown(), a);
    EXPECT_EQ(view->currentPageStart(), book.pageStart[5]);
    // The same link is used again with a new target, so the two results differ by the script text
    // alone.
    area.link->target = bytes("document.goto_first_page()");
    EXPECT_TRUE(view->activateArea(area, {20, 20}));
    EXPECT_EQ(shown(), a);
    EXPECT_EQ(view->currentPage(), 1);

    // An embedded object is activated with the view and the point.
    foundation::RefPtr<ClickedObject> object(new ClickedObject);
    area.object = object;
    // The area still carries its script link, yet the object is activated. The two coordinates
    // differ so that a swap would show.
    ASSERT_TRUE(view->activateArea(area, {21, 22}));
    EXPECT_EQ(object->view, view);
    EXPECT_EQ(object->at.x, 21);
    EXPECT_EQ(object->at.y, 22);
    // Which opens locations relative to the document shown.
    view->openRelativeLocation(bytes("b.prc"));
    EXPECT_EQ(shown(), b);
}

TEST_F(ReaderPages, TablesAndSelectionNeedPages)
{
    // No document is open yet, so there are no pages and these calls are refused.
    EXPECT_FALSE(view->moveTable(-2, {40, 0}));
    EXPECT_FALSE(view->showTableScrollers(4));
    engine::TextRange range;
    EXPECT_FALSE(view->selection(range, nullptr, nullptr));
    ASSERT_TRUE(open(writeBook("a.prc")));
    EXPECT_TRUE(view->moveTable(-2, {40, 0}));
    EXPECT_TRUE(view->showTableScrollers(4));
    ByteString text;
    // With a page shown the call succeeds even though nothing is selected: the range is empty.
    // Asking for the selected text is stricter and fails on an empty selection.
    ASSERT_TRUE(view->selection(range, &text, nullptr));
    EXPECT_TRUE(range.isEmpty());
    EXPECT_FALSE(view->selectedText(text));
    // The words of the page once it was painted.
    platform::invalidateRect(frame->window, nullptr, false);
    pump();
    ASSERT_TRUE(view->pageOpeningWords(text));
    EXPECT_NE(std::string(text.view()).find("Page"), std::string::npos) << text.view();
}

} // namespace
