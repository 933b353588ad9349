// The resource compiler: sources that later texts and pictures will be added
// to are refused with a line that names the fault, and what it accepts is
// read back through the resource file, bitmaps byte for byte.
#include "foundation/stores/RezFile.h"

#include "platform/gfx/PngImage.h"
#include "support/TaggedRecords.h"
#include "support/ToolRun.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <string>

using namespace foundation;
using namespace foundationtest;

namespace {

// Both paths go in single quotes so that a space in them does not split an argument. The png mode
// takes a picture number between its two paths, so that test calls runTool itself.
ToolRun makerez(const char* mode, const std::string& source, const std::string& out)
{
    return runTool("makerez", std::string(mode) + " '" + source + "' '" + out + "'");
}

TEST(Makerez, RefusesFaultySourcesWithTheirLine)
{
    TestRoot root;
    // The message is only a fragment of the output. Where it starts with a line number, that is
    // the line at fault: the picture declared 2 wide has its one-character row on the fourth line,
    // hence ":4:".
    struct Case {
        const char* mode;
        const char* source;
        const char* message;
    } cases[] = {
        {"strings", "5 Hello\n5 Again\n", ":2: number 5 is given twice"},
        {"strings", "x Hello\n", ":1: a line begins with its number"},
        {"strings", "7 caf\xC3\xA9\n", ":1: only ASCII"},
        {"strings", "7 a \\q\n", ":1: unknown escape"},
        {"strings", "7 a \\x4\n", ":1: \\x wants two hex digits"},
        {"strings", "70000 big\n", ":1: a line begins with its number"},
        {"pictures", "picture 1 2 1\nk 000000\n=\nk\nend\n", ":4: a row of 2 characters"},
        {"pictures", "picture 1 1 1\nk 000000\n=\nz\nend\n", "not in the palette: z"},
        {"pictures", "picture 1 1 1\nk 000000\n=\nk\n", "\"end\" expected"},
        {"pictures", "picture 1 1 1\nk 0000\n=\nk\nend\n", "a palette line"},
        {"pictures", "picture 1 0 1\n", "expected \"picture"},
        {"pictures", "picture 1 1 1\nk none\n=\nk\nend\n", ":1: \"none\" is for PNG files only"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeBytes(root / "source.txt", c.source));
        const ToolRun run = makerez(c.mode, root / "source.txt", root / "out.prc");
        EXPECT_EQ(run.exitCode, 1) << c.source;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.source << " gave " << run.output;
        // All cases share one output name, so a file left behind by one refusal would also fail
        // the cases after it.
        EXPECT_FALSE(exists(root / "out.prc")) << c.source;
    }
}

// The numbers come out of order and with holes: 2, 0 and 4 give five entries, 0 to 4, of which
// three hold a record.
TEST(Makerez, TextsAreNumberedEntriesWithGaps)
{
    TestRoot root;
    ASSERT_TRUE(writeBytes(root / "texts.txt", "# a comment\n2 A\\tB\\x80\\\\\n0 first\n4\n"));
    const ToolRun run = makerez("strings", root / "texts.txt", root / "texts.prc");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    RezFile rez;
    ASSERT_FALSE(rez.open(ansiPath(root / "texts.prc"), true));
    EXPECT_EQ(rez.entryCount(), 5u);
    EXPECT_EQ(rez.recordCount(), 3u);
    String text;
    ASSERT_TRUE(rez.loadString(text, 2));
    EXPECT_EQ(textOf(text), "A\tB\x80\\");
    ASSERT_TRUE(rez.loadString(text, 0));
    EXPECT_EQ(textOf(text), "first");
    EXPECT_FALSE(rez.loadString(text, 1));
    // Preset to 9 so that the 0 below must have been written by the call. Number 4 stands in the
    // source without a text: it gives a pointer and length 0, whereas the gap at 1 fails to load.
    uint32_t length = 9;
    EXPECT_NE(rez.stringBytes(4, &length), nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(Makerez, PicturesBecomeBottomUpEightBitBitmaps)
{
    TestRoot root;
    ASSERT_TRUE(writeBytes(root / "pictures.txt", "picture 3 3 2\n. ffffff\nr ff0000\n=\nr..\n.rr\nend\n"));
    const ToolRun run = makerez("pictures", root / "pictures.txt", root / "pictures.prc");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    RezFile rez;
    ASSERT_FALSE(rez.open(ansiPath(root / "pictures.prc"), true));
    uint32_t size = 0;
    const uint8_t* bytes = rez.entry(3, &size, pdbTag("PICT"));
    ASSERT_NE(bytes, nullptr);
    const std::string bmp(reinterpret_cast<const char*>(bytes), size - 4);
    // Each char conversion keeps the low eight bits, so the shifts lay a number out lowest byte
    // first, as bitmap headers store it.
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
    // The file size is 14 + 40 bytes of headers, 8 for two palette colours and 8 for two rows of 3
    // pixels padded to 4, 70 in all; the pixels start at 62. The lower source row ".rr" comes
    // first as 0, 1, 1 and a padding zero. The byte strings need explicit lengths because they
    // contain zeros.
    const std::string expected = "BM" + le32(14 + 40 + 8 + 8) + le32(0) + le32(62) + le32(40) + le32(3) + le32(2) +
                                 le16(1) + le16(8) + le32(0) + le32(8) + le32(2835) + le32(2835) + le32(2) + le32(0) +
                                 std::string("\xFF\xFF\xFF\x00\x00\x00\xFF\x00", 8) + // blue, green, red, 0
                                 std::string("\x00\x01\x01\x00", 4) +                 // the bottom row first
                                 std::string("\x01\x00\x00\x00", 4);
    EXPECT_EQ(bmp, expected);
}

// The programs' icons: one picture as a PNG file, "none" transparent.
TEST(Makerez, OnePictureAsAPngWithTransparency)
{
    TestRoot root;
    ASSERT_TRUE(writeBytes(root / "icons.txt", "picture 1 1 1\nk 000000\n=\nk\nend\n"
                                                "picture 2 2 1\n. none\nr ff0000\n=\nr.\nend\n"));
    ToolRun run = runTool("makerez", "png '" + (root / "icons.txt") + "' 2 '" + (root / "two.png") + "'");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto png = platform::readPng(root / "two.png");
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width(), 2);
    ASSERT_EQ(png->height(), 1);
    EXPECT_EQ(png->row32(0)[0], 0xFFFF0000u);
    const std::string bytes = readBytes(root / "two.png");
    // The colour type follows the 8-byte signature, 8 bytes of chunk length and type, 4 of width,
    // 4 of height and 1 of bit depth, which puts it at index 25.
    ASSERT_GT(bytes.size(), 25u);
    EXPECT_EQ(bytes[25], 6) << "colour type: truecolour with alpha";
    run = runTool("makerez", "png '" + (root / "icons.txt") + "' 3 '" + (root / "three.png") + "'");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("no picture 3"), std::string::npos) << run.output;
}

} // namespace
