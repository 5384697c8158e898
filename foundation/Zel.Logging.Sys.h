// Sinks of the machine: the debug output (stderr) and a log file.
#pragma once

#include "Zel.Logging.Log.h"

#include <QFile>

#include <mutex>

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
// created when absent. A line that cannot be written raises EInOutError (the log reports it).
class TFileLogger : public TPlainTextLogger
{
public:
    // Creates the file's folder with all missing parents and keeps the name.
    static std::shared_ptr<TFileLogger> Create(const QString &AFileName);
    // The program file's path with its extension replaced by the local time as
    // "yyyy-mm-dd hh-nn-ss" and ".log".
    static std::shared_ptr<TFileLogger> Create();
    QString ClassName() const override { return QStringLiteral("TFileLogger"); }
    QString FileName() const { return FFileName; }

    static QString DefaultFileName(TDateTime ATime);

protected:
    explicit TFileLogger(const QString &AFileName);
    void WriteLogLine(const QString &S) override;

private:
    QString FFileName;
    std::mutex FLock;
    QFile FFile;
};

class EInOutError : public Exception
{
public:
    using Exception::Exception;
};
