/*
 * Finds the first video frame of a RIFF AVI and decodes it, reading only the chunks it needs.
 * ReadAviFrame0 makes a Parser for the call; Run checks the file header, walk collects header
 * fields and the frame's position, and decode turns that chunk into a picture. State builds up in
 * file order, so a frame is recognised only after its stream's format has been read. The file
 * reader and the fake both announce their result through FrameRead.
 */
#include "plat/qt/avireader.h"

#include <QFile>
#include <algorithm>
#include <cstdint>

#include "plat/qt/imgcodec.h"

namespace tessarin {

namespace {

// The cast to an unsigned byte stops 0xFF from widening to 0xFFFFFFFF where char is signed. No
// bounds are checked here; callers make sure of the length first.
std::uint32_t u8(const QByteArray& d, qint64 at) { return static_cast<std::uint8_t>(d[at]); }
std::uint32_t le16(const QByteArray& d, qint64 at) { return u8(d, at) | u8(d, at + 1) << 8; }
std::uint32_t le32(const QByteArray& d, qint64 at) { return le16(d, at) | le16(d, at + 2) << 16; }

// The first character lands in the low byte, as le32 reads it from the file: "RIFF" is 0x46464952.
constexpr quint32 fourcc(const char* s) {
    return static_cast<quint32>(static_cast<std::uint8_t>(s[0])) | static_cast<quint32>(static_cast<std::uint8_t>(s[1])) << 8 |
           static_cast<quint32>(static_cast<std::uint8_t>(s[2])) << 16 | static_cast<quint32>(static_cast<std::uint8_t>(s[3])) << 24;
}

// Frames larger than this are not decoded (a 4096 x 4096 picture of 32 bits).
constexpr qint64 kMaxFrameBytes = 64LL * 1024 * 1024;
// Lists nest no deeper than movi/rec inside the file.
constexpr int kMaxDepth = 4;

// Serves one file only: the fields filled by walk are not reset. The device is borrowed and must
// outlive the parser.
class Parser {
public:
    explicit Parser(QIODevice* dev) : dev_(dev), size_(dev->size()) {}

    int Run(QImage* out, AviInfo* info) {
        QByteArray head;
        if (!read(0, 12, &head)) return AVI_E_FORMAT;
        if (le32(head, 0) != fourcc("RIFF") || le32(head, 8) != fourcc("AVI ")) return AVI_E_FORMAT;
        // The RIFF length counts from byte 8. A length of 1000 ends the walk at 1008, or at the
        // end of the file if that comes sooner.
        const qint64 end = std::min<qint64>(size_, 8 + static_cast<qint64>(le32(head, 4)));
        int rc = walk(12, end, 0);
        // Copied before the result is tested, so the caller also gets the header fields of a file
        // that fails later.
        if (info) *info = info_;
        if (rc != AVI_OK) return rc;
        if (!haveMain_) return AVI_E_FORMAT;
        if (videoStream_ < 0) return AVI_E_NO_VIDEO;
        if (frameAt_ < 0) return AVI_E_NO_VIDEO;
        return decode(out);
    }

private:
    bool read(qint64 at, qint64 n, QByteArray* out) {
        // Testing the range against the file size first keeps a damaged length from asking for a
        // huge buffer.
        if (at < 0 || n < 0 || at + n > size_ || !dev_->seek(at)) return false;
        *out = dev_->read(n);
        // A short read is a failure, so after success callers may index all n bytes.
        return out->size() == n;
    }

