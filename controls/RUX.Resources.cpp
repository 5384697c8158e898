#include "RUX.Resources.h"

#include "QOR.h"
#include "RUX.IO.h"
#include "Zel.Logging.h"
#include "files/AtomicFile.h"
#include "files/PrivateFolders.h"
#include "http/HttpClient.h"
#include "rtl/DateUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// The loaders: at most MaxThreads download at once, each on a thread of its own; the others
// wait in the order they were asked for. A thread takes the next waiting download when its own
// is over and ends when none waits. Ended threads are joined when the next one starts, and all
// of them when the unit ends.
class TLoaderRegistry
{
public:
    using TJob = std::function<void(const std::atomic<bool> &ACancel)>;

    ~TLoaderRegistry() { StopAll(); }

    void Start(TJob AJob)
    {
        std::list<std::unique_ptr<TWorker>> finished;
        {
            std::lock_guard<std::mutex> lock(FLock);
            int live = 0;
            for (auto it = FWorkers.begin(); it != FWorkers.end();) {
                auto next = std::next(it);
                if ((*it)->Done)
                    finished.splice(finished.end(), FWorkers, it);
                else
                    ++live;
                it = next;
            }
            FJobs.push_back(std::move(AJob));
            ++FPending;
            if (live < FMaxThreads) {
                auto worker = std::make_unique<TWorker>();
                TWorker *raw = worker.get();
                raw->Thread = std::thread([this, raw] { Work(*raw); });
                FWorkers.push_back(std::move(worker));
            }
        }
        for (auto &done : finished)
            done->Thread.join();
    }

    int Running() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FPending;
    }

    int Threads() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        int count = 0;
        for (const auto &worker : FWorkers)
            count += worker->Done ? 0 : 1;
        return count;
    }

    void SetMaxThreads(int ACount)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FMaxThreads = std::max(1, ACount);
    }

    // Aborts the downloads in progress, drops the waiting ones and joins every thread.
    void StopAll()
    {
        std::list<std::unique_ptr<TWorker>> workers;
        {
            std::lock_guard<std::mutex> lock(FLock);
            FPending -= int(FJobs.size());
            FJobs.clear();
            workers.swap(FWorkers);
            FCancel.store(true);
        }
        for (auto &worker : workers)
            worker->Thread.join();
        FCancel.store(false);
    }

private:
    struct TWorker
    {
        std::thread Thread;
        bool Done = false; // under FLock
    };

    void Work(TWorker &AWorker)
    {
        std::unique_lock<std::mutex> lock(FLock);
        while (!FJobs.empty()) {
            TJob job = std::move(FJobs.front());
            FJobs.pop_front();
            lock.unlock();
            try {
                job(FCancel);
            } catch (...) {
                // A download reports its own failures; nothing may end the thread early.
            }
            lock.lock();
            --FPending;
        }
        // Under the lock: a download queued from now on starts a thread of its own.
        AWorker.Done = true;
    }

    mutable std::mutex FLock;
    std::deque<TJob> FJobs;
    std::list<std::unique_ptr<TWorker>> FWorkers;
    int FPending = 0;
    int FMaxThreads = DefaultMaxResourceLoaders;
    std::atomic<bool> FCancel {false};
};

TLoaderRegistry &Loaders()
{
    static TLoaderRegistry registry;
    return registry;
}

uint32_t CurrentThreadId()
{
    return static_cast<uint32_t>(gettid());
}

std::mutex ReportClockLock;
TClock ReportClock;

TDateTime ReportTime()
{
    std::lock_guard lock(ReportClockLock);
    return ReportClock ? ReportClock() : Now();
}

