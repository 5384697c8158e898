/*
 * Turns log lines into server events, with a per-thread guard count that stops a line written
 * during the post from being posted again.
 */
#include "Zel.Logging.Net.h"

#include "Ostrel.h"

namespace {
// A count, not a flag: when an inner guard ends, the outer one still holds.
thread_local int ForwardGuardDepth = 0;
} // namespace

TLogForwardGuard::TLogForwardGuard()
{
    ++ForwardGuardDepth;
}

TLogForwardGuard::~TLogForwardGuard()
{
    --ForwardGuardDepth;
}

bool TLogForwardGuard::Active()
{
    return ForwardGuardDepth > 0;
}

std::shared_ptr<TQorLogger> TQorLogger::Create()
{
    return Wrap(new TQorLogger());
}

QString TQorLogger::Filter() const
{
    std::lock_guard<std::mutex> lock(FFilterLock);
    return FFilter;
}

void TQorLogger::SetFilter(const QString &AValue)
{
    std::lock_guard<std::mutex> lock(FFilterLock);
    FFilter = AValue;
}

void TQorLogger::WriteLogLine(const QString &S)
{
    if (TLogForwardGuard::Active())
        return;
    IQorIO *io = QOR_IO.load();
    if (!io)
        return;
    // Works on a copy, so the filter lock is free again before the post.
    const QString filter = Filter();
    if (!filter.isEmpty() && !ContainsText(S, filter))
        return;
    TLogForwardGuard guard;
    io->PostEvent(QStringLiteral("debug"), QString(), {}, {},
        {{QStringLiteral("message"), S}, {QStringLiteral("severity"), qint64(-1)}}, {});
}
