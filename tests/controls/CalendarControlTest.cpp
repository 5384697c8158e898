/*
 * Drives a calendar control from the server's side and from the user's, and checks the tasks it
 * shows and the events it sends. Dataset rows become tasks, properties set the date, view and
 * orientation, and mouse clicks aim at boxes taken from the planner's geometry. Task editors are
 * replaced by recorded ones, so a test decides the outcome itself and can see when an editor was
 * closed. An edit goes to the server as onDataChange and leaves the shown tasks as they were. The
 * last test uses the real editor dialog on its own.
 */
#include "ApplicationFixture.h"
#include "RUX.Calendar.h"

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

namespace {

// A TDateTime counts days with the time of day as a fraction, so date and time can simply be
// added.
TDateTime At(int AYear, int AMonth, int ADay, int AHour = 0, int AMinute = 0)
{
    return EncodeDate(AYear, AMonth, ADay) + EncodeTime(AHour, AMinute, 0, 0);
}

QString Text(TDateTime AValue)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", AValue);
}

// Task editors that tests answer: each opening is recorded; the test gives the outcome.
class TFakeEditors
{
public:
    // Shared by the Openings list and the editor handle, so a test can still read it after the
    // calendar has dropped the editor.
    struct TOpening
    {
        TNyvCalendarItemData Data;
        TNyvCalendarItemEditHandler Handler;
        bool Closed = false;
    };

    TFakeEditors()
    {
        // The factory captures this object, so it must not stay installed longer than the object
        // lives; the destructor replaces it with an empty one.
        SetTaskEditorFactory([this](QWidget *, const TNyvCalendarItemData &AData,
                                 TNyvCalendarItemEditHandler AHandler) {
            auto opening = std::make_shared<TOpening>(TOpening {AData, std::move(AHandler)});
            Openings.push_back(opening);
            return std::unique_ptr<INyvTaskEditor>(new THandle(opening));
        });
    }
    ~TFakeEditors() { SetTaskEditorFactory({}); }

    // Answers the last editor as its buttons would: the handler, then it closes.
    void Answer(TNyvCalendarItemEditAction AAction, const TNyvCalendarItemData *AData = nullptr)
    {
        ASSERT_FALSE(Openings.empty());
        // Holds its own reference to the record, since the handler may make the calendar drop the
        // editor while this function still needs it.
        std::shared_ptr<TOpening> opening = Openings.back();
        ASSERT_FALSE(opening->Closed);
        const TNyvCalendarItemData data = AData ? *AData : opening->Data;
        // The handler is called through a copy because closing the handle empties the stored one,
        // which could otherwise happen in the middle of the call.
        TNyvCalendarItemEditHandler handler = opening->Handler;
        handler(data, AAction);
        opening->Closed = true;
    }

    std::vector<std::shared_ptr<TOpening>> Openings;

private:
    class THandle : public INyvTaskEditor
    {
    public:
        explicit THandle(std::shared_ptr<TOpening> AOpening)
            : FOpening(std::move(AOpening))
        { }
        // A dropped handle counts as a closed editor, whether the calendar calls Close or merely
        // lets go of it.
        ~THandle() override { Close(); }
        void Close() override
        {
            FOpening->Closed = true;
            // After closing no outcome can be delivered, and whatever the handler had captured is
            // released.
            FOpening->Handler = nullptr;
        }

    private:
        std::shared_ptr<TOpening> FOpening;
    };
};

