// SerializedString in both byte orders, and loadFile with its byte-order
// marks, under both program profiles.
#include "foundation/text/String.h"

#include "support/AllocationFailure.h"
#include "support/StringSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace foundation;
using stringtest::bytes;
using stringtest::text;

namespace {

// Serializes in two passes: without a buffer the call only counts, then it writes into a buffer of
// that size. The counter is passed by reference and must start at 0 for each pass; both passes
// have to end on the same number.
std::vector<uint8_t> serialized(const String& s, bool bigEndian)
{
    uint32_t size = 0;
    s.serialize(nullptr, size, bigEndian);
    // The filler is not zero, so a byte that serialize leaves unwritten shows up in the
    // comparisons.
    std::vector<uint8_t> out(size, 0xCC);
    uint32_t offset = 0;
    s.serialize(out.data(), offset, bigEndian);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(offset, size);
    return out;
}

} // namespace

TEST(SerializedString, RoundTripsEveryKindInBothOrders)
{
    // Covers each kind with and without text or page. The unset string has length 0, page -1 and
    // kind 0, whose bytes are the same in both orders, so there the order cannot matter.
    const struct {
        const char* name;
        String s;
    } cases[] = {
        {"unset", String()},
        {"single byte", bytes("caf\xE9", KIND_SINGLE_BYTE, 1252)},
        {"UTF-16", stringtest::wide(u"\u20ACuro \u2190")},
        {"multi-byte", bytes("\x82\xA0z", KIND_MULTI_BYTE, 932)},
        {"multi-byte without page", bytes("abc", KIND_MULTI_BYTE, -1)},
        {"book page", bytes("\x80\x9F", KIND_SINGLE_BYTE, 65020)},
        {"empty UTF-16", bytes("", KIND_UTF16, 65002)},
    };
    for (const auto& c : cases) {
        for (bool bigEndian : {true, false}) {
            std::vector<uint8_t> record = serialized(c.s, bigEndian);
            String back;
            const uint8_t* p = record.data();
            // The reader has to stop at the length in the record: p must land on the end of the
            // vector and exactly 5 must be left over.
            uint32_t remaining = static_cast<uint32_t>(record.size()) + 5; // more may follow
            ASSERT_TRUE(back.deserialize(p, remaining)) << c.name << bigEndian;
            EXPECT_EQ(p, record.data() + record.size()) << c.name;
            EXPECT_EQ(remaining, 5u) << c.name;
            EXPECT_EQ(text(back), text(c.s)) << c.name << bigEndian;
            EXPECT_EQ(back.kind(), c.s.kind()) << c.name << bigEndian;
            EXPECT_EQ(back.codePage(), c.s.codePage()) << c.name << bigEndian;
            // A string that was read is selected as a whole and stands before its first character,
            // whatever selection was written.
            EXPECT_EQ(back.rangeEnd(), static_cast<int32_t>(back.byteLength()));
            EXPECT_EQ(back.cursor(), -1);
        }
    }
}

TEST(SerializedString, LayoutOfBothOrders)
{
    String w = stringtest::wide(u"AB");
    // Without a page the field holds -1, four 0xFF bytes in either order.
    w.setCodePage(-1);
    // The header is three 32-bit words: byte length, code page and kind. Here that is 4, -1 and 2,
    // then the text. The byte order applies to the UTF-16 units as well as to the header, so 'A'
    // is 0, 'A' in one and 'A', 0 in the other.
    EXPECT_EQ(serialized(w, true),
              (std::vector<uint8_t>{0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0, 'A', 0, 'B'}));
    EXPECT_EQ(serialized(w, false),
              (std::vector<uint8_t>{4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'A', 0, 'B', 0}));

    // A UTF-16 text without a page reads back as 65002.
    std::vector<uint8_t> record = serialized(w, true);
    String back;
    const uint8_t* p = record.data();
    uint32_t remaining = static_cast<uint32_t>(record.size());
    ASSERT_TRUE(back.deserialize(p, remaining));
    EXPECT_EQ(back.codePage(), CODE_PAGE_UTF16);

    // Only the selection is written.
    String part = bytes("xhix", KIND_SINGLE_BYTE, 1252);
    // The range [1, 3) is "hi", so the record takes 12 header bytes and 2 text bytes; the whole
    // text would make it 16.
    part.setRange(1, 3);
    EXPECT_EQ(serialized(part, false).size(), 14u);
}

