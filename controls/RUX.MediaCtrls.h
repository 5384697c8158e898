// Media controls: the image (one server file) and the image control (a list of server files,
// one of them shown). Missing files are fetched into the cache when the control is activated.
#pragma once

#include "RUX.Resources.h"
#include "widgets/NYV.ImgCtrls.h"

#include <QStringList>

// The base of the image controls: a picture only (no fill, no border), with an optional click.
class TRuxImageBase : public TResourcyRuxControl
{
    RUX_VIEW(TNyvImage)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    virtual void CtrlClick();
    // A non-empty path loads that file; an empty one clears the picture.
    virtual void LoadImage(const QString &APath);

protected:
    // True while a layout is being read: activation waits for the application's.
    bool LoadingLayout() const { return ControlState().Contains(tcsLoadState); }

private:
    bool FClickHooked = false;
};

class TRuxImage : public TRuxImageBase
{
    RUX_CONTROL(TRuxImage, "image", TNyvImage)

public:
    void ReadState(TQorControlReader &AReader) override;
    void Activate() override;
    void OnResourceAvailable(int32_t AResourceID, const QString &ALocalFileName) override;

    const QString &FilePath() const { return FFilePath; }
    const QString &FileName() const { return f_fileName; }

private:
    QString FFilePath;
    QString f_fileName;
};

class TRuxImageControl : public TRuxImageBase
{
    RUX_CONTROL(TRuxImageControl, "imageControl", TNyvImage)

public:
    void ReadState(TQorControlReader &AReader) override;
    void Activate() override;
    void OnResourceAvailable(int32_t AResourceID, const QString &ALocalFileName) override;

    const QStringList &ImagePaths() const { return FImagePaths; }
    const QStringList &Images() const { return f_images; }
    int32_t ImageIndex() const { return f_imageIndex; }

private:
    QStringList FImagePaths;
    QStringList f_images;
    int32_t f_imageIndex = 0;

    // The cache path of entry AIndex when it exists and so does its file; empty otherwise.
    QString CachedEntry(int32_t AIndex) const;
};

// Registers the media controls in their order.
void RegisterMediaCtrls();
