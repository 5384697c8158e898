/*
 * Turns a control into a picture and writes that picture to disk. ExportControlAsPDF takes a
 * single snapshot and gives the same image to the PDF writer and to the BMP and PNG savers, so the
 * three files agree. The snapshot starts from the window that holds the control and is drawn
 * either through the graphics view that scales this window or from the window itself. File output
 * goes through WriteExportFile, which commits only after the content is complete. The viewer hook
 * is the one piece of state kept between calls.
 */
#include "Ostrel.AddOns.PDF.h"

#include "Ostrel.IO.h"
#include "Ostrel.h"
#include "QOR.h"
#include "files/AtomicFile.h"
#include "ini/IniFile.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

void OpenInDesktopViewer(const QString &AFileName)
{
    // The setting is read anew for each document. Only the value "0", with blanks trimmed, stops
    // the viewer; a missing key, another text or an absent OSTREL_IO lets the document open.
    if (OSTREL_IO) {
        const TIniFile config(OSTREL_IO->GetConfigFile());
        if (config.ReadString(QStringLiteral("documents"), QStringLiteral("open")).trimmed()
            == QLatin1String("0"))
            return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(AFileName));
}

TDocumentViewerHook &DocumentViewerHook()
{
    // The static lives inside the function, so it is initialized on first use, however early that
    // is. The reference lets SetDocumentViewerHook swap the value in place.
    static TDocumentViewerHook hook = OpenInDesktopViewer;
    return hook;
}

// The first window among the parents: the application area inside the scaled view, or the
// top-level window when the controls are shown directly.
QWidget *ContainerFormOf(QWidget *AControl)
{
    for (QWidget *widget = AControl->parentWidget(); widget; widget = widget->parentWidget())
        if (widget->isWindow())
            return widget;
    throw EQorAssertion(
        qPrintable(Format("Cannot export control %s: failed to find the container form.",
            AControl->objectName())),
        __FILE__, __LINE__);
}

// ARect with its edges moved to the nearest whole pixels.
QRect RoundedEdges(const QRectF &ARect)
{
    // Edges are rounded rather than position and size, so areas that share an edge still meet.
    // With left 10.4 and width 20.4 the right edge is 30.8: the result runs from 10 to 31, 21
    // pixels wide, where rounding the width alone would give 20.
    const int left = int(std::lround(ARect.left()));
    const int top = int(std::lround(ARect.top()));
    const int right = int(std::lround(ARect.right()));
    const int bottom = int(std::lround(ARect.bottom()));
    return QRect(left, top, right - left, bottom - top);
}

// Refuses a picture larger than the export limit before it is made.
void CheckExportSize(QWidget *AControl, const QSize &ASize)
{
    // Both factors are widened before the product: 50000 x 50000 is 2.5 billion, more than a
    // 32-bit int holds. A picture of exactly MaxExportPixels still passes.
    if (int64_t(ASize.width()) * int64_t(ASize.height()) > MaxExportPixels)
        RaiseOstrelError("Cannot export control %s: its picture of %d x %d pixels is larger "
                         "than the limit of %d megapixels",
            {AControl->objectName(), ASize.width(), ASize.height(),
                int(MaxExportPixels / 1'000'000)});
}

QImage BlankPicture(const QSize &ASize)
{
    // A new QImage has undefined pixels, so the fill is needed. An empty size or a failed
    // allocation gives a null picture, which the snapshot methods test for before painting.
    QImage picture(ASize, QImage::Format_RGB32);
    picture.fill(Qt::white);
    return picture;
}

// The view that shows AForm through its proxy, or nullptr when AForm is shown directly.
QGraphicsView *ScaledViewOf(QWidget *AForm)
{
    QGraphicsProxyWidget *proxy = AForm->graphicsProxyWidget();
    if (!proxy || !proxy->scene() || proxy->scene()->views().isEmpty())
        return nullptr;
    return proxy->scene()->views().constFirst();
}

// The parts of the control outside its form's client area stay white, as the window shows
// nothing of them there.
QImage SnapshotThroughView(
    QWidget *AControl, QGraphicsView *AView, QWidget *AForm, const QRect &AInForm)
{
    // Qt applies the left factor first: form to scene, then scene to viewport. With a plain scale
    // of 1.5, a control at (10, 20) of 100 x 40 becomes (15, 30) and 150 x 60.
    const QTransform toView
        = AForm->graphicsProxyWidget()->sceneTransform() * AView->viewportTransform();
    const QRect inView = RoundedEdges(toView.mapRect(QRectF(AInForm)));
    CheckExportSize(AControl, inView.size());
    // Clipping happens in form coordinates, before mapping. The picture keeps the size of the
    // whole control, and only the visible part is painted into it.
    const QRect shown = RoundedEdges(toView.mapRect(QRectF(AInForm & AForm->rect())));
    QImage picture = BlankPicture(inView.size());
    if (picture.isNull() || shown.isEmpty())
        return picture;
    QPainter painter(&picture);
    // The source is in viewport coordinates and the target is the same area moved by the control's
    // corner. If the control starts at x = 10 and its shown part at x = 30, painting begins at x =
    // 20 of the picture.
    AView->render(
        &painter, QRectF(shown.translated(-inView.topLeft())), shown, Qt::IgnoreAspectRatio);
    return picture;
}

