/*
 * Checks the track bar and the range bar from the position of their tick lines to the values they
 * report. Item wraps properties as a server message, Make and Apply build and configure a control,
 * and ViewOf reaches the widget that is measured or dragged. Drags must come back as posted
 * events, whereas values set by the server must not. Many widths are chosen so that pixels convert
 * to values in round numbers.
 */
#include "ControlsFixture.h"
#include "RUX.StdCtrls.Bars.h"

#include <QTest>

namespace {
QString Item(const QString &AProperties)
{
    return QString(R"({"properties":%1})").arg(AProperties);
}
} // namespace

class BarsTest : public ControlsTest
{
protected:
    // The base fixture comes first, because it provides the container that is shown here.
    void SetUp() override
    {
        ControlsTest::SetUp();
        Container->show();
    }
    // Gives "object {name=value,...}" for each event in the order of posting, or "" when nothing
    // was sent.
    QString EventsText() const
    {
        QStringList parts;
        for (const TPostedEvent &e : IO.Events())
            parts.append(QString("%1 {%2}").arg(e.ObjectID, PairsText(e.Properties)));
        return parts.join("; ");
    }
    // Presses at AFrom, drags to ATo and releases there.
    static void Drag(QWidget &AView, int AFrom, int ATo)
    {
        // Half the height keeps the pointer on the middle line of the bar, so only x decides what
        // is hit.
        const int y = AView.height() / 2;
        QTest::mousePress(&AView, Qt::LeftButton, {}, QPoint(AFrom, y));
        QTest::mouseMove(&AView, QPoint(ATo, y));
        QTest::mouseRelease(&AView, Qt::LeftButton, {}, QPoint(ATo, y));
    }
};

