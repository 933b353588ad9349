// The "oeb:" pages the reader makes itself. Most are small books written on
// the spot with the page book writer into fixed files of the
// application-data folder and opened like any book; help and the drop
// capitals are fixed books of the install folder; the redirect page opens a
// book found by its database name. Every value put into a page comes from
// books, stores or the cart and is escaped for the mark-up (and for the
// script string it stands in).
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/core/RefCounted.h"
#include "foundation/text/String.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/library/Location.h"

#include <cstdint>

namespace foundation {
class AppFiles;
}

namespace engine {
class DocumentLibrary;
}

namespace reader {

class PageBookWriter;

// Installs the page builder and the disk search on the library.
void installInternalPages(engine::DocumentLibrary& library);

// The document behind a location the library has not open; null when
// nothing opens (no message).
foundation::RefPtr<engine::LibraryDocument> openInternalPage(engine::DocumentLibrary& library,
                                                             engine::Location& location);

// True when the query holds "title": the location then names the file of
// the book with that database name (or keeps its query when none has it).
bool resolveRedirect(engine::DocumentLibrary& library, engine::Location& location);

// The library page's category: the query's "?cat=" text, which is stored as
// the library category, or the stored one ("KTQ_book_" on the first run),
// which then becomes the location's text. False when a text fails.
bool libraryCategory(engine::DocumentLibrary& library, engine::Location& location, foundation::ByteString& category);

// Whether the location shows one of the standard lists: every page but the
// library, and the library on a built-in category.
bool showsStandardList(engine::DocumentLibrary& library, const engine::Location& location);

// The file location of a path of the application files.
bool parseGeneratedPagePath(engine::Location& out, const foundation::AppFiles& appFiles,
                            bool (foundation::AppFiles::*path)(foundation::String&) const);

foundation::RefPtr<engine::LibraryDocument> openCartPage(engine::DocumentLibrary& library,
                                                         const engine::Location& location);

// The page writers: each writes and finishes one page; true on failure (a
// missing text still lets the rest of the page be written).
bool writeLibraryPage(PageBookWriter& writer, engine::DocumentLibrary& library, const foundation::ByteString& category);
bool writeBookmarkListPage(PageBookWriter& writer, const foundation::String& bookPath,
                           const foundation::ByteString& kindText);
bool writeAboutPage(PageBookWriter& writer);
bool writeCartPage(PageBookWriter& writer, const foundation::ByteString& cartName, const foundation::ByteString& title,
                   const std::vector<foundation::ByteString>& items);
bool writeInteractionsPage(PageBookWriter& writer, engine::DocumentLibrary& library,
                           const foundation::ByteString& title, const std::vector<foundation::ByteString>& words);

// One entry of the library page.
struct LibraryEntry {
    int32_t kind = 0;
    foundation::ByteString title; // code page 1252
    foundation::ByteString path;  // a location text, or a category number
};

// The entries of a library page kind, sorted by title (stable, A-Z without
// case); true on a memory failure.
bool collectLibraryEntries(engine::DocumentLibrary& library, int32_t pageKind, const foundation::String* category,
                           std::vector<LibraryEntry>& out);

// Page kinds of the library page.
enum : int32_t {
    LIBRARY_BOOKS = 2,
    LIBRARY_NEWS = 257,
    LIBRARY_DOCUMENTS = 512,
    LIBRARY_CATEGORIES = 771,
    LIBRARY_USER_CATEGORY = 772,
};

} // namespace reader
