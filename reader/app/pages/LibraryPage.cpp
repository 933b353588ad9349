// The library page: the books of a built-in list, the books of one user
// category, or the user categories themselves, sorted by title, between a
// top bar and a bottom bar.
#include "foundation/files/SpecialFolders.h"
#include "foundation/stores/GlobalStore.h"
#include "reader/app/support/AnsiBytes.h"
#include "reader/app/writers/PageBookWriter.h"
#include "reader/app/popups/PopupMenu.h"
#include "reader/app/pages/DiskSearch.h"
#include "reader/app/pages/InternalPages.h"
#include "reader/app/pages/PageText.h"
#include "reader/engine/library/DocumentLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace reader {

using foundation::ByteString;

namespace {

// Both bar heights go to setFrames together with the positions at which the bars' mark-up starts
// and ends.
constexpr uint32_t TOP_FRAME = 38;
constexpr uint32_t BOTTOM_FRAME = 50;
constexpr int32_t USER_CATEGORY_ICON = 18;
constexpr int32_t EMPTY_CATEGORY_ICON = 11;

// One built-in list: the category text that selects it, its page kind, the lowest and highest book
// kind given to the disk search, and the number of its heading text. The ranges of the three book
// lists meet without overlapping, as 255 is followed by 256.
struct ListKind {
    const char* name;
    int32_t kind;
    uint32_t lowest, highest;
    uint32_t heading;
};

// The 0 to 0 range of the last row never reaches a search, because collectLibraryEntries reads
// that kind from the store. User categories have no row here, and writeLibraryPage relies on that
// when no name matches.
constexpr ListKind BUILT_IN_LISTS[] = {
    {"KTQ_book_", LIBRARY_BOOKS, 1, 255, 6},
    {"KTQ_news_", LIBRARY_NEWS, 256, 511, 7},
    {"KTQ_doc_", LIBRARY_DOCUMENTS, 512, 767, 8},
    {"KTQ_usercat_", LIBRARY_CATEGORIES, 0, 0, 9},
};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }


// The order std::stable_sort needs: bytes are compared unsigned, so accented letters of code page
// 1252 come after all ASCII ones, and a title that is the start of another comes first ("Art"
// before "Artist"). "art" and "Art" count as equal and keep the order in which they were
// collected.
bool titleBefore(const LibraryEntry& a, const LibraryEntry& b)
{
    const std::string_view x = a.title.view(), y = b.title.view();
    const size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t p = uint8_t(lowerAscii(x[i])), q = uint8_t(lowerAscii(y[i]));
        if (p != q)
            return p < q;
    }
    return x.size() < y.size();
}

ByteString bytesOf(const std::string& text)
{
    ByteString b;
    b.appendBytes(text.data(), uint32_t(text.size()));
    return b;
}

bool isDecimal(std::string_view text)
{
    return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

} // namespace

bool collectLibraryEntries(engine::DocumentLibrary& library, int32_t pageKind, const foundation::String* category,
                           std::vector<LibraryEntry>& out)
{
    out.clear();
    // A category entry carries its store number as decimal text in path, so category 5 gives "5".
    // writeLibraryPage accepts the same form as its category text.
    if (pageKind == LIBRARY_CATEGORIES) {
        foundation::GlobalStore* store = library.globalStore();
        // Without a store the list is empty, which does not count as a failure.
        if (!store)
            return false;
        // nextCategory takes no position, so the store itself keeps the place of this walk.
        // Nothing inside the loop may start another one.
        for (uint32_t u = store->firstCategory(); u != foundation::RECORD_NONE; u = store->nextCategory()) {
            uint32_t count = 0;
            const char16_t* name = store->categoryName(u, &count);
            LibraryEntry e;
            e.kind = LIBRARY_USER_CATEGORY;
            e.title = bytesOf(ansiText(name, count));
            e.path = bytesOf(std::to_string(u));
            out.push_back(std::move(e));
        }
    } else {
        // LIBRARY_USER_CATEGORY matches no row of the table and keeps this wide range, so a user
        // category can hold books, news and documents alike. The category filter does the
        // narrowing.
        uint32_t lowest = 0, highest = 767;
        for (const ListKind& list : BUILT_IN_LISTS)
            if (list.kind == pageKind) {
                lowest = list.lowest;
                highest = list.highest;
            }
        FoundBooks found;
        // The same walk refills the title index.
        engine::TitleIndex& index = library.storedTitleIndex();
        index.clear();
        if (diskSearchBooks(library.appFiles(), found, lowest, highest, category, &index))
            return true;
        // Set only after the search has gone through; a failed search returns before this.
        index.built = true;
        // paths, kinds and titles run in parallel: element i of each describes the same book.
        for (size_t i = 0; i < found.paths.size(); ++i) {
            LibraryEntry e;
            e.kind = found.kinds[i];
            e.title = bytesOf(ansiText(found.titles[i]));
            e.path = engine::fileLocationText(found.paths[i]);
            out.push_back(std::move(e));
        }
    }
    std::stable_sort(out.begin(), out.end(), titleBefore);
    return false;
}

