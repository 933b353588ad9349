// How long downloaded data stay fresh: "3 hour". Months and years count as
// fixed lengths; no calendar is used.
#pragma once

#include "foundation/system/DateTime.h"
#include "foundation/core/ErrorState.h"
#include "foundation/text/String.h"

#include <cstdint>

namespace feedloom {

class Validity final : public foundation::ErrorState {
public:
    // A number (none is 0), blanks and a unit word; the rest is ignored.
    // Valid exactly when the word is a unit ("hour" alone is 0 hours).
    bool parse(const foundation::String& text);
    bool isValid() const { return valid_; }
    int32_t unit() const { return unit_; }
    int32_t count() const { return count_; }

    // t + the validity; 0 when not valid or when t lies before 1970 or past
    // the 32-bit Unix seconds.
    foundation::DateTime endTime(const foundation::DateTime& t) const;

private:
    bool valid_ = false;
    int32_t unit_ = 0;
    int32_t count_ = 0;
};

// The latest file time that still has a calendar form; times past it are held there.
inline constexpr uint64_t LAST_FILE_TIME = 0x7FFFFFFFFFFFFFFFull;

// A DateTime that many seconds after 1970-01-01 UTC (64-bit, so no wrap in
// 2106; held at LAST_FILE_TIME beyond it).
foundation::DateTime dateTimeFromUnixSeconds(int64_t seconds);

} // namespace feedloom
