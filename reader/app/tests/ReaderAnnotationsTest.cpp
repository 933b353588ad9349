// Annotations made, found, followed and removed through the reader view on
// generated books with stores, offscreen, with selections made by the
// engine's word selection: highlights replacing highlights, bookmarks
// with the page's words, next and previous round the book, links within a
// book and to another book, notes collected, and writes that fail leaving
// nothing half made.
#include "reader/app/commands/CommandHandlers.h"
#include "reader/app/dialogs/DialogResources.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/window/ReaderBars.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"
#include "reader/app/view/SketchElement.h"

#include "foundation/core/Memory.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/GlobalStore.h"
#include "foundation/stores/StoreWriteBack.h"
#include "platform/DialogTesting.h"
#include "platform/gfx/Font.h"
#include "platform/tests/support/FileSizeLimit.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"
#include "support/ReaderMainWindow.h"
#include "support/WordPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using foundation::AnnotationStore;
using foundation::ByteString;
using foundation::Point;
using foundation::RECORD_NONE;

// The kind of the second record a link makes. A link is a visible note in the book it was made
// from, and the note's linkedAnnotation is a record of this kind.
constexpr uint32_t LINK_TARGET = foundation::ANNOTATION_LINK_TARGET;

// The length is passed on explicitly, so nothing here depends on a terminating zero.
ByteString bytes(const std::string& s) { return ByteString(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())); }

// The store gives its texts as a pointer and a count of UTF-16 units. A null pointer becomes the
// empty string, so a missing text compares as empty and is never read through.
std::u16string units(const char16_t* u, uint32_t n) { return u ? std::u16string(u, n) : std::u16string(); }

// The string must already hold UTF-16, as nothing is converted here. byteLength counts bytes and
// is halved to get units: "Book" is 8 bytes and 4 units.
std::u16string wide(const foundation::String& s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s.data()), s.byteLength() / 2);
}

// Only the note tip is of interest here.
class TipHandlers final : public reader::CommandHandlers {
public:
    int32_t runMenuCommand(int32_t) override { return 0; }
    void showTextPopup(const std::string&, int32_t, const Point&) override {}
    void openInBrowser(const ByteString&) override {}
    bool confirmCommand(int32_t, const std::vector<ByteString>&) override { return false; }
    // Reports the tip as shown and keeps the note's id and point, so that a test can compare what
    // openAnnotation passed on.
    bool showNoteTip(int32_t note, const Point& at) override
    {
        tips.push_back({note, at});
        return true;
    }
    bool editNote(uint32_t) override { return false; }
    bool bookmarkDetails(uint32_t) override { return false; }
    bool deleteListedAnnotation(uint32_t) override { return false; }
    bool bookDetails(const ByteString&) override { return false; }
    bool editCategory(uint32_t) override { return false; }
    bool createCategory() override { return false; }
    bool cartAdd(const ByteString&, const ByteString&) override { return false; }
    bool cartRemove(const ByteString&, int32_t) override { return false; }
    bool cartReset(const ByteString&) override { return false; }
    bool cartSubmit(const ByteString&, const ByteString&) override { return false; }
    bool sendToDevice(const ByteString&, const ByteString&) override { return false; }
    bool playMusic(const ByteString&) override { return false; }
    bool playMusicEx(const ByteString&) override { return false; }
    bool startRecorder() override { return false; }
    bool startPopupViewer(const ByteString&, int32_t, int32_t) override { return false; }

    std::vector<std::pair<int32_t, Point>> tips;
};

