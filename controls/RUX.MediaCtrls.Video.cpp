/*
 * Plays a server file and keeps position, length and command in step between the server and the
 * player. ReadState stores the properties, Activate asks for the file, and OnResourceAvailable
 * loads it, seeks and starts it if the stored command is a play one. FFilePath is non-empty only
 * after a successful load, and IsMediaAvailable uses it to decide whether a setter acts on the
 * player or merely stores its value. FMediaPosition carries the position across that gap, in
 * player ticks, while properties use ticks divided by MEDIA_TIME_SCALE. CreateInstance has to come
 * before Activate, because Deactivate destroys the player.
 */
#include "RUX.MediaCtrls.Video.h"

#include "Ostrel.h"
#include "QOR.h"
#include "Zel.Logging.h"
#include "rtl/SysUtils.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Set_Command treats a name found here but in neither its play nor its pause list as a stop, so a
// new command must be added in both places.
const QStringList MEDIA_COMMANDS = {"play", "play-all", "play-this", "pause", "pause-all",
    "pause-this", "stop", "stop-all", "stop-this"};

bool IsOneOf(const QString &AValue, std::initializer_list<const char *> ANames)
{
    for (const char *name : ANames) {
        if (SameText(AValue, QString::fromLatin1(name)))
            return true;
    }
    return false;
}

// Holds the control's tcsUpdating state for a scope.
class TUpdatingScope
{
public:
    explicit TUpdatingScope(TRuxControl &AControl)
        : FControl(AControl)
    {
        FControl.BeginUpdate(tcsUpdating);
    }
    ~TUpdatingScope() { FControl.EndUpdate(tcsUpdating); }
    // A copy would call EndUpdate a second time for one BeginUpdate.
    TUpdatingScope(const TUpdatingScope &) = delete;
    TUpdatingScope &operator=(const TUpdatingScope &) = delete;

private:
    TRuxControl &FControl;
};

} // namespace

TRuxVideo::~TRuxVideo() = default;

void TRuxVideo::CreateInstance(QWidget *AParent)
{
    TResourcyRuxControl::CreateInstance(AParent);
    // An existing player is kept and its callbacks stay hooked; only the stored position starts
    // again from 0.
    if (!FMediaPlayer) {
        FMediaPlayer = CreateMediaBackend(View());
        HookPlayer();
    }
    FMediaPosition = 0;
}

void TRuxVideo::HookPlayer()
{
    FMediaPlayer->OnDurationKnown = [this](TMediaTime ADuration) {
        RuxGuarded([&] {
            // The division is done in double so that the fraction survives: 1.5 * MEDIA_TIME_SCALE
            // ticks give 1.5, not 1.
            F_VideoLength = static_cast<float>(double(ADuration) / MEDIA_TIME_SCALE);
            PostProperties({{QStringLiteral("length"), F_VideoLength}});
        });
    };
    FMediaPlayer->OnError = [](const QString &AKind, const QString &AMessage) {
        __err("Error %s loading media: %s", AKind, AMessage);
    };
}

// The order of the reads matters: the position is stored before the command runs, so a "play" in
// the same update starts from the new position. Properties that are absent leave their fields
// alone.
void TRuxVideo::ReadState(TQorControlReader &AReader)
{
    TResourcyRuxControl::ReadState(AReader);
    const TUpdatingScope updating(*this);
    TQorValueReader &properties = AReader.Properties();
    QString text;
    if (properties.Read("fileName", text))
        Set_FileName(text);
    double position = 0;
    if (properties.Read("position", position))
        Set_VideoPosition(static_cast<float>(position));
    if (properties.Read("cmd", text))
        Set_Command(text);
}

void TRuxVideo::Activate()
{
    TResourcyRuxControl::Activate();
    // Media already loaded (or playing) stays as it is: loading it again would restart it from
    // a stale position.
    if (FMediaPlayer && IsMediaAvailable() && FMediaPlayer->FileName() == FFilePath) {
        Prepare();
        return;
    }
    // Must come before the request: a cached file is handed over inside RequestResource, and
    // clearing afterwards would wipe the path that OnResourceAvailable has just set. A missing
    // file arrives later, so Prepare can run before anything is loaded.
    FFilePath.clear();
    RequestResource(0, F_FileName);
    Prepare();
}

void TRuxVideo::Deactivate()
{
    TResourcyRuxControl::Deactivate();
    DoStop();
    FMediaPlayer.reset();
}

void TRuxVideo::OnResourceAvailable(int32_t AResourceID, const QString &ALocalFileName)
{
    const QString traced = __trace_enter(QStringLiteral("MediaCtrl.OnResourceAvailable"), {},
        QStringLiteral("#%d = %s"), {AResourceID, ALocalFileName});
    __trace("self.filename = %s", F_FileName);
    // Activate requests only resource 0. A download that ends after Deactivate finds no player and
    // is dropped here.
    if (AResourceID == 0 && FMediaPlayer) {
        try {
            __trace("preparing player...");
            if (FMediaPlayer->IsPlaying())
                FMediaPlayer->Stop();
            FMediaPlayer->Clear();
            __trace("loading file...");
            FMediaPlayer->Load(ALocalFileName);
            __trace("setting media...");
            // Activate has emptied FFilePath, so Get_VideoPosition returns the stored position
            // here and not the time of the freshly cleared player. That is why FFilePath is set
            // only after the seek.
            FMediaPlayer->SetCurrentTime(
                std::llround(double(Get_VideoPosition()) * MEDIA_TIME_SCALE));
            FFilePath = ALocalFileName;
            F_VideoLength = static_cast<float>(double(FMediaPlayer->Duration()) / MEDIA_TIME_SCALE);
            __trace("media loaded: %s (%s, %f / %f)", ALocalFileName, F_Command,
                double(FMediaPlayer->CurrentTime()) / MEDIA_TIME_SCALE, double(F_VideoLength));
        } catch (const std::exception &AError) {
            __err("Error %s loading media: %s", RuxCore::ClassNameOf(typeid(AError)),
                QString::fromUtf8(AError.what()));
        }
        try {
            if (ShallPlay())
                DoPlay();
        } catch (const std::exception &AError) {
            __err("Error %s loading resource: %s", RuxCore::ClassNameOf(typeid(AError)),
                QString::fromUtf8(AError.what()));
        }
    }
    __trace_exit(traced);
}

