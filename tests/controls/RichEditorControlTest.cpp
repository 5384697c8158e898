// The rich-text editor control with a real cache, a local file server and the real uploader:
// loading the cached or downloaded document at activation, the "save" and "load" commands, the
// upload with its "fileName", and the saves that are refused so that the server's document is
// never overwritten with an empty one.
#include "ControlsFixture.h"
#include "LocalHttpServer.h"
#include "Ostrel.IO.h"
#include "RUX.AdvCtrls.h"
#include "RUX.Controls.h"
#include "RUX.IO.h"
#include "UploadStation.h"
#include "http/HttpClient.h"
#include "rtf/RtfReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

// Each test gets a fresh editor on top of a private cache and the local server. Tests set the
// scene with Cache or Serve, then call Open, and judge the result by the cached bytes, the uploads
// the server received, the collected Errors and the logged warnings.
class RichEditorControlTest : public ControlsTest, protected TUploadStation
{
protected:
    // The order matters: RUX_IO is bound to a user and an application before a test asks it for
    // paths, and the editor is made last, when the names and the exception handler are in place.
    void SetUp() override
    {
        ControlsTest::SetUp();
        StartUploads("files/");
        RUX_IO->BindTo("ann", "demo");
        RUX_USER_NAME.Set("ann");
        RUX_APP_NAME.Set("demo");
        // Collecting the messages lets a test check that a read error was reported once, or that
        // none was reported at all.
        SetRuxExceptionHandler([this](const std::exception &AError) {
            Errors.append(QString::fromUtf8(AError.what()));
        });
        Editor = Make<TRuxRichEditor>("editor1");
    }
    void TearDown() override
    {
        // The editor goes first, while the loaders, the uploader and the handler are still there.
        // The handler captures this fixture, so it has to be removed before the fixture dies.
        Editor.reset();
        SetRuxExceptionHandler(nullptr);
        DoneResourceLoaders();
        StopUploads();
        RUX_USER_NAME.Set(QString());
        RUX_APP_NAME.Set(QString());
        ControlsTest::TearDown();
    }

