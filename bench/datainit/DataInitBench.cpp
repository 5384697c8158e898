// A data-init of 1k, 10k, 100k and 1M rows of 10 columns, end to end: published by a server
// client through a real mosquitto to the message client with the host's 100 ms tick, the
// station's default log installed (debug output and log file at debug), and filled into a
// data-aware application's dataset. Per size: the time from publication to the filled dataset,
// the longest block of the UI thread (the longest gap between two passes of its event loop)
// and the process's peak memory afterwards; medians and min-max of the repetitions. The data-init
// is published by mosquitto_pub, a process of its own, so that the peak is the station's alone
// (its time includes starting that process).
// The station's debug output goes to stderr: run with 2>/dev/null. Row counts given as arguments
// run only those sizes; "--grid" binds a shown data grid to the dataset, so that the grid's
// share of the fill counts too.
#include "BenchSupport.h"
#include "MosquittoBroker.h"
#include "ORV.Readers.JSON.h"
#include "Ostrel.Environment.h"
#include "Ostrel.IO.h"
#include "Ostrel.h"
#include "RUX.Applications.h"
#include "RUX.Controls.h"
#include "RUX.IO.h"
#include "RUX.StdCtrls.h"
#include "UI.Main.h"
#include "UI.Shared.h"
#include "Zel.Logging.h"
#include "_QOR.Client.h"
#include "device/ScreenService.h"
#include "mqtt/MQTTClient.h"
#include "rtl/Allocator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int TickMs = 100;
const QString MachineID = QStringLiteral("0badc0de-0000-4000-8000-00000000beef");

double CurrentMB()
{
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Rows as a server sends them: keyed by record number, ten values of mixed kinds.
QByteArray DataInit(int ARows)
{
    QByteArray text = R"({"ver":3,"message":"data-init","datasource":"orders","fields":[)"
                      R"({"name":"id"},{"name":"code"},{"name":"qty"},{"name":"unit"},)"
                      R"({"name":"price"},{"name":"paid"},{"name":"zone"},{"name":"bin"},)"
                      R"({"name":"tag"},{"name":"day"}],"data":{)";
    text.reserve(ARows * 56 + 512);
    char row[160];
    for (int id = 1; id <= ARows; ++id) {
        const int length = std::snprintf(row, sizeof row,
            R"(%s"%d":[%d,"C%d",%d,"pcs",%d.5,%s,"Z%d",%d,"t",%d])", id == 1 ? "" : ",", id, id,
            id % 1000, id % 97, id % 300, id % 2 ? "true" : "false", id % 9, id % 50, id % 28);
        text.append(row, length);
    }
    text += "}}";
    return text;
}

// The station: the message client with the station client's handling of a data-init.
class TBenchStation : public TQorClient
{
public:
    TBenchStation(const QString &ADevice, const TQorClientConfig &AConfig, QWidget *AContainer)
        : TQorClient(ADevice, AConfig)
        , FApplication(&FHost, QStringLiteral("app"), {Screen_Desktop}, AContainer)
    { }
    // A data grid showing the dataset, laid out as a layout message would.
    void BindGrid()
    {
        bench::LoadLayout(
            FApplication, R"({"forms": [{"name": "main", "properties": {"w": 1200, "h": 800}}],
            "objects": [{"name": "grid", "type": "grid", "form": "main", "properties": {"x": 0,
            "y": 0, "w": 1200, "h": 800, "dataSource": "orders"}}]})");
        FApplication.Activate();
    }
    int Filled = 0;
    int Rows = 0;
    double FillMs = 0; // the last fill, from the handler to its last slice

protected:
    // As the station client does: a large dataset goes in by slices while the message waits.
    void HandleDataInit(const QString &ADataset, TJSONObject *AFields, TJSONObject *AData) override
    {
        FFill.start();
        FRows = AData ? AData->ItemCount() : 0;
        FDataset = ADataset;
        FApplication.DeleteDataset(ADataset);
        if (!FApplication.StartDataset(ADataset, AFields, AData))
            HoldMessage();
        else
            Done();
    }
    bool ResumeMessage() override
    {
        if (!FApplication.ContinueFill())
            return false;
        Done();
        return true;
    }

private:
    void Done()
    {
        const TDataset *dataset = FApplication.GetDataset(FDataset);
        // Record numbers run from 1: the last one present means every row went in.
        Rows = dataset && dataset->ContainsRow(FRows) ? FRows : -1;
        FillMs = double(FFill.nsecsElapsed()) / 1e6;
        ++Filled;
    }

    QElapsedTimer FFill;
    int FRows = 0;
    QString FDataset;
    bench::TBenchHost FHost;
    TQorDataAwareApplication FApplication;
};

