/*
 * Records pointer input as lists of points and draws them as smooth lines, on screen and into a
 * picture by the same routine. Mouse, tablet and touch events all come down to begin, extend and
 * end, and FDrawing tells whether the last stroke may still grow. The container lays a footer with
 * the button over the pad, takes the pen colour from the style and writes the picture as PNG.
 * Strokes stay until Clear() is called, and saving does not remove them.
 */
#include "NYV.Signature.h"

#include "Zel.FMX.Styles.h"
#include "files/AtomicFile.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QVBoxLayout>

// Pad.

TNyvSignaturePad::TNyvSignaturePad(QWidget *AParent)
    : QWidget(AParent)
{
    // Without this attribute Qt delivers no touch events to event().
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setCursor(Qt::CrossCursor);
}

void TNyvSignaturePad::Clear()
{
    FStrokes.clear();
    // Clearing also ends a stroke in progress: moves with the button still down are then ignored
    // until the next press.
    FDrawing = false;
    update();
}

void TNyvSignaturePad::SetPenColor(const QColor &AValue)
{
    if (AValue == FPenColor)
        return;
    FPenColor = AValue;
    update();
}

void TNyvSignaturePad::BeginStroke(const QPointF &APoint)
{
    FStrokes.append({APoint});
    FDrawing = true;
    update();
}

void TNyvSignaturePad::ExtendStroke(const QPointF &APoint)
{
    // A move or release without a stroke in progress adds nothing, so it cannot lengthen a
    // finished stroke.
    if (!FDrawing || FStrokes.isEmpty())
        return;
    FStrokes.last().append(APoint);
    update();
}

void TNyvSignaturePad::EndStroke()
{
    FDrawing = false;
}

void TNyvSignaturePad::DrawStrokes(QPainter &APainter) const
{
    APainter.setRenderHint(QPainter::Antialiasing);
    APainter.setPen(
        QPen(FPenColor, SIGNATURE_LINE_WIDTH, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const TStroke &stroke : FStrokes) {
        // Just after the press a stroke holds a single point, and a polyline needs two to show
        // anything, so it is drawn as a dot.
        if (stroke.size() == 1)
            APainter.drawPoint(stroke.first());
        else
            APainter.drawPolyline(stroke.constData(), static_cast<int>(stroke.size()));
    }
}

QImage TNyvSignaturePad::Render() const
{
    QImage image(size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be filled before drawing. The footer is a
    // child widget and does not appear in the picture.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    DrawStrokes(painter);
    return image;
}

void TNyvSignaturePad::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    DrawStrokes(painter);
}

void TNyvSignaturePad::mousePressEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton)
        BeginStroke(AEvent->position());
}

void TNyvSignaturePad::mouseMoveEvent(QMouseEvent *AEvent)
{
    // buttons() is the state during the move; button() names no button in a move event.
    if (AEvent->buttons() & Qt::LeftButton)
        ExtendStroke(AEvent->position());
}

void TNyvSignaturePad::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (AEvent->button() == Qt::LeftButton) {
        // The release position is added before the stroke ends, since ExtendStroke ignores it
        // afterwards.
        ExtendStroke(AEvent->position());
        EndStroke();
    }
}

void TNyvSignaturePad::tabletEvent(QTabletEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::TabletPress:
        BeginStroke(AEvent->position());
        break;
    case QEvent::TabletMove:
        ExtendStroke(AEvent->position());
        break;
    case QEvent::TabletRelease:
        ExtendStroke(AEvent->position());
        EndStroke();
        break;
    default:
        break;
    }
    // Qt turns a tablet event that is not accepted into a mouse event, which would record the same
    // stroke a second time.
    AEvent->accept();
}

bool TNyvSignaturePad::event(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // The first finger draws; the others are ignored.
        const auto *touch = static_cast<QTouchEvent *>(AEvent);
        if (touch->points().isEmpty())
            return true;
        const QEventPoint &point = touch->points().first();
        if (AEvent->type() == QEvent::TouchBegin)
            BeginStroke(point.position());
        else
            ExtendStroke(point.position());
        if (AEvent->type() == QEvent::TouchEnd)
            EndStroke();
        // Qt sends the later updates and the end of a touch only to a widget that accepted its
        // beginning.
        AEvent->accept();
        return true;
    }
    default:
        return QWidget::event(AEvent);
    }
}

// Signature.

TNyvSignature::TNyvSignature(QWidget *AParent)
    : TNyvContainer(AParent)
    , FSignature(new TNyvSignaturePad(this))
    , FFooter(new QWidget(FSignature))
    , FOkButton(new QPushButton(QStringLiteral("OK"), FFooter))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FSignature);

    // The footer lies along the pad's bottom edge: 36 high, 30 in from the left.
    auto *padLayout = new QVBoxLayout(FSignature);
    padLayout->setContentsMargins(30, 0, 0, 0);
    padLayout->addStretch(1);
    padLayout->addWidget(FFooter);
    FFooter->setFixedHeight(36);
    auto *footerLayout = new QHBoxLayout(FFooter);
    footerLayout->setContentsMargins(0, 8, 8, 8);
    footerLayout->addStretch(1);
    footerLayout->addWidget(FOkButton);
    FOkButton->setFixedWidth(50);
    QObject::connect(FOkButton, &QPushButton::clicked, this, [this] { Q_EMIT Submit(); });
}

void TNyvSignature::SaveToFile(const QString &AFileName) const
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is encoded in memory first, so the file is written in one go from the finished
    // bytes.
    FSignature->Render().save(&buffer, "PNG");
    WriteFileAtomically(AFileName, data);
}

void TNyvSignature::ApplyStyle()
{
    // The base class applies its own style first. The colour then starts at the default and is
    // replaced only when the style has a usable one.
    TNyvContainer::ApplyStyle();
    QColor color = QColor::fromRgba(SIGNATURE_LINE_COLOR);
    QObject *style = nullptr;
    if (GetStyleEx(GetStyleBook(this), QStringList {"buttonstyle", "text"}, style)) {
        const QVariant value = style->property("color");
        if (value.metaType() == QMetaType::fromType<QColor>())
            color = value.value<QColor>();
        else if (value.canConvert<uint>())
            color = QColor::fromRgba(value.toUInt());
    }
    FSignature->SetPenColor(color);
}
