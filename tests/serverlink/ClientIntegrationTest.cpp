// A headless station against the real broker and the sample application server: the client's
// whole road from the system connection to a running application, a refused login, and a
// broker that restarts while the application runs.
#include "LogCapture.h"
#include "MosquittoBroker.h"
#include "Ostrel.Environment.h"
#include "SampleServerProcess.h"
#include "StationRootFixture.h"
#include "TestCertificates.h"
#include "_QOR.Client.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The same two constants feed the broker's account list, the server's start arguments and the
// station's ostrel.config, so a login to the broker fails if one place is changed alone.
const QString ServerPassword = QStringLiteral("srv-5e81c2");
const QString SystemPassword = QStringLiteral("sys-0a94bd");

// The station without widgets: it listens below its screen type and stamps it into events,
// as the station client does, and records what reaches its hooks.
class THeadlessStation : public TQorClient
{
public:
    using TQorClient::TQorClient;

    // Counts just the messages that carry the reset flag, so a test can tell a complete layout
    // from a later update: 1 after the first start, 2 after a reconnect.
    int Layouts = 0;
    QStringList Statuses;
    QStringList UiObjects;

protected:
    QString GetUserTopic() const override { return QStringLiteral("Desktop"); }
    void PreprocessEvent(const QString &AEventID, TJSONObject &AJSON) const override
    {
        // The base class stamps its own values first; the screen is added afterwards and would win
        // over a value of the same name.
        TQorClient::PreprocessEvent(AEventID, AJSON);
        AJSON.Values(QStringLiteral("screen")).SetAsString(QStringLiteral("Desktop"));
    }
    void HandleUiMessage(
        const QString &, bool AReset, TJSONObject *, TJSONObject *AObjects) override
    {
        if (AReset)
            ++Layouts;
        // AObjects may be null, which the loop condition covers, and items that are not objects
        // are skipped. Names are appended and not cleared between messages, so the list grows over
        // the whole test.
        for (int i = 0; AObjects && i < AObjects->ItemCount(); ++i) {
            if (TJSONObject *object = AObjects->Items(i).AsObject())
                UiObjects << object->Values(QStringLiteral("name")).AsString();
        }
    }
    void HandleStatus(const QString &, const QString &AText, bool) override { Statuses << AText; }
};

// Member order matters here: FServer's initializer reads FBroker.address(), so the broker has to
// be declared, and thereby constructed, before the server. The constructor prepares both, SetUp
// checks the broker and starts the server, and each test then calls StartStation with the password
// the person types.
class ClientIntegrationFixture : public StationRootFixture
{
protected:
    // The broker's password of the person may differ from the one the server checks.
    // With ATls the broker listens for TLS only, with certificates made for the test.
    explicit ClientIntegrationFixture(const QString &ABrokerPasswordOfAlice, bool ATls = false)
        : FTls(ATls)
        , FBroker({{"server", ServerPassword}, {"sysuser", SystemPassword},
                      {"alice", ABrokerPasswordOfAlice}},
              false, TSampleServerProcess::brokerAcl(),
              ATls ? TMosquittoTls {Certificates().certFile(), Certificates().keyFile()}
                   : TMosquittoTls {})
    {
        // Done in the constructor because SetUp starts the server, which must know the CA file by
        // then to reach a TLS broker.
        if (ATls)
            FServer.setBrokerCaFile(Certificates().caFile());
    }

    static const TTestCertificates &Certificates()
    {
        // Made on first use and shared by later tests in the process. Both callers in this fixture
        // ask for it behind the TLS flag, so tests with a plain broker do not create certificates.
        static const TTestCertificates certificates;
        return certificates;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so StartStation may not have
        // been called when the destructor runs.
        ASSERT_TRUE(FBroker.isRunning()) << FBroker.errorText().toStdString();
        ASSERT_TRUE(FServer.start()) << FServer.errorText().toStdString();
    }
    ~ClientIntegrationFixture() override
    {
        // The ticker's handler dereferences FStation, so it stops before the station goes. The
        // station is null if SetUp failed, hence the check, and the environment is taken down last
        // because the station's handlers read OSTREL_PROFILE.
        FTicker.stop();
        if (FStation)
            FStation->mqtt_release();
        FStation.reset();
        DoneOstrelEnvironment();
    }