    // Goes through the chunks between at and end, calling itself for the lists that matter, and
    // stops at the first frame. AVI_OK means only that the structure held; Run tells from the
    // fields whether anything was found.
    int walk(qint64 at, qint64 end, int depth) {
        if (depth > kMaxDepth) return AVI_E_FORMAT;
        while (at + 8 <= end && frameAt_ < 0) {
            QByteArray h;
            if (!read(at, 8, &h)) return AVI_E_FORMAT;
            const quint32 id = le32(h, 0);
            const qint64 len = le32(h, 4);
            const qint64 data = at + 8;
            // A chunk must fit in the list around it, so a wrong length cannot lead the walk
            // outside its parent.
            if (data + len > end) return AVI_E_FORMAT;
            if (id == fourcc("LIST")) {
                QByteArray t;
                if (len < 4 || !read(data, 4, &t)) return AVI_E_FORMAT;
                const quint32 type = le32(t, 0);
                const bool movi = type == fourcc("movi") || type == fourcc("rec ");
                if (type == fourcc("movi") && !haveMain_) return AVI_E_FORMAT;
                // Other lists are stepped over whole, like unknown chunks.
                if (type == fourcc("hdrl") || type == fourcc("strl") || movi) {
                    // Frame chunks count only inside movi or rec lists, so the flag is put back
                    // once the nested list is done.
                    const bool was = inMovi_;
                    inMovi_ = movi;
                    if (int rc = walk(data + 4, data + len, depth + 1); rc != AVI_OK) return rc;
                    inMovi_ = was;
                }
            } else if (id == fourcc("avih")) {
                if (int rc = mainHeader(data, len); rc != AVI_OK) return rc;
            } else if (id == fourcc("strh")) {
                QByteArray s;
                if (len < 8 || !read(data, 8, &s)) return AVI_E_FORMAT;
                // Streams are numbered by the order of their strh chunks. With audio first and
                // video second, videoStream_ becomes 1 and the frames are named "01db" or "01dc".
                ++stream_;
                streamIsVideo_ = le32(s, 0) == fourcc("vids");
            } else if (id == fourcc("strf")) {
                // strf has no type of its own; the strh before it decides. Formats of later video
                // streams are ignored.
                if (streamIsVideo_ && videoStream_ < 0) {
                    if (int rc = videoFormat(data, len); rc != AVI_OK) return rc;
                    videoStream_ = stream_;
                }
            } else if (inMovi_ && videoStream_ >= 0 && isFrameOf(id, videoStream_) && len > 0) {
                frameAt_ = data;
                frameLen_ = len;
            }
            // Chunks are padded to an even length that len does not count: data at 100 with length
            // 7 puts the next header at 108.
            at = data + len + (len & 1);
        }
        return AVI_OK;
    }

    // Matches two decimal digits followed by "db" or "dc"; an audio chunk such as "01wb" fails on
    // the letters.
    static bool isFrameOf(quint32 id, int stream) {
        const char c0 = static_cast<char>(id & 0xFF), c1 = static_cast<char>(id >> 8 & 0xFF);
        const char c2 = static_cast<char>(id >> 16 & 0xFF), c3 = static_cast<char>(id >> 24 & 0xFF);
        if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9') return false;
        if (!(c2 == 'd' && (c3 == 'b' || c3 == 'c'))) return false;
        return (c0 - '0') * 10 + (c1 - '0') == stream;
    }

    int mainHeader(qint64 at, qint64 len) {
        QByteArray m;
        if (len < 40 || !read(at, 40, &m)) return AVI_E_FORMAT;
        info_.microSecPerFrame = le32(m, 0);
        info_.frames = le32(m, 16);
        // Unsigned values in 64 bits: a side with its top bit set stays large and fails the limit
        // below instead of turning negative.
        const qint64 w = le32(m, 32), h = le32(m, 36);
        // Each frame needs at least its 8-byte chunk header in the file.
        if (static_cast<qint64>(info_.frames) > size_ / 8) return AVI_E_TOO_LARGE;
        // These sides are only checked; the size used for decoding comes from videoFormat.
        if (w > kMaxImageSide || h > kMaxImageSide) return AVI_E_TOO_LARGE;
        haveMain_ = true;
        return AVI_OK;
    }

    int videoFormat(qint64 at, qint64 len) {
        QByteArray b;
        if (len < 40 || !read(at, 40, &b)) return AVI_E_FORMAT;
        const qint64 hdr = le32(b, 0);
        const qint64 w = static_cast<std::int32_t>(le32(b, 4));
        // A negative height marks rows stored from the top: -6 means six rows, top-down. In 64
        // bits even the smallest 32-bit value can be negated.
        const qint64 h = static_cast<std::int32_t>(le32(b, 8));
        bits_ = static_cast<int>(le16(b, 14));
        info_.compression = le32(b, 16);
        const qint64 ah = h < 0 ? -h : h;
        if (w <= 0 || ah == 0) return AVI_E_FORMAT;
        if (w > kMaxImageSide || ah > kMaxImageSide || w * ah > kMaxImagePixels) return AVI_E_TOO_LARGE;
        topDown_ = h < 0;
        info_.width = static_cast<int>(w);
        info_.height = static_cast<int>(ah);
        // The palette starts hdr bytes into the chunk, so hdr has to lie within it.
        if (hdr < 40 || hdr > len) return AVI_E_FORMAT;
        if (info_.compression == 0 && bits_ == 8) {
            qint64 colours = le32(b, 32);
            // Zero stands for the full palette; with a 40-byte header the chunk must then hold 40
            // + 256 * 4 = 1064 bytes.
            if (colours == 0) colours = 256;
            if (colours > 256 || hdr + colours * 4 > len) return AVI_E_FORMAT;
            QByteArray pal;
            if (!read(at + hdr, colours * 4, &pal)) return AVI_E_FORMAT;
            // Entries the file leaves out stay black, so each pixel byte has a colour.
            palette_.fill(qRgb(0, 0, 0), 256);
            // Palette entries are stored as blue, green, red and a spare byte.
            for (qint64 i = 0; i < colours; ++i)
                palette_[i] = qRgb(static_cast<int>(u8(pal, i * 4 + 2)), static_cast<int>(u8(pal, i * 4 + 1)),
                                   static_cast<int>(u8(pal, i * 4)));
        }
        return AVI_OK;
    }

