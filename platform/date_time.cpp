/*
 * Converts between TDateTime values, calendar fields, Unix seconds and text, and supplies the
 * current time from a replaceable clock. A TDateTime is a double whose whole part counts days and
 * whose fraction is the time of day. Split and Combine hold the sign rule for days before day 0,
 * and decoding goes through Split. Now, Date and the tick functions read the clock g_clock points
 * to, or the system clock when it is null. Formatting and parsing share Tokenize, so both read a
 * format string the same way. Unix conversions and the system clock use the local time zone of the
 * process.
 */
#include "platform/date_time.h"

#include "platform/text.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace kv::plat {

namespace {

constexpr int64_t kUnixEpochDays = 25569; // 1970-01-01 as a day number
constexpr int64_t kMinDay = -693593;      // 0001-01-01
constexpr int64_t kMaxDay = 2958465;      // 9999-12-31

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last.
    y -= m <= 2;
    // Rounds down for negative years too, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March. The 153 / 5 term reproduces the month lengths from March on: 1 March
    // gives 0 and 1 April gives (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 moves the origin from 1 March of year 0 to
    // 1970-01-01.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, becomes
    // 146096 - 100 + 4 - 1 = 145999 and gives year 399 instead of 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March here, 0 to 11; the lines below turn them back, and January and
    // February get the next calendar year.
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// A TDateTime as a day number and milliseconds into that day.  Negative
// values keep the day before the point and the fraction as the time.
void Split(TDateTime value, int64_t& day, int64_t& ms) {
    // NaN and the infinities become day 0 at midnight, so the functions built on Split have no
    // failure case.
    if (!std::isfinite(value))
        value = 0;
    // Clamp before converting: a huge double has no int64_t value.
    if (value < static_cast<double>(kMinDay))
        value = static_cast<double>(kMinDay);
    // One day past the last is let through so that times during 9999-12-31 are not cut off; the
    // check further down deals with the limit itself.
    if (value > static_cast<double>(kMaxDay + 1))
        value = static_cast<double>(kMaxDay + 1);
    int64_t whole = static_cast<int64_t>(std::trunc(value));
    // For -1.25 the whole part is -1 and the fraction 0.25, which gives 21600000 ms, or 06:00 on
    // day -1.
    int64_t fraction = std::llround(std::fabs(value - static_cast<double>(whole)) * kMsPerDay);
    // Rounding can reach a full day, as with a value a tiny bit below 2.0. It is then carried into
    // the day number, so ms stays below one day.
    if (fraction >= static_cast<int64_t>(kMsPerDay)) {
        fraction -= static_cast<int64_t>(kMsPerDay);
        whole += value < 0 ? -1 : 1;
    }
    if (whole < kMinDay)
        whole = kMinDay, fraction = 0;
    // A value at or beyond the upper limit ends as 23:59:59.999 on the last day.
    if (whole > kMaxDay)
        whole = kMaxDay, fraction = static_cast<int64_t>(kMsPerDay) - 1;
    day = whole;
    ms = fraction;
}

// The reverse of Split: the time is subtracted for negative days, so day -1 at 06:00 is -1.25 and
// not -0.75.
TDateTime Combine(int64_t day, int64_t ms) {
    const double time = static_cast<double>(ms) / kMsPerDay;
    return day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
}

TDateTime FromLocalTm(const std::tm& tm, int ms) {
    const int64_t day =
        DaysFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) + kUnixEpochDays;
    return Combine(
        day, (static_cast<int64_t>(tm.tm_hour) * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000 + ms);
}

// Not owned. A clock installed here must live until it is replaced; null stands for the system
// clock.
std::atomic<Clock*> g_clock{nullptr};

SystemClock& TheSystemClock() {
    // Built on first use, so it is ready even when another static object asks for the time during
    // start-up.
    static SystemClock clock;
    return clock;
}

// Sets a minimum width only: 7 at width 2 gives "07", while a longer number is kept whole.
std::string Pad(int value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), '0');
    return text;
}

