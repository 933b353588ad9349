// Reading a book's text back: a table of generated books (every header
// version, stored, PalmDOC and HUFF/CDIC records, FDST sections, the size
// walk of PalmDOC-type books) read whole and at random positions, through a
// mapped and a file-backed database; files made by an outside PalmDOC tool;
// the block cache and the temporary database.
#include "reader/engine/Book.h"
#include "support/BookFixture.h"

#include "foundation/text/CodePage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using namespace testing;

// The generator's output sequence is fixed by the C++ standard, so one seed and size give the same
// text on every run and platform. The vocabulary mixes plain words with line ends, a tab, tags,
// bytes above 0x7F and control bytes.
std::string prose(uint32_t seed, size_t size)
{
    std::mt19937 random(seed);
    // The last entries matter for PalmDOC: there 0x01 and 0x02 are codes that announce a literal
    // run, and bytes from 0x80 up are codes too, so such text bytes must be escaped by the packer
    // and restored by the reader.
    const char* words[] = {"the ", "reader ", "turned ", "a ", "page\r\n", "and ", "found ", "\xE9t\xE9 ",
                           "<B>light</B> ", "over ", "river, ", "morning. ", "Chapter\t", "1999 ", "\x93quoted\x94 ",
                           "\x01\x02"};
    std::string t;
    while (t.size() < size)
        t += words[random() % 16];
    // The loop stops after a whole word and may overshoot by up to 12 bytes, so the cut can fall
    // inside a word or a tag. The text then has exactly the size asked, which the record
    // arithmetic of the tests relies on.
    t.resize(size);
    return t;
}

// Random positions, up to three blocks held at once: each block holds the
// position and matches the text there.
void readAtRandom(Book& book, const std::string& text, uint32_t section, uint32_t seed)
{
    // An empty text has no valid position and would make the modulo below divide by zero. The
    // empty section 12289 to 12289 of the sections test comes through here.
    if (text.empty())
        return;
    std::mt19937 random(seed);
    std::vector<TextBlock> held;
    for (int i = 0; i < 150; ++i) {
        // Positions count from the start of the section, as text is the section's own text. In a
        // section that starts at byte 12289 of the book, position 0 means that byte.
        uint32_t p = uint32_t(random() % text.size());
        TextBlock b;
        ASSERT_TRUE(book.readBlock(p, b, section)) << p;
        ASSERT_LE(b.start, p);
        ASSERT_LT(p, b.start + b.length);
        // A block must also end with the section, even where the record behind it goes on. Section
        // 0 to 4000 shares its record with the next section, so its block may hold at most 4000
        // bytes.
        ASSERT_LE(b.start + b.length, text.size());
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(b.bytes), b.length), text.substr(b.start, b.length))
            << "at " << p;
        // The same block may be held several times. It is then listed once per read, because each
        // successful read needs its own release.
        held.push_back(b);
        if (held.size() > 3) {
            // A random choice releases blocks out of order, which leaves free slots between used
            // ones in the cache. Four blocks are held for a moment here, three at most when the
            // next read begins.
            size_t k = random() % held.size();
            book.releaseBlock(held[k].key);
            held.erase(held.begin() + long(k));
        }
    }
    // What is still held goes back at the end; the callers check for zero cache slots right after
    // this and would fail otherwise.
    for (auto& b : held)
        book.releaseBlock(b.key);
}

// The name may be empty; the test builds its label from the version and compression as well.
struct RoundTrip {
    const char* name;
    BookSpec spec;
};

// Starts from the default spec and lets f change it, so a case lists just the fields that matter
// to it. f runs before this returns, so a lambda may capture loop variables by reference.
BookSpec spec(std::function<void(BookSpec&)> f)
{
    BookSpec s;
    f(s);
    return s;
}

// Gives lengths from 1 to maxLength, never zero, until they cover total. The last one is not
// trimmed, so the sum can pass total by up to maxLength - 1: for 40000 and 4096 it is at most
// 44095.
std::vector<uint32_t> randomLengths(uint32_t seed, size_t total, uint32_t maxLength)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> out;
    size_t sum = 0;
    while (sum < total) {
        uint32_t l = 1 + random() % maxLength;
        out.push_back(l);
        sum += l;
    }
    return out;
}

