// The index panel on generated dictionary books, in an offscreen window
// with the program's own interface texts and pictures: typing, paging and
// cyclic selection, the filter list and the filtered list, activation of
// entries (positions, other books, failures), the saved place in the
// history, and what the panel looks like.
#include "reader/app/view/IndexViewElement.h"
#include "reader/app/view/IndexViewState.h"
#include "reader/app/popups/PopupList.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderSubViews.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/files/SpecialFolders.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "foundation/geometry/LinkValue.h"
#include "platform/controls/Controls.h"
#include "platform/gfx/Font.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/app/commands/LinkFollower.h"
#include "reader/engine/tests/support/BookBuilder.h"
#include "reader/engine/tests/support/IndexBook.h"
#include "reader/engine/tests/support/IndexWriter.h"

#include "support/AnsiText.h"
#include "support/GoldenImage.h"
#include "support/OffscreenWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace et = engine::testing;
using foundation::ByteString;
using foundation::InputEvent;

ByteString bytes(const std::string& s) { return ByteString::fromCString(s.c_str()); }

const std::string TEXT = "<html><body><p>Words of the dictionary, one place for each.</p>"
                         "<p>The second paragraph is further on.</p></body></html>";
// Twenty keys in order; "bee" twice. Entry i leads to text position 2 * i.
const std::vector<std::string> KEYS = {"ant", "bee", "bee", "cat", "cow",  "dog",  "elk",  "emu", "fox", "gnu",
                                       "hen", "ibis", "jay", "kiwi", "lark", "mole", "newt", "owl", "pig", "ram"};
constexpr uint8_t FILTER_TAG = 30;
constexpr uint8_t TAG_TARGET = 41;

