// Dates as the web-content program writes them in its configuration and
// schedules ("2003/1/5 7:30:0:0", always UTC), and times made from Unix
// seconds or calendar fields.
#include "foundation/system/DateTime.h"

#include "foundation/text/String.h"
#include "platform/system/Time.h"

namespace foundation {

// Turns UTC text into file times and back, and builds them from Unix seconds or separate fields.
// parse() and fromFields() fill a SystemTime and let the platform accept or refuse it; format()
// goes the other way. parse() can read what format() writes, as both keep seven fields in the same
// order with one separator between them. A refused date gives 0 from parse() but leaves the object
// unchanged in fromFields().
DateTime DateTime::parse(const String& text)
{
    String copy(text); // the selected text
    const uint8_t* bytes = copy.data();
    const uint32_t n = bytes ? copy.byteLength() : 0;
    const bool wide = copy.kind() == KIND_UTF16;
    // The character at a byte offset and its width in bytes.
    auto charAt = [&](uint32_t at, uint32_t& width) -> uint32_t {
        if (wide) {
            width = 2;
            // An odd last byte is taken alone. width stays 2, so at may step past n, which is why
            // the loops test at < n and not equality.
            return at + 1 < n ? uint32_t(bytes[at] | (bytes[at + 1] << 8)) : bytes[at];
        }
        width = copy.kind() == KIND_MULTI_BYTE && at + 1 < n && copy.isLeadByte(bytes[at]) ? 2 : 1;
        return bytes[at];
    };
    uint32_t fields[7] = {};
    uint32_t at = 0, width = 1;
    for (int i = 0; i < 7; ++i) {
        // Text that ends early leaves the remaining fields 0, so "2003/1/5" means midnight.
        if (i > 0 && at < n) {
            charAt(at, width);
            at += width; // the separator, whatever it is
        }
        while (at < n && String::isBlankChar(charAt(at, width)))
            at += width;
        uint64_t value = 0;
        for (uint32_t c; at < n && (c = charAt(at, width)) >= '0' && c <= '9'; at += width)
            value = value < 0x100000 ? value * 10 + (c - '0') : value;
        fields[i] = uint32_t(value);
    }
    // Tested before the narrowing casts, which would turn a year of 67539 into 2003.
    for (uint32_t f : fields)
        if (f > 0xFFFF)
            return {};
    platform::SystemTime t;
    t.year = uint16_t(fields[0]);
    t.month = uint16_t(fields[1]);
    t.day = uint16_t(fields[2]);
    t.hour = uint16_t(fields[3]);
    t.minute = uint16_t(fields[4]);
    t.second = uint16_t(fields[5]);
    t.milliseconds = uint16_t(fields[6]);
    uint64_t value = 0;
    if (!platform::systemTimeToFileTime(t, value))
        return {};
    return fromValue(value);
}

String DateTime::format() const
{
    String out = String::fromCString("");
    out.setKind(KIND_SINGLE_BYTE);
    platform::SystemTime t;
    if (!platform::fileTimeToSystemTime(value(), t))
        return out;
    const uint16_t parts[7] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds};
    const char separators[7] = {0, '/', '/', ' ', ':', ':', ':'};
    for (int i = 0; i < 7; ++i) {
        if (separators[i])
            out.appendChar(uint32_t(separators[i]));
        out.appendNumber(parts[i], 10);
    }
    out.selectAll();
    return out;
}

int64_t DateTime::secondsSince(const DateTime& other) const
{
    // The unsigned difference wraps and the cast makes it negative for an earlier time; 1.5
    // seconds earlier gives -1.
    const int64_t difference = static_cast<int64_t>(value() - other.value());
    return difference / int64_t(platform::FILETIME_PER_SECOND);
}

// 11644473600 is the number of seconds from 1601 to 1970. The sum is taken to milliseconds and
// then to 100-ns units, so 0 and 0 give 116444736000000000. Milliseconds above 999 carry into the
// seconds.
void DateTime::fromUnixTime(uint32_t seconds, uint16_t milliseconds)
{
    *this = fromValue(((uint64_t(seconds) + 11644473600ull) * 1000 + milliseconds) * 10000);
}

bool DateTime::fromFields(const uint16_t* year, const uint16_t* month, const uint16_t* day, const uint16_t* hour,
                          const uint16_t* minute, const uint16_t* second, const uint16_t* millisecond)
{
    platform::SystemTime t;
    t.year = year ? *year : 1970;
    t.month = month ? *month : 1;
    t.day = day ? *day : 1;
    t.hour = hour ? *hour : 0;
    t.minute = minute ? *minute : 0;
    t.second = second ? *second : 0;
    t.milliseconds = millisecond ? *millisecond : 0;
    uint64_t value = 0;
    if (!platform::systemTimeToFileTime(t, value))
        return false;
    *this = fromValue(value);
    return true;
}

} // namespace foundation
