// The media view of the video and media-player controls and the player behind it. The player
// is a small interface of our own so that the control's command logic runs without media
// devices; the station's player is QMediaPlayer with a QVideoWidget, with sound only where the
// machine has an audio output (Qt's backends fail on machines without one). UI thread.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

// Media time in units of 100 ns.
using TMediaTime = int64_t;
inline constexpr TMediaTime MEDIA_TIME_SCALE = 10000000;

class IMediaBackend
{
public:
    virtual ~IMediaBackend() = default;
    // Replaces the media; its duration arrives later through OnDurationKnown.
    virtual void Load(const QString &AFileName) = 0;
    virtual void Clear() = 0;
    virtual QString FileName() const = 0;
    virtual void Play() = 0;
    // Stops at the current time (a later Play goes on from there unless the time is set).
    virtual void Stop() = 0;
    virtual bool IsPlaying() const = 0;
    virtual TMediaTime CurrentTime() const = 0;
    // Taken as soon as the media allows it.
    virtual void SetCurrentTime(TMediaTime AValue) = 0;
    // 0 until known.
    virtual TMediaTime Duration() const = 0;

    // The duration of the media loaded last, once the backend knows it.
    std::function<void(TMediaTime ADuration)> OnDurationKnown;
    // The media cannot be played: the kind of error and the backend's message.
    std::function<void(const QString &AKind, const QString &AMessage)> OnError;
};

// The view: a black area that shows the player's video, if the player has one.
class TMediaPlayerControl : public QWidget
{
    Q_OBJECT

public:
    explicit TMediaPlayerControl(QWidget *AParent = nullptr);
    // Puts AVideo (owned by the view from now on) into the view's area.
    void SetVideoWidget(QWidget *AVideo);

private:
    QWidget *FVideo = nullptr;
};

// Makes the player of a view; tests install one that needs no media devices.
using TMediaBackendFactory
    = std::function<std::unique_ptr<IMediaBackend>(TMediaPlayerControl &AView)>;
// Installs AFactory (an empty one restores the station's) and returns the one it replaces.
TMediaBackendFactory SetMediaBackendFactory(TMediaBackendFactory AFactory);
std::unique_ptr<IMediaBackend> CreateMediaBackend(TMediaPlayerControl &AView);
// The station's player on QMediaPlayer, whatever factory is installed.
std::unique_ptr<IMediaBackend> CreateQtMediaBackend(TMediaPlayerControl &AView);
