/*
 * Runs one mosquitto process per object inside a temporary folder. The constructor writes the
 * password and ACL files once and then tries ports. Each start of a stopped broker rewrites the
 * configuration, launches a new process and probes the port until it answers. Steps that fail put
 * their reason in FError, and a failed launch or wait leaves FProcess empty. The QProcess calls
 * block, so no running event loop is needed.
 */
#include "MosquittoBroker.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const char *const MosquittoPath = "/usr/sbin/mosquitto";
constexpr int StartTimeoutMs = 15000;
// Also limits each run of mosquitto_passwd and mosquitto_pub.
constexpr int StopTimeoutMs = 10000;
constexpr int PortAttempts = 5;

// Truncation makes a rewrite replace the old text completely. An empty text succeeds with 0 == 0
// bytes and leaves an empty file. QFile closes and flushes on return, before any process is
// started to read the file.
bool writeTextFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text) == text.size();
}

} // namespace

TMosquittoBroker::TMosquittoBroker(
    QList<TMosquittoUser> users, bool allowAnonymous, QString aclText, TMosquittoTls tls)
    : FUsers(std::move(users))
    , FAllowAnonymous(allowAnonymous)
    , FAclText(std::move(aclText))
    , FTls(std::move(tls))
    , FDir(QDir::tempPath() + QStringLiteral("/qor-mosquitto-XXXXXX"))
{
    // Each early return in this constructor leaves FPort at 0. A later start() then refuses before
    // it clears FError, so errorText() still gives the original cause.
    if (!FDir.isValid()) {
        FError = QStringLiteral("cannot create a temporary folder: ") + FDir.errorString();
        return;
    }
    if (!writePasswordFile())
        return;
    if (!FAclText.isEmpty()
        && !writeTextFile(FDir.filePath(QStringLiteral("acl")), FAclText.toUtf8())) {
        FError = QStringLiteral("cannot write the ACL file");
        return;
    }
    // The port is free when chosen but another process may take it before mosquitto binds it:
    // choose again a few times.
    for (int attempt = 0; attempt < PortAttempts; ++attempt) {
        // Any failed start leads to another attempt, not just a lost port. After the fifth failure
        // FPort keeps the last port and FError the last reason, so start() can still be called
        // again.
        FPort = freePort();
        if (FPort == 0) {
            FError = QStringLiteral("no free port on 127.0.0.1");
            return;
        }
        if (start())
            return;
    }
}

TMosquittoBroker::~TMosquittoBroker()
{
    // The process must end before the members go, because FDir removes the folder holding its
    // configuration and log.
    stop();
}

bool TMosquittoBroker::writePasswordFile()
{
    const QString path = FDir.filePath(QStringLiteral("passwd"));
    // Without its create option mosquitto_passwd updates an existing file, so an empty one has to
    // be there first.
    if (!writeTextFile(path, {})) {
        FError = QStringLiteral("cannot write the password file");
        return false;
    }
    for (const TMosquittoUser &user : FUsers) {
        QProcess tool;
        // With -b the password comes from the command line, so the tool does not prompt. Each run
        // adds one user to the same file.
        tool.start(QStringLiteral("mosquitto_passwd"),
            {QStringLiteral("-b"), path, user.name, user.password});
        if (!tool.waitForFinished(StopTimeoutMs) || tool.exitStatus() != QProcess::NormalExit
            || tool.exitCode() != 0) {
            FError = QStringLiteral("mosquitto_passwd failed for %1: %2")
                         .arg(user.name, QString::fromLocal8Bit(tool.readAllStandardError()));
            return false;
        }
    }
    return true;
}

bool TMosquittoBroker::writeConfig()
{
    QByteArray config;
    // The listener line comes first because the certfile and keyfile lines below apply to the
    // listener before them.
    config += "listener " + QByteArray::number(FPort) + " 127.0.0.1\n";
    if (FTls.enabled()) {
        config += "certfile " + FTls.certFile.toUtf8() + "\n";
        config += "keyfile " + FTls.keyFile.toUtf8() + "\n";
    }
    config += FAllowAnonymous ? "allow_anonymous true\n" : "allow_anonymous false\n";
    // The password file exists even without users, but is named here only when there are some.
    if (!FUsers.isEmpty())
        config += "password_file " + FDir.filePath(QStringLiteral("passwd")).toUtf8() + "\n";
    if (!FAclText.isEmpty())
        config += "acl_file " + FDir.filePath(QStringLiteral("acl")).toUtf8() + "\n";
    // Retained messages and sessions live in memory only, so they are gone after stop(), kill() or
    // restart().
    config += "persistence false\n";
    config += "log_dest file " + FDir.filePath(QStringLiteral("mosquitto.log")).toUtf8() + "\n";
    config += "log_type all\n";
    config += "connection_messages true\n";
    // Started as root, mosquitto would change to the user "mosquitto", who cannot read the
    // temporary folder.
    if (::geteuid() == 0)
        config += "user root\n";
    if (!writeTextFile(FDir.filePath(QStringLiteral("mosquitto.conf")), config)) {
        FError = QStringLiteral("cannot write the broker configuration");
        return false;
    }
    return true;
}

