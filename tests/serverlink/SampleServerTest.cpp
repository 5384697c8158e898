// The sample server as the station meets it: a real mosquitto broker with accounts and the
// access rules of the README, the server process, and a libmosquitto client playing the
// station through login, user connection, UI request, data request and events.
#include "MosquittoBroker.h"
#include "PeerScript.h"
#include "QOR.MediaUpload.h"
#include "SampleServerProcess.h"
#include "http/HttpClient.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mutex>

namespace {

// Both passwords are used on two sides: in the broker's account list and by the process or client
// that connects with them, so they are kept in one place.
const QString ServerPassword = QStringLiteral("srv-7f3a9c");
const QString SystemPassword = QStringLiteral("sys-41d0e2");

// Hashes the UTF-8 bytes and gives 32 lower-case hex digits. Login requests carry this digest
// instead of the plain password, so it is also what a test looks for when it checks that nothing
// leaked into the log.
QByteArray md5Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
}

// A libmosquitto client on its own network thread; received messages are collected under a
// lock and waited for with a deadline.
class StationClient
{
public:
    struct Message
    {
        QString topic;
        QByteArray payload;
    };

    // The null id with a clean session lets the library make up a client id, so several clients
    // can be connected at once without pushing each other off the broker. The object hands its own
    // address to the library as callback data, so it must stay where it was built; the mutex
    // member already rules out copying and moving.
    StationClient()
    {
        // Paired with the cleanup in the destructor. The library counts these calls, so the end of
        // one client does not shut the library down for another that is still alive.
        mosquitto_lib_init();
        FMosq = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(FMosq, [](mosquitto *, void *self, int rc) {
            auto *client = static_cast<StationClient *>(self);
            std::lock_guard lock(client->FLock);
            client->FConnack = rc;
        });
        // Each request here names one topic, so the first granted value is the whole answer. The
        // value and the counter change under the same lock, so whoever sees the new count also
        // sees its grant.
        mosquitto_subscribe_callback_set(
            FMosq, [](mosquitto *, void *self, int, int count, const int *granted) {
                auto *client = static_cast<StationClient *>(self);
                std::lock_guard lock(client->FLock);
                client->FGranted = count > 0 ? granted[0] : -1;
                ++client->FSubacks;
            });
        // Topic and payload are copied because the library frees the message when the callback
        // returns.
        mosquitto_message_callback_set(
            FMosq, [](mosquitto *, void *self, const mosquitto_message *m) {
                auto *client = static_cast<StationClient *>(self);
                std::lock_guard lock(client->FLock);
                client->FMessages.append({QString::fromUtf8(m->topic),
                    QByteArray(static_cast<const char *>(m->payload), m->payloadlen)});
            });
    }

    ~StationClient()
    {
        // The network thread has to end before the handle is destroyed and before the lock and the
        // message list go, because the callbacks running on that thread use all of them.
        mosquitto_disconnect(FMosq);
        mosquitto_loop_stop(FMosq, true);
        mosquitto_destroy(FMosq);
        mosquitto_lib_cleanup();
    }

    // Connects and waits for the broker's answer; the CONNACK code (0 accepted), -1 on time-out.
    int connect(const TMosquittoBroker &broker, const QString &user, const QString &password)
    {
        return connect(broker.port(), user, password);
    }

