// What a hostile server or a full disk costs the station: a 1.5 GB body and a gzip body that
// expands to 1000 MB (time until the download limit ends them, peak memory, most disk used),
// 300 image downloads from a trickling server (loader threads at once, total time), the export
// of a 20000 x 20000 control (time until refused, memory), and the profile and a cache file
// written on a full disk (bytes kept, files left). Counters: peak_rss_mb is the growth of the
// process's peak resident size during the run, disk_mb the most bytes seen in the target
// folder, threads the most threads of the process at once.
#include "FileSizeLimit.h"
#include "LocalHttpServer.h"
#include "Ostrel.AddOns.PDF.h"
#include "Ostrel.h"
#include "QOR.h"
#include "RUX.Resources.h"
#include "files/AtomicFile.h"
#include "http/HttpClient.h"
#include "ini/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Finds the line that starts with the name and a colon and converts what follows; stol skips the
// blanks and stops at the unit. "VmHWM" is thus in kB, while "Threads" is a plain count. A field
// that is not found gives 0.
long StatusField(const char *AName)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(AName) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return 0;
}

// Resets the peak resident size to the current one.
void ResetPeak()
{
    // Writing 5 to clear_refs makes the kernel restart VmHWM. Without it, the high peak of an
    // earlier run would hide the growth of the next one. The temporary stream is flushed and
    // closed at the end of the statement.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The bytes of the files below APath, and of the files this process holds open there without a
// name yet (a temporary file made with O_TMPFILE shows as "APath/#123 (deleted)").
qint64 FolderBytes(const QString &APath)
{
    qint64 total = 0;
    QDirIterator it(APath, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The System filter is needed because a link whose target has no name in the file system
    // counts as broken, and Qt lists broken links only with it.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // The added slash keeps a sibling such as "/tmp/ab" from matching the folder "/tmp/a".
        // Requiring "(deleted)" leaves out open files that still have a name, which the first loop
        // has already counted.
        if (target.startsWith(APath + QLatin1Char('/'))
            && target.endsWith(QLatin1String("(deleted)"))) {
            struct stat info
            { };
            // stat follows the /proc link to the open file itself, so the size is found although
            // no path leads to it any more.
            if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &info) == 0)
                total += info.st_size;
        }
    }
    return total;
}

