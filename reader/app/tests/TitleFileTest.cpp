// The title file as the desktop manager and the handheld read it: every
// field at its offset, the two digests, the setters' limits and what a
// failed write leaves behind.
#include "reader/app/device/TitleFile.h"

#include "platform/system/Process.h"
#include "platform/system/ReplaceWriter.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace readertest {
namespace {

using namespace reader;

// Yields a marker instead of a shortened string when the range runs past the end, so that a
// truncated file fails the comparison with a readable message.
std::string bytesAt(const std::string& s, size_t at, size_t n)
{
    return at + n <= s.size() ? s.substr(at, n) : std::string("<short>");
}

// Reads n bytes, at most four, with the lowest first: 0x48 0x01 gives 0x0148 = 328. Bytes past the
// end count as zero, so tests check the size separately.
uint32_t leAt(const std::string& s, size_t at, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n && at + i < s.size(); ++i)
        v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}

// The text must not be longer than the width: the subtraction is unsigned and would wrap to a huge
// count.
std::string padded(const std::string& text, size_t width)
{
    return text + std::string(width - text.size(), '\0');
}

// The date is fixed at 7 March 2002, which is why the tests that use this helper look for 20020307
// whatever description they pass.
bool writeTitle(const std::string& path, const std::string& body, const std::string& description,
    const std::string& text2)
{
    return writeTitleFile(reinterpret_cast<const uint8_t*>(body.data()), uint32_t(body.size()),
        foundation::String::fromCString(path.c_str()), description.c_str(), 2002, 3, 7, text2.c_str());
}

// The record's serialised header as text, for byte comparisons.
std::string headerOf(CQvb& r)
{
    const std::vector<uint8_t> h = r.serialise();
    return std::string(h.begin(), h.end());
}

TEST(TitleFile, ContentRecordHasEveryFieldAtItsOffset)
{
    platformtest::TempRoot root;
    const std::string path = root / "m_tmpInkvale Reader ab.qvb";
    const std::string description = "Inkvale 07/03/2002"; // 18 characters
    const std::string text2 = "Books (One, Two, Si)"; // 20 characters
    std::string body;
    // 31 is odd, so the low byte runs through all 256 values before it repeats. The body therefore
    // holds NULs and high bytes, and code that treated it as a C string would cut it short.
    for (int i = 0; i < 1000; ++i)
        body += char(i * 31 + 7);
    ASSERT_TRUE(writeTitle(path, body, description, text2));

    const std::string d = platformtest::readText(path);
    // 288 fixed bytes, then 18 + 1 and 20 + 1 for the two texts with their NULs, make a header of
    // 328. The body follows with no gap.
    ASSERT_EQ(d.size(), 328u + body.size());
    EXPECT_EQ(leAt(d, 32, 2), 328u);
    EXPECT_EQ(bytesAt(d, 34, 3), "\6\5\2");
    EXPECT_EQ(leAt(d, 37, 4), 1000u);
    EXPECT_EQ(leAt(d, 41, 2), 3u);
    // The length is given because the literal starts with a NUL; without it the expected string
    // would be empty.
    EXPECT_EQ(bytesAt(d, 43, 2), std::string("\0\1", 2));
    EXPECT_EQ(bytesAt(d, 45, 32), padded("ZevoNews", 32));
    EXPECT_EQ(bytesAt(d, 77, 32), padded("m_tmpInkvale Reader ab.qvb", 32));
    EXPECT_EQ(bytesAt(d, 109, 4), std::string("\0\1\1\1", 4));
    EXPECT_EQ(bytesAt(d, 113, 9), std::string("20020307\0", 9));
    EXPECT_EQ(uint8_t(d[122]), 0);
    // Both texts with their NULs, 19 + 21. This must agree with the header length at offset 32,
    // which is 288 more.
    EXPECT_EQ(leAt(d, 123, 2), 40u);
    // The rest of the fixed part, from 125 up to the texts at 288, has to be zero and not leftover
    // memory.
    EXPECT_EQ(bytesAt(d, 125, 163), std::string(163, '\0'));
    EXPECT_EQ(bytesAt(d, 288, 40), description + '\0' + text2 + '\0');
    EXPECT_EQ(d.substr(328), body);

    // The digests as an outside MD5 finds them over the file's ranges.
    const std::string script = root / "check.py";
    // The header digest leaves out its own 16 bytes but covers the body digest at 16 to 31, so a
    // writer has to finish the body digest first. The temporary stream closes at the end of this
    // statement, which puts the script on disk before python3 opens it.
    std::ofstream(script) << "import hashlib, sys\n"
                             "d = open(sys.argv[1], 'rb').read()\n"
                             "assert hashlib.md5(d[16:328]).digest() == d[0:16], 'header digest'\n"
                             "assert hashlib.md5(d[328:]).digest() == d[16:32], 'body digest'\n";
    platform::Process python = platform::startProcessOs("python3", {script, path});
    ASSERT_TRUE(python.valid()) << "python3 is needed for this test";
    ASSERT_EQ(python.wait(60000), 0u);
    uint32_t code = 1;
    ASSERT_TRUE(python.exitCode(code));
    // A failed assert in the script ends python3 with a nonzero code, so zero means that both
    // digests matched.
    EXPECT_EQ(code, 0u);
}

