// Opening documents by location: one document per location while it is
// held, books by ".pdb", ".prc" and ".ktg", plain files by ".htm", ".html",
// ".txt", ".gif" and ".bmp". Only plain files open: a pipe, a device or a
// folder named by a link would hang or flood a reader, so they give no
// document (a book then shows its one message).
#include "reader/engine/library/DocumentLibrary.h"

#include "foundation/text/CodePage.h"
#include "foundation/files/File.h"
#include "foundation/files/FilePath.h"
#include "foundation/files/FileSystem.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/system/Random.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "reader/engine/Book.h"
#include "reader/engine/LibraryCallback.h"
#include "reader/engine/decode/PlainFileSource.h"
#include "platform/system/FileFind.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace engine {

using foundation::ByteString;
using foundation::RefPtr;

namespace {

// Read, open existing, share read.
constexpr uint32_t READ_FLAGS = 41;
// bookListingInfo reports these two for plain files, which are never opened for it; a book's type
// is read from its database instead.
constexpr int32_t LISTING_TYPE_HTML = 518;
constexpr int32_t LISTING_TYPE_TEXT = 517;
// Header types of the pages the reader generates as books.
constexpr int32_t GENERATED_TYPE_FIRST = 0x300;
// Both ends belong to the range: openBookDocument tests with >= and <=, so 0x300 and 0x3FE count
// as generated pages and 0x3FF does not.
constexpr int32_t GENERATED_TYPE_LAST = 0x3FE;

// The extension of the path's file name in lower case ASCII; empty when none.
std::string extensionOf(std::string_view path)
{
    // A dot counts only after the last separator of either kind. In "a.b/readme" the dot is at 1
    // and the slash at 3, so there is no extension; "books.old\Novel.PDB" gives "pdb". A name
    // ending in a dot also gives an empty string.
    size_t dot = path.find_last_of('.');
    size_t separator = path.find_last_of("/\\");
    if (dot == std::string_view::npos || (separator != std::string_view::npos && separator > dot))
        return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return ext;
}

// Compares exactly, so ext must come from extensionOf, which has lowered it.
bool isBookExtension(const std::string& ext) { return ext == "pdb" || ext == "prc" || ext == "ktg"; }

int32_t plainKindOf(const std::string& ext)
{
    if (ext == "htm" || ext == "html")
        return PLAIN_HTML;
    if (ext == "txt")
        return PLAIN_TEXT;
    if (ext == "gif" || ext == "bmp")
        return PLAIN_PICTURE;
    // openFile uses the result as its condition, so 0 has to stay distinct from the PLAIN_ kinds.
    return 0;
}

} // namespace

// Messages for files that are not books.
constexpr int32_t TEXT_FILE_NOT_OPENED = 39;
constexpr int32_t TEXT_FILE_NOT_FOUND = 46;
constexpr int32_t TEXT_PICTURE_NOT_SHOWN = 156;

// True whenever the attributes cannot be read, whatever the cause. It only chooses the wording of
// a message for a file that has already failed to open.
bool isMissingFile(const foundation::String& path)
{
    return platform::getFileAttributes(foundation::toPathArg(path)) == platform::INVALID_FILE_ATTRIBUTES;
}

// Pictures of other formats than the reader draws: named as such rather
// than passed over without a word.
bool isUnsupportedPicture(const std::string& ext)
{
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "tif" || ext == "tiff" || ext == "webp";
}

// Turns an open error into the number of the message shown to the user. A code not listed gives 0,
// which the report step in openFile takes as nothing to say.
int32_t openErrorMessage(int32_t code)
{
    switch (code) {
    case BOOK_ERROR_RECORD_SIZE: return 34;
    case BOOK_ERROR_MODE: return 35;
    case BOOK_ERROR_NOT_A_BOOK: return 38;
    case OPEN_ERROR_DATABASE: return 39;
    case OPEN_ERROR_MEMORY: return 40;
    case BOOK_ERROR_VERSION: return 42;
    default: return 0;
    }
}

// ---- title index ----

