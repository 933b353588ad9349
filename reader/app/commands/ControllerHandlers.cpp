// The controller's handlers that command links reach directly: the note
// tip and note editor, the bookmark list's details and delete, and the library's book
// and category actions. Each asks through the skinned dialogs and then
// reloads the page shown.
#include "reader/app/commands/ReaderController.h"

#include "reader/app/dialogs/CategoryDialogs.h"
#include "reader/app/commands/CommandLink.h"
#include "reader/app/popups/PopupList.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/dialogs/TextDialog.h"
#include "reader/app/pages/InternalPages.h"

#include "foundation/text/CodePage.h"
#include "foundation/files/FileSystem.h"
#include "foundation/geometry/LinkValue.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/GlobalStore.h"
#include "reader/engine/Book.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/Location.h"

#include <string>

using foundation::ByteString;
using foundation::String;

namespace reader {

namespace {

constexpr int32_t KIND_NOTE = 2;
constexpr uint32_t NOTE_TEXT_FLAGS = 32;

// UTF-16 units of the store as an ANSI text (what the dialogs and popups show).
String ansiOfUnits(const char16_t* units, uint32_t count)
{
    // Stays empty for a null pointer or a count of zero. The count is in UTF-16 units, hence the
    // doubling to bytes.
    String s;
    if (units && count) {
        s.assign(units, count * 2, foundation::CODE_PAGE_UTF16);
        s.selectAll();
        s.convertToAnsi();
    }
    return s;
}

std::string bytesOf(const String& s)
{
    // An empty String may have no data, and a std::string must not be built from a null pointer.
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.byteLength()) : std::string();
}

// The units of an ANSI text, for the stores.
std::u16string unitsOf(const String& ansi)
{
    // Converts a copy, leaving the caller's text as it was. A failed conversion gives the same
    // empty result as an empty text.
    String wide(ansi);
    if (wide.isEmpty() || !wide.convertToCodePage(foundation::CODE_PAGE_UTF16) || !wide.data())
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(wide.data()), wide.byteLength() / 2);
}

// Builds the link behind a word in the note tip. It is marked as generated by the reader, so the
// dispatcher runs it without the question that book content gets.
foundation::RefPtr<foundation::LinkValue> commandLink(uint16_t command, uint32_t note)
{
    foundation::RefPtr<foundation::LinkValue> link(new foundation::LinkValue);
    link->setCommand(OBJECT_BOOKMARKS, command, int32_t(note));
    link->origin = foundation::LINK_FROM_GENERATED;
    return link;
}

} // namespace

bool ReaderController::showNoteTip(int32_t note, const foundation::Point& at)
{
    foundation::AnnotationStore* store = view ? view->annotationStore() : nullptr;
    ReaderPopups* shown = ensurePopups();
    // The sign is tested before the cast, since -1 would otherwise become a huge note number.
    // Annotations of other kinds get no tip.
    if (!store || !shown || note < 0 || store->annotationKind(uint32_t(note)) != KIND_NOTE)
        return false;
    uint32_t count = 0;
    const char16_t* units = store->annotationText(uint32_t(note), &count);
    if (!units)
        return false;
    const String text = ansiOfUnits(units, count);
    String edit, remove;
    // Both labels are fetched before the popup is allocated. From there on no path returns early,
    // so the new popup always reaches present().
    if (!resourceText(176, edit) || !resourceText(67, remove))
        return false;
    auto* popup = new PopupList(shown);
    popup->addLine(bytesOf(text), NOTE_TEXT_FLAGS, nullptr);
    // The tip has the note's text, then the edit and delete words with a plain dash between them;
    // only the two words carry a link, and each holds the note's number for the dispatcher.
    popup->addLine(bytesOf(edit), POPUP_CENTRED | POPUP_KEPT | POPUP_UNDERLINED,
                   commandLink(CMD_EDIT, uint32_t(note)).get());
    popup->addLine(" - ", POPUP_CENTRED | POPUP_KEPT, nullptr);
    popup->addLine(bytesOf(remove), POPUP_CENTRED | POPUP_KEPT | POPUP_UNDERLINED,
                   commandLink(CMD_DELETE, uint32_t(note)).get());
    popup->setCorner(at);
    shown->present(popup);
    return true;
}

