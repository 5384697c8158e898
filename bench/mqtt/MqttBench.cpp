// Our station client (reader and writer threads) against libmosquitto, both subscribed to the
// same stream of 1 KB publications through a local mosquitto, in the same run:
//   BM_Throughput: publications sent as fast as libmosquitto can; messages per second each
//                  receiver takes (first send to its last receipt), and their ratio.
//   BM_Latency:    publications paced at 20 a second; median publish-to-receipt time.
// Each publication carries its send time (steady clock) in its first eight bytes. Five
// repetitions each, with median, min and max; the waiting thread sleeps in its event loop.
#include "BenchSupport.h"
#include "MosquittoBroker.h"
#include "TMS.MQTT.ClientEx.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <map>
#include <mosquitto.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Publish writes an eight-byte send time over the front of each payload, so this size must not
// fall below eight.
constexpr int PayloadSize = 1024;
const char *const Topic = "bench/stream";

// The steady clock never steps back, so the difference of two readings stays valid when the system
// time is changed.
int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Copies the bytes out instead of casting the pointer, because a payload need not be aligned for
// an int64_t. A payload shorter than eight bytes is not read and gives 0.
int64_t SentAt(const void *APayload, int ALength)
{
    int64_t sent = 0;
    if (ALength >= int(sizeof(sent)))
        std::memcpy(&sent, APayload, sizeof(sent));
    return sent;
}

// Receipts of one receiver: latency of each message and the time of the last one.
struct Receipts
{
    // For libmosquitto, Add runs on the network thread while RunStream polls Count from the main
    // thread, so the vector is touched only under this lock.
    std::mutex Lock;
    std::vector<double> LatenciesMs;
    int64_t LastNs = 0;

