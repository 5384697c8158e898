/*
 * Runs command lines against a recording target and checks the calls, dialogs, log lines and files
 * that result. Run() wraps a line in the JSON object a server would send and passes it to
 * HandleOstrelCommand, which works on the target and the current dialog service. The fixture swaps
 * the dialog service, viewer hook and trace options, which are shared by the whole process, and
 * restores them afterwards. File naming and unquoting are also tested directly, without a command.
 */
#include "Ostrel.AddOns.PDF.h"
#include "Ostrel.Commands.h"
#include "Ostrel.h"
#include "QOR.h"
#include "Zel.Logging.h"
#include "_QOR.JSON.h"
#include "dialogs/DialogService.h"

#include "LogCapture.h"
#include "StationRootFixture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPdfDocument>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Keeps the texts instead of opening windows, so no test waits for a user. The close callbacks are
// not called.
class TRecordingDialogs : public IDialogService
{
public:
    void ShowMessage(const QString &AMessage) override { Shown.append(AMessage); }
    void MessageDialog(const QString &AMessage, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn,
        const TCloseDialogProc &) override
    {
        Shown.append(AMessage);
    }
    void InputQuery(
        const QString &ACaption, const QString &, const QString &, const TInputCloseProc &) override
    {
        Shown.append(ACaption);
    }
    QStringList Shown;
};

// The station client as the commands see it: every call recorded, one control "grid1".
class TRecordingTarget : public IOstrelCommandTarget
{
public:
    explicit TRecordingTarget(QWidget *AGrid)
        : FGrid(AGrid)
    { }
    void SetUIBusy() override { Calls.append("busy"); }
    void SetUIReady() override { Calls.append("ready"); }
    void BeginAppUpdate() override { Calls.append("begin"); }
    void EndAppUpdate() override { Calls.append("end"); }
    void ClearApp() override { Calls.append("clear"); }
    void RequestUi() override { Calls.append("request"); }
    // Records the name as it was passed, so a test can see that quotes and blanks were removed
    // first. Names match in any case, and null stands for an unknown control.
    QWidget *FindControlView(const QString &AName) override
    {
        Calls.append("find " + AName);
        return AName.compare("grid1", Qt::CaseInsensitive) == 0 ? FGrid : nullptr;
    }
    QStringList Calls;

private:
    QWidget *FGrid;
};

class StationCommands : public StationRootFixture
{
protected:
    StationCommands()
        : FTarget(nullptr)
    {
        // With the options cleared, a test sees performance lines in the log only if it turns them
        // on itself.
        FPreviousTrace = TRACE_OPTIONS;
        TRACE_OPTIONS = TZelTraceOptions {};
        auto dialogs = std::make_unique<TRecordingDialogs>();
        // The raw pointer stays usable after ownership moves to the dialog service, until the
        // destructor puts the previous service back.
        FDialogs = dialogs.get();
        FPreviousDialogs = SetDialogService(std::move(dialogs));
        FPreviousHook = SetDocumentViewerHook({});
        StartIO();
        FForm.resize(400, 300);
        FGrid = new QWidget(&FForm);
        // The export tests expect exactly this 300 by 200 size.
        FGrid->setGeometry(10, 10, 300, 200);
        FGrid->setStyleSheet("background: rgb(30, 90, 200)");
        FGrid->setAutoFillBackground(true);
        FForm.show();
        // Assigned only now because the grid is created in this body, after the members; the
        // initialiser list could pass no more than null.
        FTarget = TRecordingTarget(FGrid);
    }
    ~StationCommands() override
    {
        SetDocumentViewerHook(FPreviousHook);
        SetDialogService(std::move(FPreviousDialogs));
        TRACE_OPTIONS = FPreviousTrace;
    }

    void Run(const QString &AExec)
    {
        TJSONObject command;
        command.Values("name").SetAsString("_ostrel");
        command.Values("_exec").SetAsString(AExec);
        HandleOstrelCommand(command, FTarget);
    }
    QString Documents() const { return OwnRoot() + "documents/"; }
    QStringList ErrorLines() const
    {
        QStringList errors;
        for (const QString &line : FLog.Lines())
            if (line.contains("Cannot execute command"))
                errors.append(line);
        return errors;
    }

