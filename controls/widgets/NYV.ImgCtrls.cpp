/*
 * Loads raster and SVG pictures, recolours SVG text to a given colour and shows the result in a
 * plain view, a push button icon and a view that follows the style. The SVG path runs from the
 * source text through PatchSVGColor into TNyvPicture::LoadSVG, and Render then draws the picture
 * at the size needed. The button and the themed view keep the unpatched source, so each style
 * change patches it afresh with the new button text colour. Both fall back to the unpatched source
 * when the patched text does not load.
 */
#include "NYV.ImgCtrls.h"

#include "QOR.h"
#include "Zel.Logging.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

// Fill patch.

namespace {

struct TSvgFill
{
    QString Color; // "#RRGGBB"
    QString Opacity; // empty when opaque
};

// Splits a colour into the two values SVG needs, because the "#RRGGBB" form carries no alpha.
// 0x80FF0000 gives "#FF0000" and 128 / 255 = "0.502"; alpha 255 leaves the opacity empty, so no
// opacity is written at all.
TSvgFill SvgFillOf(TAlphaColor AColor)
{
    const QColor color = QColor::fromRgba(AColor);
    TSvgFill fill {color.name(QColor::HexRgb).toUpper(), QString()};
    if (color.alpha() != 255)
        fill.Opacity = QString::number(color.alphaF(), 'g', 3);
    return fill;
}

QString CssFill(const TSvgFill &AFill)
{
    return AFill.Opacity.isEmpty() ? AFill.Color
                                   : AFill.Color + QStringLiteral(";fill-opacity:") + AFill.Opacity;
}

qsizetype Find(const QString &AText, const QString &AWhat, qsizetype AFrom)
{
    return AText.indexOf(AWhat, AFrom, Qt::CaseInsensitive);
}

// A rule's text between "{" and "}": the fill value replaced, or a fill put first.
QString PatchRule(const QString &ARule, const TSvgFill &AFill)
{
    const qsizetype at = Find(ARule, QStringLiteral("fill:"), 0);
    if (at < 0)
        return QStringLiteral("fill:") + CssFill(AFill) + QStringLiteral("; ") + ARule;
    // 5 is the length of "fill:".
    const qsizetype valueStart = at + 5;
    const qsizetype end = ARule.indexOf(QLatin1Char(';'), valueStart);
    QString result = ARule.left(valueStart) + CssFill(AFill);
    if (end >= 0)
        result += ARule.mid(end);
    return result;
}

// Copies selectors and other text between rules unchanged and passes each rule body to PatchRule.
// A last rule without "}" is patched up to the end of the text.
QString PatchStyleSheet(const QString &ASheet, const TSvgFill &AFill)
{
    QString result;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = ASheet.indexOf(QLatin1Char('{'), pos);
        if (open < 0)
            break;
        result += ASheet.mid(pos, open + 1 - pos);
        const qsizetype close = ASheet.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0)
            return result + PatchRule(ASheet.mid(open + 1), AFill);
        result += PatchRule(ASheet.mid(open + 1, close - open - 1), AFill) + QLatin1Char('}');
        pos = close + 1;
    }
    return result + ASheet.mid(pos);
}

// Sets or adds one attribute of a tag's text.
void SetAttribute(QString &ATag, const QString &AName, const QString &AValue)
{
    // The name must follow white space and be followed by "=", so "fill" matches neither inside
    // "data-fill" nor at the start of "fill-opacity". The white space is captured and put back by
    // the replacement.
    const QRegularExpression existing(
        QStringLiteral(R"((\s)%1\s*=\s*("[^"]*"|'[^']*'))").arg(AName),
        QRegularExpression::CaseInsensitiveOption);
    const QString attribute = AName + QStringLiteral("=\"") + AValue + QLatin1Char('"');
    if (ATag.contains(existing))
        ATag.replace(existing, QStringLiteral("\\1") + attribute);
    else
        ATag += QLatin1Char(' ') + attribute;
}

// Takes the tag's text without "<" and "/>". A tag with a class is left as it is, since its colour
// is expected from the style sheet, where a fill attribute would lose to the rule anyway.
QString PatchSelfClosingTag(const QString &ATag, const TSvgFill &AFill)
{
    QString tag = ATag;
    if (Find(tag, QStringLiteral("class="), 0) >= 0)
        return tag;
    SetAttribute(tag, QStringLiteral("fill"), AFill.Color);
    if (!AFill.Opacity.isEmpty())
        SetAttribute(tag, QStringLiteral("fill-opacity"), AFill.Opacity);
    return tag;
}

// Only tags ending in "/>" are recoloured: "<path d=.../>" gains a fill, while "<g>" and closing
// tags are copied as they stand. An unclosed "<" at the end is copied too, so no text is lost.
QString PatchElements(const QString &ACode, qsizetype AFrom, const TSvgFill &AFill)
{
    QString result;
    qsizetype pos = AFrom;
    for (;;) {
        const qsizetype open = ACode.indexOf(QLatin1Char('<'), pos);
        if (open < 0)
            break;
        result += ACode.mid(pos, open + 1 - pos);
        const qsizetype close = ACode.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            return result + ACode.mid(open + 1);
        const QString tag = ACode.mid(open + 1, close - open - 1);
        if (tag.endsWith(QLatin1Char('/')))
            result += PatchSelfClosingTag(tag.chopped(1), AFill) + QStringLiteral("/>");
        else
            result += tag + QLatin1Char('>');
        pos = close + 1;
    }
    return result + ACode.mid(pos);
}

} // namespace

