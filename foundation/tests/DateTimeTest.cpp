// File times: Unix seconds, calendar fields, the 8-byte form, ordering of the
// two words, today's date in pictures, and the random sequence.
#include "foundation/system/DateTime.h"
#include "foundation/system/Random.h"

#include "platform/system/Random.h"
#include "platform/system/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

using namespace foundation;

namespace {

// Checks file times, counts of 100-nanosecond ticks held as a low and a high 32-bit word, against
// values worked out by hand. EPOCH is the tick count at which Unix time starts, and 10000000 ticks
// make a second. Tests that depend on the current time or on the seed first pin it through the
// platform's test hooks and release it at the end, so that it does not leak into later tests.
constexpr uint64_t EPOCH = 116444736000000000ull;

TEST(DateTime, ToUnixSeconds)
{
    // The result is the low 32 bits of the second count even when it does not fit: one second
    // before 1970 is -1 and reads as 0xFFFFFFFF, while 0x100000000 seconds read as 0.
    struct Case {
        uint64_t value;
        uint32_t seconds;
        bool fits;
    } cases[] = {
        {EPOCH, 0, true},
        {EPOCH + 9999999, 0, true},                         // cut toward zero
        {EPOCH + 1234567890ull * 10000000, 1234567890, true},
        {EPOCH + 0xFFFFFFFFull * 10000000, 0xFFFFFFFF, true},
        {EPOCH + 0x100000000ull * 10000000, 0, false},
        {EPOCH - 10000000, 0xFFFFFFFF, false},              // before 1970
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Starting from the wrong answer shows that the call sets the flag in both cases.
        bool fits = !c.fits;
        EXPECT_EQ(DateTime::fromValue(c.value).toUnixSeconds(&fits), c.seconds);
        EXPECT_EQ(fits, c.fits);
    }
    EXPECT_EQ(DateTime::fromValue(EPOCH + 50000000).toUnixSeconds(nullptr), 5u);
    // Values read from a damaged store: far out of range, never undefined.
    for (uint64_t value : {0ull, 0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull}) {
        SCOPED_TRACE(value);
        bool fits = true;
        DateTime::fromValue(value).toUnixSeconds(&fits);
        EXPECT_FALSE(fits);
    }
}

TEST(DateTime, CompareHighWordsSignedThenLowWordsUnsigned)
{
    // The first member is the low word. Low words count only when the high words are equal, so low
    // 0 with high 1 is later than low 0xFFFFFFFF with high 0.
    struct Case {
        DateTime a, b;
        int order;
    } cases[] = {
        {{0x00000000, 0x00000001}, {0xFFFFFFFF, 0x00000000}, 1},
        {{0xFFFFFFFF, 0x00000000}, {0x00000000, 0x00000001}, -1},
        {{0x80000000, 0x00000005}, {0x7FFFFFFF, 0x00000005}, 1}, // low words unsigned
        {{0, 0x80000000}, {0, 0x7FFFFFFF}, -1},                 // high words signed
        {{12, 34}, {12, 34}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a.compare(c.b), c.order) << c.a.high << ":" << c.a.low;
}

TEST(DateTime, WriteAndReadEightBytesLowWordFirst)
{
    const DateTime t{0x04030201, 0x08070605};
    uint8_t buffer[12] = {};
    uint32_t offset = 2;
    t.write(buffer, offset);
    EXPECT_EQ(offset, 10u);
    // The time fills bytes 2 to 9, and the zeros around it show that nothing is written outside
    // them.
    const uint8_t expected[12] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    EXPECT_EQ(std::string(buffer, buffer + 12), std::string(expected, expected + 12));
    t.write(nullptr, offset); // only counts
    EXPECT_EQ(offset, 18u);

    DateTime back;
    const uint8_t* p = buffer + 2;
    uint32_t remaining = 10;
    ASSERT_TRUE(back.read(p, remaining));
    EXPECT_EQ(back.compare(t), 0);
    EXPECT_EQ(p, buffer + 10);
    EXPECT_EQ(remaining, 2u);
    // A failed read changes neither the pointer, the remaining count nor the time read before.
    EXPECT_FALSE(back.read(p, remaining)); // 2 bytes are not a time
    EXPECT_EQ(p, buffer + 10);
    EXPECT_EQ(remaining, 2u);
    EXPECT_EQ(back.compare(t), 0);
}

TEST(DateTime, FieldsRoundTrip)
{
    // The third field is the weekday. It goes in as 0 and comes back as 5, so it is computed from
    // the date and not carried along.
    platform::SystemTime in{2026, 12, 0, 18, 19, 5, 42, 123};
    uint64_t value = 0;
    ASSERT_TRUE(platform::systemTimeToFileTime(in, value));
    uint16_t year, month, day, weekday, hour, minute, second, ms;
    const DateTime t = DateTime::fromValue(value);
    ASSERT_TRUE(t.toFields(&year, &month, &day, &weekday, &hour, &minute, &second, &ms));
    EXPECT_EQ(year, 2026);
    EXPECT_EQ(month, 12);
    EXPECT_EQ(day, 18);
    EXPECT_EQ(weekday, 5); // a Friday
    EXPECT_EQ(hour, 19);
    EXPECT_EQ(minute, 5);
    EXPECT_EQ(second, 42);
    EXPECT_EQ(ms, 123);
    EXPECT_TRUE(t.toFields(&year, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(DateTime::fromValue(0x8000000000000000ull).toFields(&year, 0, 0, 0, 0, 0, 0, 0));

    platform::setTestClock(value);
    EXPECT_EQ(currentFileTime().compare(t), 0);
    platform::clearTestClock();
}

TEST(DateTime, FormatDatePictures)
{
    // The clock is set from UTC fields, so the zone is fixed to UTC and no offset can shift the
    // date. tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    platform::SystemTime noon{2026, 3, 0, 5, 12, 0, 0, 0};
    uint64_t value = 0;
    ASSERT_TRUE(platform::systemTimeToFileTime(noon, value));
    platform::setTestClock(value);
    struct Case {
        const char* picture;
        const char* text;
    } cases[] = {
        {nullptr, "3/5/2026"},
        {"dd/MM/yyyy", "05/03/2026"},
        {"dddd, MMMM d", "Thursday, March 5"},
        {"ddd MMM yy", "Thu Mar 26"},
        {"'Day' d", "Day 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture ? c.picture : "(short date)");
        char buffer[64];
        const int n = formatDate(buffer, sizeof buffer, c.picture);
        EXPECT_STREQ(buffer, c.text);
        // The count includes the closing zero: 3/5/2026 has 8 characters and gives 9.
        EXPECT_EQ(n, static_cast<int>(std::string(c.text).size() + 1));
        EXPECT_EQ(formatDate(nullptr, 0, c.picture), n); // size asked
    }
    char tiny[4];
    // The year needs 5 bytes with its closing zero, so a buffer of 4 gives 0.
    EXPECT_EQ(formatDate(tiny, sizeof tiny, "yyyy"), 0);
    platform::clearTestClock();
    unsetenv("TZ");
    tzset();
}

TEST(Random, SequenceOfTheRunTimeLibrary)
{
    platform::setTestSeed(1);
    Random random; // seeds from the (test) clock seed
    // Each number joins two draws, the first in the upper 16 bits: seed 1 draws 41, then 18467.
    EXPECT_EQ(random.next32(), (41u << 16) | 18467u);
    EXPECT_EQ(random.next32(), (6334u << 16) | 26500u);
    EXPECT_EQ(random.next32(), (19169u << 16) | 15724u);
    platform::setTestSeed(1);
    Random again;
    EXPECT_EQ(again.next32(), (41u << 16) | 18467u);
    platform::setTestSeed(std::nullopt);
}

} // namespace
