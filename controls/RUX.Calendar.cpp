/*
 * Carries calendar data both ways between the server and the view: ReadState applies incoming
 * properties, the dataset callbacks turn rows into tasks, and the two event handlers send clicks
 * and edits back. For a replacing message the order matters: DoSetFields opens the replacement,
 * DoAddRow records and fills its rows, and DataUpdated or UpdateView closes it. FReplacement holds
 * the arrived row ids between those calls. Rows and tasks are matched by id, so a row that comes
 * again refills its existing task, and tasks whose rows did not come are dropped at the end.
 */
#include "RUX.Calendar.h"

#include "DAX.SysUtils.h"
#include "ORV.Readers.h"
#include "Zel.Logging.h"
#include "rtl/SysUtils.h"

#include <QRegularExpression>

namespace {

// Minutes are "nn" because "mm" is the month in this format language. The result has the shape of
// the second pattern in ReadTaskTime, so a time sent out can be read back, such as 2024-03-05
// 14:07:00.
const QString TRAVEL_FORMAT = QStringLiteral("yyyy-mm-dd hh:nn:ss");

QString CellOf(const TDataset &ADataset, int32_t ARowID, const QString &AColumn)
{
    return ADataset.GetCell(ARowID, ADataset.ColumnIndex(AColumn));
}

// AValue is written only when both halves are valid. The date counts whole days from 1899-12-30
// and the time is a fraction of a day, so 1899-12-31 12:00 is 1 + 0.5 = 1.5.
bool Compose(
    int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, TDateTime &AValue)
{
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(AYear, AMonth, ADay, date)
        || !TryEncodeTime(AHour, AMinute, ASecond, 0, time))
        return false;
    AValue = date + time;
    return true;
}

} // namespace

bool TRuxCalendar::ReadTaskTime(const QString &AText, TDateTime &AValue)
{
    // The time is optional only as a whole: "5.3.2024" and "5.3.2024 9:07:00" match, "5.3.2024
    // 9:07" does not. The other pattern insists on two digits for month, day and hour.
    static const QRegularExpression dotted(
        QStringLiteral(R"(^(\d{1,2})\.(\d{1,2})\.(\d{4})(?: (\d{1,2}):(\d{2}):(\d{2}))?$)"));
    static const QRegularExpression travelling(
        QStringLiteral(R"(^(\d{4})-(\d{2})-(\d{2})(?: (\d{2}):(\d{2}):(\d{2}))?$)"));
    const QString text = AText.trimmed();
    // A time group that took no part in the match is captured as empty and counts as 0, so a date
    // alone means midnight.
    const auto number = [](const QRegularExpressionMatch &AMatch, int AGroup) {
        return AMatch.captured(AGroup).isEmpty() ? 0 : AMatch.captured(AGroup).toInt();
    };
    QRegularExpressionMatch match = dotted.match(text);
    // The day comes first here, hence the groups 3, 2, 1. A text such as "31.02.2024" fits the
    // pattern but fails in Compose, which makes the whole read false.
    if (match.hasMatch())
        return Compose(number(match, 3), number(match, 2), number(match, 1), number(match, 4),
            number(match, 5), number(match, 6), AValue);
    match = travelling.match(text);
    if (match.hasMatch())
        return Compose(number(match, 1), number(match, 2), number(match, 3), number(match, 4),
            number(match, 5), number(match, 6), AValue);
    return false;
}

void TRuxCalendar::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    Connect(
        &View(), &TNyvCalendar::ItemClick, [this](TNyvCalendarItem *AItem) { OnItemClick(AItem); });
    Connect(&View(), &TNyvCalendar::DataChange,
        [this](const TNyvCalendarItemData &AData, TNyvCalendarDataAction AAction) {
            OnDataChange(AData, AAction);
        });
}