// A calendar control "planner" bound to the dataset "tasks", shown, with a fixed clock
// (10 May 2024 14:37) and recorded task editors.
class CalendarControlTest : public ApplicationTest
{
protected:
    // The order counts: the layout creates the planner, the clock is then fixed on it, and the
    // window must be exposed before tests aim at pixel positions. Events posted up to there are
    // dropped at the end.
    void SetUp() override
    {
        ApplicationTest::SetUp();
        ASSERT_EQ(Layout(R"({"forms": [{"name": "main", "properties": {"w": 1200, "h": 900}}],
            "objects": [{"name": "planner", "type": "calendar", "form": "main",
                "properties": {"x": 0, "y": 0, "w": 1000, "h": 800, "dataSource": "tasks"},
                "events": {"onClick": "planner.onClick", "onDataChange": "planner.onDataChange"}}]})"),
            "");
        Calendar().SetClock([] { return At(2024, 5, 10, 14, 37); });
        Container->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Container.get()));
        IO.Clear();
    }

    // Looked up by name on each call, so it works only while the planner exists, not after
    // App->Clear().
    TNyvCalendar &Calendar() { return ControlAs<TRuxCalendar>("planner")->View(); }
    // Returns "" when the update was accepted, otherwise the error text.
    QString Apply(const QString &AProperties)
    {
        return Update(QString(R"({"objects": [{"name": "planner", "type": "calendar",
            "properties": %1}]})")
                          .arg(AProperties));
    }
    // A "data-set" of "tasks"; each row "id|title|start|end".
    QString DataSet(const QStringList &ARows)
    {
        QStringList rows;
        for (const QString &row : ARows) {
            // Needs four cells, as they are read by index below. An empty cell between two bars is
            // kept, which the "Empty" case of the bad times relies on.
            const QStringList cells = row.split('|');
            rows.append(
                QString(R"({"recno": %1, "values": ["%2", "text %1", "%3", "%4", "cat", "extra"]})")
                    .arg(cells[0], cells[1], cells[2], cells[3]));
        }
        // Named with its class because the function here hides the one it calls.
        return ApplicationTest::DataSet("tasks",
            QString(R"({"fields": ["itemTitle", "itemText", "itemStartTime", "itemEndTime",
            "itemCategory", "itemData"], "data": [%1]})")
                .arg(rows.join(',')));
    }
    // The tasks as "id title start-end".
    QStringList Tasks()
    {
        QStringList result;
        for (int i = 0; i < Calendar().TaskCount(); ++i) {
            const TNyvCalendarItem *task = Calendar().GetTask(i);
            result.append(QString("%1 %2 %3 - %4")
                              .arg(task->ID())
                              .arg(task->Title(), Text(task->StartTime()), Text(task->EndTime())));
        }
        return result;
    }
    QStringList Sent(const QString &AHandler) const
    {
        QStringList result;
        for (const TPostedEvent &e : IO.Events()) {
            // Properties and parameters are joined by " / ", so an event without parameters ends
            // in a bare "cursor=7 / ".
            if (e.EventID == AHandler)
                result.append(PairsText(e.Properties) + " / " + PairsText(e.Parameters));
        }
        return result;
    }
    QWidget *PlannerArea() { return Calendar().Planner()->viewport(); }
    QPoint TaskPoint(int32_t AID)
    {
        // Boxes refer to tasks by index and not by id, so the id is translated first.
        const int index = Calendar().IndexOf(AID);
        for (const auto &box : Calendar().Planner()->Geometry().Boxes()) {
            // The first box found will do. A task outside the visible period has none; that marks
            // the test as failed and gives a null point.
            if (box.Task == index)
                return box.Rect.center();
        }
        ADD_FAILURE() << "task " << AID << " is not shown";
        return {};
    }

    // Built with the fixture, before SetUp, so the recording factory is in place when the layout
    // creates the calendar.
    TFakeEditors Editors;
};

TEST_F(CalendarControlTest, RowsBecomeTasksReadInBothDateForms)
{
    ASSERT_EQ(DataSet({"1|dotted|10.05.2024 09:00:00|10.05.2024 10:30:00",
                  "2|travelling|2024-05-10 11:00:00|2024-05-10 12:00:00",
                  "3|short dotted|1.5.2024|2.5.2024"}),
        "");
    // Both date forms come out as the same kind of value, and a dotted date without a time reads
    // as midnight.
    EXPECT_EQ(Tasks(),
        QStringList({"1 dotted 2024-05-10 09:00:00 - 2024-05-10 10:30:00",
            "2 travelling 2024-05-10 11:00:00 - 2024-05-10 12:00:00",
            "3 short dotted 2024-05-01 00:00:00 - 2024-05-02 00:00:00"}));
    const TNyvCalendarItem *task = Calendar().GetTask(0);
    EXPECT_EQ(task->Text(), "text 1");
    EXPECT_EQ(task->Category(), "cat");
    EXPECT_EQ(task->UserData(), "extra");
    EXPECT_TRUE(LinesOf("WARNING:").isEmpty());
}

// Name labels the test case; Cell is put into the start time column.
struct TBadTimeCase
{
    const char *Name;
    const char *Cell;
};

// The test library finds this by the argument's type and prints the name in place of raw bytes.
void PrintTo(const TBadTimeCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

class CalendarBadTimeTest : public CalendarControlTest,
                            public testing::WithParamInterface<TBadTimeCase>
{ };

TEST_P(CalendarBadTimeTest, ACellInNeitherFormGivesZeroAndAWarningNamingRowAndColumn)
{
    ASSERT_EQ(DataSet({QString("4|odd|%1|2024-05-10 12:00:00").arg(GetParam().Cell)}), "");
    // 1899-12-30 is the zero of TDateTime. A bad cell costs the task only that one value: the task
    // is still created and its end is kept.
    EXPECT_EQ(Tasks(), QStringList({"4 odd 1899-12-30 00:00:00 - 2024-05-10 12:00:00"}));
    const QStringList warnings = LinesOf("WARNING:");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("row #4, column itemStartTime")) << warnings[0].toStdString();
}

