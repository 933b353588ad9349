// Periods of seconds to weeks are plain arithmetic from the start. Months
// and years step the calendar: the number of whole periods is estimated with
// the fixed unit lengths, then corrected against the real dates, because the
// estimate drifts from the calendar by about a period per century.
#include "feedloom/app/Periodicity.h"

#include "feedloom/app/RuleText.h"
#include "feedloom/app/Validity.h"
#include "platform/system/Time.h"

#include <algorithm>

namespace feedloom {

using foundation::DateTime;

namespace {

constexpr int64_t FIRST_SUNDAY_1970 = 259200; // 1970-01-04 00:00 UTC

// A moment past what a file time can hold is held at the last one, so a rule
// of billions of years means "not before the end of time", never a wrap.
DateTime plusSeconds(const DateTime& base, int64_t seconds)
{
    constexpr int64_t PER_SECOND = int64_t(platform::FILETIME_PER_SECOND);
    const uint64_t value = base.value();
    if (seconds < 0) {
        const uint64_t back = seconds < -(INT64_MAX / PER_SECOND) ? UINT64_MAX : uint64_t(-seconds) * PER_SECOND;
        return back > value ? DateTime{} : DateTime::fromValue(value - back);
    }
    if (value >= LAST_FILE_TIME || seconds > INT64_MAX / PER_SECOND ||
        uint64_t(seconds * PER_SECOND) > LAST_FILE_TIME - value)
        return DateTime::fromValue(LAST_FILE_TIME);
    return DateTime::fromValue(value + uint64_t(seconds * PER_SECOND));
}

bool isLeapYear(int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int64_t year, int64_t month)
{
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

bool isZero(const DateTime& d)
{
    return d.value() == 0;
}

bool isAfter(const DateTime& a, const DateTime& b)
{
    return a.compare(b) > 0;
}

} // namespace

bool Periodicity::parse(const foundation::String& text)
{
    valid_ = false;
    offsets_.clear();
    start_ = {};
    period_ = {};
    RuleText rule(text);
    if (!rule.readSpan(period_) || period_.lengthSeconds() <= 0)
        return false;
    start_ = dateTimeFromUnixSeconds(0);
    if (rule.peek() != u';') {
        offsets_.push_back(TimeSpan{0, TIME_UNIT_SECOND});
        valid_ = true;
        return true;
    }
    rule.step();
    for (;;) {
        TimeSpan offset;
        if (!rule.readSpan(offset))
            break;
        offsets_.push_back(offset);
        if (rule.atEnd()) {
            // Offsets without a start date stay in the order written.
            if (period_.unit == TIME_UNIT_WEEK)
                start_ = dateTimeFromUnixSeconds(FIRST_SUNDAY_1970);
            valid_ = true;
            return true;
        }
        const char16_t c = rule.peek();
        rule.step();
        if (c == u';')
            break;
        if (c != u',') {
            offsets_.clear();
            return false;
        }
    }
    std::stable_sort(offsets_.begin(), offsets_.end(),
                     [](const TimeSpan& a, const TimeSpan& b) { return b.isLongerThan(a); });
    start_ = DateTime::parse(rule.rest());
    valid_ = true;
    return true;
}

DateTime Periodicity::nextTime(const DateTime& t) const
{
    if (!valid_ || period_.lengthSeconds() <= 0)
        return {};
    // Counting periods from a start that lies ahead of t would wrap around.
    if (t.compare(start_) < 0)
        return firstMoment();
    return isCalendarUnit(period_.unit) ? nextInCalendarPeriods(t) : nextInFixedPeriods(t);
}

DateTime Periodicity::firstMoment() const
{
    const bool calendar = isCalendarUnit(period_.unit);
    DateTime first;
    bool any = false;
    for (const TimeSpan& offset : offsets_) {
        DateTime moment =
            calendar && isCalendarUnit(offset.unit) ? calendarDate(0, &offset) : plusSeconds(start_, offset.lengthSeconds());
        if (isZero(moment))
            continue;
        if (!any || isAfter(first, moment))
            first = moment;
        any = true;
    }
    return any ? first : start_;
}

DateTime Periodicity::nextInFixedPeriods(const DateTime& t) const
{
    const int64_t period = period_.lengthSeconds();
    const int64_t elapsed = t.secondsSince(start_);
    const int64_t phase = elapsed % period;
    const int64_t begin = elapsed - phase;
    for (const TimeSpan& offset : offsets_)
        if (offset.lengthSeconds() > phase)
            return plusSeconds(start_, begin + offset.lengthSeconds());
    const int64_t first = offsets_.empty() ? 0 : offsets_.front().lengthSeconds();
    return plusSeconds(start_, begin + period + first);
}

DateTime Periodicity::calendarDate(int64_t periods, const TimeSpan* offset) const
{
    uint16_t year, month, day, hour, minute, second, millisecond;
    if (!start_.toFields(&year, &month, &day, nullptr, &hour, &minute, &second, &millisecond))
        return {};
    int64_t months = 0, years = 0;
    (period_.unit == TIME_UNIT_MONTH ? months : years) += periods * period_.count;
    if (offset)
        (offset->unit == TIME_UNIT_MONTH ? months : years) += offset->count;
    int64_t m = int64_t(month) - 1 + months;
    int64_t y = int64_t(year) + years + (m >= 0 ? m / 12 : -((11 - m) / 12));
    m = ((m % 12) + 12) % 12 + 1;
    if (y < 1601)
        return {};
    if (y > 30827)
        return DateTime::fromValue(LAST_FILE_TIME);
    int64_t d = day;
    if (m == 2 && d > 28)
        d = 28;
    else if (d > daysInMonth(y, m))
        d = daysInMonth(y, m); // a day the month lacks: its last day
    const uint16_t fy = uint16_t(y), fm = uint16_t(m), fd = uint16_t(d);
    DateTime out;
    if (!out.fromFields(&fy, &fm, &fd, &hour, &minute, &second, &millisecond))
        return {};
    return out;
}

DateTime Periodicity::nextInCalendarPeriods(const DateTime& t) const
{
    const int64_t estimate = t.secondsSince(start_) / period_.lengthSeconds();
    // The latest period beginning at or before t.
    int64_t n = estimate + 1;
    DateTime begin = calendarDate(n, nullptr);
    while (n > 0 && (isZero(begin) || isAfter(begin, t)))
        begin = calendarDate(--n, nullptr);
    for (DateTime next; !isZero(next = calendarDate(n + 1, nullptr)) && !isAfter(next, t);) {
        begin = next;
        ++n;
    }
    if (isZero(begin))
        return {};
    const int64_t phase = t.secondsSince(begin);
    for (const TimeSpan& offset : offsets_) {
        if (isCalendarUnit(offset.unit)) {
            DateTime moment = calendarDate(n, &offset);
            if (!isZero(moment) && isAfter(moment, t))
                return moment;
        } else if (offset.lengthSeconds() > phase) {
            return plusSeconds(begin, offset.lengthSeconds());
        }
    }
    // The next period, stepped from the start so that a day cut short in
    // one month (the 31st in February) is whole again in the next.
    const TimeSpan first = offsets_.empty() ? TimeSpan{0, TIME_UNIT_SECOND} : offsets_.front();
    if (isCalendarUnit(first.unit))
        return calendarDate(n + 1, &first);
    DateTime next = calendarDate(n + 1, nullptr);
    return isZero(next) ? next : plusSeconds(next, first.lengthSeconds());
}

} // namespace feedloom
