/*
 * Adds to plain Qt widgets what they lack: a layout that applies its style before the first paint,
 * aligned check box text, a clickable label, a panel that can pass the mouse to what lies beneath,
 * and a drawn switch. Most of the work happens in event and paint handlers, which fall back to the
 * Qt base class for what they do not handle. The panel remembers its target between events, so a
 * press, its moves and its release belong together.
 */
#include "NYV.StdCtrls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

// Styled layout.

TNyvLayout::TNyvLayout(QWidget *AParent)
    : QWidget(AParent)
{ }

void TNyvLayout::SetAdaptToStyle(bool AValue)
{
    if (AValue == FAdaptToStyle)
        return;
    FAdaptToStyle = AValue;
    // The change takes effect at once in both directions and does not wait for the next style
    // change.
    if (AValue)
        ApplyStyle();
    else
        ResetStyle();
}

bool TNyvLayout::event(QEvent *AEvent)
{
    // Polish comes once, before the widget is first shown and painted.
    if (AEvent->type() == QEvent::Polish)
        PrepareForPaint();
    return QWidget::event(AEvent);
}

void TNyvLayout::changeEvent(QEvent *AEvent)
{
    // A new style is applied again through StyleChangeHandler, without BeforeApplyStyle, which
    // belongs to the first preparation only.
    if (AEvent->type() == QEvent::StyleChange)
        StyleChangeHandler();
    QWidget::changeEvent(AEvent);
}

void TNyvLayout::PrepareForPaint()
{
    if (FPrepared)
        return;
    BeforeApplyStyle();
    ApplyStyle();
    // Set last, so an exception in one of the two steps leaves the layout unprepared.
    FPrepared = true;
}

void TNyvLayout::StyleChangeHandler()
{
    ApplyStyle();
}

// Text aligned in button-like widgets.

void PaintWithAlignedText(QWidget &AWidget, QStyleOptionButton AOption,
    QStyle::ControlElement AElement,
    const std::function<QRect(const QStyleOptionButton &)> &AContents, Qt::Alignment AAlignment,
    QPalette::ColorRole ARole)
{
    QStylePainter painter(&AWidget);
    const QString text = AOption.text;
    // With its text removed the style draws only the rest of the control, and the text follows at
    // the wanted place. AOption is passed by value, so the caller's option keeps its text.
    AOption.text.clear();
    painter.drawControl(AElement, AOption);
    painter.drawItemText(AContents(AOption),
        int(AAlignment | Qt::AlignVCenter | Qt::TextShowMnemonic), AOption.palette,
        AWidget.isEnabled(), text, ARole);
}

// Check box.

TNyvCheckBox::TNyvCheckBox(QWidget *AParent)
    : QCheckBox(AParent)
{ }

void TNyvCheckBox::SetTextAlignment(Qt::Alignment AValue)
{
    // Only the horizontal part is kept, as the text is always centred vertically: AlignRight |
    // AlignTop is stored as AlignRight.
    const Qt::Alignment horizontal = AValue & Qt::AlignHorizontal_Mask;
    if (horizontal == FTextAlignment)
        return;
    FTextAlignment = horizontal;
    update();
}

void TNyvCheckBox::paintEvent(QPaintEvent *AEvent)
{
    // These alignments are what the style draws anyway, so the normal painting is used.
    if (FTextAlignment == Qt::AlignLeading || FTextAlignment == Qt::AlignLeft) {
        QCheckBox::paintEvent(AEvent);
        return;
    }
    // The style puts the text right after the box: it goes into the contents rectangle instead.
    QStyleOptionButton option;
    initStyleOption(&option);
    PaintWithAlignedText(
        *this, option, QStyle::CE_CheckBox,
        [this](const QStyleOptionButton &AOption) {
            return style()->subElementRect(QStyle::SE_CheckBoxContents, &AOption, this);
        },
        FTextAlignment, foregroundRole());
}

// Label.

TNyvLabel::TNyvLabel(QWidget *AParent)
    : QLabel(AParent)
{
    setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    // Labels let the mouse through at first; Clicked needs SetHitTest(true), because otherwise no
    // mouse events arrive.
    SetHitTest(false);
}

bool TNyvLabel::HitTest() const
{
    return !testAttribute(Qt::WA_TransparentForMouseEvents);
}

void TNyvLabel::SetHitTest(bool AValue)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !AValue);
}

void TNyvLabel::mousePressEvent(QMouseEvent *AEvent)
{
    FPressed = AEvent->button() == Qt::LeftButton;
    QLabel::mousePressEvent(AEvent);
}

