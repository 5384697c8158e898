/*
 * Drives the station client against a fake MQTT world, without a server, and checks the
 * application, host calls, topics and log lines that result. Tests call the client's handlers
 * directly in the order a session would: set the application list, select an application,
 * subscribe, then feed it UI messages. The fixture starts the log and IO units before the client
 * and takes them down in the reverse order. Two table tests at the start check the state mapping
 * and the screen type filter without a client. The last test goes through the message buffer and
 * the event loop instead of calling the handlers.
 */
#include "FakeMqttLink.h"
#include "Ostrel.Client.h"
#include "RUX.Controls.h"
#include "RUX.Core.h"
#include "RUX.StdCtrls.h"
#include "ShellFixture.h"

#include <QDir>
#include <QTest>
#include <QWidget>

namespace {

// Republishes members of the client under public access and inherits its constructors, so tests
// can run one step at a time. It adds no behaviour of its own.
class TTestOstrel : public TQorOstrel
{
public:
    using TQorOstrel::DoAppSubscribe;
    using TQorOstrel::HandleLoginResponse;
    using TQorOstrel::HandleLoginUpdate;
    using TQorOstrel::HandleUiMessage;
    using TQorOstrel::InBufferCount;
    using TQorOstrel::MessageHeld;
    using TQorOstrel::PreprocessEvent;
    using TQorOstrel::ProcessMQTTMessages;
    using TQorOstrel::SetAppList;
    using TQorOstrel::SetClientState;
    using TQorOstrel::TQorOstrel;
};

// Notes the calls in the order they come, so a test can check the sequence and not just that a
// call happened.
class TRecordingHost : public IOstrelHost
{
public:
    void BringToFront() override { Calls << "front"; }
    void SetUIBusy() override { Calls << "busy"; }
    void SetUIReady() override { Calls << "ready"; }
    QStringList Calls;
};

TQorUserApps Apps(std::initializer_list<std::pair<const char *, TQorScreenTypes>> AApps)
{
    TQorUserApps apps;
    for (const auto &[name, screens] : AApps)
        apps.insert(QString::fromLatin1(name), screens);
    return apps;
}

std::unique_ptr<TJSONObject> Json(const QString &AText)
{
    auto json = std::make_unique<TJSONObject>();
    json->Parse(AText);
    return json;
}

class StationClientTest : public ShellFixture
{
protected:
    StationClientTest()
    {
        // The log and the IO units have to be up before the RUX core and the client, which the
        // base fixture does not start.
        Start();
        InitRuxCore();
        RegisterAllControls();
        // The client keeps working with Host, Container and World during its life; they are
        // declared before it and so are destroyed after it.
        Client = std::make_unique<TTestOstrel>(
            &Host, &Container, Screen_Desktop, FakeClientConfig(World));
        Client->mqtt_reset();
    }
    ~StationClientTest() override
    {
        // This body runs before the base destructor, so the client is gone before the core, and
        // the core before the environment and IO units.
        Client.reset();
        DoneRuxCore();
    }

    // The application "crm" subscribed as the tick would do it.
    void RunApp(const QString &AAppScreens = QStringLiteral("[\"Desktop\",\"TabletLs\"]"))
    {
        // Two applications are offered, so selecting crm is a real choice; AAppScreens sets the
        // layouts crm has.
        auto list = Json(QStringLiteral("[{\"name\":\"crm\",\"screens\":%1},"
                                        "{\"name\":\"hr\",\"screens\":[\"Desktop\"]}]")
                             .arg(AAppScreens));
        // The list has to come first: DoAppSubscribe drops an id that is not in it and then
        // creates no application.
        Client->SetAppList(list.get());
        Client->SelectApp(QStringLiteral("crm"));
        Client->DoAppSubscribe(QStringLiteral("crm"));
        // ASSERT_NE returns from the function it stands in, which is why this helper is void.
        ASSERT_NE(Client->Application(), nullptr);
    }
    // AReset true stands for a complete layout, which also activates the application; false is an
    // update to what is already there. Tests may leave out either list.
    void Ui(bool AReset, const QString &AText)
    {
        auto json = Json(AText);
        Client->HandleUiMessage(QString(), AReset, json->TryGetList(QStringLiteral("forms")),
            json->TryGetList(QStringLiteral("objects")));
    }
    // Names come in the application's index order, so comparing the list also checks the order of
    // creation.
    QStringList ControlNames() const
    {
        QStringList names;
        for (int index = 0; index < Client->Application()->GetControlCount(); ++index)
            names << Client->Application()->GetControl(index)->Name();
        return names;
    }

