#include "Zel.Logging.Log.h"

#include "files/AtomicFile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

std::unique_ptr<TLog> LOG;

namespace {

// Two decimal digits of AValue (0 to 99) at AOut.
char16_t *PutDigits2(char16_t *AOut, int AValue)
{
    *AOut++ = char16_t(u'0' + AValue / 10);
    *AOut++ = char16_t(u'0' + AValue % 10);
    return AOut;
}

// "[hh:nn:ss.zzz]" exactly as FormatDateTime writes the time, without reading a pattern for
// every line; a time outside the calendar goes to FormatDateTime, which refuses it.
void AppendTime(QString &AText, TDateTime ATime)
{
    if (!(ATime > -693594.0 && ATime < 2958466.0)) {
        AText += Format("[%s]", FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), ATime));
        return;
    }
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(ATime, hour, minute, second, msec);
    char16_t text[14];
    char16_t *out = text;
    *out++ = u'[';
    out = PutDigits2(out, hour);
    *out++ = u':';
    out = PutDigits2(out, minute);
    *out++ = u':';
    out = PutDigits2(out, second);
    *out++ = u'.';
    *out++ = char16_t(u'0' + msec / 100);
    out = PutDigits2(out, msec % 100);
    *out++ = u']';
    AText += QStringView(text, out - text);
}

// A trace line's start: the prefix and AMark, with room for AMore characters after them, so
// that the line is allocated once.
QString TraceLine(const QString &APrefix, QLatin1String AMark, qsizetype AMore)
{
    QString line;
    line.reserve(APrefix.size() + AMark.size() + AMore);
    line += APrefix;
    line += AMark;
    return line;
}

} // namespace

QString FormatLogLine(TZelLogOptions AOptions, TSeverityLevel ALevel, const QString &S,
    TDateTime ATime, uint32_t AThreadID)
{
    // "[thread]" 10, "[time]" 14, a blank and the longest tag with its blank.
    QString line;
    line.reserve(S.size() + 36);
    if (AOptions.Contains(Log_ThreadID))
        line += Format("[%.8x]", AThreadID).toLower();
    if (AOptions.Contains(Log_Timestamp))
        AppendTime(line, ATime);
    if (!line.isEmpty())
        line += QLatin1Char(' ');
    if (AOptions.Contains(Log_Severity) || ALevel != TSeverityLevel::debug) {
        line += QLatin1String(SEVERITY.at(static_cast<size_t>(ALevel)));
        line += QLatin1Char(' ');
    }
    line += S;
    return line;
}

namespace {

// The line built last and its UTF-8: every text sink builds the same line from the same message
// at the same time, so the sinks after the first take it from here. Never freed, since sinks
// write up to the end of the process.
struct TLastLine
{
    std::mutex Lock;
    bool Valid = false;
    QString Message;
    TSeverityLevel Level = TSeverityLevel::debug;
    TDateTime Time = 0;
    uint32_t Thread = 0;
    QString Line;
    QByteArray Utf8;
};

TLastLine &LastLine()
{
    static TLastLine *last = new TLastLine;
    return *last;
}

QString SharedLogLine(TSeverityLevel ALevel, const QString &S, TDateTime ATime, uint32_t AThread)
{
    TLastLine &last = LastLine();
    std::lock_guard<std::mutex> lock(last.Lock);
    if (last.Valid && last.Level == ALevel && last.Time == ATime && last.Thread == AThread
        && last.Message == S)
        return last.Line;
    last.Valid = false;
    last.Line = FormatLogLine(LOG_OPTIONS, ALevel, S, ATime, AThread);
    last.Message = S;
    last.Level = ALevel;
    last.Time = ATime;
    last.Thread = AThread;
    last.Utf8.clear();
    last.Valid = true;
    return last.Line;
}

} // namespace

QByteArray LogLineUtf8(const QString &ALine)
{
    TLastLine &last = LastLine();
    std::lock_guard<std::mutex> lock(last.Lock);
    // The same data as the line kept here (which holds a reference to it, so it cannot have
    // changed): the same text.
    if (!last.Valid || ALine.constData() != last.Line.constData()
        || ALine.size() != last.Line.size())
        return ALine.toUtf8();
    if (last.Utf8.isEmpty())
        last.Utf8 = ALine.toUtf8();
    return last.Utf8;
}

