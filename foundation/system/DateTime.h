// Time as the stores keep it: a 64-bit file time (100-ns units since
// 1601-01-01 UTC) held as two 32-bit words, written low word first, each
// little-endian. Also the current time and the date in the user's format.
#pragma once

#include <cstdint>

namespace foundation {

class String;

struct DateTime {
    uint32_t low = 0;
    uint32_t high = 0;

    static DateTime fromValue(uint64_t value) { return {uint32_t(value), uint32_t(value >> 32)}; }
    uint64_t value() const { return (uint64_t(high) << 32) | low; }

    // Seconds since 1970-01-01 UTC; fits (optional) is false when the
    // answer does not fit in 32 bits (also before 1970).
    uint32_t toUnixSeconds(bool* fits) const;
    // Each out pointer may be null; month 1-12, weekday 0 = Sunday. False
    // when the value has no calendar form.
    bool toFields(uint16_t* year, uint16_t* month, uint16_t* day, uint16_t* weekday, uint16_t* hour,
                  uint16_t* minute, uint16_t* second, uint16_t* millisecond) const;

    // 8 bytes at buffer + offset (a null buffer only counts); offset += 8.
    void write(uint8_t* buffer, uint32_t& offset) const;
    // The reverse: data += 8, remaining -= 8; false (nothing read) when
    // fewer than 8 bytes remain.
    bool read(const uint8_t*& data, uint32_t& remaining);

    // -1, 0 or 1: the high words as signed, then the low words as unsigned.
    int compare(const DateTime& other) const;

    // Dates as text and from numbers (DateTimeWeb.cpp).
    // Up to seven decimal fields (year, month, day, hour, minute, second,
    // millisecond), each after one separator character and blanks; a text
    // that gives no valid UTC date yields 0.
    static DateTime parse(const String& text);
    // "2003/1/5 7:30:0:0"; empty when the value has no calendar form.
    String format() const;
    // (this - other) in whole seconds, truncated toward zero.
    int64_t secondsSince(const DateTime& other) const;
    void fromUnixTime(uint32_t seconds, uint16_t milliseconds);
    // Null fields take 1970, 1, 1, 0, 0, 0, 0. False (value unchanged) when
    // the fields give no valid date.
    bool fromFields(const uint16_t* year, const uint16_t* month, const uint16_t* day, const uint16_t* hour,
                    const uint16_t* minute, const uint16_t* second, const uint16_t* millisecond);
};

// The current UTC system time.
DateTime currentFileTime();

// Today's date in the user's default locale with a date picture ("dd/MM/yyyy",
// "MMMM d"), or the locale's short date when picture is null. The answer is
// the count of characters written with the terminator, 0 when buffer is too
// small (size 0 asks for the count).
int formatDate(char* buffer, int size, const char* picture);

} // namespace foundation
