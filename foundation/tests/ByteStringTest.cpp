// ByteString: sharing and copy-on-write, number and URL texts, copies out.
#include "foundation/text/ByteString.h"

#include "support/AllocationFailure.h"

#include <gtest/gtest.h>

#include <string>

using foundation::ByteString;
using foundation::ByteStringBuffer;

namespace {
ByteString bs(const std::string& s)
{
    // The length is passed on, so zero bytes inside the text are kept.
    return ByteString(s.data(), uint32_t(s.size()));
}
} // namespace

TEST(ByteString, CopiesShareUntilOneIsWritten)
{
    ByteString a = bs("hello");
    ByteString b = a;
    EXPECT_EQ(a.buffer(), b.buffer());
    EXPECT_EQ(a.buffer()->refCount, 2);
    // The buffer has two holders, so b must move to one of its own before it writes. That gives up
    // its share and brings the count of a's buffer back to 1.
    ASSERT_TRUE(b.appendBytes(" world", 6));
    EXPECT_NE(a.buffer(), b.buffer());
    EXPECT_EQ(a.view(), "hello");
    EXPECT_EQ(b.view(), "hello world");
    EXPECT_EQ(a.buffer()->refCount, 1);

    ByteString c;
    c.assign(a);
    // Assigning added a holder and releasing takes it away again; a count left at 2 would make a
    // copy its bytes on every later write.
    c.release();
    EXPECT_EQ(c.buffer(), nullptr);
    EXPECT_EQ(a.buffer()->refCount, 1);
    EXPECT_EQ(a.view(), "hello");
}

TEST(ByteString, SubstringViewsShareAndWritesLeaveTheOriginal)
{
    ByteString s = bs("abcdef");
    ByteString v;
    ASSERT_TRUE(v.assignSubstring(s, 2, 3));
    EXPECT_EQ(v.view(), "cde");
    EXPECT_EQ(v.buffer(), s.buffer());
    // The view ends at 5, where 'f' of the original stands in the same buffer. Appending in place
    // would overwrite it, so the view gets its own copy first.
    ASSERT_TRUE(v.appendBytes("XYZ", 3));
    EXPECT_EQ(v.view(), "cdeXYZ");
    EXPECT_EQ(s.view(), "abcdef");

    // A view that outlives its original writes in place without harm.
    ByteString tail;
    {
        ByteString original = bs("0123456789");
        // The view starts at offset 7 of the buffer and becomes its only holder when original goes
        // out of scope, so the buffer must live on through the view's share.
        tail.assignSubstring(original, 7, 3);
    }
    ASSERT_TRUE(tail.replaceChar('8', 'x'));
    EXPECT_EQ(tail.view(), "7x9");

    // 4 + 3 is 7, past the length of 6. A refused call leaves v with its former text. Starting at
    // 6 with length 0 is allowed and gives an empty text without a buffer.
    EXPECT_FALSE(v.assignSubstring(s, 4, 3)); // past the end
    EXPECT_EQ(v.view(), "cdeXYZ");
    ASSERT_TRUE(v.assignSubstring(s, 6, 0));
    EXPECT_EQ(v.buffer(), nullptr);
}

TEST(ByteString, BorrowedMemoryIsCopiedBeforeTheFirstWrite)
{
    char borrowed[] = "borrowed";
    ByteString s;
    // Attaching copies no bytes: the text points straight at the array, which must therefore
    // outlive this use. ownsData is 0 to show that the memory belongs to someone else.
    ASSERT_TRUE(s.attach(borrowed, 8));
    EXPECT_EQ(s.data(), reinterpret_cast<uint8_t*>(borrowed));
    EXPECT_EQ(s.buffer()->ownsData, 0);
    ASSERT_TRUE(s.replaceChar('o', '0'));
    EXPECT_EQ(s.view(), "b0rr0wed");
    EXPECT_STREQ(borrowed, "borrowed");
    EXPECT_EQ(s.buffer()->ownsData, 1);
}

