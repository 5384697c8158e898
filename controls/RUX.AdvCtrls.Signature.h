// The signature pad control ("signature"): the user signs on the pad and "OK" saves the drawing
// as a PNG file in the station's cache, under the name the server gives ("fileName", inside
// the folder "uploadTo") or one made from the current time. After a save the pad is cleared
// for the next signature. Nothing is sent to the server and nothing is uploaded. UI thread
// only.
#pragma once

#include "RUX.Classes.h"
#include "rtl/DateUtils.h"
#include "widgets/NYV.Signature.h"

class TRuxSignature : public TPositionedRuxControl
{
    RUX_CONTROL(TRuxSignature, "signature", TNyvSignature)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    // "OK": saves the drawing, then clears the pad. An empty pad saves nothing (a notice); a
    // name without a cache path saves nothing (an error line).
    void Submit();

    const QString &FileName() const { return f_fileName; }
    const QString &UploadTo() const { return f_uploadTo; }
    bool KeepFileName() const { return FKeepFileName; }
    // The clock of the time-based names.
    void SetClock(TClock AClock) { FClock = std::move(AClock); }

private:
    QString f_fileName;
    QString f_uploadTo;
    bool FKeepFileName = false;
    TClock FClock;
};
