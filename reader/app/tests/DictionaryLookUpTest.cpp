// Looking the selected word up in dictionaries written with the tests'
// index writer: one entry goes straight there, several are listed with
// their secondary entries, none says so, and a default dictionary that is
// gone or holds no index gives way to the books found on disk.
#include "reader/app/popups/PopupList.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPopups.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/stores/GlobalStore.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/tests/support/BookBuilder.h"
#include "reader/engine/tests/support/IndexBook.h"
#include "reader/engine/tests/support/IndexWriter.h"

#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace et = engine::testing;

namespace {

// Entries point into this text by byte offset, so editing it moves them. With the tags counted,
// "first" is at 15, "second" at 33, "third" at 52 and "the only" at 70.
const std::string DICTIONARY_TEXT = "<html><body><p>first sense</p><p>second sense</p><p>third sense</p>"
                                    "<p>the only beta</p></body></html>";

// The string must occur in the text, and its first occurrence counts. A failed find() would be cut
// to 0xFFFFFFFF and still be written as a position.
uint32_t at(const std::string& s)
{
    return uint32_t(DICTIONARY_TEXT.find(s));
}

// Each test starts with an indexed dictionary written under root, but the look-up learns of it
// only through a book search hook or the stored default. The usual order is to install the hook,
// select a word in a small reading book, run the look-up, then check the popup lines or the view's
// location.
class DictionaryLookUp : public readerapptest::StartedReaderTest {
protected:
    void SetUp() override
    {
        openStarted();
        dictionaryPath = writeDictionary("dictionary.prc", true);
    }
    // Three entries "alpha" (the first listing two secondary entries), one
    // "beta"; tag 1 the position, 22 the headword, 40 the secondary entries.
    std::string writeDictionary(const std::string& name, bool withIndex)
    {
        et::BookSpec book = et::indexBookSpec();
        book.text = DICTIONARY_TEXT;
        if (withIndex) {
            et::IndexSpec spec;
            // The masks share no bits: 0x01 and 0x02 take one bit each, 0x0C takes the next two. A
            // new tag needs bits of its own.
            spec.controlBytes = {{{1, 1, 0x01}, {22, 1, 0x02}, {40, 1, 0x0C}}};
            // Values under tag 40 count from zero into secondary.entries below, so {0, 1} gives
            // "alphas" and "alphoid". Reordering that list changes what the first "alpha" shows.
            spec.entries = {
                {"alpha", {{1, {at("first")}}, {40, {0, 1}}}},
                {"alpha", {{1, {at("second")}}}},
                {"alpha", {{1, {at("third")}}}},
                {"beta", {{1, {at("the only")}}}},
            };
            et::IndexSpec secondary;
            secondary.type = 2; // ending rules
            secondary.controlBytes = {{{1, 1, 0x01}}};
            secondary.entries = {{"alphas", {}}, {"alphoid", {}}};
            std::vector<et::Bytes> records = et::buildIndex(spec);
            // Taken before the secondary records are appended, while the size still equals the
            // index where they will start. If the main index made 3 records, they would be extra
            // records 0 to 2 and the secondary index would begin at 3.
            const uint32_t secondaryAt = uint32_t(records.size());
            for (et::Bytes& r : et::buildIndex(secondary))
                records.push_back(std::move(r));
            book.indexRecord = et::extraRecord(0);
            book.secondaryIndex = et::extraRecord(secondaryAt);
            book.extraRecords = records;
        }
        const std::string path = root / name;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(et::writeFile(path, et::buildBook(book).file));
        return path;
    }
    // The books found on disk: the dictionary, for the reading language.
    void findDictionaryOnDisk()
    {
        // The hook reads dictionaryPath when the search runs, not when it is installed. It also
        // lists plain.prc, with no language pair, whether or not the test has written that file.
        session.library->setBookSearch([this](engine::DocumentLibrary&, engine::TitleIndex& titles) {
            titles.add(bytes(root / "plain.prc"), bytes("Plain"), engine::NO_LANGUAGE_PAIR);
            titles.add(bytes(dictionaryPath), bytes("Dictionary"), 0x0909);
            titles.built = true;
        });
    }
    // Opens a book of the one word and selects it.
    void selectWordOfABook(const std::string& word)
    {
        et::BookSpec spec;
        spec.text = "<html><body><p>" + word + "</p></body></html>";
        const std::string path = root / ("read-" + word + ".prc");
        ASSERT_TRUE(et::writeFile(path, et::buildBook(spec).file));
        ASSERT_TRUE(view->navigate(bytes(path)));
        pump();
        foundation::WindowElement* page = view->pageElement();
        ASSERT_NE(page, nullptr);
        const foundation::Rect b = view->bounds();
        // The drag stays on one line and runs 185 units to the right, which suits the short words
        // used here. The comparison below stops the helper if the selection is not exactly the
        // word.
        page->onPointerDown({b.x + 15, b.y + 40});
        page->onPointerMove(true, {b.x + 200, b.y + 40});
        page->onPointerUp({b.x + 200, b.y + 40});
        foundation::ByteString selected;
        ASSERT_TRUE(view->selectedText(selected));
        ASSERT_EQ(selected.view(), word);
        // Hidden before the look-up runs, so that the popup checks that follow concern the
        // look-up's own result.
        controller->ensurePopups()->listMenu.hide();
    }
    // No popup gives an empty list, so callers check the size before they index into it.
    std::vector<std::string> shownLines()
    {
        std::vector<std::string> lines;
        reader::PopupList* popup = controller->ensurePopups()->lastPresented();
        if (popup)
            for (uint32_t i = 0; i < popup->lineCount(); ++i)
                lines.push_back(popup->lineText(i));
        return lines;
    }
    // A null result becomes an empty string, which lets tests compare "no default" with "".
    std::string defaultDictionary()
    {
        uint32_t n = 0;
        const uint8_t* b = session.globalStore->defaultDictionary(&n);
        return b ? std::string(reinterpret_cast<const char*>(b), n) : std::string();
    }

