// What the calendar widget, its planner and its task editor share: the task record, the view
// modes, orientations and actions, the errors, the formats, and the calendar arithmetic of the
// shown periods (weeks run Monday to Sunday). Date-times are days since 1899-12-30.
#pragma once

#include "Zel.SysUtils.h"
#include "rtl/DateUtils.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>

struct TNyvCalendarItemData
{
    int32_t ID = 0;
    QString Title;
    QString Text;
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    QString Category;
    QString Data;
};

// The ID of a task that "+" creates.
inline constexpr int32_t ID_NEWITEM = -2;

class ECalendarError : public ExceptionEx
{
public:
    using ExceptionEx::ExceptionEx;
};

enum class TNyvCalendarViewMode : int32_t { Day = 0, Week = 1, Month = 2 };
inline constexpr int CALENDAR_VIEW_MODE_COUNT = 3;

enum class TNyvCalendarOrientation : int32_t { Vertical = 0, Horizontal = 1 };

// The orientation by name.
struct TNyvCalendarOrientation_
{
    static constexpr std::array<const char *, 2> NAMES = {"vertical", "horizontal"};
    // The orientation whose name equals AName without regard to case (a-z); otherwise
    // ECalendarError "Invalid oprientation name: %s".
    static TNyvCalendarOrientation Create(const QString &AName);
    static QString ToString(TNyvCalendarOrientation AValue);
};

enum class TNyvCalendarDataAction : int32_t { Add = 0, Edit = 1, Delete = 2 };
enum class TNyvCalendarItemEditAction : int32_t { Cancel = 0, Confirm = 1, Delete = 2 };
using TNyvCalendarItemEditHandler
    = std::function<void(const TNyvCalendarItemData &AData, TNyvCalendarItemEditAction AAction)>;

inline const QString FMT_CALENDAR_TITLE = QStringLiteral("mmmm yyyy");
inline const QString FMT_HEADER_DAY = QStringLiteral("dddd, d mmm yyyy");
inline const QString FMT_HEADER_WEEK = QStringLiteral("ddd\rd");
inline const QString FMT_HEADER_MONTH = QStringLiteral("mmmm, yyyy");

// The first moment of the period of AMode that holds ADate (the day, its Monday, the first of
// its month) and the last (23:59:59.999 of the period's last day).
TDateTime StartOf(TNyvCalendarViewMode AMode, TDateTime ADate);
TDateTime EndOf(TNyvCalendarViewMode AMode, TDateTime ADate);
// The next and previous period: a day or a week keeping the time of day; a month with the day
// clamped to the target month's length and the time of day dropped.
TDateTime NextOf(TNyvCalendarViewMode AMode, TDateTime ADate);
TDateTime PrevOf(TNyvCalendarViewMode AMode, TDateTime ADate);