TEST(SerializedString, LittleEndianRecordIsDetectedByItsKindWord)
{
    // deserialize is not told the order. The kind word at offset 8 is 1 when read low byte first,
    // but 0x01000000 the other way, which is no kind. The page bytes E4 04 then give 0x04E4, which
    // is 1252.
    const uint8_t record[] = {3, 0, 0, 0, 0xE4, 0x04, 0, 0, 1, 0, 0, 0, 'a', 'b', 'c'};
    String s;
    const uint8_t* p = record;
    uint32_t remaining = sizeof(record);
    ASSERT_TRUE(s.deserialize(p, remaining));
    EXPECT_EQ(text(s), "abc");
    EXPECT_EQ(s.kind(), KIND_SINGLE_BYTE);
    EXPECT_EQ(s.codePage(), 1252);
}

TEST(SerializedString, OddUtf16LengthWritesADefinedByte)
{
    // Three bytes hold one whole unit and half of another. Only the whole unit can be swapped, so
    // a, 0 is written as 0, a and the third byte follows unchanged, at offset 14 behind the
    // 12-byte header.
    String odd = bytes(std::string("a\0b", 3), KIND_UTF16, 65002);
    std::vector<uint8_t> record = serialized(odd, true);
    ASSERT_EQ(record.size(), 15u);
    EXPECT_EQ(record[12], 0);
    EXPECT_EQ(record[13], 'a');
    EXPECT_EQ(record[14], 'b'); // the lone byte as it is, not the buffer's filler
    String back;
    const uint8_t* p = record.data();
    uint32_t remaining = 15;
    // Reading swaps the whole unit back and again leaves the lone byte in place, so an odd length
    // survives the round trip.
    ASSERT_TRUE(back.deserialize(p, remaining));
    EXPECT_EQ(text(back), text(odd));
}

TEST(SerializedString, MalformedRecordsFailWithoutConsumingAnything)
{
    // Each record breaks one condition: a full header, a length that fits into the remaining
    // bytes, a known kind. The length 0xFFFFFFF0 would be -16 as a signed number and pass a signed
    // comparison, so it has to be checked unsigned.
    const struct {
        const char* name;
        std::vector<uint8_t> record;
    } cases[] = {
        {"shorter than the header", {0, 0, 0, 1, 0, 0}},
        {"length beyond the buffer", {0, 0, 0, 9, 0, 0, 4, 0xE4, 0, 0, 0, 1, 'a', 'b'}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 4, 0xE4, 0, 0, 0, 1}},
        {"little-endian length beyond the buffer", {9, 0, 0, 0, 0xE4, 4, 0, 0, 1, 0, 0, 0, 'a'}},
        {"unknown kind", {0, 0, 0, 0, 0, 0, 4, 0xE4, 0, 0, 0, 7}},
    };
    for (const auto& c : cases) {
        String s = bytes("old", KIND_SINGLE_BYTE, 1252);
        const uint8_t* p = c.record.data();
        uint32_t remaining = static_cast<uint32_t>(c.record.size());
        EXPECT_FALSE(s.deserialize(p, remaining)) << c.name;
        // Pointer and count stay as they were, so the caller still knows where the bad record
        // begins.
        EXPECT_EQ(p, c.record.data()) << c.name;
        EXPECT_EQ(remaining, c.record.size()) << c.name;
        EXPECT_NE(s.errorCode, 0) << c.name;
    }
}