    TFakeMqttWorld World;
    TRecordingHost Host;
    QWidget Container;
    std::unique_ptr<TTestOstrel> Client;
};

} // namespace

TEST(ClientStateMappingTest, EveryClientStateHasItsShellState)
{
    const struct
    {
        TQorClientState State;
        int Shell; // -1: raises
    } rows[] = {
        {STATE_NULL, -1},
        {STATE_ABORT, -1},
        {STATE_RESTORING, -1},
        {STATE_DISCONNECTED, Ostrel_State_Disconnected},
        {STATE_SYSTEM_BOOT, Ostrel_State_Sys_Connecting},
        {STATE_SYSTEM_CONNECTING, Ostrel_State_Sys_Connecting},
        {STATE_SYSTEM_CONNECTED, Ostrel_State_Sys_Connecting},
        {STATE_SYSTEM_SUBSCRIBING, Ostrel_State_Sys_Connecting},
        {STATE_SYSTEM_SUBSCRIBED, Ostrel_State_Sys_Connecting},
        {STATE_SYSTEM_READY, Ostrel_State_Sys_Connected},
        {STATE_CLIENT_BOOT, Ostrel_State_Usr_LoggingIn},
        {STATE_CLIENT_VERIFYING, Ostrel_State_Usr_LoggingIn},
        {STATE_CLIENT_VERIFIED, Ostrel_State_Usr_LoggingIn},
        {STATE_CLIENT_CONNECTING, Ostrel_State_Usr_Connecting},
        {STATE_CLIENT_CONNECTED, Ostrel_State_Usr_Connecting},
        {STATE_CLIENT_READY, Ostrel_State_Usr_Connected},
        {STATE_APP_BOOT, Ostrel_State_Usr_Connected},
        {STATE_APP_RESETTING, Ostrel_State_Usr_Connected},
        {STATE_APP_RESET, Ostrel_State_Usr_Connected},
        {STATE_APP_SUBSCRIBING, Ostrel_State_Usr_Connected},
        {STATE_APP_SUBSCRIBED, Ostrel_State_Usr_Connected},
        {STATE_APP_READY, Ostrel_State_App_Active},
        {STATE_CLIENT_UPDATED, Ostrel_State_Update},
        {STATE_CLIENT_LOGIN_ERROR, Ostrel_State_Sys_Connected},
    };
    // Ties the table to the number of states, so a state added later without a row here fails the
    // test.
    ASSERT_EQ(std::size(rows), size_t(QOR_CLIENT_STATE_COUNT));
    for (const auto &row : rows) {
        if (row.Shell >= 0) {
            EXPECT_EQ(ClientStateToOstrelState(row.State), row.Shell) << int(row.State);
            continue;
        }
        try {
            ClientStateToOstrelState(row.State);
            // Records the failure and goes on with the next row, where FAIL would leave the test.
            ADD_FAILURE() << "no error for state " << int(row.State);
        } catch (const EOstrelError &error) {
            EXPECT_EQ(
                error.Message(), QStringLiteral("Unknown base state: %1").arg(int(row.State)));
        }
    }
}

TEST(KosherAppsTest, StationScreenTypesListCompatibleAppsSorted)
{
    // The names mix upper and lower case and are not in order, so the sorting shows. The
    // application none has no screens and must not turn up for any station.
    const TQorUserApps apps = Apps({{"zeta", {Screen_PhoneLs}}, {"Beta", {Screen_TabletLs}},
        {"alpha", {Screen_Desktop}}, {"gamma", {Screen_Desktop4K}}, {"Delta", {Screen_PrinterA4}},
        {"eps", {Screen_PhonePt, Screen_Desktop}}, {"none", {}}});
    const struct
    {
        TQorScreenType Station;
        QStringList Expected;
    } rows[] = {
        {Screen_Desktop, {"alpha", "eps"}},
        {Screen_Desktop4K, {"alpha", "eps", "gamma"}},
        {Screen_PhonePt, {"eps", "zeta"}},
        {Screen_PhoneLs, {"eps", "zeta"}},
        {Screen_TabletPt, {"Beta", "eps", "zeta"}},
        {Screen_TabletLs, {"Beta", "eps", "zeta"}},
        {Screen_PrinterA4, {"Delta"}},
    };
    for (const auto &row : rows)
        EXPECT_EQ(KosherAppsOf(apps, row.Station), row.Expected) << int(row.Station);
}

