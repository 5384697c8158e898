/*
 * Drives the station's main window with a client on a scripted MQTT link and checks what a user
 * would see: window size, login box, application list, busy indicator, colours and mouse input.
 * Create builds the environment and the window and hands it a client factory; Bring runs the later
 * start-up stages, which call that factory, and stops the timer. From there a test feeds the
 * client login answers, layouts or link events and calls the state handler or the timer tick by
 * hand, so nothing moves between two checks. Client is a plain pointer to an object the window
 * owns, so it is good only while Form lives.
 */
#include "FakeMqttLink.h"
#include "RUX.Controls.h"
#include "RUX.Core.h"
#include "RUX.StdCtrls.h"
#include "ShellFixture.h"
#include "UI.Main.h"
#include "widgets/NYV.Calendar.Editor.h"
#include "widgets/NYV.Calendar.Frame.h"

#include <QDir>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>

namespace {

// Republishes inherited handlers as public, so a test can hand the client a login answer, an
// application list or a layout directly instead of wrapping it in an MQTT message.
class TTestOstrel : public TQorOstrel
{
public:
    using TQorOstrel::DoAppSubscribe;
    using TQorOstrel::HandleLoginResponse;
    using TQorOstrel::HandleUiMessage;
    using TQorOstrel::SetAppList;
    using TQorOstrel::TQorOstrel;
};

class MainFormTest : public ShellFixture
{
protected:
    // The window goes first, while the control core its controls were made on is still up. Left to
    // the members' own destruction, it would go after DoneRuxCore.
    ~MainFormTest() override
    {
        Form.reset();
        DoneRuxCore();
    }

    // A window on a station started with AArgs, with the client on a scripted connection.
    void Create(const QStringList &AArgs = {}, QSizeF AScreen = QSizeF(1920, 1080))
    {
        // The order counts: environment, control core, control types, then the window. The factory
        // is set last but still before any client exists, because the client is made in the
        // Init_Ostrel stage that Bring runs.
        Start(AArgs, AScreen);
        InitRuxCore();
        RegisterAllControls();
        Form = std::make_unique<TMainForm>();
        Form->SetClientFactory(
            [this](IOstrelHost *AHost, QWidget *AContainer, TQorScreenType AType) {
                auto client = std::make_unique<TTestOstrel>(
                    AHost, AContainer, AType, FakeClientConfig(World));
                // Taken before ownership passes to the window. It also tells a test whether the
                // factory has run: it stays null until the client stage, and it changes if a
                // second client is made.
                Client = client.get();
                return client;
            });
    }
    // Runs the two later stages and stops the timer, so only the test drives the client.
    void Bring()
    {
        // Init_UI has to come first; the client stage is skipped, not queued, while the interface
        // stage is still open.
        Form->PerformInit(TAppInitStep::Init_UI);
        Form->PerformInit(TAppInitStep::Init_Ostrel);
        Form->MqttTimer->stop();
    }
    // Asks isHidden and not isVisible because many tests do not show the window. A child of an
    // unshown window is not visible, yet it counts as hidden only when it was hidden explicitly,
    // which is what the state handler decides.
    static bool Shown(const QWidget *AWidget) { return !AWidget->isHidden(); }
    // Runs the application "crm" with the layout objects AObjects on its form "main", in the
    // shown window.
    void RunApp(const QString &AObjects)
    {
        TJSONObject list;
        list.Parse(R"([{"name":"crm","screens":["Desktop"]}])");
        Client->SetAppList(&list);
        Client->SelectApp("crm");
        Client->DoAppSubscribe("crm");
        // An ASSERT can stand here because RunApp returns void. When it fails it ends this helper,
        // not the test that called it.
        ASSERT_NE(Client->Application(), nullptr);
        TJSONObject json;
        json.Parse(QString(R"({"forms":[{"name":"main","properties":{"w":400,"h":300}}],
                               "objects":[%1]})")
                       .arg(AObjects));
        Client->HandleUiMessage(
            QString(), true, json.TryGetList("forms"), json.TryGetList("objects"));
        Form->OnOstrelStateChanged(Client, STATE_APP_READY, QString());
        Form->show();
    }
    TRuxControl &ControlOf(const char *AName) const
    {
        TRuxControl *control = nullptr;
        Client->Application()->FindControl(QString::fromLatin1(AName), control);
        EXPECT_NE(control, nullptr) << AName;
        return *control;
    }
    QWidget &ViewOf(const char *AName) const { return *ControlOf(AName).Instance(); }
    // The caller owns the document. When the result is used as a temporary through get(), the
    // pointer is good until the end of that full expression, so the receiving call has to finish
    // with it.
    static std::unique_ptr<TJSONObject> Json(const QString &AText)
    {
        auto json = std::make_unique<TJSONObject>();
        json->Parse(AText);
        return json;
    }

