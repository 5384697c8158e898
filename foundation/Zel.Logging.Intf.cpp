#include "Zel.Logging.Intf.h"

#include "rtl/SysUtils.h"

#include <QDateTime>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::mutex ClockLock;
TClock &LogClock()
{
    static TClock clock;
    return clock;
}
// Set while a clock is given, so that lines on the system clock take no lock.
std::atomic<bool> ClockGiven {false};

constexpr qint64 MSecsADay = 86400000;
constexpr qint64 UnixEpochDays = 25569; // 1970-01-01 as a TDateTime

// The local time of a line. Looking the zone up reads the zone file each time, which would cost
// every line a file system call; its offset is looked up again only when the second changes.
// The second of the last look-up and its offset share one word (the second above, the offset
// plus ZoneBias in the low ZoneBits bits), so that lines on any thread read them without a lock.
constexpr int ZoneBits = 20;
constexpr qint64 ZoneBias = qint64(1) << (ZoneBits - 1); // offsets stay within +-14 hours
std::atomic<qint64> ZoneCache {-1};

TDateTime LocalNow()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms / 1000;
    const qint64 cached = ZoneCache.load(std::memory_order_relaxed);
    int offset;
    if (cached >= 0 && second >= 0 && (cached >> ZoneBits) == second) {
        offset = int((cached & ((qint64(1) << ZoneBits) - 1)) - ZoneBias);
    } else {
        offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
        if (second >= 0 && offset > -ZoneBias && offset < ZoneBias)
            ZoneCache.store((second << ZoneBits) | (offset + ZoneBias), std::memory_order_relaxed);
    }
    // The day and the time of day composed as FromQDateTime composes them.
    const qint64 local = ms + qint64(offset) * 1000;
    const qint64 day = local >= 0 ? local / MSecsADay : -((-local - 1) / MSecsADay) - 1;
    const qint64 time = local - day * MSecsADay;
    return ComposeDateTime(double(day + UnixEpochDays), double(time) / double(MSecsADay));
}

} // namespace

QString SeverityTag(TSeverityLevel ALevel)
{
    return QLatin1String(SEVERITY.at(static_cast<size_t>(ALevel)));
}

void SetLogClock(TClock AClock)
{
    std::lock_guard<std::mutex> lock(ClockLock);
    ClockGiven.store(bool(AClock));
    LogClock() = std::move(AClock);
}

TDateTime LogTime()
{
    if (!ClockGiven.load(std::memory_order_relaxed))
        return LocalNow();
    TClock clock;
    {
        std::lock_guard<std::mutex> lock(ClockLock);
        clock = LogClock();
    }
    return clock ? clock() : LocalNow();
}

void TLogger::SetSeverityLevel(TSeverityLevel AValue)
{
    FSeverityLevel.store(AValue);
}

TSeverityLevel TLogger::SeverityLevel() const
{
    return FSeverityLevel.load();
}

void TLogger::log(TSeverityLevel ALevel, const QString &S)
{
    if (ALevel <= FSeverityLevel.load())
        WriteEntrySafely(ALevel, S);
}

void TLogger::WriteBanner(const QString &AWhat)
{
    WriteEntrySafely(TSeverityLevel::info,
        Format("[%s] LOGGER %s (%s)", FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), LogTime()),
            AWhat, ClassName()));
}

void TLogger::WriteEntrySafely(TSeverityLevel ALevel, const QString &S) noexcept
{
    try {
        WriteLogEntry(ALevel, S);
        return;
    } catch (const std::exception &e) {
        if (!FFailureReported.exchange(true))
            ReportLoggerFailure(ClassName(), QString::fromUtf8(e.what()));
    } catch (...) {
        if (!FFailureReported.exchange(true))
            ReportLoggerFailure(ClassName(), QStringLiteral("unknown error"));
    }
}

void ReportLoggerFailure(const QString &AClassName, const QString &AReason) noexcept
{
    try {
        const QByteArray text = (AClassName + QStringLiteral(" failed: ") + AReason).toUtf8();
        std::fprintf(stderr, "%s\n", text.constData());
        std::fflush(stderr);
    } catch (...) { }
}
