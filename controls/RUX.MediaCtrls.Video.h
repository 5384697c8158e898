// The video and the media player: a server file played in the station. The file is fetched
// into the cache when the control is activated and loaded into the player at the stored
// position; "length" is posted once the player knows the media's duration, "position" when a
// pause or stop ends playback. Commands ("play", "pause", "stop", each also with "-all", and
// with "-this" for the station whose own event caused the update) are stored and carried out
// when the media is there. A file the player cannot play is logged and the control stays usable.
#pragma once

#include "RUX.Resources.h"
#include "widgets/FMX.Media.h"

class TRuxVideo : public TResourcyRuxControl
{
    RUX_CONTROL(TRuxVideo, "video", TMediaPlayerControl)

public:
    ~TRuxVideo() override;

    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    void Activate() override;
    void Deactivate() override;
    void OnResourceAvailable(int32_t AResourceID, const QString &ALocalFileName) override;

    IMediaBackend *Player() const { return FMediaPlayer.get(); }
    const QString &FilePath() const { return FFilePath; }
    const QString &Command() const { return F_Command; }
    const QString &FileName() const { return F_FileName; }
    float VideoLength() const { return F_VideoLength; }
    float Get_VideoPosition();

protected:
    void Set_FileName(const QString &AValue);
    void Set_VideoPosition(float AValue);
    void Set_Command(const QString &AValue);
    bool IsMediaAvailable();
    bool ShallPlay() const;
    void DoPlay();
    void DoPause();
    void DoStop();
    void PostProperties(const TQorPairs &AProperties);
    virtual void Prepare() { }

private:
    QString FFilePath;
    std::unique_ptr<IMediaBackend> FMediaPlayer;
    TMediaTime FMediaPosition = 0;
    QString F_Command;
    QString F_FileName;
    float F_VideoLength = 0;

    void HookPlayer();
};

class TRuxMediaPlayer : public TRuxVideo
{
    RUX_CONTROL(TRuxMediaPlayer, "mediaPlayer", TMediaPlayerControl)
};
