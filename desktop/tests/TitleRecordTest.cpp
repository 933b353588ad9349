// Title records: the layout byte for byte, the setters' limits and what
// reading makes of damaged or hostile records.
#include "support/DesktopFixture.h"

#include "desktop/TitleRecord.h"
#include "platform/system/Files.h"
#include "platform/system/Process.h"

#include <fstream>
#include <md5.h>
#include <functional>

namespace desktoptest {
namespace {

using namespace desktop;

// The helpers move a record between memory and bytes through files under root_, so a test can
// write a record, change single bytes of it and see which result code reading gives.
class TitleRecordTest : public DesktopTest {
protected:
    // Reads the file's first record into out; the result of Read.
    int readBack(const std::string& path, CQvb& out)
    {
        platform::File f(platform::PathArg::native(path), platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING);
        return out.Read(&f);
    }
    // Each call overwrites r.qvb and reads into a new record, so nothing from an earlier case can
    // affect the result. The write is checked with EXPECT because gtest's ASSERT macros need a
    // function that returns void.
    int readBytes(const std::string& bytes)
    {
        const std::string path = root_ / "r.qvb";
        EXPECT_TRUE(platformtest::writeText(path, bytes));
        CQvb r;
        return readBack(path, r);
    }
    // The record needs content, even empty content, or it cannot be written. Offsets into the
    // returned string are file offsets, which the patching tests rely on.
    std::string recordBytes(CQvb& r)
    {
        const std::string path = root_ / "one.qvb";
        EXPECT_TRUE(writeRecords(path, {&r}));
        return fileBytes(path);
    }
};

TEST_F(TitleRecordTest, RoundTripKeepsEveryField)
{
    CQvb r = makeRecord(TITLE_TYPE_DATA, "Sample Title", "sample.qvb", "A Sample", pattern(1000));
    ASSERT_EQ(r.SetPublisher("P"), 0);
    ASSERT_EQ(r.SetDate("20021107"), 0);
    ASSERT_EQ(r.SetFlag(2), 0);
    // The whole part goes into the high byte and the tenth into the low one, so 2.3 becomes
    // 0x0203. 2.3 has no exact double: 2.3 - 2 is slightly under 0.3, and cutting it off instead
    // of rounding could give 2 for the tenth.
    r.SetVersion1(2.3);
    r.SetVersion2(4.5);
    r.SetVersion3(6.7);
    const std::string path = root_ / "one.qvb";
    ASSERT_TRUE(writeRecords(path, {&r}));

    CQvb back;
    ASSERT_EQ(readBack(path, back), QVB_OK);
    EXPECT_EQ(back.GetType(), TITLE_TYPE_DATA);
    EXPECT_EQ(back.GetName(), "Sample Title");
    EXPECT_EQ(back.GetFileName(), "sample.qvb");
    EXPECT_EQ(back.GetTitle(), "A Sample");
    EXPECT_EQ(back.GetPublisher(), "P");
    EXPECT_EQ(back.GetDate(), "20021107");
    EXPECT_EQ(back.GetFlag(), 2);
    EXPECT_EQ(back.GetVersion1(), 0x0203);
    EXPECT_EQ(back.GetVersion2(), 0x0405);
    EXPECT_EQ(back.GetVersion3(), 0x0607);
    // Both strings are stored with their NUL: "A Sample" takes 8 + 1 bytes and "P" takes 1 + 1, 11
    // in all. They follow the fixed 288 bytes, so the content starts at 299.
    EXPECT_EQ(back.GetStringsLength(), 8 + 1 + 2);
    EXPECT_EQ(back.GetHeaderLength(), 288 + 11);
    EXPECT_EQ(back.GetContentLength(), 1000u);
    EXPECT_EQ(back.GetContent(), pattern(1000));
    EXPECT_EQ(back.GetHeaderDigest(), r.GetHeaderDigest());
    EXPECT_EQ(back.GetContentDigest(), r.GetContentDigest());

    // The digests and the fields where an outside reader finds them.
    const std::string script = root_ / "check.py";
    // Checking with Python keeps a mistake shared by Write and Read from passing unnoticed. The
    // '<' formats are little-endian and unpadded, which matters because the content length sits at
    // the odd offset 37. The header digest covers bytes 16 up to the header length, so it also
    // covers the content digest at 16 to 31. A failed assert ends the script with a nonzero exit
    // code.
    std::ofstream(script) << "import hashlib, struct, sys\n"
                             "d = open(sys.argv[1], 'rb').read()\n"
                             "hl, = struct.unpack_from('<H', d, 32)\n"
                             "cl, typ, v1 = struct.unpack_from('<IHH', d, 37)\n"
                             "assert d[34:37] == bytes([6, 5, 2])\n"
                             "assert (hl, cl, typ, v1) == (299, 1000, 3, 0x0203), (hl, cl, typ, v1)\n"
                             "assert d[45:77].rstrip(b'\\0') == b'Sample Title'\n"
                             "assert d[77:109].rstrip(b'\\0') == b'sample.qvb'\n"
                             "assert struct.unpack_from('<HH', d, 109) == (0x0405, 0x0607)\n"
                             "assert d[113:122] == b'20021107\\0' and d[122] == 2\n"
                             "assert struct.unpack_from('<H', d, 123)[0] == 11\n"
                             "assert d[125:288] == bytes(163)\n"
                             "assert d[288:299] == b'A Sample\\0P\\0'\n"
                             "assert hashlib.md5(d[16:hl]).digest() == d[0:16]\n"
                             "assert hashlib.md5(d[hl:hl + cl]).digest() == d[16:32]\n"
                             "assert len(d) == hl + cl\n";
    platform::Process python = platform::startProcessOs("python3", {script, path});
    ASSERT_TRUE(python.valid()) << "python3 is needed for this test";
    ASSERT_EQ(python.wait(60000), 0u);
    // Starts as a failure, so an exit code that was never filled in cannot pass for success.
    uint32_t code = 1;
    ASSERT_TRUE(python.exitCode(code));
    EXPECT_EQ(code, 0u);
}

TEST_F(TitleRecordTest, NewRecordDefaultsAndLengths)
{
    // Even with no title or publisher the strings block holds two NULs, hence length 2 and header
    // 290. With "abc" and "de" it is 4 + 3 = 7, and the header 295.
    CQvb r;
    EXPECT_EQ(r.GetStringsLength(), 2);
    EXPECT_EQ(r.GetHeaderLength(), 290);
    EXPECT_EQ(r.GetKindBytes(), (std::array<uint8_t, 3>{6, 5, 2}));
    EXPECT_EQ(r.GetType(), 0);
    EXPECT_FALSE(r.HasContent());
    ASSERT_EQ(r.SetTitle("abc"), 0);
    ASSERT_EQ(r.SetPublisher("de"), 0);
    EXPECT_EQ(r.GetStringsLength(), 7);
    EXPECT_EQ(r.GetHeaderLength(), 295);

    // Empty content still counts as content: the record becomes writable and the file is the
    // header alone, 295 bytes.
    r.SetContent({});
    const std::string bytes = recordBytes(r);
    ASSERT_EQ(bytes.size(), 295u);
    // Versions 1.0, 1.0 and 1.1 as 00 01, 00 01, 01 01.
    EXPECT_EQ(bytes.substr(43, 2), std::string("\0\1", 2));
    // The explicit lengths are needed because a string built from a bare literal would stop at its
    // first NUL.
    EXPECT_EQ(bytes.substr(109, 4), std::string("\0\1\1\1", 4));
    EXPECT_EQ(bytes.substr(288), std::string("abc\0de\0", 7));
}

TEST_F(TitleRecordTest, SetterLimits)
{
    // The number given to set is a string length, except for the flag, where it is the value
    // itself. accepted is the largest value that is taken and refused is the next one up; refusal
    // is the setter's return code, 3 for the flag and 1 for the strings.
    struct Case {
        const char* name;
        std::function<int(CQvb&, size_t)> set;
        std::function<size_t(const CQvb&)> length;
        size_t accepted;
        size_t refused;
        int refusal;
    };
    // Name and file name have 32-byte fields and the date has 9, each including a NUL, which
    // leaves 31 and 8 characters. The publisher has no field of its own and is bound only by the
    // header length: 288 + 1 + 65245 + 1 = 65535.
    const Case cases[] = {
        {"name", [](CQvb& r, size_t n) { return r.SetName(std::string(n, 'n')); },
            [](const CQvb& r) { return r.GetName().size(); }, 31, 32, 1},
        {"file name", [](CQvb& r, size_t n) { return r.SetFileName(std::string(n, 'f')); },
            [](const CQvb& r) { return r.GetFileName().size(); }, 31, 32, 1},
        {"title", [](CQvb& r, size_t n) { return r.SetTitle(std::string(n, 't')); },
            [](const CQvb& r) { return r.GetTitle().size(); }, 254, 255, 1},
        {"date", [](CQvb& r, size_t n) { return r.SetDate(std::string(n, '2')); },
            [](const CQvb& r) { return r.GetDate().size(); }, 8, 9, 1},
        {"flag", [](CQvb& r, size_t n) { return r.SetFlag(uint8_t(n)); },
            [](const CQvb& r) { return size_t(r.GetFlag()); }, 2, 3, 3},
        // The header length is 16 bits: 288 + 1 (empty title's NUL) + publisher + 1.
        {"publisher", [](CQvb& r, size_t n) { return r.SetPublisher(std::string(n, 'p')); },
            [](const CQvb& r) { return r.GetPublisher().size(); }, 65245, 65246, 1},
    };
    // Each case gets a new record, since the strings share the header length and a long publisher
    // would use up the room of a later title.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CQvb r;
        EXPECT_EQ(c.set(r, c.accepted), 0);
        EXPECT_EQ(c.length(r), c.accepted);
        EXPECT_EQ(c.set(r, c.refused), c.refusal);
        // A refused value leaves the old one.
        EXPECT_EQ(c.length(r), c.accepted);
    }
    // A long publisher leaves room for no long title either.
    CQvb r;
    // The header is now at 65535, the most 16 bits can hold. One more title character would make
    // it 65536, so the setter must count both strings and not just the title's own limit.
    ASSERT_EQ(r.SetPublisher(std::string(65245, 'p')), 0);
    EXPECT_EQ(r.SetTitle("x"), 1);
    EXPECT_EQ(r.GetHeaderLength(), 65535);
}

TEST_F(TitleRecordTest, CopiesCarryNoContent)
{
    CQvb r = makeRecord(TITLE_TYPE_DATA, "n", "n.qvb", "t", pattern(10));
    r.SetPublisher("pub");
    CQvb copy(r);
    EXPECT_FALSE(copy.HasContent());
    // The length still describes the original's content although the copy does not hold it, so
    // HasContent, not a nonzero length, tells whether there is content to use.
    EXPECT_EQ(copy.GetContentLength(), 10u);
    EXPECT_EQ(copy.GetPublisher(), "pub");
    EXPECT_EQ(copy.GetName(), "n");
    // Changing the original after the copy shows that the two do not share their string storage.
    r.SetPublisher("other");
    EXPECT_EQ(copy.GetPublisher(), "pub");
    // Without its content a record cannot be written.
    platform::File f(platform::PathArg::native(root_ / "c.qvb"), platform::FILE_FLAG_WRITE | platform::FILE_FLAG_CREATE_ALWAYS);
    EXPECT_EQ(copy.Write(&f), QVB_NO_FILE);
    // r still has its content, so here the null file alone causes the refusal. Write and Read
    // answer it with different codes.
    EXPECT_EQ(r.Write(static_cast<platform::File*>(nullptr)), QVB_NO_FILE);
    EXPECT_EQ(r.Read(nullptr), QVB_BAD_CONTENT);
}

TEST_F(TitleRecordTest, DamagedRecords)
{
    CQvb good = makeRecord(TITLE_TYPE_DATA, "n", "n.qvb", "title", pattern(100));
    good.SetPublisher("pub");
    const std::string bytes = recordBytes(good);
    // "title" and "pub" with their NULs make 10 bytes, so the content starts at 298. The cases
    // below depend on these offsets, and the unpatched bytes must read well or their failures
    // would prove nothing.
    ASSERT_EQ(bytes.size(), 288u + 10 + 100);
    ASSERT_EQ(readBytes(bytes), QVB_OK);

    // Overwrites bytes in place and keeps the file's size, so later offsets stay valid. For
    // example, "\x2c\x01" at 32 turns the header length from 298 into 300.
    auto with = [&](size_t at, std::string b) { return bytes.substr(0, at) + b + bytes.substr(at + b.size()); };
    // Where the file breaks off decides the result: inside the fixed 288 bytes it counts as the
    // end of the file, inside the strings block as a bad header, and inside the content as bad
    // content.
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"empty file", "", QVB_END_OF_FILE},
        {"287 bytes", bytes.substr(0, 287), QVB_END_OF_FILE},
        {"kind byte", with(35, "\x04"), QVB_BAD_HEADER},
        {"header length", with(32, "\x2c\x01"), QVB_BAD_HEADER},
        {"strings block cut short", bytes.substr(0, 295), QVB_BAD_HEADER},
        {"header digest", with(3, "\xff"), QVB_BAD_HEADER},
        {"a field under the header digest", with(41, "\x01"), QVB_BAD_HEADER},
        {"title changed", with(288, "T"), QVB_BAD_HEADER},
        {"content changed", with(298 + 50, "Z"), QVB_BAD_CONTENT},
        {"content cut short", bytes.substr(0, bytes.size() - 1), QVB_BAD_CONTENT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readBytes(c.bytes), c.result) << c.name;
}