// The text left beside the cache path when the server refused the file.
QByteArray FailureReport(const THttpResponse &AResponse, const QString &AURL)
{
    const QStringList lines = {
        QStringLiteral("DATE: ")
            + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss.zzz"), ReportTime()),
        QStringLiteral("CODE: ") + QString::number(AResponse.StatusCode),
        QStringLiteral("TEXT: ") + QString::fromUtf8(AResponse.Body),
        QStringLiteral("URL:  ") + AURL,
    };
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

class TResourceDownload
{
public:
    TResourceDownload(IResourcyRuxControl *AOwner, QObject *AContext, int32_t AResourceID,
        const QString &AURL, const QString &ALocalFileName)
        : FURL(AURL)
        , FLocalFileName(ALocalFileName)
        , FResourceID(AResourceID)
        , FOwner(AOwner)
        , FContext(AContext)
    { }

    void Execute(const std::atomic<bool> &ACancel)
    {
        const uint32_t id = CurrentThreadId();
        __trace_enter("[TResourceLoaderThread %.8x] BEGIN Execute / %s", id, FURL);
        try {
            Download(id, ACancel);
        } catch (const EFileWriteError &) {
            // The file writer has logged it.
        } catch (const std::exception &AError) {
            __err("[TResourceLoaderThread %.8x] %s", id, QString::fromUtf8(AError.what()));
        }
        __trace_exit("[TResourceLoaderThread %.8x] END Execute / %s", id, FURL);
    }

private:
    QString FURL;
    QString FLocalFileName;
    int32_t FResourceID;
    IResourcyRuxControl *FOwner;
    // Set on the UI thread at creation; read there again when the file is handed over.
    QPointer<QObject> FContext;

    void Download(uint32_t AThreadID, const std::atomic<bool> &ACancel)
    {
        THttpResponse response;
        __trace("[TResourceLoaderThread %.8x] getting %s", AThreadID, FURL);
        try {
            // Streamed into the cache and bounded by the download limit; the file replaces
            // nothing unless the answer is 200 and complete.
            THttpClient client;
            client.SetCancelFlag(&ACancel);
            response = client.GetToFile(FURL, FLocalFileName);
        } catch (const std::exception &AError) {
            __warn("[TResourceLoaderThread %.8x] Exception!", AThreadID);
            __trace("[TResourceLoaderThread %.8x] %s", AThreadID, QString::fromUtf8(AError.what()));
            HandOverFailure(0);
            return;
        }
        __trace("[TResourceLoaderThread %.8x] downloaded %s", AThreadID, FURL);
        __trace("[TResourceLoaderThread %.8x] response code = %d", AThreadID, response.StatusCode);
        if (response.StatusCode != 200) {
            WriteFileAtomically(
                FLocalFileName + QStringLiteral(".log"), FailureReport(response, FURL));
            HandOverFailure(response.StatusCode);
            return;
        }
        HandOver();
    }

    // The failed download's status (0: no answer) goes to the control the same way as a file.
    void HandOverFailure(int32_t AStatusCode)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [context = FContext, owner = FOwner, id = FResourceID, AStatusCode] {
                if (!context)
                    return;
                RuxGuarded([&] { owner->OnResourceFailed(id, AStatusCode); });
            },
            Qt::QueuedConnection);
    }

    // Queued to the application object, which lives longer than any control; the control is
    // called only when its context still lives at that moment on the UI thread, so its
    // destruction and the hand-over cannot interleave.
    void HandOver()
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [context = FContext, owner = FOwner, id = FResourceID, path = FLocalFileName] {
                if (!context)
                    return;
                RuxGuarded([&] {
                    try {
                        owner->OnResourceAvailable(id, path);
                    } catch (...) {
                        // A file its control cannot use is no cache entry.
                        QFile::remove(path);
                        throw;
                    }
                });
            },
            Qt::QueuedConnection);
    }
};

} // namespace

void TResourceLoaderThread::Create(IResourcyRuxControl *AOwner, QObject *AContext,
    int32_t AResourceID, const QString &AURL, const QString &ALocalFileName)
{
    QOR_ASSERT(AOwner && AContext);
    const QString folder = QFileInfo(ALocalFileName).absolutePath();
    if (!ForcePrivateDirectories(folder)) {
        __trace("ERROR creating directory %s:\r\n%s", folder, QStringLiteral("cannot be created"));
        RaiseRuxError("Cannot create the folder %s", {folder});
    }
    auto download
        = std::make_shared<TResourceDownload>(AOwner, AContext, AResourceID, AURL, ALocalFileName);
    Loaders().Start([download](const std::atomic<bool> &ACancel) { download->Execute(ACancel); });
    __trace("TResourceLoaderThread.Create");
}

int RunningResourceLoaders()
{
    return Loaders().Running();
}

int ResourceLoaderThreads()
{
    return Loaders().Threads();
}

