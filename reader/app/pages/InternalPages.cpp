// Deciding what stands behind an "oeb:" address, and the library category
// the library page shows. Written pages are opened through a file location
// of their path, while the document keeps the "oeb:" location it was asked
// for (with the category settled into its text).
#include "reader/app/pages/InternalPages.h"

#include "foundation/text/CodePage.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "reader/app/support/AnsiBytes.h"
#include "reader/app/writers/PageBookWriter.h"
#include "reader/app/pages/DiskSearch.h"
#include "reader/app/pages/PageText.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/InteractionLog.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace reader {

using foundation::ByteString;
using foundation::RefPtr;
using engine::DocumentLibrary;
using engine::LibraryDocument;
using engine::Location;

namespace {

// Both read from and written into location texts, so libraryCategory can parse again what it wrote
// itself.
constexpr std::string_view CATEGORY_PREFIX = "?cat=";
constexpr const char* BUILT_IN_CATEGORIES[] = {"KTQ_book_", "KTQ_news_", "KTQ_doc_", "KTQ_usercat_"};


// Compares whole names without regard to case: "ktq_news_" is built in, "KTQ_news_2" is not.
bool isBuiltInCategory(std::string_view category)
{
    for (const char* name : BUILT_IN_CATEGORIES)
        if (asciiEqualNoCase(name, category))
            return true;
    return false;
}

// The value of a query key of the location's text; false when absent.
bool queryValue(const Location& location, int32_t key, ByteString& out)
{
    // Emptied first, so a caller that ignores the result, as openCartPage does for name and title,
    // finds an empty value when the key is absent.
    out.release();
    std::vector<int32_t> keys;
    std::vector<ByteString> values;
    if (!engine::parseLocationQuery(location.text, keys, values))
        return false;
    // keys and values run in step; when a key is repeated, its first value is taken.
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) {
            out = values[i];
            return true;
        }
    return false;
}

// %XX to a byte, "+" to a blank.
ByteString percentDecoded(std::string_view text)
{
    // Gives -1 for a character that is not a hex digit, which makes the loop below keep the "%" as
    // ordinary text.
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            // The index test makes sure both digits exist before they are read, so the "%" ending
            // "100%" is kept. "%41" gives 4 * 16 + 1 = 65, the letter "A". The output is not
            // decoded again: "%2541" becomes "%41".
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    ByteString bytes;
    bytes.appendBytes(out.data(), uint32_t(out.size()));
    return bytes;
}

// Reads the bytes as code page 1252 and returns UTF-16 units, the form in which setLibraryCategory
// takes its text.
foundation::String utf16Of(std::string_view bytes)
{
    foundation::String s;
    s.assign(bytes.data(), uint32_t(bytes.size()), foundation::CODE_PAGE_1252);
    s.convert(foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
    s.selectAll();
    return s;
}

// The page file beside the fixed one ("…Library2.ktg"), for when the fixed
// one is still held by the document of the page shown before.
bool alternatePath(const foundation::String& file, foundation::String& out)
{
    foundation::String work(file);
    work.selectAll();
    // The range start is where the extension begins, and so the byte length of the part to keep. A
    // path without an extension has no such place and is refused.
    work.selectExtension(true);
    if (work.isRangeEmpty())
        return false;
    out.clearCodes();
    // The bytes are copied with the kind and code page of the source, so the stem is not converted
    // on the way.
    out.assignRaw(file.data(), uint32_t(work.rangeStart()), file.kind(), file.codePage());
    foundation::AppFiles::appendAscii(out, "2.ktg");
    out.selectAll();
    return out.isOk();
}

// Writes a page with write into the file of path and opens it.
template <typename Write>
RefPtr<LibraryDocument> writtenPage(DocumentLibrary& library,
                                    bool (foundation::AppFiles::*path)(foundation::String&) const, Write write)
{
    // path is a member pointer that picks the page's file, so one routine serves the library,
    // bookmark, about, cart and interactions pages. The write callback runs before this returns,
    // which is why callers may let their lambdas capture locals by reference.
    foundation::AppFiles* files = library.appFiles();
    foundation::String file, alternate;
    if (!files || !(files->*path)(file))
        return nullptr;
    PageBookWriter writer(files);
    // open() returns true on failure. The alternate file is tried once; if that fails as well
    // there is no page.
    if (writer.open(file)) {
        if (!alternatePath(file, alternate) || writer.open(alternate))
            return nullptr;
        // From here file names what was really written, so the location built below opens the
        // alternate and not the file still held.
        file = alternate;
    }
    // A page with a missing text is still finished; only the open and the
    // finish make it unusable.
    write(writer);
    // The result of write is not looked at. A writer still open afterwards means the page was not
    // finished, and no document is made of it.
    if (writer.isOpen())
        return nullptr;
    Location page;
    page.kind = engine::LOCATION_FILE;
    page.id = engine::LOCATION_FILE_ID;
    page.text = engine::fileLocationText(file);
    return library.openFile(page);
}

// Opens a book that is already on disk: unlike writtenPage it writes nothing, so there is no
// alternate file to fall back on.
RefPtr<LibraryDocument> openFixedBook(DocumentLibrary& library,
                                      bool (foundation::AppFiles::*path)(foundation::String&) const)
{
    Location book;
    if (!library.appFiles() || !parseGeneratedPagePath(book, *library.appFiles(), path))
        return nullptr;
    return library.openFile(book);
}

} // namespace