// Shows the note dialog with the given text and returns false if it was not accepted, leaving
// typed untouched. An accepted but emptied text returns true with typed empty, so each caller
// decides what that means.
bool ReaderController::askNoteText(const char16_t* units, uint32_t count, std::u16string& typed)
{
    TextDialog dialog(TEXT_DIALOG_NOTE);
    prepareDialog(dialog);
    const String offered = ansiOfUnits(units, count);
    dialog.text = offered.data() ? ByteString(offered.data(), offered.byteLength()) : ByteString();
    if (!dialog.show())
        return false;
    String edited;
    // The dialog works in the ANSI code page, so its bytes are labelled with that before they are
    // converted back to UTF-16 for the store.
    edited.assign(dialog.text.data(), dialog.text.length(), foundation::ansiCodePage());
    edited.selectAll();
    typed = dialog.text.isEmpty() ? std::u16string() : unitsOf(edited);
    return true;
}

// Works on the store of the book in the view, unlike bookmarkDetails, which opens the last book's
// store itself.
bool ReaderController::editNote(uint32_t note)
{
    foundation::AnnotationStore* store = view ? view->annotationStore() : nullptr;
    if (!store)
        return false;
    uint32_t count = 0;
    const char16_t* units = store->annotationText(note, &count);
    std::u16string typed;
    if (!askNoteText(units, count, typed))
        return false;
    // Clearing the text is taken as deleting the note, instead of leaving an empty one behind.
    if (typed.empty())
        return view->deleteAnnotation(note);
    // The store's write calls return true for failure, so the result is turned round for the
    // caller. The same holds for its open and delete calls.
    return !store->setAnnotationText(note, typed.data(), uint32_t(typed.size()));
}

bool ReaderController::openLastBookStore(foundation::AnnotationStore& store) const
{
    if (!preferences)
        return false;
    // The list shows the last book's annotations: its store, opened for the
    // one change.
    engine::Location last;
    String path;
    String lastText(preferences->lastBook);
    lastText.convertToAnsi();
    // The steps depend on each other: the location must parse before it can be asked whether it is
    // internal, and only a file location gives the path the store is found by.
    if (!last.parseText(ByteString(lastText.data(), lastText.byteLength())) || last.isInternal() ||
        !engine::fileLocationPath(last.text, path))
        return false;
    return !store.open(path, false);
}

bool ReaderController::bookmarkDetails(uint32_t note)
{
    foundation::AnnotationStore store;
    if (!openLastBookStore(store) || store.annotationKind(note) == 0)
        return false;
    uint32_t count = 0;
    const char16_t* units = store.annotationText(note, &count);
    // An annotation without text offers its title instead. What the user then types is saved as
    // the text; the title is not written.
    if (!units || count == 0)
        units = store.annotationTitle(note, &count);
    // Its text is shown and may be changed; deleting is the list's other link.
    const std::u16string shown = units ? std::u16string(units, count) : std::u16string();
    std::u16string typed;
    // Accepting the dialog without a change writes nothing and reloads nothing. An emptied text is
    // stored as empty here and does not delete the annotation, as it would in editNote.
    if (!askNoteText(units, count, typed) || typed == shown)
        return false;
    const bool failed = store.setAnnotationText(note, typed.data(), uint32_t(typed.size()));
    // The store is closed before the page is loaded again, so it is no longer held open here when
    // the list is rebuilt.
    store.close();
    if (view)
        view->reloadDocument();
    return !failed;
}

// The dispatcher comes here when the view could not delete the note itself. This puts its own
// question, whatever the origin of the link, before any store is opened.
bool ReaderController::deleteListedAnnotation(uint32_t note)
{
    if (!confirmDeleteAnnotation(canvas ? canvas->window() : nullptr, appFiles))
        return false;
    foundation::AnnotationStore store;
    if (!openLastBookStore(store))
        return false;
    const bool deleteFailed = store.deleteAnnotation(note);
    store.close();
    // The list is reloaded after a failed delete too, so it shows what the store holds now.
    if (view)
        view->reloadDocument();
    return !deleteFailed;
}

// The one thing this does to a category is delete it, after a question; no name or other property
// is changed.
bool ReaderController::editCategory(uint32_t category)
{
    if (!globalStore || !confirmDeleteCategory(canvas ? canvas->window() : nullptr, appFiles))
        return false;
    const bool deleteFailed = globalStore->deleteCategory(category);
    if (view)
        view->reloadDocument();
    return !deleteFailed;
}

