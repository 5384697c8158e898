// Shared test fixture of the control model: a recording outbound channel in QOR_IO, the log
// captured, the registry started, a host application and a container widget for the views.
#pragma once

#include "LogCapture.h"
#include "ORV.Readers.JSON.h"
#include "Ostrel.h"
#include "QtPrinters.h"
#include "RUX.Core.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <ostream>

struct TPostedEvent
{
    QString EventID;
    QString ObjectID;
    TQorPairs Header;
    TQorPairs Properties;
    TQorPairs Parameters;
};

// "name=value" of each pair, joined by ",".
QString PairsText(const TQorPairs &APairs);

class TRecordingIO : public IQorIO
{
public:
    void SendEvent(const QString &AEventID, const QString &AObjectID, const TQorPairs &AHeader,
        const TQorPairs &AProperties, const TQorPairs &AParameters, const TQorPairs &) override
    {
        Record(AEventID, AObjectID, AHeader, AProperties, AParameters);
    }
    void PostEvent(const QString &AEventID, const QString &AObjectID, const TQorPairs &AHeader,
        const TQorPairs &AProperties, const TQorPairs &AParameters, const TQorPairs &) override
    {
        Record(AEventID, AObjectID, AHeader, AProperties, AParameters);
    }
    std::vector<TPostedEvent> Events() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FEvents;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FEvents.clear();
    }

private:
    void Record(const QString &AEventID, const QString &AObjectID, const TQorPairs &AHeader,
        const TQorPairs &AProperties, const TQorPairs &AParameters)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FEvents.push_back({AEventID, AObjectID, AHeader, AProperties, AParameters});
    }
    mutable std::mutex FLock;
    std::vector<TPostedEvent> FEvents;
};

class TFakeHost : public IRuxControlHost
{
public:
    void BeginOperation(TRuxControl *, int32_t AStatusID, const TQorPairs &) override
    {
        Operations.append(QString("begin %1").arg(AStatusID));
    }
    void EndOperation(TRuxControl *, int32_t AStatusID) override
    {
        Operations.append(QString("end %1").arg(AStatusID));
    }
    QWidget *GetContainer() override { return Container; }
    bool FindControl(const QString &, TRuxControl *&AControl) override
    {
        AControl = nullptr;
        return false;
    }
    void Notify(TRuxControl *, int32_t AEvent) override { Notified.append(AEvent); }
    IRuxMessageContext *MessageContext() override { return nullptr; }
    bool IsOurCommContext() override { return OurCommContext; }

    QWidget *Container = nullptr;
    QStringList Operations;
    QList<int32_t> Notified;
    // Whether the message being applied answers this station's own event.
    bool OurCommContext = true;
};

class ControlsTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates a control of class T inside AParent (the form when none is given).
    template<typename T>
    std::unique_ptr<T> Make(const QString &AName, TRuxControl *AParent = nullptr)
    {
        std::unique_ptr<TRuxControl> control
            = ClassOf<T>()->Create(&Host, AName, AParent ? AParent : Form.get());
        return std::unique_ptr<T>(static_cast<T *>(control.release()));
    }
    // Reads the item's JSON text as an update (ApplyState) or a layout (LoadState).
    static void Apply(TRuxControl &AControl, const QString &AItem);
    static void Load(TRuxControl &AControl, const QString &AItem);
    // The control's view as the widget class it is known to be.
    template<typename TView>
    static TView &ViewOf(const TRuxControl &AControl)
    {
        return *static_cast<TView *>(AControl.Instance());
    }
    // The log lines at warning level and above.
    QStringList Warnings() const;

    std::unique_ptr<TLogCapture> Log;
    TRecordingIO IO;
    TFakeHost Host;
    std::unique_ptr<QWidget> Container;
    std::unique_ptr<TRuxControl> Form;
};