// Works in two stages: the rules of each style sheet are patched first, then the element tags
// after the last sheet, or from the start when there is none. Element tags ahead of a sheet are
// copied unchanged.
QString PatchSVGColor(const QString &ACode, TAlphaColor AColor)
{
    static const QString styleOpen = QStringLiteral("<style");
    static const QString styleClose = QStringLiteral("</style>");
    const TSvgFill fill = SvgFillOf(AColor);
    QString result;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = Find(ACode, styleOpen, pos);
        if (open < 0)
            break;
        // The sheet text starts right after "<style", so it still holds the rest of that tag. This
        // does no harm, as PatchStyleSheet copies everything before the first "{".
        const qsizetype sheetStart = open + styleOpen.size();
        result += ACode.mid(pos, sheetStart - pos);
        const qsizetype close = Find(ACode, styleClose, sheetStart);
        if (close < 0)
            return result + PatchStyleSheet(ACode.mid(sheetStart), fill);
        result += PatchStyleSheet(ACode.mid(sheetStart, close - sheetStart), fill);
        result += ACode.mid(close, styleClose.size());
        pos = close + styleClose.size();
    }
    return result + PatchElements(ACode, pos, fill);
}

// Picture.

TNyvPicture::TNyvPicture() = default;
TNyvPicture::~TNyvPicture() = default;

// At most one of FImage and FSvg holds a picture: each successful load drops the other kind.
bool TNyvPicture::IsEmpty() const
{
    return FImage.isNull() && !FSvg;
}

void TNyvPicture::Clear()
{
    FImage = QImage();
    FSvg.reset();
}

// SVG is recognised by the file suffix, other formats by their content. The new picture is decoded
// before the old one is replaced, so a failed load raises and leaves the old picture in place.
void TNyvPicture::LoadFromFile(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        RaiseQorError("Cannot read image %s: %s", {AFileName, file.errorString()});
    const QByteArray data = file.readAll();
    if (QFileInfo(AFileName).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        if (!LoadSVG(data))
            RaiseQorError("Cannot draw SVG image %s", {AFileName});
        return;
    }
    QImage image;
    if (!image.loadFromData(data))
        RaiseQorError("Unknown image format: %s", {AFileName});
    FImage = image;
    FSvg.reset();
}

// On false the previous picture stays, so a caller that wants nothing shown must call Clear
// itself.
bool TNyvPicture::LoadSVG(const QByteArray &ACode)
{
    auto renderer = std::make_unique<QSvgRenderer>(ACode);
    if (!renderer->isValid())
        return false;
    FSvg = std::move(renderer);
    FImage = QImage();
    return true;
}

QSize TNyvPicture::NaturalSize() const
{
    if (FSvg)
        return FSvg->defaultSize();
    return FImage.size();
}

QImage TNyvPicture::Render(const QSize &ASize) const
{
    // At least 1 x 1 pixel, because QPainter cannot paint on a null image.
    QImage result(ASize.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (IsEmpty())
        return result;
    QSize size = NaturalSize();
    if (size.isEmpty())
        size = ASize;
    // Fits the picture inside ASize and centres it: 40 x 20 into 32 x 32 becomes 32 x 16 at (0,
    // 8), with the rest transparent. A picture without a natural size fills the whole area.
    size.scale(ASize, Qt::KeepAspectRatio);
    const QRect target(
        QPoint((ASize.width() - size.width()) / 2, (ASize.height() - size.height()) / 2), size);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (FSvg)
        FSvg->render(&painter, target);
    else
        painter.drawImage(target, FImage);
    return result;
}

// Image view.

TNyvImage::TNyvImage(QWidget *AParent)
    : QWidget(AParent)
{ }

// An empty name clears the view. When the load raises, the view keeps its picture.
void TNyvImage::LoadImage(const QString &AFileName)
{
    if (AFileName.isEmpty())
        FPicture.Clear();
    else
        FPicture.LoadFromFile(AFileName);
    update();
}

void TNyvImage::SetFillColor(TAlphaColor AValue)
{
    FFillColor = AValue;
    update();
}

void TNyvImage::SetStrokeColor(TAlphaColor AValue)
{
    FStrokeColor = AValue;
    update();
}

void TNyvImage::SetStretch(bool AValue)
{
    FStretch = AValue;
    update();
}

bool TNyvImage::HitTest() const
{
    return !testAttribute(Qt::WA_TransparentForMouseEvents);
}

void TNyvImage::SetHitTest(bool AValue)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !AValue);
}