void TNyvLabel::mouseReleaseEvent(QMouseEvent *AEvent)
{
    // A click needs the left button both pressed and released on the label; dragging out before
    // the release cancels it.
    const bool clicked = FPressed && AEvent->button() == Qt::LeftButton
        && rect().contains(AEvent->position().toPoint());
    // Reset before the base class and the signal's receivers run, so they meet a label that is no
    // longer pressed.
    FPressed = false;
    QLabel::mouseReleaseEvent(AEvent);
    if (clicked)
        Q_EMIT Clicked();
}

// Panel.

TNyvPanel::TNyvPanel(QWidget *AParent)
    : QFrame(AParent)
{
    setFrameShape(QFrame::Box);
    setAutoFillBackground(false);
}

void TNyvPanel::SetStrokeWidth(int AValue)
{
    setLineWidth(AValue);
    setFrameShape(AValue > 0 ? QFrame::Box : QFrame::NoFrame);
}

// Later children lie above earlier ones, so the search runs down from the panel's own place: among
// the children first, second, panel, last it tries second, then first, and never last. The parent
// answers when no sibling is hit, and without a parent the result is null.
QWidget *TNyvPanel::WidgetBeneath(const QPoint &AGlobalPos) const
{
    QWidget *parent = parentWidget();
    if (!parent)
        return nullptr;
    const QObjectList &siblings = parent->children();
    const qsizetype self = siblings.indexOf(const_cast<TNyvPanel *>(this));
    for (qsizetype i = self - 1; i >= 0; --i) {
        QWidget *sibling = qobject_cast<QWidget *>(siblings[i]);
        // Hidden siblings and separate windows are children too but do not lie visibly under the
        // panel.
        if (!sibling || sibling->isHidden() || sibling->isWindow())
            continue;
        const QPoint local = sibling->mapFromGlobal(AGlobalPos);
        if (!sibling->rect().contains(local))
            continue;
        // childAt() gives the innermost visible child at the point, so a button inside a sibling
        // gets the event itself.
        QWidget *child = sibling->childAt(local);
        return child ? child : sibling;
    }
    return parent;
}

bool TNyvPanel::ForwardMouseEvent(QEvent *AEvent)
{
    auto *mouse = static_cast<QMouseEvent *>(AEvent);
    const QPoint global = mouse->globalPosition().toPoint();
    // A press or double click chooses the target anew. The moves and the release after it keep
    // that target even when the pointer has left it, as Qt does for a pressed widget.
    if (AEvent->type() == QEvent::MouseButtonPress || AEvent->type() == QEvent::MouseButtonDblClick
        || !FForwardTarget)
        FForwardTarget = WidgetBeneath(global);
    QWidget *target = FForwardTarget.data();
    // The release ends the hold, but the local pointer still delivers this last event.
    if (AEvent->type() == QEvent::MouseButtonRelease)
        FForwardTarget = nullptr;
    if (!target)
        return false;
    // The local position is converted to the target's coordinates; the scene and global positions
    // stay as they were.
    QMouseEvent forwarded(mouse->type(), target->mapFromGlobal(mouse->globalPosition()),
        mouse->scenePosition(), mouse->globalPosition(), mouse->button(), mouse->buttons(),
        mouse->modifiers(), mouse->pointingDevice());
    // Qt times a double click from the last press on the pointing device, which every press
    // sent on that device sets: one without the window system's time would make the next real
    // press look too late to double it.
    forwarded.setTimestamp(mouse->timestamp());
    QApplication::sendEvent(target, &forwarded);
    return true;
}

bool TNyvPanel::event(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        // Without a target the panel handles the event itself.
        if (!FHitTest && ForwardMouseEvent(AEvent))
            return true;
        break;
    default:
        break;
    }
    return QFrame::event(AEvent);
}

// Switch.

TNyvSwitch::TNyvSwitch(QWidget *AParent)
    : QAbstractButton(AParent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
}

QSize TNyvSwitch::sizeHint() const
{
    return {44, 22};
}

void TNyvSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // One pixel is left free on each side for the outline. At 44x22 the track is 42x20 and the
    // radius 10, which makes the ends half circles.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal radius = track.height() / 2;
    const QPalette &colors = palette();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(QPen(colors.color(group, QPalette::Mid), 1));
    painter.setBrush(isChecked() ? colors.color(group, QPalette::Highlight)
                                 : colors.color(group, QPalette::Button));
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 4;
    // At 44x22 the knob is 20 - 4 = 16 wide and starts at 43 - 16 - 2 = 25 when on and at 1 + 2 =
    // 3 when off, which leaves 2 to the track's edge either way.
    const qreal left = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(colors.color(group, QPalette::Base));
    painter.drawEllipse(QRectF(left, track.top() + 2, knob, knob));
}
