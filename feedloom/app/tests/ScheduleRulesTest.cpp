// The two schedule rules: parsing, the end of a validity and the next
// publication time. Expected times were worked out with Python's datetime.
#include "feedloom/app/Periodicity.h"
#include "feedloom/app/Validity.h"
#include "feedloom/core/Url.h"

#include <gtest/gtest.h>

#include <string>

namespace feedloom {
namespace {

using foundation::DateTime;
using foundation::String;

String ansi(const std::string& text)
{
    String s;
    assignAnsi(s, text);
    s.selectAll();
    return s;
}

String wide(const std::u16string& text)
{
    String s;
    s.assignRaw(text.data(), uint32_t(text.size() * 2), foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
    s.selectAll();
    return s;
}

DateTime at(const std::string& text)
{
    return DateTime::parse(ansi(text));
}

std::string shown(const DateTime& t)
{
    if (t.value() == 0)
        return "-";
    return ansiBytes(t.format());
}

struct NextCase {
    const char* rule;
    const char* t;
    const char* next;
};

TEST(Periodicity, NextTimeTable)
{
    const NextCase cases[] = {
        // Even hours of the UTC day, and 90-minute steps, counted from 1970.
        {"2 hour", "2003/5/10 3:15", "2003/5/10 4:0:0:0"},
        {"2 hour", "2003/5/10 4:00", "2003/5/10 6:0:0:0"}, // on a moment: the next one
        {"90 minute", "2003/5/10 0:00", "2003/5/10 1:30:0:0"},
        {"90 minute", "1970/1/1 2:00", "1970/1/1 3:0:0:0"},
        // Weeks without offsets count from Thursday 1970-01-01, with offsets from Sunday.
        {"1 week", "1970/1/5", "1970/1/8 0:0:0:0"},
        {"1 week;0 day", "1970/1/5", "1970/1/11 0:0:0:0"},
        {"1 week;6 hour,2 day", "2003/5/10 12:00", "2003/5/11 6:0:0:0"},
        {"1 week;6 hour,2 day", "2003/5/11 7:00", "2003/5/13 0:0:0:0"},
        // With a start date the offsets are sorted; without, they keep their order.
        {"1 day;7 hour,19 hour;2003/01/01", "2003/6/1 8:00", "2003/6/1 19:0:0:0"},
        {"1 day;19 hour,7 hour;2003/01/01", "2003/6/1 20:00", "2003/6/2 7:0:0:0"},
        {"1 day;19 hour,7 hour", "2003/6/1 3:00", "2003/6/1 19:0:0:0"},
        {"1 day", "2003/5/10", "2003/5/11 0:0:0:0"},
        {"1 day xyz", "2003/5/10 10:00", "2003/5/11 0:0:0:0"},
        {"  1   DAY  ", "2003/5/10 10:00", "2003/5/11 0:0:0:0"},
        // Calendar periods.
        {"1 month;14 day;2003/01/01", "2003/3/20", "2003/4/15 0:0:0:0"},
        {"1 month", "2003/11/20", "2003/12/1 0:0:0:0"},
        {"1 month", "2003/12/20", "2004/1/1 0:0:0:0"},
        {"1 month", "2099/6/15", "2099/7/1 0:0:0:0"},
        {"1 month;0 day;2003/01/31", "2003/2/10", "2003/2/28 0:0:0:0"},
        // After the short February the 31st comes back.
        {"1 month;0 day;2003/01/31", "2003/2/28", "2003/3/31 0:0:0:0"},
        {"1 month;0 day;2003/01/31", "2003/3/30", "2003/3/31 0:0:0:0"},
        {"1 year;2003/03/15 12:00", "2004/1/1", "2004/3/15 12:0:0:0"},
        {"1 year;2 month;2000/1/1", "2003/5/1", "2004/3/1 0:0:0:0"},
        {"1 year;2 month;2000/1/1", "2003/2/1", "2003/3/1 0:0:0:0"},
        {"1 year", "2100/6/1", "2101/1/1 0:0:0:0"},
        // A start that lies ahead: its first moment, not a time 136 years on.
        {"1 day;7 hour;2030/01/01", "2003/5/10", "2030/1/1 7:0:0:0"},
        {"1 month;14 day,3 day;2030/1/1", "2003/5/10", "2030/1/4 0:0:0:0"},
        {"2 hour;0 hour;2030/1/1 5:00", "2003/5/10", "2030/1/1 5:0:0:0"},
        // No readable offset after ";": periods from the parsed rest.
        {"1 day;", "2003/5/10 10:00", "2003/5/11 0:0:0:0"},
    };
    for (const NextCase& c : cases) {
        Periodicity rule;
        ASSERT_TRUE(rule.parse(ansi(c.rule))) << c.rule;
        EXPECT_EQ(shown(rule.nextTime(at(c.t))), c.next) << c.rule << " after " << c.t;
    }
}

TEST(Periodicity, ParseTable)
{
    struct Case {
        const char* rule;
        bool valid;
        size_t offsets;
    };
    const Case cases[] = {
        {"0 day", false, 0},
        {"5", false, 0},            // a number without a unit
        {"0", false, 0},            // a period of 0 seconds
        {"", false, 0},
        {"day", false, 0},          // no number
        {"1 day;6 hour x", false, 0}, // an unexpected character after an offset
        {"1 days", false, 0},
        {"1 day xyz", true, 1},
        {"1 day;6 hour", true, 1},
        {"1 day;6 hour,7 hour,8 hour;2003/1/1", true, 3},
        {"1 day;xyz", true, 0},
        {"1 day;0", true, 1},       // a bare 0 is 0 seconds
    };
    for (const Case& c : cases) {
        Periodicity rule;
        EXPECT_EQ(rule.parse(ansi(c.rule)), c.valid) << c.rule;
        EXPECT_EQ(rule.isValid(), c.valid) << c.rule;
        if (c.valid)
            EXPECT_EQ(rule.offsets().size(), c.offsets) << c.rule;
        else
            EXPECT_EQ(rule.nextTime(at("2003/1/1")).value(), 0u) << c.rule;
    }
}

TEST(Periodicity, OffsetsOfEqualLengthKeepTheirOrderWhenSorted)
{
    Periodicity rule;
    ASSERT_TRUE(rule.parse(ansi("1 day;60 minute,2 hour,3600 second;2003/1/1")));
    ASSERT_EQ(rule.offsets().size(), 3u);
    EXPECT_EQ(rule.offsets()[0].unit, TIME_UNIT_MINUTE);
    EXPECT_EQ(rule.offsets()[1].unit, TIME_UNIT_SECOND);
    EXPECT_EQ(rule.offsets()[2].unit, TIME_UNIT_HOUR);
}

TEST(Periodicity, ReadsUtf16Text)
{
    Periodicity rule;
    ASSERT_TRUE(rule.parse(wide(u"1 day;7 hour;2003/01/01")));
    EXPECT_EQ(shown(rule.nextTime(at("2003/6/1 8:00"))), "2003/6/2 7:0:0:0");
}

TEST(ScheduleRules, TimesBeyondTheCalendarAreHeldAtItsEnd)
{
    // Never a wrap to an early time, which would make the item due at once.
    const DateTime t = at("2003/5/10");
    for (const char* text : {"2147483647 year", "1 day;2147483647 year", "1 year;2147483647 year",
                             "99999999999 week", "1 month;9999999999 month"}) {
        Periodicity rule;
        ASSERT_TRUE(rule.parse(ansi(text))) << text;
        EXPECT_EQ(rule.nextTime(t).value(), LAST_FILE_TIME) << text;
    }
    Validity validity;
    ASSERT_TRUE(validity.parse(ansi("2147483647 year")));
    EXPECT_EQ(validity.endTime(t).value(), LAST_FILE_TIME);
}

TEST(Validity, EndTimeTable)
{
    struct Case {
        const char* rule;
        const char* t;
        const char* end; // "-" for not valid or 0
    };
    const Case cases[] = {
        {"3 hour", "2003/5/10 22:30", "2003/5/11 1:30:0:0"},
        {"  2   Day and more", "2003/5/10", "2003/5/12 0:0:0:0"},
        {"hour", "2003/5/10 22:30", "2003/5/10 22:30:0:0"}, // 0 hours
        // Months and years are fixed lengths: 2626560 and 31579200 seconds.
        {"1 month", "2003/2/1", "2003/3/3 9:36:0:0"},
        {"1 year", "2003/1/1", "2004/1/1 12:0:0:0"},
        {"1 hours", "2003/5/10", "-"},
        {"5", "2003/5/10", "-"},
        {"1 hour", "1969/12/31 23:00", "-"}, // before 1970
    };
    for (const Case& c : cases) {
        Validity rule;
        rule.parse(ansi(c.rule));
        EXPECT_EQ(shown(rule.endTime(at(c.t))), c.end) << c.rule << " from " << c.t;
    }
}

} // namespace
} // namespace feedloom
