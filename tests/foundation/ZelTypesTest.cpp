/*
 * Checks how colors and dates are read from and written to text. Colors come in a form that
 * reports failure by its return value and a form that raises, and the two differ on the word
 * "default". Dates are day counts with the time as a fraction, and the tests fix what happens with
 * partial text, with days before the zero date and at both ends of the calendar.
 */
#include "Zel.Types.h"
#include "rtl/SysUtils.h"

#include <QColor>
#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Colors, Texts)
{
    // A "#" or small "x" is followed by 3, 4, 6 or 8 hex digits. Short forms double each digit,
    // and alpha is written last but stored in the top byte: "#1a2f" gives 11, AA, 22 and alpha FF,
    // so 0xFF11AA22, and "#11223380" gives 0x80112233. Without alpha digits the color is opaque.
    // Names ignore letter case.
    const QList<std::pair<QString, TAlphaColor>> accepted = {
        {"#FFF", 0xFFFFFFFF},
        {"#1a2", 0xFF11AA22},
        {"x1A2", 0xFF11AA22},
        {"#1a2f", 0xFF11AA22},
        {"#0008", 0x88000000},
        {"x0000FF", 0xFF0000FF},
        {"#a0b1c2", 0xFFA0B1C2},
        {"#11223380", 0x80112233},
        {"x000000FF", 0xFF000000},
        {"#00000000", 0x00000000},
        {"Transparent", 0x00000000},
        {"transparent", 0x00000000},
        {"RebeccaPurple", 0xFF663399},
        {"aliceblue", 0xFFF0F8FF},
        {"YELLOWGREEN", 0xFF9ACD32},
        {"gray", 0xFF808080},
        {"grey", 0xFF808080},
        {"black", 0xFF000000},
    };
    for (const auto &[text, color] : accepted) {
        // A start value that no row expects, so a result that was never written shows up.
        TAlphaColor value = 0x12345678;
        EXPECT_TRUE(StrToAlphaColor(text, value)) << text.toStdString();
        EXPECT_EQ(value, color) << text.toStdString();
        EXPECT_EQ(StrToAlphaColor(text), color) << text.toStdString();
    }
    // Refused are a capital X, other digit counts, blanks or signs among the digits, and digits
    // outside ASCII such as the Arabic-Indic ones in the last entry. "default" is refused here
    // although the one-argument form below accepts it as opaque black.
    const QStringList refused = {"X0000FF", "#", "x", "#12", "#12345", "#1234567", "#123456789",
        "#GGG", "#12 45 ", "#-12", "", "default", "Default", "rebecca purple", "0000FF", " red",
        "#\u0661\u0662\u0663"};
    for (const QString &text : refused) {
        TAlphaColor value = 0x12345678;
        EXPECT_FALSE(StrToAlphaColor(text, value)) << text.toStdString();
        EXPECT_EQ(value, 0x12345678u) << "unchanged on failure";
    }
    EXPECT_EQ(StrToAlphaColor("default"), 0xFF000000u);
    EXPECT_EQ(StrToAlphaColor("DEFAULT"), 0xFF000000u);
    // Caught by hand because the message has to be compared as well; FAIL is reached only if
    // nothing was raised.
    try {
        StrToAlphaColor("X0000FF");
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_EQ(e.Message(), "Invalid color value: X0000FF");
    }
    EXPECT_THROW(StrToAlphaColor("#12345"), EConvertError);
}

TEST(Colors, CssNamesAreSortedAndAgreeWithQt)
{
    EXPECT_EQ(CSS_COLOR_NAMES.size(), 148u);
    EXPECT_STREQ(CSS_COLOR_NAMES.front().Name, "aliceblue");
    EXPECT_STREQ(CSS_COLOR_NAMES.back().Name, "yellowgreen");
    // Strictly smaller means sorted by byte value and also free of duplicates.
    for (size_t i = 1; i < CSS_COLOR_NAMES.size(); ++i)
        EXPECT_LT(qstrcmp(CSS_COLOR_NAMES[i - 1].Name, CSS_COLOR_NAMES[i].Name), 0) << i;
    for (const TCssColorName &color : CSS_COLOR_NAMES) {
        const QColor qt = QColor::fromString(QLatin1String(color.Name));
        // A name that Qt does not know is tolerated only if it is rebeccapurple. The mask drops
        // the alpha byte that rgb() adds, since the table holds just red, green and blue.
        if (qt.isValid())
            EXPECT_EQ(qt.rgb() & 0xFFFFFF, color.RGB) << color.Name;
        else
            EXPECT_STREQ(color.Name, "rebeccapurple");
    }
}

