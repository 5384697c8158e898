/*
 * Places tasks for the planner in pixels and finds what lies under a point. Layout must run first:
 * it stores the settings, derives the positions and units, and fills the box lists that HitTest
 * reads; the other methods compute from the stored settings and unit sizes. For each position it
 * turns tasks into pixel segments along the time axis, sorts them, groups overlapping ones into
 * clusters and hands each cluster to PlaceCluster, which divides the breadth. Code works with
 * "along" and "across" coordinates, and Span turns them into x and y for the orientation.
 */
#include "NYV.Calendar.Geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// A double, so that dividing the integer timeline step by it, or it by the step, keeps the
// fraction.
constexpr double MinutesPerDay = 24 * 60;

// The midnight at or after ATime: 5.25 gives 6, but exactly 5.0 stays 5, so a task ending at
// midnight does not claim the day that starts then.
TDateTime CeilDay(TDateTime ATime)
{
    const TDateTime day = DateOf(ATime);
    return ATime > day ? day + 1 : day;
}

} // namespace

void TNyvPlannerGeometry::Layout(
    const TSettings &ASettings, const std::vector<TNyvPlannerTask> &ATasks)
{
    FSettings = ASettings;
    // Keeps the step from 1 minute to one whole day; a step of 0 would make the divisions below
    // fail.
    FSettings.TimelineStep = std::clamp(FSettings.TimelineStep, 1, 24 * 60);
    FStart = StartOf(FSettings.Mode, FSettings.Date);
    if (FSettings.Mode == TNyvCalendarViewMode::Month) {
        FPositions = 1;
        FUnitDays = 1;
        // EndOf lies one millisecond before the next month, so the difference for a 30-day month
        // is just under 30 and has to be rounded, not truncated.
        FUnits = static_cast<int>(std::lround(EndOf(FSettings.Mode, FSettings.Date) - FStart));
    } else {
        FPositions = FSettings.Mode == TNyvCalendarViewMode::Week ? 7 : 1;
        FUnitDays = FSettings.TimelineStep / MinutesPerDay;
        // Rounded up so that the units cover the whole day: a step of 50 gives 28.8, hence 29
        // units, the last one reaching past midnight.
        FUnits = static_cast<int>(std::ceil(MinutesPerDay / FSettings.TimelineStep));
    }
    FBoxes.clear();
    FMore.clear();
    const bool month = FSettings.Mode == TNyvCalendarViewMode::Month;
    // The month is one position spanning all its days, while a day or week position spans one day.
    const double periodDays = month ? FUnits : 1.0;
    for (int p = 0; p < FPositions; ++p) {
        const TDateTime from = PositionStart(p);
        const TDateTime to = from + periodDays;
        std::vector<TSegment> segments;
        // A task gets one segment in each position it touches, so one crossing midnight in the
        // week view yields several boxes with the same task index.
        for (size_t i = 0; i < ATasks.size(); ++i) {
            TDateTime start = std::min(ATasks[i].Start, ATasks[i].End);
            TDateTime end = std::max(ATasks[i].Start, ATasks[i].End);
            // The period is half open: a task ending exactly at its start, or starting exactly at
            // its end, is left out.
            const bool inside = end > from && start < to;
            // A task without duration at the very start of the period fails the test above, as its
            // end is not after it, and is let in here.
            const bool instant = start == end && start >= from && start < to;
            if (!inside && !instant)
                continue;
            // From the 3rd at 10:00 to the 5th at 00:00 covers the 3rd and 4th; a task of no
            // duration at midnight still gets one day through the + 1.
            if (month) {
                // The month view shows whole days.
                end = std::max(CeilDay(end), DateOf(start) + 1);
                start = DateOf(start);
            }
            start = std::max(start, from);
            end = std::min(end, to);
            const int a = TimeToPixel(p, start);
            // Lengthened before sorting and clustering, so overlap is judged by what is drawn: at
            // a step of 60, ten minutes are about 4 pixels and become 12, and may push a following
            // task into another column.
            const int b = std::max(TimeToPixel(p, end), a + MIN_ITEM_LENGTH);
            segments.push_back({static_cast<int>(i), a, b});
        }
        // The sweep below needs ascending starts. Of tasks starting together the longer comes
        // first and takes the left or upper column; the index makes the order definite.
        std::sort(segments.begin(), segments.end(), [](const TSegment &A, const TSegment &B) {
            if (A.From != B.From)
                return A.From < B.From;
            if (A.To != B.To)
                return A.To > B.To;
            return A.Task < B.Task;
        });
        // Clusters of tasks that overlap one another share the position's breadth.
        std::vector<TSegment> cluster;
        std::vector<int> columns;
        std::vector<int> columnEnds;
        int clusterEnd = 0;
        for (const TSegment &segment : segments) {
            // Starting at or after the furthest end so far means no overlap with anything in the
            // cluster, so it is closed and the columns start afresh.
            if (!cluster.empty() && segment.From >= clusterEnd) {
                PlaceCluster(p, cluster, columns, static_cast<int>(columnEnds.size()));
                cluster.clear();
                columns.clear();
                columnEnds.clear();
            }
            // Takes the first column whose last task has ended. With segments 0-100, 50-150 and
            // 100-200 the third reuses column 0, and the cluster needs two columns, not three.
            const auto free = std::find_if(columnEnds.begin(), columnEnds.end(),
                [&](int AEnd) { return AEnd <= segment.From; });
            int column = static_cast<int>(free - columnEnds.begin());
            if (free == columnEnds.end())
                columnEnds.push_back(segment.To);
            else
                *free = segment.To;
            clusterEnd = cluster.empty() ? segment.To : std::max(clusterEnd, segment.To);
            cluster.push_back(segment);
            columns.push_back(column);
        }
        if (!cluster.empty())
            PlaceCluster(p, cluster, columns, static_cast<int>(columnEnds.size()));
    }
}

