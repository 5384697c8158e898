// Sinks of the machine: the debug output (stderr) and a log file.
#pragma once

#include "Zel.Logging.Batch.h"
#include "Zel.Logging.Log.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <memory>

// Writes each line and LF to stderr, in batches (TLogBatch): a warning or a more severe line at
// once with everything before it, other lines within the flush interval, at 64 KB waiting and
// when the sink goes. Output that stderr refuses is dropped.
class TDebugLogger : public TPlainTextLogger
{
public:
    // The longest time a line below warning waits: short, since someone may watch the output.
    static constexpr std::chrono::milliseconds FLUSH_INTERVAL {10};

    // AFlushInterval zero writes every line at once.
    static std::shared_ptr<TDebugLogger> Create(
        std::chrono::milliseconds AFlushInterval = FLUSH_INTERVAL);
    QString ClassName() const override { return QStringLiteral("TDebugLogger"); }

protected:
    explicit TDebugLogger(std::chrono::milliseconds AFlushInterval);
    void WriteLogLine(const QString &S) override;
    void WriteLevelLine(TSeverityLevel ALevel, const QString &S) override;

private:
    TLogBatch FBatch;
};

// Appends each line and CR LF to a file, as UTF-8 without a byte-order mark; the file is
// created when absent. A file that cannot be opened or written raises EInOutError (the log
// reports it).
// Lines are written in batches (TLogBatch), in the order they came: a line of warning or a more
// severe level is written at once together with every line before it; other lines wait in
// memory at most the flush interval (a thread of the sink writes them then) or until 64 KB
// wait; the sink writes what waits when it goes, so the end of the process loses nothing. A
// batch that the thread cannot write is reported once on stderr and dropped.
class TFileLogger : public TPlainTextLogger
{
public:
    // The longest time a line below warning waits.
    static constexpr std::chrono::milliseconds FLUSH_INTERVAL {100};
    static constexpr qsizetype FLUSH_BYTES = TLogBatch::FLUSH_BYTES;

    // Creates the file's folder with all missing parents and keeps the name. AFlushInterval
    // zero writes every line at once.
    static std::shared_ptr<TFileLogger> Create(
        const QString &AFileName, std::chrono::milliseconds AFlushInterval = FLUSH_INTERVAL);
    // The program file's path with its extension replaced by the local time as
    // "yyyy-mm-dd hh-nn-ss" and ".log".
    static std::shared_ptr<TFileLogger> Create();
    QString ClassName() const override { return QStringLiteral("TFileLogger"); }
    QString FileName() const { return FFileName; }

    static QString DefaultFileName(TDateTime ATime);

protected:
    TFileLogger(const QString &AFileName, std::chrono::milliseconds AFlushInterval);
    void WriteLogLine(const QString &S) override;
    void WriteLevelLine(TSeverityLevel ALevel, const QString &S) override;

private:
    // Both while no write is under way (the batch's write lock).
    void OpenFile();
    void WriteBatch(const QByteArray &ABytes);

    const QString FFileName;
    QFile FFile;
    // Set while FFile is open, so that a line need not wait for a write to learn it.
    std::atomic<bool> FOpen {false};
    // Last: it goes first and writes what waits while the file is still there.
    TLogBatch FBatch;
};

class EInOutError : public Exception
{
public:
    using Exception::Exception;
};
