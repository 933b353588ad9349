// The documents of the library: a book (BookDocument) or a plain file (an
// HTML page, a text file or a picture, PlainDocument). A document is
// reference counted, lists the streams open on it, and leaves the library's
// list when the last holder lets it go.
//
// Dictionary indexes opened through a book document read the book's
// records: keep the document (and so its Book) alive as long as an index is.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/files/File.h"
#include "foundation/core/RefCounted.h"
#include "reader/engine/library/Location.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class Book;
class DictionaryIndex;
class DocumentLibrary;
class DocumentSource;
class DocumentStream;
class LayoutEngine;
class PlainFileSource;
class TextSearchEngine;
class TokenSource;

class LibraryDocument : public foundation::RefCounted {
public:
    LibraryDocument() = default;
    ~LibraryDocument() override;
    LibraryDocument(const LibraryDocument&) = delete;
    LibraryDocument& operator=(const LibraryDocument&) = delete;

    virtual foundation::RefPtr<DocumentStream> openDefaultStream(DocumentLibrary* library, const Location& location,
                                                                 const Location* base) = 0;
    // With a library, a location that resolves elsewhere than this
    // document is handed to the library.
    virtual foundation::RefPtr<DocumentStream> openRecordStream(DocumentLibrary* library, const Location& location,
                                                                int32_t n, const Location* base) = 0;
    virtual DocumentSource* source() = 0;
    virtual Book* book() { return nullptr; }
    // A token source over section `section` of the document, attached to a
    // layout engine made for it; false, with nothing made, on failure.
    virtual bool createLayout(std::unique_ptr<TokenSource>& source, std::unique_ptr<LayoutEngine>& layout,
                              uint32_t section) = 0;
    // Takes back what createLayout made.
    virtual void releaseLayout(std::unique_ptr<TokenSource> source, std::unique_ptr<LayoutEngine> layout) = 0;
    // The engine that searches this document's text, attached to its source.
    virtual std::unique_ptr<TextSearchEngine> createSearchEngine() = 0;

    // A book's dictionary indexes; none for plain documents.
    bool hasIndex(int32_t kind);
    std::unique_ptr<DictionaryIndex> openIndex(int32_t kind, int32_t& masterRecord);
    std::unique_ptr<DictionaryIndex> openIndexAt(int32_t masterRecord);
    // Entry n of the kind-3 index: its key and tag-7 text.
    bool indexEntryTexts(int32_t n, foundation::ByteString& key, foundation::ByteString& data);
    // The tag-6 text of the entry with the key (or, without one, entry n).
    bool indexEntryData(const uint8_t* key, uint32_t keyLength, int32_t n, foundation::ByteString& data);

    Location location;
    DocumentLibrary* library = nullptr; // the library that lists it
    std::vector<DocumentStream*> streams; // open on it; no references held

protected:
    // The document's own location merged with the one asked for, when that
    // is another document: the stream it gives through the library.
    bool resolvesElsewhere(DocumentLibrary* library, const Location& asked, int32_t n, const Location* base,
                           foundation::RefPtr<DocumentStream>& out);
    DocumentStream* findStream(int32_t n) const;
};

class BookDocument final : public LibraryDocument {
public:
    explicit BookDocument(std::unique_ptr<Book> book);
    ~BookDocument() override;

    foundation::RefPtr<DocumentStream> openDefaultStream(DocumentLibrary*, const Location&, const Location*) override
    {
        return nullptr;
    }
    foundation::RefPtr<DocumentStream> openRecordStream(DocumentLibrary* library, const Location& location, int32_t n,
                                                        const Location* base) override;
    DocumentSource* source() override;
    Book* book() override { return book_.get(); }
    // A book engine bound to the book over a plain-text or mark-up source.
    bool createLayout(std::unique_ptr<TokenSource>& source, std::unique_ptr<LayoutEngine>& layout,
                      uint32_t section) override;
    void releaseLayout(std::unique_ptr<TokenSource> source, std::unique_ptr<LayoutEngine> layout) override;
    // Mark-up books get the mark-up engine, all others the plain one.
    std::unique_ptr<TextSearchEngine> createSearchEngine() override;

private:
    std::unique_ptr<Book> book_;
};

enum PlainKind : int32_t { PLAIN_HTML = 1, PLAIN_TEXT = 2, PLAIN_PICTURE = 3 };

// Pictures are read whole into memory; larger files are refused.
constexpr uint32_t MAX_PICTURE_FILE_SIZE = 64u << 20;

class PlainDocument final : public LibraryDocument {
public:
    PlainDocument(std::unique_ptr<foundation::File> file, std::unique_ptr<PlainFileSource> source, int32_t kind);
    ~PlainDocument() override;

    foundation::RefPtr<DocumentStream> openDefaultStream(DocumentLibrary* library, const Location& location,
                                                         const Location* base) override;
    foundation::RefPtr<DocumentStream> openRecordStream(DocumentLibrary* library, const Location& location, int32_t n,
                                                        const Location* base) override;
    DocumentSource* source() override;
    // A plain engine over a mark-up source (HTML and picture files) or a
    // plain-text one.
    bool createLayout(std::unique_ptr<TokenSource>& source, std::unique_ptr<LayoutEngine>& layout,
                      uint32_t section) override;
    void releaseLayout(std::unique_ptr<TokenSource> source, std::unique_ptr<LayoutEngine> layout) override;
    // HTML and picture files get the mark-up engine, text files the plain one.
    std::unique_ptr<TextSearchEngine> createSearchEngine() override;
    int32_t plainKind() const { return plainKind_; }

private:
    std::unique_ptr<foundation::File> file_;
    std::unique_ptr<PlainFileSource> source_;
    int32_t plainKind_;
};

} // namespace engine