TEST(TitleFile, StoredFileNameIsThePathsLastPart)
{
    platformtest::TempRoot root;
    std::filesystem::create_directory(root / "sub");
    // The last two cases sit on either side of the limit: 27 + 4 characters leave one byte of the
    // 32 for the NUL, 28 + 4 leave none and the whole write is refused.
    const struct {
        const char* name;
        std::string path;
        bool written;
        std::string stored;
    } cases[] = {
        {"slashes", root / "sub/a.qvb", true, "a.qvb"},
        {"backslashes", root.path() + "\\sub\\b.qvb", true, "b.qvb"},
        {"31 characters", root / std::string(27, 'c') + ".qvb", true, std::string(27, 'c') + ".qvb"},
        {"32 characters", root / std::string(28, 'd') + ".qvb", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path as the platform layer spells it for the system. The backslash case needs this,
        // since its raw string is not the name to look for on disk.
        const std::string target = std::filesystem::path(platform::PathArg(c.path).os()).string();
        EXPECT_EQ(writeTitle(c.path, "body", "d", "t"), c.written);
        if (!c.written) {
            // A refused name must be noticed before anything appears under the target's name.
            EXPECT_FALSE(std::filesystem::exists(target));
            continue;
        }
        // One NUL at least ends the name inside its 32 bytes.
        EXPECT_EQ(bytesAt(platformtest::readText(target), 77, 32), padded(c.stored, 32));
    }
}

TEST(TitleFile, DefaultsAndDate)
{
    CQvb r;
    // A new record has two empty texts, and each still costs its NUL: 288 + 2.
    EXPECT_EQ(r.headerLength(), 290);
    EXPECT_EQ(r.textsLength(), 2);
    std::string h = headerOf(r);
    ASSERT_EQ(h.size(), 290u);
    EXPECT_EQ(bytesAt(h, 34, 3), "\6\5\2");
    EXPECT_EQ(bytesAt(h, 45, 32), padded("ZevoNews", 32));
    EXPECT_EQ(bytesAt(h, 43, 2), std::string("\0\1", 2));
    EXPECT_EQ(bytesAt(h, 109, 4), std::string("\0\1\1\1", 4));
    EXPECT_EQ(uint8_t(h[122]), 0);

    EXPECT_EQ(r.setDateFromNumbers(2002, 3, 7), QVB_OK);
    EXPECT_EQ(bytesAt(headerOf(r), 113, 9), std::string("20020307\0", 9));
    // A shorter date clears what the longer one left.
    EXPECT_EQ(r.setDate("1999"), QVB_OK);
    EXPECT_EQ(bytesAt(headerOf(r), 113, 9), std::string("1999\0\0\0\0\0", 9));
    // A five-digit year makes nine characters: refused, the date stays.
    EXPECT_EQ(r.setDateFromNumbers(12345, 1, 1), QVB_REFUSED);
    EXPECT_EQ(bytesAt(headerOf(r), 113, 9), std::string("1999\0\0\0\0\0", 9));

    // Versions are packed: tenths first, then the integer part.
    r.setVersion(2.3);
    r.setVersion2(4.5);
    r.setVersion3(10.0);
    h = headerOf(r);
    EXPECT_EQ(bytesAt(h, 43, 2), std::string("\3\2", 2));
    // The escapes are octal, so \12 is the integer part 10 of the third version. It is stored as
    // one binary byte, not as two digits.
    EXPECT_EQ(bytesAt(h, 109, 4), std::string("\5\4\0\12", 4));
}

// Each case stores an accepted value, tries a refused one and compares the field's bytes. The
// accepted value mostly sits right at the limit, and the refused one differs in its characters, so
// even a partial copy would show.
TEST(TitleFile, SettersRefuseWhatDoesNotFitAndKeepTheOldValue)
{
    struct Case {
        const char* name;
        // Takes a string for each setter so that one loop serves them all. The flag case passes
        // the string's length as its value: 2 is accepted, 3 is refused.
        std::function<int(CQvb&, const std::string&)> set;
        size_t at, width; // where the field lies in the header
        std::string accepted;
        std::string refused;
        int refusal;
    };
    // The description's width of 256 is exact: 254 characters, their NUL and the NUL of the empty
    // second text end the header at 544. A wider range would give the short marker both before and
    // after, and the comparison would prove nothing.
    const Case cases[] = {
        {"name", [](CQvb& r, const std::string& v) { return r.setName(v.c_str()); }, 45, 32,
            std::string(31, 'n'), std::string(32, 'N'), QVB_REFUSED},
        {"file name", [](CQvb& r, const std::string& v) { return r.setFileName(v.c_str()); }, 77, 32,
            std::string(31, 'f'), std::string(32, 'F'), QVB_REFUSED},
        {"file name with a slash", [](CQvb& r, const std::string& v) { return r.setFileName(v.c_str()); }, 77,
            32, "a.qvb", "x/a.qvb", QVB_REFUSED},
        {"file name with a backslash", [](CQvb& r, const std::string& v) { return r.setFileName(v.c_str()); },
            77, 32, "a.qvb", "x\\a.qvb", QVB_REFUSED},
        {"file name with a drive", [](CQvb& r, const std::string& v) { return r.setFileName(v.c_str()); }, 77,
            32, "a.qvb", "C:a.qvb", QVB_REFUSED},
        {"file name ..", [](CQvb& r, const std::string& v) { return r.setFileName(v.c_str()); }, 77, 32,
            "a.qvb", "..", QVB_REFUSED},
        {"date", [](CQvb& r, const std::string& v) { return r.setDate(v.c_str()); }, 113, 9,
            std::string(8, '2'), std::string(9, '3'), QVB_REFUSED},
        {"description", [](CQvb& r, const std::string& v) { return r.setDescription(v.c_str()); }, 288, 256,
            std::string(254, 'd'), std::string(255, 'D'), QVB_REFUSED},
        {"flag", [](CQvb& r, const std::string& v) { return r.setFlag(uint32_t(v.size())); }, 122, 1,
            std::string(2, 'x'), std::string(3, 'x'), QVB_BAD_FLAG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case, so that no field set by an earlier case can affect the
        // lengths.
        CQvb r;
        ASSERT_EQ(c.set(r, c.accepted), QVB_OK);
        const std::string before = bytesAt(headerOf(r), c.at, c.width);
        EXPECT_EQ(c.set(r, c.refused), c.refusal);
        EXPECT_EQ(bytesAt(headerOf(r), c.at, c.width), before);
    }
    CQvb r;
    // Null is refused like a text that is too long, and the name keeps its default.
    EXPECT_EQ(r.setName(nullptr), QVB_REFUSED);
    EXPECT_EQ(r.setText2(nullptr), QVB_REFUSED);
    EXPECT_EQ(bytesAt(headerOf(r), 45, 32), padded("ZevoNews", 32));
}

// The texts live inside the header, whose length is 16 bits: a text that
// would wrap it is refused instead of writing a short header under a valid
// digest.
TEST(TitleFile, TextsKeepTheHeaderWithinSixteenBits)
{
    CQvb r;
    ASSERT_EQ(r.setDescription("Inkvale 07/03/2002"), QVB_OK);
    ASSERT_EQ(r.setText2("twenty characters..."), QVB_OK);
    EXPECT_EQ(r.headerLength(), 328);
    EXPECT_EQ(r.textsLength(), 40);

    // The length would be 288 + 18 + 70000 + 2 = 70308, which sixteen bits would store as 4772.
    EXPECT_EQ(r.setText2(std::string(70000, 't').c_str()), QVB_REFUSED);
    EXPECT_EQ(r.headerLength(), 328);
    EXPECT_EQ(r.textsLength(), 40);
    EXPECT_EQ(headerOf(r).size(), 328u);

    // The longest text2 beside the description ends the header at 65535.
    const size_t longest = 65535 - 288 - 18 - 2;
    EXPECT_EQ(r.setText2(std::string(longest + 1, 't').c_str()), QVB_REFUSED);
    ASSERT_EQ(r.setText2(std::string(longest, 't').c_str()), QVB_OK);
    EXPECT_EQ(r.headerLength(), 65535);
    const std::string h = headerOf(r);
    ASSERT_EQ(h.size(), 65535u);
    EXPECT_EQ(leAt(h, 32, 2), 65535u);
    // The last byte is the NUL of the second text, so even at the limit the closing byte is not
    // dropped.
    EXPECT_EQ(h.back(), '\0');
    // Now a longer description would wrap it.
    EXPECT_EQ(r.setDescription("Inkvale 07/03/2002!"), QVB_REFUSED);
    EXPECT_EQ(r.headerLength(), 65535);
}

TEST(TitleFile, WriteNeedsAnOpenStream)
{
    CQvb r;
    const uint8_t body[3] = {1, 2, 3};
    EXPECT_EQ(r.write(body, 3, nullptr), QVB_NO_STREAM);
    // A writer on which begin was not called counts as no stream, just like a null pointer.
    platform::ReplaceWriter closed;
    EXPECT_EQ(r.write(body, 3, &closed), QVB_NO_STREAM);
    // A refused write must not leave its body length in the record, which is used again below.
    EXPECT_EQ(r.bodyLength(), 0u);

    // An empty body has the digest of nothing.
    platformtest::TempRoot root;
    platform::ReplaceWriter w;
    ASSERT_TRUE(w.begin(root / "e.qvb"));
    // A null body is allowed when its length is 0. The file then holds only the 290-byte header.
    EXPECT_EQ(r.write(nullptr, 0, &w), QVB_OK);
    ASSERT_TRUE(w.commit());
    const std::string d = platformtest::readText(root / "e.qvb");
    ASSERT_EQ(d.size(), 290u);
    // The length 16 is spelled out because the sixth byte of this digest is NUL.
    EXPECT_EQ(bytesAt(d, 16, 16), std::string("\xd4\x1d\x8c\xd9\x8f\x00\xb2\x04\xe9\x80\x09\x98\xec\xf8\x42\x7e", 16));
}

// A title file that cannot be written leaves the old one byte for byte and
// nothing beside it.
TEST(TitleFile, AFailedWriteKeepsTheOldFile)
{
    // One way to make a write fail. undo also runs when prepare asks to skip, so it has to cope
    // with a setup that was only partly done.
    struct Failure {
        const char* name;
        std::function<bool(const std::string& folder, const std::string& target)> prepare; // false: skip
        std::function<void()> undo;
        std::string text2;
    };
    // The lambdas below hold this by reference, so it has to be declared outside the loop and
    // filled before the first case runs.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    const Failure failures[] = {
        {"read-only folder",
            [](const std::string& folder, const std::string&) {
                chmod(folder.c_str(), 0555);
                // Whoever may write there anyway (root) cannot show this.
                return access(folder.c_str(), W_OK) != 0;
            },
            [] {}, "t"},
        {"read-only title file",
            [](const std::string&, const std::string& target) { return chmod(target.c_str(), 0444) == 0; },
            [] {}, "t"},
        {"full disk",
            [&old](const std::string&, const std::string&) {
                // Growing a file past the limit raises SIGXFSZ, which ends the process by default.
                // Ignored, it lets the write call fail with an error instead.
                signal(SIGXFSZ, SIG_IGN);
                struct rlimit small = old;
                // Only the soft limit drops, so undo may raise it again without special rights.
                // 20000 lies between the 500 bytes of the old file and the 50000 of the new body,
                // so the write fails partway.
                small.rlim_cur = 20000;
                return setrlimit(RLIMIT_FSIZE, &small) == 0;
            },
            [&old] {
                setrlimit(RLIMIT_FSIZE, &old);
                signal(SIGXFSZ, SIG_DFL);
            },
            "t"},
        {"refused text", [](const std::string&, const std::string&) { return true; }, [] {},
            std::string(70000, 't')},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        platformtest::TempRoot root;
        // A folder of its own, holding just the target, makes the entry count at the end
        // meaningful.
        const std::string folder = root / "contents";
        std::filesystem::create_directory(folder);
        const std::string target = folder + "/m_tmpInkvale Reader ab.qvb";
        std::string oldFile;
        for (int i = 0; i < 500; ++i)
            oldFile += char(i);
        ASSERT_TRUE(platformtest::writeText(target, oldFile));
        if (!f.prepare(folder, target)) {
            f.undo();
            chmod(folder.c_str(), 0755);
            continue;
        }
        const bool written = writeTitle(target, std::string(50000, 'b'), "Inkvale", f.text2);
        // Limit, signal and folder mode go back before the first check, so that the checks and the
        // removal of the temporary folder run under normal conditions.
        f.undo();
        chmod(folder.c_str(), 0755);
        EXPECT_FALSE(written);
        EXPECT_EQ(platformtest::readText(target), oldFile);
        size_t entries = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            (void)e;
            ++entries;
        }
        // The one entry is the old title file. A second would be a temporary file left behind by
        // the failed write.
        EXPECT_EQ(entries, 1u);
    }
}

} // namespace
} // namespace readertest