    static QString CachePath(const QString &AName) { return RUX_IO->PathOf(AName); }
    static void Cache(const QString &AName, const QByteArray &AData)
    {
        // The folder is created first because QFile does not create missing directories. A failed
        // ASSERT here only leaves this helper; the calling test runs on.
        const QString path = CachePath(AName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AData);
    }
    static QByteArray Cached(const QString &AName)
    {
        // A missing file and an empty one both give an empty array, so tests that need to tell
        // them apart ask QFileInfo::exists instead.
        QFile file(CachePath(AName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void Serve(const QString &AName, const QByteArray &AData)
    {
        // The server is keyed by the path without its leading slash, hence mid(1). Taking the path
        // from URLOf keeps the served name in step with what the control will request.
        Server.SetFile(QUrl(RUX_IO->URLOf(AName)).path().mid(1), AData);
    }
    static QString CachedText(const QString &AName)
    {
        QTextDocument document;
        ReadRtf(Cached(AName), document);
        return document.toPlainText();
    }
    QString Shown() const { return Editor->View().Editor().toPlainText(); }
    bool WaitForLoaders()
    {
        // A timeout makes the result false. The extra round of events afterwards delivers what a
        // finished loader may have left queued for the main thread.
        const bool ended = QTest::qWaitFor([] { return RunningResourceLoaders() == 0; }, 20000);
        QCoreApplication::processEvents();
        return ended;
    }
    bool WaitForUploads(size_t ACount)
    {
        // Waits for at least ACount uploads, so one that arrives early does not break the wait.
        return QTest::qWaitFor([&] { return Server.Uploads().size() >= ACount; }, 20000);
    }
    void Open(const QString &AFileName)
    {
        // The name is pasted into the JSON without escaping, so it must not contain quotes or
        // backslashes. Applying the properties only sets the name; the document is read by
        // Activate.
        Apply(*Editor, R"({"properties":{"w":400,"h":300,"fileName":")" + AFileName + R"("}})");
        Editor->Activate();
    }
    // The insertion happens at the cursor, which stands at the start after loading: typing "final
    // " into "draft" gives "final draft".
    void Type(const QString &AText) { Editor->View().Editor().textCursor().insertText(AText); }
    QStringList SaveWarnings() const { return Warnings().filter("not saved"); }

    QStringList Errors;
    std::unique_ptr<TRuxRichEditor> Editor;
};

TEST_F(RichEditorControlTest, ShowsTheCachedCopyAtActivationWithoutAsking)
{
    Cache("app:letter.rtf", "{\\rtf1 cached {\\b copy}}");
    Open("app:letter.rtf");
    // There is no wait before this check: the cached copy has to be on view as soon as Activate
    // returns.
    EXPECT_EQ(Shown(), "cached copy");
    EXPECT_EQ(Editor->DocumentState(), TRuxRichEditor::dsLoaded);
    EXPECT_TRUE(Server.Requests().empty());
}

TEST_F(RichEditorControlTest, DownloadsAMissingDocumentAndShowsItOnArrival)
{
    Serve("app:docs/page.html", "<p>from the <b>server</b></p>");
    Open("app:docs/page.html");
    // The download can only be delivered once events are processed, so right after Open the editor
    // is still empty. The wait below runs the event loop.
    EXPECT_EQ(Shown(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown() == "from the server"; }, 20000));
    // The cache holds the served bytes unchanged, not the editor's own HTML for the same text.
    EXPECT_EQ(Cached("app:docs/page.html"), "<p>from the <b>server</b></p>");
}

TEST_F(RichEditorControlTest, SaveCommandWritesTheCacheAndUploadsWithTheFileName)
{
    Cache("app:letter.rtf", "{\\rtf1 draft}");
    Open("app:letter.rtf");
    Type("final ");
    // The first upload is held at the server, so the second task stays in the queue where its
    // parameters can be seen.
    Server.HoldUploads(true);
    // Upper case here and lower case in the second run show that the command is matched without
    // regard to case.
    Apply(*Editor, R"({"properties":{"_cmd":"SAVE"}})");
    ASSERT_TRUE(WaitForUploads(1));
    // The text is compared after parsing, because the RTF the editor writes need not match the
    // original markup.
    EXPECT_EQ(CachedText("app:letter.rtf"), "final draft");
    const auto uploads = Server.Uploads();
    // Form fields come as parts without a file name, so the first part that has one is the
    // document.
    const auto file = std::find_if(uploads[0].Parts.begin(), uploads[0].Parts.end(),
        [](const TLocalHttpServer::UploadPart &APart) { return !APart.FileName.isEmpty(); });
    ASSERT_NE(file, uploads[0].Parts.end());
    // The uploaded file carries the bare name, while the "fileName" parameter checked further down
    // keeps the "app:" prefix.
    EXPECT_EQ(file->FileName, "letter.rtf");
    EXPECT_EQ(file->Data, Cached("app:letter.rtf"));

    // The command is cleared after each run: a second one saves and uploads again.
    Apply(*Editor, R"({"properties":{"_cmd":"save"}})");
    TDataTransferEntry queued;
    // Dequeue takes the second task away from the uploader. It must run before the hold is lifted,
    // or the uploader could take the task first.
    ASSERT_TRUE(KOV_UPLOADER->Dequeue(queued));
    EXPECT_EQ(queued.Task.LocalPath, CachePath("app:letter.rtf"));
    ASSERT_EQ(queued.Task.Params.size(), 1);
    EXPECT_EQ(queued.Task.Params[0].first, "fileName");
    EXPECT_EQ(queued.Task.Params[0].second.toString(), "app:letter.rtf");
    Server.HoldUploads(false);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join("\n").toStdString();
}

TEST_F(RichEditorControlTest, SaveButtonSavesLikeTheCommand)
{
    Cache("app:notes.html", "<p>notes</p>");
    Open("app:notes.html");
    Editor->View().Action("save")->trigger();
    ASSERT_TRUE(WaitForUploads(1));
    // The cached fragment "<p>notes</p>" has been replaced by a complete HTML page, which shows
    // that the button wrote the file.
    EXPECT_TRUE(Cached("app:notes.html").startsWith("<!DOCTYPE HTML"));
    EXPECT_TRUE(IO.Events().empty()); // no "onSave" event
}

TEST_F(RichEditorControlTest, LoadCommandAndUnknownCommandsDoNothing)
{
    Cache("app:letter.rtf", "{\\rtf1 one}");
    Apply(*Editor, R"({"properties":{"fileName":"app:letter.rtf","_cmd":"load"}})");
    Apply(*Editor, R"({"properties":{"_cmd":"print"}})");
    // The cached copy exists and the name is set, yet nothing is shown: without Activate the
    // "load" command reads nothing.
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(Editor->FileName(), "app:letter.rtf");
    EXPECT_TRUE(Warnings().isEmpty()) << Warnings().join("\n").toStdString();
}

TEST_F(RichEditorControlTest, RefusesToSaveBeforeTheDocumentWasRead)
{
    // The editor was never activated, so its empty text says nothing about the real document, and
    // saving it would replace that document with nothing.
    Apply(*Editor, R"({"properties":{"fileName":"app:letter.rtf","_cmd":"save"}})");
    EXPECT_EQ(SaveWarnings().size(), 1) << Warnings().join("\n").toStdString();
    EXPECT_TRUE(SaveWarnings().value(0).contains("app:letter.rtf is not loaded yet"));
    EXPECT_FALSE(QFileInfo::exists(CachePath("app:letter.rtf")));
}

TEST_F(RichEditorControlTest, RefusesToSaveAfterAReadErrorSoTheServerCopyStays)
{
    // With the outer group this opens 601 levels, well past the reader's limit of 512.
    const QByteArray damaged = "{\\rtf1 " + QByteArray(600, '{');
    Cache("app:letter.rtf", damaged);
    Open("app:letter.rtf");
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Errors[0].contains("nested deeper than 512")) << Errors[0].toStdString();
    EXPECT_EQ(Editor->DocumentState(), TRuxRichEditor::dsReadError);
    Apply(*Editor, R"({"properties":{"_cmd":"save"}})");
    EXPECT_TRUE(SaveWarnings().value(0).contains("could not be read"));
    // The refused save leaves even the damaged file as it was, byte for byte.
    EXPECT_EQ(Cached("app:letter.rtf"), damaged);
    EXPECT_TRUE(Server.Uploads().empty());
}

TEST_F(RichEditorControlTest, RefusesToSaveANameWithoutACachePath)
{
    // Nothing was loaded here either, yet the first warning is about the cache path, so the name
    // is checked before the document's state.
    Editor->View().Editor().setPlainText("text");
    Apply(*Editor, R"({"properties":{"fileName":"bogus:x.rtf","_cmd":"save"}})");
    EXPECT_TRUE(SaveWarnings().value(0).contains("has no place in the cache"));
    EXPECT_TRUE(Server.Uploads().empty());
}

TEST_F(RichEditorControlTest, SavingWithoutAFileNameDoesNothing)
{
    Apply(*Editor, R"({"properties":{"_cmd":"save"}})");
    EXPECT_TRUE(Warnings().isEmpty());
    EXPECT_TRUE(Server.Uploads().empty());
}

TEST_F(RichEditorControlTest, ADocumentTheServerDoesNotHaveIsCreatedByTheFirstSave)
{
    Open("app:new.rtf");
    // A "missing" answer turns the state into a new document, and only then may an editor that has
    // read nothing be saved.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Editor->DocumentState() == TRuxRichEditor::dsNewDocument; }, 20000));
    Type("brand new");
    Apply(*Editor, R"({"properties":{"_cmd":"save"}})");
    ASSERT_TRUE(WaitForUploads(1));
    EXPECT_EQ(CachedText("app:new.rtf"), "brand new");
}

TEST_F(RichEditorControlTest, AFailedDownloadOtherThanMissingStillRefusesTheSave)
{
    TLocalHttpServer::Response busy;
    busy.Status = 500;
    Server.SetResponse(QUrl(RUX_IO->URLOf("app:busy.rtf")).path().mid(1), busy);
    Open("app:busy.rtf");
    // The loader must have ended first; otherwise the refusal could come from a download still
    // under way and not from the failed one.
    ASSERT_TRUE(WaitForLoaders());
    Apply(*Editor, R"({"properties":{"_cmd":"save"}})");
    EXPECT_TRUE(SaveWarnings().value(0).contains("is not loaded yet"));
    EXPECT_TRUE(Server.Uploads().empty());
}

TEST_F(RichEditorControlTest, APdfNameIsNotReadAndSavesAPdf)
{
    Cache("app:report.pdf", "%PDF-1.4 not ours");
    Open("app:report.pdf");
    // The cached bytes are neither RTF nor HTML, so an attempt to parse them could show up here as
    // an error.
    EXPECT_TRUE(Errors.isEmpty());
    Type("report text");
    Apply(*Editor, R"({"properties":{"_cmd":"save"}})");
    ASSERT_TRUE(WaitForUploads(1));
    EXPECT_TRUE(Cached("app:report.pdf").startsWith("%PDF-"));
    EXPECT_EQ(Server.Uploads()[0].Parts.back().FileName, "report.pdf");
}

TEST_F(RichEditorControlTest, ActivatingAgainKeepsUnsavedEditsAndANewNameWaitsForIt)
{
    Cache("app:a.rtf", "{\\rtf1 first}");
    Cache("app:b.rtf", "{\\rtf1 second}");
    Open("app:a.rtf");
    Type("edited ");
    // The name has not changed since the last load, so this activation must not read the file
    // again and lose the typed text.
    Editor->Activate();
    EXPECT_EQ(Shown(), "edited first");

    Apply(*Editor, R"({"properties":{"fileName":"app:b.rtf"}})");
    EXPECT_EQ(Shown(), "edited first");
    // Only this activation acts on the new name; it replaces the edited text with the second
    // document.
    Editor->Activate();
    EXPECT_EQ(Shown(), "second");
}

TEST_F(RichEditorControlTest, IsRegisteredAsRichTextEditor)
{
    RegisterAllControls();
    CRuxControl found = nullptr;
    ASSERT_TRUE(FindRegisteredControl("richTextEditor", found));
    EXPECT_EQ(found, ClassOf<TRuxRichEditor>());
}

} // namespace
