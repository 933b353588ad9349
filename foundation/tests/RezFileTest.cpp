// Resource files: the header and table checks at open, every entry checked
// against its block, texts in both byte orders; and the stores the build
// makes, which must hold every text and picture the reader asks for.
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/RezFile.h"

#include "support/PdbImage.h"
#include "support/TaggedRecords.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foundation;
using namespace foundationtest;

namespace {


// Builds one 8-byte row of the entry table: record number, offset in that record, size, and a
// zero, each as a big-endian 16-bit number. Records are counted from the start of the file, where
// 0 is the header and 1 the table, so the first block is record 2. The offset and size cover the
// whole entry including its 4-byte type, which is what the reader checks against the block.
std::string entryRow(uint32_t record, uint32_t offset, uint32_t size)
{
    return be16(record) + be16(offset) + be16(size) + be16(0);
}

// A big-endian STRI entry of 1252 text.
std::string stri(const std::string& text)
{
    // The tag and three numbers make a 16-byte head, so "Hello" gives an entry of 21 bytes.
    return "STRI" + be32(uint32_t(text.size())) + be32(1252) + be32(1) + text;
}

std::string striLittleEndian(const std::string& text)
{
    // Lowest byte first; each conversion to char keeps only the low 8 bits. The tag before the
    // numbers is the same in both orders.
    auto le = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    return "STRI" + le(uint32_t(text.size())) + le(1252) + le(1) + text;
}

// Describes a resource file that a test can spoil before it is written. The stated counts are kept
// apart from the real number of rows and blocks, so that the two can be made to disagree.
struct RezImage {
    std::vector<std::string> blocks;
    std::vector<std::string> table; // entry rows
    uint32_t statedEntries = 0;
    uint32_t statedBlocks = 0;
    std::string headerTag = "ZREZ";
    std::string tableTag = "DATA";
    int extraRecords = 0;

    std::string bytes() const
    {
        PdbImage img;
        img.type = "ZREZ";
        img.creator = "ZEVO";
        // The entry count is the first word of the header and the block count the fifth.
        std::string header = words({statedEntries, 0, 0, 0, statedBlocks});
        img.records.push_back({tagged(headerTag, header), 0, 1});
        std::string rows;
        for (const std::string& r : table)
            rows += r;
        img.records.push_back({tagged(tableTag, rows), 0, 2});
        // The header and table took ids 1 and 2. An id is one more than the record's position, and
        // it is the position that the rows use.
        uint32_t id = 3;
        for (const std::string& b : blocks)
            img.records.push_back({b, 0, id++});
        // Extra records go after the blocks, so the record numbers in the table still point at the
        // right ones.
        for (int i = 0; i < extraRecords; ++i)
            img.records.push_back({"xxxx", 0, id++});
        return img.bytes();
    }
};

// Block 2: entry 0 "Hello" at 0, entry 1 a PICT at 24; block 3: entry 2 a
// little-endian text at 0; entry 3 is an empty slot.
RezImage sampleRez()
{
    RezImage r;
    const std::string hello = stri("Hello");
    std::string block2 = hello;
    // Pads the 21-byte text to 24 bytes, where the picture starts; with the picture's 8 bytes the
    // block is 32 long.
    block2.resize(24, '\0');
    block2 += "PICTBMxx";
    r.blocks = {block2, striLittleEndian("little")};
    // The picture's size is 8, its type plus four bytes. The little-endian text has its 16-byte
    // head plus 6 letters. A row with record 0 marks an unused slot.
    r.table = {entryRow(2, 0, uint32_t(hello.size())), entryRow(2, 24, 8), entryRow(3, 0, 16 + 6),
               entryRow(0, 0, 0)};
    r.statedEntries = 4;
    r.statedBlocks = 2;
    return r;
}

class RezFileTest : public ::testing::Test {
protected:
    bool openWith(const RezImage& image)
    {
        EXPECT_TRUE(writeBytes(root / "rez.prc", image.bytes()));
        // The result is that of open, where true means failure. The fixture keeps one RezFile, so
        // a second call in a test reopens the same object on the rewritten file.
        return rez.open(ansiPath(root / "rez.prc"), false);
    }
    TestRoot root;
    RezFile rez;
};

TEST_F(RezFileTest, OpenChecksHeaderTableAndBlockCount)
{
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers; each one spoils
        // a fresh sample.
        void (*change)(RezImage&);
        // The value open returns, so true stands for a refused file. The sample has 4 records for
        // N = 2, and any other record count than N + 2 is refused. Its table holds 4 rows or 32
        // bytes: stating 5 entries needs 40 and fails, while stating 2 leaves rows unused and
        // passes.
        bool fails;
    } cases[] = {
        {"well formed", [](RezImage&) {}, false},
        {"one record more than N + 2", [](RezImage& r) { r.extraRecords = 1; }, true},
        {"N = 3 with 4 records", [](RezImage& r) { r.statedBlocks = 3; }, true},
        {"header not ZREZ", [](RezImage& r) { r.headerTag = "DATA"; }, true},
        {"table not DATA", [](RezImage& r) { r.tableTag = "STRI"; }, true},
        {"table shorter than 8 x E", [](RezImage& r) { r.statedEntries = 5; }, true},
        {"fewer entries than the table holds", [](RezImage& r) { r.statedEntries = 2; }, false},
    };
    for (const Case& c : cases) {
        RezImage image = sampleRez();
        c.change(image);
        EXPECT_EQ(openWith(image), c.fails) << c.name;
        // The second case follows a successful open on the same object, so this also checks that a
        // failed open leaves no earlier file open.
        EXPECT_EQ(rez.isOpen(), !c.fails) << c.name;
    }
}