    // Declared before Form, so it outlives the window and the client whose configuration refers to
    // it.
    TFakeMqttWorld World;
    TTestOstrel *Client = nullptr;
    std::unique_ptr<TMainForm> Form;
};

} // namespace

TEST(WindowGeometryTest, SizeFullScreenAndScale)
{
    // Each axis takes the smaller of the nominal and the screen size, rounded: 1080 x 1920 on a
    // 1920 x 1080 screen gives 1080 x 1080. Full screen needs both axes to reach the screen's
    // size, so that row stays a normal window, while 1920 x 1000 on 1919.6 x 999.5 rounds to its
    // nominal size and is full.
    const struct
    {
        QSize Nominal;
        QSizeF Screen;
        QSize Size;
        bool Full;
    } rows[] = {
        {{1920, 1000}, {1920, 1080}, {1920, 1000}, false},
        {{1920, 1000}, {1366, 768}, {1366, 768}, true},
        {{1920, 1000}, {1919.6, 999.5}, {1920, 1000}, true},
        {{1080, 1920}, {1920, 1080}, {1080, 1080}, false},
        {{3840, 2000}, {3840, 2160}, {3840, 2000}, false},
    };
    for (const auto &row : rows) {
        const TWindowPlacement placement = WindowPlacementFor(row.Nominal, row.Screen);
        EXPECT_EQ(placement.Size, row.Size) << row.Screen.width();
        EXPECT_EQ(placement.FullScreen, row.Full) << row.Screen.width();
    }
    // The tighter axis sets the scale: 1366 / 1920 is about 0.711 and 768 / 1000 is 0.768, so the
    // width wins. A box larger than the application, 4000 x 3000, stops at 1 and does not enlarge
    // it.
    EXPECT_DOUBLE_EQ(AppBoxScaleFor({1366, 768}, {1920, 1000}), 1366.0 / 1920);
    EXPECT_DOUBLE_EQ(AppBoxScaleFor({1920, 700}, {1920, 1000}), 0.7);
    EXPECT_DOUBLE_EQ(AppBoxScaleFor({4000, 3000}, {1920, 1000}), 1.0);

    // Each axis is judged alone and must stay below 5. The first pair is 4.9 apart both ways,
    // almost 7 in a straight line, and still counts as a click; exactly 5 on one axis does not.
    EXPECT_TRUE(IsClickDistance({10, 10}, {14.9, 5.1}));
    EXPECT_FALSE(IsClickDistance({10, 10}, {15, 10}));
    EXPECT_FALSE(IsClickDistance({10, 10}, {10, 5}));
    // Password and code values are masked with either switch prefix, '-' or '/'. The switch names
    // stay, so the line still shows which options were given.
    EXPECT_EQ(
        MaskedCommandLine({"ostrel", "-user:ann", "-pass:secret", "/code:41", "-screen:Desktop"}),
        "ostrel -user:ann -pass:*** /code:*** -screen:Desktop");
}

TEST_F(MainFormTest, TheEnvironmentLinesReachTheLogFileTheProfileAsksFor)
{
    Start({QStringLiteral("-screen:Desktop")});
    InitUIMain();
    const QFileInfoList files = QDir(OwnRoot() + "logs").entryInfoList({"*.log"}, QDir::Files);
    // Must stop the test when it fails, since the polling below takes the first entry of this
    // list.
    ASSERT_EQ(files.size(), 1);
    // The file sink writes lines below warning in batches: wait for the batch.
    QString text;
    // The file is opened anew on each try because its text grows meanwhile. A failed open counts
    // as empty text and is simply tried again, for up to 60 seconds.
    const bool written = QTest::qWaitFor(
        [&] {
            QFile file(files.first().filePath());
            text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return text.contains("Screen size is 1920 x 1080");
        },
        60000);
    // The checks after this one print the text read last, so a timeout shows what did reach the
    // file.
    EXPECT_TRUE(written);
    EXPECT_TRUE(text.contains("Running on Desktop / Landscape as Desktop")) << text.toStdString();
    EXPECT_TRUE(text.contains("Screen size is 1920 x 1080")) << text.toStdString();
}

TEST_F(MainFormTest, StagesRunOnceInOrder)
{
    Create();
    // The first stage is already behind the window when Create returns, so tests run just the two
    // later ones.
    EXPECT_EQ(Form->PassedInitSteps(), TAppInitSteps({TAppInitStep::Init_Core}));

    // Activated before shown: the client stage waits for the interface stage.
    Form->PerformInit(TAppInitStep::Init_Ostrel);
    EXPECT_EQ(Client, nullptr);
    EXPECT_TRUE(LogLines().join('\n').contains("stage #2 skipped"));

    Bring();
    ASSERT_NE(Client, nullptr);
    // The cast brings Client to the interface type before comparing, because a base subobject may
    // lie at another address than the whole object.
    EXPECT_EQ(QOR_IO.load(), static_cast<IQorIO *>(Client));
    EXPECT_FALSE(Form->AppState().Contains(TAppState::Initializing));
    EXPECT_EQ(Form->windowTitle(), "Ostrel [Screen: Desktop]");
    EXPECT_EQ(Form->ConnectionStatus->text(), "Ostrel Status: Disconnected");
    EXPECT_EQ(Client->ClientState(), STATE_ABORT);

    // Later stages again change nothing; the first one again is an error.
    TQorOstrel *client = Client;
    // The factory overwrites Client whenever it runs, so an unchanged pointer shows that neither a
    // repeated stage nor showing the window made a second client.
    Form->PerformInit(TAppInitStep::Init_Ostrel);
    Form->PerformInit(TAppInitStep::Init_UI);
    EXPECT_EQ(Client, client);
    Form->show();
    EXPECT_EQ(Client, client);
}

