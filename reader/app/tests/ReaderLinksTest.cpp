// Links the window's popups follow: an index entry shows its text in a
// dictionary popup (or opens the dictionary at its place), a dictionary
// link opens the dictionary, and the guide entries of a book stand in the
// navigation menu and go where they point.
#include "reader/app/popups/DictionaryPopupList.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/window/ReaderSession.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/text/ByteString.h"
#include "foundation/geometry/LinkValue.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/tests/support/IndexBook.h"

#include "support/AnsiText.h"
#include "support/OffscreenWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using foundation::ByteString;
using foundation::LinkValue;
using foundation::RefPtr;
namespace et = engine::testing;

namespace {

// Follows links the way a reader's popups do, over a small dictionary written for each test. The
// fixture opens a session in an offscreen window, gets the popups from the controller and builds a
// book whose index entries point into this text by position and length. The tests open an entry or
// follow a link, then check the popup's lines and flags, the number of open popups and the path
// the view shows. Positions are computed from the text, so it can be changed without recounting
// them, apart from the length 17 given for "beta means second".
const std::string TEXT = "<html><body><p>alpha is <b>bold</b>.</p><p>beta means second</p></body></html>";

// Gives the offset of the first match in the marked-up text, tags counted: at("alpha") is 15 and
// at("beta") is 43. The string has to occur, since a miss would turn into the largest 32-bit
// number.
uint32_t at(const std::string& s)
{
    return uint32_t(TEXT.find(s));
}

class ReaderLinksTest : public readerapptest::OffscreenWindowTest {
protected:
    void SetUp() override
    {
        // The program folder of the build holds the interface texts.
        ASSERT_FALSE(session.openIn(readertest::ansi(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/")));
        ASSERT_FALSE(session.createLibrary(nullptr));
        view = session.mainWindow->view;
        controller = session.mainWindow->controller;
        openWindow(*session.mainWindow->canvas, 400, 300);
        // The controller gets the same 400 by 300 area as the window, before the popups are
        // created.
        controller->setBounds({0, 0, 400, 300});
        popups = controller->ensurePopups();
        ASSERT_NE(popups, nullptr);

        et::IndexSpec spec;
        // In these triples the first number is the tag the entries below use, and the second is
        // how many values it carries: one for tag 1, two for tags 6 and 8. The three masks share
        // no bit, so the tags can be told apart in one control byte.
        spec.controlBytes = {{{1, 1, 0x01}, {6, 2, 0x06}, {8, 2, 0x18}}};
        const uint32_t alpha = at("alpha");
        // Tests name the entries by their place here, counted from 0. Alpha has a text range of 35
        // + 1 - 15 = 21 characters, up to and including the full stop. Beta has a position and a
        // range of tag 6, delta has nothing, and gamma has a position only.
        spec.entries = {
            {"alpha", {{8, {alpha, at(".</p>") + 1 - alpha}}}},
            {"beta", {{1, {at("beta")}}, {6, {at("beta"), 17}}}},
            {"delta", {}},
            {"gamma", {{1, {at("second")}}}},
        };
        et::BookSpec book = et::indexBookSpec();
        book.text = TEXT;
        book.fullTitle = "Little Dictionary";
        // The index is built as the extra records of the book, and the header points at the first
        // of them.
        book.indexRecord = et::extraRecord(0);
        book.extraRecords = et::buildIndex(spec);
        ASSERT_TRUE(et::writeFile(dictionary, et::buildBook(book).file));
    }
    void TearDown() override
    {
        // The popups go before the base class tears down, so the pointer kept by the fixture must
        // not be used after this.
        controller->popups.reset();
        OffscreenWindowTest::TearDown();
    }
    std::string shownPath()
    {
        const engine::Location* where = view->currentLocation();
        return where ? std::string(where->text.view()) : "";
    }
    // Builds a link as a popup would hold it and has it followed. The meaning of position depends
    // on the kind: an entry number for an index entry, a place in the text for a dictionary.
    void follow(int32_t kind, const std::string& target, int32_t position)
    {
        RefPtr<LinkValue> link(new LinkValue(kind, foundation::LINK_FROM_GENERATED));
        link->target = ByteString::fromCString(target.c_str());
        link->position = position;
        popups->followLink(*link);
    }

    platformtest::TempRoot root{true};
    // Initialised from root, so it has to stay declared below it.
    const std::string dictionary = root / "dictionary.prc";
    reader::ReaderSession session;
    reader::ReaderView* view = nullptr;
    reader::ReaderController* controller = nullptr;
    reader::ReaderPopups* popups = nullptr;
};

} // namespace

TEST_F(ReaderLinksTest, AnIndexEntryWithTextShowsItInADictionaryPopup)
{
    reader::DictionaryPopupList* popup =
        popups->openIndexEntryLink(0, ByteString::fromCString(dictionary.c_str()), {30, 40});
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popups->openPopups(), 1u);
    ASSERT_NE(popup->document(), nullptr) << "the dictionary stays open with the popup";
    EXPECT_EQ(popup->rect().x, 30);
    EXPECT_EQ(popup->rect().y, 40);
    // Text and flags are compared in pairs: the bold run is a line entry of its own with flag 1,
    // and the title closes the popup with flag 150.
    std::vector<std::pair<std::string, uint32_t>> lines;
    for (uint32_t i = 0; i < popup->lineCount(); ++i)
        lines.emplace_back(popup->lineText(i), popup->lineFlags(i));
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, uint32_t>>{
                         {"alpha is ", 0}, {"bold", 1}, {".", 0}, {"Little Dictionary", 150}}));
    // The title line opens the dictionary: Tab selects it, Enter follows it.
    ASSERT_EQ(popup->hotspotCount(), 1u);
    EXPECT_EQ(popup->hotspot(0).link->kind, reader::LINK_DICTIONARY);
    foundation::InputEvent tab{28, 0}, enter{27, 0};
    popup->onInput(tab);
    popup->onInput(enter); // the popup is gone after this
    EXPECT_EQ(popups->openPopups(), 0u);
    EXPECT_EQ(shownPath(), dictionary);
}