// Records whose header digest is right but whose fields are not: made with
// the writer, then patched and digested again.
TEST_F(TitleRecordTest, HostileRecordsWithRightDigests)
{
    // The setter takes these names, and the writer then computes matching digests, so the refusal
    // comes from the check of the name while reading. Had the setter refused one of the bad names,
    // "n.qvb" would have stayed and the record would read as QVB_OK. Dots are refused only as the
    // whole name, not inside it.
    struct Case {
        const char* name;
        std::function<void(CQvb&)> prepare;
        int result;
    } cases[] = {
        {"file name with a separator", [](CQvb& r) { r.SetFileName("../x.qvb"); }, QVB_BAD_HEADER},
        {"file name with a backslash", [](CQvb& r) { r.SetFileName("a\\b.qvb"); }, QVB_BAD_HEADER},
        {"file name with a drive", [](CQvb& r) { r.SetFileName("c:x.qvb"); }, QVB_BAD_HEADER},
        {"file name dot", [](CQvb& r) { r.SetFileName("."); }, QVB_BAD_HEADER},
        {"file name dot dot", [](CQvb& r) { r.SetFileName(".."); }, QVB_BAD_HEADER},
        {"file name with dots inside", [](CQvb& r) { r.SetFileName("a..b.qvb"); }, QVB_OK},
        {"no file name", [](CQvb& r) { r.SetFileName(""); }, QVB_OK},
    };
    for (const Case& c : cases) {
        CQvb r = makeRecord(TITLE_TYPE_DATA, "n", "n.qvb", "title", pattern(20));
        c.prepare(r);
        EXPECT_EQ(readBytes(recordBytes(r)), c.result) << c.name;
    }
}

