// The demo scenario's applications of the added control types: what they show and how the
// sample server answers their events.
#include "DemoAppFixture.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace sample_server;

namespace {

QStringList TypesOf(const ScenarioApp &AApp)
{
    QStringList types;
    for (const QJsonValue &item : AApp.layout["objects"].toArray())
        types << item["type"].toString();
    return types;
}

// The texts the answers to the event of AHandler put on the controls, as "name=text".
QStringList AnswerTexts(Responder &AResponder, const QString &AApp, const QString &AHandler)
{
    const QJsonObject event {
        {"event", AHandler}, {"stdevent", "onchange"}, {"clientId", "host/Desktop-K3X9Q2Z"}};
    QStringList result;
    for (const QJsonObject &message : SendDemoEvent(AResponder, AApp, event)) {
        EXPECT_EQ(message["message"].toString(), "ui-update");
        for (const QJsonValue &object : message["objects"].toArray())
            result << object["name"].toString() + "=" + object["properties"]["text"].toString();
    }
    return result;
}

struct TDemoApp
{
    const char *Name;
    QStringList Types;
    // Handler name and the answer it gets.
    QList<std::pair<QString, QString>> Answers;
};

} // namespace

TEST(DemoScenarioAppsTest, EachAppShowsItsControlsAndTheServerAnswersTheirEvents)
{
    const Scenario demo = Scenario::fromFile(TSampleServerProcess::demoScenario());
    EventRecorder recorder;
    Responder responder(demo, recorder, [](const QString &) {});
    const TDemoApp apps[] = {
        {"numbers", {"numberEdit", "moneyEdit", "trackBar", "rangeBar"},
            {{"quantity.onChange", "numbersAnswer=The server got the new quantity."},
                {"price.onChange", "numbersAnswer=The server got the new price."},
                {"volume.onChange", "numbersAnswer=The server got the new volume."},
                {"priceRange.onChange", "numbersAnswer=The server got the new price range."}}},
        {"lists", {"comboBox", "radioGroup", "checkGroup", "listBox", "checkListBox", "listTree"},
            {{"fruit.onChange", "listsAnswer=The server got the new fruit."},
                {"city.onChange", "listsAnswer=The server got the new city."},
                {"size.onChange", "listsAnswer=The server got the new size."},
                {"toppings.onChange", "listsAnswer=The server got the new toppings."},
                {"weekday.onChange", "listsAnswer=The server got the new weekday."},
                {"tasks.onChange", "listsAnswer=The server got the new tasks."},
                {"files.onChange", "listsAnswer=The server got the new file."}}},
        {"devices", {"camera", "phoneCall", "button"},
            {{"camera.onCapture", "devicesAnswer=The server got the picture."},
                {"hangup.onClick", "phone="}}},
        {"pickers",
            {"pageSet", "tabSet", "colorPicker", "datePicker", "timePicker", "directoryPicker",
                "filePicker"},
            {{"sections.onChange", "pickersAnswer=The server got the new page."},
                {"views.onChange", "pickersAnswer=The server got the new view."},
                {"colour.onSelect", "pickersAnswer=The server got the new colour."},
                {"date.onSelect", "pickersAnswer=The server got the new date."},
                {"time.onSelect", "pickersAnswer=The server got the new time."},
                {"folder.onSelect", "pickersAnswer=The server got the new folder."},
                {"files.onSelect", "pickersAnswer=The server got the new files."},
                {"files.onUpload", "pickersAnswer=The server got the new uploaded file."}}},
    };
    for (const TDemoApp &c : apps) {
        SCOPED_TRACE(c.Name);
        const ScenarioApp *app = demo.findApp(c.Name);
        ASSERT_NE(app, nullptr);
        const QStringList types = TypesOf(*app);
        for (const QString &type : c.Types)
            EXPECT_TRUE(types.contains(type)) << type.toStdString();
        ASSERT_EQ(demo.users.size(), 1);
        EXPECT_TRUE(demo.users[0].apps.contains(c.Name));
        if (QString(c.Name) == "lists") {
            // One combo box free, one bound to the dataset the server holds.
            EXPECT_EQ(types.count("comboBox"), 2);
            EXPECT_NE(app->findDataset("cities"), nullptr);
        }
        for (const auto &[handler, answer] : c.Answers)
            EXPECT_EQ(AnswerTexts(responder, c.Name, handler), QStringList {answer})
                << handler.toStdString();
    }
}
