#include "ApplicationFixture.h"

#include "rtl/SysUtils.h"

namespace {

class DataAwareApplicationTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        ASSERT_EQ(Update(R"({"forms": [{"name": "main"}], "objects": [
            {"name": "grid", "type": "recordingData", "form": "main",
             "properties": {"dataset": "Tasks"}},
            {"name": "other", "type": "recordingData", "form": "main",
             "properties": {"dataset": "people"}},
            {"name": "board", "type": "recordingData", "form": "main",
             "properties": {"dataset": "tasks"}}]})"),
            "");
        TRecordingDataControl::Calls.clear();
    }

    // The fixture's dataset messages, with the calls the bound controls recorded before
    // forgotten.
    QString DataInit(const QString &AName, const QString &AMessage)
    {
        TRecordingDataControl::Calls.clear();
        return ApplicationTest::DataInit(AName, AMessage);
    }
    QString DataSet(const QString &AName, const QString &AMessage)
    {
        TRecordingDataControl::Calls.clear();
        return ApplicationTest::DataSet(AName, AMessage);
    }
    // The cells of the dataset's rows, "id:a,b" per row in ascending id order.
    QStringList Rows(const QString &AName)
    {
        const TDataset *dataset = App->GetDataset(AName);
        if (!dataset)
            return {"none"};
        QStringList rows;
        const QStringList lines = dataset->ExportData().split('\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            QStringList cells = line.split('\t');
            const QString id = cells.takeFirst();
            rows.append(id + ":" + cells.join(','));
        }
        return rows;
    }
    static QStringList Calls() { return TRecordingDataControl::Calls; }
};

TEST_F(DataAwareApplicationTest, DataInitFillsTheDatasetInKeyOrderAndTellsTheBoundControls)
{
    ASSERT_EQ(DataInit("tasks", R"({"fields": [{"name": "id"}, {"name": "title"}],
                                    "data": {"2": ["2", "b"], "10": ["10", "j"]}})"),
        "");
    EXPECT_EQ(Calls(),
        QStringList({"grid: fields tasks [id,title]", "board: fields tasks [id,title]",
            "grid: updating", "board: updating", "grid: add 10 [10,j]", "board: add 10 [10,j]",
            "grid: add 2 [2,b]", "board: add 2 [2,b]", "grid: updated", "board: updated",
            "grid: view", "board: view"}));
    EXPECT_EQ(Rows("TASKS"), QStringList({"2:2,b", "10:10,j"}));
    EXPECT_EQ(App->GetDatasetCount(), 1);
    EXPECT_EQ(App->IndexOfDataset("Tasks"), 0);
}

TEST_F(DataAwareApplicationTest, RowErrorsKeepEarlierRowsAndSkipTheRedraw)
{
    struct Case
    {
        QString Data;
        QString Error;
        QStringList Rows;
    };
    const QList<Case> cases = {
        // Three values for two columns.
        {R"({"1": ["1", "a"], "2": ["2", "b", "extra"], "3": ["3", "c"]})",
            "Assertion failure: DATA INSERT is invalid (RUX.Applications, line", {"1:1,a"}},
        {R"({"1": ["1", "a"], "2": ["2"]})", "DATA INSERT is invalid", {"1:1,a"}},
        {R"({"1": ["1", "a"], "01": ["1", "again"]})",
            "Eror inserting data to the dataset \"tasks\": the row #1 already exists",
            {"1:1,again"}},
        {R"({"5": ["5", "e"], "x": ["0", "x"]})", "'x' is not a valid integer value", {"5:5,e"}},
    };
    for (const Case &c : cases) {
        const QString error = DataInit(
            "tasks", R"({"fields": [{"name": "id"}, {"name": "title"}], "data": )" + c.Data + "}");
        EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
        EXPECT_EQ(Rows("tasks"), c.Rows) << c.Data.toStdString();
        const QStringList calls = Calls();
        EXPECT_EQ(calls.filter("grid: updating").size(), 1) << c.Data.toStdString();
        EXPECT_EQ(calls.filter("grid: updated").size(), 1) << c.Data.toStdString();
        EXPECT_EQ(calls.filter(": view").size(), 0) << c.Data.toStdString();
        EXPECT_EQ(calls.last(), "board: updated") << c.Data.toStdString();
    }
}

TEST_F(DataAwareApplicationTest, MissingOrWrongMembers)
{
    // No data: the dataset comes with its columns and no rows; the controls still redraw.
    ASSERT_EQ(DataInit("tasks", R"({"fields": [{"name": "id"}], "data": ["1"]})"), "");
    EXPECT_EQ(Rows("tasks"), QStringList());
    EXPECT_EQ(Calls(),
        QStringList(
            {"grid: fields tasks [id]", "board: fields tasks [id]", "grid: view", "board: view"}));

    // No fields: an error, and the old dataset is gone.
    const QString error = DataInit("tasks", R"({"fields": {"name": "id"}})");
    EXPECT_EQ(error, "Cannot create the dataset \"tasks\": its fields are not a list");
    EXPECT_EQ(App->GetDataset("tasks"), nullptr);
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_EQ(DataSet("tasks", R"({"data": []})"), error);
    EXPECT_EQ(App->GetDataset("tasks"), nullptr);

    // A dataset nobody shows is kept all the same.
    ASSERT_EQ(DataInit("orphans", R"({"fields": [{"name": "id"}], "data": {"1": ["x"]}})"), "");
    EXPECT_TRUE(Calls().isEmpty());
    EXPECT_EQ(Rows("orphans"), QStringList({"1:x"}));
}

