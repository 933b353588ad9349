// The bookmark list, the about page, the cart and the interactions page.
#include "foundation/stores/AnnotationStore.h"
#include "reader/app/writers/PageBookWriter.h"
#include "reader/app/pages/InternalPages.h"
#include "reader/app/pages/PageText.h"
#include "reader/engine/Book.h"
#include "reader/engine/index/MultiIndexSearch.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"

#include <string>

namespace reader {

using foundation::ByteString;

namespace {

constexpr uint32_t TOP_FRAME = 38;
constexpr uint32_t BOTTOM_FRAME = 50;
// The four lowest bits (1 + 2 + 4 + 8), so the mask lets through each kind that iconOfKind tells
// apart.
constexpr uint32_t ALL_KINDS = 15;

// The texts are matched exactly, case included. Anything else means all kinds, but the caller
// replaces the result for an empty text with the filter kept in the store.
uint32_t kindMaskOf(std::string_view text)
{
    if (text == "KTQ_bookmarks_")
        return foundation::ANNOTATION_BOOKMARK;
    if (text == "KTQ_annotations_")
        return foundation::ANNOTATION_NOTE;
    if (text == "KTQ_highlights_")
        return foundation::ANNOTATION_HIGHLIGHT;
    return ALL_KINDS;
}

// Kind 1 has no case of its own and takes the default icon 21, as does any value that is not a
// single known bit.
int32_t iconOfKind(uint32_t kind)
{
    switch (kind) {
    case 2: return 22;
    case 4: return 23;
    case 8: return 77;
    default: return 21;
    }
}

// The end of the pages without bottom bars.
bool finishPage(PageBookWriter& w, uint32_t headerType, uint32_t topText)
{
    bool failed = w.writeString(237);
    failed |= w.writeString(146);
    // A topText of 0 leaves the page without frames, as for the cart and the interactions.
    // Otherwise the bar runs from topStart to the current position, and the bottom frame gets
    // height 0 and start -1.
    if (topText) {
        const uint32_t topStart = w.position();
        failed |= w.writeString(topText);
        failed |= w.setFrames(0, TOP_FRAME, topStart, w.position(), 0, -1, 0);
    }
    failed |= w.finish(headerType, 1252, -1);
    return failed;
}

} // namespace

// Collects the matching annotations of one book first and writes the page afterwards. A store that
// does not open gives an empty list rather than a failure, and the store is then not asked for
// anything more.
bool writeBookmarkListPage(PageBookWriter& w, const foundation::String& bookPath, const ByteString& kindText)
{
    foundation::AnnotationStore store;
    const bool open = !store.open(bookPath, false);
    uint32_t mask = kindMaskOf(kindText.view());
    // No kind in the request means the filter saved last time. As the mask is saved again below, a
    // request for highlights also decides what the next request without a kind lists.
    if (kindText.isEmpty())
        mask = open ? store.listFilter() : ALL_KINDS;
    bool failed = false;
    if (open)
        failed |= store.setListFilter(mask);

    // The record numbers are gathered before anything is written because the heading, which comes
    // first, shows their count.
    std::vector<uint32_t> marks;
    if (open) {
        foundation::AnnotationCursor cursor;
        for (uint32_t u = store.firstAnnotation(0, 0xFFFFFFFF, cursor); u != foundation::RECORD_NONE;
             u = store.nextAnnotation(cursor))
            if (store.annotationKind(u) & mask)
                marks.push_back(u);
    }
    const BandMargins band = bandMargins(true);
    failed |= w.fillString(0, {63, band.page});
    // Only the masks 1, 2 and 4 have headings of their own; every other mask, 15 included, takes
    // 173.
    const uint32_t heading = mask == 1 ? 11 : mask == 2 ? 174 : mask == 4 ? 175 : 173;
    failed |= w.fillString(heading, {uint32_t(marks.size())});
    for (uint32_t u : marks) {
        uint32_t page = 0;
        store.annotationPlace(u, nullptr, nullptr, nullptr, &page, nullptr);
        uint32_t count = 0;
        const char16_t* units = store.annotationText(u, &count);
        // An annotation without text of its own is listed by its title.
        if (!units || count == 0)
            units = store.annotationTitle(u, &count);
        const std::string text = markupEscaped(ansiText(units, count));
        // In a list of all kinds each row shows the icon of its own kind, so a kind 4 row gets 23.
        // In a filtered list the mask is itself the kind, and mask 2 gives 22 on every row.
        const int32_t icon = iconOfKind(mask == ALL_KINDS ? store.annotationKind(u) : mask);
        failed |= w.fillString(15, {u, page, text, u, u, icon});
    }
    if (marks.empty())
        failed |= w.writeString(25);
    failed |= w.writeString(237);
    failed |= w.writeString(146);
    const uint32_t topStart = w.position();
    failed |= w.fillString(227, {band.bars});
    const uint32_t bottomStart = w.position();
    failed |= w.fillString(228, {band.bars});
    failed |= w.setFrames(0, TOP_FRAME, topStart, bottomStart, BOTTOM_FRAME, int32_t(bottomStart), w.position());
    failed |= w.finish(PAGE_BOOK_BOOKMARK_LIST, 1252, -1);
    return failed;
}

// The page has no painted band, so it takes the narrow margin, and its top bar (text 229) is
// written by finishPage.
bool writeAboutPage(PageBookWriter& w)
{
    bool failed = w.fillString(0, {76, bandMargins(false).page});
    failed |= w.writeString(26);
    failed |= w.writeString(27);
    failed |= w.fillString(28, {4, 5, 4, 4});
    failed |= finishPage(w, PAGE_BOOK_ABOUT, 229);
    return failed;
}

// Writes the title and item count, then either the items between their send and reset parts or the
// text for an empty cart. Cart name and title are script-escaped where they stand in script
// strings, while item texts are only escaped for the mark-up.
bool writeCartPage(PageBookWriter& w, const ByteString& cartName, const ByteString& title,
                   const std::vector<ByteString>& items)
{
    foundation::AppFiles* files = w.appFiles();
    bool failed = w.fillString(213, {markupEscaped(title.view())});
    failed |= w.fillString(191, {uint32_t(items.size())});
    const std::string name = scriptValue(cartName.view());
    if (!items.empty()) {
        // Text 208 is itself a value of text 207, so it is read first. If it is missing, the flag
        // is set and the page goes on with an empty value.
        const std::string send = storedText(files, 208, failed);
        failed |= w.fillString(207, {name, scriptValue(title.view()), send});
        // Each row carries the item's position counted from 0, so the rows must keep the order of
        // items.
        for (uint32_t i = 0; i < items.size(); ++i)
            failed |= w.fillString(193, {name, i, 33, markupEscaped(items[i].view())});
        const std::string reset = storedText(files, 218, failed);
        failed |= w.fillString(217, {name, reset});
        failed |= w.fillString(194, {33});
    } else {
        failed |= w.writeString(192);
    }
    failed |= finishPage(w, PAGE_BOOK_CART, 0);
    return failed;
}

// Looks up the last book, searches its indexes for the given words, and writes the hits twice: a
// short list first, then the full entries. Any step that does not work out leads to the form
// without results and is not reported as a failure.
bool writeInteractionsPage(PageBookWriter& w, engine::DocumentLibrary& library, const ByteString& title,
                           const std::vector<ByteString>& words)
{
    bool failed = w.fillString(213, {markupEscaped(title.view())});

    // The last book and its first three search indexes; a book with fewer
    // gives the form without results.
    foundation::RefPtr<engine::LibraryDocument> document;
    engine::Book* book = nullptr;
    foundation::GlobalStore* store = library.globalStore();
    uint32_t n = 0;
    const uint8_t* last = store ? store->lastBook(&n) : nullptr;
    engine::Location location;
    if (last && n && location.text.appendBytes(last, n)) {
        document = library.find(location, nullptr);
        book = document ? document->book() : nullptr;
    }
    // 0xFFFF stands for no index record; all three must be replaced before the search can open.
    uint16_t a = 0xFFFF, b = 0xFFFF, c = 0xFFFF;
    foundation::PalmDatabase* database = nullptr;
    engine::MultiIndexSearch search;
    bool found = false;
    // The order of the conditions matters: the records are read before they are compared, and
    // open, which returns true on failure, runs only with three valid records.
    if (book && book->searchIndexRecords(database, &a, &b, &c, nullptr, nullptr) && a != 0xFFFF && b != 0xFFFF &&
        c != 0xFFFF && !search.open(*book, a, b, c)) {
        search.setWords(&words);
        bool error = false;
        found = search.search(error) && !error;
    }
    const auto& hits = search.hits();
    if (found && hits.count() > 0) {
        // A position has meaning only in the index it came from: words for wordI and wordJ,
        // relations for the two classes, results for the result.
        auto text = [](engine::DictionaryIndex& index, const engine::IndexPosition& p) {
            ByteString out;
            index.entryText(p, out);
            return std::string(out.view());
        };
        const uint32_t count = hits.count();
        failed |= w.fillString(199, {count});
        failed |= w.writeString(215);
        // The number i given to text 201 here is given to anchor() in the second loop, so both
        // loops must walk the hits in the same order.
        for (uint32_t i = 0; i < count; ++i) {
            const engine::InteractionHit& h = *hits.elementAt(i);
            failed |= w.fillString(201, {int32_t(i), markupEscaped(text(search.words(), h.wordI)),
                                         markupEscaped(text(search.words(), h.wordJ))});
        }
        failed |= w.writeString(216);
        for (uint32_t i = 0; i < count; ++i) {
            const engine::InteractionHit& h = *hits.elementAt(i);
            // The anchor is set before the entry's text so that it marks the entry's beginning.
            w.anchor(int32_t(i));
            failed |= w.fillString(214, {34, markupEscaped(text(search.words(), h.wordI)),
                                         markupEscaped(text(search.relations(), h.classI)),
                                         markupEscaped(text(search.words(), h.wordJ)),
                                         markupEscaped(text(search.relations(), h.classJ))});
            // The result entry is the book's own mark-up.
            failed |= w.write(text(search.results(), h.result));
            failed |= w.writeString(202);
        }
    } else {
        failed |= w.fillString(200, {0});
    }
    // Reached on every path, also when the search was never opened.
    search.close();
    failed |= finishPage(w, PAGE_BOOK_INTERACTIONS, 0);
    return failed;
}

} // namespace reader
