// The colour picker's button: shows the selected colour as a swatch. UI thread only.
#pragma once

#include "Zel.Types.h"

#include <QToolButton>

class TNyvColorPicker : public QToolButton
{
    Q_OBJECT

public:
    explicit TNyvColorPicker(QWidget *AParent = nullptr);
    TAlphaColor SelectedColor() const { return FSelectedColor; }
    void SetSelectedColor(TAlphaColor AValue);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    TAlphaColor FSelectedColor = 0xFF000000;
};
