// The regrouping of the machine id and the random session id.
#pragma once

#include <QString>

#include <cstdint>

inline constexpr QLatin1String SID_CHARS("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");

// From an identifier in the groups 8-4-4-4-12, the same digits in four groups of eight
// (8-8-8-8): the hyphens at positions 14 and then 23 are removed and one is put before the 27th
// character. Other lengths go through the same positions.
QString RecodeUUID(const QString &S);

// A random identifier below ALimit in base 36 (SID_CHARS), padded with "0" to the smallest
// number of digits whose range covers ALimit: GenerateSID(8000000000) has seven characters.
// Raises EConvertError for a limit below 1.
QString GenerateSID(int64_t ALimit);
