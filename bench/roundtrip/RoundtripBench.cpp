// Round trips of the message client over a real broker with the host's 100 ms tick: from a
// server publication to the station's handler, and from PostEvent to the server. The server
// side runs in a process of its own (this program with "--server", on libmosquitto): it
// answers the login, publishes on command and stamps every publication and receipt with the
// steady clock, which both processes share. The station's thread waits in its event loop,
// woken by the handler or by the server's output, never by sleeps. Each sample starts at a
// random moment of the tick, so the figures spread over the whole tick; the floor the design
// implies is one tick plus one reader pass (100 ms + 10 ms) at worst, and the run fails when a
// p99 exceeds it by more than 10 ms.
#include "MosquittoBroker.h"
#include "_QOR.Client.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using TClockPoint = std::chrono::steady_clock::time_point;

constexpr int TickMs = 100;
// Written out rather than computed from TickMs, so the two have to be changed together.
constexpr double FloorMs = 110.0;
constexpr double AllowanceMs = 10.0;
// With 200 samples the p99 is the second largest value, so one outlier alone cannot fail the run.
constexpr int Samples = 200;
const QString MachineID = QStringLiteral("0badc0de-0000-4000-8000-00000000beef");

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- the server process -----------------------------------------------------------------

void ServerMessage(mosquitto *AHandle, void *, const mosquitto_message *AMessage)
{
    // Taken first, so that parsing the JSON does not add to the measured time. This function runs
    // on libmosquitto's network thread.
    const int64_t now = NowNs();
    const QByteArray payload(static_cast<const char *>(AMessage->payload), AMessage->payloadlen);
    const QString topic = QString::fromUtf8(AMessage->topic);
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (topic == QLatin1String("sysuser/2server/login")) {
        // The answer goes to a topic that ends in the requestId of the login: a request with id X
        // is answered on sysuser/2client/login/X.
        const QString device = document.object()["parameters"].toObject()["requestId"].toString();
        // The two literals join into one JSON text. The application it lists, "app", is the one
        // the station selects in TBench.
        const QByteArray answer = R"({"ver":3,"message":"login-response","result":"OK",)"
                                  R"("AppScreens":[{"name":"app","screens":["Desktop"]}]})";
        mosquitto_publish(AHandle, nullptr,
            ("sysuser/2client/login/" + device).toUtf8().constData(), int(answer.size()),
            answer.constData(), 0, false);
        return;
    }
    // Prints a receipt line, such as "recv p7 123456", for events named "bench" and ignores the
    // others the station sends.
    const auto record = [&](const QJsonObject &AEvent) {
        if (AEvent["event"].toString() == QLatin1String("bench")) {
            std::printf("recv %s %lld\n",
                qPrintable(AEvent["parameters"].toObject()["seq"].toString()),
                static_cast<long long>(now));
            // Standard output is a pipe here and would be buffered in blocks; without the flush
            // the bench would wait for a line that is still held back.
            std::fflush(stdout);
        }
    };
    // A message may hold one event or an array of them. All events of one array get the same
    // receipt time.
    if (document.isArray()) {
        for (const QJsonValue &item : document.array())
            record(item.toObject());
    } else {
        record(document.object());
    }
}

// Reads "s SEQ" lines: publishes a status with that text and prints "sent SEQ NS".
int RunServer(const char *AHost, int APort)
{
    mosquitto_lib_init();
    mosquitto *handle = mosquitto_new("bench-server", true, nullptr);
    mosquitto_message_callback_set(handle, ServerMessage);
    if (mosquitto_connect(handle, AHost, APort, 60) != MOSQ_ERR_SUCCESS)
        return 1;
    // Each plus sign matches one topic level, so this covers the login topic as well as the
    // events. "ready" is printed without waiting for the broker's acknowledgement, which is why
    // TBench pauses after reading it.
    mosquitto_subscribe(handle, nullptr, "+/2server/+", 0);
    mosquitto_loop_start(handle);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    // The loop ends when the parent closes this process's standard input, which is how TBench
    // shuts the server down.
    while (std::getline(std::cin, line)) {
        if (line.rfind("s ", 0) != 0)
            continue;
        // The line "s s7" gives the sequence text "s7". It goes into the JSON without escaping, so
        // it must not contain quotes or backslashes.
        const std::string seq = line.substr(2);
        const std::string payload = R"({"ver":3,"message":"status","text":")" + seq + "\"}";
        // Stamped before the publish but printed after it, so the station may handle the message
        // before the bench has read its "sent" line.
        const int64_t sent = NowNs();
        mosquitto_publish(handle, nullptr, "bench/2client/app/Desktop", int(payload.size()),
            payload.data(), 0, false);
        std::printf("sent %s %lld\n", seq.c_str(), static_cast<long long>(sent));
        std::fflush(stdout);
    }
    // Forced, because the network thread would not end by itself without a disconnect.
    mosquitto_loop_stop(handle, true);
    mosquitto_destroy(handle);
    mosquitto_lib_cleanup();
    return 0;
}