// Each test gets a fresh main window and two generated books under root, with book A open. The
// tests drive the view directly, or through the controller's menu commands, and then read the
// result back from the annotation store.
class ReaderAnnotations : public readerapptest::ReaderMainWindowTest {
protected:
    void SetUp() override
    {
        // Switched on before the reader opens and off again after the base class has torn it down,
        // so the window and its layouts live under one font setting from start to end.
        platform::setTestFontForAll(true);
        // The internal pages take their texts from the interface store.
        for (const char* store : {"InkvaleCommonRez.prc", "InkvaleCommonImages.prc"})
            std::filesystem::copy_file(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/" + store, root / store);
        openReader({50, 50, 420, 520});
        view = session.mainWindow->view;
        ASSERT_TRUE(view->start(true));
        pump();
        session.mainWindow->controller->relayout();
        bookA = writeBook("a.prc", "Book A");
        bookB = writeBook("b.prc", "Book B");
        ASSERT_TRUE(open(bookA));
    }
    void TearDown() override
    {
        // A responder may hold references to locals of the test body, which are gone by now, so it
        // is removed before the base class closes the window and could raise another dialog.
        platform::testing::removeResponder();
        // Minus one switches the failing off. The teardown after it needs allocations that
        // succeed, even if a test ended before its own reset.
        foundation::testing::failAllocationsAfter(-1);
        ReaderMainWindowTest::TearDown();
        platform::setTestFontForAll(false);
    }
    // Five pages of words, each page opened by its heading.
    std::string writeBook(const std::string& name, const std::string& title)
    {
        engine::testing::BookSpec spec;
        spec.text = readerapptest::wordPagesMarkup(PAGES);
        // The title shows up again in the text of link notes: a link to page 3 of this book reads
        // "Book A (3)".
        spec.fullTitle = title;
        const std::string path = root / name;
        EXPECT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
        return path;
    }
    bool open(const std::string& path)
    {
        // The result is kept until after the painting, so that a caller finds the page laid out
        // whether it checks the view or the store next.
        const bool opened = view->navigate(bytes(path));
        paint();
        return opened;
    }
    void paint()
    {
        pump();
        pump();
    }
    // Page by page from the first, so that every page start is laid out,
    // not estimated.
    bool gotoPage(int32_t n)
    {
        // The first page counts as reached, so n pages need n - 1 steps: gotoPage(3) calls
        // gotoRelative(1) twice. The first step that fails ends the walk and is returned as false.
        bool moved = view->gotoFirstPage();
        for (int32_t i = 1; i < n && moved; ++i)
            moved = view->gotoRelative(1);
        paint();
        return moved;
    }
    // For a book this is the path it was opened with, which is why tests compare it with bookA and
    // bookB. Without a location it is empty.
    std::string shown() const
    {
        const engine::Location* l = view->currentLocation();
        return l ? std::string(l->text.view()) : std::string();
    }
    // Asked from the view at every call, because the store belongs to the book that is open now.
    // After open(bookB) the records of book A are out of reach, and an id from one book means
    // nothing in the other. A book must be open.
    AnnotationStore& store() { return *view->annotationStore(); }
    // The records of a kind, in store order (0: all).
    std::vector<uint32_t> records(uint32_t kind = 0)
    {
        // Walks the whole position range of the book. The kind is compared for equality, not as a
        // mask, so a combination of kinds finds nothing. The ids are collected first, so a caller
        // can delete records without disturbing the cursor.
        std::vector<uint32_t> out;
        foundation::AnnotationCursor cursor;
        for (uint32_t u = store().firstAnnotation(0, 0xFFFFFFFF, cursor); u != RECORD_NONE;
             u = store().nextAnnotation(cursor))
            if (kind == 0 || store().annotationKind(u) == kind)
                out.push_back(u);
        return out;
    }
    // The words of the page from the first word of text run `from` to the
    // first word of run `to`, selected as a reader would.
    engine::TextRange select(uint32_t from, uint32_t to)
    {
        // Painted first so that the current slot holds the page just moved to. The run numbers
        // count within that page, so the same numbers select other words on another page.
        paint();
        engine::PageSlot* slot = view->layout()->currentSlot();
        // The function returns a value, so a fatal assertion cannot be used here. The failure is
        // recorded and an empty range handed back instead of reading through the null slot.
        if (!slot)
            ADD_FAILURE() << "no page laid out";
        if (!slot)
            return {};
        // A point just inside the left edge and halfway down the run, so that it falls on its
        // first word. A run at x 10, y 20 with height 16 gives 12, 28.
        auto at = [&](uint32_t i) {
            const engine::TextRun& r = slot->list.textRun(i);
            return Point{r.x + 2, r.y + r.height / 2};
        };
        // The first call starts a selection at its word and the second, with true, extends it.
        // With from equal to to, as in select(2, 2), the selection stays on one word.
        EXPECT_TRUE(view->layout()->selectWordAt(at(from), false));
        EXPECT_TRUE(view->layout()->selectWordAt(at(to), true));
        engine::TextRange range;
        // The view's selection, not the returned range, is what highlight(), note() and the menu
        // commands work on. The range is returned so that a test can compare it with the stored
        // place.
        EXPECT_TRUE(view->selection(range, nullptr, nullptr));
        EXPECT_FALSE(range.isEmpty());
        return range;
    }
    std::u16string noteText(uint32_t u)
    {
        uint32_t n = 0;
        const char16_t* t = store().annotationText(u, &n);
        return units(t, n);
    }
    std::u16string titleOf(uint32_t u)
    {
        uint32_t n = 0;
        const char16_t* t = store().annotationTitle(u, &n);
        return units(t, n);
    }
    bool highlight()
    {
        return view->annotateSelection(readertest::ansi(""), foundation::ANNOTATION_HIGHLIGHT, 0, nullptr, nullptr);
    }
    // The 32 is the number that notes made by createLink also carry as their style. The text comes
    // from the caller and the passage from the current selection, so select() has to run first.
    bool note(const std::string& text)
    {
        return view->annotateSelection(readertest::ansi(text), foundation::ANNOTATION_NOTE, 32, nullptr, nullptr);
    }

    // Every message box is answered OK and its text kept in said.
    static void answerOkTo(std::vector<std::string>& said)
    {
        // The responder keeps a reference to said, so the vector must live until the responder is
        // removed or replaced. Texts are appended in the order the boxes appear, which lets a test
        // check both their number and their sequence.
        platform::testing::installResponder([&said](const platform::testing::RecordedDialog& d) {
            said.push_back(d.text);
            platform::testing::ScriptedAnswer ok;
            ok.result = platform::IDOK;
            return ok;
        });
    }

    // Tests go as far as page 5, so a smaller number would make their gotoPage fail.
    static constexpr int PAGES = 5;
    reader::ReaderView* view = nullptr;
    std::string bookA, bookB;
};

// Failure is driven by a count of allocations: each round allows one more than the last, so the
// failing point moves through the whole operation until it succeeds. After every failed round the
// store must still hold exactly the old highlight, which rules out removing it before the new one
// is written.
TEST_F(ReaderAnnotations, AHighlightOverAHighlightLeavesOneAndTheOldGoesOnlyOnceTheNewIsWritten)
{
    engine::TextRange first = select(2, 3);
    ASSERT_TRUE(highlight());
    ASSERT_EQ(records(foundation::ANNOTATION_HIGHLIGHT).size(), 1u);
    const uint32_t old = records()[0];
    EXPECT_FALSE(titleOf(old).empty());
    engine::TextRange selection;
    ASSERT_TRUE(view->selection(selection, nullptr, nullptr));
    EXPECT_TRUE(selection.isEmpty()); // cleared after the annotation

    // A wider passage over it: while writing fails the old one stays.
    const engine::TextRange wider = select(1, 5);
    ASSERT_LE(wider.start, first.start);
    int failures = 0;
    bool written = false;
    // In round 0 the first allocation fails, in round 1 the second, and so on. The bound of 400
    // ends the loop if the operation never gets through, and the check of written after it then
    // fails.
    for (int32_t n = 0; n < 400 && !written; ++n) {
        // Selected anew each round, since annotating clears the selection, and before the failing
        // is switched on, so that the selecting itself is not hit.
        select(1, 5);
        foundation::testing::failAllocationsAfter(n);
        written = highlight();
        // Switched off right after the call, so that the checks below run with working
        // allocations.
        foundation::testing::failAllocationsAfter(-1);
        if (!written) {
            ++failures;
            // Comparing the whole list checks the number and the id at once: a second highlight or
            // a replaced one would both show.
            ASSERT_EQ(records(foundation::ANNOTATION_HIGHLIGHT), std::vector<uint32_t>{old}) << n;
        }
    }
    // Without at least one failed round the loop would have shown nothing about failures.
    EXPECT_GT(failures, 0);
    ASSERT_TRUE(written);
    const std::vector<uint32_t> now = records(foundation::ANNOTATION_HIGHLIGHT);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], old);
    uint32_t start = 0, end = 0;
    // The store's calls return an error value, so false means success. Null pointers leave out the
    // values that are not wanted.
    ASSERT_FALSE(store().annotationPlace(now[0], &start, &end, nullptr, nullptr, nullptr));
    EXPECT_EQ(start, wider.start);
    EXPECT_EQ(end, wider.end);

    // The kinds over the passage, and the highlights removed from it.
    select(1, 5);
    ASSERT_TRUE(note("a note"));
    // Kinds are bits here: a passage with a highlight and a note gives both joined by or. The
    // removal below takes a kind in the same way and leaves the note alone.
    EXPECT_EQ(view->annotationKindsIn(wider), int32_t(foundation::ANNOTATION_HIGHLIGHT | foundation::ANNOTATION_NOTE));
    view->removeAnnotations(foundation::ANNOTATION_HIGHLIGHT, wider);
    EXPECT_TRUE(records(foundation::ANNOTATION_HIGHLIGHT).empty());
    EXPECT_EQ(records(foundation::ANNOTATION_NOTE).size(), 1u);
    EXPECT_EQ(view->annotationKindsIn(wider), int32_t(foundation::ANNOTATION_NOTE));
}