    TLogCapture FLog;
    TZelTraceOptions FPreviousTrace;
    TRecordingDialogs *FDialogs = nullptr;
    std::unique_ptr<IDialogService> FPreviousDialogs;
    TDocumentViewerHook FPreviousHook;
    QWidget FForm;
    QWidget *FGrid = nullptr;
    TRecordingTarget FTarget;
};

TEST_F(StationCommands, ExecLinesGiveTheirCallOrTheirErrorLine)
{
    const char *syntax = "The command syntax is invalid.";
    const char *count = "Invalid number of arguments was supplied.";
    // In these rows a line with an opening bracket must end in a closing one, even inside quotes:
    // popup "a (b)" ends in a quote and is a syntax error, while popup x (y) shows just "x". Wrong
    // argument counts are reported before any control is looked up, so createPDF(a,b,c) makes no
    // call. An unknown word such as reboot does nothing and logs nothing, but reboot(now still
    // fails on its syntax. A null Error means that no error line may appear.
    const struct
    {
        const char *Exec;
        QStringList Calls;
        QStringList Shown;
        const char *Error;
    } cases[] = {
        {"  test  ", {}, {"Ostrel :: Test()"}, nullptr},
        {"TEST()", {}, {"Ostrel :: Test()"}, nullptr},
        {"test (1, 2)", {}, {"Ostrel :: Test()"}, nullptr},
        {"\tUiUpdateStart\r\n", {"busy", "begin"}, {}, nullptr},
        {"uiupdatestop", {"end", "ready"}, {}, nullptr},
        {"refresh", {"busy", "begin", "clear", "request"}, {}, nullptr},
        {"createPDF(grid1)", {"find grid1"}, {}, nullptr},
        {"createPDF( 'grid1' , \"r.pdf\" )", {"find grid1"}, {}, nullptr},
        {"createPDF()", {}, {}, count},
        {"createPDF( )", {}, {}, count},
        {"createPDF(a,b,c)", {}, {}, count},
        {"createPDF(grid1", {}, {}, syntax},
        {"createPDF(grid9)", {"find grid9"}, {}, "Control grid9 was not found."},
        {"popup \"Hello\"", {}, {"[Ostrel popup]\r\nHello"}, nullptr},
        {"POPUP  plain words ", {}, {"[Ostrel popup]\r\nplain words"}, nullptr},
        {"popup \"say \"\"hi\"\"\"", {}, {"[Ostrel popup]\r\nsay \"hi\""}, nullptr},
        {"popup \"unclosed", {}, {"[Ostrel popup]\r\n\"unclosed"}, nullptr},
        {"popup \"a (b\"", {}, {}, syntax},
        {"popup \"a (b)\"", {}, {}, syntax},
        {"popup x (y)", {}, {"[Ostrel popup]\r\nx"}, nullptr},
        {"reboot", {}, {}, nullptr},
        {"reboot(now", {}, {}, syntax},
        {"", {}, {}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Exec);
        // The records are shared by all rows, so each starts empty; otherwise one row's calls
        // would count for the next.
        FTarget.Calls.clear();
        FDialogs->Shown.clear();
        FLog.Sink->Clear();
        Run(c.Exec);
        EXPECT_EQ(FTarget.Calls, c.Calls);
        EXPECT_EQ(FDialogs->Shown, c.Shown);
        const QStringList errors = ErrorLines();
        if (c.Error) {
            // Fatal, because the next check reads the first element.
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].contains(
                QString("Cannot execute command: %1\r\n%2").arg(c.Exec, c.Error)))
                << errors[0].toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
        }
    }
}

