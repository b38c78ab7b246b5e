/*
 * Turns picture bytes into a QImage and back, choosing by type code between Qt's readers and
 * writers and the hand-written ones. A load settles the type, reads the whole file and passes it
 * to DecodeImage, which lets Qt see the bytes only after that type's structure check has passed. A
 * save encodes fully in memory and only then touches the disk. Both report through a signal as
 * well as the return value, and the fake codec emits the same signals while working from lists in
 * memory.
 */
#include "plat/qt/imgcodec.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include "plat/qt/imgformats.h"

namespace tessarin {

namespace {

// Qt's name of a format it reads or writes.
const char* qtFormat(int type) {
    switch (type) {
        case IMG_BMP: return "bmp";
        case IMG_JPG: return "jpeg";
        case IMG_PNG: return "png";
        case IMG_TIF: return "tiff";
        case IMG_GIF: return "gif";
        case IMG_ICO: return "ico";
        // PCX, TGA and WMF end here; both callers have already dealt with them before they ask for
        // a name.
        default: return nullptr;
    }
}

// The picture that stands for a metafile: the program draws no metafiles.
QImage wmfPlaceholder() {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::darkGray);
    // An outline drawn with a one-pixel pen covers one pixel more than its width and height, so 63
    // x 47 just reaches the last column and row of 64 x 48.
    p.drawRect(0, 0, 63, 47);
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("WMF"));
    return img;
}

int decodeWithQt(const QByteArray& data, int type, QImage* out) {
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, qtFormat(type));
    // Pixels stay as stored; an orientation tag in the file does not turn the picture.
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // The size comes from the header, so an oversized picture is refused before read() allocates
    // its pixels.
    if (size.isValid()) {
        if (int rc = img::CheckSize(size.width(), size.height()); rc != IMG_OK) return rc;
    }
    QImage img;
    if (!reader.read(&img) || img.isNull()) return IMG_E_FORMAT;
    *out = img;
    return IMG_OK;
}

}  // namespace

int ImageTypeOfPath(const QString& path) {
    // Only the part after the last dot counts, in upper case, so "b.JpG" matches "JPG" while
    // "x.jpeg" matches no row and gives 0.
    const QString ext = QFileInfo(path).suffix().toUpper();
    static const struct {
        const char* ext;
        int type;
    } table[] = {{"BMP", IMG_BMP}, {"JPG", IMG_JPG}, {"PCX", IMG_PCX}, {"PNG", IMG_PNG}, {"TGA", IMG_TGA},
                 {"TIF", IMG_TIF}, {"GIF", IMG_GIF}, {"ICO", IMG_ICO}, {"WMF", IMG_WMF}};
    for (const auto& row : table) {
        if (ext == QLatin1String(row.ext)) return row.type;
    }
    return 0;
}

int DecodeImage(const QByteArray& data, int type, QImage* out) {
    int rc;
    switch (type) {
        case IMG_PCX: return img::ReadPcx(data, out);
        case IMG_TGA: return img::ReadTga(data, out);
        // The bytes are not looked at, so any data of this type succeeds.
        case IMG_WMF: *out = wmfPlaceholder(); return IMG_OK;
        case IMG_BMP: rc = img::CheckBmp(data); break;
        case IMG_JPG: rc = img::CheckJpeg(data); break;
        case IMG_PNG: rc = img::CheckPng(data); break;
        case IMG_TIF: rc = img::CheckTiff(data); break;
        case IMG_GIF: rc = img::CheckGif(data); break;
        case IMG_ICO: rc = img::CheckIco(data); break;
        default: return IMG_E_TYPE;
    }
    if (rc != IMG_OK) return rc;
    return decodeWithQt(data, type, out);
}

// PCX, TGA and GIF return straight from their own writers; the rest go through QImageWriter into
// out. JPEG and BMP pass through RGB32 first, which drops alpha. WMF can be loaded but not saved
// and gives IMG_E_TYPE.
int EncodeImage(const QImage& image, int type, int quality, QByteArray* out) {
    if (image.isNull()) return IMG_E_FORMAT;
    switch (type) {
        case IMG_PCX: *out = img::WritePcx(image); return IMG_OK;
        case IMG_TGA: *out = img::WriteTga(image); return IMG_OK;
        case IMG_GIF: *out = img::WriteGif(image); return IMG_OK;
        case IMG_BMP:
        case IMG_JPG:
        case IMG_PNG:
        case IMG_TIF:
        case IMG_ICO: break;
        default: return IMG_E_TYPE;
    }
    QBuffer buf(out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, qtFormat(type));
    if (type == IMG_JPG) writer.setQuality(quality);
    // JPEG keeps no alpha; the others keep what the picture has.
    const QImage src = type == IMG_JPG || type == IMG_BMP ? image.convertToFormat(QImage::Format_RGB32) : image;
    return writer.write(src) ? IMG_OK : IMG_E_WRITE;
}

// Every outcome runs to the single emit at the end, so Loaded fires once per call and carries the
// type found from the extension, not the 0 passed in.
int QtImageCodec::Load(const QString& path, int type, QImage* out) {
    if (type == 0) type = ImageTypeOfPath(path);
    int rc;
    QFile f(path);
    if (type == 0) {
        rc = IMG_E_TYPE;
    } else if (!f.open(QIODevice::ReadOnly)) {
        rc = IMG_E_OPEN;
    } else if (f.size() > 1024LL * 1024 * 1024) {
        rc = IMG_E_TOO_LARGE;
    } else {
        const QByteArray data = f.readAll();
        // readAll() returns what it got even after a read error, so a length short of the file's
        // size is treated as unreadable.
        rc = data.size() == f.size() ? DecodeImage(data, type, out) : IMG_E_OPEN;
    }
    emit Loaded(path, type, rc);
    return rc;
}

int QtImageCodec::Save(const QString& path, int type, const QImage& image, int quality) {
    if (type == 0) type = ImageTypeOfPath(path);
    QByteArray data;
    int rc = EncodeImage(image, type, quality, &data);
    if (rc == IMG_OK) {
        // A failed write leaves the old file as it was.
        QSaveFile f(path);
        // The tests stop at the first failure, so commit() runs only after every byte was
        // accepted; without it QSaveFile discards its temporary file.
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) rc = IMG_E_WRITE;
    }
    emit Saved(path, type, rc);
    return rc;
}

// The loop does not stop at a match, so the picture set last for a path wins. A scripted picture
// also overrides result_.
int FakeImageCodec::Load(const QString& path, int type, QImage* out) {
    int rc = result_;
    for (const SaveCall& p : pictures_) {
        if (p.path == path) {
            *out = p.image;
            rc = IMG_OK;
        }
    }
    emit Loaded(path, type, rc);
    return rc;
}

// Always succeeds, whatever SetResult was given; the quality is not recorded.
int FakeImageCodec::Save(const QString& path, int type, const QImage& image, int) {
    saves_.append({path, type, image});
    emit Saved(path, type, IMG_OK);
    return IMG_OK;
}

}  // namespace tessarin
