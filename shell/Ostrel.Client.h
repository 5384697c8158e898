// The station client: the message client of this station. It keeps the user's applications
// that this screen type can show, creates the running data-aware application when one is
// subscribed, hands it the UI and dataset messages, stamps the screen type into every event
// and maps the client's 24 states onto the eight the shell shows.
#pragma once

#include "Ostrel.Commands.h"
#include "Ostrel.h"
#include "RUX.Applications.h"
#include "_QOR.Client.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>

// The shell state of a client state; raises EOstrelError "Unknown base state: %d" for
// STATE_NULL, STATE_ABORT and STATE_RESTORING.
TOstrelState ClientStateToOstrelState(TQorClientState AState);

// The names of AUserApps whose screen types share a member with the station's KOSHER_SCREENS
// entry, sorted without regard to case.
QStringList KosherAppsOf(const TQorUserApps &AUserApps, TQorScreenType AScreenType);

class TQorOstrel : public TQorClient,
                   public IQorApplicationHost,
                   public IRuxMessageContext,
                   private IOstrelCommandTarget
{
public:
    // Sets QOR_IO to this client; clears it again when it goes.
    TQorOstrel(IOstrelHost *AHost, QWidget *AUIContainer, TQorScreenType AScreenType);
    TQorOstrel(IOstrelHost *AHost, QWidget *AUIContainer, TQorScreenType AScreenType,
        TQorClientConfig AConfig);
    ~TQorOstrel() override;

    // Unsubscribes everything when connected and releases the MQTT object; never raises.
    void Stop();
    // Clears the running application and asks the server for its user interface again; does
    // nothing while no application runs.
    void RefreshUI();
    // Publishes {"ver":2,"event":"echo","message":AMessage} at once; AMessage is a JSON text
    // and goes in unchanged.
    void Echo(const QString &AMessage);
    QString GetActiveAppID() const;
    TOstrelState GetState() const;

    const QStringList &KosherApps() const { return FKosherApps; }
    const QString &LastErrorMessage() const { return FLastErrorMessage; }
    TQorDataAwareApplication *Application() const { return FApplication.get(); }
    TQorScreenType ScreenType() const { return FScreenType; }
    void SelectApp(const QString &AAppID) override;

    // IQorApplicationHost.
    TQorMessageVersion GetVersion() override;
    bool IsOurCommContext() override;
    IRuxMessageContext *MessageContext() override;
    // IRuxMessageContext.
    QStringList Tags() const override;

protected:
    void HandleCommandMessage(const QString &ACommand) override;
    void HandleLoginResponse(bool ASucceeded, const TQorUserApps *AUserApps) override;
    void HandleLoginUpdate(const TQorUserApps &AUserApps) override;
    void HandleObjectMessage(const QString &AObjectName, const QString &AObjectType,
        const QString &ASourceDeviceId, TJSONObject *AProperties, TJSONObject &ASourceMsg) override;
    void HandleUiMessage(const QString &ASessionID, bool AReset, TJSONObject *AForms,
        TJSONObject *AObjects) override;
    // Large datasets are filled in slices: the message is held until the fill has ended.
    void HandleDataInit(const QString &ADataset, TJSONObject *AFields, TJSONObject *AData) override;
    void HandleDataSet(const QString &ADataset, TDateTime ACdtTo, TJSONObject *AFields,
        TJSONObject *AData) override;
    bool ResumeMessage() override;
    void HandleDataUpdate(const QString &ADataset, TDateTime ACdtFrom, TDateTime ACdtTo,
        TJSONObject *AUpdates, TJSONObject *ADeletes) override;
    void AfterStateChange() override;
    QString ClientType() const override;
    void PreprocessEvent(const QString &AEventID, TJSONObject &AJSON) const override;
    void DoAppRefresh() override;
    void DoAppSubscribe(const QString &AAppID) override;
    QString GetUserTopic() const override;

    // Runs the station command carried by an "_ostrel" object.
    void HandleOstrelCommand(TJSONObject &AProperties);

private:
    // IOstrelCommandTarget: what the station commands act on.
    void SetUIBusy() override;
    void SetUIReady() override;
    void BeginAppUpdate() override;
    void EndAppUpdate() override;
    void ClearApp() override;
    void RequestUi() override;
    QWidget *FindControlView(const QString &AName) override;

    void FilterKosherApps(const TQorUserApps *AList);
    // False (with the info line) for an item addressed to this very device.
    bool CanProcessState(TJSONObject &AState) const;
    void ApplyItem(const QString &AName, const QString &AType, TJSONObject &AItem, bool AReset);

    QPointer<QWidget> UIContainer;
    std::unique_ptr<TQorDataAwareApplication> FApplication;
    // The user the running application and the file folders were bound for.
    QString FApplicationUser;
    IOstrelHost *FHost = nullptr;
    QStringList FKosherApps;
    QString FLastErrorMessage;
    TQorScreenType FScreenType = Screen_Desktop;
    // The screen type of the running application, or FScreenType: read by PreprocessEvent on
    // any thread, so it never touches an application that may be going.
    std::atomic<TQorScreenType> FEventScreenType {Screen_Desktop};
};