    // The station as the main window brings it up: profile credentials, login by itself
    // until a login is refused, the profile's application once the user is logged in.
    void StartStation(const QString &APassword)
    {
        const QString broker = FTls ? QStringLiteral("mqtts://%1\nbrokerca=%2")
                                          .arg(FBroker.address(), Certificates().caFile())
                                    : FBroker.address();
        WriteFile("ostrel.config",
            QStringLiteral("[server]\nbroker=%1\npassword=%2\n")
                .arg(broker, SystemPassword)
                .toUtf8());
        WriteFile("ostrel.ini",
            QStringLiteral("[session]\nusername=alice\npassword=%1\napplication=crm\n")
                .arg(APassword)
                .toUtf8());
        StartIO();
        InitOstrelEnvironment({},
            std::make_unique<TFixedScreenService>(
                QSizeF(1920, 1080), 1.0f, TScreenOrientation::Landscape));

        FStation = std::make_unique<THeadlessStation>(GetDeviceName(Screen_Desktop));
        FStation->SetOnLog([this](TQorClient *, const QString &ALine) { FLines << ALine; });
        // Both handlers are set before Start, so the first lines and reports are recorded too.
        FStation->SetOnStateChange(
            [this](TQorClient *AClient, TQorClientState AState, const QString &ADetails) {
                FReports << TQorClientState_::GetName(AState) + " " + ADetails;
                if (AState == STATE_CLIENT_LOGIN_ERROR)
                    FRefused = true;
                // Without the FRefused latch the station would log in again with the same wrong
                // password as soon as it fell back to STATE_SYSTEM_READY, and would go round in
                // circles instead of resting there.
                if (AState == STATE_SYSTEM_READY && !FRefused)
                    AClient->Login(OSTREL_PROFILE->UserName(), OSTREL_PROFILE->Password());
                if (AState == STATE_CLIENT_READY)
                    AClient->SelectApp(OSTREL_PROFILE->ActiveApp());
            });
        // The state machine moves only when ProcessState is called, here about ten times a second.
        // The timer fires only while an event loop runs, which in these tests is inside qWaitFor,
        // so the station stands still between two waits.
        QObject::connect(&FTicker, &QTimer::timeout, [this] {
            ++FTicks;
            FStation->ProcessState();
        });
        FStation->Start();
        FTicker.start(100);
    }

    // The state is polled, so this suits states in which the client rests. One that lasts a single
    // tick, such as STATE_CLIENT_LOGIN_ERROR, could slip by between two looks; for that one the
    // tests wait on FRefused.
    bool WaitForState(TQorClientState AState, int ATimeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return FStation->ClientState() == AState; }, ATimeoutMs);
    }
    std::string Diagnostics() const
    {
        // With fewer than 40 lines the start position is negative, for example 25 - 40 = -15, and
        // mid then returns the whole list.
        return (FLines.mid(FLines.size() - 40).join('\n') + "\n--- reports:\n" + FReports.join('\n')
            + "\n--- server:\n" + const_cast<TSampleServerProcess &>(FServer).logText())
            .toStdString();
    }
    static bool IsEvent(const QJsonObject &ARecord, const QString &AName)
    {
        // A record line holds the topic and the event received on it.
        return ARecord["event"].toObject()["event"].toString() == AName;
    }

    TLogCapture FLog {TSeverityLevel::info};
    bool FTls;
    TMosquittoBroker FBroker;
    TSampleServerProcess FServer {{TSampleServerProcess::scenario("login.json"), FBroker.address(),
        "server", ServerPassword}};
    std::unique_ptr<THeadlessStation> FStation;
    QTimer FTicker;
    int FTicks = 0;
    bool FRefused = false;
    QStringList FLines;
    QStringList FReports;
};

class ClientIntegrationTest : public ClientIntegrationFixture
{
protected:
    ClientIntegrationTest()
        : ClientIntegrationFixture(QStringLiteral("wonder-land"))
    { }
};

class ClientOverTlsTest : public ClientIntegrationFixture
{
protected:
    ClientOverTlsTest()
        : ClientIntegrationFixture(QStringLiteral("wonder-land"), true)
    { }
};

// The server checks "wonder-land" while the broker knows another password for alice, so the login
// request succeeds and the connection made as alice fails.
class ClientBrokerRefusalTest : public ClientIntegrationFixture
{
protected:
    ClientBrokerRefusalTest()
        : ClientIntegrationFixture(QStringLiteral("changed-on-the-broker"))
    { }
};

TEST_F(ClientIntegrationTest, LogsInRunsTheApplicationAndPostsEvents)
{
    StartStation(QStringLiteral("wonder-land"));
    ASSERT_TRUE(WaitForState(STATE_APP_READY)) << Diagnostics();
    EXPECT_EQ(
        FStation->UserApps().value("crm"), (TQorScreenTypes {Screen_Desktop, Screen_TabletLs}));
    EXPECT_EQ(FStation->UserApps().value("notes"), TQorScreenTypes {Screen_PhonePt});
    // The last part of the topic is what GetUserTopic returns, so this station receives messages
    // for its own screen type and not for the application's other screens.
    EXPECT_TRUE(FLines.contains("MQTT: SUBSCRIBING TO alice/2client/crm/Desktop")) << Diagnostics();

    ASSERT_TRUE(QTest::qWaitFor([&] { return FStation->Layouts == 1; }, 15000)) << Diagnostics();
    EXPECT_EQ(FStation->UiObjects, (QStringList {"hello", "customers"}));

    FStation->PostEvent(
        QStringLiteral("hello.onClick"), QStringLiteral("hello"), {}, {}, {{"x", qint64(3)}}, {});
    ASSERT_TRUE(FServer.waitForRecord(
        [](const QJsonObject &ARecord) { return IsEvent(ARecord, "hello.onClick"); }, 15000))
        << Diagnostics();
    // The server's reaction comes back through the queue.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return FStation->Statuses.contains("Hello pressed"); }, 15000))
        << Diagnostics();
    EXPECT_TRUE(FStation->UiObjects.contains("hello"));
    // Neither password may appear in the client's own lines or in the captured log, although both
    // were used to connect.
    const QString everything = FLines.join('\n') + FLog.Lines().join('\n');
    EXPECT_FALSE(everything.contains("wonder-land"));
    EXPECT_FALSE(everything.contains(SystemPassword));
}

