// Time as the programs keep it: a 64-bit file time (100-ns units since
// 1601-01-01 UTC), its calendar fields, local time, the Windows date
// pictures in English, a clock that tests can set, and one-shot timers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Calendar fields in the Windows order; dayOfWeek 0 = Sunday.
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// The file time of 1970-01-01 00:00:00 UTC.
constexpr uint64_t UNIX_EPOCH_FILETIME = 116444736000000000ull;
constexpr uint64_t FILETIME_PER_SECOND = 10000000ull;

// Now as a UTC file time: the system clock, or the test clock when set.
uint64_t currentFileTime();
// Now in UTC fields and in local fields.
SystemTime currentSystemTime();
SystemTime currentLocalTime();

// The test clock: while set, currentFileTime answers it (and nothing else
// moves it). advance moves it by a signed number of 100-ns units.
void setTestClock(uint64_t fileTime);
void advanceTestClock(int64_t units);
void clearTestClock();

// Fields of a file time; false (ERROR_INVALID_PARAMETER) above
// 0x7FFFFFFFFFFFFFFF.
bool fileTimeToSystemTime(uint64_t fileTime, SystemTime& out);
// The file time of fields; every field must be in range (year 1601-30827,
// month 1-12, day within the month, hour < 24, minute < 60, second < 60,
// milliseconds < 1000), else false with ERROR_INVALID_PARAMETER and out
// unchanged. dayOfWeek is not read.
bool systemTimeToFileTime(const SystemTime& fields, uint64_t& out);
// UTC <-> local file time with the offset in force at that moment.
bool fileTimeToLocalFileTime(uint64_t utc, uint64_t& local);
bool localFileTimeToFileTime(uint64_t local, uint64_t& utc);

// Whole seconds since 1970 (truncated toward zero), and back.
int64_t fileTimeToUnixSeconds(uint64_t fileTime);
uint64_t unixSecondsToFileTime(int64_t seconds);

// Date formats of getDateFormat when no picture is given.
enum : uint32_t {
    DATE_SHORTDATE = 0x1, // M/d/yyyy
    DATE_LONGDATE = 0x2,  // dddd, MMMM d, yyyy
};

// A date with a Windows picture in English: d, dd (day), ddd, dddd (day
// name), M, MM (month), MMM, MMMM (month name), y (year % 100), yy (two
// digits), yyy and longer (the whole year), g, gg (era "A.D."), text in
// single quotes ('' is a quote); every other character stands for itself.
std::string formatDate(const SystemTime& date, std::string_view picture);

// With the Windows rules: date null = today (local); picture null = the
// format flags ask for; flags with a picture give ERROR_INVALID_FLAGS.
// Returns the characters written including the terminator; size 0 asks for
// that count; a short buffer gives 0 and ERROR_INSUFFICIENT_BUFFER; an
// invalid date gives 0 and ERROR_INVALID_PARAMETER.
int getDateFormat(const SystemTime* date, uint32_t flags, const char* picture, char* out, int size);

// Time formats of getTimeFormat.
enum : uint32_t {
    TIME_NOMINUTESORSECONDS = 0x1,
    TIME_NOSECONDS = 0x2,
    TIME_NOTIMEMARKER = 0x4,
    TIME_FORCE24HOURFORMAT = 0x8,
};

// A time of day with a Windows picture in English: h, hh (12-hour), H, HH
// (24-hour), m, mm, s, ss, t ("A"/"P"), tt ("AM"/"PM"), text in single
// quotes; every other character stands for itself. The flags leave parts
// out: without seconds (or minutes) the part goes with the separator before
// it, without the marker the marker goes with the blank before it.
std::string formatTime(const SystemTime& time, std::string_view picture, uint32_t flags = 0);

// With the rules of getDateFormat: time null = now (local); picture null =
// the user's default "h:mm:ss tt".
int getTimeFormat(const SystemTime* time, uint32_t flags, const char* picture, char* out, int size);

// One-shot timers. The callback runs once on the timer thread after delayMs.
// Returns the timer's id, or 0 when the delay exceeds the longest period
// (or no callback is given).
uint32_t startOneShotTimer(uint32_t delayMs, std::function<void()> callback);
// Stops a timer that has not fired; once this returns its callback is not
// running (unless called from that callback). False for an unknown id or
// one that has fired.
bool cancelTimer(uint32_t id);
// The longest delay a timer takes (1000000 ms unless a test sets another).
uint32_t timerMaxPeriod();
void setTimerMaxPeriod(uint32_t ms);

} // namespace platform
