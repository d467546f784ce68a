// Date and time: TDateTime values, their text formats, the monotonic tick,
// and the replaceable clock that drives both.
//
// A TDateTime is a count of days since 1899-12-30 00:00 local time; the
// fraction is the time of day.  Every reading of the wall time (Now) and of
// the tick (GetTickCount) goes through the current clock, so tests install a
// ManualClock and move time forward without waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::plat {

using TDateTime = double;

constexpr double kMsPerDay = 86400000.0;

// Source of the wall time and of the monotonic tick.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TDateTime Now() = 0;
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual uint64_t TickMs() = 0;
};

// The real clock: local time and CLOCK_MONOTONIC.
class SystemClock final : public Clock {
public:
    TDateTime Now() override;
    uint64_t TickMs() override;
};

// A clock that moves only when told; safe to read and move from any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TDateTime start = 45000.0, uint64_t tick = 1000);
    TDateTime Now() override;
    uint64_t TickMs() override;
    // Moves both the wall time and the tick forward.
    void AdvanceMs(uint64_t ms);
    void SetNow(TDateTime now);

private:
    std::atomic<int64_t> nowMs_; // wall time in ms since 1899-12-30
    std::atomic<uint64_t> tick_;
};

// The clock in use; the system clock unless one was installed.
Clock& CurrentClock();
// Installs `clock` (nullptr restores the system clock); the caller keeps it
// alive while installed.
void SetClock(Clock* clock);

// Installs a clock for one scope (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

TDateTime Now();
TDateTime Date(); // today, 00:00
// Tick in milliseconds: the 32-bit form wraps like the Windows one.
uint32_t GetTickCount();
uint64_t GetTickCount64();

struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Encoding fails (returns false) for an impossible date or time.
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value);
bool TryEncodeDateTime(const DateTimeParts& parts, TDateTime& value);
// Raising forms: ConvertError (text.h) for an impossible value.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(const DateTimeParts& parts);
// Splits a value, rounded to the millisecond.
DateTimeParts DecodeDateTime(TDateTime value);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime value);
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
TDateTime IncSecond(TDateTime value, int64_t seconds);
TDateTime IncMilliSecond(TDateTime value, int64_t ms);
// Whole units between two values, never negative (order does not matter).
int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
int64_t SecondsBetween(TDateTime a, TDateTime b);
// The local time of a POSIX time stamp, and back.
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);

// Formats a value.  Specifiers, without regard to case: "yyyy" and "yy" the
// year, "mm"/"m" the month (the minute when it follows an hour specifier,
// as in "hh:mm:ss"), "dd"/"d" the day, "hh"/"h" the hour (24-hour), "nn"/"n"
// the minute, "ss"/"s" the second, "zzz"/"z" the milliseconds; text in
// double or single quotes and every other character is copied.
std::string FormatDateTime(std::string_view format, TDateTime value);
// Reads a text written in a fixed-width format of the specifiers above (two
// digits for "mm", "dd", "hh", "nn", "ss", four for "yyyy", three for
// "zzz"); other characters must match.  False for a text of another shape
// or an impossible date or time.
bool TryParseDateTime(std::string_view text, std::string_view format, TDateTime& value);

// The connection-log time: "YYYY-MM-DD hh:mm:ss:" followed by the
// milliseconds in decimal without padding ("2004-05-06 09:08:07:45").
std::string LogTimeText(TDateTime value);

} // namespace kv::plat