struct TSample
{
    double Ms, BlockMs, FillMs, PeakMB;
};

struct TRun
{
    TMosquittoBroker Broker;
    TTMSMQTTClient Server;
    QWidget Container;
    std::unique_ptr<TBenchStation> Station;
    QTimer Ticker;
    QString Error;

    explicit TRun(bool AGrid)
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
        Container.resize(1920, 1000);
        Station
            = std::make_unique<TBenchStation>(QStringLiteral("bench/Desktop"), config, &Container);
        if (AGrid) {
            Station->BindGrid();
            Container.show();
        }
        // As the main window does: the client's lines go to the log as trace lines.
        Station->SetOnLog([](TQorClient *, const QString &AMessage) { __trace(AMessage); });
        Station->SetLogWanted([] { return __trace_writes(); });
        Station->Login(QStringLiteral("bench"), QStringLiteral("pw"));
        Station->SelectApp(QStringLiteral("app"));
        QObject::connect(&Ticker, &QTimer::timeout, [this] { Station->ProcessState(); });
        Station->Start();
        Ticker.start(TickMs);
        if (!QTest::qWaitFor([this] { return Station->ClientState() == STATE_APP_READY; }, 30000))
            Error = QStringLiteral("the station does not reach its running state");
        QTest::qWait(500);
    }

    void Answer(const QString &ATopic, const QByteArray &APayload)
    {
        if (ATopic != QLatin1String("sysuser/2server/login"))
            return;
        const QJsonObject event = QJsonDocument::fromJson(APayload).object();
        const QString device = event["parameters"].toObject()["requestId"].toString();
        Server.Publish(QStringLiteral("sysuser/2client/login/") + device,
            R"({"ver":3,"message":"login-response","result":"OK","AppScreens":[{"name":"app","screens":["Desktop"]}]})");
    }

    // One data-init, the payload file AFile: publish, wait for the filled dataset while
    // watching the event loop.
    bool Measure(const QString &AFile, int ARows, TSample &ASample)
    {
        const int before = Station->Filled;
        QElapsedTimer gap;
        double longest = 0;
        QTimer pass;
        pass.setTimerType(Qt::PreciseTimer);
        pass.setInterval(1);
        QObject::connect(&pass, &QTimer::timeout, [&] {
            longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        QElapsedTimer clock;
        clock.start();
        gap.start();
        pass.start();
        QProcess publisher;
        publisher.start(QStringLiteral("mosquitto_pub"),
            {QStringLiteral("-h"), Broker.host(), QStringLiteral("-p"),
                QString::number(Broker.port()), QStringLiteral("-t"),
                QStringLiteral("bench/2client/app/Desktop"), QStringLiteral("-f"), AFile});
        const bool done = QTest::qWaitFor([&] { return Station->Filled > before; }, 600000);
        ASample.Ms = double(clock.nsecsElapsed()) / 1e6;
        // The wait may end right after the pass that filled the dataset, before the loop
        // comes round again: that pass's gap counts too.
        longest = std::max(longest, double(gap.nsecsElapsed()) / 1e6);
        pass.stop();
        ASample.BlockMs = longest;
        ASample.FillMs = Station->FillMs;
        ASample.PeakMB = bench::PeakMB();
        publisher.waitForFinished(10000);
        if (publisher.exitStatus() != QProcess::NormalExit || publisher.exitCode() != 0) {
            Error = QStringLiteral("mosquitto_pub failed: %1 %2")
                        .arg(publisher.errorString(),
                            QString::fromLocal8Bit(publisher.readAllStandardError()));
            return false;
        }
        if (!done || Station->Rows != ARows) {
            Error = QStringLiteral("the dataset of %1 rows was not filled (%2 rows)")
                        .arg(ARows)
                        .arg(Station->Rows);
            return false;
        }
        QTest::qWait(2 * TickMs); // the tick after the message frees it
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    KeepLargeBlocksApart(); // as the station's main does
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    bench::TStation station;

    int status = 0;
    {
        bool grid = false;
        QList<int> only; // row counts named on the command line, else every size
        for (int i = 1; i < argc; ++i) {
            if (QByteArray(argv[i]) == "--grid")
                grid = true;
            else
                only.append(QByteArray(argv[i]).toInt());
        }
        TRun run(grid);
        if (!run.Error.isEmpty()) {
            std::fprintf(stdout, "error: %s\n", qPrintable(run.Error));
            status = 1;
        }
        std::printf("data-init end to end (default log installed%s); load average at start: ",
            grid ? ", a shown data grid bound" : "");
        double load[3] = {0, 0, 0};
        if (getloadavg(load, 3) == 3)
            std::printf("%.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                sysconf(_SC_NPROCESSORS_ONLN));
        std::printf("resident memory before: %.1f MB\n\n", CurrentMB());
        std::printf("%9s %9s %5s | %28s | %28s | %28s | %9s\n", "rows", "MB UTF-8", "reps",
            "time ms median [min-max]", "longest block ms med [min-max]",
            "dataset fill ms med [min-max]", "peak MB");
        const struct
        {
            int Rows, Repetitions;
        } sizes[] = {{1000, 5}, {10000, 5}, {100000, 5}, {1000000, 3}};
        for (const auto &size : sizes) {
            if (status)
                break;
            if (!only.isEmpty() && !only.contains(size.Rows))
                continue;
            // Written to a file for the publisher, so that the payload is not held here.
            const QString file
                = station.Root() + QStringLiteral("/data-init-%1.json").arg(size.Rows);
            qsizetype bytes = 0;
            {
                const QByteArray payload = DataInit(size.Rows);
                QFile out(file);
                if (!out.open(QIODevice::WriteOnly) || out.write(payload) != payload.size()) {
                    std::printf("error: cannot write %s\n", qPrintable(file));
                    status = 1;
                    break;
                }
                bytes = payload.size();
            }
            std::vector<double> times, blocks, fills;
            double peak = 0;
            for (int i = 0; i < size.Repetitions; ++i) {
                TSample sample {};
                if (!run.Measure(file, size.Rows, sample)) {
                    std::printf("error: %s\n", qPrintable(run.Error));
                    status = 1;
                    break;
                }
                times.push_back(sample.Ms);
                blocks.push_back(sample.BlockMs);
                fills.push_back(sample.FillMs);
                peak = sample.PeakMB;
            }
            if (status)
                break;
            const bench::TStat time = bench::Stat(times);
            const bench::TStat block = bench::Stat(blocks);
            const bench::TStat fill = bench::Stat(fills);
            std::printf("%9d %9.2f %5d | %8.1f [%8.1f - %8.1f] | %8.1f [%8.1f - %8.1f] | %8.1f "
                        "[%8.1f - %8.1f] | %9.1f\n",
                size.Rows, double(bytes) / 1e6, size.Repetitions, time.Median, time.Min, time.Max,
                block.Median, block.Min, block.Max, fill.Median, fill.Min, fill.Max, peak);
            std::fflush(stdout);
        }
        std::printf("\ngoals at 100,000 rows: longest block <= 100 ms, peak <= 120 MB\n");
    }

    return status;
}
