// The document library: one document per location while held, books and
// plain files by extension, generated pages registered as internal, open
// errors shown once and only when asked, pictures of books, of picture files
// and of the common images store, files that are no plain files refused,
// the title index, listing information and the dictionary-index forwards of
// book documents.
#include "support/BookFixture.h"
#include "support/IndexBook.h"

#include "foundation/text/CodePage.h"
#include "foundation/core/Endian.h"
#include "foundation/text/String.h"
#include "foundation/stores/AppFiles.h"
#include "reader/engine/Book.h"
#include "reader/engine/LibraryCallback.h"
#include "reader/engine/decode/PlainFileSource.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/library/DocumentLibrary.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace engine;
using namespace engine::testing;
using foundation::ByteString;
using foundation::RefPtr;

namespace {

// Keeps the error numbers in the order they arrive, so a test can compare the whole list and catch
// a second message as well as a wrong one. Busy messages are dropped because nothing here checks
// them.
class RecordingCallback final : public LibraryCallback {
public:
    void showError(int32_t n) override { errors.push_back(n); }
    void showBusyMessage(int32_t) override {}
    void hideBusyMessage() override {}
    std::vector<int32_t> errors;
};

foundation::String ansi(const std::string& text)
{
    foundation::String s;
    s.assign(text.data(), uint32_t(text.size()), foundation::ansiCodePage());
    return s;
}

// Uses EXPECT and not ASSERT because ASSERT can only leave a function that returns void. A path
// that fails to parse is reported, but the caller still receives the location.
Location fileLocation(const std::string& path)
{
    Location l;
    EXPECT_TRUE(l.parseText(ByteString(path.data(), uint32_t(path.size()))));
    return l;
}

// Builds the string from a list of chars, not from a C string, so zero bytes stay in it: 4 becomes
// 00 00 00 04. The images store has its numbers in this order, high byte first.
std::string be32s(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string be16s(uint32_t v) { return {char(v >> 8), char(v)}; }
Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// An images store: header record "ZREZ" (entry count at +0, block count at
// +16), entry table "DATA" (record, offset, size, 0), one data block.
Bytes imagesStore()
{
    // Entry 1 has a tag other than PICT on purpose: asking for it must fail although the entry
    // exists. The text after each four-letter tag is what a stream should deliver.
    const std::vector<std::string> entries = {"PICTzero", "STRIxxxxxxxxxxxxxxxx", "PICTtwo", "PICTthree!"};
    std::string block, rows;
    for (const std::string& e : entries) {
        // The offset is read before the entry is appended, so it points at the entry's own start:
        // entry 0 at 0 and entry 1 at 8, after the eight bytes of "PICTzero". The leading 2 is the
        // position of the data block in the record list below, after the header and the table; a
        // record put before it would need a new number here.
        rows += be16s(2) + be16s(uint32_t(block.size())) + be16s(uint32_t(e.size())) + be16s(0);
        block += e;
    }
    // Four 32-bit words precede the block count, which puts it at byte 16.
    std::string header = be32s(uint32_t(entries.size())) + be32s(0) + be32s(0) + be32s(0) + be32s(1);
    // A tagged record is the four-letter tag, the payload length in four bytes, then the payload.
    // Four table rows of 8 bytes give a length of 32. The data block itself is stored without a
    // tag.
    auto tagged = [](const std::string& tag, const std::string& data) { return tag + be32s(uint32_t(data.size())) + data; };
    return palmDatabaseImage("Images", "ZREZ", "ZEVO",
                             {toBytes(tagged("ZREZ", header)), toBytes(tagged("DATA", rows)), toBytes(block)});
}

// Gives each test its own folder, images store and library. Members are destroyed in reverse order
// of declaration, so the library goes first, while the callback and the app files it was given by
// plain pointer still exist. Keep the library last when adding members.
class DocumentLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder has to exist before the store can be written into it, and the store is in
        // place before the library is attached.
        std::filesystem::create_directories(folder.path() / "install");
        writeFile((folder.path() / "install" / "InkvaleCommonImages.prc").string(), imagesStore());
        files = std::make_unique<foundation::AppFiles>(ansi((folder.path() / "install").string()));
        library.attach(&callback, files.get(), nullptr, nullptr);
    }

