// Frame 0 of generated AVI clips: plain 24-bit and 8-bit frames, a
// top-down frame, and headers that promise too much.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "plat/qt/avireader.h"

using namespace tessarin;

namespace {

// QGuiApplication keeps references to argc and argv, so both must outlive the application object
// of each test.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// Low byte first whatever the host's byte order, the counterpart of le32 in the reader.
void put32(QByteArray& d, quint32 v) {
    for (int i = 0; i < 4; ++i) d.append(static_cast<char>(v >> (8 * i) & 0xFF));
}
void put16(QByteArray& d, quint16 v) {
    d.append(static_cast<char>(v & 0xFF));
    d.append(static_cast<char>(v >> 8));
}
// The length leaves out the padding byte, which is what the reader has to allow for.
QByteArray chunk(const char* id, const QByteArray& body) {
    QByteArray d(id, 4);
    put32(d, static_cast<quint32>(body.size()));
    d += body;
    if (body.size() & 1) d.append('\0');
    return d;
}
// The type counts as part of the body, so a list with nothing in it has length 4.
QByteArray list(const char* type, const QByteArray& body) { return chunk("LIST", QByteArray(type, 4) + body); }

// The header values are independent of the frames handed to makeAvi, so a test can make the two
// disagree.
struct Clip {
    int width = 8, height = 6, bits = 24;
    quint32 frames = 2;         // as the main header says
    bool topDown = false;
    int headerWidth = -1;       // the main header's width (-1: width)
    bool mjpeg = false;         // Motion JPEG frames in place of DIB rows
};

// The rows of a DIB of img, stored from the bottom unless top-down.
QByteArray dibRows(const QImage& img, int bits, bool topDown) {
    QByteArray d;
    const int stride = (img.width() * bits + 31) / 32 * 4;
    for (int r = 0; r < img.height(); ++r) {
        const int y = topDown ? r : img.height() - 1 - r;
        QByteArray row;
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (bits == 8) {
                row.append(static_cast<char>(qRed(c)));  // the palette is grey levels by red
            } else {
                row.append(static_cast<char>(qBlue(c)));
                row.append(static_cast<char>(qGreen(c)));
                row.append(static_cast<char>(qRed(c)));
            }
        }
        // Zeros fill the row up to the stride: at width 7, 21 bytes become 24 with 24 bits, and 7
        // become 8 with 8 bits.
        row.resize(stride, '\0');
        d += row;
    }
    return d;
}

// Lays out the main header, one video stream, a JUNK chunk and the movi list. The order of the
// put32 calls sets the offsets the parser reads from: the frame count at 16, the width at 32 and
// the height at 36.
QByteArray makeAvi(const Clip& c, const QList<QImage>& frames) {
    QByteArray avih;
    put32(avih, 40000);  // 25 frames a second
    put32(avih, 0);
    put32(avih, 0);
    put32(avih, 0x10);
    put32(avih, c.frames);
    put32(avih, 0);
    put32(avih, 1);
    put32(avih, 0);
    put32(avih, static_cast<quint32>(c.headerWidth < 0 ? c.width : c.headerWidth));
    put32(avih, static_cast<quint32>(c.height));
    // Brings the header from 40 to 56 bytes; the parser reads the first 40.
    avih += QByteArray(16, '\0');
    QByteArray strh("vids", 4);
    strh += QByteArray(c.mjpeg ? "MJPG" : "DIB ", 4);
    strh += QByteArray(48, '\0');
    QByteArray strf;
    put32(strf, 40);
    put32(strf, static_cast<quint32>(c.width));
    // The cast wraps a negative height, -6 becoming 0xFFFFFFFA, and the parser reads it back as
    // signed.
    put32(strf, static_cast<quint32>(c.topDown ? -c.height : c.height));
    put16(strf, 1);
    put16(strf, static_cast<quint16>(c.bits));
    if (c.mjpeg) strf += QByteArray("MJPG", 4);
    else put32(strf, 0);
    put32(strf, 0);
    put32(strf, 0);
    put32(strf, 0);
    // The number of palette entries, at offset 32 of the format.
    put32(strf, c.bits == 8 ? 256 : 0);
    put32(strf, 0);
    // Entry i is the grey of level i, so the red value stored by dibRows gives back the same grey
    // pixel.
    if (c.bits == 8)
        for (int i = 0; i < 256; ++i) put32(strf, static_cast<quint32>(i << 16 | i << 8 | i));
    QByteArray movi;
    for (const QImage& f : frames) {
        if (c.mjpeg) {
            QByteArray jpeg;
            QBuffer b(&jpeg);
            b.open(QIODevice::WriteOnly);
            f.save(&b, "JPEG", 95);
            movi += chunk("00dc", jpeg);
        } else {
            movi += chunk("00db", dibRows(f, c.bits, c.topDown));
        }
    }
    // The JUNK body has an odd length on purpose: the parser reaches movi only if it steps over
    // the padding byte as well.
    const QByteArray body = QByteArray("AVI ", 4) + list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf))) +
                            chunk("JUNK", QByteArray(7, '\0')) + list("movi", movi);
    return chunk("RIFF", body);
}

// The seed shifts the pattern so that frames differ: pixel (0, 0) is built from 0 with seed 0 and
// from 50 with seed 1. Grey pictures are for 8 bits, where dibRows stores red alone.
QImage colours(int w, int h, int seed, bool grey = false) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = (x * 31 + y * 17 + seed * 50) % 256;
            img.setPixel(x, y, grey ? qRgb(v, v, v) : qRgb(v, (v * 3) % 256, 255 - v));
        }
    return img;
}

