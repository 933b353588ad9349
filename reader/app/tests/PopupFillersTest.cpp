// The dictionary filler on a small book with an index: the text ranges of
// an entry become lines by style, tag 6 entries get the go-to line, and
// ranges from the book that run off its text are cut to it.
#include "reader/app/popups/PopupList.h"

#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"
#include "reader/engine/tests/support/IndexBook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foundation;
using reader::PopupList;
namespace et = engine::testing;

namespace {

class NoCanvasHost : public reader::PopupListHost {
public:
    // A null canvas is enough here, because these tests read the filled lines and hotspots back
    // without calling show().
    Canvas* canvas() override { return nullptr; }
    Rect viewRect() override { return view; }
    int32_t textSize() override { return 13; }
    // The number asked for shows up in the line, so "Text 221" tells which text the popup fetched.
    std::string text(int32_t n) override { return "Text " + std::to_string(n); }
    void followLink(LinkValue&) override {}
    Rect view{0, 0, 400, 300};
};

const std::string TEXT = "<html><body><p>alpha is <b>bold words</b> and <i>slanted</i>.</p>"
                         "<p>beta means second</p></body></html>";

// Finds the first match in TEXT. A string that is not there gives npos, which the cast turns into
// 0xFFFFFFFF without an error.
uint32_t at(const std::string& s)
{
    return uint32_t(TEXT.find(s));
}

class PopupFillers : public ::testing::Test {
protected:
    void SetUp() override
    {
        et::IndexSpec spec;
        // The entries below give one value under tag 1 and pairs under tags 6 and 8. The masks
        // share no bits, so one entry can carry several tags, as beta does.
        spec.controlBytes = {{{1, 1, 0x01}, {6, 2, 0x06}, {8, 2, 0x18}}};
        // "alpha" starts at 15 and the full stop ends at 61, so the range is 46 bytes long, markup
        // included.
        const uint32_t alpha = at("alpha"), dot = at(".</p>") + 1;
        // The tests address entries by their place here, 0 to 3. Beta's 18 bytes are its 17
        // characters plus the "<" of the closing tag. Gamma has two ranges: one starts 50 bytes
        // past the end, the other at "second" with a length far beyond what is left.
        spec.entries = {
            {"alpha", {{8, {alpha, dot - alpha}}}},
            {"beta", {{1, {4321}}, {6, {at("beta"), 18}}}},
            {"delta", {}},
            {"gamma", {{8, {uint32_t(TEXT.size()) + 50, 4, at("second"), 0xFFFFFF}}}},
        };
        et::BookSpec book = et::indexBookSpec();
        book.text = TEXT;
        book.indexRecord = et::extraRecord(0);
        book.extraRecords = et::buildIndex(spec);
        ASSERT_TRUE(book_.open(book));
        int32_t master = -1;
        index_ = book_.book().openIndex(1, master);
        ASSERT_TRUE(index_);
    }
    // The lines of entry n as {text, flags}.
    std::vector<std::pair<std::string, uint32_t>> entryLines(int32_t n, const std::string& word, PopupList*& popup)
    {
        // The popup goes out through the reference, and the caller has to delete it.
        popup = new PopupList(&host_);
        engine::IndexEntryReader reader(*index_);
        popup->addEntryText(&book_.book(), word, index_->positionOf(n), reader);
        std::vector<std::pair<std::string, uint32_t>> out;
        for (uint32_t i = 0; i < popup->lineCount(); ++i)
            out.emplace_back(popup->lineText(i), popup->lineFlags(i));
        return out;
    }

    NoCanvasHost host_;
    et::IndexBook book_;
    std::unique_ptr<engine::DictionaryIndex> index_;
};

} // namespace

TEST_F(PopupFillers, BoldAndItalicRunsBecomeLinesOfTheirOwn)
{
    PopupList* popup = nullptr;
    const auto lines = entryLines(0, "alpha", popup);
    EXPECT_EQ(lines, (std::vector<std::pair<std::string, uint32_t>>{
                         {"alpha is ", 0}, {"bold words", 1}, {" and ", 0}, {"slanted", 2}, {".", 0}}));
    EXPECT_EQ(popup->hotspotCount(), 0u);
    delete popup;
}

TEST_F(PopupFillers, EntryWithoutTag8GetsTheGoToLine)
{
    PopupList* popup = nullptr;
    const auto lines = entryLines(1, "beta", popup);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].first, "beta means second");
    EXPECT_EQ(lines[1], (std::pair<std::string, uint32_t>{"  ", 0}));
    EXPECT_EQ(lines[2], (std::pair<std::string, uint32_t>{"Text 221", 21}));
    ASSERT_EQ(popup->hotspotCount(), 1u);
    // The link is reached through the popup, so it is checked before the delete. Its position is
    // beta's tag 1 value.
    const LinkValue& link = *popup->hotspot(0).link;
    EXPECT_EQ(link.kind, reader::LINK_DICTIONARY);
    EXPECT_EQ(link.target.view(), "beta");
    EXPECT_EQ(link.position, 4321);
    delete popup;

    EXPECT_TRUE(entryLines(2, "delta", popup).empty()); // no ranges, no tag 1
    delete popup;
}

TEST_F(PopupFillers, RangesOffTheTextAreCutToIt)
{
    PopupList* popup = nullptr;
    const auto lines = entryLines(3, "gamma", popup);
    ASSERT_EQ(lines.size(), 1u);
    // The range past the end adds no line, not even an empty one.
    EXPECT_EQ(lines[0].first, "second");
    delete popup;
}
