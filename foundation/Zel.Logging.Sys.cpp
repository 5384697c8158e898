#include "Zel.Logging.Sys.h"

#include "files/PrivateFolders.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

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

TFileLogger::TFileLogger(const QString &AFileName)
    : FFileName(AFileName)
{
    ForcePrivateDirectories(QFileInfo(AFileName).absolutePath());
}

std::shared_ptr<TFileLogger> TFileLogger::Create(const QString &AFileName)
{
    return Wrap(new TFileLogger(AFileName));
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

void TFileLogger::WriteLogLine(const QString &S)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (!FFile.isOpen()) {
        FFile.setFileName(FFileName);
        if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append))
            throw EInOutError(
                Format("Cannot open log file %s: %s", FFileName, FFile.errorString()));
        // The log holds every server payload, so the application's data: owner only.
        MakeFilePrivate(FFileName);
    }
    const QByteArray line = S.toUtf8() + "\r\n";
    if (FFile.write(line) != line.size() || !FFile.flush()) {
        const QString reason = FFile.errorString();
        FFile.close(); // reopened by the next line
        throw EInOutError(Format("Cannot write log file %s: %s", FFileName, reason));
    }
}
