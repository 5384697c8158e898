// The planner's geometry without painting: which periods (positions) the view shows, how time
// maps to pixels along the timeline, where each task stands (overlapping tasks side by side in
// columns; what does not fit is counted in a "+n" box), where the headers and cells are, and
// what lies under a point. Vertical orientation: positions side by side, time running down;
// horizontal: positions stacked, time running right. The day and week views have timeline units
// of the timeline step in minutes, the month view one unit per day of the month.
#pragma once

#include "widgets/NYV.Calendar.Shared.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <vector>

struct TNyvPlannerTask
{
    TDateTime Start = 0;
    TDateTime End = 0;
};

class TNyvPlannerGeometry
{
public:
    // Length of one timeline unit; the position header across and along the time axis; the
    // timeline's breadth; the free space beside each position's tasks; the narrowest task
    // side by side and the shortest one along the time axis.
    static constexpr int UNIT_SIZE = 25;
    static constexpr int HEADER_HEIGHT = 50;
    static constexpr int HEADER_WIDTH = 100;
    static constexpr int TIMELINE_SIZE = 50;
    static constexpr int ITEM_GAP = 10;
    static constexpr int MIN_ITEM_BREADTH = 30;
    static constexpr int MIN_ITEM_LENGTH = 12;

    struct TSettings
    {
        TNyvCalendarViewMode Mode = TNyvCalendarViewMode::Day;
        TDateTime Date = 0;
        TNyvCalendarOrientation Orientation = TNyvCalendarOrientation::Vertical;
        int TimelineStep = 60;
        QSize Size;
        // Scrolled pixels along the time axis.
        int Offset = 0;
    };

    // A task's piece within one position; Column of Columns side by side.
    struct TBox
    {
        int Task = -1;
        int Position = -1;
        QRect Rect;
        int Column = 0;
        int Columns = 1;
    };
    // Tasks that do not fit side by side.
    struct TMore
    {
        int Position = -1;
        QRect Rect;
        int Hidden = 0;
    };

    enum THitKind { Hit_None, Hit_PositionHeader, Hit_Timeline, Hit_Task, Hit_More, Hit_Cell };
    struct THit
    {
        THitKind Kind = Hit_None;
        int Task = -1;
        int Position = -1;
        int Unit = -1;
    };

    // Tasks whose end lies before their start are placed with the two swapped.
    void Layout(const TSettings &ASettings, const std::vector<TNyvPlannerTask> &ATasks);

    const TSettings &Settings() const { return FSettings; }
    int PositionCount() const { return FPositions; }
    TDateTime PositionStart(int APosition) const;
    int UnitCount() const { return FUnits; }
    // The length of one unit in days.
    double UnitDays() const { return FUnitDays; }
    // The timeline's whole length and the part of the area it is shown in, in pixels.
    int ContentLength() const { return FUnits * UNIT_SIZE; }
    int VisibleLength() const;

    QRect PositionHeaderRect(int APosition) const;
    QRect TimelineRect() const;
    // The cell of unit AUnit of a position, scrolled.
    QRect CellRect(int APosition, int AUnit) const;
    TDateTime CellTime(int APosition, int AUnit) const;
    // The pixel along the time axis where ATime falls within a position, scrolled.
    int TimeToPixel(int APosition, TDateTime ATime) const;

    const std::vector<TBox> &Boxes() const { return FBoxes; }
    const std::vector<TMore> &More() const { return FMore; }
    THit HitTest(const QPoint &APoint) const;

private:
    struct TSegment
    {
        int Task;
        int From;
        int To;
    };

    bool Vertical() const { return FSettings.Orientation == TNyvCalendarOrientation::Vertical; }
    int TimeOrigin() const;
    // The cross-axis span of a position.
    int CrossStart(int APosition) const;
    int CrossLength() const;
    QRect Span(int AFrom, int ATo, int ACrossFrom, int ACrossTo) const;
    void PlaceCluster(int APosition, const std::vector<TSegment> &ASegments,
        const std::vector<int> &AColumns, int AColumnCount);

    TSettings FSettings;
    int FPositions = 1;
    int FUnits = 24;
    double FUnitDays = 1.0 / 24;
    TDateTime FStart = 0;
    std::vector<TBox> FBoxes;
    std::vector<TMore> FMore;
};
