// The text forms of colours, dates and times that travel in messages.
#pragma once

#include "rtl/DateUtils.h"

#include <QString>

#include <array>
#include <cstdint>

// A colour as 32-bit ARGB, alpha in the top byte.
using TAlphaColor = uint32_t;

struct TCssColorName
{
    const char *Name;
    uint32_t RGB;
};

// The 148 named colours of CSS Color Module Level 4, in alphabetical order.
extern const std::array<TCssColorName, 148> CSS_COLOR_NAMES;

// Reads a colour text: "#" or "x" followed by 3 (RGB), 4 (RGBA), 6 (RRGGBB) or 8 (RRGGBBAA)
// hexadecimal digits, "transparent" or a CSS colour name (names without regard to case).
// AColor changes only when the result is true.
bool StrToAlphaColor(const QString &S, TAlphaColor &AColor);
// The same, with "default" for opaque black; any other unreadable text raises EConvertError
// "Invalid color value: <S>".
TAlphaColor StrToAlphaColor(const QString &S);
// The text a control reports for a colour: the name of an opaque named colour with a capital
// first letter ("Red"; the first name in alphabetical order where two share a colour), else
// "#" and eight upper-case hexadecimal digits alpha first ("#FF123456"). Note that the
// reading above takes eight digits alpha last: peers rely on both forms as they are.
QString AlphaColorToString(TAlphaColor AColor);

// Lets StrToTime read the time part of a date-time text.
inline constexpr bool AllowExtendedDateTimeStrings = true;

// "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" and "hh:nn:ss".
QString DateToStr(TDateTime ADate);
QString DateTimeToStr(TDateTime ADateTime);
QString TimeToStr(TDateTime ATime);

// Fixed-position readers that never raise: "yyyy-mm-dd hh:nn:ss.zzz" (StrToTime also
// "hh:nn:ss.zzz"); an empty field or one that is not a number takes its default (year 2000,
// month and day 1, time fields 0). An empty text or an invalid date or time gives 0.
TDateTime StrToDate(const QString &S);
TDateTime StrToDateTime(const QString &S);
TDateTime StrToTime(const QString &S);