// Some of these fail by form and some by content, such as 31 February or hour 25. The dotted form
// may leave out the time, while a dashed one with a time needs its seconds.
const TBadTimeCase BadTimes[] = {
    {"Empty", ""},
    {"Words", "tomorrow"},
    {"MonthFirst", "05/10/2024 09:00:00"},
    {"NoSuchDay", "31.02.2024"},
    {"NoSuchHour", "2024-05-10 25:00:00"},
    {"TravellingWithoutSeconds", "2024-05-10 09:00"},
};

INSTANTIATE_TEST_SUITE_P(Cells, CalendarBadTimeTest, testing::ValuesIn(BadTimes),
    [](const testing::TestParamInfo<TBadTimeCase> &AInfo) {
        // Becomes part of the test's name, so the names must be unique and free of blanks.
        return std::string(AInfo.param.Name);
    });

TEST_F(CalendarControlTest, ADatasetMessageReplacesTheTasksAndARepeatedRowUpdatesItsTask)
{
    ASSERT_EQ(DataSet({"1|a|2024-05-10 09:00:00|2024-05-10 10:00:00",
                  "2|b|2024-05-10 11:00:00|2024-05-10 12:00:00"}),
        "");
    // Kept to compare the address later: the same row number must update the existing task object
    // and not create another.
    const TNyvCalendarItem *first = Calendar().GetTask(0);
    ASSERT_EQ(DataSet({"1|a again|2024-05-11 09:00:00|2024-05-11 10:00:00"}), "");
    EXPECT_EQ(Tasks(), QStringList({"1 a again 2024-05-11 09:00:00 - 2024-05-11 10:00:00"}));
    EXPECT_EQ(Calendar().GetTask(0), first);
    // An empty dataset is valid and removes the tasks.
    ASSERT_EQ(DataSet({}), "");
    EXPECT_TRUE(Tasks().isEmpty());
}

TEST_F(CalendarControlTest, TasksEndingBeforeTheyStartOrWithoutAnIdWarnAndKeepTheirTimes)
{
    ASSERT_EQ(DataSet({"0|no id|2024-05-10 09:00:00|2024-05-10 10:00:00",
                  "5|reversed|2024-05-10 11:00:00|2024-05-10 10:00:00"}),
        "");
    EXPECT_EQ(Tasks(),
        QStringList({"0 no id 2024-05-10 09:00:00 - 2024-05-10 10:00:00",
            "5 reversed 2024-05-10 11:00:00 - 2024-05-10 10:00:00"}));
    // One warning for each row: the missing id and the reversed times.
    EXPECT_EQ(LinesOf("WARNING:").size(), 2);
    ASSERT_EQ(Apply(R"({"date": "2024-05-10"})"), "");
    const auto &boxes = Calendar().Planner()->Geometry().Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The reversed task has a negative length, yet it still gets a box 25 pixels high that can be
    // seen and clicked.
    EXPECT_EQ(boxes[1].Rect.height(), 25);
}

TEST_F(CalendarControlTest, AMissingColumnFailsTheMessageAndAddsNoTask)
{
    TJSONObject message;
    // The columns lack itemEndTime. The dataset goes straight to data_SET, so that the exception
    // arrives here and not as a returned text.
    message.Parse(R"({"fields": ["itemTitle", "itemStartTime"], "data": [
        {"recno": 7, "values": ["no end", "2024-05-10 09:00:00"]}]})");
    EXPECT_ANY_THROW(
        App->data_SET("tasks", message.TryGetList("fields"), message.TryGetList("data"), 0));
    // The row itself was readable, so a count of 0 shows that the missing column stopped it before
    // a task was added.
    EXPECT_EQ(Calendar().TaskCount(), 0);
}