TEST_F(MainFormTest, TheFirstStageTwiceIsAnError)
{
    Create();
    Form->AppState();
    // Written as try and catch because the message is checked as well as the type. ADD_FAILURE is
    // reached only if nothing was thrown.
    try {
        Form->PerformInit(TAppInitStep::Init_Core);
        ADD_FAILURE();
    } catch (const EOstrelError &error) {
        EXPECT_EQ(error.Message(), "Initialization stage #0 was already passed");
    }
}

TEST_F(MainFormTest, BusyCounterNestsAndLockReadyResets)
{
    Create();
    Bring();
    // Brings the counter to zero whatever start-up left in it, so the counts below begin at a
    // known point.
    Form->LockReady();
    EXPECT_FALSE(Form->BusyShown());
    Form->SetBusy();
    Form->SetBusy();
    EXPECT_EQ(Form->WorkCounter(), 2);
    Form->SetReady();
    EXPECT_TRUE(Form->BusyShown());
    Form->SetReady();
    EXPECT_FALSE(Form->BusyShown());
    // One SetReady more than there were SetBusy calls: the counter must stop at 0. At -1 the next
    // SetBusy would bring it to 0 and the indicator would stay dark.
    Form->SetReady();
    EXPECT_EQ(Form->WorkCounter(), 0);

    Form->SetBusy();
    Form->SetUIBusy();
    EXPECT_TRUE(Form->AppState().Contains(TAppState::Busy));
    // Clears the plain SetBusy above along with its own SetUIBusy: the counter drops to 0 without
    // a matching SetReady for each.
    Form->SetUIReady();
    EXPECT_EQ(Form->WorkCounter(), 0);
    EXPECT_FALSE(Form->BusyShown());
    EXPECT_FALSE(Form->AppState().Contains(TAppState::Busy));
}

TEST_F(MainFormTest, StateHandlerFollowsDeviceStateErrorAndEdits)
{
    enum TLogin { NoLogin, LoggedIn };
    // Each row gives the device, the state reported, the contents of the login fields and the
    // expected view. At STATE_SYSTEM_READY the window logs in by itself, but only with both fields
    // filled and no earlier refusal; the three rows for that state differ in just this. Desktop
    // and phone part at STATE_APP_READY, where the phone hides the list to give the application
    // the room.
    const struct
    {
        const char *Device;
        TQorClientState State;
        bool Refused;
        const char *User;
        const char *Pass;
        bool LoginBox, List, AppArea;
        TLogin Login;
        const char *Error;
        bool Busy;
    } rows[] = {
        {"desktop", STATE_DISCONNECTED, false, "ann", "pw", true, false, false, NoLogin, "", false},
        {"desktop", STATE_SYSTEM_CONNECTING, false, "ann", "pw", true, false, false, NoLogin, "",
            true},
        {"desktop", STATE_SYSTEM_READY, false, "ann", "pw", true, false, false, LoggedIn, "",
            false},
        {"desktop", STATE_SYSTEM_READY, false, "ann", "", true, false, false, NoLogin, "", false},
        {"desktop", STATE_SYSTEM_READY, true, "ann", "pw", true, false, false, NoLogin,
            "Wrong username or password.", false},
        {"desktop", STATE_CLIENT_LOGIN_ERROR, false, "ann", "pw", true, false, false, NoLogin,
            "Login failed: nobody", false},
        {"desktop", STATE_CLIENT_CONNECTING, false, "ann", "pw", false, false, false, NoLogin, "",
            true},
        {"desktop", STATE_CLIENT_READY, false, "ann", "pw", false, true, true, NoLogin, "", false},
        {"desktop", STATE_APP_READY, false, "ann", "pw", false, true, true, NoLogin, "", false},
        {"phone", STATE_CLIENT_READY, false, "ann", "pw", false, true, true, NoLogin, "", false},
        {"phone", STATE_APP_READY, false, "ann", "pw", false, false, true, NoLogin, "", false},
        {"phone", STATE_CLIENT_UPDATED, false, "ann", "pw", false, true, true, NoLogin, "", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.Device) + " state " + std::to_string(int(row.State)) + " "
            + row.User + "/" + row.Pass + (row.Refused ? " refused" : ""));
        // The device is a start-up argument, so each row takes everything down, window first, and
        // starts again from the environment. Resetting only the form would keep the previous row's
        // device.
        Form.reset();
        DoneRuxCore();
        DoneOstrelEnvironment();
        DoneOstrelIO();
        DoneRuxIO();
        FLog.reset();
        Create({QStringLiteral("-device:") + row.Device});
        Bring();
        Form->edtUserName->setText(row.User);
        Form->edtPassword->setText(row.Pass);
        // The refusal has to be known before the state is reported; otherwise the handler would
        // find two filled fields and log in. The fields are filled earlier for the same reason:
        // the handler reads them during the call.
        if (row.Refused)
            Client->HandleLoginResponse(false, nullptr);
        Form->OnOstrelStateChanged(Client, row.State,
            row.State == STATE_CLIENT_LOGIN_ERROR ? QStringLiteral("Login failed: nobody")
                                                  : QString());

        EXPECT_EQ(Shown(Form->LoginGridLayout), row.LoginBox);
        EXPECT_EQ(Shown(Form->AppListLayout), row.List);
        EXPECT_EQ(Shown(Form->AppBoxLayout), row.AppArea);
        // The client's user name stands in for "a login was started": it becomes "ann" only when
        // the window passes the field contents on.
        EXPECT_EQ(Client->UserName() == "ann", row.Login == LoggedIn);
        // Where the login box is hidden the row's error text means nothing, so it is not compared.
        if (row.LoginBox) {
            EXPECT_EQ(Form->LoginErrorMessage->text(), QString::fromLatin1(row.Error));
        }
        EXPECT_EQ(Form->BusyShown(), row.Busy);
    }
}

