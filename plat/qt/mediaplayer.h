// Audio and video playback of media and slide objects: open a file, play,
// pause, stop, seek, with the position in milliseconds. The Qt
// implementation is QMediaPlayer with an audio output and, for video, a
// video widget that the caller places; the fake runs on a clock that the
// test advances.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QWidget;
class QMediaPlayer;
class QAudioOutput;
class QVideoWidget;

namespace tessarin {

enum class PlayState { Stopped, Playing, Paused };

class MediaPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Opens the file; false (and Failed) when it cannot be played.
    virtual bool Open(const QString& path) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Stops and returns to the start.
    virtual void Stop() = 0;
    virtual void Seek(qint64 ms) = 0;
    virtual qint64 Position() const = 0;
    virtual qint64 Duration() const = 0;
    virtual PlayState State() const = 0;
    // The widget that shows the picture of a video (null for a player
    // without one); the caller gives it a parent.
    virtual QWidget* VideoWidget() = 0;

signals:
    void PositionChanged(qint64 ms);
    void DurationChanged(qint64 ms);
    void StateChanged(tessarin::PlayState state);
    // Played to the end.
    void Finished();
    void Failed(const QString& reason);
};

// Without the GStreamer elements that Qt's back end needs, the player is
// unavailable: it makes no QMediaPlayer, Open fails with the missing
// elements named, and the rest does nothing.
class QtMediaPlayer : public MediaPlayer {
    Q_OBJECT
public:
    explicit QtMediaPlayer(QObject* parent = nullptr);
    ~QtMediaPlayer() override;
    bool Open(const QString& path) override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Seek(qint64 ms) override;
    qint64 Position() const override;
    qint64 Duration() const override;
    PlayState State() const override;
    QWidget* VideoWidget() override;
    bool Available() const { return player_ != nullptr; }

private:
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    QVideoWidget* video_ = nullptr;
};

// A player of a clip of the length given; Advance moves its clock.
class FakeMediaPlayer : public MediaPlayer {
    Q_OBJECT
public:
    using MediaPlayer::MediaPlayer;
    // Open answers true for a path that is not empty, with this duration.
    void SetDuration(qint64 ms) { duration_ = ms; }
    void Advance(qint64 ms);
    bool Open(const QString& path) override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Seek(qint64 ms) override;
    qint64 Position() const override { return position_; }
    qint64 Duration() const override { return duration_; }
    PlayState State() const override { return state_; }
    QWidget* VideoWidget() override { return nullptr; }
    const QString& OpenedPath() const { return path_; }

private:
    void setState(PlayState s);
    QString path_;
    qint64 duration_ = 1000;
    qint64 position_ = 0;
    PlayState state_ = PlayState::Stopped;
};

}  // namespace tessarin