void TNyvPlannerGeometry::PlaceCluster(int APosition, const std::vector<TSegment> &ASegments,
    const std::vector<int> &AColumns, int AColumnCount)
{
    const int breadth = std::max(1, CrossLength() - ITEM_GAP);
    const int fitting = std::max(1, breadth / MIN_ITEM_BREADTH);
    const bool fits = AColumnCount <= fitting;
    const int slots = fits ? AColumnCount : fitting;
    // When the columns do not fit, the last slot is given up for the "+n" box. A position 110 wide
    // has breadth 100 and room for 3; five columns then show 0 and 1 and count the rest in slot 2.
    // With room for one slot, all tasks go into the box.
    const int shown = fits ? AColumnCount : fitting - 1;
    const int base = CrossStart(APosition);
    // Multiplying before dividing makes neighbouring slots share their edge and the last end
    // exactly at the breadth: 0, 33, 66, 100 for three slots.
    const auto crossOf = [&](int AColumn) { return base + AColumn * breadth / slots; };
    TMore more {APosition, {}, 0};
    int moreFrom = 0;
    int moreTo = 0;
    for (size_t i = 0; i < ASegments.size(); ++i) {
        const TSegment &segment = ASegments[i];
        const int column = AColumns[i];
        if (column < shown) {
            FBoxes.push_back({segment.Task, APosition,
                Span(segment.From, segment.To, crossOf(column), crossOf(column + 1)), column,
                slots});
            continue;
        }
        // The box spans from the earliest start to the latest end of the hidden segments; the
        // first one sets both limits.
        moreFrom = more.Hidden == 0 ? segment.From : std::min(moreFrom, segment.From);
        moreTo = more.Hidden == 0 ? segment.To : std::max(moreTo, segment.To);
        ++more.Hidden;
    }
    if (more.Hidden > 0) {
        more.Rect = Span(moreFrom, moreTo, crossOf(shown), crossOf(shown + 1));
        FMore.push_back(more);
    }
}

TDateTime TNyvPlannerGeometry::PositionStart(int APosition) const
{
    return FSettings.Mode == TNyvCalendarViewMode::Month ? FStart : FStart + APosition;
}

int TNyvPlannerGeometry::VisibleLength() const
{
    return Vertical() ? FSettings.Size.height() - HEADER_HEIGHT
                      : FSettings.Size.width() - HEADER_WIDTH;
}

int TNyvPlannerGeometry::TimeOrigin() const
{
    return (Vertical() ? HEADER_HEIGHT : HEADER_WIDTH) - FSettings.Offset;
}

