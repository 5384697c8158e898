/*
 * Tests how a data-aware application turns dataset messages into datasets and passes the changes
 * on to the controls bound to them by name. Most tests send JSON through the fixture, then compare
 * two results: the rows exported from the dataset and the static log in which the recording
 * controls write their calls. The message helpers empty that log first, so an expected list covers
 * one message. The sliced tests call StartDataset or StartDataSet, then ContinueFill until the
 * fill reports its end, and expect what a fill in one go gives. The remaining tests cover
 * replacement, data requests and the order of destruction.
 */
#include "ApplicationFixture.h"

#include "rtl/SysUtils.h"

#include <QTest>

namespace {

// Binds two controls to one dataset and a third to another, so that a test can see a message reach
// both of its controls in creation order while the unrelated control stays silent.
class DataAwareApplicationTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        // The dataset names of grid and board differ in case, so the tests depend on names being
        // matched without regard to case. An error in this message ends the setup, because no
        // later expectation would hold without the three controls.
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
        // This helper and the next hide the fixture's versions, which are not virtual; they take
        // effect for calls made through this class or a class derived from it.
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
        // A missing dataset gives the single entry "none" and a dataset without rows an empty
        // list, so a comparison can tell the two apart.
        if (!dataset)
            return {"none"};
        QStringList rows;
        // The export holds one line per row, its cells separated by tabs and the row id in front.
        // Row 2 with the cells 2 and b therefore becomes "2:2,b": the first 2 is the row id, the
        // second the cell of the id column. Skipping empty parts keeps an empty export from giving
        // a row.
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
    // The keys are taken in text order, where "10" comes before "2", so the controls hear of row
    // 10 first. Rows then lists the same dataset by number, 2 before 10. Each step goes to grid
    // and board before the next step begins, and all adds lie between one "updating" and one
    // "updated".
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

TEST_F(DataAwareApplicationTest, RowsAsReadAndRowsBuiltInCodeReachTheDatasetWithTheSameTexts)
{
    // Escapes, empty texts, units beyond Latin-1 and bare tokens; the rows as the reader keeps
    // them and the same rows built value by value.
    const QString wide = QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC \xC3\xBC");
    // The text beyond Latin-1 is spliced in between two literals. The second row also mixes a bare
    // number for the id, a unicode escape and a fraction, so that each kind of token has to end up
    // as cell text.
    const QString message = QStringLiteral(R"({"fields": [{"name": "id"}, {"name": "title"},
        {"name": "note"}, {"name": "flag"}], "data": {"1": ["1", "say \"hé\"", "", true],
        "2": [2, ")")
        + wide + QStringLiteral(R"(", "a\/b\u0041", 12.5]}})");
    const QStringList rows = {"1:1,say \"hé\",,true", "2:2," + wide + ",a\\/bA,12.5"};
    const QStringList adds
        = {"grid: add 1 [1,say \"hé\",,true]", "grid: add 2 [2," + wide + ",a\\/bA,12.5]"};
    ASSERT_EQ(DataInit("tasks", message), "");
    EXPECT_EQ(Rows("tasks"), rows);
    EXPECT_EQ(Calls().filter("grid: add"), adds);

    // The same message built through the object interface, with each cell set as a string; the
    // expected rows and calls are the ones used for the parsed text.
    TJSONObject fields(true);
    for (const char *name : {"id", "title", "note", "flag"})
        fields.Add().Values("name").SetAsString(name);
    TJSONObject data;
    const QStringList cells[] = {{"1", "say \"hé\"", "", "true"}, {"2", wide, "a\\/bA", "12.5"}};
    for (const QStringList &row : cells) {
        TJSONObject &list = data.Values(row[0]).ToList();
        for (const QString &cell : row)
            list.Add().SetAsString(cell);
    }
    // The dataset from the first half must go before it is added again under the same name. The
    // log is emptied after that, so the filter below sees the adds of the second fill alone.
    App->DeleteDataset("tasks");
    TRecordingDataControl::Calls.clear();
    App->AddDataset("tasks", &fields, &data);
    EXPECT_EQ(Rows("tasks"), rows);
    EXPECT_EQ(Calls().filter("grid: add"), adds);
}

