// The demo's orders application: a grid over a few hundred rows whose cell edits the sample
// server applies to its rows and answers with the changed "data-set".
#include "DemoAppFixture.h"

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace sample_server;

namespace {

// Plays the grid's side of the conversation: the tests send edits and data requests to the orders
// application and check the JSON answers, or read the scenario's layout and rows directly. Edit
// builds its request and hands it to Send, which gives back the server's answers as a list; an
// edit that takes no effect yields an empty list. Rows in an answer are found by "recno" through
// RowValues, and a cell is then read by its column position.
class GridDemoTest : public DemoAppFixture
{
protected:
    GridDemoTest()
        : DemoAppFixture("orders")
    { }

    // A cell edit as the grid sends it: an automatic "onChange" without a bound handler.
    QList<QJsonObject> Edit(
        const QString &AObject, int ARecNo, const QString &AField, const QString &AValue)
    {
        // The record number travels twice, as "recno" in the properties and as "_recno" in the
        // parameters, and both must name the same row.
        return Send({{"event", ""}, {"object", AObject}, {"stdevent", "onchange"}, {"autosync", 1},
            {"properties", QJsonObject {{"recno", ARecNo}}},
            {"parameters",
                QJsonObject {{"field", AField}, {"_recno", ARecNo}, {"value", AValue}}}});
    }
    // Walks the rows until one has the wanted "recno" and returns its values in column order. An
    // unknown number gives an empty array, so a caller that indexes the result needs a row that
    // exists.
    static QJsonArray RowValues(const QJsonObject &ADataSet, int ARecNo)
    {
        for (const QJsonValue &row : ADataSet["data"].toArray()) {
            if (row["recno"].toInt() == ARecNo)
                return row["values"].toArray();
        }
        return {};
    }
};

TEST_F(GridDemoTest, TheDemoUserHasAnEditableFilteredGridOverHundredsOfOrders)
{
    const ScenarioApp *app = FDemo.findApp("orders");
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(FDemo.findUser("demo")->apps.contains("orders"));
    // The grid is taken by its place, second among the layout's objects, so reordering the layout
    // breaks the checks below.
    const QJsonObject grid = app->layout["objects"].toArray()[1].toObject();
    EXPECT_EQ(grid["type"].toString(), "grid");
    const QJsonObject properties = grid["properties"].toObject();
    EXPECT_EQ(properties["dataSource"].toString(), "orders");
    EXPECT_TRUE(properties["searchEnabled"].toBool());
    EXPECT_FALSE(properties["colSorting"].toString().isEmpty());
    EXPECT_FALSE(properties["readOnly"].toBool());
    const ScenarioDataset *orders = app->findDataset("orders");
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->grid, "ordersGrid");
    EXPECT_GE(orders->rows.size(), 200);
}

TEST_F(GridDemoTest, CellEditsChangeTheRowAndComeBackAsADataSet)
{
    QList<QJsonObject> answers = Edit("ordersGrid", 7, "City", "Reykjavik");
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers[0]["message"].toString(), "data-set");
    EXPECT_EQ(RowValues(answers[0], 7)[2].toString(), "Reykjavik");
    // The answer to one changed cell carries all 300 rows, not just row 7.
    EXPECT_EQ(answers[0]["data"].toArray().size(), 300);

    // The next request sees the edit, and a second edit keeps the first.
    answers = Edit("ordersGrid", 7, "status", "paid");
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(RowValues(answers[0], 7)[2].toString(), "Reykjavik");
    EXPECT_EQ(RowValues(answers[0], 7)[6].toString(), "paid");
    answers = Send({{"event", "data-request"}, {"object", "ordersGrid"}, {"dataset", "orders"},
        {"datasource", "orders"}, {"cdtTo", ""}});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(RowValues(answers[0], 7)[2].toString(), "Reykjavik");
}

TEST_F(GridDemoTest, EditsOfUnknownRowsFieldsOrControlsChangeNothing)
{
    struct Case
    {
        const char *Name;
        QString Object;
        int RecNo;
        QString Field;
    };
    const Case cases[] = {
        {"unknown row", "ordersGrid", 9999, "city"},
        {"unknown field", "ordersGrid", 7, "colour"},
        {"another control", "somethingElse", 7, "city"},
    };
    // The three edits reach the same server state, so one look at row 7 afterwards is enough: an
    // edit wrongly applied to its city would leave "x" at index 2.
    for (const Case &c : cases)
        EXPECT_TRUE(Edit(c.Object, c.RecNo, c.Field, "x").isEmpty()) << c.Name;
    const QList<QJsonObject> answers = Send({{"event", "data-request"}, {"object", "ordersGrid"},
        {"dataset", "orders"}, {"datasource", "orders"}});
    ASSERT_EQ(answers.size(), 1);
    EXPECT_NE(RowValues(answers[0], 7)[2].toString(), "x");
}

} // namespace
