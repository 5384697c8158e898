// Throughput of a 100 MB download from the local HTTP server: through the downloader thread
// (TKovDownloader) and through the curl command writing the same file, in the same run, with
// the ratio of the two at the end.
#include "KOV.DataTransfer.h"
#include "LocalHttpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

constexpr int64_t FileSize = 100 * 1024 * 1024;

struct TBenchPeer
{
    TLocalHttpServer Server;
    QTemporaryDir Dir;
    QString Url;
    QString Target;

    TBenchPeer()
    {
        auto Body = std::make_shared<QByteArray>(FileSize, '\0');
        for (int64_t I = 0; I < FileSize; ++I)
            (*Body)[I] = static_cast<char>((I * 2654435761u) >> 24);
        TLocalHttpServer::Response File;
        File.SharedBody = Body;
        Server.SetResponse("big.bin", File);
        Url = Server.Url("big.bin");
        Target = Dir.filePath("big.bin");
    }
};

TBenchPeer &Peer()
{
    static TBenchPeer Instance;
    return Instance;
}

void CheckSize(benchmark::State &AState)
{
    if (QFile(Peer().Target).size() != FileSize)
        AState.SkipWithError("the downloaded file has the wrong size");
    QFile::remove(Peer().Target);
}

void BM_KovDownloader(benchmark::State &AState)
{
    TKovDownloader Worker;
    for (auto _ : AState) {
        std::mutex Lock;
        std::condition_variable Done;
        bool Ended = false, Success = false;
        Worker.AddTask(Peer().Dir.path(), Peer().Url, nullptr, nullptr,
            [&](const TDataTransferTask &, bool ASuccess) {
                std::lock_guard Guard(Lock);
                Ended = true;
                Success = ASuccess;
                Done.notify_all();
            });
        std::unique_lock Guard(Lock);
        Done.wait(Guard, [&] { return Ended; });
        if (!Success)
            AState.SkipWithError("the download failed");
        AState.PauseTiming();
        CheckSize(AState);
        AState.ResumeTiming();
    }
    AState.SetBytesProcessed(AState.iterations() * FileSize);
}

// The HTTP layer alone, on the calling thread.
void BM_HttpClientGetToFile(benchmark::State &AState)
{
    THttpClient Client;
    for (auto _ : AState) {
        if (Client.GetToFile(Peer().Url, Peer().Target).StatusCode != 200)
            AState.SkipWithError("the download failed");
        AState.PauseTiming();
        CheckSize(AState);
        AState.ResumeTiming();
    }
    AState.SetBytesProcessed(AState.iterations() * FileSize);
}

void BM_CurlCommand(benchmark::State &AState)
{
    const QString Curl = QStandardPaths::findExecutable("curl");
    if (Curl.isEmpty()) {
        AState.SkipWithError("no curl command");
        return;
    }
    for (auto _ : AState) {
        QProcess Process;
        Process.start(Curl, {"-s", "-f", "-o", Peer().Target, Peer().Url});
        if (!Process.waitForFinished(-1) || Process.exitCode() != 0)
            AState.SkipWithError("curl failed");
        AState.PauseTiming();
        CheckSize(AState);
        AState.ResumeTiming();
    }
    AState.SetBytesProcessed(AState.iterations() * FileSize);
}

BENCHMARK(BM_KovDownloader)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_HttpClientGetToFile)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_CurlCommand)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The console output plus the bytes per second of each benchmark, for the ratio.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &ARuns) override
    {
        ConsoleReporter::ReportRuns(ARuns);
        for (const Run &R : ARuns) {
            const auto Found = R.counters.find("bytes_per_second");
            if (Found != R.counters.end())
                Rates[R.run_name.function_name] = Found->second.value;
        }
    }
    std::map<std::string, double> Rates;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv);
    InitHttp();
    benchmark::Initialize(&argc, argv);
    Peer(); // the 100 MB body is made before any timing
    TRatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    const double Ours = Reporter.Rates["BM_KovDownloader"];
    const double Theirs = Reporter.Rates["BM_CurlCommand"];
    if (Ours > 0 && Theirs > 0)
        std::printf("\nTKovDownloader %.1f MB/s, curl %.1f MB/s, ratio %.2f (target >= 0.8)\n",
            Ours / 1e6, Theirs / 1e6, Ours / Theirs);
    benchmark::Shutdown();
    return 0;
}
