#include "Zel.Logging.Sys.h"

#include "files/PrivateFolders.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <utility>

std::shared_ptr<TDebugLogger> TDebugLogger::Create()
{
    return Wrap(new TDebugLogger());
}

void TDebugLogger::WriteLogLine(const QString &S)
{
    const QByteArray line = S.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    std::fflush(stderr);
}

TFileLogger::TFileLogger(const QString &AFileName, std::chrono::milliseconds AFlushInterval)
    : FFileName(AFileName)
    , FInterval(AFlushInterval)
{
    ForcePrivateDirectories(QFileInfo(AFileName).absolutePath());
}

std::shared_ptr<TFileLogger> TFileLogger::Create(
    const QString &AFileName, std::chrono::milliseconds AFlushInterval)
{
    return Wrap(new TFileLogger(AFileName, AFlushInterval));
}

std::shared_ptr<TFileLogger> TFileLogger::Create()
{
    return Create(DefaultFileName(LogTime()));
}

QString TFileLogger::DefaultFileName(TDateTime ATime)
{
    QString program = QCoreApplication::instance()
        ? QCoreApplication::applicationFilePath()
        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QFileInfo info(program);
    const QString suffix = info.suffix();
    if (!suffix.isEmpty())
        program.chop(suffix.size() + 1);
    return program + FormatDateTime(QStringLiteral("yyyy-mm-dd hh-nn-ss"), ATime)
        + QStringLiteral(".log");
}

TFileLogger::~TFileLogger()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FWake.notify_all();
    if (FFlusher.joinable())
        FFlusher.join();
    std::lock_guard<std::mutex> lock(FLock);
    try {
        WritePending();
    } catch (const std::exception &e) {
        ReportLoggerFailure(ClassName(), QString::fromUtf8(e.what()));
    }
}

void TFileLogger::WriteLogLine(const QString &S)
{
    WriteLevelLine(TSeverityLevel::debug, S);
}

void TFileLogger::WriteLevelLine(TSeverityLevel ALevel, const QString &S)
{
    std::lock_guard<std::mutex> lock(FLock);
    OpenFile();
    const bool wasEmpty = FPending.isEmpty();
    FPending += S.toUtf8();
    FPending += "\r\n";
    if (ALevel <= TSeverityLevel::warning || FPending.size() >= FLUSH_BYTES
        || FInterval.count() <= 0 || FStopping) {
        WritePending();
        return;
    }
    if (!wasEmpty)
        return;
    FDue = std::chrono::steady_clock::now() + FInterval;
    if (!FFlusher.joinable())
        FFlusher = std::thread([this] { FlushLoop(); });
    FWake.notify_one();
}

void TFileLogger::OpenFile()
{
    if (FFile.isOpen())
        return;
    FFile.setFileName(FFileName);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw EInOutError(Format("Cannot open log file %s: %s", FFileName, FFile.errorString()));
    // The log holds every server payload, so the application's data: owner only.
    MakeFilePrivate(FFileName);
}

void TFileLogger::WritePending()
{
    if (FPending.isEmpty())
        return;
    const QByteArray batch = std::exchange(FPending, {});
    if (!FFile.isOpen() || FFile.write(batch) != batch.size()) {
        const QString reason = FFile.isOpen() ? FFile.errorString() : QStringLiteral("not open");
        FFile.close(); // reopened by the next line
        throw EInOutError(Format("Cannot write log file %s: %s", FFileName, reason));
    }
}

void TFileLogger::FlushLoop()
{
    std::unique_lock<std::mutex> lock(FLock);
    while (!FStopping) {
        if (FPending.isEmpty()) {
            FWake.wait(lock);
        } else if (std::chrono::steady_clock::now() < FDue) {
            FWake.wait_until(lock, FDue);
        } else {
            try {
                WritePending();
            } catch (const std::exception &e) {
                if (!std::exchange(FFlushFailureReported, true))
                    ReportLoggerFailure(ClassName(), QString::fromUtf8(e.what()));
            }
        }
    }
}
