/*
 * Saves a drawn signature as a PNG file in the cache. ReadState settles the folder and whether the
 * name is given or made afresh for each signature; the pad's Submit signal leads to Submit, which
 * puts the two together, writes the file and clears the pad.
 */
#include "RUX.AdvCtrls.Signature.h"

#include "RUX.IO.h"
#include "Zel.Logging.h"
#include "files/PrivateFolders.h"

#include <QFileInfo>

void TRuxSignature::CreateInstance(QWidget *AParent)
{
    TPositionedRuxControl::CreateInstance(AParent);
    Connect(&View(), &TNyvSignature::Submit, [this] { Submit(); });
}

void TRuxSignature::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    QString value;
    if (properties.Read(QStringLiteral("fileName"), value) && value != f_fileName) {
        f_fileName = value;
        // A given name serves for all following signatures; an empty one switches back to names
        // made from the time.
        FKeepFileName = !value.isEmpty();
    }
    if (properties.Read(QStringLiteral("uploadTo"), value)) {
        // Folder and name are simply joined later, so "docs" becomes "/docs/" here; an empty value
        // stays empty.
        if (!value.isEmpty() && !value.endsWith(QLatin1Char('/')))
            value += QLatin1Char('/');
        if (!value.isEmpty() && !value.startsWith(QLatin1Char('/')))
            value.prepend(QLatin1Char('/'));
        f_uploadTo = value;
    }
}

void TRuxSignature::Submit()
{
    TNyvSignature &pad = View();
    if (pad.Signature().IsEmpty()) {
        __notice("Signature %s: nothing is drawn, nothing saved", Name());
        return;
    }
    if (!FKeepFileName) {
        const TDateTime now = FClock ? FClock() : SystemClock()();
        // A signature saved at 14:07:09 gets a name ending in "-140709.png".
        f_fileName = FormatDateTime(QStringLiteral("yyyymmdd-hhnnss"), now) + ".png";
        if (f_uploadTo.isEmpty())
            f_fileName.prepend(QStringLiteral("signature/"));
    }
    const QString serverName = f_uploadTo + f_fileName;
    const QString local = RUX_IO ? RUX_IO->PathOf(serverName) : QString();
    if (local.isEmpty()) {
        __err("Signature %s: %s has no place in the cache, nothing saved", Name(), serverName);
        return;
    }
    ForcePrivateDirectories(QFileInfo(local).absolutePath());
    pad.SaveToFile(local);
    __trace("Signature %s saved as %s", Name(), local);
    // Clearing comes last, so an exception while saving leaves the drawing on the pad.
    pad.Signature().Clear();
}