// Samples the thread count and the folder's size every few milliseconds while it lives.
class TSampler
{
public:
    explicit TSampler(QString AFolder = {})
        : FFolder(std::move(AFolder))
        , FThread([this] {
            while (!FStop) {
                // Loading, comparing and storing in separate steps is enough here, since the
                // sampling thread is the only writer. The count includes this thread too.
                FThreads = std::max(FThreads.load(), StatusField("Threads"));
                if (!FFolder.isEmpty())
                    FDisk = std::max(FDisk.load(), FolderBytes(FFolder));
                // A peak that comes and goes between two samples is not seen, so the maxima are
                // lower bounds.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    { }
    ~TSampler() { Stop(); }
    // Called by the benchmarks before they read the maxima, and again by the destructor. The
    // joinable test makes the second call harmless; after the join the values no longer change.
    void Stop()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    long Threads() const { return FThreads; }
    qint64 Disk() const { return FDisk; }

private:
    QString FFolder;
    std::atomic<bool> FStop {false};
    std::atomic<long> FThreads {0};
    std::atomic<qint64> FDisk {0};
    // Declared last, because members are initialised in this order and the thread uses the folder
    // name and the atomics as soon as it starts.
    std::thread FThread;
};

// Serves one endless kind of answer without holding it in memory: ABody (sent again and again
// until ATotal bytes or the client goes), with the headers given.
class TStreamServer
{
public:
    TStreamServer(QByteArray AHeaders, QByteArray AChunk, qint64 ATotal)
        : FHeaders(std::move(AHeaders))
        , FChunk(std::move(AChunk))
        , FTotal(ATotal)
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so the kernel picks a free one; getsockname then reads it back for
        // Url.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(FListen, 16);
        socklen_t length = sizeof address;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&address), &length);
        FPort = ntohs(address.sin_port);
        // Started only after the socket listens and the port is known, so that a client may
        // connect as soon as the constructor returns.
        FThread = std::thread([this] { Serve(); });
    }
    // The shutdown wakes the thread blocked in accept, which then fails and lets Serve return.
    // Only after that can the join finish.
    ~TStreamServer()
    {
        ::shutdown(FListen, SHUT_RDWR);
        ::close(FListen);
        FThread.join();
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/big").arg(FPort); }

private:
    void Serve()
    {
        for (;;) {
            // Clients are served one after another on this single thread; a second one waits in
            // the listen queue until the first is done.
            const int fd = ::accept(FListen, nullptr, nullptr);
            if (fd < 0)
                return;
            // The request is read once and not parsed, so any path and method gets the same
            // answer.
            char request[4096];
            (void)::recv(fd, request, sizeof request, 0);
            ::send(fd, FHeaders.constData(), size_t(FHeaders.size()), MSG_NOSIGNAL);
            for (qint64 sent = 0; sent < FTotal;) {
                // The last piece is cut to what is left of the total. For 1536 MiB in pieces of 64
                // KiB it comes out even, at 24576 sends.
                const qint64 n = std::min<qint64>(FChunk.size(), FTotal - sent);
                // A client that hangs up at its limit is the expected case: MSG_NOSIGNAL turns the
                // broken pipe into an error return instead of a signal that would end the process,
                // and the server goes on to the next client.
                if (::send(fd, FChunk.constData(), size_t(n), MSG_NOSIGNAL) != n)
                    break;
                sent += n;
            }
            ::close(fd);
        }
    }

    QByteArray FHeaders, FChunk;
    qint64 FTotal;
    int FListen = -1;
    uint16_t FPort = 0;
    std::thread FThread;
};

QByteArray GzipOfZeros(qint64 ASize)
{
    z_stream stream {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // format.
    deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    // Input goes in whole blocks of 1 MiB, so a size between two blocks is rounded up. For 1000
    // MiB there are 1000 passes, and the one with done at 999 MiB is the first to ask for
    // Z_FINISH.
    for (qint64 done = 0; done < ASize; done += zeros.size()) {
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = uInt(zeros.size());
        const int flush = done + zeros.size() >= ASize ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer means that deflate may hold more output, so it is called
        // again until some room is left over.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// One download into a cache folder as the resource loader makes it; counters as above.
void Download(benchmark::State &AState, TStreamServer &AServer)
{
    for (auto _ : AState) {
        QTemporaryDir cache;
        // The peak is reset before the starting value is read; in the other order the difference
        // could come out too small or negative.
        ResetPeak();
        const long before = StatusField("VmHWM");
        TSampler sampler(cache.path());
        const auto start = std::chrono::steady_clock::now();
        bool refused = false;
        try {
            THttpClient client;
            client.GetToFile(AServer.Url(), cache.filePath("logo.png"));
        } catch (const EHttpError &) {
            refused = true;
        }
        // The time is taken before the sampler is stopped, so waiting for its thread to end is not
        // counted as download time.
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sampler.Stop();
        AState.SetIterationTime(seconds);
        AState.counters["refused"] = refused ? 1 : 0;
        // VmHWM is in kB, so a growth of 20480 is reported as 20.
        AState.counters["peak_rss_mb"] = double(StatusField("VmHWM") - before) / 1024;
        AState.counters["disk_mb"] = double(sampler.Disk()) / (1 << 20);
        // Measured after the client is gone, while disk_mb is the maximum during the run: together
        // they tell whether a refused download cleaned up after itself.
        AState.counters["left_mb"] = double(FolderBytes(cache.path())) / (1 << 20);
    }
}

void BM_HugeBody(benchmark::State &AState)
{
    // Static, so that one server answers all repetitions. The headers give no length; the body
    // ends when the connection closes, and the client cannot know its size beforehand.
    static TStreamServer server("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: "
                                "close\r\n\r\n",
        QByteArray(1 << 16, 'x'), 1536ll << 20);
    Download(AState, server);
}

void BM_GzipBody(benchmark::State &AState)
{
    // Compressed once, before any timed part, and kept for all repetitions. The whole body is one
    // chunk equal to the total, so it is sent once, and Content-Length gives the compressed size.
    static const QByteArray bomb = GzipOfZeros(1000ll << 20);
    static TStreamServer server("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Encoding: "
                                "gzip\r\nContent-Length: "
            + QByteArray::number(bomb.size()) + "\r\nConnection: close\r\n\r\n",
        bomb, bomb.size());
    AState.counters["wire_mb"] = double(bomb.size()) / (1 << 20);
    Download(AState, server);
}

class TArrivals : public IResourcyRuxControl
{
public:
    void OnResourceAvailable(int32_t, const QString &) override { ++Count; }
    int Count = 0;
    QObject Context;
};

void BM_TricklingImages(benchmark::State &AState)
{
    TLocalHttpServer server;
    TLocalHttpServer::Response trickle; // 2000 bytes, 100 every 50 ms: one second each
    trickle.Body = QByteArray(2000, 'p');
    trickle.ChunkSize = 100;
    trickle.ChunkDelayMs = 50;
    constexpr int Images = 300;
    for (int i = 0; i < Images; ++i)
        server.SetResponse(QString("img%1.png").arg(i), trickle);
    for (auto _ : AState) {
        QTemporaryDir cache;
        TArrivals control;
        int loaders = 0;
        // Without a folder the sampler watches the thread count alone.
        TSampler sampler;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Images; ++i)
            TResourceLoaderThread::Create(&control, &control.Context, i,
                server.Url(QString("img%1.png").arg(i)),
                cache.filePath(QString("img%1.png").arg(i)));
        // The wait keeps the event loop running and takes the highest loader count seen at each
        // poll. One by one, 300 images of a second each would need some 300 seconds, so the limit
        // of 600 leaves room even for that.
        const bool ended = QTest::qWaitFor(
            [&] {
                loaders = std::max(loaders, ResourceLoaderThreads());
                return RunningResourceLoaders() == 0;
            },
            600000);
        // Arrival notices still queued when the last loader ends are delivered here, before the
        // count is read.
        QCoreApplication::processEvents();
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sampler.Stop();
        AState.SetIterationTime(seconds);
        AState.counters["loader_threads"] = loaders;
        AState.counters["threads"] = double(sampler.Threads());
        AState.counters["arrived"] = control.Count;
        if (!ended)
            AState.SkipWithError("the downloads did not end");
        DoneResourceLoaders();
    }
}

void BM_HugeExport(benchmark::State &AState)
{
    QWidget form;
    form.resize(1920, 1000);
    QWidget *control = new QWidget(&form);
    control->setObjectName("big");
    // An image of this control would have 400 million pixels, about 1.6 GB at four bytes each.
    control->resize(20000, 20000);
    form.show();
    QTemporaryDir documents;
    for (auto _ : AState) {
        ResetPeak();
        const long before = StatusField("VmHWM");
        const auto start = std::chrono::steady_clock::now();
        bool refused = false;
        try {
            ExportControlAsPDF(control, documents.filePath("big.pdf"));
        } catch (const EOstrelError &) {
            refused = true;
        }
        AState.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        AState.counters["refused"] = refused ? 1 : 0;
        AState.counters["peak_rss_mb"] = double(StatusField("VmHWM") - before) / 1024;
        // The folder is measured once after the export, so this counter shows what remained,
        // unlike the sampled maximum in Download.
        AState.counters["disk_mb"] = double(FolderBytes(documents.path())) / (1 << 20);
    }
}

// The profile and a cache file written with no room at all (RLIMIT_FSIZE 0).
void BM_FullDisk(benchmark::State &AState)
{
    QTemporaryDir root;
    const QString ini = root.filePath("ostrel.ini");
    TLocalHttpServer server;
    server.SetFile("logo.png", QByteArray(100000, 'p'));
    for (auto _ : AState) {
        {
            // Opening for writing truncates, so each iteration starts from the same 56 bytes. The
            // inner block closes the file, which flushes it before its size is read and the limit
            // applies.
            QFile file(ini);
            file.open(QIODevice::WriteOnly);
            file.write("[session]\nusername=ann\napplication=demo\n[ui]\nstyle=Dark\n");
        }
        const qint64 before = QFileInfo(ini).size();
        // The number of reported errors leaves the limited run as text in its output and becomes
        // the error_lines counter.
        const TLimitedRun run = RunWithFileSizeLimit(0, [&] {
            QStringList errors;
            SetFileErrorReporter([&](const QString &ALine) { errors << ALine; });
            // Profile and download have separate try blocks, so a failure of the first does not
            // keep the second from running. The exceptions are dropped because the files on disk
            // are what the counters judge.
            try {
                TIniFile profile(ini);
                profile.WriteString("session", "username", "");
                profile.UpdateFile();
            } catch (const EFileWriteError &) { }
            try {
                THttpClient client;
                client.GetToFile(server.Url("logo.png"), root.filePath("logo.png"));
            } catch (const EHttpError &) { }
            return QString::number(errors.size());
        });
        AState.counters["ini_bytes_before"] = double(before);
        // A fresh QFileInfo reads the size again. Equal values before and after mean that the
        // failed update did not shorten the old profile.
        AState.counters["ini_bytes_after"] = double(QFileInfo(ini).size());
        AState.counters["cache_file_left"] = QFileInfo::exists(root.filePath("logo.png")) ? 1 : 0;
        AState.counters["error_lines"] = run.Output.toDouble();
        // Hidden files are included so that a leftover temporary file with a leading dot is
        // counted too.
        AState.counters["files_in_root"]
            = QDir(root.path()).entryList(QDir::Files | QDir::Hidden).size();
    }
}

BENCHMARK(BM_FullDisk)->Iterations(1)->UseManualTime();
// One iteration per repetition, because each iteration overwrites the counters; repeating the
// whole run keeps a set of them for every pass.
BENCHMARK(BM_HugeBody)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipBody)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeExport)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TricklingImages)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitHttp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The loaders are ended before the HTTP layer they download through is taken down.
    DoneResourceLoaders();
    DoneHttp();
    return 0;
}