void TRuxCalendar::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    properties.Read("dataSource", f_dataset);
    // A zero date means today just as null does, while a message without "date" leaves the shown
    // date alone. Today is taken from the view's clock, cut to the day.
    if (properties.Get("date")) {
        const TDateTime date = properties.AsDateTime();
        View().SetDate(date == 0 ? DateOf(View().CurrentTime()) : date);
    } else if (properties.Exists("date")) {
        // null: today.
        View().SetDate(DateOf(View().CurrentTime()));
    }
    QString viewMode;
    if (properties.Read("viewMode", viewMode)) {
        // The position found is cast straight to the enum, so both lists must keep the order of
        // TNyvCalendarViewMode: "week" and "1" both give 1.
        int mode = TextIndex(viewMode, {"day", "week", "month"});
        if (mode < 0)
            mode = TextIndex(viewMode, {"0", "1", "2"});
        if (mode >= 0)
            View().SetViewMode(static_cast<TNyvCalendarViewMode>(mode));
        else
            __trace("Invalid CALENDAR.viewMode value: %s. Ignored.", viewMode);
    }
    QString orientation;
    if (properties.Read("orientation", orientation))
        View().SetOrientation(TNyvCalendarOrientation_::Create(orientation));
    QString cmd;
    // A command runs when it differs from the last one, so a second "clear" in a row does nothing.
    // Unknown commands are remembered too, and after one of them "clear" works again.
    if (properties.Read("cmd", cmd) && cmd != f_cmd) {
        f_cmd = cmd;
        if (cmd == QLatin1String("clear"))
            View().Clear();
        else if (cmd == QLatin1String("test"))
            View().Test();
        else if (cmd == QLatin1String("mockup"))
            View().Mockup();
    }
    BindEvent(AReader, "onClick");
    BindEvent(AReader, "onChange");
    BindEvent(AReader, "onDataChange");
}

// An unreadable cell costs a warning and becomes 0 instead of raising, so one bad date does not
// stop the row from loading.
TDateTime TRuxCalendar::TimeCell(
    int32_t ARowID, const TDataset &ADataset, const QString &AColumn) const
{
    const QString text = CellOf(ADataset, ARowID, AColumn);
    TDateTime value = 0;
    if (!ReadTaskTime(text, value)) {
        __warn("Calendar %s: row #%d, column %s: \"%s\" is no date-time; 1899-12-30 00:00 is "
               "shown.",
            Name(), ARowID, AColumn, text);
        return 0;
    }
    return value;
}

void TRuxCalendar::FillTask(TNyvCalendarItem &ATask, int32_t ARowID, const TDataset &ADataset)
{
    // Every cell is read before the task changes, so a missing column leaves it as it was.
    TNyvCalendarItemData data;
    data.ID = ARowID;
    data.Text = CellOf(ADataset, ARowID, "itemText");
    data.Title = CellOf(ADataset, ARowID, "itemTitle");
    data.StartTime = TimeCell(ARowID, ADataset, "itemStartTime");
    data.EndTime = TimeCell(ARowID, ADataset, "itemEndTime");
    data.Category = CellOf(ADataset, ARowID, "itemCategory");
    data.Data = CellOf(ADataset, ARowID, "itemData");
    if (ARowID <= 0)
        __warn("Calendar %s: task row #%d has no usable id; an edit of it goes to the server as a "
               "new task.",
            Name(), ARowID);
    // An unreadable end time has already become 0, which lies before a start in 2024, so such a
    // row gives this warning as well.
    if (data.EndTime < data.StartTime)
        __warn("Calendar %s: task row #%d ends before it starts; it is drawn with the two "
               "swapped.",
            Name(), ARowID);
    ATask.SetData(data);
}

void TRuxCalendar::DoSetFields(const TDataset &)
{
    // The old tasks stay in the view for now; EndReplace removes the leftovers once the rows are
    // in.
    FReplacement.Begin();
}