std::vector<RoundTrip> roundTrips()
{
    std::vector<RoundTrip> cases;
    for (uint32_t version : {2u, 3u, 4u}) {
        for (uint32_t compression : {STORED, PALMDOC, HUFF_CDIC}) {
            // HUFF/CDIC is paired with versions 3 and 4 only, which leaves eight combinations of
            // the nine.
            if (compression == HUFF_CDIC && version < 3)
                continue;
            cases.push_back({"", spec([&](BookSpec& s) {
                                 s.headerVersion = version;
                                 s.compression = compression;
                                 s.text = prose(version * 10 + compression, 50000);
                                 // Uneven lengths mean that dividing a position by the record size
                                 // does not give the record, so the reader must find HUFF/CDIC
                                 // records another way.
                                 if (compression == HUFF_CDIC)
                                     s.recordLengths = randomLengths(version, s.text.size(), 4096);
                             })});
        }
    }
    // Many small records: 9000 bytes at 256 each make 35 full records and a last one of 40 bytes.
    cases.push_back({"record size 256, plain text type", spec([](BookSpec& s) {
                         s.headerVersion = 3;
                         s.recordSize = 256;
                         s.headerType = BOOK_TYPE_PLAIN_TEXT;
                         s.text = prose(5, 9000);
                     })});
    // 32768 is one more than a signed 16-bit number can hold, so a size read as signed would turn
    // negative. The text fills three records and leaves 1696 bytes for a fourth.
    cases.push_back({"record size 32768 stored", spec([](BookSpec& s) {
                         s.compression = STORED;
                         s.recordSize = 32768;
                         s.text = prose(6, 100000);
                     })});
    cases.push_back({"one short record", spec([](BookSpec& s) { s.text = "Only a few words."; })});
    // 4096 bytes fill four records of 1024 with no remainder. The position just past the end is
    // then a multiple of the record size and must be refused, not looked up in a fifth record.
    cases.push_back({"last record exactly full", spec([](BookSpec& s) {
                         s.headerVersion = 2;
                         s.recordSize = 1024;
                         s.text = prose(7, 4096);
                     })});
    // A record's start is the sum of the text lengths before it. For packed records those lengths
    // are not the stored sizes, so they have to be worked out from the packed data.
    cases.push_back({"PalmDOC type, uneven PalmDOC records", spec([](BookSpec& s) {
                         s.headerVersion = 2;
                         s.headerType = BOOK_TYPE_PALMDOC_TEXT;
                         s.text = prose(8, 40000);
                         s.recordLengths = randomLengths(8, s.text.size(), 4096);
                     })});
    // The same uneven layout without packing: here a record's stored size is its text length. No
    // record reaches beyond 3000 bytes, so dividing by 4096 would go wrong early.
    cases.push_back({"PalmDOC type, uneven stored records", spec([](BookSpec& s) {
                         s.headerVersion = 3;
                         s.headerType = BOOK_TYPE_PALMDOC_TEXT;
                         s.compression = STORED;
                         s.text = prose(9, 30000);
                         s.recordLengths = randomLengths(9, s.text.size(), 3000);
                     })});
    cases.push_back({"HUFF/CDIC, small dictionary records, DATP in groups", spec([](BookSpec& s) {
                         s.headerVersion = 3;
                         s.compression = HUFF_CDIC;
                         s.entryShift = 5;
                         s.datpShift = 1;
                         s.datpPerRecord = 7;
                         s.text = prose(10, 60000);
                         s.recordLengths = randomLengths(10, s.text.size(), 2000);
                     })});
    // PalmDOC type together with HUFF/CDIC, with no record lengths set, so the type is tried apart
    // from uneven records.
    cases.push_back({"HUFF/CDIC of PalmDOC type", spec([](BookSpec& s) {
                         s.headerVersion = 4;
                         s.compression = HUFF_CDIC;
                         s.headerType = BOOK_TYPE_PALMDOC_TEXT;
                         s.text = prose(11, 20000);
                     })});
    cases.push_back({"PalmDOC file", spec([](BookSpec& s) {
                         s.zevo = false;
                         s.text = prose(12, 25000);
                     })});
    cases.push_back({"stored PalmDOC file", spec([](BookSpec& s) {
                         s.zevo = false;
                         s.compression = STORED;
                         s.text = prose(13, 25000);
                     })});
    return cases;
}