    // Writes a complete, well-formed book under the given name and returns its path. The name need
    // not fit the contents, which lets a test vary the extension alone.
    std::string book(const std::string& name, uint32_t headerType = 2, uint32_t pictures = 0)
    {
        BookSpec spec;
        spec.text = "<html><body>Some text.</body></html>";
        spec.headerType = headerType;
        spec.pictures = pictures;
        return folder.write(name, buildBook(spec).file);
    }
    std::string file(const std::string& name, const std::string& bytes)
    {
        return folder.write(name, Bytes(bytes.begin(), bytes.end()));
    }

    BookFolder folder;
    RecordingCallback callback;
    std::unique_ptr<foundation::AppFiles> files;
    DocumentLibrary library;
};

TEST_F(DocumentLibraryTest, OneDocumentPerLocationWhileHeld)
{
    const Location where = fileLocation(book("a.prc"));
    RefPtr<LibraryDocument> first = library.find(where, nullptr);
    ASSERT_TRUE(first);
    // Looking up a location whose document is still held must give back that same object and not
    // open the file again.
    RefPtr<LibraryDocument> second = library.find(where, nullptr);
    EXPECT_EQ(first.get(), second.get());
    // The two counted references are the test's own. The library's record of the document is not
    // counted, otherwise the document could not go away when its users let go.
    EXPECT_EQ(first->referenceCount(), 2);
    EXPECT_EQ(first->library, &library);
    EXPECT_EQ(first->location.compare(where), 0);
    EXPECT_EQ(library.openDocumentCount(), 1u);
    ASSERT_NE(first->book(), nullptr);
    // For a book, the text source and the book are one object; plain files have a source but no
    // book, as the next test shows.
    EXPECT_EQ(first->source(), first->book());
    first.reset();
    second.reset();
    // Releasing the last reference takes the document out of the library with no further call. The
    // find below therefore starts afresh, with a count of 1.
    EXPECT_EQ(library.openDocumentCount(), 0u);
    RefPtr<LibraryDocument> third = library.find(where, nullptr);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->referenceCount(), 1);
    EXPECT_EQ(library.openDocumentCount(), 1u);
    EXPECT_TRUE(callback.errors.empty());
}

TEST_F(DocumentLibraryTest, OpensByExtension)
{
    // Every case holds the same valid book, so the name alone decides. Upper and lower case are
    // treated alike, and in "dir.prc/e" the dot belongs to the folder, which leaves the file
    // without an extension.
    struct {
        const char* name;
        bool opens;
    } cases[] = {
        {"capitals.PRC", true}, {"b.pdb", true}, {"c.KtG", true}, {"d.xyz", false}, {"noextension", false},
        {"dir.prc/e", false},
    };
    // The folder for the last case must exist before the loop writes a book into it.
    std::filesystem::create_directories(folder.path() / "dir.prc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Location where = fileLocation(book(c.name));
        RefPtr<LibraryDocument> d = library.find(where, nullptr);
        EXPECT_EQ(bool(d), c.opens);
    }
    EXPECT_TRUE(callback.errors.empty()) << "an unknown extension shows nothing";

    RefPtr<LibraryDocument> page = library.find(fileLocation(file("p.HTML", "<p>Hi</p>")), nullptr);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->book(), nullptr);
    EXPECT_EQ(page->source()->contentKind(), CONTENT_MARKUP);
    // The length counts the markup too: "<p>" 3, "Hi" 2 and "</p>" 4 make 9.
    EXPECT_EQ(page->source()->textLength(), 9u);
    RefPtr<LibraryDocument> text = library.find(fileLocation(file("t.txt", "plain")), nullptr);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->source()->contentKind(), CONTENT_PLAIN_TEXT);
    EXPECT_FALSE(text->openDefaultStream(&library, text->location, nullptr)) << "text has no stream";
}

