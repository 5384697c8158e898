/*
 * Turns an arc by timer: each 50 ms tick adds 30 degrees and repaints, so one turn takes 0.6
 * seconds.
 */
#include "UI.BusyIndicator.h"

#include <QPainter>

TBusyIndicator::TBusyIndicator(QWidget *AParent)
    : QWidget(AParent)
{
    setObjectName(QStringLiteral("BusyIndicator"));
    setFixedSize(48, 48);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FTimer.setInterval(50);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
        FAngle = (FAngle + 30) % 360;
        update();
    });
}

void TBusyIndicator::SetAnimate(bool AValue)
{
    if (AValue)
        FTimer.start();
    else
        FTimer.stop();
}

void TBusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::Highlight), 5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // drawArc counts in sixteenths of a degree, counter-clockwise when positive, so the negative
    // start turns the ring clockwise; 270 degrees leave a quarter open.
    painter.drawArc(rect().adjusted(6, 6, -6, -6), -FAngle * 16, 270 * 16);
}