TEST(ByteString, AppendingItselfAndItsOwnBytes)
{
    ByteString s = bs("abc");
    // Source and target are the same object, so the length to add has to be taken before the text
    // grows.
    ASSERT_TRUE(s.append(s));
    EXPECT_EQ(s.view(), "abcabc");
    // The pointer leads into the text's own buffer at "bc". If growing moves the bytes, they must
    // still be read from a valid place.
    ASSERT_TRUE(s.appendBytes(s.data() + 1, 2));
    EXPECT_EQ(s.view(), "abcabcbc");
    ASSERT_TRUE(s.appendBytes(nullptr, 0));
    EXPECT_EQ(s.length(), 8u);
    EXPECT_FALSE(s.appendBytes(nullptr, 4)); // no bytes to copy
    EXPECT_EQ(s.view(), "abcabcbc");
}

TEST(ByteString, MemoryShortageLeavesTheTextUnchanged)
{
    ByteString s = bs("a c");
    // A second holder makes each write below need its own copy first, so each of them asks for
    // memory and fails.
    ByteString shared = s;
    ByteString plus = bs("a+b");
    AllocationFailure fail(0);
    EXPECT_FALSE(shared.appendBytes("def", 3));
    EXPECT_FALSE(shared.urlEscape(true));
    // Nobody shares this text, yet unescaping it still needs memory because there is a '+' to
    // change.
    EXPECT_FALSE(plus.urlEscape(false));
    EXPECT_EQ(plus.view(), "a+b");
    EXPECT_FALSE(shared.replaceChar('a', 'b'));
    EXPECT_FALSE(shared.appendNumber(12, 10));
    EXPECT_EQ(shared.view(), "a c");
    EXPECT_EQ(shared.buffer(), s.buffer());
    // Attaching needs memory too: the bytes are borrowed, but the buffer record that points at
    // them is not.
    EXPECT_FALSE(ByteString().attach("x", 1));
    EXPECT_EQ(s.toNewCString(true), nullptr);
}

