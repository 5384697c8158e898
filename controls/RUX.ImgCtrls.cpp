/*
 * Fills an image button from the server's properties and binds its click. A file name is only
 * remembered and requested at first; the picture is loaded later, when OnResourceAvailable brings
 * the path of the local file. An empty name clears the picture and requests nothing.
 */
#include "RUX.ImgCtrls.h"

#include "RUX.h"
#include "Zel.Logging.h"

void TRuxImageButton::ReadState(TQorControlReader &AReader)
{
    TGraphicsTextyResourcyTMSControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    ReadButtonState(AReader);
    try {
        if (properties.Get("color"))
            View().SetColor(properties.AsColor());
    } catch (const Exception &) {
        // The button has no colour of its own: a bad value changes nothing.
    }
    QString fileName;
    if (properties.Read("fileName", fileName)) {
        F_fileName = fileName;
        if (fileName.isEmpty())
            View().Clear();
        else
            RequestResource(0, fileName);
    }
    BindClick(AReader);
}

QString TRuxImageButton::get_text()
{
    return View().text();
}

void TRuxImageButton::set_text(const QString &AValue)
{
    View().setText(AValue);
}

// The resource number can be ignored because ReadState requests a single one, number 0.
void TRuxImageButton::OnResourceAvailable(int32_t, const QString &ALocalFileName)
{
    View().LoadImage(ALocalFileName);
}

void RegisterImgCtrls()
{
    RegisterControls({
        ClassOf<TRuxImageButton>(), // "imageButton"
        ClassOf<TRuxButtonImage>(), // "buttonImage"
    });
}
