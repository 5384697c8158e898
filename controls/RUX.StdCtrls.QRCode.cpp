/*
 * Gives the QR widget its margin at creation and later passes on the text of each message that
 * carries one.
 */
#include "RUX.StdCtrls.QRCode.h"

void TRuxQRCode::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    View().SetMargin(0.05f);
}

void TRuxQRCode::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    QString text;
    if (AReader.Properties().Read("text", text))
        View().SetText(text);
}