class IndexViewTest : public readerapptest::OffscreenWindowTest {
protected:
    void SetUp() override
    {
        platform::setTestFontForAll(true);
        ASSERT_FALSE(session.openIn(readertest::ansi(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/")));
        ASSERT_FALSE(session.createLibrary(nullptr));
        view = session.mainWindow->view;
        controller = session.mainWindow->controller;
        subViews = std::make_unique<reader::ReaderSubViews>(*controller);
        view->subViews = subViews.get();
        view->preferences->fontSize = 24;
        // The panel's rows below the index view's close strip.
        openWindow(*session.mainWindow->canvas, 400, 270);
        controller->setBounds({0, 0, 400, 270});
        ASSERT_TRUE(view->start(true));
        writeOtherBook();
        writeDictionary();
    }
    void TearDown() override
    {
        controller->popups.reset();
        OffscreenWindowTest::TearDown();
        platform::setTestFontForAll(false);
    }

    // A book that a tag-41 entry opens.
    void writeOtherBook()
    {
        et::BookSpec spec = et::indexBookSpec();
        spec.text = "<html><body><p>The other book, with a place of its own far inside.</p></body></html>";
        spec.name = "OtherBook";
        ASSERT_TRUE(et::writeFile(other, et::buildBook(spec).file));
    }

    void writeDictionary()
    {
        et::IndexSpec main;
        main.controlBytes = {{{1, 1, 0x01}, {25, 1, 0x02}, {22, 1, 0x04}, {TAG_TARGET, 1, 0x08}}};
        main.entriesPerRecord = 8;
        for (size_t i = 0; i < KEYS.size(); ++i)
            main.entries.push_back({KEYS[i], {{1, {uint32_t(2 * i)}}}});
        main.entries[4].tags[25] = {3};   // "cow" stands for its headword "cat"
        main.entries[5].tags[22] = {6};   // "dog" leads on to "elk"
        main.entries[17].tags[TAG_TARGET] = {0};  // "owl": the other book
        main.entries[18].tags[TAG_TARGET] = {1};  // "pig": a missing book with a title
        main.entries[19].tags[TAG_TARGET] = {2};  // "ram": a missing book, no title
        main.entries[16].tags[TAG_TARGET] = {99}; // "newt": no such entry

        et::IndexSpec filter;
        filter.controlBytes = {{{FILTER_TAG, 1, 0x03}}};
        filter.entries = {{"birds", {{FILTER_TAG, {1, 2, 7, 12, 17}}}},
                          {"empty", {}},
                          {"mammals", {{FILTER_TAG, {0, 3, 4, 5, 6, 8, 9, 10, 13, 14, 15, 18, 19}}}}};

        et::IndexSpec browse;
        browse.controlBytes = {{{6, 2, 0x01}, {7, 2, 0x02}}};
        et::IndexData data;
        auto string = [&](const std::string& s) { return std::vector<uint32_t>{uint32_t(s.size()), data.add(s)}; };
        browse.entries = {{"Atlas", {{6, string(other)}, {7, string("the atlas")}}},
                          {"Bestiary", {{6, string(root / "gone.prc")}, {7, string("the bestiary")}}},
                          {"", {{6, string(root / "lost.prc")}, {7, string("a lost book")}}}};
        browse.dataRecords = data.records();

        const std::vector<et::Bytes> mainRecords = et::buildIndex(main);
        const std::vector<et::Bytes> filterRecords = et::buildIndex(filter);
        const std::vector<et::Bytes> browseRecords = et::buildIndex(browse);
        et::BookSpec spec = et::indexBookSpec();
        spec.text = TEXT;
        spec.indexRecord = et::extraRecord(0);
        spec.kind3Index = et::extraRecord(uint32_t(mainRecords.size() + filterRecords.size()));
        spec.extraRecords = mainRecords;
        spec.extraRecords.insert(spec.extraRecords.end(), filterRecords.begin(), filterRecords.end());
        spec.extraRecords.insert(spec.extraRecords.end(), browseRecords.begin(), browseRecords.end());
        const et::BuiltBook built = et::buildBook(spec);
        mainRecord = built.firstExtra;
        filterRecord = built.firstExtra + uint32_t(mainRecords.size());
        ASSERT_TRUE(et::writeFile(dictionary, built.file));
    }

    // Opens the dictionary with the fragment; the panel shown, or null.
    reader::IndexViewElement* open(const std::string& fragment)
    {
        if (!view->navigate(bytes(dictionary + fragment)))
            return nullptr;
        pump();
        return panel();
    }
    reader::IndexViewElement* panel() { return dynamic_cast<reader::IndexViewElement*>(view->subView()); }
    std::string filtered() const
    {
        return "$ktqindex&" + std::to_string(mainRecord) + "&" + std::to_string(filterRecord) + "&" +
               std::to_string(FILTER_TAG);
    }
    void key(int32_t code)
    {
        InputEvent e{code, 0};
        view->onInput(e);
    }
    // Types into the edit box; its change notice reaches the panel.
    void type(reader::IndexViewElement& p, const std::string& text)
    {
        platform::setWindowText(p.editWindow(), text.c_str());
        key(foundation::INPUT_CHARACTER);
    }
    std::vector<std::string> keys(reader::IndexViewElement& p)
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < p.rows().size(); ++i)
            out.emplace_back(p.rowKey(i).view());
        return out;
    }
    int32_t topNumber(reader::IndexViewElement& p) { return entryNumber(p.top()); }
    int32_t entryNumber(const engine::IndexPosition& position)
    {
        int32_t master = -1;
        std::unique_ptr<engine::DictionaryIndex> index = view->currentDocument()->openIndex(1, master);
        return index ? index->entryNumber(position) : -2;
    }
    std::string shownPath()
    {
        const engine::Location* where = view->currentLocation();
        return where ? std::string(where->text.view()) : "";
    }

    platformtest::TempRoot root{true};
    const std::string dictionary = root / "dictionary.prc";
    const std::string other = root / "other.prc";
    uint32_t mainRecord = 0, filterRecord = 0;
    reader::ReaderSession session;
    reader::ReaderView* view = nullptr;
    reader::ReaderController* controller = nullptr;
    std::unique_ptr<reader::ReaderSubViews> subViews;
};

TEST_F(IndexViewTest, TypingNarrowsToTheNearestKey)
{
    reader::IndexViewElement* p = open("$ktqindex");
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->isOverlayShown());
    ASSERT_NE(p->editWindow(), nullptr);
    EXPECT_EQ(platform::getDlgCtrlID(p->editWindow()), reader::INDEX_VIEW_EDIT_ID);
    ASSERT_EQ(p->rowsThatFit(), 8);
    EXPECT_EQ(keys(*p), std::vector<std::string>(KEYS.begin(), KEYS.begin() + 8));