TEST_F(StationClientTest, LoginAnswersFillTheListAndRefusalsKeepIt)
{
    // Constructing the client is enough to make it the global IO object.
    EXPECT_EQ(QOR_IO.load(), static_cast<IQorIO *>(Client.get()));
    const TQorUserApps first = Apps(
        {{"crm", {Screen_Desktop}}, {"Books", {Screen_Desktop}}, {"phone", {Screen_PhonePt}}});
    Client->HandleLoginResponse(true, &first);
    // The station is a Desktop, so phone is filtered out and the two others come sorted.
    EXPECT_EQ(Client->KosherApps(), QStringList({"Books", "crm"}));
    EXPECT_TRUE(Client->LastErrorMessage().isEmpty());
    EXPECT_TRUE(LogLines().join('\n').contains("ClientEx.HandleLoginResult: ASucceeded = True"));

    // An update replaces the whole list instead of adding to it: Books and crm are gone.
    Client->HandleLoginUpdate(Apps({{"ads", {Screen_Desktop}}}));
    EXPECT_EQ(Client->KosherApps(), QStringList({"ads"}));

    // A refusal brings no list, and the applications known so far stay as they are.
    Client->HandleLoginResponse(false, nullptr);
    EXPECT_EQ(Client->KosherApps(), QStringList({"ads"}));
    EXPECT_EQ(Client->LastErrorMessage(), "Wrong username or password.");

    // A later successful login clears the refusal.
    Client->HandleLoginResponse(true, &first);
    EXPECT_TRUE(Client->LastErrorMessage().isEmpty());
}

TEST_F(StationClientTest, FormsComeFirstOwnDeviceIsSkippedAndLayoutsActivate)
{
    RunApp();
    // Sent in upper case, whatever the case the client itself keeps.
    const QString own = Client->DeviceID().toUpper();
    Ui(true,
        QStringLiteral(
            R"({"objects":[{"name":"title","type":"label","form":"main","properties":{"text":"Hi"}},
            {"name":"mine","type":"label","form":"main","deviceId":"%1","properties":{}},
            {"name":"theirs","type":"label","form":"main","deviceid":"0000","properties":{}},
            {"name":"_OSTREL","_exec":"reboot"}],
           "forms":[{"name":"main","properties":{"w":100,"h":50}}]})")
            .arg(own));
    // The objects stand before the forms in the text, yet main is created first, because title
    // needs its form. The item with this client's own device id is left out, while the one with
    // another id is created. The command item makes no control.
    EXPECT_EQ(ControlNames(), QStringList({"main", "title", "theirs"}));
    EXPECT_TRUE(LogLines().join('\n').contains(
        QStringLiteral("the target device is \"%1\", skipping").arg(own)));
    // No call to activate was made: the message with the reset flag did it.
    EXPECT_TRUE(Client->Application()->IsActive());

    // An update applies without a new activation; a failing item ends the message.
    Client->Application()->Deactivate();
    Ui(false, R"({"objects":[{"name":"title","type":"label","properties":{"text":"Bye"}}]})");
    EXPECT_FALSE(Client->Application()->IsActive());
}

TEST_F(StationClientTest, SubscribingKeepsTheRunningAppAndDropsUnknownIds)
{
    RunApp();
    // Kept to compare addresses: the same pointer later means the application was not built again.
    TQorDataAwareApplication *app = Client->Application();
    Ui(true, R"({"forms":[{"name":"main","properties":{}}]})");
    // The topic ends with the layout that was chosen, here Desktop out of Desktop and TabletLs.
    EXPECT_EQ(World.Subscribed.last(), "/2client/crm/Desktop");

    // The same application again (a reconnect) keeps its controls.
    Client->DoAppSubscribe(QStringLiteral("CRM"));
    EXPECT_EQ(Client->Application(), app);
    EXPECT_EQ(ControlNames(), QStringList({"main"}));
    EXPECT_TRUE(LogLines().join('\n').contains(
        "ClientEx.DoAppSubscribe: app was not changed, skipping initialization (crm)"));

    // Selecting the running id in other letters changes nothing.
    Client->SelectApp(QStringLiteral("Crm"));
    // The id keeps the spelling it was first selected with.
    EXPECT_EQ(Client->AppID(), "crm");
    EXPECT_TRUE(LogLines().join('\n').contains(
        "ClientEx.SelectApp: skipping AppID = crm -- app is already initialized"));

    // An id that is not among the user's applications is dropped with a warning.
    const int subscriptions = int(World.Subscribed.size());
    // The selected id is cleared and nothing is subscribed, but the running application stays in
    // place.
    Client->DoAppSubscribe(QStringLiteral("gone"));
    EXPECT_EQ(Client->Application(), app);
    EXPECT_EQ(int(World.Subscribed.size()), subscriptions);
    EXPECT_TRUE(Client->AppID().isEmpty());
    EXPECT_TRUE(LogLines().join('\n').contains("app (gone) is not among the user's applications"));
}