// Three bookmarks on one page show where the text comes from: the page's first words when nothing
// is selected or given, the selection when there is one, and the caller's text when it is not
// empty.
TEST_F(ReaderAnnotations, BookmarksCarryTheirTextTheSelectionOrThePagesFirstWords)
{
    ASSERT_TRUE(gotoPage(2));
    ASSERT_TRUE(view->addBookmark(ByteString()));
    ASSERT_EQ(records(foundation::ANNOTATION_BOOKMARK).size(), 1u);
    const uint32_t plain = records(foundation::ANNOTATION_BOOKMARK)[0];
    EXPECT_EQ(noteText(plain), u"Page 2 words");
    uint32_t start = 0, end = 1, position = 0, page = 0;
    ASSERT_FALSE(store().annotationPlace(plain, &start, &end, &position, &page, nullptr));
    // A bookmark marks a place and not a passage: start, end and position are all the start of the
    // page. The end variable begins at 1 so that a value left unwritten would not look like a
    // plausible zero.
    EXPECT_EQ(start, uint32_t(view->currentPageStart()));
    EXPECT_EQ(end, start);
    EXPECT_EQ(position, start);
    EXPECT_EQ(page, 2u);
    uint32_t blobLength = 0;
    EXPECT_NE(store().annotationReadingState(plain, &blobLength), nullptr);

    ByteString selected;
    select(1, 2);
    ASSERT_TRUE(view->selectedText(selected));
    ASSERT_TRUE(view->addBookmark(ByteString()));
    ASSERT_TRUE(view->addBookmark(bytes("my mark")));
    std::vector<std::u16string> texts;
    for (uint32_t u : records(foundation::ANNOTATION_BOOKMARK))
        texts.push_back(noteText(u));
    // The expected list below has to be in sorted order too. A capital P comes before a small m,
    // and the selected words must sort before "Page 2 words".
    std::sort(texts.begin(), texts.end());
    // The bytes are widened one by one to UTF-16 below, which is right as long as the words are
    // plain ASCII.
    const std::string s(selected.view());
    EXPECT_EQ(texts, (std::vector<std::u16string>{std::u16string(s.begin(), s.end()), u"Page 2 words", u"my mark"}));

    // Deleted, it is gone; without a layout nothing is made.
    ASSERT_TRUE(view->deleteAnnotation(plain));
    EXPECT_EQ(records(foundation::ANNOTATION_BOOKMARK).size(), 2u);
}