TEST_F(DataAwareApplicationTest, RowErrorsKeepEarlierRowsAndSkipTheRedraw)
{
    struct Case
    {
        QString Data;
        QString Error;
        QStringList Rows;
    };
    // Rows go in one at a time and the first bad one stops the fill, so in the first case row 3 is
    // not reached although it is valid. In the third case "01" sorts before "1" and both convert
    // to 1: "again" is stored first and the row keyed "1" is the duplicate. In the last case "5"
    // sorts before "x", so row 5 is stored before the key fails to convert.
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
    // All cases reuse the name "tasks"; DataInit deletes what the case before left, so rows do not
    // carry over.
    for (const Case &c : cases) {
        const QString error = DataInit(
            "tasks", R"({"fields": [{"name": "id"}, {"name": "title"}], "data": )" + c.Data + "}");
        EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
        EXPECT_EQ(Rows("tasks"), c.Rows) << c.Data.toStdString();
        const QStringList calls = Calls();
        // The begin and end calls must stay paired even when a row fails, or a control would
        // remain in its updating state. The view call is left out, which makes "updated" on the
        // last bound control the final entry.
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
    // The data-set path reports the same text for a message without fields and creates nothing
    // either.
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
    // Shared ownership keeps the old dataset alive past its replacement, which the checks further
    // down rely on.
    const std::shared_ptr<const TDataset> shared = App->ShareDataset("tasks");
    // A data-set differs in form from a data-init: fields are plain strings, rows are list items,
    // and "recno" may be a number or a numeric text. Rows are added in list order, 9 before 3,
    // while the export is ordered by id. The controls see the name as this message spells it,
    // "Tasks".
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
    // Comparing addresses is sound because the old dataset is still held; once freed, its address
    // could be used again for the new one.
    EXPECT_NE(App->GetDataset("tasks"), shared.get());

    // The first row 4 is stored before the second one is refused, and the end call still reaches
    // both controls.
    const QString error = DataSet("tasks", R"({"fields": ["id"],
        "data": [{"recno": 4, "values": ["4"]}, {"recno": 4, "values": ["4"]}]})");
    EXPECT_EQ(error, "Eror inserting data to the dataset \"tasks\": the row #4 already exists");
    EXPECT_EQ(Rows("tasks"), QStringList({"4:4"}));
    EXPECT_EQ(Calls().last(), "board: updated");

    // A row without "recno", or no object at all, is refused by its position; earlier rows stay.
    for (const QString &row :
        {QString(R"({"values": ["7"]})"), QString(R"(["7"])"), QString(R"("7")")}) {
        // Positions count from 0, so the bad row after the row with recno 5 is item 1. The three
        // forms tried are an object without "recno", a bare list and a bare string.
        EXPECT_EQ(
            DataSet("tasks",
                R"({"fields": ["id"], "data": [{"recno": 5, "values": ["5"]}, )" + row + "]}"),
            "Error inserting data to the dataset \"tasks\": item 1 is no row with a \"recno\"")
            << row.toStdString();
        EXPECT_EQ(Rows("tasks"), QStringList({"5:5"})) << row.toStdString();
    }
    // Brings the dataset back to one known row, so that the check after the update call has
    // something definite to compare with.
    ASSERT_EQ(
        DataSet("tasks", R"({"fields": ["id"], "data": [{"recno": 4, "values": ["4"]}]})"), "");

    // "data-update" is accepted and changes nothing.
    App->data_UPDATE("tasks", nullptr, nullptr, 0, 0);
    EXPECT_EQ(Rows("tasks"), QStringList({"4:4"}));
    // Deleting also ignores case, and the second call returns false because nothing is left under
    // the name.
    EXPECT_TRUE(App->DeleteDataset("TASKS"));
    EXPECT_FALSE(App->DeleteDataset("tasks"));
}

