// The demo's deals application: a kanban board over the dataset "deals" whose card moves the
// sample server applies to its rows and answers with the changed "data-set".
#include "DatasetChanges.h"
#include "DemoAppFixture.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace sample_server;

namespace {

class KanbanDemoTest : public DemoAppFixture
{
protected:
    KanbanDemoTest()
        : DemoAppFixture("deals")
    { }

    QList<QJsonObject> Move(int ARecNo, int ANewPrev, int ANewNext, int ACol)
    {
        return Send({{"event", "dealsBoard.onMove"}, {"object", "dealsBoard"},
            {"properties",
                QJsonObject {{"recno", ARecNo}, {"newPrevItem", ANewPrev},
                    {"newNextItem", ANewNext}, {"nextItem", ANewNext}, {"itemCol", ACol}}}});
    }
    // The rows of a data-set as "recno:next@col".
    static QStringList Links(const QJsonObject &ADataSet)
    {
        QStringList result;
        for (const QJsonValue &row : ADataSet["data"].toArray()) {
            const QJsonArray values = row["values"].toArray();
            result.append(QString("%1:%2@%3")
                              .arg(row["recno"].toInt())
                              .arg(values[2].toInt())
                              .arg(values[3].toInt()));
        }
        return result;
    }
};

TEST_F(KanbanDemoTest, TheDemoUserHasABoardOverTheDealsInThreeStages)
{
    const ScenarioApp *app = FDemo.findApp("deals");
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(FDemo.findUser("demo")->apps.contains("deals"));
    const QJsonObject board = app->layout["objects"].toArray()[1].toObject();
    EXPECT_EQ(board["type"].toString(), "kanban");
    EXPECT_EQ(board["properties"]["dataSource"].toString(), "deals");
    EXPECT_EQ(board["properties"]["columns"].toString().split(';').size(), 3);
    ASSERT_NE(app->findDataset("deals"), nullptr);
    EXPECT_EQ(app->findDataset("deals")->kanban, "dealsBoard");
}

TEST_F(KanbanDemoTest, CardMovesChangeTheRowsAndComeBackAsADataSet)
{
    const QJsonObject request {{"event", "data-request"}, {"object", "dealsBoard"},
        {"dataset", "deals"}, {"datasource", "deals"}, {"cdtTo", ""}};
    const QStringList initial = {"1:2@1", "2:3@1", "3:0@1", "4:5@2", "5:0@2", "6:7@3", "7:0@3"};
    QList<QJsonObject> answers = Send(request);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(Links(answers[0]), initial);

    // The middle card of "To do" to the top of "Doing".
    answers = Move(2, 0, 4, 2);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0]["message"].toString(), "data-set");
    EXPECT_EQ(answers[0]["datasource"].toString(), "deals");
    EXPECT_EQ(Links(answers[0]),
        QStringList({"1:3@1", "2:4@2", "3:0@1", "4:5@2", "5:0@2", "6:7@3", "7:0@3"}));

    // The last card of "Doing" between the two cards of "Done".
    answers = Move(5, 6, 7, 3);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(Links(answers[0]),
        QStringList({"1:3@1", "2:4@2", "3:0@1", "4:0@2", "5:7@3", "6:5@3", "7:0@3"}));

    // The board asks again: the server sends what it now holds.
    answers = Send(request);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(Links(answers[0]),
        QStringList({"1:3@1", "2:4@2", "3:0@1", "4:0@2", "5:7@3", "6:5@3", "7:0@3"}));
}

TEST_F(KanbanDemoTest, AMoveOfAnUnknownCardChangesNothing)
{
    EXPECT_TRUE(Move(99, 1, 2, 1).isEmpty());
    ScenarioDataset deals = *FDemo.findApp("deals")->findDataset("deals");
    const QJsonArray before = deals.rows;
    EXPECT_FALSE(applyKanbanMove(deals, {{"recno", 0}}));
    EXPECT_FALSE(applyKanbanMove(deals, {{"recno", 42}, {"itemCol", 1}}));
    EXPECT_EQ(deals.rows, before);
}

} // namespace
