// The two transfer threads of the process, an uploader and a downloader: each takes tasks from
// its own first-in, first-out queue, one at a time, and reports begin, progress and end of each
// through the task's callbacks, on its own thread. Also the mapping of a local file and a remote
// folder to the paths a task carries.
#pragma once

#include "http/HttpClient.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

class TQorMediaUploader;

// The liveness guard of a caller: callbacks of the tasks that carry it run only while it is
// alive. Revoke waits for a callback that is running and drops every later one, so the owner
// can go safely once it has revoked. A callback must not wait for the thread that revokes.
class TTransferGuard
{
public:
    static std::shared_ptr<TTransferGuard> Create() { return std::make_shared<TTransferGuard>(); }

    void Revoke();
    bool IsAlive() const;
    // Runs AAction while the guard is alive; false when it was dropped.
    bool Run(const std::function<void()> &AAction);

private:
    mutable std::recursive_mutex FLock;
    bool FAlive = true;
};
using TTransferGuardRef = std::shared_ptr<TTransferGuard>;

using TDataTransferParams = QList<std::pair<QString, QVariant>>;

struct TDataTransferTask
{
    // Upload: the local file. Download: the local folder.
    QString LocalPath;
    // Upload: the remote folder. Download: the file's URL.
    QString RemotePath;
    // Handed back untouched to the callbacks.
    TDataTransferParams Params;
    // Empty: the callbacks always run.
    TTransferGuardRef Guard;
};

using TDataTransferBeginCallback = std::function<void(const TDataTransferTask &ATask)>;
// The total number of bytes, the number transferred so far; setting AAbort cancels.
using TDataTransferProgressCallback = std::function<void(
    const TDataTransferTask &ATask, int64_t ADataLength, int64_t AProgress, bool &AAbort)>;
using TDataTransferEndCallback = std::function<void(const TDataTransferTask &ATask, bool ASuccess)>;

struct TDataTransferEntry
{
    TDataTransferTask Task;
    TDataTransferBeginCallback OnTransferBegin;
    TDataTransferProgressCallback OnTransferProgress;
    TDataTransferEndCallback OnTransferEnd;
};

// A worker thread with its queue. A failing transfer or a throwing callback ends its task with
// OnTransferEnd(task, false) and the thread goes on with the next; no exception leaves it.
// Freeing the worker stops it: a transfer in progress is aborted (and ends with false), entries
// still queued are dropped without callbacks.
class TDataTransferThread
{
public:
    virtual ~TDataTransferThread();
    TDataTransferThread(const TDataTransferThread &) = delete;
    TDataTransferThread &operator=(const TDataTransferThread &) = delete;

    // Queues a task; returns at once. Any thread may call it.
    void AddTask(const QString &ALocalPath, const QString &ARemotePath,
        TDataTransferBeginCallback OnTransferBegin,
        TDataTransferProgressCallback OnTransferProgress, TDataTransferEndCallback OnTransferEnd,
        const TDataTransferParams &AParams = {}, TTransferGuardRef AGuard = nullptr);
    void Enqueue(TDataTransferEntry AEntry);
    // False when the queue is empty, else takes the oldest entry.
    bool Dequeue(TDataTransferEntry &AEntry);

protected:
    // AName names the thread in its log lines ("UPLOADER"); AProgressName in its progress lines.
    TDataTransferThread(const QString &AName, const QString &AProgressName);
    // A final class starts the thread at the end of its constructor and stops it at the start of
    // its destructor, so the thread never sees a half-built or half-freed object.
    void Start();
    void Stop();
    const std::atomic<bool> &StopRequested() const { return FStopRequested; }

    // Carries out one task with AProgress as the HTTP client's progress callback; false (or an
    // exception) when it failed.
    virtual bool Transfer(const TDataTransferTask &ATask, const THttpProgress &AProgress) = 0;

private:
    QString FName;
    QString FProgressName;
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TDataTransferEntry> FQueue;
    std::atomic<bool> FStopRequested {false};
    std::thread FThread;

    void Execute();
    void Process(const TDataTransferEntry &AEntry);
    // Runs a callback under the task's guard; a callback that throws is logged and counts as a
    // failure (false).
    bool RunCallback(const TDataTransferTask &ATask, const QString &AWhat,
        const std::function<void()> &ACallback);
};

// Fetches one file by HTTP into a local folder.
class TQorDownloader
{
public:
    explicit TQorDownloader(const THttpOptions &AOptions = {});