TEST(TickLinesTest, StandEveryStepFromTheLeftEnd)
{
    // Positions are distances from the left end of a 200-pixel line. Step 3 over 0 to 10 means 20
    // pixels a unit, so 0, 60, 120 and 180; the next would be 240, past the end. Ranges or steps
    // that make no sense give no lines.
    struct TCase
    {
        const char *Name;
        double Min, Max;
        int32_t Step;
        QList<qreal> Positions;
    } cases[] = {
        {"step 2 over 0 to 10", 0, 10, 2, {0, 40, 80, 120, 160, 200}},
        {"step 3 over 0 to 10 has none at 10", 0, 10, 3, {0, 60, 120, 180}},
        {"step 25 over 0 to 100", 0, 100, 25, {0, 50, 100, 150, 200}},
        {"an offset range", 50, 60, 5, {0, 100, 200}},
        {"step 0", 0, 10, 0, {}},
        {"a negative step", 0, 10, -2, {}},
        {"max equal to min", 10, 10, 2, {}},
        {"max below min", 10, 0, 2, {}},
        {"lines closer than a pixel", 0, 1e9, 1, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QList<qreal> shifted;
        // The rectangle begins at x 10, which is taken off to compare distances; results that
        // ignored the left edge would fail.
        for (qreal x : TickLinePositions(QRectF(10, 5, 200, 7), c.Min, c.Max, c.Step))
            shifted.append(x - 10);
        EXPECT_EQ(shifted, c.Positions);
    }
    // A bar with no width yields no lines either.
    EXPECT_TRUE(TickLinePositions(QRectF(10, 5, 0, 7), 0, 10, 2).isEmpty());
}

TEST_F(BarsTest, TickLinesArePaintedWhereTheStepPutsThem)
{
    auto bar = Make<TRuxTrackBar>("volume");
    Apply(*bar, Item(R"({"x":0,"y":0,"w":206,"h":40,"min":0,"max":10,"step":2})"));
    TNyvTrackBar &view = ViewOf<TNyvTrackBar>(*bar);
    const QRectF ticks = view.TickRect();
    // Six of the 206 pixels go to the thumb, which leaves 20 pixels a unit and 40 for each step of
    // 2.
    ASSERT_EQ(ticks.width(), 200);
    const QImage image = view.grab().toImage();
    const QColor line = view.palette().color(QPalette::WindowText);
    const int y = int(ticks.center().y());
    for (int i = 0; i <= 5; ++i) {
        const int x = int(ticks.left()) + 40 * i;
        // The bound keeps the sample inside the image if the last line falls on its right edge.
        EXPECT_EQ(image.pixelColor(std::min(x, image.width() - 1), y), line) << "line " << i;
        if (i < 5) {
            // Halfway to the next line the line colour must be absent; otherwise a solid fill
            // would pass as well.
            EXPECT_NE(image.pixelColor(x + 20, y), line) << "between lines " << i;
        }
    }
}

TEST_F(BarsTest, TickAndThumbSizesFollowTheBarsHeight)
{
    struct TCase
    {
        const char *Name;
        int Height;
        int TickSize, TickSpacing;
        QSize Thumb;
    } cases[] = {
        {"the default 40 pixels", 40, 7, 6, {6, 13}},
        {"60 pixels", 60, 10, 10, {10, 20}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto track = Make<TRuxTrackBar>("track");
        auto range = Make<TRuxRangeBar>("range");
        // An empty item leaves the height alone, so the first case also proves that 40 is the
        // default.
        const QString item = c.Height == 40 ? "{}" : QString(R"({"h":%1})").arg(c.Height);
        Apply(*track, Item(item));
        Apply(*range, Item(item));
        for (TNyvBarBase *view : {&ViewOf<TNyvBarBase>(*track), &ViewOf<TNyvBarBase>(*range)}) {
            EXPECT_EQ(view->height(), c.Height);
            EXPECT_EQ(view->TickMarkSize(), c.TickSize);
            EXPECT_EQ(view->TickMarkSpacing(), c.TickSpacing);
            EXPECT_EQ(view->ThumbSize(), c.Thumb);
            EXPECT_FALSE(view->AdaptToStyle());
        }
        EXPECT_EQ(ViewOf<TNyvRangeBar>(*range).RightThumbSize(), c.Thumb);
    }
}

TEST_F(BarsTest, ADraggedTrackBarReportsItsValueRounded)
{
    auto bar = Make<TRuxTrackBar>("volume");
    // A 500-pixel scale: thumb centres run from x 3 to 503.
    Apply(*bar, Item(R"({"w":506,"h":40,"min":0,"max":100,"step":10})"));
    TNyvTrackBar &view = ViewOf<TNyvTrackBar>(*bar);
    ASSERT_EQ(view.TrackRect().left(), 3);
    ASSERT_EQ(view.TrackRect().width(), 500);
    // The thumb travels 213 of 500 pixels, which is 42.6 of 100. The view keeps the fraction, the
    // event carries 43, and the step of 10 does not snap the value.
    Drag(view, 3, 216);
    EXPECT_DOUBLE_EQ(view.Value(), 42.6);
    EXPECT_EQ(EventsText(), "volume {value=43}");
    EXPECT_EQ(IO.Events().at(0).Header.at(0).Value.toString(), "onchange");
}

TEST_F(BarsTest, ADraggedRangeBarReportsBothValues)
{
    auto bar = Make<TRuxRangeBar>("price");
    Apply(*bar, Item(R"({"w":506,"h":40,"min":0,"max":100,"valueLeft":0,"valueRight":100})"));
    TNyvRangeBar &view = ViewOf<TNyvRangeBar>(*bar);
    // 50 pixels of 500 make 10 for the left thumb. The right one then goes to 103, 100 pixels from
    // the start, which makes 20.
    Drag(view, 3, 53);
    Drag(view, 503, 103);
    EXPECT_EQ(
        EventsText(), "price {valueLeft=10,valueRight=100}; price {valueLeft=10,valueRight=20}");
    // Pixel 30 would mean 5.4, below the left value of 10, so the right thumb stops there.
    Drag(view, 103, 30);
    EXPECT_EQ(view.ValueRight(), 10) << "the right thumb stops at the left one";
}

TEST_F(BarsTest, ValuesOfAMessageFollowItsRange)
{
    auto track = Make<TRuxTrackBar>("track");
    Apply(*track, Item(R"({"min":0,"max":100,"value":50})"));
    // The value stands before the new maximum in the message. Applied in that order it would be
    // cut to 100, so the range has to be set first.
    Apply(*track, Item(R"({"value":150,"min":0,"max":200})"));
    EXPECT_EQ(track->get_value(), 150);
    EXPECT_EQ(track->get_max(), 200);
    Apply(*track, Item(R"({"max":120})"));
    EXPECT_EQ(track->get_value(), 120) << "a smaller range pulls the value in";

    auto range = Make<TRuxRangeBar>("range");
    Apply(*range, Item(R"({"valueLeft":10,"valueRight":20})"));
    // Both new values lie above the old pair 10 and 20, and the next message puts both below 50.
    // Setting one side against the other's old value would distort one of the two moves.
    Apply(*range, Item(R"({"valueLeft":50,"valueRight":60})"));
    EXPECT_EQ(range->get_valueLeft(), 50);
    EXPECT_EQ(range->get_valueRight(), 60);
    Apply(*range, Item(R"({"valueLeft":5,"valueRight":8})"));
    EXPECT_EQ(range->get_valueLeft(), 5);
    EXPECT_EQ(range->get_valueRight(), 8);
    EXPECT_EQ(range->get_step(), 0);
    EXPECT_EQ(EventsText(), "") << "server values never come back";
}
