// A flood of small publications: a separate publisher process (this program with
// "--publisher", on libmosquitto) sends --rate ui-updates a second (10,000 unless given) for
// --seconds (60 unless given) through a real mosquitto to the station client, which runs with
// the host's 100 ms tick, the station's default log installed and a shown label that each
// update sets. Per run: messages sent, handled on the UI thread (in order or not), dropped by
// the broker ("Outgoing messages are being dropped" in its log), whether the connection stayed
// up, the rate, the longest gap between two passes of the UI thread's event loop, the label's
// paints and the CPU of the station's threads, the publisher and the broker; --runs repeats the
// run (each with its own broker, publisher and station) and adds medians and min-max;
// --no-log leaves the station's log out, to show its share.
// The station's debug output goes to stderr: run with 2>/dev/null.
#include "BenchSupport.h"
#include "MosquittoBroker.h"
#include "Ostrel.Client.h"
#include "Ostrel.Environment.h"
#include "Ostrel.IO.h"
#include "RUX.Controls.h"
#include "RUX.Core.h"
#include "RUX.IO.h"
#include "RUX.StdCtrls.h"
#include "UI.Main.h"
#include "UI.Shared.h"
#include "Zel.Logging.h"
#include "device/ScreenService.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <mosquitto.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Measures whether a station keeps up with a stream of numbered label updates, using two processes
// made from one executable. The parent starts itself again as the publisher and steers it by text
// lines: "ready" comes back once it is connected, "layout" and "flood" go in, and a "sent" line
// reports the outcome. Each update carries its sequence number as the label's text, so the station
// can tell lost or reordered messages as it handles them. TRun brings up broker, publisher and
// station in that order, because the publisher also answers the station's login, and then measures
// one flood. main repeats this and turns the results into the exit status.
constexpr int TickMs = 100;
const QString MachineID = QStringLiteral("0badc0de-0000-4000-8000-00000000beef");
// The parts match the login name, the app and the screen that TRun uses and that the publisher's
// login answer offers; they have to change together.
const char *const StationTopic = "bench/2client/app/Desktop";

int64_t NowNs()
{
    // Monotonic, so a change of the system time does not disturb the intervals. Flood also sleeps
    // on this clock, so its due times can be passed on as they are.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// User and system CPU seconds of a /proc stat line (fields 14 and 15).
double CpuOfStat(const QByteArray &AText)
{
    // The name in parentheses may itself hold spaces or parentheses, so counting starts after the
    // last ')'. The first field there is number 3, which puts field 14 at index 11. A field that
    // is absent counts as 0.
    const QList<QByteArray> fields = AText.mid(AText.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble())
        / double(sysconf(_SC_CLK_TCK));
}

double ProcessCpu(qint64 APid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    // An unreadable entry, such as that of a process already gone, gives 0. The value is a running
    // total: callers read it twice and take the difference.
    return stat.open(QIODevice::ReadOnly) ? CpuOfStat(stat.readAll()) : 0;
}

// The process id of the broker started with its configuration in AConfigDir, or 0.
qint64 BrokerPid(const QString &AConfigDir)
{
    const QString task = QStringLiteral("/proc/self/task");
    // Each thread has its own list of the children it started, so the lists of all threads are
    // searched.
    for (const QString &tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(task + QLatin1Char('/') + tid + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid)));
            // The list ends in a space, so the split yields an empty last entry. Without the check
            // its path would be /proc//cmdline, the kernel's own command line. The configuration
            // directory tells the broker from the publisher, which is a child too.
            if (!pid.isEmpty() && cmdline.open(QIODevice::ReadOnly)
                && cmdline.readAll().contains(AConfigDir.toUtf8()))
                return pid.toLongLong();
        }
    }
    return 0;
}