TEST_F(StationClientTest, AnotherUserOfTheSameApplicationGetsAFreshOneBoundToThem)
{
    // The login comes before the subscription, since the application is bound to the user logged
    // in when it is created.
    Client->Login(QStringLiteral("ann"), QStringLiteral("pw"));
    RunApp();
    Ui(true, R"({"forms":[{"name":"main","properties":{}}]})");
    EXPECT_EQ(RUX_IO->UserName(), "ann");
    // Kept as text, because the same call gives another folder once bob is bound.
    const QString annsFolder = RUX_IO->GetLocalPath(fsPrivate);

    Client->Logout();
    Client->Login(QStringLiteral("bob"), QStringLiteral("pw"));
    Client->SelectApp(QStringLiteral("crm"));
    Client->DoAppSubscribe(QStringLiteral("crm"));
    ASSERT_NE(Client->Application(), nullptr);
    // An address would prove little here, as a new object may get the memory of the old one;
    // missing controls show that it is fresh.
    EXPECT_TRUE(ControlNames().isEmpty()) << "ann's controls went with her application";
    EXPECT_EQ(RUX_IO->UserName(), "bob");
    EXPECT_NE(RUX_IO->GetLocalPath(fsPrivate), annsFolder);
    EXPECT_TRUE(QDir(RUX_IO->GetLocalPath(fsPrivate)).exists());
    // The private: prefix has to follow the user too, or bob's files would land in ann's folder.
    EXPECT_TRUE(RUX_IO->PathOf(QStringLiteral("private:photo.png"))
                    .startsWith(RUX_IO->GetLocalPath(fsPrivate)));
    // The id is the same as before, so a check on the id alone would have kept ann's application.
    EXPECT_FALSE(LogLines().join('\n').contains("app was not changed"));
}

TEST_F(StationClientTest, EventsCarryTheClientTypeAndTheRunningScreenType)
{
    // The new client is constructed while the old one still exists; the assignment then destroys
    // the old one.
    Client = std::make_unique<TTestOstrel>(
        &Host, &Container, Screen_Desktop4K, FakeClientConfig(World));
    Client->mqtt_reset();
    TJSONObject before;
    Client->PreprocessEvent(QStringLiteral("x"), before);
    EXPECT_EQ(before.Values("ClientType").AsString(), "ostrel");
    // With no application running, events report the screen type of the station itself.
    EXPECT_EQ(before.Values("screen").AsString(), "Desktop4K");

    RunApp(QStringLiteral("[\"Desktop\"]"));
    TJSONObject after;
    Client->PreprocessEvent(QStringLiteral("x"), after);
    // The application has only a Desktop layout, so the 4K station runs that one, and events name
    // the layout in use instead of the station's type.
    EXPECT_EQ(after.Values("screen").AsString(), "Desktop");
    EXPECT_EQ(World.Subscribed.last(), "/2client/crm/Desktop");
}

