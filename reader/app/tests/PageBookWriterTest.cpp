// The page book writer: text across 4096-byte records, templates filled by
// position, links patched to their anchors wherever they stand, record 0 for
// books with and without frames, and the written book read back by an
// outside reader and by the book engine.
#include "reader/app/writers/PageBookWriter.h"

#include "support/AnsiText.h"
#include "support/PageBookOracle.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/stores/AppFiles.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/Book.h"
#include "reader/engine/frames/FramesetIterator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace reader {
namespace {

using readertest::ansi;

const std::string BIN = std::string(INKVALE_TEST_HELPER_DIR) + "/../bin";

// The records of a written database.
std::vector<std::string> recordsOf(const std::string& path)
{
    std::vector<std::string> out;
    std::unique_ptr<foundation::PalmDatabase> db(
        foundation::openPalmDatabase(path.c_str(), foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING,
                                     0, 0));
    if (!db)
        return out;
    // Each record is borrowed from the database and released before the next one is fetched, so
    // the bytes are copied into a string that outlives both. A record that can't be fetched gives
    // an empty list, not a shortened one, so a caller doesn't take part of a book for the whole.
    for (uint16_t i = 0; i < db->recordCount(); ++i) {
        foundation::PDBRecord* r = db->getRecord(i, false);
        if (!r)
            return {};
        out.emplace_back(reinterpret_cast<const char*>(r->data()), r->size());
        db->releaseRecord(r, false);
    }
    return out;
}

// The read isn't checked against the record's length: at + 4 must not pass the end of r.
uint32_t u32At(const std::string& r, size_t at)
{
    return foundation::readU32BE(reinterpret_cast<const uint8_t*>(r.data() + at));
}

uint16_t u16At(const std::string& r, size_t at)
{
    return foundation::readU16BE(reinterpret_cast<const uint8_t*>(r.data() + at));
}

// The text records that record 0 counts.
std::string textOf(const std::vector<std::string>& records)
{
    std::string text;
    // The size test comes first, so records[0] is read only when there is a record after it, and
    // an empty list gives empty text. The count at offset 8 keeps the frame records of a framed
    // book out of the text.
    for (size_t i = 1; i < records.size() && i <= u16At(records[0], 8); ++i)
        text += records[i];
    return text;
}

// Members are built in the order they are declared, which the fixture relies on: path is made from
// root, and writer is given the address of files. Teardown runs in reverse, so writer goes before
// both files and root.
class PageBookWriterTest : public ::testing::Test {
protected:
    PageBookWriterTest() : files(ansi(BIN)), writer(&files) {}

    // Passes on the writer's convention that true means failure, which is why the tests wrap the
    // calls in ASSERT_FALSE. One writer can be opened again after finish(), and several tests do
    // so on the same path.
    bool open() { return writer.open(ansi(path)); }