QImage SnapshotOfForm(QWidget *AControl, QWidget *AForm, const QRect &AInForm)
{
    CheckExportSize(AControl, AInForm.size());
    QImage picture = BlankPicture(AInForm.size());
    const QRect shown = AInForm & AForm->rect();
    if (picture.isNull() || shown.isEmpty())
        return picture;
    // The form is rendered, not the control, so whatever lies behind or over the control is in the
    // picture too. The offset is where the shown part lands: a control starting at x = -5 has its
    // first visible pixel at x = 5.
    AForm->render(&picture, shown.topLeft() - AInForm.topLeft(), QRegion(shown));
    return picture;
}

// Writes one export file through a temporary file (files/AtomicFile.h): a failed write keeps
// the old file and is an EOstrelError like the export's other failures.
void WriteExportFile(const QString &AFileName, const std::function<void(QIODevice &)> &AWrite)
{
    try {
        TAtomicFileWriter file(AFileName);
        file.Open();
        // An exception from AWrite skips Commit, and only EFileWriteError is translated below.
        AWrite(file.Device());
        file.Commit();
    } catch (const EFileWriteError &AError) {
        RaiseOstrelError(AError.Message());
    }
}

void SavePicture(const QImage &APicture, const QString &AFileName, const char *AFormat)
{
    WriteExportFile(AFileName, [&](QIODevice &ADevice) {
        // The format is passed explicitly because a device has no file extension to derive it
        // from.
        if (!APicture.save(&ADevice, AFormat))
            RaiseOstrelError("Cannot save the picture %s", {AFileName});
    });
}

} // namespace

TPDFWriter::TPDFWriter(const QString &AFileName)
    : FFileName(AFileName)
{ }

void TPDFWriter::SaveSinglePageDocument(const QImage &ABitmap)
{
    if (ABitmap.isNull())
        RaiseOstrelError("Cannot write %s: the picture is empty", {FFileName});
    WriteExportFile(FFileName, [&](QIODevice &ADevice) { WriteDocument(ADevice, ABitmap); });
}

void TPDFWriter::WriteDocument(QIODevice &ADevice, const QImage &ABitmap)
{
    QPdfWriter writer(&ADevice);
    // At 72 dpi one pixel of the writer is one point, so an 800 x 600 picture fills an 800 x 600
    // point page without scaling.
    writer.setResolution(72);
    writer.setCreator(QStringLiteral("Ostrel"));
    const QPageSize pageSize(
        QSizeF(ABitmap.size()), QPageSize::Point, QString(), QPageSize::ExactMatch);
    // The layout must be set before the painter begins, since that starts the first page.
    // ExactMatch above keeps Qt from replacing the size with a similar standard one.
    if (!writer.setPageLayout(QPageLayout(
            pageSize, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point)))
        RaiseOstrelError("Cannot write %s: the page size is not accepted", {FFileName});
    QPainter painter;
    if (!painter.begin(&writer))
        RaiseOstrelError("Cannot write %s", {FFileName});
    painter.setRenderHint(QPainter::LosslessImageRendering);
    painter.drawImage(QPointF(0, 0), ABitmap);
    // Ending explicitly finishes the PDF while the device is still open and before WriteExportFile
    // commits, and it lets a failure be reported.
    if (!painter.end())
        RaiseOstrelError("Cannot write %s", {FFileName});
}

QImage GetSnapshot(QWidget *AControl)
{
    QWidget *form = ContainerFormOf(AControl);
    // mapTo needs an ancestor as its target, which ContainerFormOf provides. The rectangle may
    // reach beyond the form; both snapshot paths clip it.
    const QRect inForm(AControl->mapTo(form, QPoint(0, 0)), AControl->size());
    if (QGraphicsView *view = ScaledViewOf(form))
        return SnapshotThroughView(AControl, view, form, inForm);
    return SnapshotOfForm(AControl, form, inForm);
}

void ExportAsPDF(const QImage &ABitmap, const QString &AFileName)
{
    TPDFWriter writer(AFileName);
    writer.SaveSinglePageDocument(ABitmap);
}

void ExportControlAsPDF(QWidget *AControl, const QString &AFileName)
{
    const QString bmpName = ChangeFileExt(AFileName, QStringLiteral(".bmp"));
    const QString pngName = ChangeFileExt(AFileName, QStringLiteral(".png"));
    if (bmpName == AFileName || pngName == AFileName)
        RaiseOstrelError("Cannot export to %s: the picture copies would replace it", {AFileName});
    // The PDF comes first: a null snapshot raises there, before either copy is written.
    const QImage snapshot = GetSnapshot(AControl);
    ExportAsPDF(snapshot, AFileName);
    SavePicture(snapshot, bmpName, "BMP");
    SavePicture(snapshot, pngName, "PNG");
    // The condition tests the function object itself, so an empty hook is skipped. It runs only
    // once all three files are written.
    if (const TDocumentViewerHook &hook = DocumentViewerHook())
        hook(AFileName);
}

QString ChangeFileExt(const QString &AFileName, const QString &AExtension)
{
    // lastIndexOf gives -1 when there is no separator, so a bare file name starts at 0.
    const qsizetype nameStart = std::max(AFileName.lastIndexOf(QLatin1Char('/')),
                                    AFileName.lastIndexOf(QLatin1Char('\\')))
        + 1;
    const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: in "C:\a.b\report" the dot is at 4 and the name
    // starts at 7, so the extension is appended to the whole text.
    const qsizetype stem = dot >= nameStart ? dot : AFileName.size();
    return AFileName.left(stem) + AExtension;
}

TDocumentViewerHook SetDocumentViewerHook(TDocumentViewerHook AHook)
{
    return std::exchange(DocumentViewerHook(), std::move(AHook));
}