    std::string dictionaryPath;
};

TEST_F(DictionaryLookUp, OneEntryGoesStraightThere)
{
    findDictionaryOnDisk();
    selectWordOfABook("beta");
    EXPECT_TRUE(controller->lookUpSelection());
    EXPECT_EQ(controller->ensurePopups()->lastPresented(), nullptr);
    EXPECT_EQ(view->currentLocation()->text.view(), dictionaryPath);
    // An upper bound, since the page shown may begin before the entry's position, 70.
    EXPECT_LE(view->currentPageStart(), int64_t(at("the only")));
}

TEST_F(DictionaryLookUp, SeveralEntriesAreListedWithTheirSecondaryEntries)
{
    findDictionaryOnDisk();
    selectWordOfABook("alpha");
    controller->runMenuCommand(46);
    const std::vector<std::string> lines = shownLines();
    // Each entry gives its headword and a "\n" line. Only the first has a line of secondary
    // entries between them, which makes 3 + 2 + 2 = 7 lines.
    const std::vector<std::string> entries = {"alpha ", "alphas,alphoid", "\n", "alpha ", "\n", "alpha ", "\n"};
    ASSERT_GT(lines.size(), entries.size()) << "the index-search line follows";
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(entries.size())), entries);
    reader::PopupList* popup = controller->ensurePopups()->lastPresented();
    EXPECT_EQ(popup->lineFlags(0), uint32_t(reader::POPUP_BOLD));
    EXPECT_EQ(popup->lineFlags(1), uint32_t(reader::POPUP_ITALIC));
    // The reading book stays; the list points into the dictionary.
    EXPECT_NE(view->currentLocation()->text.view(), dictionaryPath);
}

TEST_F(DictionaryLookUp, NoEntrySaysSo)
{
    findDictionaryOnDisk();
    selectWordOfABook("gamma");
    controller->runMenuCommand(46);
    const std::vector<std::string> lines = shownLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "No entry was found.");
}

TEST_F(DictionaryLookUp, AMissingOrIndexlessDefaultGivesWayToTheBooksOnDisk)
{
    findDictionaryOnDisk();
    const std::string plain = writeDictionary("plain.prc", false);
    // The first path is never written and the second is a book without an index. Both must end
    // with the default cleared and the view in the dictionary that the search found.
    for (const std::string& gone : {root / "deleted.prc", plain}) {
        ASSERT_FALSE(session.globalStore->setDefaultDictionary(gone.data(), uint32_t(gone.size())));
        // The previous look-up left the view in a dictionary, so every round opens the reading
        // book and selects again.
        selectWordOfABook("beta");
        EXPECT_TRUE(controller->lookUpSelection());
        EXPECT_EQ(defaultDictionary(), "") << gone;
        EXPECT_EQ(view->currentLocation()->text.view(), dictionaryPath) << gone;
    }
    // A default that opens is used and kept.
    const std::string other = writeDictionary("other.prc", true);
    // The hook does not list other.prc, so arriving there shows that the default was used and not
    // the search.
    ASSERT_FALSE(session.globalStore->setDefaultDictionary(other.data(), uint32_t(other.size())));
    selectWordOfABook("beta");
    EXPECT_TRUE(controller->lookUpSelection());
    EXPECT_EQ(defaultDictionary(), other);
    EXPECT_EQ(view->currentLocation()->text.view(), other);
}

TEST_F(DictionaryLookUp, WithoutADictionaryTheDiskIsSearchedAgainNextTime)
{
    int searches = 0;
    // This hook reports a finished search that found no titles. Marking the index built must not
    // stop the second command from searching again, hence the count of 2.
    session.library->setBookSearch([&](engine::DocumentLibrary&, engine::TitleIndex& titles) {
        ++searches;
        titles.built = true;
    });
    selectWordOfABook("alpha");
    controller->runMenuCommand(46);
    EXPECT_EQ(shownLines(), (std::vector<std::string>{"No dictionary", "Put a dictionary in the \"My eBooks\" folder",
                                                      "to look words up."}));
    controller->runMenuCommand(46);
    EXPECT_EQ(searches, 2);
}

} // namespace