TEST_F(RezFileTest, AMissingFileStaysClosed)
{
    EXPECT_TRUE(rez.open(ansiPath(root / "none.prc"), false));
    String out;
    EXPECT_FALSE(rez.loadString(out, 0));
}

TEST_F(RezFileTest, EntriesAreCheckedAgainstTheirBlock)
{
    RezImage image = sampleRez();
    // The sample block is 32 bytes long. Entry 6 would end at 28 + 8 = 36 and is refused, while
    // entry 8 covers 24 to 28, just enough for the type.
    image.table.push_back(entryRow(1, 0, 8));   // 4: the table itself
    image.table.push_back(entryRow(4, 0, 8));   // 5: past the last block
    image.table.push_back(entryRow(2, 28, 8));  // 6: runs past the block end
    image.table.push_back(entryRow(2, 24, 3));  // 7: shorter than its type
    image.table.push_back(entryRow(2, 24, 4));  // 8: only a type
    image.table.push_back(entryRow(2, 0, 15));  // 9: a STRI shorter than 16
    // Without this the header would still state 4 entries, and the new rows would be refused for
    // their index rather than for what is wrong with them.
    image.statedEntries = uint32_t(image.table.size());
    // Bad rows do not stop the file from opening; they are found out when an entry is asked for.
    ASSERT_FALSE(openWith(image));

    // Index 10 is the first one past the table, and the largest index would wrap to 0 if one were
    // added to it. Entry 9 is left to the stringBytes check below, since its fault concerns only
    // texts.
    struct Case {
        uint32_t index;
        uint32_t type;
        bool found;
    } cases[] = {
        {0, pdbTag("STRI"), true}, {0, REZ_ANY_TYPE, true}, {0, pdbTag("PICT"), false}, {1, pdbTag("PICT"), true},
        {3, REZ_ANY_TYPE, false},  {4, REZ_ANY_TYPE, false}, {5, REZ_ANY_TYPE, false},  {6, REZ_ANY_TYPE, false},
        {7, REZ_ANY_TYPE, false},  {8, pdbTag("PICT"), true}, {10, REZ_ANY_TYPE, false}, {0xFFFFFFFF, REZ_ANY_TYPE, false},
    };
    for (const Case& c : cases) {
        // A value no entry has, which shows that a refused lookup leaves the caller's size alone.
        uint32_t size = 12345;
        const uint8_t* bytes = rez.entry(c.index, &size, c.type);
        EXPECT_EQ(bytes != nullptr, c.found) << "entry " << c.index;
        if (!c.found) {
            EXPECT_EQ(size, 12345u) << "entry " << c.index;
        }
    }
    uint32_t size = 0;
    const uint8_t* picture = rez.entry(1, &size, pdbTag("PICT"));
    ASSERT_NE(picture, nullptr);
    // The size counts the 4-byte type, but the pointer is already past it, so only size - 4 bytes
    // may be read from there.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(picture), 4), "BMxx");

    uint32_t length = 99;
    EXPECT_EQ(rez.stringBytes(9, &length), nullptr);
    // Unlike entry, a failed stringBytes sets the length to 0.
    EXPECT_EQ(length, 0u);
    const uint8_t* text = rez.stringBytes(0, &length);
    ASSERT_NE(text, nullptr);
    // Here the length covers the text alone, without the 16-byte head, and the bytes need not end
    // in a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), length), "Hello");
}

TEST_F(RezFileTest, TextsLoadInEitherByteOrder)
{
    ASSERT_FALSE(openWith(sampleRez()));
    String out;
    ASSERT_TRUE(out.isEmpty());
    ASSERT_TRUE(rez.loadString(out, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.byteLength()), "Hello");
    ASSERT_TRUE(rez.loadString(out, 2));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.byteLength()), "little");
    EXPECT_EQ(out.codePage(), ansiCodePage());
    // Entry 3 is an empty slot and entry 1 a picture. Both are refused, and the last text loaded
    // stays in out.
    EXPECT_FALSE(rez.loadString(out, 3));
    EXPECT_FALSE(rez.loadString(out, 1));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.byteLength()), "little");
}