TEST_F(CalendarControlTest, DateViewModeAndOrientationComeFromTheServer)
{
    ASSERT_EQ(Apply(R"({"date": null})"), "");
    // A null date means today by the calendar's clock, without the 14:37.
    EXPECT_EQ(Text(Calendar().Date()), "2024-05-10 00:00:00");
    EXPECT_EQ(Calendar().DateInfo()->text(), "May 2024");
    ASSERT_EQ(Apply(R"({"date": "2024-04-01"})"), "");
    EXPECT_EQ(Text(Calendar().Date()), "2024-04-01 00:00:00");
    EXPECT_EQ(Calendar().DateInfo()->text(), "April 2024");

    struct TModeCase
    {
        const char *Value;
        TNyvCalendarViewMode Expected;
    };
    // The order is part of the test. "3" and "year" follow "1", so an ignored value must leave
    // Week standing, while the other entries mostly switch away from the mode before them.
    const TModeCase modes[]
        = {{"Week", TNyvCalendarViewMode::Week}, {"month", TNyvCalendarViewMode::Month},
            {"WEEK", TNyvCalendarViewMode::Week}, {"0", TNyvCalendarViewMode::Day},
            {"2", TNyvCalendarViewMode::Month}, {"1", TNyvCalendarViewMode::Week},
            {"3", TNyvCalendarViewMode::Week}, {"year", TNyvCalendarViewMode::Week}};
    for (const TModeCase &mode : modes) {
        SCOPED_TRACE(mode.Value);
        ASSERT_EQ(Apply(QString(R"({"viewMode": "%1"})").arg(mode.Value)), "");
        EXPECT_EQ(Calendar().ViewMode(), mode.Expected);
    }
    EXPECT_TRUE(Log->Lines().join('\n').contains("Invalid CALENDAR.viewMode value: 3. Ignored."));
    EXPECT_TRUE(
        Log->Lines().join('\n').contains("Invalid CALENDAR.viewMode value: year. Ignored."));
    EXPECT_EQ(Calendar().PositionFormat(), FMT_HEADER_WEEK);
    EXPECT_EQ(Calendar().Planner()->Geometry().PositionCount(), 7);
    // Read back as the number in text form, although names are accepted as input.
    EXPECT_EQ(ControlAs<TRuxCalendar>("planner")->get_viewMode(), "1");

    ASSERT_EQ(Apply(R"({"orientation": "HORIZONTAL"})"), "");
    EXPECT_EQ(Calendar().Orientation(), TNyvCalendarOrientation::Horizontal);
    EXPECT_EQ(ControlAs<TRuxCalendar>("planner")->get_orientation(), "horizontal");
    // Unlike a bad view mode, a bad orientation is an error of the message; the value in force
    // stays.
    EXPECT_EQ(Apply(R"({"orientation": "diagonal"})"), "Invalid oprientation name: diagonal");
    EXPECT_EQ(Calendar().Orientation(), TNyvCalendarOrientation::Horizontal);
    ASSERT_EQ(Apply(R"({"orientation": "Vertical"})"), "");
    EXPECT_EQ(Calendar().Orientation(), TNyvCalendarOrientation::Vertical);
}

TEST_F(CalendarControlTest, ACommandEqualToTheLastOneIsNotRunAgain)
{
    const QString row = "1|kept|2024-05-10 09:00:00|2024-05-10 10:00:00";
    ASSERT_EQ(DataSet({row}), "");
    ASSERT_EQ(Apply(R"({"cmd": "clear"})"), "");
    EXPECT_EQ(Calendar().TaskCount(), 0);
    ASSERT_EQ(DataSet({row}), "");
    ASSERT_EQ(Apply(R"({"cmd": "clear"})"), "");
    // This "clear" equals the last command, so it is skipped and the task that came in between
    // survives.
    EXPECT_EQ(Calendar().TaskCount(), 1);
    ASSERT_EQ(Apply(R"({"cmd": "test"})"), "");
    // The test command adds three tasks to the one kept.
    EXPECT_EQ(Calendar().TaskCount(), 4);
    EXPECT_EQ(Text(Calendar().Date()), "2024-04-01 00:00:00");
    EXPECT_EQ(Calendar().GetTask(2)->Title(), "Task 2");
    EXPECT_EQ(Text(Calendar().GetTask(2)->EndTime()), "2024-04-02 00:00:00");
    ASSERT_EQ(Apply(R"({"cmd": "mockup"})"), "");
    // "mockup" came in between, so this "clear" differs from the last command and runs.
    ASSERT_EQ(Apply(R"({"cmd": "clear"})"), "");
    EXPECT_EQ(Calendar().TaskCount(), 0);
}

TEST_F(CalendarControlTest, ClickingATaskOnAnotherDayMovesTheDateThereAndSendsOnClick)
{
    ASSERT_EQ(Apply(R"({"date": "2024-05-08", "viewMode": "week"})"), "");
    ASSERT_EQ(DataSet({"7|thursday|2024-05-09 09:00:00|2024-05-09 10:00:00"}), "");
    QTest::mouseClick(PlannerArea(), Qt::LeftButton, {}, TaskPoint(7));
    // The week shown begins on the date 8 May; the click takes the day of the task, 9 May, before
    // or along with sending the event.
    EXPECT_EQ(Text(Calendar().Date()), "2024-05-09 00:00:00");
    EXPECT_EQ(Sent("planner.onClick"), QStringList({"cursor=7 / "}));
}

