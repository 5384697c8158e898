// The widgets' own error base and slash handling for URL paths.
#pragma once

#include "rtl/SysUtils.h"

// Base of the widgets' own errors; the message is a pattern formatted with its arguments.
class ExceptionEx : public Exception
{
public:
    explicit ExceptionEx(const QString &AMessage)
        : Exception(AMessage)
    { }
    ExceptionEx(const QString &AMessage, FormatArgs AParams)
        : Exception(FormatList(AMessage, AParams))
    { }
};

// S with a "/" at its end (or its start) unless it already has one there.
QString IncludeTrailingSlash(const QString &S);
QString IncludeLeadingSlash(const QString &S);