QImage TNyvImage::Snapshot() const
{
    QImage result(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    Paint(painter, size());
    return result;
}

// A picture that fits keeps its natural size and is centred: 16 x 16 in a 32 x 32 area sits at (8,
// 8). Otherwise the whole area is returned, and Render keeps the proportions within it.
QRect TNyvImage::PictureRect(const QSize &AArea) const
{
    QSize size = FPicture.NaturalSize();
    if (size.isEmpty() || FStretch || size.width() > AArea.width()
        || size.height() > AArea.height())
        size = AArea;
    return QRect(
        QPoint((AArea.width() - size.width()) / 2, (AArea.height() - size.height()) / 2), size);
}

// Shared by paintEvent and Snapshot, so both give the same picture. The order matters: background,
// picture, then outline on top. A colour with alpha 0 turns its part off.
void TNyvImage::Paint(QPainter &APainter, const QSize &AArea) const
{
    const QRect area(QPoint(0, 0), AArea);
    if (qAlpha(FFillColor) != 0)
        APainter.fillRect(area, QColor::fromRgba(FFillColor));
    if (!FPicture.IsEmpty()) {
        const QRect target = PictureRect(AArea);
        APainter.drawImage(target.topLeft(), FPicture.Render(target.size()));
    }
    if (qAlpha(FStrokeColor) != 0) {
        APainter.setPen(QColor::fromRgba(FStrokeColor));
        // A one pixel pen draws the right and bottom edges one pixel beyond the rectangle's size,
        // so it is shrunk by 1 to keep them inside the widget.
        APainter.drawRect(area.adjusted(0, 0, -1, -1));
    }
}

void TNyvImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Paint(painter, size());
}

void TNyvImage::mousePressEvent(QMouseEvent *AEvent)
{
    // Pressing another button while the left one is held resets the flag and so cancels the click.
    FPressed = AEvent->button() == Qt::LeftButton;
    QWidget::mousePressEvent(AEvent);
}

void TNyvImage::mouseReleaseEvent(QMouseEvent *AEvent)
{
    const bool clicked = FPressed && AEvent->button() == Qt::LeftButton
        && rect().contains(AEvent->position().toPoint());
    FPressed = false;
    QWidget::mouseReleaseEvent(AEvent);
    // Emitted last, after the flag is reset and the base class has handled the event.
    if (clicked)
        Q_EMIT Clicked();
}

// Image button.

namespace {
bool IsSvgFile(const QString &AFileName)
{
    return QFileInfo(AFileName).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0;
}

bool IsStyleEvent(const QEvent *AEvent)
{
    const QEvent::Type type = AEvent->type();
    return type == QEvent::StyleChange || type == QEvent::PaletteChange
        || type == QEvent::ApplicationPaletteChange;
}
} // namespace

TNyvImageButton::TNyvImageButton(QWidget *AParent)
    : QPushButton(AParent)
{ }

void TNyvImageButton::LoadImage(const QString &AFileName)
{
    if (IsSvgFile(AFileName)) {
        QFile file(AFileName);
        if (!file.open(QIODevice::ReadOnly))
            RaiseQorError("Cannot read image %s: %s", {AFileName, file.errorString()});
        FImageCode = QString::fromUtf8(file.readAll());
        PatchImage();
        if (FPicture.IsEmpty())
            RaiseQorError("Cannot draw SVG image %s", {AFileName});
    } else {
        // If this raises, the source text of the previous picture is still there. Clearing it
        // after success stops ApplyStyle from bringing an old SVG back.
        FPicture.LoadFromFile(AFileName);
        FImageCode.clear();
    }
    ShowImage();
}

void TNyvImageButton::Clear()
{
    FPicture.Clear();
    FImageCode.clear();
    FImageShown = false;
    setIcon(QIcon());
}

QImage TNyvImageButton::IconImage() const
{
    return icon().pixmap(iconSize()).toImage();
}