// CPU seconds so far of each thread of this process, by name; the main thread is "UI".
std::map<QString, double> ThreadCpu()
{
    std::map<QString, double> result;
    const QString task = QStringLiteral("/proc/self/task");
    const QString self = QString::number(getpid());
    for (const QString &tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(task + QLatin1Char('/') + tid + QStringLiteral("/stat"));
        // A thread may end between the listing and this read; it is then left out.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const qsizetype open = text.indexOf('('), close = text.lastIndexOf(')');
        // On Linux the main thread's id equals the process id.
        const QString name = tid == self
            ? QStringLiteral("UI")
            : QString::fromLatin1(text.mid(open + 1, close - open - 1));
        // Added, not assigned: threads that share a name are reported as one.
        result[name] += CpuOfStat(text);
    }
    return result;
}

// ---- the publisher process --------------------------------------------------------------

std::atomic<int64_t> Written {0};

// Plays the server's part in the login, on the library's network thread. The answer goes to a
// topic ending in the request's own id.
void PublisherMessage(mosquitto *AHandle, void *, const mosquitto_message *AMessage)
{
    if (std::strcmp(AMessage->topic, "sysuser/2server/login") != 0)
        return;
    // The payload is not a terminated string, so its length has to be passed.
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(static_cast<const char *>(AMessage->payload), AMessage->payloadlen));
    const QString device = document.object()["parameters"].toObject()["requestId"].toString();
    const QByteArray answer = R"({"ver":3,"message":"login-response","result":"OK",)"
                              R"("AppScreens":[{"name":"app","screens":["Desktop"]}]})";
    mosquitto_publish(AHandle, nullptr, ("sysuser/2client/login/" + device).toUtf8().constData(),
        int(answer.size()), answer.constData(), 0, false);
}

void PublisherPublished(mosquitto *, void *, int)
{
    // Called on the network thread while Flood reads the counter on the main thread, hence the
    // atomic. Login answers and the layout count here too, so Flood works with the difference from
    // its start.
    Written.fetch_add(1);
}

void Publish(mosquitto *AHandle, const std::string &APayload)
{
    // A full library queue is waited out a millisecond at a time; another result, even an error,
    // ends the loop. Quality of service 0 means no acknowledgement and no resending, so a message
    // dropped on the way stays lost and shows up as a gap in the numbers.
    while (mosquitto_publish(
               AHandle, nullptr, StationTopic, int(APayload.size()), APayload.data(), 0, false)
        == MOSQ_ERR_NOMEM)
        usleep(1000);
}

