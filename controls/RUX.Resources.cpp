#include "RUX.Resources.h"

#include "QOR.h"
#include "RUX.IO.h"
#include "Zel.Logging.h"
#include "files/AtomicFile.h"
#include "files/PrivateFolders.h"
#include "http/HttpClient.h"
#include "rtl/DateUtils.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// The running loaders. Finished threads are joined when the next loader starts, and all of them
// when the unit ends.
class TLoaderRegistry
{
public:
    ~TLoaderRegistry() { StopAll(); }

    void Start(std::function<void(const std::atomic<bool> &ACancel)> ARun)
    {
        std::list<std::unique_ptr<TEntry>> finished;
        std::lock_guard<std::mutex> lock(FLock);
        for (auto it = FEntries.begin(); it != FEntries.end();) {
            auto next = std::next(it);
            if ((*it)->Done.load())
                finished.splice(finished.end(), FEntries, it);
            it = next;
        }
        auto entry = std::make_unique<TEntry>();
        TEntry *raw = entry.get();
        raw->Thread = std::thread([this, raw, run = std::move(ARun)] {
            run(FCancel);
            raw->Done.store(true);
        });
        FEntries.push_back(std::move(entry));
        for (auto &done : finished)
            done->Thread.join();
    }

    int Running() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        int count = 0;
        for (const auto &entry : FEntries)
            count += entry->Done.load() ? 0 : 1;
        return count;
    }

    void StopAll()
    {
        std::list<std::unique_ptr<TEntry>> entries;
        {
            std::lock_guard<std::mutex> lock(FLock);
            entries.swap(FEntries);
            FCancel.store(true);
        }
        for (auto &entry : entries)
            entry->Thread.join();
        FCancel.store(false);
    }

private:
    struct TEntry
    {
        std::thread Thread;
        std::atomic<bool> Done {false};
    };

    mutable std::mutex FLock;
    std::list<std::unique_ptr<TEntry>> FEntries;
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

// The text left beside the cache path when the server refused the file.
QByteArray FailureReport(const THttpResponse &AResponse, const QString &AURL)
{
    const QStringList lines = {
        QStringLiteral("DATE: ") + FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss.zzz"), Now()),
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
            THttpClient client;
            client.SetCancelFlag(&ACancel);
            response = client.Get(FURL);
        } catch (const std::exception &AError) {
            __warn("[TResourceLoaderThread %.8x] Exception!", AThreadID);
            __trace("[TResourceLoaderThread %.8x] %s", AThreadID, QString::fromUtf8(AError.what()));
            return;
        }
        __trace("[TResourceLoaderThread %.8x] downloaded %s", AThreadID, FURL);
        __trace("[TResourceLoaderThread %.8x] response code = %d", AThreadID, response.StatusCode);
        if (response.StatusCode != 200) {
            WriteFileAtomically(
                FLocalFileName + QStringLiteral(".log"), FailureReport(response, FURL));
            return;
        }
        WriteFileAtomically(FLocalFileName, response.Body);
        HandOver();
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
                RuxGuarded([&] { owner->OnResourceAvailable(id, path); });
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
        OnResourceAvailable(AResourceID, ALocalFileName);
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
        OnResourceAvailable(AResourceID, ALocalFileName);
    } else if (!ALocalFileName.isEmpty()) {
        __trace("TResourcyRuxControl.RequestResource: downloading %s ==> %s", AURL, ALocalFileName);
        TResourceLoaderThread::Create(this, Context(), AResourceID, AURL, ALocalFileName);
    }
}