TEST_F(RezFileTest, ATextLongerThanItsEntryIsRefused)
{
    // The table is left as it was: the row for entry 0 still says 21 bytes, of which 16 are the
    // head.
    RezImage image = sampleRez();
    // The serialised length says 50 while the entry holds 5 bytes of text.
    image.blocks[0] = "STRI" + be32(50) + be32(1252) + be32(1) + "Hello" + std::string(40, 'x');
    // The length inside a text is not checked at open, so the refusal has to come from loadString.
    ASSERT_FALSE(openWith(image));
    String out;
    EXPECT_FALSE(rez.loadString(out, 0));
}

// The numbers the reader's code looks up in the stores the build makes.
const uint32_t TEXT_NUMBERS[] = {
    0,   6,   7,   8,   9,   11,  12,  13,  14,  15,  18,  19,  20,  21,  22,  23,  25,  26,  27,  28,  34,  35,
    38,  39,  40,  42,  43,  46,  47,  48,  50,  51,  52,  53,  54,  55,  56,  60,  63,  64,  67,  68,  69,  70,
    73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  92,  94,  95,  96,
    97,  98,  99,  104, 107, 112, 113, 116, 117, 119, 120, 122, 123, 124, 130, 131, 132, 133, 135, 136, 137, 138,
    139, 141, 142, 143, 146, 150, 151, 152, 153, 154, 155, 156, 161, 162, 163, 164, 165, 166, 167, 168, 173, 174,
    175, 176, 177, 178, 186, 187, 188, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 205, 206,
    207, 208, 211, 212, 213, 214, 215, 216, 217, 218, 220, 221, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233,
    234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 248, 249, 250, 251, 252, 260, 261, 262, 263,
    264,
};
const uint32_t PICTURE_NUMBERS[] = {3,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
                                    25, 26, 27, 28, 29, 30, 31, 33, 34, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74,
                                    77, 79, 80, 81, 82};

TEST(BuiltResourceStores, HoldEveryTextTheReaderAsksFor)
{
    RezFile rez;
    ASSERT_FALSE(rez.open(ansiPath(INKVALE_BIN_DIR "/InkvaleCommonRez.prc"), true));
    ASSERT_EQ(rez.recordCount(), rez.database()->recordCount());
    for (uint32_t n : TEXT_NUMBERS) {
        // Declared inside the loop, so a text from the number before cannot hide an empty one.
        String text;
        EXPECT_TRUE(rez.loadString(text, n)) << "STRI " << n;
        EXPECT_FALSE(text.isEmpty()) << "STRI " << n;
        uint32_t length = 0;
        EXPECT_NE(rez.stringBytes(n, &length), nullptr) << "STRI " << n;
    }
}

TEST(BuiltResourceStores, HoldEveryPictureAsABitmap)
{
    RezFile rez;
    ASSERT_FALSE(rez.open(ansiPath(INKVALE_BIN_DIR "/InkvaleCommonImages.prc"), true));
    for (uint32_t n : PICTURE_NUMBERS) {
        uint32_t size = 0;
        const uint8_t* bytes = rez.entry(n, &size, pdbTag("PICT"));
        // An assertion and not an expectation, because the lines below read through the pointer.
        ASSERT_NE(bytes, nullptr) << "picture " << n;
        // 4 bytes of type and the 54 bytes of a bitmap's two headers, 14 and 40. This keeps the
        // fixed offsets read below inside the entry.
        ASSERT_GE(size, 4u + 54u) << "picture " << n;
        const std::string head(reinterpret_cast<const char*>(bytes), 2);
        EXPECT_EQ(head, "BM") << "picture " << n;
        // A bitmap states its file size at offset 2, lowest byte first. The top byte is made
        // unsigned before the shift, so that a value of 128 or more does not run into the sign bit
        // of an int.
        const uint32_t fileSize = bytes[2] | bytes[3] << 8 | bytes[4] << 16 | uint32_t(bytes[5]) << 24;
        EXPECT_EQ(fileSize, size - 4) << "picture " << n;
        // Offset 28 is the low byte of the bitmap's bits-per-pixel field.
        EXPECT_EQ(bytes[28], 8) << "picture " << n << " has 8 bits per pixel";
    }
}

TEST(BuiltResourceStores, TheApplicationFilesOpenThemFromTheInstallFolder)
{
    TestRoot root;
    // Constructing AppFiles with the folder is enough to open both stores; no further call is
    // made.
    AppFiles files(ansiPath(INKVALE_BIN_DIR));
    EXPECT_TRUE(files.strings.isOpen());
    EXPECT_TRUE(files.images.isOpen());
    String text;
    EXPECT_TRUE(files.strings.loadString(text, 52));
}

} // namespace