// With marks on pages 2 and 4 both directions must wrap: next from 4 gives 2, previous from 2
// gives 4. The progress bar's calls are then held to the same order.
TEST_F(ReaderAnnotations, NextAndPreviousGoRoundTheBookAndTheBarsFollow)
{
    ASSERT_TRUE(gotoPage(2));
    ASSERT_TRUE(view->addBookmark(bytes("two")));
    ASSERT_TRUE(gotoPage(4));
    ASSERT_TRUE(view->addBookmark(bytes("four")));
    const std::vector<uint32_t> marks = records();
    ASSERT_EQ(marks.size(), 2u);

    // From the last annotated page next goes round to the first record.
    ASSERT_TRUE(view->nextAnnotation());
    EXPECT_EQ(view->currentPage(), 2);
    ASSERT_TRUE(view->nextAnnotation());
    EXPECT_EQ(view->currentPage(), 4);
    // From the first annotated page previous goes round to the last.
    ASSERT_TRUE(gotoPage(2));
    ASSERT_TRUE(view->previousAnnotation());
    EXPECT_EQ(view->currentPage(), 4);
    ASSERT_TRUE(view->previousAnnotation());
    EXPECT_EQ(view->currentPage(), 2);
    // Both store the place they leave.
    ASSERT_TRUE(view->back());
    EXPECT_EQ(view->currentPage(), 4);

    // The progress bar's zones and ticks reach the same operations.
    reader::ReaderBars* bars = session.mainWindow->controller->bars.get();
    ASSERT_NE(bars, nullptr);
    ASSERT_TRUE(gotoPage(1));
    // The ids are in store order, so marks[1] is the bookmark on page 4. From there the bar's next
    // wraps to page 2 and its previous wraps back to 4.
    bars->gotoAnnotation(marks[1]);
    EXPECT_EQ(view->currentPage(), 4);
    bars->nextAnnotation();
    EXPECT_EQ(view->currentPage(), 2);
    bars->previousAnnotation();
    EXPECT_EQ(view->currentPage(), 4);

    // From a book the annotation is in that book.
    ASSERT_TRUE(view->gotoAnnotation(marks[0], true));
    EXPECT_EQ(view->currentPage(), 2);
    EXPECT_EQ(shown(), bookA);
    // An id the store does not have is refused and the page stays where it was.
    EXPECT_FALSE(view->gotoAnnotation(0xABCDEF, true));
    EXPECT_EQ(view->currentPage(), 2);
}

TEST_F(ReaderAnnotations, FromTheBookmarkListTheAnnotationOpensTheLastBook)
{
    ASSERT_TRUE(gotoPage(3));
    ASSERT_TRUE(view->addBookmark(bytes("three")));
    // Read while the book is still open, because store() follows the view and the next step leaves
    // the book for an internal page.
    const uint32_t mark = records()[0];
    ASSERT_TRUE(view->navigate(ByteString::fromCString("oeb:bookmarks")));
    paint();
    ASSERT_NE(view->currentLocation(), nullptr);
    ASSERT_TRUE(view->currentLocation()->isInternal());
    EXPECT_EQ(view->currentLocation()->id, engine::PAGE_BOOKMARKS);
    // The bookmark list is not a book, so the id is looked up in the book that was open last. The
    // same lookup refuses the unknown id below, and the list stays in place.
    ASSERT_TRUE(view->gotoAnnotation(mark, true));
    paint();
    EXPECT_EQ(shown(), bookA);
    EXPECT_EQ(view->currentPage(), 3);
    // Back leads to the list again.
    ASSERT_TRUE(view->back());
    EXPECT_EQ(view->currentLocation()->id, engine::PAGE_BOOKMARKS);
    // An id the last book does not have opens nothing.
    EXPECT_FALSE(view->gotoAnnotation(0xABCDEF, true));
    EXPECT_EQ(view->currentLocation()->id, engine::PAGE_BOOKMARKS);
}

// A link takes three steps: mark the selected passage, mark a place as target, then create.
// Creating writes a note over the passage and a hidden record at the target, joined by the note's
// linkedAnnotation.
TEST_F(ReaderAnnotations, ALinkWithinTheBookFollowsItsHiddenRecord)
{
    // Nothing marked: nothing made.
    int32_t id = 7;
    EXPECT_FALSE(view->hasLinkSource());
    EXPECT_FALSE(view->createLink(true, id));
    EXPECT_EQ(id, -1);
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(view->markLinkSource()); // no selection

    const engine::TextRange passage = select(1, 3);
    ByteString passageText;
    ASSERT_TRUE(view->selectedText(passageText));
    ASSERT_TRUE(view->markLinkSource());
    EXPECT_TRUE(view->hasLinkSource());
    ASSERT_TRUE(gotoPage(3));
    ASSERT_TRUE(view->markLinkTarget());
    // With true the view returns to the passage and the mark is used up. With false, as in the
    // test of failing writes, it stays at the target and the passage remains marked.
    ASSERT_TRUE(view->createLink(true, id));
    ASSERT_GE(id, 0);
    EXPECT_FALSE(view->hasLinkSource());
    // Back on the passage's page.
    EXPECT_EQ(view->currentPage(), 1);

    const uint32_t noteId = uint32_t(id);
    EXPECT_EQ(store().annotationKind(noteId), foundation::ANNOTATION_NOTE);
    uint32_t start = 0, end = 0, style = 0;
    ASSERT_FALSE(store().annotationPlace(noteId, &start, &end, nullptr, nullptr, &style));
    EXPECT_EQ(start, passage.start);
    EXPECT_EQ(end, passage.end);
    EXPECT_EQ(style, 32u);
    // The note's text is made from the title of the target book and the target page, and its title
    // is the text of the passage.
    EXPECT_EQ(noteText(noteId), u"Book A (3)");
    const std::string t(passageText.view());
    EXPECT_EQ(titleOf(noteId), std::u16string(t.begin(), t.end()));
    uint32_t n = 0;
    // A link within the book stores no path. The path is there for links that lead to another
    // book, and its absence keeps the jump in this one.
    EXPECT_EQ(store().annotationLinkTarget(noteId, &n), nullptr);
    const uint32_t hidden = store().linkedAnnotation(noteId);
    ASSERT_NE(hidden, RECORD_NONE);
    EXPECT_EQ(store().annotationKind(hidden), LINK_TARGET);

    // The progress bar shows the note, not the hidden record.
    const std::vector<reader::BarAnnotation> ticks = session.mainWindow->controller->bars->annotations();
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].id, noteId);
    // Following the note goes to the target page; the link target records
    // are left out of next and previous.
    ASSERT_TRUE(view->openAnnotation(noteId, {}));
    // The view now stands on page 3, where the hidden record lies. Next must skip that record and
    // go round to the note on page 1.
    EXPECT_EQ(view->currentPage(), 3);
    ASSERT_TRUE(view->nextAnnotation());
    EXPECT_EQ(view->currentPage(), 1);

    // The notes under the passage, joined; a note whose linked record is
    // gone no longer leads anywhere.
    select(1, 3);
    ASSERT_TRUE(view->annotateSelection(readertest::ansi("second"), foundation::ANNOTATION_NOTE, 32, nullptr,
                                        nullptr));
    foundation::String text, target;
    // Set to 0 so that the -1 expected below, meaning no linked record, is known to have been
    // written. Every collected text ends in a carriage return and line feed, even a single one.
    int32_t linked = 0;
    ASSERT_TRUE(view->collectNotes(foundation::ANNOTATION_NOTE, passage, text, linked, target));
    EXPECT_EQ(wide(text), u"second\r\n");
    EXPECT_EQ(linked, -1);
    store().deleteAnnotation(hidden);
    EXPECT_FALSE(view->openAnnotation(noteId, {}));
}