TEST_F(MainFormTest, WithoutABrokerTheLoginBoxSaysWhereToSetItAndNothingSpins)
{
    Create();
    // Replaces the factory that Create set, which works because no client is made before Bring.
    Form->SetClientFactory([this](IOstrelHost *AHost, QWidget *AContainer, TQorScreenType AType) {
        TQorClientConfig config = FakeClientConfig(World);
        config.BrokerHost.clear();
        auto client = std::make_unique<TTestOstrel>(AHost, AContainer, AType, config);
        Client = client.get();
        return client;
    });
    Bring();
    // Start-up leaves the indicator on, so finding it off after the ticks shows that it was
    // switched off and not just never lit.
    EXPECT_TRUE(Form->BusyShown());
    // Twenty ticks against one expected log line: the missing host is reported once, not on every
    // tick.
    for (int i = 0; i < 20; ++i)
        Form->MqttTimerTimer();
    EXPECT_EQ(Form->LoginErrorMessage->text(), QString::fromLatin1(NO_BROKER_DETAILS));
    EXPECT_TRUE(Shown(Form->LoginGridLayout));
    EXPECT_FALSE(Form->BusyShown());
    EXPECT_EQ(LogLines().filter("No MQTT broker host given").size(), 1)
        << LogLines().join('\n').toStdString();
}

TEST_F(MainFormTest, TheStatusLineShowsALostLinkUntilTheBrokerIsBack)
{
    Create();
    Bring();
    // Jumps straight to a running application, with no login played, to give the status line a
    // text the lost link must replace.
    Form->OnOstrelStateChanged(Client, STATE_APP_READY, QString());
    ASSERT_EQ(Form->ConnectionStatus->text(), "Ostrel Status: STATE_APP_READY");
    ASSERT_NE(World.Current, nullptr);
    ASSERT_TRUE(World.Current->Events.OnConnectedStatusChanged);

    // The window takes link events up on its timer, so each played event needs a tick before the
    // text is read.
    World.Current->Events.OnConnectedStatusChanged(false, csConnectionLost);
    Form->MqttTimerTimer();
    EXPECT_TRUE(Form->ConnectionStatus->text().startsWith("Ostrel Status: connection lost ("))
        << Form->ConnectionStatus->text().toStdString();
    // The link is rebuilt on a fresh connection object; the status follows its state.
    Form->MqttTimerTimer();
    EXPECT_EQ(Form->ConnectionStatus->text(), "Ostrel Status: connection lost (SYSTEM CONNECTING)");

    World.Current->Events.OnConnectedStatusChanged(true, csConnected);
    Form->MqttTimerTimer();
    EXPECT_FALSE(Form->ConnectionStatus->text().contains("connection lost"))
        << Form->ConnectionStatus->text().toStdString();
}