bool TMosquittoBroker::start()
{
    if (isRunning())
        return true;
    if (!FDir.isValid() || FPort == 0)
        return false;
    FError.clear();
    // The steps stop at the first failure, so FError describes that one. The configuration is
    // written each time because the constructor may have changed FPort between attempts.
    return writeConfig() && launch() && waitUntilAccepting(StartTimeoutMs);
}

bool TMosquittoBroker::launch()
{
    FProcess = std::make_unique<QProcess>();
    FProcess->setProcessChannelMode(QProcess::MergedChannels);
    // The broker dies with the test process, even when that one crashes.
    FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FProcess->start(QString::fromLatin1(MosquittoPath),
        {QStringLiteral("-c"), FDir.filePath(QStringLiteral("mosquitto.conf"))});
    // Success here means only that the program is running; its listener may not be open yet, which
    // waitUntilAccepting() checks.
    if (!FProcess->waitForStarted(StartTimeoutMs)) {
        FError = QStringLiteral("cannot start mosquitto: ") + FProcess->errorString();
        FProcess.reset();
        return false;
    }
    return true;
}

bool TMosquittoBroker::waitUntilAccepting(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // waitForFinished(0) lets QProcess notice an exit without an event loop; state() alone
        // could still say Running. A broker that could not bind its port ends here at once instead
        // of using up the timeout.
        if (FProcess->state() == QProcess::NotRunning || FProcess->waitForFinished(0)) {
            FError = QStringLiteral("mosquitto ended on start: %1 %2")
                         .arg(QString::fromLocal8Bit(FProcess->readAll()), logText());
            FProcess.reset();
            return false;
        }
        QTcpSocket probe;
        probe.connectToHost(host(), FPort);
        // A refused connection fails quickly and is tried again after 20 ms; a silent one costs at
        // most 200 ms per round.
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        QThread::msleep(20);
    }
    FError = QStringLiteral("mosquitto does not accept connections on port %1: %2")
                 .arg(FPort)
                 .arg(logText());
    // Ends the process that never answered, so isRunning() is false after a failed start. FError
    // is kept.
    stop();
    return false;
}

void TMosquittoBroker::stop()
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        // SIGTERM gets 10 s, then SIGKILL another 10 s, so a stop can block for about 20 s.
        if (!FProcess->waitForFinished(StopTimeoutMs)) {
            FProcess->kill();
            FProcess->waitForFinished(StopTimeoutMs);
        }
    }
    FProcess.reset();
}

void TMosquittoBroker::kill()
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->kill();
        FProcess->waitForFinished(StopTimeoutMs);
    }
    // Port and folder stay as they are, so start() brings the broker back at the same address.
    FProcess.reset();
}

bool TMosquittoBroker::restart()
{
    stop();
    return start();
}

bool TMosquittoBroker::isRunning() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

QString TMosquittoBroker::address() const
{
    return host() + QLatin1Char(':') + QString::number(FPort);
}

QString TMosquittoBroker::logText() const
{
    QFile file(FDir.filePath(QStringLiteral("mosquitto.log")));
    // Before the broker has created its log this gives an empty text, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll());
}

bool TMosquittoBroker::publish(const QString &topic, const QByteArray &payload, bool retain,
    const TMosquittoUser &user, int qos)
{
    // The -s option sends all of stdin as a single message, including zero bytes and line ends.
    QStringList args {QStringLiteral("-h"), host(), QStringLiteral("-p"), QString::number(FPort),
        QStringLiteral("-t"), topic, QStringLiteral("-q"), QString::number(qos),
        QStringLiteral("-s")};
    if (retain)
        args << QStringLiteral("-r");
    if (!user.name.isEmpty())
        args << QStringLiteral("-u") << user.name << QStringLiteral("-P") << user.password;
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral("mosquitto_pub"), args);
    if (!tool.waitForStarted(StopTimeoutMs)) {
        FError = QStringLiteral("cannot start mosquitto_pub: ") + tool.errorString();
        return false;
    }
    tool.write(payload);
    // The end of input tells mosquitto_pub that the message is complete; without it the tool would
    // wait until the timeout.
    tool.closeWriteChannel();
    if (!tool.waitForFinished(StopTimeoutMs) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() != 0) {
        FError = QStringLiteral("mosquitto_pub failed: ") + QString::fromLocal8Bit(tool.readAll());
        return false;
    }
    return true;
}

quint16 TMosquittoBroker::freePort()
{
    QTcpServer server;
    // Port 0 lets the system choose. The server closes on return, which frees the port for
    // mosquitto; 0 as the result means failure.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}
