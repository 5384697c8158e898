// The server sink: forwards log lines as "debug" events through QOR_IO.
#pragma once

#include "Zel.Logging.Log.h"

#include <mutex>

// While a guard lives on a thread, the server sink forwards no line written on that thread.
// The sink holds one while it posts; the message client holds one while it publishes and
// writes its publication lines, so that forwarding cannot feed itself.
class TLogForwardGuard
{
public:
    TLogForwardGuard();
    ~TLogForwardGuard();
    TLogForwardGuard(const TLogForwardGuard &) = delete;
    TLogForwardGuard &operator=(const TLogForwardGuard &) = delete;

    // True while a guard lives on the calling thread.
    static bool Active();
};

// Posts each line to the server as event "debug" with the parameters "message" (the line)
// and "severity" (-1). Drops lines while QOR_IO is empty, lines that do not contain the
// filter (without regard to case; an empty filter passes all) and lines written under a
// TLogForwardGuard.
class TQorLogger : public TPlainTextLogger
{
public:
    static std::shared_ptr<TQorLogger> Create();
    QString ClassName() const override { return QStringLiteral("TQorLogger"); }

    QString Filter() const;
    void SetFilter(const QString &AValue);

protected:
    TQorLogger() = default;
    void WriteLogLine(const QString &S) override;

private:
    mutable std::mutex FFilterLock;
    QString FFilter;
};
