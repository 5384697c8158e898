// Fixture of the application tests: a station root in a temporary folder with the environment
// started on a fixed screen, the registry with the standard controls and two test controls, a
// recording QOR_IO, a host with a chosen protocol version, and a data-aware application in a
// container widget. Handle plays the station client's handling of one UI message.
#pragma once

#include "ControlsFixture.h"
#include "RUX.Applications.h"
#include "RUX.Classes.h"

#include <QTemporaryDir>
#include <QWidget>

#include <atomic>
#include <memory>

// A control that answers its timed status with the id it is asked for and its progress, and
// counts its activations.
class TStatusProbe : public TPositionedRuxControl
{
    RUX_CONTROL(TStatusProbe, "statusProbe", QWidget)

public:
    void ReadState(TQorControlReader &AReader) override;
    bool GetStatus(int32_t AStatusID, int32_t &AStatusCode, QString &AStatusText,
        int32_t &AStatusProgress) override;
    void Activate() override { ++Activations; }
    void Deactivate() override { ++Deactivations; }

    std::atomic<int32_t> Progress {0};
    std::atomic<bool> Answers {true};
    std::atomic<bool> Throws {false};
    int Activations = 0;
    int Deactivations = 0;
};

// A data-aware control that records every call it gets from its application, in one log shared
// by all of them ("name: call").
class TRecordingDataControl : public TPositionedRuxControl, public IDataAwareControl
{
    RUX_CONTROL(TRecordingDataControl, "recordingData", QWidget)

public:
    ~TRecordingDataControl() override;
    void ReadState(TQorControlReader &AReader) override;

    QString GetDataset() const override { return FDataset; }
    void DataUpdating() override { Record("updating"); }
    void DataUpdated() override { Record("updated"); }
    void DoAddRow(int32_t ARowID, const TDataset &ADataset) override;
    void DoDeleteRow(int32_t ARowID) override { Record(QString("delete %1").arg(ARowID)); }
    void DoSetFields(const TDataset &ADataset) override;
    void DoUpdateRow(int32_t ARowID, const TDataset &, const QStringList &) override
    {
        Record(QString("update %1").arg(ARowID));
    }
    void UpdateView() override { Record("view"); }

    static QStringList Calls;
    // Whether the dataset was still there when each control went ("name: yes/no").
    static QStringList DatasetAtDestruction;

private:
    void Record(const QString &ACall) { Calls.append(Name() + ": " + ACall); }
    QString FDataset;
};

class TFakeApplicationHost : public IQorApplicationHost
{
public:
    TQorMessageVersion GetVersion() override { return Version; }
    bool IsOurCommContext() override { return OurContext; }
    IRuxMessageContext *MessageContext() override { return nullptr; }

    TQorMessageVersion Version = TQorMessageVersion::QOR3;
    bool OurContext = false;
};

class ApplicationTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the environment for a station of screen type AStation (the desktop by default).
    void StartEnvironment(const QString &AStation);
    std::unique_ptr<TQorDataAwareApplication> NewApplication(TQorScreenTypes AScreenTypes);

    // The station client's handling of one UI message (a JSON text with "forms" and "objects"):
    // forms first, then objects, LoadState for a layout and ApplyState for an update; then the
    // tab order, and after a layout Activate and UpdateData. An error ends the message; its
    // text is returned (empty when none).
    QString Handle(const QString &AMessage, bool ALayout);
    QString Layout(const QString &AMessage) { return Handle(AMessage, true); }
    QString Update(const QString &AMessage) { return Handle(AMessage, false); }
    // A dataset message (a JSON text with "fields" and "data") handed to the application as the
    // station client hands a "data-init" or a "data-set"; the error text, empty when none.
    QString DataInit(const QString &AName, const QString &AMessage);
    QString DataSet(const QString &AName, const QString &AMessage);

    TRuxControl *Control(const QString &AName);
    template<typename T>
    T *ControlAs(const QString &AName)
    {
        return dynamic_cast<T *>(Control(AName));
    }
    // Log lines of the given tags ("WARNING:", "Notice:", ...), without the time.
    QStringList LinesOf(const QString &ATag) const;

    std::unique_ptr<TLogCapture> Log;
    QTemporaryDir Root;
    QByteArray SavedRoot;
    bool EnvironmentStarted = false;
    TRecordingIO IO;
    TFakeApplicationHost Host;
    std::unique_ptr<QWidget> Container;
    std::unique_ptr<TQorDataAwareApplication> App;
};
