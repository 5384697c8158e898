// Tick-by-tick tests of the message client: a client that records its hooks, and a fixture
// that walks it along its road over the scripted MQTT connection.
#pragma once

#include "FakeMqttLink.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "Zel.Logging.h"
#include "_QOR.Client.h"

#include <gtest/gtest.h>

#include <memory>

// The client with its protected parts open to the tests and its hooks recorded.
class TTestClient : public TQorClient
{
public:
    using TQorClient::AddCallback;
    using TQorClient::CallbackTimerProc;
    using TQorClient::MessageType;
    using TQorClient::PackAndSendOutBuffer;
    using TQorClient::ProcessMQTTMessages;
    using TQorClient::SetClientState;
    using TQorClient::TQorClient;

    // The Handle hooks append their text here as they run, so the list shows both what was called
    // and in which order. Tests compare the texts literally.
    QStringList Hooks;
    int StateChanges = 0;
    // Holds the tags as they were during the last UI hook. Tests read this copy because Tags() is
    // null again once the tick is over.
    QString TagsSeen;
    std::function<void()> OnUiMessage;
    bool ThrowInLoginHook = false;
    // A data-init is held for this many resumes ("resume N" each, "data-init done" at the
    // end); ThrowOnResume makes that resume raise instead.
    int HoldDataInit = 0;
    // Zero stands for no failure: FResumes is raised before the comparison, so it is at least 1
    // there.
    int ThrowOnResume = 0;
    using TQorClient::MessageHeld;

protected:
    void AfterStateChange() override { ++StateChanges; }
    void HandleCommandMessage(const QString &ACommand) override { Hooks << "command " + ACommand; }
    void HandleCustomMessage(TJSONObject &AData) override
    {
        Hooks << "custom " + AData.GetJsonString();
    }
    void HandleLoginResponse(bool ASucceeded, const TQorUserApps *AUserApps) override
    {
        // A null list is written as -1, which keeps a refused login ("login 0 -1") apart from an
        // accepted one with an empty list.
        Hooks << QStringLiteral("login %1 %2")
                     .arg(ASucceeded)
                     .arg(AUserApps ? AUserApps->size() : -1);
        if (ThrowInLoginHook)
            throw Exception(QStringLiteral("hook failed"));
    }
    void HandleLoginUpdate(const TQorUserApps &AUserApps) override
    {
        Hooks << QStringLiteral("login-update %1").arg(AUserApps.size());
    }
    void HandleStatus(const QString &AType, const QString &AText, bool AVisible) override
    {
        Hooks << QStringLiteral("status %1 %2 %3").arg(AType, AText).arg(AVisible);
    }
    void HandleUiMessage(
        const QString &ASessionID, bool AReset, TJSONObject *AForms, TJSONObject *AObjects) override
    {
        // As in the login hook, -1 means the part was absent and 0 that it was there but empty.
        Hooks << QStringLiteral("ui %1 reset=%2 forms=%3 objects=%4")
                     .arg(ASessionID)
                     .arg(AReset)
                     .arg(AForms ? AForms->ItemCount() : -1)
                     .arg(AObjects ? AObjects->ItemCount() : -1);
        TagsSeen = Tags() ? Tags()->Text().join(QLatin1Char(',')) : QStringLiteral("<none>");
        if (OnUiMessage)
            OnUiMessage();
    }
    void HandleDataInit(const QString &ADataset, TJSONObject *AFields, TJSONObject *AData) override
    {
        Hooks << QStringLiteral("data-init %1 %2 %3")
                     .arg(ADataset)
                     .arg(AFields ? AFields->ItemCount() : -1)
                     .arg(AData ? AData->ItemCount() : -1);
        // The count starts again with each data-init, so HoldDataInit applies to one message and
        // not to the whole test.
        FResumes = 0;
        if (HoldDataInit > 0)
            HoldMessage();
    }
    bool ResumeMessage() override
    {
        // With HoldDataInit = 3, calls 1 and 2 return false and keep the message held; call 3
        // records "data-init done" and returns true.
        ++FResumes;
        Hooks << QStringLiteral("resume %1").arg(FResumes);
        // The raise comes after the "resume N" entry, so a failing resume still shows in Hooks,
        // but without "data-init done".
        if (FResumes == ThrowOnResume)
            throw EQorError(QStringLiteral("fill failed"));
        if (FResumes < HoldDataInit)
            return false;
        Hooks << QStringLiteral("data-init done");
        return true;
    }
    void HandleDataSet(
        const QString &ADataset, TDateTime, TJSONObject *, TJSONObject *AData) override
    {
        Hooks
            << QStringLiteral("data-set %1 %2").arg(ADataset).arg(AData ? AData->ItemCount() : -1);
    }
    void HandleDataUpdate(
        const QString &ADataset, TDateTime, TDateTime, TJSONObject *, TJSONObject *) override
    {
        Hooks << QStringLiteral("data-update %1").arg(ADataset);
    }

private:
    int FResumes = 0;
};