TEST(SerializedString, MemoryShortStillSkipsTheRecord)
{
    // The record itself is well formed, so its length is known even if its text cannot be stored.
    // It is consumed all the same, and a caller reading several records in a row finds the next
    // one; only the return value and the error code tell of the loss.
    std::vector<uint8_t> record = serialized(bytes("abcdef", KIND_SINGLE_BYTE, 1252), true);
    String s;
    const uint8_t* p = record.data();
    uint32_t remaining = static_cast<uint32_t>(record.size());
    {
        // The block ends the lifetime of fail before the checks that follow it.
        AllocationFailure fail(0);
        EXPECT_FALSE(s.deserialize(p, remaining));
    }
    EXPECT_EQ(s.errorCode, STRING_ERROR_MEMORY);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(remaining, 0u);
}

// ---- loadFile --------------------------------------------------------------

namespace {

// A folder of its own for each test. The destructor removes it with its files, also when an ASSERT
// leaves the test early.
class TempDir {
public:
    TempDir()
    {
        std::random_device random;
        // Two random numbers in the name keep test runs at the same time out of each other's
        // folders.
        path_ = std::filesystem::temp_directory_path() /
                ("string-load-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ec;
        // This overload reports file system errors through ec instead of throwing; an exception
        // leaving the destructor would end the program.
        std::filesystem::remove_all(path_, ec);
    }
    std::string write(const std::string& name, const std::string& content) const
    {
        std::string full = (path_ / name).string();
        // Binary mode keeps line ends and marks byte for byte. The stream is a temporary, so the
        // file is flushed and closed at the end of this statement, before anyone opens the
        // returned path.
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }

private:
    std::filesystem::path path_;
};

// Returns a fixed number that is easy to recognise in the string and in the log.
int32_t registerContext(const String&)
{
    return 42;
}

// Carries the detail number from the log sink to the test, as the sink has no parameter for data
// of the caller.
int32_t loggedDetail = 0;
void logDetail(const ErrorState&, bool, int32_t, int32_t detail, int32_t)
{
    loggedDetail = detail;
}

} // namespace

TEST(StringLoadFile, ByteOrderMarksUnderBothProfiles)
{
    TempDir dir;
    // A mark is removed from the text and makes it UTF-16 under both profiles. After FF FE the
    // bytes stay as they are. After FE FF the reader profile swaps each pair, so 0, a becomes a,
    // 0, while the web profile keeps the file's order. A single FE is too short for a mark and
    // remains text. The literals are split after \xFE because a following a would count as another
    // hex digit.
    const struct {
        const char* name;
        std::string content;
        int32_t readerKind, webKind;
        std::string readerText, webText;
    } cases[] = {
        {"plain", "abc", 3, 1, "abc", "abc"},
        {"one byte", "x", 3, 1, "x", "x"},
        {"empty", "", 3, 1, "", ""},
        {"FF FE", std::string("\xFF\xFE" "a\0", 4), 2, 2, std::string("a\0", 2), std::string("a\0", 2)},
        {"only FF FE", "\xFF\xFE", 2, 2, "", ""},
        {"FE FF", std::string("\xFE\xFF\0a\0b", 6), 2, 2, std::string("a\0b\0", 4), std::string("\0a\0b", 4)},
        {"FE alone", "\xFE", 3, 1, "\xFE", "\xFE"},
    };
    for (const auto& c : cases) {
        String path = String::fromCString(dir.write("f.txt", c.content).c_str());
        String reader;
        EXPECT_TRUE(reader.loadFile(path)) << c.name;
        EXPECT_EQ(reader.kind(), c.readerKind) << c.name;
        EXPECT_EQ(text(reader), c.readerText) << c.name;
        // Only a mark tells the encoding; without one the page stays unknown at -1, whatever the
        // kind.
        EXPECT_EQ(reader.codePage(), c.readerKind == 2 ? 65002 : -1) << c.name;
        EXPECT_EQ(reader.rangeEnd(), static_cast<int32_t>(reader.byteLength()));
        EXPECT_EQ(reader.cursor(), -1);
        EXPECT_EQ(reader.charWidth(), 1);

        // Declared only here, so that the first half of the round runs under the default profile.
        // The scope ends with the round, and the next case starts with the default again.
        stringtest::ProfileScope web(StringProfile::webContent());
        String webString;
        EXPECT_TRUE(webString.loadFile(path)) << c.name;
        EXPECT_EQ(webString.kind(), c.webKind) << c.name;
        EXPECT_EQ(text(webString), c.webText) << c.name;
    }
}

TEST(StringLoadFile, WideAndNonAsciiPaths)
{
    TempDir dir;
    std::string full = dir.write("caf\xC3\xA9.txt", "data"); // the OS name is UTF-8
    // The last 9 bytes are the file name with its two-byte letter. They are replaced by the 1252
    // form, which is one byte shorter, so loadFile must convert the path from its own page before
    // it can find the file.
    std::string ansi = full.substr(0, full.size() - 9) + "caf\xE9.txt";
    String narrowPath = bytes(ansi, KIND_SINGLE_BYTE, 1252);
    String s;
    EXPECT_TRUE(s.loadFile(narrowPath));
    EXPECT_EQ(text(s), "data");

    String widePath = narrowPath;
    // The same name as UTF-16, converted from the 1252 copy.
    ASSERT_TRUE(widePath.convertToCodePage(CODE_PAGE_UTF16));
    String w;
    EXPECT_TRUE(w.loadFile(widePath));
    EXPECT_EQ(text(w), "data");
}

TEST(StringLoadFile, OnlyTheSelectionOfThePathNamesTheFile)
{
    TempDir dir;
    const std::string full = dir.write("f.txt", "data");
    const int32_t pages[] = {CODE_PAGE_NONE, 1252, CODE_PAGE_UTF16};
    for (int32_t codePage : pages) {
        // Behind the selection follows text that would name a file that does not exist if loadFile
        // took the whole string.
        String path = bytes(full + "|trailing words", KIND_MULTI_BYTE, CODE_PAGE_NONE);
        if (codePage != CODE_PAGE_NONE) {
            ASSERT_TRUE(path.convertToCodePage(codePage));
        }
        // Ranges count bytes, so the end of an ASCII path doubles in UTF-16.
        const int32_t unit = codePage == CODE_PAGE_UTF16 ? 2 : 1;
        path.setRange(0, static_cast<int32_t>(full.size()) * unit);
        String s;
        EXPECT_TRUE(s.loadFile(path)) << codePage;
        EXPECT_EQ(text(s), "data") << codePage;
    }
}

TEST(StringLoadFile, MissingFileIsError6WithTheContextOfTheProfile)
{
    String path = String::fromCString("/nonexistent-folder-of-this-test/none.txt");
    // Starts with text and a warning, to show that a failed load leaves neither behind.
    String reader = bytes("stale", KIND_SINGLE_BYTE, 1252);
    reader.setWarning(2);
    EXPECT_FALSE(reader.loadFile(path));
    EXPECT_EQ(reader.errorCode, STRING_ERROR_FILE);
    EXPECT_EQ(reader.warningCode, 0); // codes are cleared first
    EXPECT_EQ(reader.contextId(), -1);
    EXPECT_TRUE(reader.isEmpty());

    // Takes the web profile and adds the callback. loadFile calls it when the file cannot be
    // opened; its result becomes the context id of the string and also reaches the log as the
    // detail. Under the default profile above the id stays -1.
    StringProfile profile = StringProfile::webContent();
    profile.registerFileContext = registerContext;
    stringtest::ProfileScope web(profile);
    ErrorState::setLogSink(logDetail);
    String webString;
    EXPECT_FALSE(webString.loadFile(path));
    // The sink is static and would stay in place for later tests, so it is taken out before the
    // checks.
    ErrorState::setLogSink(nullptr);
    EXPECT_EQ(webString.contextId(), 42);
    EXPECT_EQ(loggedDetail, 42);
}

TEST(StringLoadFile, MemoryShortIsError2)
{
    TempDir dir;
    // File and path are made before the allocation failure begins; only loadFile is to meet it.
    String path = String::fromCString(dir.write("big.txt", std::string(100, 'x')).c_str());
    String s;
    {
        AllocationFailure fail(0);
        EXPECT_FALSE(s.loadFile(path));
    }
    EXPECT_EQ(s.errorCode, STRING_ERROR_MEMORY);
    EXPECT_TRUE(s.isEmpty());
}
