// Start-up and idle cost of the station against a plain Qt window program, in the same run on
// the same Xvfb display. Start-up: station and plain runs alternate, five of each; the station's
// time from process start to its first painted main window and to "Ostrel is active and
// running." (the demo application shown), the plain program's to its first paint; medians and
// min-max. Idle: the CPU each thread uses over 60 s while the application runs (the station)
// or the window stands (the plain program), threads above 1 % of a core flagged. The plain
// program is this very executable started with "--plain-window".
#include "BenchSupport.h"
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

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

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
        // The display's number, once the server has written it; no display leaves Ok false.
        if (QTest::qWaitFor([this] { return Xvfb.canReadLine(); }, 20000))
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
            ini.write("[session]\nusername=demo\npassword=demo\napplication=customers\n");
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
            FProcess.waitForReadyRead(100); // returns as soon as output comes
        }
        // What the program said last tells why it did not come up.
        std::fprintf(stderr, "no \"%s\" within %d ms; the program's last output:\n%s\n",
            AText.constData(), ATimeoutMs, FOutput.right(3000).constData());
        return false;
    }
    // CPU seconds so far of each thread of the process, by "tid name": the scheduler's own
    // account in nanoseconds (schedstat), not the clock-tick samples of stat, which charge a
    // thread waking a hundred times a second by where its wake-ups fall against the tick.
    std::map<QString, double> ThreadCpuSeconds()
    {
        std::map<QString, double> result;
        const QString task = QStringLiteral("/proc/%1/task").arg(FProcess.processId());
        for (const QString &tid : QDir(task).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(task + QLatin1Char('/') + tid + QStringLiteral("/comm"));
            QFile schedstat(task + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
            if (!comm.open(QIODevice::ReadOnly) || !schedstat.open(QIODevice::ReadOnly))
                continue;
            const QString name = QString::fromLatin1(comm.readAll().trimmed());
            const QByteArray onCpu = schedstat.readAll().split(' ').value(0);
            result[tid + QLatin1Char(' ') + name] = onCpu.toDouble() / 1e9;
        }
        return result;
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

double MsSince(const QElapsedTimer &ATimer)
{
    return double(ATimer.nsecsElapsed()) / 1e6;
}

// Five station runs and five plain runs, one after the other.
bool Startup()
{
    std::vector<double> paint, active, plain;
    for (int i = 0; i < 5; ++i) {
        {
            QElapsedTimer timer;
            timer.start();
            TWatchedProcess station(true);
            if (!station.WaitForLine("MainForm: first paint"))
                return false;
            paint.push_back(MsSince(timer));
            if (!station.WaitForLine("Ostrel is active and running."))
                return false;
            active.push_back(MsSince(timer));
        }
        QElapsedTimer timer;
        timer.start();
        TWatchedProcess window(false);
        if (!window.WaitForLine("painted"))
            return false;
        plain.push_back(MsSince(timer));
    }
    const auto line = [](const char *AWhat, const bench::TStat &AStat) {
        std::printf(
            "  %-44s %8.1f ms [%8.1f - %8.1f]\n", AWhat, AStat.Median, AStat.Min, AStat.Max);
    };
    std::printf("start-up, median [min - max] of 5 alternating runs\n");
    line("station: first paint of the main window", bench::Stat(paint));
    line("station: active and running (application shown)", bench::Stat(active));
    line("plain Qt: first paint", bench::Stat(plain));
    std::printf("  ratio of the first paints: %.2f\n",
        bench::Stat(paint).Median / bench::Stat(plain).Median);
    return true;
}

// The CPU of each thread over 60 s of idle running.
bool Idle(bool AStation)
{
    TWatchedProcess process(AStation);
    if (!process.WaitForLine(AStation ? "Ostrel is active and running." : "painted"))
        return false;
    QTest::qWait(3000); // the layout, the data and the first status reports settle
    const std::map<QString, double> before = process.ThreadCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QTest::qWait(60000);
    const std::map<QString, double> after = process.ThreadCpuSeconds();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("\nidle CPU of the %s over %.0f s, %% of one core per thread\n",
        AStation ? "station" : "plain Qt program", seconds);
    double total = 0;
    for (const auto &[thread, cpu] : after) {
        const auto start = before.find(thread);
        const double used = cpu - (start == before.end() ? 0 : start->second);
        const double percent = 100.0 * used / seconds;
        total += percent;
        if (used > 0)
            std::printf("  %-28s %6.2f %%%s\n", qPrintable(thread), percent,
                percent > 1.0 ? "  ABOVE 1 %" : "");
    }
    std::printf("  %-28s %6.2f %%%s\n", "all threads", total, total > 1.0 ? "  ABOVE 1 %" : "");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--plain-window")
            return RunPlainWindow(argc, argv);
    QCoreApplication app(argc, argv);
    if (!Peer().Ok) {
        std::printf("error: no display, broker or server\n");
        return 1;
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at start: %.2f %.2f %.2f\n\n", load[0], load[1], load[2]);
    if (!Startup() || !Idle(true) || !Idle(false)) {
        std::printf("error: a program did not come up\n");
        return 1;
    }
    std::printf("\nIdle CPU target of the station: at most 1%% of one core.\n");
    return 0;
}