// Publishes ARate updates of the label a second for ASeconds, paced on the monotonic clock,
// then waits until the library has written them all.
void Flood(mosquitto *AHandle, int ARate, double ASeconds)
{
    // TRun::Flood computes the number it expects by the same formula; the two have to agree.
    // 10,000 a second for 60 s makes 600,000.
    const int64_t count = int64_t(double(ARate) * ASeconds);
    const int64_t before = Written.load();
    const int64_t start = NowNs();
    const double spacing = 1e9 / double(ARate);
    for (int64_t seq = 1; seq <= count; ++seq) {
        // Reckoned from the start and not from the previous message, so delays do not add up: a
        // publisher that has fallen behind sends without sleeping until it has caught up.
        const int64_t due = start + int64_t(double(seq - 1) * spacing);
        // Sleeps only when more than 1 ms ahead, because a sleep for each message would be too
        // coarse. At 10,000 a second the spacing is 100,000 ns, so about ten messages go out
        // between two sleeps.
        if (due > NowNs() + 1000000) {
            const timespec until {time_t(due / 1000000000), long(due % 1000000000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        }
        Publish(AHandle,
            R"({"ver":3,"message":"ui-update","objects":[{"name":"counter","properties":{"text":")"
                + std::to_string(seq) + "\"}}]}");
    }
    const double sending = double(NowNs() - start) / 1e9;
    // Publishing only queues a message. This gives the network thread some 30 s to write the rest;
    // what is still unwritten then shows as a difference between the two counts.
    for (int i = 0; i < 30000 && Written.load() - before < count; ++i)
        usleep(1000);
    // TRun::Flood splits this line at the spaces and requires five words: the tag, messages
    // queued, messages written, seconds spent queueing and seconds in total.
    std::printf("sent %lld %lld %.3f %.3f\n", static_cast<long long>(count),
        static_cast<long long>(Written.load() - before), sending, double(NowNs() - start) / 1e9);
    // Standard output is a pipe here and therefore buffered; without the flush the parent would
    // wait for a line that never leaves this process.
    std::fflush(stdout);
}

// Reads "layout" (the form with the label) and "flood RATE SECONDS" lines.
int RunPublisher(const char *AHost, int APort)
{
    mosquitto_lib_init();
    mosquitto *handle = mosquitto_new("bench-publisher", true, nullptr);
    // Callbacks are set before connecting, so that no login request arrives without a handler.
    mosquitto_message_callback_set(handle, PublisherMessage);
    mosquitto_publish_callback_set(handle, PublisherPublished);
    if (mosquitto_connect(handle, AHost, APort, 60) != MOSQ_ERR_SUCCESS)
        return 1;
    mosquitto_subscribe(handle, nullptr, "+/2server/+", 0);
    // From here on a library thread does the network work and runs the callbacks, leaving this
    // thread free to block on standard input.
    mosquitto_loop_start(handle);
    std::printf("ready\n");
    std::fflush(stdout);
    std::string line;
    // Ends when the parent closes the pipe, which is how ~TRun stops this process.
    while (std::getline(std::cin, line)) {
        if (line == "layout") {
            Publish(handle,
                R"({"ver":3,"message":"ui-layout","forms":[{"name":"main","properties":)"
                R"({"w":800,"h":600}}],"objects":[{"name":"counter","type":"label","form":)"
                R"("main","properties":{"x":10,"y":10,"w":300,"h":40,"text":"0"}}]})");
        } else if (line.rfind("flood ", 0) == 0) {
            int rate = 0;
            double seconds = 0;
            // A malformed line or a rate below 1 is ignored; Flood divides by the rate.
            if (std::sscanf(line.c_str(), "flood %d %lf", &rate, &seconds) == 2 && rate > 0)
                Flood(handle, rate, seconds);
        }
    }
    // Forced, because the client is still connected and a plain stop would wait for a disconnect.
    // The thread has to be gone before the handle is destroyed.
    mosquitto_loop_stop(handle, true);
    mosquitto_destroy(handle);
    mosquitto_lib_cleanup();
    return 0;
}

// ---- the station side -------------------------------------------------------------------

class TBenchOstrelHost : public IOstrelHost
{
public:
    void BringToFront() override { }
    void SetUIBusy() override { }
    void SetUIReady() override { }
};

// The station client, counting the label's updates as its UI thread handles them.
class TFloodStation : public TQorOstrel
{
public:
    using TQorOstrel::TQorOstrel;
    int Layouts = 0;
    // Last is the number handled most recently; it starts at 0 because the first update carries 1.
    // The counts run for the life of the station and are not reset between floods.
    int64_t Handled = 0, OutOfOrder = 0, Last = 0;
    int64_t LastHandledNs = 0;

protected:
    void HandleUiMessage(
        const QString &ASessionID, bool AReset, TJSONObject *AForms, TJSONObject *AObjects) override
    {
        // The real handling goes first, so that an update counts, and gets its time stamp, only
        // once that call has returned.
        TQorOstrel::HandleUiMessage(ASessionID, AReset, AForms, AObjects);
        // A message with the reset flag is taken as a layout and carries no sequence number.
        if (AReset) {
            ++Layouts;
            return;
        }
        QString text;
        TJSONObject *item
            = AObjects && AObjects->ItemCount() ? AObjects->Items(0).AsObject() : nullptr;
        TJSONObject *properties = item ? item->TryGetObject(QStringLiteral("properties")) : nullptr;
        if (properties)
            properties->ReadString(QStringLiteral("text"), text);
        // An update without an object or a text reads as 0 and so counts as out of order.
        const int64_t seq = text.toLongLong();
        // A gap counts once, whatever its length: after 1, 2, 5, 6 the count is 1, as Last moves
        // on to 5. How many are missing shows in Handled against Sent.
        if (seq != Last + 1)
            ++OutOfOrder;
        Last = seq;
        ++Handled;
        LastHandledNs = NowNs();
    }
};

// Counts the paints of a widget.
class TPaintCounter : public QObject
{
public:
    int Paints = 0;

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (AEvent->type() == QEvent::Paint)
            ++Paints;
        // The base class returns false, so the paint still reaches the widget.
        return QObject::eventFilter(AObject, AEvent);
    }
};

