// PalmDOC records: the encoder's exact choices on small byte vectors, its
// bytes against a byte-by-byte reference encoder on varied inputs, round
// trips through this decoder and the reader's, malformed records, line-end
// expansion, and a database of such records decoded by an outside tool.
#include "feedloom/pipeline/PalmDocCompression.h"
#include "support/ReferencePalmDoc.h"

#include "foundation/core/Endian.h"
#include "platform/tests/support/TempRoot.h"
#include "reader/engine/decode/PalmDoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace feedloom {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One of the record operations on a copy of the bytes; its answer must be
// the new length.
Bytes apply(uint32_t (*operation)(RecordBuffer&), const Bytes& in)
{
    RecordBuffer b;
    b.bytes = in;
    const uint32_t n = operation(b);
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value, which does not compile
    // in a function that returns Bytes.
    EXPECT_EQ(n, b.bytes.size());
    return b.bytes;
}

Bytes compress(const Bytes& in) { return apply(palmDocCompress, in); }
Bytes expand(const Bytes& in) { return apply(palmDocExpand, in); }

struct CompressCase {
    const char* name;
    Bytes in;
    Bytes out;
};

TEST(PalmDocCompress, ChoosesTheseCodes)
{
    Bytes nineHigh = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88};
    // A run is a count byte from 0x01 to 0x08 followed by that many bytes, so nine bytes need two
    // runs: 0x08 with the first eight, then 0x01 with 0x88.
    Bytes nineHighOut = {0x08, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x01, 0x88};
    // A copy is two bytes: 0x8000, plus the distance shifted left by 3, plus the length less 3.
    // 0x80 0x18 is distance 3, length 3; 0x80 0x29 is distance 5, length 4. Of twenty 'a', the
    // first is written plain, 0x80 0x0F copies 10 from distance 1, 0x80 0x5D copies 8 from
    // distance 11, which is the very start, and the last 'a' is plain again, since a copy may not
    // reach the last byte. 0xE2 is a space and 'b' in one: 0x62 with the top bit set.
    const CompressCase cases[] = {
        {"empty", {}, {}},
        {"repeat that would end at the last byte", bytesOf("abcabc"), bytesOf("abcabc")},
        {"copy of three", bytesOf("abcabcx"), {0x61, 0x62, 0x63, 0x80, 0x18, 0x78}},
        {"space pairs with a letter", bytesOf("a b"), {0x61, 0xE2}},
        {"second space written at once", bytesOf("a  b"), {0x61, 0x20, 0x20, 0x62}},
        {"trailing space", bytesOf("a "), {0x61, 0x20}},
        {"space before a digit", bytesOf("a 1"), {0x61, 0x20, 0x31}},
        {"space before a high byte", {0x61, 0x20, 0xE9}, {0x61, 0x20, 0x01, 0xE9}},
        {"three high bytes make one run", {0xE9, 0xE8, 0xEA}, {0x03, 0xE9, 0xE8, 0xEA}},
        {"nine high bytes make runs of 8 and 1", nineHigh, nineHighOut},
        {"control bytes are escaped", {0x01, 0x08, 0x09}, {0x02, 0x01, 0x08, 0x09}},
        {"NUL stands alone", {0x00, 0x61}, {0x00, 0x61}},
        {"a plain byte ends a run", {0xE9, 0x61, 0xE9}, {0x01, 0xE9, 0x61, 0x01, 0xE9}},
        {"earliest occurrence is taken", bytesOf(std::string(20, 'a')), {0x61, 0x80, 0x0F, 0x80, 0x5D, 0x61}},
        {"space before a copy is written", bytesOf("abcd abcdx"), {0x61, 0x62, 0x63, 0x64, 0x20, 0x80, 0x29, 0x78}},
    };
    // The reference encoder is held to the same hand-written answers as the real one, so the
    // comparison over the varied inputs further down rests on a reference that was itself checked.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compress(c.in), c.out);
        EXPECT_EQ(feedloomtest::referencePalmDocCompress(c.in), c.out);
    }
}