    const QString &ErrorMessage() const { return FErrorMessage; }
    const THttpProgress &OnDownloading() const { return FDownloadCallback; }
    void SetOnDownloading(THttpProgress ACallback);
    void SetCancelFlag(const std::atomic<bool> *AFlag) { FClient.SetCancelFlag(AFlag); }

    // Saves ARemoteFile into ALocalFolder under the last segment of its path. The file is
    // replaced only when the answer is 200 and complete; True then. Any other status: False
    // with the status text in ErrorMessage. A URL without a usable file name: False with the
    // reason. A transfer that cannot be made raises EHttpError.
    bool Download(const QString &ARemoteFile, const QString &ALocalFolder);

    // The file name that a URL's path ends in; empty when there is none that can safely name a
    // file (no segment, ".", "..", a "\" or a control character).
    static QString FileNameOfURL(const QString &AURL);

private:
    QString FErrorMessage;
    THttpProgress FDownloadCallback;
    THttpClient FClient;
};

class TKovDownloader final : public TDataTransferThread
{
public:
    explicit TKovDownloader(const THttpOptions &AOptions = {});
    ~TKovDownloader() override;

protected:
    bool Transfer(const TDataTransferTask &ATask, const THttpProgress &AProgress) override;

private:
    std::unique_ptr<TQorDownloader> FQorDownloader;
};

// The user and application an upload is made for.
struct TUploadIdentity
{
    QString UserName;
    QString AppName;
};
using TUploadIdentitySource = std::function<TUploadIdentity()>;

// Where uploads learn the current user and application: the control model hands in a reader of
// its RUX_USER_NAME and RUX_APP_NAME, which must be safe to call from the uploader thread. Read
// when a task starts. Without a source both are empty.
void SetUploadIdentitySource(TUploadIdentitySource ASource);
TUploadIdentity CurrentUploadIdentity();

class TKovUploader final : public TDataTransferThread
{
public:
    // The media uploader takes the file server and the upload key from the server settings.
    explicit TKovUploader(const THttpOptions &AOptions = {});
    ~TKovUploader() override;

protected:
    // Uploads the local file into the remote folder for the current user and application, not
    // shared and without restricting the image size.
    bool Transfer(const TDataTransferTask &ATask, const THttpProgress &AProgress) override;

private:
    std::unique_ptr<TQorMediaUploader> FQorUploader;
};

extern std::unique_ptr<TKovUploader> KOV_UPLOADER;
extern std::unique_ptr<TKovDownloader> KOV_DOWNLOADER;

// Synchronous uploads with a new media uploader for the current user and application (offered;
// the station itself queues uploads on KOV_UPLOADER). They log "Uploading %s to %s" and, on
// failure, "Upload failed: %s". The second form joins base path, subfolder and file name into
// the local file and the remote folder and subfolder into the remote path as MapIOFiles does.
bool Upload(const QString &ARemoteFolder, const QString &ALocalFileName, THttpProgress ACallback);
bool Upload(const QString &ARemoteFolder, const QString &ABasePath, const QString &ASubfolder,
    const QString &AFileName, THttpProgress ACallback);

// Local paths: "/" as on this system, and "\" and ":" as the station's server-side paths write
// them, are all delimiters.
bool IsPathDelimiter(QChar AChar);
// The 1-based position of the last delimiter (0 when none); True when there is one.
bool FindLastDelimiter(const QString &AFileName, int &APosition);
// The text before and after the last delimiter; without one the path is empty and the name is
// the whole text. Returns whether a delimiter was found.
bool SplitFileName(const QString &AFilePath, QString &APath, QString &AName);
// The number of folder delimiters ("/" or "\") in AFileName.
int GetSubfolderLevel(const QString &AFileName);
// AFileName is the last component; up to ASubfolderLevel folder names then move from the end of
// the rest to the front of ASubfolder, each with the delimiter that followed it; moving stops
// early when the rest has no further folder (a drive such as C: or the root "/" is none).
// ABasePath is what remains.
void SplitSubfolderBase(const QString &AFilePath, int ASubfolderLevel, QString &ABasePath,
    QString &ASubfolder, QString &AFileName);
// ARemotePath: ARemoteFolder, a "/" unless it already ends in "/" or "\", and the subfolder part
// with every "\" turned into "/". ALocalFileName: the base path, the subfolder part and the file
// name joined again, which names the same file as ALocalFile.
void MapIOFiles(const QString &ARemoteFolder, const QString &ALocalFile, int ASubfolderLevel,
    QString &ALocalFileName, QString &ARemotePath);

// Unit start and end: InitDataTransfer creates both workers (and initialises the HTTP layer);
// DoneDataTransfer frees the downloader, then the uploader.
void InitDataTransfer();
void DoneDataTransfer();
