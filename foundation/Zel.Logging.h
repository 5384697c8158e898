// The log calls of the whole system: free functions on LOG. The pattern forms format through
// Format and raise EConvertError on a mismatch; outside text is only ever an argument. With
// LOG empty they write nothing.
#pragma once

#include "Zel.Logging.Log.h"

enum TZelTraceOption : int32_t {
    Trace_MQTT_Packets = 0,
    Trace_MQTT_Log = 1,
    Trace_MQTT_Comm = 2,
    Trace_Client_State = 3,
    Trace_Performance = 4,
};
using TZelTraceOptions = TSet<TZelTraceOption>;

// What the client traces; set once at start, read from any thread.
extern TZelTraceOptions TRACE_OPTIONS;

namespace ZelLogging {
inline void Write(TSeverityLevel ALevel, const QString &AMessage)
{
    if (TLog *log = LOG.get())
        log->log(ALevel, AMessage);
}
template<typename... A>
void WriteFormatted(TSeverityLevel ALevel, const QString &APattern, const A &...AArgs)
{
    if (TLog *log = LOG.get(); log && log->Writes(ALevel))
        log->log(ALevel, APattern, {FormatArg(AArgs)...});
}
// A literal pattern becomes a text only when the line is written.
template<size_t N, typename... A>
void WriteFormatted(TSeverityLevel ALevel, const char (&APattern)[N], const A &...AArgs)
{
    if (TLog *log = LOG.get(); log && log->Writes(ALevel))
        log->log(ALevel, QString::fromUtf8(APattern), {FormatArg(AArgs)...});
}
} // namespace ZelLogging

// Whether a line of ALevel (or a trace line) would be written anywhere: code that builds an
// expensive message asks first.
inline bool __log_writes(TSeverityLevel ALevel)
{
    const TLog *log = LOG.get();
    return log && log->Writes(ALevel);
}
inline bool __trace_writes()
{
    const TLog *log = LOG.get();
    return log && log->WritesTrace();
}

// The largest part of a payload that a log line shows.
inline constexpr qsizetype LOG_PAYLOAD_LIMIT = 2048;

// APayload as a log line shows it: whole up to LOG_PAYLOAD_LIMIT characters; longer, its first
// LOG_PAYLOAD_LIMIT characters (never half a surrogate pair) followed by "... (N bytes)" with
// ATotalBytes, the size of the whole payload (its UTF-8 length when negative). AFilter, when
// given, rewrites the shown part (masks secrets) before the size is appended.
QString LogPayload(const QString &APayload, qsizetype ATotalBytes = -1,
    QString (*AFilter)(const QString &) = nullptr);

// The length of AText in UTF-8 without encoding it.
qsizetype Utf8Length(QStringView AText);

// Each pattern form below also takes a literal pattern, which becomes a text only when the line
// is written (the forms with a literal and no argument are the plain message forms).
inline void __err(const QString &AMessage)
{
    ZelLogging::Write(TSeverityLevel::err, AMessage);
}
template<typename... A>
void __err(const QString &APattern, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::err, APattern, AArgs...);
}
template<size_t N, typename A0, typename... A>
void __err(const char (&APattern)[N], const A0 &AArg0, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::err, APattern, AArg0, AArgs...);
}

inline void __warn(const QString &AMessage)
{
    ZelLogging::Write(TSeverityLevel::warning, AMessage);
}
template<typename... A>
void __warn(const QString &APattern, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::warning, APattern, AArgs...);
}
template<size_t N, typename A0, typename... A>
void __warn(const char (&APattern)[N], const A0 &AArg0, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::warning, APattern, AArg0, AArgs...);
}

template<typename... A>
void __notice(const QString &APattern, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::notice, APattern, AArgs...);
}
template<size_t N, typename A0, typename... A>
void __notice(const char (&APattern)[N], const A0 &AArg0, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::notice, APattern, AArg0, AArgs...);
}

inline void __info(const QString &AMessage)
{
    ZelLogging::Write(TSeverityLevel::info, AMessage);
}
template<typename... A>
void __info(const QString &APattern, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::info, APattern, AArgs...);
}
template<size_t N, typename A0, typename... A>
void __info(const char (&APattern)[N], const A0 &AArg0, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::info, APattern, AArg0, AArgs...);
}

// The same as the pattern form of __info.
template<typename... A>
void __log(const QString &APattern, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::info, APattern, AArgs...);
}
template<size_t N, typename A0, typename... A>
void __log(const char (&APattern)[N], const A0 &AArg0, const A &...AArgs)
{
    ZelLogging::WriteFormatted(TSeverityLevel::info, APattern, AArg0, AArgs...);
}

inline void __debug(const QString &AMessage)
{
    ZelLogging::Write(TSeverityLevel::debug, AMessage);
}

inline void __trace(const QString &AMessage)
{
    if (TLog *log = LOG.get())
        log->trace(AMessage);
}
template<typename... A>
void __trace(const QString &APattern, const A &...AArgs)
{
    if (TLog *log = LOG.get(); log && log->WritesTrace())
        log->trace(APattern, {FormatArg(AArgs)...});
}
template<size_t N, typename A0, typename... A>
void __trace(const char (&APattern)[N], const A0 &AArg0, const A &...AArgs)
{
    if (TLog *log = LOG.get(); log && log->WritesTrace())
        log->trace(QString::fromUtf8(APattern), {FormatArg(AArg0), FormatArg(AArgs)...});
}

// Returns the formatted message (empty unless the log runs at debug) for __trace_exit.
template<typename... A>
QString __trace_enter(const QString &APattern, const A &...AArgs)
{
    TLog *log = LOG.get();
    return log ? log->trace_enter(APattern, {FormatArg(AArgs)...}) : QString();
}
template<size_t N, typename... A>
QString __trace_enter(const char (&APattern)[N], const A &...AArgs)
{
    TLog *log = LOG.get();
    if (!log)
        return QString();
    if (!log->WritesTrace())
        return log->trace_enter(QString(), {}); // the depth still goes up while tracing
    return log->trace_enter(QString::fromUtf8(APattern), {FormatArg(AArgs)...});
}
inline QString __trace_enter(
    const QString &APattern, FormatArgs AArgs, const QString &AExtraPattern, FormatArgs AExtraArgs)
{
    TLog *log = LOG.get();
    return log ? log->trace_enter(APattern, AArgs, AExtraPattern, AExtraArgs) : QString();
}

inline void __trace_exit(const QString &AMessage)
{
    if (TLog *log = LOG.get())
        log->trace_exit(AMessage);
}
template<typename... A>
void __trace_exit(const QString &APattern, const A &...AArgs)
{
    if (TLog *log = LOG.get())
        log->trace_exit(APattern, {FormatArg(AArgs)...});
}
template<size_t N, typename A0, typename... A>
void __trace_exit(const char (&APattern)[N], const A0 &AArg0, const A &...AArgs)
{
    TLog *log = LOG.get();
    if (!log)
        return;
    if (log->WritesTrace())
        log->trace_exit(QString::fromUtf8(APattern), {FormatArg(AArg0), FormatArg(AArgs)...});
    else
        log->trace_exit(QString(), {}); // the depth still goes down
}

// "[PERFMON] " + AMessage at debug while Trace_Performance is in TRACE_OPTIONS.
void __trace_performance(const QString &AMessage);