Bytes prose(uint32_t seed, size_t size)
{
    // The standard fixes the output sequence of mt19937, so a seed and a size give the same text
    // on every platform and a failure can be repeated.
    std::mt19937 random(seed);
    const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps\r\n", "over ", "<p>lazy</p> ", "dog. ",
                           "\xE9t\xE9 ", "  ", "\t", "Zebra ", "1234 ", "\x01\x02\x03", "@home ", "~ "};
    Bytes t;
    while (t.size() < size) {
        const char* w = words[random() % 16];
        // The length stops at a terminating NUL, so this text holds no zero bytes; those come from
        // randomBytes with a low bound of 0.
        t.insert(t.end(), w, w + std::char_traits<char>::length(w));
    }
    // The loop overshoots by up to a word; the cut gives the exact size and may fall inside a word
    // or between CR and LF.
    t.resize(size);
    return t;
}

Bytes randomBytes(uint32_t seed, size_t size, uint8_t low, uint8_t high)
{
    // Both bounds are included. The uint8_t operands are promoted to int, so 0 to 255 gives a
    // divisor of 256 and not a wrapped 0.
    std::mt19937 random(seed);
    Bytes t(size);
    for (auto& b : t)
        b = uint8_t(low + random() % (high - low + 1));
    return t;
}

// Inputs where the earliest-longest rule, the window edge and the run limit
// all matter.
std::vector<std::pair<std::string, Bytes>> varied()
{
    std::vector<std::pair<std::string, Bytes>> v;
    // The sizes step over 2048, just past the 2047 bytes that the 11 distance bits of a copy can
    // reach, and up to 4096, the size of a text record. The offsets 7 and 3 on the seeds keep the
    // series of one size from sharing a random sequence.
    for (size_t size : {1u, 2u, 3u, 4u, 11u, 100u, 2047u, 2048u, 2049u, 4095u, 4096u, 6000u}) {
        v.push_back({"prose " + std::to_string(size), prose(uint32_t(size), size)});
        v.push_back({"random " + std::to_string(size), randomBytes(uint32_t(size), size, 0, 255)});
        v.push_back({"high " + std::to_string(size), randomBytes(uint32_t(size) + 7, size, 0x80, 0xFF)});
        v.push_back({"few letters " + std::to_string(size), randomBytes(uint32_t(size) + 3, size, 'a', 'c')});
    }
    Bytes periodic;
    // The literal has 22 characters, so the index stays short of its NUL. A copy holds at most 10
    // bytes, so a period cannot be covered by one copy.
    for (int i = 0; i < 5000; ++i)
        periodic.push_back(uint8_t("abcdefghij klmnopqrstu"[i % 22]));
    v.push_back({"period 22", periodic});
    Bytes far = prose(9, 2100);
    far.insert(far.end(), far.begin(), far.begin() + 60);
    v.push_back({"repeat just beyond the window", far});
    v.push_back({"spaces", Bytes(300, ' ')});
    return v;
}

TEST(PalmDocCompress, GivesTheReferenceEncodersBytes)
{
    for (const auto& [name, in] : varied()) {
        SCOPED_TRACE(name);
        const Bytes out = compress(in);
        EXPECT_EQ(out, feedloomtest::referencePalmDocCompress(in));
        EXPECT_EQ(expand(out), in);
        // Sixteen spare bytes let a decoder that produces too much show it in the returned length,
        // instead of being stopped at exactly the right size.
        Bytes decoded(in.size() + 16);
        EXPECT_EQ(engine::palmDocDecode(out.data(), uint32_t(out.size()), decoded.data(), uint32_t(decoded.size())),
                  in.size());
        // The spare bytes go before the comparison; the returned length was checked above.
        decoded.resize(in.size());
        EXPECT_EQ(decoded, in);
        // Isolated high bytes cost two bytes each, never more.
        EXPECT_LE(out.size(), in.size() * 2);
    }
}

struct ExpandCase {
    const char* name;
    Bytes in;
    Bytes out;
};

TEST(PalmDocExpand, StopsAtMalformedCodes)
{
    // A bad code ends the output without an error: what came before it stays and what follows is
    // dropped. In "copy before the start", 0x80 0x18 asks for distance 3 with one byte written, so
    // the 0x62 after it is lost too. A run of five with two bytes left gives none of them. In the
    // overlapping copy, distance 1 and length 10 read bytes that the copy itself has just written,
    // giving 11 in all.
    const ExpandCase cases[] = {
        {"overlapping copy repeats", {0x61, 0x80, 0x0F}, bytesOf(std::string(11, 'a'))},
        {"copy before the start", {0x61, 0x80, 0x18, 0x62}, {0x61}},
        {"copy of distance 0", {0x61, 0x80, 0x00}, {0x61}},
        {"copy cut by the end", {0x61, 0x80}, {0x61}},
        {"run cut by the end", {0x61, 0x05, 0x62, 0x63}, {0x61}},
        {"space pair", {0xE2}, bytesOf(" b")},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expand(c.in), c.out);
    }
}