bool ReaderController::createCategory()
{
    if (!globalStore)
        return false;
    NewCategoryDialog dialog;
    prepareDialog(dialog);
    if (!dialog.show())
        return false;
    const std::u16string name = unitsOf(dialog.name);
    // An existing name is refused before adding, so a category is not entered twice. The tests run
    // left to right, and nothing is added unless the first two pass.
    if (name.empty() || globalStore->findCategory(name.data(), uint32_t(name.size())) != foundation::RECORD_NONE ||
        globalStore->addCategory(name.data(), uint32_t(name.size())) == foundation::RECORD_NONE)
        return false;
    if (view)
        view->reloadDocument();
    return true;
}

// Shows a book's dialog and then either deletes the book, stores a new category or just closes.
// The annotation store stays open while the dialog is up and is closed on each way out after it.
bool ReaderController::bookDetails(const ByteString& pathText)
{
    // Only an existing regular book file is acted on: the path comes from a
    // page and the delete removes nothing but that book and its store.
    String path;
    String title;
    int32_t type = 0;
    if (!engine::fileLocationPath(pathText, path) || !foundation::isRegularFile(path) ||
        !engine::bookListingInfo(path, title, type))
        return false;
    const uint8_t* name = nullptr;
    uint32_t nameLength = 0;
    engine::Location where;
    foundation::RefPtr<engine::LibraryDocument> document;
    if (library && where.parseText(pathText) && !where.isInternal()) {
        // Finding the book here is only a means to its database name, so a failure should not show
        // a message. The earlier setting is put back at once, and without a document the store is
        // opened with no name.
        const bool reported = library->setReportErrors(false);
        document = library->find(where, nullptr);
        library->setReportErrors(reported);
    }
    engine::DocumentSource* source = document ? document->source() : nullptr;
    if (source)
        name = source->databaseName(nameLength);
    foundation::AnnotationStore store;
    // A failed store does not stop the dialog: the book can still be deleted, but a changed
    // category is not saved.
    const bool storeFailed = store.openOrCreate(path, reinterpret_cast<const char*>(name), name ? nameLength : 0, false);
    int32_t current = NO_CATEGORY;
    if (!storeFailed && globalStore) {
        uint32_t count = 0;
        const char16_t* category = store.category(&count);
        // The book's store keeps its category as a name, while the dialog works with ids, so the
        // name is looked up in the global store.
        if (category && count)
            current = int32_t(globalStore->findCategory(category, count));
    }
    uint32_t size = 0;
    foundation::getFileSize(path, size);

    CategoryDialog dialog;
    prepareDialog(dialog);
    dialog.title = title;
    dialog.bookSize = size;
    dialog.globalStore = globalStore;
    dialog.currentCategory = current;
    const bool chosen = dialog.show();
    if (chosen && dialog.deleteBook) {
        // The store and the document are let go before the files are deleted, because on systems
        // such as Windows an open file can block its removal.
        store.close();
        document = nullptr;
        // The page shown (the library) comes back once the files are gone.
        const engine::Location* shownAt = view ? view->currentLocation() : nullptr;
        engine::Location back;
        const bool placeKept = shownAt != nullptr;
        // The place is copied, as is the fragment, because closing the current document may
        // invalidate what the view's pointer refers to.
        if (shownAt)
            back = *shownAt;
        const ByteString fragment = view ? view->fragment() : ByteString();
        if (view)
            view->closeCurrent();
        engine::deleteBookFiles(path);
        if (view && placeKept)
            view->openLocation(back, fragment);
        return true;
    }
    if (chosen && !storeFailed && dialog.category != current) {
        // Starts as failed, so a chosen category that cannot be looked up for want of a global
        // store is reported as not written.
        bool writeFailed = true;
        if (dialog.category == NO_CATEGORY) {
            writeFailed = store.clearCategory();
        } else if (globalStore) {
            uint32_t count = 0;
            const char16_t* units = globalStore->categoryName(uint32_t(dialog.category), &count);
            const std::u16string copied = units ? std::u16string(units, count) : std::u16string();
            // A category id without a name writes nothing and counts as a failure, because the
            // store is not called when units is null.
            writeFailed = !units || store.setCategory(copied.data(), uint32_t(copied.size()));
        }
        store.close();
        // Only a library page of a user's category lists books by category.
        const engine::Location* shownAt = view ? view->currentLocation() : nullptr;
        if (!writeFailed && shownAt && library && !showsStandardList(*library, *shownAt))
            view->reloadDocument();
        return !writeFailed;
    }
    // Reached when the dialog was cancelled, the category was left as it was, or the store did not
    // open. The result then says only whether the dialog was accepted.
    store.close();
    return chosen;
}

} // namespace reader
