// Dates as text and from numbers, checked against the C library's own UTC
// calendar (timegm and gmtime_r).
#include "foundation/system/DateTime.h"

#include "foundation/text/String.h"
#include "support/StringSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>

using namespace foundation;

namespace {

// Checks the text form of dates and the conversions from numbers against file times that
// fileTimeOf works out with timegm, so the expected values do not come from the code under test.
// Parsing and formatting are also run against each other: what format writes must parse back to
// the same value.
constexpr uint64_t UNIX_EPOCH = 116444736000000000ull;

uint64_t fileTimeOf(int year, int month, int day, int hour, int minute, int second, int ms)
{
    std::tm t{};
    // tm counts years from 1900 and months from 0.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    const int64_t seconds = timegm(&t);
    // The sum is made in signed numbers so that seconds before 1970 subtract from the epoch. Even
    // the end of 30827 stays just below the int64_t limit.
    return uint64_t(int64_t(UNIX_EPOCH) + seconds * 10000000) + uint64_t(ms) * 10000;
}

struct ParseCase {
    const char* name;
    std::string text;
    uint64_t value; // 0: does not convert
};

TEST(DateTimeParse, ReadsUpToSevenFields)
{
    const ParseCase cases[] = {
        {"date only", "2003/01/15", fileTimeOf(2003, 1, 15, 0, 0, 0, 0)},
        {"dashes and a time", "2003-1-15 8:30", fileTimeOf(2003, 1, 15, 8, 30, 0, 0)},
        {"all seven fields", "2003/01/15 08:30:00:000", fileTimeOf(2003, 1, 15, 8, 30, 0, 0)},
        {"milliseconds", "2003/1/5 7:30:9:250", fileTimeOf(2003, 1, 5, 7, 30, 9, 250)},
        {"blanks before fields", "  2003/ 2/ 3", fileTimeOf(2003, 2, 3, 0, 0, 0, 0)},
        {"two separators shift the fields", "2003//1/15", 0},
        {"double separator giving a valid date", "2003/1//5", 0},
        {"year 0", "0/1/1", 0},
        {"month 13", "2003/13/1", 0},
        {"empty", "", 0},
        {"huge number", "99999999999/1/1", 0},
        {"end of 30827", "30827/12/31 23:59:59:999", fileTimeOf(30827, 12, 31, 23, 59, 59, 999)},
    };
    for (bool wide : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (wide ? " (UTF-16)" : ""));
            // The texts are plain ASCII, so each char widens to one UTF-16 unit and both forms
            // must parse alike.
            String text = wide ? stringtest::wide(std::u16string(c.text.begin(), c.text.end())) : stringtest::narrow(c.text);
            EXPECT_EQ(DateTime::parse(text).value(), c.value);
        }
}

TEST(DateTimeFormat, WritesFieldsWithoutLeadingZeros)
{
    const DateTime d = DateTime::fromValue(fileTimeOf(2003, 1, 5, 7, 30, 0, 0));
    String s = d.format();
    EXPECT_EQ(stringtest::text(s), "2003/1/5 7:30:0:0");
    EXPECT_EQ(DateTime::parse(s).value(), d.value());
    // A value that has no calendar fields gives an empty text.
    EXPECT_EQ(stringtest::text(DateTime::fromValue(~0ull).format()), "");

    // Random times round-trip and agree with gmtime.
    std::mt19937_64 random(11);
    for (int i = 0; i < 200; ++i) {
        // Runs from -2000000000 to just under 6000000000 seconds, about 1906 to 2160, so times
        // before 1970 are covered too. The milliseconds are added to the whole second on either
        // side of 1970, which keeps the seconds in step with gmtime_r.
        const int64_t seconds = int64_t(random() % 8000000000ull) - 2000000000;
        const uint64_t ms = random() % 1000;
        const DateTime t = DateTime::fromValue(uint64_t(int64_t(UNIX_EPOCH) + seconds * 10000000) + ms * 10000);
        const time_t tt = time_t(seconds);
        std::tm g{};
        gmtime_r(&tt, &g);
        char expected[64];
        std::snprintf(expected, sizeof expected, "%d/%d/%d %d:%d:%d:%d", g.tm_year + 1900, g.tm_mon + 1, g.tm_mday,
                      g.tm_hour, g.tm_min, g.tm_sec, int(ms));
        String text = t.format();
        ASSERT_EQ(stringtest::text(text), expected);
        // Exact equality can be asked for because the ticks are whole milliseconds, the finest
        // field in the text.
        ASSERT_EQ(DateTime::parse(text).value(), t.value());
    }
}

TEST(DateTimeNumbers, UnixTimeFieldsAndDistances)
{
    DateTime t;
    t.fromUnixTime(0, 0);
    EXPECT_EQ(t.value(), UNIX_EPOCH);
    t.fromUnixTime(259200, 0);
    // Three days after Thursday, 1 January 1970, comes Sunday the 4th. 9 is no weekday, so a
    // result that was not written would show.
    uint16_t weekday = 9, day = 0;
    ASSERT_TRUE(t.toFields(nullptr, nullptr, &day, &weekday, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(day, 4);
    EXPECT_EQ(weekday, 0); // a Sunday
    t.fromUnixTime(0xFFFFFFFF, 999);
    EXPECT_EQ(t.value(), fileTimeOf(2106, 2, 7, 6, 28, 15, 999));

    DateTime earlier = DateTime::fromValue(fileTimeOf(2003, 1, 5, 7, 30, 0, 0));
    DateTime later = DateTime::fromValue(fileTimeOf(2003, 1, 5, 7, 31, 1, 900));
    EXPECT_EQ(later.secondsSince(earlier), 61);
    // The distance is 61.9 seconds; rounding down would give -62 here.
    EXPECT_EQ(earlier.secondsSince(later), -61); // truncated toward zero
    EXPECT_EQ(earlier.secondsSince(earlier), 0);

    DateTime f;
    // Fields passed as null take their value from midnight on 1 January 1970.
    EXPECT_TRUE(f.fromFields(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(f.value(), UNIX_EPOCH);
    const uint16_t year = 2004, month = 2, dayOf = 29, hour = 23, ms = 5;
    EXPECT_TRUE(f.fromFields(&year, &month, &dayOf, &hour, nullptr, nullptr, &ms));
    EXPECT_EQ(f.value(), fileTimeOf(2004, 2, 29, 23, 0, 0, 5));
    const uint16_t badDay = 30;
    // 30 February is refused, and the object keeps the time it had.
    EXPECT_FALSE(f.fromFields(&year, &month, &badDay, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(f.value(), fileTimeOf(2004, 2, 29, 23, 0, 0, 5));
}

} // namespace