// The test framework builds a new fixture for each test, so the folder and its count of temporary
// files start afresh every time.
class BookText : public ::testing::Test {
protected:
    BookFolder folder;
};

TEST_F(BookText, GeneratedBooksReadBackToTheirText)
{
    for (const auto& c : roundTrips()) {
        const BookSpec& s = c.spec;
        // The version in the label comes from the spec, also for books with zevo false, which are
        // told apart by the TEXt ending.
        std::string label = std::string(c.name) + " v" + std::to_string(s.headerVersion) + " compression " +
                            std::to_string(s.compression) + (s.zevo ? "" : " TEXt");
        BuiltBook built = buildBook(s);
        std::string path = folder.write("round.pdb", built.file);
        for (Access access : {Access::Mapped, Access::FileBacked}) {
            SCOPED_TRACE(label + ", " + accessName(access));
            Book book;
            // The third argument is the callback for messages, none here, and the last is the code
            // page the text is wanted in. With 1252 on both sides the bytes must come back
            // unchanged.
            ASSERT_EQ(book.open(openDatabase(path, access), true, nullptr, 1252, 1252), BOOK_OK);
            EXPECT_EQ(book.textLength(), s.text.size());
            EXPECT_EQ(readText(book), s.text);
            readAtRandom(book, s.text, 0, s.compression + s.headerVersion);
            // Both counts at zero show that each block handed out by the two readings was given
            // back.
            EXPECT_EQ(book.cacheSlots(), 0u);
            EXPECT_EQ(book.temporaryRecords(), 0u);
            TextBlock b;
            // The text length is the first position outside the text: the read fails and leaves no
            // bytes to use or release.
            EXPECT_FALSE(book.readBlock(uint32_t(s.text.size()), b, 0));
            EXPECT_EQ(b.bytes, nullptr);
        }
        // The book of each round has been destroyed by now, and its temporary file must have gone
        // with it.
        EXPECT_EQ(folder.temporaryFiles(), 0);
    }
}

TEST_F(BookText, PalmDocFilesWithEmptyRecordsReadBackWithoutTheLengthAsked)
{
    // Read from a fresh book the walk meets each record as the reading
    // reaches it; empty records, also first and last, are stepped over.
    struct Case {
        const char* name;
        std::vector<uint32_t> lengths;
    } cases[] = {
        {"empty records inside", {4096, 0, 0, 100, 0, 4096, 7, 0, 3000}},
        {"empty first and last records", {0, 500, 4096, 1, 0}},
        {"one byte records", {1, 1, 0, 1, 1, 4096, 1}},
        {"random lengths", randomLengths(21, 30000, 4096)},
    };
    for (const auto& c : cases) {
        BookSpec s;
        s.zevo = false;
        s.recordLengths = c.lengths;
        // The text is made exactly as long as the lengths add up to, so each record gets its full
        // share. The first case gives 11299 bytes; its position 4096 belongs to the fourth record,
        // not to the empty second or third.
        size_t total = 0;
        for (uint32_t l : c.lengths)
            total += l;
        s.text = prose(31, total);
        std::string path = folder.write("walk.pdb", buildBook(s).file);
        for (Access access : {Access::Mapped, Access::FileBacked}) {
            SCOPED_TRACE(std::string(c.name) + ", " + accessName(access));
            {
                Book book;
                ASSERT_EQ(book.open(openDatabase(path, access), true, nullptr, 1252, 1252), BOOK_OK);
                EXPECT_EQ(readText(book), s.text);
                // The second reading starts again at position 0 with the sizes already known from
                // the first, and must give the same text.
                EXPECT_EQ(readText(book), s.text);
                TextBlock b;
                EXPECT_FALSE(book.readBlock(uint32_t(s.text.size()), b, 0));
                // Asked only after the readings: asking earlier could settle the record sizes
                // before the walk was put to the test.
                EXPECT_EQ(book.textLength(), s.text.size());
            }
            {
                // A second fresh book begins at a random position, so the first read may have to
                // step over many records that were never read.
                Book book;
                ASSERT_EQ(book.open(openDatabase(path, access), true, nullptr, 1252, 1252), BOOK_OK);
                readAtRandom(book, s.text, 0, 5);
                EXPECT_EQ(readText(book), s.text);
                EXPECT_EQ(book.cacheSlots(), 0u);
                EXPECT_EQ(book.temporaryRecords(), 0u);
            }
        }
    }
}

