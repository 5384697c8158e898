/*
 * Implements the two test controls and the fixture that brings the whole control environment up
 * and down around each test. SetUp starts the core, the registry, the recording IO and the
 * environment before it creates the application, and TearDown frees the application before any of
 * them. The message helpers parse JSON, pass its parts to the application and turn an exception
 * into the returned text. The recording controls write to static lists, which outlive a test and
 * are therefore cleared in SetUp.
 */
#include "ApplicationFixture.h"

#include "ORV.Readers.JSON.h"
#include "Ostrel.IO.h"
#include "RUX.Controls.h"
#include "RUX.IO.h"
#include "RUX.Statuses.h"
#include "RUX.StdCtrls.h"
#include "device/ScreenService.h"

#include <QDir>
#include <QScopeGuard>

QStringList TRecordingDataControl::Calls;
QStringList TRecordingDataControl::DatasetAtDestruction;

void TStatusProbe::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    BindEvent(AReader, "onStatus");
}

// Echoes the requested id as the status code, so a test can tell which request was answered. A
// throw or a false return leaves the output arguments untouched.
bool TStatusProbe::GetStatus(
    int32_t AStatusID, int32_t &AStatusCode, QString &AStatusText, int32_t &AStatusProgress)
{
    if (Throws)
        throw EQorError("the probe failed");
    if (!Answers)
        return false;
    AStatusCode = AStatusID;
    AStatusText = UploadingStatusText(Progress);
    AStatusProgress = Progress;
    return true;
}

TRecordingDataControl::~TRecordingDataControl()
{
    // The cast succeeds only while the data-aware part of the application still exists; a control
    // destroyed later than that would leave no entry. A control without a dataset name leaves none
    // either.
    auto *app = dynamic_cast<TQorDataAwareApplication *>(Owner());
    if (app && !FDataset.isEmpty())
        DatasetAtDestruction.append(Name() + (app->GetDataset(FDataset) ? ": yes" : ": no"));
}

void TRecordingDataControl::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    AReader.Properties().Read("dataset", FDataset);
}

// Cells are read back from the dataset by row id, so the row must already be stored when the
// application makes this call.
void TRecordingDataControl::DoAddRow(int32_t ARowID, const TDataset &ADataset)
{
    QStringList cells;
    for (int i = 0; i < ADataset.ColumnCount(); ++i)
        cells.append(ADataset.GetCell(ARowID, i));
    Record(QString("add %1 [%2]").arg(ARowID).arg(cells.join(',')));
}

void TRecordingDataControl::DoSetFields(const TDataset &ADataset)
{
    QStringList columns;
    for (int i = 0; i < ADataset.ColumnCount(); ++i)
        columns.append(ADataset.GetColumn(i));
    // Uses the name the dataset carries, which may differ in case from the one this control was
    // given.
    Record("fields " + ADataset.Name() + " [" + columns.join(',') + "]");
}

void ApplicationTest::SetUp()
{
    Log = std::make_unique<TLogCapture>();
    // Null when the variable is not set, which TearDown uses to choose between removing it and
    // restoring it.
    SavedRoot = qgetenv("QOR_ROOT");
    qputenv("QOR_ROOT", Root.path().toUtf8());
    QDir().mkpath(Root.path() + "/ostrel/");
    InitRuxCore();
    RegisterAllControls();
    RegisterControls({ClassOf<TStatusProbe>(), ClassOf<TRecordingDataControl>()});
    QOR_IO = &IO;
    TRecordingDataControl::Calls.clear();
    TRecordingDataControl::DatasetAtDestruction.clear();
    Container = std::make_unique<QWidget>();
    Container->resize(1920, 1000);
    StartEnvironment("Desktop");
    App = NewApplication({Screen_Desktop});
}

void ApplicationTest::TearDown()
{
    // The application goes first, while its container widget, the recording IO and the core it was
    // created with still exist.
    App.reset();
    Container.reset();
    QOR_IO = nullptr;
    DoneRuxCore();
    // The test framework runs TearDown even after a failed SetUp, so the environment is closed
    // only if it was started.
    if (EnvironmentStarted) {
        DoneOstrelEnvironment();
        DoneOstrelIO();
        DoneRuxIO();
    }
    if (SavedRoot.isNull())
        qunsetenv("QOR_ROOT");
    else
        qputenv("QOR_ROOT", SavedRoot);
    Log.reset();
}