// The marked passage must survive opening another book. The target is marked in book B, yet both
// records go to the store of book A, where the link starts, and the note additionally holds the
// path of book B.
TEST_F(ReaderAnnotations, ALinkToAnotherBookStoresItsPathAndOpensItThere)
{
    const engine::TextRange passage = select(1, 2);
    ASSERT_TRUE(view->markLinkSource());
    ASSERT_TRUE(open(bookB));
    ASSERT_TRUE(gotoPage(4));
    ASSERT_TRUE(view->markLinkTarget());
    int32_t id = -1;
    ASSERT_TRUE(view->createLink(true, id));
    // Back in book A at the passage, whose store holds both records.
    EXPECT_EQ(shown(), bookA);
    EXPECT_EQ(view->currentPage(), 1);
    const uint32_t noteId = uint32_t(id);
    EXPECT_EQ(noteText(noteId), u"Book B (4)");
    uint32_t n = 0;
    const char16_t* target = store().annotationLinkTarget(noteId, &n);
    EXPECT_EQ(units(target, n), std::u16string(bookB.begin(), bookB.end()));
    EXPECT_EQ(store().annotationKind(store().linkedAnnotation(noteId)), LINK_TARGET);

    // Followed, it opens book B at the marked page; back returns.
    ASSERT_TRUE(view->openAnnotation(noteId, {}));
    paint();
    EXPECT_EQ(shown(), bookB);
    EXPECT_EQ(view->currentPage(), 4);
    ASSERT_TRUE(view->back());
    EXPECT_EQ(shown(), bookA);

    // The notes under the passage give the link with their texts.
    foundation::String text, linkTarget;
    int32_t linked = -1;
    ASSERT_TRUE(view->collectNotes(foundation::ANNOTATION_NOTE, passage, text, linked, linkTarget));
    EXPECT_EQ(wide(text), u"Book B (4)\r\n");
    // collectNotes hands out what is needed to keep the link: the id of the hidden record and the
    // path. A note written in place of the old one can then lead to the same target.
    EXPECT_EQ(linked, int32_t(store().linkedAnnotation(noteId)));
    EXPECT_EQ(wide(linkTarget), std::u16string(bookB.begin(), bookB.end()));
}

// Damages one part of a good link at a time, first the stored path and then the reading state of
// the hidden record. Either way opening must be refused before the view moves, so the book and the
// length of the history stay the same.
TEST_F(ReaderAnnotations, AStoredLinkTargetThatDoesNotParseOrABadBlobMovesNothing)
{
    select(1, 2);
    ASSERT_TRUE(view->markLinkSource());
    ASSERT_TRUE(open(bookB));
    ASSERT_TRUE(gotoPage(2));
    ASSERT_TRUE(view->markLinkTarget());
    int32_t id = -1;
    ASSERT_TRUE(view->createLink(true, id));
    const uint32_t noteId = uint32_t(id);
    const uint32_t hidden = store().linkedAnnotation(noteId);
    // Counted after the link is made, because opening book B and returning may have added entries
    // of their own.
    const size_t history = view->history().size();

    const std::u16string web = u"http://example.invalid/x";
    ASSERT_FALSE(store().setAnnotationLinkTarget(noteId, web.data(), uint32_t(web.size())));
    EXPECT_FALSE(view->openAnnotation(noteId, {}));
    const std::u16string path(bookB.begin(), bookB.end());
    // The good path is put back first, so that the second refusal can come only from the damaged
    // reading state.
    ASSERT_FALSE(store().setAnnotationLinkTarget(noteId, path.data(), uint32_t(path.size())));
    foundation::ByteStream odd;
    const uint8_t three[3] = {1, 2, 3};
    odd.writeBytes(three, 3);
    ASSERT_FALSE(store().setAnnotationReadingState(hidden, odd));
    EXPECT_FALSE(view->openAnnotation(noteId, {}));
    EXPECT_EQ(shown(), bookA);
    EXPECT_EQ(view->history().size(), history);
}

