/*
 * Checks widgets and style helpers directly, without a station: style hooks, label clicks, the
 * button's look, style book lookup, colour probing and the enable and margin helpers. Probe
 * subclasses and an event filter record what happens, and the lists are cleared between steps so
 * that each expectation covers one step. The tests need a running QApplication. The application's
 * style sheet and the active style book are shared by the whole process, so the tests that set
 * them put them back.
 */
#include "widgets/FMX.RuxButton.h"
#include "widgets/NYV.StdCtrls.h"
#include "widgets/Zel.FMX.Controls.h"
#include "widgets/Zel.FMX.Styles.h"
#include "widgets/Zel.FMX.Types.h"

#include <QApplication>
#include <QStyleOptionButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Records the style hooks in call order. The overrides don't call the base versions, so the
// layout's own styling does not run here.
class TProbeLayout : public TNyvLayout
{
public:
    using TNyvLayout::TNyvLayout;
    QStringList Calls;

protected:
    void BeforeApplyStyle() override { Calls.append("before"); }
    void ApplyStyle() override { Calls.append("apply"); }
    void ResetStyle() override { Calls.append("reset"); }
};

// Opens up the protected initStyleOption, to read the state that the button hands to the style for
// painting.
class TProbeButton : public TButton
{
public:
    using TButton::TButton;
    QStyle::State StateShown() const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        return option.state;
    }
};

} // namespace

TEST(NyvLayoutTest, StyleHooksRunBeforeTheFirstPaintAndOnEveryStyleChange)
{
    QWidget window;
    auto *layout = new TProbeLayout(&window);
    EXPECT_TRUE(layout->Calls.isEmpty());
    window.show();
    EXPECT_EQ(layout->Calls, QStringList({"before", "apply"}));
    EXPECT_TRUE(layout->Prepared());
    layout->Calls.clear();
    qApp->setStyleSheet("QLabel { color: red; }");
    qApp->setStyleSheet(QString());
    // Setting and clearing the sheet are two style changes, so "apply" comes twice; "before"
    // belongs to the first preparation and does not come again.
    EXPECT_EQ(layout->Calls, QStringList({"apply", "apply"}));
    layout->Calls.clear();
    layout->SetAdaptToStyle(true);
    layout->SetAdaptToStyle(true);
    layout->SetAdaptToStyle(false);
    // Three calls leave two entries because repeating true changes nothing.
    EXPECT_EQ(layout->Calls, QStringList({"apply", "reset"}));
}

TEST(NyvLabelTest, LeftAlignedCentredAndDeafUntilHitTestIsOn)
{
    TNyvLabel label;
    EXPECT_EQ(label.alignment(), Qt::AlignLeading | Qt::AlignVCenter);
    EXPECT_FALSE(label.HitTest());
    int clicks = 0;
    QObject::connect(&label, &TNyvLabel::Clicked, [&] { ++clicks; });
    label.resize(50, 20);
    label.SetHitTest(true);
    QTest::mouseClick(&label, Qt::LeftButton);
    QTest::mouseClick(&label, Qt::RightButton);
    // Two clicks arrive but only the left one counts.
    EXPECT_EQ(clicks, 1);
}

TEST(RuxButtonTest, OnlyPressedAndFocusedLooksPlay)
{
    // Names match exactly, including case: "IsPressed" is used, "ispressed" is not.
    struct TCase
    {
        const char *Trigger;
        bool Used;
    } cases[] = {{"IsPressed", true}, {"IsFocused", true}, {"IsMouseOver", false},
        {"ispressed", false}, {"", false}};
    for (const TCase &c : cases)
        EXPECT_EQ(IsUsedTrigger(c.Trigger), c.Used) << c.Trigger;

    QWidget window;
    auto *button = new TProbeButton(&window);
    button->resize(80, 30);
    window.show();
    // The pointer rests on the button: a plain style option would show the hover look.
    button->setAttribute(Qt::WA_UnderMouse);
    QStyleOptionButton plain;
    plain.initFrom(button);
    // Proves that the hover state is really set; otherwise the next check could pass without the
    // button having removed anything.
    ASSERT_TRUE(plain.state & QStyle::State_MouseOver);
    EXPECT_FALSE(button->StateShown() & QStyle::State_MouseOver);
    button->setDown(true);
    EXPECT_TRUE(button->StateShown() & QStyle::State_Sunken);
}