TEST(PalmDocExpand, RecordsThatExpandManyTimesOverAreKeptWhole)
{
    // 2000 copies of length 10 after one byte: far more than 6000 bytes.
    Bytes in = {0x61};
    // 4001 bytes go in and 1 + 2000 * 10 = 20001 come out, so output space sized for one 4096-byte
    // record would not do.
    for (int i = 0; i < 2000; ++i) {
        in.push_back(0x80);
        in.push_back(0x0F);
    }
    EXPECT_EQ(expand(in), Bytes(20001, 'a'));
}

TEST(ExpandLineEnds, PutsCrBeforeEveryLf)
{
    // The byte before an LF is not looked at, so CR LF turns into CR CR LF. The operation
    // therefore suits text with bare LFs.
    const ExpandCase cases[] = {
        {"one line end", {0x61, 0x0A, 0x62}, {0x61, 0x0D, 0x0A, 0x62}},
        {"existing CR LF", {0x0D, 0x0A}, {0x0D, 0x0D, 0x0A}},
        {"only LFs", {0x0A, 0x0A}, {0x0D, 0x0A, 0x0D, 0x0A}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply(expandLineEnds, c.in), c.out);
    }
}

// A TEXt/REAd database of compressed 4096-byte records, as PalmDOC readers
// expect: record 0 holds compression 2, the text length, the record count
// and the record size.
std::string palmDocDatabase(const Bytes& text)
{
    std::vector<Bytes> records;
    Bytes r0(16, 0);
    // Rounds up: 12411 bytes give (12411 + 4095) / 4096 = 4 records.
    const uint32_t count = uint32_t((text.size() + 4095) / 4096);
    foundation::writeU16BE(&r0[0], 2);
    foundation::writeU32BE(&r0[4], uint32_t(text.size()));
    foundation::writeU16BE(&r0[8], uint16_t(count));
    foundation::writeU16BE(&r0[10], 4096);
    records.push_back(r0);
    for (size_t at = 0; at < text.size(); at += 4096)
        records.push_back(compress(Bytes(text.begin() + long(at), text.begin() + long(std::min(at + 4096, text.size())))));
    std::string file(78, '\0');
    file.replace(0, 5, "Story");
    file.replace(60, 8, "TEXtREAd");
    // The count at 76 is big-endian and includes record 0.
    file[76] = char(records.size() >> 8);
    file[77] = char(records.size());
    // Data starts after the 78-byte header, 8 bytes per record and two filler bytes: five records
    // give 78 + 40 + 2 = 120. The filler appended below must stay in step with the 2 here, or
    // every offset is wrong.
    uint32_t offset = uint32_t(78 + 8 * records.size() + 2);
    for (size_t i = 0; i < records.size(); ++i) {
        uint8_t e[8] = {};
        foundation::writeU32BE(e, offset);
        // The index fills the low three bytes as the record's unique id; the top byte, the
        // attributes, stays 0.
        foundation::writeU32BE(e + 4, uint32_t(i));
        file.append(reinterpret_cast<char*>(e), 8);
        offset += uint32_t(records[i].size());
    }
    file.append(2, '\0');
    for (const auto& r : records)
        file.append(r.begin(), r.end());
    return file;
}

TEST(PalmDocCompress, RecordsDecodeWithAnOutsideTool)
{
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "txt2pdbdoc is not installed";
    platformtest::TempRoot root;
    // The tool writes text lines; keep to bytes it passes through unchanged.
    Bytes text = prose(5, 3 * 4096 + 123);
    // CR is replaced along with the other control bytes; LF and the high bytes stay.
    for (auto& b : text)
        if (b < 0x20 && b != '\n')
            b = '.';
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the tool starts.
    std::ofstream(root / "story.pdb", std::ios::binary) << palmDocDatabase(text);
    const std::string command = "txt2pdbdoc -d '" + (root / "story.pdb") + "' '" + (root / "story.txt") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream back(root / "story.txt", std::ios::binary);
    const Bytes decoded((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    EXPECT_EQ(decoded, text);
}

} // namespace
} // namespace feedloom
