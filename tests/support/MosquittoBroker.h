// A real mosquitto broker for tests: Debian's /usr/sbin/mosquitto on 127.0.0.1 on a free port,
// with a generated configuration (anonymous access as asked, a password file made with
// mosquitto_passwd, an optional ACL file) in a unique temporary folder.
//
//     TMosquittoBroker broker({{"alice", "secret"}}, false);
//     ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
//     client.connectTo(broker.host(), broker.port());
//
// The broker is started by the constructor and stopped by the destructor; stop(), kill() and
// start()/restart() keep the port, so a client can reconnect to the same address. The broker
// process is killed with the test process if the latter dies first.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

struct TMosquittoUser
{
    QString name, password;
};

// A TLS listener instead of the plain one: the broker's certificate and key (PEM).
struct TMosquittoTls
{
    QString certFile, keyFile;
    bool enabled() const { return !certFile.isEmpty(); }
};

class TMosquittoBroker
{
public:
    // aclText is written verbatim to the ACL file (e.g. "user alice\ntopic readwrite #\n");
    // empty means no ACL file, so every client may use every topic.
    explicit TMosquittoBroker(QList<TMosquittoUser> users = {}, bool allowAnonymous = true,
        QString aclText = {}, TMosquittoTls tls = {});
    ~TMosquittoBroker();

    TMosquittoBroker(const TMosquittoBroker &) = delete;
    TMosquittoBroker &operator=(const TMosquittoBroker &) = delete;

    // Starts the broker (on the port chosen at the first start) and waits until it accepts
    // connections. False with errorText() when it does not come up within the deadline.
    bool start();
    // Ends the broker politely (SIGTERM) and waits for it.
    void stop();
    // Kills the broker (SIGKILL), as a crash would: clients see their connection drop.
    void kill();
    bool restart();
    bool isRunning() const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return FPort; }
    // "127.0.0.1:<port>", the form of the station's "broker" setting.
    QString address() const;
    QString configDir() const { return FDir.path(); }
    QString errorText() const { return FError; }
    // The broker's own log so far (log_type all), for failure messages.
    QString logText() const;

    // Publishes one message with mosquitto_pub (payload read from stdin, so any bytes work).
    // Blocks until mosquitto_pub ends; false with errorText() when it fails.
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false,
        const TMosquittoUser &user = {}, int qos = 0);

private:
    bool writeConfig();
    bool writePasswordFile();
    bool launch();
    bool waitUntilAccepting(int timeoutMs);
    static quint16 freePort();

    QList<TMosquittoUser> FUsers;
    bool FAllowAnonymous;
    QString FAclText;
    TMosquittoTls FTls;
    QTemporaryDir FDir;
    quint16 FPort = 0;
    std::unique_ptr<QProcess> FProcess;
    QString FError;
};

// The former names, while branches written against them are in flight.
using MosquittoBroker = TMosquittoBroker;
using MosquittoUser = TMosquittoUser;
