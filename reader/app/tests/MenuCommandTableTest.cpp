// The menu commands that open dialogs, change the place or the window, and
// the selection list, over a paged book in an offscreen main window.
#include "reader/app/dialogs/DialogResources.h"
#include "reader/app/popups/PopupMenu.h"
#include "reader/app/window/ReaderBars.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/tests/support/ImageFiles.h"
#include "platform/DialogTesting.h"
#include "platform/Window.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/tests/support/BookBuilder.h"

#include "support/AnsiText.h"
#include "support/DialogScript.h"
#include "support/FakeSubViews.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace pt = platform::testing;
namespace et = engine::testing;

namespace {

// Some tests name pages 3, 4 and 5 directly and use pageStart[5] as the end of page 4, so there
// must be at least five pages.
constexpr int PAGES = 5;
// Any page but the first will do, so that arriving at the contents cannot be mistaken for the book
// having just opened.
constexpr int TOC_PAGE = 4;

using readerapptest::press;
using readerapptest::typed;

// PAGES pages, each a heading and a paragraph ended by a page break; the
// "toc" guide entry points at page TOC_PAGE.
struct PagedBook {
    std::string markup;
    // Byte offsets into markup, indexed by page number from 1; element 0 is unused and stays 0.
    uint32_t pageStart[PAGES + 1] = {};

    // The guide entry stands before the pages it points to, so its offset is unknown while the
    // head is written. Ten zeros hold the place and are overwritten by ten digits, which leaves
    // the recorded offsets unmoved.
    PagedBook()
    {
        markup = "<html><head><guide><reference type=\"toc\" title=\"Contents\" filepos=0000000000>"
                 "</guide></head><body>";
        for (int page = 1; page <= PAGES; ++page) {
            // Taken before the heading is appended, so a page starts at its h1 and not at the page
            // break before it.
            pageStart[page] = uint32_t(markup.size());
            markup += "<h1>Page " + std::to_string(page) + "</h1><p>";
            for (int i = 0; i < 20; ++i)
                markup += "words of page " + std::to_string(page) + " ";
            markup += "</p>";
            // The last page gets no break, so the text ends with page 5 itself.
            if (page < PAGES)
                markup += "<ktq:pagebreak>";
        }
        markup += "</body></html>";
        // Ten digits and the terminating zero.
        char digits[11];
        std::snprintf(digits, sizeof digits, "%010u", pageStart[TOC_PAGE]);
        markup.replace(markup.find("0000000000"), 10, digits);
    }
};

class MenuCommandTable : public readerapptest::StartedReaderTest {
protected:
    // The book is written here but not opened, because the command 8 test needs a reader without a
    // document first. Tests call openBook when they want it.
    void SetUp() override
    {
        openStarted();
        et::BookSpec spec;
        spec.text = book.markup;
        bookPath = root / "paged.prc";
        ASSERT_TRUE(et::writeFile(bookPath, et::buildBook(spec).file));
    }
    bool openBook()
    {
        // The messages are pumped before returning so that work queued by the navigation is done
        // when the test looks at the view. The result is that of navigate itself.
        const bool opened = view->navigate(bytes(bookPath));
        pump();
        return opened;
    }
    // Internal pages are answered with a small book of their own.
    void answerInternalPages()
    {
        pagePath = root / "page.prc";
        et::BookSpec spec;
        spec.text = "<html><body><p>An internal page with words to select.</p></body></html>";
        ASSERT_TRUE(et::writeFile(pagePath, et::buildBook(spec).file));
        // Must be installed before an internal location is visited. Other locations go to openFile
        // unchanged, so the paged book still opens normally. For an internal one just the local
        // file location is swapped in; the caller's location is not altered, and the view still
        // reports it as internal.
        session.library->setPageBuilder([this](engine::DocumentLibrary& library, engine::Location& location) {
            if (!location.isInternal())
                return library.openFile(location);
            engine::Location file;
            file.text = bytes(pagePath);
            return library.openFile(file);
        });
    }
    // A press, a drag and a release over the page: the words between are
    // selected and the selection list opens.
    void dragOver(const foundation::Point& from, const foundation::Point& to)
    {
        // The points are in window coordinates, which is why the callers add the view's bounds.
        // The first move goes halfway across but already to the final y, so the page sees a drag
        // in steps and not one jump.
        foundation::WindowElement* page = view->pageElement();
        ASSERT_NE(page, nullptr);
        page->onPointerDown(from);
        page->onPointerMove(true, {(from.x + to.x) / 2, to.y});
        page->onPointerMove(true, to);
        page->onPointerUp(to);
    }
    // The command numbers in the order the list shows them. A list that is not shown gives an
    // empty vector, so comparing with expected numbers also proves that the list opened.
    std::vector<int32_t> listCommands()
    {
        std::vector<int32_t> commands;
        reader::ReaderPopups* popups = controller->ensurePopups();
        if (popups && popups->listMenu.shown())
            for (const reader::PopupMenuItem& item : popups->listMenu.items())
                commands.push_back(item.command);
        return commands;
    }