// Outcome of one flood. CPU figures are percentages of one core, so the station's sum over its
// threads can exceed 100. Dropped counts lines of the broker's log, not messages, and BrokerCpu is
// -1 if the broker's process was not found.
struct TResult
{
    int64_t Sent = 0, Written = 0, Handled = 0, OutOfOrder = 0, Dropped = 0;
    double SendingS = 0, ReceivedS = 0, RatePerS = 0, LongestGapMs = 0, Gaps100 = 0;
    double PaintsPerS = 0, StationCpu = 0, PublisherCpu = 0, BrokerCpu = 0;
    std::map<QString, double> ThreadCpu;
    bool ConnectionUp = true;
};

// Owns everything one run needs. The constructor brings it up step by step and on failure sets
// Error and returns early, possibly with Station still null, so Error has to be checked before
// Flood is called.
struct TRun
{
    TMosquittoBroker Broker;
    QProcess Publisher;
    // What the publisher has printed so far. It grows only while the event loop runs, which the
    // waits below see to.
    QByteArray Output;
    QWidget Container;
    TBenchOstrelHost Host;
    std::unique_ptr<TFloodStation> Station;
    QTimer Ticker;
    QString Error;
    bool LeftReady = false;
    bool Flooding = false;

    TRun()
    {
        if (!Broker.isRunning()) {
            Error = Broker.errorText();
            return;
        }
        // Connected before the start, so that "ready" cannot be missed.
        QObject::connect(&Publisher, &QProcess::readyReadStandardOutput,
            [this] { Output += Publisher.readAllStandardOutput(); });
        Publisher.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--publisher"), Broker.host(), QString::number(Broker.port())});
        if (!QTest::qWaitFor([this] { return Output.contains("ready\n"); }, 15000)) {
            Error = QStringLiteral("the publisher does not come up");
            return;
        }
        QTest::qWait(200); // its subscription

        TQorClientConfig config;
        config.BrokerHost = Broker.host();
        config.BrokerPort = Broker.port();
        config.SystemPassword = QStringLiteral("unused");
        config.MachineID = MachineID;
        Container.resize(1920, 1000);
        Container.show();
        Station = std::make_unique<TFloodStation>(&Host, &Container, Screen_Desktop, config);
        // As the main window does: the client's lines go to the log as trace lines.
        Station->SetOnLog([](TQorClient *, const QString &AMessage) { __trace(AMessage); });
        Station->SetLogWanted([] { return __trace_writes(); });
        // A state change counts only during the flood, since the station passes through other
        // states while it connects. LeftReady stays set, so a connection that was lost and came
        // back is noticed too.
        Station->SetOnStateChange([this](TQorClient *, TQorClientState AState, const QString &) {
            if (Flooding && AState != STATE_APP_READY)
                LeftReady = true;
        });
        Station->Login(QStringLiteral("bench"), QStringLiteral("pw"));
        Station->SelectApp(QStringLiteral("app"));
        QObject::connect(&Ticker, &QTimer::timeout, [this] { Station->ProcessState(); });
        Station->Start();
        Ticker.start(TickMs);
        if (!QTest::qWaitFor([this] { return Station->ClientState() == STATE_APP_READY; }, 30000)) {
            Error = QStringLiteral("the station does not reach its running state");
            return;
        }
        // Sent only now because publications are not retained: one that goes out before the
        // station has subscribed would not reach it.
        Publisher.write("layout\n");
        if (!QTest::qWaitFor([this] { return Station->Layouts > 0; }, 15000)) {
            Error = QStringLiteral("the station does not show the layout");
            return;
        }
        // Lets work left over from the layout finish, so that it is not counted into the flood.
        QTest::qWait(500);
    }
    ~TRun()
    {
        // The ticker's handler uses Station, so it stops before Station goes. Closing the pipe
        // then lets the publisher leave its read loop; it is killed if that takes more than 5 s.
        Ticker.stop();
        Station.reset();
        Publisher.closeWriteChannel();
        if (!Publisher.waitForFinished(5000))
            Publisher.kill();
    }