constexpr const char* kShortMonth[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonth[] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};
// Starts at Sunday to match DayOfWeek, which returns 1 for Sunday; callers subtract 1.
constexpr const char* kShortDay[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kLongDay[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

// One piece of a format: a specifier letter with its repeat count, or
// literal text.
struct Token {
    char spec = 0; // upper-case 'Y','M','D','H','N','S','Z', 'I' (minute via "m"), 0 = text
    size_t count = 0;
    std::string text;
};

// Letters that are not specifiers, and punctuation, become literal text, so an unknown letter is
// not an error.
std::vector<Token> Tokenize(std::string_view format) {
    std::vector<Token> tokens;
    char previous = 0;
    for (size_t i = 0; i < format.size();) {
        const char c = format[i];
        if (c == '"' || c == '\'') {
            const size_t close = format.find(c, i + 1);
            // A quote without its partner runs to the end of the format.
            const size_t end = close == std::string_view::npos ? format.size() : close;
            tokens.push_back({0, 0, std::string(format.substr(i + 1, end - i - 1))});
            i = end == format.size() ? end : end + 1;
            continue;
        }
        const char u = UpCase(c);
        if (u == 'Y' || u == 'M' || u == 'D' || u == 'H' || u == 'N' || u == 'S' || u == 'Z') {
            size_t count = 1;
            while (i + count < format.size() && UpCase(format[i + count]) == u)
                ++count;
            char spec = u;
            // One or two m's right after an hour specifier mean minutes, so "hh:mm" works.
            // Literals do not change previous, so the colon does not matter; in "hh:nn mm" the
            // specifier before is N and mm stays the month. Three or more are a month name.
            if (u == 'M' && previous == 'H' && count <= 2)
                spec = 'I';
            tokens.push_back({spec, count, {}});
            // Stores the letter as written and not the changed spec, so in "hh:mm mm" the second
            // mm is the month.
            previous = u;
            i += count;
            continue;
        }
        // Neighbouring literal characters collect in one token, also behind quoted text.
        if (!tokens.empty() && tokens.back().spec == 0)
            tokens.back().text += c;
        else
            tokens.push_back({0, 0, std::string(1, c)});
        ++i;
    }
    return tokens;
}

} // namespace

TDateTime SystemClock::Now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    const time_t seconds = ts.tv_sec;
    localtime_r(&seconds, &tm);
    return FromLocalTm(tm, static_cast<int>(ts.tv_nsec / 1000000));
}

// The monotonic clock is not moved when the wall time is set, so differences between ticks measure
// elapsed time. The value itself is not a date.
uint64_t SystemClock::TickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

// The time is held as whole milliseconds, so advancing it adds exactly and does not gather
// floating-point error.
ManualClock::ManualClock(TDateTime start, uint64_t tick)
    : nowMs_(std::llround(start * kMsPerDay)), tick_(tick) {}

TDateTime ManualClock::Now() {
    return static_cast<double>(nowMs_.load()) / kMsPerDay;
}

uint64_t ManualClock::TickMs() {
    return tick_.load();
}

// Moves the wall time and the tick by the same amount, as passing time would.
void ManualClock::AdvanceMs(uint64_t ms) {
    nowMs_ += static_cast<int64_t>(ms);
    tick_ += ms;
}

// Leaves the tick alone, like setting the wall clock while intervals keep running.
void ManualClock::SetNow(TDateTime now) {
    nowMs_ = std::llround(now * kMsPerDay);
}

Clock& CurrentClock() {
    Clock* clock = g_clock.load();
    return clock != nullptr ? *clock : TheSystemClock();
}

// Null brings back the system clock.
void SetClock(Clock* clock) {
    g_clock.store(clock);
}

// Installs the new clock and remembers the old one in a single atomic step. Nested scopes must end
// in reverse order, otherwise an outer clock that is already gone could be put back.
ScopedClock::ScopedClock(Clock& clock) : previous_(g_clock.exchange(&clock)) {}

ScopedClock::~ScopedClock() {
    g_clock.store(previous_);
}

TDateTime Now() {
    return CurrentClock().Now();
}

TDateTime Date() {
    return DateOf(Now());
}

// Keeps the low 32 bits, so the count wraps after 2^32 ms, about 49.7 days. An unsigned difference
// stays right across one wrap.
uint32_t GetTickCount() {
    return static_cast<uint32_t>(CurrentClock().TickMs());
}

uint64_t GetTickCount64() {
    return CurrentClock().TickMs();
}

// 2000 is a leap year because 400 divides it; 1900 is not.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returns 0 for a month out of range, which also keeps the table index valid.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Leaves value untouched on failure. The accepted years 1 to 9999 match kMinDay and kMaxDay.
bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    value = static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDays);
    return true;
}

