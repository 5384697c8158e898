/*
 * Computes the bounds of the day, week or month around a date, steps to the neighbouring period,
 * and converts orientations to and from their names. It keeps no state. EndOf builds on StartOf,
 * and everything that crosses a month goes through ShiftMonth.
 */
#include "NYV.Calendar.Shared.h"

#include "rtl/SysUtils.h"

#include <algorithm>

namespace {

// The part of a day up to its last millisecond; adding a full 1 would land on the next date.
constexpr TDateTime LastMillisecond = 1.0 - 1.0 / MSecsPerDay;

// Days from ADate back to its Monday.
int DaysSinceMonday(TDateTime ADate)
{
    // DayOfWeek: 1 = Sunday ... 7 = Saturday.
    return (DayOfWeek(ADate) + 5) % 7;
}

TDateTime ShiftMonth(TDateTime ADate, int ADelta)
{
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(ADate, year, month, day);
    // Months are counted from zero so that division carries the year: December 2024 plus 1 is
    // 24300, giving 2025 and month 1; January 2025 minus 1 is 24299, giving December 2024.
    int index = year * 12 + (month - 1) + ADelta;
    year = index / 12;
    month = index % 12 + 1;
    return EncodeDate(year, month, std::min(day, DaysInMonth(year, month)));
}

} // namespace

TNyvCalendarOrientation TNyvCalendarOrientation_::Create(const QString &AName)
{
    for (size_t i = 0; i < NAMES.size(); ++i) {
        // The index in NAMES is the enum value, so both must keep the same order.
        if (SameText(AName, QString::fromLatin1(NAMES[i])))
            return static_cast<TNyvCalendarOrientation>(i);
    }
    throw ECalendarError("Invalid oprientation name: %s", {AName});
}

QString TNyvCalendarOrientation_::ToString(TNyvCalendarOrientation AValue)
{
    return QString::fromLatin1(NAMES[static_cast<size_t>(AValue)]);
}

TDateTime StartOf(TNyvCalendarViewMode AMode, TDateTime ADate)
{
    const TDateTime day = DateOf(ADate);
    switch (AMode) {
    case TNyvCalendarViewMode::Day:
        return day;
    case TNyvCalendarViewMode::Week:
        // A Sunday goes back six days, a Monday none.
        return day - DaysSinceMonday(day);
    case TNyvCalendarViewMode::Month: {
        int year = 0;
        int month = 0;
        int dayOfMonth = 0;
        DecodeDate(day, year, month, dayOfMonth);
        return EncodeDate(year, month, 1);
    }
    }
    return day;
}

TDateTime EndOf(TNyvCalendarViewMode AMode, TDateTime ADate)
{
    const TDateTime start = StartOf(AMode, ADate);
    switch (AMode) {
    case TNyvCalendarViewMode::Day:
        return start + LastMillisecond;
    case TNyvCalendarViewMode::Week:
        return start + 6 + LastMillisecond;
    case TNyvCalendarViewMode::Month:
        // The start is the first of the month, so no clamping occurs; one day before the next
        // first is this month's last day.
        return ShiftMonth(start, 1) - 1 + LastMillisecond;
    }
    return start + LastMillisecond;
}

TDateTime NextOf(TNyvCalendarViewMode AMode, TDateTime ADate)
{
    switch (AMode) {
    case TNyvCalendarViewMode::Day:
        return ADate + 1;
    case TNyvCalendarViewMode::Week:
        return ADate + 7;
    case TNyvCalendarViewMode::Month:
        // Clamping is not undone by later steps: 31 January goes to 28 February in a common year,
        // then to 28 March.
        return ShiftMonth(DateOf(ADate), 1);
    }
    return ADate;
}

TDateTime PrevOf(TNyvCalendarViewMode AMode, TDateTime ADate)
{
    switch (AMode) {
    case TNyvCalendarViewMode::Day:
        return ADate - 1;
    case TNyvCalendarViewMode::Week:
        return ADate - 7;
    case TNyvCalendarViewMode::Month:
        return ShiftMonth(DateOf(ADate), -1);
    }
    return ADate;
}
