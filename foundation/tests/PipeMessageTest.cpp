// Pipe messages: their bytes, laid out by hand, and the slots users sort
// and compare with.
#include "foundation/core/Memory.h"
#include "foundation/pipe/PipeFrame.h"
#include "foundation/pipe/PipeMessage.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace foundation;

namespace {

using Bytes = std::vector<uint8_t>;

// Serializing takes two passes: with a null buffer the call only adds up the size, then the same
// call fills a buffer of that size. The final offset must equal the counted size, or the two
// passes disagree about the layout.
Bytes serialized(PipeMessage& m)
{
    uint32_t size = 0;
    m.serialize(nullptr, size);
    Bytes out(size);
    uint32_t offset = 0;
    m.serialize(out.data(), offset);
    EXPECT_EQ(offset, size);
    return out;
}

String ansi(const char* text)
{
    String s;
    s.assign(text, static_cast<uint32_t>(std::strlen(text)), CODE_PAGE_1252);
    return s;
}

// The length passed on is in bytes, so two units give 4. The units are handed over in host order.
String utf16(std::u16string units)
{
    String s;
    s.assign(units.data(), static_cast<uint32_t>(units.size() * 2), CODE_PAGE_UTF16);
    return s;
}

// The body is passed without its length prefix. The decoder returns a new message that the caller
// owns, and the unique_ptr takes it over.
std::unique_ptr<PipeMessage> decoded(const Bytes& body)
{
    PipeMessage* m = nullptr;
    EXPECT_EQ(decodePipeFrame(body.data(), static_cast<uint32_t>(body.size()), m), PipeFrameBody::Message);
    return std::unique_ptr<PipeMessage>(m);
}

TEST(PipeMessageTest, TextMessageBytes)
{
    PipeTextMessage m;
    m.command = 5;
    m.text = ansi("ab");
    // The number fields are little-endian, but the string's own three header fields have the high
    // byte first: 0x04E4 is 1252. Together that is 8 bytes of fields, 12 of string header and 2 of
    // text.
    const Bytes expected = {0, 0, 0, 0, 5, 0, 0, 0,                         // kind, command
                            0, 0, 0, 2, 0, 0, 0x04, 0xE4, 0, 0, 0, 1, 'a', 'b'}; // length, page 1252, kind 1
    EXPECT_EQ(serialized(m), expected);
    auto back = decoded(expected);
    ASSERT_EQ(back->kind, PIPE_MESSAGE_TEXT);
    EXPECT_EQ(back->command, 5);
    EXPECT_EQ(back->compare(m), 0);
}

TEST(PipeMessageTest, FileMessageBytes)
{
    PipeFileMessage m;
    m.command = 4;
    m.fileKind = 1;
    m.valueA = 0x01020304;
    m.fileTime = DateTime{0x11223344, 0x55667788};
    m.path = ansi("C:\\a");
    const Bytes expected = {1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0,                         // kind, command, file kind
                            4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF,                         // value A, value B
                            0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55,             // time, low word first
                            0, 0, 0, 4, 0, 0, 0x04, 0xE4, 0, 0, 0, 1, 'C', ':', '\\', 'a'}; // path
    EXPECT_EQ(serialized(m), expected);
    auto back = decoded(expected);
    auto& f = static_cast<PipeFileMessage&>(*back);
    EXPECT_EQ(f.command, 4);
    EXPECT_EQ(f.fileKind, 1);
    EXPECT_EQ(f.valueA, 0x01020304);
    // The test never set valueB, so this is its default, which also appears above as four 0xFF
    // bytes.
    EXPECT_EQ(f.valueB, -1);
    EXPECT_EQ(f.fileTime.value(), 0x5566778811223344ull);
    EXPECT_FALSE(f.differs(m));
}

TEST(PipeMessageTest, ANewFileMessageWithAnEmptyPathIsFortyBytes)
{
    PipeFileMessage m;
    const Bytes b = serialized(m);
    // 28 bytes of fixed fields, then the 12-byte string header that is written even when the text
    // is empty.
    ASSERT_EQ(b.size(), 28u + 12u);
    // Skips kind, command and file kind. The 16 bytes left are value A (0), value B (-1) and the
    // time (0).
    EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 28),
              Bytes({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
    auto back = decoded(b);
    EXPECT_TRUE(static_cast<PipeFileMessage&>(*back).path.isEmpty());
}

TEST(PipeMessageTest, Utf16TextTravelsHighByteFirstAndComesBackWhole)
{
    PipeTextMessage m;
    m.text = utf16(u"\u00E9\u20AC");
    const Bytes b = serialized(m);
    ASSERT_EQ(b.size(), 8u + 12u + 4u);
    // The text starts after 8 bytes of fields and 12 of string header. Each unit is swapped on the
    // way out, and the decoder swaps it back to host order.
    EXPECT_EQ(Bytes(b.begin() + 20, b.end()), Bytes({0x00, 0xE9, 0x20, 0xAC}));
    auto back = decoded(b);
    const String& t = static_cast<PipeTextMessage&>(*back).text;
    // Code page 1252 has both of these letters, yet the text stays UTF-16. The conversion tested
    // next applies to the path of a file message.
    EXPECT_EQ(t.kind(), KIND_UTF16);
    ASSERT_EQ(t.byteLength(), 4u);
    EXPECT_EQ(Bytes(t.data(), t.data() + 4), Bytes({0xE9, 0x00, 0xAC, 0x20}));
}

TEST(PipeMessageTest, ReceivedPathsComeInTheAnsiPageWhenItCanSpellThem)
{
    // In code page 1252, U+00FC is byte 0xFC and U+20AC is byte 0x80, so that path can be
    // converted. U+0416 has no byte there, and a single such letter keeps the whole path in
    // UTF-16.
    struct Case {
        const char* name;
        std::u16string path;
        int32_t kind;
        std::string ansiBytes; // when converted
    } cases[] = {
        {"ascii", u"/books/a.prc", KIND_SINGLE_BYTE, "/books/a.prc"},
        {"1252 letters", u"/b\u00FCcher/\u20AC.prc", KIND_SINGLE_BYTE, "/b\xFC" "cher/\x80.prc"},
        {"outside 1252", u"/\u0416/a.prc", KIND_UTF16, ""},
    };
    for (const Case& c : cases) {
        PipeFileMessage m;
        m.path = utf16(c.path);
        auto back = decoded(serialized(m));
        const String& p = static_cast<PipeFileMessage&>(*back).path;
        EXPECT_EQ(p.kind(), c.kind) << c.name;
        if (c.kind == KIND_SINGLE_BYTE) {
            EXPECT_EQ(p.codePage(), CODE_PAGE_1252) << c.name;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data()), p.byteLength()), c.ansiBytes) << c.name;
        } else {
            EXPECT_EQ(p.byteLength(), c.path.size() * 2) << c.name;
        }
    }
}

