// Audio and video playback of media and slide objects: open a file, play,
// pause, stop, seek, with the position in milliseconds, and the clip's
// natural picture size once the back end knows it. The Qt
// implementation is QMediaPlayer with an audio output and, for video, a
// video widget that the caller places; the fake runs on a clock that the
// test advances.
#pragma once

#include <QObject>
#include <QSize>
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
    // The clip's natural picture size in pixels; 0x0 until it is known (a
    // real back end learns it only after loading) and for a sound.
    virtual QSize VideoSize() const = 0;
    // Stops and lets go of the file; Open starts again.
    virtual void Close() = 0;
    // The widget that shows the picture of a video (null for a player
    // without one); the caller gives it a parent.
    virtual QWidget* VideoWidget() = 0;

signals:
    void PositionChanged(qint64 ms);
    void DurationChanged(qint64 ms);
    // The natural size became known (or changed with a new file).
    void VideoSizeChanged(QSize size);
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
    QSize VideoSize() const override { return size_; }
    void Close() override;
    QWidget* VideoWidget() override;
    bool Available() const { return player_ != nullptr; }

private:
    void setSize(QSize s);
    void takeSizeFromMetaData();
    QSize size_{0, 0};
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
    // The natural size the next Open reports (0x0: a sound). With
    // SetSizeLater the size is not known at Open but when
    // RevealVideoSize is called, as with a real back end.
    void SetVideoSize(QSize size) { nextSize_ = size; }
    void SetSizeLater(bool later) { sizeLater_ = later; }
    void RevealVideoSize();
    void Advance(qint64 ms);
    bool Open(const QString& path) override;
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Seek(qint64 ms) override;
    qint64 Position() const override { return position_; }
    qint64 Duration() const override { return duration_; }
    PlayState State() const override { return state_; }
    QSize VideoSize() const override { return size_; }
    void Close() override;
    QWidget* VideoWidget() override { return nullptr; }
    const QString& OpenedPath() const { return path_; }
    int CloseCount() const { return closes_; }

private:
    void setState(PlayState s);
    QString path_;
    qint64 duration_ = 1000;
    qint64 position_ = 0;
    PlayState state_ = PlayState::Stopped;
    QSize size_{0, 0};
    QSize nextSize_{0, 0};
    bool sizeLater_ = false;
    int closes_ = 0;
};

}  // namespace tessarin