// Patches header bytes and strings, then puts the right header digest back.
std::string redigested(std::string bytes, size_t headerLength)
{
    // The digest skips its own 16 bytes and stops where the content begins. headerLength must be
    // at least 16, or the subtraction wraps, and no more than the size of bytes. The content
    // digest is not renewed, so this suits header changes only.
    MD5_CTX ctx;
    MD5Init(&ctx);
    MD5Update(&ctx, reinterpret_cast<const uint8_t*>(bytes.data()) + 16, headerLength - 16);
    uint8_t d[16];
    MD5Final(d, &ctx);
    bytes.replace(0, 16, reinterpret_cast<const char*>(d), 16);
    return bytes;
}

TEST_F(TitleRecordTest, StringsBlockAndLengthsChecked)
{
    CQvb r = makeRecord(TITLE_TYPE_DATA, "n", "n.qvb", std::string(254, 't'), pattern(20));
    r.SetPublisher("p");
    const std::string bytes = recordBytes(r);
    // The title's 254 characters and NUL, then "p" and its NUL, give 545. The title is at its
    // limit, so its NUL is at 542 and the publisher's at 544, the last header byte.
    const size_t hl = 288 + 254 + 1 + 2;
    ASSERT_EQ(readBytes(bytes), QVB_OK);

    std::string longTitle = bytes;
    longTitle[288 + 254] = 't'; // the title runs on into the publisher: 256 characters
    EXPECT_EQ(readBytes(redigested(longTitle, hl)), QVB_BAD_HEADER);

    std::string noPublisherEnd = bytes;
    // Without its closing NUL the publisher would run on into the content, so the strings must end
    // inside the block.
    noPublisherEnd[hl - 1] = 'q';
    EXPECT_EQ(readBytes(redigested(noPublisherEnd, hl)), QVB_BAD_HEADER);

    // A content length past the end of the file fails without reading or
    // allocating it.
    for (uint32_t length : {21u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        // The content has 20 bytes, so 21 is the smallest length that is too long. The other two
        // are the largest signed and unsigned 32-bit values, where adding the header length could
        // overflow.
        std::string huge = bytes;
        // Stores the length low byte first, as the layout has it: 21 becomes 15 00 00 00 in hex.
        for (int i = 0; i < 4; ++i)
            huge[37 + i] = char(length >> (8 * i));
        EXPECT_EQ(readBytes(redigested(huge, hl)), QVB_BAD_CONTENT) << length;
    }
}

TEST_F(TitleRecordTest, TitleOrder)
{
    // Equal titles must compare false both ways, as sorting needs a strict order. Case counts: "Z"
    // is 0x5A and comes before "a" at 0x61, while 0xE9 comes after "z" at 0x7A.
    struct Case {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"a", "b", true},
        {"b", "a", false},
        {"ab", "abc", true},
        {"abc", "ab", false},
        {"same", "same", false},
        {"", "a", true},
        {"Z", "a", true},
        {"\x7f", "\x80", true}, // bytes compare unsigned
        {"\xe9t\xe9", "zoo", false},
    };
    for (const Case& c : cases) {
        CQvb a, b;
        a.SetTitle(c.a);
        b.SetTitle(c.b);
        EXPECT_EQ(TitleLess(a, b), c.less) << c.a << " < " << c.b;
    }
}