TEST_F(MainFormTest, TheLoginErrorReadsOnEveryStyle)
{
    Create();
    Bring();
    for (const TStyleBook *book : Form->StyleBooks) {
        ASSERT_TRUE(SetActiveStyle(book->StyleName()));
        // The window is not shown here, and an unshown widget has not yet taken its style. Without
        // this the palette read next could be the one from before the change.
        Form->LoginErrorMessage->ensurePolished();
        const QColor text = Form->LoginErrorMessage->palette().color(QPalette::WindowText);
        const QColor window = book->Palette().color(QPalette::Window);
        EXPECT_GE(ContrastRatio(text, window), 4.5)
            << book->StyleName().toStdString() << ": " << text.name().toStdString() << " on "
            << window.name().toStdString();
        // Yellow stays where it already reads.
        if (ContrastRatio(Qt::yellow, window) >= 4.5) {
            EXPECT_EQ(text, QColor(Qt::yellow)) << book->StyleName().toStdString();
        }
    }
    // The two ends of the scale, which hold the formula itself in place: (1 + 0.05) / (0 + 0.05) =
    // 21 for black on white, and 1 for a colour on itself.
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::yellow, Qt::yellow), 1.0, 1e-9);
}

TEST_F(MainFormTest, EmptyCredentialsShowTheErrorInTheLoginBox)
{
    Create();
    Bring();
    Form->edtUserName->setText("ann");
    Form->edtPassword->clear();
    // The click runs the handler before it returns, so the error it raises is already in the login
    // box and in the log on the next lines.
    Form->cmdLogin->click();
    EXPECT_EQ(
        Form->LoginErrorMessage->text(), "Cannot login: the credentials provided are invalid");
    EXPECT_TRUE(LogLines().join('\n').contains("EXCEPTION EOstrelError with message:\r\nCannot "
                                               "login: the credentials provided are invalid"));
    // The name was valid on its own, but a refused pair must leave nothing of it in the client.
    EXPECT_TRUE(Client->UserName().isEmpty());
    // Typing clears the text again.
    QTest::keyClick(Form->edtPassword, Qt::Key_A);
    EXPECT_TRUE(Form->LoginErrorMessage->text().isEmpty());
}

TEST_F(MainFormTest, TheListSelectsTheProfilesAppAndStartsItOnClick)
{
    // The profile has to be on disk before Create, since it is read during start-up.
    WriteFile("ostrel.ini", "[session]\napplication=crm\n");
    Create();
    Bring();
    const TQorUserApps apps {
        {"hr", {Screen_Desktop}}, {"crm", {Screen_Desktop}}, {"tv", {Screen_PhonePt}}};
    Client->HandleLoginResponse(true, &apps);
    Form->OnOstrelStateChanged(Client, STATE_CLIENT_READY, QString());
    // Three applications come in and two are listed: "tv" offers just a phone screen and this
    // station runs as a desktop.
    ASSERT_EQ(Form->AppList->count(), 2);
    // "crm" leads although the server named it second, and its row is the current one because the
    // profile asks for it.
    EXPECT_EQ(Form->AppList->item(0)->text(), "crm");
    EXPECT_EQ(Form->AppList->currentRow(), 0);
    EXPECT_EQ(Client->AppID(), "crm");
    // Selected is not yet running: the client already holds the application's ID while the status
    // line still says there is none.
    EXPECT_EQ(Form->AppStatus->text(), "Current application: (none)");
    EXPECT_EQ(Form->LoginStatus->text(), "Active User: ");
    // The indicator stays on until the application reports it is active.
    EXPECT_TRUE(Form->BusyShown());
    Form->OnOstrelStateChanged(Client, STATE_APP_READY, QString());
    EXPECT_FALSE(Form->BusyShown());
}

TEST_F(MainFormTest, ExceptionsInHandlersAreLoggedAndTheStationGoesOn)
{
    Create();
    Bring();
    // The log carries the message after formatting, "bad 7", under the name of the exception type.
    Form->OnException(EQorError(QStringLiteral("bad %d"), {7}));
    EXPECT_TRUE(LogLines().join('\n').contains("EXCEPTION EQorError with message:\r\nbad 7"));
    // A handler that raises (F5 without credentials in the way) leaves the window working.
    Form->OnException(std::runtime_error("plain"));
    EXPECT_TRUE(
        LogLines().join('\n').contains("EXCEPTION std::runtime_error with message:\r\nplain"));
}

// The station's own widgets take every style's colours: what a style sheet set on them is not
// kept into the next style (the application list read light on white after Dark -> Light).
TEST_F(MainFormTest, TheStationsOwnWidgetsTakeTheColoursOfEachNewStyle)
{
    Create();
    Bring();
    for (const TStyleBook *book : Form->StyleBooks) {
        // Goes through every ordered pair of styles, because a leftover shows only in the step
        // from one particular style to another. Setting the earlier style first gives the list a
        // chance to pick up colours it must then let go.
        for (const TStyleBook *before : Form->StyleBooks) {
            ASSERT_TRUE(SetActiveStyle(before->StyleName()));
            ASSERT_TRUE(SetActiveStyle(book->StyleName()));
            QWidget *list = Form->AppList;
            list->ensurePolished();
            SCOPED_TRACE((before->StyleName() + " -> " + book->StyleName()).toStdString());
            EXPECT_EQ(list->palette().color(QPalette::Text), book->Palette().color(QPalette::Text));
            EXPECT_EQ(list->palette().color(QPalette::Base), book->Palette().color(QPalette::Base));
        }
    }
}

