// Image buttons: a button with a server file as its picture; an SVG picture takes the button's
// text colour. The file is requested as soon as its name arrives.
#pragma once

#include "RUX.Resources.h"
#include "RUX.StdCtrls.h"
#include "widgets/NYV.ImgCtrls.h"

class TRuxImageButton : public TButtonyRuxControl<TGraphicsTextyResourcyTMSControl>
{
    RUX_CONTROL(TRuxImageButton, "imageButton", TNyvImageButton)

public:
    void ReadState(TQorControlReader &AReader) override;

    QString get_text() override;
    TRuxTextAlign get_textAlign() override { return Align_Center; }
    void set_text(const QString &AValue) override;
    // Accepted and ignored: the picture and text keep the button's own layout.
    void set_textAlign(TRuxTextAlign) override { }

    void OnResourceAvailable(int32_t AResourceID, const QString &ALocalFileName) override;

    const QString &FileName() const { return F_fileName; }

private:
    QString F_fileName;
};

class TRuxButtonImage : public TRuxImageButton
{
    RUX_CONTROL(TRuxButtonImage, "buttonImage", TNyvImageButton)
};

// Registers the image buttons in their order.
void RegisterImgCtrls();
