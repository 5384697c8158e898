#pragma once

// The main window's busy ring. UI thread only.

#include <QTimer>
#include <QWidget>

// An animated ring; its timer runs only while it is shown and animated, so an idle station
// spends no time on it.
class TBusyIndicator : public QWidget
{
public:
    explicit TBusyIndicator(QWidget *AParent);
    void SetAnimate(bool AValue);
    bool Animate() const { return FTimer.isActive(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QTimer FTimer;
    int FAngle = 0;
};