    PagedBook book;
    std::string bookPath;
    // Empty until answerInternalPages writes the file; the page builder reads it through the
    // fixture at the time of a call.
    std::string pagePath;
};

TEST_F(MenuCommandTable, IdsOutsideTheTableDoNothing)
{
    ASSERT_TRUE(openBook());
    // Command 56 turns to the next page first, so an id that wrongly jumped to the start of the
    // book would change the page number.
    controller->runMenuCommand(56);
    pt::installResponder(std::vector<pt::ScriptedAnswer>{});
    const int32_t page = view->currentPage();
    const size_t history = view->history().size();
    // -1 and 1000 lie far outside the numbers in use, while 1, 41, 47 and 48 are gaps between
    // numbers that other tests run. Page, history and location are checked after each id so that
    // the trace names the one that did something.
    for (int32_t id : {-1, 60, 1, 41, 47, 48, 1000}) {
        EXPECT_EQ(controller->runMenuCommand(id), 0) << id;
        EXPECT_EQ(view->currentPage(), page) << id;
        EXPECT_EQ(view->history().size(), history) << id;
        EXPECT_EQ(view->currentLocation()->text.view(), bookPath) << id;
    }
    EXPECT_TRUE(pt::recordedDialogs().empty());
    // The window is checked too, since a command such as 10 closes it without any dialog.
    EXPECT_TRUE(platform::isWindow(shown));
}

TEST_F(MenuCommandTable, ABookmarkWithoutSelectionOffersThePagesFirstWords)
{
    ASSERT_TRUE(openBook());
    std::string offered;
    // The edit text is read while the dialog is up, before anything is typed, so it is what the
    // reader itself offers. Cancel then ends the dialog.
    pt::installResponder([&](const pt::RecordedDialog& d) {
        for (const pt::RecordedControl& c : d.controls)
            if (c.id == reader::ID_BOOKMARK_EDIT)
                offered = c.text;
        return press(platform::IDCANCEL);
    });
    controller->runMenuCommand(16);
    ASSERT_EQ(pt::recordedDialogs().size(), 1u);
    EXPECT_EQ(pt::recordedDialogs()[0].templateId, reader::DIALOG_BOOKMARK_TEXT);
    // Three words, taken across the end of the heading "Page 1" into the paragraph "words of page
    // 1".
    EXPECT_EQ(offered, "Page 1 words");
}

TEST_F(MenuCommandTable, GoToPageAndSearchRunTheirDialogs)
{
    ASSERT_TRUE(openBook());
    pt::installResponder({press(reader::ID_GOTO_PAGE_GO, {typed(reader::ID_GOTO_PAGE_EDIT, "3")})});
    controller->runMenuCommand(18);
    EXPECT_EQ(view->currentPage(), 3);

    // Back to the first page, so that the search has to move the view itself and cannot profit
    // from the page reached above.
    controller->runMenuCommand(19);
    // Installing a responder starts a new record, so the page dialog is not in the count below.
    // The second answer, Cancel, is there for a search dialog that is still up after Find.
    pt::installResponder({press(reader::ID_SEARCH_FIND, {typed(reader::ID_SEARCH_TEXT, "page 4")}),
                          press(platform::IDCANCEL)});
    controller->runMenuCommand(4);
    ASSERT_EQ(pt::recordedDialogs().size(), 1u);
    EXPECT_EQ(pt::recordedDialogs()[0].templateId, reader::DIALOG_SEARCH);
    // The found place is accepted anywhere from the start of page 4 up to, but not including, the
    // start of page 5.
    EXPECT_GE(view->currentPageStart(), int64_t(book.pageStart[4]));
    EXPECT_LT(view->currentPageStart(), int64_t(book.pageStart[5]));
}

TEST_F(MenuCommandTable, ContentsOnAnInternalPageOpenTheLastBookAtItsContents)
{
    // The builder has to be in place before the navigation to oeb:about below.
    answerInternalPages();
    ASSERT_TRUE(openBook());
    // Leaves page 1, so that the position checked at the end must come from the guide entry.
    controller->runMenuCommand(56);
    ASSERT_TRUE(view->navigate(bytes("oeb:about")));
    ASSERT_TRUE(view->currentLocation()->isInternal());
    controller->runMenuCommand(22);
    ASSERT_FALSE(view->currentLocation()->isInternal());
    EXPECT_EQ(view->currentLocation()->text.view(), bookPath);
    // An exact match, since the same pageStart value was written into the guide entry's filepos.
    EXPECT_EQ(view->currentPageStart(), int64_t(book.pageStart[TOC_PAGE]));
}

TEST_F(MenuCommandTable, WithoutADocumentCommandEightSaysSo)
{
    pt::installResponder({press(platform::IDOK)});
    controller->runMenuCommand(8);
    ASSERT_EQ(pt::recordedDialogs().size(), 1u);
    EXPECT_EQ(pt::recordedDialogs()[0].text, "Open a book first.");
    // With a book open the same command must show no dialog. The responder is not installed again,
    // so the record still holds the first one and the count stays at 1.
    ASSERT_TRUE(openBook());
    controller->runMenuCommand(8);
    EXPECT_EQ(pt::recordedDialogs().size(), 1u);
}

TEST_F(MenuCommandTable, CommandTenClosesTheWindow)
{
    ASSERT_TRUE(openBook());
    controller->runMenuCommand(10);
    // The close may pass through the message queue, so the window is tested after pumping.
    pump();
    EXPECT_FALSE(platform::isWindow(shown));
}

TEST_F(MenuCommandTable, TheBarsFollowWhatIsShown)
{
    using Buttons = reader::ReaderBars::Buttons;
    // The view holds a plain pointer to this local object, which is why subViews is set back to
    // null at the end of the test.
    readertest::FakeSubViews fakes;
    view->subViews = &fakes;
    answerInternalPages();
    const std::string picture = root / "plate.bmp";
    // An 8-bit picture of 2 by 2 pixels: BMP rows are padded to 4 bytes, so two rows take the 8
    // bytes given.
    ASSERT_TRUE(et::writeFile(picture, foundationtest::bmpFile(2, 2, 8, 0, 1, {{0, 0, 255, 0}},
                                                              foundationtest::Bytes(8, 0))));
    // The rows run in order in one reader, so each also tests the change from the row before. The
    // book comes back after the help page to show the progress bar returning, and the index comes
    // last because the click on the strip below starts from it.
    const struct {
        std::string location;
        Buttons buttons;
        bool progress;
    } cases[] = {
        {"oeb:library", Buttons::NONE, false},
        {bookPath, Buttons::BOOK, true},
        {"oeb:bookmarks", Buttons::NONE, false},
        {"oeb:about", Buttons::NONE, false},
        {bookPath + "$1", Buttons::PICTURE, false},
        {picture, Buttons::PICTURE, false},
        {"oeb:help", Buttons::BOOK, false},
        {bookPath, Buttons::BOOK, true},
        {bookPath + "$ktqindex", Buttons::CLOSE_STRIP, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(view->navigate(bytes(c.location))) << c.location;
        pump();
        // Checked before the bars are used, since the comparisons below read through the pointer.
        ASSERT_NE(controller->bars, nullptr);
        EXPECT_EQ(controller->bars->buttons(), c.buttons) << c.location;
        EXPECT_EQ(controller->bars->progressBar.isVisible(), c.progress) << c.location;
    }
    // A click on the strip leaves the index for the pages.
    reader::LinkBar& strip = controller->bars->closeStrip;
    ASSERT_TRUE(strip.isVisible());
    const foundation::Point on{strip.rect().centreX(), strip.rect().centreY()};
    // Both halves of the click must be reported as handled; the effects are checked after the
    // release.
    EXPECT_TRUE(strip.onPointerDown(on));
    EXPECT_TRUE(strip.onPointerUp(on));
    EXPECT_EQ(view->subView(), nullptr);
    EXPECT_EQ(view->currentLocation()->id, reader::PRESENTATION_PAGES);
    EXPECT_EQ(controller->bars->buttons(), Buttons::BOOK);
    EXPECT_TRUE(controller->bars->progressBar.isVisible());

    // Without bars (full screen) no button bar is made.
    controller->setBarsAllowed(false, true);
    // The same location showed the close strip in the table above, so the difference comes from
    // the bars being disallowed. The bars object itself still exists and reports no buttons.
    ASSERT_TRUE(view->navigate(bytes(bookPath + "$ktqindex")));
    EXPECT_EQ(controller->bars->buttons(), Buttons::NONE);
    EXPECT_FALSE(controller->bars->closeStrip.isVisible());
    view->subViews = nullptr;
}

class SelectionList : public MenuCommandTable {
protected:
    // A book of a line of words and a picture below it, its store blocked
    // by a folder of the store's name.
    void openBookWithoutStore()
    {
        et::BookSpec spec;
        spec.text = "<html><body><p>Words before the plate.</p><p><img recindex=\"00001\"></p></body></html>";
        spec.pictures = 1;
        et::BuiltBook built = et::buildBook(spec);
        // The picture record made by buildBook is replaced by a real picture of 40 by 30 pixels,
        // wide enough for a drag to cross. At one byte a pixel a row is 40 bytes, already a
        // multiple of 4, so no padding is added to the 1200 bytes.
        built.records[built.firstPicture] =
            foundationtest::bmpFile(40, 30, 8, 0, 1, {{0, 0, 255, 0}}, foundationtest::Bytes(40 * 30, 0));
        const std::string plates = root / "plates.prc";
        // The file is put together from the changed records, because the image in built.file was
        // made before the picture was replaced.
        ASSERT_TRUE(et::writeFile(plates, et::palmDatabaseImage(spec.name, "BOOK", "ZEVO", built.records)));
        // The folder has to exist before the book is opened, so that the name is already taken
        // when the store is wanted. The assertion on annotationStore confirms that this worked.
        std::filesystem::create_directory(root / "plates.ktq");
        ASSERT_TRUE(view->navigate(bytes(plates)));
        pump();
        ASSERT_EQ(view->annotationStore(), nullptr);
    }
    // Called between two drags in one test, so that the second list is built from the second
    // selection alone.
    void closeList()
    {
        controller->ensurePopups()->listMenu.hide();
        view->clearSelection();
    }
    // Lines of the page from the view's top: the words, then the picture.
    int32_t lineY(int32_t line) const { return view->bounds().y + (line == 0 ? 40 : 70); }
    int32_t x(int32_t offset) const { return view->bounds().x + offset; }
};

TEST_F(SelectionList, WithoutAStoreOnlyLookUpCopyAndPicture)
{
    openBookWithoutStore();
    // The same book gives both lists: a drag over the words offers 46 and 50, one over the picture
    // just 49.
    dragOver({x(15), lineY(0)}, {x(300), lineY(0)});
    EXPECT_EQ(listCommands(), (std::vector<int32_t>{46, 50}));
    closeList();
    dragOver({x(5), lineY(1)}, {x(300), lineY(1)});
    EXPECT_EQ(listCommands(), (std::vector<int32_t>{49}));
    // The picture item opens the picture.
    controller->runMenuCommand(49);
    EXPECT_NE(view->subView(), nullptr);
}

TEST_F(SelectionList, ABookWithAStoreOffersTheAnnotations)
{
    ASSERT_TRUE(openBook());
    ASSERT_NE(view->annotationStore(), nullptr);
    dragOver({x(15), lineY(0)}, {x(300), lineY(0)});
    // The drag is the one that gave 46 and 50 without a store, so 43, 44, 45 and 52 are the items
    // that depend on it. They come first, in this order.
    EXPECT_EQ(listCommands(), (std::vector<int32_t>{43, 44, 45, 52, 46, 50}));
    // The list opens at a selection that ends well to the right, so its right and bottom edges are
    // held against the controller's area.
    const foundation::Rect list = controller->ensurePopups()->listMenu.bounds();
    EXPECT_LE(list.right(), controller->bounds.right());
    EXPECT_LE(list.bottom(), controller->bounds.bottom());
}

} // namespace