// A server list or combo box with no colour of its own shows the new style's list colours after
// a change; one the server coloured keeps that colour on the new style's surfaces, also when the
// colour came while a style was on; a colour the server gave back to the style does not return.
TEST_F(MainFormTest, ServerControlsTakeTheNewStylesColoursAndKeepOnlyTheServersOwn)
{
    Create();
    Bring();
    RunApp(R"({"name":"plainList","type":"listBox","form":"main","properties":{"items":"a|b",
                "w":120,"h":80}},
              {"name":"redList","type":"listBox","form":"main","properties":{"items":"a|b",
                "fontColor":"error","fontSize":20,"y":90,"w":120,"h":80}},
              {"name":"lateList","type":"listBox","form":"main","properties":{"items":"a|b",
                "y":180,"w":120,"h":80}},
              {"name":"plainCombo","type":"comboBox","form":"main","properties":{"items":"a|b",
                "x":150,"w":120}},
              {"name":"redCombo","type":"comboBox","form":"main","properties":{"items":"a|b",
                "fontColor":"error","fontSize":20,"x":150,"y":90,"w":120}},
              {"name":"lateCombo","type":"comboBox","form":"main","properties":{"items":"a|b",
                "x":150,"y":180,"w":120}},
              {"name":"backLabel","type":"label","form":"main","properties":{"text":"Back",
                "fontColor":"error","x":300,"w":80}})");
    // Role is the palette entry the control draws its text with: Text for lists and combo boxes,
    // WindowText for the label. Red marks the controls that still hold a colour from the server at
    // the end; backLabel starts with one but is given "default", so it must follow the style.
    const struct
    {
        const char *Name;
        QPalette::ColorRole Role;
        bool Red;
    } controls[] = {{"plainList", QPalette::Text, false}, {"redList", QPalette::Text, true},
        {"lateList", QPalette::Text, true}, {"plainCombo", QPalette::Text, false},
        {"redCombo", QPalette::Text, true}, {"lateCombo", QPalette::Text, true},
        {"backLabel", QPalette::WindowText, false}};
    const struct
    {
        const char *From, *To;
    } changes[] = {{"Dark", "Light"}, {"Light", "Dark"}, {"Obsidian", "Light"}, {"Light", "Blue"}};
    for (const auto &change : changes) {
        // The order is the point: first style on, then the server's update, then the second style.
        // Sent after the last change, the colours would not have to survive anything.
        ASSERT_TRUE(SetActiveStyle(QString::fromLatin1(change.From)));
        // These come while a style is on, after the controls' first look.
        Client->HandleUiMessage(QString(), false, nullptr,
            Json(R"([{"name":"lateList","type":"listBox","properties":{"fontColor":"error",
                       "fontSize":20}},
                     {"name":"lateCombo","type":"comboBox","properties":{"fontColor":"error",
                       "fontSize":20}},
                     {"name":"backLabel","type":"label","properties":{"fontColor":"default"}}])")
                .get());
        ASSERT_TRUE(SetActiveStyle(QString::fromLatin1(change.To)));
        // Read after the change, so the expected values are those of the new style.
        const QPalette &style = ActiveStyleBook()->Palette();
        const auto name = [](const QColor &AColour) { return AColour.name().toStdString(); };
        for (const auto &control : controls) {
            QWidget &view = ViewOf(control.Name);
            view.ensurePolished();
            SCOPED_TRACE(std::string(change.From) + " -> " + change.To + " " + control.Name);
            // The background is checked for the red controls too: a server's text colour must not
            // hold on to the old style's surface.
            EXPECT_EQ(
                name(view.palette().color(QPalette::Base)), name(style.color(QPalette::Base)));
            EXPECT_EQ(name(view.palette().color(control.Role)),
                name(control.Red ? QColor(Qt::red) : style.color(control.Role)));
            // Only the controls expected to be red were given a font size, 20, so the others have
            // none to compare.
            if (control.Red) {
                EXPECT_EQ(view.font().pixelSize(), 20);
            }
        }
    }
}