    // With caFile: over TLS, trusting that authority (host name checked).
    int connect(
        quint16 port, const QString &user, const QString &password, const QString &caFile = {})
    {
        // The authority has to be set before the connection is opened. An empty caFile leaves the
        // connection plain.
        if (!caFile.isEmpty()
            && mosquitto_tls_set(
                   FMosq, caFile.toUtf8().constData(), nullptr, nullptr, nullptr, nullptr)
                != MOSQ_ERR_SUCCESS)
            return -1;
        // An empty user sends no credentials at all, which makes the client anonymous to the
        // broker.
        if (!user.isEmpty()) {
            mosquitto_username_pw_set(
                FMosq, user.toUtf8().constData(), password.toUtf8().constData());
        }
        // A failure to open the connection gives -1 like a time-out, so a caller can't tell the
        // two apart; a refusal by the broker gives a positive code.
        if (mosquitto_connect(FMosq, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS)
            return -1;
        // The broker's answer is read by the network thread, so the wait can only follow its
        // start. A refusal ends the wait as well, since any code from 0 up counts as an answer.
        // FConnack is not set back, so one client serves for one connection.
        mosquitto_loop_start(FMosq);
        (void)QTest::qWaitFor([this] { return connack() >= 0; }, 10000);
        return connack();
    }

    // Subscribes and waits for the acknowledgement: its granted QoS (0x80: refused), or -1.
    int subscribeGranted(const QString &topic)
    {
        // The count is taken before the request goes out, so that an acknowledgement arriving at
        // once is not missed: with one earlier subscription the wait ends at 2. This holds for one
        // subscription at a time.
        const int before = subacks();
        if (mosquitto_subscribe(FMosq, nullptr, topic.toUtf8().constData(), 0) != MOSQ_ERR_SUCCESS)
            return -1;
        if (!QTest::qWaitFor([&] { return subacks() > before; }, 10000))
            return -1;
        std::lock_guard lock(FLock);
        return FGranted;
    }

    // Only a granted QoS of 0 counts as success; a refusal (128) and a time-out (-1) both give
    // false.
    bool subscribe(const QString &topic) { return subscribeGranted(topic) == 0; }

    // Looks at what has arrived so far and does not wait. A false result therefore proves
    // something only after a later message is known to have come in.
    bool received(const QString &topic)
    {
        std::lock_guard lock(FLock);
        return std::any_of(
            FMessages.begin(), FMessages.end(), [&](const Message &m) { return m.topic == topic; });
    }

    // Takes an object for a single event or an array for several; a value that is neither would go
    // out as an empty object. It is sent with QoS 0 and not retained, and true means that the
    // library took the message, not that the broker passed it on.
    bool publish(const QString &topic, const QJsonValue &payload)
    {
        const QByteArray text = payload.isArray()
            ? QJsonDocument(payload.toArray()).toJson(QJsonDocument::Compact)
            : QJsonDocument(payload.toObject()).toJson(QJsonDocument::Compact);
        return mosquitto_publish(FMosq, nullptr, topic.toUtf8().constData(),
                   static_cast<int>(text.size()), text.constData(), 0, false)
            == MOSQ_ERR_SUCCESS;
    }

    // The first message on the topic whose "message" member is the given name.
    QJsonObject waitForMessage(const QString &topic, const QString &name, int timeoutMs = 10000)
    {
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                // Each poll scans the list from its start and removes nothing, so a message that
                // came before the call is found too, and asking twice for the same name gives the
                // same first message. Payloads that are not JSON objects become empty objects and
                // don't match. On a time-out the result stays empty, which callers test with
                // isEmpty or by a missing member.
                std::lock_guard lock(FLock);
                for (const Message &m : FMessages) {
                    const QJsonObject object = QJsonDocument::fromJson(m.payload).object();
                    if (m.topic == topic && object["message"].toString() == name) {
                        found = object;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }

private:
    int connack()
    {
        std::lock_guard lock(FLock);
        return FConnack;
    }
    int subacks()
    {
        std::lock_guard lock(FLock);
        return FSubacks;
    }

    mosquitto *FMosq = nullptr;
    std::mutex FLock;
    // -1 stands for no answer yet, which is what connect waits to see replaced.
    int FConnack = -1;
    int FSubacks = 0;
    int FGranted = -1;
    QList<Message> FMessages;
};

// The members that the station messages of these tests have in common; callers insert the rest.
// The screen comes back as the last level of the answer's topic: a request with "PhonePt" is
// answered on bob/2client/notes/PhonePt.
QJsonObject envelope(const QString &event, const QString &screen = QStringLiteral("Desktop"))
{
    return {{"event", event}, {"ver", 3}, {"deviceId", "0a1b2c3d-4e5f6071-8293a4b5-c6d7e8f9"},
        {"clientId", "host/Desktop-K3X9Q2Z"}, {"ClientType", "ostrel"}, {"screen", screen},
        {"tags", QJsonObject {{"clientId", "host/Desktop-K3X9Q2Z"}}}};
}

// The request id and the envelope's device id are both the id that ends LoginTopic, where the
// answer is awaited. A change to one of the three has to be made in the others too.
QJsonObject loginRequest(const QString &user, const QString &password)
{
    QJsonObject request = envelope("Login");
    request.insert("parameters",
        QJsonObject {{"password", QString::fromLatin1(md5Hex(password))},
            {"requestId", "0a1b2c3d-4e5f6071-8293a4b5-c6d7e8f9"}, {"username", user}});
    return request;
}

const QString LoginTopic
    = QStringLiteral("sysuser/2client/login/0a1b2c3d-4e5f6071-8293a4b5-c6d7e8f9");

class SampleServerTest : public ::testing::Test
{
protected:
    // The checks stand here and not in a constructor because a fatal failure in SetUp keeps the
    // test body from running against a missing broker or server.
    void SetUp() override
    {
        ASSERT_TRUE(FBroker.isRunning()) << FBroker.errorText().toStdString();
        ASSERT_TRUE(FServer.start()) << FServer.errorText().toStdString();
    }

    // Phase one of the station: the system connection and the login exchange.
    QJsonObject logIn(StationClient &system, const QString &user, const QString &password)
    {
        // Non-fatal checks, since the fatal ones can't be used in a function that returns a value.
        // If a step fails, the result is usually an empty object and the caller's check of
        // "result" fails. The subscription comes before the request so that the answer can't
        // overtake it.
        EXPECT_EQ(system.connect(FBroker, "sysuser", SystemPassword), 0);
        EXPECT_EQ(system.subscribeGranted(LoginTopic), 0);
        EXPECT_TRUE(system.publish("sysuser/2server/login", loginRequest(user, password)));
        return system.waitForMessage(LoginTopic, "login-response");
    }

    // The broker is declared before the server because the server's arguments ask it for its
    // address. Members are destroyed in reverse, so the server ends while its broker still exists.
    // Each test gets a fresh pair.
    TMosquittoBroker FBroker {{{"server", ServerPassword}, {"sysuser", SystemPassword},
                                  {"alice", "wonder-land"}, {"bob", "letmein"}},
        false, TSampleServerProcess::brokerAcl()};
    TSampleServerProcess FServer {{TSampleServerProcess::scenario("login.json"), FBroker.address(),
        "server", ServerPassword}};
};

TEST_F(SampleServerTest, PlaysTheServerThroughLoginUiDataAndEvents)
{
    StationClient system;
    const QJsonObject login = logIn(system, "alice", "wonder-land");
    ASSERT_EQ(login["result"].toString(), "OK") << FServer.logText().toStdString();
    EXPECT_EQ(login["ver"].toInt(), 3);
    EXPECT_EQ(login["AppScreens"].toArray().size(), 2);

    // From here on the person's own account is used on a second connection, as the topics begin
    // with the user's name. The system connection stays open beside it.
    StationClient user;
    ASSERT_EQ(user.connect(FBroker, "alice", "wonder-land"), 0);
    ASSERT_TRUE(user.subscribe("alice/2client/crm/Desktop"));
    ASSERT_TRUE(user.publish("alice/2server/crm", envelope("RequestUi.sy")));
    const QJsonObject layout = user.waitForMessage("alice/2client/crm/Desktop", "ui-layout");
    ASSERT_FALSE(layout.isEmpty()) << FServer.logText().toStdString();
    EXPECT_EQ(layout["forms"].toArray().at(0)["name"].toString(), "main");
    EXPECT_EQ(layout["objects"].toArray().size(), 2);

    // The answer is told from the earlier layout on the same topic by its "message" member,
    // "data-set".
    QJsonObject dataRequest = envelope("data-request");
    dataRequest.insert("object", "customers");
    dataRequest.insert("dataset", "customers");
    dataRequest.insert("datasource", "customers");
    dataRequest.insert("cdtTo", "");
    ASSERT_TRUE(user.publish("alice/2server/crm", dataRequest));
    const QJsonObject rows = user.waitForMessage("alice/2client/crm/Desktop", "data-set");
    EXPECT_EQ(rows["data"].toArray().size(), 2);

    // Two events of one tick travel as one array; both are recorded.
    QJsonObject click = envelope("hello.onClick");
    click.insert("object", "hello");
    // This event has an empty name and is described by "stdevent" instead, so its record is looked
    // up by object and property rather than by event name.
    QJsonObject change = envelope("");
    change.insert("object", "name1");
    change.insert("stdevent", "onchange");
    change.insert("autosync", 1);
    change.insert("properties", QJsonObject {{"text", "ab"}});
    ASSERT_TRUE(user.publish("alice/2server/crm", QJsonArray {click, change}));
    EXPECT_TRUE(FServer.waitForRecord([](const QJsonObject &r) {
        return r["topic"] == "alice/2server/crm" && r["event"]["object"] == "name1"
            && r["event"]["properties"]["text"] == "ab";
    }));
    // The click is answered with an update that changes a text to "Clicked", which shows that the
    // server acted on an element of the array and did not just store it.
    const QJsonObject update = user.waitForMessage("alice/2client/crm/Desktop", "ui-update");
    EXPECT_EQ(update["objects"].toArray().at(0)["properties"]["text"].toString(), "Clicked");
    EXPECT_TRUE(FServer.waitForRecord(
        [](const QJsonObject &r) { return r["event"]["event"] == "hello.onClick"; }));
}

// The password tried is one letter short of the right one, so its digest is well formed and only
// its value is wrong.
TEST_F(SampleServerTest, RefusesAWrongPasswordAndRecordsNoDigest)
{
    StationClient system;
    const QJsonObject login = logIn(system, "alice", "wonder-lan");
    ASSERT_EQ(login["result"].toString(), "FAILURE") << FServer.logText().toStdString();
    EXPECT_FALSE(login["details"].toString().isEmpty());
    EXPECT_FALSE(login.contains("AppScreens"));
    // Waits for the login's record first; without it the loop below could run over an empty list
    // and pass without checking anything. The loop expects the mask in each record, so a record
    // without a password would fail as well.
    ASSERT_TRUE(FServer.waitForRecord(
        [](const QJsonObject &r) { return r["topic"] == "sysuser/2server/login"; }));
    for (const QJsonObject &record : FServer.records())
        EXPECT_EQ(record["event"]["parameters"]["password"].toString(), "***");
    // The plain password is never sent, so the digest is what the log could give away.
    EXPECT_FALSE(FServer.logText().contains(md5Hex("wonder-lan")));
}

// The access rules keep the password digests of the login exchange from other stations, which
// all share the system user, and each person's messages from the others. The broker grants any
// subscription but delivers only what the rules let the subscriber read; it delivers to one
// client in publication order, so what a client gets after the answer it would have got before.
TEST_F(SampleServerTest, AccessRulesHideLoginRequestsAndOtherUsersMessages)
{
    // The sniffer uses the same system account as the station that logs in. Both listeners
    // subscribe to everything before any request is published, so nothing is missed for being
    // early.
    StationClient sniffer;
    ASSERT_EQ(sniffer.connect(FBroker, "sysuser", SystemPassword), 0);
    ASSERT_EQ(sniffer.subscribeGranted("#"), 0);
    StationClient bob;
    ASSERT_EQ(bob.connect(FBroker, "bob", "letmein"), 0);
    ASSERT_EQ(bob.subscribeGranted("#"), 0);

    StationClient system;
    ASSERT_EQ(logIn(system, "alice", "wonder-land")["result"].toString(), "OK");
    // The answer was published after the request, so once the sniffer has it, a request it was
    // allowed to read would already be in its list. This makes the next check meaningful without a
    // fixed wait.
    EXPECT_FALSE(sniffer.waitForMessage(LoginTopic, "login-response").isEmpty());
    EXPECT_FALSE(sniffer.received("sysuser/2server/login"));

    StationClient alice;
    ASSERT_EQ(alice.connect(FBroker, "alice", "wonder-land"), 0);
    ASSERT_TRUE(alice.subscribe("alice/2client/crm/Desktop"));
    ASSERT_TRUE(alice.publish("alice/2server/crm", envelope("RequestUi.sy")));
    ASSERT_FALSE(alice.waitForMessage("alice/2client/crm/Desktop", "ui-layout").isEmpty());
    // Bob's request goes out only after alice has her layout, so both of her messages were
    // published before bob's answer. When that answer arrives, the two checks after it can look at
    // once.
    ASSERT_TRUE(bob.publish("bob/2server/notes", envelope("RequestUi.sy", "PhonePt")));
    ASSERT_FALSE(bob.waitForMessage("bob/2client/notes/PhonePt", "ui-layout").isEmpty());
    EXPECT_FALSE(bob.received("alice/2client/crm/Desktop"));
    EXPECT_FALSE(bob.received("alice/2server/crm"));
}

TEST_F(SampleServerTest, SurvivesABrokerRestart)
{
    ASSERT_TRUE(FBroker.restart()) << FBroker.errorText().toStdString();
    // The fixture's start accounts for the first ready report, so the second one means that the
    // server has connected again. Logging in earlier could lose the request, since a QoS 0 message
    // without a subscriber is dropped.
    ASSERT_TRUE(FServer.waitForReadyCount(2)) << FServer.logText().toStdString();
    StationClient system;
    EXPECT_EQ(logIn(system, "bob", "letmein")["result"].toString(), "OK");
}

// A refused login to the broker ends the process with exit code 3, unlike a lost connection, which
// it outlives. The log has to name the refusal without repeating the password.
TEST(SampleServerProcessTest, EndsWhenTheBrokerRefusesItsCredentials)
{
    TMosquittoBroker broker({{"server", ServerPassword}}, false);
    ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
    TSampleServerProcess server(
        {TSampleServerProcess::demoScenario(), broker.address(), "server", "not-the-password"});
    EXPECT_FALSE(server.start());
    EXPECT_EQ(server.waitForExit(), 3);
    EXPECT_TRUE(server.logText().contains("refused")) << server.logText().toStdString();
    EXPECT_FALSE(server.logText().contains("not-the-password"));
}

// Exit code 2 tells a scenario error from the 3 of a refused broker login. No broker is started
// for this test, and the log has to name the file that could not be used.
TEST(SampleServerProcessTest, EndsWithAClearErrorForABadScenario)
{
    TSampleServerProcess server(
        {TSampleServerProcess::scenario("missing.json"), "127.0.0.1:1", {}, {}});
    EXPECT_FALSE(server.start());
    EXPECT_EQ(server.waitForExit(), 2);
    EXPECT_TRUE(server.logText().contains("missing.json")) << server.logText().toStdString();
}

// Neither the broker nor the server is given any accounts here. The object count is a lower bound,
// so the demo's form can grow without breaking the test.
TEST(SampleServerProcessTest, ServesTheDemo)
{
    TMosquittoBroker broker;
    ASSERT_TRUE(broker.isRunning()) << broker.errorText().toStdString();
    TSampleServerProcess server({TSampleServerProcess::demoScenario(), broker.address(), {}, {}});
    ASSERT_TRUE(server.start()) << server.errorText().toStdString();
    StationClient station;
    ASSERT_EQ(station.connect(broker, "demo", "demo"), 0);
    ASSERT_TRUE(station.subscribe("demo/2client/customers/Desktop"));
    ASSERT_TRUE(station.publish("demo/2server/customers", envelope("RequestUi.sy")));
    const QJsonObject layout
        = station.waitForMessage("demo/2client/customers/Desktop", "ui-layout");
    EXPECT_GE(layout["objects"].toArray().size(), 10) << server.logText().toStdString();
}

TEST(PeerScriptTest, StartsABrokerAndTheDemoServerForTheStation)
{
    TPeerScript peer;
    ASSERT_TRUE(peer.Start()) << peer.Error.toStdString();
    // TLS by default, with the authority made for this start.
    EXPECT_EQ(peer.Setting("broker"), QStringLiteral("mqtts://127.0.0.1:%1").arg(peer.Port()));
    const QString ca = peer.Setting("brokerca");
    EXPECT_EQ(ca, peer.Dir() + "/ca.pem");
    // The mask keeps just the read bits of group and others, which must both be off: mode 0600
    // gives 0 and passes, while 0640 leaves the group bit and fails.
    for (const char *file : {"/ostrel.config", "/ca.key", "/broker.key"})
        EXPECT_EQ(
            QFileInfo(peer.Dir() + file).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0)
            << file;
    const QString systemPassword = peer.Setting("password");
    ASSERT_FALSE(systemPassword.isEmpty());

    // Any result but 0 passes here, even a failed connection. The system login below, with the
    // same port and authority, shows that the broker can be reached and that the missing
    // credentials made the difference.
    StationClient anonymous;
    EXPECT_NE(anonymous.connect(peer.Port(), {}, {}, ca), 0);

    StationClient system;
    ASSERT_EQ(system.connect(peer.Port(), "sysuser", systemPassword, ca), 0);
    ASSERT_EQ(system.subscribeGranted(LoginTopic), 0);
    ASSERT_TRUE(system.publish("sysuser/2server/login", loginRequest("demo", "demo")));
    EXPECT_EQ(system.waitForMessage(LoginTopic, "login-response")["result"].toString(), "OK");

    StationClient demo;
    ASSERT_EQ(demo.connect(peer.Port(), "demo", "demo", ca), 0);
    ASSERT_TRUE(demo.subscribe("demo/2client/customers/Desktop"));
    ASSERT_TRUE(demo.publish("demo/2server/customers", envelope("RequestUi.sy")));
    EXPECT_FALSE(demo.waitForMessage("demo/2client/customers/Desktop", "ui-layout").isEmpty());
}

// Interrupted while it waits for the sample server, the script stops the broker and the file
// server it has already started and removes its folder.
TEST(PeerScriptTest, AStartInterruptedHalfwayLeavesNothingBehind)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString server = temp.filePath("never-ready.sh");
    QFile fake(server);
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nexec sleep 600\n");
    // Closed before the script runs it, so that the content is on disk and the system does not
    // refuse to execute a file still open for writing.
    fake.close();
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTcpServer probe;
    // Port 0 lets the system pick a free port; the socket is closed again so that the script can
    // bind that number itself.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();

    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Makes the script create its folder inside the test's own temporary folder, where the search
    // below finds it and can't pick up one from another run.
    environment.insert(QStringLiteral("TMPDIR"), temp.path());
    script.setProcessEnvironment(environment);
    script.start(QStringLiteral("bash"),
        {QStringLiteral(QOR_SCRIPTS_DIR "/peer"), QStringLiteral("--background"),
            QStringLiteral("--port"), QString::number(port), QStringLiteral("--server"), server});
    // The folder's server pid file appears once the broker and the file server run.
    QString folder;
    // Gives 0 while the file is missing, empty or not yet a number. The folder is captured by
    // reference, so each call follows the value the search has just set.
    auto pidOf = [&](const char *name) {
        QFile file(folder + "/" + name + ".pid");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList found
                = QDir(temp.path()).entryList({QStringLiteral("ostrel-peer-*")}, QDir::Dirs);
            folder = found.isEmpty() ? QString() : temp.filePath(found.first());
            return !folder.isEmpty() && pidOf("sample-server") != 0;
        },
        120000));
    const qint64 broker = pidOf("mosquitto");
    const qint64 files = pidOf("files");
    // A pid of 0 must not reach the kill calls below: it would address the test's own process
    // group, and the wait for its end would run to the time-out.
    ASSERT_NE(broker, 0);
    ASSERT_NE(files, 0);