// ---- the station side -------------------------------------------------------------------

// The station: records when each status text reaches its handler and wakes the waiting loop.
class TBenchStation : public TQorClient
{
public:
    using TQorClient::TQorClient;
    std::map<QString, int64_t> Handled;
    // Points to the loop that TBench::WaitFor is running, and is null outside of it. Not owned.
    QEventLoop *Waiting = nullptr;

protected:
    // The time is stored before the loop is told to quit, so the condition that WaitFor checks
    // next already finds it. The status text is the key and matches the sequence text the server
    // stamped.
    void HandleStatus(const QString &, const QString &AText, bool) override
    {
        Handled[AText] = NowNs();
        if (Waiting)
            Waiting->quit();
    }
};

// Owns the broker, the server process and the station for the whole run. The constructor brings
// them up in that order, because each needs the one before; if a step fails, Error is set and the
// bench must not be used for measuring.
struct TBench
{
    TMosquittoBroker Broker;
    QProcess Server;
    std::unique_ptr<TBenchStation> Station;
    QTimer Ticker;
    // Server stamps in nanoseconds by sequence text. Sent also holds the key "ready" once the
    // server has reported itself.
    std::map<QString, int64_t> Sent, Received;
    QByteArray Output;
    QEventLoop *Waiting = nullptr;
    QString Error;

    // Runs the event loop until ACondition holds or ATimeoutMs pass; the handler and the
    // server's output quit the loop, so the check follows each of them at once.
    bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs)
    {
        QTimer deadline;
        deadline.setSingleShot(true);
        bool expired = false;
        QEventLoop loop;
        QObject::connect(&deadline, &QTimer::timeout, [&] {
            expired = true;
            loop.quit();
        });
        deadline.start(ATimeoutMs);
        // The condition is tested before the loop first runs, so something that has already
        // happened returns at once. Any tick, handler call or server output ends exec, and the
        // test is repeated until it holds or the deadline has passed.
        while (!ACondition() && !expired) {
            Waiting = &loop;
            // There is no station yet while the constructor waits for the server process.
            if (Station)
                Station->Waiting = &loop;
            loop.exec();
        }
        // The loop is a local, so both pointers are cleared before it goes out of scope.
        Waiting = nullptr;
        if (Station)
            Station->Waiting = nullptr;
        // Tested once more instead of returning the opposite of expired, so a message that arrives
        // together with the deadline still counts.
        return ACondition();
    }

    // Leaves Waiting null, so ticks and messages are still processed but cannot cut the pause
    // short.
    void Pause(int AMs)
    {
        QEventLoop loop;
        QTimer::singleShot(AMs, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // A read may end in the middle of a line, so only complete lines are taken and the rest stays
    // in Output: after "sent s7 12\nrec" the "rec" waits for the next read. The waiting loop is
    // woken once, after all lines are stored.
    void ReadServer()
    {
        Output += Server.readAllStandardOutput();
        qsizetype end;
        while ((end = Output.indexOf('\n')) >= 0) {
            const QList<QByteArray> words = Output.left(end).split(' ');
            Output.remove(0, end + 1);
            if (words.size() == 3 && words[0] == "sent")
                Sent[QString::fromLatin1(words[1])] = words[2].toLongLong();
            else if (words.size() == 3 && words[0] == "recv")
                Received[QString::fromLatin1(words[1])] = words[2].toLongLong();
            else if (words.value(0) == "ready")
                Sent[QStringLiteral("ready")] = 0;
        }
        if (Waiting)
            Waiting->quit();
    }

    TBench()
    {
        if (!Broker.isRunning()) {
            Error = Broker.errorText();
            return;
        }
        // Connected before the process starts, so that its "ready" line is not missed.
        QObject::connect(&Server, &QProcess::readyReadStandardOutput, [this] { ReadServer(); });
        // Starts this same program in its server role; with the program name that makes the four
        // arguments main checks for.
        Server.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--server"), Broker.host(), QString::number(Broker.port())});
        if (!WaitFor([this] { return Sent.count(QStringLiteral("ready")) > 0; }, 15000)) {
            Error = QStringLiteral("the server process does not come up");
            return;
        }
        Pause(200); // its subscription

        TQorClientConfig config;
        config.BrokerHost = Broker.host();
        config.BrokerPort = Broker.port();
        config.SystemPassword = QStringLiteral("unused");
        config.MachineID = MachineID;
        // Created only now because the server process has to be subscribed before it can answer
        // the station's login.
        Station = std::make_unique<TBenchStation>(QStringLiteral("bench/Desktop"), config);
        Station->Login(QStringLiteral("bench"), QStringLiteral("pw"));
        Station->SelectApp(QStringLiteral("app"));
        // Plays the host's part: the station's state is advanced once per tick, which is the delay
        // the samples are spread over.
        QObject::connect(&Ticker, &QTimer::timeout, [this] {
            Station->ProcessState();
            if (Waiting)
                Waiting->quit();
        });
        Station->Start();
        Ticker.start(TickMs);
        if (!WaitFor([this] { return Station->ClientState() == STATE_APP_READY; }, 30000))
            Error = QStringLiteral("the station does not reach its running state");
        Pause(500); // the UI request and its silence
    }
    ~TBench()
    {
        // The tick handler dereferences Station, so the timer stops before the station is
        // destroyed.
        Ticker.stop();
        Station.reset();
        // Closing its input ends the server's read loop; it is killed only if it has not finished
        // within five seconds.
        Server.closeWriteChannel();
        if (!Server.waitForFinished(5000))
            Server.kill();
    }
};

struct TStats
{
    double Median, P99, Min, Max;
};

// Takes a copy to sort and needs at least one sample. The index is the fraction times the count,
// capped at the last element: 200 samples give index 100 for the median and 198 for the p99.
TStats Stats(std::vector<double> ASamples)
{
    std::sort(ASamples.begin(), ASamples.end());
    const auto at = [&](double AFraction) {
        return ASamples[std::min(ASamples.size() - 1, size_t(AFraction * double(ASamples.size())))];
    };
    return {at(0.5), at(0.99), ASamples.front(), ASamples.back()};
}

// The fixed seed repeats the same pauses on every run, each from 0 to 99 ms, so the samples start
// all over the tick. Stops at the first message that does not arrive within five seconds.
bool ServerToHandler(TBench &ABench, std::vector<double> &ASamples)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phase(0, TickMs - 1);
    for (int i = 1; i <= Samples; ++i) {
        ABench.Pause(phase(random));
        const QString seq = QStringLiteral("s%1").arg(i);
        ABench.Server.write(("s " + seq + "\n").toLatin1());
        // Both stamps must be there before the subtraction, and they come by different ways in
        // either order. Reading a missing key with [] would insert 0 and give a meaningless time.
        if (!ABench.WaitFor([&] { return ABench.Station->Handled.count(seq) > 0; }, 5000)
            || !ABench.WaitFor([&] { return ABench.Sent.count(seq) > 0; }, 5000))
            return false;
        ASamples.push_back(double(ABench.Station->Handled[seq] - ABench.Sent[seq]) / 1e6);
    }
    return true;
}

