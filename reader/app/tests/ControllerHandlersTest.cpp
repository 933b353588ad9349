// The controller's handlers behind the library, bookmark-list and note
// links: what each asks (through the responder) and what it changes in the
// stores and on disk.
#include "reader/app/dialogs/CategoryDialogs.h"
#include "reader/app/dialogs/DialogResources.h"
#include "reader/app/popups/PopupList.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/GlobalStore.h"
#include "platform/DialogTesting.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"
#include "support/DialogScript.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pt = platform::testing;
namespace et = engine::testing;
namespace fs = std::filesystem;

namespace {

using readerapptest::picked;
using readerapptest::press;
using readerapptest::typed;

// Reads the category from the book's own store on disk rather than through the controller. A store
// that fails to open gives a marker text, so it cannot pass for a book without a category, which
// gives an empty string.
std::u16string storedCategory(const std::string& book)
{
    foundation::AnnotationStore store;
    if (store.open(readertest::ansi(book), true))
        return u"(no store)";
    uint32_t n = 0;
    const char16_t* units = store.category(&n);
    // The text is copied out before the store is closed, and a null pointer counts as no category.
    std::u16string out = units ? std::u16string(units, n) : std::u16string();
    store.close();
    return out;
}

class ControllerHandlers : public readerapptest::StartedReaderTest {
protected:
    void SetUp() override
    {
        openStarted();
        bookPath = writeBook("novel.prc", "<html><body><p>A short novel.</p></body></html>");
    }
    std::string writeBook(const std::string& name, const std::string& text)
    {
        // Only the text is set, so the title is the builder's default; the deletion test sees it
        // in the dialog's caption as "Generated book".
        et::BookSpec spec;
        spec.text = text;
        const std::string path = root / name;
        EXPECT_TRUE(et::writeFile(path, et::buildBook(spec).file));
        return path;
    }
    uint32_t addCategory(const std::u16string& name)
    {
        return session.globalStore->addCategory(name.data(), uint32_t(name.size()));
    }
    std::vector<pt::RecordedDialog> dialogs() { return pt::recordedDialogs(); }