void TPlainTextLogger::WriteLogEntry(TSeverityLevel ALevel, const QString &S)
{
    // The thread id costs a system call: taken only when the line shows it.
    const uint32_t thread
        = LOG_OPTIONS.Contains(Log_ThreadID) ? static_cast<uint32_t>(::gettid()) : 0;
    WriteLevelLine(ALevel, SharedLogLine(ALevel, S, LogTime(), thread));
}

void TPlainTextLogger::WriteLevelLine(TSeverityLevel, const QString &S)
{
    WriteLogLine(S);
}

TLog::TLog(TSeverityLevel AMaxSeverityLevel)
    : FMaxSeverityLevel(AMaxSeverityLevel)
{ }

TLog::~TLog()
{
    ClearLoggers();
}

void TLog::AddLogger(const ILoggerRef &ALogger, TSeverityLevel ASeverityLevel)
{
    if (!ALogger)
        return;
    std::lock_guard<std::recursive_mutex> lock(FSync);
    for (const TEntry &entry : FLoggers)
        if (entry.Logger == ALogger)
            return;
    ALogger->SetSeverityLevel(ASeverityLevel);
    FLoggers.append(TEntry {ALogger});
    UpdateSinkLevel();
}

void TLog::RemoveLogger(const ILoggerRef &ALogger)
{
    ILoggerRef dropped; // released after the lock, so its stopped banner runs unlocked
    std::lock_guard<std::recursive_mutex> lock(FSync);
    for (qsizetype i = 0; i < FLoggers.size(); ++i) {
        if (FLoggers[i].Logger == ALogger) {
            dropped = FLoggers.takeAt(i).Logger;
            break;
        }
    }
    UpdateSinkLevel();
}

void TLog::ClearLoggers()
{
    QList<TEntry> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(FSync);
        dropped.swap(FLoggers);
        UpdateSinkLevel();
    }
    while (!dropped.isEmpty())
        dropped.removeLast();
}

void TLog::UpdateSinkLevel()
{
    int32_t level = -1;
    for (const TEntry &entry : FLoggers)
        level = std::max(level, static_cast<int32_t>(entry.Logger->SeverityLevel()));
    FSinkLevel.store(level);
}

bool TLog::Writes(TSeverityLevel ALevel) const
{
    return ALevel <= FMaxSeverityLevel.load() && static_cast<int32_t>(ALevel) <= FSinkLevel.load();
}

void TLog::SetMaxSeverityLevel(TSeverityLevel AValue)
{
    FMaxSeverityLevel.store(AValue);
}

TSeverityLevel TLog::MaxSeverityLevel() const
{
    return FMaxSeverityLevel.load();
}

void TLog::SetClock(TClock AClock)
{
    SetLogClock(std::move(AClock));
}

void TLog::log(TSeverityLevel ALevel, const QString &AMessage)
{
    if (!Writes(ALevel))
        return;
    std::lock_guard<std::recursive_mutex> lock(FSync);
    WriteToSinks(ALevel, AMessage);
}

void TLog::log(TSeverityLevel ALevel, const QString &AMessage, FormatArgs AParams)
{
    if (Writes(ALevel))
        log(ALevel, FormatList(AMessage, AParams));
}

void TLog::WriteToSinks(TSeverityLevel ALevel, const QString &AMessage)
{
    // A sink may write to the log itself (the lock is recursive); iterate over a copy so that
    // such a line cannot invalidate the loop.
    const QList<TEntry> sinks = FLoggers;
    for (qsizetype i = 0; i < sinks.size(); ++i) {
        try {
            sinks[i].Logger->log(ALevel, AMessage);
        } catch (const std::exception &e) {
            ReportFailure(sinks[i].Logger, QString::fromUtf8(e.what()));
        } catch (...) {
            ReportFailure(sinks[i].Logger, QStringLiteral("unknown error"));
        }
    }
}

void TLog::ReportFailure(const ILoggerRef &ALogger, const QString &AReason)
{
    for (TEntry &entry : FLoggers) {
        if (entry.Logger == ALogger && !entry.FailureReported) {
            entry.FailureReported = true;
            ReportLoggerFailure(QStringLiteral("A log sink"), AReason);
        }
    }
}

