/*
 * Checks the date arithmetic of calendar periods and the pixel layout of a planner. Dates are
 * written as text, turned into TDateTime by At or Exact, and compared as text again through Text.
 * Layout fills the settings and returns a finished geometry, from which BoxOf picks a task's box
 * to hold against pixel numbers worked out by hand. Those numbers rest on units 25 pixels long and
 * a 50-pixel strip before the first unit or position, so a change to either size moves
 * expectations in many tests.
 */
#include "ControlsFixture.h"
#include "widgets/NYV.Calendar.Geometry.h"

#include <QRegularExpression>

namespace {

using TMode = TNyvCalendarViewMode;
using TGeometry = TNyvPlannerGeometry;

// Splitting at dashes, spaces and colons gives three parts for a bare date and five for a date
// with a time. A bare date means midnight. An hour must come with its minutes, because parts[4] is
// read as soon as there is a fourth part.
TDateTime At(const QString &AText)
{
    // "yyyy-mm-dd hh:nn"
    const QStringList parts = AText.split(QRegularExpression("[- :]"));
    return EncodeDate(parts[0].toInt(), parts[1].toInt(), parts[2].toInt())
        + (parts.size() > 3 ? EncodeTime(parts[3].toInt(), parts[4].toInt(), 0, 0) : 0);
}

// Comparing formatted text rather than TDateTime values keeps rounding differences far below a
// millisecond from failing a test, and makes a failure readable as a date.
QString Text(TDateTime AValue)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", AValue);
}

// One date and the four dates expected from it. Start, Next and Prev are read by At and so go down
// to minutes, while End goes through Exact because a period ends on the last millisecond of its
// last day.
struct TPeriodCase
{
    const char *Name;
    TMode Mode;
    const char *Date;
    const char *Start;
    const char *End;
    const char *Next;
    const char *Prev;
};

