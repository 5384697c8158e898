// A conditional text choice, the reference date and the number format of the process.
#pragma once

#include "rtl/DateUtils.h"

#include <QString>

// 2000-01-01 00:00:00.
inline constexpr TDateTime EmptyDate = 36526.0;

inline QString IfThenStr(bool ACond, const QString &Str1, const QString &Str2)
{
    return ACond ? Str1 : Str2;
}

// Unit start: numbers are written and read with "." whatever the user's locale. The station's
// own conversions never consult the locale; this also resets the C library's numeric locale,
// which QCoreApplication takes from the environment, for code that formats through it.
void InitCommonUtils();