TEST(StyleLookupTest, PathsThroughTheStyleBook)
{
    QObject book;
    auto *buttonStyle = new QObject(&book);
    buttonStyle->setObjectName("buttonstyle");
    auto *text = new QObject(buttonStyle);
    text->setObjectName("text");

    EXPECT_EQ(GetStyle(&book, {"buttonstyle", "text"}), text);
    // An empty path yields the root itself, while a missing first part ends the search with null.
    EXPECT_EQ(GetStyle(&book, {}), &book);
    EXPECT_EQ(GetStyle(&book, {"editstyle", "text"}), nullptr);
    QObject *found = nullptr;
    EXPECT_TRUE(GetStyleEx(&book, "buttonstyle", found));
    EXPECT_EQ(found, buttonStyle);
    EXPECT_FALSE(GetStyleEx(&book, "buttonstyle", "background", found));
    // A failed lookup overwrites the earlier result with null instead of leaving buttonStyle in
    // place.
    EXPECT_EQ(found, nullptr);

    QWidget window;
    QWidget child(&window);
    EXPECT_EQ(GetStyleBook(&child), nullptr);
    SetActiveStyleBook(&book);
    EXPECT_EQ(GetStyleBook(&child), &book);
    QObject own;
    // A book set on a parent window takes precedence over the active one, and the child finds it
    // through its parent.
    window.setProperty("styleBook", QVariant::fromValue<QObject *>(&own));
    EXPECT_TRUE(GetStyleBookEx(&child, found));
    EXPECT_EQ(found, &own);
    // The book is a local object, so the shared pointer must not outlive this test.
    SetActiveStyleBook(nullptr);
}

TEST(StyleLookupTest, ProbeColorReadsTheCentreOfTheRegion)
{
    QImage bitmap(30, 30, QImage::Format_ARGB32);
    bitmap.fill(QColor(0, 0, 255));
    bitmap.setPixelColor(15, 15, QColor(255, 0, 0));
    TAlphaColor color = 0;
    // The region from (10, 10) to (20, 20) has its centre at (15, 15), the single red pixel; the
    // result is laid out as 0xAARRGGBB.
    EXPECT_TRUE(
        ProbeColor(bitmap, QRectF(QPointF(10, 10), QPointF(20, 20)), TProbePoint::Center, color));
    EXPECT_EQ(color, 0xFFFF0000u);
    EXPECT_TRUE(ProbeColor(
        bitmap, QList<QRectF> {QRectF(QPointF(0, 0), QPointF(4, 4))}, TProbePoint::Center, color));
    EXPECT_EQ(color, 0xFF0000FFu);
    // The 7 is a marker: an empty region list, a null image and a region starting at 40 in a 30
    // pixel wide image all fail and leave it untouched.
    color = 7;
    EXPECT_FALSE(ProbeColor(bitmap, QList<QRectF> {}, TProbePoint::Center, color));
    EXPECT_FALSE(ProbeColor(QImage(), QRectF(0, 0, 4, 4), TProbePoint::Center, color));
    EXPECT_FALSE(ProbeColor(bitmap, QRectF(40, 40, 4, 4), TProbePoint::Center, color));
    EXPECT_EQ(color, 7u);
}

TEST(ControlHelpersTest, SetUsedAndSetBounds)
{
    QWidget window;
    auto *child = new QWidget(&window);
    // The window must be visible, as a child of a hidden window gets no show event.
    window.show();
    QStringList order;
    struct TWatch : QObject
    {
        QStringList *Order;
        bool eventFilter(QObject *AObject, QEvent *AEvent) override
        {
            auto *widget = static_cast<QWidget *>(AObject);
            if (AEvent->type() == QEvent::EnabledChange)
                Order->append(widget->isEnabled() ? "enabled" : "disabled");
            if (AEvent->type() == QEvent::Show || AEvent->type() == QEvent::Hide)
                Order->append(AEvent->type() == QEvent::Show ? "shown" : "hidden");
            return false;
        }
    } watch;
    watch.Order = &order;
    child->installEventFilter(&watch);
    SetUsed(*child, false);
    // Disabling comes before hiding, and the filter sees both in that order.
    EXPECT_EQ(order, QStringList({"disabled", "hidden"}));
    order.clear();
    // Enabling the hidden child beforehand, with its event cleared, leaves SetUsed only the
    // showing to do.
    child->setEnabled(true);
    order.clear();
    SetUsed(*child, true);
    EXPECT_EQ(order, QStringList({"shown"}));
    order.clear();
    SetUsed(*child, true);
    EXPECT_TRUE(order.isEmpty());
    child->removeEventFilter(&watch);

    QMarginsF margins;
    SetBounds(margins, 2);
    EXPECT_EQ(margins, QMarginsF(2, 2, 2, 2));
    SetBounds(margins, 1, 2, 3, 4);
    // The four values go in as top, right, bottom, left, while QMarginsF takes left first: 1, 2,
    // 3, 4 becomes (4, 1, 2, 3).
    EXPECT_EQ(margins, QMarginsF(4, 1, 2, 3));
}
