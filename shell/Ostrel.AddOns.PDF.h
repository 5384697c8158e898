// Export of a control to a document: a picture of the control as the window shows it, written
// as a one-page PDF whose page in points is the picture in pixels, with the same picture as a
// BMP and a PNG file beside it. UI thread only.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>

class QIODevice;
class QWidget;

// The largest picture an export takes: 100 megapixels (a 10000 x 10000 control). A larger
// one would freeze the window and fill the disk; it is refused before anything is drawn.
inline constexpr int64_t MaxExportPixels = 100'000'000;

// Writes one picture as a one-page PDF: 72 dpi, page size exactly the picture's size, no
// margins, the picture at the top-left corner without lossy compression.
class TPDFWriter
{
public:
    explicit TPDFWriter(const QString &AFileName);
    // Raises EOstrelError when the file cannot be written or the picture is empty.
    void SaveSinglePageDocument(const QImage &ABitmap);

private:
    void WriteDocument(QIODevice &ADevice, const QImage &ABitmap);

    QString FFileName;
};

// The control as currently shown, mapped through the scaled application area when it lives
// in one. Raises an assertion error when the control has no container form, and EOstrelError
// naming the control and its size when the picture would be larger than MaxExportPixels.
QImage GetSnapshot(QWidget *AControl);
// A TPDFWriter for AFileName writes ABitmap.
void ExportAsPDF(const QImage &ABitmap, const QString &AFileName);
// Snapshot, PDF at AFileName, then the ".bmp" and ".png" copies beside it; finally the PDF is
// handed to the document viewer hook. Failures are exceptions; files written before stay.
// Each file is written atomically (files/AtomicFile.h): a failed one keeps its old version.
void ExportControlAsPDF(QWidget *AControl, const QString &AFileName);

// AFileName with its extension (after the last "." of the name part) replaced by AExtension.
QString ChangeFileExt(const QString &AFileName, const QString &AExtension);

// What happens with an exported document: by default it opens in the desktop's viewer unless
// "ostrel.config" says [documents] open=0. Tests install their own hook; an empty one does
// nothing. Returns the hook it replaces.
using TDocumentViewerHook = std::function<void(const QString &AFileName)>;
TDocumentViewerHook SetDocumentViewerHook(TDocumentViewerHook AHook);