TEST_F(BookText, SectionsReadBackToTheirRanges)
{
    struct Case {
        const char* name;
        uint32_t compression;
        uint32_t perRecord;
    } cases[] = {
        {"PalmDOC, one FDST record", PALMDOC, 0},
        {"stored, two entries per FDST record", STORED, 2},
        {"HUFF/CDIC, one entry per FDST record", HUFF_CDIC, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BookSpec s;
        s.compression = c.compression;
        s.text = prose(20, 30000);
        // Entry 0 stands for the whole text; sections 1.. cross records.
        s.sections = {{0, 30000}, {0, 4000}, {4000, 4096}, {4096, 12289}, {12289, 12289}, {12289, 30000}};
        // Zero puts all entries in one FDST record; otherwise the six entries are spread, for
        // instance over three records at two each.
        s.sectionsPerRecord = c.perRecord;
        std::string path = folder.write("sections.pdb", buildBook(s).file);
        Book book;
        ASSERT_EQ(book.open(openDatabase(path, Access::Mapped), true, nullptr, 1252, 1252), BOOK_OK);
        // With 4096-byte records, section 2 ends exactly on a record's end, section 3 takes two
        // whole records and one byte of the next (12288), and section 4 is empty.
        for (uint32_t n = 1; n < s.sections.size(); ++n) {
            SCOPED_TRACE(n);
            uint32_t start = 0, end = 0;
            ASSERT_TRUE(book.sectionBounds(n, start, end));
            EXPECT_EQ(start, s.sections[n].first);
            EXPECT_EQ(end, s.sections[n].second);
            std::string expected = s.text.substr(start, end - start);
            EXPECT_EQ(readText(book, n), expected);
            readAtRandom(book, expected, n, n);
        }
        uint32_t start, end;
        // The number asked for skips one whole group of entries past the last: 8 with two per
        // record, 7 with one, 12 with a single record of six. No bounds may be found there.
        EXPECT_FALSE(book.sectionBounds(uint32_t(s.sections.size()) + (c.perRecord ? c.perRecord : 6), start, end));
        EXPECT_EQ(book.cacheSlots(), 0u);
    }
}

TEST_F(BookText, FilesOfAnOutsidePalmDocToolReadBack)
{
    const std::string data = INKVALE_TEST_DATA_DIR "/palmdoc/";
    for (const char* name : {"prose", "short"}) {
        // Binary mode keeps line ends as they are in the file, since the comparison is byte for
        // byte.
        std::ifstream in(data + name + ".txt", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that cannot be opened also gives an empty string, so this stops the test before
        // an empty text is compared.
        ASSERT_FALSE(text.empty());
        for (const char* kind : {"-compressed", "-stored"}) {
            std::string path = data + name + kind + ".pdb";
            SCOPED_TRACE(path);
            Book book;
            ASSERT_EQ(book.open(openDatabase(path, Access::Mapped), true, nullptr, 1252, 1252), BOOK_OK);
            // Such files have no header beyond the PalmDOC one, so version, type and unique id
            // come back as these fixed values.
            EXPECT_EQ(book.headerVersion(), 0u);
            EXPECT_EQ(book.headerType(), BOOK_TYPE_PALMDOC_TEXT);
            EXPECT_EQ(book.uniqueId(), -1);
            // One side is made a std::string so that the characters are compared; two char
            // pointers would be compared by address.
            EXPECT_EQ(book.compression(), std::string(kind) == "-stored" ? COMPRESSION_NONE : COMPRESSION_PALMDOC);
            EXPECT_EQ(book.textLength(), text.size());
            EXPECT_EQ(readText(book), text);
            readAtRandom(book, text, 0, 3);
            EXPECT_EQ(book.contentKind(), CONTENT_PLAIN_TEXT);
        }
    }
}

TEST_F(BookText, BoundaryPositionsOfStoredBooksFindTheSameRecord)
{
    BookSpec s;
    s.compression = STORED;
    s.headerVersion = 2;
    s.text = prose(30, 3 * 4096 + 100);
    Book book;
    ASSERT_EQ(book.open(openDatabase(folder.write("b.pdb", buildBook(s).file), Access::Mapped), true, nullptr, 1252,
                        1252),
              BOOK_OK);
    // Positions on both sides of record edges: 8191 is the last byte of the second record (start
    // 4096, key 2), 8192 the first of the third (start 8192, key 3). The key is one higher than
    // the quotient because record 0 holds the header.
    for (uint32_t p : {4096u, 4097u, 8191u, 8192u, 12288u, 12289u}) {
        TextBlock b;
        ASSERT_TRUE(book.readBlock(p, b, 0)) << p;
        EXPECT_EQ(b.start, p / 4096 * 4096) << p;
        EXPECT_EQ(b.key, p / 4096 + 1) << p;
        book.releaseBlock(b.key);
    }
}

TEST_F(BookText, TemporaryRecordsFollowTheBlocksInUse)
{
    BookSpec s;
    s.text = prose(31, 5 * 4096);
    Book book;
    ASSERT_EQ(book.open(openDatabase(folder.write("c.pdb", buildBook(s).file), Access::Mapped), true, nullptr, 1252,
                        1252),
              BOOK_OK);
    // The default compression needs unpacking, so opening the book already creates the file that
    // holds unpacked blocks. A stored book read without conversion has none.
    EXPECT_EQ(folder.temporaryFiles(), 1);
    TextBlock a, b, c, again;
    // Positions 10, 5000 and 9000 lie in three different records, so three slots are taken, in
    // this order.
    ASSERT_TRUE(book.readBlock(10, a, 0));
    ASSERT_TRUE(book.readBlock(5000, b, 0));
    ASSERT_TRUE(book.readBlock(9000, c, 0));
    // A position inside a block in use is answered from the cache.
    ASSERT_TRUE(book.readBlock(6000, again, 0));
    EXPECT_EQ(again.key, b.key);
    EXPECT_EQ(again.bytes, b.bytes);
    EXPECT_EQ(book.cacheSlots(), 3u);
    EXPECT_EQ(book.temporaryRecords(), 3u);
    // This block was handed out twice, so the first release leaves it in use and the second frees
    // its slot.
    book.releaseBlock(b.key);
    book.releaseBlock(again.key);
    EXPECT_EQ(book.temporaryRecords(), 3u); // a free slot in the middle stays
    // With the third slot free too, the second and third are both at the end and go together:
    // three records become one, the block still held at position 10.
    book.releaseBlock(c.key);
    EXPECT_EQ(book.temporaryRecords(), 1u); // trailing free slots go
    // The free slot is taken again by the next record.
    ASSERT_TRUE(book.readBlock(13000, c, 0));
    EXPECT_EQ(c.key, 2u);
    // Position 13000 lies in the fourth record, which starts at 3 * 4096 = 12288. The reused slot
    // must hold that record's text and nothing of the block that had it before.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.bytes), c.length), s.text.substr(12288, 4096));
    book.releaseBlock(c.key);
    book.releaseBlock(a.key);
    EXPECT_EQ(book.temporaryRecords(), 0u);
    // Closing removes the temporary file at once, while the book object still exists.
    book.close();
    EXPECT_EQ(folder.temporaryFiles(), 0);
}

TEST_F(BookText, StoredBooksAreHandedOutWithoutCopies)
{
    BookSpec s;
    s.compression = STORED;
    s.text = prose(32, 10000);
    // The database pointer is kept so that the address of its record can be compared with the
    // block's.
    foundation::PalmDatabase* db = openDatabase(folder.write("d.pdb", buildBook(s).file), Access::Mapped);
    ASSERT_NE(db, nullptr);
    Book book;
    ASSERT_EQ(book.open(db, true, nullptr, 1252, 1252), BOOK_OK);
    EXPECT_EQ(folder.temporaryFiles(), 0);
    uint32_t size = 0;
    const uint8_t* record2 = db->recordPointer(2, &size);
    TextBlock b;
    ASSERT_TRUE(book.readBlock(4100, b, 0));
    // This compares addresses, not contents: the block points straight into the mapped database.
    EXPECT_EQ(b.bytes, record2);
    // For a block handed out without a copy the key is the database record's number. For an
    // unpacked one it is the slot's, as where the fourth record gets key 2.
    EXPECT_EQ(b.key, 2u);
    book.releaseBlock(b.key);
}

// A UTF-16 book read in a narrow page, and a 1252 book read in the books'
// own page 65020.
TEST_F(BookText, RecordsAreConvertedToTheOutputCodePage)
{
    struct Case {
        const char* name;
        int32_t bookPage;
        // The length is given with the literal because UTF-16 text contains zero bytes, which
        // would end a plain C string after "H". The 8 bytes are four units and give four
        // characters.
        std::string stored;
        int32_t requested;
        std::string expected;
    } cases[] = {
        {"UTF-16 to 1252", foundation::CODE_PAGE_UTF16, std::string("H\0i\0 \0\xE9\0", 8), 1252, "Hi \xE9"},
        {"1252 to 65020", 1252, "plain text", foundation::CODE_PAGE_BOOK, "plain text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t compression : {STORED, PALMDOC}) {
            BookSpec s;
            s.compression = compression;
            s.codePage = c.bookPage;
            s.text = c.stored;
            Book book;
            ASSERT_EQ(book.open(openDatabase(folder.write("e.pdb", buildBook(s).file), Access::Mapped), true,
                                nullptr, 1252, c.requested),
                      BOOK_OK);
            // The book reports the page its text is handed out in, not the one it is stored in.
            EXPECT_EQ(book.codePage(), c.requested);
            TextBlock b;
            ASSERT_TRUE(book.readBlock(0, b, 0));
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.bytes), b.length), c.expected);
            book.releaseBlock(b.key);
        }
    }
}

