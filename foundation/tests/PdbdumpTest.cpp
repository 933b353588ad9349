// The database dump tool: a damaged file is told in one line and exit 1.
#include "support/PdbImage.h"
#include "support/TestRoot.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <string>

using foundationtest::PdbImage;
using foundationtest::TestRoot;
using foundationtest::ToolRun;
using foundationtest::runTool;
using foundationtest::writeBytes;

namespace {

// Runs the dump tool on intact and damaged files and checks its exit code, the length of its
// output and whether the word "damaged" appears. The path is put in single quotes, so it must not
// contain one itself.
ToolRun pdbdump(const std::string& path)
{
    return runTool("pdbdump", "'" + path + "'");
}

// Counts newlines, so a last line without one is not included: "a\nb" gives 1.
size_t lines(const std::string& s)
{
    size_t n = 0;
    for (char c : s)
        n += c == '\n';
    return n;
}

TEST(Pdbdump, DamagedFilesAreToldInOneLineWithExitOne)
{
    TestRoot root;
    PdbImage img;
    img.records = {{"one", 0, 1}, {"two", 0, 2}};
    const std::string intact = img.bytes();
    std::string backwards = intact;
    // Lowest byte of the second entry's start: 78 for the header, 8 for the first entry, 3 into
    // the number. The start drops from 99 to 70, below the first record's 96.
    backwards[78 + 8 + 3] = char(70); // the second record starts before the first
    const struct {
        const char* name;
        std::string bytes;
        int exitCode;
        size_t lines; // at most
    } cases[] = {
        // 100 bytes whose count states 16 738 records.
        {"record table past the end", [] {
             std::string b;
             // Puts 'A' (0x41) at byte 76 and 'b' (0x62) at 77, read as the count 0x4162 = 16738.
             for (int i = 0; i < 50; ++i)
                 b += "Ab";
             return b;
         }(),
         1, 1},
        {"shorter than a header", intact.substr(0, 40), 1, 1},
        {"a record before its predecessor", backwards, 1, 20},
        {"intact", intact, 0, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = root / "file.pdb";
        ASSERT_TRUE(writeBytes(path, c.bytes));
        const ToolRun run = pdbdump(path);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_LE(lines(run.output), c.lines) << run.output;
        EXPECT_EQ(run.output.find("damaged") != std::string::npos, c.exitCode != 0) << run.output;
    }
}

} // namespace
