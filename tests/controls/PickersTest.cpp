/*
 * Checks the colour, date, time, directory and file pickers: what a user's choice sends to the
 * server and what the server's messages do to the control. A click on a picker asks the installed
 * IPickerDialogs for a chooser; the fixture installs one that keeps the callback, and the test
 * plays the user by calling it. The events are then compared as text. For file uploads a local
 * server and the shared uploader are added, and a test has to wait for the uploader's queue before
 * it looks at the results.
 */
#include "ControlsFixture.h"
#include "LocalHttpServer.h"
#include "Ostrel.IO.h"
#include "RUX.IO.h"
#include "RUX.StdCtrls.Pickers.h"
#include "UploadStation.h"
#include "dialogs/PickerDialogs.h"
#include "http/HttpClient.h"

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>

namespace {
QString Item(const QString &AProperties)
{
    return QString(R"({"properties":%1})").arg(AProperties);
}

// Keeps each chooser's request until the test answers it.
class TAnsweringDialogs : public IPickerDialogs
{
public:
    void SelectDirectory(
        QWidget *, QObject *, const QString &ACaption, TFolderChosen AOnChosen) override
    {
        Requests.append("directory " + ACaption);
        // Returns without an answer, as an open chooser would. A later request of the same kind
        // replaces the stored callback.
        Folder = std::move(AOnChosen);
    }
    void OpenFiles(QWidget *, QObject *, bool AMultiSelect, TFilesChosen AOnChosen) override
    {
        Requests.append(AMultiSelect ? "files" : "file");
        Files = std::move(AOnChosen);
    }
    void SelectColor(QWidget *, QObject *, const QColor &AInitial, TColorChosen AOnChosen) override
    {
        // The initial colour is noted as hexadecimal with alpha first.
        Requests.append("colour " + QString::number(AInitial.rgba(), 16));
        Color = std::move(AOnChosen);
    }
    QStringList Requests;
    TFolderChosen Folder;
    TFilesChosen Files;
    TColorChosen Color;
};
} // namespace

class PickersTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        Container->show();
        auto dialogs = std::make_unique<TAnsweringDialogs>();
        // The plain pointer is taken before ownership moves on. It is valid only until other
        // dialogs are installed.
        Dialogs = dialogs.get();
        SetPickerDialogs(std::move(dialogs));
    }
    void TearDown() override
    {
        // Takes the test's dialogs out again, so that no later test is answered by them.
        SetPickerDialogs(nullptr);
        ControlsTest::TearDown();
    }
    // Puts the event ID before the slash. Pickers with no bound event leave it empty, which is why
    // many expected texts begin with "/".
    QString EventsText() const
    {
        QStringList parts;
        for (const TPostedEvent &e : IO.Events())
            parts.append(QString("%1/%2 {%3}").arg(e.EventID, e.ObjectID, PairsText(e.Properties)));
        return parts.join("; ");
    }
    static QString ApplyError(TRuxControl &AControl, const QString &AItem)
    {
        try {
            Apply(AControl, AItem);
        } catch (const std::exception &E) {
            return QString::fromUtf8(E.what());
        }
        return QString();
    }
    template<typename TView>
    static TView &ViewOf(const TRuxControl &AControl)
    {
        return *static_cast<TView *>(AControl.Instance());
    }

    TAnsweringDialogs *Dialogs = nullptr;
};