    // Asks the script to end with SIGTERM, which it can catch to clean up; a hard kill would give
    // it no chance to.
    script.terminate();
    ASSERT_TRUE(script.waitForFinished(60000));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The stopped processes are gone once reaped by init; wait for that, not a fixed time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(broker), 0) != 0; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(files), 0) != 0; }, 30000));
}

// The demo's file server takes the station's uploads with the key of its start and serves them
// back under the server file name; a wrong key or a name that leaves its folder is refused.
TEST(PeerScriptTest, FileServerTakesUploadsWithItsKeyAndServesThemBack)
{
    TPeerScript peer;
    ASSERT_TRUE(peer.Start()) << peer.Error.toStdString();
    const QString files = peer.Setting("files");
    const QString key = peer.Setting("uploadkey");
    ASSERT_FALSE(files.isEmpty());
    // The wrong key further down also has 11 characters, so its refusal is about the key's value
    // and not its length.
    ASSERT_EQ(key.size(), 11);
    InitHttp();
    QTemporaryDir folder;
    const QString local = folder.filePath("letter.rtf");
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1 saved}");
    file.close();

    TQorMediaUploader uploader;
    uploader.SetServer(files, key);
    // The file name and the "documents" folder form the path read back below,
    // app/documents/letter.rtf. The address in files must end in a slash, because paths are simply
    // appended to it.
    ASSERT_TRUE(uploader.Upload("demo", "documents", "/", local, false, false))
        << uploader.ErrorMessage().toStdString();
    THttpClient client;
    const THttpResponse back = client.Get(files + "app/documents/letter.rtf");
    EXPECT_EQ(back.StatusCode, 200);
    EXPECT_EQ(back.Body, "{\\rtf1 saved}");
    EXPECT_EQ(client.Get(files + "app/media/logo.png").StatusCode, 200);

    TQorMediaUploader wrongKey;
    wrongKey.SetServer(files, "0123456789a");
    EXPECT_FALSE(wrongKey.Upload("demo", "documents", "/", local, false, false));
    // These two uploads use the right key, so their failure comes from the place they name: first
    // through the path, then through the folder argument.
    EXPECT_FALSE(uploader.Upload("demo", "documents", "../../..", local, false, false));
    EXPECT_FALSE(uploader.Upload("demo", "..", "/", local, false, false));
}

} // namespace