TEST_F(DocumentLibraryTest, GeneratedPagesAreInternal)
{
    // The cases sit on both sides of each limit: header types 768 and 1022 become internal, while
    // 767 and 1023 remain ordinary files.
    struct {
        uint32_t type;
        int32_t kind;
    } cases[] = {{767, LOCATION_FILE}, {768, LOCATION_INTERNAL}, {770, LOCATION_INTERNAL},
                 {1022, LOCATION_INTERNAL}, {1023, LOCATION_FILE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Location where = fileLocation(book("gen" + std::to_string(c.type) + ".ktg", c.type));
        RefPtr<LibraryDocument> d = library.find(where, nullptr);
        ASSERT_TRUE(d);
        // Only the kind changes. The id and the path stay those of the file, so the page can still
        // be traced to where it was loaded from.
        EXPECT_EQ(d->location.kind, c.kind);
        EXPECT_EQ(d->location.id, LOCATION_FILE_ID);
        EXPECT_EQ(d->location.text.view(), where.text.view());
    }
}

TEST_F(DocumentLibraryTest, OpenErrorsShowOneMessageWhenAsked)
{
    BookSpec spec;
    spec.text = "x";
    // The book is taken as separate records, one byte of record 0 is changed, and the file is put
    // together again. The database around the records stays sound, so the failure comes from the
    // book header.
    std::vector<Bytes> records = buildBook(spec).records;
    records[0][16] = 'X'; // no header magic: not a book
    const Location damaged = fileLocation(folder.write("damaged.prc", rebuildFile(spec, records)));
    const Location missing = fileLocation((folder.path() / "missing.prc").string());

    // The call returns the setting it replaces. True here shows that reporting is on by default,
    // and the false a few lines down shows that this call took effect.
    EXPECT_TRUE(library.setReportErrors(false));
    EXPECT_FALSE(library.find(damaged, nullptr));
    EXPECT_FALSE(library.find(missing, nullptr));
    EXPECT_TRUE(callback.errors.empty());
    EXPECT_FALSE(library.setReportErrors(true));

    EXPECT_FALSE(library.find(damaged, nullptr));
    EXPECT_EQ(callback.errors, (std::vector<int32_t>{38}));
    // The checks compare the whole list, so the number from the damaged file must go first.
    callback.errors.clear();
    // A missing file is told apart from one that does not open.
    EXPECT_FALSE(library.find(missing, nullptr));
    EXPECT_EQ(callback.errors, (std::vector<int32_t>{46}));
    EXPECT_EQ(library.openDocumentCount(), 0u);

    // Not every open error has a message: 2, 3, 10 and 11 map to numbers of their own, while 0 and
    // 5 give 0.
    EXPECT_EQ(openErrorMessage(2), 34);
    EXPECT_EQ(openErrorMessage(3), 35);
    EXPECT_EQ(openErrorMessage(10), 40);
    EXPECT_EQ(openErrorMessage(11), 42);
    EXPECT_EQ(openErrorMessage(0), 0);
    EXPECT_EQ(openErrorMessage(5), 0);
}

TEST_F(DocumentLibraryTest, PipesAndFoldersAreRefusedAtOnce)
{
    // Opening a pipe for reading would wait for a writer that never comes.
    for (const char* name : {"pipe.prc", "pipe.gif", "pipe.txt"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder.path() / name).string();
        // Stops the test if the pipe cannot be made; otherwise the lookup would run against a
        // missing file and still come back empty.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        // Cleared for each name, so the count of one holds for every pipe separately and not for
        // the sum.
        callback.errors.clear();
        EXPECT_FALSE(library.find(fileLocation(path), nullptr));
        // Each is named as a file that does not open.
        EXPECT_EQ(callback.errors.size(), 1u);
    }
    // The name carries an extension that opens as a page, so only the check of what lies on the
    // disk can turn it down.
    std::filesystem::create_directories(folder.path() / "folder.html");
    EXPECT_FALSE(library.find(fileLocation((folder.path() / "folder.html").string()), nullptr));
    // A device behind a link with a picture's name would be read for ever.
    const std::filesystem::path device = folder.path() / "device.gif";
    // The link's own name looks like a picture while its target is a device, so the check has to
    // look at the target and not at the link.
    std::filesystem::create_symlink("/dev/zero", device);
    EXPECT_FALSE(library.find(fileLocation(device.string()), nullptr));
    const std::filesystem::path deviceBook = folder.path() / "device.prc";
    std::filesystem::create_symlink("/dev/zero", deviceBook);
    // Drops whatever the folder and the picture link have reported, which this test leaves open.
    // Only the book's message is compared below.
    callback.errors.clear();
    EXPECT_FALSE(library.find(fileLocation(deviceBook.string()), nullptr));
    EXPECT_EQ(callback.errors, (std::vector<int32_t>{39}));
}

TEST_F(DocumentLibraryTest, IconLibraryPicturesComeFromTheImagesStore)
{
    Location icons;
    ASSERT_TRUE(icons.parseText(ByteString("oeb:ktq_iconlib", 15)));
    // Entry numbers start at 0, so 3 is the last of the four entries.
    RefPtr<DocumentStream> three = library.openRecordStream(icons, 3, nullptr);
    ASSERT_TRUE(three);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(three->lock(data, size));
    // The stream begins after the four-byte tag: "PICTthree!" is delivered as "three!".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "three!");
    three->unlock();
    // Comparing with the very number the stream was opened by does not give 0 here.
    EXPECT_EQ(three->compareKey(3), -1);
    EXPECT_EQ(library.openDocumentCount(), 0u) << "no document is opened";
    EXPECT_FALSE(library.openRecordStream(icons, 1, nullptr)) << "entry 1 is no picture";
    // The store has entries 0 to 3, so 9 lies past the end, and a negative number is refused too.
    EXPECT_FALSE(library.openRecordStream(icons, 9, nullptr));
    EXPECT_FALSE(library.openRecordStream(icons, -1, nullptr));
    Location cart;
    ASSERT_TRUE(cart.parseText(ByteString("oeb:cart", 8)));
    EXPECT_FALSE(library.find(cart, nullptr)) << "internal pages need the page builder";
}

TEST_F(DocumentLibraryTest, BookPicturesAreSharedStreams)
{
    const Location where = fileLocation(book("pics.prc", 2, 3));
    RefPtr<DocumentStream> first = library.openRecordStream(where, 2, nullptr);
    ASSERT_TRUE(first);
    // A second request while the first stream is held must give the same stream, so both users
    // share one copy of the state.
    RefPtr<DocumentStream> again = library.openRecordStream(where, 2, nullptr);
    EXPECT_EQ(first.get(), again.get());
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(first->lock(data, size));
    // Picture numbers of a book start at 1 while the fixture numbers its contents from 0, so
    // picture 2 holds "PIC1".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "PIC1");
    first->unlock();
    // The sign tells on which side of the key the stream lies: picture 2 is above key 1 and below
    // key 3.
    EXPECT_EQ(first->compareKey(1), 1);
    EXPECT_EQ(first->compareKey(3), -1);
    EXPECT_EQ(library.openDocumentCount(), 1u) << "the stream holds its document";
    // A plain pointer, kept alive only by the streams held here. It must not be used once first
    // and again have been reset.
    LibraryDocument* document = first->owner();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->streams.size(), 1u);
    RefPtr<DocumentStream> other = document->openRecordStream(&library, where, 1, nullptr);
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), first.get());
    EXPECT_EQ(document->streams.size(), 2u);
    // The book has three pictures, so 1 to 3 are valid and both 4 and 0 are refused.
    EXPECT_FALSE(document->openRecordStream(nullptr, where, 4, nullptr)) << "past the pictures";
    EXPECT_FALSE(document->openRecordStream(nullptr, where, 0, nullptr));
    EXPECT_FALSE(document->openDefaultStream(&library, where, nullptr));
    // A released stream leaves the document's list at once, while the stream for picture 2 stays
    // listed.
    other.reset();
    EXPECT_EQ(document->streams.size(), 1u);
    // Both pointers refer to one stream, so the document is let go only after the second reset.
    first.reset();
    again.reset();
    EXPECT_EQ(library.openDocumentCount(), 0u);
}

