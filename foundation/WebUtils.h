// Date texts of the legacy value model and a conditional text choice.
#pragma once

#include "rtl/DateUtils.h"

#include <QString>

namespace WebUtils {

// "yyyy-mm-dd hh:nn:ss" by fixed positions; a field that is no integer takes its default
// (year 2000, month and day 1, time 0); an invalid result gives 2000-01-01 00:00:00.
TDateTime CommonFormatToDateTime(const QString &Str);
// "yyyy-mm-dd" the same way, at midnight; invalid gives 2000-01-01.
TDateTime CommonFormatToDate(const QString &Str);
QString TimeToCommonFormat(TDateTime Dt);
QString DateToCommonFormat(TDateTime Dt);
QString DateTimeToCommonFormat(TDateTime Dt);
QString IfThenStr(bool ACond, const QString &TrueStr, const QString &FalseStr);

} // namespace WebUtils
