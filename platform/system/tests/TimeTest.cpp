// File times, fields, local time, date pictures, the test clock, one-shot
// timers, and the run-time library's random sequence.
#include "platform/system/LastError.h"
#include "platform/system/Random.h"
#include "platform/system/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>

using namespace platform;

namespace {

// Leaves dayOfWeek alone, since converting to a file time does not read it.
SystemTime fields(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t s = 0,
                  uint16_t ms = 0)
{
    SystemTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    t.milliseconds = ms;
    return t;
}

// Leaves out dayOfWeek, which fields() does not fill in; tests that care compare it separately.
void expectSame(const SystemTime& a, const SystemTime& b)
{
    EXPECT_EQ(a.year, b.year);
    EXPECT_EQ(a.month, b.month);
    EXPECT_EQ(a.day, b.day);
    EXPECT_EQ(a.hour, b.hour);
    EXPECT_EQ(a.minute, b.minute);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(a.milliseconds, b.milliseconds);
}

// Sets a zone for one test and puts the old one back.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        const char* old = std::getenv("TZ");
        // Tells an unset TZ from an empty one, which old_ alone could not.
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable; the destructor does the same after
        // restoring it.
        tzset();
    }
    ~ZoneGuard()
    {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// File times count 100 ns steps from the start of 1601. For 2003-01-05 07:30 that is 1041751800
// Unix seconds plus 11644473600, times 10000000, or 126862254000000000.
TEST(FileTime, KnownDatesBothWays)
{
    struct Case {
        SystemTime date;
        // Counted from Sunday as 0.
        uint16_t weekday;
        uint64_t fileTime;
    } cases[] = {
        {fields(1601, 1, 1), 1, 0},
        {fields(1900, 3, 1), 4, 94405824000000000ull},
        {fields(1970, 1, 1), 4, UNIX_EPOCH_FILETIME},
        {fields(2000, 2, 29, 12, 34, 56, 789), 2, 125963012967890000ull},
        {fields(2003, 1, 5, 7, 30), 0, 126862254000000000ull},
        {fields(9999, 12, 31, 23, 59, 59, 999), 5, 2650467743999990000ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileTime);
        // Starts at 1 so that the 0 expected for 1601 has to be written by the call.
        uint64_t ft = 1;
        ASSERT_TRUE(systemTimeToFileTime(c.date, ft));
        EXPECT_EQ(ft, c.fileTime);
        SystemTime back;
        ASSERT_TRUE(fileTimeToSystemTime(c.fileTime, back));
        expectSame(back, c.date);
        EXPECT_EQ(back.dayOfWeek, c.weekday);
    }
    SystemTime last;
    // The largest value accepted, with all bits but the top one set. It ends in 5.4775807 seconds,
    // and the steps below a millisecond are cut off, not rounded.
    ASSERT_TRUE(fileTimeToSystemTime(0x7FFFFFFFFFFFFFFFull, last));
    expectSame(last, fields(30828, 9, 14, 2, 48, 5, 477));
    setLastError(0);
    // A value with the top bit set is refused.
    EXPECT_FALSE(fileTimeToSystemTime(0x8000000000000000ull, last));
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
}

// Against the C library's own calendar over a wide spread of instants.
TEST(FileTime, AgreesWithTheCLibraryAndRoundTrips)
{
    // A fixed seed gives the same instants on each run, so a failure can be repeated.
    std::mt19937_64 rng(3);
    for (int i = 0; i < 20000; ++i) {
        int64_t unixSeconds = static_cast<int64_t>(rng() % 25000000000ull) - 11644473600ll; // 1601 .. ~2762
        uint64_t ms = rng() % 1000;
        // The last term adds up to 9999 steps below a millisecond, which the fields cannot hold
        // and the conversion must drop.
        uint64_t ft = unixSecondsToFileTime(unixSeconds) + ms * 10000 + rng() % 10000;
        SystemTime t;
        ASSERT_TRUE(fileTimeToSystemTime(ft, t));
        time_t tt = static_cast<time_t>(unixSeconds);
        tm ref{};
        ASSERT_TRUE(gmtime_r(&tt, &ref));
        // The C library counts years from 1900 and months from 0, hence the + 1900 and + 1.
        ASSERT_EQ(t.year, ref.tm_year + 1900) << unixSeconds;
        ASSERT_EQ(t.month, ref.tm_mon + 1);
        ASSERT_EQ(t.day, ref.tm_mday);
        ASSERT_EQ(t.hour, ref.tm_hour);
        ASSERT_EQ(t.minute, ref.tm_min);
        ASSERT_EQ(t.second, ref.tm_sec);
        ASSERT_EQ(t.dayOfWeek, ref.tm_wday);
        ASSERT_EQ(t.milliseconds, ms);
        uint64_t back = 0;
        ASSERT_TRUE(systemTimeToFileTime(t, back));
        ASSERT_EQ(back, ft - ft % 10000); // fields hold milliseconds
        // The part below a second is removed first because the conversion rounds toward zero: an
        // instant 1.5 seconds before 1970 has unixSeconds -2 but would come out as -1.
        ASSERT_EQ(fileTimeToUnixSeconds(back - back % 10000000), unixSeconds);
    }
}

// The leap year rule is tested on both sides: 1900 has no February 29, while 2000 has one but no
// February 30.
TEST(FileTime, InvalidFieldsFailAndLeaveTheResult)
{
    struct Case {
        const char* name;
        SystemTime date;
    } cases[] = {
        {"month 0", fields(2000, 0, 1)},
        {"month 13", fields(2000, 13, 1)},
        {"day 0", fields(2000, 1, 0)},
        {"April 31", fields(2001, 4, 31)},
        {"February 29 of 1900", fields(1900, 2, 29)},
        {"February 30 of 2000", fields(2000, 2, 30)},
        {"hour 24", fields(2000, 1, 1, 24)},
        {"minute 60", fields(2000, 1, 1, 0, 60)},
        {"second 60", fields(2000, 1, 1, 0, 0, 60)},
        {"millisecond 1000", fields(2000, 1, 1, 0, 0, 0, 1000)},
        {"year 1600", fields(1600, 12, 31)},
        {"year 30828", fields(30828, 1, 1)},
        {"year 0", fields(0, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A recognizable value, to show that a failed conversion does not write its result.
        uint64_t ft = 12345;
        // Cleared each time so that an error left by the previous case cannot pass for this one's.
        setLastError(0);
        EXPECT_FALSE(systemTimeToFileTime(c.date, ft));
        EXPECT_EQ(ft, 12345u);
        EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    }
    uint64_t ft;
    EXPECT_TRUE(systemTimeToFileTime(fields(2000, 2, 29), ft));
    // The last moment accepted. All of 30828 is refused in this direction, although the largest
    // file time converts to a date in that year.
    EXPECT_TRUE(systemTimeToFileTime(fields(30827, 12, 31, 23, 59, 59, 999), ft));
    SystemTime wrongWeekday = fields(2003, 1, 5);
    wrongWeekday.dayOfWeek = 6; // not read
    EXPECT_TRUE(systemTimeToFileTime(wrongWeekday, ft));
}

TEST(FileTime, UnixSeconds)
{
    EXPECT_EQ(fileTimeToUnixSeconds(UNIX_EPOCH_FILETIME), 0);
    // Three days are 259200 seconds; the extra 9999999 steps are one short of a full second and
    // are dropped.
    EXPECT_EQ(fileTimeToUnixSeconds(UNIX_EPOCH_FILETIME + 259200ull * FILETIME_PER_SECOND + 9999999), 259200);
    // 1.5 seconds before the epoch gives -1, where rounding down would give -2.
    EXPECT_EQ(fileTimeToUnixSeconds(UNIX_EPOCH_FILETIME - 15000000), -1); // toward zero
    EXPECT_EQ(unixSecondsToFileTime(0), UNIX_EPOCH_FILETIME);
    // The number of seconds between 1601 and 1970, so this lands on file time 0.
    EXPECT_EQ(unixSecondsToFileTime(-11644473600ll), 0u);
    SystemTime sunday;
    ASSERT_TRUE(fileTimeToSystemTime(unixSecondsToFileTime(259200), sunday));
    expectSame(sunday, fields(1970, 1, 4));
    EXPECT_EQ(sunday.dayOfWeek, 0);
}

TEST(Clock, TestClockStandsAndMovesOnlyWhenTold)
{
    uint64_t fixed = 126862254000000000ull; // 2003-01-05 07:30 UTC
    // The test clock serves the whole process, so the test has to clear it before it ends.
    setTestClock(fixed);
    EXPECT_EQ(currentFileTime(), fixed);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(currentFileTime(), fixed);
    // Takes away one second, which carries from 07:30:00 back to 07:29:59.
    advanceTestClock(-10000000);
    EXPECT_EQ(currentFileTime(), fixed - 10000000);
    expectSame(currentSystemTime(), fields(2003, 1, 5, 7, 29, 59));
    {
        // A zone with no offset makes the local fields equal the UTC ones wherever the test runs.
        ZoneGuard zone("UTC0");
        expectSame(currentLocalTime(), fields(2003, 1, 5, 7, 29, 59));
    }
    clearTestClock();
    int64_t now = fileTimeToUnixSeconds(currentFileTime());
    // The real clock may tick between the two readings, so a small difference is allowed.
    EXPECT_LE(std::llabs(now - static_cast<int64_t>(time(nullptr))), 2);
}

TEST(Clock, LocalTimeUsesTheOffsetOfThatMoment)
{
    // One hour ahead of UTC, since the sign in this notation is reversed, with summer time from
    // the last Sunday of March to the last Sunday of October. January must therefore shift by one
    // hour and July by two, whatever the season is now; the December case also crosses into a new
    // year.
    ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        SystemTime utc;
        SystemTime local;
    } cases[] = {
        {fields(2024, 1, 15, 12, 0, 0, 250), fields(2024, 1, 15, 13, 0, 0, 250)},
        {fields(2024, 7, 15, 12, 0), fields(2024, 7, 15, 14, 0)},
        {fields(2024, 12, 31, 23, 30), fields(2025, 1, 1, 0, 30)},
    };
    for (const Case& c : cases) {
        uint64_t utc, local, back;
        ASSERT_TRUE(systemTimeToFileTime(c.utc, utc));
        ASSERT_TRUE(fileTimeToLocalFileTime(utc, local));
        SystemTime f;
        ASSERT_TRUE(fileTimeToSystemTime(local, f));
        expectSame(f, c.local);
        // The way back must find the same offset from the local time alone.
        ASSERT_TRUE(localFileTimeToFileTime(local, back));
        EXPECT_EQ(back, utc);
    }
    uint64_t out;
    // The limit on the top bit applies here too.
    EXPECT_FALSE(fileTimeToLocalFileTime(0x8000000000000000ull, out));
}

TEST(DateFormat, Pictures)
{
    SystemTime date = fields(2009, 3, 5); // a Thursday
    date.dayOfWeek = 0;                   // the name comes from the date
    // Runs longer than a pattern's longest form act like that form, so ddddd equals dddd. A single
    // y is the year within the century without a leading zero, 9 for 2009. A doubled quote gives
    // one quote inside or outside quoted text, and an unclosed quote runs to the end.
    struct Case {
        const char* picture;
        const char* expected;
    } cases[] = {
        {"d", "5"}, {"dd", "05"}, {"ddd", "Thu"}, {"dddd", "Thursday"}, {"ddddd", "Thursday"},
        {"M", "3"}, {"MM", "03"}, {"MMM", "Mar"}, {"MMMM", "March"},
        {"y", "9"}, {"yy", "09"}, {"yyy", "2009"}, {"yyyy", "2009"},
        {"gg yyyy", "A.D. 2009"},
        {"yyyy-MM-dd", "2009-03-05"},
        {"dddd, MMMM d, yyyy", "Thursday, March 5, 2009"},
        {"'day' d 'of' MMMM", "day 5 of March"},
        {"'o''clock'", "o'clock"},
        {"d''M", "5'3"},
        {"'dd MM' d", "dd MM 5"},
        {"'unterminated d", "unterminated d"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatDate(date, c.picture), c.expected) << c.picture;
    EXPECT_EQ(formatDate(fields(2010, 12, 25), "y MMM ddd"), "10 Dec Sat");
}

TEST(DateFormat, WindowsSizeRulesAndDefaults)
{
    SystemTime date = fields(2009, 3, 5);
    char buf[64];
    // With no buffer the result is the size needed: ten characters and the terminator.
    EXPECT_EQ(getDateFormat(&date, 0, "dd/MM/yyyy", nullptr, 0), 11);
    EXPECT_EQ(getDateFormat(&date, 0, "dd/MM/yyyy", buf, 11), 11);
    EXPECT_STREQ(buf, "05/03/2009");
    setLastError(0);
    // Ten bytes would hold the text but not its terminator, so nothing counts as written and the
    // result is 0.
    EXPECT_EQ(getDateFormat(&date, 0, "dd/MM/yyyy", buf, 10), 0);
    EXPECT_EQ(getLastError(), ERROR_INSUFFICIENT_BUFFER);

    // Without a picture the flags choose the default one, and no flags means the short date.
    EXPECT_GT(getDateFormat(&date, 0, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "3/5/2009");
    EXPECT_GT(getDateFormat(&date, DATE_LONGDATE, nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Thursday, March 5, 2009");

    // Runs a call that must fail: it has to return 0 and set the given error itself, as the last
    // error is cleared before it.
    auto check = [](const char* name, auto call, uint32_t error) {
        SCOPED_TRACE(name);
        setLastError(0);
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(getLastError(), error);
    };
    SystemTime invalid = fields(2009, 2, 29);
    // The flags only choose between default pictures, so combining one with an explicit picture is
    // an error.
    check("flags with picture", [&] { return getDateFormat(&date, DATE_SHORTDATE, "d", buf, 64); }, ERROR_INVALID_FLAGS);
    check("unknown flag", [&] { return getDateFormat(&date, 0x100, nullptr, buf, 64); }, ERROR_INVALID_FLAGS);
    check("invalid date", [&] { return getDateFormat(&invalid, 0, "d", buf, 64); }, ERROR_INVALID_PARAMETER);
    // Null is accepted only together with size 0; here it claims 64 bytes.
    check("no buffer", [&] { return getDateFormat(&date, 0, "d", nullptr, 64); }, ERROR_INVALID_PARAMETER);

    // A null date means the current day, so both the zone and the clock are fixed for a known
    // answer.
    ZoneGuard zone("UTC0");
    setTestClock(126862254000000000ull); // 2003-01-05
    EXPECT_GT(getDateFormat(nullptr, 0, "yyyy/M/d", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "2003/1/5");
    clearTestClock();
}

TEST(Timer, FiresOnceAfterItsDelay)
{
    // The callback runs on another thread, so what it shares with the test is atomic.
    std::atomic<int> calls{0};
    auto start = std::chrono::steady_clock::now();
    std::atomic<int64_t> firedAfterMs{-1};
    uint32_t id = startOneShotTimer(30, [&] {
        // Stored before calls goes up, so the time is there once the loop below sees the count
        // change.
        firedAfterMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        ++calls;
    });
    ASSERT_NE(id, 0u);
    // Polls for at least 2.5 seconds before giving up, so a slow machine is tolerated without
    // delaying a fast one.
    for (int i = 0; i < 500 && calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Leaves time for a wrong second firing to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, 1);
    EXPECT_GE(firedAfterMs, 30);
    EXPECT_FALSE(cancelTimer(id)); // already fired
}

TEST(Timer, CancelledTimerNeverRuns)
{
    std::atomic<bool> ran{false};
    uint32_t id = startOneShotTimer(40, [&] { ran = true; });
    ASSERT_NE(id, 0u);
    EXPECT_TRUE(cancelTimer(id));
    // An id works once: after a cancel it is unknown, and 0 is not a timer's id.
    EXPECT_FALSE(cancelTimer(id));
    EXPECT_FALSE(cancelTimer(0));
    // Waits well past the 40 ms delay, so a timer that had survived would have run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ran);
}

TEST(Timer, CancellingTheTimerTheThreadSleepsOnIsSafe)
{
    // The timer thread sleeps until the earliest timer is due; cancelling
    // that very timer must leave it nothing to read of the erased entry
    // (the address sanitizer catches it). Later timers still fire.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<bool> ranFirst{false}, ranSecond{false};
        // Due far beyond the test: a loaded machine must not let it fire
        // before the cancel.
        uint32_t first = startOneShotTimer(60000, [&] { ranFirst = true; });
        ASSERT_NE(first, 0u);
        // Gives the timer thread time to go to sleep on this timer before it is cancelled.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_TRUE(cancelTimer(first));
        // Due long before the cancelled timer, so it runs in time only if the thread gives up its
        // old wake-up time.
        ASSERT_NE(startOneShotTimer(1, [&] { ranSecond = true; }), 0u);
        for (int i = 0; i < 2000 && !ranSecond; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(ranSecond);
        EXPECT_FALSE(ranFirst);
    }
}

TEST(Timer, CancelWaitsForARunningCallbackButNotForItself)
{
    std::atomic<bool> entered{false}, finished{false};
    uint32_t id = startOneShotTimer(0, [&] {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        finished = true;
    });
    // Makes sure that the callback is running, not merely due, when the cancel comes.
    while (!entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // False because the timer had already fired, yet the call may return only after the callback
    // is done. That is what lets a caller free what the callback uses.
    EXPECT_FALSE(cancelTimer(id));
    EXPECT_TRUE(finished);

    // Written by this thread and read inside the callback, hence atomic.
    std::atomic<uint32_t> self{0};
    std::atomic<bool> done{false};
    self = startOneShotTimer(5, [&] {
        cancelTimer(self); // from its own callback: must not wait for itself
        done = true;
    });
    // A bounded wait, so a callback stuck waiting for itself is reported here as a failure.
    for (int i = 0; i < 400 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(done);
}

TEST(Timer, DelaysAboveTheLongestPeriodAreRefused)
{
    EXPECT_EQ(timerMaxPeriod(), 1000000u);
    EXPECT_EQ(startOneShotTimer(1000001, [] {}), 0u);
    // The limit holds for the whole process and is put back below for later tests. The limit
    // itself is allowed: 50 starts, 51 does not.
    setTimerMaxPeriod(50);
    EXPECT_EQ(startOneShotTimer(51, [] {}), 0u);
    uint32_t id = startOneShotTimer(50, [] {});
    EXPECT_NE(id, 0u);
    cancelTimer(id);
    setTimerMaxPeriod(1000000);
    // An empty callback is refused like a delay that is too long, with id 0.
    EXPECT_EQ(startOneShotTimer(10, {}), 0u);
}

TEST(Random, RunTimeLibrarySequence)
{
    const int seedOne[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    std::vector<int> fresh;
    // The state is per thread, so a new one shows the starting sequence whatever this thread has
    // drawn before.
    std::thread([&] {
        for (int i = 0; i < 10; ++i)
            fresh.push_back(nextRandom()); // a new thread starts at seed 1
    }).join();
    EXPECT_EQ(fresh, std::vector<int>(std::begin(seedOne), std::end(seedOne)));

    // Moves this thread's sequence on, so the match below proves that seeding starts it over.
    for (int i = 0; i < 5; ++i)
        nextRandom();
    seedRandom(1);
    for (int expected : seedOne)
        EXPECT_EQ(nextRandom(), expected);

    // The largest seed checks that results stay within 0 and RANDOM_MAX when the state has high
    // bits set.
    seedRandom(0xFFFFFFFF);
    for (int i = 0; i < 10000; ++i) {
        int r = nextRandom();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, RANDOM_MAX);
    }
}

TEST(Random, ClockSeedFollowsTheTestClockAndTheTestSeed)
{
    setTestClock(unixSecondsToFileTime(1234567890));
    EXPECT_EQ(clockSeed(), 1234567890u);
    // A test seed takes precedence over the clock until it is removed with nullopt.
    setTestSeed(1);
    EXPECT_EQ(clockSeed(), 1u);
    // Another seed first, so that 41, the first number for seed 1, can only come from the seeding
    // that follows.
    seedRandom(99);
    seedRandomFromClock();
    EXPECT_EQ(nextRandom(), 41);
    setTestSeed(std::nullopt);
    EXPECT_EQ(clockSeed(), 1234567890u);
    clearTestClock();
}

} // namespace

namespace {

// The flags trim the default picture, while a given picture decides its own parts. Hour 14 is 2 PM
// unless 24 hours are forced or the picture uses HH, and a single t gives only the marker's first
// letter.
TEST(TimeFormat, PicturesAndTheFlagsThatLeavePartsOut)
{
    platform::SystemTime t;
    t.year = 2026;
    t.month = 12;
    t.day = 19;
    t.hour = 14;
    t.minute = 5;
    t.second = 9;
    struct Case {
        const char* name;
        const char* picture;
        uint32_t flags;
        std::string expected;
    } cases[] = {
        {"default", nullptr, 0, "2:05:09 PM"},
        {"without seconds", nullptr, platform::TIME_NOSECONDS, "2:05 PM"},
        {"hours only", nullptr, platform::TIME_NOMINUTESORSECONDS, "2 PM"},
        {"no marker", nullptr, platform::TIME_NOTIMEMARKER, "2:05:09"},
        {"forced 24 hours", nullptr, platform::TIME_FORCE24HOURFORMAT | platform::TIME_NOSECONDS, "14:05"},
        {"24-hour picture", "HH:mm", 0, "14:05"},
        {"quoted text", "h 'o''clock' t", 0, "2 o'clock P"},
    };
    for (const Case& c : cases) {
        // Zeroed, so a call that wrote nothing compares as empty text.
        char out[64] = {};
        const int n = platform::getTimeFormat(&t, c.flags, c.picture, out, sizeof out);
        EXPECT_EQ(std::string(out), c.expected) << c.name;
        // The count includes the terminator: "2:05:09 PM" has 10 characters and gives 11.
        EXPECT_EQ(n, int(c.expected.size()) + 1) << c.name;
    }
    // Midnight is hour 12 on the 12-hour clock, not 0.
    t.hour = 0;
    EXPECT_EQ(platform::formatTime(t, "h:mm tt"), "12:05 AM");
    // The default picture now gives "12:05:09 AM", which needs 12 bytes.
    char small[4];
    EXPECT_EQ(platform::getTimeFormat(&t, 0, nullptr, small, sizeof small), 0);
    EXPECT_EQ(platform::getLastError(), uint32_t(platform::ERROR_INSUFFICIENT_BUFFER));
    t.minute = 60;
    // The fields are checked even when only the size is asked for.
    EXPECT_EQ(platform::getTimeFormat(&t, 0, nullptr, nullptr, 0), 0);
}

} // namespace
