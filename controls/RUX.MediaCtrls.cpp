/*
 * Shows server images from the local cache, either one file or a chosen entry of a list. ReadState
 * turns file names into cache paths and, outside layout loading, calls Activate at once. Activate
 * requests the files, and OnResourceAvailable draws a picture, during the request if the file is
 * cached or later on the UI thread after a download. Paths must therefore be stored before a
 * request is made.
 */
#include "RUX.MediaCtrls.h"

#include "RUX.MediaCtrls.Video.h"

#include "RUX.IO.h"
#include "Zel.Logging.h"

#include <QFileInfo>

namespace {
// Empty when RUX_IO is not set, which the controls treat as having no image.
QString LocalPathOf(const QString &AFileName)
{
    return RUX_IO ? RUX_IO->PathOf(AFileName) : QString();
}

bool IsFile(const QString &APath)
{
    return !APath.isEmpty() && QFileInfo(APath).isFile();
}
} // namespace

// Image base.

void TRuxImageBase::CreateInstance(QWidget *AParent)
{
    TResourcyRuxControl::CreateInstance(AParent);
    View().SetFillColor(0);
    View().SetStrokeColor(0);
}

void TRuxImageBase::ReadState(TQorControlReader &AReader)
{
    TResourcyRuxControl::ReadState(AReader);
    // ReadState can run again for the same control; the flag prevents a second connection, which
    // would send "onClick" twice per click.
    if (BindEvent(AReader, "onClick") && !FClickHooked) {
        Connect(&View(), &TNyvImage::Clicked, [this] { CtrlClick(); });
        FClickHooked = true;
    }
}

void TRuxImageBase::CtrlClick()
{
    SendCustomEvent("onClick", {});
}

void TRuxImageBase::LoadImage(const QString &APath)
{
    View().LoadImage(APath);
}

// Image.

void TRuxImage::ReadState(TQorControlReader &AReader)
{
    TRuxImageBase::ReadState(AReader);
    QString fileName;
    // An update without "fileName" keeps the current picture and requests nothing.
    if (!AReader.Properties().Read("fileName", fileName))
        return;
    f_fileName = fileName;
    FFilePath = LocalPathOf(fileName);
    if (!LoadingLayout())
        Activate();
}

void TRuxImage::Activate()
{
    if (FFilePath.isEmpty()) {
        LoadImage(FFilePath);
        return;
    }
    // A cached copy goes through the cache rule too, which fetches it again when it is unusable.
    if (IsFile(FFilePath))
        __trace("RUX Image control: loading local copy of %s", FFilePath);
    RequestResource(0, f_fileName);
}

void TRuxImage::OnResourceAvailable(int32_t AResourceID, const QString &)
{
    // The path passed in is ignored in favour of FFilePath, so a late download of an earlier name
    // does not put the old picture back.
    if (AResourceID == 0 && IsFile(FFilePath))
        LoadImage(FFilePath);
}

// Image control.

QString TRuxImageControl::CachedEntry(int32_t AIndex) const
{
    // Guards against an imageIndex from the server that is negative or past the end: with two
    // images, 2 and -1 both give an empty string.
    if (AIndex < 0 || AIndex >= FImagePaths.size())
        return QString();
    const QString &path = FImagePaths[AIndex];
    return IsFile(path) ? path : QString();
}

void TRuxImageControl::ReadState(TQorControlReader &AReader)
{
    TRuxImageBase::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    // The list is read before the index so that a new index applies to the new list. In a live
    // update that sends two cached images and moves the index from 0 to 1, Activate first shows
    // entry 0, then the code below shows entry 1.
    if (properties.Get("images")) {
        f_images = properties.AsList(QStringLiteral(";"), List_Values);
        FImagePaths.clear();
        for (const QString &image : f_images)
            FImagePaths.append(LocalPathOf(image));
        if (!LoadingLayout())
            Activate();
    }
    int32_t index = f_imageIndex;
    if (properties.Read("imageIndex", index) && index != f_imageIndex) {
        f_imageIndex = index;
        // Only a cached entry is requested here. One still downloading since Activate is shown
        // when it arrives, as its number then equals f_imageIndex.
        if (!CachedEntry(index).isEmpty())
            RequestResource(index, f_images[index]);
    }
}

void TRuxImageControl::Activate()
{
    // Requests the whole list, not just the shown entry, so that a later index change can find its
    // file in the cache.
    for (int32_t index = 0; index < FImagePaths.size(); ++index) {
        const QString &path = FImagePaths[index];
        if (path.isEmpty()) {
            if (index == f_imageIndex)
                LoadImage(path);
            continue;
        }
        if (IsFile(path))
            __trace("RUX Image Control: loading local copy of %s", path);
        RequestResource(index, f_images[index]);
    }
}

void TRuxImageControl::OnResourceAvailable(int32_t AResourceID, const QString &)
{
    // Other entries stay in the cache undrawn until the index selects them.
    if (AResourceID != f_imageIndex)
        return;
    const QString path = CachedEntry(AResourceID);
    if (!path.isEmpty())
        LoadImage(path);
}

void RegisterMediaCtrls()
{
    RegisterControls({
        ClassOf<TRuxImage>(), // "image"
        ClassOf<TRuxImageControl>(), // "imageControl"
        ClassOf<TRuxVideo>(), // "video"
        ClassOf<TRuxMediaPlayer>(), // "mediaPlayer"
    });
}