TEST_F(DocumentLibraryTest, RelativePicturesResolveThroughTheLibrary)
{
    const std::string picture = "GIF89a\x01\x00\x01\x00";
    file("pic.gif", picture);
    const Location where = fileLocation(book("host.prc", 2, 1));
    RefPtr<LibraryDocument> host = library.find(where, nullptr);
    ASSERT_TRUE(host);
    // The host is a book, but the location names another file by a relative path, so the host asks
    // the library to open it. The record number -1 stands for no number and leads to the file's
    // default stream.
    RefPtr<DocumentStream> stream = host->openRecordStream(&library, fileLocation("pic.gif"), -1, nullptr);
    ASSERT_TRUE(stream);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(stream->lock(data, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), picture);
    EXPECT_NE(stream->owner(), host.get());
    // The host and the picture's own document are both open; the second is held by the stream
    // alone.
    EXPECT_EQ(library.openDocumentCount(), 2u);
}

TEST_F(DocumentLibraryTest, PictureDocumentsHoldOneMemoryStream)
{
    // Zero bytes at the end check that the size comes from the file and not from a search for a
    // terminator: 6 + 100 + 3 = 109 bytes.
    const std::string picture = std::string("GIF89a") + std::string(100, '\x7F') + std::string(3, '\0');
    const Location where = fileLocation(file("p.gif", picture));
    RefPtr<LibraryDocument> document = library.find(where, nullptr);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->source()->textLength(), 0u);
    RefPtr<DocumentStream> first = library.openDocumentStream(where, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(library.openDocumentStream(where, nullptr).get(), first.get());
    // A picture file has one picture, so the record number plays no part: asking for 5 gives the
    // stream that the default request gave.
    EXPECT_EQ(document->openRecordStream(nullptr, where, 5, nullptr).get(), first.get());
    EXPECT_EQ(document->streams.size(), 1u);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(first->lock(data, size));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), picture);
    // A memory stream answers with the key itself, unlike the picture streams of a book.
    EXPECT_EQ(first->compareKey(7), 7);

    // An empty picture file still opens and has a stream; the lock succeeds with size 0. Refusing
    // such data is left to whoever decodes it.
    RefPtr<LibraryDocument> empty = library.find(fileLocation(file("e.bmp", "")), nullptr);
    ASSERT_TRUE(empty);
    RefPtr<DocumentStream> none = empty->openDefaultStream(&library, empty->location, nullptr);
    ASSERT_TRUE(none);
    ASSERT_TRUE(none->lock(data, size));
    EXPECT_EQ(size, 0u);
}

