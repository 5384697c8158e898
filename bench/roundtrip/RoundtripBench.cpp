// Round trips of the message client over a real broker with the host's 100 ms tick: from a
// server publication to the station's handler, and from PostEvent to the server. Each sample
// starts at a random moment of the tick, so the figures spread over the whole tick; the floor
// the design implies is one tick plus one reader pass (100 ms + 10 ms) at worst.
#include "MosquittoBroker.h"
#include "_QOR.Client.h"
#include "mqtt/MQTTClient.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>

namespace {

using TClockPoint = std::chrono::steady_clock::time_point;

constexpr int TickMs = 100;
constexpr double FloorMs = 110.0;
const QString MachineID = QStringLiteral("0badc0de-0000-4000-8000-00000000beef");

// The station: records when each status text reaches its handler.
class TBenchStation : public TQorClient
{
public:
    using TQorClient::TQorClient;
    std::map<QString, TClockPoint> Handled;

protected:
    void HandleStatus(const QString &, const QString &AText, bool) override
    {
        Handled[AText] = std::chrono::steady_clock::now();
    }
};

// The server side: answers the login and records when each event arrives.
struct TBenchPeer
{
    TMosquittoBroker Broker;
    TTMSMQTTClient Server;
    std::unique_ptr<TBenchStation> Station;
    QTimer Ticker;
    std::map<QString, TClockPoint> Received;
    QString Error;

    TBenchPeer()
    {
        if (!Broker.isRunning()) {
            Error = Broker.errorText();
            return;
        }
        Server.SetBrokerHostName(Broker.host());
        Server.SetBrokerPort(Broker.port());
        Server.SetClientID(QStringLiteral("bench-server"));
        Server.SetOnPublishReceived([this](TTMSMQTTClient *, uint16_t, const QString &ATopic,
                                        const QByteArray &APayload) { Answer(ATopic, APayload); });
        Server.Connect();
        if (!QTest::qWaitFor([this] { return Server.IsConnected(); }, 15000)) {
            Error = QStringLiteral("the server side cannot connect");
            return;
        }
        Server.Subscribe(QStringLiteral("+/2server/+"));
        QTest::qWait(200);

        TQorClientConfig config;
        config.BrokerHost = Broker.host();
        config.BrokerPort = Broker.port();
        config.SystemPassword = QStringLiteral("unused");
        config.MachineID = MachineID;
        Station = std::make_unique<TBenchStation>(QStringLiteral("bench/Desktop"), config);
        Station->Login(QStringLiteral("bench"), QStringLiteral("pw"));
        Station->SelectApp(QStringLiteral("app"));
        QObject::connect(&Ticker, &QTimer::timeout, [this] { Station->ProcessState(); });
        Station->Start();
        Ticker.start(TickMs);
        if (!QTest::qWaitFor([this] { return Station->ClientState() == STATE_APP_READY; }, 30000))
            Error = QStringLiteral("the station does not reach its running state");
        QTest::qWait(500); // the UI request and its silence
    }

    void Answer(const QString &ATopic, const QByteArray &APayload)
    {
        const QJsonDocument document = QJsonDocument::fromJson(APayload);
        const QJsonObject event = document.object();
        if (ATopic == QLatin1String("sysuser/2server/login")) {
            const QString device = event["parameters"].toObject()["requestId"].toString();
            Server.Publish(QStringLiteral("sysuser/2client/login/") + device,
                R"({"ver":3,"message":"login-response","result":"OK","AppScreens":[{"name":"app","screens":["Desktop"]}]})");
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto record = [&](const QJsonObject &AEvent) {
            if (AEvent["event"].toString() == QLatin1String("bench"))
                Received[AEvent["parameters"].toObject()["seq"].toString()] = now;
        };
        if (document.isArray()) {
            for (const QJsonValue &item : document.array())
                record(item.toObject());
        } else {
            record(event);
        }
    }
};

// Built after the application object and freed before it, in main.
std::unique_ptr<TBenchPeer> PEER;

TBenchPeer &Peer()
{
    return *PEER;
}

double Percentile(std::vector<double> ASamples, double AFraction)
{
    if (ASamples.empty())
        return 0;
    std::sort(ASamples.begin(), ASamples.end());
    const size_t index = std::min(
        ASamples.size() - 1, static_cast<size_t>(AFraction * static_cast<double>(ASamples.size())));
    return ASamples[index];
}

void Report(benchmark::State &AState, const std::vector<double> &ASamples)
{
    AState.counters["median_ms"] = Percentile(ASamples, 0.5);
    AState.counters["p99_ms"] = Percentile(ASamples, 0.99);
    AState.counters["floor_ms"] = FloorMs;
}

double MillisecondsSince(TClockPoint AStart, TClockPoint AEnd)
{
    return std::chrono::duration<double, std::milli>(AEnd - AStart).count();
}

void BM_ServerToHandler(benchmark::State &AState)
{
    TBenchPeer &peer = Peer();
    if (!peer.Error.isEmpty()) {
        AState.SkipWithError(peer.Error.toStdString().c_str());
        return;
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phase(0, TickMs - 1);
    std::vector<double> samples;
    int seq = 0;
    for (auto _ : AState) {
        QTest::qWait(phase(random));
        const QString text = QStringLiteral("s%1").arg(++seq);
        const TClockPoint start = std::chrono::steady_clock::now();
        peer.Server.Publish(QStringLiteral("bench/2client/app/Desktop"),
            QStringLiteral(R"({"ver":3,"message":"status","text":"%1"})").arg(text).toUtf8());
        if (!QTest::qWaitFor([&] { return peer.Station->Handled.count(text) > 0; }, 5000)) {
            AState.SkipWithError("a message did not reach its handler");
            return;
        }
        const double ms = MillisecondsSince(start, peer.Station->Handled[text]);
        samples.push_back(ms);
        AState.SetIterationTime(ms / 1000.0);
    }
    Report(AState, samples);
}

void BM_PostEventToServer(benchmark::State &AState)
{
    TBenchPeer &peer = Peer();
    if (!peer.Error.isEmpty()) {
        AState.SkipWithError(peer.Error.toStdString().c_str());
        return;
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<int> phase(0, TickMs - 1);
    std::vector<double> samples;
    int seq = 0;
    for (auto _ : AState) {
        QTest::qWait(phase(random));
        const QString text = QStringLiteral("p%1").arg(++seq);
        const TClockPoint start = std::chrono::steady_clock::now();
        peer.Station->PostEvent(
            QStringLiteral("bench"), QString(), {}, {}, {{QStringLiteral("seq"), text}}, {});
        if (!QTest::qWaitFor([&] { return peer.Received.count(text) > 0; }, 5000)) {
            AState.SkipWithError("an event did not reach the server");
            return;
        }
        const double ms = MillisecondsSince(start, peer.Received[text]);
        samples.push_back(ms);
        AState.SetIterationTime(ms / 1000.0);
    }
    Report(AState, samples);
}

BENCHMARK(BM_ServerToHandler)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();
BENCHMARK(BM_PostEventToServer)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    PEER = std::make_unique<TBenchPeer>();
    benchmark::RunSpecifiedBenchmarks();
    PEER.reset();
    benchmark::Shutdown();
    return 0;
}
