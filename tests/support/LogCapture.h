// Log capture for tests of the foundation and the layers above it (header only: the support
// library itself does not link the foundation). TMemoryLogger keeps every line it is given;
// TLogCapture starts the log, sets a fixed clock, registers a memory sink and frees the log
// again when it goes. The fixed time is 09:05:03.007 unless given.
#pragma once

#include "Zel.Logging.Log.h"

#include <QStringList>

#include <memory>
#include <mutex>

class TMemoryLogger : public TPlainTextLogger
{
public:
    static std::shared_ptr<TMemoryLogger> Create(
        const QString &AName = QStringLiteral("TMemoryLogger"))
    {
        return Wrap(new TMemoryLogger(AName));
    }
    QString ClassName() const override { return FName; }

    QStringList Lines() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FLines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLines.clear();
    }

protected:
    explicit TMemoryLogger(const QString &AName)
        : FName(AName)
    { }
    void WriteLogLine(const QString &S) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLines.append(S);
    }

private:
    QString FName;
    mutable std::mutex FLock;
    QStringList FLines;
};

class TLogCapture
{
public:
    explicit TLogCapture(TSeverityLevel ALevel = TSeverityLevel::debug,
        TDateTime ATime = EncodeDate(2024, 5, 6) + EncodeTime(9, 5, 3, 7))
    {
        SetLogClock([ATime] { return ATime; });
        InitLogging();
        LOG->SetMaxSeverityLevel(ALevel);
        Sink = TMemoryLogger::Create();
        LOG->AddLogger(Sink, TSeverityLevel::debug);
        Sink->Clear(); // drop the started banner
    }
    ~TLogCapture()
    {
        DoneLogging();
        SetLogClock(nullptr);
    }
    TLogCapture(const TLogCapture &) = delete;
    TLogCapture &operator=(const TLogCapture &) = delete;

    QStringList Lines() const { return Sink->Lines(); }

    std::shared_ptr<TMemoryLogger> Sink;
};