bool TLog::IsTracing() const
{
    return FMaxSeverityLevel.load() == TSeverityLevel::debug;
}

void TLog::trace(const QString &AMessage)
{
    if (!WritesTrace())
        return;
    std::lock_guard<std::recursive_mutex> lock(FSync);
    if (FTracePrefix.isEmpty()) {
        WriteToSinks(TSeverityLevel::debug, AMessage);
        return;
    }
    QString line = TraceLine(FTracePrefix, QLatin1String(), AMessage.size());
    line += AMessage;
    WriteToSinks(TSeverityLevel::debug, line);
}

void TLog::trace(const QString &AMessage, FormatArgs AParams)
{
    if (!WritesTrace())
        return;
    // Formatted straight behind the prefix: the message is never a text of its own.
    std::lock_guard<std::recursive_mutex> lock(FSync);
    QString line = TraceLine(FTracePrefix, QLatin1String(), AMessage.size() + 32);
    FormatListTo(line, AMessage, AParams);
    WriteToSinks(TSeverityLevel::debug, line);
}

QString TLog::TraceEnter(const QString &AText, const QString &AMessage)
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    if (Writes(TSeverityLevel::debug)) {
        QString line = TraceLine(FTracePrefix, QLatin1String(">> "), AText.size());
        line += AText;
        WriteToSinks(TSeverityLevel::debug, line);
    }
    ++FTraceLevel;
    FTracePrefix += TRACE_INDENT;
    return AMessage;
}

QString TLog::trace_enter(const QString &AMessage, FormatArgs AParams)
{
    if (!IsTracing())
        return QString();
    if (!Writes(TSeverityLevel::debug))
        return TraceEnter(QString(), QString());
    const QString message = FormatList(AMessage, AParams);
    return TraceEnter(message, message);
}

QString TLog::trace_enter(const QString &AMessage, FormatArgs AParams, const QString &AExtraMessage,
    FormatArgs AExtraParams)
{
    if (!IsTracing())
        return QString();
    if (!Writes(TSeverityLevel::debug))
        return TraceEnter(QString(), QString());
    const QString message = FormatList(AMessage, AParams);
    // The line is built behind the prefix in one text; the extra part is formatted before the
    // line is written or the depth goes up, so a refused pattern changes neither.
    std::lock_guard<std::recursive_mutex> lock(FSync);
    QString line
        = TraceLine(FTracePrefix, QLatin1String(">> "), message.size() + AExtraMessage.size() + 36);
    line += message;
    if (!AExtraMessage.isEmpty()) {
        line += QLatin1String(" // ");
        FormatListTo(line, AExtraMessage, AExtraParams);
    }
    if (Writes(TSeverityLevel::debug))
        WriteToSinks(TSeverityLevel::debug, line);
    ++FTraceLevel;
    FTracePrefix += TRACE_INDENT;
    return message;
}

void TLog::trace_exit(const QString &AMessage)
{
    if (!IsTracing())
        return;
    std::lock_guard<std::recursive_mutex> lock(FSync);
    --FTraceLevel;
    FTracePrefix.chop(std::min<qsizetype>(TRACE_INDENT.size(), FTracePrefix.size()));
    if (Writes(TSeverityLevel::debug)) {
        QString line = TraceLine(FTracePrefix, QLatin1String("<< "), AMessage.size());
        line += AMessage;
        WriteToSinks(TSeverityLevel::debug, line);
    }
}

void TLog::trace_exit(const QString &AMessage, FormatArgs AParams)
{
    if (WritesTrace())
        trace_exit(FormatList(AMessage, AParams));
    else if (IsTracing())
        trace_exit(QString());
}

int TLog::TraceLevel() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    return FTraceLevel;
}

void InitLogging()
{
    if (!LOG)
        LOG = std::make_unique<TLog>(TSeverityLevel::info);
    // Failed file writes below this layer are error lines of the log.
    SetFileErrorReporter([](const QString &ALine) {
        if (TLog *log = LOG.get())
            log->log(TSeverityLevel::err, ALine);
    });
}

void DoneLogging()
{
    SetFileErrorReporter(nullptr);
    std::unique_ptr<TLog> log = std::move(LOG);
    log.reset();
}