TEST(ByteString, ParsesNumbers)
{
    struct Case {
        std::string text;
        uint32_t radix;
        bool ok;
        uint32_t value;
    };
    // Digits above 9 may be in either case, so "zZ" in radix 36 is 35 * 36 + 35 = 1295. A digit
    // must be below the radix, which rules out "2" in radix 2. A leading blank fails, and
    // 4294967295 is the largest value 32 bits hold.
    const Case unsignedCases[] = {
        {"123", 10, true, 123},       {"12a", 10, false, 0}, {"", 10, false, 0},
        {"fF", 16, true, 255},        {"2", 2, false, 0},    {"101", 2, true, 5},
        {"zZ", 36, true, 35 * 36 + 35}, {" 1", 10, false, 0}, {"4294967295", 10, true, 4294967295u},
    };
    for (const Case& c : unsignedCases) {
        uint32_t v = 777;
        EXPECT_EQ(bs(c.text).parseUnsigned(c.radix, &v), c.ok) << '"' << c.text << '"';
        // An empty text fails but still sets the value to 0, replacing the 777. After other
        // failures the value is not checked, so callers should not count on it.
        if (c.ok || c.text.empty()) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
    struct SignedCase {
        std::string text;
        bool ok;
        int32_t value;
    };
    // Blanks are allowed between the sign and the first digit, as in "- 42", but a sign needs
    // digits after it and may stand only in front.
    const SignedCase signedCases[] = {
        {"- 42", true, -42}, {"+ \t7", true, 7}, {"-42", true, -42}, {"42", true, 42},
        {"", false, 0},      {"-", false, 0},    {"4-2", false, 0},  {"- x", false, 0},
    };
    for (const SignedCase& c : signedCases) {
        int32_t v = 777;
        EXPECT_EQ(bs(c.text).parseSigned(10, &v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(ByteString, AppendsNumbers)
{
    struct Case {
        uint32_t value, radix;
        const char* text;
    };
    // The largest value in radix 2 gives the longest text, 32 digits, and so sets the room a
    // conversion needs. Digits above 9 come out in upper case, and 0 still gives one digit.
    const Case cases[] = {
        {0, 16, "0"},          {4095, 16, "FFF"}, {255, 10, "255"},       {256, 10, "256"},
        {4294967295u, 10, "4294967295"}, {4294967295u, 2, "11111111111111111111111111111111"},
        {4294967295u, 16, "FFFFFFFF"}, {35, 36, "Z"}, {100, 10, "100"}, {8, 8, "10"},
    };
    for (const Case& c : cases) {
        ByteString s = bs("n=");
        ASSERT_TRUE(s.appendNumber(c.value, c.radix));
        EXPECT_EQ(s.view(), std::string("n=") + c.text) << c.value << " radix " << c.radix;
    }
    ByteString s;
    // Radix 2 and 36 work above; 1 and 37 lie just outside and are refused.
    EXPECT_FALSE(s.appendNumber(5, 1));
    EXPECT_FALSE(s.appendNumber(5, 37));
}

TEST(ByteString, UrlEscapesAndUnescapes)
{
    struct Case {
        const char* name;
        bool encode;
        std::string in;
        bool ok;
        std::string out;
    };
    // Escaping keeps letters, digits and "-._/" and writes other bytes as % and two upper-case hex
    // digits. Unescaping turns '+' into a blank. A % with fewer than two bytes after it is
    // dropped, so "5%2" gives "52", but one followed by two bytes that are not hex fails the call.
    const Case cases[] = {
        {"blank and question mark", true, "a b/c?", true, "a%20b/c%3F"},
        {"tab", true, "\t", true, "%09"},
        {"kept bytes", true, "AZaz09-._/", true, "AZaz09-._/"},
        {"high byte", true, "\xe9", true, "%E9"},
        {"plus and escapes", false, "a%20b+c", true, "a b c"},
        {"lone percent at the end", false, "100%", true, "100"},
        {"percent with one byte after", false, "5%2", true, "52"},
        {"lower-case hex", false, "%3f%3F", true, "??"},
        {"bad pair fails the whole call", false, "a+b%zz", false, "a+b%zz"},
        {"empty", false, "", true, ""},
    };
    for (const Case& c : cases) {
        ByteString s = bs(c.in);
        EXPECT_EQ(s.urlEscape(c.encode), c.ok) << c.name;
        // The text is checked after a failure as well: in "a+b%zz" the '+' comes before the bad
        // pair and must still be there.
        EXPECT_EQ(s.view(), c.out) << c.name;
    }
    // Escaping a shared text leaves the other holder alone.
    ByteString a = bs("x y");
    ByteString b = a;
    ASSERT_TRUE(b.urlEscape(true));
    EXPECT_EQ(a.view(), "x y");
}

TEST(ByteString, CopiesOut)
{
    ByteString s = bs("hello");
    char small[4] = {'#', '#', '#', '#'};
    // Room for 4 holds three characters and the closing zero. The answer is false because the text
    // was cut, yet what was copied is terminated.
    EXPECT_FALSE(s.copyTo(small, 4, true));
    EXPECT_STREQ(small, "hel");
    char exact[6];
    EXPECT_TRUE(s.copyTo(exact, 6, true));
    EXPECT_STREQ(exact, "hello");
    char raw[5];
    // Without a terminator 5 bytes are enough, but the result is no C string and has to be read by
    // its length.
    EXPECT_TRUE(s.copyTo(raw, 5, false));
    EXPECT_EQ(std::string(raw, 5), "hello");
    // Not even the closing zero fits in 0 bytes.
    EXPECT_FALSE(s.copyTo(raw, 0, true));

    auto c = s.toNewCString(true);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c.get(), "hello");
    auto empty = ByteString().toNewCString(true);
    // An empty text gives an empty C string, which keeps null free to mean that memory ran short.
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty.get(), "");
}

TEST(ByteString, Compares)
{
    struct Case {
        std::string a, b;
        bool prefix;
        int want;
    };
    // With prefix set, only as many bytes as the second text has are compared, so "abc" matches
    // "ab". It does not work the other way: "ab" is still before "abc".
    const Case cases[] = {
        {"abc", "abc", false, 0}, {"abc", "abd", false, -1}, {"abd", "abc", false, 1},
        {"ab", "abc", false, -1}, {"abc", "ab", false, 1},   {"abc", "ab", true, 0},
        {"ab", "abc", true, -1},  {"", "", false, 0},        {"\x80", "a", false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bs(c.a).compare(c.b.data(), uint32_t(c.b.size()), c.prefix), c.want)
            << c.a << " / " << c.b << (c.prefix ? " prefix" : "");
}

TEST(ByteString, FindsCountsTrimsAndBuilds)
{
    ByteString s = bs("a,b,,c");
    uint32_t at = 99;
    // The commas stand at 1, 3 and 4 and the c at 5. A search takes a start and an end that is not
    // included, so looking for 'c' from 0 to 5 finds nothing.
    EXPECT_TRUE(s.findChar(',', &at));
    EXPECT_EQ(at, 1u);
    EXPECT_TRUE(s.findChar(',', &at, 2));
    EXPECT_EQ(at, 3u);
    EXPECT_FALSE(s.findChar(',', &at, 5));
    EXPECT_FALSE(s.findChar('c', &at, 0, 5));
    EXPECT_FALSE(s.findChar('a', &at, 10, 20));
    EXPECT_EQ(s.countChar(','), 3u);
    // From 2 up to 5 lie the commas at 3 and 4. A start after the end counts nothing.
    EXPECT_EQ(s.countChar(',', 2, 5), 2u);
    EXPECT_EQ(s.countChar(',', 4, 2), 0u);

    ByteString t = bs(" \t\r\nword \n");
    t.trim(true, false);
    EXPECT_EQ(t.view(), "word \n");
    t.trim(false, true);
    EXPECT_EQ(t.view(), "word");
    ByteString blanks = bs("  \t ");
    blanks.trim(true, true);
    EXPECT_TRUE(blanks.isEmpty());

    EXPECT_TRUE(ByteString::fromCString(nullptr).isEmpty());
    // An empty C string takes no buffer at all, and a null pointer gives an empty text as well.
    EXPECT_EQ(ByteString::fromCString("").buffer(), nullptr);
    EXPECT_EQ(ByteString::fromCString("text").view(), "text");
    const char16_t units[] = {u'A', u'\u00e9', u'\u20ac'};
    // Only the low byte of each unit is kept, so U+20AC becomes 0xAC. This is no code page
    // conversion, which would give 0x80.
    EXPECT_EQ(ByteString::fromUtf16Low(units, 3).view(), "A\xe9\xac");

    ByteString c = bs("abc");
    // clear() empties the text but keeps a buffer, unlike release(), which leaves none.
    c.clear();
    EXPECT_TRUE(c.isEmpty());
    EXPECT_NE(c.buffer(), nullptr);
}

TEST(ByteString, WritableAndReadableRanges)
{
    ByteString s = bs("abc");
    ByteString shared = s;
    uint8_t* w = nullptr;
    // The range starts at 5, beyond the length of 3, so the text grows to 7 and the gap at 3 and 4
    // is filled with zeros. Because the buffer is shared, this happens in a copy.
    ASSERT_TRUE(shared.writableRange(&w, 5, 2));
    w[0] = 'X';
    w[1] = 'Y';
    EXPECT_EQ(shared.view(), std::string("abc\0\0XY", 7));
    EXPECT_EQ(s.view(), "abc");

    const uint8_t* r = nullptr;
    EXPECT_TRUE(s.rangePointer(&r, 1, 2));
    EXPECT_EQ(r, s.data() + 1);
    // An empty range fails and sets the pointer to null, so the one from the call before does not
    // linger. The range from 2 with length 2 ends at 4, past the 3 bytes there.
    EXPECT_FALSE(s.rangePointer(&r, 1, 0));
    EXPECT_EQ(r, nullptr);
    EXPECT_FALSE(s.rangePointer(&r, 2, 2));
    EXPECT_EQ(r, nullptr);
}

TEST(ByteString, LowerCasesThrough1252)
{
    // 0xC9 and 0xC0 move up by 0x20, but 0x8A becomes 0x9A, only 0x10 higher, so one fixed offset
    // would not do. 0xB5 stays as it is.
    ByteString s = bs("ABC \xC9\xC0 z\x8A\xB5");
    ByteString other = s;
    ASSERT_TRUE(s.toLower());
    EXPECT_EQ(s.view(), "abc \xE9\xE0 z\x9A\xB5");
    EXPECT_EQ(other.view(), "ABC \xC9\xC0 z\x8A\xB5");
    ByteString lower = bs("already");
    const ByteStringBuffer* before = lower.buffer();
    // With a second holder any write would have to move lower to a new buffer, so an unchanged
    // pointer shows that no copy was made.
    ByteString keep = lower;
    ASSERT_TRUE(lower.toLower());
    EXPECT_EQ(lower.buffer(), before); // nothing to change: no copy
}
