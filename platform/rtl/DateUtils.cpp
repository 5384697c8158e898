/*
 * Converts between calendar fields and a double that counts days from 1899-12-30, and formats that
 * double as text. Dates pass through a day number counted from 1970-01-01 and are shifted by a
 * fixed offset. Times are decoded through whole milliseconds, so that rounding happens once,
 * before the fields are split. Below zero the fraction still counts forwards from its day, so the
 * code works on the integral part and the size of the fraction.
 */
#include "DateUtils.h"

#include "SysUtils.h"

#include <cmath>

namespace {

const char *const MONTH_NAMES[] = {"January", "February", "March", "April", "May", "June", "July",
    "August", "September", "October", "November", "December"};
const char *const DAY_NAMES[]
    = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Days from 0001-01-01 to the given date (proleptic Gregorian).
int64_t DaysFromCivil(int y, int m, int d)
{
    // January and February count as the last months of the year before, which puts the leap day at
    // the very end of a year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day within a year that starts on 1 March: 1 March gives 0, 1 April (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 1970-01-01 itself comes to 4 * 146097 + 135080 = 719468,
    // so it maps to 0.
    return era * 146097 + doe - 719468; // days since 1970-01-01
}

void CivilFromDays(int64_t z, int &y, int &m, int &d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days passed so far, so that the division by 365 gives the year of the
    // era.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // Months run from March = 0, so 10 and 11 are January and February, which belong to the next
    // calendar year.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

const int64_t UNIX_EPOCH_DAYS = 25569; // 1970-01-01 as a TDateTime

// Milliseconds since 1899-12-30, rounded to the nearest millisecond; the time part of a
// negative value counts forwards from its day, as Delphi's does.
int64_t ToMSecs(TDateTime AValue)
{
    const double day = std::trunc(AValue);
    const double frac = std::fabs(AValue - day);
    // Example: -1.25 has day -1 and fraction 0.25, giving -86400000 - 21600000 = -108000000.
    return static_cast<int64_t>(day) * 86400000LL
        + static_cast<int64_t>(std::llround(frac * MSecsPerDay)) * (AValue < 0 ? -1 : 1);
}

} // namespace

bool IsLeapYear(int AYear)
{
    return (AYear % 4 == 0 && AYear % 100 != 0) || AYear % 400 == 0;
}

int DaysInMonth(int AYear, int AMonth)
{
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (AMonth < 1 || AMonth > 12)
        return 0;
    return DAYS[AMonth - 1] + (AMonth == 2 && IsLeapYear(AYear) ? 1 : 0);
}

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &AResult)
{
    if (AYear < 1 || AYear > 9999 || AMonth < 1 || AMonth > 12 || ADay < 1
        || ADay > DaysInMonth(AYear, AMonth))
        return false;
    // AResult is written only on success; FromQDateTime relies on that.
    AResult = static_cast<double>(DaysFromCivil(AYear, AMonth, ADay) + UNIX_EPOCH_DAYS);
    return true;
}

bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMSec, TDateTime &AResult)
{
    if (AHour < 0 || AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59
        || AMSec < 0 || AMSec > 999)
        return false;
    AResult = (((AHour * 60.0 + AMinute) * 60.0 + ASecond) * 1000.0 + AMSec) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay)
{
    TDateTime result = 0;
    if (!TryEncodeDate(AYear, AMonth, ADay, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    return result;
}

TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMSec)
{
    TDateTime result = 0;
    if (!TryEncodeTime(AHour, AMinute, ASecond, AMSec, result))
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    return result;
}

void DecodeDate(TDateTime ADate, int &AYear, int &AMonth, int &ADay)
{
    // Uses the rounded milliseconds so that date and time agree: a non-negative value less than
    // half a millisecond before midnight is the next day here and 0:00 in DecodeTime.
    const int64_t ms = ToMSecs(ADate);
    int64_t days = ms / 86400000LL;
    if (ms < 0 && ms % 86400000LL != 0)
        days = static_cast<int64_t>(std::trunc(ADate));
    CivilFromDays(days - UNIX_EPOCH_DAYS, AYear, AMonth, ADay);
}

void DecodeTime(TDateTime ATime, int &AHour, int &AMinute, int &ASecond, int &AMSec)
{
    // The sign only tells the side of day zero: 108000000 % 86400000 = 21600000, so -1.25 is
    // 06:00.
    int64_t ms = std::llabs(ToMSecs(ATime)) % 86400000LL;
    AMSec = static_cast<int>(ms % 1000);
    ms /= 1000;
    ASecond = static_cast<int>(ms % 60);
    ms /= 60;
    AMinute = static_cast<int>(ms % 60);
    AHour = static_cast<int>(ms / 60);
}

int DayOfWeek(TDateTime ADate)
{
    const int64_t days = static_cast<int64_t>(std::trunc(ADate));
    // 1899-12-30 was a Saturday (7).
    int64_t dow = (days + 6) % 7;
    // The remainder of a negative number is negative in C++: day -7 gives -1, then 6, and so
    // Saturday again.
    if (dow < 0)
        dow += 7;
    return static_cast<int>(dow) + 1;
}

TDateTime DateOf(TDateTime AValue)
{
    return std::trunc(AValue);
}

TDateTime TimeOf(TDateTime AValue)
{
    return std::fabs(AValue - std::trunc(AValue));
}

TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime)
{
    return ADate >= 0 ? ADate + ATime : ADate - ATime;
}

