// Sinks of the machine: the debug output (stderr) and a log file.
#pragma once

#include "Zel.Logging.Log.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Writes each line to stderr.
class TDebugLogger : public TPlainTextLogger
{
public:
    static std::shared_ptr<TDebugLogger> Create();
    QString ClassName() const override { return QStringLiteral("TDebugLogger"); }

protected:
    TDebugLogger() = default;
    void WriteLogLine(const QString &S) override;
};

// Appends each line and CR LF to a file, as UTF-8 without a byte-order mark; the file is
// created when absent. A file that cannot be opened or written raises EInOutError (the log
// reports it).
// Lines are written in batches, in the order they came: a line of warning or a more severe
// level is written at once together with every line before it; other lines wait in memory at
// most the flush interval (a thread of the sink writes them then) or until 64 KB wait; the
// sink writes what waits when it goes, so the end of the process loses nothing. A batch that
// the thread cannot write is reported once on stderr and dropped.
class TFileLogger : public TPlainTextLogger
{
public:
    // The longest time a line below warning waits.
    static constexpr std::chrono::milliseconds FLUSH_INTERVAL {100};
    static constexpr qsizetype FLUSH_BYTES = 64 * 1024;

    // Creates the file's folder with all missing parents and keeps the name. AFlushInterval
    // zero writes every line at once.
    static std::shared_ptr<TFileLogger> Create(
        const QString &AFileName, std::chrono::milliseconds AFlushInterval = FLUSH_INTERVAL);
    // The program file's path with its extension replaced by the local time as
    // "yyyy-mm-dd hh-nn-ss" and ".log".
    static std::shared_ptr<TFileLogger> Create();
    ~TFileLogger() override;
    QString ClassName() const override { return QStringLiteral("TFileLogger"); }
    QString FileName() const { return FFileName; }

    static QString DefaultFileName(TDateTime ATime);

protected:
    TFileLogger(const QString &AFileName, std::chrono::milliseconds AFlushInterval);
    void WriteLogLine(const QString &S) override;
    void WriteLevelLine(TSeverityLevel ALevel, const QString &S) override;

private:
    using TClockPoint = std::chrono::steady_clock::time_point;

    // Both under FLock.
    void OpenFile();
    void WritePending();
    void FlushLoop();

    QString FFileName;
    std::mutex FLock;
    QFile FFile;
    QByteArray FPending;
    TClockPoint FDue;
    const std::chrono::milliseconds FInterval;
    std::condition_variable FWake;
    bool FStopping = false;
    bool FFlushFailureReported = false;
    std::thread FFlusher;
};

class EInOutError : public Exception
{
public:
    using Exception::Exception;
};
