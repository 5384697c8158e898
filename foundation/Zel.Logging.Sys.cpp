/*
 * Feeds two log sinks through a TLogBatch each: lines enter by WriteLevelLine, the batch gathers
 * them, and its callback writes the bytes to stderr or to the file. The file is opened by the
 * first line, not by the constructor, and a failed write closes it so that a later line opens it
 * again. FOpen lets writers skip the batch's lock for the opening while the file is open.
 */
#include "Zel.Logging.Sys.h"

#include "files/PrivateFolders.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>

namespace {

// The whole of ABytes to stderr; what stderr refuses is dropped (there is nowhere to report it).
void WriteToStderr(const QByteArray &ABytes)
{
    const char *data = ABytes.constData();
    qsizetype left = ABytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, size_t(left));
        // A signal interrupted the call before any byte went out, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        // write may take only a part: of 100 bytes with 60 taken, the next pass sends the last 40.
        data += written;
        left -= written;
    }
}

} // namespace

TDebugLogger::TDebugLogger(std::chrono::milliseconds AFlushInterval)
    : FBatch(AFlushInterval, &WriteToStderr, [](const QString &) {})
{ }

std::shared_ptr<TDebugLogger> TDebugLogger::Create(std::chrono::milliseconds AFlushInterval)
{
    return Wrap(new TDebugLogger(AFlushInterval));
}

void TDebugLogger::WriteLogLine(const QString &S)
{
    WriteLevelLine(TSeverityLevel::debug, S);
}

void TDebugLogger::WriteLevelLine(TSeverityLevel ALevel, const QString &S)
{
    FBatch.Append(ALevel, S, "\n");
}

TFileLogger::TFileLogger(const QString &AFileName, std::chrono::milliseconds AFlushInterval)
    : FFileName(AFileName)
    , FBatch(
          AFlushInterval, [this](const QByteArray &ABytes) { WriteBatch(ABytes); },
          [this](const QString &AReason) { ReportLoggerFailure(ClassName(), AReason); })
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
    // applicationFilePath needs the application object; without one, the link to the running
    // program gives the path.
    QString program = QCoreApplication::instance()
        ? QCoreApplication::applicationFilePath()
        : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QFileInfo info(program);
    const QString suffix = info.suffix();
    if (!suffix.isEmpty())
        program.chop(suffix.size() + 1);
    // No separator is added: /opt/demo.bin gives /opt/demo, then the time, then .log.
    return program + FormatDateTime(QStringLiteral("yyyy-mm-dd hh-nn-ss"), ATime)
        + QStringLiteral(".log");
}

void TFileLogger::WriteLogLine(const QString &S)
{
    WriteLevelLine(TSeverityLevel::debug, S);
}

void TFileLogger::WriteLevelLine(TSeverityLevel ALevel, const QString &S)
{
    if (!FOpen.load())
        FBatch.Exclusive([this] { OpenFile(); });
    FBatch.Append(ALevel, S, "\r\n");
}

void TFileLogger::OpenFile()
{
    // Two threads may both have seen FOpen false; the second finds the file open here and leaves
    // it alone.
    if (FFile.isOpen())
        return;
    FFile.setFileName(FFileName);
    if (!FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw EInOutError(Format("Cannot open log file %s: %s", FFileName, FFile.errorString()));
    // The log holds every server payload, so the application's data: owner only.
    MakeFilePrivate(FFileName);
    FOpen.store(true);
}

void TFileLogger::WriteBatch(const QByteArray &ABytes)
{
    // A short write counts as a failure too.
    if (!FFile.isOpen() || FFile.write(ABytes) != ABytes.size()) {
        // Read before close(), which clears the error text.
        const QString reason = FFile.isOpen() ? FFile.errorString() : QStringLiteral("not open");
        FFile.close(); // reopened by the next line
        FOpen.store(false);
        throw EInOutError(Format("Cannot write log file %s: %s", FFileName, reason));
    }
}