void SetMaxResourceLoaders(int ACount)
{
    Loaders().SetMaxThreads(ACount);
}

void SetResourceLoaderClock(TClock AClock)
{
    std::lock_guard lock(ReportClockLock);
    ReportClock = std::move(AClock);
}

void DoneResourceLoaders()
{
    Loaders().StopAll();
}

// Controls with resources.

namespace {

// Writes the trace exit however the request ends.
class TTraceExit
{
public:
    explicit TTraceExit(QString AMessage)
        : FMessage(std::move(AMessage))
    { }
    ~TTraceExit() { __trace_exit(FMessage); }
    TTraceExit(const TTraceExit &) = delete;
    TTraceExit &operator=(const TTraceExit &) = delete;

private:
    QString FMessage;
};

bool IsCachedFile(const QString &AFileName)
{
    return !AFileName.isEmpty() && QFileInfo(AFileName).isFile();
}

// Hands a cached file to its control. A file the control cannot use (empty, cut short, not
// what its name says) is not trusted: it is removed, so that the caller fetches it once more,
// and its error ends nothing else.
bool HandOverCachedCopy(
    IResourcyRuxControl &AOwner, int32_t AResourceID, const QString &ALocalFileName)
{
    try {
        AOwner.OnResourceAvailable(AResourceID, ALocalFileName);
        return true;
    } catch (const std::exception &AError) {
        __warn("The cached copy %s cannot be used (%s): it is fetched again", ALocalFileName,
            QString::fromUtf8(AError.what()));
        QFile::remove(ALocalFileName);
        return false;
    }
}

void LocateResource(const QString &AFileName, QString &AURL, QString &ALocalFileName)
{
    if (!RUX_IO)
        return;
    ALocalFileName = RUX_IO->PathOf(AFileName);
    AURL = RUX_IO->URLOf(AFileName);
}

} // namespace

void TResourcyRuxControl::OnResourceUploaded(int32_t, const QString &) { }

void TResourcyRuxControl::RequestResource(int32_t AResourceID, const QString &AFileName)
{
    QString url;
    QString localFileName;
    LocateResource(AFileName, url, localFileName);
    RequestResource(AResourceID, url, localFileName);
}

void TResourcyRuxControl::RequestResource(
    int32_t AResourceID, const QString &AURL, const QString &ALocalFileName)
{
    const TTraceExit trace(
        __trace_enter(QStringLiteral("TResourcyRuxControl.RequestResource / %s : #%d"),
            {Name(), AResourceID}, QStringLiteral("%s <== %s"), {ALocalFileName, AURL}));
    if (IsCachedFile(ALocalFileName)) {
        __trace("cached copy exists, succeeded");
        if (HandOverCachedCopy(*this, AResourceID, ALocalFileName))
            return;
        TResourceLoaderThread::Create(this, Context(), AResourceID, AURL, ALocalFileName);
    } else if (!ALocalFileName.isEmpty()) {
        __trace("cached copy not found, downloading...");
        TResourceLoaderThread::Create(this, Context(), AResourceID, AURL, ALocalFileName);
    }
}

void TGraphicsTextyResourcyTMSControl::RequestResource(
    int32_t AResourceID, const QString &AFileName)
{
    QString url;
    QString localFileName;
    LocateResource(AFileName, url, localFileName);
    RequestResource(AResourceID, url, localFileName);
}

void TGraphicsTextyResourcyTMSControl::RequestResource(
    int32_t AResourceID, const QString &AURL, const QString &ALocalFileName)
{
    __trace("TResourcyRuxControl.RequestResource: requesing resource #%d for %s from %s",
        AResourceID, Name(), AURL);
    if (IsCachedFile(ALocalFileName)) {
        __trace("TResourcyRuxControl.RequestResource: cached copy exists: %s", ALocalFileName);
        if (HandOverCachedCopy(*this, AResourceID, ALocalFileName))
            return;
        TResourceLoaderThread::Create(this, Context(), AResourceID, AURL, ALocalFileName);
    } else if (!ALocalFileName.isEmpty()) {
        __trace("TResourcyRuxControl.RequestResource: downloading %s ==> %s", AURL, ALocalFileName);
        TResourceLoaderThread::Create(this, Context(), AResourceID, AURL, ALocalFileName);
    }
}
