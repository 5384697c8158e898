/*
 * Shows tasks in a day, week or month planner under a small toolbar, and lets the user step
 * through dates and edit tasks. The calendar owns the tasks and view settings; the planner reads
 * them back whenever it lays out its geometry, paints, or turns a mouse position into a task,
 * header or cell. Task changes mark the planner's layout stale, while date, mode and step changes
 * pass through UpdateView, which BeginUpdate and EndUpdate can hold back. An edit's outcome leaves
 * only as the DataChange signal: the calendar does not apply it to its own tasks.
 */
#include "NYV.Calendar.Frame.h"

#include "rtl/Classes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor PLANNER_FILL = QColor::fromRgba(0xFFEEF2F9);
const QColor GRID_LINE(0xD0, 0xD6, 0xE2);
const QColor TASK_FILL(0xDC, 0xE8, 0xFA);
const QColor TASK_MARK(0x3A, 0x6E, 0xC8);
constexpr int TASK_RADIUS = 3;
constexpr int TASK_TOP_MARK = 8;

QPushButton *ToolButton(const QString &ACaption, int AWidth, bool ALarge)
{
    auto *button = new QPushButton(ACaption);
    button->setFixedSize(AWidth, 25);
    if (ALarge) {
        QFont font = button->font();
        font.setPixelSize(14);
        button->setFont(font);
    }
    // Clicking a tool button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// Task.

TNyvCalendarItem::TNyvCalendarItem(TNyvCalendar &AOwner, int32_t AID)
    : FOwner(AOwner)
{
    FData.ID = AID;
}

// Searches the owner's list on each call, so the result shifts when an earlier task is deleted. It
// is -1 while the task is not in the list.
int TNyvCalendarItem::Index() const
{
    return FOwner.IndexOfTask(this);
}

void TNyvCalendarItem::SetTitle(const QString &AValue)
{
    FData.Title = AValue;
    FOwner.TasksChanged();
}

void TNyvCalendarItem::SetText(const QString &AValue)
{
    FData.Text = AValue;
    FOwner.TasksChanged();
}

void TNyvCalendarItem::SetStartTime(TDateTime AValue)
{
    FData.StartTime = AValue;
    FOwner.TasksChanged();
}

void TNyvCalendarItem::SetEndTime(TDateTime AValue)
{
    FData.EndTime = AValue;
    FOwner.TasksChanged();
}

// No TasksChanged here or in SetUserData: the planner draws neither value and lays out by start
// and end alone.
void TNyvCalendarItem::SetCategory(const QString &AValue)
{
    if (AValue != FData.Category)
        FData.Category = AValue;
}

void TNyvCalendarItem::SetUserData(const QString &AValue)
{
    FData.Data = AValue;
}

// Replaces the whole record, the ID included.
void TNyvCalendarItem::SetData(const TNyvCalendarItemData &AData)
{
    FData = AData;
    FOwner.TasksChanged();
}

// Planner.

TNyvPlanner::TNyvPlanner(TNyvCalendar &AFrame, QWidget *AParent)
    : QAbstractScrollArea(AParent)
    , FFrame(AFrame)
{
    setFrameShape(QFrame::NoFrame);
    // Paint fills the whole viewport itself.
    viewport()->setAutoFillBackground(false);
}

// Marks the layout stale and asks for a repaint. Adding 100 tasks in a row queues one Relayout,
// which runs when control returns to the event loop; whoever needs the geometry earlier calls
// Geometry.
void TNyvPlanner::Invalidate()
{
    FDirty = true;
    viewport()->update();
    // The scroll range follows the layout: once, after a batch of changes.
    if (FRelayoutQueued)
        return;
    FRelayoutQueued = true;
    // With the planner as context object, the call is dropped if the planner is destroyed first.
    QTimer::singleShot(0, this, [this] {
        FRelayoutQueued = false;
        Relayout();
    });
}

// Brings the layout up to date before handing it out, so hit tests and painting never use task
// indexes from before a change. The reference is to the member, whose content the next layout
// replaces.
const TNyvPlannerGeometry &TNyvPlanner::Geometry()
{
    Relayout();
    return FGeometry;
}

// Lays the tasks out for the current view and fits the scroll bar of the scrolling direction to
// the result.
void TNyvPlanner::Relayout()
{
    const bool vertical = FFrame.Orientation() == TNyvCalendarOrientation::Vertical;
    QScrollBar *bar = vertical ? verticalScrollBar() : horizontalScrollBar();
    TNyvPlannerGeometry::TSettings settings;
    settings.Mode = FFrame.ViewMode();
    settings.Date = FFrame.Date();
    settings.Orientation = FFrame.Orientation();
    settings.TimelineStep = FFrame.TimelineStep();
    settings.Size = viewport()->size();
    settings.Offset = bar->value();
    // Only size and scroll offset are compared here. A change of tasks, date, mode, step or
    // orientation has to arrive through Invalidate, or the old layout stays.
    if (!FDirty && settings.Size == FGeometry.Settings().Size
        && settings.Offset == FGeometry.Settings().Offset)
        return;
    FDirty = false;
    // Filled in list order, so the task number in a box or hit is the index GetTask takes.
    std::vector<TNyvPlannerTask> tasks;
    tasks.reserve(static_cast<size_t>(FFrame.TaskCount()));
    for (int i = 0; i < FFrame.TaskCount(); ++i) {
        const TNyvCalendarItem *task = FFrame.GetTask(i);
        tasks.push_back({task->StartTime(), task->EndTime()});
    }
    FGeometry.Layout(settings, tasks);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // The bar's maximum is the part that does not fit: content of 1000 in a visible 400 gives 600,
    // and content that fits gives 0.
    const int range = std::max(0, FGeometry.ContentLength() - FGeometry.VisibleLength());
    bar->setPageStep(std::max(1, FGeometry.VisibleLength()));
    bar->setSingleStep(TNyvPlannerGeometry::UNIT_SIZE);
    if (bar->maximum() != range) {
        // The new range may clamp the bar's value; with signals blocked, that does not come back
        // as a scroll in the middle of the layout.
        const QSignalBlocker block(bar);
        bar->setRange(0, range);
        // A shorter range has moved the bar, for example from 600 to a new maximum of 350, so the
        // boxes are laid out again for the offset it now has.
        if (bar->value() != settings.Offset) {
            settings.Offset = bar->value();
            FGeometry.Layout(settings, tasks);
        }
    }
}

// Nothing is shifted by pixels: the repaint asks for Geometry, which notices the new offset and
// lays out again.
void TNyvPlanner::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool TNyvPlanner::viewportEvent(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::Paint:
        Paint();
        return true;
    case QEvent::Resize:
        FDirty = true;
        return QAbstractScrollArea::viewportEvent(AEvent);
    // A click counts on release. The first release of a double click comes before the double click
    // itself, so a double-clicked task gets TaskClick first.
    case QEvent::MouseButtonRelease: {
        auto *event = static_cast<QMouseEvent *>(AEvent);
        if (event->button() == Qt::LeftButton) {
            const auto hit = Geometry().HitTest(event->position().toPoint());
            if (hit.Kind == TNyvPlannerGeometry::Hit_Task)
                FFrame.TaskClick(hit.Task);
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto *event = static_cast<QMouseEvent *>(AEvent);
        if (event->button() != Qt::LeftButton)
            return true;
        const auto hit = Geometry().HitTest(event->position().toPoint());
        switch (hit.Kind) {
        case TNyvPlannerGeometry::Hit_Task:
            FFrame.TaskDblClick(hit.Task);
            break;
        case TNyvPlannerGeometry::Hit_PositionHeader:
            FFrame.PositionDblClick(hit.Position);
            break;
        case TNyvPlannerGeometry::Hit_Cell:
            // The cell is handled first, so in month view the day is already open when DblClick is
            // emitted.
            FFrame.CellDblClick(hit.Position, hit.Unit);
            FFrame.PlannerDblClick();
            break;
        default:
            FFrame.PlannerDblClick();
            break;
        }
        return true;
    }
    default:
        return QAbstractScrollArea::viewportEvent(AEvent);
    }
}

// Paints from back to front: cells and labels, tasks, the "+n" boxes and finally the position
// headers.
void TNyvPlanner::Paint()
{
    const TNyvPlannerGeometry &geometry = Geometry();
    const bool vertical = FFrame.Orientation() == TNyvCalendarOrientation::Vertical;
    const bool month = FFrame.ViewMode() == TNyvCalendarViewMode::Month;
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), PLANNER_FILL);
    const QRect timeline = geometry.TimelineRect();
    // Cells and the timeline's labels, clipped to the scrolled area.
    painter.save();
    // The clip starts below the header, or right of it when horizontal, and keeps scrolled content
    // out of that strip. It may reach past the viewport, which cuts it off anyway.
    painter.setClipRect(vertical ? QRect(0, TNyvPlannerGeometry::HEADER_HEIGHT, width(), height())
                                 : QRect(TNyvPlannerGeometry::HEADER_WIDTH, 0, width(), height()));
    painter.setPen(GRID_LINE);
    for (int u = 0; u < geometry.UnitCount(); ++u) {
        const QRect first = geometry.CellRect(0, u);
        // The cell of position 0 decides for the whole unit, which saves drawing the units
        // scrolled out of view.
        if (!first.intersects(viewport()->rect()))
            continue;
        for (int p = 0; p < geometry.PositionCount(); ++p)
            painter.drawRect(geometry.CellRect(p, u));
        // The label lies in the timeline band beside its unit. In the vertical layout it is 4
        // pixels narrower, so right-aligned text stands clear of the cells.
        const QRect label = vertical
            ? QRect(timeline.left(), first.top(), timeline.width() - 4, first.height())
            : QRect(first.left(), timeline.top(), first.width(), timeline.height());
        painter.setPen(Qt::darkGray);
        // A unit is a day in month view, labelled like "1 Mon", and a time of day in the other
        // views, labelled like "08:00". The times are read from position 0.
        painter.drawText(label, Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip,
            FormatDateTime(month ? QStringLiteral("d ddd") : QStringLiteral("hh:mm"),
                geometry.CellTime(0, u)));
        painter.setPen(GRID_LINE);
    }
    // Tasks.
    painter.setRenderHint(QPainter::Antialiasing);
    QFont bold = font();
    bold.setBold(true);
    for (const TNyvPlannerGeometry::TBox &box : geometry.Boxes()) {
        const TNyvCalendarItem *task = FFrame.GetTask(box.Task);
        // One pixel less on each side leaves a gap between boxes that touch.
        const QRectF rect = QRectF(box.Rect).adjusted(1, 1, -1, -1);
        painter.setPen(TASK_MARK);
        painter.setBrush(TASK_FILL);
        painter.drawRoundedRect(rect, TASK_RADIUS, TASK_RADIUS);
        // The coloured strip is 8 pixels high but never higher than its task: a box of 7 pixels is
        // 5 after the inset, and so is its strip.
        painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(),
                             std::min<qreal>(TASK_TOP_MARK, rect.height())),
            TASK_MARK);
        const QRectF inner = rect.adjusted(3, TASK_TOP_MARK + 1, -3, -2);
        painter.setPen(Qt::black);
        painter.setFont(bold);
        const int titleHeight = QFontMetrics(bold).height();
        painter.drawText(inner, Qt::AlignLeft | Qt::AlignTop, task->Title());
        painter.setFont(font());
        painter.drawText(inner.adjusted(0, titleHeight, 0, 0),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, task->Text());
    }
    for (const TNyvPlannerGeometry::TMore &more : geometry.More()) {
        painter.setPen(Qt::gray);
        painter.setBrush(QColor(0xE8, 0xE8, 0xE8));
        painter.drawRoundedRect(QRectF(more.Rect).adjusted(1, 1, -1, -1), 3, 3);
        painter.setPen(Qt::black);
        painter.drawText(more.Rect, Qt::AlignCenter, QStringLiteral("+%1").arg(more.Hidden));
    }
    painter.restore();
    // Position headers over the scrolled part.
    painter.setPen(Qt::black);
    // The clip is lifted by now, so the headers can use the strip kept free above. A carriage
    // return in the format becomes a line break in the header.
    for (int p = 0; p < geometry.PositionCount(); ++p) {
        const QRect header = geometry.PositionHeaderRect(p);
        painter.fillRect(header, PLANNER_FILL.darker(105));
        painter.drawText(header, Qt::AlignCenter,
            FormatDateTime(FFrame.PositionFormat(), geometry.PositionStart(p))
                .replace(QLatin1Char('\r'), QLatin1Char('\n')));
    }
}