// A dataset message filled in slices of a few rows, as the station client fills it.
class SlicedFillTest : public DataAwareApplicationTest
{
protected:
    // Outcome of one sliced fill: the text of the exception that ended it, empty if none, and the
    // growing log as it stood after each step.
    struct TSliced
    {
        QString Error;
        // Calls recorded by the end of each step: the start, then every ContinueFill.
        QList<QStringList> Steps;
    };

    // Runs a fill to its end or to its first error. Both start calls return true when the first
    // slice already finished the work, so the loop may not run at all. A step that throws is
    // recorded too, which makes the number of steps include the failing one.
    TSliced Fill(bool ADataSet, const QString &AName, const QString &AMessage, int ASliceRows)
    {
        TRecordingDataControl::Calls.clear();
        // With an hour as the time limit, the row count alone decides where a slice ends, and the
        // number of steps does not depend on the speed of the machine.
        App->SetFillSlice(ASliceRows, std::chrono::hours(1));
        TJSONObject message;
        message.Parse(AMessage);
        TSliced result;
        try {
            bool done = ADataSet
                ? App->StartDataSet(AName, message.TryGetList("fields"), message.TryGetList("data"))
                : App->StartDataset(
                    AName, message.TryGetList("fields"), message.TryGetObject("data"));
            result.Steps.append(Calls());
            // The bound of 1000 steps turns a fill that never reports its end into a failed
            // expectation instead of a hang.
            while (!done && result.Steps.size() < 1000) {
                EXPECT_TRUE(App->Filling());
                done = App->ContinueFill();
                result.Steps.append(Calls());
            }
        } catch (const std::exception &E) {
            result.Error = QString::fromUtf8(E.what());
            result.Steps.append(Calls());
        }
        // Whether the fill finished or threw, the application must be ready for the next one.
        EXPECT_FALSE(App->Filling());
        return result;
    }

    // Each %1 in a row is replaced by the same id, so id 3 gives the cells 3 and r3. Ids stay at
    // one digit, where text order and number order agree, so both message forms add the rows in
    // the same order.
    static QString SevenRows(bool ADataSet)
    {
        QStringList rows;
        for (int id = 1; id <= 7; ++id)
            rows.append(ADataSet ? QString(R"({"recno": %1, "values": ["%1", "r%1"]})").arg(id)
                                 : QString(R"("%1": ["%1", "r%1"])").arg(id));
        return ADataSet ? R"({"fields": ["id", "title"], "data": [)" + rows.join(',') + "]}"
                        : R"({"fields": [{"name": "id"}, {"name": "title"}], "data": {)"
                + rows.join(',') + "}}";
    }
};

TEST_F(SlicedFillTest, SlicesTellTheControlsWhatTheOneGoFillTellsThemRedrawnOnceAtTheEnd)
{
    const struct
    {
        const char *Name;
        bool DataSet;
        int SliceRows;
        int Steps; // the start and each ContinueFill
    } cases[] = {
        {"data-init by single rows", false, 1, 7},
        {"data-init by three rows", false, 3, 3},
        {"data-init in one slice", false, 7, 1},
        {"data-init with room to spare", false, 50, 1},
        {"data-set by single rows", true, 1, 7},
        {"data-set by two rows", true, 2, 4},
        {"data-set by six rows", true, 6, 2},
    };
    for (const auto &c : cases) {
        const QString message = SevenRows(c.DataSet);
        // The fill in one go supplies the expected log and rows. The sliced fill then replaces
        // that dataset without an explicit delete.
        const QString error = c.DataSet ? DataSet("tasks", message) : DataInit("tasks", message);
        ASSERT_EQ(error, "") << c.Name;
        const QStringList oneGo = Calls();
        const QStringList rows = Rows("tasks");
        ASSERT_EQ(rows.size(), 7) << c.Name;

        const TSliced sliced = Fill(c.DataSet, "tasks", message, c.SliceRows);
        EXPECT_EQ(sliced.Error, "") << c.Name;
        ASSERT_EQ(sliced.Steps.size(), c.Steps) << c.Name;
        EXPECT_EQ(sliced.Steps.last(), oneGo) << c.Name;
        EXPECT_EQ(Rows("tasks"), rows) << c.Name;
        // The last step is left out because its slice may be short and it holds the closing calls.
        // Each earlier log has to be an opening part of the complete one: by three rows it holds 6
        // adds after the start and 12 after the next step, two controls for each row.
        for (int step = 0; step + 1 < sliced.Steps.size(); ++step) {
            const QStringList &calls = sliced.Steps[step];
            EXPECT_EQ(calls, oneGo.mid(0, calls.size())) << c.Name << " step " << step;
            // Each slice adds its rows to both bound controls.
            EXPECT_EQ(calls.filter(": add ").size(), 2 * c.SliceRows * (step + 1))
                << c.Name << " step " << step;
            EXPECT_TRUE(calls.filter(": updated").isEmpty()) << c.Name << " step " << step;
            EXPECT_TRUE(calls.filter(": view").isEmpty()) << c.Name << " step " << step;
        }
    }
}