TEST_F(TitleRecordTest, RecordsBackToBackThenEnd)
{
    // The two differ in type, content size and pattern, so anything left over from the first
    // record would show after the second is read.
    CQvb one = makeRecord(TITLE_TYPE_DATA, "one", "one.qvb", "One", pattern(5));
    CQvb two = makeRecord(TITLE_TYPE_APPLICATION, "two", "two.qvb", "Two", pattern(300, 1));
    const std::string path = root_ / "two.qvb";
    ASSERT_TRUE(writeRecords(path, {&one, &two}));
    platform::File f(platform::PathArg::native(path), platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING);
    CQvb r;
    // Nothing seeks between the reads: each one must leave the file exactly behind its record's
    // content, where the next header starts.
    ASSERT_EQ(r.Read(&f), QVB_OK);
    EXPECT_EQ(r.GetName(), "one");
    ASSERT_EQ(r.Read(&f), QVB_OK);
    EXPECT_EQ(r.GetName(), "two");
    EXPECT_EQ(r.GetContent(), pattern(300, 1));
    // The end leaves the last record as it was.
    EXPECT_EQ(r.Read(&f), QVB_END_OF_FILE);
    // A caller can therefore loop until QVB_END_OF_FILE and still use the last record it read,
    // content included.
    EXPECT_EQ(r.GetName(), "two");
    EXPECT_TRUE(r.HasContent());
}

} // namespace
} // namespace desktoptest
