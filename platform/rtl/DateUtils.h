// Date-time values as the station carries them: days since 1899-12-30 with the time of day as
// the fraction, and the clock that code comparing times takes so tests can set the time.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

using TDateTime = double;

// 1899-12-30 00:00:00.
constexpr TDateTime ZeroDateTime = 0.0;
constexpr double MSecsPerDay = 86400000.0;

bool IsLeapYear(int AYear);
int DaysInMonth(int AYear, int AMonth);
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &AResult);
bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMSec, TDateTime &AResult);
// Raise EConvertError for values outside the calendar or the day.
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMSec);
void DecodeDate(TDateTime ADate, int &AYear, int &AMonth, int &ADay);
void DecodeTime(TDateTime ATime, int &AHour, int &AMinute, int &ASecond, int &AMSec);
// Day of week, 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime ADate);
TDateTime DateOf(TDateTime AValue);
TDateTime TimeOf(TDateTime AValue);
// A date and a time of day as one value: the time counts forwards from its day, so it is
// subtracted from a date before 1899-12-30.
TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime);

TDateTime FromQDateTime(const QDateTime &AValue);
QDateTime ToQDateTime(TDateTime AValue);

// Delphi-style FormatDateTime: yyyy yy mmmm mmm mm m dddd ddd dd d hh h nn n ss s zzz z am/pm,
// "quoted" and 'quoted' literals; "nn" is minutes and "mm" right after an hour is minutes too.
// Month and day names are English. A value outside 0001-01-01 .. 9999-12-31 (or NaN) raises
// EConvertError "'<value>' is not a valid date and time".
QString FormatDateTime(const QString &AFormat, TDateTime AValue);

// The local time now. Code that compares times takes a TClock so tests can inject the time.
using TClock = std::function<TDateTime()>;
TDateTime Now();
TClock SystemClock();
