// The system's shared vocabulary: the error family's base and its assertion.
#pragma once

#include "rtl/SysUtils.h"

// Base of the system's own errors; the message is a pattern formatted with its arguments.
class EQorError : public Exception
{
public:
    explicit EQorError(const QString &AMessage)
        : Exception(AMessage)
    { }
    EQorError(const QString &AMessage, FormatArgs AParams)
        : Exception(FormatList(AMessage, AParams))
    { }
};

// The client's protocol guard ("Invalid message version").
class EQorAbort : public EQorError
{
public:
    using EQorError::EQorError;
};

// A broken internal invariant: names the source unit and line. Catchable, never abort().
class EQorAssertion : public EQorError
{
public:
    EQorAssertion(const char *AExpression, const char *AFile, int ALine);
};

#define QOR_ASSERT(condition)                                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            throw EQorAssertion(#condition, __FILE__, __LINE__);                                   \
    } while (false)

// Raises EQorError with AMessage as it stands (no formatting).
[[noreturn]] void RaiseQorError(const QString &AMessage);
// Raises EQorError with AMessage formatted with AParams.
[[noreturn]] void RaiseQorError(const QString &AMessage, FormatArgs AParams);
