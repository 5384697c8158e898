// The connection and login state machine, driven tick by tick over a scripted MQTT connection.
#include "ClientFixture.h"
#include "Zel.Logging.h"

#include <QTest>

#include <thread>

namespace {

using ClientStateTest = ClientFixture;

TEST(ClientStateNames, NamesAndDescriptions)
{
    EXPECT_EQ(TQorClientState_::GetName(STATE_NULL), "STATE_NULL");
    EXPECT_EQ(TQorClientState_::GetName(STATE_APP_READY), "STATE_APP_READY");
    EXPECT_EQ(TQorClientState_::GetName(STATE_CLIENT_LOGIN_ERROR), "CLIENT_LOGIN_ERROR");
    EXPECT_EQ(TQorClientState_::GetDescription(STATE_SYSTEM_CONNECTING), "SYSTEM CONNECTING");
    EXPECT_EQ(TQorClientState_::GetDescription(STATE_CLIENT_LOGIN_ERROR), "LOGIN ERROR");
    // Walks the whole enumeration, so a state added without a name or description fails here.
    for (int i = 0; i < QOR_CLIENT_STATE_COUNT; ++i) {
        EXPECT_FALSE(TQorClientState_::GetName(TQorClientState(i)).isEmpty());
        EXPECT_FALSE(TQorClientState_::GetDescription(TQorClientState(i)).isEmpty());
    }
    // A value without a name raises an assertion error instead of returning an empty text.
    EXPECT_THROW(TQorClientState_::GetName(TQorClientState(24)), EQorAssertion);
}

TEST_F(ClientStateTest, CreationLeavesIdentityAndNullState)
{
    EXPECT_EQ(State(), STATE_NULL);
    EXPECT_EQ(Client->DeviceID(), TEST_DEVICE_ID);
    EXPECT_EQ(Client->SessionID().size(), 7);
    EXPECT_EQ(Client->ClientID(), "HALL-3/Desktop-" + Client->SessionID());
    EXPECT_EQ(Client->SystemHost(), "broker.test");
    EXPECT_EQ(Client->UserHost(), "broker.test");
    // -1 means that no wait is running. Once a step waits, the value counts down from 50, one per
    // tick, despite the method's name.
    EXPECT_EQ(Client->StateElapsed(), -1);
    // The constructor already builds one MQTT object, so the abort that follows Start builds the
    // second.
    EXPECT_EQ(World.LinksBuilt, 1);
    // Device id followed directly by the time of day and its milliseconds.
    EXPECT_EQ(World.ClientIDs.value(0), TEST_DEVICE_ID + "090503-007");
    Tick(3);
    EXPECT_EQ(State(), STATE_NULL) << "nothing happens before Start";
}

TEST_F(ClientStateTest, OneTickFromAbortToSystemConnectingWithoutReport)
{
    Client->Start();
    EXPECT_EQ(State(), STATE_ABORT);
    // The clock is moved so that the rebuilt object gets a different client id: 17:45:09 and 81 ms
    // become 174509-081.
    ClockTime = EncodeDate(2026, 12, 21) + EncodeTime(17, 45, 9, 81);
    // Start has already stored STATE_ABORT; resetting the counter leaves just what the tick
    // stores.
    Client->StateChanges = 0;
    Tick();

    EXPECT_EQ(State(), STATE_SYSTEM_CONNECTING);
    EXPECT_EQ(Client->StateChanges, 1) << "only the last state is stored";
    EXPECT_TRUE(Reports.isEmpty());
    EXPECT_EQ(World.LinksBuilt, 2) << "the abort builds a fresh MQTT object";
    EXPECT_EQ(World.ClientIDs.value(1), TEST_DEVICE_ID + "174509-081");
    // The scripted connection notes user, host and whether keep-alive was asked for: "-" for the
    // system user, "keepalive" for the person's connection.
    EXPECT_EQ(World.Connects, QStringList {"sysuser@broker.test -"});
    EXPECT_EQ(World.Passwords, QStringList {"sys-secret"});
    // Three steps run in a single tick, each with its own line, although one state is stored at
    // the end. The machine goes on until a step has to wait for the broker.
    EXPECT_EQ(Lines,
        (QStringList {"~~~ STATE MACHINE @ ABORT ~~~",
            "~~~ STATE MACHINE @ DISCONNECTED: Waiting for STATE_SYSTEM_BOOT...",
            "~~~ STATE MACHINE @ SYSTEM CONNECTING Connecting sysuser @ broker.test..."}));
    EXPECT_EQ(Client->StateElapsed(), 50);
}

TEST_F(ClientStateTest, NormalRoadToRunningApplication)
{
    ToAppReady();

    // The login answer comes on a topic of this device below sysuser; the application's messages
    // come below the person's own name, after the second connection.
    EXPECT_EQ(World.Subscribed,
        (QStringList {"sysuser/2client/login/" + TEST_DEVICE_ID, "alice/2client/crm/#"}));
    EXPECT_EQ(
        World.Connects, (QStringList {"sysuser@broker.test -", "alice@broker.test keepalive"}));
    EXPECT_EQ(World.Passwords.value(1), "wonder-land");
    // Two messages go out on the normal road: the login request as sysuser, then RequestUi.sy as
    // alice, which asks the server for the layout.
    ASSERT_EQ(World.Published.size(), 2);
    EXPECT_EQ(World.Published[0].Topic, "sysuser/2server/login");
    EXPECT_EQ(World.Published[1].Topic, "alice/2server/crm");
    EXPECT_EQ(World.Published[1].Object().value("event").toString(), "RequestUi.sy");
    EXPECT_EQ(Reports,
        (QList<TStateReport> {{STATE_SYSTEM_READY, "System is active"},
            {STATE_CLIENT_VERIFIED, "Applist received"}, {STATE_CLIENT_READY, "User is logged in"},
            {STATE_APP_READY, "Ready"}}));
    EXPECT_TRUE(Client->Connected());
    EXPECT_TRUE(Client->IsIdle());
    EXPECT_EQ(Client->UserApps().value("crm"), (TQorScreenTypes {Screen_Desktop, Screen_TabletLs}));
}

TEST_F(ClientStateTest, StoredCredentialsSendTheLoginInTheTickThatReportsReady)
{
    // A login before Start only stores the credentials. The first tick connects, the second
    // subscribes, and the third reports STATE_SYSTEM_READY and sends the login without waiting for
    // another tick.
    Client->Login(QStringLiteral("alice"), QStringLiteral("wonder-land"));
    Client->Start();
    Tick();
    World.Connected();
    Tick();
    World.SubAck();
    Tick();

    EXPECT_EQ(State(), STATE_CLIENT_VERIFYING);
    EXPECT_EQ(Reports, (QList<TStateReport> {{STATE_SYSTEM_READY, "System is active"}}));
    ASSERT_EQ(World.Published.size(), 1);
    EXPECT_EQ(World.Published[0].Topic, "sysuser/2server/login");
}

TEST_F(ClientStateTest, LoginAndSelectAppFromInsideReportsTakeEffectInTheSameTick)
{
    // The host calls back into the client while ProcessState is still running. The machine must
    // look at the new credentials or application after the report returns, otherwise each would
    // cost one more tick.
    OnReport = [this](TQorClientState AState) {
        if (AState == STATE_SYSTEM_READY)
            Client->Login(QStringLiteral("alice"), QStringLiteral("wonder-land"));
        if (AState == STATE_CLIENT_READY)
            Client->SelectApp(QStringLiteral("crm"));
    };
    Client->Start();
    Tick();
    World.Connected();
    Tick();
    World.SubAck();
    Tick();
    EXPECT_EQ(State(), STATE_CLIENT_VERIFYING);

    World.Deliver(LoginTopic(), LoginOk());
    Tick();
    World.Connected();
    Tick();
    EXPECT_EQ(State(), STATE_APP_SUBSCRIBING);
    EXPECT_EQ(World.Subscribed.value(1), "alice/2client/crm/#");
}

TEST_F(ClientStateTest, WaitExpiresOnTheFiftiethTick)
{
    Client->Start();
    Tick();
    ASSERT_EQ(State(), STATE_SYSTEM_CONNECTING);
    // The tick above set the counter to 50. After 49 more it stands at 1 and the wait still holds;
    // the next tick brings it to 0 and expires it.
    Tick(49);
    EXPECT_EQ(State(), STATE_SYSTEM_CONNECTING);
    EXPECT_EQ(World.Connects.size(), 1);
    EXPECT_TRUE(LinesContaining("WAIT_EXPIRED").isEmpty());

    Tick();
    EXPECT_EQ(LinesContaining("WAIT_EXPIRED"),
        QStringList {"~~~ STATE MACHINE @ SYSTEM CONNECTING: WAIT_EXPIRED"});
    // Expired into an abort, which rebuilds the object and connects again in the same tick.
    EXPECT_EQ(State(), STATE_SYSTEM_CONNECTING);
    // Three objects: one from the constructor, one from the abort after Start and one from the
    // abort after the expiry.
    EXPECT_EQ(World.LinksBuilt, 3);
    EXPECT_EQ(World.Connects.size(), 2);
}

// One row of the table: the state to bring the client to, and the state expected right after the
// connection is lost, before another tick.
struct LostCase
{
    const char *Title;
    TQorClientState Reached;
    TQorClientState AfterLoss;
};

class ClientLostConnectionTest : public ClientFixture,
                                 public ::testing::WithParamInterface<LostCase>
{ };

TEST_P(ClientLostConnectionTest, LostConnectionByState)
{
    const LostCase &c = GetParam();
    if (c.Reached == STATE_SYSTEM_READY)
        ToSystemReady();
    else if (c.Reached == STATE_CLIENT_READY)
        ToClientReady();
    else
        ToAppReady();
    // The published messages are counted before the loss, so that a repeated login request would
    // show as a difference.
    const int loginsBefore = World.Published.size();
    World.Lost();
    // The loss is handled in the event itself; no tick is needed for the state to change.
    EXPECT_EQ(State(), c.AfterLoss);

    Tick();
    // A logged-in user without a running application keeps the verified login and reconnects as
    // alice. From the other two states the road starts again at the system connection.
    if (c.AfterLoss == STATE_CLIENT_VERIFIED) {
        // Reconnects as the user without a new login request.
        EXPECT_EQ(State(), STATE_CLIENT_CONNECTING);
        EXPECT_EQ(World.Connects.last(), "alice@broker.test keepalive");
        EXPECT_EQ(World.Published.size(), loginsBefore);
    } else {
        EXPECT_EQ(State(), STATE_SYSTEM_CONNECTING);
        EXPECT_EQ(World.Connects.last(), "sysuser@broker.test -");
    }
}

// The titles become part of the test names, and GoogleTest accepts only letters, digits and
// underscores there, so a new title must not contain spaces.
INSTANTIATE_TEST_SUITE_P(ByState, ClientLostConnectionTest,
    ::testing::Values(LostCase {"SystemReady", STATE_SYSTEM_READY, STATE_ABORT},
        LostCase {"ClientReady", STATE_CLIENT_READY, STATE_CLIENT_VERIFIED},
        LostCase {"AppReady", STATE_APP_READY, STATE_ABORT}),
    [](const auto &AInfo) { return std::string(AInfo.param.Title); });

TEST_F(ClientStateTest, StateStoredByHandlerDuringTickSurvivesTheCommit)
{
    ToClientReady();
    Client->SelectApp(QStringLiteral("crm"));
    Tick();
    World.SubAck();
    // The host's report of the running application lets pending events run: the
    // connection drops while the tick that enters STATE_APP_READY is still going.
    OnReport = [this](TQorClientState AState) {
        if (AState == STATE_APP_READY)
            World.Lost();
    };
    // A tick stores its final state at the end. Here the lost connection has stored STATE_ABORT in
    // the meantime, and the tick must not overwrite it with STATE_APP_READY, or the client would
    // believe in a dead connection.
    Tick();
    EXPECT_EQ(State(), STATE_ABORT);
}

struct LoginCase
{
    const char *Title;
    const char *User;
    const char *Password;
    bool Raises;
};

class ClientLoginArgumentsTest : public ClientFixture,
                                 public ::testing::WithParamInterface<LoginCase>
{ };

TEST_P(ClientLoginArgumentsTest, Credentials)
{
    const LoginCase &c = GetParam();
    // Gives the client a known user first, so that a refused call can be shown to leave him in
    // place.
    Client->Login(QStringLiteral("bob"), QStringLiteral("before"));
    if (c.Raises) {
        // Written as try and catch, not EXPECT_THROW, because the message is checked as well.
        try {
            Client->Login(QString::fromLatin1(c.User), QString::fromLatin1(c.Password));
            FAIL() << "no error";
        } catch (const EQorError &e) {
            EXPECT_TRUE(
                e.Message() == "Invalid credentials" || e.Message() == "Invalid user name: ann/#")
                << e.Message().toStdString();
        }
        EXPECT_EQ(Client->UserName(), "bob") << "a refused call changes nothing";
    } else {
        Client->Login(QString::fromLatin1(c.User), QString::fromLatin1(c.Password));
        EXPECT_EQ(Client->UserName(), QString::fromLatin1(c.User));
    }
    EXPECT_EQ(State(), STATE_NULL);
}

// Name and password must be given together or both be empty, which clears the credentials. The
// name becomes the first part of topics such as alice/2client/crm/#, so a wildcard or slash in it
// would change what is subscribed.
INSTANTIATE_TEST_SUITE_P(Cases, ClientLoginArgumentsTest,
    ::testing::Values(LoginCase {"NameOnly", "ann", "", true},
        LoginCase {"WildcardName", "ann/#", "pw", true}, LoginCase {"PasswordOnly", "", "pw", true},
        LoginCase {"BothEmpty", "", "", false}, LoginCase {"Both", "ann", "pw", false}),
    [](const auto &AInfo) { return std::string(AInfo.param.Title); });

TEST_F(ClientStateTest, LoginWhileReadyWaitsForTheTickAndWhileRunningRestarts)
{
    ToSystemReady();
    Client->StateChanges = 0;
    // In STATE_SYSTEM_READY the login is only remembered; the waiting step picks it up in the next
    // tick.
    Client->Login(QStringLiteral("alice"), QStringLiteral("wonder-land"));
    EXPECT_EQ(State(), STATE_SYSTEM_READY);
    EXPECT_EQ(Client->StateChanges, 0);
    Tick();
    EXPECT_EQ(State(), STATE_CLIENT_VERIFYING);

    World.Deliver(LoginTopic(), LoginOk());
    Tick();
    World.Connected();
    Tick();
    Client->SelectApp(QStringLiteral("crm"));
    Tick();
    World.SubAck();
    Tick();
    ASSERT_EQ(State(), STATE_APP_READY);
    // With an application running, the new user needs a new connection, so the call stores
    // STATE_ABORT at once instead of leaving it to a tick.
    Client->Login(QStringLiteral("bob"), QStringLiteral("builder"));
    EXPECT_EQ(State(), STATE_ABORT);
}

TEST_F(ClientStateTest, LogoutFallsBackToTheSystemConnection)
{
    ToAppReady();
    Client->Logout();
    EXPECT_EQ(State(), STATE_ABORT);
    EXPECT_TRUE(Client->AppID().isEmpty());
    Tick();
    World.Connected();
    Tick();
    World.SubAck();
    // The first of the three ticks reaches STATE_SYSTEM_READY; the other two show that the client
    // stays there without credentials.
    Tick(3);
    EXPECT_EQ(State(), STATE_SYSTEM_READY);
    // The two messages date from ToAppReady: the login request and the request for the layout.
    EXPECT_EQ(World.Published.size(), 2) << "no login request without credentials";
}

TEST_F(ClientStateTest, SelectAppStoresOnlyBeyondAppBoot)
{
    ToClientReady();
    Client->StateChanges = 0;
    // STATE_CLIENT_READY is already waiting for an application, so there is no state to go back to
    // and none is stored.
    Client->SelectApp(QStringLiteral("crm"));
    EXPECT_EQ(State(), STATE_CLIENT_READY);
    EXPECT_EQ(Client->StateChanges, 0);
    Tick();
    World.SubAck();
    Tick();
    ASSERT_EQ(State(), STATE_APP_READY);

    // From a running application the call steps back to STATE_APP_BOOT. The old topic is
    // unsubscribed there, and the new one is subscribed only after the broker has acknowledged
    // that, so messages of both applications do not mix.
    Client->SelectApp(QStringLiteral("notes"));
    EXPECT_EQ(State(), STATE_APP_BOOT);
    Tick();
    EXPECT_EQ(State(), STATE_APP_RESETTING);
    EXPECT_EQ(World.Unsubscribed, QStringList {"alice/2client/crm/#"});
    EXPECT_EQ(LinesContaining("Unsubscribing"),
        QStringList {"~~~ STATE MACHINE @ APP BOOT Unsubscribing alice to alice/2client/crm/#"});
    World.UnsubAck();
    Tick();
    EXPECT_EQ(State(), STATE_APP_SUBSCRIBING);
    EXPECT_EQ(World.Subscribed.last(), "alice/2client/notes/#");
}

TEST_F(ClientStateTest, AppResetWithoutAppFallsBackAndExpiresIntoANewLogin)
{
    ToAppReady();
    // An empty name stops the running application and selects none.
    Client->SelectApp(QString());
    Tick();
    ASSERT_EQ(State(), STATE_APP_RESETTING);
    World.UnsubAck();
    Tick();
    EXPECT_EQ(State(), STATE_CLIENT_READY);
    EXPECT_EQ(Client->StateElapsed(), 49) << "the counter of the reset keeps running";
    const int published = World.Published.size();
    // The counter goes from 49 to 1 and the state holds; the tick after that expires it.
    Tick(48);
    EXPECT_EQ(State(), STATE_CLIENT_READY);
    Tick();
    EXPECT_EQ(State(), STATE_CLIENT_VERIFYING);
    ASSERT_EQ(World.Published.size(), published + 1);
    // The new login request travels over the person's connection, which is still up, so its topic
    // starts with alice and not with sysuser.
    EXPECT_EQ(World.Published.last().Topic, "alice/2server/login");
}

TEST_F(ClientStateTest, ExceptionInAStepAbortsAndTheTickStillCommits)
{
    Client->Start();
    Tick();
    World.Connected();
    // Makes the scripted connection throw from the subscription, in the middle of a tick.
    World.FailSubscribe = true;
    Tick();
    EXPECT_EQ(State(), STATE_ABORT);
    EXPECT_EQ(LinesContaining("ERROR: "),
        QStringList {"~~~ STATE MACHINE @ SYSTEM SUBSCRIBING: ERROR: subscription failed"});
    World.FailSubscribe = false;
    Tick();
    EXPECT_EQ(State(), STATE_SYSTEM_CONNECTING) << "the next tick runs: the guard was released";
}

TEST_F(ClientStateTest, RefusedSubscriptionIsNoAcknowledgement)
{
    Client->Start();
    Tick();
    World.Connected();
    Tick();
    // 0x80 is the failure code of an MQTT SUBACK. The packet arrives, but it must not count as an
    // acknowledgement.
    World.SubAck(0x80);
    EXPECT_EQ(State(), STATE_SYSTEM_SUBSCRIBING);
    EXPECT_EQ(LinesContaining("REFUSED").size(), 1);
    EXPECT_TRUE(Log.Lines()
                    .filter("ERROR: The broker refused the subscription to sysuser/2client/login/")
                    .size()
        == 1)
        << Log.Lines().join("\n").toStdString();
    // The refusal neither ends nor restarts the wait: 49 ticks pass in the same state and the
    // fiftieth expires into the usual rebuild.
    Tick(49);
    EXPECT_EQ(State(), STATE_SYSTEM_SUBSCRIBING);
    Tick();
    EXPECT_EQ(State(), STATE_SYSTEM_CONNECTING) << "expired and rebuilt";
}

TEST_F(ClientStateTest, BrokerRefusingTheUserIsReportedAsARefusedLogin)
{
    ToSystemReady();
    Client->Login(QStringLiteral("alice"), QStringLiteral("wonder-land"));
    Tick();
    World.Deliver(LoginTopic(), LoginOk());
    Tick();
    ASSERT_EQ(State(), STATE_CLIENT_CONNECTING);
    // The server has accepted the login by now; this is the broker rejecting the connection made
    // as alice. The event stores the new state without a tick.
    World.Status(false, csConnectionRejected_InvalidCredentials);

    EXPECT_EQ(State(), STATE_CLIENT_LOGIN_ERROR);
    EXPECT_EQ(Reports.last(),
        (TStateReport {
            STATE_CLIENT_LOGIN_ERROR, "Login failed: the broker refused the user's credentials"}));
    // The name is cleared together with the refusal. If it were kept, the next STATE_SYSTEM_READY
    // would send the same login again.
    EXPECT_TRUE(Client->UserName().isEmpty());
    Tick();
    EXPECT_EQ(State(), STATE_ABORT);
    EXPECT_TRUE(Client->UserApps().isEmpty());
    Tick();
    World.Connected();
    Tick();
    World.SubAck();
    Tick(3);
    EXPECT_EQ(State(), STATE_SYSTEM_READY) << "waits for new credentials";
}

TEST_F(ClientStateTest, StatusLinesAndPacketTraces)
{
    Client->Start();
    Tick();
    Lines.clear();
    World.Connected();
    EXPECT_EQ(Lines, QStringList {"MQTT: STATUS 7 csConnected (sysuser @ broker.test) [1]"});
    EXPECT_EQ(State(), STATE_SYSTEM_CONNECTED);

    Lines.clear();
    TTMSMQTTPacket packet;
    packet.PacketType = mptSUBACK;
    packet.PacketID = 12;
    // The packet goes straight to the event handlers, without a connection in between. The trace
    // shows the type without its mpt prefix.
    World.Current->Events.OnRawPacketReceived(packet);
    World.Current->Events.OnRawPacketSent(packet);
    EXPECT_EQ(Lines,
        (QStringList {"[MQTT] PACKET RECV: #12, SUBACK", "[MQTT] PACKET SENT: #12, SUBACK"}));
}

TEST_F(ClientStateTest, FailingHooksInMqttEventsAreKeptFromTheLibrary)
{
    ToSystemReady();
    Client->Login(QStringLiteral("alice"), QStringLiteral("wonder-land"));
    Tick();
    // The test client's login hook now throws. The exception would otherwise travel up into the
    // MQTT library, which called the event.
    Client->ThrowInLoginHook = true;
    // Handled at once on arrival: the failure ends the answer, the wait goes on.
    EXPECT_NO_THROW(World.Deliver(LoginTopic(), LoginOk()));
    EXPECT_EQ(State(), STATE_CLIENT_VERIFYING);
    EXPECT_EQ(
        Log.Lines().filter("ERROR: Error Exception handling a message: hook failed").size(), 1);

    Client->ThrowInLoginHook = false;
    // The same answer delivered again succeeds, which shows that the failed attempt left the
    // client still listening.
    World.Deliver(LoginTopic(), LoginOk());
    Tick();
    ASSERT_EQ(State(), STATE_CLIENT_CONNECTING);
    Client->ThrowInLoginHook = true;
    EXPECT_NO_THROW(World.Status(false, csConnectionRejected_ClientNotAuthorized));
    EXPECT_EQ(
        Log.Lines().filter("ERROR: Error Exception handling an MQTT event: hook failed").size(), 1);
    // The refusal holds all the same: no retry with the refused credentials.
    EXPECT_EQ(State(), STATE_CLIENT_LOGIN_ERROR);
    EXPECT_TRUE(Client->UserName().isEmpty());
    Client->ThrowInLoginHook = false;
    Tick();
    EXPECT_EQ(State(), STATE_ABORT);
    Tick();
    World.Connected();
    Tick();
    World.SubAck();
    Tick(3);
    EXPECT_EQ(State(), STATE_SYSTEM_READY) << "waits for new credentials";
}

TEST_F(ClientStateTest, TraceOptionsAddStateNamesAndLibraryLines)
{
    // The trace options are global. The destructor puts them back even when an ASSERT leaves the
    // test early, so later tests do not get the extra lines.
    struct TRestore
    {
        TZelTraceOptions Saved = TRACE_OPTIONS;
        ~TRestore() { TRACE_OPTIONS = Saved; }
    } restore;
    TRACE_OPTIONS = {Trace_Client_State, Trace_MQTT_Log};
    ToSystemReady();
    // The prefix names the stored state, STATE_SYSTEM_SUBSCRIBED, while the text names the step
    // the tick has already reached, SYSTEM READY.
    EXPECT_EQ(
        Lines.filter("[STATE_SYSTEM_SUBSCRIBED] ~~~ STATE MACHINE @ SYSTEM READY: Phase 1").size(),
        1);

    // The library logs on its own threads; the lines and the reaction come on the UI thread.
    ASSERT_NE(World.Current->Logger, nullptr);
    TTMSMQTTLogger *logger = World.Current->Logger;
    // The join blocks the UI thread until LogEx returns, so the logger must hand its line over
    // without waiting for that thread; otherwise both would wait for each other.
    std::thread([logger] {
        logger->LogEx(llError, QStringLiteral("read failed"),
            EIdSocketError(QStringLiteral("reset by peer")));
    }).join();
    // The wait runs the event loop, which delivers the handed-over line. A socket error in the
    // library's log counts as a lost connection and leads to an abort.
    EXPECT_TRUE(QTest::qWaitFor([this] { return State() == STATE_ABORT; }, 15000));
    EXPECT_EQ(Lines.filter("[MQTT] LOG: read failed").size(), 1);
    EXPECT_EQ(Lines.filter("[MQTT] LOG: ERROR").size(), 1);
    EXPECT_TRUE(Lines.filter("[MQTT] LOG: ERROR")[0].contains("EIdSocketError"));
}

TEST_F(ClientStateTest, NoBrokerHostIsReportedAndLoggedOnceAndNeverConnects)
{
    // The fixture's client has a broker host, so this test builds its own from a configuration
    // that leaves the host unset.
    TQorClientConfig config;
    config.SystemPassword = QStringLiteral("sys-secret");
    config.MachineID = TEST_MACHINE_ID;
    config.MqttFactory = World.Factory();
    config.Clock = [this] { return ClockTime; };
    TTestClient client(QStringLiteral("HALL-3/Desktop"), config);
    QStringList lines;
    QList<TStateReport> reports;
    client.SetOnLog([&](TQorClient *, const QString &AMessage) { lines << AMessage; });
    client.SetOnStateChange([&](TQorClient *, TQorClientState AState, const QString &ADetails) {
        reports.append({AState, ADetails});
    });
    client.Start();
    // 120 ticks cover more than two waits of 50, so a report repeated at each expiry would show up
    // as a second line.
    for (int i = 0; i < 120; ++i)
        client.ProcessState();

    EXPECT_EQ(client.ClientState(), STATE_DISCONNECTED);
    EXPECT_TRUE(World.Connects.isEmpty());
    EXPECT_EQ(lines.filter("No MQTT broker host given").size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(reports,
        (QList<TStateReport> {{STATE_DISCONNECTED,
            "No MQTT broker host given: set \"broker\" (host:port) in the [server] section of "
            "ostrel.config"}}));
}

TEST_F(ClientStateTest, MissingMqttObjectStopsTicks)
{
    ToSystemReady();
    // Takes the MQTT object away while the state remains. ProcessState then does nothing: the
    // stored login is not sent and the state does not move.
    Client->mqtt_release();
    Client->Login(QStringLiteral("alice"), QStringLiteral("wonder-land"));
    Tick(3);
    EXPECT_EQ(State(), STATE_SYSTEM_READY);
    EXPECT_EQ(World.Published.size(), 0);
}

} // namespace
