/*
 * Writes through a QSaveFile and funnels failures into Fail, which drops the temporary file,
 * reports once and throws. FFile is set only while a write is in progress, and a non-empty
 * FFailure marks the writer as failed for good. The reporter is shared by the whole process behind
 * a lock.
 */
#include "files/AtomicFile.h"

#include <QSaveFile>
#include <QtGlobal>

#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex GReporterLock;

TFileErrorReporter &Reporter()
{
    static TFileErrorReporter reporter;
    return reporter;
}

} // namespace

TFileErrorReporter SetFileErrorReporter(TFileErrorReporter AReporter)
{
    std::lock_guard lock(GReporterLock);
    return std::exchange(Reporter(), std::move(AReporter));
}

void ReportFileError(const QString &ALine)
{
    // The reporter is copied under the lock and called outside it, so it may itself call
    // SetFileErrorReporter or ReportFileError without a deadlock.
    TFileErrorReporter reporter;
    {
        std::lock_guard lock(GReporterLock);
        reporter = Reporter();
    }
    if (reporter)
        reporter(ALine);
    else
        qWarning("%s", qUtf8Printable(ALine));
}

TAtomicFileWriter::TAtomicFileWriter(const QString &AFileName)
    : FFileName(AFileName)
{ }

TAtomicFileWriter::~TAtomicFileWriter() = default;

void TAtomicFileWriter::Fail(const QString &AReason)
{
    if (FFile)
        FFile->cancelWriting();
    FFile.reset();
    // The first reason is kept. Later calls pass through here as well, but throw the stored text
    // and ignore their own AReason.
    if (FFailure.isEmpty()) {
        FFailure = QStringLiteral("Cannot write %1: %2").arg(FFileName, AReason);
        ReportFileError(FFailure);
    }
    throw EFileWriteError(FFailure);
}

void TAtomicFileWriter::Open()
{
    if (!FFailure.isEmpty())
        throw EFileWriteError(FFailure);
    FFile = std::make_unique<QSaveFile>(FFileName);
    FSize = 0;
    // errorString returns its own string, so the reason survives Fail destroying FFile.
    if (!FFile->open(QIODevice::WriteOnly))
        Fail(FFile->errorString());
    // The temporary file becomes the target: make it private before anything is in it.
    if (::fchmod(FFile->handle(), S_IRUSR | S_IWUSR) != 0)
        Fail(QStringLiteral("cannot restrict its permissions"));
}

void TAtomicFileWriter::Write(const char *AData, qint64 ASize)
{
    if (!FFile)
        Fail(FFailure.isEmpty() ? QStringLiteral("the file is not open") : FFailure);
    // A short write counts as a failure even when no error is set.
    if (FFile->write(AData, ASize) != ASize || FFile->error() != QFileDevice::NoError)
        Fail(FFile->errorString());
    FSize += ASize;
}

QIODevice &TAtomicFileWriter::Device()
{
    if (!FFile)
        Fail(FFailure.isEmpty() ? QStringLiteral("the file is not open") : FFailure);
    return *FFile;
}

void TAtomicFileWriter::Commit()
{
    if (!FFile)
        Fail(QStringLiteral("the file is not open"));
    // QSaveFile buffers: a failed write may show only here, and its commit would still rename
    // the short file over the target, so the flush and the error state are checked first.
    if (!FFile->flush() || FFile->error() != QFileDevice::NoError)
        Fail(FFile->errorString());
    if (!FFile->commit())
        Fail(FFile->errorString());
    // With FFile gone, a later Write or second Commit fails as not open; Open may start a new
    // file.
    FFile.reset();
}

void TAtomicFileWriter::Cancel()
{
    if (FFile)
        FFile->cancelWriting();
    FFile.reset();
}

void WriteFileAtomically(const QString &AFileName, const QByteArray &AData)
{
    TAtomicFileWriter writer(AFileName);
    writer.Open();
    writer.Write(AData);
    writer.Commit();
}