void TRuxCalendar::DoAddRow(int32_t ARowID, const TDataset &ADataset)
{
    // The id is noted before the cells are read, so an existing task whose row fails still counts
    // as arrived and EndReplace keeps it with its old content.
    FReplacement.Arrived(ARowID);
    const int index = View().IndexOf(ARowID);
    TNyvCalendarItem *task = index >= 0 ? View().GetTask(index) : nullptr;
    if (!task) {
        // These times and the empty texts are placeholders that FillTask overwrites.
        const TDateTime now = View().CurrentTime();
        // A row that fails adds no task.
        TNyvCalendarItem *added = View().AddTask(ARowID, now, now, "", "", "", "");
        try {
            FillTask(*added, ARowID, ADataset);
        } catch (...) {
            View().DeleteTask(View().IndexOfTask(added));
            throw;
        }
        return;
    }
    FillTask(*task, ARowID, ADataset);
}

// The whole task is refilled, whichever fields changed. An id without a task is ignored, not
// added.
void TRuxCalendar::DoUpdateRow(int32_t ARowID, const TDataset &ADataset, const QStringList &)
{
    const int index = View().IndexOf(ARowID);
    if (index >= 0)
        FillTask(*View().GetTask(index), ARowID, ADataset);
}

void TRuxCalendar::DoDeleteRow(int32_t ARowID)
{
    const int index = View().IndexOf(ARowID);
    if (index >= 0)
        View().DeleteTask(index);
}

void TRuxCalendar::EndReplace()
{
    // No value means that no replacement is open and the tasks stay; an empty set means that no
    // row came and every task goes. With tasks 1, 2, 3 and arrived rows 2 and 4, DoAddRow has
    // added 4 and this leaves 2 and 4.
    const std::optional<QSet<int32_t>> arrived = FReplacement.End();
    if (!arrived)
        return;
    // Counting down keeps the indexes still to be visited valid after a deletion.
    for (int i = View().TaskCount() - 1; i >= 0; --i) {
        if (!arrived->contains(View().GetTask(i)->ID()))
            View().DeleteTask(i);
    }
}

void TRuxCalendar::DataUpdated()
{
    EndReplace();
    View().update();
}

void TRuxCalendar::UpdateView()
{
    // A dataset message without rows replaces the tasks by none.
    EndReplace();
    View().update();
}

TDateTime TRuxCalendar::get_date() const
{
    return View().Date();
}

// The mode goes out as its number, a form that ReadState also accepts.
QString TRuxCalendar::get_viewMode() const
{
    return QString::number(static_cast<int>(View().ViewMode()));
}

QString TRuxCalendar::get_orientation() const
{
    return TNyvCalendarOrientation_::ToString(View().Orientation());
}

QString TRuxCalendar::get_titleFormat() const
{
    return View().TitleFormat();
}

void TRuxCalendar::OnItemClick(TNyvCalendarItem *AItem)
{
    SendAutoEvent("onClick", {{"cursor", AItem->ID()}});
}

void TRuxCalendar::OnDataChange(const TNyvCalendarItemData &AData, TNyvCalendarDataAction AAction)
{
    // A new task has no row id yet, so ID_NEWITEM stands in for it. A deletion is told by "active"
    // 0 and still carries the other fields.
    const int32_t cursor = AAction == TNyvCalendarDataAction::Add ? ID_NEWITEM : AData.ID;
    const int32_t active = AAction == TNyvCalendarDataAction::Delete ? 0 : 1;
    const TQorPairs values = {{"cursor", cursor}, {"active", active}, {"itemTitle", AData.Title},
        {"itemText", AData.Text}, {"itemStartTime", FormatDateTime(TRAVEL_FORMAT, AData.StartTime)},
        {"itemEndTime", FormatDateTime(TRAVEL_FORMAT, AData.EndTime)},
        {"itemCategory", AData.Category}, {"itemData", AData.Data}};
    // The same pairs go out a second time as parameters with a leading underscore, "cursor" as
    // "_cursor".
    TQorPairs parameters;
    for (const TQorPair &pair : values)
        parameters.append({"_" + pair.Name, pair.Value});
    SendAutoEvent("onDataChange", values, parameters);
}

void RegisterCalendar()
{
    RegisterControls({
        ClassOf<TRuxCalendar>(), // "calendar"
    });
}
