/*
 * Sends UI messages with embedded commands straight into the station client and checks their
 * effect on real controls, the host's busy state, exported files and published requests. The
 * fixture builds the client over a fake MQTT world, selects one application and loads a small
 * form, and then forgets what was published so far. Each test passes its JSON through Ui(), where
 * an object named "_ostrel" carries the command in "_exec" among ordinary controls. The order of
 * the objects matters, as a command can let the rest of the message apply or end it.
 */
#include "FakeMqttLink.h"
#include "Ostrel.AddOns.PDF.h"
#include "Ostrel.Client.h"
#include "QOR.h"
#include "RUX.Controls.h"
#include "RUX.Core.h"
#include "RUX.StdCtrls.h"
#include "ShellFixture.h"

#include <QFileInfo>
#include <QImage>
#include <QPdfDocument>
#include <QWidget>

namespace {

// Lifts the handlers that the tests call into the public part and inherits the constructors; it
// changes no behaviour.
class TCommandedOstrel : public TQorOstrel
{
public:
    using TQorOstrel::DoAppSubscribe;
    using TQorOstrel::HandleUiMessage;
    using TQorOstrel::SetAppList;
    using TQorOstrel::TQorOstrel;
};

class TBusyHost : public IOstrelHost
{
public:
    void BringToFront() override { }
    void SetUIBusy() override { Calls << "busy"; }
    void SetUIReady() override { Calls << "ready"; }
    QStringList Calls;
};

// The station client with the application "crm" running, one form "main" and a label "title".
class StationCommandsOnTheClient : public ShellFixture
{
protected:
    StationCommandsOnTheClient()
    {
        // An empty hook keeps the PDF tests from opening a viewer. The previous one is put back in
        // the destructor, since the hook outlives the test.
        FPreviousHook = SetDocumentViewerHook({});
        Start();
        InitRuxCore();
        RegisterAllControls();
        Container.resize(800, 600);
        Container.show();
        Client = std::make_unique<TCommandedOstrel>(
            &Host, &Container, Screen_Desktop, FakeClientConfig(World));
        Client->mqtt_reset();
        TJSONObject list;
        list.Parse(R"j([{"name":"crm","screens":["Desktop"]}])j");
        Client->SetAppList(&list);
        Client->SelectApp("crm");
        Client->DoAppSubscribe("crm");
        Ui(true, R"j({"forms":[{"name":"main","properties":{"w":800,"h":600}}],
            "objects":[{"name":"title","type":"label","form":"main",
            "properties":{"text":"Hi","x":10,"y":20,"w":240,"h":60}}]})j");
        // Drops what the setup itself published, so RequestsForUi() counts from zero in each test.
        World.Published.clear();
    }
    ~StationCommandsOnTheClient() override
    {
        // Reset by hand because members are destroyed only after this body, and the client with
        // its controls must go before the core is shut down.
        Client.reset();
        DoneRuxCore();
        SetDocumentViewerHook(FPreviousHook);
    }

    void Ui(bool AReset, const QString &AText)
    {
        TJSONObject json;
        json.Parse(AText);
        Client->HandleUiMessage(
            QString(), AReset, json.TryGetList("forms"), json.TryGetList("objects"));
    }
    int RequestsForUi() const
    {
        int count = 0;
        for (const auto &[topic, payload] : World.Published)
            if (payload.contains("\"RequestUi.sy\""))
                ++count;
        return count;
    }
    QString Documents() const { return OwnRoot() + "documents/"; }

    TDocumentViewerHook FPreviousHook;
    TFakeMqttWorld World;
    TBusyHost Host;
    QWidget Container;
    std::unique_ptr<TCommandedOstrel> Client;
};

// The two controls are the form and its label. Refresh removes both, asks once for the UI and
// leaves the application updating until UiUpdateStop arrives, which sends no second request. The
// upper-case "_OSTREL" shows that the object's name is matched without regard to case.
TEST_F(StationCommandsOnTheClient, RefreshClearsRequestsOnceAndStaysBusy)
{
    ASSERT_EQ(Client->Application()->GetControlCount(), 2);
    Ui(false, R"j({"objects":[{"name":"_OSTREL","_exec":"Refresh"}]})j");
    EXPECT_EQ(Client->Application()->GetControlCount(), 0);
    EXPECT_EQ(RequestsForUi(), 1);
    EXPECT_EQ(Host.Calls, QStringList({"busy"}));
    EXPECT_TRUE(Client->Application()->Updating());

    Ui(false, R"j({"objects":[{"name":"_ostrel","_exec":"UiUpdateStop"}]})j");
    EXPECT_EQ(Host.Calls, QStringList({"busy", "ready"}));
    EXPECT_FALSE(Client->Application()->Updating());
    EXPECT_EQ(RequestsForUi(), 1);
}

// "TITLE" finds the label "title". Its 240 by 60 size becomes the page size in points and the
// image size in pixels.
TEST_F(StationCommandsOnTheClient, CreatePDFExportsTheNamedControl)
{
    Ui(false, R"j({"objects":[{"name":"_ostrel","_exec":"createPDF(TITLE, 't.pdf')"}]})j");
    QPdfDocument document;
    ASSERT_EQ(document.load(Documents() + "t.pdf"), QPdfDocument::Error::None);
    EXPECT_EQ(document.pagePointSize(0), QSizeF(240, 60));
    EXPECT_EQ(QImage(Documents() + "t.png").size(), QSize(240, 60));
    EXPECT_TRUE(QFileInfo::exists(Documents() + "t.bmp"));
}

// A control that can't be found is logged and not thrown, so the label after the command is still
// created.
TEST_F(StationCommandsOnTheClient, ErrorLineLetsTheRestOfTheMessageApply)
{
    Ui(false, R"j({"objects":[{"name":"_ostrel","_exec":"createPDF(nothing)"},
        {"name":"late","type":"label","form":"main","properties":{"text":"x"}}]})j");
    TRuxControl *late = nullptr;
    EXPECT_TRUE(Client->Application()->FindControl("late", late));
    bool logged = false;
    for (const QString &line : LogLines())
        logged = logged
            || line.contains("Cannot execute command: createPDF(nothing)\r\nControl nothing was "
                             "not found.");
    EXPECT_TRUE(logged);
}

// Here the command throws out of the message handler, so the label listed after it is never
// created.
TEST_F(StationCommandsOnTheClient, CleanupCacheEndsTheMessage)
{
    EXPECT_THROW(Ui(false, R"j({"objects":[{"name":"_ostrel","_exec":"cleanupCache"},
        {"name":"late","type":"label","form":"main","properties":{"text":"x"}}]})j"),
        EQorAssertion);
    TRuxControl *late = nullptr;
    EXPECT_FALSE(Client->Application()->FindControl("late", late));
}

} // namespace