TEST_F(ReaderAnnotations, WritesThatFailLeaveNoRecordBehind)
{
    const std::u16string title = u"title";
    foundation::String t;
    // The length is given in bytes: "title" has 5 units, so 10 bytes are passed.
    t.assign(title.data(), uint32_t(title.size() * 2), foundation::CODE_PAGE_UTF16);
    int failures = 0;
    int32_t id = -1;
    for (int32_t n = 0; n < 400 && id < 0; ++n) {
        foundation::testing::failAllocationsAfter(n);
        // The same string is given for each text the record can take, so that a failure may also
        // strike after the record has been added but before all its texts are written. That
        // half-made record must be gone again.
        id = view->addAnnotation({}, &t, &t, 0, foundation::ANNOTATION_NOTE, nullptr, &t);
        foundation::testing::failAllocationsAfter(-1);
        if (id < 0) {
            ++failures;
            ASSERT_TRUE(records().empty()) << n;
        }
    }
    EXPECT_GT(failures, 0);
    ASSERT_GE(id, 0);
    // Removed so that the checks of the link below start from an empty store.
    store().deleteAnnotation(uint32_t(id));

    // A link: neither record stays when any of its writes fails.
    select(1, 2);
    ASSERT_TRUE(view->markLinkSource());
    ASSERT_TRUE(open(bookB));
    ASSERT_TRUE(gotoPage(3));
    failures = 0;
    bool made = false;
    for (int32_t n = 0; n < 400 && !made; ++n) {
        // Marked again every round, as a failed try took the view to book A and back, and before
        // the failing is switched on, so that createLink alone is tested.
        ASSERT_TRUE(view->markLinkTarget());
        foundation::testing::failAllocationsAfter(n);
        made = view->createLink(false, id);
        foundation::testing::failAllocationsAfter(-1);
        if (!made) {
            ++failures;
            // The link's records belong in the store of book A, so that book has to be open for
            // the check. Afterwards the view goes back to page 3 of book B, since the target is
            // marked at the current place.
            ASSERT_TRUE(open(bookA));
            ASSERT_TRUE(records().empty()) << n;
            ASSERT_TRUE(open(bookB));
            ASSERT_TRUE(gotoPage(3));
        }
    }
    EXPECT_GT(failures, 0);
    ASSERT_TRUE(made);
    // Without returning, the passage stays marked for another link.
    EXPECT_TRUE(view->hasLinkSource());
    ASSERT_TRUE(open(bookA));
    // The note and its hidden record, both from the one round that succeeded.
    EXPECT_EQ(records().size(), 2u);
}

