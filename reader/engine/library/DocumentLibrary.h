// The session's one source of documents, keyed by Location: opens books and
// plain files by their extension, hands each open document out once with a
// count, serves the common images store's pictures for "oeb:ktq_iconlib",
// reports failed book opens through the LibraryCallback and keeps the index
// of book titles. Internal pages and the disk search that fills the title
// index plug in through two hooks.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/core/RefCounted.h"
#include "foundation/text/String.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/library/Location.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace foundation {
class AppFiles;
class GlobalStore;
} // namespace foundation

namespace engine {

class InteractionLog;
class LibraryCallback;

constexpr uint16_t NO_LANGUAGE_PAIR = 0xFFFF;

// Palm database names of the books found on disk, with their paths and the
// language pairs of their dictionary indexes.
class TitleIndex {
public:
    void add(const foundation::ByteString& path, const foundation::ByteString& title, uint16_t languagePair);
    // The first entry with exactly this title.
    bool findPath(const foundation::ByteString& title, foundation::ByteString& path) const;
    // The i-th entry (from 0) that has a dictionary index; empty when none.
    void pathWithLanguage(uint32_t i, foundation::ByteString& path) const;
    void clear();
    uint32_t count() const { return uint32_t(paths_.size()); }
    // Entry i (from 0) of count().
    const foundation::ByteString& path(uint32_t i) const { return paths_[i]; }
    uint16_t languagePair(uint32_t i) const { return languagePairs_[i]; }
    const foundation::ByteString& title(uint32_t i) const { return titles_[i]; }

    bool built = false;

private:
    std::vector<foundation::ByteString> paths_;
    std::vector<foundation::ByteString> titles_;
    std::vector<uint16_t> languagePairs_;
};

// Messages (resource strings) of failed book opens.
enum : int32_t {
    OPEN_ERROR_DATABASE = 9, // the database does not open, or no memory for the book
    OPEN_ERROR_MEMORY = 10,
};
int32_t openErrorMessage(int32_t code); // 0 when the code shows nothing

class DocumentLibrary {
public:
    // Builds the document of a location: internal pages, and files through
    // openFile. The location's kind may change (generated pages become
    // internal). Null when nothing opens.
    using PageBuilder = std::function<foundation::RefPtr<LibraryDocument>(DocumentLibrary&, Location&)>;
    // Fills the title index with the books found on disk.
    using BookSearch = std::function<void(DocumentLibrary&, TitleIndex&)>;

    DocumentLibrary();
    // Deletes the generated pages; documents still held elsewhere are let go
    // of the list.
    ~DocumentLibrary();
    DocumentLibrary(const DocumentLibrary&) = delete;
    DocumentLibrary& operator=(const DocumentLibrary&) = delete;

    void attach(LibraryCallback* callback, foundation::AppFiles* appFiles, foundation::GlobalStore* globalStore,
                InteractionLog* interactionLog);
    // The previous value.
    bool setReportErrors(bool on);
    void setPageBuilder(PageBuilder builder) { pageBuilder_ = std::move(builder); }
    void setBookSearch(BookSearch search) { bookSearch_ = std::move(search); }

    foundation::RefPtr<LibraryDocument> find(const Location& location, const Location* base);
    // A new document for a file location, by its extension.
    foundation::RefPtr<LibraryDocument> openFile(Location& location);
    foundation::RefPtr<DocumentStream> openRecordStream(const Location& location, int32_t n, const Location* base);
    foundation::RefPtr<DocumentStream> openDocumentStream(const Location& location, const Location* base);
    // PICT entry n of the common images store.
    foundation::RefPtr<DocumentStream> openPicture(int32_t n);
    TitleIndex& titleIndex();
    // The index as it stands, without a search to build it.
    TitleIndex& storedTitleIndex() { return titleIndex_; }

    uint32_t openDocumentCount() const { return uint32_t(openDocuments_.size()); }
    uint32_t randomValue() const { return randomValue_; }
    LibraryCallback* callback() const { return callback_; }
    foundation::AppFiles* appFiles() const { return appFiles_; }
    foundation::GlobalStore* globalStore() const { return globalStore_; }
    InteractionLog* interactionLog() const { return interactionLog_; }

private:
    friend class LibraryDocument;
    void forget(LibraryDocument* document);
    foundation::RefPtr<LibraryDocument> openBookDocument(Location& location, int32_t codePage, int32_t outputCodePage,
                                                         int32_t& error);
    foundation::RefPtr<LibraryDocument> openPlainDocument(const Location& location, int32_t plainKind,
                                                          int32_t codePage, int32_t outputCodePage);

    bool reportErrors_ = true;
    LibraryCallback* callback_ = nullptr;
    foundation::AppFiles* appFiles_ = nullptr;
    foundation::GlobalStore* globalStore_ = nullptr;
    InteractionLog* interactionLog_ = nullptr;
    std::vector<LibraryDocument*> openDocuments_; // no references held
    TitleIndex titleIndex_;
    uint32_t randomValue_ = 0;
    PageBuilder pageBuilder_;
    BookSearch bookSearch_;
};

// Title and type of a book file for listings: books by their header, ".htm"
// and ".html" as 518 and ".txt" as 517 with the file name as title. False for
// other files and for a database that cannot be read.
bool bookListingInfo(const foundation::String& path, foundation::String& title, int32_t& type);

} // namespace engine