// Without a second argument the name is "export.pdf". The images take the same base name, and one
// pixel of the control becomes one point of the page.
TEST_F(StationCommands, CreatePDFWritesIntoTheDocumentsFolder)
{
    Run("createPDF(grid1)");
    EXPECT_TRUE(QFileInfo::exists(Documents() + "export.pdf"));
    EXPECT_EQ(QImage(Documents() + "export.png").size(), QSize(300, 200));
    EXPECT_TRUE(QFileInfo::exists(Documents() + "export.bmp"));

    Run("createPDF('GRID1', \"r.pdf\")");
    QPdfDocument document;
    ASSERT_EQ(document.load(Documents() + "r.pdf"), QPdfDocument::Error::None);
    EXPECT_EQ(document.pagePointSize(0), QSizeF(300, 200));
    EXPECT_TRUE(QFileInfo::exists(Documents() + "r.png"));
    EXPECT_TRUE(ErrorLines().isEmpty());
}

// Only the last part of a name is kept, with either kind of slash as separator. "/tmp/.." leaves
// "..", which is no file name and falls back to export.pdf. Three exports of three files each give
// the nine entries.
TEST_F(StationCommands, ServerFileNamesStayInTheDocumentsFolder)
{
    Run("createPDF(grid1, ..\\..\\x.pdf)");
    Run("createPDF(grid1, ../../../y.pdf)");
    Run("createPDF(grid1, \"/tmp/..\")");
    EXPECT_EQ(QDir(Documents()).entryList(QDir::Files, QDir::Name),
        QStringList({"export.bmp", "export.pdf", "export.png", "x.bmp", "x.pdf", "x.png", "y.bmp",
            "y.pdf", "y.png"}));
    EXPECT_FALSE(QFileInfo::exists(OwnRoot() + "x.pdf"));
    EXPECT_FALSE(QFileInfo::exists(FRoot.path() + "/x.pdf"));
}

// The PNG image is written beside the PDF under the same base name. If "x.png" were kept for the
// PDF, both would go to one file, so the test opens each to see that it holds its own format.
TEST_F(StationCommands, ExportNameAlwaysEndsInPdf)
{
    Run("createPDF(grid1, x.png)");
    EXPECT_EQ(QDir(Documents()).entryList(QDir::Files, QDir::Name),
        QStringList({"x.bmp", "x.pdf", "x.png"}));
    QPdfDocument document;
    EXPECT_EQ(document.load(Documents() + "x.pdf"), QPdfDocument::Error::None);
    EXPECT_FALSE(QImage(Documents() + "x.png").isNull());
}

TEST_F(StationCommands, AFileNameWithAControlCharacterIsRefused)
{
    // The zero character is added as a QChar because a string literal would end there. The three
    // names cover zero, a line break and DEL.
    for (const QString &name :
        {QString("a") + QChar(0) + "b.pdf", QString("a\nb.pdf"), QString("x\x7f.pdf")}) {
        FLog.Sink->Clear();
        Run("createPDF(grid1, \"" + name + "\")");
        const QStringList errors = ErrorLines();
        ASSERT_EQ(errors.size(), 1) << name.toStdString();
        EXPECT_TRUE(errors[0].contains("The file name contains a control character."));
        // The error line quotes the command, so the zero character must have been taken out or
        // replaced before logging.
        EXPECT_FALSE(errors[0].contains(QChar(0)));
    }
    EXPECT_TRUE(QDir(Documents()).entryList(QDir::Files).isEmpty());
}

