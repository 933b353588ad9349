// The skinned dialogs answered through the test responder: what each reads
// from its controls, the texts it puts there from the interface store, the
// search over the book shown (and over its annotations page), and the
// frame's look, dragging and close picture.
#include "reader/app/dialogs/CategoryDialogs.h"
#include "reader/app/dialogs/DialogResources.h"
#include "reader/app/dialogs/GotoPageDialog.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"
#include "reader/app/view/SearchDialog.h"
#include "reader/app/dialogs/TextDialog.h"

#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/gfx/Font.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/search/TextSearchEngine.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"
#include "support/DialogScript.h"
#include "support/GoldenImage.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pt = platform::testing;
using platform::testing::ControlInput;
using platform::testing::RecordedDialog;
using platform::testing::ScriptedAnswer;

namespace {

using readerapptest::press;
using readerapptest::picked;
using readerapptest::ticked;
using readerapptest::typed;

// Returns the first control with the id, or nullptr when the dialog has none. The pointer aims
// into d.controls, so callers keep a local copy of the recorded dialog alive for as long as they
// read through it.
const pt::RecordedControl* control(const RecordedDialog& d, int32_t id)
{
    for (const pt::RecordedControl& c : d.controls)
        if (c.id == id)
            return &c;
    return nullptr;
}

// A book of pages, each ended by a page break.
std::string pagedBook(const std::vector<std::string>& pages)
{
    std::string markup = "<html><body>";
    // The break goes only between pages: {"a", "b"} gives <p>a</p><ktq:pagebreak><p>b</p> inside
    // the body, with nothing after the last page that could open an empty one. The texts go in
    // unescaped, so they must not contain markup characters.
    for (size_t i = 0; i < pages.size(); ++i) {
        markup += "<p>" + pages[i] + "</p>";
        if (i + 1 < pages.size())
            markup += "<ktq:pagebreak>";
    }
    return markup + "</body></html>";
}

// Holds none of the words the tests look for ("needle", "marker", "absent"), so the hits lie only
// where a test puts them.
const std::string FILLER = [] {
    std::string s;
    for (int i = 0; i < 5; ++i)
        s += "plain words to fill the page ";
    return s;
}();

// Base of the fixtures here: it starts the reader with its window and session, then gives the
// tests ways to fill in a dialog and to write and open a book.
class SkinnedDialogs : public readerapptest::StartedReaderTest {
protected:
    void SetUp() override { openStarted({40, 40, 420, 520}); }
    // A template because the dialogs are filled through member names they share. Call it before
    // show(), and set the fields special to one dialog, or a different rect, after it, since it
    // overwrites these four.
    template <class Dialog>
    void prepare(Dialog& d)
    {
        d.owner = shown;
        // The rectangle is relative to the owner window, and the dialog is centred in it;
        // TheBackgroundDragsAndTheClosePictureCloses checks the arithmetic.
        d.rect = {0, 0, 420, 520};
        d.appFiles = session.appFiles;
        d.library = session.library;
    }
    // Builds the book and writes it under the test's root directory. A failed write is reported
    // but does not stop the test, and the path is returned either way.
    std::string writeBook(const std::string& name, const std::vector<std::string>& pages)
    {
        engine::testing::BookSpec spec;
        spec.text = pagedBook(pages);
        const std::string path = root / name;
        EXPECT_TRUE(engine::testing::writeFile(path, engine::testing::buildBook(spec).file));
        return path;
    }
    bool openBook(const std::string& path) { return view->navigate(bytes(path)); }
};

// Numbers above the page count become the last page, 300 giving 250, while 12 and 250 stay as they
// are. The last two cases do not fit in 32 and 64 bits: 18446744073709551621 is 2^64 + 5, so a
// parser that wrapped around would return page 5, which looks valid.
TEST_F(SkinnedDialogs, GoToPageTakesNumbersUpToThePageCount)
{
    const struct {
        const char* typed;
        uint32_t page;
    } cases[] = {{"300", 250}, {"12", 12}, {"250", 250}, {"99999999999", 250}, {"18446744073709551621", 250}};
    for (const auto& c : cases) {
        // Each case gets its own responder and a new dialog, so no page or leftover answer carries
        // over from the case before.
        pt::installResponder({press(reader::ID_GOTO_PAGE_GO, {typed(reader::ID_GOTO_PAGE_EDIT, c.typed)})});
        reader::GotoPageDialog d;
        prepare(d);
        d.pageCount = 250;
        EXPECT_TRUE(d.show()) << c.typed;
        EXPECT_EQ(d.page, c.page) << c.typed;
    }
}

// Zero, a letter, an empty field and a number with trailing text are refused. "12x" must be
// refused as a whole: reading its leading digits would end the dialog with page 12 before the last
// answer was used.
TEST_F(SkinnedDialogs, GoToPageStaysOpenForNoPage)
{
    // Each answer that names no page acts on the same dialog again.
    pt::installResponder({press(reader::ID_GOTO_PAGE_GO, {typed(reader::ID_GOTO_PAGE_EDIT, "0")}),
                          press(reader::ID_GOTO_PAGE_GO, {typed(reader::ID_GOTO_PAGE_EDIT, "x")}),
                          press(reader::ID_GOTO_PAGE_GO, {typed(reader::ID_GOTO_PAGE_EDIT, "")}),
                          press(reader::ID_GOTO_PAGE_GO, {typed(reader::ID_GOTO_PAGE_EDIT, "12x")}),
                          press(reader::ID_GOTO_PAGE_GO, {typed(reader::ID_GOTO_PAGE_EDIT, "7")})});
    reader::GotoPageDialog d;
    prepare(d);
    d.pageCount = 250;
    ASSERT_TRUE(d.show());
    EXPECT_EQ(d.page, 7u);
    // No pending answers means the four refused inputs were really tried. Together with the single
    // recorded dialog below, it shows that the same dialog stayed open instead of being shown
    // again.
    EXPECT_EQ(pt::pendingAnswers(), 0u);
    const std::vector<RecordedDialog> shownDialogs = pt::recordedDialogs();
    ASSERT_EQ(shownDialogs.size(), 1u);
    EXPECT_EQ(shownDialogs[0].templateId, reader::DIALOG_GOTO_PAGE);
    EXPECT_EQ(shownDialogs[0].caption, "Go to page");
    // Checked first because control() gives nullptr for a missing id and the next lines read
    // through its result.
    ASSERT_NE(control(shownDialogs[0], reader::ID_GOTO_PAGE_RANGE), nullptr);
    EXPECT_EQ(control(shownDialogs[0], reader::ID_GOTO_PAGE_RANGE)->text, "1 - 250");
    EXPECT_EQ(control(shownDialogs[0], reader::ID_GOTO_PAGE_LABEL)->text, "Page number:");
    EXPECT_EQ(control(shownDialogs[0], reader::ID_GOTO_PAGE_GO)->text, "Go");
}

TEST_F(SkinnedDialogs, TextDialogsOfferAndReturnTheText)
{
    // Both kinds run through one class; the kind decides the edit control, the template and the
    // caption, so each of them is looked up per kind.
    for (int32_t kind : {reader::TEXT_DIALOG_BOOKMARK, reader::TEXT_DIALOG_NOTE}) {
        const int32_t edit = kind == reader::TEXT_DIALOG_NOTE ? reader::ID_NOTE_EDIT : reader::ID_BOOKMARK_EDIT;
        std::string offered;
        // A function instead of a list of answers, because the offered text has to be read while
        // the dialog is up, before the answer replaces it. It captures locals of this loop pass by
        // reference and may run only during the show() below.
        pt::installResponder([&](const RecordedDialog& d) {
            if (const pt::RecordedControl* c = control(d, edit))
                offered = c->text;
            return press(platform::IDOK, {typed(edit, "edited text")});
        });
        reader::TextDialog d(kind);
        prepare(d);
        d.text = foundation::ByteString::fromCString("first words");
        ASSERT_TRUE(d.show());
        EXPECT_EQ(offered, "first words");
        EXPECT_EQ(d.text.view(), "edited text");
        // Installing a responder starts a new record, so index 0 is the dialog of this pass, also
        // for the second kind. The copy keeps the pointers from control() valid.
        const RecordedDialog shownDialog = pt::recordedDialogs().at(0);
        EXPECT_EQ(shownDialog.templateId,
                  kind == reader::TEXT_DIALOG_NOTE ? reader::DIALOG_NOTE_TEXT : reader::DIALOG_BOOKMARK_TEXT);
        EXPECT_EQ(shownDialog.caption, kind == reader::TEXT_DIALOG_NOTE ? "Note" : "Bookmark");
        EXPECT_EQ(control(shownDialog, platform::IDOK)->text, "OK");
    }
    // Cancel leaves the text as it was.
    pt::installResponder({press(platform::IDCANCEL, {typed(reader::ID_BOOKMARK_EDIT, "other")})});
    // The answer types "other" before cancelling, so the unchanged text shows that show() copies
    // the edit field back only when confirmed.
    reader::TextDialog d(reader::TEXT_DIALOG_BOOKMARK);
    prepare(d);
    d.text = foundation::ByteString::fromCString("kept");
    EXPECT_FALSE(d.show());
    EXPECT_EQ(d.text.view(), "kept");
}

// Opens a four-page book with "needle" on pages 1 and 3, and runs the search dialog over it
// through a scripted responder that notes where the view stands after each search.
class SearchOverABook : public SkinnedDialogs {
protected:
    void SetUp() override
    {
        SkinnedDialogs::SetUp();
        ASSERT_TRUE(openBook(writeBook("search.prc", {"needle " + FILLER, FILLER, "needle " + FILLER, FILLER})));
        searchEngine = view->createSearchEngine();
        ASSERT_NE(searchEngine, nullptr);
        // Measured before any search, because a hit moves the view to a page that begins at the
        // hit and not at one of these positions.
        pageStarts = startsOfPages();
        ASSERT_EQ(pageStarts.size(), 4u);
    }
    // Where the pages of the book shown begin, walked from the first.
    std::vector<int64_t> startsOfPages()
    {
        // Stops when the view cannot go on or when the page start no longer grows, so a view that
        // stays on its last page cannot loop forever. The starts are therefore strictly ascending,
        // and the view ends on the first page, where the searches begin.
        std::vector<int64_t> starts;
        view->gotoFirstPage();
        do
            starts.push_back(view->currentPageStart());
        while (view->gotoRelative(1) && view->currentPageStart() > starts.back());
        view->gotoFirstPage();
        return starts;
    }
    // The page of the book (from 1) that holds the start of the page shown:
    // a hit is shown on a page that begins with it.
    int32_t bookPageShown() const
    {
        // Counts the page starts at or before the position shown. With starts 0, 150, 300 and 450,
        // for example, a hit shown at 307 counts three of them and so lies on page 3.
        int32_t page = 0;
        for (int64_t start : pageStarts)
            if (start <= view->currentPageStart())
                ++page;
        return page;
    }
    // Filled once in SetUp; bookPageShown() measures against it even when another document is
    // shown.
    std::vector<int64_t> pageStarts;
    // Runs the dialog with the answers; the positions after each answer.
    std::vector<uint32_t> search(reader::SearchDialog& d, std::vector<ScriptedAnswer> answers,
                                 std::vector<int32_t>* pages = nullptr, std::vector<int32_t>* directions = nullptr)
    {
        std::vector<uint32_t> positions;
        size_t next = 0;
        // Runs each time a dialog waits for an answer, so a call sees the outcome of the answer
        // before it. With two answers, the first call only answers, the second records the first
        // result and answers again, and the third records the second result and cancels.
        pt::installResponder([&](const RecordedDialog& r) {
            // A message box is closed without using up a scripted answer, so a search that finds
            // nothing does not shift the answers that follow.
            if (r.kind == RecordedDialog::MessageBox)
                return press(platform::IDOK);
            if (next > 0) {
                positions.push_back(d.position);
                if (pages)
                    pages->push_back(bookPageShown());
                if (directions)
                    directions->push_back(control(r, reader::ID_DIRECTION_OR_CATEGORY)->selection);
            }
            return next < answers.size() ? answers[next++] : press(platform::IDCANCEL);
        });
        prepare(d);
        d.view = view;
        // Only lent: the fixture's unique_ptr keeps ownership, so the engine outlives the dialog.
        d.engine = searchEngine.get();
        d.position = uint32_t(view->currentPageStart());
        // The last answer is a cancel, so false is expected even when the searches found
        // something.
        EXPECT_FALSE(d.show());
        return positions;
    }
    std::unique_ptr<engine::TextSearchEngine> searchEngine;
};

// The same answer is given twice. The second position must be larger, which shows that the search
// goes on behind the first hit instead of finding it again.
TEST_F(SearchOverABook, TwoForwardSearchesFindBothHitsInTurn)
{
    reader::SearchDialog d;
    std::vector<int32_t> pages;
    const ScriptedAnswer find = press(reader::ID_SEARCH_FIND, {typed(reader::ID_SEARCH_TEXT, "needle")});
    const std::vector<uint32_t> positions = search(d, {find, find}, &pages);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_GT(positions[0], 0u);
    EXPECT_GT(positions[1], positions[0]);
    EXPECT_EQ(pages, (std::vector<int32_t>{1, 3}));
    const RecordedDialog shownDialog = pt::recordedDialogs().at(0);
    EXPECT_EQ(shownDialog.caption, "Search");
    const pt::RecordedControl* directions = control(shownDialog, reader::ID_DIRECTION_OR_CATEGORY);
    ASSERT_NE(directions, nullptr);
    EXPECT_EQ(directions->items,
              (std::vector<std::string>{"From the start", "Backward", "Forward", "From the end"}));
    // The selected index is compared with the engine's direction value directly, so the order of
    // the list entries must match the numbering of the engine's directions.
    EXPECT_EQ(directions->selection, engine::SEARCH_FORWARD);
}

TEST_F(SearchOverABook, FromTheEndFindsTheLastHitAndTurnsBackward)
{
    reader::SearchDialog d;
    std::vector<int32_t> pages, directions;
    // Index 3 is "From the end" in the direction list.
    const ScriptedAnswer fromEnd = press(reader::ID_SEARCH_FIND, {typed(reader::ID_SEARCH_TEXT, "needle"),
                                                                  picked(reader::ID_DIRECTION_OR_CATEGORY, 3)});
    // Types and picks nothing, so it searches with the text and the direction that the dialog
    // holds after the first hit. That leads from page 3 back to page 1.
    const ScriptedAnswer onward = press(reader::ID_SEARCH_FIND);
    const std::vector<uint32_t> positions = search(d, {fromEnd, onward}, &pages, &directions);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_LT(positions[1], positions[0]);
    EXPECT_EQ(pages, (std::vector<int32_t>{3, 1}));
    // After a hit the list shows the engine's direction: backward.
    EXPECT_EQ(directions, (std::vector<int32_t>{engine::SEARCH_BACKWARD, engine::SEARCH_BACKWARD}));
}

TEST_F(SearchOverABook, AnAbsentWordSaysSo)
{
    reader::SearchDialog d;
    search(d, {press(reader::ID_SEARCH_FIND, {typed(reader::ID_SEARCH_TEXT, "absent")})});
    // Without this flag the loop would pass silently if no message box had been shown at all.
    bool told = false;
    for (const RecordedDialog& r : pt::recordedDialogs())
        if (r.kind == RecordedDialog::MessageBox) {
            told = true;
            EXPECT_EQ(r.caption, "Search");
            EXPECT_EQ(r.text, "The text was not found.");
            EXPECT_NE(r.type & platform::MB_ICONINFORMATION, 0u);
        }
    EXPECT_TRUE(told);
    // A search without a hit leaves the view on the page it started from.
    EXPECT_EQ(view->currentPage(), 1);
}

TEST_F(SearchOverABook, TheAnnotationsBoxSearchesTheAnnotationsPage)
{
    // Laid out as the book is ("marker" as long as "needle"), so its pages
    // begin where the book's do.
    const std::string annotations =
        writeBook("annotations.prc", {"marker " + FILLER, FILLER, "marker " + FILLER});
    // Stands in for the page generator: a request for the internal bookmarks page opens the
    // prepared file, and other locations open as usual. The path is captured by reference, so it
    // must stay alive while the library can still call this.
    session.library->setPageBuilder([&](engine::DocumentLibrary& library, engine::Location& location) {
        if (location.isInternal() && location.id == engine::PAGE_BOOKMARKS) {
            engine::Location file;
            file.kind = engine::LOCATION_FILE;
            file.id = engine::LOCATION_FILE_ID;
            file.text = foundation::ByteString::fromCString(annotations.c_str());
            return library.openFile(file);
        }
        return library.openFile(location);
    });
    reader::SearchDialog d;
    std::vector<int32_t> pages;
    std::vector<uint32_t> checks;
    // Works like search() above, but notes the id of the location shown and the state of the
    // annotations box in place of positions and directions.
    size_t next = 0;
    const std::vector<ScriptedAnswer> answers = {
        press(reader::ID_SEARCH_FIND,
              {typed(reader::ID_SEARCH_TEXT, "marker"), ticked(reader::ID_SEARCH_ANNOTATIONS, true)}),
        press(reader::ID_SEARCH_FIND)};
    std::vector<int32_t> shownIds;
    pt::installResponder([&](const RecordedDialog& r) {
        if (r.kind == RecordedDialog::MessageBox)
            return press(platform::IDOK);
        if (next > 0) {
            pages.push_back(bookPageShown());
            // The view may have no current location; -1 then makes the comparison fail without
            // reading through a null pointer.
            shownIds.push_back(view->currentLocation() ? view->currentLocation()->id : -1);
            checks.push_back(control(r, reader::ID_SEARCH_ANNOTATIONS)->check);
        }
        return next < answers.size() ? answers[next++] : press(platform::IDCANCEL);
    });
    prepare(d);
    d.view = view;
    d.engine = searchEngine.get();
    d.position = 0;
    d.show();
    EXPECT_EQ(shownIds, (std::vector<int32_t>{engine::PAGE_BOOKMARKS, engine::PAGE_BOOKMARKS}));
    // The box reads unticked after a hit, and the second answer does not tick it again. The search
    // still stays on the annotations page, because it goes on over the page being shown.
    EXPECT_EQ(checks, (std::vector<uint32_t>{0, 0}));
    // The first hit is on the page's first page, the second further on.
    EXPECT_EQ(pages, (std::vector<int32_t>{1, 3}));
    // The caller's engine is handed back; the page's own is gone.
    EXPECT_EQ(d.engine, searchEngine.get());
}

class CategoryDialogs : public SkinnedDialogs {
protected:
    // Returns the new record's id, or RECORD_NONE on failure, which callers have to check. The
    // length counts UTF-16 units, not bytes.
    uint32_t addCategory(const std::u16string& name)
    {
        return session.globalStore->addCategory(name.data(), uint32_t(name.size()));
    }
};

// The list holds Novels at 0, Poems at 1 and "(none)" at 2. In the table, pick and preselected are
// such indexes, while current and chosen are category ids from the store; the dialog has to
// translate between the two.
TEST_F(CategoryDialogs, ListsTheStoreAndChoosesByName)
{
    const uint32_t novels = addCategory(u"Novels");
    const uint32_t poems = addCategory(u"Poems");
    ASSERT_NE(novels, foundation::RECORD_NONE);
    ASSERT_NE(poems, foundation::RECORD_NONE);
    const struct {
        const char* name;
        int32_t current;
        int32_t pick; // -1: keep the selection
        int32_t preselected;
        int32_t chosen;
    } cases[] = {
        {"the stored category is preselected", int32_t(poems), -1, 1, int32_t(poems)},
        {"none is preselected without one", reader::NO_CATEGORY, -1, 2, reader::NO_CATEGORY},
        {"an unknown category shows none", 4711, -1, 2, reader::NO_CATEGORY},
        {"the none text gives none", int32_t(poems), 2, 1, reader::NO_CATEGORY},
        {"another category by its name", reader::NO_CATEGORY, 0, 2, int32_t(novels)},
    };
    for (const auto& c : cases) {
        std::vector<ControlInput> inputs;
        // Without a pick, OK is pressed with the list untouched, so the preselected entry decides.
        // For the id 4711, which the list does not hold, that is "(none)", and the result is
        // NO_CATEGORY.
        if (c.pick >= 0)
            inputs.push_back(picked(reader::ID_DIRECTION_OR_CATEGORY, c.pick));
        pt::installResponder({press(platform::IDOK, inputs)});
        reader::CategoryDialog d;
        prepare(d);
        d.title = readertest::ansi("A Book");
        d.bookSize = 2048;
        d.globalStore = session.globalStore;
        d.currentCategory = c.current;
        ASSERT_TRUE(d.show()) << c.name;
        EXPECT_EQ(d.category, c.chosen) << c.name;
        EXPECT_FALSE(d.deleteBook) << c.name;
        const RecordedDialog shownDialog = pt::recordedDialogs().at(0);
        const pt::RecordedControl* list = control(shownDialog, reader::ID_DIRECTION_OR_CATEGORY);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->items, (std::vector<std::string>{"Novels", "Poems", "(none)"})) << c.name;
        // The record holds the dialog as it was before the answer was applied: in the last case
        // entry 0 is picked, yet the selection recorded here is still 2.
        EXPECT_EQ(list->selection, c.preselected) << c.name;
        // The expected figure for exactly 2 * 1024 bytes is 3, so the size shown is not a plain
        // division by 1024.
        EXPECT_EQ(control(shownDialog, reader::ID_CATEGORY_SIZE)->text, "3 KB");
        EXPECT_EQ(shownDialog.caption, "Category of A Book");
    }
}

