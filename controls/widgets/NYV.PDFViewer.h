// The PDF viewer: one document in a page view under a tool bar with the first, previous, next
// and last page items, "Test" (loads "test.pdf" from the program's folder) and "Print" (asks
// the print handler, when there is one). Page moves stay within the document. UI thread only.
// Load raises Exception "File %s not found" for a missing file and EQorError for a file that is
// no readable PDF; the viewer is then empty.
#pragma once

#include <QAction>
#include <QPdfDocument>
#include <QPdfView>
#include <QToolBar>
#include <QWidget>

#include <functional>

class TQorPDFView : public QWidget
{
    Q_OBJECT

public:
    using TNotifyEvent = std::function<void(TQorPDFView &ASender)>;

    explicit TQorPDFView(QWidget *AParent = nullptr);

    virtual QString GetDesign() const { return FDesign; }
    virtual void SetDesign(const QString &AValue);
    virtual void PrintButtonClick();
    virtual void InitializeControls() = 0;
    virtual void Load(const QString &AFileName);
    // Loads "test.pdf" from the program's folder.
    void Test();

    const TNotifyEvent &OnPrint() const { return FOnPrint; }
    void SetOnPrint(TNotifyEvent AValue) { FOnPrint = std::move(AValue); }

private:
    QString FDesign;
    TNotifyEvent FOnPrint;
};

class TQorPDFViewT : public TQorPDFView
{
    Q_OBJECT

public:
    explicit TQorPDFViewT(QWidget *AParent = nullptr);

    void InitializeControls() override;
    void Load(const QString &AFileName) override;

    QPdfView &Viewer() const { return *FPDFViewer; }
    QToolBar &Toolbar() const { return *FPDFToolbar; }
    QPdfDocument &Document() const { return *FDocument; }
    // The tool bar's items by name: "first", "previous", "next", "last", "test", "print".
    QAction *Item(const QString &AName) const;

    int PageCount() const;
    // The page shown (from 0); -1 without a document.
    int CurrentPage() const;
    // Shows page APage, kept within 0 .. PageCount() - 1.
    void GoToPage(int APage);

private:
    QPdfDocument *FDocument = nullptr;
    QPdfView *FPDFViewer = nullptr;
    QToolBar *FPDFToolbar = nullptr;
};