// The result lies from 0 up to but not including 1: 12:00 gives 0.5. 24:00 and second 60 are
// refused.
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        millisecond < 0 || millisecond > 999)
        return false;
    value = static_cast<double>((static_cast<int64_t>(hour) * 3600 + minute * 60 + second) * 1000 +
                                millisecond) /
            kMsPerDay;
    return true;
}

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& value) {
    TDateTime date = 0, time = 0;
    if (!TryEncodeDate(p.year, p.month, p.day, date) ||
        !TryEncodeTime(p.hour, p.minute, p.second, p.millisecond, time))
        return false;
    // Same sign rule as Combine. Adding the time on a negative date would move it into the
    // following day number.
    value = date >= 0 ? date + time : date - time;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime value = 0;
    if (!TryEncodeDate(year, month, day, value))
        throw ConvertError("Invalid argument to date encode");
    return value;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime value = 0;
    if (!TryEncodeTime(hour, minute, second, millisecond, value))
        throw ConvertError("Invalid argument to time encode");
    return value;
}

TDateTime EncodeDateTime(const DateTimeParts& parts) {
    TDateTime value = 0;
    if (!TryEncodeDateTime(parts, value))
        throw ConvertError("Invalid argument to date encode");
    return value;
}

// Does not fail: values out of range are clamped by Split, and NaN decodes as 1899-12-30 00:00.
DateTimeParts DecodeDateTime(TDateTime value) {
    int64_t day = 0, ms = 0;
    Split(value, day, ms);
    DateTimeParts p;
    CivilFromDays(day - kUnixEpochDays, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    return p;
}

// Returns 1 for Sunday to 7 for Saturday. The % operator keeps the sign, so 7 is added before the
// second one: day 0 gives -1, then 6, then 7.
int DayOfWeek(TDateTime value) {
    int64_t day = 0, ms = 0;
    Split(value, day, ms);
    // Day 0 (1899-12-30) was a Saturday.
    return static_cast<int>(((day - 1) % 7 + 7) % 7) + 1;
}

TDateTime DateOf(TDateTime value) {
    int64_t day = 0, ms = 0;
    Split(value, day, ms);
    return static_cast<double>(day);
}

// The result is not negative even for dates before day 0: -1.25 gives 0.25.
TDateTime TimeOf(TDateTime value) {
    int64_t day = 0, ms = 0;
    Split(value, day, ms);
    return static_cast<double>(ms) / kMsPerDay;
}

// Splitting first rounds the value to whole milliseconds, so repeated additions do not pile up
// small errors.
TDateTime IncMilliSecond(TDateTime value, int64_t ms) {
    int64_t day = 0, dayMs = 0;
    Split(value, day, dayMs);
    // Work on a straight millisecond line, then split again.
    const int64_t total = day * static_cast<int64_t>(kMsPerDay) + (day >= 0 ? dayMs : -dayMs) + ms;
    return static_cast<double>(total) / kMsPerDay;
}

TDateTime IncSecond(TDateTime value, int64_t seconds) {
    return IncMilliSecond(value, seconds * 1000);
}

// The order of the two arguments does not matter. Rounding absorbs the inexact fraction of the
// doubles.
int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
    return std::llround(std::fabs(a - b) * kMsPerDay);
}

int64_t SecondsBetween(TDateTime a, TDateTime b) {
    // Counts complete seconds only: 1999 ms gives 1.
    return MilliSecondsBetween(a, b) / 1000;
}

TDateTime UnixToDateTime(int64_t seconds) {
    std::tm tm{};
    const time_t t = static_cast<time_t>(seconds);
    // A time the C library cannot express gives 0, which is the same as day 0 at midnight.
    if (localtime_r(&t, &tm) == nullptr)
        return 0;
    return FromLocalTm(tm, 0);
}