    QWidget *Label() const
    {
        TRuxControl *control = nullptr;
        // Null if the application or the control is not there; Flood reports that as an error.
        if (!Station->Application()
            || !Station->Application()->FindControl(QStringLiteral("counter"), control) || !control)
            return nullptr;
        return control->Instance();
    }

    int64_t BrokerDrops() const
    {
        QFile log(Broker.configDir() + QStringLiteral("/mosquitto.log"));
        if (!log.open(QIODevice::ReadOnly))
            return -1;
        int64_t drops = 0;
        while (!log.atEnd()) {
            if (log.readLine().contains("Outgoing messages are being dropped"))
                ++drops;
        }
        return drops;
    }

    // Expects a fresh TRun: the station's counters are compared with this flood's number alone, so
    // a second call would count the first flood again.
    bool Flood(int ARate, double ASeconds, TResult &AResult)
    {
        QWidget *label = Label();
        if (!label) {
            Error = QStringLiteral("the label is not there");
            return false;
        }
        TPaintCounter paints;
        label->installEventFilter(&paints);
        const int64_t dropsBefore = BrokerDrops();
        const int64_t expected = int64_t(double(ARate) * ASeconds);

        QElapsedTimer gap;
        double longest = 0;
        int gaps100 = 0;
        QTimer pass;
        pass.setTimerType(Qt::PreciseTimer);
        pass.setInterval(1);
        // The timer fires on each pass of the event loop, at best every millisecond. When a
        // handler holds the thread for 40 ms, the next firing comes late and reads about 40.
        QObject::connect(&pass, &QTimer::timeout, [&] {
            const double ms = double(gap.nsecsElapsed()) / 1e6;
            longest = std::max(longest, ms);
            if (ms > TickMs)
                ++gaps100;
            gap.restart();
        });
        // The CPU totals are read before the clock starts and once more at the end; only the
        // differences are reported.
        const std::map<QString, double> threadsBefore = ThreadCpu();
        const double publisherBefore = ProcessCpu(Publisher.processId());
        const qint64 broker = BrokerPid(Broker.configDir());
        const double brokerBefore = broker ? ProcessCpu(broker) : 0;
        // Drops the earlier "ready", so that the report starts at the first word.
        Output.clear();
        Flooding = true;
        const int64_t start = NowNs();
        gap.start();
        pass.start();
        Publisher.write(QStringLiteral("flood %1 %2\n").arg(ARate).arg(ASeconds).toLatin1());
        // The flood's own length plus two minutes: 180,000 ms for 60 s.
        const auto timeout = int(ASeconds * 1000) + 120000;
        const bool sent = QTest::qWaitFor([&] { return Output.contains("sent "); }, timeout);
        // Then what is still on its way, as long as it keeps coming.
        int64_t seen = -1;
        // Goes on as long as each wait of up to 5 s brings at least one more message, and stops at
        // the expected number or after a wait without progress. Starting seen at -1 lets the first
        // wait happen even if nothing has been handled yet.
        while (sent && Station->Handled < expected && Station->Handled != seen) {
            seen = Station->Handled;
            static_cast<void>(QTest::qWaitFor([&] { return Station->Handled >= expected; }, 5000));
        }
        // The gap still open when the wait ends has not been seen by the timer, so it is added
        // here.
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        pass.stop();
        Flooding = false;
        label->removeEventFilter(&paints);

        const QList<QByteArray> words = Output.trimmed().split(' ');
        if (!sent || words.size() < 5) {
            Error = QStringLiteral("the publisher did not report: ") + QString::fromLatin1(Output);
            return false;
        }
        AResult.Sent = words[1].toLongLong();
        AResult.Written = words[2].toLongLong();
        AResult.SendingS = words[3].toDouble();
        AResult.Handled = Station->Handled;
        AResult.OutOfOrder = Station->OutOfOrder;
        // Runs to the last message handled, so an idle wait at the end does not lower the rate. If
        // none was handled the value is negative, and the tests below turn the rates into 0.
        AResult.ReceivedS = double(Station->LastHandledNs - start) / 1e9;
        AResult.RatePerS = AResult.ReceivedS > 0 ? double(AResult.Handled) / AResult.ReceivedS : 0;
        AResult.LongestGapMs = longest;
        AResult.Gaps100 = gaps100;
        AResult.PaintsPerS = AResult.ReceivedS > 0 ? paints.Paints / AResult.ReceivedS : 0;
        AResult.Dropped = BrokerDrops() - dropsBefore;
        // The first test finds a loss that has since healed, the other two one that still lasts.
        AResult.ConnectionUp
            = !LeftReady && !Station->LinkLost() && Station->ClientState() == STATE_APP_READY;
        const std::map<QString, double> threadsAfter = ThreadCpu();
        const double elapsed = double(NowNs() - start) / 1e9;
        for (const auto &[name, seconds] : threadsAfter) {
            const auto before = threadsBefore.find(name);
            // A thread started during the flood has no earlier value and counts from 0. 30 s of
            // CPU over 60 s elapsed gives 50.
            const double used = seconds - (before == threadsBefore.end() ? 0 : before->second);
            AResult.ThreadCpu[name] = 100 * used / elapsed;
            AResult.StationCpu += 100 * used / elapsed;
        }
        // The publisher is still alive at this point, waiting for its next command, so its total
        // can be read.
        AResult.PublisherCpu
            = 100 * (ProcessCpu(Publisher.processId()) - publisherBefore) / elapsed;
        AResult.BrokerCpu = broker ? 100 * (ProcessCpu(broker) - brokerBefore) / elapsed : -1;
        return true;
    }
};

