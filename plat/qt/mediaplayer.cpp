/*
 * Plays one clip at a time through QMediaPlayer and passes its changes on as MediaPlayer's
 * signals; a second player does the same on a clock moved by hand. In the Qt player the picture
 * size can come from the metadata, a video track or the widget's sink, and all of them go through
 * setSize, which drops empty and repeated sizes. The fake sends its state changes through setState
 * and, apart from the reset in Open, its position changes through Seek, so that only real changes
 * are signalled.
 */
#include "plat/qt/mediaplayer.h"

#include "plat/qt/gstcheck.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>
#include <QVideoWidget>

namespace tessarin {

QtMediaPlayer::QtMediaPlayer(QObject* parent) : MediaPlayer(parent) {
    // Returning here leaves player_ null, which is what the other methods test before they use it.
    if (!MissingPlaybackElements().isEmpty()) return;
    // Both objects are children of this one, so Qt deletes them with it.
    player_ = new QMediaPlayer(this);
    audio_ = new QAudioOutput(this);
    player_->setAudioOutput(audio_);
    connect(player_, &QMediaPlayer::positionChanged, this, &MediaPlayer::PositionChanged);
    connect(player_, &QMediaPlayer::durationChanged, this, &MediaPlayer::DurationChanged);
    // The signal's own argument is dropped in favour of State(), so listeners get the same mapped
    // value that a direct call answers.
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { emit StateChanged(State()); });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia) emit Finished();
    });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) { emit Failed(text); });
    // The size is known once the back end has read the stream's header;
    // without a video widget no frames are drawn, so the metadata (the
    // file's or the video track's) is the first and often only source.
    connect(player_, &QMediaPlayer::metaDataChanged, this, &QtMediaPlayer::takeSizeFromMetaData);
    connect(player_, &QMediaPlayer::tracksChanged, this, &QtMediaPlayer::takeSizeFromMetaData);
}

// An empty size does not replace a known one: 640x0 is ignored, and 640x360 reported twice gives
// one signal.
void QtMediaPlayer::setSize(QSize s) {
    if (!s.isValid() || s.isEmpty()) return;
    if (s == size_) return;
    size_ = s;
    emit VideoSizeChanged(s);
}

void QtMediaPlayer::takeSizeFromMetaData() {
    QSize s = player_->metaData().value(QMediaMetaData::Resolution).toSize();
    if (s.isEmpty()) {
        const QList<QMediaMetaData> tracks = player_->videoTracks();
        const int i = player_->activeVideoTrack();
        // With no active track the index is -1, and the first track's size is taken instead.
        if (i >= 0 && i < tracks.size()) s = tracks[i].value(QMediaMetaData::Resolution).toSize();
        else if (!tracks.isEmpty()) s = tracks.front().value(QMediaMetaData::Resolution).toSize();
    }
    setSize(s);
}

QtMediaPlayer::~QtMediaPlayer() {
    if (player_ == nullptr) return;
    // The video widget belongs to whoever placed it; it must not keep
    // drawing frames of a player that is gone.
    player_->stop();
    player_->setVideoOutput(nullptr);
}

bool QtMediaPlayer::Open(const QString& path) {
    if (player_ == nullptr) {
        emit Failed(QStringLiteral("media playback is not available (missing GStreamer elements: %1)")
                        .arg(MissingPlaybackElements()));
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        emit Failed(QStringLiteral("no such file: %1").arg(path));
        return false;
    }
    // A new file has no size until its header is read.
    size_ = QSize(0, 0);
    // Loading goes on after setSource returns, so true means only that no error is known yet; a
    // later one arrives through Failed.
    player_->setSource(QUrl::fromLocalFile(path));
    return player_->error() == QMediaPlayer::NoError;
}