TEST_F(SlicedFillTest, RowErrorInALaterSliceEndsTheFillAsTheOneGoFillEnds)
{
    const struct
    {
        const char *Name;
        bool DataSet;
        QString Message;
        QString Error;
        QStringList Rows;
    } cases[] = {
        {"data-init with a short row", false,
            R"({"fields": [{"name": "id"}], "data": {"1": ["1"], "2": ["2"], "3": ["3"],
                "4": [], "5": ["5"]}})",
            "DATA INSERT is invalid", {"1:1", "2:2", "3:3"}},
        {"data-set with a repeated row", true,
            R"({"fields": ["id"], "data": [{"recno": 1, "values": ["1"]},
                {"recno": 2, "values": ["2"]}, {"recno": 3, "values": ["3"]},
                {"recno": 2, "values": ["2"]}, {"recno": 5, "values": ["5"]}]})",
            "Eror inserting data to the dataset \"tasks\": the row #2 already exists",
            {"1:1", "2:2", "3:3"}},
        {"data-set with an item that is no row", true,
            R"({"fields": ["id"], "data": [{"recno": 1, "values": ["1"]},
                {"recno": 2, "values": ["2"]}, {"recno": 3, "values": ["3"]}, "4"]})",
            "Error inserting data to the dataset \"tasks\": item 3 is no row with a \"recno\"",
            {"1:1", "2:2", "3:3"}},
    };
    for (const auto &c : cases) {
        const TSliced sliced = Fill(c.DataSet, "tasks", c.Message, 2);
        EXPECT_TRUE(sliced.Error.contains(c.Error)) << c.Name << ": " << sliced.Error.toStdString();
        EXPECT_EQ(sliced.Steps.size(), 2) << c.Name << ": the error came in the second slice";
        EXPECT_EQ(Rows("tasks"), c.Rows) << c.Name;
        const QStringList calls = sliced.Steps.last();
        EXPECT_EQ(calls.filter("grid: updating").size(), 1) << c.Name;
        EXPECT_EQ(calls.filter("grid: updated").size(), 1) << c.Name;
        EXPECT_TRUE(calls.filter(": view").isEmpty()) << c.Name;
        EXPECT_EQ(calls.last(), "board: updated") << c.Name;
    }
}