// Little-endian UTF-16 of a 1252 text (its two quotes and its Latin-1 part).
std::string utf16Of(const std::string& narrow)
{
    std::string out;
    // The byte must be unsigned: as a negative char, 0xE9 would become 0xFFE9. Apart from the two
    // quotes, bytes keep their value, which holds for what prose() makes but not for other 1252
    // bytes from 0x80 to 0x9F.
    for (unsigned char c : narrow) {
        uint16_t u = c == 0x93 ? 0x201C : c == 0x94 ? 0x201D : c;
        out += char(u & 0xFF);
        out += char(u >> 8);
    }
    return out;
}

// Records of a UTF-16 book hold twice the bytes they give in a narrow page:
// every record is found at the positions of its converted text.
TEST_F(BookText, MultiRecordUtf16BooksReadWholeInANarrowPage)
{
    struct Case {
        const char* name;
        uint32_t version;
        uint32_t compression;
        uint32_t headerType;
        bool uneven; // records of differing (even) lengths
    } cases[] = {
        {"stored", 2, STORED, 2, false},
        {"PalmDOC", 2, PALMDOC, 2, false},
        {"PalmDOC, version 4", 4, PALMDOC, 2, false},
        {"stored, PalmDOC type, uneven records", 2, STORED, BOOK_TYPE_PALMDOC_TEXT, true},
        {"PalmDOC, PalmDOC type, uneven records", 2, PALMDOC, BOOK_TYPE_PALMDOC_TEXT, true},
        {"HUFF/CDIC, uneven records", 3, HUFF_CDIC, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 6844 units are 13688 stored bytes: three records of 4096 that give 2048 positions each,
        // and a fourth with the remaining 700.
        const std::string narrow = prose(40, 3 * 2048 + 700);
        BookSpec s;
        s.headerVersion = c.version;
        s.compression = c.compression;
        s.headerType = c.headerType;
        s.codePage = foundation::CODE_PAGE_UTF16;
        s.text = utf16Of(narrow);
        if (c.uneven) {
            // Lengths are drawn in units and then doubled, so that no unit is split between two
            // records.
            for (uint32_t l : randomLengths(41, s.text.size() / 2, 2000))
                s.recordLengths.push_back(2 * l);
        }
        std::string path = folder.write("u.pdb", buildBook(s).file);
        Book book;
        ASSERT_EQ(book.open(openDatabase(path, Access::Mapped), true, nullptr, 1252, 1252), BOOK_OK);
        ASSERT_GT(book.textRecordCount(), 2u);
        // The length is asked before any text is read. For later versions this test checks just
        // the text that comes back.
        if (c.version < 3) {
            EXPECT_EQ(book.textLength(), narrow.size());
        }
        const std::string read = readText(book);
        EXPECT_EQ(read.size(), narrow.size());
        EXPECT_TRUE(read == narrow);
        readAtRandom(book, narrow, 0, 42);
        EXPECT_EQ(book.cacheSlots(), 0u);
    }
}

// Units of a UTF-16 text and what each gives in 1252: a letter followed by
// a combining mark stays two positions, a pair of surrogates two '?'.
struct WideText {
    std::string stored;   // little-endian UTF-16
    std::string narrow;   // one byte per unit
};

WideText combiningProse(size_t units)
{
    WideText t;
    const std::u16string piece = u"caf" u"e\u0301 au lait, \U0001F600 na\u00EFve \u201Cquote\u201D\n";
    const std::string narrowPiece = "cafe? au lait, ?? na\xEFve \x93quote\x94\n";
    for (size_t i = 0; i < units; ++i) {
        const char16_t u = piece[i % piece.size()];
        t.stored += char(u & 0xFF);
        t.stored += char(u >> 8);
        t.narrow += narrowPiece[i % narrowPiece.size()];
    }
    return t;
}

// Positions count units: nothing is composed, so the text read in a narrow
// page reaches its length, whatever the book's version and coding.
TEST_F(BookText, CombiningMarksAndPairsKeepOnePositionPerUnit)
{
    const WideText text = combiningProse(3 * 2048 + 301);
    ASSERT_EQ(text.narrow.size(), text.stored.size() / 2);
    struct Case {
        const char* name;
        uint32_t version;
        uint32_t compression;
    } cases[] = {
        {"stored, version 2", 2, STORED},
        {"PalmDOC, version 2", 2, PALMDOC},
        {"PalmDOC, version 4", 4, PALMDOC},
        {"HUFF/CDIC, version 3", 3, HUFF_CDIC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BookSpec s;
        s.headerVersion = c.version;
        s.compression = c.compression;
        s.codePage = foundation::CODE_PAGE_UTF16;
        s.text = text.stored;
        Book book;
        ASSERT_EQ(book.open(openDatabase(folder.write("m.pdb", buildBook(s).file), Access::Mapped), true, nullptr,
                            1252, 1252),
                  BOOK_OK);
        const std::string read = readText(book);
        EXPECT_EQ(book.textLength(), text.narrow.size());
        EXPECT_EQ(read.size(), text.narrow.size());
        EXPECT_TRUE(read == text.narrow);
        readAtRandom(book, text.narrow, 0, 5);
    }
}

// A version 4 UTF-16 book keeps its text length and FDST bounds in stored
// bytes; read in a narrow page they count units like every other position.
TEST_F(BookText, StoredLengthAndSectionsOfUtf16BooksCountUnitsInANarrowPage)
{
    const std::string narrow = prose(61, 2 * 4096 + 900);
    const uint32_t units = uint32_t(narrow.size());
    BookSpec s;
    s.compression = PALMDOC;
    s.codePage = foundation::CODE_PAGE_UTF16;
    s.text = utf16Of(narrow);
    // FDST bounds are written in stored bytes, twice the unit positions: section 2 is stored as
    // 6000 to 14000 and must be reported as 3000 to 7000.
    s.sections = {{0, 2 * units}, {0, 2 * 3000}, {2 * 3000, 2 * 7000}, {2 * 7000, 2 * units}};
    Book book;
    ASSERT_EQ(book.open(openDatabase(folder.write("v4.pdb", buildBook(s).file), Access::Mapped), true, nullptr, 1252,
                        1252),
              BOOK_OK);
    EXPECT_EQ(book.textLength(), units);
    EXPECT_TRUE(readText(book) == narrow);
    for (uint32_t n = 1; n < s.sections.size(); ++n) {
        SCOPED_TRACE(n);
        uint32_t start = 0, end = 0;
        ASSERT_TRUE(book.sectionBounds(n, start, end));
        EXPECT_EQ(start, s.sections[n].first / 2);
        EXPECT_EQ(end, s.sections[n].second / 2);
        // One unit gives one narrow byte, so the reported bounds can index the narrow text
        // directly.
        EXPECT_TRUE(readText(book, n) == narrow.substr(start, end - start));
    }
    // Read in UTF-16, positions are stored bytes as before.
    Book wide;
    ASSERT_EQ(wide.open(openDatabase(folder.write("v4.pdb", buildBook(s).file), Access::Mapped), true, nullptr, 1252,
                        foundation::CODE_PAGE_UTF16),
              BOOK_OK);
    EXPECT_EQ(wide.textLength(), 2 * units);
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(wide.sectionBounds(2, start, end));
    EXPECT_EQ(end, 2u * 7000);
}

// Keeps the ids of busy messages in the order shown and counts the hides, so a test can tell how
// often each happened. Errors are ignored.
class CountingCallback final : public LibraryCallback {
public:
    void showError(int32_t) override {}
    void showBusyMessage(int32_t id) override { shown.push_back(id); }
    void hideBusyMessage() override { ++hidden; }
    std::vector<int32_t> shown;
    int hidden = 0;
};

TEST_F(BookText, BusyTextWhileTablesLoadFromAFileOnly)
{
    BookSpec s;
    s.headerVersion = 3;
    s.compression = HUFF_CDIC;
    s.text = prose(33, 9000);
    std::string path = folder.write("f.pdb", buildBook(s).file);
    for (Access access : {Access::Mapped, Access::FileBacked}) {
        SCOPED_TRACE(accessName(access));
        // A new callback for each round starts the counts at zero. It is declared before the book,
        // so it is destroyed after it and the book's pointer to it stays valid.
        CountingCallback callback;
        Book book;
        ASSERT_EQ(book.open(openDatabase(path, access), true, &callback, 1252, 1252), BOOK_OK);
        EXPECT_EQ(readText(book), s.text);
        // Reading twice shows that the tables are loaded once: the second reading must add no
        // message.
        EXPECT_EQ(readText(book), s.text);
        if (access == Access::Mapped) {
            EXPECT_TRUE(callback.shown.empty());
        } else {
            // Exactly one message, and below exactly one hide to match it.
            EXPECT_EQ(callback.shown, std::vector<int32_t>{BUSY_TEXT_LOADING_TABLES});
            EXPECT_EQ(callback.hidden, 1);
        }
    }
}

TEST(ConvertText, CopiesOrConvertsShortTexts)
{
    BookFolder folder;
    BookSpec s;
    s.codePage = foundation::CODE_PAGE_UTF16;
    s.compression = STORED;
    s.text = std::string("A\0", 2);
    Book utf16;
    ASSERT_EQ(utf16.open(openDatabase(folder.write("g.pdb", buildBook(s).file), Access::Mapped), true, nullptr, 1252,
                         1252),
              BOOK_OK);
    foundation::ByteString out;
    // The length counts bytes, zeros included: 4 bytes are two units and give two characters.
    EXPECT_TRUE(utf16.convertText(out, reinterpret_cast<const uint8_t*>("o\0k\0"), 4));
    EXPECT_EQ(out.view(), "ok");

    // Only the code page changes. The book's own text plays no part, as convertText works on the
    // bytes passed to it.
    s.codePage = 1252;
    Book plain;
    ASSERT_EQ(plain.open(openDatabase(folder.write("h.pdb", buildBook(s).file), Access::Mapped), true, nullptr, 1252,
                         1252),
              BOOK_OK);
    EXPECT_TRUE(plain.convertText(out, reinterpret_cast<const uint8_t*>("same"), 4));
    // The same output string is used again, and its old content is replaced, not added to.
    EXPECT_EQ(out.view(), "same");
    // A length of zero counts as failure, even with a valid pointer.
    EXPECT_FALSE(plain.convertText(out, reinterpret_cast<const uint8_t*>(""), 0));
}

} // namespace
} // namespace engine
