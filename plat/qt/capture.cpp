/*
 * Runs camera preview, stills and clips through one Qt capture session that outlives any single
 * camera. Open builds the camera, still and recorder objects and attaches them to the session, and
 * Close detaches and deletes them, so stills and clips need an Open first, while the preview can
 * be asked for at any time. With Qt, the outcome of a still or the end of a clip arrives by
 * signal, not by return value. The fake keeps only an index and a path and emits its signals
 * within the call itself.
 */
#include "plat/qt/capture.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>

namespace tessarin {

QtCaptureDevice::QtCaptureDevice(QObject* parent) : CaptureDevice(parent), session_(new QMediaCaptureSession(this)) {}

QtCaptureDevice::~QtCaptureDevice() { Close(); }

QStringList QtCaptureDevice::Devices() const {
    QStringList names;
    for (const QCameraDevice& d : QMediaDevices::videoInputs()) names.append(d.description());
    return names;
}

int QtCaptureDevice::Open(int index) {
    // One copy of the list serves both the range check and the lookup, so a camera unplugged in
    // between cannot make the index go stale.
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    if (index < 0 || index >= inputs.size()) {
        emit Failed(CAP_NO_DEVICE, QStringLiteral("no capture device"));
        return CAP_NO_DEVICE;
    }
    // Runs only after the index has passed, so a bad index leaves a device that is already open as
    // it was.
    Close();
    camera_ = new QCamera(inputs[index], this);
    still_ = new QImageCapture(this);
    recorder_ = new QMediaRecorder(this);
    session_->setCamera(camera_);
    session_->setImageCapture(still_);
    session_->setRecorder(recorder_);
    if (preview_) session_->setVideoOutput(preview_);
    connect(camera_, &QCamera::errorOccurred, this,
            [this](QCamera::Error, const QString& text) { emit Failed(CAP_FAILED, text); });
    connect(still_, &QImageCapture::imageSaved, this, [this](int, const QString& path) { emit StillSaved(path); });
    connect(recorder_, &QMediaRecorder::recorderStateChanged, this, [this](QMediaRecorder::RecorderState s) {
        if (s == QMediaRecorder::StoppedState && !recording_.isEmpty()) {
            // The path is copied and the member cleared before the signal goes out, so a handler
            // that starts the next recording does not have its new path wiped.
            const QString path = recording_;
            recording_.clear();
            emit RecordingStopped(path);
        }
    });
    camera_->start();
    emit Opened(index);
    return CAP_OK;
}

void QtCaptureDevice::Close() {
    if (camera_ == nullptr) return;
    if (limit_ != nullptr) limit_->stop();
    if (recorder_) recorder_->stop();
    camera_->stop();
    // The session lets go of the three objects before they are deleted, and the pointers are then
    // nulled because IsOpen, CaptureStill and StartRecording test them.
    session_->setCamera(nullptr);
    session_->setImageCapture(nullptr);
    session_->setRecorder(nullptr);
    delete recorder_;
    delete still_;
    delete camera_;
    recorder_ = nullptr;
    still_ = nullptr;
    camera_ = nullptr;
    emit Closed();
}

int QtCaptureDevice::CaptureStill(const QString& path) {
    if (still_ == nullptr) return CAP_NOT_OPEN;
    if (!still_->isReadyForCapture()) return CAP_FAILED;
    // captureToFile gives a request id, or -1 when it refuses. CAP_OK therefore means accepted,
    // not written; StillSaved follows from the imageSaved connection made in Open.
    return still_->captureToFile(path) >= 0 ? CAP_OK : CAP_FAILED;
}

int QtCaptureDevice::StartRecording(const QString& path) {
    if (recorder_ == nullptr) return CAP_NOT_OPEN;
    recording_ = path;
    // The sequence settings that have a counterpart in the recorder.
    QMediaFormat format(QMediaFormat::AVI);
    if (format.isSupported(QMediaFormat::Encode)) recorder_->setMediaFormat(format);
    if (sequence_.framesPerSecond > 0) recorder_->setVideoFrameRate(sequence_.framesPerSecond);
    if (sequence_.captureAudio) {
        if (audio_ == nullptr) audio_ = new QAudioInput(this);
        session_->setAudioInput(audio_);
        if (sequence_.audioSampleRate > 0) recorder_->setAudioSampleRate(sequence_.audioSampleRate);
        if (sequence_.audioChannels > 0) recorder_->setAudioChannelCount(sequence_.audioChannels);
    } else {
        session_->setAudioInput(nullptr);
    }
    recorder_->setOutputLocation(QUrl::fromLocalFile(path));
    recorder_->record();
    // The timer is made once and reused. It takes milliseconds, so a limit of 20 seconds starts it
    // with 20000, and it ends the clip through StopRecording just as a caller would.
    if (sequence_.timeLimitSeconds > 0) {
        if (limit_ == nullptr) {
            limit_ = new QTimer(this);
            limit_->setSingleShot(true);
            connect(limit_, &QTimer::timeout, this, [this] { StopRecording(); });
        }
        limit_->start(sequence_.timeLimitSeconds * 1000);
    }
    emit RecordingStarted(path);
    return CAP_OK;
}

void QtCaptureDevice::StopRecording() {
    // Without this, the limit of a clip stopped early would still run and cut short the next one.
    // RecordingStopped is not emitted here but by the state handler set up in Open.
    if (limit_ != nullptr) limit_->stop();
    if (recorder_) recorder_->stop();
}

QWidget* QtCaptureDevice::Preview() {
    if (preview_ == nullptr) {
        preview_ = new QVideoWidget;
        session_->setVideoOutput(preview_);
        // The widget is made without a parent, so whoever places it may delete it. Clearing the
        // pointer then lets the next call make a new one.
        connect(preview_, &QObject::destroyed, this, [this] { preview_ = nullptr; });
    }
    return preview_;
}

int FakeCaptureDevice::Open(int index) {
    if (index < 0 || index >= devices_.size()) {
        emit Failed(CAP_NO_DEVICE, QStringLiteral("no capture device"));
        return CAP_NO_DEVICE;
    }
    open_ = index;
    emit Opened(index);
    return CAP_OK;
}

void FakeCaptureDevice::Close() {
    if (open_ < 0) return;
    // Ends a running clip while the device still counts as open, so listeners get RecordingStopped
    // before Closed.
    StopRecording();
    open_ = -1;
    emit Closed();
}

int FakeCaptureDevice::CaptureStill(const QString& path) {
    if (open_ < 0) return CAP_NOT_OPEN;
    emit StillSaved(path);
    return CAP_OK;
}

int FakeCaptureDevice::StartRecording(const QString& path) {
    if (open_ < 0) return CAP_NOT_OPEN;
    recording_ = path;
    emit RecordingStarted(path);
    return CAP_OK;
}

void FakeCaptureDevice::StopRecording() {
    if (recording_.isEmpty()) return;
    const QString path = recording_;
    recording_.clear();
    emit RecordingStopped(path);
}

}  // namespace tessarin