void TitleIndex::add(const ByteString& path, const ByteString& title, uint16_t languagePair)
{
    try {
        paths_.push_back(path);
        titles_.push_back(title);
        languagePairs_.push_back(languagePair);
    } catch (const std::bad_alloc&) {
        // Keep the three lists parallel.
        size_t n = std::min({paths_.size(), titles_.size(), languagePairs_.size()});
        // When titles_ fails to grow after paths_ did, the sizes are for instance 5, 4 and 4;
        // cutting all to 4 drops the half-added entry, so one index still means the same book in
        // each list.
        paths_.resize(n);
        titles_.resize(n);
        languagePairs_.resize(n);
    }
}

// Searches in the order of adding, so of two books with the same title the first one added wins.
// On a miss path is emptied rather than left with its old value.
bool TitleIndex::findPath(const ByteString& title, ByteString& path) const
{
    for (size_t i = 0; i < titles_.size(); ++i)
        if (titles_[i].compare(title.data(), title.length(), false) == 0) {
            path = paths_[i];
            return true;
        }
    path.release();
    return false;
}

void TitleIndex::pathWithLanguage(uint32_t i, ByteString& path) const
{
    path.release();
    // i counts down only at entries that have a language pair, because && skips the decrement for
    // the others. With pairs none, A, none, B and i = 1, entry 1 lowers i to 0 and entry 3 is
    // taken. An i past the last such entry leaves path empty.
    for (size_t k = 0; k < paths_.size(); ++k)
        if (languagePairs_[k] != NO_LANGUAGE_PAIR && i-- == 0) {
            path = paths_[k];
            return;
        }
}

void TitleIndex::clear()
{
    paths_.clear();
    titles_.clear();
    languagePairs_.clear();
    // Makes the next titleIndex() call search again.
    built = false;
}

// ---- library ----

DocumentLibrary::DocumentLibrary()
{
    foundation::Random random;
    randomValue_ = random.next32();
}

DocumentLibrary::~DocumentLibrary()
{
    if (appFiles_)
        appFiles_->deleteGeneratedPages();
    // Documents are reference counted and may outlive the library; without this they would keep a
    // pointer to a destroyed object.
    for (LibraryDocument* d : openDocuments_)
        d->library = nullptr;
}

// Null arguments are provided for: without a store openFile uses the ANSI code page, without
// appFiles openPicture gives nothing, and without a callback openFile shows no message.
void DocumentLibrary::attach(LibraryCallback* callback, foundation::AppFiles* appFiles,
                             foundation::GlobalStore* globalStore, InteractionLog* interactionLog)
{
    callback_ = callback;
    appFiles_ = appFiles;
    globalStore_ = globalStore;
    interactionLog_ = interactionLog;
}

// Returns the old setting so that a caller can switch messages off for a while and then restore
// it.
bool DocumentLibrary::setReportErrors(bool on)
{
    bool previous = reportErrors_;
    reportErrors_ = on;
    return previous;
}

// The list holds plain pointers that find dereferences, so a document has to be taken out before
// it is destroyed. One that is not listed changes nothing.
void DocumentLibrary::forget(LibraryDocument* document)
{
    openDocuments_.erase(std::remove(openDocuments_.begin(), openDocuments_.end(), document), openDocuments_.end());
}

