/*
 * Reads dates by cutting fields at fixed positions and writes them through the run-time library.
 * Both readers share the date part, and neither reports failure: a caller cannot tell a bad text
 * from a real 2000-01-01.
 */
#include "WebUtils.h"

#include "Zel.Types.h"
#include "rtl/SysUtils.h"

namespace WebUtils {

namespace {

// The field at 1-based positions AFirst..ALast as an integer, or ADefault.
int Field(const QString &S, int AFirst, int ALast, int ADefault)
{
    int64_t value = 0;
    const QString part = S.mid(AFirst - 1, ALast - AFirst + 1);
    // The range is tested before the cast, so an oversized number takes the default instead of
    // wrapping.
    if (!TryStrToInt64(part, value) || value < INT32_MIN || value > INT32_MAX)
        return ADefault;
    return static_cast<int>(value);
}

TDateTime CommonEmptyDate()
{
    return EncodeDate(2000, 1, 1);
}

bool TryReadDate(const QString &S, TDateTime &ADate)
{
    // Separators are not looked at, and missing fields take defaults: "2024-03" gives 2024-03-01.
    return TryEncodeDate(Field(S, 1, 4, 2000), Field(S, 6, 7, 1), Field(S, 9, 10, 1), ADate);
}

} // namespace

TDateTime CommonFormatToDateTime(const QString &Str)
{
    TDateTime date = 0;
    TDateTime time = 0;
    // A bad time discards a good date too: "2024-03-05 25:00:00" gives 2000-01-01.
    if (!TryReadDate(Str, date)
        || !TryEncodeTime(
            Field(Str, 12, 13, 0), Field(Str, 15, 16, 0), Field(Str, 18, 19, 0), 0, time))
        return CommonEmptyDate();
    return ComposeDateTime(date, time);
}

TDateTime CommonFormatToDate(const QString &Str)
{
    TDateTime date = 0;
    return TryReadDate(Str, date) ? date : CommonEmptyDate();
}

QString TimeToCommonFormat(TDateTime Dt)
{
    return ::TimeToStr(Dt);
}

QString DateToCommonFormat(TDateTime Dt)
{
    return ::DateToStr(Dt);
}

QString DateTimeToCommonFormat(TDateTime Dt)
{
    return ::DateTimeToStr(Dt);
}

QString IfThenStr(bool ACond, const QString &TrueStr, const QString &FalseStr)
{
    return ACond ? TrueStr : FalseStr;
}

} // namespace WebUtils
