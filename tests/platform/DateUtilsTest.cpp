/*
 * Checks that dates and times survive being encoded into a day count and back, as single parts and
 * as QDateTime, and how format patterns are applied. The Try functions return false for impossible
 * parts where EncodeDate raises.
 */
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

TEST(DateUtils, EncodeDecodeRoundTrip)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    const TDateTime dt = EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 999);
    int y, m, d, h, n, s, z;
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, h, n, s, z);
    EXPECT_EQ(std::make_tuple(y, m, d, h, n, s, z), std::make_tuple(2024, 2, 29, 23, 59, 58, 999));
    TDateTime out = 0;
    // 2023 is no leap year, so February 29 is refused, unlike in 2024 above.
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, out));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, out));
    EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
    // Days count from Sunday as 1.
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 21)), 2); // a Monday
}

TEST(DateUtils, FormatDateTimePatterns)
{
    const TDateTime dt = EncodeDate(2024, 5, 6) + EncodeTime(9, 5, 3, 7);
    // "mm" means the month, except right after hours, where it means minutes: "hh:mm" gives
    // "09:05". One letter writes no leading zero, and quoted text is copied as it stands.
    const QList<std::pair<QString, QString>> cases = {
        {"hh:nn:ss.zzz", "09:05:03.007"},
        {"yyyy-mm-dd hh:nn:ss", "2024-05-06 09:05:03"},
        {"yyyy-mm-dd hh-nn-ss", "2024-05-06 09-05-03"},
        {"hh:mm", "09:05"},
        {"mmmm yyyy", "May 2024"},
        {"dddd, d mmm yyyy", "Monday, 6 May 2024"},
        {"'at' h", "at 9"},
    };
    for (const auto &[pattern, expected] : cases)
        EXPECT_EQ(FormatDateTime(pattern, dt), expected) << pattern.toStdString();
}

TEST(DateUtils, QDateTimeConversion)
{
    // The last two dates lie before the zero date, where the value is negative while its time part
    // still runs forward from midnight.
    for (const QDateTime &q : {QDateTime(QDate(2026, 12, 21), QTime(11, 30, 15, 250)),
             QDateTime(QDate(1800, 1, 1), QTime(12, 0)),
             QDateTime(QDate(1899, 12, 29), QTime(6, 0))})
        EXPECT_EQ(ToQDateTime(FromQDateTime(q)), q) << q.toString().toStdString();
}