// The reverse direction: the start is stamped here and the receipt in the server process, which
// reports it in its "recv" line. The event name and the "seq" parameter are what ServerMessage
// looks for.
bool PostEventToServer(TBench &ABench, std::vector<double> &ASamples)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> phase(0, TickMs - 1);
    for (int i = 1; i <= Samples; ++i) {
        ABench.Pause(phase(random));
        const QString seq = QStringLiteral("p%1").arg(i);
        const int64_t start = NowNs();
        ABench.Station->PostEvent(
            QStringLiteral("bench"), QString(), {}, {}, {{QStringLiteral("seq"), seq}}, {});
        if (!ABench.WaitFor([&] { return ABench.Received.count(seq) > 0; }, 5000))
            return false;
        ASamples.push_back(double(ABench.Received[seq] - start) / 1e6);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The server role is chosen before any Qt application object is created; it runs on
    // libmosquitto and standard input alone.
    if (argc == 4 && std::strcmp(argv[1], "--server") == 0)
        return RunServer(argv[2], std::atoi(argv[3]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    double load[3] = {0, 0, 0};
    // Printed for judging the figures, since other load on the machine can delay both processes.
    if (getloadavg(load, 3) == 3)
        std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    int status = 0;
    {
        TBench bench;
        if (!bench.Error.isEmpty()) {
            std::printf("error: %s\n", qPrintable(bench.Error));
            return 1;
        }
        std::printf("%d samples each, ms: median, p99 [min - max]; floor %.0f ms, allowance %.0f "
                    "ms\n",
            Samples, FloorMs, AllowanceMs);
        // A failure sets the exit status but does not stop the program, so the other direction is
        // still measured and printed.
        const auto report = [&](const char *AName, bool AOk, const std::vector<double> &ASamples) {
            if (!AOk || ASamples.empty()) {
                std::printf("  %-22s error: a message did not arrive\n", AName);
                status = 1;
                return;
            }
            const TStats stats = Stats(ASamples);
            // The limit is 110 + 10 = 120 ms; a p99 of exactly 120 ms still passes.
            const bool fails = stats.P99 > FloorMs + AllowanceMs;
            std::printf("  %-22s %7.1f %7.1f [%7.1f - %7.1f]%s\n", AName, stats.Median, stats.P99,
                stats.Min, stats.Max, fails ? "  FAIL: p99 above the floor + 10 ms" : "");
            if (fails)
                status = 1;
        };
        std::vector<double> inbound, outbound;
        const bool inboundOk = ServerToHandler(bench, inbound);
        report("server to handler", inboundOk, inbound);
        const bool outboundOk = PostEventToServer(bench, outbound);
        report("PostEvent to server", outboundOk, outbound);
    }
    return status;
}
