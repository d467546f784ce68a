/*
 * Tests dates held as a floating-point count of days, where the whole part is the day since 30
 * December 1899 and the fraction is the time of day. Encoding, decoding, formatting, parsing and
 * arithmetic are checked against known days and against each other. The last test swaps in a
 * manual clock for a limited scope and checks that the system clock returns afterwards.
 */
#include "platform/date_time.h"

#include "platform/text.h"

#include <gtest/gtest.h>

#include <thread>

namespace kv::plat {
namespace {

TEST(DateTime, EncodeDecodeKnownDays) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2000, 2, 29), 36585.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    const TDateTime t = EncodeDateTime({2004, 5, 6, 9, 8, 7, 45});
    const DateTimeParts p = DecodeDateTime(t);
    EXPECT_EQ(p.year, 2004);
    EXPECT_EQ(p.month, 5);
    EXPECT_EQ(p.day, 6);
    EXPECT_EQ(p.hour, 9);
    EXPECT_EQ(p.minute, 8);
    EXPECT_EQ(p.second, 7);
    EXPECT_EQ(p.millisecond, 45);
    // Delphi: a negative value is the day before the point plus the fraction.
    const DateTimeParts before = DecodeDateTime(-1.25);
    // -1.25 is day -1, 29 December, plus a quarter of a day, so 06:00. Plain subtraction would
    // give 18:00 on the 28th.
    EXPECT_EQ(before.day, 29);
    EXPECT_EQ(before.hour, 6);
    // Days are numbered from Sunday as 1.
    EXPECT_EQ(DayOfWeek(EncodeDate(2004, 5, 6)), 5); // Thursday
    EXPECT_EQ(DayOfWeek(0), 7);                      // Saturday
}

TEST(DateTime, ImpossibleValuesAreRefused) {
    TDateTime v = 0;
    EXPECT_FALSE(TryEncodeDate(2001, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2000, 13, 1, v));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
    // 1900 divides by 100 but not by 400, so unlike 2000 it has no 29 February.
    EXPECT_THROW(EncodeDate(1900, 2, 29), ConvertError);
    // Decoding never runs off the calendar.
    EXPECT_EQ(DecodeDateTime(1e300).year, 9999);
    EXPECT_EQ(DecodeDateTime(std::numeric_limits<double>::quiet_NaN()).year, 1899);
}

TEST(DateTime, FormatsOfTheSystem) {
    const TDateTime t = EncodeDateTime({2004, 5, 6, 9, 8, 7, 45});
    // An mm that follows the hour is minutes, otherwise it is the month; nn is minutes. Quoted
    // text is copied without its quotes, and the case of the letters does not matter.
    const std::pair<const char*, const char*> cases[] = {
        {"yyyy-mm-dd hh:mm:ss", "2004-05-06 09:08:07"},
        {"yyyy/mm/dd hh:mm:ss", "2004/05/06 09:08:07"},
        {"yyyymmddhhmmss", "20040506090807"},
        {"hh:mm:ss", "09:08:07"},
        {"yyyymmdd", "20040506"},
        {"hhmmss", "090807"},
        {"YYYY-MM-DD hh:nn:ss.zzz", "2004-05-06 09:08:07.045"},
        {"d/m/yy h:n:s", "6/5/04 9:8:7"},
        {"'mm' \"dd\" mm", "mm dd 05"},
        {"ddd dddd mmm mmmm", "Thu Thursday May May"},
    };
    for (const auto& [format, text] : cases)
        EXPECT_EQ(FormatDateTime(format, t), text) << format;
    // Milliseconds are not padded here: 45 stays 45, where zzz gives 045.
    EXPECT_EQ(LogTimeText(t), "2004-05-06 09:08:07:45");
    EXPECT_EQ(LogTimeText(EncodeDateTime({2004, 5, 6, 23, 59, 59, 0})), "2004-05-06 23:59:59:0");
}

TEST(DateTime, ParseFixedFormats) {
    TDateTime v = 0;
    ASSERT_TRUE(TryParseDateTime("20040506", "yyyymmdd", v));
    EXPECT_EQ(v, EncodeDate(2004, 5, 6));
    ASSERT_TRUE(TryParseDateTime("090807", "hhmmss", v));
    EXPECT_EQ(FormatDateTime("hh:mm:ss", v), "09:08:07");
    // A pattern without a date leaves the day part at zero.
    EXPECT_LT(v, 1.0);
    ASSERT_TRUE(TryParseDateTime("2004-05-06 09:08:07", "yyyy-mm-dd hh:mm:ss", v));
    EXPECT_EQ(FormatDateTime("yyyymmddhhmmss", v), "20040506090807");
    for (const char* bad : {"2004056", "200405066", "20041306", "2004a506", "20040230", ""})
        EXPECT_FALSE(TryParseDateTime(bad, "yyyymmdd", v)) << bad;
    EXPECT_FALSE(TryParseDateTime("246000", "hhmmss", v));
    EXPECT_FALSE(TryParseDateTime("2004/05/06", "yyyy-mm-dd", v));
}

TEST(DateTime, ArithmeticAcrossMidnight) {
    const TDateTime t = EncodeDateTime({2004, 12, 31, 23, 59, 59, 500});
    // 500 ms plus 600 ms passes midnight by 100 ms and carries into the new year.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:mm:ss.zzz", IncMilliSecond(t, 600)),
              "2005-01-01 00:00:00.100");
    EXPECT_EQ(SecondsBetween(t, IncSecond(t, 90)), 90);
    EXPECT_EQ(MilliSecondsBetween(IncSecond(t, -1), t), 1000);
    EXPECT_EQ(DateOf(t), EncodeDate(2004, 12, 31));
    EXPECT_EQ(FormatDateTime("hh:mm:ss", TimeOf(t)), "23:59:59");
    // Seconds must survive exactly although most are not an exact binary fraction of a day.
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1100000000)), 1100000000);
}

TEST(Clock, ManualClockDrivesNowAndTicks) {
    ManualClock manual(EncodeDate(2010, 1, 1), 5000);
    {
        ScopedClock scope(manual);
        EXPECT_EQ(Now(), EncodeDate(2010, 1, 1));
        EXPECT_EQ(GetTickCount(), 5000u);
        // One step moves both readings: 5000 + 90000 gives tick 95000.
        manual.AdvanceMs(90 * 1000);
        EXPECT_EQ(FormatDateTime("hh:mm:ss", Now()), "00:01:30");
        EXPECT_EQ(GetTickCount64(), 95000u);
        // Readers on other threads see the same clock.
        uint64_t seen = 0;
        // The join comes before seen is read, so the two threads never touch it at once.
        std::thread([&] { seen = GetTickCount64(); }).join();
        EXPECT_EQ(seen, 95000u);
    }
    // The system clock is back and its tick does not go backwards.
    const uint64_t a = GetTickCount64();
    // Equal ticks are allowed, as both calls may fall within the same millisecond.
    EXPECT_LE(a, GetTickCount64());
    EXPECT_GT(Now(), EncodeDate(2020, 1, 1));
}

} // namespace
} // namespace kv::plat