// The name can be set once. After "a.mp4", "A.MP4" counts as the same name and is silently
// accepted without change, while "b.mp4" is refused with a warning.
void TRuxVideo::Set_FileName(const QString &AValue)
{
    if (SameText(AValue, F_FileName))
        return;
    if (!F_FileName.isEmpty()) {
        __warn("RUX media control: Live change of media is not supported yet. Ignored.");
        return;
    }
    F_FileName = AValue;
}

// The disk is checked on each call, so once the file disappears from the cache, positions and
// commands are only stored.
bool TRuxVideo::IsMediaAvailable()
{
    const bool exists = !FFilePath.isEmpty() && QFileInfo::exists(FFilePath);
    __trace("MEDIA PROBE: %s (%d)", FFilePath, exists ? 1 : 0);
    return exists && FMediaPlayer;
}

// Not a plain getter: with media loaded it also overwrites FMediaPosition with the player's
// current time.
float TRuxVideo::Get_VideoPosition()
{
    if (IsMediaAvailable())
        FMediaPosition = FMediaPlayer->CurrentTime();
    return static_cast<float>(double(FMediaPosition) / MEDIA_TIME_SCALE);
}

void TRuxVideo::Set_VideoPosition(float AValue)
{
    if (AValue == Get_VideoPosition())
        return;
    // Without media this value waits for OnResourceAvailable, which seeks to it after loading.
    FMediaPosition = std::llround(double(AValue) * MEDIA_TIME_SCALE);
    if (IsMediaAvailable())
        FMediaPlayer->SetCurrentTime(FMediaPosition);
}

void TRuxVideo::Set_Command(const QString &AValue)
{
    // Rejected before F_Command is assigned; otherwise a "play-this" meant for another client
    // would start playback here once the file arrives.
    if (IsOneOf(AValue, {"play-this", "stop-this", "pause-this"})
        && !(Owner() && Owner()->IsOurCommContext())) {
        __trace("RUX video control: Command targets another client. Ignored.");
        return;
    }
    __trace("MEDIA CMD: %s (<-- %s)", AValue, F_Command);
    if (SameText(AValue, F_Command))
        return;
    // Stored even when no media is there, because ShallPlay reads it after loading: "play"
    // received during the download starts playback on arrival, "pause" leaves the file loaded but
    // still. Repeating the stored command does nothing.
    F_Command = AValue;
    if (!IsMediaAvailable())
        return;
    bool known = false;
    for (const QString &command : MEDIA_COMMANDS)
        known = known || SameText(AValue, command);
    if (!known) {
        __warn("RUX media control: Unknown  control command: %s. Ignored.", AValue);
    } else if (IsOneOf(AValue, {"play", "play-all", "play-this"})) {
        DoPlay();
    } else if (IsOneOf(AValue, {"pause", "pause-all", "pause-this"})) {
        DoPause();
        // Posted even if nothing was playing; Get_VideoPosition takes the value from the player
        // again.
        PostProperties({{QStringLiteral("position"), Get_VideoPosition()}});
    } else {
        DoStop();
        PostProperties({{QStringLiteral("position"), 0}});
    }
}

bool TRuxVideo::ShallPlay() const
{
    return IsOneOf(F_Command, {"play", "play-all", "play-this"});
}

void TRuxVideo::DoPlay()
{
    if (!FMediaPlayer)
        return;
    __trace("MEDIA: %s", FMediaPlayer->FileName());
    // Media that is already playing is not sought again, so going from "play" to "play-all" does
    // not make it jump.
    if (!FMediaPlayer->IsPlaying()) {
        FMediaPlayer->SetCurrentTime(FMediaPosition);
        FMediaPlayer->Play();
    }
}

void TRuxVideo::DoPause()
{
    if (FMediaPlayer && FMediaPlayer->IsPlaying()) {
        FMediaPlayer->Stop();
        // Keeps the point where playback halted, so that the next DoPlay resumes there.
        FMediaPosition = FMediaPlayer->CurrentTime();
    }
}

void TRuxVideo::DoStop()
{
    if (FMediaPlayer && FMediaPlayer->IsPlaying()) {
        FMediaPlayer->Stop();
        FMediaPosition = 0;
    }
}

void TRuxVideo::PostProperties(const TQorPairs &AProperties)
{
    // The pointer is loaded once, so the one tested is the one used; without it the properties are
    // dropped.
    if (IQorIO *io = QOR_IO.load())
        io->PostEvent(QString(), Name(), {}, AProperties, {}, {});
}
