// The demo scenario's applications of the added control types: what they show and how the
// sample server answers their events.
#include "DemoAppFixture.h"

#include <QJsonArray>
#include <QRect>
#include <gtest/gtest.h>

using namespace sample_server;

namespace {

QStringList TypesOf(const ScenarioApp &AApp)
{
    QStringList types;
    // A layout without "objects" gives an empty list. Types keep the order of the controls and are
    // repeated for each one.
    for (const QJsonValue &item : AApp.layout["objects"].toArray())
        types << item["type"].toString();
    return types;
}

// What the answers to the event of AHandler do, as "name=text" for a control's text,
// "_ostrel:command" for a station command and "status:text" for a status message.
QStringList AnswerTexts(Responder &AResponder, const QString &AApp, const QString &AHandler)
{
    // The standard event and the client ID are the same for every handler, even for clicks, so
    // only the handler name can lead to different answers within one application.
    const QJsonObject event {
        {"event", AHandler}, {"stdevent", "onchange"}, {"clientId", "host/Desktop-K3X9Q2Z"}};
    QStringList result;
    // One event may bring several messages; their results go into one list in order of arrival.
    for (const QJsonObject &message : SendDemoEvent(AResponder, AApp, event)) {
        if (message["message"].toString() == "status") {
            result << "status:" + message["text"].toString();
            continue;
        }
        // Has to be the non-fatal form, because a fatal assertion cannot be used in a function
        // that returns a value.
        EXPECT_EQ(message["message"].toString(), "ui-update");
        for (const QJsonValue &object : message["objects"].toArray()) {
            // This entry is no control: its command stands in "_exec", beside the properties and
            // not among them. A control without a text property gives nothing after the equals
            // sign, as in "phone=" for hangup.onClick.
            if (object["name"].toString() == "_ostrel")
                result << "_ostrel:" + object["_exec"].toString();
            else
                result << object["name"].toString() + "=" + object["properties"]["text"].toString();
        }
    }
    return result;
}

struct TDemoApp
{
    const char *Name;
    // The application may hold further types; each one named here only has to occur.
    QStringList Types;
    // Handler name and what its answer does.
    QList<std::pair<QString, QStringList>> Answers;
};

} // namespace

