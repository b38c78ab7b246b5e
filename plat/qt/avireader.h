// The first frame of a RIFF AVI clip, for the thumbnails of video media and
// the still-image window. Our own parser: the main header, the first video
// stream's format (an uncompressed DIB of 8, 16, 24 or 32 bits, or Motion
// JPEG) and the first frame chunk of that stream. Every size and offset is
// checked against the file; a header that promises more frames than the
// file can hold, or a frame larger than the program decodes, is refused.
#pragma once

#include <QIODevice>
#include <QImage>
#include <QObject>
#include <QString>

namespace tessarin {

enum AviResult : int {
    AVI_OK = 0,
    AVI_E_OPEN = 1,       // cannot be opened or read
    AVI_E_FORMAT = 2,     // not an AVI, cut off or damaged
    AVI_E_CODEC = 3,      // a frame format the program does not decode
    AVI_E_NO_VIDEO = 4,   // no video stream or no frame of it
    AVI_E_TOO_LARGE = 5,  // a frame count or frame size beyond reason
};

struct AviInfo {
    quint32 frames = 0;          // of the main header
    quint32 microSecPerFrame = 0;
    int width = 0;               // of the video stream's format
    int height = 0;
    quint32 compression = 0;     // the format's four-character code, 0 for plain DIB
};

// Reads frame 0 from a device open for reading; info (may be null) gets
// what the headers say.
int ReadAviFrame0(QIODevice* dev, QImage* out, AviInfo* info);

class AviFrameReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual int FirstFrame(const QString& path, QImage* out, AviInfo* info = nullptr) = 0;

signals:
    void FrameRead(const QString& path, int result);
};

class FileAviFrameReader : public AviFrameReader {
    Q_OBJECT
public:
    using AviFrameReader::AviFrameReader;
    int FirstFrame(const QString& path, QImage* out, AviInfo* info = nullptr) override;
};

// Answers every path with one picture, or the result given.
class FakeAviFrameReader : public AviFrameReader {
    Q_OBJECT
public:
    using AviFrameReader::AviFrameReader;
    int FirstFrame(const QString& path, QImage* out, AviInfo* info = nullptr) override;
    void SetFrame(const QImage& frame) { frame_ = frame; }
    void SetResult(int result) { result_ = result; }

private:
    QImage frame_;
    int result_ = AVI_E_OPEN;
};

}  // namespace tessarin
