/*
 * Reads a time span from a rule and adds it to a start time. An empty DateTime stands for no
 * result: for an invalid rule or a time that does not fit.
 */
#include "feedloom/app/Validity.h"

#include "feedloom/app/RuleText.h"
#include "feedloom/app/TimeSpan.h"
#include "platform/system/Time.h"

namespace feedloom {

foundation::DateTime dateTimeFromUnixSeconds(int64_t seconds)
{
    if (seconds < 0)
        return {};
    // Whole seconds, rounded down; later times are held at the last file time.
    constexpr int64_t LAST = int64_t((LAST_FILE_TIME - platform::UNIX_EPOCH_FILETIME) / platform::FILETIME_PER_SECOND);
    if (seconds > LAST)
        return foundation::DateTime::fromValue(LAST_FILE_TIME);
    return foundation::DateTime::fromValue(platform::unixSecondsToFileTime(seconds));
}

bool Validity::parse(const foundation::String& text)
{
    valid_ = false;
    RuleText rule(text);
    rule.skipBlanks();
    rule.readNumber(count_);
    rule.skipBlanks();
    unit_ = parseTimeUnit(rule.readWord());
    valid_ = unit_ != TIME_UNIT_NONE;
    return valid_;
}

foundation::DateTime Validity::endTime(const foundation::DateTime& t) const
{
    if (!valid_)
        return {};
    bool fits = false;
    const uint32_t seconds = t.toUnixSeconds(&fits);
    if (!fits)
        return {};
    // Added in 64 bits, so a start near the 32-bit limit does not wrap.
    return dateTimeFromUnixSeconds(int64_t(seconds) + TimeSpan{count_, unit_}.lengthSeconds());
}

} // namespace feedloom