TEST_F(MainFormTest, AStyleChangeKeepsTheServersFontsColoursAndAlignment)
{
    Create();
    Bring();
    RunApp(R"({"name":"big","type":"label","form":"main","properties":{"text":"Big",
                "fontSize":28,"fontStyle":"bold","fontColor":"error","textAlign":"right",
                "w":200,"h":40}},
              {"name":"go","type":"button","form":"main","properties":{"text":"Go",
                "fontSize":20,"fontStyle":"italic","fontColor":"#00FF00FF","y":50}},
              {"name":"pick","type":"radioButton","form":"main","properties":{"text":"One",
                "fontSize":18,"fontColor":"error","y":100}})");
    struct Expected
    {
        const char *Name;
        int PixelSize;
        bool Bold, Italic;
        QColor Color;
    };
    // The server's colour text has its alpha last: "#00FF00FF" is red 00, green FF, blue 00, alpha
    // FF, an opaque green. Read in Qt's own order, with alpha first, the same digits would give a
    // fully transparent magenta.
    const Expected controls[] = {{"big", 28, true, false, QColor(Qt::red)},
        {"go", 20, false, true, QColor(Qt::green)}, {"pick", 18, false, false, QColor(Qt::red)}};
    const auto check = [&](const QString &AStyle) {
        for (const Expected &e : controls) {
            QWidget &view = ViewOf(e.Name);
            view.ensurePolished();
            const QFont font = view.font();
            SCOPED_TRACE(AStyle.toStdString() + " " + e.Name);
            // A font set in points reports a pixel size of -1. The point size is then rounded and
            // compared instead, so the server's number has to come back in whichever unit the
            // control uses.
            EXPECT_EQ(
                font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF()), e.PixelSize);
            EXPECT_EQ(font.bold(), e.Bold);
            EXPECT_EQ(font.italic(), e.Italic);
            // Asks the widget for the role it draws its text with, since a label and a button use
            // different ones.
            EXPECT_EQ(view.palette().color(view.foregroundRole()), e.Color);
        }
        // Tests the one flag, because the alignment value also holds the vertical part. The cast
        // relies on "big" being a label in the layout above.
        EXPECT_TRUE(static_cast<QLabel &>(ViewOf("big")).alignment() & Qt::AlignRight);
    };
    // Once before any change, so a value the layout never applied is told apart from one a style
    // change lost.
    check("first");
    for (const TStyleBook *book : Form->StyleBooks) {
        ASSERT_TRUE(SetActiveStyle(book->StyleName()));
        check(book->StyleName());
    }
}

TEST_F(MainFormTest, TheServersFontColourShowsOnEveryTextControlUnderEveryStyle)
{
    Create();
    Bring();
    const char *const names[] = {"label", "button", "textEdit", "memo", "checkBox"};
    QStringList objects;
    int y = 0;
    for (const char *name : names) {
        // The first arg fills both %1 places, so each control is named after its type. Steps of 50
        // with a height of 44 keep the controls apart, and the last ends at 200 + 44 = 244, inside
        // the form's 300.
        objects << QString(R"({"name":"%1","type":"%1","form":"main","properties":{"y":%2,
            "w":160,"h":44,"text":"WWWW","fontSize":24,"fontStyle":"bold","fontColor":"error"}})")
                       .arg(QLatin1String(name))
                       .arg(y);
        y += 50;
    }
    RunApp(objects.join(','));
    // Looks at painted pixels and not at the palette, because a style can paint its own colour
    // over a palette that reads correctly.
    const auto redPixels = [](const QImage &AImage) {
        int count = 0;
        for (int row = 0; row < AImage.height(); ++row)
            for (int column = 0; column < AImage.width(); ++column) {
                const QRgb pixel = AImage.pixel(column, row);
                // Adds 1 for a nearly pure red pixel and 0 otherwise. Smoothed glyph edges blend
                // with the background and mostly drop out: (220, 40, 40) counts, (255, 128, 128)
                // does not. The large bold text is there to leave enough solid red.
                count += qRed(pixel) >= 200 && qGreen(pixel) <= 60 && qBlue(pixel) <= 60;
            }
        return count;
    };
    for (const TStyleBook *book : Form->StyleBooks) {
        ASSERT_TRUE(SetActiveStyle(book->StyleName()));
        for (const char *name : names) {
            const QImage image = ViewOf(name).grab().toImage();
            EXPECT_GE(redPixels(image), 30) << book->StyleName().toStdString() << " " << name;
        }
    }
}

TEST_F(MainFormTest, OnTheDesktopTheApplicationAreaLiesBesideTheListAndScalesToTheRest)
{
    for (const char *device : {"desktop", "phone"}) {
        SCOPED_TRACE(device);
        Form.reset();
        DoneRuxCore();
        DoneOstrelEnvironment();
        DoneOstrelIO();
        DoneRuxIO();
        FLog.reset();
        Create({QStringLiteral("-device:") + device});
        Bring();
        Form->resize(1400, 900);
        Form->show();
        Form->OnOstrelStateChanged(Client, STATE_CLIENT_READY, QString());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        // Shown explicitly so that both devices are measured with the list open, whatever the
        // state handler chose.
        Form->AppListLayout->show();
        // Delivers the pending layout requests, then settles the outer layout before the inner
        // one, whose space depends on it. Geometry read earlier could still be that of the old
        // size.
        QCoreApplication::sendPostedEvents();
        Form->centralWidget()->layout()->activate();
        Form->ClientLayout->layout()->activate();

        const QRect list = Form->AppListLayout->geometry();
        const QRect area = Form->AppBoxLayout->geometry();
        // Where the application's own x = 0 lands in the window's client layout.
        const QPoint origin = Form->AppBoxLayout->mapTo(Form->ClientLayout,
            Form->AppBoxLayout->mapFromScene(Form->AppBoxProxy->mapToScene(QPointF(0, 0))));
        if (QLatin1String(device) == QLatin1String("desktop")) {
            // QRect::right() is left + width - 1, so a list 300 wide at 0 ends at 299 and the area
            // beside it starts at 300.
            EXPECT_GE(area.left(), list.right()) << "side by side";
            EXPECT_GE(origin.x(), list.right()) << "nothing of the application under the list";
            // The area takes exactly the rest of the width, so there is neither an overlap nor a
            // gap.
            EXPECT_EQ(area.width(), Form->ClientLayout->width() - list.width());
        } else {
            EXPECT_EQ(area.left(), 0) << "the list comes over the area";
        }
        // The expected scale is worked out from the sizes actually laid out, so it holds for both
        // devices; m11 is the horizontal factor of the view's transform.
        EXPECT_DOUBLE_EQ(Form->AppBoxLayout->transform().m11(),
            AppBoxScaleFor(Form->AppBoxLayout->size(), Form->ApplicationBox->size()));
    }
}