    int decode(QImage* out) {
        if (frameLen_ > kMaxFrameBytes) return AVI_E_TOO_LARGE;
        QByteArray f;
        if (!read(frameAt_, frameLen_, &f)) return AVI_E_FORMAT;
        const quint32 c = info_.compression;
        // The picture takes its size from the JPEG data, which is not compared with the stream's
        // format.
        if (c == fourcc("MJPG") || c == fourcc("mjpg") || c == fourcc("JPEG")) {
            QImage img;
            const int rc = DecodeImage(f, IMG_JPG, &img);
            if (rc == IMG_E_TOO_LARGE) return AVI_E_TOO_LARGE;
            if (rc != IMG_OK) return AVI_E_FORMAT;
            *out = img;
            return AVI_OK;
        }
        if (c != 0 && c != fourcc("DIB ")) return AVI_E_CODEC;
        if (bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32) return AVI_E_CODEC;
        const int w = info_.width, h = info_.height;
        // Rows are padded to four bytes: 7 pixels of 24 bits take 21 bytes and a stride of 24.
        const qint64 stride = (static_cast<qint64>(w) * bits_ + 31) / 32 * 4;
        // This one check covers the pixel reads below, which have none of their own. Extra bytes
        // after the last row are accepted.
        if (stride * h > f.size()) return AVI_E_FORMAT;
        QImage img(w, h, QImage::Format_RGB32);
        if (img.isNull()) return AVI_E_TOO_LARGE;
        for (int y = 0; y < h; ++y) {
            // Bottom-up files store the top row last: with six rows, y = 0 reads stored row 5.
            const qint64 row = (topDown_ ? y : h - 1 - y) * stride;
            auto* px = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                switch (bits_) {
                    case 8: px[x] = palette_.value(static_cast<int>(u8(f, row + x))); break;
                    case 16: {
                        const std::uint32_t v = le16(f, row + x * 2);
                        // Five bits per colour, red highest. Scaling by 255 / 31 maps 31 to 255,
                        // where a plain shift by 3 would end at 248.
                        px[x] = qRgb(static_cast<int>((v >> 10 & 31) * 255 / 31), static_cast<int>((v >> 5 & 31) * 255 / 31),
                                     static_cast<int>((v & 31) * 255 / 31));
                        break;
                    }
                    default: {
                        const qint64 p = row + static_cast<qint64>(x) * (bits_ / 8);
                        // Bytes run blue, green, red; with 32 bits the fourth is passed over.
                        px[x] = qRgb(static_cast<int>(u8(f, p + 2)), static_cast<int>(u8(f, p + 1)), static_cast<int>(u8(f, p)));
                    }
                }
            }
        }
        *out = img;
        return AVI_OK;
    }

    QIODevice* dev_;
    qint64 size_;
    AviInfo info_;
    bool haveMain_ = false;
    bool inMovi_ = false;
    // Number of the latest strh, -1 before the first.
    int stream_ = -1;
    bool streamIsVideo_ = false;
    int videoStream_ = -1;
    int bits_ = 0;
    bool topDown_ = false;
    QList<QRgb> palette_;
    // Stays -1 until a frame is found; a found position ends the loops of walk at all depths.
    qint64 frameAt_ = -1;
    qint64 frameLen_ = 0;
};

}  // namespace

int ReadAviFrame0(QIODevice* dev, QImage* out, AviInfo* info) {
    // The parser seeks and needs the size up front, which a sequential device cannot offer.
    if (dev == nullptr || !dev->isReadable() || dev->isSequential()) return AVI_E_OPEN;
    return Parser(dev).Run(out, info);
}

int FileAviFrameReader::FirstFrame(const QString& path, QImage* out, AviInfo* info) {
    QFile f(path);
    const int rc = f.open(QIODevice::ReadOnly) ? ReadAviFrame0(&f, out, info) : AVI_E_OPEN;
    // Failures are announced too, a file that does not open included.
    emit FrameRead(path, rc);
    return rc;
}

int FakeAviFrameReader::FirstFrame(const QString& path, QImage* out, AviInfo* info) {
    // A frame that was set wins over the result; SetResult shows only while the frame is null.
    int rc = frame_.isNull() ? result_ : AVI_OK;
    if (rc == AVI_OK) {
        *out = frame_;
        if (info) {
            *info = AviInfo{};
            info->frames = 1;
            info->width = frame_.width();
            info->height = frame_.height();
        }
    }
    emit FrameRead(path, rc);
    return rc;
}

}  // namespace tessarin