    std::string bookPath;
};

TEST_F(ControllerHandlers, BookDetailsActsOnlyOnABookFile)
{
    fs::create_directory(root / "folder.prc");
    std::ofstream(root / "junk.prc") << "not a book at all";
    std::ofstream(root / "notes.doc") << "not a book";
    // This answer would delete the book if a dialog came up, so a path wrongly taken shows both as
    // a recorded dialog and as a vanished file.
    pt::installResponder({press(reader::ID_CATEGORY_DELETE)});
    for (const std::string& path : {root / "missing.prc", root / "folder.prc", root / "junk.prc", root / "notes.doc"}) {
        EXPECT_FALSE(controller->bookDetails(bytes(path))) << path;
        // missing.prc is excused because it never existed; the other three must survive the call.
        EXPECT_TRUE(fs::exists(path) || path == root / "missing.prc") << path;
    }
    EXPECT_TRUE(dialogs().empty());
}

TEST_F(ControllerHandlers, DeletingABookRemovesTheBookAndItsStoreOnly)
{
    // Showing the book is what creates novel.ktq, which the deletion must take along.
    ASSERT_TRUE(view->navigate(bytes(bookPath)));
    ASSERT_TRUE(fs::exists(root / "novel.ktq"));
    const std::string other = writeBook("other.prc", "<html><body><p>Another book.</p></body></html>");
    std::ofstream(root / "novel.txt") << "kept";
    // Another book is shown before the deletion, so the page that has to come back afterwards is
    // not the deleted one.
    ASSERT_TRUE(view->navigate(bytes(other)));
    pt::installResponder({press(reader::ID_CATEGORY_DELETE)});
    EXPECT_TRUE(controller->bookDetails(bytes(bookPath)));
    EXPECT_FALSE(fs::exists(bookPath));
    EXPECT_FALSE(fs::exists(root / "novel.ktq"));
    EXPECT_TRUE(fs::exists(root / "novel.txt"));
    EXPECT_TRUE(fs::exists(other));
    // The page shown comes back.
    ASSERT_NE(view->currentLocation(), nullptr);
    EXPECT_EQ(view->currentLocation()->text.view(), other);
    // Copied, because dialogs() returns its vector by value and a reference into it would not
    // outlive the statement.
    const pt::RecordedDialog shownDialog = dialogs().at(0);
    EXPECT_EQ(shownDialog.templateId, reader::DIALOG_BOOK_CATEGORY);
    EXPECT_EQ(shownDialog.caption, "Category of Generated book");
}

// The dialog lists the categories in the order added, Novels at 0 and Poems at 1, with the entry
// for none behind them at 2.
TEST_F(ControllerHandlers, BookDetailsChangesTheCategory)
{
    addCategory(u"Novels");
    addCategory(u"Poems");
    // Poems, then none again.
    pt::installResponder({press(platform::IDOK, {picked(reader::ID_DIRECTION_OR_CATEGORY, 1)})});
    EXPECT_TRUE(controller->bookDetails(bytes(bookPath)));
    EXPECT_EQ(storedCategory(bookPath), u"Poems");
    pt::installResponder([](const pt::RecordedDialog& d) {
        // The stored category is offered.
        for (const pt::RecordedControl& c : d.controls) {
            if (c.id == reader::ID_DIRECTION_OR_CATEGORY) {
                EXPECT_EQ(c.selection, 1);
            }
        }
        return press(platform::IDOK, {picked(reader::ID_DIRECTION_OR_CATEGORY, 2)});
    });
    EXPECT_TRUE(controller->bookDetails(bytes(bookPath)));
    EXPECT_EQ(storedCategory(bookPath), u"");
    EXPECT_TRUE(fs::exists(bookPath));
}

TEST_F(ControllerHandlers, ACategoryChangeReloadsOnlyAListOfAUsersCategory)
{
    addCategory(u"Poems");
    const std::string page = writeBook("page.prc", "<html><body><p>A list.</p></body></html>");
    int builds = 0;
    // Takes the place of the library's page generator: an internal address counts as one build and
    // gets the contents of page.prc, while a file path is opened as usual. Counting builds is how
    // the test sees a reload.
    session.library->setPageBuilder([&](engine::DocumentLibrary& library, engine::Location& location) {
        if (!location.isInternal())
            return library.openFile(location);
        ++builds;
        engine::Location file;
        file.text = bytes(page);
        return library.openFile(file);
    });
    // With Poems as the sole category, index 0 is Poems and index 1 is none. The picks alternate
    // so that the stored category changes in each row; without a change, an absent reload would
    // prove nothing. Of the three addresses, just the one with a numeric cat value is rebuilt.
    const struct {
        const char* list;
        int picked;
        bool reloaded;
    } cases[] = {{"oeb:library?cat=KTQ_book_", 0, false}, {"oeb:library?cat=3", 1, true}, {"oeb:about", 0, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(view->navigate(bytes(c.list))) << c.list;
        // Navigating to the list has already built it, so the count starts again here.
        builds = 0;
        // Each case changes the category: Poems, then none, then Poems.
        pt::installResponder({press(platform::IDOK, {picked(reader::ID_DIRECTION_OR_CATEGORY, c.picked)})});
        EXPECT_TRUE(controller->bookDetails(bytes(bookPath))) << c.list;
        EXPECT_EQ(builds, c.reloaded ? 1 : 0) << c.list;
    }
}

// Return value and store are checked together: No answers false and leaves the record, Yes answers
// true and removes it.
TEST_F(ControllerHandlers, CategoriesAreDeletedOnYesAndMadeOnce)
{
    const uint32_t poems = addCategory(u"Poems");
    pt::installResponder({press(platform::IDNO)});
    EXPECT_FALSE(controller->editCategory(poems));
    EXPECT_EQ(session.globalStore->findCategory(u"Poems", 5), poems);
    pt::installResponder({press(platform::IDYES)});
    EXPECT_TRUE(controller->editCategory(poems));
    EXPECT_EQ(session.globalStore->findCategory(u"Poems", 5), foundation::RECORD_NONE);
    EXPECT_EQ(dialogs().at(0).text, "Delete this category? The books in it are kept.");

    pt::installResponder({press(platform::IDOK, {typed(reader::ID_NEW_CATEGORY_EDIT, "Essays")})});
    EXPECT_TRUE(controller->createCategory());
    EXPECT_NE(session.globalStore->findCategory(u"Essays", 6), foundation::RECORD_NONE);
    // The same name a second time is refused. With Poems deleted above, the walk below therefore
    // finds exactly one record, Essays.
    pt::installResponder({press(platform::IDOK, {typed(reader::ID_NEW_CATEGORY_EDIT, "Essays")})});
    EXPECT_FALSE(controller->createCategory());
    uint32_t count = 0;
    // nextCategory takes no argument, so the position of the walk is kept in the store;
    // RECORD_NONE ends it.
    for (uint32_t id = session.globalStore->firstCategory(); id != foundation::RECORD_NONE;
         id = session.globalStore->nextCategory())
        ++count;
    EXPECT_EQ(count, 1u);
}

TEST_F(ControllerHandlers, NotesAreShownEditedAndDeletedFromTheList)
{
    ASSERT_TRUE(view->navigate(bytes(bookPath)));
    foundation::AnnotationStore* store = view->annotationStore();
    ASSERT_NE(store, nullptr);
    // The last argument is the kind that annotationKind reports further down, 2 for the note and 1
    // for the bookmark.
    const uint32_t note = store->addAnnotation(2, 7, 2, 1, 32, 2);
    const uint32_t mark = store->addAnnotation(2, 7, 2, 1, 0, 1);
    const std::u16string text = u"Remember this";
    ASSERT_FALSE(store->setAnnotationText(note, text.data(), uint32_t(text.size())));

    EXPECT_FALSE(controller->showNoteTip(int32_t(mark), {20, 20})) << "a bookmark is no note";
    ASSERT_TRUE(controller->showNoteTip(int32_t(note), {20, 20}));
    reader::PopupList* tip = controller->ensurePopups()->lastPresented();
    ASSERT_NE(tip, nullptr);
    ASSERT_EQ(tip->lineCount(), 4u);
    EXPECT_EQ(tip->lineText(0), "Remember this");
    EXPECT_EQ(tip->lineText(1), "Edit");
    EXPECT_EQ(tip->lineText(3), "Delete");
    EXPECT_EQ(tip->hotspotCount(), 2u);

    // The note dialog answers with a text; what it offered and its caption
    // are kept.
    std::string offered, caption;
    const auto answerNote = [&](const std::string& text) {
        offered.clear();
        caption.clear();
        // text is captured by value because the responder runs after answerNote has returned.
        // offered and caption are taken by reference and live as long as the test body.
        pt::installResponder([&, text](const pt::RecordedDialog& d) {
            caption = d.caption;
            for (const pt::RecordedControl& c : d.controls)
                if (c.id == reader::ID_NOTE_EDIT)
                    offered = c.text;
            return press(platform::IDOK, {typed(reader::ID_NOTE_EDIT, text)});
        });
    };
    answerNote("Changed");
    EXPECT_TRUE(controller->editNote(note));
    EXPECT_EQ(offered, "Remember this");
    EXPECT_EQ(caption, "Note");
    uint32_t n = 0;
    const char16_t* units = store->annotationText(note, &n);
    EXPECT_EQ(std::u16string(units, n), u"Changed");

    // The bookmark list works on the last book's store: "details" shows
    // the text in the note dialog and keeps what was typed, "delete" asks
    // and deletes.
    ASSERT_TRUE(view->navigate(bytes(writeBook("other.prc", "<html><body><p>Other.</p></body></html>"))));
    ASSERT_TRUE(view->navigate(bytes(bookPath)));
    // With no book shown, the two list calls below have to reach the store of the last book by
    // themselves instead of using the view's open one.
    view->closeCurrent();
    answerNote("Seen");
    EXPECT_TRUE(controller->bookmarkDetails(note));
    EXPECT_EQ(caption, "Note");
    EXPECT_EQ(offered, "Changed");
    {
        // A fresh store object proves that the change reached the disk. It is closed before the
        // deletion below, which works on the same store.
        foundation::AnnotationStore reread;
        ASSERT_FALSE(reread.open(readertest::ansi(bookPath), true));
        units = reread.annotationText(note, &n);
        EXPECT_EQ(std::u16string(units, n), u"Seen");
        EXPECT_EQ(reread.annotationKind(mark), 1u) << "details deletes nothing";
        reread.close();
    }
    pt::installResponder({press(platform::IDYES)});
    EXPECT_TRUE(controller->deleteListedAnnotation(mark));
    EXPECT_EQ(dialogs().back().text, "Delete this annotation?");
    foundation::AnnotationStore reread;
    ASSERT_FALSE(reread.open(readertest::ansi(bookPath), true));
    // Kind 0 is the answer for an id whose record is gone; the note keeps its id and its kind.
    EXPECT_EQ(reread.annotationKind(mark), 0u) << "gone";
    EXPECT_EQ(reread.annotationKind(note), 2u);
    reread.close();
}

} // namespace
