// Pictures loaded and saved by the program's media type codes. BMP, JPEG,
// PNG, TIFF, GIF and ICO are read through QImage and Debian's image-format
// plugins; PCX is read and written by our own code, TGA is read by our own
// code (Qt's reader lacks the run-length kinds) and TGA and GIF are written
// by our own code where Qt has no writer. Every file is checked for being
// whole before it is decoded, so a cut-off file is an error, never a partly
// grey picture. WMF stands as a placeholder picture.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

namespace tessarin {

// The media type codes that are pictures.
enum ImageType : int {
    IMG_BMP = 1,
    IMG_JPG = 3,
    IMG_PCX = 4,
    IMG_PNG = 5,
    IMG_TGA = 6,
    IMG_TIF = 7,
    IMG_GIF = 8,
    IMG_ICO = 9,
    IMG_WMF = 10,
};

// Results of the codec.
enum ImageResult : int {
    IMG_OK = 0,
    IMG_E_OPEN = 1,       // the file cannot be opened or read
    IMG_E_FORMAT = 2,     // not a picture of the type, or cut off, or damaged
    IMG_E_TYPE = 3,       // the type cannot be read or written
    IMG_E_WRITE = 4,      // the file cannot be written
    IMG_E_TOO_LARGE = 5,  // a size beyond what the program decodes
};

// The largest picture decoded: a side of 16384 pixels and 64 million pixels.
inline constexpr int kMaxImageSide = 16384;
inline constexpr qint64 kMaxImagePixels = 64LL * 1024 * 1024;

// The type code of a file name's extension (any letter case), or 0.
int ImageTypeOfPath(const QString& path);

class ImageCodec : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // type 0: by the file's extension.
    virtual int Load(const QString& path, int type, QImage* out) = 0;
    virtual int Save(const QString& path, int type, const QImage& image, int quality = 100) = 0;

signals:
    void Loaded(const QString& path, int type, int result);
    void Saved(const QString& path, int type, int result);
};

class QtImageCodec : public ImageCodec {
    Q_OBJECT
public:
    using ImageCodec::ImageCodec;
    int Load(const QString& path, int type, QImage* out) override;
    int Save(const QString& path, int type, const QImage& image, int quality = 100) override;
};

// Decodes a whole file's bytes (the codec's own road, also for tests).
int DecodeImage(const QByteArray& data, int type, QImage* out);
// Encodes image as type; quality for JPEG (0-100).
int EncodeImage(const QImage& image, int type, int quality, QByteArray* out);

// Hands out pictures from a script (by path; a path without one: the result
// given) and records every save.
class FakeImageCodec : public ImageCodec {
    Q_OBJECT
public:
    struct SaveCall {
        QString path;
        int type;
        QImage image;
    };
    using ImageCodec::ImageCodec;
    int Load(const QString& path, int type, QImage* out) override;
    int Save(const QString& path, int type, const QImage& image, int quality = 100) override;
    void SetPicture(const QString& path, const QImage& image) { pictures_.append({path, 0, image}); }
    void SetResult(int result) { result_ = result; }
    const QList<SaveCall>& Saves() const { return saves_; }

private:
    QList<SaveCall> pictures_;
    QList<SaveCall> saves_;
    int result_ = IMG_E_OPEN;
};

}  // namespace tessarin