TEST_F(PickersTest, ColourPickerReportsNamesOrAlphaFirstHexAndReadsAlphaLast)
{
    auto picker = Make<TRuxColorPicker>("colour");
    TNyvColorPicker &view = ViewOf<TNyvColorPicker>(*picker);
    EXPECT_EQ(view.SelectedColor(), 0xFF000000u);
    struct TPick
    {
        const char *Name;
        QColor Picked;
        QString Text;
    } picks[] = {
        {"opaque red has its capitalised name", QColor(255, 0, 0), "Red"},
        {"a colour without a name in upper-case hexadecimal", QColor::fromRgba(0xFF123456),
            "#FF123456"},
        {"a transparent red is no named colour", QColor::fromRgba(0x80FF0000), "#80FF0000"},
    };
    for (const TPick &p : picks) {
        SCOPED_TRACE(p.Name);
        IO.Clear();
        QTest::mouseClick(&view, Qt::LeftButton);
        ASSERT_TRUE(Dialogs->Color);
        // Answers the chooser in the user's place; the first argument says whether a choice was
        // made.
        Dialogs->Color(true, p.Picked);
        EXPECT_EQ(EventsText(), "/colour {text=" + p.Text + "}");
        EXPECT_EQ(view.SelectedColor(), p.Picked.rgba());
    }
    IO.Clear();
    QTest::mouseClick(&view, Qt::LeftButton);
    Dialogs->Color(false, QColor());
    EXPECT_EQ(EventsText(), "") << "a cancelled choice sends nothing";

    struct TText
    {
        const char *Name;
        QString Item;
        TAlphaColor Color;
        QString Error;
    } texts[] = {
        {"eight digits are read alpha last", R"({"text":"#FF0000FF"})", 0xFFFF0000, ""},
        {"a reported colour sent back reads as another", R"({"text":"#80FF0000"})", 0x0080FF00, ""},
        {"default is opaque black", R"({"text":"default"})", 0xFF000000, ""},
        {"a colour name", R"({"text":"blue"})", 0xFF0000FF, ""},
        {"color as an integer", R"({"color":4294901760})", 0xFFFF0000, ""},
        {"a text that is no colour", R"({"text":"nope"})", 0xFFFF0000, "Invalid color value: nope"},
    };
    // The rows share one picker, so their order counts: the invalid last text must leave the
    // colour set by the row before it.
    for (const TText &t : texts) {
        SCOPED_TRACE(t.Name);
        EXPECT_EQ(ApplyError(*picker, Item(t.Item)), t.Error);
        EXPECT_EQ(view.SelectedColor(), t.Color);
    }
}

TEST_F(PickersTest, DatePickerAppliesBoundsBeforeTheTextAndTheValueLast)
{
    struct TCase
    {
        const char *Name;
        QStringList Messages;
        QString Text;
    } cases[] = {
        {"the text is read again inside the new bounds",
            {R"({"min":"2026-01-01","max":"2026-12-31","text":"2026-06-01"})",
                R"({"min":"2020-01-01","max":"2020-12-31","text":"2020-05-05"})"},
            "2020-05-05"},
        {"the value wins over the text", {R"({"text":"2026-03-01","value":"2026-04-01"})"},
            "2026-04-01"},
        {"a text that is no date keeps the date",
            {R"({"text":"2026-03-01"})", R"({"text":"soon"})"}, "2026-03-01"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto picker = Make<TRuxDatePicker>("date");
        for (const QString &message : c.Messages)
            Apply(*picker, Item(message));
        EXPECT_EQ(picker->get_text(), c.Text);
    }
    // None of these server messages may come back as a change made by the user.
    EXPECT_EQ(EventsText(), "");
    // The text is read twice in one message, so each reading warns.
    ASSERT_FALSE(Warnings().isEmpty());
    // Only the text that is no date may cause a warning; the bounds and the other dates must pass
    // quietly.
    for (const QString &line : Warnings())
        EXPECT_TRUE(line.contains("\"soon\"")) << line.toStdString();
}

TEST_F(PickersTest, DatePickerReportsTheUsersDate)
{
    auto picker = Make<TRuxDatePicker>("date");
    Apply(*picker, Item(R"({"w":160,"h":30,"value":"2026-03-01"})"));
    QDateEdit &view = ViewOf<QDateEdit>(*picker);
    view.setFocus();
    // The Up key changes the section that is current, so choosing the day makes the step exactly
    // one day, from March 1 to March 2.
    view.setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(EventsText(), "/date {text=2026-03-02}");
}

TEST_F(PickersTest, TimePickerReportsOnlyTheUsersChangesWithSeconds)
{
    auto picker = Make<TRuxTimePicker>("time");
    QTimeEdit &view = ViewOf<QTimeEdit>(*picker);
    EXPECT_EQ(view.displayFormat(), "hh:mm");
    Apply(*picker, Item(R"({"w":100,"h":30,"value":"13:05:00"})"));
    EXPECT_EQ(picker->get_text(), "13:05:00");
    // The seconds are kept although the display format shows only hours and minutes.
    Apply(*picker, Item(R"({"text":"09:30:15"})"));
    EXPECT_EQ(picker->get_text(), "09:30:15");
    // A value without seconds replaces the whole time, so the 15 seconds set before are gone and
    // the event below ends in ":00".
    Apply(*picker, Item(R"({"value":"13:05"})"));
    EXPECT_EQ(EventsText(), "");
    view.setFocus();
    view.setCurrentSection(QDateTimeEdit::HourSection);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(EventsText(), "/time {text=14:05:00}");
}

TEST_F(PickersTest, DirectoryPickerReportsTheChosenFolderAsAOneItemList)
{
    auto picker = Make<TRuxDirectoryPicker>("folder");
    QPushButton &view = ViewOf<QPushButton>(*picker);
    EXPECT_EQ(view.text(), "...");
    // The button is square.
    EXPECT_EQ(view.width(), view.height());
    QTest::mouseClick(&view, Qt::LeftButton);
    // A cancelled choice posts nothing, and the picker can be opened again: two requests are
    // logged below, but only one event.
    Dialogs->Folder(false, QString());
    QTest::mouseClick(&view, Qt::LeftButton);
    Dialogs->Folder(true, "C:\\Data");
    EXPECT_EQ(Dialogs->Requests,
        (QStringList {"directory Select directory", "directory Select directory"}));
    EXPECT_EQ(EventsText(), "/folder {items=['C:\\Data']}");
}

TEST_F(PickersTest, TheQtChoosersAnswerWithoutAModalLoop)
{
    // Replaces the recording dialogs with the Qt ones, so the fixture's Dialogs pointer must not
    // be used in the rest of this test.
    SetPickerDialogs(NewWidgetPickerDialogs(false));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    auto directory = Make<TRuxDirectoryPicker>("folder");
    QTest::mouseClick(&ViewOf<QPushButton>(*directory), Qt::LeftButton);
    // The click has already returned although the dialog is still open, so no modal loop is
    // running. The dialog is found as a child of the picker's view.
    auto *fileDialog = directory->Instance()->findChild<QFileDialog *>();
    ASSERT_NE(fileDialog, nullptr);
    EXPECT_EQ(fileDialog->windowTitle(), "Select directory");
    fileDialog->setDirectory(folder.path());
    fileDialog->selectFile(folder.path());
    // QFileDialog hides accept() as protected, while it is public in QDialog; the call is virtual
    // and still runs the file dialog's own version.
    static_cast<QDialog *>(fileDialog)->accept();
    EXPECT_EQ(EventsText(), "/folder {items=['" + QDir(folder.path()).absolutePath() + "']}");

    IO.Clear();
    auto colour = Make<TRuxColorPicker>("colour");
    QTest::mouseClick(&ViewOf<TNyvColorPicker>(*colour), Qt::LeftButton);
    auto *colorDialog = colour->Instance()->findChild<QColorDialog *>();
    ASSERT_NE(colorDialog, nullptr);
    colorDialog->setCurrentColor(QColor(0, 0, 255));
    colorDialog->accept();
    EXPECT_EQ(EventsText(), "/colour {text=Blue}");

    // A chooser still open when its control goes answers nobody.
    IO.Clear();
    QTest::mouseClick(&ViewOf<TNyvColorPicker>(*colour), Qt::LeftButton);
    // The dialog hangs on the picker's view and is still waiting for an answer when the control is
    // destroyed.
    colour.reset();
    EXPECT_EQ(EventsText(), "");
}

TEST(UploadPercentageTest, RoundsHalfToEvenAndTakesNoTotalAsZero)
{
    struct TCase
    {
        const char *Name;
        int64_t Total, Done;
        int32_t Percentage;
    } cases[] = {
        {"a quarter", 2048, 512, 25},
        {"all", 100, 100, 100},
        {"a half down to even", 200, 1, 0},
        {"a half up to even", 200, 3, 2},
        {"no total", 0, 0, 0},
        {"no total but bytes", 0, 10, 0},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TRuxFilePicker::UploadPercentage(c.Total, c.Done), c.Percentage) << c.Name;
}

// The file picker against the local file server, through the shared uploader.
class FilePickerTest : public PickersTest, protected TUploadStation
{
protected:
    void SetUp() override
    {
        // The base comes first, because the folder and files below are put under the root it has
        // prepared.
        PickersTest::SetUp();
        // The data folder has to exist before the two files are written into it.
        QDir().mkpath(OwnRoot() + "data");
        WriteFile("data/a.txt", "first file");
        WriteFile("data/b.txt", "second file");
        StartUploads("up/");
        RUX_USER_NAME.Set("ann");
        RUX_APP_NAME.Set("crm");
    }
    void TearDown() override
    {
        // Uploads end before the base is taken down, so that none is still running against a
        // fixture that is going away.
        StopUploads();
        PickersTest::TearDown();
    }
    // Waits until the uploader has worked off every task queued so far.
    bool WaitForUploader()
    {
        bool ended = false;
        // The marker is queued behind the picker's files, so its end means that theirs are done.
        // It is a real upload too, which is why the server counts one more than the files chosen.
        KOV_UPLOADER->AddTask(OwnRoot() + "data/a.txt", "marker", nullptr, nullptr,
            [&](const TDataTransferTask &, bool) {
                // The callback may come from the uploader's thread, so the flag is changed under
                // the lock that the waiting side holds when it reads it.
                std::lock_guard<std::mutex> lock(FLock);
                ended = true;
                FChanged.notify_all();
            });
        std::unique_lock<std::mutex> lock(FLock);
        // Checking the flag keeps this right when the marker ended before the wait began or when
        // the wait wakes without cause. False means that 60 seconds were not enough.
        return FChanged.wait_for(lock, std::chrono::seconds(60), [&] { return ended; });
    }
    // The picker with both files chosen in the dialog.
    std::unique_ptr<TRuxFilePicker> ChooseTwoFiles(const QString &AEvents)
    {
        auto picker = Make<TRuxFilePicker>("files");
        Apply(*picker,
            QString(R"({"properties":{"multiSelect":true,"uploadTo":"docs","folderLevel":0},
                "events":%1})")
                .arg(AEvents));
        QTest::mouseClick(&ViewOf<QPushButton>(*picker), Qt::LeftButton);
        EXPECT_EQ(Dialogs->Requests, QStringList {"files"});
        // Answering with two paths is possible because multiSelect was set, as the logged "files"
        // request confirms.
        Dialogs->Files(true, {OwnRoot() + "data/a.txt", OwnRoot() + "data/b.txt"});
        return picker;
    }
    // The events with their status ids, the local paths shortened to their names.
    QString UploadEvents() const { return EventsText().replace(OwnRoot() + "data/", ""); }

    // Guards the flag of WaitForUploader; FChanged tells the waiting side that it was set.
    std::mutex FLock;
    std::condition_variable FChanged;
};

TEST_F(FilePickerTest, UploadsTheChosenFilesInOrderAndReportsEach)
{
    const QString bound
        = R"({"onSelect":"files.onSelect","onStatus":"files.onStatus","onUpload":"files.onUpload"})";
    auto picker = ChooseTwoFiles(bound);
    ASSERT_TRUE(WaitForUploader());
    const QString status
        = "files.onStatus/files {statusID=%1,statusText=%2,statusProgress=%3,fileName=%4}";
    const QString upload = "files.onUpload/files {uploadTo=docs,fileName=%1}";
    // The selection is reported once with both names. Then each file runs through status 6, its
    // upload event and status 8 before the next one starts.
    EXPECT_EQ(UploadEvents(),
        QStringList({"files.onSelect/files {items=['a.txt','b.txt']}",
                        status.arg("6", "upload", "0", "a.txt"), upload.arg("a.txt"),
                        status.arg("8", "uploaded", "100", "a.txt"),
                        status.arg("6", "upload", "0", "b.txt"), upload.arg("b.txt"),
                        status.arg("8", "uploaded", "100", "b.txt")})
            .join("; "));
    // One begin and end pair for each file, with the first closed before the second opens.
    EXPECT_EQ(Host.Operations, (QStringList {"begin 7", "end 7", "begin 7", "end 7"}));
    const auto uploads = Server.Uploads();
    // Two chosen files and the marker of WaitForUploader.
    ASSERT_EQ(uploads.size(), 3u);
    // The server receives the target folder with a slash at its end, while the events report it as
    // it was given.
    EXPECT_EQ(uploads[0].Value("folder"), "docs/");
    EXPECT_FALSE(picker->Uploading());
    int32_t code = 0, progress = -1;
    QString text;
    // The status that takes a percentage can still be asked for after the uploads; its text is
    // built from the picker's current progress. For 8 there is no answer.
    EXPECT_TRUE(picker->GetStatus(7, code, text, progress));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(text, QString("uploading %1%").arg(picker->UploadProgress()));
    EXPECT_FALSE(picker->GetStatus(8, code, text, progress));
}

TEST_F(FilePickerTest, AFailedUploadIsReportedAsStatus105)
{
    // The server refuses each upload from here on, so it must be set before the files are chosen.
    Server.SetUploadRefusal("no room");
    auto picker = ChooseTwoFiles(R"({"onStatus":"files.onStatus","onUpload":"files.onUpload"})");
    ASSERT_TRUE(WaitForUploader());
    const QString status
        = "files.onStatus/files {statusID=%1,statusText=%2,statusProgress=%3,fileName=%4}";
    // A failed file gets status 105 and no upload event, although onUpload is bound, and the
    // failure of the first file doesn't keep the second from being tried.
    EXPECT_EQ(UploadEvents(),
        QStringList({status.arg("6", "upload", "0", "a.txt"),
                        status.arg("105", "upload failed", "0", "a.txt"),
                        status.arg("6", "upload", "0", "b.txt"),
                        status.arg("105", "upload failed", "0", "b.txt")})
            .join("; "));
}

TEST_F(FilePickerTest, UploadsWithoutBoundEventsRunAndSendNothing)
{
    auto picker = ChooseTwoFiles("{}");
    ASSERT_TRUE(WaitForUploader());
    // The files travel without any event bound: two of them and the marker.
    EXPECT_EQ(Server.Uploads().size(), 3u);
    EXPECT_EQ(EventsText(), "");
}

TEST_F(FilePickerTest, APickerFreedDuringItsUploadsLetsThemFinishAndHearsNothing)
{
    // Holding the uploads keeps the first one unfinished, so the picker is certain to be freed in
    // the middle of its work.
    Server.HoldUploads(true);
    auto picker = ChooseTwoFiles(R"({"onStatus":"files.onStatus","onUpload":"files.onUpload"})");
    // Waits until the server has seen the first request; freeing the picker earlier might come
    // before any upload had begun.
    ASSERT_TRUE(Server.WaitForRequests(1));
    picker.reset();
    // Counted after the picker is gone, so events posted while it lived don't matter.
    const size_t before = IO.Events().size();
    // The uploads must be let go before the wait, or the marker behind them would never get its
    // turn.
    Server.HoldUploads(false);
    ASSERT_TRUE(WaitForUploader());
    EXPECT_EQ(IO.Events().size(), before);
    // Both files arrive along with the marker: freeing the picker cancels neither the running
    // upload nor the queued one.
    EXPECT_EQ(Server.Uploads().size(), 3u);
}
