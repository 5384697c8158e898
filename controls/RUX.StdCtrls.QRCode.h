// The QR label: shows the server's "text" as a QR code with a margin of 5 % of the shorter side.
#pragma once

#include "RUX.Classes.h"
#include "widgets/FMX.QOR.QRCode.h"

class TRuxQRCode : public TPositionedRuxControl
{
    RUX_CONTROL(TRuxQRCode, "qrLabel", TQorQRCode)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
};