    void Add(int64_t ASentNs)
    {
        // The clock is read before the lock is taken, so waiting for Count or MedianMs to release
        // it does not count as latency.
        const int64_t now = NowNs();
        std::lock_guard lock(Lock);
        LatenciesMs.push_back(double(now - ASentNs) / 1e6);
        LastNs = now;
    }
    int Count()
    {
        std::lock_guard lock(Lock);
        return int(LatenciesMs.size());
    }
    // Works on a copy, because nth_element reorders its input. An even count gives the upper of
    // the two middle values: with 100 samples it is index 50, the 51st smallest. No samples give
    // 0.
    double MedianMs()
    {
        std::lock_guard lock(Lock);
        if (LatenciesMs.empty())
            return 0;
        std::vector<double> sorted = LatenciesMs;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// The broker is constructed on the first call and then shared by all clients of both benchmarks
// until the program exits.
TMosquittoBroker &Broker()
{
    static TMosquittoBroker broker;
    return broker;
}

// A libmosquitto client with its own network thread.
class LibMosquitto
{
public:
    // The callbacks are set before the connection is opened and the network thread starts, so no
    // answer can arrive without a handler. They receive this object as a raw pointer, so it must
    // not move or go away while the thread runs. AReceipts is not owned and may be null.
    explicit LibMosquitto(Receipts *AReceipts)
        : FReceipts(AReceipts)
    {
        // With a null id the library makes up a random one, which requires the clean session flag.
        // Distinct ids matter here: a broker drops the older of two connections that use the same
        // id.
        FHandle = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(FHandle, [](mosquitto *, void *AThis, int ACode) {
            static_cast<LibMosquitto *>(AThis)->FConnected = ACode == 0;
        });
        mosquitto_subscribe_callback_set(
            FHandle, [](mosquitto *, void *AThis, int, int, const int *) {
                static_cast<LibMosquitto *>(AThis)->FSubscribed = true;
            });
        mosquitto_message_callback_set(
            FHandle, [](mosquitto *, void *AThis, const mosquitto_message *AMessage) {
                auto *self = static_cast<LibMosquitto *>(AThis);
                // The publisher is built with null receipts and has nothing to record.
                if (self->FReceipts)
                    self->FReceipts->Add(SentAt(AMessage->payload, AMessage->payloadlen));
            });
        // This call only opens the connection and sends the request. The broker's answer is read
        // by the network thread, which is why callers need WaitConnected before they go on.
        mosquitto_connect(FHandle, Broker().host().toUtf8().constData(), Broker().port(), 60);
        mosquitto_loop_start(FHandle);
    }
    ~LibMosquitto()
    {
        // The order is fixed: loop_stop without force joins the network thread, which ends only
        // after a disconnect, and the handle may be freed only once that thread no longer uses it.
        mosquitto_disconnect(FHandle);
        mosquitto_loop_stop(FHandle, false);
        mosquitto_destroy(FHandle);
    }
    // Polls once a millisecond for at most ten seconds. The result is the flag itself, so an
    // answer that comes just at the deadline still counts.
    bool WaitConnected()
    {
        QDeadlineTimer deadline(10000);
        while (!FConnected && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FConnected;
    }
    // Call it after WaitConnected. It returns only when the broker has acknowledged the
    // subscription or ten seconds have passed, so that the stream does not start before the broker
    // knows this receiver.
    bool Subscribe()
    {
        mosquitto_subscribe(FHandle, nullptr, Topic, 0);
        QDeadlineTimer deadline(10000);
        while (!FSubscribed && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FSubscribed;
    }
    // Overwrites the first eight bytes of the caller's buffer, which is reused for the whole
    // stream. The stamp is taken just before the send, so the time spent inside mosquitto_publish
    // is part of the latency.
    void Publish(QByteArray &APayload)
    {
        const int64_t now = NowNs();
        std::memcpy(APayload.data(), &now, sizeof(now));
        mosquitto_publish(
            FHandle, nullptr, Topic, int(APayload.size()), APayload.constData(), 0, false);
    }

private:
    mosquitto *FHandle;
    Receipts *FReceipts;
    // Both flags are set on the network thread and polled from another one, hence atomic.
    std::atomic<bool> FConnected {false};
    std::atomic<bool> FSubscribed {false};
};

// Runs the event loop (which sleeps while nothing comes) until ACondition holds.
bool PumpUntil(const std::function<bool()> &ACondition, int ATimeoutMs)
{
    return QTest::qWaitFor(ACondition, ATimeoutMs);
}

// After an incomplete stream only the two counts are filled in; the rates and medians stay 0.
struct RunResult
{
    double OursPerSecond = 0, TheirsPerSecond = 0, OursMedianMs = 0, TheirsMedianMs = 0;
    int OursCount = 0, TheirsCount = 0;
};

// Sends ACount publications, one every APauseUs microseconds (0: back to back), and waits for
// both receivers.
bool RunStream(int ACount, int APauseUs, RunResult &AResult, std::string &AError)
{
    // Declared before the clients so that they are destroyed after them: the callbacks write here
    // until each client is gone.
    Receipts ours, theirs;
    TTMSMQTTClientEx client(ctmSplit);
    client.SetBrokerHostName(Broker().host());
    client.SetBrokerPort(Broker().port());
    bool connected = false, subscribed = false;
    client.SetOnConnectedStatusChanged([&](TTMSMQTTClient *, bool AConnected,
                                           TTMSMQTTConnectionStatus) { connected = AConnected; });
    client.SetOnSubscriptionAcknowledged(
        [&](TTMSMQTTClient *, uint16_t, const QList<TTMSMQTTSubscription> &) {
            subscribed = true;
        });
    client.SetOnPublishReceived(
        [&](TTMSMQTTClient *, uint16_t, const QString &, const QByteArray &APayload) {
            ours.Add(SentAt(APayload.constData(), int(APayload.size())));
        });
    client.Connect();
    if (!PumpUntil([&] { return connected; }, 10000)) {
        AError = "our client does not connect";
        return false;
    }
    client.Subscribe(QString::fromLatin1(Topic));
    LibMosquitto reference(&theirs);
    LibMosquitto publisher(nullptr);
    // The checks run from left to right, so the reference subscribes only once it is connected.
    // Both receivers must be subscribed before the first send: the publications are neither
    // retained nor resent, and a single one missed would keep the count below ACount until the
    // timeout.
    if (!PumpUntil([&] { return subscribed; }, 10000) || !reference.WaitConnected()
        || !reference.Subscribe() || !publisher.WaitConnected()) {
        AError = "no subscription";
        return false;
    }

    const int64_t start = NowNs();
    // Sending has a thread of its own because this one must keep running the event loop while the
    // stream flows.
    std::thread sender([&] {
        QByteArray payload(PayloadSize, 'p');
        for (int i = 0; i < ACount; ++i) {
            publisher.Publish(payload);
            if (APauseUs > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(APauseUs));
        }
    });
    // The two minutes cover the sending as well as the receiving; the paced run alone needs about
    // 100 x 50 ms = 5 s.
    const bool complete
        = PumpUntil([&] { return ours.Count() >= ACount && theirs.Count() >= ACount; }, 120000);
    // Joined before any return, on failure too: the thread uses locals of this function, and
    // destroying a joinable std::thread ends the program.
    sender.join();
    AResult.OursCount = ours.Count();
    AResult.TheirsCount = theirs.Count();
    if (!complete) {
        AError = "not every publication arrived";
        return false;
    }
    // The time runs from just before the sender starts to the last receipt: 10000 messages with
    // the last one after 0.5 s give 20000 per second.
    AResult.OursPerSecond = ACount / (double(ours.LastNs - start) / 1e9);
    AResult.TheirsPerSecond = ACount / (double(theirs.LastNs - start) / 1e9);
    AResult.OursMedianMs = ours.MedianMs();
    AResult.TheirsMedianMs = theirs.MedianMs();
    client.Disconnect();
    return true;
}

// A ratio above 1 means that our client took the stream faster than libmosquitto.
void ReportThroughput(benchmark::State &AState, const RunResult &AResult)
{
    AState.counters["ours_msgs_per_s"] = AResult.OursPerSecond;
    AState.counters["libmosquitto_msgs_per_s"] = AResult.TheirsPerSecond;
    AState.counters["throughput_ratio"] = AResult.OursPerSecond / AResult.TheirsPerSecond;
}

void ReportLatency(benchmark::State &AState, const RunResult &AResult)
{
    AState.counters["ours_median_ms"] = AResult.OursMedianMs;
    AState.counters["libmosquitto_median_ms"] = AResult.TheirsMedianMs;
}

void BM_Throughput(benchmark::State &AState)
{
    // Each iteration sets up new connections, which the benchmark's own time includes. The figures
    // to read are therefore the counters, which start at the first send.
    for (auto _ : AState) {
        RunResult result;
        std::string error;
        if (!RunStream(int(AState.range(0)), 0, result, error)) {
            AState.SkipWithError(error.c_str());
            return;
        }
        ReportThroughput(AState, result);
    }
}

void BM_Latency(benchmark::State &AState)
{
    for (auto _ : AState) {
        RunResult result;
        std::string error;
        // The first argument is the number of publications, the second the pause between them in
        // microseconds.
        if (!RunStream(int(AState.range(0)), int(AState.range(1)), result, error)) {
            AState.SkipWithError(error.c_str());
            return;
        }
        ReportLatency(AState, result);
    }
}

BENCHMARK(BM_Throughput)->Arg(10000)->Apply(bench::Repeated<1, 5>);
// 20 publications a second.
BENCHMARK(BM_Latency)->Args({100, 50000})->Apply(bench::Repeated<1, 5>);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    mosquitto_lib_init();
    benchmark::Initialize(&argc, argv);
    // This first use starts the broker, so its start-up falls outside the measurements and a
    // failure is reported before any benchmark runs.
    if (!Broker().isRunning()) {
        std::fprintf(stderr, "mosquitto: %s\n", qPrintable(Broker().errorText()));
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The libmosquitto clients are locals of RunStream, so none is left when the library is shut
    // down.
    mosquitto_lib_cleanup();
    return 0;
}
