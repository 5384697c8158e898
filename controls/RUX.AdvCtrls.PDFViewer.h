// The PDF viewer control ("pdfViewer"): shows one server document, loaded from the cache at
// activation or after its download. A "fileName" that changes after activation shows at the
// next activation. A file that is no readable PDF is logged as an error and the viewer stays
// empty. The tool bar's "Test" item is shown only with the profile's developer option
// "header" on; "Print" has no handler. UI thread only.
#pragma once

#include "RUX.Resources.h"
#include "widgets/NYV.PDFViewer.h"

class TRuxPdfViewer : public TResourcyRuxControl
{
    RUX_CONTROL(TRuxPdfViewer, "pdfViewer", TQorPDFViewT)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    void Activate() override;
    void OnResourceAvailable(int32_t AResourceID, const QString &AFileName) override;

    const QString &FileName() const { return f_fileName; }

private:
    QString f_fileName;

    QString LocalFile() const;
    void LoadDocument();
};