// Delete makes show() return true just as OK does, so a caller must look at deleteBook before it
// uses the category.
TEST_F(CategoryDialogs, DeleteEndsWithOkAndTheFlag)
{
    pt::installResponder({press(reader::ID_CATEGORY_DELETE)});
    reader::CategoryDialog d;
    prepare(d);
    d.globalStore = session.globalStore;
    EXPECT_TRUE(d.show());
    EXPECT_TRUE(d.deleteBook);
    // Closing it chooses nothing.
    pt::installResponder({press(platform::IDCANCEL)});
    // A new dialog, because the first one still has deleteBook set.
    reader::CategoryDialog closed;
    prepare(closed);
    closed.globalStore = session.globalStore;
    EXPECT_FALSE(closed.show());
    EXPECT_FALSE(closed.deleteBook);
}

TEST_F(CategoryDialogs, ANewCategoryNeedsAName)
{
    // The empty name is refused and the dialog stays open for the second answer; the single
    // recorded dialog below shows that it was not opened anew.
    pt::installResponder({press(platform::IDOK, {typed(reader::ID_NEW_CATEGORY_EDIT, "")}),
                          press(platform::IDOK, {typed(reader::ID_NEW_CATEGORY_EDIT, "Essays")})});
    reader::NewCategoryDialog d;
    prepare(d);
    ASSERT_TRUE(d.show());
    EXPECT_EQ(readertest::text(d.name), "Essays");
    const std::vector<RecordedDialog> shownDialogs = pt::recordedDialogs();
    ASSERT_EQ(shownDialogs.size(), 1u);
    EXPECT_EQ(shownDialogs[0].caption, "New category");
    // The label has the id -1, which labels without an id of their own can share; control()
    // returns the first of them.
    const pt::RecordedControl* label = control(shownDialogs[0], -1);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Name of the new category:");
}