void ApplicationTest::StartEnvironment(const QString &AStation)
{
    // A test may call this again for another station type; the running environment is then closed
    // in the reverse of the order in which it was started.
    if (EnvironmentStarted) {
        DoneOstrelEnvironment();
        DoneOstrelIO();
        DoneRuxIO();
    }
    InitRuxIO();
    InitOstrelIO();
    InitOstrelEnvironment({"-screen:" + AStation},
        std::make_unique<TFixedScreenService>(
            QSizeF(1920, 1080), 1.0f, TScreenOrientation::Landscape));
    EnvironmentStarted = true;
}

std::unique_ptr<TQorDataAwareApplication> ApplicationTest::NewApplication(
    TQorScreenTypes AScreenTypes)
{
    return std::make_unique<TQorDataAwareApplication>(&Host, "crm", AScreenTypes, Container.get());
}

QString ApplicationTest::Handle(const QString &AMessage, bool ALayout)
{
    TJSONObject message;
    // Parsing stands outside the try block, so malformed JSON in a test reaches the test as an
    // exception and not as a returned text.
    message.Parse(AMessage);
    const auto handleItems = [&](const QString &AList, bool AForms) {
        TJSONObject *items = message.TryGetList(AList);
        // A message without this list is accepted and simply handles no items.
        for (int i = 0; items && i < items->ItemCount(); ++i) {
            TJSONObject &item = items->Items(i).ToObject();
            QString name;
            QString type = "form";
            item.ReadString("name", name);
            if (!AForms) {
                // Removes the default, so that an object that names no type is not taken for a
                // form.
                type.clear();
                item.ReadString("type", type);
            }
            TJSONControlReader reader(&item);
            if (ALayout)
                App->LoadState(name, type, reader);
            else
                App->ApplyState(name, type, reader);
        }
    };
    // One batch per message, as the station client runs it.
    App->BeginItemBatch();
    // Closes the batch on the normal path and after an error alike.
    const auto batchEnd = qScopeGuard([&] { App->EndItemBatch(); });
    try {
        handleItems("forms", true);
        handleItems("objects", false);
        App->AdjustTabOrder();
        if (ALayout) {
            App->Activate();
            App->UpdateData();
        }
    } catch (const std::exception &E) {
        return QString::fromUtf8(E.what());
    }
    return {};
}

namespace {
// Shared by both dataset messages: errors from the handler come back as text, while errors from
// parsing pass through to the test.
QString RunDatasetMessage(
    const QString &AMessage, const std::function<void(TJSONObject &)> &AHandle)
{
    TJSONObject message;
    message.Parse(AMessage);
    try {
        AHandle(message);
    } catch (const std::exception &E) {
        return QString::fromUtf8(E.what());
    }
    return {};
}
} // namespace

QString ApplicationTest::DataInit(const QString &AName, const QString &AMessage)
{
    return RunDatasetMessage(AMessage, [&](TJSONObject &AMsg) {
        // The old dataset goes before the new one is checked, so a message that fails leaves
        // nothing of it. The result is ignored because there may be none to delete.
        App->DeleteDataset(AName);
        App->AddDataset(AName, AMsg.TryGetList("fields"), AMsg.TryGetObject("data"));
    });
}

QString ApplicationTest::DataSet(const QString &AName, const QString &AMessage)
{
    return RunDatasetMessage(AMessage, [&](TJSONObject &AMsg) {
        // No delete here: data_SET replaces an existing dataset itself.
        App->data_SET(AName, AMsg.TryGetList("fields"), AMsg.TryGetList("data"), 0);
    });
}

TRuxControl *ApplicationTest::Control(const QString &AName)
{
    TRuxControl *control = nullptr;
    App->FindControl(AName, control);
    return control;
}

QStringList ApplicationTest::LinesOf(const QString &ATag) const
{
    QStringList result;
    for (const QString &line : Log->Lines()) {
        const qsizetype at = line.indexOf(ATag);
        // Skips the tag and the one character after it, so "WARNING: text" gives "text"; what
        // stands before the tag is dropped.
        if (at >= 0)
            result.append(line.mid(at + ATag.size() + 1));
    }
    return result;
}
