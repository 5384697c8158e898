// Writing files so that a failed write (a full disk, a file size limit, a folder that went)
// never loses the file that was there before. The data goes into a temporary file beside the
// target; it is flushed and checked, synced and renamed over the target in one step. On any
// failure the old file stays whole, the temporary file is removed, one error line
// "Cannot write <file>: <reason>" goes to the file error reporter and EFileWriteError is
// raised with the same text.
// The written file is private to the user (mode 0600), also when it replaces a file that was
// readable by others.
// Threads: any thread; each writer object belongs to one thread at a time.
#pragma once

#include "rtl/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QSaveFile;

class EFileWriteError : public Exception
{
public:
    using Exception::Exception;
};

// The whole file at once.
void WriteFileAtomically(const QString &AFileName, const QByteArray &AData);

// The same in pieces: Open, Write as often as needed, Commit. A writer destroyed (or
// cancelled) before Commit leaves the target as it was and no temporary file behind. After a
// failure every further call raises again without a second error line.
class TAtomicFileWriter
{
public:
    explicit TAtomicFileWriter(const QString &AFileName);
    ~TAtomicFileWriter();
    TAtomicFileWriter(const TAtomicFileWriter &) = delete;
    TAtomicFileWriter &operator=(const TAtomicFileWriter &) = delete;

    const QString &FileName() const { return FFileName; }
    void Open();
    void Write(const char *AData, qint64 ASize);
    void Write(const QByteArray &AData) { Write(AData.constData(), AData.size()); }
    // Number of bytes written through Write so far.
    qint64 Size() const { return FSize; }
    // The temporary file as a device, for writers that stream into one (a PDF writer, an
    // image encoder); valid between Open and Commit. Commit checks what they wrote.
    QIODevice &Device();
    void Commit();
    // Drops what was written; the target stays as it was.
    void Cancel();

private:
    [[noreturn]] void Fail(const QString &AReason);

    QString FFileName;
    std::unique_ptr<QSaveFile> FFile;
    QString FFailure;
    qint64 FSize = 0;
};

// Where the error lines of failed writes go: the log installs its own reporter at start;
// without one they go to Qt's warning output. Returns the reporter it replaces.
using TFileErrorReporter = std::function<void(const QString &ALine)>;
TFileErrorReporter SetFileErrorReporter(TFileErrorReporter AReporter);
void ReportFileError(const QString &ALine);
