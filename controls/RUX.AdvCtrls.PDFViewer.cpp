/*
 * Shows a PDF from the local cache, or requests it and shows it once it has arrived. ReadState
 * only stores the name; Activate does the loading, directly or through RequestResource, whose
 * answer comes back to OnResourceAvailable. Both ways end in LoadDocument.
 */
#include "RUX.AdvCtrls.PDFViewer.h"

#include "Ostrel.Environment.h"
#include "RUX.IO.h"
#include "Zel.Logging.h"

#include <QFileInfo>

void TRuxPdfViewer::CreateInstance(QWidget *AParent)
{
    TResourcyRuxControl::CreateInstance(AParent);
    // Loading a file of the program's folder is a developer's tool.
    const bool developer
        = OSTREL_PROFILE && OSTREL_PROFILE->DevOptions().Contains(TDevOption::Header);
    if (QAction *test = View().Item(QStringLiteral("test")))
        test->setVisible(developer);
}

void TRuxPdfViewer::ReadState(TQorControlReader &AReader)
{
    TResourcyRuxControl::ReadState(AReader);
    QString value;
    // A message without the property leaves the earlier name in place.
    if (AReader.Properties().Read(QStringLiteral("fileName"), value) && value != f_fileName)
        f_fileName = value;
}

QString TRuxPdfViewer::LocalFile() const
{
    return RUX_IO ? RUX_IO->PathOf(f_fileName) : QString();
}

void TRuxPdfViewer::Activate()
{
    TResourcyRuxControl::Activate();
    if (f_fileName.isEmpty())
        return;
    const QString local = LocalFile();
    if (!local.isEmpty() && QFileInfo(local).isFile()) {
        __trace("RUX PdfViewer control: loading local copy of %s", local);
        LoadDocument();
    } else {
        // The number 0 marks the document's request; OnResourceAvailable acts on that number
        // alone.
        RequestResource(0, f_fileName);
    }
}

void TRuxPdfViewer::OnResourceAvailable(int32_t AResourceID, const QString &)
{
    if (AResourceID == 0)
        LoadDocument();
}

void TRuxPdfViewer::LoadDocument()
{
    // The path is worked out again because the name may have changed since the request. If the
    // file now named is not in the cache, nothing is loaded.
    const QString local = LocalFile();
    if (local.isEmpty() || !QFileInfo(local).isFile())
        return;
    try {
        View().Load(local);
    } catch (const std::exception &E) {
        // An error page saved by a server or a damaged file: the viewer stays empty.
        __err("RUX PdfViewer control: %s", QString::fromUtf8(E.what()));
    }
}
