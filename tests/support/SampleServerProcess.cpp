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

const QString ReadyLine = QStringLiteral("ready: subscribed");

} // namespace

SampleServerProcess::SampleServerProcess(Options options)
    : FOptions(std::move(options))
    , FDir(QDir::tempPath() + QStringLiteral("/qor-sample-server-XXXXXX"))
{ }

SampleServerProcess::~SampleServerProcess()
{
    stop();
}

QString SampleServerProcess::executablePath()
{
    return QStringLiteral(SAMPLE_SERVER_PATH);
}

QString SampleServerProcess::scenario(const QString &fileName)
{
    return QStringLiteral(SAMPLE_SERVER_SCENARIOS) + QLatin1Char('/') + fileName;
}

QString SampleServerProcess::demoScenario()
{
    return QStringLiteral(SAMPLE_SERVER_DEMO);
}

QString SampleServerProcess::recordPath() const
{
    return FDir.filePath(QStringLiteral("events.jsonl"));
}

bool SampleServerProcess::start(int timeoutMs)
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
        file.close();
        arguments << QStringLiteral("--user") << FOptions.user << QStringLiteral("--password-file")
                  << passwordFile;
    }
    FLog.clear();
    FProcess = std::make_unique<QProcess>();
    FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    FProcess->start(executablePath(), arguments);
    if (!FProcess->waitForStarted(timeoutMs)) {
        FError = QStringLiteral("cannot start the sample server: ") + FProcess->errorString();
        FProcess.reset();
        return false;
    }
    if (!waitForReadyCount(1, timeoutMs)) {
        FError = QStringLiteral("the sample server did not get ready: ") + logText();
        return false;
    }
    return true;
}

void SampleServerProcess::stop()
{
    if (!FProcess)
        return;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        if (!FProcess->waitForFinished(10000)) {
            FProcess->kill();
            FProcess->waitForFinished(10000);
        }
    }
    collectOutput();
    FProcess.reset();
}

bool SampleServerProcess::isRunning() const
{
    return FProcess && FProcess->state() == QProcess::Running;
}

int SampleServerProcess::waitForExit(int timeoutMs)
{
    if (!FProcess)
        return -1;
    if (FProcess->state() != QProcess::NotRunning && !FProcess->waitForFinished(timeoutMs))
        return -1;
    collectOutput();
    return FProcess->exitStatus() == QProcess::NormalExit ? FProcess->exitCode() : -1;
}

void SampleServerProcess::collectOutput()
{
    if (!FProcess)
        return;
    FLog += QString::fromUtf8(FProcess->readAllStandardError());
    FProcess->readAllStandardOutput();
}

QString SampleServerProcess::logText()
{
    collectOutput();
    return FLog;
}

int SampleServerProcess::readyCount()
{
    return static_cast<int>(logText().count(ReadyLine));
}

bool SampleServerProcess::waitForReadyCount(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return readyCount() >= count || !isRunning(); }, timeoutMs)
        && readyCount() >= count;
}

QList<QJsonObject> SampleServerProcess::records() const
{
    QList<QJsonObject> result;
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

bool SampleServerProcess::waitForRecord(
    const std::function<bool(const QJsonObject &)> &matches, int timeoutMs)
{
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

QString SampleServerProcess::brokerAcl()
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
