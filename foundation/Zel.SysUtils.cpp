/*
 * Adds a slash only where one is missing; an empty text becomes "/".
 */
#include "Zel.SysUtils.h"

QString IncludeTrailingSlash(const QString &S)
{
    return S.endsWith(QLatin1Char('/')) ? S : S + QLatin1Char('/');
}

QString IncludeLeadingSlash(const QString &S)
{
    return S.startsWith(QLatin1Char('/')) ? S : QLatin1Char('/') + S;
}