// Double clicks through the window on the calendar in the scaled area, at the times a window
// system gives its events: hours after it started. The form's surface passes unhandled presses
// on to what lies beneath it; a press passed on without its time would make the next real
// press look too late to double it.
TEST_F(MainFormTest, DoubleClicksOnTheCalendarInTheScaledAreaReachItAtTheWindowSystemsTimes)
{
    struct TCase
    {
        const char *Name;
        bool OnMeeting; // else on the header of the meeting's day
    } cases[]
        = {{"a meeting opens its editor", true}, {"a day's header switches to that day", false}};
    int opened = 0;
    const TNyvTaskEditorFactory old = SetTaskEditorFactory(
        [&](QWidget *, const TNyvCalendarItemData &, TNyvCalendarItemEditHandler) {
            ++opened;
            return std::unique_ptr<INyvTaskEditor>();
        });
    Create();
    Bring();
    Form->move(40, 30);
    Form->resize(1000, 700);
    RunApp(R"({"name":"planner","type":"calendar","form":"main","properties":{
                "w":380,"h":280,"date":"2024-05-06","viewMode":"week"},
                "events":{"onClick":"planner.onClick"}})");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    auto &calendar = static_cast<TNyvCalendar &>(ViewOf("planner"));
    // A meeting on another day than the calendar's: the first click moves the date to it.
    calendar.AddTask(7, EncodeDate(2024, 5, 9), EncodeDate(2024, 5, 9) + 0.5, "Visit", "", "", "");
    // Mouse times are in milliseconds: 12,000,000 is 3 hours 20 minutes. Taking the larger value
    // keeps the clock from running backwards if earlier tests moved it further.
    QTest::lastMouseTimestamp = std::max(QTest::lastMouseTimestamp, 12'000'000);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        opened = 0;
        // Both cases start from the same week and day, since the first one moves the date.
        calendar.SetViewMode(TNyvCalendarViewMode::Week);
        calendar.SetDate(EncodeDate(2024, 5, 6));
        // The boxes are laid out in the event loop after the view changes; front() below needs at
        // least one.
        QTRY_VERIFY(!calendar.Planner()->Geometry().Boxes().empty());
        QCoreApplication::sendPostedEvents();
        const TNyvPlannerGeometry &geometry = calendar.Planner()->Geometry();
        // Position 3 counts from 0: the week starts on Monday 6 May, so it is Thursday the 9th,
        // the meeting's day.
        const QPoint inPlanner = c.OnMeeting ? geometry.Boxes().front().Rect.center()
                                             : geometry.PositionHeaderRect(3).center();
        // The application box sits in a graphics scene, so no single mapTo leads from the planner
        // to the window. The point goes from planner to box, through the proxy into the scene, out
        // to the view and then to the window, picking up the area's scale on the way.
        const QPoint inBox = calendar.Planner()->viewport()->mapTo(Form->ApplicationBox, inPlanner);
        const QPoint inView
            = Form->AppBoxLayout->mapFromScene(Form->AppBoxProxy->mapToScene(inBox));
        // Through the window, so the application tells the double click from two clicks.
        const QPoint inWindow = Form->AppBoxLayout->viewport()->mapTo(Form.get(), inView);
        QTest::mouseDClick(Form->windowHandle(), Qt::LeftButton, {}, inWindow);
        if (c.OnMeeting) {
            // Exactly one opening: zero would mean the double click was lost, two that it was
            // taken twice.
            EXPECT_EQ(opened, 1);
        } else {
            EXPECT_EQ(calendar.ViewMode(), TNyvCalendarViewMode::Day);
            // DateOf drops the time of day, so just the day has to match.
            EXPECT_EQ(DateOf(calendar.Date()), EncodeDate(2024, 5, 9));
        }
    }
    SetTaskEditorFactory(old);
}