bool parseGeneratedPagePath(Location& out, const foundation::AppFiles& appFiles,
                            bool (foundation::AppFiles::*path)(foundation::String&) const)
{
    // out is untouched when appFiles has no path to give. An empty location text also counts as
    // failure, but by then kind and id have been set.
    foundation::String file;
    if (!(appFiles.*path)(file))
        return false;
    out.kind = engine::LOCATION_FILE;
    out.id = engine::LOCATION_FILE_ID;
    out.text = engine::fileLocationText(file);
    return !out.text.isEmpty();
}

// Turns a location carrying a title into a file location, in place; callers pass a copy to keep
// the address that was asked for. True means only that a title was given. When the index does not
// know it, the text stays as it was and the openFile that follows decides the outcome.
bool resolveRedirect(DocumentLibrary& library, Location& location)
{
    ByteString title;
    if (!queryValue(location, engine::QUERY_TITLE, title))
        return false;
    const ByteString name = percentDecoded(title.view());
    ByteString path;
    location.kind = engine::LOCATION_FILE;
    location.id = engine::LOCATION_FILE_ID;
    // The index holds texts made by fileLocationText in diskSearchBooks, so a path found here can
    // serve as the location text directly.
    if (library.titleIndex().findPath(name, path))
        location.text = path;
    return true;
}

// Settles the category in one of two ways. A text such as "?cat=KTQ_news_" names it, and the name
// is remembered in the global store. Otherwise the remembered one is used, or "KTQ_book_" when
// there is none, and the location text is rewritten to name it. False means a text could not be
// built.
bool libraryCategory(DocumentLibrary& library, Location& location, ByteString& category)
{
    category.release();
    foundation::GlobalStore* store = library.globalStore();
    const std::string_view text = location.text.view();
    if (text.substr(0, CATEGORY_PREFIX.size()) == CATEGORY_PREFIX) {
        const std::string_view value = text.substr(CATEGORY_PREFIX.size());
        // A bare "?cat=" is accepted as an empty category, so a false result from appendBytes
        // counts only when there were bytes to add.
        if (!category.appendBytes(value.data(), uint32_t(value.size())) && !value.empty())
            return false;
        if (store) {
            const foundation::String units = utf16Of(value);
            // The store takes a count of UTF-16 units, hence half the byte length.
            store->setLibraryCategory(reinterpret_cast<const char16_t*>(units.data()), units.byteLength() / 2);
        }
        return true;
    }
    uint32_t count = 0;
    const char16_t* stored = store ? store->libraryCategory(&count) : nullptr;
    std::string value = stored && count ? ansiText(stored, count) : std::string("KTQ_book_");
    ByteString newText;
    // The new text is built aside and assigned only after all three appends succeed, so a failure
    // leaves the location as it was.
    if (!newText.appendBytes(CATEGORY_PREFIX.data(), uint32_t(CATEGORY_PREFIX.size())) ||
        !newText.appendBytes(value.data(), uint32_t(value.size())) ||
        !category.appendBytes(value.data(), uint32_t(value.size())))
        return false;
    location.text = newText;
    return true;
}

// Pages other than the library page count as standard. For the library page the answer is true
// only if its category can be settled and is a built-in one.
bool showsStandardList(DocumentLibrary& library, const Location& location)
{
    if (location.id != engine::PAGE_LIBRARY || location.kind != engine::LOCATION_INTERNAL)
        return true;
    // The copy takes the rewritten text, so the caller's location keeps its own. The global store
    // is still updated when the text names a category.
    Location copy = location;
    ByteString category;
    return libraryCategory(library, copy, category) && isBuiltInCategory(category.view());
}