TDateTime FromQDateTime(const QDateTime &AValue)
{
    const QDate date = AValue.date();
    const QTime time = AValue.time();
    // Zero stays in place when the parts are refused, so an invalid date or time counts as 0.
    TDateTime day = 0;
    TDateTime clock = 0;
    TryEncodeDate(date.year(), date.month(), date.day(), day);
    TryEncodeTime(time.hour(), time.minute(), time.second(), time.msec(), clock);
    return ComposeDateTime(day, clock);
}

QDateTime ToQDateTime(TDateTime AValue)
{
    int y, m, d, h, n, s, z;
    DecodeDate(AValue, y, m, d);
    DecodeTime(AValue, h, n, s, z);
    return QDateTime(QDate(y, m, d), QTime(h, n, s, z));
}

QString FormatDateTime(const QString &AFormat, TDateTime AValue)
{
    // The first and the day after the last day the calendar holds (0001-01-01, 10000-01-01).
    constexpr TDateTime MinDateTime = -693593.0;
    constexpr TDateTime EndDateTime = 2958466.0;
    // Written as a negation so that NaN, which fails both comparisons, is refused. The lower bound
    // is one day further because times on the first day lie between -693593 and -693594.
    if (!(AValue > MinDateTime - 1 && AValue < EndDateTime))
        throw EConvertError(
            QStringLiteral("'%1' is not a valid date and time").arg(FloatToStr(AValue)));
    int y, m, d, h, n, s, z;
    DecodeDate(AValue, y, m, d);
    DecodeTime(AValue, h, n, s, z);
    const int dow = DayOfWeek(AValue);
    auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };

    QString out;
    bool lastWasHour = false;
    qsizetype i = 0;
    const qsizetype len = AFormat.size();
    auto count = [&](QChar c) {
        qsizetype k = i;
        while (k < len && AFormat[k].toLower() == c)
            ++k;
        return k - i;
    };
    while (i < len) {
        const QChar c = AFormat[i];
        const QChar lc = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = AFormat.indexOf(c, i + 1);
            // A literal without its closing quote runs to the end of the format.
            const qsizetype stop = end < 0 ? len : end;
            out += AFormat.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        // Tested before the single letters, or the m of "am" would be taken for a month.
        if (AFormat.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += h < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += 5;
            continue;
        }
        const qsizetype k = count(lc);
        if (lc == QLatin1Char('y')) {
            out += k <= 2 ? two(y % 100) : QString::number(y).rightJustified(4, QLatin1Char('0'));
        } else if (lc == QLatin1Char('m')) {
            // The separator in "hh:mm" does not clear lastWasHour, so mm still means minutes; mmm
            // and mmmm are month names even here.
            if (lastWasHour && k <= 2)
                out += k == 2 ? two(n) : QString::number(n);
            else if (k >= 4)
                out += QLatin1String(MONTH_NAMES[m - 1]);
            else if (k == 3)
                out += QLatin1String(MONTH_NAMES[m - 1]).left(3);
            else
                out += k == 2 ? two(m) : QString::number(m);
        } else if (lc == QLatin1Char('d')) {
            if (k >= 4)
                out += QLatin1String(DAY_NAMES[dow - 1]);
            else if (k == 3)
                out += QLatin1String(DAY_NAMES[dow - 1]).left(3);
            else
                out += k == 2 ? two(d) : QString::number(d);
        } else if (lc == QLatin1Char('h')) {
            out += k >= 2 ? two(h) : QString::number(h);
        } else if (lc == QLatin1Char('n')) {
            out += k >= 2 ? two(n) : QString::number(n);
        } else if (lc == QLatin1Char('s')) {
            out += k >= 2 ? two(s) : QString::number(s);
        } else if (lc == QLatin1Char('z')) {
            out += k >= 3 ? QString::number(z).rightJustified(3, QLatin1Char('0'))
                          : QString::number(z);
        } else {
            out += c;
            ++i;
            continue;
        }
        // Only format letters get this far: in "hh:nn mm" the nn clears the flag and mm is the
        // month.
        lastWasHour = lc == QLatin1Char('h');
        i += k;
    }
    return out;
}

TDateTime Now()
{
    return FromQDateTime(QDateTime::currentDateTime());
}

TClock SystemClock()
{
    // Reads the time at each call, not when the clock is made.
    return [] { return Now(); };
}
