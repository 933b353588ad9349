// Durations of the schedule rules: a count of time units. Months and years
// have fixed lengths here (30.4 and 365.5 days); only the periodicity steps
// the calendar by them.
#pragma once

#include <cstdint>
#include <string_view>

namespace feedloom {

enum : int32_t {
    TIME_UNIT_NONE = 0,
    TIME_UNIT_SECOND = 1,
    TIME_UNIT_MINUTE = 2,
    TIME_UNIT_HOUR = 3,
    TIME_UNIT_DAY = 4,
    TIME_UNIT_WEEK = 5,
    TIME_UNIT_MONTH = 6,
    TIME_UNIT_YEAR = 7,
};

// The unit of a whole word ("hour", "DAY"; A-Z folded); TIME_UNIT_NONE for
// any other word.
int32_t parseTimeUnit(std::u16string_view word);
// 0 for TIME_UNIT_NONE and unknown units.
int32_t secondsPerUnit(int32_t unit);
inline bool isCalendarUnit(int32_t unit) { return unit == TIME_UNIT_MONTH || unit == TIME_UNIT_YEAR; }

struct TimeSpan {
    int32_t count = 0;
    int32_t unit = TIME_UNIT_NONE;

    // count x seconds per unit, without overflow.
    int64_t lengthSeconds() const { return int64_t(count) * secondsPerUnit(unit); }
    // Same unit: the counts; otherwise the lengths in seconds.
    bool isLongerThan(const TimeSpan& other) const
    {
        return unit == other.unit ? count > other.count : lengthSeconds() > other.lengthSeconds();
    }
};

} // namespace feedloom
