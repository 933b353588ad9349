// The menu commands of a reader window and the selection list that offers
// some of them: every menu, bar, key, skin button and command link ends
// here and acts on the view, its active element, the dialogs or the
// controller's hand-offs.
#include "reader/app/commands/ReaderController.h"

#include "reader/app/dialogs/GotoPageDialog.h"
#include "reader/app/window/OptionsDialog.h"
#include "reader/app/window/ReaderBars.h"
#include "reader/app/window/ReaderFrame.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/view/SearchDialog.h"
#include "reader/app/dialogs/TextDialog.h"

#include "foundation/text/CodePage.h"
#include "foundation/stores/AppFiles.h"
#include "platform/Message.h"
#include "reader/engine/library/Location.h"
#include "reader/engine/page/SelectionState.h"
#include "reader/engine/search/TextSearchEngine.h"

#include <algorithm>

using foundation::ByteString;
using foundation::String;

namespace reader {

namespace {

// The maker's web page when the interface store names none.
constexpr const char* DEFAULT_WEB_ADDRESS = "https://www.inkvale.example/";
constexpr int32_t WEB_ADDRESS_TEXT = 280;

constexpr int32_t KIND_NOTE = 2;
constexpr int32_t KIND_HIGHLIGHT = 4;

// Takes the bytes as they are, in whatever encoding the string holds, so UTF-16 text stays two
// bytes a unit. A string without data gives an empty result.
ByteString bytesOf(const String& s)
{
    return s.data() ? ByteString(s.data(), s.byteLength()) : ByteString();
}

// Converts a copy, so the caller's string keeps its encoding.
ByteString ansiBytes(const String& s)
{
    String copy(s);
    if (!copy.isEmpty())
        copy.convertToAnsi();
    return bytesOf(copy);
}

} // namespace

// Has to run before show(), as it sets the owner, area and stores the dialog works with. Without a
// view the dialog takes the whole window's bounds.
void ReaderController::prepareDialog(SkinnedDialog& dialog)
{
    dialog.owner = canvas ? canvas->window() : nullptr;
    dialog.rect = view ? view->bounds() : bounds;
    dialog.appFiles = appFiles;
    dialog.library = library;
}

// Fills the dialog itself instead of calling prepareDialog, because the area is the caller's:
// runMenuCommand widens it by the button and progress bars.
void ReaderController::showOptions(const foundation::Rect& over)
{
    if (!preferences)
        return;
    OptionsDialog dialog;
    dialog.preferences = preferences;
    dialog.owner = canvas ? canvas->window() : nullptr;
    dialog.rect = over;
    dialog.appFiles = appFiles;
    dialog.library = library;
    dialog.show();
}

void ReaderController::searchDocument()
{
    if (!view)
        return;
    // The document stays while its engine searches it.
    foundation::RefPtr<engine::LibraryDocument> held(view->currentDocument());
    std::unique_ptr<engine::TextSearchEngine> engine = view->createSearchEngine();
    if (!engine)
        return;
    SearchDialog dialog;
    prepareDialog(dialog);
    dialog.view = view;
    // The dialog only borrows the engine. It is declared after the engine and the held document,
    // so it is destroyed before both.
    dialog.engine = engine.get();
    // A negative page start is raised to 0 before the cast; -1 would otherwise become a huge
    // unsigned position.
    dialog.position = uint32_t(std::max<int64_t>(0, view->currentPageStart()));
    dialog.show();
}

void ReaderController::askBookmarkText()
{
    if (!view)
        return;
    TextDialog dialog(TEXT_DIALOG_BOOKMARK);
    prepareDialog(dialog);
    // The suggested text is the selection, or the page's opening words when nothing is selected.
    // The bookmark takes the dialog's text as it stands after show().
    if (!view->selectedText(dialog.text))
        view->pageOpeningWords(dialog.text);
    if (dialog.show())
        view->addBookmark(dialog.text);
}

void ReaderController::askPage()
{
    if (!view)
        return;
    GotoPageDialog dialog;
    prepareDialog(dialog);
    dialog.pageCount = view->pageCount();
    if (dialog.show())
        view->gotoPage(int32_t(dialog.page));
}

void ReaderController::showContents()
{
    if (!view)
        return;
    const engine::Location* shown = view->currentLocation();
    // Internal locations are the reader's own pages, which are not asked for contents; for them,
    // or with nothing open, the last book is opened at its contents instead.
    if (shown && !shown->isInternal()) {
        view->gotoToc();
        return;
    }
    engine::Location last;
    CommandRecord toc;
    toc.command = COMMAND_GOTO_TOC;
    // The tests run left to right and stop at the first failure, so no preferences, an unreadable
    // last book and a book that does not open all end at command 0, the library page.
    if (!preferences || !last.parseText(ansiBytes(preferences->lastBook)) || !view->open(last, toc))
        runMenuCommand(0);
}

void ReaderController::noteCommand(int32_t style)
{
    if (!view)
        return;
    engine::TextRange range;
    if (!view->selection(range, nullptr, nullptr))
        return;
    String notes, target;
    int32_t linked = -1;
    // Gathers the text of notes already in the range, with any linked id and target, so that the
    // dialog edits them rather than starting blank and the link is handed on with the new text.
    if (!view->collectNotes(KIND_NOTE, range, notes, linked, target))
        return;
    TextDialog dialog(TEXT_DIALOG_NOTE);
    prepareDialog(dialog);
    dialog.text = ansiBytes(notes);
    if (!dialog.show())
        return;
    // Confirming an emptied text deletes the range's notes, while cancelling returned above and
    // leaves them alone.
    if (dialog.text.isEmpty()) {
        view->removeAnnotations(KIND_NOTE, range);
        return;
    }
    String text;
    // The dialog hands back plain bytes, so the code page is named here to match the ansiBytes
    // conversion that filled it.
    text.assign(dialog.text.data(), dialog.text.length(), foundation::ansiCodePage());
    text.selectAll();
    const uint32_t linkedId = uint32_t(linked);
    // A linked id of -1 stands for none and is passed as a null pointer; the cast value is used
    // only when the id was 0 or more.
    view->annotateSelection(text, KIND_NOTE, style, linked >= 0 ? &linkedId : nullptr,
                            target.isEmpty() ? nullptr : &target);
}

void ReaderController::removeHighlights()
{
    engine::TextRange range;
    if (!view || !view->selection(range, nullptr, nullptr))
        return;
    // The range was copied out above, so clearing the selection does not lose what
    // removeAnnotations needs.
    view->clearSelection();
    view->removeAnnotations(KIND_HIGHLIGHT, range);
}

void ReaderController::linkToHere()
{
    int32_t note = -1;
    // The order matters: the target is marked first, then the link is made to it, and the note is
    // opened for editing only when that gave an id of 0 or more.
    if (view && view->markLinkTarget() && view->createLink(true, note) && note >= 0)
        editNote(uint32_t(note));
}

// A missing or empty text in the store falls back to the built-in address. openInBrowser still
// checks the scheme of whichever is returned.
bool ReaderController::webAddress(ByteString& out) const
{
    String text;
    out = resourceText(WEB_ADDRESS_TEXT, text) && !text.isEmpty() ? bytesOf(text)
                                                                   : ByteString::fromCString(DEFAULT_WEB_ADDRESS);
    return !out.isEmpty();
}

// appFiles must be set, which the caller checks. No separator is added before the folder name, so
// the install folder has to end with its own: "C:\Reader\" with "a" and "b" gives "C:\Reader\a\b".
String ReaderController::programFile(const char* folder, const char* name) const
{
    // The install folder's own separator joins the names.
    String path(appFiles->installFolder);
    const uint32_t n = path.byteLength();
    const uint32_t unit = path.kind() == foundation::KIND_UTF16 ? 2 : 1;
    // Looks at the first byte of the last character. "C:\" in UTF-16 is 6 bytes, so byte 4 is
    // read; in a single-byte encoding it is 3 bytes and byte 2 is read. The length test keeps an
    // empty folder from reading before the data.
    const bool backslash = n >= unit && path.data()[n - unit] == '\\';
    foundation::AppFiles::appendAscii(path, folder);
    foundation::AppFiles::appendAscii(path, backslash ? "\\" : "/");
    foundation::AppFiles::appendAscii(path, name);
    return path;
}

bool ReaderController::navigateToFile(const String& path)
{
    return view && view->navigate(engine::fileLocationText(path));
}

// Cases leave with break, not return, so that they reach the preferences save at the end; command
// 10 is the exception. The result is 0 for every id, so it tells a caller nothing about success.
int32_t ReaderController::runMenuCommand(int32_t id)
{
    switch (id) {
    case 0:
    case 7:
    case 15:
        if (view)
            view->navigate(ByteString::fromCString(id == 0 ? "oeb:library" : id == 7 ? "oeb:about" : "oeb:bookmarks"));
        break;
    case 2:
        if (view) {
            CommandRecord index;
            index.command = COMMAND_INDEX_SEARCH;
            index.object = 1; // the document
            view->indexSearch(index);
        }
        break;
    case 3:
        if (view)
            view->closeDocument();
        break;
    case 4:
        searchDocument();
        break;
    case 5:
        if (String help; appFiles && appFiles->helpBookPath(help))
            navigateToFile(help);
        break;
    case 6: {
        // The area starts as the view and grows by both bars, so the options may cover them too.
        foundation::Rect over = view ? view->bounds() : bounds;
        if (bars) {
            over.unite(bars->buttonBar.rect());
            over.unite(bars->progressBar.rect());
        }
        showOptions(over);
        break;
    }
    case 8:
        if (!view || !view->currentDocument())
            messageBox(-1, 43, MESSAGE_ERROR);
        break;
    case 9:
        if (ByteString address; webAddress(address))
            openInBrowser(address);
        break;
    case 10:
        // The window and this controller go with it: nothing may follow.
        if (preferences)
            preferences->save();
        closeWindow();
        // Returning here skips the common save below, which would touch a controller that is gone.
        // That is why this case saves before it closes the window.
        return 0;
    case 11:
        if (view)
            view->increaseFont();
        break;
    case 12:
        if (view)
            view->decreaseFont();
        break;
    case 16:
        askBookmarkText();
        break;
    case 17:
        startRecorder();
        break;
    case 18:
        askPage();
        break;
    case 19:
        if (view)
            view->gotoFirstPage();
        break;
    case COMMAND_FORWARD:
        if (view)
            view->forward();
        break;
    case COMMAND_BACK:
        if (view)
            view->back();
        break;
    case 22:
        showContents();
        break;
    case 23:
    case 24:
    case 40:
        if (ReaderPopups* p = ensurePopups(); p && bars)
            p->openMenu(id, bars->buttonBar.rect(), bars->buttonBar.titleArea(), bars->buttonBar.pageField());
        break;
    case 25:
        if (String path; chooseBookFile(path))
            navigateToFile(path);
        break;
    case 42:
        removeHighlights();
        break;
    case 43:
        // A highlight goes through the same call as a note, but with empty text, style 0 and no
        // link.
        if (view)
            view->annotateSelection(String(), KIND_HIGHLIGHT, 0, nullptr, nullptr);
        break;
    case 44:
    // Both ids edit notes in the same way and differ only in the style handed to the annotation.
    case 45:
        noteCommand(id == 44 ? 32 : 97);
        break;
    case 46:
        lookUpSelection();
        break;
    case 49:
        if (ByteString picture; view && view->selectionPictureReference(picture))
            view->navigate(picture);
        break;
    case 50:
        // The selection comes as bytes and must become a String first, since copyText converts it
        // again for each clipboard format. If that fails, the clipboard is left untouched.
        if (ByteString selected; view && view->selectedText(selected)) {
            String text;
            if (selected.toString(text))
                copyText(text);
        }
        break;
    case 51:
        if (view)
            view->newDrawing();
        break;
    case 52:
        if (view)
            view->markLinkSource();
        break;
    case 53:
        linkToHere();
        break;
    case 54:
        if (canvas && canvas->window())
            platform::sendMessage(canvas->window(), MESSAGE_TOGGLE_FULL_SCREEN, 0, 0);
        break;
    case 55:
        sendLastBookToDevice();
        break;
    case 56:
    case 57:
        if (view)
            view->gotoRelative(id == 56 ? 1 : -1);
        break;
    case 58:
        // Both tests guard programFile, which reads the install folder without checking.
        if (appFiles && !appFiles->installFolder.isEmpty())
            navigateToFile(programFile("quillox", "myquillox.prc"));
        break;
    case 13:
    case 14:
    // These ids lie outside the 26 to 39 range of the default case, so they need their own labels
    // to reach the shown element.
    case 59:
        if (foundation::WindowElement* element = shownElement())
            element->doCommand(id);
        break;
    default:
        // 26 to 39 go to the element shown; 1, 41, 47, 48 and the ids
        // outside 0-59 do nothing.
        if (foundation::WindowElement* element = shownElement(); element && id >= 26 && id <= 39)
            element->doCommand(id);
        break;
    }
    // What a command changed of the preferences goes into the global store
    // now (values put back unchanged are no change), so that the store's
    // write-back keeps it should the reader not get to close.
    if (preferences)
        preferences->save();
    return 0;
}

void ReaderController::showListMenu(const foundation::Point& at, int32_t alignment,
                                    const std::vector<std::pair<int32_t, int32_t>>& items)
{
    ReaderPopups* p = ensurePopups();
    if (!p)
        return;
    PopupMenu& menu = p->listMenu;
    // Hidden before it is refilled, as the same menu object serves each call and may still be open
    // from the last one.
    menu.hide();
    menu.fill(items);
    // Kept inside the window.
    foundation::Point corner = at;
    int32_t width = 0, height = 0;
    const bool alignLeft = alignment == 0;
    // The size is asked for after filling, because it depends on the items. If it is not known,
    // the menu opens at the point given, unclamped.
    if (menu.size(width, height)) {
        int32_t left = alignLeft ? at.x : at.x - width;
        // In a window from 0 to 800, a 200 wide menu asked for at 700 moves to 600. The outer max
        // wins when the menu is wider than the window, which keeps its left edge visible.
        left = std::max(bounds.x, std::min(left, bounds.right() - width));
        // With right alignment the corner is the menu's right edge, so the width is added back:
        // asked for at 100 with width 200, left is -100, clamped to 0, and the corner becomes 200.
        corner.x = alignLeft ? left : left + width;
        corner.y = std::max(bounds.y, std::min(at.y, bounds.bottom() - height));
    }
    menu.show(corner, alignLeft);
}

void ReaderController::showSelectionMenu(FrameView& shown, const engine::TextRange& range, const ByteString& text,
                                         const foundation::Point& at)
{
    // The first number of each pair is a command id as runMenuCommand knows it, so a new entry
    // here needs a case there.
    std::vector<std::pair<int32_t, int32_t>> items;
    // Without an annotation store nothing could be kept, so highlights, notes and link sources are
    // not offered.
    if (shown.annotationStore()) {
        items.push_back({43, 161});
        // The kinds are bits: a range holding a note and a highlight gives 2 + 4 = 6, and the test
        // with 4 offers the removal.
        if (shown.annotationKindsIn(range) & KIND_HIGHLIGHT)
            items.push_back({42, 162});
        items.push_back({44, 163});
        items.push_back({45, 252});
        items.push_back({52, 187});
    }
    // Linking to this place makes sense only once command 52 has marked a source.
    if (shown.hasLinkSource())
        items.push_back({53, 188});
    if (!text.isEmpty()) {
        items.push_back({46, 164});
        items.push_back({50, 168});
    }
    if (ByteString picture; shown.selectionPictureReference(picture))
        items.push_back({49, 166});
    // With nothing to offer, no menu is shown, not even an empty one.
    if (!items.empty())
        showListMenu(at, 0, items);
}

} // namespace reader