int TNyvPlannerGeometry::CrossLength() const
{
    const int area = Vertical() ? FSettings.Size.width() - TIMELINE_SIZE
                                : FSettings.Size.height() - TIMELINE_SIZE;
    // Never below 1, since HitTest divides by it. The division drops a remainder: 710 pixels over
    // 7 days give 101 each and leave 3 unused at the far edge.
    return std::max(1, area / std::max(1, FPositions));
}

int TNyvPlannerGeometry::CrossStart(int APosition) const
{
    return TIMELINE_SIZE + APosition * CrossLength();
}

QRect TNyvPlannerGeometry::Span(int AFrom, int ATo, int ACrossFrom, int ACrossTo) const
{
    // The ends passed in are exclusive, while QRect's corner points are inclusive, hence the - 1.
    if (Vertical())
        return QRect(QPoint(ACrossFrom, AFrom), QPoint(ACrossTo - 1, ATo - 1));
    return QRect(QPoint(AFrom, ACrossFrom), QPoint(ATo - 1, ACrossTo - 1));
}

int TNyvPlannerGeometry::TimeToPixel(int APosition, TDateTime ATime) const
{
    // Not limited to the position: a time before or after it gives a pixel outside. Layout clips
    // its tasks first.
    const double units = (ATime - PositionStart(APosition)) / FUnitDays;
    return TimeOrigin() + static_cast<int>(std::lround(units * UNIT_SIZE));
}

QRect TNyvPlannerGeometry::PositionHeaderRect(int APosition) const
{
    const int cross = CrossStart(APosition);
    if (Vertical())
        return QRect(cross, 0, CrossLength(), HEADER_HEIGHT);
    return QRect(0, cross, HEADER_WIDTH, CrossLength());
}

QRect TNyvPlannerGeometry::TimelineRect() const
{
    if (Vertical())
        return QRect(0, HEADER_HEIGHT, TIMELINE_SIZE, FSettings.Size.height() - HEADER_HEIGHT);
    return QRect(HEADER_WIDTH, 0, FSettings.Size.width() - HEADER_WIDTH, TIMELINE_SIZE);
}

QRect TNyvPlannerGeometry::CellRect(int APosition, int AUnit) const
{
    const int from = TimeOrigin() + AUnit * UNIT_SIZE;
    const int cross = CrossStart(APosition);
    return Span(from, from + UNIT_SIZE, cross, cross + CrossLength());
}

TDateTime TNyvPlannerGeometry::CellTime(int APosition, int AUnit) const
{
    return PositionStart(APosition) + AUnit * FUnitDays;
}

TNyvPlannerGeometry::THit TNyvPlannerGeometry::HitTest(const QPoint &APoint) const
{
    THit hit;
    const int along = Vertical() ? APoint.y() : APoint.x();
    const int across = Vertical() ? APoint.x() : APoint.y();
    const int headerEnd = Vertical() ? HEADER_HEIGHT : HEADER_WIDTH;
    if (across < TIMELINE_SIZE) {
        if (along >= headerEnd)
            hit.Kind = Hit_Timeline;
        return hit;
    }
    const int position = (across - TIMELINE_SIZE) / CrossLength();
    if (position < 0 || position >= FPositions)
        return hit;
    hit.Position = position;
    // Tested before the tasks, because a scrolled task's rectangle can reach under the header.
    if (along < headerEnd) {
        hit.Kind = Hit_PositionHeader;
        return hit;
    }
    for (auto box = FBoxes.rbegin(); box != FBoxes.rend(); ++box) {
        if (box->Rect.contains(APoint)) {
            hit.Kind = Hit_Task;
            hit.Task = box->Task;
            return hit;
        }
    }
    for (const TMore &more : FMore) {
        if (more.Rect.contains(APoint)) {
            hit.Kind = Hit_More;
            return hit;
        }
    }
    // With a vertical offset of 30 the origin is 20, so y = 60 gives 1.6 and unit 1. Beyond the
    // last unit the kind stays Hit_None although Position is set.
    const int unit = static_cast<int>(std::floor((along - TimeOrigin()) / double(UNIT_SIZE)));
    if (unit >= 0 && unit < FUnits) {
        hit.Kind = Hit_Cell;
        hit.Unit = unit;
    }
    return hit;
}
