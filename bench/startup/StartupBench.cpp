// Start-up and idle cost of the station against a plain Qt window program, in the same run on
// the same Xvfb display: the time from process start to the first painted main window, and the
// CPU used over 10 s while an application runs (the station) or the window stands (the plain
// program). The plain program is this very executable started with "--plain-window".
#include "MosquittoBroker.h"
#include "SampleServerProcess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

const QString ServerPassword = QStringLiteral("srv-bench-5d2a");
const QString SystemPassword = QStringLiteral("sys-bench-8e41");

// The plain program: one window; "painted" on its first paint.
class TPlainWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (FPainted)
            return;
        FPainted = true;
        std::printf("painted\n");
        std::fflush(stdout);
    }

private:
    bool FPainted = false;
};

int RunPlainWindow(int argc, char **argv)
{
    QApplication app(argc, argv);
    TPlainWindow window;
    window.resize(1619, 929);
    window.show();
    return app.exec();
}

// Everything the measurements share: a display, a broker, the demo server.
struct TPeer
{
    TPeer()
        : Broker({{"server", ServerPassword}, {"sysuser", SystemPassword}, {"demo", "demo"}}, false,
            TSampleServerProcess::brokerAcl())
        , Server({TSampleServerProcess::demoScenario(), Broker.address(), QStringLiteral("server"),
              ServerPassword})
    {
        Xvfb.setArguments({"-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
        Xvfb.start(QStringLiteral("Xvfb"), Xvfb.arguments());
        Xvfb.waitForStarted(10000);
        QTest::qWaitFor([this] { return Xvfb.canReadLine(); }, 20000);
        Display = QStringLiteral(":") + QString::fromLatin1(Xvfb.readLine().trimmed());
        Ok = Broker.isRunning() && Server.start() && Display.size() > 1;
    }
    ~TPeer()
    {
        Xvfb.terminate();
        Xvfb.waitForFinished(5000);
    }
    TMosquittoBroker Broker;
    TSampleServerProcess Server;
    QProcess Xvfb;
    QString Display;
    bool Ok = false;
};

TPeer &Peer()
{
    static TPeer peer;
    return peer;
}

QString OstrelPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../ostrel");
}

// A process on the display whose merged output is watched for a line.
class TWatchedProcess
{
public:
    // AStation: the station in a fresh root, logged in as the demo user with its application.
    explicit TWatchedProcess(bool AStation)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Peer().Display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QOR_ROOT"), FRoot.path());
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        if (AStation) {
            const QString own = FRoot.path() + QStringLiteral("/ostrel/");
            QDir().mkpath(own);
            QFile config(own + QStringLiteral("ostrel.config"));
            config.open(QIODevice::WriteOnly);
            config.write(QStringLiteral("[server]\nbroker=%1\npassword=%2\n[log]\nstdlog=0\n")
                             .arg(Peer().Broker.address(), SystemPassword)
                             .toUtf8());
            config.close();
            QFile ini(own + QStringLiteral("ostrel.ini"));
            ini.open(QIODevice::WriteOnly);
            ini.write("[session]\nusername=demo\npassword=demo\napplication=demo\n");
            ini.close();
            FProcess.start(OstrelPath(), {});
        } else {
            FProcess.start(QCoreApplication::applicationFilePath(), {"--plain-window"});
        }
        FProcess.waitForStarted(10000);
    }
    ~TWatchedProcess()
    {
        FProcess.terminate();
        if (!FProcess.waitForFinished(10000))
            FProcess.kill();
        FProcess.waitForFinished(5000);
    }

    bool WaitForLine(const QByteArray &AText, int ATimeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ATimeoutMs && FProcess.state() != QProcess::NotRunning) {
            FOutput += FProcess.readAll();
            if (FOutput.contains(AText))
                return true;
            FProcess.waitForReadyRead(5);
        }
        return false;
    }
    // User and system CPU time of the process so far, in seconds.
    double CpuSeconds()
    {
        FOutput += FProcess.readAll();
        QFile stat(QStringLiteral("/proc/%1/stat").arg(FProcess.processId()));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the whole line (12 and 13 after the name).
        return (fields.value(11).toDouble() + fields.value(12).toDouble())
            / double(sysconf(_SC_CLK_TCK));
    }

private:
    QTemporaryDir FRoot;
    QProcess FProcess;
    QByteArray FOutput;
};

void StartupToFirstPaint(benchmark::State &AState, bool AStation)
{
    if (!Peer().Ok) {
        AState.SkipWithError("no display, broker or server");
        return;
    }
    for (auto _ : AState) {
        QElapsedTimer timer;
        timer.start();
        TWatchedProcess process(AStation);
        if (!process.WaitForLine(AStation ? "MainForm: first paint" : "painted")) {
            AState.SkipWithError("the window was never painted");
            return;
        }
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void IdleCpu(benchmark::State &AState, bool AStation)
{
    if (!Peer().Ok) {
        AState.SkipWithError("no display, broker or server");
        return;
    }
    for (auto _ : AState) {
        TWatchedProcess process(AStation);
        const QByteArray ready = AStation ? "Ostrel is active and running." : "painted";
        if (!process.WaitForLine(ready)) {
            AState.SkipWithError("the program did not come up");
            return;
        }
        // Let the layout, the data and the first status reports settle.
        QTest::qWait(3000);
        const double before = process.CpuSeconds();
        QElapsedTimer timer;
        timer.start();
        QTest::qWait(10000);
        const double used = process.CpuSeconds() - before;
        const double percent = 100.0 * used / (double(timer.elapsed()) / 1000.0);
        AState.counters["cpu_percent"] = percent;
        AState.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

void BM_OstrelFirstPaint(benchmark::State &AState)
{
    StartupToFirstPaint(AState, true);
}
void BM_PlainQtFirstPaint(benchmark::State &AState)
{
    StartupToFirstPaint(AState, false);
}
void BM_OstrelIdleCpu(benchmark::State &AState)
{
    IdleCpu(AState, true);
}
void BM_PlainQtIdleCpu(benchmark::State &AState)
{
    IdleCpu(AState, false);
}

BENCHMARK(BM_OstrelFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainQtFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OstrelIdleCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PlainQtIdleCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--plain-window")
            return RunPlainWindow(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nIdle CPU target of the station: at most 1%% of one core.\n");
    benchmark::Shutdown();
    return 0;
}