// Runs the same course for both stores: write out what is pending, limit the file size, change
// twice and let the write-back fail repeatedly, then lift the limit. Exactly one message for the
// failure and one for the recovery are expected.
TEST_F(ReaderAnnotations, AFullDiskIsSaidOnceWithItsReasonAndSoIsTheSaveAfterIt)
{
    std::vector<std::string> said;
    answerOkTo(said);
    // Runs the message loop (the write-back timers) until the condition
    // holds; a timer of its own keeps the loop turning.
    const auto runUntil = [](const std::function<bool()>& done) {
        // waitMessage sleeps until a message comes, so without this timer the condition and the
        // deadline might not be looked at again. The callback does nothing; its message is enough
        // to wake the loop.
        const uintptr_t tick = platform::setTimer(nullptr, 0, 50, [](platform::HWND, platform::UINT, uintptr_t, uint32_t) {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            platform::MSG m;
            if (platform::peekMessage(&m, nullptr, 0, 0, platform::PM_REMOVE))
                platform::dispatchMessage(&m);
            else
                platform::waitMessage();
        }
        // The condition is asked once more after the loop, so the result tells whether it holds
        // and not merely whether time ran out.
        platform::killTimer(nullptr, tick);
        return done();
    };
    // 600 units are 1200 bytes of UTF-16, well over the limit of 512 set for the annotations.
    const std::u16string note(600, u'n');
    // Raised before every use, giving 31 and then 32, so that each call really changes the setting
    // and leaves something to save.
    uint32_t fontSize = 30;
    struct Case {
        const char* name;
        foundation::RecordStore* store;
        const foundation::StoreWriteBack* writeBack;
        rlim_t limit; // below the store's size
        std::function<void(int)> change;
        const char* failing;
        std::string path;
        const char* saved;
    } cases[] = {
        {"annotations", view->annotationStore(), view->annotationsWriteBack(), 512,
         [&](int n) {
             // Round 0 covers 10 to 15 and round 1 covers 20 to 25, so the passages do not overlap
             // and both notes are still there for the count at the end of the test.
             const uint32_t start = 10 * uint32_t(n + 1);
             const uint32_t u = store().addAnnotation(start, start + 5, start, 1, 0, foundation::ANNOTATION_NOTE);
             ASSERT_NE(u, RECORD_NONE);
             ASSERT_FALSE(store().setAnnotationText(u, note.data(), uint32_t(note.size())));
         },
         "The annotations of this book cannot be saved: the disk is full", root / "a.ktq",
         "The annotations of this book are saved again."},
        {"preferences", session.globalStore, session.globalWriteBack.get(), 64,
         [&](int) { ASSERT_FALSE(session.globalStore->setFontSize(++fontSize)); },
         "The preferences cannot be saved: the disk is full", root / "AppData/Inkvale Reader/KTQ_global_configuration.ktq",
         "The preferences are saved again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        // Older changes are written out before the limit applies, so that the failures counted
        // below belong to the change made here.
        ASSERT_TRUE(runUntil([&] { return !c.store->hasUnsavedChanges(); }));
        // The file-size limit stands in for a full disk: no write-back of
        // the store fits in it.
        auto full = std::make_unique<platformtest::FileSizeLimit>(c.limit);
        for (int n = 0; n < 2; ++n) {
            c.change(n);
            // Said at the first failure, not again at the tries after it.
            const uint32_t tries = c.writeBack->writeBackCount();
            EXPECT_TRUE(runUntil([&] { return c.writeBack->writeBackCount() >= tries + 2; }));
        }
        // Read while the limit still applies, since it describes the failing state, and checked
        // once the limit is gone.
        const bool stillFailing = c.writeBack->isFailing();
        full.reset();
        EXPECT_TRUE(stillFailing);
        ASSERT_EQ(said.size(), 1u);
        EXPECT_NE(said[0].find(c.failing), std::string::npos) << said[0];
        EXPECT_NE(said[0].find(c.path), std::string::npos) << said[0];

        // No new change is made here: the write-back itself must try again and get the kept
        // changes into the file, and then say so.
        EXPECT_TRUE(runUntil([&] { return !c.store->hasUnsavedChanges(); }));
        ASSERT_EQ(said.size(), 2u);
        EXPECT_NE(said[1].find(c.saved), std::string::npos) << said[1];
    }
    EXPECT_EQ(records().size(), 2u);
}

// No message loop runs between the change and the close, so the write-back timers get no turn and
// closing is the last chance to write. Its failure has a message of its own, different from the
// one for a write-back that will be tried again.
TEST_F(ReaderAnnotations, ACloseThatCannotWriteTheLastChangesSaysSo)
{
    std::vector<std::string> said;
    answerOkTo(said);
    const std::u16string note(600, u'n');
    {
        // The limit ends with this block, after the close has tried to write, so the checks below
        // run without it.
        platformtest::FileSizeLimit full(512);
        const uint32_t u = store().addAnnotation(10, 15, 10, 1, 0, foundation::ANNOTATION_NOTE);
        ASSERT_NE(u, RECORD_NONE);
        ASSERT_FALSE(store().setAnnotationText(u, note.data(), uint32_t(note.size())));
        // Another book before the write-back's second is over: the close
        // writes the note, and cannot.
        view->closeCurrent();
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("The last changes to the annotations of this book could not be saved."), std::string::npos)
        << said[0];
    EXPECT_NE(said[0].find(root / "a.ktq"), std::string::npos) << said[0];
}

TEST_F(ReaderAnnotations, ANoteWithoutLinkShowsItsTipAndADrawingOpens)
{
    TipHandlers handlers;
    view->commandHandlers = &handlers;
    select(1, 2);
    ASSERT_TRUE(note("tip text"));
    const uint32_t noteId = records(foundation::ANNOTATION_NOTE)[0];
    // The note leads nowhere, so opening it asks the handlers for a tip. The point must reach them
    // unchanged.
    ASSERT_TRUE(view->openAnnotation(noteId, {30, 40}));
    ASSERT_EQ(handlers.tips.size(), 1u);
    EXPECT_EQ(handlers.tips[0].first, int32_t(noteId));
    EXPECT_EQ(handlers.tips[0].second, (Point{30, 40}));
    // The handlers live on this stack frame while the view outlives it, so the pointer is cleared
    // as soon as the tip has been checked.
    view->commandHandlers = nullptr;

    // A new drawing is made on the page and opened.
    ASSERT_TRUE(gotoPage(2));
    ASSERT_TRUE(view->newDrawing());
    reader::SketchElement* layer = view->sketchLayer();
    ASSERT_TRUE(layer->isActive());
    ASSERT_EQ(records(foundation::ANNOTATION_DRAWING).size(), 1u);
    const uint32_t drawing = records(foundation::ANNOTATION_DRAWING)[0];
    EXPECT_EQ(layer->current(), int32_t(drawing));
    EXPECT_EQ(layer->entryCount(), 1u);
    // Going to it from elsewhere opens it again.
    layer->close();
    ASSERT_TRUE(gotoPage(5));
    ASSERT_TRUE(view->gotoAnnotation(drawing, true));
    EXPECT_EQ(view->currentPage(), 2);
    EXPECT_EQ(layer->current(), int32_t(drawing));
    // Deleted, its box goes with it.
    ASSERT_TRUE(view->deleteAnnotation(drawing));
    EXPECT_EQ(layer->entryCount(), 0u);
    EXPECT_FALSE(layer->isActive());
    // The id of the deleted drawing is refused just like one that never existed.
    EXPECT_FALSE(view->openAnnotation(drawing, {}));
    EXPECT_FALSE(view->openAnnotation(0xABCDEF, {}));
}

// ---- Through the menu commands ----

namespace pt = platform::testing;

// The note dialog answered with a text; what it offered goes to offered.
void answerNote(std::string& offered, const std::string& text)
{
    pt::installResponder([&offered, text](const pt::RecordedDialog& d) {
        for (const pt::RecordedControl& c : d.controls)
            if (c.id == reader::ID_NOTE_EDIT)
                offered = c.text;
        pt::ScriptedAnswer a;
        a.result = platform::IDOK;
        pt::ControlInput in;
        in.id = reader::ID_NOTE_EDIT;
        in.text = text;
        a.inputs.push_back(in);
        return a;
    });
}

// Two notes under one selection are offered as one text, and the answer takes the place of both.
// The new note covers the whole selection and keeps the link that one of the old notes had.
TEST_F(ReaderAnnotations, TheNoteCommandOffersTheNotesUnderThePassageAndReplacesOrRemovesThem)
{
    reader::ReaderController& controller = *session.mainWindow->controller;
    // Two notes inside the passage, one of them linked.
    const engine::TextRange one = select(1, 2);
    const engine::TextRange two = select(3, 4);
    // Serves only as a record for the second note to be linked to; its id must show up again on
    // the merged note.
    const uint32_t bookmark = uint32_t(view->addAnnotation({}, nullptr, nullptr, 0, 1, nullptr, nullptr));
    const foundation::String first = readertest::ansi("first"), second = readertest::ansi("second");
    foundation::String wideFirst = first, wideSecond = second;
    // addAnnotation is given its texts in UTF-16, so copies of the ANSI strings are converted
    // before they are passed.
    ASSERT_TRUE(wideFirst.convertToCodePage(foundation::CODE_PAGE_UTF16));
    ASSERT_TRUE(wideSecond.convertToCodePage(foundation::CODE_PAGE_UTF16));
    ASSERT_GE(view->addAnnotation(one, &wideFirst, nullptr, 32, foundation::ANNOTATION_NOTE, nullptr, nullptr), 0);
    ASSERT_GE(view->addAnnotation(two, &wideSecond, nullptr, 32, foundation::ANNOTATION_NOTE, &bookmark, nullptr), 0);

    std::string offered;
    answerNote(offered, "merged");
    const engine::TextRange passage = select(1, 4);
    controller.runMenuCommand(44);
    EXPECT_EQ(offered, "first\r\nsecond\r\n");
    std::vector<uint32_t> notes = records(foundation::ANNOTATION_NOTE);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(noteText(notes[0]), u"merged");
    EXPECT_EQ(store().linkedAnnotation(notes[0]), bookmark);
    uint32_t start = 0, end = 0, style = 0;
    ASSERT_FALSE(store().annotationPlace(notes[0], &start, &end, nullptr, nullptr, &style));
    EXPECT_EQ(start, passage.start);
    EXPECT_EQ(end, passage.end);
    EXPECT_EQ(style, 32u);

    // An empty text removes the notes under the passage.
    answerNote(offered, "");
    select(1, 4);
    controller.runMenuCommand(45);
    EXPECT_EQ(offered, "merged\r\n");
    EXPECT_TRUE(records(foundation::ANNOTATION_NOTE).empty());
    EXPECT_EQ(records().size(), 1u); // the bookmark
}

TEST_F(ReaderAnnotations, TheSelectionListOffersHighlightRemovalOnlyOverAHighlight)
{
    reader::ReaderController& controller = *session.mainWindow->controller;
    // Opens the menu for the range, looks for command 42 among its items and hides it again. The
    // selection itself is left alone, so command 43 can still highlight it after the first call.
    auto offered = [&](const engine::TextRange& range) {
        ByteString text;
        view->selectedText(text);
        controller.showSelectionMenu(*view, range, text, {40, 60});
        std::vector<int32_t> commands;
        for (const reader::PopupMenuItem& item : controller.ensurePopups()->listMenu.items())
            commands.push_back(item.command);
        controller.ensurePopups()->listMenu.hide();
        return std::find(commands.begin(), commands.end(), 42) != commands.end();
    };
    engine::TextRange range = select(1, 3);
    EXPECT_FALSE(offered(range));
    controller.runMenuCommand(43);
    ASSERT_EQ(records(foundation::ANNOTATION_HIGHLIGHT).size(), 1u);
    // One word inside the highlighted passage is enough: the menu asks for an overlap, not for the
    // same range. Command 42 below likewise works with a selection wider than the highlight.
    range = select(2, 2);
    EXPECT_TRUE(offered(range));
    // 42 removes the highlights over the selection.
    range = select(1, 5);
    controller.runMenuCommand(42);
    EXPECT_TRUE(records(foundation::ANNOTATION_HIGHLIGHT).empty());
    range = select(1, 3);
    EXPECT_FALSE(offered(range));
}

// Unlike newDrawing called on the view, this goes through the controller. The drawing is placed at
// the start of the current page, and its title begins with the page's name.
TEST_F(ReaderAnnotations, TheDrawingCommandMakesADrawingOnThePageAndOpensIt)
{
    ASSERT_TRUE(gotoPage(3));
    session.mainWindow->controller->runMenuCommand(51);
    reader::SketchElement* layer = view->sketchLayer();
    ASSERT_EQ(records(foundation::ANNOTATION_DRAWING).size(), 1u);
    const uint32_t drawing = records(foundation::ANNOTATION_DRAWING)[0];
    EXPECT_TRUE(layer->isActive());
    EXPECT_EQ(layer->current(), int32_t(drawing));
    uint32_t start = 0, page = 0;
    ASSERT_FALSE(store().annotationPlace(drawing, &start, nullptr, nullptr, &page, nullptr));
    EXPECT_EQ(start, uint32_t(view->currentPageStart()));
    EXPECT_EQ(page, 3u);
    EXPECT_EQ(titleOf(drawing).substr(0, 6), u"Page 3");
}

TEST_F(ReaderAnnotations, MarkingAPassageAndLinkingHereOpensTheNewNoteInTheEditor)
{
    reader::ReaderController& controller = *session.mainWindow->controller;
    select(1, 2);
    controller.runMenuCommand(52);
    ASSERT_TRUE(view->hasLinkSource());
    ASSERT_TRUE(gotoPage(3));
    std::string offered;
    // Installed before the command, because the editor opens and is answered while
    // runMenuCommand(53) is still running.
    answerNote(offered, "Book A (3)");
    controller.runMenuCommand(53);
    EXPECT_EQ(offered, "Book A (3)");
    EXPECT_FALSE(view->hasLinkSource());
    EXPECT_EQ(view->currentPage(), 1);
    // Confirming the editor must leave one note, still linked to its hidden record: the edit may
    // not add a second note or lose the link.
    const std::vector<uint32_t> notes = records(foundation::ANNOTATION_NOTE);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(store().annotationKind(store().linkedAnnotation(notes[0])), LINK_TARGET);
}

} // namespace
