// File times and calendar fields by our own day arithmetic (proleptic
// Gregorian, as Windows counts from 1601), local time through the C
// library's zone rules, English date pictures, and one timer thread for
// every one-shot timer.
#include "platform/system/Time.h"

#include "platform/system/LastError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

namespace {

constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;
constexpr int64_t kUnitsPerDay = 86400ll * 10000000ll;
constexpr int64_t kUnitsPerMs = 10000;

// Days since 1970-01-01 of a date, and back (any year).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

const int64_t kDays1601To1970 = -daysFromCivil(1601, 1, 1);

bool isLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysInMonth(unsigned y, unsigned m)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

bool validFields(const SystemTime& t)
{
    return t.year >= 1601 && t.year <= 30827 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= daysInMonth(t.year, t.month) && t.hour < 24 && t.minute < 60 && t.second < 60 &&
           t.milliseconds < 1000;
}

std::atomic<bool> testClockSet{false};
std::atomic<uint64_t> testClockValue{0};

uint64_t systemNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return UNIX_EPOCH_FILETIME + static_cast<uint64_t>(ts.tv_sec) * FILETIME_PER_SECOND +
           static_cast<uint64_t>(ts.tv_nsec / 100);
}

// Seconds since 1970 rounded down, for the C library's zone functions.
time_t floorSeconds(uint64_t fileTime)
{
    int64_t units = static_cast<int64_t>(fileTime - UNIX_EPOCH_FILETIME);
    int64_t s = units / static_cast<int64_t>(FILETIME_PER_SECOND);
    if (units % static_cast<int64_t>(FILETIME_PER_SECOND) < 0)
        --s;
    return static_cast<time_t>(s);
}

const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

void appendNumber(std::string& out, unsigned value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<size_t>(width) - digits.size(), '0');
    out += digits;
}

// The text with its terminator into a caller's buffer of size chars: the
// length it needs when size is 0, else 0 when it does not fit.
int copyOut(const std::string& text, char* out, int size)
{
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0)
        return needed;
    if (size < needed) {
        setLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return needed;
}

} // namespace

uint64_t currentFileTime()
{
    return testClockSet.load() ? testClockValue.load() : systemNow();
}

SystemTime currentSystemTime()
{
    SystemTime t;
    fileTimeToSystemTime(currentFileTime(), t);
    return t;
}

SystemTime currentLocalTime()
{
    SystemTime t;
    uint64_t local;
    if (!fileTimeToLocalFileTime(currentFileTime(), local) || !fileTimeToSystemTime(local, t))
        fileTimeToSystemTime(currentFileTime(), t);
    return t;
}

void setTestClock(uint64_t fileTime)
{
    testClockValue.store(fileTime);
    testClockSet.store(true);
}

void advanceTestClock(int64_t units)
{
    testClockValue.fetch_add(static_cast<uint64_t>(units));
}

void clearTestClock() { testClockSet.store(false); }

bool fileTimeToSystemTime(uint64_t fileTime, SystemTime& out)
{
    if (fileTime > kMaxFileTime) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int64_t units = static_cast<int64_t>(fileTime);
    int64_t days = units / kUnitsPerDay;
    int64_t rest = units % kUnitsPerDay;
    int64_t y;
    unsigned m, d;
    civilFromDays(days - kDays1601To1970, y, m, d);
    SystemTime t;
    t.year = static_cast<uint16_t>(y);
    t.month = static_cast<uint16_t>(m);
    t.day = static_cast<uint16_t>(d);
    t.dayOfWeek = static_cast<uint16_t>((days + 1) % 7); // 1601-01-01 was a Monday
    int64_t ms = rest / kUnitsPerMs;
    t.milliseconds = static_cast<uint16_t>(ms % 1000);
    int64_t s = ms / 1000;
    t.second = static_cast<uint16_t>(s % 60);
    t.minute = static_cast<uint16_t>(s / 60 % 60);
    t.hour = static_cast<uint16_t>(s / 3600);
    out = t;
    return true;
}