TEST_F(SkinnedDialogs, ConfirmationsAnswerYesAndNo)
{
    const struct {
        // Both questions have the same signature, so one loop can ask them through a function
        // pointer.
        bool (*ask)(platform::HWND, foundation::AppFiles*);
        int32_t button;
        bool answer;
        const char* text;
    } cases[] = {
        {reader::confirmDeleteCategory, platform::IDYES, true, "Delete this category? The books in it are kept."},
        {reader::confirmDeleteCategory, platform::IDNO, false, "Delete this category? The books in it are kept."},
        {reader::confirmDeleteAnnotation, platform::IDYES, true, "Delete this annotation?"},
        {reader::confirmDeleteAnnotation, platform::IDNO, false, "Delete this annotation?"},
    };
    for (const auto& c : cases) {
        pt::installResponder({press(c.button)});
        EXPECT_EQ(c.ask(shown, session.appFiles), c.answer) << c.text;
        const std::vector<RecordedDialog> boxes = pt::recordedDialogs();
        // Holds in each pass only because installing a responder clears the earlier record.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Inkvale Reader");
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].buttons, (std::vector<int32_t>{platform::IDYES, platform::IDNO}));
    }
}

// Fixture for the tests that look at the real dialog window while it is open. The fixed test font
// makes sizes and pictures independent of the fonts installed.
class DialogFrame : public SkinnedDialogs {
protected:
    void SetUp() override
    {
        // Set before the base starts the reader, so its windows are already created with the test
        // font. TearDown goes the other way round and resets the font only after they are gone, so
        // that later tests are not affected.
        platform::setTestFontForAll(true);
        SkinnedDialogs::SetUp();
    }
    void TearDown() override
    {
        SkinnedDialogs::TearDown();
        platform::setTestFontForAll(false);
    }
    // Paints the dialog and its controls now.
    static void paintNow(platform::HWND dialog)
    {
        // Invalidating only marks the area; updateWindow paints it at once, without waiting for
        // the message loop. The children follow after the dialog, so they are drawn on top of its
        // fresh background.
        platform::invalidateRect(dialog, nullptr, true);
        platform::updateWindow(dialog);
        std::vector<platform::HWND> children;
        platform::enumChildWindows(dialog, &children);
        for (platform::HWND child : children) {
            platform::invalidateRect(child, nullptr, true);
            platform::updateWindow(child);
        }
    }
    // Takes client coordinates and converts them, because WM_NCHITTEST carries screen coordinates.
    static platform::LRESULT hitTest(platform::HWND dialog, int32_t x, int32_t y)
    {
        platform::POINT p{x, y};
        platform::clientToScreen(dialog, &p);
        return platform::sendMessage(dialog, platform::WM_NCHITTEST, 0, platform::makeLParam(p.x, p.y));
    }
};

