// The sample application server (tools/sample-server) as a child process of a test: started
// against a broker with its own credentials and a scenario, with its event record in a unique
// temporary folder. start() returns once the server has subscribed its topics, so that what a
// test publishes afterwards reaches it.
//
//     TSampleServerProcess server({TSampleServerProcess::scenario("login.json"),
//         broker.address(), "server", serverPassword});
//     ASSERT_TRUE(server.start()) << server.errorText().toStdString();
//     ...
//     ASSERT_TRUE(server.waitForRecord([](const QJsonObject &r) { ... }));
//
// The process dies with the test process.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

class QProcess;

class TSampleServerProcess
{
public:
    struct Options
    {
        QString scenarioPath;
        QString brokerAddress; // host:port
        QString user; // the server's broker account; empty: anonymous
        QString password;
    };

    // The broker's access rules the server is run with: the server reads every server topic
    // and writes every station topic ("server" account), the system user only takes part in
    // the login exchange, every person reads and writes only below the own name.
    static QString brokerAcl();

    explicit TSampleServerProcess(Options options);
    ~TSampleServerProcess();
    TSampleServerProcess(const TSampleServerProcess &) = delete;
    TSampleServerProcess &operator=(const TSampleServerProcess &) = delete;

    // TLS to the broker with this certificate authority file (PEM); empty (the default): plain
    // TCP. Takes effect at the next start.
    void setBrokerCaFile(const QString &caFile) { FCaFile = caFile; }

    // Starts the server and waits until it is ready (or the deadline passes, or it ends).
    bool start(int timeoutMs = 15000);
    void stop();
    bool isRunning() const;
    // Waits for the process to end by itself; its exit code, or -1 on time-out.
    int waitForExit(int timeoutMs = 15000);

    // How often the server reported itself ready: once per (re)connection to the broker.
    int readyCount();
    bool waitForReadyCount(int count, int timeoutMs = 15000);

    // Every line of the event record so far, parsed.
    QList<QJsonObject> records() const;
    // Waits for a record line that satisfies the predicate.
    bool waitForRecord(
        const std::function<bool(const QJsonObject &)> &matches, int timeoutMs = 10000);

    QString errorText() const { return FError; }
    // The server's diagnostics (standard error) so far.
    QString logText();
    QString recordPath() const;

    // A scenario of tests/support/scenarios, and the demo scenario of the server.
    static QString scenario(const QString &fileName);
    static QString demoScenario();
    static QString executablePath();

private:
    void collectOutput();

    Options FOptions;
    QString FCaFile;
    QTemporaryDir FDir;
    std::unique_ptr<QProcess> FProcess;
    QString FLog;
    QString FError;
};

// The former names, while branches written against them are in flight.
using SampleServerProcess = TSampleServerProcess;