bool systemTimeToFileTime(const SystemTime& fields, uint64_t& out)
{
    if (!validFields(fields)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int64_t days = daysFromCivil(fields.year, fields.month, fields.day) + kDays1601To1970;
    int64_t ms = ((fields.hour * 60ll + fields.minute) * 60ll + fields.second) * 1000ll + fields.milliseconds;
    out = static_cast<uint64_t>(days * kUnitsPerDay + ms * kUnitsPerMs);
    return true;
}

bool fileTimeToLocalFileTime(uint64_t utc, uint64_t& local)
{
    if (utc > kMaxFileTime) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    time_t t = floorSeconds(utc);
    tm parts{};
    if (!localtime_r(&t, &parts)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    int64_t shifted = static_cast<int64_t>(utc) + static_cast<int64_t>(parts.tm_gmtoff) * 10000000ll;
    if (shifted < 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    local = static_cast<uint64_t>(shifted);
    return true;
}

bool localFileTimeToFileTime(uint64_t local, uint64_t& utc)
{
    SystemTime f;
    if (!fileTimeToSystemTime(local, f))
        return false;
    tm parts{};
    parts.tm_year = f.year - 1900;
    parts.tm_mon = f.month - 1;
    parts.tm_mday = f.day;
    parts.tm_hour = f.hour;
    parts.tm_min = f.minute;
    parts.tm_sec = f.second;
    parts.tm_isdst = -1;
    time_t t = mktime(&parts);
    if (t == static_cast<time_t>(-1)) {
        // -1 is also the second before 1970 (UTC) in a zone at UTC.
        tm back{};
        if (!localtime_r(&t, &back) || back.tm_year != f.year - 1900 || back.tm_mon != f.month - 1 ||
            back.tm_mday != f.day || back.tm_hour != f.hour || back.tm_min != f.minute || back.tm_sec != f.second) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    int64_t result = static_cast<int64_t>(t) * 10000000ll + static_cast<int64_t>(UNIX_EPOCH_FILETIME) +
                     static_cast<int64_t>(local % FILETIME_PER_SECOND);
    if (result < 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    utc = static_cast<uint64_t>(result);
    return true;
}

int64_t fileTimeToUnixSeconds(uint64_t fileTime)
{
    return static_cast<int64_t>(fileTime - UNIX_EPOCH_FILETIME) / static_cast<int64_t>(FILETIME_PER_SECOND);
}

uint64_t unixSecondsToFileTime(int64_t seconds)
{
    return static_cast<uint64_t>(seconds) * FILETIME_PER_SECOND + UNIX_EPOCH_FILETIME;
}

std::string formatDate(const SystemTime& date, std::string_view picture)
{
    // The weekday comes from the date, not from the field the caller filled.
    unsigned weekday = 0;
    if (date.year >= 1 && date.month >= 1 && date.month <= 12)
        weekday = static_cast<unsigned>(((daysFromCivil(date.year, date.month, date.day) + 4) % 7 + 7) % 7);
    unsigned month = date.month >= 1 && date.month <= 12 ? date.month : 1;
    std::string out;
    size_t i = 0;
    while (i < picture.size()) {
        char c = picture[i];
        if (c == '\'') {
            if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            for (++i; i < picture.size(); ++i) {
                if (picture[i] != '\'') {
                    out += picture[i];
                } else if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                    out += '\'';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            continue;
        }
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        switch (c) {
        case 'd':
            if (run <= 2)
                appendNumber(out, date.day, static_cast<int>(run));
            else
                out += run == 3 ? std::string(kDayNames[weekday], 3) : kDayNames[weekday];
            break;
        case 'M':
            if (run <= 2)
                appendNumber(out, date.month, static_cast<int>(run));
            else
                out += run == 3 ? std::string(kMonthNames[month - 1], 3) : kMonthNames[month - 1];
            break;
        case 'y':
            if (run <= 2)
                appendNumber(out, date.year % 100u, static_cast<int>(run));
            else
                appendNumber(out, date.year, 1);
            break;
        case 'g': out += "A.D."; break;
        default: out.append(run, c); break;
        }
        i += run;
    }
    return out;
}

int getDateFormat(const SystemTime* date, uint32_t flags, const char* picture, char* out, int size)
{
    if (size < 0 || (size > 0 && !out)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((picture && flags != 0) || (flags & ~(DATE_SHORTDATE | DATE_LONGDATE)) ||
        flags == (DATE_SHORTDATE | DATE_LONGDATE)) {
        setLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    SystemTime day = date ? *date : currentLocalTime();
    if (!validFields(day)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* format = picture ? picture : flags == DATE_LONGDATE ? "dddd, MMMM d, yyyy" : "M/d/yyyy";
    return copyOut(formatDate(day, format), out, size);
}

std::string formatTime(const SystemTime& time, std::string_view picture, uint32_t flags)
{
    const bool noSeconds = flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS);
    const bool noMinutes = flags & TIME_NOMINUTESORSECONDS;
    const bool noMarker = flags & TIME_NOTIMEMARKER;
    const bool force24 = flags & TIME_FORCE24HOURFORMAT;
    std::string out;
    size_t i = 0;
    while (i < picture.size()) {
        const char c = picture[i];
        if (c == '\'') {
            size_t end = i + 1;
            while (end < picture.size()) {
                if (picture[end] == '\'' && end + 1 < picture.size() && picture[end + 1] == '\'') {
                    out.push_back('\'');
                    end += 2;
                    continue;
                }
                if (picture[end] == '\'')
                    break;
                out.push_back(picture[end++]);
            }
            i = end + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < picture.size() && picture[i + run] == c)
            ++run;
        const bool part = c == 'h' || c == 'H' || c == 'm' || c == 's' || c == 't';
        if (!part) {
            out.append(picture.substr(i, run));
            i += run;
            continue;
        }
        const bool dropped = (c == 's' && noSeconds) || (c == 'm' && noMinutes) || (c == 't' && (noMarker || force24));
        if (dropped) {
            // The separator before the part goes with it.
            while (!out.empty() && out.back() != ' ' && !std::isalnum(static_cast<unsigned char>(out.back())))
                out.pop_back();
            if (c == 't')
                while (!out.empty() && out.back() == ' ')
                    out.pop_back();
            i += run;
            continue;
        }
        const unsigned hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
        const int width = run >= 2 ? 2 : 1;
        switch (c) {
        case 'h': appendNumber(out, force24 ? time.hour : hour12, width); break;
        case 'H': appendNumber(out, time.hour, width); break;
        case 'm': appendNumber(out, time.minute, width); break;
        case 's': appendNumber(out, time.second, width); break;
        case 't':
            if (!force24)
                out += run >= 2 ? (time.hour < 12 ? "AM" : "PM") : (time.hour < 12 ? "A" : "P");
            break;
        default: break;
        }
        i += run;
    }
    return out;
}

int getTimeFormat(const SystemTime* time, uint32_t flags, const char* picture, char* out, int size)
{
    if (size < 0 || (size > 0 && !out)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags & ~uint32_t(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) {
        setLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    SystemTime t = time ? *time : currentLocalTime();
    if (t.hour > 23 || t.minute > 59 || t.second > 59 || t.milliseconds > 999) {
        setLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return copyOut(formatTime(t, picture ? picture : "h:mm:ss tt", flags), out, size);
}

// ---- one-shot timers

namespace {

class TimerThread {
public:
    ~TimerThread()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    uint32_t start(uint32_t delayMs, std::function<void()> callback)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        uint32_t id = nextId_++;
        if (nextId_ == 0)
            nextId_ = 1;
        timers_[id] = {std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(callback)};
        wake_.notify_all();
        return id;
    }

    bool cancel(uint32_t id)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        bool found = timers_.erase(id) > 0;
        if (found)
            wake_.notify_all(); // the thread may be sleeping until the erased one was due
        if (!found && running_ == id && std::this_thread::get_id() != thread_.get_id())
            done_.wait(lock, [&] { return running_ != id; });
        return found;
    }

private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::function<void()> callback;
    };

    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (next == timers_.end() || it->second.due < next->second.due)
                    next = it;
            if (next == timers_.end()) {
                wake_.wait(lock);
                continue;
            }
            // A copy: cancel may erase the entry while this thread sleeps,
            // and the wait reads its deadline again when it wakes.
            const auto due = next->second.due;
            if (std::chrono::steady_clock::now() < due) {
                wake_.wait_until(lock, due);
                continue;
            }
            uint32_t id = next->first;
            std::function<void()> callback = std::move(next->second.callback);
            timers_.erase(next);
            running_ = id;
            lock.unlock();
            callback();
            lock.lock();
            running_ = 0;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::map<uint32_t, Timer> timers_;
    std::thread thread_;
    uint32_t nextId_ = 1;
    uint32_t running_ = 0;
    bool stopping_ = false;
};

TimerThread& timerThread()
{
    static TimerThread instance;
    return instance;
}

std::atomic<uint32_t> maxPeriod{1000000};

} // namespace

uint32_t startOneShotTimer(uint32_t delayMs, std::function<void()> callback)
{
    if (!callback || delayMs > maxPeriod.load())
        return 0;
    return timerThread().start(delayMs, std::move(callback));
}

bool cancelTimer(uint32_t id) { return id != 0 && timerThread().cancel(id); }

uint32_t timerMaxPeriod() { return maxPeriod.load(); }

void setTimerMaxPeriod(uint32_t ms) { maxPeriod.store(ms); }

} // namespace platform