inline const QString TEST_MACHINE_ID = QStringLiteral("4C4C4544-0042-3510-8052-B4C04F4C4E31");
// The same 32 hex digits as TEST_MACHINE_ID, in lower case and regrouped from 8-4-4-4-12 to
// 8-8-8-8. Change both together.
inline const QString TEST_DEVICE_ID = QStringLiteral("4c4c4544-00423510-8052b4c0-4f4c4e31");

struct TStateReport
{
    TQorClientState State;
    QString Details;
    // Lets EXPECT_EQ compare whole lists of reports, state and text alike.
    bool operator==(const TStateReport &) const = default;
};

// GoogleTest picks this operator up to print a report by its state name when a comparison fails.
inline std::ostream &operator<<(std::ostream &AStream, const TStateReport &AReport)
{
    return AStream << TQorClientState_::GetName(AReport.State).toStdString() << " \""
                   << AReport.Details.toStdString() << "\"";
}

class ClientFixture : public ::testing::Test
{
protected:
    ClientFixture()
    {
        TQorClientConfig config;
        config.BrokerHost = QStringLiteral("broker.test");
        config.SystemPassword = QStringLiteral("sys-secret");
        config.MachineID = TEST_MACHINE_ID;
        config.MqttFactory = World.Factory();
        // The lambda reads the field at the time of the call, so assigning ClockTime moves the
        // client's clock.
        config.Clock = [this] { return ClockTime; };
        Client = std::make_unique<TTestClient>(QStringLiteral("HALL-3/Desktop"), config);
        Client->SetOnLog([this](TQorClient *, const QString &AMessage) { Lines << AMessage; });
        Client->SetOnStateChange(
            [this](TQorClient *, TQorClientState AState, const QString &ADetails) {
                // Stored before OnReport runs, so a callback already finds its own report at the
                // end of Reports.
                Reports.append({AState, ADetails});
                if (OnReport)
                    OnReport(AState);
            });
    }

    // Drives the state machine by direct calls, which lets a test count the exact number of turns
    // a step takes.
    void Tick(int ACount = 1)
    {
        for (int i = 0; i < ACount; ++i)
            Client->ProcessState();
    }
    TQorClientState State() const { return Client->ClientState(); }

    // The client's normal road from start to a ready system, one acknowledgement at a time.
    void ToSystemReady()
    {
        Client->Start();
        Tick();
        World.Connected();
        Tick();
        World.SubAck();
        Tick();
        // ASSERT_EQ returns from this function alone and needs a void return type, hence helpers
        // that check the state themselves instead of returning it.
        ASSERT_EQ(State(), STATE_SYSTEM_READY);
    }
    // AApps is pasted in as raw JSON, so it must be a valid array. It sets no message beyond the
    // application list.
    static QByteArray LoginOk(const QString &AApps
        = QStringLiteral(R"([{"name":"crm","screens":["Desktop","TabletLs"]}])"))
    {
        return QStringLiteral(
            R"({"ver":3,"message":"login-response","result":"OK","AppScreens":%1})")
            .arg(AApps)
            .toUtf8();
    }
    QString LoginTopic() const { return QStringLiteral("sysuser/2client/login/") + TEST_DEVICE_ID; }
    void ToClientReady()
    {
        ToSystemReady();
        Client->Login(QStringLiteral("alice"), QStringLiteral("wonder-land"));
        Tick();
        ASSERT_EQ(State(), STATE_CLIENT_VERIFYING);
        // The login answer takes effect on delivery: the state is checked before the next tick.
        World.Deliver(LoginTopic(), LoginOk());
        ASSERT_EQ(State(), STATE_CLIENT_VERIFIED);
        // A verified login opens a new connection under the user's name, so a second round of
        // tick, acknowledgement and tick is needed.
        Tick();
        World.Connected();
        Tick();
        ASSERT_EQ(State(), STATE_CLIENT_READY);
    }
    void ToAppReady(const QString &AApp = QStringLiteral("crm"))
    {
        ToClientReady();
        Client->SelectApp(AApp);
        Tick();
        ASSERT_EQ(State(), STATE_APP_SUBSCRIBING);
        World.SubAck();
        Tick();
        ASSERT_EQ(State(), STATE_APP_READY);
    }
    QStringList LinesContaining(const QString &AText) const { return Lines.filter(AText); }

    TLogCapture Log {TSeverityLevel::debug};
    TFakeMqttWorld World;
    TDateTime ClockTime = EncodeDate(2026, 12, 21) + EncodeTime(9, 5, 3, 7);
    std::unique_ptr<TTestClient> Client;
    // Text from the client's OnLog event. The logger's own lines, with their "ERROR:" and
    // "WARNING:" marks, are in Log instead.
    QStringList Lines;
    QList<TStateReport> Reports;
    std::function<void(TQorClientState)> OnReport;
};