    const struct {
        const char* typed;
        int32_t top;
        int32_t selected;
    } cases[] = {
        {"bee", 1, 0},  // the first of equal keys, selected
        {"bf", 3, -1},  // the nearest key after it
        {"a", 0, -1},
        {"owl", 17, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(*p, c.typed);
        EXPECT_EQ(topNumber(*p), c.top);
        EXPECT_EQ(p->selectedRow(), c.selected);
    }
    EXPECT_EQ(keys(*p), (std::vector<std::string>{"owl", "pig", "ram"}));
    EXPECT_TRUE(p->listEnded());

    // Beyond the last key: the insertion position at the top, nothing listed.
    type(*p, "zebra");
    EXPECT_EQ(p->top(), (engine::IndexPosition{3, 4}));
    EXPECT_TRUE(p->rows().empty());
    EXPECT_TRUE(p->listEnded());
}

TEST_F(IndexViewTest, PagingAndCyclicSelectionStopAtTheEnds)
{
    reader::IndexViewElement* p = open("$ktqindex");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->rowsThatFit(), 8);
    // Paging up at the start keeps the first entry on top.
    key(1);
    EXPECT_EQ(topNumber(*p), 0);
    // Up from nothing selected wraps to the last row.
    key(2);
    EXPECT_EQ(p->selectedRow(), 7);
    // Down from the last row pages and selects the first.
    key(3);
    EXPECT_EQ(topNumber(*p), 8);
    EXPECT_EQ(p->selectedRow(), 0);
    // Up from the first row pages back and selects none.
    key(2);
    EXPECT_EQ(topNumber(*p), 0);
    EXPECT_EQ(p->selectedRow(), -1);

    key(0);
    key(0);
    EXPECT_EQ(topNumber(*p), 16);
    EXPECT_EQ(p->rows().size(), 4u);
    EXPECT_TRUE(p->listEnded());
    // Paging down at the end does nothing; down from the last row stays.
    key(0);
    EXPECT_EQ(topNumber(*p), 16);
    for (int i = 0; i < 4; ++i)
        key(3);
    EXPECT_EQ(p->selectedRow(), 3);
    key(3);
    EXPECT_EQ(p->selectedRow(), 3);
    EXPECT_EQ(topNumber(*p), 16);
    // Paging up from the end moves back a page of rows.
    key(1);
    EXPECT_EQ(topNumber(*p), 8);
}

TEST_F(IndexViewTest, AFilterEntryListsTheMainEntriesItNames)
{
    reader::IndexViewElement* p = open(filtered());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->stage(), reader::INDEX_STAGE_FILTER_LIST);
    EXPECT_EQ(keys(*p), (std::vector<std::string>{"birds", "empty", "mammals"}));

    key(3); // selects "birds"
    key(27);
    ASSERT_EQ(p, panel());
    EXPECT_EQ(p->stage(), reader::INDEX_STAGE_FILTERED);
    EXPECT_EQ(keys(*p), (std::vector<std::string>{"bee", "bee", "emu", "jay", "owl"}));

    // Escape goes back to the filter list, and there it closes the panel.
    key(13);
    EXPECT_EQ(p->stage(), reader::INDEX_STAGE_FILTER_LIST);
    EXPECT_EQ(keys(*p)[0], "birds");

    // The mammals fill more than a page: paging runs over the listed numbers.
    type(*p, "mammals");
    key(27);
    EXPECT_EQ(keys(*p).size(), 8u);
    key(0);
    EXPECT_EQ(keys(*p), (std::vector<std::string>{"kiwi", "lark", "mole", "pig", "ram"}));
    key(1);
    EXPECT_EQ(keys(*p)[0], "ant");
    // Typing in the filtered list finds among the listed entries.
    type(*p, "fox");
    EXPECT_EQ(keys(*p)[0], "fox");
    p->doCommand(21);
    EXPECT_EQ(p->stage(), reader::INDEX_STAGE_FILTER_LIST);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->text().data()), p->text().byteLength()), "mammals");

    // A filter entry that names nothing says so; any key returns.
    type(*p, "empty");
    key(27);
    EXPECT_TRUE(p->notFound());
    EXPECT_TRUE(p->rows().empty());
    key(3);
    EXPECT_FALSE(p->notFound());
    EXPECT_EQ(p->stage(), reader::INDEX_STAGE_FILTER_LIST);

    key(13);
    EXPECT_EQ(view->subView(), nullptr);
    EXPECT_EQ(shownPath(), dictionary);
}

