/*
 * Uploads files to a local HTTP server and compares what arrives there with what the caller gets
 * back. The fixture writes a station configuration naming that server and its key, then starts the
 * IO layer, so an uploader made afterwards works without being given an address. The first tests
 * call the uploader directly and read its result, addresses and error text. The later ones queue
 * tasks on a worker, whose callbacks record events under a mutex while the test waits on a
 * condition variable. The worker sits in an inner scope there, because the events and the log are
 * compared after it is destroyed.
 */
#include "KOV.DataTransfer.h"
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "QOR.MediaUpload.h"
#include "QOR.h"
#include "StationRootFixture.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <condition_variable>
#include <mutex>

namespace {

// Given to the server and written to the station's configuration, so that the digest the client
// sends matches the one the server expects. The log test also searches the captured lines for it.
const QByteArray UploadKey = "Qk7v2Lm9Xa4";

TDateTime At(int AHour, int AMinute, int ASecond)
{
    return EncodeDate(2024, 5, 6) + EncodeTime(AHour, AMinute, ASecond, 0);
}

// A station whose server settings name the local server's "up/" folder and the upload key.
class MediaUploadTest : public StationRootFixture
{
protected:
    // googletest calls this once per suite. UploaderThreadTest inherits it as a suite of its own,
    // so InitHttp has to bear a second call in one process.
    static void SetUpTestSuite() { InitHttp(); }

    MediaUploadTest()
    {
        Server.SetUploadKey(UploadKey);
        // Server is a member and therefore already built when this body runs, so its address can
        // go into the file. The file is written before StartIO, so the settings are on disk when
        // the IO layer starts.
        WriteFile("ostrel.config",
            "[server]\nfiles=" + Server.Url("up/").toUtf8() + "\nuploadkey=" + UploadKey + "\n");
        StartIO();
    }

    // A file in the station's data folder.
    QString MakeFile(const QString &AName, const QByteArray &AContent)
    {
        const QString Path = OwnRoot() + "data/" + AName;
        // AName may contain folders, as in "2024/05/scan.pdf", so the parent path is made before
        // the file is written.
        QDir().mkpath(QFileInfo(Path).path());
        WriteFile("data/" + AName, AContent);
        return Path;
    }

