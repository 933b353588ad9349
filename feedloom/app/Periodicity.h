// When a source publishes: every count units, at each offset after the
// beginning of a period, periods counted from a start date (UTC). Written
// "period[;offset,offset...][;start date]", e.g. "1 week;6 hour,2 day".
#pragma once

#include "feedloom/app/TimeSpan.h"
#include "foundation/system/DateTime.h"
#include "foundation/core/ErrorState.h"
#include "foundation/text/String.h"

#include <cstdint>
#include <vector>

namespace feedloom {

class Periodicity final : public foundation::ErrorState {
public:
    bool parse(const foundation::String& text);
    bool isValid() const { return valid_; }

    const TimeSpan& period() const { return period_; }
    const std::vector<TimeSpan>& offsets() const { return offsets_; }
    const foundation::DateTime& start() const { return start_; }

    // The first scheduled moment strictly after t; 0 when not valid. A t
    // before the start answers the first moment at or after the start.
    foundation::DateTime nextTime(const foundation::DateTime& t) const;

private:
    foundation::DateTime nextInFixedPeriods(const foundation::DateTime& t) const;
    foundation::DateTime nextInCalendarPeriods(const foundation::DateTime& t) const;
    foundation::DateTime firstMoment() const;
    // The start moved by whole periods plus, optionally, a calendar offset
    // (its day kept where the month has it); 0 when no date results.
    foundation::DateTime calendarDate(int64_t periods, const TimeSpan* offset) const;

    bool valid_ = false;
    TimeSpan period_;
    std::vector<TimeSpan> offsets_;
    foundation::DateTime start_;
};

} // namespace feedloom