TEST(PipeMessageTest, AStringWrittenLittleEndianIsReadToo)
{
    // The same string header with the low byte first: length 2, page 0x04E4, kind 1. Read high
    // byte first, the length would be 0x02000000, far past the end of the body.
    const Bytes body = {0, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 0xE4, 0x04, 0, 0, 1, 0, 0, 0, 'h', 'i'};
    auto back = decoded(body);
    EXPECT_EQ(back->command, 9);
    const String& t = static_cast<PipeTextMessage&>(*back).text;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data()), t.byteLength()), "hi");
}

TEST(PipeMessageTest, BodiesThatAreCutOrTooLongAreBadAndOtherKindsAreSkipped)
{
    PipeFileMessage m;
    m.path = ansi("x.prc");
    const Bytes whole = serialized(m);
    // Cuts the body at every length, from nothing to one byte short, so that each field and the
    // text is broken off once. A failed decode must leave no message behind.
    for (size_t n = 0; n < whole.size(); ++n) {
        PipeMessage* out = nullptr;
        EXPECT_EQ(decodePipeFrame(whole.data(), static_cast<uint32_t>(n), out), PipeFrameBody::Bad) << n;
        EXPECT_EQ(out, nullptr);
    }
    Bytes longer = whole;
    longer.push_back(0);
    PipeMessage* out = nullptr;
    EXPECT_EQ(decodePipeFrame(longer.data(), static_cast<uint32_t>(longer.size()), out), PipeFrameBody::Bad);
    // Kind 7 is unknown but well formed. Skipped lets a reader pass over it, whereas Bad means
    // that the bytes cannot be relied on.
    const Bytes otherKind = {7, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(decodePipeFrame(otherKind.data(), 8, out), PipeFrameBody::Skipped);
    EXPECT_EQ(out, nullptr);
    // A path string whose stated length runs past the body.
    Bytes lying = whole;
    // Byte 31 is the low byte of the path length, which sits high byte first at 28 to 31. It
    // changes 5 into 200 while only five bytes follow.
    lying[31] = 200;
    EXPECT_EQ(decodePipeFrame(lying.data(), static_cast<uint32_t>(lying.size()), out), PipeFrameBody::Bad);
}

TEST(PipeMessageTest, FramesCarryTheLengthFirstAndRefuseOversizedBodies)
{
    PipeTextMessage m;
    m.text = ansi("abc");
    uint32_t n = 0;
    uint8_t* frame = encodePipeFrame(m, n);
    ASSERT_NE(frame, nullptr);
    // The body is 8 bytes of fields, 12 of string header and 3 of text. The prefix is
    // little-endian and does not count its own four bytes.
    ASSERT_EQ(n, 4u + 23u);
    EXPECT_EQ(Bytes(frame, frame + 4), Bytes({23, 0, 0, 0}));
    freeBytes(frame);
    // The text alone reaches the limit, so the 20 bytes before it push the body over. On refusal
    // the old length of 27 must be cleared to 0.
    std::string big(PIPE_FRAME_BODY_LIMIT, 'x');
    m.text = ansi(big.c_str());
    EXPECT_EQ(encodePipeFrame(m, n), nullptr);
    EXPECT_EQ(n, 0u);
}

// The caller owns the new message; the test below puts each one in a unique_ptr at once.
PipeFileMessage* file(const char* path, int32_t command, uint64_t time)
{
    auto* m = new PipeFileMessage;
    m->path = ansi(path);
    m->command = command;
    m->fileTime = DateTime::fromValue(time);
    return m;
}

TEST(PipeMessageTest, CompareDiffersAndOrder)
{
    std::unique_ptr<PipeFileMessage> a(file("a", 2, 10)), a2(file("a", 2, 10)), b(file("b", 2, 5)),
        upper(file("A", 2, 10)), six(file("a", 6, 10)), three(file("z", 3, 99));
    PipeTextMessage t;
    t.text = ansi("a");
    PipeTextMessage t2;
    t2.text = ansi("a");

    EXPECT_EQ(a->compare(*a2), 0);
    // The path decides here, not the time: "a" sorts before "b" although its time is the later
    // one.
    EXPECT_LT(a->compare(*b), 0);
    EXPECT_NE(a->compare(*upper), 0); // case counts
    EXPECT_GT(a->compare(t), 0);      // by kind, never equal
    EXPECT_LT(t.compare(*a), 0);
    EXPECT_EQ(t.compare(t2), 0);

    EXPECT_FALSE(a->differs(*a2));
    EXPECT_TRUE(a->differs(*six)); // command 6 always differs
    EXPECT_TRUE(six->differs(*a));
    // Path, command and time still match, so a changed value alone is enough for differs, while
    // compare looks for equal keys.
    a2->valueA = 1;
    EXPECT_TRUE(a->differs(*a2));
    EXPECT_TRUE(a->differs(t));
    EXPECT_FALSE(t.differs(t2));
    t2.text = ansi("b");
    EXPECT_TRUE(t.differs(t2));

    EXPECT_LT(three->order(*a), 0); // command 3 first, whatever the time
    EXPECT_GT(a->order(*three), 0);
    EXPECT_GT(a->order(*b), 0);     // then by time
    // Only the case of the path differs, and order does not look at the path. A result of 0
    // therefore does not mean the same message, as compare above shows.
    EXPECT_EQ(a->order(*upper), 0);
    EXPECT_EQ(a->order(t), 0);
    EXPECT_EQ(t.order(*a), 0);
}

TEST(PipeMessageTest, CloneAndCopyFrom)
{
    std::unique_ptr<PipeFileMessage> a(file("/x/y.prc", 4, 1234));
    a->fileKind = 1;
    a->valueA = 99;
    a->valueB = 7;
    // clone returns a new object through the base type, and the caller has to delete it.
    std::unique_ptr<PipeMessage> c(a->clone());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->kind, PIPE_MESSAGE_FILE);
    EXPECT_FALSE(c->differs(*a));
    EXPECT_EQ(serialized(*c), serialized(*a));

    PipeTextMessage t;
    t.command = 3;
    t.text = ansi("hello");
    std::unique_ptr<PipeMessage> tc(t.clone());
    EXPECT_EQ(serialized(*tc), serialized(t));

    // From another kind only the command is taken.
    a->copyFrom(t);
    EXPECT_EQ(a->command, 3);
    // The file fields must survive, since a text message has none to copy from.
    EXPECT_EQ(a->valueA, 99);
}

} // namespace

