// Book and plain-file documents: picture streams of a book's records, the
// whole file of a picture document in memory, and the dictionary-index
// look-ups of books.
#include "reader/engine/library/LibraryDocument.h"

#include "foundation/palm/PalmDatabase.h"
#include "reader/engine/Book.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/decode/PlainFileSource.h"
#include "reader/engine/markup/PlainTextTokenSource.h"
#include "reader/engine/index/BookIndex.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/search/MarkupSearchEngine.h"
#include "reader/engine/search/PlainTextSearchEngine.h"

#include <new>

namespace engine {

using foundation::RefPtr;

LibraryDocument::~LibraryDocument()
{
    // The library's list holds bare pointers, so a document has to leave it here; otherwise the
    // list would keep a pointer to freed memory.
    if (library)
        library->forget(this);
}

bool LibraryDocument::hasIndex(int32_t kind) { return book() && book()->hasIndex(kind); }

std::unique_ptr<DictionaryIndex> LibraryDocument::openIndex(int32_t kind, int32_t& masterRecord)
{
    return book() ? book()->openIndex(kind, masterRecord) : nullptr;
}

std::unique_ptr<DictionaryIndex> LibraryDocument::openIndexAt(int32_t masterRecord)
{
    return book() ? book()->openIndexAt(masterRecord) : nullptr;
}

bool LibraryDocument::indexEntryTexts(int32_t n, foundation::ByteString& key, foundation::ByteString& data)
{
    if (!book()) {
        // Both texts are emptied so that the caller cannot take an earlier entry's text for this
        // one.
        key.release();
        data.release();
        return false;
    }
    // The engine:: is needed: inside the class the plain name would find this method, which hides
    // the free function.
    return engine::indexEntryTexts(*book(), n, key, data);
}

bool LibraryDocument::indexEntryData(const uint8_t* key, uint32_t keyLength, int32_t n, foundation::ByteString& data)
{
    if (!book()) {
        data.release();
        return false;
    }
    return engine::indexEntryData(*book(), key, keyLength, n, data);
}

bool LibraryDocument::resolvesElsewhere(DocumentLibrary* target, const Location& asked, int32_t n,
                                        const Location* base, RefPtr<DocumentStream>& out)
{
    if (!target)
        return false;
    // True means the request belongs to another document, even when out is null because nothing
    // opened there; the caller then returns that null instead of a picture of its own. False, for
    // a null target, a failed merge or a merge that ends at this same location, lets the caller
    // serve the request itself.
    Location merged = location;
    if (!merged.merge(asked) || merged.compare(location) == 0)
        return false;
    out = target->openRecordStream(merged, n, base);
    return true;
}

DocumentStream* LibraryDocument::findStream(int32_t n) const
{
    for (DocumentStream* s : streams)
        if (s->compareKey(n) == 0)
            return s;
    return nullptr;
}

BookDocument::BookDocument(std::unique_ptr<Book> book) : book_(std::move(book)) {}
// Defined here, where Book is complete, since deleting through the unique_ptr needs the full type.
BookDocument::~BookDocument() = default;

DocumentSource* BookDocument::source() { return book_.get(); }

RefPtr<DocumentStream> BookDocument::openRecordStream(DocumentLibrary* target, const Location& asked, int32_t n,
                                                      const Location* base)
{
    RefPtr<DocumentStream> elsewhere;
    if (resolvesElsewhere(target, asked, n, base, elsewhere))
        return elsewhere;
    // A picture still open is shared instead of locking its record again; setOwner put it in the
    // list searched here.
    if (DocumentStream* open = findStream(n))
        return open;
    // pictureRecord turns the picture number into a database record number in place, so it works
    // on a copy; n stays the stream's key for findStream.
    int32_t record = n;
    foundation::PalmDatabase* database = book_->database();
    if (!database || !book_->pictureRecord(record))
        return nullptr;
    foundation::PDBRecord* handle = database->lockRecord(uint16_t(record));
    if (!handle)
        return nullptr;
    // From here the stream owns the locked record and its destructor releases it. If the stream
    // cannot be made, the release has to be done by hand.
    RefPtr<DocumentStream> stream(new (std::nothrow) RecordStream(database, handle, uint16_t(record), n));
    if (!stream) {
        database->releaseRecord(handle, false);
        return nullptr;
    }
    // No release by hand here: dropping the stream runs its destructor, which already gives the
    // record back.
    if (!stream->setOwner(this))
        return nullptr;
    return stream;
}

PlainDocument::PlainDocument(std::unique_ptr<foundation::File> file, std::unique_ptr<PlainFileSource> source,
                             int32_t kind)
    : file_(std::move(file)), source_(std::move(source)), plainKind_(kind)
{
}

PlainDocument::~PlainDocument()
{
    // The source is closed while file_ still exists, since members are destroyed after this body
    // has run.
    if (source_)
        source_->close();
}

DocumentSource* PlainDocument::source() { return source_.get(); }

RefPtr<DocumentStream> PlainDocument::openDefaultStream(DocumentLibrary* target, const Location& asked,
                                                        const Location* base)
{
    // Asking for the document's own location passes a null target, which makes resolvesElsewhere
    // answer false at once. The -1 selects nothing here, as a picture document serves its whole
    // file whatever n is.
    return openRecordStream(asked.compare(location) != 0 ? target : nullptr, asked, -1, base);
}

RefPtr<DocumentStream> PlainDocument::openRecordStream(DocumentLibrary* target, const Location& asked, int32_t n,
                                                       const Location* base)
{
    RefPtr<DocumentStream> elsewhere;
    if (resolvesElsewhere(target, asked, n, base, elsewhere))
        return elsewhere;
    if (plainKind_ != PLAIN_PICTURE || !file_)
        return nullptr;
    // One stream stands for the whole file, so an open one is shared whatever n says and the file
    // is not read again while it is held.
    if (!streams.empty())
        return streams.front();
    // The size is checked as 64 bits before it is narrowed to 32 below. The seek is needed because
    // earlier reads may have moved the file position.
    const int64_t size = file_->handle().size();
    if (size < 0 || size > int64_t(MAX_PICTURE_FILE_SIZE) || file_->seek(0, foundation::FILE_BEGIN) != 0)
        return nullptr;
    std::unique_ptr<uint8_t[]> bytes;
    // An empty file gives a stream with null bytes and size 0, not a failure; a short read does
    // fail.
    if (size) {
        bytes.reset(new (std::nothrow) uint8_t[size_t(size)]);
        if (!bytes || file_->read(bytes.get(), uint32_t(size)) != uint32_t(size))
            return nullptr;
    }
    RefPtr<DocumentStream> stream(new (std::nothrow) MemoryStream(std::move(bytes), uint32_t(size)));
    if (!stream || !stream->setOwner(this))
        return nullptr;
    return stream;
}

namespace {

// Tables inside tables, as web pages nest them; past this depth a page's
// composition would cost too much (see MarkupParser::setNestedTableLimit).
constexpr uint32_t NESTED_TABLE_LIMIT = 6;

std::unique_ptr<TokenSource> newTokenSource(bool markup)
{
    if (markup)
        return std::unique_ptr<TokenSource>(new (std::nothrow) MarkupParser);
    return std::unique_ptr<TokenSource>(new (std::nothrow) PlainTextTokenSource);
}

// Binds the source to the document and hands both out; on failure neither.
bool attachLayout(std::unique_ptr<TokenSource> made, std::unique_ptr<LayoutEngine> engine, DocumentSource* document,
                  uint32_t section, std::unique_ptr<TokenSource>& source, std::unique_ptr<LayoutEngine>& layout)
{
    // Checked before anything is bound, so on failure the outputs stay untouched and the parts are
    // freed on return.
    if (!made || !engine || !document)
        return false;
    made->attach(document, section);
    engine->attachTokenSource(made.get());
    source = std::move(made);
    layout = std::move(engine);
    return true;
}

void detachLayout(std::unique_ptr<TokenSource> source, std::unique_ptr<LayoutEngine> layout)
{
    // The order matters: the engine was given a bare pointer to the source, so it lets go of the
    // document and is destroyed first. Then the source is detached from the document, and it is
    // freed on return.
    if (layout)
        layout->detachDocument();
    layout.reset();
    if (source)
        source->attach(nullptr, 0);
}

} // namespace

bool BookDocument::createLayout(std::unique_ptr<TokenSource>& source, std::unique_ptr<LayoutEngine>& layout,
                                uint32_t section)
{
    if (!book_)
        return false;
    const bool markup = book_->contentKind() == CONTENT_MARKUP;
    std::unique_ptr<TokenSource> made = newTokenSource(markup);
    if (made && markup) {
        // The cast holds because newTokenSource(true) makes a MarkupParser or null, and null is
        // excluded above.
        auto* parser = static_cast<MarkupParser*>(made.get());
        parser->setTablesRequireInline(book_->headerVersion() < 2);
        // A table inside a cell is laid out inside it; dropping its start
        // tag would end the outer table at the inner one's end.
        parser->setForbidNestedTables(false);
        parser->setNestedTableLimit(NESTED_TABLE_LIMIT);
    }
    std::unique_ptr<BookLayoutEngine> engine(new (std::nothrow) BookLayoutEngine);
    // A failed allocation needs no exit here; attachLayout sees the null and returns false.
    if (engine) {
        engine->setBook(book_.get());
        // Plain text and the reader's generated pages name no usage-log
        // hosts after BODY.
        const int32_t type = book_->headerType();
        // Among markup books the types 0x300 to 0x3FF switch the scan off; 0x2FF and 0x400 leave
        // it as it was.
        if (!markup || (type >= 0x300 && type <= 0x3FF))
            engine->setScanPastBody(false);
    }
    return attachLayout(std::move(made), std::move(engine), book_.get(), section, source, layout);
}

void BookDocument::releaseLayout(std::unique_ptr<TokenSource> source, std::unique_ptr<LayoutEngine> layout)
{
    detachLayout(std::move(source), std::move(layout));
}

bool PlainDocument::createLayout(std::unique_ptr<TokenSource>& source, std::unique_ptr<LayoutEngine>& layout,
                                 uint32_t section)
{
    std::unique_ptr<LayoutEngine> engine(new (std::nothrow) LayoutEngine);
    // Everything but plain text goes through the markup parser, pictures included.
    const bool markup = plainKind_ != PLAIN_TEXT;
    std::unique_ptr<TokenSource> made = newTokenSource(markup);
    // A web page's tables are laid out as tables: without their structure
    // the words of neighbouring cells would run together.
    if (made && markup) {
        auto* parser = static_cast<MarkupParser*>(made.get());
        parser->setTablesRequireInline(false);
        parser->setForbidNestedTables(false);
        parser->setNestedTableLimit(NESTED_TABLE_LIMIT);
    }
    return attachLayout(std::move(made), std::move(engine), source_.get(), section, source, layout);
}

void PlainDocument::releaseLayout(std::unique_ptr<TokenSource> source, std::unique_ptr<LayoutEngine> layout)
{
    detachLayout(std::move(source), std::move(layout));
}

namespace {

std::unique_ptr<TextSearchEngine> searchEngineFor(DocumentSource* source, bool markup)
{
    // A null result means no source or no memory, so callers must test it.
    if (!source)
        return nullptr;
    std::unique_ptr<TextSearchEngine> engine;
    if (markup)
        engine.reset(new (std::nothrow) MarkupSearchEngine);
    else
        engine.reset(new (std::nothrow) PlainTextSearchEngine);
    if (engine)
        engine->attach(source);
    return engine;
}

} // namespace

std::unique_ptr<TextSearchEngine> BookDocument::createSearchEngine()
{
    // The second argument tests book_ itself, because it is evaluated before searchEngineFor can
    // turn a null source away.
    return searchEngineFor(book_.get(), book_ && book_->contentKind() == CONTENT_MARKUP);
}

std::unique_ptr<TextSearchEngine> PlainDocument::createSearchEngine()
{
    // Pictures are searched as markup because createLayout reads them with a MarkupParser too.
    return searchEngineFor(source_.get(), plainKind_ == PLAIN_HTML || plainKind_ == PLAIN_PICTURE);
}

} // namespace engine