void QtMediaPlayer::Play() {
    if (player_) player_->play();
}
void QtMediaPlayer::Pause() {
    if (player_) player_->pause();
}
void QtMediaPlayer::Stop() {
    if (player_) player_->stop();
}
void QtMediaPlayer::Close() {
    // Set directly, because setSize refuses an empty size; closing therefore emits no
    // VideoSizeChanged.
    size_ = QSize(0, 0);
    if (player_ == nullptr) return;
    player_->stop();
    player_->setSource(QUrl());
}
void QtMediaPlayer::Seek(qint64 ms) {
    if (player_) player_->setPosition(ms);
}
qint64 QtMediaPlayer::Position() const { return player_ ? player_->position() : 0; }
qint64 QtMediaPlayer::Duration() const { return player_ ? player_->duration() : 0; }

PlayState QtMediaPlayer::State() const {
    if (player_ == nullptr) return PlayState::Stopped;
    switch (player_->playbackState()) {
        case QMediaPlayer::PlayingState: return PlayState::Playing;
        case QMediaPlayer::PausedState: return PlayState::Paused;
        default: return PlayState::Stopped;
    }
}

QWidget* QtMediaPlayer::VideoWidget() {
    if (player_ == nullptr) return nullptr;
    // Made on the first call and kept, so later calls return the same widget. Once it is
    // destroyed, the next call makes a new one.
    if (video_ == nullptr) {
        video_ = new QVideoWidget;
        player_->setVideoOutput(video_);
        // Drawn frames carry the size too, for a file whose header had none.
        QVideoSink* sink = video_->videoSink();
        connect(sink, &QVideoSink::videoSizeChanged, this, [this, sink] { setSize(sink->videoSize()); });
        // Whoever owns the widget may delete it first.
        connect(video_, &QObject::destroyed, this, [this] { video_ = nullptr; });
    }
    return video_;
}

void FakeMediaPlayer::setState(PlayState s) {
    if (s == state_) return;
    state_ = s;
    emit StateChanged(s);
}

bool FakeMediaPlayer::Open(const QString& path) {
    if (path.isEmpty()) {
        emit Failed(QStringLiteral("no file"));
        return false;
    }
    path_ = path;
    position_ = 0;
    size_ = QSize(0, 0);
    setState(PlayState::Stopped);
    emit DurationChanged(duration_);
    if (!sizeLater_) RevealVideoSize();
    return true;
}

void FakeMediaPlayer::RevealVideoSize() {
    // Does nothing without an open file, for a sound, or when the size has already been announced.
    if (path_.isEmpty() || nextSize_.isEmpty() || nextSize_ == size_) return;
    size_ = nextSize_;
    emit VideoSizeChanged(size_);
}

void FakeMediaPlayer::Close() {
    ++closes_;
    // Stop comes first, so its state and position signals go out while the path is still set.
    // Closing with nothing open still counts.
    Stop();
    path_.clear();
    size_ = QSize(0, 0);
}

void FakeMediaPlayer::Play() {
    if (!path_.isEmpty()) setState(PlayState::Playing);
}

void FakeMediaPlayer::Pause() {
    if (state_ == PlayState::Playing) setState(PlayState::Paused);
}

void FakeMediaPlayer::Stop() {
    setState(PlayState::Stopped);
    Seek(0);
}

void FakeMediaPlayer::Seek(qint64 ms) {
    // Clamped to the clip: with a duration of 1000, 1500 becomes 1000 and -5 becomes 0.
    ms = qBound<qint64>(0, ms, duration_);
    if (ms == position_) return;
    position_ = ms;
    emit PositionChanged(ms);
}

void FakeMediaPlayer::Advance(qint64 ms) {
    if (state_ != PlayState::Playing || ms <= 0) return;
    // From 900 of 1000, advancing 300 stops at 1000: PositionChanged, then StateChanged, then
    // Finished. The position stays at the end, so playing and advancing again finishes at once
    // unless Seek or Stop moves it back.
    Seek(position_ + ms);
    if (position_ >= duration_) {
        setState(PlayState::Stopped);
        emit Finished();
    }
}

}  // namespace tessarin