TEST_F(CalendarControlTest, WithoutAClickHandlerAClickChangesNothing)
{
    // A calendar outside the application, to which nobody has attached a click handler.
    TNyvCalendar bare;
    bare.resize(800, 700);
    bare.show();
    bare.SetDate(At(2024, 5, 8));
    bare.SetViewMode(TNyvCalendarViewMode::Week);
    bare.AddTask(3, At(2024, 5, 9, 9), At(2024, 5, 9, 10), "t", "", "", "");
    // The planner needs a width before its boxes can be used for aiming, so the test waits for the
    // layout.
    QTRY_VERIFY(bare.Planner()->viewport()->width() > 0);
    const QPoint point = bare.Planner()->Geometry().Boxes().at(0).Rect.center();
    QTest::mouseClick(bare.Planner()->viewport(), Qt::LeftButton, {}, point);
    // Here the date stays on 8 May, whereas the bound control in the test above moves to the
    // clicked task's day.
    EXPECT_EQ(Text(bare.Date()), "2024-05-08 00:00:00");
}

TEST(CalendarFrameTest, FormatsAndTheTimelineStepReachTheLabelAndThePlanner)
{
    TNyvCalendar frame;
    frame.SetClock([] { return At(2024, 5, 10, 14, 37); });
    frame.resize(900, 700);
    // The placeholder stands until a date is set for the first time.
    EXPECT_EQ(frame.DateInfo()->text(), "[DATE]");
    frame.SetDate(At(2024, 5, 8));
    EXPECT_EQ(frame.DateInfo()->text(), "May 2024");
    frame.SetTitleFormat("d mmmm yyyy");
    EXPECT_EQ(frame.DateInfo()->text(), "8 May 2024");

    frame.SetHeaderFormats(TNyvCalendarViewMode::Week, "ddd d");
    // The week's format was changed while the day view is shown, so the current format must not
    // move until the mode does.
    EXPECT_EQ(frame.PositionFormat(), FMT_HEADER_DAY);
    frame.SetViewMode(TNyvCalendarViewMode::Week);
    EXPECT_EQ(frame.PositionFormat(), "ddd d");
    frame.SetHeaderFormats(TNyvCalendarViewMode::Week, "dddd");
    // A new format for the mode in view takes effect at once; the month's own format is untouched.
    EXPECT_EQ(frame.PositionFormat(), "dddd");
    EXPECT_EQ(frame.HeaderFormats(TNyvCalendarViewMode::Month), FMT_HEADER_MONTH);

    frame.SetTimelineStep(30);
    // A day has 1440 minutes, which makes 48 units of 30.
    EXPECT_EQ(frame.Planner()->Geometry().UnitCount(), 48);
    frame.SetOrientation(TNyvCalendarOrientation::Horizontal);
    EXPECT_EQ(
        frame.Planner()->Geometry().Settings().Orientation, TNyvCalendarOrientation::Horizontal);
    // The scroll bar follows the time axis: turned horizontal, the planner scrolls sideways only.
    EXPECT_EQ(frame.Planner()->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(frame.Planner()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST_F(CalendarControlTest, DoubleClicksSwitchViewsAndOpenTheEditor)
{
    ASSERT_EQ(Apply(R"({"date": "2024-05-08 15:00:00", "viewMode": "week"})"), "");
    ASSERT_EQ(DataSet({"7|thursday|2024-05-09 09:00:00|2024-05-09 10:00:00"}), "");
    const TNyvPlannerGeometry &geometry = Calendar().Planner()->Geometry();

    // A position header of the week: that day in the day view.
    QTest::mouseDClick(PlannerArea(), Qt::LeftButton, {}, geometry.PositionHeaderRect(4).center());
    EXPECT_EQ(Calendar().ViewMode(), TNyvCalendarViewMode::Day);
    // 8 May 2024 is a Wednesday, so header 4, counted from 0 on Monday the 6th, is Friday the
    // 10th. The 15:00 of the old date is dropped.
    EXPECT_EQ(Text(Calendar().Date()), "2024-05-10 00:00:00");
    // The day's header: the week of the same date.
    QTest::mouseDClick(PlannerArea(), Qt::LeftButton, {},
        Calendar().Planner()->Geometry().PositionHeaderRect(0).center());
    EXPECT_EQ(Calendar().ViewMode(), TNyvCalendarViewMode::Week);
    EXPECT_EQ(Text(Calendar().Date()), "2024-05-10 00:00:00");
    // A cell outside the month view does nothing.
    QTest::mouseDClick(PlannerArea(), Qt::LeftButton, {},
        Calendar().Planner()->Geometry().CellRect(1, 20).center());
    EXPECT_EQ(Calendar().ViewMode(), TNyvCalendarViewMode::Week);
    // A task opens the editor on its data.
    QTest::mouseDClick(PlannerArea(), Qt::LeftButton, {}, TaskPoint(7));
    // Checked before element 0 is read. It also shows that the double clicks on headers and on the
    // empty cell opened no editor.
    ASSERT_EQ(Editors.Openings.size(), 1u);
    EXPECT_EQ(Editors.Openings[0]->Data.ID, 7);
    EXPECT_EQ(Editors.Openings[0]->Data.Title, "thursday");
    // Closes the editor without a change, which the check for no onDataChange at the end depends
    // on.
    Editors.Answer(TNyvCalendarItemEditAction::Cancel);

    // A month cell: that day in the day view.
    ASSERT_EQ(Apply(R"({"viewMode": "month"})"), "");
    QTest::mouseDClick(PlannerArea(), Qt::LeftButton, {},
        Calendar().Planner()->Geometry().CellRect(0, 20).center() + QPoint(300, 0));
    EXPECT_EQ(Calendar().ViewMode(), TNyvCalendarViewMode::Day);
    // Cells count from 0, so cell 20 of May is the 21st.
    EXPECT_EQ(Text(Calendar().Date()), "2024-05-21 00:00:00");
    // The month's header: the week view.
    ASSERT_EQ(Apply(R"({"viewMode": "month"})"), "");
    QTest::mouseDClick(PlannerArea(), Qt::LeftButton, {},
        Calendar().Planner()->Geometry().PositionHeaderRect(0).center());
    EXPECT_EQ(Calendar().ViewMode(), TNyvCalendarViewMode::Week);
    EXPECT_TRUE(Sent("planner.onDataChange").isEmpty());
}

TEST_F(CalendarControlTest, TheButtonsStepThroughThePeriods)
{
    ASSERT_EQ(Apply(R"({"date": "2024-01-31 10:00:00", "viewMode": "day"})"), "");
    Calendar().Button(">")->click();
    // The step crosses the end of the month and keeps the time of day.
    EXPECT_EQ(Text(Calendar().Date()), "2024-02-01 10:00:00");
    Calendar().Button("Month")->click();
    Calendar().Button("<")->click();
    // A month's step lands on the first of the month at midnight, unlike the day's step, which
    // kept 10:00.
    EXPECT_EQ(Text(Calendar().Date()), "2024-01-01 00:00:00");
    Calendar().Button("Week")->click();
    EXPECT_EQ(Calendar().ViewMode(), TNyvCalendarViewMode::Week);
}

TEST_F(CalendarControlTest, PlusOpensANewTaskAndConfirmingItSendsAnAddButShowsNothing)
{
    ASSERT_EQ(Apply(R"({"date": "2024-05-10 08:00:00"})"), "");
    Calendar().Button("+")->click();
    ASSERT_EQ(Editors.Openings.size(), 1u);
    const TNyvCalendarItemData &data = Editors.Openings[0]->Data;
    EXPECT_EQ(data.ID, ID_NEWITEM);
    EXPECT_EQ(data.Title, "new task");
    EXPECT_EQ(data.Text, "new task description");
    // The start comes from the clock, 14:37, and not from the calendar's date at 08:00. The end is
    // one hour later.
    EXPECT_EQ(Text(data.StartTime), "2024-05-10 14:37:00");
    EXPECT_EQ(Text(data.EndTime), "2024-05-10 15:37:00");

    // A copy, because data refers to the record of the opening, which should keep what the
    // calendar handed over.
    TNyvCalendarItemData edited = data;
    edited.Title = "Dentist";
    edited.Category = "health";
    Editors.Answer(TNyvCalendarItemEditAction::Confirm, &edited);
    // Each value is sent twice: as a property and, with a leading underscore, as a parameter. The
    // cursor of -2 marks the task as new.
    EXPECT_EQ(Sent("planner.onDataChange"),
        QStringList({"cursor=-2,active=1,itemTitle=Dentist,itemText=new task description,"
                     "itemStartTime=2024-05-10 14:37:00,itemEndTime=2024-05-10 15:37:00,"
                     "itemCategory=health,itemData= / _cursor=-2,_active=1,_itemTitle=Dentist,"
                     "_itemText=new task description,_itemStartTime=2024-05-10 14:37:00,"
                     "_itemEndTime=2024-05-10 15:37:00,_itemCategory=health,_itemData="}));
    // The calendar does not add the task on its own; tasks come from the dataset.
    EXPECT_EQ(Calendar().TaskCount(), 0);
}

// The task's id, the button pressed in the editor, and what the server must hear of it.
struct TEditCase
{
    const char *Name;
    int32_t ID;
    TNyvCalendarItemEditAction Action;
    // "cursor,active" sent, or "" for nothing.
    const char *Sent;
};

void PrintTo(const TEditCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

class CalendarEditTest : public CalendarControlTest, public testing::WithParamInterface<TEditCase>
{ };

TEST_P(CalendarEditTest, TheEditorsOutcomeGoesToTheServerAndTheTaskStaysAsItWas)
{
    const TEditCase &c = GetParam();
    ASSERT_EQ(DataSet({QString("%1|task|2024-05-10 09:00:00|2024-05-10 10:00:00").arg(c.ID)}), "");
    ASSERT_EQ(Apply(R"({"date": "2024-05-10"})"), "");
    QTest::mouseDClick(PlannerArea(), Qt::LeftButton, {}, TaskPoint(c.ID));
    ASSERT_EQ(Editors.Openings.size(), 1u);
    TNyvCalendarItemData edited = Editors.Openings[0]->Data;
    // Changed for each action, so it would show if the calendar took the edited data over into its
    // own task.
    edited.Title = "changed";
    Editors.Answer(c.Action, &edited);
    QStringList sent;
    for (const TPostedEvent &e : IO.Events()) {
        // The first two properties are cursor and active, in the order the event test above shows.
        if (e.EventID == "planner.onDataChange")
            sent.append(e.Properties[0].Value.toString() + "," + e.Properties[1].Value.toString());
    }
    EXPECT_EQ(sent.join(';'), c.Sent);
    // The title stays "task" even after a confirmed edit, since the server is the one to send the
    // new state.
    EXPECT_EQ(Calendar().GetTask(0)->Title(), "task");
}

// Id 0 means the task has none, so confirming it is sent as an addition with cursor -2. A deletion
// is an ordinary change with active 0.
const TEditCase EditCases[] = {
    {"ConfirmEditsATaskWithAnId", 5, TNyvCalendarItemEditAction::Confirm, "5,1"},
    {"ConfirmOfATaskWithoutAnIdAdds", 0, TNyvCalendarItemEditAction::Confirm, "-2,1"},
    {"DeleteSendsActiveZero", 5, TNyvCalendarItemEditAction::Delete, "5,0"},
    {"CancelSendsNothing", 5, TNyvCalendarItemEditAction::Cancel, ""},
};

INSTANTIATE_TEST_SUITE_P(Edits, CalendarEditTest, testing::ValuesIn(EditCases),
    [](const testing::TestParamInfo<TEditCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(CalendarControlTest, DeletingANewTaskThatWasNeverSavedSendsNothing)
{
    Calendar().Button("+")->click();
    // The server never knew this task, so there is nothing to tell it.
    Editors.Answer(TNyvCalendarItemEditAction::Delete);
    EXPECT_TRUE(Sent("planner.onDataChange").isEmpty());
}

TEST_F(CalendarControlTest, TheEditorClosesWithNoOutcomeWhenItsTaskOrTheControlGoes)
{
    ASSERT_EQ(DataSet({"5|task|2024-05-10 09:00:00|2024-05-10 10:00:00",
                  "6|other|2024-05-10 11:00:00|2024-05-10 12:00:00"}),
        "");
    ASSERT_EQ(Apply(R"({"date": "2024-05-10"})"), "");
    QTest::mouseDClick(PlannerArea(), Qt::LeftButton, {}, TaskPoint(5));
    ASSERT_EQ(Editors.Openings.size(), 1u);
    // The task comes again: the editor stays.
    ASSERT_EQ(DataSet({"5|task|2024-05-10 09:00:00|2024-05-10 10:00:00",
                  "6|other|2024-05-10 11:00:00|2024-05-10 12:00:00"}),
        "");
    // The message replaces all tasks, but task 5 is among the new ones, so the open editor keeps
    // its subject.
    EXPECT_FALSE(Editors.Openings[0]->Closed);
    // Its row is gone: the editor closes.
    ASSERT_EQ(DataSet({"6|other|2024-05-10 11:00:00|2024-05-10 12:00:00"}), "");
    // The editor closes through its handle, without an outcome being reported.
    EXPECT_TRUE(Editors.Openings[0]->Closed);

    QTest::mouseDClick(PlannerArea(), Qt::LeftButton, {}, TaskPoint(6));
    ASSERT_EQ(Editors.Openings.size(), 2u);
    // Removes the planner itself; from here on Calendar() must not be called.
    App->Clear();
    EXPECT_TRUE(Editors.Openings[1]->Closed);
    // Neither kind of closing may look like a cancel or a deletion to the server.
    EXPECT_TRUE(IO.Events().empty());
}

TEST(CalendarEditorTest, TheDialogCouplesStartAndEndAndReportsItsButtons)
{
    TNyvCalendarItemData data;
    data.ID = 9;
    data.Title = "Review";
    data.StartTime = At(2024, 5, 10, 9);
    data.EndTime = At(2024, 5, 10, 10);
    std::vector<std::pair<TNyvCalendarItemData, TNyvCalendarItemEditAction>> outcomes;
    // Writes into the list by reference, so the list has to outlive the dialogs that hold this
    // handler.
    const auto handler = [&](const TNyvCalendarItemData &AData, TNyvCalendarItemEditAction A) {
        outcomes.emplace_back(AData, A);
    };

    // Created without an owner and never deleted here: the dialog deletes itself after its answer,
    // which the guard below makes visible.
    auto *editor = new TCalendarTaskEditor(nullptr, data, handler);
    QPointer<TCalendarTaskEditor> guard(editor);
    EXPECT_EQ(editor->windowTitle(), "Edit Task Item");
    EXPECT_EQ(editor->TitleEdit()->text(), "Review");
    // The start after the end drags the end along: the date, then on the same day the time.
    editor->StartTime()->setTime(QTime(11, 30, 0));
    // The task ran from 9:00 to 10:00, so a start of 11:30 would lie after its end; the end moves
    // to the same time and leaves a length of zero.
    EXPECT_EQ(editor->EndTime()->time(), QTime(11, 30, 0));
    editor->StartDate()->setDate(QDate(2024, 5, 12));
    EXPECT_EQ(editor->EndDate()->date(), QDate(2024, 5, 12));
    // The end before the start drags the start back.
    editor->EndDate()->setDate(QDate(2024, 5, 11));
    // The side the user changes wins, and the other one follows.
    EXPECT_EQ(editor->StartDate()->date(), QDate(2024, 5, 11));
    editor->EndTime()->setTime(QTime(8, 0, 0));
    // Both are on 11 May by now, so the time alone decides, and 8:00 pulls the start back from
    // 11:30.
    EXPECT_EQ(editor->StartTime()->time(), QTime(8, 0, 0));
    editor->TitleEdit()->setText("Review again");
    editor->OkButton()->click();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].second, TNyvCalendarItemEditAction::Confirm);
    EXPECT_EQ(outcomes[0].first.ID, 9);
    EXPECT_EQ(outcomes[0].first.Title, "Review again");
    EXPECT_EQ(Text(outcomes[0].first.StartTime), "2024-05-11 08:00:00");
    EXPECT_EQ(Text(outcomes[0].first.EndTime), "2024-05-11 08:00:00");
    // The dialog goes only once the event loop runs, so the check waits for it.
    QTRY_VERIFY(guard.isNull());

    // Escape must do the same as the cancel button: report the outcome, not just close the window.
    for (const auto &[press, action] : {std::pair<const char *, TNyvCalendarItemEditAction> {
                                            "Delete", TNyvCalendarItemEditAction::Delete},
             {"Cancel", TNyvCalendarItemEditAction::Cancel},
             {"Esc", TNyvCalendarItemEditAction::Cancel}}) {
        SCOPED_TRACE(press);
        outcomes.clear();
        auto *dialog = new TCalendarTaskEditor(nullptr, data, handler);
        dialog->TitleEdit()->setText("not saved");
        if (QString(press) == "Esc")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (QString(press) == "Delete")
            dialog->DeleteButton()->click();
        else
            dialog->CancelButton()->click();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].second, action);
        // Delete and cancel hand back the data the dialog was opened with; the title typed in is
        // thrown away.
        EXPECT_EQ(outcomes[0].first.Title, "Review");
    }

    outcomes.clear();
    auto *abandoned = new TCalendarTaskEditor(nullptr, data, handler);
    // This is how an editor is closed from outside: the handler is not called, in contrast to the
    // three ways above.
    abandoned->Abandon();
    EXPECT_TRUE(outcomes.empty());
}

} // namespace
