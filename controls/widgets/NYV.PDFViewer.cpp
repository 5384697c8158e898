/*
 * Shows one PDF document under a tool bar. The base class checks that the file exists and holds
 * the print handler; the derived class builds the controls and loads the document. Page moves from
 * the tool bar and from Load() go through GoToPage(), which relies on PageCount() being 0 unless a
 * document is ready.
 */
#include "NYV.PDFViewer.h"

#include "QOR.h"
#include "rtl/SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPdfPageNavigator>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString LoadErrorText(QPdfDocument::Error AError)
{
    switch (AError) {
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("the file was not found");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("it is not a PDF document");
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("it is protected by a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("its security scheme is not supported");
    case QPdfDocument::Error::DataNotYetAvailable:
        return QStringLiteral("its data is not available yet");
    case QPdfDocument::Error::None:
    case QPdfDocument::Error::Unknown:
        break;
    }
    return QStringLiteral("it cannot be read");
}

} // namespace

// Base.

TQorPDFView::TQorPDFView(QWidget *AParent)
    : QWidget(AParent)
{ }

void TQorPDFView::SetDesign(const QString &AValue)
{
    if (AValue != FDesign)
        FDesign = AValue;
}

void TQorPDFView::PrintButtonClick()
{
    if (FOnPrint)
        FOnPrint(*this);
}

void TQorPDFView::Load(const QString &AFileName)
{
    // A directory fails this test too. Overrides call this version first, so a missing file gets
    // this message instead of a reader error.
    if (!QFileInfo(AFileName).isFile())
        throw Exception(Format("File %s not found", AFileName));
}

void TQorPDFView::Test()
{
    // Load() is virtual, so the derived viewer opens the file.
    Load(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("test.pdf")));
}

// Viewer with tool bar.

TQorPDFViewT::TQorPDFViewT(QWidget *AParent)
    : TQorPDFView(AParent)
{
    // Called here and not in the base constructor, where it is still pure virtual. A class derived
    // from this one does not get its own override called at this point.
    InitializeControls();
}

void TQorPDFViewT::InitializeControls()
{
    FDocument = new QPdfDocument(this);
    FPDFViewer = new QPdfView(this);
    FPDFViewer->setDocument(FDocument);
    FPDFViewer->setPageMode(QPdfView::PageMode::SinglePage);
    FPDFViewer->setZoomMode(QPdfView::ZoomMode::Custom);
    FPDFToolbar = new QToolBar(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FPDFToolbar);
    layout->addWidget(FPDFViewer, 1);

    // The object name is the fixed key that Item() searches for; the visible text may be
    // translated. Handlers need no range checks, as GoToPage() clamps: "previous" on page 0 stays
    // there.
    const auto add = [this](const char *AName, const QString &AText, auto AHandler) {
        QAction *action = FPDFToolbar->addAction(AText);
        action->setObjectName(QString::fromLatin1(AName));
        QObject::connect(action, &QAction::triggered, this, AHandler);
    };
    add("first", tr("First page"), [this] { GoToPage(0); });
    add("previous", tr("Previous page"), [this] { GoToPage(CurrentPage() - 1); });
    add("next", tr("Next page"), [this] { GoToPage(CurrentPage() + 1); });
    add("last", tr("Last page"), [this] { GoToPage(PageCount() - 1); });
    add("test", QStringLiteral("Test"), [this] { Test(); });
    add("print", QStringLiteral("Print"), [this] { PrintButtonClick(); });
}

QAction *TQorPDFViewT::Item(const QString &AName) const
{
    for (QAction *action : FPDFToolbar->actions()) {
        if (action->objectName() == AName)
            return action;
    }
    return nullptr;
}

void TQorPDFViewT::Load(const QString &AFileName)
{
    TQorPDFView::Load(AFileName);
    const QPdfDocument::Error error = FDocument->load(AFileName);
    if (error != QPdfDocument::Error::None) {
        // Closing before the error is raised leaves no ready document, so PageCount() returns 0
        // and CurrentPage() -1.
        FDocument->close();
        RaiseQorError("Cannot show %s: %s", {AFileName, LoadErrorText(error)});
    }
    // Undoes the zoom used for an earlier document. It comes before GoToPage(), which hands the
    // present zoom to the navigator.
    FPDFViewer->setZoomFactor(1.0);
    GoToPage(0);
}

int TQorPDFViewT::PageCount() const
{
    return FDocument->status() == QPdfDocument::Status::Ready ? FDocument->pageCount() : 0;
}

int TQorPDFViewT::CurrentPage() const
{
    return PageCount() > 0 ? FPDFViewer->pageNavigator()->currentPage() : -1;
}

void TQorPDFViewT::GoToPage(int APage)
{
    // Needed before the clamp: with no pages its upper limit would be -1, below the lower one,
    // which std::clamp does not allow. With 5 pages, 7 becomes 4 and -1 becomes 0.
    if (PageCount() == 0)
        return;
    // The navigator takes any number; the document has only its pages.
    const int page = std::clamp(APage, 0, PageCount() - 1);
    FPDFViewer->pageNavigator()->jump(page, QPointF(), FPDFViewer->zoomFactor());
}