TEST_F(DocumentLibraryTest, TitleIndex)
{
    int searches = 0;
    // The search is only stored here. It runs when the index is first asked for, and the counter
    // shows that the second request reuses the result. It captures a local by reference, so it
    // must not run after this test body has ended.
    library.setBookSearch([&](DocumentLibrary&, TitleIndex& index) {
        ++searches;
        index.add(ByteString("/b/plain.prc", 12), ByteString("Plain", 5), NO_LANGUAGE_PAIR);
        index.add(ByteString("/b/dict1.prc", 12), ByteString("Dict", 4), 0x0409);
        index.add(ByteString("/b/dict2.prc", 12), ByteString("Dict", 4), 0);
    });
    TitleIndex& index = library.titleIndex();
    EXPECT_EQ(&library.titleIndex(), &index);
    EXPECT_EQ(searches, 1);
    ByteString path;
    // Two books share the title "Dict"; the one added first is found.
    EXPECT_TRUE(index.findPath(ByteString("Dict", 4), path));
    EXPECT_EQ(path.view(), "/b/dict1.prc");
    // Titles are compared with case, and a failed lookup empties the path, so no earlier result
    // can be mistaken for a match.
    EXPECT_FALSE(index.findPath(ByteString("dict", 4), path));
    EXPECT_TRUE(path.isEmpty());
    // The number counts only entries that have a language pair: the plain book is passed over, so
    // 0 is dict1 and 1 is dict2. A pair of 0 still counts, since only NO_LANGUAGE_PAIR means none.
    index.pathWithLanguage(0, path);
    EXPECT_EQ(path.view(), "/b/dict1.prc");
    index.pathWithLanguage(1, path);
    EXPECT_EQ(path.view(), "/b/dict2.prc");
    index.pathWithLanguage(2, path);
    EXPECT_TRUE(path.isEmpty());

    // Without a search the index is empty but still marked as built.
    DocumentLibrary bare;
    EXPECT_EQ(bare.titleIndex().count(), 0u);
    EXPECT_TRUE(bare.titleIndex().built);
}