void PrintResult(int ARun, const TResult &AResult)
{
    std::printf("run %d: sent %lld (written %lld in %.1f s), handled %lld, out of order %lld, "
                "broker drop lines %lld, connection %s\n",
        ARun, static_cast<long long>(AResult.Sent), static_cast<long long>(AResult.Written),
        AResult.SendingS, static_cast<long long>(AResult.Handled),
        static_cast<long long>(AResult.OutOfOrder), static_cast<long long>(AResult.Dropped),
        AResult.ConnectionUp ? "up" : "LOST");
    std::printf("       received in %.2f s = %.0f msg/s; longest UI gap %.1f ms (%g gaps > %d ms); "
                "label paints %.1f/s\n",
        AResult.ReceivedS, AResult.RatePerS, AResult.LongestGapMs, AResult.Gaps100, TickMs,
        AResult.PaintsPerS);
    std::printf("       CPU %% of a core: station %.1f (", AResult.StationCpu);
    bool first = true;
    for (const auto &[name, percent] : AResult.ThreadCpu) {
        // Threads below half a percent are not listed but remain part of the station's total, so
        // the listed figures may add up to less.
        if (percent < 0.5)
            continue;
        std::printf("%s%s %.1f", first ? "" : ", ", qPrintable(name), percent);
        first = false;
    }
    std::printf("), publisher %.1f, broker %.1f\n", AResult.PublisherCpu, AResult.BrokerCpu);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the options and before QApplication, as the publisher needs neither.
    if (argc == 4 && std::strcmp(argv[1], "--publisher") == 0)
        return RunPublisher(argv[2], std::atoi(argv[3]));
    int rate = 10000, runs = 1;
    double seconds = 60;
    bool log = true;
    for (int i = 1; i < argc; ++i) {
        // An option that takes a value but stands last falls through to the usage text. Values are
        // clamped: "--rate abc" reads as 0 and becomes 1, and the duration is at least 0.1 s.
        const bool valued = i + 1 < argc;
        if (std::strcmp(argv[i], "--no-log") == 0)
            log = false;
        else if (valued && std::strcmp(argv[i], "--rate") == 0)
            rate = std::max(1, std::atoi(argv[++i]));
        else if (valued && std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(0.1, std::atof(argv[++i]));
        else if (valued && std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(
                stderr, "usage: %s [--rate N] [--seconds S] [--runs N] [--no-log]\n", argv[0]);
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    bench::TStation station(log);

    int status = 0;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("flood: %d ui-updates a second for %g s, %d run(s), %s; load average at start "
                "%.2f %.2f %.2f on %ld cores\n",
        rate, seconds, runs, log ? "default log installed" : "no log", load[0], load[1], load[2],
        sysconf(_SC_NPROCESSORS_ONLN));
    std::vector<double> rates, gaps, handled, drops, cpu;
    for (int run = 1; run <= runs && !status; ++run) {
        // Lives for one pass of the loop, so its processes are shut down before the next run
        // starts.
        TRun bench;
        TResult result;
        // The order matters: after a failed setup Flood is not called, as Station may be null.
        if (!bench.Error.isEmpty() || !bench.Flood(rate, seconds, result)) {
            std::printf("error: %s\n", qPrintable(bench.Error));
            status = 1;
            break;
        }
        PrintResult(run, result);
        rates.push_back(result.RatePerS);
        gaps.push_back(result.LongestGapMs);
        // Keeps the division defined when nothing was sent.
        handled.push_back(double(result.Handled) / double(std::max<int64_t>(1, result.Sent)));
        drops.push_back(double(result.Dropped));
        cpu.push_back(result.StationCpu);
        // One miss of any kind fails the program, ends the loop and suppresses the medians.
        if (result.Handled != result.Sent || result.OutOfOrder || result.Dropped
            || !result.ConnectionUp)
            status = 1;
    }
    if (runs > 1 && !status) {
        const auto line
            = [](const char *AName, const std::vector<double> &AValues, const char *AFormat) {
                  const bench::TStat stat = bench::Stat(AValues);
                  std::printf("  %-24s", AName);
                  // The format comes from the caller and has to take three doubles, in the order
                  // median, minimum, maximum. The name is printed separately, so a percent sign in
                  // it is harmless.
                  std::printf(AFormat, stat.Median, stat.Min, stat.Max);
                  std::printf("\n");
              };
        std::printf("median [min-max] over %d runs:\n", runs);
        line("received msg/s", rates, "%9.0f [%.0f-%.0f]");
        line("handled / sent", handled, "%9.4f [%.4f-%.4f]");
        line("broker drop lines", drops, "%9.0f [%.0f-%.0f]");
        line("longest UI gap ms", gaps, "%9.1f [%.1f-%.1f]");
        line("station CPU % of a core", cpu, "%9.1f [%.1f-%.1f]");
    }
    std::printf("%s: every publication handled in order, none dropped, the connection up\n",
        status ? "FAIL" : "ok");

    // 0 if each run passed, 1 after an error or a failed run; wrong arguments returned 2 earlier.
    return status;
}