int64_t DateTimeToUnix(TDateTime value) {
    const DateTimeParts p = DecodeDateTime(value);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    // With -1, mktime works out itself whether daylight saving time applies on that date.
    // Milliseconds are dropped, and a failing mktime gives -1.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&tm));
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
    const DateTimeParts p = DecodeDateTime(value);
    std::string out;
    for (const Token& t : Tokenize(format)) {
        switch (t.spec) {
        case 0:
            out += t.text;
            break;
        case 'Y':
            // For 2024, one or two y's give "24" and three or more give "2024".
            out += t.count <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4);
            break;
        case 'M':
            if (t.count == 1)
                out += std::to_string(p.month);
            else if (t.count == 2)
                out += Pad(p.month, 2);
            else
                out += (t.count == 3 ? kShortMonth : kLongMonth)[p.month - 1];
            break;
        case 'D':
            if (t.count == 1)
                out += std::to_string(p.day);
            else if (t.count == 2)
                out += Pad(p.day, 2);
            else
                out += (t.count == 3 ? kShortDay : kLongDay)[DayOfWeek(value) - 1];
            break;
        case 'H':
            out += t.count == 1 ? std::to_string(p.hour) : Pad(p.hour, 2);
            break;
        case 'I':
        case 'N':
            out += t.count == 1 ? std::to_string(p.minute) : Pad(p.minute, 2);
            break;
        case 'S':
            out += t.count == 1 ? std::to_string(p.second) : Pad(p.second, 2);
            break;
        case 'Z':
            // With 7 ms, "z" and "zz" give "7" and "zzz" gives "007".
            out += t.count < 3 ? std::to_string(p.millisecond) : Pad(p.millisecond, 3);
            break;
        }
    }
    return out;
}

// Walks the text token by token, and the format has to use it up completely. value is written only
// on success.
bool TryParseDateTime(std::string_view text, std::string_view format, TDateTime& value) {
    DateTimeParts p;
    bool hasDate = false;
    size_t pos = 0;
    // Reads `width` digits, or 1..`loose` digits when width is 0.
    auto number = [&](size_t width, int& out, size_t loose = 2) {
        size_t n = 0;
        // Callers ask for at most four digits, so the int result cannot overflow.
        const size_t max = width == 0 ? loose : width;
        int result = 0;
        while (n < max && pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9') {
            result = result * 10 + (text[pos + n] - '0');
            ++n;
        }
        // A fixed width must be met exactly: "7" does not match "hh", though it matches "h".
        if (n == 0 || (width != 0 && n != width))
            return false;
        pos += n;
        out = result;
        return true;
    };
    for (const Token& t : Tokenize(format)) {
        bool ok = true;
        // A single letter takes one or two digits; a repeated one takes exactly as many as there
        // are letters.
        const size_t width = t.count == 1 ? 0 : t.count;
        switch (t.spec) {
        case 0:
            // A mismatch returns straight after the switch, so pos does not pass the end of the
            // text, where substr would throw.
            ok = text.substr(pos, t.text.size()) == t.text;
            pos += t.text.size();
            break;
        case 'Y':
            // Only "yy" and "yyyy" can be parsed; two digits are taken as 2000 to 2099, so "24" is
            // 2024.
            ok = (t.count == 2 || t.count == 4) && number(t.count, p.year);
            if (ok && t.count == 2)
                p.year += 2000;
            hasDate = true;
            break;
        case 'M':
            // Three or more letters would mean a month name, which is written by FormatDateTime
            // but not read here.
            ok = t.count <= 2 && number(width, p.month);
            hasDate = true;
            break;
        case 'D':
            ok = t.count <= 2 && number(width, p.day);
            hasDate = true;
            break;
        case 'H':
            ok = t.count <= 2 && number(width, p.hour);
            break;
        case 'I':
        case 'N':
            ok = t.count <= 2 && number(width, p.minute);
            break;
        case 'S':
            ok = t.count <= 2 && number(width, p.second);
            break;
        case 'Z':
            // The digits are a plain count of milliseconds and not a decimal fraction: "5" under
            // "z" is 5 ms, not 500.
            ok = (t.count == 1 || t.count == 3) && number(t.count == 3 ? 3 : 0, p.millisecond, 3);
            break;
        }
        if (!ok)
            return false;
    }
    // Text left over behind the last token makes the parse fail.
    if (pos != text.size())
        return false;
    TDateTime time = 0;
    if (!TryEncodeTime(p.hour, p.minute, p.second, p.millisecond, time))
        return false;
    // A format without date letters gives the time alone, a fraction on day 0. Otherwise date
    // parts the format does not name keep the defaults of DateTimeParts.
    if (!hasDate) {
        value = time;
        return true;
    }
    return TryEncodeDateTime(p, value);
}

// The milliseconds are not padded, so 7 ms past 03:04:05 ends in "03:04:05:7". Such text does not
// sort by time within a second, and parsing it back takes a single "z".
std::string LogTimeText(TDateTime value) {
    return FormatDateTime("yyyy-mm-dd hh:nn:ss:", value) +
           std::to_string(DecodeDateTime(value).millisecond);
}

} // namespace kv::plat