TEST_F(IndexViewTest, APanelOpenedOnAFilterEntryCannotGoBack)
{
    reader::IndexViewElement* p = open(filtered() + "&0");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->preselected());
    EXPECT_EQ(p->stage(), reader::INDEX_STAGE_FILTERED);
    EXPECT_EQ(keys(*p)[0], "bee");
    p->doCommand(21);
    key(8);
    EXPECT_EQ(p->stage(), reader::INDEX_STAGE_FILTERED);
    key(13);
    EXPECT_EQ(view->subView(), nullptr);
}

TEST_F(IndexViewTest, ActivationGoesToThePositionOrToTheEntrysBook)
{
    reader::IndexViewElement* p = open("$ktqindex");
    ASSERT_NE(p, nullptr);
    // "cow" goes through its headword to "cat", "dog" on to "elk".
    const struct {
        const char* typed;
        int64_t position;
    } here[] = {{"cow", 6}, {"dog", 12}, {"newt", 32}};
    for (const auto& c : here) {
        SCOPED_TRACE(c.typed);
        p = open("$ktqindex");
        ASSERT_NE(p, nullptr);
        type(*p, c.typed);
        key(27);
        EXPECT_EQ(view->subView(), nullptr);
        EXPECT_EQ(shownPath(), dictionary);
        EXPECT_LE(view->currentPageStart(), c.position);
    }

    // Tag 41 to another book opens it at the position.
    p = open("$ktqindex");
    ASSERT_NE(p, nullptr);
    type(*p, "owl");
    key(27);
    EXPECT_EQ(shownPath(), other);

    // A missing book without a title: the message names the description.
    for (const char* typed : {"ram", "pig"}) {
        SCOPED_TRACE(typed);
        controller->hideBusyMessage();
        p = open("$ktqindex");
        ASSERT_NE(p, nullptr);
        type(*p, typed);
        key(27);
        ASSERT_NE(panel(), nullptr);
        reader::PopupList* popup = controller->popups ? controller->popups->busyPopup : nullptr;
        ASSERT_NE(popup, nullptr);
        ASSERT_GE(popup->lineCount(), 2u);
        EXPECT_EQ(popup->lineText(popup->lineCount() - 1),
                  std::string(typed) == "ram" ? "a lost book" : "the bestiary");
    }

    // The missing book's title names a book found by the disk search: the
    // redirect opens it there.
    foundation::String folder;
    ASSERT_TRUE(foundation::getMyEBooksFolder(folder));
    const std::string found = readertest::text(folder) + "/bestiary-copy.prc";
    et::BookSpec spec = et::indexBookSpec();
    spec.text = "<html><body><p>The bestiary, found again.</p></body></html>";
    spec.name = "Bestiary";
    ASSERT_TRUE(et::writeFile(found, et::buildBook(spec).file));
    session.library->storedTitleIndex().clear(); // searched again, as the library page does
    controller->hideBusyMessage();
    p = open("$ktqindex");
    ASSERT_NE(p, nullptr);
    type(*p, "pig");
    key(27);
    EXPECT_EQ(view->subView(), nullptr);
    ASSERT_NE(view->currentDocument(), nullptr);
    engine::DocumentSource* source = view->currentDocument()->source();
    ASSERT_NE(source, nullptr);
    uint32_t length = 0;
    const uint8_t* name = source->databaseName(length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(name), length), "Bestiary");
}