TEST(DemoScenarioAppsTest, EachAppShowsItsControlsAndTheServerAnswersTheirEvents)
{
    const Scenario demo = Scenario::fromFile(TSampleServerProcess::demoScenario());
    EventRecorder recorder;
    Responder responder(demo, recorder, [](const QString &) {});
    // The order of the rows counts: their names are compared with the demo user's list at the end.
    // An empty answer list, as for meetings, means that no event is sent.
    const TDemoApp apps[] = {
        {"customers",
            {"menu", "grid", "textEdit", "memo", "checkBox", "radioButton", "switch", "comboBox",
                "progressBar", "button", "signature", "datePicker", "timePicker", "colorPicker"},
            {{"greet.onClick", {"greeting=Hello from the server!", "status:Greeted"}},
                {"city.onChange", {"greeting=The server got the new city."}},
                {"date.onSelect", {"greeting=The server got the new date."}},
                {"time.onSelect", {"greeting=The server got the new time."}},
                {"colour.onSelect", {"greeting=The server got the new colour."}},
                {"sayHi.onClick", {"_ostrel:popup \"Hello from the server\""}},
                {"exportCard.onClick", {"_ostrel:createPDF(customers, customers.pdf)"}},
                // The server sends the user interface again on the request the refresh makes;
                // the station stays busy until it is told to stop.
                {"refresh.onClick", {"_ostrel:Refresh", "_ostrel:UiUpdateStop"}}}},
        {"orders",
            {"grid", "comboBox", "numberEdit", "moneyEdit", "trackBar", "rangeBar", "radioGroup",
                "checkGroup", "listBox", "checkListBox"},
            {{"product.onChange", {"ordersAnswer=The server got the new product."}},
                {"quantity.onChange", {"ordersAnswer=The server got the new quantity."}},
                {"price.onChange", {"ordersAnswer=The server got the new price."}},
                {"discount.onChange", {"ordersAnswer=The server got the new discount."}},
                {"priceRange.onChange", {"ordersAnswer=The server got the new price range."}},
                {"delivery.onChange", {"ordersAnswer=The server got the new delivery."}},
                {"extras.onChange", {"ordersAnswer=The server got the new extras."}},
                {"weekday.onChange", {"ordersAnswer=The server got the new weekday."}},
                {"steps.onChange", {"ordersAnswer=The server got the new steps."}}}},
        {"deals", {"kanban", "tabSet", "pageSet"},
            {{"dealsView.onChange", {"dealsAnswer=The server got the new view."}},
                {"dealSections.onChange", {"dealsAnswer=The server got the new page."}}}},
        {"meetings", {"calendar"}, {}},
        {"documents",
            {"pdfViewer", "richTextEditor", "listTree", "button", "filePicker", "directoryPicker"},
            {{"files.onChange", {"documentsAnswer=The server got the new file."}},
                {"upload.onSelect", {"documentsAnswer=The server got the new files."}},
                {"upload.onUpload", {"documentsAnswer=The server got the new uploaded file."}},
                {"folder.onSelect", {"documentsAnswer=The server got the new folder."}}}},
        {"media",
            {"image", "imageControl", "imageButton", "buttonImage", "qrLabel", "mediaPlayer",
                "video", "camera", "phoneCall"},
            {{"camera.onCapture", {"mediaAnswer=The server got the picture."}},
                {"hangup.onClick", {"phone="}}, {"nextPicture.onClick", {"gallery="}},
                {"firstPicture.onClick", {"gallery="}}}},
    };
    // Fatal, since users[0] is read at the end of the test.
    ASSERT_EQ(demo.users.size(), 1);
    QStringList names;
    for (const TDemoApp &c : apps) {
        SCOPED_TRACE(c.Name);
        names << c.Name;
        const ScenarioApp *app = demo.findApp(c.Name);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_NE(app, nullptr);
        const QStringList types = TypesOf(*app);
        for (const QString &type : c.Types)
            EXPECT_TRUE(types.contains(type)) << type.toStdString();
        // The whole list is compared, so a missing, extra or reordered effect fails. For
        // greet.onClick it holds two entries: the new text of greeting, then the status message.
        for (const auto &[handler, answer] : c.Answers)
            EXPECT_EQ(AnswerTexts(responder, c.Name, handler), answer) << handler.toStdString();
    }
    EXPECT_EQ(demo.users[0].apps, names) << "the demo user runs every application, in this order";
}

TEST(DemoScenarioAppsTest, EveryFormFillsTheDesktopAreaAndEveryControlLiesInsideItsForm)
{
    const Scenario demo = Scenario::fromFile(TSampleServerProcess::demoScenario());
    const QRect area(0, 0, 1920, 1000);
    // A missing number reads as 0, so a control without a width or height becomes an empty
    // rectangle and fails the check below.
    auto rectOf = [](const QJsonValue &AItem) {
        const QJsonValue p = AItem["properties"];
        return QRect(p["x"].toInt(), p["y"].toInt(), p["w"].toInt(), p["h"].toInt());
    };
    for (const ScenarioApp &app : demo.apps) {
        SCOPED_TRACE(app.name.toStdString());
        EXPECT_TRUE(app.screens.contains("Desktop"));
        // Filled from all forms of the application before its controls are looked at, since each
        // control refers to its form by name.
        QHash<QString, QRect> forms;
        for (const QJsonValue &form : app.layout["forms"].toArray()) {
            forms.insert(form["name"].toString(), rectOf(form));
            EXPECT_EQ(rectOf(form), area) << form["name"].toString().toStdString();
        }
        for (const QJsonValue &item : app.layout["objects"].toArray()) {
            const QString name = item["name"].toString();
            // Fatal, because the lookup with [] further down would quietly add an empty rectangle
            // for an unknown form.
            ASSERT_TRUE(forms.contains(item["form"].toString())) << name.toStdString();
            const QRect own = rectOf(item);
            EXPECT_FALSE(own.isEmpty()) << name.toStdString();
            // Control positions count from the form's corner, so the form's rectangle is moved to
            // 0,0 first. Touching the edge is allowed: in a width of 1920, x 1800 with w 120 fits,
            // and w 121 does not.
            EXPECT_TRUE(QRect(QPoint(0, 0), forms[item["form"].toString()].size()).contains(own))
                << name.toStdString();
        }
    }
}