// Frame.

TNyvCalendar::TNyvCalendar(QWidget *AParent)
    : QWidget(AParent)
    , FClock(SystemClock())
    , FHeaderFormats {FMT_HEADER_DAY, FMT_HEADER_WEEK, FMT_HEADER_MONTH}
    , FDateInfo(new QLabel(QStringLiteral("[DATE]")))
    , FPlanner(new TNyvPlanner(*this, this))
{
    // Until the view is first set up, the planner shows today's day.
    FDate = DateOf(FClock());
    // FHeaderFormats is indexed by the view mode's number, so its order in the initializer must
    // match the enum's.
    FPositionFormat = FHeaderFormats[0];
    auto *panel = new QWidget;
    panel->setFixedHeight(41);
    auto *tools = new QHBoxLayout(panel);
    tools->setContentsMargins(8, 8, 8, 8);
    tools->setSpacing(4);
    QPushButton *prev = ToolButton(QStringLiteral("<"), 25, true);
    QPushButton *next = ToolButton(QStringLiteral(">"), 25, true);
    FDateInfo->setFixedWidth(120);
    FDateInfo->setAlignment(Qt::AlignCenter);
    tools->addWidget(prev);
    tools->addWidget(FDateInfo);
    tools->addWidget(next);
    tools->addSpacing(12);
    const std::pair<const char *, TNyvCalendarViewMode> views[]
        = {{"Day", TNyvCalendarViewMode::Day}, {"Week", TNyvCalendarViewMode::Week},
            {"Month", TNyvCalendarViewMode::Month}};
    for (const auto &[caption, mode] : views) {
        QPushButton *button = ToolButton(QString::fromLatin1(caption), 63, false);
        tools->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, mode] { SetViewMode(mode); });
    }
    tools->addStretch(1);
    QPushButton *add = ToolButton(QStringLiteral("+"), 25, true);
    tools->addWidget(add);
    connect(prev, &QPushButton::clicked, this, [this] { GoPrev(); });
    connect(next, &QPushButton::clicked, this, [this] { GoNext(); });
    connect(add, &QPushButton::clicked, this, [this] { AddTaskClick(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(panel);
    // The planner takes all the height the 41-pixel panel leaves.
    layout->addWidget(FPlanner, 1);
}

// The built-in dialog is a child of the window, not of the calendar, and its handler holds this,
// so it must not outlive the calendar.
TNyvCalendar::~TNyvCalendar()
{
    // An editor still open closes with no outcome.
    CloseEditor();
}

// An empty clock restores the system clock. The date shown stays as it is; from here on the clock
// only supplies the start time of new tasks.
void TNyvCalendar::SetClock(TClock AClock)
{
    FClock = AClock ? std::move(AClock) : SystemClock();
}

// Searches all nested children for the exact caption and returns the first match, or null.
QPushButton *TNyvCalendar::Button(const QString &ACaption) const
{
    for (QPushButton *button : findChildren<QPushButton *>()) {
        if (button->text() == ACaption)
            return button;
    }
    return nullptr;
}

// Calls nest, and each needs its own EndUpdate. Task changes are not held back by the count, since
// the planner gathers those itself.
bool TNyvCalendar::BeginUpdate()
{
    ++FUpdateCount;
    return true;
}

// The outermost call runs one UpdateView for however many were held back, and none if nothing
// asked for it. A surplus call changes nothing.
void TNyvCalendar::EndUpdate()
{
    if (FUpdateCount > 0)
        --FUpdateCount;
    if (FUpdateCount == 0 && FViewPending) {
        FViewPending = false;
        UpdateView();
    }
}

void TNyvCalendar::UpdateView()
{
    if (FUpdateCount > 0) {
        FViewPending = true;
        return;
    }
    // Set only when the view is really refreshed, not when the refresh is held back. From then on,
    // setters given the value they already have return early.
    FViewShown = true;
    FDateInfo->setText(FormatDateTime(FTitleFormat, FDate));
    FPositionFormat = FHeaderFormats[static_cast<size_t>(FViewMode)];
    FPlanner->Invalidate();
}

void TNyvCalendar::SetDate(TDateTime ADate)
{
    // The first setting shows the view even when it keeps the value.
    if (ADate == FDate && FViewShown)
        return;
    FDate = ADate;
    UpdateView();
}

void TNyvCalendar::SetViewMode(TNyvCalendarViewMode AMode)
{
    if (AMode == FViewMode && FViewShown)
        return;
    FViewMode = AMode;
    UpdateView();
}

void TNyvCalendar::SetTimelineStep(int AStep)
{
    if (AStep == FTimelineStep && FViewShown)
        return;
    FTimelineStep = AStep;
    UpdateView();
}

// The date label does not depend on the orientation, so the planner is invalidated directly and
// UpdateView is not requested.
void TNyvCalendar::SetOrientation(TNyvCalendarOrientation AValue)
{
    if (AValue == FOrientation)
        return;
    BeginUpdate();
    FOrientation = AValue;
    FPlanner->Invalidate();
    EndUpdate();
}

void TNyvCalendar::SetTitleFormat(const QString &AFormat)
{
    if (AFormat == FTitleFormat)
        return;
    FTitleFormat = AFormat;
    // Updates the label at once, even between BeginUpdate and EndUpdate.
    FDateInfo->setText(FormatDateTime(FTitleFormat, FDate));
}

QString TNyvCalendar::HeaderFormats(TNyvCalendarViewMode AMode) const
{
    return FHeaderFormats[static_cast<size_t>(AMode)];
}

void TNyvCalendar::SetHeaderFormats(TNyvCalendarViewMode AMode, const QString &AFormat)
{
    QString &format = FHeaderFormats[static_cast<size_t>(AMode)];
    if (format == AFormat)
        return;
    format = AFormat;
    // Formats of the other modes are only stored; UpdateView picks them up when their mode is
    // shown. Header text does not affect the layout, so a repaint is enough.
    if (AMode == FViewMode) {
        FPositionFormat = AFormat;
        FPlanner->viewport()->update();
    }
}

// IDs are not checked for duplicates. The calendar keeps ownership, and the returned pointer stays
// valid while the list grows, until the task is deleted.
TNyvCalendarItem *TNyvCalendar::AddTask(int32_t AID, TDateTime AStartTime, TDateTime AEndTime,
    const QString &ATitle, const QString &AText, const QString &AStatus, const QString &AData)
{
    auto task = std::make_unique<TNyvCalendarItem>(*this, AID);
    TNyvCalendarItemData data;
    data.ID = AID;
    data.Title = ATitle;
    data.Text = AText;
    data.StartTime = AStartTime;
    data.EndTime = AEndTime;
    data.Category = AStatus;
    data.Data = AData;
    task->SetData(data);
    FTasks.push_back(std::move(task));
    TasksChanged();
    return FTasks.back().get();
}

// GetTask checks the index before anything is changed. An editor for a new task is left open,
// since it belongs to no task in the list.
void TNyvCalendar::DeleteTask(int AIndex)
{
    TNyvCalendarItem *task = GetTask(AIndex);
    // An editor open on the task closes with no outcome.
    if (FEditor && !FEditingNew && task->ID() == FEditedID)
        CloseEditor();
    FTasks.erase(FTasks.begin() + AIndex);
    TasksChanged();
}

void TNyvCalendar::Clear()
{
    // Runs from the end so that the remaining indexes stay valid; going through DeleteTask also
    // closes an editor open on one of the tasks.
    for (int i = TaskCount() - 1; i >= 0; --i)
        DeleteTask(i);
}

// With duplicate IDs the first task in the list wins; -1 means none.
int TNyvCalendar::IndexOf(int32_t AID) const
{
    for (size_t i = 0; i < FTasks.size(); ++i) {
        if (FTasks[i]->ID() == AID)
            return static_cast<int>(i);
    }
    return -1;
}

TNyvCalendarItem *TNyvCalendar::GetTask(int AIndex) const
{
    if (AIndex < 0 || AIndex >= TaskCount())
        RaiseListIndexError(AIndex);
    return FTasks[static_cast<size_t>(AIndex)].get();
}

int TNyvCalendar::IndexOfTask(const TNyvCalendarItem *AItem) const
{
    for (size_t i = 0; i < FTasks.size(); ++i) {
        if (FTasks[i].get() == AItem)
            return static_cast<int>(i);
    }
    return -1;
}

void TNyvCalendar::TasksChanged()
{
    FPlanner->Invalidate();
}

// Fills the calendar with sample tasks. Adding 0.5 means noon, so the first two split 1 April 2024
// into halves and the third takes all of 2 April.
void TNyvCalendar::Test()
{
    const TDateTime day = EncodeDate(2024, 4, 1);
    SetDate(day);
    AddTask(1, day, day + 0.5, "Task 1", "Sample task to see if it works", "", "");
    AddTask(2, day + 0.5, day + 1, "Task 2", "Sample task 2 to see if it works", "", "");
    AddTask(3, day + 1, day + 2, "Task 3", "Sample task 3 to see if it works", "", "");
}

void TNyvCalendar::GoPrev()
{
    SetDate(PrevOf(FViewMode, FDate));
}

void TNyvCalendar::GoNext()
{
    SetDate(NextOf(FViewMode, FDate));
}

bool TNyvCalendar::Connected(const QMetaMethod &ASignal) const
{
    return isSignalConnected(ASignal);
}

// Without a listener for ItemClick a click does nothing, not even move the date. Otherwise the
// date goes to the task's first day before the signal, so the listener finds it already set. Only
// days are compared, so a time of day in FDate causes no move.
void TNyvCalendar::TaskClick(int AIndex)
{
    if (!Connected(QMetaMethod::fromSignal(&TNyvCalendar::ItemClick)))
        return;
    TNyvCalendarItem *task = GetTask(AIndex);
    if (DateOf(task->StartTime()) != DateOf(FDate))
        SetDate(DateOf(task->StartTime()));
    Q_EMIT ItemClick(task);
}

void TNyvCalendar::TaskDblClick(int AIndex)
{
    OpenEditor(GetTask(AIndex)->GetData(), false);
}

// Day and month views go to the week; in week view the position is a day offset. If the week
// starts on 1 April, position 2 opens 3 April.
void TNyvCalendar::PositionDblClick(int APosition)
{
    switch (FViewMode) {
    case TNyvCalendarViewMode::Day:
    case TNyvCalendarViewMode::Month:
        SetViewMode(TNyvCalendarViewMode::Week);
        break;
    case TNyvCalendarViewMode::Week:
        // Date and mode change as one update, so the week view is not refreshed for the new date
        // in between.
        BeginUpdate();
        SetDate(StartOf(TNyvCalendarViewMode::Week, FDate) + APosition);
        SetViewMode(TNyvCalendarViewMode::Day);
        EndUpdate();
        break;
    }
}

void TNyvCalendar::CellDblClick(int APosition, int AUnit)
{
    if (FViewMode != TNyvCalendarViewMode::Month)
        return;
    // Position and unit belong to the month layout, so the time must be read before the date and
    // mode change.
    const TDateTime time = FPlanner->Geometry().CellTime(APosition, AUnit);
    BeginUpdate();
    SetDate(time);
    SetViewMode(TNyvCalendarViewMode::Day);
    EndUpdate();
}

void TNyvCalendar::PlannerDblClick()
{
    Q_EMIT DblClick();
}

void TNyvCalendar::AddTaskClick()
{
    TNyvCalendarItemData data;
    data.ID = ID_NEWITEM;
    data.Title = QStringLiteral("new task");
    data.Text = QStringLiteral("new task description");
    // The new task starts on the day shown at the clock's current time and lasts 60 of the day's
    // 1440 minutes. With 3 April shown at 14:20, it runs from 14:20 to 15:20 that day.
    data.StartTime = DateOf(FDate) + TimeOf(FClock());
    data.EndTime = data.StartTime + 60.0 / (24 * 60);
    OpenEditor(data, true);
}

// Keeps one editor at a time. CloseEditor comes first because it also clears the two fields set
// next.
void TNyvCalendar::OpenEditor(const TNyvCalendarItemData &AData, bool ANew)
{
    CloseEditor();
    FEditedID = AData.ID;
    FEditingNew = ANew;
    FEditor = EditTask(this, AData,
        [this](const TNyvCalendarItemData &AResult, TNyvCalendarItemEditAction AAction) {
            OnTaskEdited(AResult, AAction);
        });
}

void TNyvCalendar::CloseEditor()
{
    // Dropping the handle abandons an editor still open; after an outcome it is gone already.
    std::unique_ptr<INyvTaskEditor> editor = std::move(FEditor);
    FEditedID = 0;
    FEditingNew = false;
    editor.reset();
}

// Runs inside the editor's handler, while the dialog is still open, and turns the outcome into a
// DataChange. Cancel emits nothing.
void TNyvCalendar::OnTaskEdited(
    const TNyvCalendarItemData &AData, TNyvCalendarItemEditAction AAction)
{
    const bool isNew = FEditingNew;
    // The editor closes by itself after its outcome; its handle is dropped later.
    FEditedID = 0;
    FEditingNew = false;
    // Dropping the handle here would make Abandon clear the handler that is still executing, so it
    // waits for the event loop. The comparison spares another editor opened in the meantime.
    QTimer::singleShot(0, this, [this, editor = FEditor.get()] {
        if (FEditor.get() == editor)
            FEditor.reset();
    });
    TNyvCalendarDataAction action = TNyvCalendarDataAction::Edit;
    switch (AAction) {
    case TNyvCalendarItemEditAction::Cancel:
        return;
    case TNyvCalendarItemEditAction::Confirm:
        // The ID decides, not isNew: above 0 is an edit, anything else an addition.
        action = AData.ID > 0 ? TNyvCalendarDataAction::Edit : TNyvCalendarDataAction::Add;
        break;
    case TNyvCalendarItemEditAction::Delete:
        // A new task that was never saved has nothing to delete.
        if (isNew)
            return;
        action = TNyvCalendarDataAction::Delete;
        break;
    }
    Q_EMIT DataChange(AData, action);
}