    platformtest::TempRoot root{true};
    foundation::AppFiles files;
    PageBookWriter writer;
    std::string path = root / "page.ktg";
};

TEST_F(PageBookWriterTest, TemplatesAreFilledByPosition)
{
    // A value of -1 is special and leaves its placeholder empty, while other negative numbers
    // print as unsigned: -2 becomes 4294967296 - 2 = 4294967294. A placeholder with no value left
    // prints 0, as the second one does in "9 0".
    const struct {
        const char* name;
        std::string text;
        std::vector<TemplateValue> values;
        std::string written;
    } cases[] = {
        {"a number and bytes", "a###x###b###y###c", {5, "Q"}, "a5bQc"},
        {"-1 writes nothing", "a###x###b###y###c", {-1, "Q"}, "abQc"},
        {"#### is one placeholder", "[####]", {7}, "[7]"},
        {"an unclosed mark stays text", "a###b##", {1}, "a###b##"},
        {"names are not read", "###B###-###A###", {"1", "2"}, "1-2"},
        {"an eighth placeholder gets 0", "###1###,###2###,###3###,###4###,###5###,###6###,###7###,###8###",
         {1, 2, 3, 4, 5, 6, 7}, "1,2,3,4,5,6,7,0"},
        {"missing values are 0", "###A### ###B###", {9}, "9 0"},
        {"numbers are unsigned", "###N###", {int32_t(-2)}, "4294967294"},
        {"values go in as given", "<b>###T###</b>", {"<i>&\""}, "<b><i>&\"</b>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(open());
        const bool failed =
            writer.fillTemplate(c.text.data(), uint32_t(c.text.size()), c.values.data(), c.values.size());
        EXPECT_FALSE(failed);
        ASSERT_FALSE(writer.finish(PAGE_BOOK_ABOUT, 1252, 1));
        EXPECT_EQ(textOf(recordsOf(path)), c.written);
    }
}

TEST_F(PageBookWriterTest, TextFillsRecordsOf4096Bytes)
{
    // The lengths give a text that exactly fills one record, one that spills a single byte into a
    // second, and one of 12298 bytes with three full records and 10 bytes over. With record 0 that
    // makes 2, 3 and 5 records, so an exact fit must not leave an empty record behind.
    for (const uint32_t length : {4096u, 4097u, 3 * 4096u + 10}) {
        SCOPED_TRACE(length);
        ASSERT_FALSE(open());
        std::string text;
        // 4096 is not a multiple of 26, so the letters shift from record to record: the second
        // text record starts with 'o' (4096 % 26 = 14) and the third with 'c'. Records swapped or
        // repeated would therefore show in the comparison of the text.
        for (uint32_t i = 0; i < length; ++i)
            text += char('a' + i % 26);
        // In pieces that cross the record ends.
        for (uint32_t at = 0; at < length; at += 1000)
            ASSERT_FALSE(writer.write(text.substr(at, 1000)));
        // This also holds on the second and third rounds, so open() must start the position again
        // from zero.
        EXPECT_EQ(writer.position(), length);
        ASSERT_FALSE(writer.finish(PAGE_BOOK_LIBRARY, 1252, 1));
        const auto records = recordsOf(path);
        const uint32_t full = length / 4096, rest = length % 4096;
        ASSERT_EQ(records.size(), 1 + full + (rest ? 1 : 0));
        for (uint32_t i = 1; i <= full; ++i)
            EXPECT_EQ(records[i].size(), 4096u);
        if (rest) {
            EXPECT_EQ(records.back().size(), rest);
        }
        EXPECT_EQ(textOf(records), text);
        EXPECT_EQ(u32At(records[0], 4), length);
        EXPECT_EQ(u16At(records[0], 8), records.size() - 1);
    }
}

TEST_F(PageBookWriterTest, LinksArePatchedWithTheirAnchorsPosition)
{
    ASSERT_FALSE(open());
    // A link before its anchor, one after it, one straddling the first
    // record's end, and one whose key never gets an anchor.
    ASSERT_FALSE(writer.fillTemplate("<A HREF=\"###HREF###\">", {11}));
    // The first link has taken 19 bytes, with eight digits held for its target, so this pads with
    // 4061 bytes to reach 4080. The nine digits that follow put the next link at 4089, and its
    // eight bytes end at 4097, one past the record's end.
    ASSERT_FALSE(writer.write(std::string(4080 - writer.position(), 'x')));
    ASSERT_FALSE(writer.fillTemplate("123456789###HREF###", {12}));
    ASSERT_FALSE(writer.write("<A NAME=eleven>"));
    // The position of 11 is read before its anchor() call and that of 12 after it. Both match
    // their links only if anchor() adds no text of its own. The values come out as 4112 and 4140.
    const uint32_t eleven = writer.position();
    writer.anchor(11);
    ASSERT_FALSE(writer.fillTemplate("then ###HREF### ", {11}));
    ASSERT_FALSE(writer.fillTemplate("none ###HREF###.", {99}));
    writer.anchor(12);
    const uint32_t twelve = writer.position();
    ASSERT_FALSE(writer.write("end"));
    ASSERT_FALSE(writer.finish(PAGE_BOOK_LIBRARY, 1252, 1));

    const std::string text = textOf(recordsOf(path));
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08u", eleven);
    EXPECT_EQ(text.substr(0, 19), std::string("<A HREF=\"") + digits + "\">");
    std::snprintf(digits, sizeof digits, "%08u", twelve);
    EXPECT_EQ(text.substr(4080, 17), std::string("123456789") + digits);
    const auto records = recordsOf(path);
    // digits still holds the target of 12, "00004140": its first seven characters end record 1 and
    // the last one opens record 2. A patch that treats the text as one record would miss that
    // split.
    EXPECT_EQ(records[1].substr(4089), std::string(digits).substr(0, 7));
    EXPECT_EQ(records[2].substr(0, 1), std::string(digits).substr(7));
    std::snprintf(digits, sizeof digits, "%08u", eleven);
    EXPECT_NE(text.find(std::string("then ") + digits + " "), std::string::npos);
    EXPECT_NE(text.find("none 00000000."), std::string::npos);
}

TEST_F(PageBookWriterTest, RecordZeroWithoutFrames)
{
    ASSERT_FALSE(open());
    ASSERT_FALSE(writer.write("<P>Hello"));
    ASSERT_FALSE(writer.finish(PAGE_BOOK_BOOKMARK_LIST, 1252, 0x01020304));
    const auto records = recordsOf(path);
    ASSERT_EQ(records.size(), 2u);
    const std::string& r0 = records[0];
    ASSERT_EQ(r0.size(), 224u);
    // The explicit lengths are needed because the literals contain zero bytes, at which a plain
    // conversion to std::string would stop. The numbers are big-endian: 8 bytes of text at offset
    // 4, one text record at 8 and 0x1000 = 4096 at 10.
    EXPECT_EQ(r0.substr(0, 16), std::string("\0\1\0\0\0\0\0\x08\0\1\x10\0\0\0\0\0", 16));
    // 0xD0 is 208, the size of the record from offset 16 to its end at 224. After it come type
    // 0x302 = 770, codepage 0x4E4 = 1252, the id passed to finish() and version 2, three of which
    // the outside reader reports again below.
    EXPECT_EQ(r0.substr(16, 24), std::string("ZEVO\0\0\0\xD0\0\0\3\2\0\0\4\xE4\1\2\3\4\0\0\0\2", 24));
    EXPECT_EQ(r0.substr(40), std::string(184, '\0'));
    EXPECT_EQ(readertest::runPageBookOracle(path),
              "type 770 codepage 1252 version 2\nlength 8 records 1 text 8\n");
}

TEST_F(PageBookWriterTest, ARandomIdIsTakenForMinusOne)
{
    uint32_t ids[2];
    for (uint32_t& id : ids) {
        ASSERT_FALSE(open());
        ASSERT_FALSE(writer.write("x"));
        ASSERT_FALSE(writer.finish(PAGE_BOOK_CART, 1252, -1));
        id = u32At(recordsOf(path)[0], 32);
    }
    // The two ids are joined with OR, so the check fails only if both are zero; a single random 0
    // is let through.
    EXPECT_NE(ids[0] | ids[1], 0u);
}

// A page as the internal pages write it: the scrolling text, then the top
// and bottom bars, with frames of 38 and 50 pixels.
class FramedPage : public PageBookWriterTest {
protected:
    // The offsets are taken between the writes, so the three texts must go out in this order, with
    // setFrames() after them and before finish(). The main text has 5014 bytes, so the top bar
    // covers 5014 to 5024 and the bottom bar 5024 to 5037.
    void writePage()
    {
        ASSERT_FALSE(open());
        ASSERT_FALSE(writer.write(mainText));
        topStart = writer.position();
        ASSERT_FALSE(writer.write(topText));
        bottomStart = writer.position();
        ASSERT_FALSE(writer.write(bottomText));
        ASSERT_FALSE(writer.setFrames(0, 38, topStart, bottomStart, 50, int32_t(bottomStart), writer.position()));
        ASSERT_FALSE(writer.finish(PAGE_BOOK_LIBRARY, 1252, 7));
    }

    std::string mainText = "<P>The library" + std::string(5000, '.');
    std::string topText = "<P>Top bar";
    std::string bottomText = "<P>Bottom bar";
    uint32_t topStart = 0, bottomStart = 0;
};

TEST_F(FramedPage, RecordZeroNamesTheFrameRecords)
{
    writePage();
    const auto records = recordsOf(path);
    // Two text records, then one record of each kind.
    ASSERT_EQ(records.size(), 6u);
    const std::string& r0 = records[0];
    // With frames the length counts only the scrolling text, 5014 bytes, although the text records
    // hold 5037 with the bars.
    EXPECT_EQ(u32At(r0, 4), mainText.size());
    EXPECT_EQ(u32At(r0, 36), 4u);
    // From here the checks run on without a gap from offset 40 to the end at 224, so a field
    // written in the wrong place shows up even where zeros are expected.
    for (size_t at = 40; at <= 76; at += 4)
        EXPECT_EQ(u32At(r0, at), 0xFFFFFFFFu) << at;
    EXPECT_EQ(r0.substr(80, 24), std::string(24, '\0'));
    EXPECT_EQ(u32At(r0, 104), 4u);
    EXPECT_EQ(r0.substr(108, 56), std::string(56, '\0'));
    EXPECT_EQ(u32At(r0, 164), 0xFFFFFFFFu);
    EXPECT_EQ(u32At(r0, 168), 0xFFFFFFFFu);
    EXPECT_EQ(r0.substr(172, 20), std::string(20, '\0'));
    // FDST 3 with 3 sections, FCIS 5 once, FLIS 4 once.
    const uint32_t numbers[] = {3, 3, 5, 1, 4, 1};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(u32At(r0, 192 + 4 * i), numbers[i]) << 192 + 4 * i;
    EXPECT_EQ(r0.substr(216), std::string(8, '\0'));
    EXPECT_EQ(records[3].substr(0, 4), "FDST");
    EXPECT_EQ(records[4].substr(0, 4), "FLIS");
    EXPECT_EQ(records[5].substr(0, 4), "FCIS");
}

TEST_F(FramedPage, AnOutsideReaderFindsTheThreeFrames)
{
    writePage();
    const uint32_t end = bottomStart + uint32_t(bottomText.size());
    // Sections are numbered in the order the text was written, while the frameset lists them from
    // top to bottom of the screen. That is why the ids run 1, 0, 2: top bar, scrolling text,
    // bottom bar.
    const std::string expected =
        "type 769 codepage 1252 version 4\n"
        "length " + std::to_string(mainText.size()) + " records 2 text " + std::to_string(end) + "\n"
        "sections [(0, " + std::to_string(topStart) + "), (" + std::to_string(topStart) + ", " +
        std::to_string(bottomStart) + "), (" + std::to_string(bottomStart) + ", " + std::to_string(end) + ")]\n"
        "keys [" + std::to_string(topStart) + "]\n"
        "frameset 0 map 0 28 {'flags': 65, 'unit': 0, 'size': 0, 'name': '', 'children': ["
        "{'flags': 0, 'unit': 1, 'size': 38, 'name': '', 'id': 1}, "
        "{'flags': 0, 'unit': 3, 'size': 1, 'name': '', 'id': 0}, "
        "{'flags': 0, 'unit': 1, 'size': 50, 'name': '', 'id': 2}]}\n";
    EXPECT_EQ(readertest::runPageBookOracle(path), expected);
}

// Collects a section block by block, with p counted from the section's own start, until
// readBlock() has no more to give. Each block obtained is released on both ways out of the loop
// body.
std::string readSection(engine::Book& book, uint32_t section)
{
    std::string out;
    uint32_t p = 0;
    engine::TextBlock block;
    while (book.readBlock(p, block, section)) {
        // The block must contain p. The first test also keeps the unsigned subtraction from
        // wrapping, and the second stops on an empty block, which would otherwise leave p in place
        // and loop forever.
        if (block.start > p || p - block.start >= block.length) {
            book.releaseBlock(block.key);
            break;
        }
        // A block may begin before p, so only its tail is taken: with p = 100 and a block of 80
        // bytes at 60, the last 40 bytes are added and p moves to 140.
        out.append(reinterpret_cast<const char*>(block.bytes) + (p - block.start), block.length - (p - block.start));
        p = block.start + block.length;
        book.releaseBlock(block.key);
    }
    return out;
}

TEST_F(FramedPage, TheEngineReadsTheBookBack)
{
    writePage();
    foundation::PalmDatabase* db =
        foundation::openPalmDatabase(path.c_str(), foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING, 0, 0);
    ASSERT_NE(db, nullptr);
    engine::Book book;
    // Zero means success here, unlike the writer's calls, where true means failure.
    ASSERT_EQ(book.open(db, true, nullptr, 1252, 1252), 0);
    EXPECT_EQ(book.headerType(), int32_t(PAGE_BOOK_LIBRARY));
    EXPECT_EQ(book.headerVersion(), 4u);
    EXPECT_EQ(readSection(book, 0), mainText);
    EXPECT_EQ(readSection(book, 1), topText);
    EXPECT_EQ(readSection(book, 2), bottomText);

    engine::FramesetIterator it;
    ASSERT_TRUE(book.frameLayoutAt(0, it, nullptr, -1));
    EXPECT_TRUE(it.hasChildren());
    EXPECT_TRUE(it.flags() & engine::FRAME_FLAG_ROWS);
    ASSERT_TRUE(it.enterChildren());
    const struct {
        int32_t size, unit;
        uint32_t id;
    } frames[] = {{38, 1, 1}, {1, 3, 0}, {50, 1, 2}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(it.atEntry());
        int32_t size = 0, unit = 0;
        it.frameSize(size, unit);
        EXPECT_EQ(size, frames[i].size);
        EXPECT_EQ(unit, frames[i].unit);
        EXPECT_EQ(it.frameId(), frames[i].id);
        foundation::ByteString name;
        EXPECT_TRUE(it.frameName(name));
        EXPECT_EQ(name.length(), 0u);
        // next() answers whether another entry follows, so it is true after the first two frames
        // and false after the third.
        EXPECT_EQ(it.next(), i < 2);
    }
}

TEST_F(PageBookWriterTest, StoredTextsAreWrittenRaw)
{
    ASSERT_FALSE(open());
    ASSERT_FALSE(writer.writeString(146));
    // An unknown number is reported as a failure but adds no text and doesn't spoil the book:
    // finish() still succeeds and only the first string is in it.
    EXPECT_TRUE(writer.writeString(99999));
    ASSERT_FALSE(writer.finish(PAGE_BOOK_ABOUT, 1252, 1));
    EXPECT_EQ(textOf(recordsOf(path)), "</BODY></HTML>");
}

TEST_F(PageBookWriterTest, AFailedPageLeavesThePreviousOneWhole)
{
    ASSERT_FALSE(open());
    ASSERT_FALSE(writer.write("first page"));
    ASSERT_FALSE(writer.finish(PAGE_BOOK_ABOUT, 1252, 1));
    const auto before = recordsOf(path);

    // A page given up before it is finished, and one whose frames do not
    // hold (a bar that ends past the text).
    {
        // The inner scope destroys this writer without finish() before the records are compared,
        // so the check covers what its destructor leaves on disk.
        PageBookWriter dropped(&files);
        ASSERT_FALSE(dropped.open(ansi(path)));
        ASSERT_FALSE(dropped.write("second page, dropped"));
    }
    EXPECT_EQ(recordsOf(path), before);

    ASSERT_FALSE(open());
    ASSERT_FALSE(writer.write("third"));
    // setFrames() accepts the bar from 2 to 900 although the text has only 5 bytes. The mismatch
    // is reported by finish(), which still closes the writer and leaves the earlier book in place.
    ASSERT_FALSE(writer.setFrames(0, 38, 2, 900, 0, -1, 0));
    EXPECT_TRUE(writer.finish(PAGE_BOOK_ABOUT, 1252, 1));
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(recordsOf(path), before);

    // Writing after the book is closed fails.
    EXPECT_TRUE(writer.write("late"));
    EXPECT_TRUE(writer.open(ansi(root / "missing-folder/page.ktg")));
}

} // namespace
} // namespace reader
