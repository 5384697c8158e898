// Throughput of a 100 MB download from the local HTTP server: through the downloader thread
// (TKovDownloader), through our HTTP layer on the calling thread, and through libcurl in this
// process writing the same file (the peer), in the same run. Five repetitions of three
// downloads each; median MB/s with min-max and the ratio of the medians at the end.
#include "BenchSupport.h"
#include "KOV.DataTransfer.h"
#include "LocalHttpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <benchmark/benchmark.h>

#include <algorithm>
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
        for (qsizetype I = 0; I < Body->size(); ++I)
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

// The peer: libcurl's easy interface in this process, straight into the file.
void BM_LibcurlInProcess(benchmark::State &AState)
{
    CURL *Curl = curl_easy_init();
    for (auto _ : AState) {
        FILE *File = std::fopen(Peer().Target.toLocal8Bit().constData(), "wb");
        curl_easy_setopt(Curl, CURLOPT_URL, Peer().Url.toUtf8().constData());
        curl_easy_setopt(Curl, CURLOPT_WRITEDATA, File);
        curl_easy_setopt(Curl, CURLOPT_FAILONERROR, 1L);
        const CURLcode Code = curl_easy_perform(Curl);
        std::fclose(File);
        if (Code != CURLE_OK)
            AState.SkipWithError("libcurl failed");
        AState.PauseTiming();
        CheckSize(AState);
        AState.ResumeTiming();
    }
    curl_easy_cleanup(Curl);
    AState.SetBytesProcessed(AState.iterations() * FileSize);
}

BENCHMARK(BM_KovDownloader)->Apply(bench::Repeated<3, 5>);
BENCHMARK(BM_HttpClientGetToFile)->Apply(bench::Repeated<3, 5>);
BENCHMARK(BM_LibcurlInProcess)->Apply(bench::Repeated<3, 5>);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication App(argc, argv);
    InitHttp(); // also starts libcurl

    benchmark::Initialize(&argc, argv);
    Peer(); // the 100 MB body is made before any timing
    bench::TAggregateReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    // MB/s of a benchmark's aggregate ("median", "min", "max" of the rates).
    const auto Rate = [&](const char *AName, const char *AAggregate) {
        return Reporter.Counters[AName][AAggregate]["bytes_per_second"] / 1e6;
    };
    std::printf("\nMB/s, median [min - max] of 5 repetitions\n");
    for (const char *Name : {"BM_KovDownloader", "BM_HttpClientGetToFile", "BM_LibcurlInProcess"})
        std::printf("  %-24s %8.1f [%8.1f - %8.1f]\n", Name, Rate(Name, "median"),
            Rate(Name, "min"), Rate(Name, "max"));
    const double Ours = Rate("BM_KovDownloader", "median");
    const double Theirs = Rate("BM_LibcurlInProcess", "median");
    if (Ours > 0 && Theirs > 0)
        std::printf(
            "ratio TKovDownloader / libcurl in process: %.2f (target >= 0.8)\n", Ours / Theirs);
    benchmark::Shutdown();
    return 0;
}