TEST(PipeMessageTest, RefreshFileInfoLooksTheExactFileUp)
{
    platformtest::TempRoot root;
    platformtest::writeText(root / "book.prc", "12345");
    platformtest::writeText(root / "a1.prc", "longer file");
    // Taken as a pattern, this name would also match a1.prc, which is 11 bytes long. The expected
    // size of 3 shows that the exact file was found.
    platformtest::writeText(root / "a?.prc", "abc");
    struct Case {
        const char* name;
        std::string path;
        bool found;
        int32_t size;
    } cases[] = {
        {"a file", root / "book.prc", true, 5},
        {"a missing file", root / "none.prc", false, 0},
        {"a name holding a pattern character is not a pattern", root / "a?.prc", true, 3},
        {"a pattern that only matches other files", root / "b?.prc", false, 0},
        {"an empty path", "", false, 0},
    };
    for (const Case& c : cases) {
        PipeFileMessage m;
        // Starts with a value that no case expects, so a failed lookup has to reset it to 0 and
        // cannot pass by leaving it alone.
        m.valueA = 77;
        m.path = ansi(c.path.c_str());
        EXPECT_EQ(m.refreshFileInfo(), c.found) << c.name;
        EXPECT_EQ(m.valueA, c.size) << c.name;
        EXPECT_EQ(m.fileTime.value() != 0, c.found) << c.name;
    }
}
