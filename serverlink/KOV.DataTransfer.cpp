/*
 * Runs file transfers over HTTP on two background workers, one for uploads and one for downloads,
 * each taking tasks in order from its own queue. A queued entry passes from AddTask through
 * Execute to Process, which runs the begin callback, the subclass's Transfer and the end callback
 * on the worker thread. A task's guard lets its owner cut off these callbacks without stopping the
 * transfer. InitDataTransfer must run before the two global workers are used, and DoneDataTransfer
 * ends them. The Upload functions bypass the queue and block their caller, while the path
 * functions work out matching local and remote names for a chosen depth of subfolders.
 */
#include "KOV.DataTransfer.h"

#include "QOR.MediaUpload.h"
#include "Zel.Logging.h"

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <pthread.h>

#include <chrono>
#include <type_traits>

std::unique_ptr<TKovUploader> KOV_UPLOADER;
std::unique_ptr<TKovDownloader> KOV_DOWNLOADER;

namespace {

// The system's millisecond tick count, as the transfer log lines show it.
int64_t TickCount()
{
    using namespace std::chrono;
    // Steady clock, so differences between log lines hold even if the wall clock is set; the value
    // itself is no time of day.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool IsFolderDelimiter(QChar AChar)
{
    return AChar == u'/' || AChar == u'\\';
}

// Guards GIdentitySource, which one thread may replace while an upload worker reads it.
std::mutex GIdentityLock;
TUploadIdentitySource GIdentitySource;

// Clears a transfer object's progress callback when the task is done, however it ends.
template<typename T>
struct TProgressScope
{
    T &Transferer;
    TProgressScope(T &ATransferer, THttpProgress AProgress)
        : Transferer(ATransferer)
    {
        Set(std::move(AProgress));
    }
    // The progress function refers to the entry and locals of the running Process call, so it must
    // not stay in the long-lived transfer object after the task.
    ~TProgressScope() { Set({}); }
    void Set(THttpProgress AProgress)
    {
        if constexpr (std::is_same_v<T, TQorMediaUploader>)
            Transferer.SetOnUploading(std::move(AProgress));
        else
            Transferer.SetOnDownloading(std::move(AProgress));
    }
};

} // namespace

// ---- TTransferGuard ----------------------------------------------------------------------------

void TTransferGuard::Revoke()
{
    // Run holds the same lock during its action, so Revoke waits for a callback running on another
    // thread. Once it returns, no further action starts and the owner may destroy what its
    // callbacks use.
    std::lock_guard Guard(FLock);
    FAlive = false;
}

bool TTransferGuard::IsAlive() const
{
    // The answer may be outdated as soon as the lock is released. An action that depends on it
    // belongs in Run, which checks and acts under one lock.
    std::lock_guard Guard(FLock);
    return FAlive;
}

// Returns false when the guard was revoked and the action skipped. An exception from the action
// passes through to the caller, with the lock released on the way.
bool TTransferGuard::Run(const std::function<void()> &AAction)
{
    std::lock_guard Guard(FLock);
    if (!FAlive)
        return false;
    AAction();
    return true;
}

// ---- TDataTransferThread -----------------------------------------------------------------------

TDataTransferThread::TDataTransferThread(const QString &AName, const QString &AProgressName)
    : FName(AName)
    , FProgressName(AProgressName)
{ }

// Only a fallback for the join: by now the derived part is gone, so a subclass has to call Stop in
// its own destructor.
TDataTransferThread::~TDataTransferThread()
{
    Stop();
}

void TDataTransferThread::Start()
{
    // Must not be called while an earlier thread is still joinable, since assigning over one
    // terminates the process.
    FThread = std::thread([this] { Execute(); });
}

// Waits for the task in progress, then drops those still queued without calling their end
// callbacks. A second call finds nothing to join and does no harm. It must not be called from a
// task's callback, which runs on the very thread to be joined.
void TDataTransferThread::Stop()
{
    {
        // Set under the queue's lock so that the worker cannot miss the wake-up between testing
        // its condition and going to sleep. Neither Stop nor Start clears the flag, so a thread
        // started again would leave its loop at once.
        std::lock_guard Guard(FLock);
        FStopRequested = true;
    }
    FWake.notify_all();
    if (FThread.joinable())
        FThread.join();
    std::lock_guard Guard(FLock);
    FQueue.clear();
}

void TDataTransferThread::AddTask(const QString &ALocalPath, const QString &ARemotePath,
    TDataTransferBeginCallback OnTransferBegin, TDataTransferProgressCallback OnTransferProgress,
    TDataTransferEndCallback OnTransferEnd, const TDataTransferParams &AParams,
    TTransferGuardRef AGuard)
{
    TDataTransferEntry Entry;
    Entry.Task.LocalPath = ALocalPath;
    Entry.Task.RemotePath = ARemotePath;
    Entry.Task.Params = AParams;
    Entry.Task.Guard = std::move(AGuard);
    Entry.OnTransferBegin = std::move(OnTransferBegin);
    Entry.OnTransferProgress = std::move(OnTransferProgress);
    Entry.OnTransferEnd = std::move(OnTransferEnd);
    Enqueue(std::move(Entry));
}

void TDataTransferThread::Enqueue(TDataTransferEntry AEntry)
{
    {
        std::lock_guard Guard(FLock);
        FQueue.push_back(std::move(AEntry));
    }
    FWake.notify_all();
}

// Returns false at once on an empty queue instead of waiting. The entry is moved out, so the lock
// is not held while the task runs.
bool TDataTransferThread::Dequeue(TDataTransferEntry &AEntry)
{
    std::lock_guard Guard(FLock);
    if (FQueue.empty())
        return false;
    AEntry = std::move(FQueue.front());
    FQueue.pop_front();
    return true;
}

void TDataTransferThread::Execute()
{
    // Named for per-thread views (top -H, /proc): "UPLOADER" or "DOWNLOADER".
    pthread_setname_np(pthread_self(), FName.left(15).toLatin1().constData());
    while (!FStopRequested) {
        // Declared inside the loop so that a finished task's callbacks, and whatever they
        // captured, are released before the worker waits for the next one.
        TDataTransferEntry Entry;
        if (!Dequeue(Entry)) {
            // The lock was free since Dequeue looked, so a task may have arrived meanwhile. The
            // wait tests its condition before sleeping and then returns immediately.
            std::unique_lock Guard(FLock);
            // Idle, the worker waits on its queue: a new task or the stop request wakes it.
            FWake.wait(Guard, [this] { return FStopRequested || !FQueue.empty(); });
            continue;
        }
        try {
            Process(Entry);
        } catch (...) {
            // Process catches what a transfer or a callback raises; this only guards the thread.
        }
    }
}

// Returns false only when the callback throws. A revoked guard skips the callback yet still gives
// true, so a task whose owner has gone is transferred all the same.
bool TDataTransferThread::RunCallback(
    const TDataTransferTask &ATask, const QString &AWhat, const std::function<void()> &ACallback)
{
    try {
        if (ATask.Guard)
            ATask.Guard->Run(ACallback);
        else
            ACallback();
        return true;
    } catch (const std::exception &E) {
        __err(QStringLiteral("%s THREAD @ %d> %s callback failed: %s"), FName, TickCount(), AWhat,
            QString::fromUtf8(E.what()));
    } catch (...) {
        __err(QStringLiteral("%s THREAD @ %d> %s callback failed"), FName, TickCount(), AWhat);
    }
    return false;
}

void TDataTransferThread::Process(const TDataTransferEntry &AEntry)
{
    const TDataTransferTask &Task = AEntry.Task;
    const THttpProgress Progress = [&](int64_t ATotal, int64_t ACurrent, bool &AAbort) {
        if (AEntry.OnTransferProgress) {
            bool Abort = false;
            // The exception is held here and rethrown after Run has returned, so it does not
            // travel through the guard while its lock is held.
            std::exception_ptr Failure;
            const auto Forward = [&] {
                try {
                    AEntry.OnTransferProgress(Task, ATotal, ACurrent, Abort);
                } catch (...) {
                    Failure = std::current_exception();
                }
            };
            if (Task.Guard)
                Task.Guard->Run(Forward);
            else
                Forward();
            // A throwing progress callback ends the transfer; the HTTP client rethrows it.
            if (Failure)
                std::rethrow_exception(Failure);
            // Stays false when a revoked guard skipped the callback, so revoking alone does not
            // abort the transfer.
            AAbort = Abort;
        }
        __debug(Format(QStringLiteral("%s THREAD @ %d> transferring: %d of %d"), FProgressName,
            TickCount(), ACurrent, ATotal));
    };

    // Remains false when the begin callback throws: the transfer is skipped, but the end callback
    // still runs and reports the failure. A transfer that throws ends the same way.
    bool Success = false;
    if (!AEntry.OnTransferBegin
        || RunCallback(Task, QStringLiteral("begin"), [&] { AEntry.OnTransferBegin(Task); })) {
        __info(QStringLiteral("%s THREAD @ %d> begin transfer: %s to %s"), FName, TickCount(),
            Task.LocalPath, Task.RemotePath);
        try {
            Success = Transfer(Task, Progress);
        } catch (const std::exception &E) {
            __err(QStringLiteral("%s THREAD @ %d> transfer failed: %s"), FName, TickCount(),
                QString::fromUtf8(E.what()));
        } catch (...) {
            __err(QStringLiteral("%s THREAD @ %d> transfer failed"), FName, TickCount());
        }
        __info(QStringLiteral("%s THREAD @ %d> end transfer: %s to %s"), FName, TickCount(),
            Task.LocalPath, Task.RemotePath);
    }
    if (AEntry.OnTransferEnd)
        RunCallback(Task, QStringLiteral("end"), [&] { AEntry.OnTransferEnd(Task, Success); });
}

// ---- TQorDownloader ----------------------------------------------------------------------------

TQorDownloader::TQorDownloader(const THttpOptions &AOptions)
    : FClient(AOptions)
{ }

void TQorDownloader::SetOnDownloading(THttpProgress ACallback)
{
    FDownloadCallback = std::move(ACallback);
    FClient.SetReceiveProgress(FDownloadCallback);
}

QString TQorDownloader::FileNameOfURL(const QString &AURL)
{
    // The query and the fragment are no part of the name; escapes are decoded before the
    // checks, so "%2F" or "%2E%2E" cannot slip through.
    const QUrl Url(AURL, QUrl::StrictMode);
    if (!Url.isValid())
        return QString();
    // Kept encoded until the last segment is cut off. In "/x/a%2Fb" the segment is "a%2Fb", which
    // decodes to "a/b" and is then refused; decoding first would have passed it as "b".
    const QString Path = Url.path(QUrl::FullyEncoded);
    const QString Name = QUrl::fromPercentEncoding(Path.mid(Path.lastIndexOf(u'/') + 1).toUtf8());
    if (Name.isEmpty() || Name == u"." || Name == u"..")
        return QString();
    for (const QChar C : Name)
        if (C == u'/' || C == u'\\' || C.unicode() < 0x20 || C.unicode() == 0x7f)
            return QString();
    return Name;
}

bool TQorDownloader::Download(const QString &ARemoteFile, const QString &ALocalFolder)
{
    FErrorMessage.clear();
    const QString Name = FileNameOfURL(ARemoteFile);
    if (Name.isEmpty()) {
        FErrorMessage = QStringLiteral("No file name in %1").arg(ARemoteFile);
        return false;
    }
    const THttpResponse Response
        = FClient.GetToFile(ARemoteFile, QDir(ALocalFolder).filePath(Name));
    // Any status but 200 counts as failure, even other 2xx codes. Exceptions from the client are
    // not caught here but reach Process, which logs them.
    if (Response.StatusCode == 200)
        return true;
    FErrorMessage = Response.StatusText;
    return false;
}

// ---- TKovDownloader ----------------------------------------------------------------------------

TKovDownloader::TKovDownloader(const THttpOptions &AOptions)
    : TDataTransferThread(QStringLiteral("DOWNLOADER"), QStringLiteral("DWONLOADER"))
    , FQorDownloader(std::make_unique<TQorDownloader>(AOptions))
{
    // Lets the client see a stop request during a running download, so Stop need not wait for the
    // whole file. The flag belongs to the base class and outlives the downloader.
    FQorDownloader->SetCancelFlag(&StopRequested());
    // Started last, because the worker may call Transfer at once and needs the downloader
    // complete.
    Start();
}

TKovDownloader::~TKovDownloader()
{
    // Joined here, while FQorDownloader still exists and Transfer still resolves to this class;
    // the base destructor would be too late for both.
    Stop();
}

bool TKovDownloader::Transfer(const TDataTransferTask &ATask, const THttpProgress &AProgress)
{
    TProgressScope Progress(*FQorDownloader, AProgress);
    // For a download the remote path is the full URL of a file and the local path the folder that
    // receives it.
    return FQorDownloader->Download(ATask.RemotePath, ATask.LocalPath);
}

// ---- TKovUploader ------------------------------------------------------------------------------

void SetUploadIdentitySource(TUploadIdentitySource ASource)
{
    std::lock_guard Guard(GIdentityLock);
    GIdentitySource = std::move(ASource);
}

TUploadIdentity CurrentUploadIdentity()
{
    TUploadIdentitySource Source;
    {
        std::lock_guard Guard(GIdentityLock);
        // Copied so that the source runs without the lock: it may take its time or even call
        // SetUploadIdentitySource without blocking. With no source set, the identity is a
        // default-constructed one.
        Source = GIdentitySource;
    }
    return Source ? Source() : TUploadIdentity {};
}

TKovUploader::TKovUploader(const THttpOptions &AOptions)
    : TDataTransferThread(QStringLiteral("UPLOADER"), QStringLiteral("UPLOADER"))
    , FQorUploader(std::make_unique<TQorMediaUploader>(AOptions))
{
    FQorUploader->SetCancelFlag(&StopRequested());
    Start();
}

TKovUploader::~TKovUploader()
{
    Stop();
}

bool TKovUploader::Transfer(const TDataTransferTask &ATask, const THttpProgress &AProgress)
{
    // Asked for when the task starts, not when it is queued, so waiting uploads use the identity
    // valid at that moment. The source is therefore called on the worker thread.
    const TUploadIdentity Identity = CurrentUploadIdentity();
    TProgressScope Progress(*FQorUploader, AProgress);
    return FQorUploader->Upload(
        Identity.UserName, Identity.AppName, ATask.RemotePath, ATask.LocalPath, false, false);
}

// ---- Synchronous uploads -----------------------------------------------------------------------

bool Upload(const QString &ARemoteFolder, const QString &ALocalFileName, THttpProgress ACallback)
{
    __info(QStringLiteral("Uploading %s to %s"), ALocalFileName, ARemoteFolder);
    const TUploadIdentity Identity = CurrentUploadIdentity();
    // A separate uploader for each call keeps this independent of the worker's uploader and its
    // progress callback.
    TQorMediaUploader Uploader;
    Uploader.SetOnUploading(std::move(ACallback));
    QString Reason;
    try {
        if (Uploader.Upload(
                Identity.UserName, Identity.AppName, ARemoteFolder, ALocalFileName, false, false))
            return true;
        Reason = Uploader.ErrorMessage();
    } catch (const std::exception &E) {
        Reason = QString::fromUtf8(E.what());
    }
    __err(QStringLiteral("Upload failed: %s"), Reason);
    return false;
}

// Joins the parts and uploads. With remote "/r", base "/data", subfolder "a\b" and file "f.txt",
// the local file is "/data/a\b/f.txt" and the remote folder "/r/a/b". Only the remote side has the
// subfolder's backslashes turned into slashes.
bool Upload(const QString &ARemoteFolder, const QString &ABasePath, const QString &ASubfolder,
    const QString &AFileName, THttpProgress ACallback)
{
    QString LocalFile = ABasePath;
    if (!LocalFile.isEmpty() && !IsFolderDelimiter(LocalFile.back()))
        LocalFile += u'/';
    LocalFile += ASubfolder;
    if (!ASubfolder.isEmpty() && !IsFolderDelimiter(ASubfolder.back()))
        LocalFile += u'/';
    LocalFile += AFileName;
    QString RemotePath = ARemoteFolder;
    if (!RemotePath.endsWith(u'/') && !RemotePath.endsWith(u'\\'))
        RemotePath += u'/';
    RemotePath += QString(ASubfolder).replace(u'\\', u'/');
    return Upload(RemotePath, LocalFile, std::move(ACallback));
}

// ---- Path functions ----------------------------------------------------------------------------

bool IsPathDelimiter(QChar AChar)
{
    return IsFolderDelimiter(AChar) || AChar == u':';
}

// APosition is the index just after the last delimiter, where the name starts: 2 for "a/b.c". It
// is 0 when there is none, so mid(APosition) gives the name in both cases.
bool FindLastDelimiter(const QString &AFileName, int &APosition)
{
    for (qsizetype I = AFileName.size() - 1; I >= 0; --I) {
        if (IsPathDelimiter(AFileName[I])) {
            APosition = static_cast<int>(I + 1);
            return true;
        }
    }
    APosition = 0;
    return false;
}

// The delimiter goes into neither part: "a/b.c" gives "a" and "b.c", and "/f" gives an empty path,
// just as "f" does; the result tells them apart. The outputs must not be the same object as
// AFilePath, which is read again after APath is written.
bool SplitFileName(const QString &AFilePath, QString &APath, QString &AName)
{
    int Position = 0;
    if (!FindLastDelimiter(AFilePath, Position)) {
        APath.clear();
        AName = AFilePath;
        return false;
    }
    APath = AFilePath.left(Position - 1);
    AName = AFilePath.mid(Position);
    return true;
}

// Counts slashes and backslashes but not the colon of a drive: both "a/b/f.txt" and "C:\a\f.txt"
// give 2.
int GetSubfolderLevel(const QString &AFileName)
{
    return static_cast<int>(std::count_if(AFileName.begin(), AFileName.end(), IsFolderDelimiter));
}

// Moves up to ASubfolderLevel folders from the end of the path into ASubfolder. "/data/a/b/f.txt"
// with level 2 gives base "/data", subfolder "a/b/" and name "f.txt". A path with fewer folders
// gives what it has: "a/f.txt" with level 5 leaves an empty base and "a/".
void SplitSubfolderBase(const QString &AFilePath, int ASubfolderLevel, QString &ABasePath,
    QString &ASubfolder, QString &AFileName)
{
    QString Rest;
    SplitFileName(AFilePath, Rest, AFileName);
    // A file right below the root keeps the root as its base.
    if (Rest.isEmpty() && AFilePath.size() > AFileName.size())
        Rest = AFilePath.left(1);
    ASubfolder.clear();
    for (int Level = 0; Level < ASubfolderLevel && !Rest.isEmpty(); ++Level) {
        int Position = 0;
        const bool Found = FindLastDelimiter(Rest, Position);
        const QString Folder = Rest.mid(Position);
        // A drive ("C:") or an empty segment is no folder.
        if (Folder.isEmpty())
            break;
        // The folder keeps the delimiter that followed it in the path.
        const QChar Delimiter = AFilePath[Rest.size()];
        // Prepended because the walk runs from the innermost folder outwards: "b/" first, then
        // "a/b/". Rest is always a leading part of AFilePath, so its length is the index of the
        // delimiter after it.
        ASubfolder.prepend(Folder + Delimiter);
        if (!Found) {
            Rest.clear();
            break;
        }
        // The root "/" stays as the base: it is no folder.
        Rest = Position == 1 ? Rest.left(1) : Rest.left(Position - 1);
        if (Position == 1)
            break;
    }
    ABasePath = Rest;
}

// Splits a local file into base and subfolder, then repeats the subfolder below the remote folder.
// "/data/a/b/f.txt" with level 2 and remote "/r" gives the remote path "/r/a/b/", and the local
// name comes out as it went in.
void MapIOFiles(const QString &ARemoteFolder, const QString &ALocalFile, int ASubfolderLevel,
    QString &ALocalFileName, QString &ARemotePath)
{
    QString BasePath, Subfolder, FileName;
    SplitSubfolderBase(ALocalFile, ASubfolderLevel, BasePath, Subfolder, FileName);

    ARemotePath = ARemoteFolder;
    if (!ARemotePath.endsWith(u'/') && !ARemotePath.endsWith(u'\\'))
        ARemotePath += u'/';
    ARemotePath += QString(Subfolder).replace(u'\\', u'/');

    // Rejoin with the delimiter that followed the base in the local file.
    ALocalFileName = BasePath;
    // The delimiter may also be a colon: "C:f.txt" splits into base "C" and name "f.txt", and a
    // fixed slash would turn it into another path. A root base already ends in its delimiter and
    // gets no second one.
    if (!BasePath.isEmpty() && !IsFolderDelimiter(BasePath.back()))
        ALocalFileName += ALocalFile[BasePath.size()];
    ALocalFileName += Subfolder + FileName;
}

// ---- Unit start and end ------------------------------------------------------------------------

void InitDataTransfer()
{
    // Comes first because the workers create their HTTP clients and start their threads on
    // construction. The null checks let a repeated call keep the running workers and their queues.
    InitHttp();
    if (!KOV_UPLOADER)
        KOV_UPLOADER = std::make_unique<TKovUploader>();
    if (!KOV_DOWNLOADER)
        KOV_DOWNLOADER = std::make_unique<TKovDownloader>();
}

void DoneDataTransfer()
{
    // Each reset joins its worker, so this blocks until the running transfer has ended or been
    // cancelled and its end callback has returned. Tasks still queued are dropped.
    KOV_DOWNLOADER.reset();
    KOV_UPLOADER.reset();
}