    TLogCapture Log {TSeverityLevel::debug};
    TLocalHttpServer Server;
};

TEST_F(MediaUploadTest, ThePartsReachTheScriptInOrder)
{
    const QString File = MakeFile("Scan.JPG", "jpeg bytes");
    TQorMediaUploader Uploader;
    // Both the "dt" part and the digest depend on the time. A fixed clock lets the test state them
    // exactly.
    Uploader.SetClock([] { return At(9, 5, 3); });

    // With both flags true the form carries shared=1 and orig=0; with both false it carries
    // shared=0 and orig=1. One of the two flags is therefore sent inverted.
    ASSERT_TRUE(Uploader.Upload("ann", "crm", "docs/2024", File, true, true))
        << Uploader.ErrorMessage().toStdString();
    EXPECT_EQ(Server.Requests().back().Path, "/up/upload.php");
    const TLocalHttpServer::Upload Upload = Server.Uploads().back();
    // Comparing vectors checks the order as well as the names. "file" comes last, which is why
    // Parts.back() below is the part with the file name.
    EXPECT_EQ(Upload.Names(),
        (std::vector<QByteArray> {
            "user", "app", "folder", "shared", "img", "dt", "auth", "orig", "file"}));
    // The digest is taken over key, time, user and application, joined without separators, and
    // sent as lower-case hex. Folder and file name play no part in it.
    const std::pair<const char *, QByteArray> Values[] = {
        {"user", "ann"},
        {"app", "crm"},
        {"folder", "docs/2024"},
        {"shared", "1"},
        {"img", "1"},
        {"dt", "2024-05-06 09:05:03"},
        {"auth",
            QCryptographicHash::hash(
                UploadKey + "2024-05-06 09:05:03anncrm", QCryptographicHash::Md5)
                .toHex()},
        {"orig", "0"},
        {"file", "jpeg bytes"},
    };
    for (const auto &[Name, Value] : Values)
        EXPECT_EQ(Upload.Value(Name), Value) << Name;
    EXPECT_EQ(Upload.Parts.back().FileName, "Scan.JPG");
    EXPECT_TRUE(Upload.Authorised);
    // The script escapes every "/" of its addresses as "\/".
    EXPECT_EQ(Uploader.FinalURL(), Server.Url("files/ann/crm/docs/2024/Scan.JPG"));
    EXPECT_EQ(Uploader.ThumbnailURL(), Server.Url("thumbs/ann/crm/docs/2024/Scan.JPG"));
    EXPECT_EQ(Uploader._RecNo(), 1000);
    EXPECT_EQ(Uploader.ErrorMessage(), "");
}

TEST_F(MediaUploadTest, ATextFileIsNoImage)
{
    const QString File = MakeFile("notes.txt", "text");
    TQorMediaUploader Uploader;
    ASSERT_TRUE(Uploader.Upload("ann", "crm", "", File, false, false));
    const TLocalHttpServer::Upload Upload = Server.Uploads().back();
    EXPECT_EQ(Upload.Value("img"), "0");
    EXPECT_EQ(Upload.Value("shared"), "0");
    EXPECT_EQ(Upload.Value("orig"), "1");
    EXPECT_EQ(Upload.Value("folder"), "");
}

TEST(MediaUploadNames, ImageExtensions)
{
    // The ending after the last dot of the file name decides, whatever its case. "photo.jpg.zip"
    // therefore counts as a zip, "jpg" has no ending, and the dot in "/pictures.jpg/readme"
    // belongs to a folder. "jpeg" is not among the accepted endings.
    const std::pair<const char *, bool> Cases[] = {
        {"Scan.JPG", true},
        {"/home/ann/a.png", true},
        {"b.Gif", true},
        {"c.bmp", true},
        {"notes.txt", false},
        {"d.jpeg", false},
        {"photo.jpg.zip", false},
        {"jpg", false},
        {"/pictures.jpg/readme", false},
    };
    for (const auto &[Name, Image] : Cases)
        EXPECT_EQ(TQorMediaUploader::IsImageFile(Name), Image) << Name;
}

TEST_F(MediaUploadTest, TheAuthorisationFollowsTheSecond)
{
    const QString File = MakeFile("a.txt", "a");
    TDateTime Time = At(9, 5, 3);
    TQorMediaUploader Uploader;
    // Time is captured by reference, so the assignment before the third upload moves the
    // uploader's clock. The first two uploads share a second and so a digest; the third, one
    // second later, gets another.
    Uploader.SetClock([&] { return Time; });
    ASSERT_TRUE(Uploader.Upload("ann", "crm", "", File, false, false));
    ASSERT_TRUE(Uploader.Upload("ann", "crm", "", File, false, false));
    Time = At(9, 5, 4);
    ASSERT_TRUE(Uploader.Upload("ann", "crm", "", File, false, false));

    const std::vector<TLocalHttpServer::Upload> Uploads = Server.Uploads();
    ASSERT_EQ(Uploads.size(), 3u);
    EXPECT_EQ(Uploads[0].Value("auth"), Uploads[1].Value("auth"));
    EXPECT_NE(Uploads[1].Value("auth"), Uploads[2].Value("auth"));
    EXPECT_TRUE(Uploads[2].Authorised);
    // An MD5 digest has 16 bytes, which makes 32 hex digits.
    EXPECT_EQ(Uploads[2].Value("auth").size(), 32);
    EXPECT_EQ(TQorMediaUploader::AuthValue("k", "2024-05-06 09:05:03", "ann", "crm"),
        QString::fromLatin1(
            QCryptographicHash::hash("k2024-05-06 09:05:03anncrm", QCryptographicHash::Md5)
                .toHex()));
}

TEST_F(MediaUploadTest, RefusalsAndErrorStatusesFailWithTheirReason)
{
    const QString File = MakeFile("a.txt", "a");
    TQorMediaUploader Uploader;
    // This success fills in the addresses, so finding them empty after the failures below shows
    // that a failed upload clears the earlier result.
    ASSERT_TRUE(Uploader.Upload("ann", "crm", "", File, false, false));

    Server.SetUploadRefusal("Quota exceeded / try later");
    EXPECT_FALSE(Uploader.Upload("ann", "crm", "", File, false, false));
    // The refusal text is reported as the server sent it, with the slash still escaped, whereas
    // the addresses of a successful upload are unescaped.
    EXPECT_EQ(Uploader.ErrorMessage(), "Quota exceeded \\/ try later");
    EXPECT_EQ(Uploader.FinalURL(), "");
    EXPECT_EQ(Uploader.ThumbnailURL(), "");

    // The refusal is still set here, so the expected text shows that an error status takes
    // precedence and supplies its reason phrase.
    Server.SetUploadStatus(500);
    EXPECT_FALSE(Uploader.Upload("ann", "crm", "", File, false, false));
    EXPECT_EQ(Uploader.ErrorMessage(), "Internal Server Error");
    EXPECT_EQ(Uploader.FinalURL(), "");
    EXPECT_EQ(Uploader.ThumbnailURL(), "");

    // Both earlier failures are withdrawn first, which leaves the wrong key as the reason for the
    // next one.
    Server.SetUploadStatus(0);
    Server.SetUploadRefusal("");
    Uploader.SetServer(Server.Url("up/"), "wrong key 1");
    EXPECT_FALSE(Uploader.Upload("ann", "crm", "", File, false, false));
    EXPECT_EQ(Uploader.ErrorMessage(), "Invalid authorization");
}

// A failure reported by the server makes Upload return false, but one found before sending raises,
// so callers have to handle both. The missing file is noticed before a request goes out.
TEST_F(MediaUploadTest, UploadsThatCannotBeMadeRaise)
{
    TQorMediaUploader Uploader;
    EXPECT_THROW(
        Uploader.Upload("ann", "crm", "", OwnRoot() + "missing.txt", false, false), EHttpError);
    EXPECT_TRUE(Server.Requests().empty());

    Uploader.SetServer("", "");
    EXPECT_THROW(
        Uploader.Upload("ann", "crm", "", MakeFile("a.txt", "a"), false, false), EQorError);
}

// ---- The uploader thread -----------------------------------------------------------------------

class UploaderThreadTest : public MediaUploadTest
{
protected:
    UploaderThreadTest()
    {
        // A queued task carries a file and a folder but no user or application; the worker's
        // uploads take those from this source.
        SetUploadIdentitySource([] { return TUploadIdentity {"ann", "crm"}; });
    }
    // Each test's worker is gone by now, since it lives in a scope inside the test body, so no
    // upload can still ask for the identity.
    ~UploaderThreadTest() override { SetUploadIdentitySource(nullptr); }

