/*
 * Runs the sample server as a child process and watches it through two channels: its standard
 * error, gathered in FLog, and the record file in the temporary folder. start() builds the command
 * line, launches the process and polls the log for the ready line; the other waits poll the log or
 * the file in the same way while events keep being processed. Output has to be collected before
 * the process object goes, which is why stop() does so last.
 */
#include "SampleServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace {

// Has to match the server's own text on standard error, since readiness is judged by counting this
// string.
const QString ReadyLine = QStringLiteral("ready: subscribed");

} // namespace

TSampleServerProcess::TSampleServerProcess(Options options)
    : FOptions(std::move(options))
    , FDir(QDir::tempPath() + QStringLiteral("/qor-sample-server-XXXXXX"))
{ }

// Stopping comes first: the members go after this body, and with FDir the folder the server writes
// its record to.
TSampleServerProcess::~TSampleServerProcess()
{
    stop();
}

QString TSampleServerProcess::executablePath()
{
    return QStringLiteral(SAMPLE_SERVER_PATH);
}

QString TSampleServerProcess::scenario(const QString &fileName)
{
    return QStringLiteral(SAMPLE_SERVER_SCENARIOS) + QLatin1Char('/') + fileName;
}

QString TSampleServerProcess::demoScenario()
{
    return QStringLiteral(SAMPLE_SERVER_DEMO);
}

QString TSampleServerProcess::recordPath() const
{
    return FDir.filePath(QStringLiteral("events.jsonl"));
}

bool TSampleServerProcess::start(int timeoutMs)
{
    if (!FDir.isValid()) {
        FError = QStringLiteral("cannot create a temporary folder");
        return false;
    }
    QStringList arguments {QStringLiteral("--scenario"), FOptions.scenarioPath,
        QStringLiteral("--broker"), FOptions.brokerAddress, QStringLiteral("--record"),
        recordPath()};
    if (!FOptions.user.isEmpty()) {
        // The password goes through a file, never through the command line.
        const QString passwordFile = FDir.filePath(QStringLiteral("password"));
        QFile file(passwordFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(FOptions.password.toUtf8() + '\n') < 0) {
            FError = QStringLiteral("cannot write the password file");
            return false;
        }
        // Closing flushes the password to disk before the child process is started and reads it.
        file.close();
        arguments << QStringLiteral("--user") << FOptions.user << QStringLiteral("--password-file")
                  << passwordFile;
    }
    // Ready lines of an earlier run would otherwise satisfy the wait below at once.
    FLog.clear();
    FProcess = std::make_unique<QProcess>();
    // Runs in the child between fork and exec; the setting survives the exec, so the kernel kills
    // the server even when the test crashes and no destructor runs.
    FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    if (!FCaFile.isEmpty())
        arguments << QStringLiteral("--cafile") << FCaFile;
    FProcess->start(executablePath(), arguments);
    if (!FProcess->waitForStarted(timeoutMs)) {
        FError = QStringLiteral("cannot start the sample server: ") + FProcess->errorString();
        FProcess.reset();
        return false;
    }
    // On failure the process object is kept, so that logText() and waitForExit() still work;
    // stop() or the destructor ends it.
    if (!waitForReadyCount(1, timeoutMs)) {
        FError = QStringLiteral("the sample server did not get ready: ") + logText();
        return false;
    }
    return true;
}

void TSampleServerProcess::stop()
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        // A server that ignores the polite request for ten seconds is killed, so stop() takes
        // about twenty seconds at worst.
        if (!FProcess->waitForFinished(10000)) {
            FProcess->kill();
            FProcess->waitForFinished(10000);
        }
    }
    collectOutput();
    FProcess.reset();
}

bool TSampleServerProcess::isRunning() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

// -1 also stands for no process and for a crash; the process object stays, so the log can still be
// read afterwards.
int TSampleServerProcess::waitForExit(int timeoutMs)
{
    if (!FProcess)
        return -1;
    if (FProcess->state() != QProcess::NotRunning && !FProcess->waitForFinished(timeoutMs))
        return -1;
    collectOutput();
    return FProcess->exitStatus() == QProcess::NormalExit ? FProcess->exitCode() : -1;
}

void TSampleServerProcess::collectOutput()
{
    if (!FProcess)
        return;
    FLog += QString::fromUtf8(FProcess->readAllStandardError());
    // Read only to be dropped, so that it does not pile up in the buffer of QProcess.
    FProcess->readAllStandardOutput();
}

QString TSampleServerProcess::logText()
{
    collectOutput();
    return FLog;
}

int TSampleServerProcess::readyCount()
{
    return static_cast<int>(logText().count(ReadyLine));
}

bool TSampleServerProcess::waitForReadyCount(int count, int timeoutMs)
{
    // The wait also ends when the process does, so a server that dies at startup does not use up
    // the whole time-out. The second check then tells the two endings apart.
    return QTest::qWaitFor([&] { return readyCount() >= count || !isRunning(); }, timeoutMs)
        && readyCount() >= count;
}

QList<QJsonObject> TSampleServerProcess::records() const
{
    QList<QJsonObject> result;
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The newline after the last record leaves an empty piece at the end of the split.
        if (line.isEmpty())
            continue;
        result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

bool TSampleServerProcess::waitForRecord(
    const std::function<bool(const QJsonObject &)> &matches, int timeoutMs)
{
    // Each poll reads the whole file again, so the predicate may see the same record several
    // times, and records written before the call count too.
    return QTest::qWaitFor(
        [&] {
            for (const QJsonObject &record : records()) {
                if (matches(record))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

// In this Mosquitto access list %u is the name of the connected user, + one topic level and # all
// the remaining ones: user "u1" may write u1/2server/chat but not u2/2server/chat. The pattern
// lines apply to every account.
QString TSampleServerProcess::brokerAcl()
{
    return QStringLiteral("user server\n"
                          "topic read +/2server/+\n"
                          "topic write +/2client/#\n"
                          "user sysuser\n"
                          "topic write sysuser/2server/login\n"
                          "topic read sysuser/2client/login/+\n"
                          "pattern write %u/2server/+\n"
                          "pattern read %u/2client/#\n");
}