TEST_F(DataAwareApplicationTest, DataSetReplacesTheWholeDataset)
{
    ASSERT_EQ(
        DataInit("tasks", R"({"fields": [{"name": "id"}], "data": {"1": ["1"], "2": ["2"]}})"), "");
    const std::shared_ptr<const TDataset> shared = App->ShareDataset("tasks");
    ASSERT_EQ(DataSet("Tasks", R"({"fields": ["id", "title"],
                                   "data": [{"recno": 9, "values": ["9", "i"]},
                                            {"recno": "3", "values": ["3", "c"]}]})"),
        "");
    EXPECT_EQ(Rows("tasks"), QStringList({"3:3,c", "9:9,i"}));
    EXPECT_EQ(App->GetDatasetCount(), 1);
    EXPECT_EQ(Calls(),
        QStringList({"grid: fields Tasks [id,title]", "board: fields Tasks [id,title]",
            "grid: updating", "board: updating", "grid: add 9 [9,i]", "board: add 9 [9,i]",
            "grid: add 3 [3,c]", "board: add 3 [3,c]", "grid: updated", "board: updated",
            "grid: view", "board: view"}));
    // A holder of the replaced dataset still reads it; the application no longer has it.
    EXPECT_EQ(shared->ColumnCount(), 1);
    EXPECT_NE(App->GetDataset("tasks"), shared.get());

    const QString error = DataSet("tasks", R"({"fields": ["id"],
        "data": [{"recno": 4, "values": ["4"]}, {"recno": 4, "values": ["4"]}]})");
    EXPECT_EQ(error, "Eror inserting data to the dataset \"tasks\": the row #4 already exists");
    EXPECT_EQ(Rows("tasks"), QStringList({"4:4"}));
    EXPECT_EQ(Calls().last(), "board: updated");

    // A row without "recno", or no object at all, is refused by its position; earlier rows stay.
    for (const QString &row :
        {QString(R"({"values": ["7"]})"), QString(R"(["7"])"), QString(R"("7")")}) {
        EXPECT_EQ(
            DataSet("tasks",
                R"({"fields": ["id"], "data": [{"recno": 5, "values": ["5"]}, )" + row + "]}"),
            "Error inserting data to the dataset \"tasks\": item 1 is no row with a \"recno\"")
            << row.toStdString();
        EXPECT_EQ(Rows("tasks"), QStringList({"5:5"})) << row.toStdString();
    }
    ASSERT_EQ(
        DataSet("tasks", R"({"fields": ["id"], "data": [{"recno": 4, "values": ["4"]}]})"), "");

    // "data-update" is accepted and changes nothing.
    App->data_UPDATE("tasks", nullptr, nullptr, 0, 0);
    EXPECT_EQ(Rows("tasks"), QStringList({"4:4"}));
    EXPECT_TRUE(App->DeleteDataset("TASKS"));
    EXPECT_FALSE(App->DeleteDataset("tasks"));
}

TEST_F(DataAwareApplicationTest, DataRequestsFollowTheProtocolVersion)
{
    struct Case
    {
        TQorMessageVersion Version;
        QString Event;
        QString Header;
    };
    const QList<Case> cases = {
        {TQorMessageVersion::QOR3, "data-request", "dataset=%1,datasource=%1,cdtTo="},
        {TQorMessageVersion::QOR2, "data-init", "dataset=%1,datasource=%1"},
        {TQorMessageVersion::QOR1, "", ""},
    };
    for (const Case &c : cases) {
        Host.Version = c.Version;
        IO.Clear();
        App->UpdateData();
        const auto events = IO.Events();
        if (c.Event.isEmpty()) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        // One request per bound control, each with its own name and dataset, in list order.
        ASSERT_EQ(events.size(), 3U) << c.Event.toStdString();
        const QList<std::pair<QString, QString>> expected
            = {{"grid", "Tasks"}, {"other", "people"}, {"board", "tasks"}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(events[size_t(i)].EventID, c.Event);
            EXPECT_EQ(events[size_t(i)].ObjectID, expected[i].first);
            EXPECT_EQ(PairsText(events[size_t(i)].Header), c.Header.arg(expected[i].second));
            EXPECT_TRUE(events[size_t(i)].Properties.isEmpty());
            EXPECT_TRUE(events[size_t(i)].Parameters.isEmpty());
        }
    }
}

TEST_F(DataAwareApplicationTest, ControlsGoBeforeTheDatasets)
{
    ASSERT_EQ(DataInit("tasks", R"({"fields": [{"name": "id"}], "data": {}})"), "");
    ASSERT_EQ(DataInit("people", R"({"fields": [{"name": "id"}], "data": {}})"), "");
    App.reset();
    EXPECT_EQ(TRecordingDataControl::DatasetAtDestruction,
        QStringList({"board: yes", "other: yes", "grid: yes"}));
}

} // namespace
