// The video and media player controls: the command logic on a recording player (no media
// devices needed), the file fetched into the cache and loaded on arrival, "length" and
// "position" posted, and one run of the station's own player on a generated WAV file where the
// machine has an audio output.
#include "CachedResourcesFixture.h"
#include "RUX.Controls.h"
#include "RUX.IO.h"
#include "RUX.MediaCtrls.Video.h"
#include "http/HttpClient.h"

#include <QAudioDevice>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Formats with at most six significant digits and no trailing zeros, so 12.5 s reads "12.5" and 60
// s reads "60"; the expected call lists are written in that form.
QString Seconds(TMediaTime ATime)
{
    return QString::number(double(ATime) / MEDIA_TIME_SCALE);
}

// Records what the control asks of it; playback moves only when the test says so.
class TRecordingPlayer : public IMediaBackend
{
public:
    void Load(const QString &AFileName) override
    {
        FFileName = AFileName;
        Calls << "load";
    }
    void Clear() override
    {
        FFileName.clear();
        FPlaying = false;
        Calls << "clear";
    }
    QString FileName() const override { return FFileName; }
    void Play() override
    {
        FPlaying = true;
        Calls << "play";
    }
    void Stop() override
    {
        FPlaying = false;
        Calls << "stop";
    }
    bool IsPlaying() const override { return FPlaying; }
    TMediaTime CurrentTime() const override { return FTime; }
    void SetCurrentTime(TMediaTime AValue) override
    {
        FTime = AValue;
        Calls << "seek " + Seconds(AValue);
    }
    TMediaTime Duration() const override { return FDuration; }

    // Moves the clock without an entry in Calls, so each "seek" in the list was asked for by the
    // control. It rounds to whole media time units.
    void PlayedTo(double ASeconds) { FTime = std::llround(ASeconds * MEDIA_TIME_SCALE); }
    // Stands for the moment a real player has opened its media. The duration is stored before the
    // callback runs, so a handler that asks Duration() sees the same value it was passed.
    void KnowDuration(double ASeconds)
    {
        FDuration = std::llround(ASeconds * MEDIA_TIME_SCALE);
        OnDurationKnown(FDuration);
    }

    // The requests in the order they came; tests join them with ", " and compare the whole run, so
    // an extra or missing call fails as well.
    QStringList Calls;

private:
    QString FFileName;
    bool FPlaying = false;
    TMediaTime FTime = 0;
    TMediaTime FDuration = 0;
};

// Swaps the factory that gives a media control its player, so a control activated in these tests
// drives a TRecordingPlayer that the test reaches through Player.
class MediaPlayerTest : public CachedResourcesTest
{
protected:
    void SetUp() override
    {
        CachedResourcesTest::SetUp();
        // The control gets ownership of the new player and the test keeps a plain pointer. Another
        // call of the factory makes Player point to the newer one.
        FPreviousFactory = SetMediaBackendFactory([this](TMediaPlayerControl &) {
            auto player = std::make_unique<TRecordingPlayer>();
            Player = player.get();
            return player;
        });
    }
    void TearDown() override
    {
        // The control goes first, while the factory and the base fixture it was made under are
        // still in place; as a member it would otherwise outlive TearDown.
        Video.reset();
        SetMediaBackendFactory(FPreviousFactory);
        CachedResourcesTest::TearDown();
    }

    // A media player with a cached clip, activated, loaded and 60 s long; calls and events
    // recorded so far are dropped.
    void StartLoaded()
    {
        // Four bytes are enough for a clip here, because the recording player only notes the file
        // name and never opens the file.
        Cache("app:clip.wav", "RIFF");
        Video = Make<TRuxMediaPlayer>("player1");
        Load(*Video, R"({"properties":{"w":320,"h":200,"fileName":"app:clip.wav"}})");
        Video->Activate();
        // A failed ASSERT leaves only this helper, not the test that called it. It also shows that
        // the control hands over the path of the cached copy, not the "app:" name.
        ASSERT_EQ(Player->FileName(), RUX_IO->PathOf("app:clip.wav"));
        Player->KnowDuration(60);
        Player->Calls.clear();
        IO.Clear();
    }
    // Joins the properties of the posted events with "; ", as in "position=5; position=0", and on
    // the way checks that each one has an empty event ID and the control's own name.
    QString Posted() const
    {
        QStringList parts;
        for (const TPostedEvent &event : IO.Events()) {
            EXPECT_EQ(event.EventID, "");
            EXPECT_EQ(event.ObjectID, Video->Name());
            parts << PairsText(event.Properties);
        }
        return parts.join("; ");
    }