TEST_F(ReaderLinksTest, AnEntryWithRangesOfTag6GetsTheGoToLineInTheDictionarysTexts)
{
    reader::DictionaryPopupList* popup =
        popups->openIndexEntryLink(1, ByteString::fromCString(dictionary.c_str()), {0, 0});
    ASSERT_NE(popup, nullptr);
    ASSERT_GE(popup->lineCount(), 3u);
    // The range starts at 43 and is 17 long, which covers exactly this sentence.
    EXPECT_EQ(popup->lineText(0), "beta means second");
    // Text 221 of the program's own store.
    EXPECT_FALSE(popup->lineText(2).empty());
    EXPECT_EQ(popup->lineFlags(2), 21u);
    const LinkValue& link = *popup->hotspot(0).link;
    EXPECT_EQ(link.kind, reader::LINK_DICTIONARY);
    EXPECT_EQ(std::string(link.target.view()), dictionary);
    // The go-to line carries the start of the entry, 43, so following it opens the dictionary at
    // "beta" and not at its beginning.
    EXPECT_EQ(link.position, int32_t(at("beta")));
}

TEST_F(ReaderLinksTest, IndexEntriesWithoutTextOpenTheirPlaceOrNothing)
{
    struct Case {
        const char* what;
        int32_t entry;
        bool opens;
    } cases[] = {
        {"no ranges and no position", 2, false},
        {"beyond the entries", 99, false},
        {"a position only", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(popups->openIndexEntryLink(c.entry, ByteString::fromCString(dictionary.c_str()), {0, 0}), nullptr);
        EXPECT_EQ(popups->openPopups(), 0u);
        EXPECT_EQ(shownPath(), c.opens ? dictionary : "");
    }
    // Through the link follower, and for a dictionary that is not there.
    EXPECT_EQ(popups->openIndexEntryLink(0, ByteString::fromCString((root / "none.prc").c_str()), {0, 0}), nullptr);
    // Position 0 is the entry number here, so this is alpha, the entry with text, and a popup
    // opens.
    follow(reader::LINK_INDEX_ENTRY, dictionary, 0);
    EXPECT_EQ(popups->openPopups(), 1u);
}

TEST_F(ReaderLinksTest, DictionaryLinksOpenTheirDocumentAlone)
{
    follow(reader::LINK_DICTIONARY, "", 0); // names nothing: nothing opens
    EXPECT_EQ(shownPath(), "");
    follow(reader::LINK_DICTIONARY, dictionary, int32_t(at("beta")));
    EXPECT_EQ(shownPath(), dictionary);
    // A script runs as a command link: closing the book shows the library.
    follow(foundation::LINK_SCRIPT, "document.close()", 0);
    EXPECT_EQ(shownPath(), "?cat=KTQ_book_");
}

TEST_F(ReaderLinksTest, GuideEntriesStandInTheNavigationMenuAndGoWhereTheyPoint)
{
    // The guide points at a second book by its full path, so that choosing the entry visibly
    // changes the path shown.
    const std::string plates = root / "plates.prc";
    et::BookSpec platesBook;
    platesBook.text = "<html><body><p>Plates.</p></body></html>";
    ASSERT_TRUE(et::writeFile(plates, et::buildBook(platesBook).file));
    et::BookSpec spec;
    spec.text = "<html><head><guide><reference type=\"plates\" title=\"Plates\" href=\"" + plates +
                "\"></guide></head><body><p>Text.</p></body></html>";
    const std::string book = root / "guided.prc";
    ASSERT_TRUE(et::writeFile(book, et::buildBook(spec).file));
    ASSERT_TRUE(view->navigate(ByteString::fromCString(book.c_str())));

    EXPECT_EQ(popups->guideCount(), 1);
    EXPECT_EQ(popups->guideText(0), "Plates");
    const auto& items = popups->navigationMenu.items();
    // Four items come before the separator at index 4, and the single guide entry follows at 5,
    // the index chosen below.
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[4].text, "-");
    EXPECT_EQ(items[5].text, "Plates");
    popups->navigationMenu.choose(5);
    EXPECT_EQ(shownPath(), plates);
}
