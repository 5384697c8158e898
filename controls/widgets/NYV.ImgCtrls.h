// Picture widgets: the image view of the image controls, the image button whose SVG icon takes
// the button's text colour, the themed SVG image that follows the active style, and the fill
// patch that recolours an SVG text.
#pragma once

#include "Zel.Types.h"

#include <QByteArray>
#include <QImage>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <memory>

class QSvgRenderer;

// ACode with its fill colours set to AColor, written as "#RRGGBB" with a fill opacity where
// the colour is not opaque. Style rules get the colour as their fill; self-closing elements
// after the last style sheet get a fill attribute (an existing one takes the new value) unless
// they have a class; other tags are copied unchanged.
QString PatchSVGColor(const QString &ACode, TAlphaColor AColor);

// A picture held as a raster image or as SVG text drawn at the size it is shown.
class TNyvPicture
{
public:
    TNyvPicture();
    ~TNyvPicture();

    bool IsEmpty() const;
    void Clear();
    // Raises EQorError when the file cannot be read or is no picture; an .svg file (the
    // extension without regard to case) is kept as SVG.
    void LoadFromFile(const QString &AFileName);
    // False, the picture unchanged, when the renderer cannot read ACode.
    bool LoadSVG(const QByteArray &ACode);
    QSize NaturalSize() const;
    // The picture drawn into ASize keeping its aspect ratio, centred, on a transparent ground.
    QImage Render(const QSize &ASize) const;

private:
    QImage FImage;
    std::unique_ptr<QSvgRenderer> FSvg;
};

// The image view: one picture on an optional fill with an optional border. The picture is
// centred and scaled down to fit (up as well with Stretch), keeping its aspect ratio.
class TNyvImage : public QWidget
{
    Q_OBJECT

public:
    explicit TNyvImage(QWidget *AParent = nullptr);

    TNyvPicture &Bitmap() { return FPicture; }
    const TNyvPicture &Bitmap() const { return FPicture; }
    // Loads a file into the picture (errors as TNyvPicture); an empty name clears it.
    void LoadImage(const QString &AFileName);
    // Call after changing Bitmap() directly.
    void BitmapChanged() { update(); }

    TAlphaColor FillColor() const { return FFillColor; }
    void SetFillColor(TAlphaColor AValue);
    TAlphaColor StrokeColor() const { return FStrokeColor; }
    void SetStrokeColor(TAlphaColor AValue);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool AValue);
    bool HitTest() const;
    void SetHitTest(bool AValue);

    // What the view shows now, drawn at its size.
    QImage Snapshot() const;

Q_SIGNALS:
    void Clicked();

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    TNyvPicture FPicture;
    TAlphaColor FFillColor = 0xFFFFFFFF;
    TAlphaColor FStrokeColor = 0xFFA0A0A0;
    bool FStretch = false;
    bool FPressed = false;

    QRect PictureRect(const QSize &AArea) const;
    void Paint(QPainter &APainter, const QSize &AArea) const;
};

// A button with a picture at its left, as wide as the button is high. An SVG picture is drawn
// in the button's text colour and redrawn when the style or palette changes.
class TNyvImageButton : public QPushButton
{
    Q_OBJECT

public:
    explicit TNyvImageButton(QWidget *AParent = nullptr);

    // An .svg file is kept as SVG text and recoloured; any other file is shown as it is.
    // Raises EQorError when the file cannot be read or shown.
    void LoadImage(const QString &AFileName);
    void Clear();
    // The button has no colour of its own: reads 0, writing does nothing.
    TAlphaColor Color() const { return 0; }
    void SetColor(TAlphaColor) { }

    const QString &ImageCode() const { return FImageCode; }
    const TNyvPicture &Bitmap() const { return FPicture; }
    bool ImageShown() const { return FImageShown; }
    // The icon as shown now.
    QImage IconImage() const;

protected:
    void changeEvent(QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    QString FImageCode;
    TNyvPicture FPicture;
    bool FImageShown = false;

    // Recolours the SVG text to the button's text colour; shows the unpatched text when the
    // patched one cannot be drawn.
    void PatchImage();
    void ApplyStyle();
    void ShowImage();
};

enum TImageType : int32_t { Unknown = 0, SVG = 1 };

// An SVG icon for other widgets' layouts, drawn in the style's button text colour (opaque
// black when there is none) unless a colour of its own is given.
class TNyvThemedImage : public TNyvImage
{
    Q_OBJECT

public:
    explicit TNyvThemedImage(QWidget *AParent = nullptr);

    bool AutoColor() const { return FAutoColor; }
    void SetAutoColor(bool AValue);
    TAlphaColor Color() const { return FPatchColor; }
    void SetColor(TAlphaColor AValue);
    // The patch colour as "#" and eight hexadecimal digits, alpha first.
    QString ColorID() const;
    TImageType ImageType() const { return FImageType; }
    const QString &ImageCode() const { return FImageCode; }

    void LoadSVG(const QString &ACode);

protected:
    void changeEvent(QEvent *AEvent) override;

private:
    bool FAutoColor = true;
    TImageType FImageType = Unknown;
    QString FImageCode;
    TAlphaColor FPatchColor = 0xFF000000;

    void SetImage();
    void ApplyStyle();
};

// A themed image inside AParent (added to its box layout with AAlign when it has one) showing
// ACode.
TNyvThemedImage *AddThemedSVGImage(QWidget *AParent, Qt::Alignment AAlign, const QString &ACode);