TEST(ExportFileNames, BareNamesWithThePdfExtension)
{
    // The rows show three steps: the part after the last slash or backslash is taken, an empty
    // part, "." or ".." becomes export.pdf, and the extension is settled. "report" gains .pdf,
    // "x.png" changes to it, and "R.PDF" keeps its own case.
    const struct
    {
        const char *Given;
        const char *Expected;
    } cases[] = {
        {"", "export.pdf"},
        {"r.pdf", "r.pdf"},
        {"R.PDF", "R.PDF"},
        {"..\\..\\x.pdf", "x.pdf"},
        {"a/b\\c.pdf", "c.pdf"},
        {"..", "export.pdf"},
        {"docs/.", "export.pdf"},
        {"docs/", "export.pdf"},
        {"report", "report.pdf"},
        {"x.png", "x.pdf"},
        {"x.bmp", "x.pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportFileNameOf(c.Given), QString(c.Expected)) << c.Given;
}

TEST(CommandLines, DequotedLikeThePlatform)
{
    // Text is unquoted only if it starts with the quote and has a closing one; otherwise it comes
    // back unchanged. A doubled quote inside gives a single one, and what follows the closing
    // quote is dropped, so "a" tail gives a.
    const struct
    {
        const char *Given;
        const char *Expected;
    } cases[] = {
        {"\"Hello\"", "Hello"},
        {"Hello", "Hello"},
        {"\"Hello", "\"Hello"},
        {"\"\"", ""},
        {"\"a\"\"b\"", "a\"b"},
        {"\"a\" tail", "a"},
        {"say \"x\"", "say \"x\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DequotedStr(c.Given, '"'), QString(c.Expected)) << c.Given;
    EXPECT_EQ(DequotedStr("'grid1'", '\''), "grid1");
}

TEST_F(StationCommands, ExportFailureIsAnException)
{
    // A folder with the target's name makes writing the PDF impossible whatever the user's rights.
    // Unlike a syntax error, which is logged, this failure leaves the command as an exception.
    ASSERT_TRUE(QDir().mkpath(Documents() + "blocked.pdf"));
    EXPECT_THROW(Run("createPDF(grid1, blocked.pdf)"), EOstrelError);
}

TEST_F(StationCommands, CleanupCacheIsRefusedWithAnAssertion)
{
    try {
        Run("cleanupCache");
        FAIL() << "no error";
    } catch (const EQorAssertion &E) {
        // Only the start of the message is compared, since the line number after it moves with
        // every edit of the source.
        EXPECT_TRUE(E.Message().startsWith(
            "Assertion failure: Temporarily disabled (Ostrel.Commands.cpp, line "))
            << E.what();
    }
    EXPECT_TRUE(FTarget.Calls.isEmpty());
}

// UiUpdateStart and Refresh both open a loading phase, and UiUpdateStop closes either one, so the
// two pairs give the same trace lines.
TEST_F(StationCommands, BusyStatePairsAndTraceLines)
{
    TRACE_OPTIONS = TZelTraceOptions {Trace_Performance};
    Run("UiUpdateStart");
    Run("UiUpdateStop");
    Run("Refresh");
    Run("UiUpdateStop");
    EXPECT_EQ(FTarget.Calls,
        QStringList({"busy", "begin", "end", "ready", "busy", "begin", "clear", "request", "end",
            "ready"}));
    QStringList perf;
    for (const QString &line : FLog.Lines())
        if (line.contains("[PERFMON] "))
            perf.append(line.mid(line.indexOf("[PERFMON] ") + 10));
    EXPECT_EQ(perf,
        QStringList({"begin loading UI", "end loading UI", "begin loading UI", "end loading UI"}));
}

} // namespace

namespace {

// Takes the "file" URLs that the desktop services would hand to the desktop's viewer.
class TUrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Opened;
public Q_SLOTS:
    // Has to be a slot, because the desktop services call it by its name; this is also why the
    // class needs Q_OBJECT and the moc include at the end.
    void Open(const QUrl &AUrl) { Opened.append(AUrl); }
};

TEST_F(StationCommands, DefaultViewerHookFollowsTheSetting)
{
    TUrlRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "Open");
    // The hook that the fixture replaced with an empty one is the default under test, so it is
    // called directly here.
    const TDocumentViewerHook openInViewer = FPreviousHook;
    ASSERT_TRUE(bool(openInViewer));

    openInViewer(Documents() + "a.pdf");
    EXPECT_EQ(recorder.Opened, QList<QUrl>({QUrl::fromLocalFile(Documents() + "a.pdf")}));

    // Written after the start, so the second call has to notice the changed setting. The count
    // staying at 1 shows that b.pdf was not opened.
    WriteFile("ostrel.config", "[documents]\nopen=0\n");
    openInViewer(Documents() + "b.pdf");
    EXPECT_EQ(recorder.Opened.size(), 1);
    // The handler is registered for the whole process and the recorder is a local, so it is
    // removed before the recorder goes.
    QDesktopServices::unsetUrlHandler("file");
}

} // namespace

#include "CommandsTest.moc"
