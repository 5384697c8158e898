// The process-wide log: severities filtered by a maximum level, sinks written in the order in
// which they were added under one lock, and nested trace lines.
#pragma once

#include "Zel.Logging.Intf.h"
#include "rtl/Sets.h"
#include "rtl/SysUtils.h"

#include <QList>

#include <memory>
#include <mutex>

enum TZelLogOption : int32_t { Log_ThreadID = 0, Log_Timestamp = 1, Log_Severity = 2 };
using TZelLogOptions = TSet<TZelLogOption>;

// The prefix options of every text line.
inline constexpr TZelLogOptions LOG_OPTIONS {Log_Timestamp};

// Added to the trace prefix per nesting level.
inline constexpr QLatin1String TRACE_INDENT("   ");

// The text line of a sink: "[thread id]" and "[hh:nn:ss.zzz]" as AOptions ask, a blank when
// there is a prefix, the level's tag and a blank (debug lines only with Log_Severity), then S.
QString FormatLogLine(TZelLogOptions AOptions, TSeverityLevel ALevel, const QString &S,
    TDateTime ATime, uint32_t AThreadID);

// ALine (a line a text sink was given) as UTF-8; the sinks given the same line share one
// encoding of it.
QByteArray LogLineUtf8(const QString &ALine);

// A sink that writes text lines.
class TPlainTextLogger : public TLogger
{
protected:
    // Builds the line with LOG_OPTIONS and the log's clock and hands it to WriteLogLine.
    void WriteLogEntry(TSeverityLevel ALevel, const QString &S) override;
    virtual void WriteLogLine(const QString &S) = 0;
    // The line with the level it was logged at; WriteLogLine unless a sink cares for the level.
    virtual void WriteLevelLine(TSeverityLevel ALevel, const QString &S);
};

class TLog
{
public:
    explicit TLog(TSeverityLevel AMaxSeverityLevel);
    ~TLog();
    TLog(const TLog &) = delete;
    TLog &operator=(const TLog &) = delete;

    // Appends ALogger with its own level ASeverityLevel; a sink already registered is left as
    // it is.
    void AddLogger(const ILoggerRef &ALogger, TSeverityLevel ASeverityLevel);
    void RemoveLogger(const ILoggerRef &ALogger);
    // Drops every sink, the last added first.
    void ClearLoggers();

    void SetMaxSeverityLevel(TSeverityLevel AValue);
    TSeverityLevel MaxSeverityLevel() const;
    // The time source of the lines (shared by every sink); an empty clock is the system clock.
    void SetClock(TClock AClock);

    // True when a line of ALevel reaches at least one sink: it passes the maximum level and the
    // level some sink was added with. Callers check it before they build a line. Sinks' levels
    // are taken when they are added.
    bool Writes(TSeverityLevel ALevel) const;
    // True when trace lines reach at least one sink.
    bool WritesTrace() const { return IsTracing() && Writes(TSeverityLevel::debug); }

    // Hands AMessage to every sink when ALevel passes the maximum level. Never throws: a failing
    // sink is reported once on stderr. The formatting forms raise EConvertError when the
    // pattern does not match the arguments.
    void log(TSeverityLevel ALevel, const QString &AMessage);
    void log(TSeverityLevel ALevel, const QString &AMessage, FormatArgs AParams);

    void emerg(const QString &AMessage) { log(TSeverityLevel::emerg, AMessage); }
    void emerg(const QString &AMessage, FormatArgs AParams)
    {
        log(TSeverityLevel::emerg, AMessage, AParams);
    }
    void alert(const QString &AMessage) { log(TSeverityLevel::alert, AMessage); }
    void alert(const QString &AMessage, FormatArgs AParams)
    {
        log(TSeverityLevel::alert, AMessage, AParams);
    }
    void crit(const QString &AMessage) { log(TSeverityLevel::crit, AMessage); }
    void crit(const QString &AMessage, FormatArgs AParams)
    {
        log(TSeverityLevel::crit, AMessage, AParams);
    }
    void err(const QString &AMessage) { log(TSeverityLevel::err, AMessage); }
    void err(const QString &AMessage, FormatArgs AParams)
    {
        log(TSeverityLevel::err, AMessage, AParams);
    }
    void warning(const QString &AMessage) { log(TSeverityLevel::warning, AMessage); }
    void warning(const QString &AMessage, FormatArgs AParams)
    {
        log(TSeverityLevel::warning, AMessage, AParams);
    }
    void notice(const QString &AMessage) { log(TSeverityLevel::notice, AMessage); }
    void notice(const QString &AMessage, FormatArgs AParams)
    {
        log(TSeverityLevel::notice, AMessage, AParams);
    }
    void info(const QString &AMessage) { log(TSeverityLevel::info, AMessage); }
    void info(const QString &AMessage, FormatArgs AParams)
    {
        log(TSeverityLevel::info, AMessage, AParams);
    }
    void debug(const QString &AMessage) { log(TSeverityLevel::debug, AMessage); }
    void debug(const QString &AMessage, FormatArgs AParams)
    {
        log(TSeverityLevel::debug, AMessage, AParams);
    }

    // Trace lines are written only while the maximum level is debug; otherwise the trace
    // functions do nothing and trace_enter returns an empty text.
    void trace(const QString &AMessage);
    void trace(const QString &AMessage, FormatArgs AParams);
    // Writes ">> " + the formatted message (and " // " + the formatted extra pattern when
    // given), indents what follows and returns the formatted message for trace_exit.
    QString trace_enter(const QString &AMessage, FormatArgs AParams);
    QString trace_enter(const QString &AMessage, FormatArgs AParams, const QString &AExtraMessage,
        FormatArgs AExtraParams);
    // Outdents and writes "<< " + the message.
    void trace_exit(const QString &AMessage);
    void trace_exit(const QString &AMessage, FormatArgs AParams);

    int TraceLevel() const;

private:
    struct TEntry
    {
        ILoggerRef Logger;
        bool FailureReported = false;
    };

    bool IsTracing() const;
    void UpdateSinkLevel();
    void WriteToSinks(TSeverityLevel ALevel, const QString &AMessage);
    void ReportFailure(const ILoggerRef &ALogger, const QString &AReason);
    QString TraceEnter(const QString &AText, const QString &AMessage);

    mutable std::recursive_mutex FSync;
    QList<TEntry> FLoggers;
    std::atomic<TSeverityLevel> FMaxSeverityLevel;
    // The least severe level any sink takes; -1 without sinks.
    std::atomic<int32_t> FSinkLevel {-1};
    int FTraceLevel = 0;
    QString FTracePrefix;
};

// The process-wide log: made by InitLogging (level info, no sinks), freed by DoneLogging, which
// drops every sink newest first. Empty before and after: the free functions of Zel.Logging then
// write nothing.
extern std::unique_ptr<TLog> LOG;

void InitLogging();
void DoneLogging();