// Does nothing for raster pictures, which have no source text. A failed LoadSVG keeps the old
// picture, hence the explicit Clear when both attempts fail.
void TNyvImageButton::PatchImage()
{
    if (FImageCode.isEmpty())
        return;
    const TAlphaColor color = palette().color(QPalette::ButtonText).rgba();
    if (FPicture.LoadSVG(PatchSVGColor(FImageCode, color).toUtf8()))
        return;
    if (!FPicture.LoadSVG(FImageCode.toUtf8()))
        FPicture.Clear();
}

void TNyvImageButton::ApplyStyle()
{
    if (FImageCode.isEmpty())
        return;
    PatchImage();
    if (FPicture.IsEmpty())
        __err("%s: cannot draw its SVG image", objectName());
    ShowImage();
}

void TNyvImageButton::ShowImage()
{
    // The icon follows the button's height less 8, but never below 8: a height of 32 gives 24, a
    // height of 10 gives 8.
    const int side = qMax(8, height() - 8);
    setIconSize(QSize(side, side));
    FImageShown = !FPicture.IsEmpty();
    if (!FImageShown) {
        setIcon(QIcon());
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Rendered in device pixels and then tagged with the ratio: side 24 at ratio 2 gives a 48 x 48
    // pixmap shown at 24 x 24, which stays sharp.
    QPixmap pixmap = QPixmap::fromImage(FPicture.Render(QSize(side, side) * ratio));
    pixmap.setDevicePixelRatio(ratio);
    setIcon(QIcon(pixmap));
}

void TNyvImageButton::changeEvent(QEvent *AEvent)
{
    QPushButton::changeEvent(AEvent);
    if (IsStyleEvent(AEvent))
        ApplyStyle();
}

void TNyvImageButton::resizeEvent(QResizeEvent *AEvent)
{
    QPushButton::resizeEvent(AEvent);
    // The icon side depends on the height, so the picture is rendered again instead of being
    // scaled from the old pixmap.
    if (!FPicture.IsEmpty())
        ShowImage();
}

// Themed image.

TNyvThemedImage::TNyvThemedImage(QWidget *AParent)
    : TNyvImage(AParent)
{
    SetStretch(true);
    SetFillColor(0);
    SetStrokeColor(0);
    SetHitTest(false);
    setFocusPolicy(Qt::NoFocus);
    ApplyStyle();
}

// Switching off keeps the last colour; switching on takes the style's colour at once.
void TNyvThemedImage::SetAutoColor(bool AValue)
{
    if (AValue == FAutoColor)
        return;
    FAutoColor = AValue;
    if (AValue)
        ApplyStyle();
}

void TNyvThemedImage::SetColor(TAlphaColor AValue)
{
    // An explicit colour ends the automatic one, otherwise the next style change would overwrite
    // it.
    FAutoColor = false;
    FPatchColor = AValue;
    SetImage();
}

QString TNyvThemedImage::ColorID() const
{
    // Padded to 8 digits so a low alpha keeps its zeros: 0x0012ABCD gives "#0012ABCD".
    return QStringLiteral("#%1").arg(FPatchColor, 8, 16, QLatin1Char('0')).toUpper();
}

void TNyvThemedImage::LoadSVG(const QString &ACode)
{
    FImageCode = ACode;
    FImageType = SVG;
    SetImage();
}

// Rebuilds the picture from the source text and the current colour. A failure is logged rather
// than raised, as this also runs from style change events.
void TNyvThemedImage::SetImage()
{
    if (FImageType == SVG) {
        if (!Bitmap().LoadSVG(PatchSVGColor(FImageCode, FPatchColor).toUtf8())
            && !Bitmap().LoadSVG(FImageCode.toUtf8())) {
            Bitmap().Clear();
            __err("%s: cannot draw its SVG image", objectName());
        }
    } else {
        Bitmap().Clear();
    }
    BitmapChanged();
}

void TNyvThemedImage::ApplyStyle()
{
    if (!FAutoColor)
        return;
    // The style's button text colour; opaque black when the style gives none.
    const QColor text = palette().color(QPalette::ButtonText);
    FPatchColor = text.isValid() ? text.rgba() : 0xFF000000;
    SetImage();
}

void TNyvThemedImage::changeEvent(QEvent *AEvent)
{
    TNyvImage::changeEvent(AEvent);
    if (IsStyleEvent(AEvent))
        ApplyStyle();
}

// The image joins the parent's layout only when that is a box layout; with any other layout, or
// none, the caller has to place it. A null parent is accepted and leaves ownership with the
// caller.
TNyvThemedImage *AddThemedSVGImage(QWidget *AParent, Qt::Alignment AAlign, const QString &ACode)
{
    auto *image = new TNyvThemedImage(AParent);
    if (auto *layout = qobject_cast<QBoxLayout *>(AParent ? AParent->layout() : nullptr))
        layout->addWidget(image, 0, AAlign);
    image->LoadSVG(ACode);
    return image;
}