TEST_F(IndexViewTest, ThePlaceComesBackThroughTheHistory)
{
    reader::IndexViewElement* p = open("$ktqindex");
    ASSERT_NE(p, nullptr);
    foundation::ByteStream saved;
    ASSERT_TRUE(p->saveState(saved));
    EXPECT_EQ(saved.size(), reader::INDEX_VIEW_STATE_HEADER);

    type(*p, "hen");
    key(3);
    ASSERT_EQ(p->selectedRow(), 1);
    ASSERT_TRUE(view->navigate(bytes(other)));
    ASSERT_TRUE(view->back());
    pump();
    p = panel();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(topNumber(*p), 10);
    EXPECT_EQ(p->selectedRow(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p->text().data()), p->text().byteLength()), "hen");
    char shown[32] = {};
    platform::getWindowText(p->editWindow(), shown, sizeof shown);
    EXPECT_STREQ(shown, "hen");
    ASSERT_TRUE(view->forward());
    EXPECT_EQ(shownPath(), other);

    // Damaged places are refused and change nothing.
    foundation::ByteStream good;
    ASSERT_TRUE(view->back());
    p = panel();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->saveState(good));
    const std::vector<uint8_t> whole = [&] {
        std::vector<uint8_t> b(good.size());
        good.setPosition(0);
        good.readBytes(b.data(), uint32_t(b.size()));
        return b;
    }();
    auto damaged = [&](size_t keep, size_t at, uint8_t value) {
        std::vector<uint8_t> b(whole.begin(), whole.begin() + std::min(keep, whole.size()));
        if (at < b.size())
            b[at] = value;
        foundation::ByteStream s;
        s.writeBytes(b.data(), uint32_t(b.size()));
        s.setPosition(0);
        return s;
    };
    const struct {
        const char* name;
        size_t keep, at;
        uint8_t value;
    } cases[] = {
        {"short header", 20, 99, 0}, {"another magic", 99, 0, 'J'},   {"text longer than the bytes", 99, 8, 200},
        {"unknown code page", 99, 5, 0x77}, {"selected row past the rows", 99, 12, 60},
        {"selected row below -1", 99, 15, 0x80}, {"text cut short", 25, 99, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        foundation::ByteStream s = damaged(c.keep, c.at, c.value);
        EXPECT_FALSE(p->restoreState(s));
        EXPECT_EQ(topNumber(*p), 10);
    }
    foundation::ByteStream s = damaged(99, 99, 0);
    EXPECT_TRUE(p->restoreState(s));
}

TEST_F(IndexViewTest, ALookUpsIndexSearchLineOpensThePanelAtTheWord)
{
    foundation::LinkValue link(foundation::LINK_SCRIPT, foundation::LINK_FROM_GENERATED);
    link.target = bytes("window.open('" + dictionary + "');index_search('','','kiwi')");
    EXPECT_TRUE(reader::followLink(*view, &link, foundation::Point{}));
    pump();
    reader::IndexViewElement* p = panel();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(keys(*p)[0], "kiwi");
}

TEST_F(IndexViewTest, ThePanelWithASelectedRow)
{
    reader::IndexViewElement* p = open("$ktqindex");
    ASSERT_NE(p, nullptr);
    key(3);
    key(3);
    // The test window has no paint handling of its own: paint as WM_PAINT would.
    foundation::Canvas* canvas = session.mainWindow->canvas;
    canvas->beginDraw();
    canvas->paint(nullptr);
    canvas->endDraw();
    pump();
    readerapptest::expectGolden(window, "index-panel.png");
}

} // namespace