    // Not owned. It dangles once the control has freed its player, for instance after Deactivate.
    TRecordingPlayer *Player = nullptr;
    // Held by the base type, so the same member serves both the plain video control and the media
    // player.
    std::unique_ptr<TRuxVideo> Video;
    TMediaBackendFactory FPreviousFactory;
};

// A step is an update's properties, "@s" (playback has reached s seconds), "foreign" (the next
// updates answer another station's event) or "own".
struct TCommandCase
{
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char *Name;
    QStringList Steps;
    QString Calls;
    QString Posted;
};

// GoogleTest finds this by its name and the argument's namespace, and prints the case name on a
// failure instead of the bytes of the struct.
void PrintTo(const TCommandCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

// In the first row play seeks to 0 and starts, playback reaches 12.5, pause stops the player and
// posts position=12.5, and the next play seeks back to 12.5. In the third row the stop during a
// pause makes no second "stop" call and posts position=0, yet the following play still seeks to 5.
const TCommandCase COMMAND_CASES[] = {
    {"PauseAtTwelveAndAHalfPostsItAndPlayResumesThere",
        {R"({"cmd":"play"})", "@12.5", R"({"cmd":"pause"})", R"({"cmd":"play"})"},
        "seek 0, play, stop, seek 12.5, play", "position=12.5"},
    {"StopPostsZeroAndTheNextPlayStartsAtZero",
        {R"({"cmd":"play"})", "@20", R"({"cmd":"stop"})", R"({"cmd":"play"})"},
        "seek 0, play, stop, seek 0, play", "position=0"},
    {"StopWhilePausedPostsZeroButKeepsThePausedPosition",
        {R"({"cmd":"play"})", "@5", R"({"cmd":"pause"})", R"({"cmd":"stop"})", R"({"cmd":"play"})"},
        "seek 0, play, stop, seek 5, play", "position=5; position=0"},
    {"ASecondPlayChangesNothing", {R"({"cmd":"play"})", R"({"cmd":"PLAY"})"}, "seek 0, play", ""},
    {"PlayThisFromAnotherStationIsIgnoredAndNotStored",
        {"foreign", R"({"cmd":"play-this"})", "own", R"({"cmd":"play-this"})"}, "seek 0, play", ""},
    {"PositionThirtyTwiceSeeksOnce", {R"({"position":30})", R"({"position":30})"}, "seek 30", ""},
    {"AnUnknownCommandIsStoredSoTheNextPlayIsCarriedOut",
        {R"({"cmd":"play-all"})", R"({"cmd":"rewind"})", R"({"cmd":"play-all"})"}, "seek 0, play",
        ""},
};

// Adds GetParam() to the fixture, which TEST_P needs; the set-up and tear-down stay those of
// MediaPlayerTest.
class MediaCommandsTest : public MediaPlayerTest, public testing::WithParamInterface<TCommandCase>
{ };

TEST_P(MediaCommandsTest, CarriesOutTheCommandsOfTheTable)
{
    StartLoaded();
    // A step that is no marker must be a JSON object of properties, since it is wrapped into a
    // server message as it stands. "@12.5" only moves the clock, and the two station markers stay
    // in force until the next one.
    for (const QString &step : GetParam().Steps) {
        if (step.startsWith('@'))
            Player->PlayedTo(step.mid(1).toDouble());
        else if (step == "foreign" || step == "own")
            Host.OurCommContext = step == "own";
        else
            Apply(*Video, R"({"properties":)" + step + "}");
    }
    // Compared once after the last step, so a row describes the whole run and not the effect of a
    // single step.
    EXPECT_EQ(Player->Calls.join(", "), GetParam().Calls);
    EXPECT_EQ(Posted(), GetParam().Posted);
}

INSTANTIATE_TEST_SUITE_P(Table, MediaCommandsTest, testing::ValuesIn(COMMAND_CASES),
    [](const testing::TestParamInfo<TCommandCase> &AInfo) { return AInfo.param.Name; });

TEST_F(MediaPlayerTest, PlayBeforeTheFileArrivedStartsOnArrivalAndPostsTheLength)
{
    // Only the server has the file, so the control must fetch it. The name "app:intro.mp4" is
    // asked for as app/demo/intro.mp4.
    Server.SetFile("app/demo/intro.mp4", "not really a film");
    Video = Make<TRuxVideo>("video1");
    Load(*Video, R"({"properties":{"w":320,"h":200,"fileName":"app:intro.mp4","cmd":"play"}})");
    // The command is kept although no player exists before activation; that is what lets playback
    // start later.
    EXPECT_EQ(Video->Command(), "play");
    Video->Activate();
    // Runs the event loop while waiting, so the download can arrive; it gives up after 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Player->IsPlaying(); }, 20000));
    EXPECT_EQ(Player->FileName(), RUX_IO->PathOf("app:intro.mp4"));
    // The order matters: the file is loaded before the player is told to seek and play.
    EXPECT_EQ(Player->Calls.join(", "), "clear, load, seek 0, seek 0, play");
    // The length is unknown until the player reports it, so loading and starting alone post
    // nothing.
    EXPECT_EQ(Posted(), "");
    Player->KnowDuration(83.5);
    EXPECT_EQ(Posted(), "length=83.5");
    EXPECT_FLOAT_EQ(Video->VideoLength(), 83.5f);
}

TEST_F(MediaPlayerTest, AnUnknownCommandWarnsWithItsName)
{
    StartLoaded();
    Apply(*Video, R"({"properties":{"cmd":"rewind"}})");
    ASSERT_EQ(Warnings().size(), 1);
    // The two blanks after "Unknown" belong to the message; the search is for the exact text.
    EXPECT_TRUE(
        Warnings()[0].contains("RUX media control: Unknown  control command: rewind. Ignored."))
        << Warnings()[0].toStdString();
    // The command is not carried out but is still stored as the current one.
    EXPECT_EQ(Video->Command(), "rewind");
}

TEST_F(MediaPlayerTest, ASecondFileNameWarnsAndTheFirstStays)
{
    StartLoaded();
    // The same name in other letter case counts as no change and gives no warning.
    Apply(*Video, R"({"properties":{"fileName":"APP:CLIP.WAV"}})");
    EXPECT_TRUE(Warnings().isEmpty());
    Apply(*Video, R"({"properties":{"fileName":"app:other.wav"}})");
    ASSERT_EQ(Warnings().size(), 1);
    EXPECT_TRUE(Warnings()[0].contains(
        "RUX media control: Live change of media is not supported yet. Ignored."));
    EXPECT_EQ(Video->FileName(), "app:clip.wav");
}

TEST_F(MediaPlayerTest, ActivatingAgainKeepsMediaThatIsLoadedOrPlaying)
{
    StartLoaded();
    Apply(*Video, R"({"properties":{"cmd":"play"}})");
    Player->PlayedTo(7);
    // Drops the calls of the play command, so the empty list below speaks only for the second
    // activation.
    Player->Calls.clear();
    Video->Activate();
    EXPECT_EQ(Player->Calls.join(", "), "");
    EXPECT_TRUE(Player->IsPlaying());
    // Loading the clip again or seeking would have lost the 7 seconds already played.
    EXPECT_FLOAT_EQ(Video->Get_VideoPosition(), 7.0f);
}

TEST_F(MediaPlayerTest, APlayerErrorIsLoggedAndTheControlStaysUsable)
{
    StartLoaded();
    // Calls the control's handler directly, the way a player reports that it can't decode its
    // media.
    Player->OnError("FormatError", "cannot decode");
    ASSERT_EQ(Log->Lines().filter("Error FormatError loading media: cannot decode").size(), 1);
    Apply(*Video, R"({"properties":{"cmd":"play"}})");
    EXPECT_TRUE(Player->IsPlaying());
}

TEST_F(MediaPlayerTest, DeactivationStopsAndFreesThePlayer)
{
    StartLoaded();
    Apply(*Video, R"({"properties":{"cmd":"play"}})");
    Video->Deactivate();
    // From here on the fixture's Player pointer must not be used, as the object behind it is gone.
    EXPECT_EQ(Video->Player(), nullptr);
    // Commands must be harmless while there is no player. These last two steps have no check of
    // their own and fail the test only by throwing or crashing.
    Apply(*Video, R"({"properties":{"cmd":"stop","position":3}})");
    Video->Activate();
}

TEST_F(MediaPlayerTest, BothTypesAreRegistered)
{
    RegisterAllControls();
    CRuxControl video = nullptr;
    CRuxControl player = nullptr;
    ASSERT_TRUE(FindRegisteredControl("video", video));
    ASSERT_TRUE(FindRegisteredControl("MediaPlayer", player));
    // Compares the registered class itself, so two names registered with their classes swapped
    // would fail.
    EXPECT_EQ(video, ClassOf<TRuxVideo>());
    EXPECT_EQ(player, ClassOf<TRuxMediaPlayer>());
}

// A mono 16-bit PCM WAV file of ASeconds of a 440 Hz tone.
QByteArray Wav(double ASeconds)
{
    const int rate = 8000;
    const int samples = static_cast<int>(rate * ASeconds);
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // WAV stores its numbers with the low byte first, while QDataStream writes the high byte first
    // unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    // Raw bytes are needed for the tags; the stream operator for a C string would put a length
    // before the text.
    out.writeRawData("RIFF", 4);
    // The size counts what follows this field: 4 bytes of "WAVE", 24 of the format chunk, 8 of the
    // data chunk's header, then the samples. For 1.5 s that is 12000 samples, 24000 bytes of data
    // and a size of 24036.
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // Chunk size 16, format 1 for PCM, one channel, the sample rate, bytes per second, bytes per
    // sample frame and bits per sample. A change to 16 bits or mono must be carried through all of
    // them.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (int i = 0; i < samples; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    return data;
}

TEST(MediaBackendTest, TheStationsPlayerLoadsAWavFileAndKnowsItsDuration)
{
    if (QMediaDevices::audioOutputs().isEmpty())
        GTEST_SKIP() << "no audio output on this machine: the real player is not tried";
    QTemporaryDir folder;
    QFile file(folder.filePath("tone.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Wav(1.5));
    // Closing writes out the buffered bytes, so the player finds a complete file.
    file.close();
    // Declared before the player that is created on it, so it is destroyed after that player.
    TMediaPlayerControl view;
    std::unique_ptr<IMediaBackend> player = CreateQtMediaBackend(view);
    TMediaTime duration = 0;
    QStringList errors;
    // Both callbacks are set before Load, so neither the duration nor an early error can be
    // missed.
    player->OnDurationKnown = [&](TMediaTime ADuration) { duration = ADuration; };
    player->OnError
        = [&](const QString &AKind, const QString &AMessage) { errors << AKind + ": " + AMessage; };
    player->Load(file.fileName());
    // An error ends the wait too, so a decoding failure shows its text at once instead of as a
    // timeout after 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return duration > 0 || !errors.isEmpty(); }, 30000));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    // A decoder may round the duration, so a tenth of a second of difference is allowed.
    EXPECT_NEAR(double(duration) / MEDIA_TIME_SCALE, 1.5, 0.1);
}

} // namespace
