/*
 * Turns numbers, dates and texts into the plain numbers that the cell getters return. No
 * conversion fails outwardly: a double out of range saturates, while unreadable text gives 0. The
 * 32-bit forms go through the 64-bit ones and then check the range.
 */
#include "_QOR.JSON.Cells.h"

#include "rtl/SysUtils.h"

#include <cmath>

namespace QorJsonCells {

namespace {

constexpr TDateTime UnixDateDelta = 25569.0; // 1970-01-01 as a date-time number
constexpr double SecsPerDay = 86400.0;

} // namespace

int64_t TruncToInt64(double AValue)
{
    if (std::isnan(AValue))
        return 0;
    // The literal rounds to 2^63 as a double, so ">=" also catches that value, whose cast would be
    // undefined.
    if (AValue >= 9223372036854775807.0)
        return INT64_MAX;
    if (AValue <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(AValue);
}

int32_t LowBits(int64_t AValue)
{
    // Wraps instead of saturating: 4294967297 gives 1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AValue)));
}

int32_t TruncToInt32(double AValue)
{
    const int64_t value = TruncToInt64(AValue);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int64_t DateTimeToUnix(TDateTime AValue)
{
    // Rounds because most seconds are inexact as day fractions; 25569.5 gives 43200.
    return TruncToInt64(std::round((AValue - UnixDateDelta) * SecsPerDay));
}

TDateTime UnixToDateTime(int64_t AValue)
{
    return UnixDateDelta + static_cast<double>(AValue) / SecsPerDay;
}

int64_t TextToInt64(const QString &AText)
{
    int64_t value = 0;
    return TryStrToInt64(AText, value) ? value : 0;
}

int32_t TextToInt32(const QString &AText)
{
    const int64_t value = TextToInt64(AText);
    // 3000000000 as text gives 0, whereas TruncToInt32 would saturate.
    return (value < INT32_MIN || value > INT32_MAX) ? 0 : static_cast<int32_t>(value);
}

double TextToFloat(const QString &AText)
{
    double value = 0;
    return TryStrToFloat(AText, value) ? value : 0.0;
}

} // namespace QorJsonCells
