// File times over the platform's clock and calendar.
#include "foundation/system/DateTime.h"

#include "foundation/core/Endian.h"
#include "platform/system/Time.h"

namespace foundation {

// Converts a file time held in two words to Unix seconds, calendar fields, bytes and an ordering,
// and asks the platform for the current time and date. write() and read() mirror each other and
// advance the caller's position by 8, so values can be chained. toUnixSeconds() returns the low 32
// bits even when fits is false: one second before 1970 gives 0xFFFFFFFF.
uint32_t DateTime::toUnixSeconds(bool* fits) const
{
    const int64_t seconds = platform::fileTimeToUnixSeconds(value());
    if (fits)
        *fits = seconds >= 0 && seconds <= int64_t(0xFFFFFFFF);
    return static_cast<uint32_t>(seconds);
}

bool DateTime::toFields(uint16_t* year, uint16_t* month, uint16_t* day, uint16_t* weekday, uint16_t* hour,
                        uint16_t* minute, uint16_t* second, uint16_t* millisecond) const
{
    platform::SystemTime t;
    if (!platform::fileTimeToSystemTime(value(), t))
        return false;
    auto put = [](uint16_t* out, uint16_t v) {
        if (out)
            *out = v;
    };
    put(year, t.year);
    put(month, t.month);
    put(day, t.day);
    put(weekday, t.dayOfWeek);
    put(hour, t.hour);
    put(minute, t.minute);
    put(second, t.second);
    put(millisecond, t.milliseconds);
    return true;
}

void DateTime::write(uint8_t* buffer, uint32_t& offset) const
{
    if (buffer) {
        writeU32LE(buffer + offset, low);
        writeU32LE(buffer + offset + 4, high);
    }
    offset += 8;
}

bool DateTime::read(const uint8_t*& data, uint32_t& remaining)
{
    // Checked before anything changes, so a failed read leaves the value, data and remaining as
    // they were.
    if (!data || remaining < 8)
        return false;
    low = readU32LE(data);
    high = readU32LE(data + 4);
    data += 8;
    remaining -= 8;
    return true;
}

int DateTime::compare(const DateTime& other) const
{
    // As signed numbers, a high word of 0xFFFFFFFF is -1 and sorts before 0.
    const int32_t a = static_cast<int32_t>(high), b = static_cast<int32_t>(other.high);
    if (a != b)
        return a < b ? -1 : 1;
    if (low != other.low)
        return low < other.low ? -1 : 1;
    return 0;
}

DateTime currentFileTime()
{
    return DateTime::fromValue(platform::currentFileTime());
}

int formatDate(char* buffer, int size, const char* picture)
{
    // The platform accepts format flags only without a picture, so they are 0 when one is given.
    return platform::getDateFormat(nullptr, picture ? 0u : uint32_t(platform::DATE_SHORTDATE), picture, buffer, size);
}

} // namespace foundation