    void Record(const QString &AEvent)
    {
        {
            std::lock_guard Guard(FLock);
            FEvents.append(AEvent);
        }
        // Notifying after the lock is released lets the woken thread take the mutex at once.
        FChanged.notify_all();
    }
    bool WaitFor(const QString &AEvent)
    {
        std::unique_lock Guard(FLock);
        // The predicate is tested before the first wait, so an event that was recorded earlier is
        // found too. After 30 seconds without it the result is false.
        return FChanged.wait_for(
            Guard, std::chrono::seconds(30), [&] { return FEvents.contains(AEvent); });
    }
    QStringList Events()
    {
        std::lock_guard Guard(FLock);
        return FEvents;
    }
    void Queue(TKovUploader &AWorker, const QString &AFile, const QString &AFolder)
    {
        const QString Name = QFileInfo(AFile).fileName();
        // The callbacks copy Name but hold the fixture by pointer, so the worker must be destroyed
        // before the fixture.
        AWorker.AddTask(
            AFile, AFolder, [=, this](const TDataTransferTask &) { Record("begin " + Name); },
            [=, this](const TDataTransferTask &, int64_t ATotal, int64_t ASent, bool &) {
                // Progress may be reported in several steps. Recording just the step that reaches
                // the total keeps the event list the same however the body is split.
                if (ASent == ATotal)
                    Record("sent " + Name);
            },
            [=, this](const TDataTransferTask &, bool ASuccess) {
                Record("end " + Name + (ASuccess ? " ok" : " failed"));
            });
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    QStringList FEvents;
};

TEST_F(UploaderThreadTest, QueuedUploadsRunInOrder)
{
    const QString One = MakeFile("one.pdf", QByteArray(100000, '1'));
    const QString Two = MakeFile("two.png", QByteArray(1000, '2'));
    const QString Three = MakeFile("three.txt", "3");
    {
        TKovUploader Worker;
        Queue(Worker, One, "docs");
        Queue(Worker, Two, "pics");
        Queue(Worker, Three, "");
        // Tasks run in the order they were queued, so the end of the last one means the other two
        // are finished.
        ASSERT_TRUE(WaitFor("end three.txt ok"));
    }
    EXPECT_EQ(Events(),
        (QStringList {"begin one.pdf", "sent one.pdf", "end one.pdf ok", "begin two.png",
            "sent two.png", "end two.png ok", "begin three.txt", "sent three.txt",
            "end three.txt ok"}));
    const std::vector<TLocalHttpServer::Upload> Uploads = Server.Uploads();
    ASSERT_EQ(Uploads.size(), 3u);
    const char *Folders[] = {"docs", "pics", ""};
    const char *Images[] = {"0", "1", "0"};
    for (size_t I = 0; I < 3; ++I) {
        EXPECT_EQ(Uploads[I].Value("user"), "ann");
        EXPECT_EQ(Uploads[I].Value("app"), "crm");
        EXPECT_EQ(Uploads[I].Value("folder"), Folders[I]);
        EXPECT_EQ(Uploads[I].Value("img"), Images[I]);
        EXPECT_EQ(Uploads[I].Value("shared"), "0");
        EXPECT_EQ(Uploads[I].Value("orig"), "1");
        EXPECT_TRUE(Uploads[I].Authorised);
    }
}

TEST_F(UploaderThreadTest, ARefusedUploadEndsWithFalseAndNeitherKeyNorAuthIsLogged)
{
    const QString File = MakeFile("a.txt", "a");
    Server.SetUploadRefusal("No space left");
    {
        TKovUploader Worker;
        Queue(Worker, File, "docs");
        ASSERT_TRUE(WaitFor("end a.txt failed"));
    }
    const QStringList Lines = Log.Lines();
    const QString Url = Server.Url("up/");
    const auto Count = [&](const QString &APattern) {
        return Lines.filter(QRegularExpression(APattern)).size();
    };
    // The closing line is written at info level for a refused upload as well, so it says that the
    // transfer is over and not that it succeeded.
    EXPECT_EQ(Count(R"(\[info\] UPLOADER THREAD @ \d+> begin transfer: )"
                  + QRegularExpression::escape(File + " to docs") + "$"),
        1);
    EXPECT_EQ(Count(R"(\[info\] UPLOADER THREAD @ \d+> end transfer: )"
                  + QRegularExpression::escape(File + " to docs") + "$"),
        1);
    // The back-reference \1 accepts a line only when the bytes sent equal the total, as in "1 of
    // 1".
    EXPECT_GE(Count(R"(^\[09:05:03\.007\] UPLOADER THREAD @ \d+> transferring: (\d+) of \1$)"), 1);
    // The server records a refused upload too, so the digest that was really sent can be searched
    // for in the log.
    const QByteArray Auth = Server.Uploads().back().Value("auth");
    for (const QString &Line : Lines) {
        EXPECT_FALSE(Line.contains(UploadKey)) << Line.toStdString();
        EXPECT_FALSE(Line.contains(Auth)) << Line.toStdString();
    }
}

TEST_F(UploaderThreadTest, ShutdownAbortsTheUploadInProgress)
{
    // Held uploads get no answer, so the first task is still in progress when the worker is
    // destroyed at the end of the scope. Its end callback then reports failure, and the second
    // task is dropped without any callback.
    Server.HoldUploads(true);
    const QString One = MakeFile("one.txt", "1");
    const QString Two = MakeFile("two.txt", "2");
    {
        TKovUploader Worker;
        Queue(Worker, One, "");
        Queue(Worker, Two, "");
        ASSERT_TRUE(Server.WaitForRequests(1));
        // The request's headers can arrive before the client reports the body as sent.
        ASSERT_TRUE(WaitFor("sent one.txt"));
    }
    Server.HoldUploads(false);
    EXPECT_EQ(Events(), (QStringList {"begin one.txt", "sent one.txt", "end one.txt failed"}));
    EXPECT_EQ(Server.Uploads().size(), 1u);
}

TEST_F(UploaderThreadTest, SynchronousUploadsLogTheirOutcome)
{
    const QString File = MakeFile("2024/05/scan.pdf", "pdf");
    // This form takes a base folder, a relative folder and a name. The relative folder is appended
    // to both sides: "docs" becomes "docs/2024/05/" and the file is read from
    // "data/2024/05/scan.pdf".
    EXPECT_TRUE(Upload("docs", OwnRoot() + "data", "2024/05/", "scan.pdf", nullptr));
    EXPECT_EQ(Server.Uploads().back().Value("folder"), "docs/2024/05/");
    EXPECT_EQ(Server.Uploads().back().Value("file"), "pdf");
    EXPECT_EQ(Log.Lines().filter("[info] Uploading " + File + " to docs/2024/05/").size(), 1);

    Server.SetUploadStatus(503);
    EXPECT_FALSE(Upload("docs", File, nullptr));
    EXPECT_EQ(Log.Lines().filter("ERROR: Upload failed: Service Unavailable").size(), 1);
    // The uploader raises for a missing file, but this function turns that into false and an error
    // line.
    EXPECT_FALSE(Upload("docs", OwnRoot() + "missing.pdf", nullptr));
    EXPECT_EQ(Log.Lines().filter("ERROR: Upload failed: Cannot open file").size(), 1);
}

} // namespace