// location is changed only for a library page without a title, where libraryCategory writes the
// category into it. Null means that there is no such page or that it could not be made.
RefPtr<LibraryDocument> openInternalPage(DocumentLibrary& library, Location& location)
{

    if (location.kind == engine::LOCATION_FILE)
        return library.openFile(location);
    if (location.kind == engine::LOCATION_REDIRECT) {
        // Resolved in a copy, so the document's address stays the redirect and is looked up afresh
        // when it is opened again.
        Location target = location;
        return resolveRedirect(library, target) ? library.openFile(target) : nullptr;
    }
    if (location.kind != engine::LOCATION_INTERNAL)
        return nullptr;
    switch (location.id) {
    case engine::PAGE_LIBRARY: {
        ByteString title;
        // A library address with a title stands for that one book, not for the list, and is
        // handled like a redirect.
        if (queryValue(location, engine::QUERY_TITLE, title)) {
            Location target = location;
            return resolveRedirect(library, target) ? library.openFile(target) : nullptr;
        }
        ByteString category;
        if (!libraryCategory(library, location, category))
            return nullptr;
        // Cleared only once the category is settled, so a failure above leaves the index alone,
        // and before the page is written.
        library.storedTitleIndex().clear();
        return writtenPage(library, &foundation::AppFiles::libraryPagePath,
                           [&](PageBookWriter& w) { return writeLibraryPage(w, library, category); });
    }
    case engine::PAGE_BOOKMARKS: {
        // The bookmark page belongs to the last book opened, as the global store remembers it;
        // without one there is no page.
        foundation::GlobalStore* store = library.globalStore();
        uint32_t n = 0;
        const uint8_t* last = store ? store->lastBook(&n) : nullptr;
        if (!last || n == 0)
            return nullptr;
        ByteString lastText;
        if (!lastText.appendBytes(last, n))
            return nullptr;
        // The store keeps the book as location text, while the page writer wants a file path.
        foundation::String bookPath;
        if (!engine::fileLocationPath(lastText, bookPath))
            return nullptr;
        ByteString kindText;
        const std::string_view text = location.text.view();
        // The same "?cat=" prefix is read here without libraryCategory, so choosing a kind of
        // bookmark does not change the remembered library category. Without the prefix kindText
        // stays empty.
        if (text.substr(0, CATEGORY_PREFIX.size()) == CATEGORY_PREFIX)
            kindText.appendBytes(text.data() + CATEGORY_PREFIX.size(), uint32_t(text.size() - CATEGORY_PREFIX.size()));
        return writtenPage(library, &foundation::AppFiles::bookmarkListPagePath,
                           [&](PageBookWriter& w) { return writeBookmarkListPage(w, bookPath, kindText); });
    }
    case engine::PAGE_ABOUT:
        return writtenPage(library, &foundation::AppFiles::aboutPagePath,
                           [](PageBookWriter& w) { return writeAboutPage(w); });
    case engine::PAGE_HELP:
        return openFixedBook(library, &foundation::AppFiles::helpBookPath);
    case engine::PAGE_LETTRINES:
        return openFixedBook(library, &foundation::AppFiles::dropCapsFontPath);
    case engine::PAGE_CART:
        return openCartPage(library, location);
    default:
        return nullptr;
    }
}

RefPtr<LibraryDocument> openCartPage(DocumentLibrary& library, const Location& location)
{
    ByteString name, title, action;
    queryValue(location, engine::QUERY_NAME, name);
    queryValue(location, engine::QUERY_TITLE, title);
    // Only the presence of an action counts; its value is not used. It chooses between the cart
    // page and the interactions page.
    const bool hasAction = queryValue(location, engine::QUERY_ACTION, action);
    if (!hasAction) {
        engine::InteractionLog* log = library.interactionLog();
        engine::CartList* cart = log ? log->cartList(name) : nullptr;
        // Static, so that items can refer to an empty list when the log or the cart is missing,
        // and to the cart's own entries otherwise, without a copy.
        static const std::vector<ByteString> none;
        const std::vector<ByteString>& items = cart ? cart->entries : none;
        return writtenPage(library, &foundation::AppFiles::cartPagePath,
                           [&](PageBookWriter& w) { return writeCartPage(w, name, title, items); });
    }
    // With an action only the list named "interactions", in exactly this case, has a page.
    if (name.view() != "interactions")
        return nullptr;
    engine::InteractionLog* log = library.interactionLog();
    engine::CartList* cart = log ? log->cartList(name) : nullptr;
    // A copy, unlike items above, so the page is written from a list that later changes to the log
    // cannot touch. A missing log or cart gives an empty list.
    std::vector<ByteString> words = cart ? cart->entries : std::vector<ByteString>();
    return writtenPage(library, &foundation::AppFiles::interactionsPagePath,
                       [&](PageBookWriter& w) { return writeInteractionsPage(w, library, title, words); });
}

// Hands the library its page builder and its book search. Neither callback captures anything: each
// works on the library passed to it at the call, so it keeps no reference of its own.
void installInternalPages(DocumentLibrary& library)
{
    library.setPageBuilder([](DocumentLibrary& lib, Location& location) { return openInternalPage(lib, location); });
    library.setBookSearch([](DocumentLibrary& lib, engine::TitleIndex& index) {
        FoundBooks none;
        // The type range lists nothing: the walk only fills the index.
        diskSearchBooks(lib.appFiles(), none, 1024, 1024, nullptr, &index);
    });
}

} // namespace reader
