// The demo's meetings application: a week of appointments that the user changes in the task
// editor; the sample server applies each "onDataChange" to its rows and answers with them.
#include "DatasetChanges.h"
#include "DemoAppFixture.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace sample_server;

namespace {

class CalendarDemoTest : public DemoAppFixture
{
protected:
    CalendarDemoTest()
        : DemoAppFixture("meetings")
    { }

    // An "onDataChange" as the calendar control sends it.
    QList<QJsonObject> Change(int ACursor, int AActive, const QString &ATitle)
    {
        // Cursor and active together select the edit: a known record number with active 1 changes
        // that row, a negative cursor adds a row, and active 0 removes the row. The texts and
        // times are the same for every call; only the title varies.
        const QJsonObject properties {{"cursor", ACursor}, {"active", AActive},
            {"itemTitle", ATitle}, {"itemText", "text"}, {"itemStartTime", "2024-05-08 10:00:00"},
            {"itemEndTime", "2024-05-08 11:00:00"}, {"itemCategory", "work"}, {"itemData", ""}};
        QJsonObject parameters;
        // Each property is sent a second time as a parameter with an underscore in front, such as
        // "_cursor".
        for (auto it = properties.begin(); it != properties.end(); ++it)
            parameters.insert("_" + it.key(), it.value());
        return Send({{"event", "planner.onDataChange"}, {"object", "planner"},
            {"stdevent", "onchange"}, {"properties", properties}, {"parameters", parameters}});
    }
    // The rows of a data-set as "recno title start".
    static QStringList Rows(const QJsonObject &ADataSet)
    {
        QStringList result;
        for (const QJsonValue &row : ADataSet["data"].toArray()) {
            // The values are read by position, 0 for the title and 2 for the start time, so a
            // change in the column order of the data-set breaks this helper.
            const QJsonArray values = row["values"].toArray();
            result.append(QString("%1 %2 %3")
                              .arg(row["recno"].toInt())
                              .arg(values[0].toString(), values[2].toString()));
        }
        return result;
    }
};

TEST_F(CalendarDemoTest, TheDemoUserHasACalendarWithAWeekOfMeetings)
{
    const ScenarioApp *app = FDemo.findApp("meetings");
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(FDemo.findUser("demo")->apps.contains("meetings"));
    // The calendar is expected as the second object of the layout.
    const QJsonObject planner = app->layout["objects"].toArray()[1].toObject();
    EXPECT_EQ(planner["type"].toString(), "calendar");
    EXPECT_EQ(planner["properties"]["viewMode"].toString(), "week");
    EXPECT_EQ(planner["properties"]["dataSource"].toString(), "appointments");
    const ScenarioDataset *tasks = app->findDataset("appointments");
    ASSERT_NE(tasks, nullptr);
    // The link runs both ways: the control names its data source, and the data-set names its
    // calendar.
    EXPECT_EQ(tasks->calendar, "planner");
    EXPECT_GE(tasks->rows.size(), 5);
}

// The edits build on each other and their order matters. The counts fit a start with seven rows:
// the added one gets record number 8, and after the removal seven are left again.
TEST_F(CalendarDemoTest, EveryTaskEditIsAnsweredWithTheChangedDataSet)
{
    QList<QJsonObject> answers = Change(3, 1, "Invoice review moved");
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0]["message"].toString(), "data-set");
    EXPECT_EQ(answers[0]["datasource"].toString(), "appointments");
    QStringList rows = Rows(answers[0]);
    // A changed row keeps its place and number: record 3 is still at index 2.
    EXPECT_EQ(rows[2], "3 Invoice review moved 2024-05-08 10:00:00");

    answers = Change(-2, 1, "Lunch");
    ASSERT_EQ(answers.size(), 1);
    rows = Rows(answers[0]);
    EXPECT_EQ(rows.last(), "8 Lunch 2024-05-08 10:00:00");

    answers = Change(1, 0, "Team meeting");
    ASSERT_EQ(answers.size(), 1);
    rows = Rows(answers[0]);
    // The blank after the 1 keeps a number such as 10 from matching.
    EXPECT_FALSE(rows.first().startsWith("1 "));
    EXPECT_EQ(rows.size(), 7);

    // The next data request gets what the server holds now.
    answers = Send({{"event", "data-request"}, {"object", "planner"}, {"dataset", "appointments"},
        {"datasource", "appointments"}, {"cdtTo", ""}});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(Rows(answers[0]), rows);
}

TEST_F(CalendarDemoTest, AnEditOfAnUnknownTaskChangesNothing)
{
    // With an unknown record number neither a change nor a removal is answered; there isn't even
    // an unchanged data-set.
    EXPECT_TRUE(Change(99, 1, "nobody").isEmpty());
    EXPECT_TRUE(Change(99, 0, "nobody").isEmpty());
    // This is a copy, so the direct call below works on its own rows and not on those of the demo.
    ScenarioDataset tasks = *FDemo.findApp("meetings")->findDataset("appointments");
    const QJsonArray before = tasks.rows;
    // The false result says that nothing was applied. The rows are compared as well, since a row
    // could have been altered before the refusal.
    EXPECT_FALSE(applyCalendarEdit(tasks, {{"cursor", 42}, {"active", 1}}));
    EXPECT_EQ(tasks.rows, before);
}

} // namespace
