// scripts/peer --background as a test's peer: the broker, the sample server with the demo and
// the file server the way scripts/run starts them, on a free port, in the folder the script
// names; stopped and removed again when the object goes.
//
//     TPeerScript peer;
//     ASSERT_TRUE(peer.Start()) << peer.Error.toStdString();
//     const QString files = peer.Setting("files");
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class TPeerScript
{
public:
    TPeerScript() = default;
    TPeerScript(const TPeerScript &) = delete;
    TPeerScript &operator=(const TPeerScript &) = delete;
    ~TPeerScript();

    // False, with the script's error output in Error, when the peer did not come up (a port
    // taken between the probe and the start is tried again, three times in all).
    bool Start();
    // The broker's port, 0 before Start.
    quint16 Port() const { return FPort; }
    // The peer's folder, empty before Start.
    QString Dir() const { return FDir; }
    // The station settings the peer wrote for a station to reach it ("broker", "files", ...).
    QString ConfigPath() const { return FDir + QStringLiteral("/ostrel.config"); }
    // The value of AKey in ConfigPath(); empty when it is not there.
    QString Setting(const QString &AKey) const;

    QString Error;

private:
    QString FDir;
    quint16 FPort = 0;

    // Runs scripts/peer with AArguments; its output, or empty (Error set) when it failed.
    QString Run(const QStringList &AArguments);
};
