/*
 * Plays media through QMediaPlayer behind the IMediaBackend interface and supplies the black view
 * that shows the video. CreateMediaBackend asks the installed factory first and falls back to the
 * Qt player, which puts its own video widget into the view it is given. Times cross the interface
 * in 100 ns units and are converted to the player's milliseconds at each call. A time set before
 * the media is ready waits in FPendingTime until a status change lets it be applied.
 */
#include "FMX.Media.h"

#include "Zel.FMX.Styles.OwnLooks.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMetaEnum>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace {

// 10000000 / 1000 gives 10000 units per millisecond, so a time of 15000000 becomes position 1500;
// the division drops any fraction of a millisecond.
constexpr TMediaTime TIME_PER_MS = MEDIA_TIME_SCALE / 1000;

class TQtMediaBackend : public IMediaBackend
{
public:
    explicit TQtMediaBackend(TMediaPlayerControl &AView)
    {
        auto *video = new QVideoWidget;
        AView.SetVideoWidget(video);
        FPlayer.setVideoOutput(video);
        // Without an audio output the player stays silent instead of failing.
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            FAudio = std::make_unique<QAudioOutput>();
            FPlayer.setAudioOutput(FAudio.get());
        }
        // A duration of 0 means not known yet, so it is not passed on.
        QObject::connect(&FPlayer, &QMediaPlayer::durationChanged, &FContext, [this](qint64 AMs) {
            if (AMs > 0 && OnDurationKnown)
                OnDurationKnown(AMs * TIME_PER_MS);
        });
        // Applies the waiting time once and resets it to -1, the mark for none; otherwise a later
        // change to BufferedMedia would jump back to it.
        QObject::connect(&FPlayer, &QMediaPlayer::mediaStatusChanged, &FContext,
            [this](QMediaPlayer::MediaStatus AStatus) {
                if (FPendingTime >= 0
                    && (AStatus == QMediaPlayer::LoadedMedia
                        || AStatus == QMediaPlayer::BufferedMedia)) {
                    FPlayer.setPosition(FPendingTime / TIME_PER_MS);
                    FPendingTime = -1;
                }
            });
        QObject::connect(&FPlayer, &QMediaPlayer::errorOccurred, &FContext,
            [this](QMediaPlayer::Error AError, const QString &AMessage) {
                if (OnError)
                    OnError(QString::fromLatin1(
                                QMetaEnum::fromType<QMediaPlayer::Error>().valueToKey(AError)),
                        AMessage);
            });
    }
    ~TQtMediaBackend() override
    {
        // Disconnecting comes first so that the state changes caused by stop() no longer reach the
        // lambdas of an object being destroyed.
        FPlayer.disconnect();
        FPlayer.stop();
    }

    void Load(const QString &AFileName) override
    {
        FFileName = AFileName;
        // A time waiting for the previous media must not be applied to the new one, so set the
        // time after Load, not before.
        FPendingTime = -1;
        FPlayer.setSource(QUrl::fromLocalFile(AFileName));
    }
    void Clear() override
    {
        FFileName.clear();
        FPendingTime = -1;
        FPlayer.setSource(QUrl());
    }
    QString FileName() const override { return FFileName; }
    void Play() override { FPlayer.play(); }
    // Pausing keeps the position, whereas QMediaPlayer::stop() would go back to the start.
    void Stop() override { FPlayer.pause(); }
    bool IsPlaying() const override
    {
        return FPlayer.playbackState() == QMediaPlayer::PlayingState;
    }
    TMediaTime CurrentTime() const override
    {
        // The waiting time counts as current, so a caller reads back what it has just set.
        return FPendingTime >= 0 ? FPendingTime : FPlayer.position() * TIME_PER_MS;
    }
    void SetCurrentTime(TMediaTime AValue) override
    {
        const QMediaPlayer::MediaStatus status = FPlayer.mediaStatus();
        if (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia
            || status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::EndOfMedia) {
            FPlayer.setPosition(AValue / TIME_PER_MS);
            FPendingTime = -1;
        } else {
            FPendingTime = AValue;
        }
    }
    TMediaTime Duration() const override { return FPlayer.duration() * TIME_PER_MS; }

private:
    // The player goes before its audio output and the context of its connections.
    QObject FContext;
    std::unique_ptr<QAudioOutput> FAudio;
    QMediaPlayer FPlayer;
    QString FFileName;
    TMediaTime FPendingTime = -1;
};

TMediaBackendFactory &Factory()
{
    static TMediaBackendFactory factory;
    return factory;
}

} // namespace

TMediaPlayerControl::TMediaPlayerControl(QWidget *AParent)
    : QWidget(AParent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setAutoFillBackground(true);
    QPalette colours;
    colours.setColor(QPalette::Window, Qt::black);
    SetOwnColours(*this, colours);
}

void TMediaPlayerControl::SetVideoWidget(QWidget *AVideo)
{
    // Deleting a widget also takes it out of its layout, and deleting null does nothing.
    delete FVideo;
    FVideo = AVideo;
    if (FVideo)
        layout()->addWidget(FVideo);
}

TMediaBackendFactory SetMediaBackendFactory(TMediaBackendFactory AFactory)
{
    // The moved-from factory has no defined content until the next line assigns it.
    TMediaBackendFactory previous = std::move(Factory());
    Factory() = std::move(AFactory);
    return previous;
}

std::unique_ptr<IMediaBackend> CreateMediaBackend(TMediaPlayerControl &AView)
{
    return Factory() ? Factory()(AView) : CreateQtMediaBackend(AView);
}

std::unique_ptr<IMediaBackend> CreateQtMediaBackend(TMediaPlayerControl &AView)
{
    return std::make_unique<TQtMediaBackend>(AView);
}
