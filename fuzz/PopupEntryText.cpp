// Fuzz target of the dictionary filler of the popup list: the input is a
// whole Palm database opened as a book; the entries of every index it names
// have their text ranges read from the book into a popup list, which must
// stay within its line budget.
#include "reader/app/popups/PopupList.h"

#include "foundation/palm/MappedPDB.h"
#include "reader/engine/Book.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/BookInput.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

using fuzzing::check;

constexpr uint32_t ENTRY_LIMIT = 200;

class NoCanvasHost final : public reader::PopupListHost {
public:
    foundation::Canvas* canvas() override { return nullptr; }
    foundation::Rect viewRect() override { return {0, 0, 200, 150}; }
    int32_t textSize() override { return 13; }
    std::string text(int32_t n) override { return "Text " + std::to_string(n); }
    void followLink(foundation::LinkValue&) override {}
};

void fillEntries(engine::Book& book, engine::DictionaryIndex& index)
{
    NoCanvasHost host;
    engine::IndexEntryReader reader(index);
    if (!reader.valid())
        return;
    const uint32_t total = index.totalEntries();
    for (uint32_t n = 0; n < total && n < ENTRY_LIMIT; ++n) {
        reader::PopupList popup(&host);
        popup.addEntryText(&book, "word", index.positionOf(int32_t(n)), reader);
        // The book's text stays within 1.25 x the view area (no canvas:
        // one byte a unit); only the go-to pair may come on top.
        size_t bytes = 0;
        for (uint32_t i = 0; i < popup.lineCount(); ++i)
            bytes += popup.lineText(i).size();
        check(bytes <= 200u * 150u * 5u / 4u + 16u);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes;
    engine::Book book;
    foundation::MappedPDB* db = nullptr;
    if (!fuzzing::openBookInput(data, size, bytes, book, db))
        return 0;
    for (int32_t kind = 0; kind < 2; ++kind) {
        int32_t master = -1;
        if (auto index = book.openIndex(kind, master))
            fillEntries(book, *index);
    }
    for (int32_t r = 1; r < 4 && r < int32_t(db->recordCount()); ++r)
        if (auto index = book.openIndexAt(r))
            fillEntries(book, *index);
    return 0;
}
