// Video capture for the two capture windows: the devices there are, a
// preview, a still picture and a clip. The Qt implementation stands on Qt
// Multimedia's camera API; with no camera it answers "no device" cleanly
// and never opens anything. The fake has a scripted device list.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QWidget;
class QCamera;
class QMediaCaptureSession;
class QImageCapture;
class QMediaRecorder;
class QVideoWidget;
class QAudioInput;
class QTimer;

namespace tessarin {

enum CaptureResult : int {
    CAP_OK = 0,
    CAP_NO_DEVICE = 1,  // no device, or the index names none
    CAP_NOT_OPEN = 2,   // the device is not open
    CAP_FAILED = 3,     // the device refused
};

// How a clip is recorded, as far as the camera layer can take it: the
// frame rate, whether sound is recorded with it (and in which format) and
// a time after which the recording stops by itself.
struct CaptureSequence {
    int framesPerSecond = 15;  // 0: the device's own rate
    bool captureAudio = true;
    int audioSampleRate = 0;    // 0: the input's own format
    int audioChannels = 0;
    int timeLimitSeconds = 0;  // 0: no limit
    bool operator==(const CaptureSequence&) const = default;
};

class CaptureDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The settings the next recording starts with.
    void SetSequence(const CaptureSequence& s) { sequence_ = s; }
    const CaptureSequence& Sequence() const { return sequence_; }
    // The names of the video inputs, in the system's order (empty: none).
    virtual QStringList Devices() const = 0;
    virtual int Open(int index) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Takes one picture into path.
    virtual int CaptureStill(const QString& path) = 0;
    // Records a clip into path until StopRecording.
    virtual int StartRecording(const QString& path) = 0;
    virtual void StopRecording() = 0;
    // The preview widget (null for a device without one).
    virtual QWidget* Preview() = 0;

signals:
    void Opened(int index);
    void Closed();
    void StillSaved(const QString& path);
    void RecordingStarted(const QString& path);
    void RecordingStopped(const QString& path);
    void Failed(int result, const QString& reason);

protected:
    CaptureSequence sequence_;
};

class QtCaptureDevice : public CaptureDevice {
    Q_OBJECT
public:
    explicit QtCaptureDevice(QObject* parent = nullptr);
    ~QtCaptureDevice() override;
    QStringList Devices() const override;
    int Open(int index) override;
    void Close() override;
    bool IsOpen() const override { return camera_ != nullptr; }
    int CaptureStill(const QString& path) override;
    int StartRecording(const QString& path) override;
    void StopRecording() override;
    QWidget* Preview() override;

private:
    QMediaCaptureSession* session_;
    QCamera* camera_ = nullptr;
    QImageCapture* still_ = nullptr;
    QMediaRecorder* recorder_ = nullptr;
    QVideoWidget* preview_ = nullptr;
    QAudioInput* audio_ = nullptr;
    QTimer* limit_ = nullptr;
    QString recording_;
};

// Devices from a script; a still writes nothing, it is only announced.
class FakeCaptureDevice : public CaptureDevice {
    Q_OBJECT
public:
    using CaptureDevice::CaptureDevice;
    void SetDevices(const QStringList& names) { devices_ = names; }
    QStringList Devices() const override { return devices_; }
    int Open(int index) override;
    void Close() override;
    bool IsOpen() const override { return open_ >= 0; }
    int CaptureStill(const QString& path) override;
    int StartRecording(const QString& path) override;
    void StopRecording() override;
    QWidget* Preview() override { return nullptr; }

private:
    QStringList devices_;
    int open_ = -1;
    QString recording_;
};

}  // namespace tessarin