// Gives the open document for the location, or opens and lists a new one. The list itself keeps no
// document alive: the returned reference does. Null means that nothing could be opened or memory
// ran out.
RefPtr<LibraryDocument> DocumentLibrary::find(const Location& location, const Location*)
{
    for (LibraryDocument* d : openDocuments_)
        if (d->location.compare(location) == 0)
            return d;
    // An unshared copy: the document keeps it long after the caller's text.
    Location asked;
    asked.kind = location.kind;
    asked.id = location.id;
    if (!location.text.isEmpty() && !asked.text.appendBytes(location.text.data(), location.text.length()))
        return nullptr;
    // A page builder, when set, decides for every kind of location; openFile is then not called
    // from here. Without one only LOCATION_FILE opens.
    RefPtr<LibraryDocument> document =
        pageBuilder_ ? pageBuilder_(*this, asked) : (asked.kind == LOCATION_FILE ? openFile(asked) : nullptr);
    if (!document)
        return nullptr;
    try {
        // Listed before library is set: if the list cannot grow, the new document is released
        // without ever having pointed back here.
        openDocuments_.push_back(document.get());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    document->library = this;
    // Stored after opening because openFile may have changed the kind in asked.
    document->location = asked;
    return document;
}

// Chooses the opener by extension alone. Books and plain files report their failure, known but
// undrawable picture formats get a message without being opened, and any other extension gives
// null silently.
RefPtr<LibraryDocument> DocumentLibrary::openFile(Location& location)
{
    int32_t codePage = globalStore_ ? globalStore_->codePage() : -1;
    // -1 stands for no code page set in the store.
    if (codePage == -1)
        codePage = foundation::ansiCodePage();
    const int32_t outputCodePage = foundation::ansiCodePage();
    const std::string ext = extensionOf(location.text.view());
    // A file that does not open is named with the reason, so that the user
    // is not left before an empty window.
    auto report = [&](int32_t message) {
        foundation::String path;
        // Message 0 stays silent, and the path is converted only once a message is really due. A
        // missing file overrides the reason passed in.
        if (message && reportErrors_ && callback_ && fileLocationPath(location.text, path))
            callback_->showOpenError(isMissingFile(path) ? TEXT_FILE_NOT_FOUND : message, path);
    };
    if (isBookExtension(ext)) {
        int32_t error = 0;
        RefPtr<LibraryDocument> document = openBookDocument(location, codePage, outputCodePage, error);
        if (!document)
            report(openErrorMessage(error));
        return document;
    }
    if (int32_t kind = plainKindOf(ext)) {
        RefPtr<LibraryDocument> document = openPlainDocument(location, kind, codePage, outputCodePage);
        if (!document)
            report(kind == PLAIN_PICTURE ? TEXT_PICTURE_NOT_SHOWN : TEXT_FILE_NOT_OPENED);
        return document;
    }
    if (isUnsupportedPicture(ext))
        report(TEXT_PICTURE_NOT_SHOWN);
    return nullptr;
}

// On failure error tells openFile which message to show. location is changed only on success, for
// generated pages.
RefPtr<LibraryDocument> DocumentLibrary::openBookDocument(Location& location, int32_t codePage,
                                                          int32_t outputCodePage, int32_t& error)
{
    foundation::String path;
    if (!fileLocationPath(location.text, path)) {
        error = OPEN_ERROR_MEMORY;
        return nullptr;
    }
    if (!foundation::isRegularFile(path)) {
        error = OPEN_ERROR_DATABASE;
        return nullptr;
    }
    foundation::PalmDatabase* database = foundation::openPalmDatabase(path, READ_FLAGS, 0, 0);
    // No Book is made without a database, so the one test below covers both failures; deleting a
    // null database there is harmless.
    std::unique_ptr<Book> book(database ? new (std::nothrow) Book : nullptr);
    if (!book) {
        delete database;
        error = OPEN_ERROR_DATABASE;
        return nullptr;
    }
    error = book->open(database, true, callback_, codePage, outputCodePage);
    if (error) {
        delete database; // a failed open leaves the database to its caller
        return nullptr;
    }
    // Read now, since the book is moved into the document on the next line.
    const int32_t type = book->headerType();
    RefPtr<LibraryDocument> document(new (std::nothrow) BookDocument(std::move(book)));
    if (!document) {
        // Out of memory here ends without a message, as 0 maps to none.
        error = 0;
        return nullptr;
    }
    if (type >= GENERATED_TYPE_FIRST && type <= GENERATED_TYPE_LAST)
        location.kind = LOCATION_INTERNAL;
    return document;
}

RefPtr<LibraryDocument> DocumentLibrary::openPlainDocument(const Location& location, int32_t plainKind,
                                                           int32_t codePage, int32_t outputCodePage)
{
    foundation::String path;
    if (!fileLocationPath(location.text, path) || !foundation::isRegularFile(path))
        return nullptr;
    auto file = std::unique_ptr<foundation::File>(new (std::nothrow) foundation::File);
    if (!file || !file->open(path, READ_FLAGS, foundation::FILE_ATTRIBUTES_NONE))
        return nullptr;
    // The limit is checked before a source is made, and applies to pictures only.
    if (plainKind == PLAIN_PICTURE && file->handle().size() > int64_t(MAX_PICTURE_FILE_SIZE))
        return nullptr;
    auto source = std::unique_ptr<PlainFileSource>(new (std::nothrow) PlainFileSource);
    if (!source)
        return nullptr;
    const int64_t length = plainKind == PLAIN_PICTURE ? 0 : -1;
    if (!source->open(file.get(), path, codePage, outputCodePage, false, 0, length))
        return nullptr;
    if (plainKind == PLAIN_HTML)
        source->setContentKind(CONTENT_MARKUP);
    else if (plainKind == PLAIN_TEXT)
        source->setContentKind(CONTENT_PLAIN_TEXT);
    // The source was opened on this file, so the document takes both and they live equally long. A
    // picture gets no content kind.
    return RefPtr<LibraryDocument>(new (std::nothrow) PlainDocument(std::move(file), std::move(source), plainKind));
}

RefPtr<DocumentStream> DocumentLibrary::openRecordStream(const Location& location, int32_t n, const Location* base)
{
    // Icon library pictures come from the application's own images, so no document is looked up or
    // opened.
    if (location.id == PAGE_ICONLIB)
        return openPicture(n);
    RefPtr<LibraryDocument> document = find(location, base);
    // The location is resolved already: the document is not to hand it on.
    return document ? document->openRecordStream(nullptr, location, n, base) : nullptr;
}

RefPtr<DocumentStream> DocumentLibrary::openDocumentStream(const Location& location, const Location* base)
{
    RefPtr<LibraryDocument> document = find(location, base);
    return document ? document->openDefaultStream(nullptr, location, base) : nullptr;
}

RefPtr<DocumentStream> DocumentLibrary::openPicture(int32_t n)
{
    // A negative n has to stop here: cast to unsigned, -1 would ask for entry 4294967295.
    if (!appFiles_ || n < 0)
        return nullptr;
    uint32_t size = 0;
    const uint8_t* bytes = appFiles_->images.entry(uint32_t(n), &size, foundation::pdbTag("PICT"));
    // A size below REZ_TYPE_SIZE would wrap around in the unsigned subtraction below.
    if (!bytes || size < foundation::REZ_TYPE_SIZE)
        return nullptr;
    return RefPtr<DocumentStream>(new (std::nothrow) ResourceEntryStream(bytes, size - foundation::REZ_TYPE_SIZE));
}

TitleIndex& DocumentLibrary::titleIndex()
{
    if (!titleIndex_.built) {
        titleIndex_.clear();
        if (bookSearch_)
            bookSearch_(*this, titleIndex_);
        // Set after clear(), which resets it, and even when no search is installed or nothing was
        // found, so an empty index is not searched for on each call.
        titleIndex_.built = true;
    }
    return titleIndex_;
}

// Gives title and type for a listing without creating a Book. False means that the file is not to
// be listed: unknown extension, unreadable database or failed title.
bool bookListingInfo(const foundation::String& path, foundation::String& title, int32_t& type)
{
    // A copy, because selectFileTitle below cuts it down while path is still needed whole.
    foundation::String name(path);
    ByteString bytes;
    if (!bytes.fromString(name))
        return false;
    const std::string ext = extensionOf(bytes.view());
    if (isBookExtension(ext)) {
        // No Book takes this database over, so it is closed on leaving the block; readBookTitle
        // returns nonzero on failure.
        std::unique_ptr<foundation::PalmDatabase> database(foundation::openPalmDatabase(path, READ_FLAGS, 0, 0));
        int32_t codePage = 0;
        if (!database || readBookTitle(*database, type, codePage, title))
            return false;
        return title.isOk();
    }
    if (ext == "htm" || ext == "html")
        type = LISTING_TYPE_HTML;
    else if (ext == "txt")
        type = LISTING_TYPE_TEXT;
    else
        return false;
    name.selectFileTitle(false, false);
    title.assignFrom(name);
    return title.isOk();
}

} // namespace engine