// Starting a second fill completes the running one first, inside the same call, so the calls of
// the two do not mix.
TEST_F(SlicedFillTest, FillStartedWhileAnotherRunsComesAfterItsEnd)
{
    TRecordingDataControl::Calls.clear();
    App->SetFillSlice(1, std::chrono::hours(1));
    TJSONObject first;
    first.Parse(SevenRows(false));
    ASSERT_FALSE(
        App->StartDataset("tasks", first.TryGetList("fields"), first.TryGetObject("data")));
    TJSONObject second;
    second.Parse(R"({"fields": ["id"], "data": [{"recno": 8, "values": ["8"]}]})");
    // True at once, since the only row of the second message fits in the slice of one row.
    EXPECT_TRUE(App->StartDataSet("tasks", second.TryGetList("fields"), second.TryGetList("data")));
    const QStringList calls = Calls();
    // The column list tells the two fills apart: the first announced [id,title], the second [id].
    // Seven rows for two controls make the 14 adds expected before this entry, and the entry just
    // before it is the closing view call of the first fill.
    const qsizetype secondFields = calls.indexOf("grid: fields tasks [id]");
    ASSERT_GE(secondFields, 0);
    EXPECT_EQ(calls.mid(0, secondFields).filter(": add ").size(), 14) << "every first row went in";
    EXPECT_EQ(calls[secondFields - 1], "board: view");
    EXPECT_EQ(Rows("tasks"), QStringList {"8:8"});
    EXPECT_FALSE(App->Filling());
}

TEST_F(SlicedFillTest, ApplicationFreedDuringAFillTakesTheFillWithIt)
{
    App->SetFillSlice(2, std::chrono::hours(1));
    TJSONObject message;
    message.Parse(SevenRows(false));
    ASSERT_FALSE(
        App->StartDataset("tasks", message.TryGetList("fields"), message.TryGetObject("data")));
    // Two of seven rows are in at this point. All three controls must still be destroyed with the
    // application as their owner, since each one notes its end only if it can reach it.
    App.reset();
    EXPECT_EQ(TRecordingDataControl::DatasetAtDestruction.size(), 3);
}

TEST_F(DataAwareApplicationTest, ReplacedLargeDatasetIsFreedAndOneStillHeldIsKept)
{
    QStringList rows;
    for (int id = 1; id <= 10000; ++id)
        rows.append(QString(R"("%1": ["%1"])").arg(id));
    const QString large = R"({"fields": [{"name": "id"}], "data": {)" + rows.join(',') + "}}";
    // The first round drops its own reference before the replacement and the second keeps it, so
    // the same replacement is seen with and without a remaining owner.
    for (const bool held : {false, true}) {
        ASSERT_EQ(DataInit("tasks", large), "");
        std::shared_ptr<const TDataset> holder = App->ShareDataset("tasks");
        // A weak pointer shows when the dataset is freed without keeping it alive.
        const std::weak_ptr<const TDataset> old = holder;
        if (!held)
            holder.reset();
        ASSERT_EQ(DataInit("tasks", R"({"fields": [{"name": "id"}], "data": {"1": ["1"]}})"), "");
        EXPECT_EQ(App->GetDataset("tasks")->RowCount(), 1);
        if (held) {
            EXPECT_EQ(holder->RowCount(), 10000) << "a holder still reads the replaced dataset";
        } else {
            // The wait, up to a minute, runs the event loop, so the old dataset need not be gone
            // by the time DataInit returns.
            EXPECT_TRUE(QTest::qWaitFor([&] { return old.expired(); }, 60000));
        }
    }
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
        // The application asks the host for the version when it sends, so changing the field is
        // enough and no new application is needed.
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
            // Both places in the header take the dataset name as the control spells it: grid sends
            // dataset=Tasks,datasource=Tasks, board the same with tasks.
            EXPECT_EQ(PairsText(events[size_t(i)].Header), c.Header.arg(expected[i].second));
            EXPECT_TRUE(events[size_t(i)].Properties.isEmpty());
            EXPECT_TRUE(events[size_t(i)].Parameters.isEmpty());
        }
    }
}

// A control looks its dataset up in its destructor, so the datasets must outlive the controls. The
// expected list also fixes the order: last created, first destroyed.
TEST_F(DataAwareApplicationTest, ControlsGoBeforeTheDatasets)
{
    ASSERT_EQ(DataInit("tasks", R"({"fields": [{"name": "id"}], "data": {}})"), "");
    ASSERT_EQ(DataInit("people", R"({"fields": [{"name": "id"}], "data": {}})"), "");
    App.reset();
    EXPECT_EQ(TRecordingDataControl::DatasetAtDestruction,
        QStringList({"board: yes", "other: yes", "grid: yes"}));
}

} // namespace