// GoogleTest finds this overload through the type of its argument and uses it to describe the
// parameter. Without it a failure would show the raw bytes of the struct.
void PrintTo(const TPeriodCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

// Day and week steps keep the time of day, but month steps land on midnight: 2024-01-31 10:00 goes
// to 2024-02-29 00:00. Where the target month is shorter, the day is cut to its last one, so 31
// March steps back to 29 February in 2024 and 31 January 2023 steps on to 28 February.
const TPeriodCase PeriodCases[] = {
    {"DayKeepsTheTimeWhenStepping", TMode::Day, "2024-05-10 14:37", "2024-05-10",
        "2024-05-10 23:59:59.999", "2024-05-11 14:37", "2024-05-09 14:37"},
    {"WeekOfAWednesdayRunsMondayToSunday", TMode::Week, "2024-05-08 09:15", "2024-05-06",
        "2024-05-12 23:59:59.999", "2024-05-15 09:15", "2024-05-01 09:15"},
    {"WeekOfASundayStartsTheMondayBefore", TMode::Week, "2024-05-12", "2024-05-06",
        "2024-05-12 23:59:59.999", "2024-05-19", "2024-05-05"},
    {"WeekOfAMondayStartsThatDay", TMode::Week, "2024-05-06 23:00", "2024-05-06",
        "2024-05-12 23:59:59.999", "2024-05-13 23:00", "2024-04-29 23:00"},
    {"MonthFrom31JanuaryInALeapYear", TMode::Month, "2024-01-31 10:00", "2024-01-01",
        "2024-01-31 23:59:59.999", "2024-02-29", "2023-12-31"},
    {"MonthFrom31JanuaryInACommonYear", TMode::Month, "2023-01-31", "2023-01-01",
        "2023-01-31 23:59:59.999", "2023-02-28", "2022-12-31"},
    {"MonthFrom31MarchBackToFebruary", TMode::Month, "2024-03-31 08:00", "2024-03-01",
        "2024-03-31 23:59:59.999", "2024-04-30", "2024-02-29"},
    {"MonthFromDecemberToJanuary", TMode::Month, "2024-12-15 12:00", "2024-12-01",
        "2024-12-31 23:59:59.999", "2025-01-15", "2024-11-15"},
    {"LeapFebruaryEndsOnThe29th", TMode::Month, "2024-02-10", "2024-02-01",
        "2024-02-29 23:59:59.999", "2024-03-10", "2024-01-10"},
};

class CalendarPeriodTest : public testing::TestWithParam<TPeriodCase>
{ };

// Reads a date with or without milliseconds. For "2024-05-12 23:59:59.999" the text from index 11
// on splits into 23, 59, 59 and 999, and the first ten characters give the day. Text without a dot
// goes to At, so a dot must come with hours, minutes and seconds.
TDateTime Exact(const QString &AText)
{
    const qsizetype dot = AText.indexOf('.');
    if (dot < 0)
        return At(AText);
    const QStringList time = AText.mid(11).split(QRegularExpression("[:.]"));
    return At(AText.left(10))
        + EncodeTime(time[0].toInt(), time[1].toInt(), time[2].toInt(), time[3].toInt());
}

// Runs once for each row of PeriodCases and asks all four functions about the same date, so a row
// also shows that stepping starts from the date itself and not from the start of its period.
TEST_P(CalendarPeriodTest, PeriodsStartEndAndStepAsTheCalendarRuns)
{
    const TPeriodCase &c = GetParam();
    const TDateTime date = At(c.Date);
    EXPECT_EQ(Text(StartOf(c.Mode, date)), Text(At(c.Start)));
    EXPECT_EQ(Text(EndOf(c.Mode, date)), Text(Exact(c.End)));
    EXPECT_EQ(Text(NextOf(c.Mode, date)), Text(At(c.Next)));
    EXPECT_EQ(Text(PrevOf(c.Mode, date)), Text(At(c.Prev)));
}

// The row's Name becomes part of the test's name. GoogleTest needs such names to be unique and
// made of letters and digits, so a new row must not use spaces or repeat a name.
INSTANTIATE_TEST_SUITE_P(Periods, CalendarPeriodTest, testing::ValuesIn(PeriodCases),
    [](const testing::TestParamInfo<TPeriodCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST(CalendarOrientationTest, NamesAreReadWithoutRegardToCaseAndOthersRaise)
{
    EXPECT_EQ(TNyvCalendarOrientation_::Create("Vertical"), TNyvCalendarOrientation::Vertical);
    EXPECT_EQ(TNyvCalendarOrientation_::Create("HORIZONTAL"), TNyvCalendarOrientation::Horizontal);
    // The exception is caught by hand because its message is checked too. ADD_FAILURE is reached
    // only if Create returns normally.
    try {
        TNyvCalendarOrientation_::Create("diagonal");
        ADD_FAILURE() << "accepted";
    } catch (const ECalendarError &E) {
        EXPECT_STREQ(E.what(), "Invalid oprientation name: diagonal");
    }
    // Writing gives lower case, whatever case the name was read in.
    EXPECT_EQ(
        TNyvCalendarOrientation_::ToString(TNyvCalendarOrientation::Horizontal), "horizontal");
}

// A planner of 750 x 700 pixels: positions take the width beside the 50-pixel timeline.
TGeometry Layout(TMode AMode, const char *ADate, const std::vector<TNyvPlannerTask> &ATasks,
    TNyvCalendarOrientation AOrientation = TNyvCalendarOrientation::Vertical,
    QSize ASize = QSize(750, 700), int AStep = 60, int AOffset = 0)
{
    TGeometry geometry;
    TGeometry::TSettings settings;
    settings.Mode = AMode;
    settings.Date = At(ADate);
    settings.Orientation = AOrientation;
    settings.Size = ASize;
    // Minutes per unit: a step of 60 divides the day into 24 units, a step of 15 into 96.
    settings.TimelineStep = AStep;
    // The scroll distance in pixels along the time axis. An offset of 50 moves the content back by
    // two units.
    settings.Offset = AOffset;
    // The task list is often a temporary that is gone once the caller's statement ends. The tests
    // therefore refer to a task by its index in that list, which is what a box holds in Task.
    geometry.Layout(settings, ATasks);
    return geometry;
}

// Finds the first box of a task, or null if the task has none. A task running over midnight has a
// box in each day it touches in the week view, so APosition picks the day and -1 accepts whichever
// comes first. The result points into the geometry's own list, so keep the geometry in a variable
// for as long as the box is used.
const TGeometry::TBox *BoxOf(const TGeometry &AGeometry, int ATask, int APosition = -1)
{
    for (const TGeometry::TBox &box : AGeometry.Boxes()) {
        if (box.Task == ATask && (APosition < 0 || box.Position == APosition))
            return &box;
    }
    return nullptr;
}

// A task's times with the row length and scroll offset they are drawn at. Top and Height are in
// pixels of the control, with the 50-pixel header included in Top.
struct TTimeCase
{
    const char *Name;
    int Step;
    int Offset;
    const char *Start;
    const char *End;
    int Top;
    int Height;
};

void PrintTo(const TTimeCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

// The top is 50 plus 25 for each unit since midnight, less the offset. In the first row 09:00
// gives 50 + 225 = 275, and 96 minutes are 1.6 units, so 40 pixels. With quarter-hour units 01:00
// is unit 4 and half an hour takes two units. A task from 22:00 the day before loses the part
// before midnight and keeps two hours, 50 pixels.
const TTimeCase TimeCases[] = {
    {"HourUnits", 60, 0, "2024-05-10 09:00", "2024-05-10 10:36", 50 + 9 * 25, 40},
    {"QuarterHourUnits", 15, 0, "2024-05-10 01:00", "2024-05-10 01:30", 50 + 4 * 25, 50},
    {"ScrolledByTwoHours", 60, 50, "2024-05-10 09:00", "2024-05-10 10:00", 50 + 7 * 25, 25},
    {"FromTheDayBeforeClippedToMidnight", 60, 0, "2024-05-09 22:00", "2024-05-10 02:00", 50, 50},
    {"AMomentGetsTheShortestLength", 60, 0, "2024-05-10 12:00", "2024-05-10 12:00", 50 + 12 * 25,
        TGeometry::MIN_ITEM_LENGTH},
    {"EndBeforeStartIsDrawnSwapped", 60, 0, "2024-05-10 11:00", "2024-05-10 10:00", 50 + 10 * 25,
        25},
};

class CalendarTimeTest : public testing::TestWithParam<TTimeCase>
{ };

TEST_P(CalendarTimeTest, TimesMapToRowsOfTheTimeline)
{
    const TTimeCase &c = GetParam();
    // The date carries 16:00, yet the expected tops count from midnight, so the time of the date
    // shown must not shift the rows.
    const TGeometry geometry = Layout(TMode::Day, "2024-05-10 16:00", {{At(c.Start), At(c.End)}},
        TNyvCalendarOrientation::Vertical, QSize(750, 700), c.Step, c.Offset);
    const TGeometry::TBox *box = BoxOf(geometry, 0);
    // An assertion rather than an expectation, because the lines below read through the pointer.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Rect.top(), c.Top);
    EXPECT_EQ(box->Rect.height(), c.Height);
    EXPECT_EQ(box->Rect.left(), TGeometry::TIMELINE_SIZE);
    // A task that stands alone takes the whole width beside the timeline, 750 - 50 = 700, less one
    // gap.
    EXPECT_EQ(box->Rect.width(), 700 - TGeometry::ITEM_GAP);
}

INSTANTIATE_TEST_SUITE_P(Times, CalendarTimeTest, testing::ValuesIn(TimeCases),
    [](const testing::TestParamInfo<TTimeCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST(CalendarGeometryTest, TheDayHasUnitsOfTheStepAndTheMonthOneUnitPerDay)
{
    EXPECT_EQ(Layout(TMode::Day, "2024-05-10", {}).UnitCount(), 24);
    // The content length covers the whole day, 96 units of 25 pixels or 2400, although the control
    // is only 700 pixels high.
    EXPECT_EQ(
        Layout(TMode::Day, "2024-05-10", {}, TNyvCalendarOrientation::Vertical, QSize(750, 700), 15)
            .ContentLength(),
        96 * 25);
    const TGeometry month = Layout(TMode::Month, "2024-02-10", {});
    EXPECT_EQ(month.PositionCount(), 1);
    EXPECT_EQ(month.UnitCount(), 29);
    // Units count from 0, so unit 28 is the 29th, which February has only in a leap year.
    EXPECT_EQ(Text(month.CellTime(0, 28)), Text(At("2024-02-29")));
    const TGeometry week = Layout(TMode::Week, "2024-05-08", {});
    EXPECT_EQ(week.PositionCount(), 7);
    EXPECT_EQ(Text(week.PositionStart(0)), Text(At("2024-05-06")));
    EXPECT_EQ(Text(week.PositionStart(6)), Text(At("2024-05-12")));
    // Position 2 is the Wednesday of a week that starts on Monday, and unit 9 of hourly units is
    // 09:00.
    EXPECT_EQ(Text(week.CellTime(2, 9)), Text(At("2024-05-08 09:00")));
}

// Tasks linked by overlaps form a group and share its number of columns. C begins at the moment A
// ends, which does not count as an overlap, so it can reuse column 0. It still has half the width
// because it overlaps B. D touches none of them and gets a group with one column.
TEST(CalendarGeometryTest, OverlappingTasksStandSideBySideInColumns)
{
    // A and B overlap, C starts when A ends and takes its column, D stands alone.
    const TGeometry geometry = Layout(TMode::Day, "2024-05-10",
        {{At("2024-05-10 09:00"), At("2024-05-10 11:00")},
            {At("2024-05-10 10:00"), At("2024-05-10 12:00")},
            {At("2024-05-10 11:00"), At("2024-05-10 12:00")},
            {At("2024-05-10 13:00"), At("2024-05-10 14:00")}});
    // The gap is taken off once for the whole position and the rest is divided among the columns,
    // so the expected widths are halves of this value.
    const int breadth = 700 - TGeometry::ITEM_GAP;
    struct TExpect
    {
        int Column;
        int Columns;
        int Left;
        int Width;
    };
    const TExpect expected[] = {{0, 2, 50, breadth / 2}, {1, 2, 50 + breadth / 2, breadth / 2},
        {0, 2, 50, breadth / 2}, {0, 1, 50, breadth}};
    for (int task = 0; task < 4; ++task) {
        // Adds the task's index to a failure message, since the expectations are the same lines
        // for all four tasks.
        SCOPED_TRACE(task);
        const TGeometry::TBox *box = BoxOf(geometry, task);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->Column, expected[task].Column);
        EXPECT_EQ(box->Columns, expected[task].Columns);
        EXPECT_EQ(box->Rect.left(), expected[task].Left);
        EXPECT_EQ(box->Rect.width(), expected[task].Width);
    }
    EXPECT_TRUE(geometry.More().empty());
}

TEST(CalendarGeometryTest, TasksThatDoNotFitSideBySideAreCountedInAMoreBox)
{
    // 150 pixels wide: 90 pixels for tasks, three of the narrowest side by side.
    std::vector<TNyvPlannerTask> tasks;
    // Equal times make all five tasks overlap, so they would need five columns where three fit.
    for (int i = 0; i < 5; ++i)
        tasks.push_back({At("2024-05-10 09:00"), At("2024-05-10 10:00")});
    const TGeometry geometry = Layout(
        TMode::Day, "2024-05-10", tasks, TNyvCalendarOrientation::Vertical, QSize(150, 700));
    // The last of the three columns goes to the More box. Two tasks stay visible and the other
    // three are counted as hidden, and the box starts after two columns of 30 pixels.
    EXPECT_EQ(geometry.Boxes().size(), 2u);
    ASSERT_EQ(geometry.More().size(), 1u);
    EXPECT_EQ(geometry.More()[0].Hidden, 3);
    EXPECT_EQ(geometry.More()[0].Rect.left(), 50 + 60);
    EXPECT_EQ(geometry.More()[0].Rect.top(), 50 + 9 * 25);
    EXPECT_EQ(geometry.HitTest(geometry.More()[0].Rect.center()).Kind, TGeometry::Hit_More);
}

// A task from Thursday 22:00 to Friday 02:00 becomes two boxes with the same task index, one
// ending at the bottom of Thursday and one starting at the top of Friday.
TEST(CalendarGeometryTest, TheWeekSplitsTasksAtMidnightIntoTheirDays)
{
    const TGeometry geometry = Layout(TMode::Week, "2024-05-08",
        {{At("2024-05-09 22:00"), At("2024-05-10 02:00")},
            {At("2024-05-05 10:00"), At("2024-05-05 11:00")}});
    const int width = 700 / 7;
    const TGeometry::TBox *thursday = BoxOf(geometry, 0, 3);
    const TGeometry::TBox *friday = BoxOf(geometry, 0, 4);
    ASSERT_NE(thursday, nullptr);
    ASSERT_NE(friday, nullptr);
    EXPECT_EQ(thursday->Rect.left(), 50 + 3 * width);
    EXPECT_EQ(thursday->Rect.top(), 50 + 22 * 25);
    // QRect::bottom() is the last row inside the rectangle, so one is added to get the edge, which
    // lies at the end of the 24th unit.
    EXPECT_EQ(thursday->Rect.bottom() + 1, 50 + 24 * 25);
    EXPECT_EQ(friday->Rect.top(), 50);
    EXPECT_EQ(friday->Rect.height(), 2 * 25);
    // The Sunday before lies outside the week.
    EXPECT_EQ(BoxOf(geometry, 1), nullptr);
    // Both boxes belong to the first task, which shows that the second added none in any position.
    EXPECT_EQ(geometry.Boxes().size(), 2u);
}

// A unit is a whole day here, so times are widened to full days before they are placed. The trip
// from the 10th at 20:00 to the 12th at 08:00 covers units 9 to 11.
TEST(CalendarGeometryTest, TheMonthShowsTasksOverTheWholeDaysTheyTouch)
{
    const TGeometry geometry = Layout(TMode::Month, "2024-05-20",
        {{At("2024-05-10 14:00"), At("2024-05-10 15:00")},
            {At("2024-05-10 20:00"), At("2024-05-12 08:00")},
            {At("2024-04-30 10:00"), At("2024-05-01 10:00")}});
    const TGeometry::TBox *meeting = BoxOf(geometry, 0);
    const TGeometry::TBox *trip = BoxOf(geometry, 1);
    const TGeometry::TBox *early = BoxOf(geometry, 2);
    ASSERT_NE(meeting, nullptr);
    ASSERT_NE(trip, nullptr);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(meeting->Rect.top(), 50 + 9 * 25);
    EXPECT_EQ(meeting->Rect.height(), 25);
    EXPECT_EQ(trip->Rect.top(), 50 + 9 * 25);
    EXPECT_EQ(trip->Rect.height(), 3 * 25);
    // The hours of the two tasks do not meet, but both fill the 10th, so they count as overlapping
    // and share the width.
    EXPECT_EQ(meeting->Columns, 2);
    // The task began on 30 April. The part before the month is cut off and the 1st remains, at the
    // very top.
    EXPECT_EQ(early->Rect.top(), 50);
    EXPECT_EQ(early->Rect.height(), 25);
    // The point lies 3 pixels into unit 20, which is the 21st because units count from 0.
    const TGeometry::THit cell = geometry.HitTest(QPoint(740, 50 + 20 * 25 + 3));
    EXPECT_EQ(cell.Kind, TGeometry::Hit_Cell);
    EXPECT_EQ(Text(geometry.CellTime(cell.Position, cell.Unit)), Text(At("2024-05-21")));
}

// The axes change places: units run right from the 100-pixel headers and the seven days are
// stacked below the timeline. With 750 pixels of height each day gets (750 - 50) / 7 = 100.
// Tuesday is position 1 and starts at 150, and 09:00 lies at 100 + 225 = 325 from the left.
TEST(CalendarGeometryTest, TheHorizontalOrientationRunsTimeToTheRight)
{
    const TGeometry geometry
        = Layout(TMode::Week, "2024-05-08", {{At("2024-05-07 09:00"), At("2024-05-07 10:00")}},
            TNyvCalendarOrientation::Horizontal, QSize(1000, 750));
    const int height = 700 / 7;
    const TGeometry::TBox *box = BoxOf(geometry, 0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Position, 1);
    EXPECT_EQ(box->Rect.left(), TGeometry::HEADER_WIDTH + 9 * 25);
    EXPECT_EQ(box->Rect.width(), 25);
    EXPECT_EQ(box->Rect.top(), TGeometry::TIMELINE_SIZE + height);
    EXPECT_EQ(box->Rect.height(), height - TGeometry::ITEM_GAP);
    EXPECT_EQ(geometry.PositionHeaderRect(1), QRect(0, 50 + height, 100, height));
    EXPECT_EQ(geometry.HitTest(QPoint(20, 50 + height + 5)).Kind, TGeometry::Hit_PositionHeader);
    EXPECT_EQ(geometry.HitTest(QPoint(20, 50 + height + 5)).Position, 1);
    EXPECT_EQ(geometry.HitTest(box->Rect.center()).Task, 0);
    // Only the space along the time axis counts, so the 100 pixels of the headers come off the
    // width of 1000.
    EXPECT_EQ(geometry.VisibleLength(), 900);
}

// The strips of 50 pixels at the top and left are told apart first, and their shared corner hits
// nothing. Beyond them the position is (x - 50) / 100 and the unit (y - 50) / 25, rounded down:
// the point (260, 405) gives position 2 and unit 14.
TEST(CalendarGeometryTest, PointsHitHeadersTimelineTasksAndCells)
{
    const TGeometry geometry
        = Layout(TMode::Week, "2024-05-08", {{At("2024-05-06 09:00"), At("2024-05-06 10:00")}});
    const auto kind = [&](int AX, int AY) { return geometry.HitTest(QPoint(AX, AY)).Kind; };
    EXPECT_EQ(kind(10, 10), TGeometry::Hit_None);
    EXPECT_EQ(kind(10, 100), TGeometry::Hit_Timeline);
    EXPECT_EQ(kind(60, 10), TGeometry::Hit_PositionHeader);
    EXPECT_EQ(geometry.HitTest(QPoint(60 + 3 * 100, 10)).Position, 3);
    EXPECT_EQ(kind(60, 50 + 9 * 25 + 5), TGeometry::Hit_Task);
    const TGeometry::THit cell = geometry.HitTest(QPoint(60 + 2 * 100, 50 + 14 * 25 + 5));
    EXPECT_EQ(cell.Kind, TGeometry::Hit_Cell);
    EXPECT_EQ(cell.Position, 2);
    EXPECT_EQ(cell.Unit, 14);
}

} // namespace