// A QBuffer can seek, so the reader accepts it like a file.
int read(const QByteArray& data, QImage* out, AviInfo* info = nullptr) {
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    return ReadAviFrame0(&buf, out, info);
}

}  // namespace

TEST(WsPlatAvi, FrameZeroIsTheFrameWritten) {
    QGuiApplication app(argc, argv);
    struct {
        int bits;
        bool topDown;
        bool grey;
    } cases[] = {{24, false, false}, {24, true, false}, {8, false, true}};
    for (const auto& k : cases) {
        // Gives the cases the labels 240, 241 and 80.
        SCOPED_TRACE(k.bits * 10 + k.topDown);
        Clip c;
        c.bits = k.bits;
        c.topDown = k.topDown;
        c.width = 7;  // rows padded to whole words
        // The second frame differs from the first, so a reader that went on to the later chunk
        // would fail the comparison.
        const QImage f0 = colours(c.width, c.height, 0, k.grey), f1 = colours(c.width, c.height, 1, k.grey);
        QImage out;
        AviInfo info;
        ASSERT_EQ(read(makeAvi(c, {f0, f1}), &out, &info), AVI_OK);
        EXPECT_EQ(info.frames, 2u);
        EXPECT_EQ(info.microSecPerFrame, 40000u);
        ASSERT_EQ(out.size(), f0.size());
        // Uncompressed frames must come back exactly, pixel for pixel.
        EXPECT_EQ(out.convertToFormat(QImage::Format_RGB32), f0);
    }
}

TEST(WsPlatAvi, MotionJpegFrames) {
    QGuiApplication app(argc, argv);
    Clip c;
    c.width = 32;
    c.height = 24;
    c.mjpeg = true;
    QImage f0(32, 24, QImage::Format_RGB32);
    // One flat colour keeps the JPEG loss small enough for the tolerance of 6 below.
    f0.fill(qRgb(200, 100, 50));
    QImage out;
    AviInfo info;
    ASSERT_EQ(read(makeAvi(c, {f0}), &out, &info), AVI_OK);
    ASSERT_EQ(out.size(), f0.size());
    const QRgb p = out.pixel(16, 12);
    EXPECT_NEAR(qRed(p), 200, 6);
    EXPECT_NEAR(qGreen(p), 100, 6);
    EXPECT_NEAR(qBlue(p), 50, 6);
}

TEST(WsPlatAvi, AFileOnDiskThroughTheService) {
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.avi"));
    const QImage f0 = colours(16, 12, 3);
    Clip c;
    c.width = 16;
    c.height = 12;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(makeAvi(c, {f0, colours(16, 12, 4)}));
    // Closing writes out buffered data before the reader opens the file by name.
    f.close();
    FileAviFrameReader reader;
    QImage out;
    EXPECT_EQ(reader.FirstFrame(path, &out), AVI_OK);
    EXPECT_EQ(out.convertToFormat(QImage::Format_RGB32), f0);
    EXPECT_EQ(reader.FirstFrame(dir.filePath(QStringLiteral("none.avi")), &out), AVI_E_OPEN);
}

TEST(WsPlatAvi, HeadersThatPromiseTooMuchAreRefused) {
    QGuiApplication app(argc, argv);
    const QImage f0 = colours(8, 6, 0);
    QImage out;
    Clip many;
    // At 8 bytes a frame, this count would need a file of about 16 GiB.
    many.frames = 0x7FFFFFFF;
    EXPECT_EQ(read(makeAvi(many, {f0}), &out), AVI_E_TOO_LARGE);
    Clip wide;
    // Only the main header is wide; the stream's format still says 8, so the refusal has to come
    // from mainHeader.
    wide.headerWidth = 1 << 20;
    EXPECT_EQ(read(makeAvi(wide, {f0}), &out), AVI_E_TOO_LARGE);
    // A format that claims a frame far larger than the chunk holds.
    Clip big;
    big.width = 4000;
    big.height = 4000;
    // The format calls for 12000 * 4000 = 48000000 bytes, under the frame limit, while the chunk
    // holds 24 * 6 = 144. decode refuses it before making the picture.
    EXPECT_EQ(read(makeAvi(big, {f0}), &out), AVI_E_FORMAT);
}

TEST(WsPlatAvi, CutOffAndForeignFilesAreErrors) {
    QGuiApplication app(argc, argv);
    const QByteArray whole = makeAvi(Clip{}, {colours(8, 6, 0)});
    QImage out;
    // Lengths 0 and 11 are too short for the 12-byte file header; the longer cuts leave a list
    // that reaches past the end of the data.
    for (qsizetype cut : {qsizetype{0}, qsizetype{11}, qsizetype{40}, whole.size() / 2, whole.size() - 3}) {
        SCOPED_TRACE(cut);
        EXPECT_NE(read(whole.left(cut), &out), AVI_OK);
    }
    EXPECT_EQ(read(QByteArray("RIFF\4\0\0\0WAVE"), &out), AVI_E_FORMAT);
    Clip none;
    // The movi list is empty although the main header promises two frames, so the stream is found
    // but no frame of it.
    EXPECT_EQ(read(makeAvi(none, {}), &out), AVI_E_NO_VIDEO);
}