// Settles the page kind from the category text, collects the entries, then writes heading,
// entries, closing text and the two bars in that order. Failures are gathered in one flag, so a
// missing text does not stop the rest.
bool writeLibraryPage(PageBookWriter& w, engine::DocumentLibrary& library, const ByteString& categoryText)
{
    const std::string_view text = categoryText.view();
    int32_t pageKind = LIBRARY_USER_CATEGORY;
    uint32_t heading = 12;
    // Case does not matter here: "ktq_news_" gives kind 257 and heading 7. A text that matches no
    // row stays a user category with heading 12.
    for (const ListKind& list : BUILT_IN_LISTS)
        if (asciiEqualNoCase(list.name, text)) {
            pageKind = list.kind;
            heading = list.heading;
        }
    // A user category: by its number, or by its name.
    std::string categoryName(text);
    // A numbered category is turned into its name, because both the search filter and the heading
    // work with the name.
    if (pageKind == LIBRARY_USER_CATEGORY && isDecimal(text)) {
        foundation::GlobalStore* store = library.globalStore();
        uint32_t count = 0;
        const char16_t* name =
            store ? store->categoryName(uint32_t(std::strtoul(std::string(text).c_str(), nullptr, 10)), &count)
                  : nullptr;
        if (!name)
            return true; // the unfinished book is dropped
        categoryName = ansiText(name, count);
    }
    foundation::String filter;
    if (pageKind == LIBRARY_USER_CATEGORY) {
        filter.assign(categoryName.data(), uint32_t(categoryName.size()), foundation::CODE_PAGE_1252);
        filter.selectAll();
    }
    std::vector<LibraryEntry> entries;
    // When the disk search fails the entries are empty, so the page is still written as an empty
    // list and the failure is returned at the end.
    bool failed = collectLibraryEntries(library, pageKind, pageKind == LIBRARY_USER_CATEGORY ? &filter : nullptr,
                                        entries);
    const uint32_t count = uint32_t(entries.size());

    // Only the list of the categories itself is painted without the band.
    const BandMargins band = bandMargins(!(pageKind == LIBRARY_CATEGORIES && text == "KTQ_usercat_"));
    failed |= w.fillString(0, {35, band.page});
    if (pageKind == LIBRARY_USER_CATEGORY)
        failed |= w.fillString(heading, {markupEscaped(categoryName), count});
    else
        failed |= w.fillString(heading, {count});
    if (pageKind == LIBRARY_CATEGORIES)
        failed |= w.writeString(21);
    // Asked once before the loop, so every entry of a page gets the same set of links.
    const bool device = pageKind != LIBRARY_CATEGORIES && isDesktopManagerInstalled();
    for (const LibraryEntry& e : entries) {
        const std::string path = markupEscaped(e.path.view());
        const std::string title = markupEscaped(e.title.view());
        if (pageKind == LIBRARY_CATEGORIES) {
            // The path goes in without escaping because collectLibraryEntries made it from a
            // number and it holds digits only.
            failed |= w.fillString(14, {e.path.view(), USER_CATEGORY_ICON, e.path.view(), title});
            continue;
        }
        // The same location is needed in two forms: path for plain mark-up values and script for
        // those inside a script string. Swapping them would break locations with quotes or
        // ampersands.
        const std::string script = scriptValue(e.path.view());
        failed |= w.fillString(13, {path, title, script, script});
        if (device)
            failed |= w.fillString(236, {script});
        failed |= w.fillString(224, {path, path});
    }
    // Each kind has its own ending. A filled user category gets only text 23, while an empty one
    // gets text 18 with its icon first.
    if (count) {
        failed |= w.writeString(pageKind == LIBRARY_USER_CATEGORY ? 23 : 22);
    } else if (pageKind == LIBRARY_CATEGORIES) {
        failed |= w.writeString(20);
        failed |= w.writeString(22);
    } else if (pageKind == LIBRARY_USER_CATEGORY) {
        failed |= w.fillString(18, {EMPTY_CATEGORY_ICON});
        failed |= w.writeString(23);
    } else {
        // Where the books would be, and how to open one.
        foundation::String folder;
        const std::string shown = foundation::getMyEBooksFolder(folder) ? markupEscaped(ansiText(folder)) : "\"My eBooks\"";
        failed |= w.fillString(19, {shown});
        failed |= w.writeString(22);
    }
    failed |= w.writeString(146);
    // The position must be taken before the bar is written, since it marks where the bar's mark-up
    // begins.
    const uint32_t topStart = w.position();
    failed |= w.fillString(225, {band.bars});
    const uint32_t bottomStart = w.position();
    failed |= w.fillString(226, {band.bars});
    // bottomStart serves twice, as the end of the top bar and the start of the bottom one, so
    // nothing may be written between the two bars.
    failed |= w.setFrames(0, TOP_FRAME, topStart, bottomStart, BOTTOM_FRAME, int32_t(bottomStart), w.position());
    failed |= w.finish(PAGE_BOOK_LIBRARY, 1252, int32_t(library.randomValue()));
    return failed;
}

} // namespace reader