TEST_F(StationClientTest, CommandsAndEchoReachHostAndServer)
{
    RunApp();
    Client->Echo(QStringLiteral("{\"a\":1}"));
    ASSERT_FALSE(World.Published.isEmpty());
    // Echo puts the given JSON into the message field as an object, not as a quoted string.
    EXPECT_EQ(World.Published.last().Payload,
        QByteArray(R"({"ver":2,"event":"echo","message":{"a":1}})"));

    // Station commands reach the host and the application.
    Ui(true, R"({"forms":[{"name":"main","properties":{}}]})");
    // Spaces around the command and the case of the target name do not matter.
    Ui(false, R"({"objects":[{"name":"_ostrel","_exec":" UiUpdateStart "}]})");
    EXPECT_EQ(Host.Calls, QStringList({"busy"}));
    EXPECT_TRUE(Client->Application()->Updating());
    Ui(false, R"({"objects":[{"name":"_Ostrel","_exec":"Refresh"}]})");
    // Refresh throws the present controls away and asks the server for the layout again.
    EXPECT_EQ(Client->Application()->GetControlCount(), 0);
    EXPECT_TRUE(World.Published.last().Payload.contains("RequestUi.sy"));
    Ui(false, R"({"objects":[{"name":"_ostrel","_exec":"UiUpdateStop"}]})");
    // The second busy comes from Refresh, the ready from UiUpdateStop.
    EXPECT_EQ(Host.Calls, QStringList({"busy", "busy", "ready"}));

    // Marks the fake link as connected, so that Stop has a live connection to unsubscribe from.
    World.Current->FConnected = true;
    Client->Stop();
    // The MQTT wildcard # covers the topics at once, so they are not unsubscribed one by one.
    EXPECT_EQ(World.Unsubscribed, QStringList({"#"}));
    EXPECT_EQ(Client->MQTT(), nullptr);
    Client->Stop(); // a second stop finds nothing to do and never raises
}

TEST_F(StationClientTest, ProtocolNamesFoldOnlyTheLettersAToZ)
{
    RunApp();
    Ui(true, R"({"forms":[{"name":"main","properties":{}}]})");
    Ui(false, R"({"objects":[{"name":"_OSTREL","_exec":"UiUpdateStart"}]})");
    EXPECT_EQ(Host.Calls, QStringList({"busy"}));
    // A long s (U+017F) folds to "s" in Unicode, but the station's names fold a-z only.
    Ui(false, R"({"objects":[{"name":"_o\u017Ftrel","_exec":"UiUpdateStop"}]})");
    EXPECT_EQ(Host.Calls, QStringList({"busy"}));
    // Had the name matched, UiUpdateStop would have ended the update and the host would have been
    // told ready.
    EXPECT_TRUE(Client->Application()->Updating());
}

// A large data-init goes in by slices between turns of the event loop; a data-set of the same
// dataset queued after it is handled once the fill has ended.
TEST_F(StationClientTest, DataSetAfterASlicedDataInitReplacesTheWholeFilledDataset)
{
    RunApp();
    // Sets the ready state directly, without going through the login and subscription states.
    Client->SetClientState(STATE_APP_READY);
    TQorDataAwareApplication &app = *Client->Application();
    // Two rows end a slice. The time limit of an hour is never reached, so the slices do not
    // depend on the speed of the machine.
    app.SetFillSlice(2, std::chrono::hours(1));
    // One payload carries an array of two messages, which enter the buffer as separate entries.
    // The second spells the dataset Tasks.
    World.Deliver(QStringLiteral("alice/2client/crm/Desktop"),
        R"([{"ver":3,"message":"data-init","datasource":"tasks","fields":[{"name":"id"}],)"
        R"("data":{"1":["a"],"2":["b"],"3":["c"],"4":["d"],"5":["e"]}},)"
        R"({"ver":3,"message":"data-set","datasource":"Tasks","fields":["id"],)"
        R"("data":[{"recno":9,"values":["z"]}]}])");
    ASSERT_EQ(Client->InBufferCount(), 2);
    Client->ProcessMQTTMessages();
    // After the first slice the data-init is held: two of its five rows are in, and it still
    // counts in the buffer, so the data-set behind it cannot overtake it.
    ASSERT_TRUE(Client->MessageHeld());
    ASSERT_NE(app.GetDataset("tasks"), nullptr);
    EXPECT_EQ(app.GetDataset("tasks")->ExportData(), "1\ta\n2\tb");
    EXPECT_EQ(Client->InBufferCount(), 2);

    // Runs the event loop while waiting, which lets the remaining slices of two rows and one row
    // go in.
    QTRY_VERIFY_WITH_TIMEOUT(!Client->MessageHeld(), 30000);
    EXPECT_EQ(app.GetDataset("tasks")->ExportData(), "1\ta\n2\tb\n3\tc\n4\td\n5\te");
    EXPECT_EQ(Client->InBufferCount(), 1) << "the data-set waits for the tick";
    Client->ProcessMQTTMessages();
    // Tasks and tasks are one dataset, so the data-set found the filled one and made no second.
    EXPECT_EQ(app.GetDatasetCount(), 1);
    // All five rows are gone, not just overwritten where numbers match: record 9 is the only one
    // left.
    EXPECT_EQ(app.GetDataset("tasks")->ExportData(), "9\tz");
    EXPECT_EQ(Client->InBufferCount(), 0);
}