TEST_F(ClientIntegrationTest, WrongPasswordIsRefusedAndReported)
{
    StartStation(QStringLiteral("wrong"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FRefused; }, 20000)) << Diagnostics();
    // A report is the state's name, a space and the details. GetName gives this state without the
    // STATE_ prefix that other names carry.
    EXPECT_TRUE(FReports.contains("CLIENT_LOGIN_ERROR Login failed: Wrong username or password"))
        << Diagnostics();
    ASSERT_TRUE(WaitForState(STATE_SYSTEM_READY)) << Diagnostics();
    EXPECT_TRUE(FStation->UserName().isEmpty());
    EXPECT_TRUE(FStation->UserApps().isEmpty());
}

TEST_F(ClientIntegrationTest, SurvivesABrokerRestartAndDeliversWhatWasPostedMeanwhile)
{
    StartStation(QStringLiteral("wonder-land"));
    ASSERT_TRUE(WaitForState(STATE_APP_READY)) << Diagnostics();
    ASSERT_TRUE(QTest::qWaitFor([&] { return FStation->Layouts == 1; }, 15000)) << Diagnostics();

    FBroker.kill();
    // The event must be posted after the client has noticed the loss; otherwise it would take the
    // normal way and the test would not show that events are kept.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FStation->ClientState() != STATE_APP_READY; }, 15000))
        << Diagnostics();
    FStation->PostEvent(QStringLiteral("meanwhile"), QString(), {}, {}, {}, {});
    const int ticksAtRestart = FTicks;
    ASSERT_TRUE(FBroker.restart()) << FBroker.errorText().toStdString();

    ASSERT_TRUE(WaitForState(STATE_APP_READY, 60000)) << Diagnostics();
    // 300 ticks of 100 ms are 30 s. Counting ticks measures the client's own steps, while the 60 s
    // above merely bound the wait.
    EXPECT_LT(FTicks - ticksAtRestart, 300) << "resumed within 30 s of ticks";
    ASSERT_TRUE(FServer.waitForRecord(
        [](const QJsonObject &ARecord) { return IsEvent(ARecord, "meanwhile"); }, 15000))
        << Diagnostics();
    EXPECT_TRUE(QTest::qWaitFor([&] { return FStation->Layouts == 2; }, 15000))
        << "the UI is asked for again" << Diagnostics();
}

TEST_F(ClientBrokerRefusalTest, BrokerRefusingTheUserIsReportedAsARefusedLogin)
{
    // The server accepts the login; the broker then refuses the user's own connection.
    StartStation(QStringLiteral("wonder-land"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FRefused; }, 20000)) << Diagnostics();
    // This report proves that the server had accepted the login, so the refusal checked next can
    // only come from the broker.
    EXPECT_TRUE(FReports.contains("STATE_CLIENT_VERIFIED Applist received")) << Diagnostics();
    EXPECT_TRUE(FReports.last().startsWith("CLIENT_LOGIN_ERROR Login failed: the broker refused"))
        << Diagnostics();
    ASSERT_TRUE(WaitForState(STATE_SYSTEM_READY)) << Diagnostics();
    EXPECT_TRUE(FStation->UserName().isEmpty());
}

} // namespace

TEST_F(ClientOverTlsTest, AnMqttsBrokerCarriesTheWholeRoadOverTls)
{
    ASSERT_TRUE(Certificates().isValid()) << Certificates().errorText().toStdString();
    StartStation(QStringLiteral("wonder-land"));
    // STATE_APP_READY needs the login answered over the system connection and the application
    // subscribed over the person's, so reaching it exercises both.
    ASSERT_TRUE(WaitForState(STATE_APP_READY)) << Diagnostics();
    // The broker listens for TLS only: the system user's connection and the person's both
    // ran over it, and so did the server's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FStation->Layouts == 1; }, 15000)) << Diagnostics();
    EXPECT_EQ(FStation->UiObjects, (QStringList {"hello", "customers"}));
}
