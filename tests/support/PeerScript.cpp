/*
 * Drives the peer script through bash and keeps what it answers. Start() finds a free local port,
 * hands it to the script and takes the folder name printed on standard output as the sign of
 * success. Setting() reads the configuration in that folder, and the destructor has the peer
 * stopped before the folder is deleted.
 */
#include "PeerScript.h"

#include "SampleServerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>

TPeerScript::~TPeerScript()
{
    if (FDir.isEmpty())
        return;
    Run({QStringLiteral("--stop"), FDir});
    QDir(FDir).removeRecursively();
}

bool TPeerScript::Start()
{
    // An FDir that is already set ends the loop at once, so a second Start() keeps the running
    // peer.
    for (int attempt = 0; attempt < 3 && FDir.isEmpty(); ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            continue;
        FPort = probe.serverPort();
        // The probe has to let go of the port before the script can bind it.
        probe.close();
        FDir
            = Run({QStringLiteral("--background"), QStringLiteral("--port"), QString::number(FPort),
                      QStringLiteral("--server"), TSampleServerProcess::executablePath()})
                  .trimmed();
    }
    if (FDir.isEmpty())
        FPort = 0;
    return !FDir.isEmpty();
}

QString TPeerScript::Setting(const QString &AKey) const
{
    QFile file(ConfigPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The '=' is part of the comparison, so "file" does not match "files=/x"; the first match
    // wins.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(AKey.toUtf8() + '='))
            return QString::fromUtf8(line.mid(AKey.size() + 1));
    return {};
}

QString TPeerScript::Run(const QStringList &AArguments)
{
    // Three folders up from the scenario's own: /r/a/b/c/demo.json leads to /r/scripts.
    const QString scripts = QFileInfo(TSampleServerProcess::demoScenario()).absolutePath()
        + QStringLiteral("/../../../scripts");
    QProcess script;
    script.start(
        QStringLiteral("bash"), QStringList {scripts + QStringLiteral("/peer")} + AArguments);
    if (!script.waitForFinished(120000)) {
        // Terminated, not killed: the script then stops what it has started.
        script.terminate();
        script.waitForFinished(30000);
        Error = QStringLiteral("scripts/peer did not finish");
        return {};
    }
    if (script.exitCode() != 0) {
        Error = QString::fromUtf8(script.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(script.readAllStandardOutput());
}