TEST_F(DocumentLibraryTest, ListingInformation)
{
    foundation::String title;
    int32_t type = 0;
    auto path = [](const std::string& p) { return ansi(p); };
    EXPECT_TRUE(bookListingInfo(path(book("listed.PRC")), title, type));
    // For a book the type is the header type, which the helper sets to 2 by default.
    EXPECT_EQ(type, 2);
    EXPECT_TRUE(bookListingInfo(path(file("My Page.HTM", "x")), title, type));
    // Web pages and plain texts have no book header, so they get fixed types, and their title is
    // the file name without folder and extension.
    EXPECT_EQ(type, 518);
    EXPECT_EQ(std::string(title.cStr()), "My Page");
    // No such file exists here, so for a text the name is enough. Backslashes separate folders as
    // well, which leaves "notes" as the title.
    EXPECT_TRUE(bookListingInfo(path("C:\\Texts\\notes.txt"), title, type));
    EXPECT_EQ(type, 517);
    EXPECT_EQ(std::string(title.cStr()), "notes");
    // Picture files are openable documents but not books to list.
    EXPECT_FALSE(bookListingInfo(path(file("x.gif", "GIF")), title, type));
    EXPECT_FALSE(bookListingInfo(path(file("bad.pdb", "not a database")), title, type));
}

TEST_F(DocumentLibraryTest, BookDocumentsForwardTheirIndexes)
{
    IndexData data;
    const uint32_t home = data.add("home.html"), start = data.add("Where it starts");
    IndexSpec s;
    // Each tag takes two values per entry, with a control-byte bit of its own: 0x01 for tag 6 and
    // 0x02 for tag 7. In the entry below the values are the length and the position of a text: 9
    // for "home.html", 15 for "Where it starts".
    s.controlBytes = {{{6, 2, 0x01}, {7, 2, 0x02}}};
    s.entries = {IndexEntry{"Home", {{6, {9, home}}, {7, {15, start}}}}};
    s.dataRecords = data.records();
    BookSpec spec = indexBookSpec();
    // The book header names the first extra record as its index of kind 3, so the index records
    // have to be the first of the extra records.
    spec.kind3Index = extraRecord(0);
    spec.extraRecords = buildIndex(s);
    const Location where = fileLocation(folder.write("dict.prc", buildBook(spec).file));
    RefPtr<LibraryDocument> document = library.find(where, nullptr);
    ASSERT_TRUE(document);
    EXPECT_TRUE(document->hasIndex(3));
    EXPECT_FALSE(document->hasIndex(2));
    int32_t master = -1;
    // Besides the index this hands back the number it was opened from, which openIndexAt then
    // accepts directly.
    std::unique_ptr<DictionaryIndex> index = document->openIndex(3, master);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->totalEntries(), 1u);
    EXPECT_TRUE(document->openIndexAt(master));
    index.reset(); // before the document that holds its book
    ByteString key, text;
    // Gives the entry's label and the text that tag 7 points to; the call for the entry's data
    // further down follows tag 6 instead.
    EXPECT_TRUE(document->indexEntryTexts(0, key, text));
    EXPECT_EQ(key.view(), "Home");
    EXPECT_EQ(text.view(), "Where it starts");
    EXPECT_TRUE(document->indexEntryData(nullptr, 0, 0, text));
    EXPECT_EQ(text.view(), "home.html");
    EXPECT_FALSE(document->indexEntryTexts(-1, key, text));

    // A document without a book answers every index call with a refusal and leaves the key empty,
    // so callers need not ask first what kind of document they hold.
    RefPtr<LibraryDocument> plain = library.find(fileLocation(file("plain.txt", "x")), nullptr);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->hasIndex(3));
    EXPECT_FALSE(plain->openIndex(3, master));
    EXPECT_FALSE(plain->openIndexAt(0));
    EXPECT_FALSE(plain->indexEntryTexts(0, key, text));
    EXPECT_TRUE(key.isEmpty());
    EXPECT_FALSE(plain->indexEntryData(nullptr, 0, 0, text));
}

TEST_F(DocumentLibraryTest, DocumentsOutliveTheirLibrary)
{
    // Declared outside the block so that the reference is still held when the library is
    // destroyed.
    RefPtr<LibraryDocument> kept;
    {
        DocumentLibrary shortLived;
        kept = shortLived.find(fileLocation(book("kept.prc")), nullptr);
        ASSERT_TRUE(kept);
    }
    // The library clears the back pointer of documents that are still held. Without that, the
    // release below would reach into a destroyed library.
    EXPECT_EQ(kept->library, nullptr);
    kept.reset();
}

} // namespace
