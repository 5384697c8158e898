// Small widgets of the controls: the styled layout base, the label, the form's panel and the
// painted switch.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QWidget>

#include <functional>

class QStyleOptionButton;

// A layout with style hooks: BeforeApplyStyle and ApplyStyle run once before the first paint,
// ApplyStyle again on every change of the active style, ResetStyle when AdaptToStyle is
// switched off.
class TNyvLayout : public QWidget
{
    Q_OBJECT

public:
    explicit TNyvLayout(QWidget *AParent = nullptr);

    bool AdaptToStyle() const { return FAdaptToStyle; }
    void SetAdaptToStyle(bool AValue);
    bool Prepared() const { return FPrepared; }

protected:
    virtual void BeforeApplyStyle() { }
    virtual void ApplyStyle() { }
    virtual void ResetStyle() { }

    bool event(QEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    bool FAdaptToStyle = false;
    bool FPrepared = false;

    void PrepareForPaint();
    void StyleChangeHandler();
};

// The label widget: text left-aligned and vertically centred; takes no clicks until hit
// testing is switched on.
class TNyvLabel : public QLabel
{
    Q_OBJECT

public:
    explicit TNyvLabel(QWidget *AParent = nullptr);

    bool HitTest() const;
    void SetHitTest(bool AValue);

Q_SIGNALS:
    void Clicked();

protected:
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    bool FPressed = false;
};

// Paints a button-like widget whose style places the text itself (push button, check box) with
// the text aligned as asked: the control AElement is drawn from AOption without its text, then
// the text goes into the rectangle AContents gives for that option, centred vertically, in the
// colour of ARole.
void PaintWithAlignedText(QWidget &AWidget, QStyleOptionButton AOption,
    QStyle::ControlElement AElement,
    const std::function<QRect(const QStyleOptionButton &)> &AContents, Qt::Alignment AAlignment,
    QPalette::ColorRole ARole);

// The check box widget: the text beside the box is left-aligned unless another horizontal
// alignment is set (textAlignment).
class TNyvCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(Qt::Alignment textAlignment READ TextAlignment WRITE SetTextAlignment)

public:
    explicit TNyvCheckBox(QWidget *AParent = nullptr);

    Qt::Alignment TextAlignment() const { return FTextAlignment; }
    void SetTextAlignment(Qt::Alignment AValue);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    Qt::Alignment FTextAlignment = Qt::AlignLeading;
};

// The form's panel: a frame with a transparent fill. With hit testing off, clicks on its own
// surface go to what lies beneath it among its siblings; its children still get theirs.
class TNyvPanel : public QFrame
{
    Q_OBJECT

public:
    explicit TNyvPanel(QWidget *AParent = nullptr);

    bool HitTest() const { return FHitTest; }
    void SetHitTest(bool AValue) { FHitTest = AValue; }
    int StrokeWidth() const { return lineWidth(); }
    void SetStrokeWidth(int AValue);

protected:
    bool event(QEvent *AEvent) override;

private:
    bool FHitTest = true;
    QPointer<QWidget> FForwardTarget;

    QWidget *WidgetBeneath(const QPoint &AGlobalPos) const;
    bool ForwardMouseEvent(QEvent *AEvent);
};

// An on/off switch drawn as a track with a knob.
class TNyvSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TNyvSwitch(QWidget *AParent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
};
