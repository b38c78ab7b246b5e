// The first frame of a generated 64 x 48 clip through the platform's file
// reader; a WAV file, a clip with only a sound stream and a missing file
// answer false and leave the caller's picture alone.
#include "authoring/db/cbavi.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

// Builds small AVI and WAV files byte by byte in a temporary directory and runs GrabAviFirstFrame
// on them through the platform's file reader. The number and chunk helpers write the RIFF pieces,
// MakeAvi nests them into a clip, and Pattern supplies pictures that can be compared pixel by
// pixel. These argument variables sit outside the test because QGuiApplication keeps referring to
// them for as long as it lives.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// Writes the lowest byte first, as RIFF requires: 40 becomes 28 00 00 00 in hexadecimal.
void Put32(QByteArray& d, quint32 v) {
    for (int i = 0; i < 4; ++i) d.append(static_cast<char>(v >> (8 * i) & 0xFF));
}
void Put16(QByteArray& d, quint16 v) {
    d.append(static_cast<char>(v & 0xFF));
    d.append(static_cast<char>(v >> 8));
}
// The size field counts the body without its padding, yet an odd body gets one zero byte so that
// the next chunk starts at an even offset. A body of 3 bytes stores size 3 and takes 12 bytes in
// all.
QByteArray Chunk(const char* id, const QByteArray& body) {
    QByteArray d(id, 4);
    Put32(d, static_cast<quint32>(body.size()));
    d += body;
    if (body.size() & 1) d.append('\0');
    return d;
}
QByteArray List(const char* type, const QByteArray& body) { return Chunk("LIST", QByteArray(type, 4) + body); }

// The seed shifts red and blue, so pixel (0,0) is (0,0,0) for seed 0 and (9,0,9) for seed 9. A
// reader that returned the second frame would therefore fail the comparison.
QImage Pattern(int w, int h, int seed) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb((x * 4 + seed) % 256, (y * 5) % 256, (x + y + seed) % 256));
    return img;
}

// A clip of uncompressed 24-bit frames, bottom-up rows; with video false
// its one stream is sound and its chunks are sound data.
QByteArray MakeAvi(const QList<QImage>& frames, bool video = true) {
    const int w = frames.isEmpty() ? 1 : frames[0].width(), h = frames.isEmpty() ? 1 : frames[0].height();
    QByteArray avih;
    for (quint32 v : {40000u, 0u, 0u, 0x10u, static_cast<quint32>(frames.size()), 0u, 1u, 0u, static_cast<quint32>(w),
                      static_cast<quint32>(h)})
        Put32(avih, v);
    // Ten fields of 4 bytes and these 16 reserved ones make the 56 bytes of the AVI main header.
    avih += QByteArray(16, '\0');
    QByteArray strh(video ? "vids" : "auds", 4);
    strh += QByteArray(video ? "DIB " : "\0\0\0\0", 4);
    strh += QByteArray(48, '\0');
    QByteArray strf;
    if (video) {
        Put32(strf, 40);
        Put32(strf, static_cast<quint32>(w));
        // A positive height in a bitmap header means rows stored from the bottom up, which is why
        // the row loop below counts down.
        Put32(strf, static_cast<quint32>(h));
        Put16(strf, 1);
        Put16(strf, 24);
        for (int i = 0; i < 6; ++i) Put32(strf, 0);
    } else {
        Put16(strf, 1);  // PCM, mono, 8000 Hz, 8 bits
        Put16(strf, 1);
        Put32(strf, 8000);
        Put32(strf, 8000);
        Put16(strf, 1);
        Put16(strf, 8);
    }
    QByteArray movi;
    for (const QImage& f : frames) {
        QByteArray rows;
        // Bitmap rows are padded to a multiple of 4 bytes. A width of 5 has 15 bytes of pixels and
        // gives (120 + 31) / 32 * 4 = 16, so one zero is added.
        const int stride = (f.width() * 24 + 31) / 32 * 4;
        for (int y = f.height() - 1; y >= 0; --y) {
            QByteArray row;
            for (int x = 0; x < f.width(); ++x) {
                const QRgb c = f.pixel(x, y);
                row.append(static_cast<char>(qBlue(c)));
                row.append(static_cast<char>(qGreen(c)));
                row.append(static_cast<char>(qRed(c)));
            }
            row.resize(stride, '\0');
            rows += row;
        }
        movi += Chunk(video ? "00db" : "00wb", rows);
    }
    return Chunk("RIFF",
                 QByteArray("AVI ", 4) +
                     List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf))) +
                     List("movi", movi));
}

std::string WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& data) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(data);
    return QFile::encodeName(path).toStdString();
}

TEST(CbTablesAvi, FirstFrameOfAClipAndNothingFromOtherFiles) {
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    tessarin::FileAviFrameReader reader;
    const QImage f0 = Pattern(64, 48, 0);
    const std::string clip = WriteFile(dir, "clip.avi", MakeAvi({f0, Pattern(64, 48, 9)}));

    QImage bitmap;
    ASSERT_TRUE(GrabAviFirstFrame(clip, bitmap, reader));
    EXPECT_EQ(bitmap.size(), QSize(64, 48));
    // QImage's comparison also looks at the pixel format, so the frame is first brought to the
    // format of the pattern.
    EXPECT_EQ(bitmap.convertToFormat(QImage::Format_RGB32), f0);

    QByteArray wave("RIFF", 4);
    QByteArray body("WAVEfmt ", 8);
    Put32(body, 16);
    body += QByteArray(16, '\1');
    // The explicit length is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    body += QByteArray("data\4\0\0\0\1\2\3\4", 12);
    Put32(wave, static_cast<quint32>(body.size()));
    wave += body;
    const QImage before = Pattern(5, 4, 3);
    // The last two entries name a file that was never written and an empty path, which is refused
    // before the reader is asked.
    for (const std::string& path :
         {WriteFile(dir, "sound.wav", wave), WriteFile(dir, "sound.avi", MakeAvi({Pattern(4, 4, 0)}, false)),
          WriteFile(dir, "empty.avi", QByteArray()),
          QFile::encodeName(dir.filePath(QStringLiteral("none.avi"))).toStdString(), std::string()}) {
        SCOPED_TRACE(path);
        QImage kept = before;
        EXPECT_FALSE(GrabAviFirstFrame(path, kept, reader));
        EXPECT_EQ(kept, before);
    }
}

}  // namespace