TEST_F(DialogFrame, GoToPageLooksAsDrawn)
{
    reader::GotoPageDialog d;
    // Runs inside show(), the only time d.window is open, which is why the window is examined here
    // and not after the call.
    pt::installResponder([&](const RecordedDialog&) {
        // The controls draw with the machine's fonts: only the frame (and
        // the dialog's size, from the test font) is compared.
        std::vector<platform::HWND> children;
        platform::enumChildWindows(d.window, &children);
        for (platform::HWND child : children)
            platform::showWindow(child, platform::SW_HIDE);
        // Painted after the controls are hidden, so the frame also fills the places they covered.
        paintNow(d.window);
        readerapptest::expectGolden(d.window, "dialog-goto-page.png");
        return press(platform::IDCANCEL);
    });
    prepare(d);
    d.pageCount = 250;
    EXPECT_FALSE(d.show());
}

TEST_F(DialogFrame, TheBackgroundDragsAndTheClosePictureCloses)
{
    reader::GotoPageDialog d;
    platform::RECT placed{};
    foundation::Rect closeAt, iconAt;
    std::vector<platform::LRESULT> hits;
    pt::installResponder([&](const RecordedDialog&) {
        paintNow(d.window);
        platform::getWindowRect(d.window, &placed);
        closeAt = d.closeRect();
        iconAt = d.iconRect();
        // Two points on the bare background, then one in the close picture and one in the icon.
        // HTCAPTION makes the system drag the window as if by its title bar; the pictures must
        // answer HTCLIENT, or their clicks would not arrive as client mouse messages.
        hits = {hitTest(d.window, 20, 60), hitTest(d.window, 150, 30), hitTest(d.window, closeAt.x + 2, closeAt.y + 2),
                hitTest(d.window, iconAt.x + 10, iconAt.y + 10)};
        // Releasing the button over the close picture is what ends the dialog. The answer returned
        // afterwards presses neither OK nor Cancel.
        platform::sendMessage(d.window, platform::WM_LBUTTONUP, 0,
                              platform::makeLParam(closeAt.x + 3, closeAt.y + 3));
        return press(0);
    });
    prepare(d);
    // Comes after prepare(), which would otherwise overwrite it. The values are x, y, width and
    // height, relative to the owner.
    d.rect = {10, 20, 400, 300};
    d.pageCount = 9;
    EXPECT_FALSE(d.show());
    EXPECT_EQ(hits, (std::vector<platform::LRESULT>{platform::HTCAPTION, platform::HTCAPTION, platform::HTCLIENT,
                                                    platform::HTCLIENT}));
    EXPECT_EQ(closeAt.width, 12);
    EXPECT_EQ(iconAt.width, 32);
    // Centred in the rectangle of the owner.
    platform::RECT owner{};
    platform::getWindowRect(shown, &owner);
    // The dialog keeps its own size and is only placed by the rectangle. If it were 200 wide, its
    // left edge would be at owner.left + 10 + (400 - 200) / 2, that is owner.left + 110.
    const int32_t w = placed.right - placed.left, h = placed.bottom - placed.top;
    EXPECT_EQ(placed.left, owner.left + 10 + (400 - w) / 2);
    EXPECT_EQ(placed.top, owner.top + 20 + (300 - h) / 2);
    // With a width of 12, the close picture ends 6 pixels before the right edge: w - 18 + 12 = w -
    // 6.
    EXPECT_EQ(closeAt.x, w - 18);
}

} // namespace
