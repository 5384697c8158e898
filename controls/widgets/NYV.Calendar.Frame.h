// The calendar widget: a tool panel ("<", the date, ">", "Day", "Week", "Month", "+") over a
// planner that shows the tasks of the day, week or month around the shown date, vertically or
// horizontally, overlapping tasks side by side. A click on a task moves the shown date to its
// day and reports it; double clicks switch views or open the task editor; "+" opens it on a new
// task. The widget never changes its tasks itself: the editor's outcome is only reported
// (DataChange); the owner puts tasks in and takes them out. The user cannot drag, stretch or
// delete tasks in place, and no selection is kept. UI thread only.
#pragma once

#include "widgets/NYV.Calendar.Editor.h"
#include "widgets/NYV.Calendar.Geometry.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class TNyvCalendar;

// One task shown.
class TNyvCalendarItem
{
public:
    TNyvCalendarItem(TNyvCalendar &AOwner, int32_t AID);

    int32_t ID() const { return FData.ID; }
    int Index() const;
    const QString &Title() const { return FData.Title; }
    const QString &Text() const { return FData.Text; }
    TDateTime StartTime() const { return FData.StartTime; }
    TDateTime EndTime() const { return FData.EndTime; }
    const QString &Category() const { return FData.Category; }
    const QString &UserData() const { return FData.Data; }
    void SetTitle(const QString &AValue);
    void SetText(const QString &AValue);
    void SetStartTime(TDateTime AValue);
    void SetEndTime(TDateTime AValue);
    void SetCategory(const QString &AValue);
    void SetUserData(const QString &AValue);

    TNyvCalendarItemData GetData() const { return FData; }
    void SetData(const TNyvCalendarItemData &AData);

private:
    TNyvCalendar &FOwner;
    TNyvCalendarItemData FData;
};

// The planner area: paints what the geometry places and maps the mouse back through it.
class TNyvPlanner : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TNyvPlanner(TNyvCalendar &AFrame, QWidget *AParent);

    const TNyvPlannerGeometry &Geometry();
    void Invalidate();

protected:
    bool viewportEvent(QEvent *AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;

private:
    void Relayout();
    void Paint();

    TNyvCalendar &FFrame;
    TNyvPlannerGeometry FGeometry;
    bool FDirty = true;
    bool FRelayoutQueued = false;
};

class TNyvCalendar : public QWidget
{
    Q_OBJECT

public:
    explicit TNyvCalendar(QWidget *AParent = nullptr);
    ~TNyvCalendar() override;

    // The time of day for "+"; the system clock unless one is given.
    void SetClock(TClock AClock);
    TDateTime CurrentTime() const { return FClock(); }

    TDateTime Date() const { return FDate; }
    void SetDate(TDateTime ADate);
    TNyvCalendarViewMode ViewMode() const { return FViewMode; }
    void SetViewMode(TNyvCalendarViewMode AMode);
    TNyvCalendarOrientation Orientation() const { return FOrientation; }
    void SetOrientation(TNyvCalendarOrientation AValue);
    const QString &TitleFormat() const { return FTitleFormat; }
    void SetTitleFormat(const QString &AFormat);
    QString HeaderFormats(TNyvCalendarViewMode AMode) const;
    void SetHeaderFormats(TNyvCalendarViewMode AMode, const QString &AFormat);
    int TimelineStep() const { return FTimelineStep; }
    void SetTimelineStep(int AStep);
    // The header format of the planner's positions as the view shows it.
    const QString &PositionFormat() const { return FPositionFormat; }

    // Changes between these lay out once, at the end.
    bool BeginUpdate();
    void EndUpdate();

    TNyvCalendarItem *AddTask(int32_t AID, TDateTime AStartTime, TDateTime AEndTime,
        const QString &ATitle, const QString &AText, const QString &AStatus, const QString &AData);
    void DeleteTask(int AIndex);
    void Clear();
    int IndexOf(int32_t AID) const;
    // EListError outside 0 .. TaskCount - 1.
    TNyvCalendarItem *GetTask(int AIndex) const;
    int TaskCount() const { return static_cast<int>(FTasks.size()); }
    int IndexOfTask(const TNyvCalendarItem *AItem) const;

    void Test();
    void Mockup() { }

    // The user's actions, as the buttons and the planner deliver them.
    void GoPrev();
    void GoNext();
    void AddTaskClick();
    void TaskClick(int AIndex);
    void TaskDblClick(int AIndex);
    void PositionDblClick(int APosition);
    void CellDblClick(int APosition, int AUnit);
    void PlannerDblClick();

    QLabel *DateInfo() const { return FDateInfo; }
    QPushButton *Button(const QString &ACaption) const;
    TNyvPlanner *Planner() const { return FPlanner; }
    bool EditorOpen() const { return FEditor != nullptr; }

    // Called by tasks.
    void TasksChanged();

Q_SIGNALS:
    void DblClick();
    void DataChange(const TNyvCalendarItemData &AData, TNyvCalendarDataAction AAction);
    void ItemClick(TNyvCalendarItem *AItem);

private:
    void UpdateView();
    void OnTaskEdited(const TNyvCalendarItemData &AData, TNyvCalendarItemEditAction AAction);
    void OpenEditor(const TNyvCalendarItemData &AData, bool ANew);
    void CloseEditor();
    bool Connected(const QMetaMethod &ASignal) const;

    TClock FClock;
    TDateTime FDate = 0;
    std::array<QString, CALENDAR_VIEW_MODE_COUNT> FHeaderFormats;
    int FTimelineStep = 60;
    QString FTitleFormat = FMT_CALENDAR_TITLE;
    TNyvCalendarViewMode FViewMode = TNyvCalendarViewMode::Day;
    TNyvCalendarOrientation FOrientation = TNyvCalendarOrientation::Vertical;
    QString FPositionFormat;
    bool FViewShown = false;
    int FUpdateCount = 0;
    bool FViewPending = false;
    std::vector<std::unique_ptr<TNyvCalendarItem>> FTasks;
    std::unique_ptr<INyvTaskEditor> FEditor;
    // The task the editor is open on (0 and FEditingNew for "+").
    int32_t FEditedID = 0;
    bool FEditingNew = false;
    QLabel *FDateInfo;
    TNyvPlanner *FPlanner;
};
