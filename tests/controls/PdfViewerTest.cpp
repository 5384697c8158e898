// The PDF viewer with a real cache folder and a local file server: a cached document shown at
// activation, a missing one downloaded and shown on arrival, page moves kept within a
// three-page document, a damaged file, a name changed after activation, the trace line of the
// local copy, and the tool bar's "Test" and "Print" items.
#include "CachedResourcesFixture.h"
#include "RUX.AdvCtrls.PDFViewer.h"
#include "RUX.IO.h"
#include "http/HttpClient.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes a real document in memory, with one line of text on each page. APages should be at least
// 1, as the painter opens the first page by itself.
QByteArray Pdf(int APages)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int page = 0; page < APages; ++page) {
        // The first page exists once the painter has begun, so a new one is added only from the
        // second on; otherwise the document would have a page too many.
        if (page > 0)
            writer.newPage();
        painter.drawText(100, 100, QString("page %1").arg(page + 1));
    }
    // Ending the painter completes the document; the bytes in data are not a whole PDF before
    // that.
    painter.end();
    return data;
}

class PdfViewerTest : public CachedResourcesTest
{
protected:
    void SetUp() override
    {
        CachedResourcesTest::SetUp();
        Viewer = Make<TRuxPdfViewer>("pdf1");
    }
    void TearDown() override
    {
        // The viewer goes before the base fixture takes down the cache and server it works with.
        Viewer.reset();
        CachedResourcesTest::TearDown();
    }

    // Sets the name first and then activates, because the document is looked up at activation. The
    // name goes into the JSON text as it is, so it must not contain quotes or backslashes. It may
    // be called again on the same viewer.
    void Open(const QString &AFileName)
    {
        Apply(*Viewer, R"({"properties":{"w":400,"h":300,"fileName":")" + AFileName + R"("}})");
        Viewer->Activate();
    }
    // Counts 0 while no document is shown, which is how the tests recognise a missing or damaged
    // one.
    int Pages() const { return Viewer->View().PageCount(); }

    std::unique_ptr<TRuxPdfViewer> Viewer;
};

TEST_F(PdfViewerTest, ACachedDocumentShowsAtActivationWithoutADownload)
{
    Cache("app:guide.pdf", Pdf(3));
    Open("app:guide.pdf");
    EXPECT_EQ(Pages(), 3);
    EXPECT_EQ(Viewer->View().CurrentPage(), 0);
    // With the copy in the cache the server must not be asked at all.
    EXPECT_TRUE(Server.Requests().empty());
    EXPECT_EQ(Log->Lines()
                  .filter("RUX PdfViewer control: loading local copy of "
                      + RUX_IO->PathOf("app:guide.pdf"))
                  .size(),
        1);
}

TEST_F(PdfViewerTest, AMissingDocumentShowsOnceItHasBeenDownloaded)
{
    Server.SetFile("app/demo/guide.pdf", Pdf(2));
    Open("app:guide.pdf");
    // Activation doesn't wait for the download; the document can only arrive once the event loop
    // below runs.
    EXPECT_EQ(Pages(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pages() == 2; }, 20000));
    // Must stop the test on failure, since the next line reads the first request. One request also
    // means that the file was not fetched twice.
    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_EQ(Server.Requests()[0].Path, "/app/demo/guide.pdf");
}

TEST_F(PdfViewerTest, PageMovesStayWithinTheDocument)
{
    Cache("app:guide.pdf", Pdf(3));
    Open("app:guide.pdf");
    TQorPDFViewT &view = Viewer->View();
    struct Case
    {
        const char *Item;
        int Page;
    };
    // The steps build on each other and pages count from 0, so in three pages the last is 2.
    // "previous" on page 0 and the third "next" on page 2 must stay where they are.
    const Case steps[] = {{"previous", 0}, {"next", 1}, {"next", 2}, {"next", 2}, {"first", 0},
        {"last", 2}, {"previous", 1}};
    for (const Case &step : steps) {
        ASSERT_NE(view.Item(step.Item), nullptr) << step.Item;
        view.Item(step.Item)->trigger();
        EXPECT_EQ(view.CurrentPage(), step.Page) << step.Item;
    }
    // Numbers outside the document are moved to the nearest page: 7 becomes 2 and -3 becomes 0.
    view.GoToPage(7);
    EXPECT_EQ(view.CurrentPage(), 2);
    view.GoToPage(-3);
    EXPECT_EQ(view.CurrentPage(), 0);
}

TEST_F(PdfViewerTest, ADamagedFileIsLoggedAndTheViewerStaysUsable)
{
    // An error page saved under a PDF name, as a failing server might deliver it.
    Cache("app:error.pdf", "<html>502 Bad Gateway</html>");
    Open("app:error.pdf");
    EXPECT_EQ(Pages(), 0);
    const QStringList errors = Warnings().filter("ERROR:");
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(RUX_IO->PathOf("app:error.pdf"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains("not a PDF document")) << errors[0].toStdString();
    // With no pages to move to, the button must do nothing and not fail.
    Viewer->View().Item("next")->trigger();

    Cache("app:guide.pdf", Pdf(1));
    Open("app:guide.pdf");
    EXPECT_EQ(Pages(), 1);
}

TEST_F(PdfViewerTest, ANameChangedAfterActivationShowsAtTheNextActivation)
{
    Cache("app:one.pdf", Pdf(1));
    Cache("app:three.pdf", Pdf(3));
    Open("app:one.pdf");
    // A new name alone doesn't replace the document on screen, so the count stays at 1 until the
    // next activation.
    Apply(*Viewer, R"({"properties":{"fileName":"app:three.pdf"}})");
    EXPECT_EQ(Pages(), 1);
    Viewer->Activate();
    EXPECT_EQ(Pages(), 3);
}

TEST_F(PdfViewerTest, TestIsADeveloperItemAndPrintNeedsAHandler)
{
    TQorPDFViewT &view = Viewer->View();
    QStringList items;
    for (QAction *action : view.Toolbar().actions())
        items.append(action->objectName());
    EXPECT_EQ(items, QStringList({"first", "previous", "next", "last", "test", "print"}));
    EXPECT_FALSE(view.Item("test")->isVisible()) << "the profile's developer header is off";

    // Without a handler the item does nothing, and the press is not kept: after the handler is
    // set, one more press counts 1, not 2.
    view.Item("print")->trigger();
    int printed = 0;
    view.SetOnPrint([&](TQorPDFView &) { ++printed; });
    view.Item("print")->trigger();
    EXPECT_EQ(printed, 1);

    const QString missing = QDir(QCoreApplication::applicationDirPath()).filePath("test.pdf");
    // The error is expected only if there is no such file beside the test program, so this is made
    // sure of first.
    ASSERT_FALSE(QFileInfo::exists(missing));
    try {
        view.Test();
        // Reached only if Test() returned without throwing, which would otherwise pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const Exception &E) {
        EXPECT_EQ(E.Message(), "File " + missing + " not found");
    }
}

} // namespace