TEST(DateTexts, Writers)
{
    EXPECT_EQ(DateToStr(EncodeDate(2024, 2, 29)), "2024-02-29");
    EXPECT_EQ(DateToStr(EncodeDate(2024, 2, 29) + EncodeTime(23, 0, 0, 0)), "2024-02-29");
    // Milliseconds are cut off, not rounded: 58.999 seconds stays 58 and does not carry into the
    // new year.
    EXPECT_EQ(DateTimeToStr(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 999)),
        "1999-12-31 23:59:58");
    EXPECT_EQ(TimeToStr(EncodeTime(7, 8, 9, 10)), "07:08:09");
    EXPECT_EQ(TimeToStr(EncodeTime(23, 0, 5, 0)), "23:00:05");
    // Zero is the first moment of 1899-12-30, from which days are counted.
    EXPECT_EQ(DateTimeToStr(0), "1899-12-30 00:00:00");
}

TEST(DateTexts, FixedPositionReaders)
{
    const auto date = [](int y, int m, int d) { return EncodeDate(y, m, d); };
    const auto time = [](int h, int n, int s, int z) { return EncodeTime(h, n, s, z); };
    struct Case
    {
        TDateTime (*reader)(const QString &);
        QString text;
        TDateTime expected;
    };
    // Parts are taken by position and separators are not compared, so "2024/05/06" reads like the
    // dashed form. A missing or unreadable part falls back to a default: year 2000, month 1, day
    // 1, or 0 for times, so "abcd-05-06" is 2000-05-06. A readable part out of range, or empty
    // text, makes the whole result 0. Digits after the point count as plain milliseconds: ".5" is
    // 5, not 500.
    const QList<Case> cases = {
        {StrToDate, "2024-02-29", date(2024, 2, 29)},
        {StrToDate, "2024-02-30", 0},
        {StrToDate, "2024", date(2024, 1, 1)},
        {StrToDate, "2024-13-01", 0},
        {StrToDate, "", 0},
        {StrToDate, "-", date(2000, 1, 1)},
        {StrToDate, "abcd-05-06", date(2000, 5, 6)},
        {StrToDate, "2024-05-06 07:08:09", date(2024, 5, 6)},
        {StrToDate, "2024/05/06", date(2024, 5, 6)},
        {StrToDateTime, "2024-05-06 07:08:09.010", date(2024, 5, 6) + time(7, 8, 9, 10)},
        {StrToDateTime, "2024-05-06 07:08", date(2024, 5, 6) + time(7, 8, 0, 0)},
        {StrToDateTime, "2024-05-06", date(2024, 5, 6)},
        {StrToDateTime, "2024-05-06 25:00:00", 0},
        {StrToDateTime, "2024-02-30 10:00:00", 0},
        {StrToDateTime, "", 0},
        {StrToTime, "2024-05-06 07:08:09.010", time(7, 8, 9, 10)},
        {StrToTime, "07:08", time(7, 8, 0, 0)},
        {StrToTime, "07:08:09.5", time(7, 8, 9, 5)},
        {StrToTime, "23:59:59.999", time(23, 59, 59, 999)},
        {StrToTime, "25:00", 0},
        {StrToTime, "07:60", 0},
        {StrToTime, "", 0},
        {StrToTime, "xx:08", time(0, 8, 0, 0)},
    };
    // The tolerance of 1e-9 days is about 0.09 milliseconds, less than the smallest unit read.
    for (const Case &c : cases)
        EXPECT_NEAR(c.reader(c.text), c.expected, 1e-9) << c.text.toStdString();
}

TEST(DateTexts, RoundTrip)
{
    // Milliseconds are zero because the writers drop them and they could not come back.
    const TDateTime value = EncodeDate(2031, 7, 1) + EncodeTime(4, 5, 6, 0);
    EXPECT_NEAR(StrToDateTime(DateTimeToStr(value)), value, 1e-9);
    EXPECT_NEAR(StrToDate(DateToStr(value)), EncodeDate(2031, 7, 1), 1e-9);
    EXPECT_NEAR(StrToTime(TimeToStr(value)), EncodeTime(4, 5, 6, 0), 1e-9);
}

TEST(DateTexts, DateTimesOnEitherSideOfTheZeroDateReadBackUnchanged)
{
    // Below zero the day is negative but the time fraction still counts forward within the day, so
    // its size is added away from zero. 1899-12-29 06:00 is day -1 with a quarter, stored as
    // -1.25; a plain sum would give -0.75, which is a different notation.
    for (const char *text : {"1800-01-01 12:00:00", "0001-01-01 06:30:00", "1899-12-29 23:59:59",
             "1899-12-30 00:00:01", "1899-12-30 18:00:00", "9999-12-31 23:59:59"})
        EXPECT_EQ(DateTimeToStr(StrToDateTime(text)), text);
    EXPECT_EQ(StrToDateTime("1899-12-29 06:00:00"), -1.25);
}

TEST(DateTexts, WritersRefuseValuesOutsideTheCalendar)
{
    // 2958466 is the day after 9999-12-31 and -693594 the day before 0001-01-01, the first values
    // refused at either end. NaN must be refused too, though comparisons with it are false.
    for (const double value : {1e300, -1e300, 1e15, 2958466.0, -693594.0, std::nan("")})
        EXPECT_THROW(DateTimeToStr(value), EConvertError) << value;
    EXPECT_EQ(DateTimeToStr(-693593.5), "0001-01-01 12:00:00");
}

} // namespace
