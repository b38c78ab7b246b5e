// The picture codec on every type it writes: a 64 x 48 picture written and
// read back keeps its size and pixels (JPEG within a tolerance), and every
// cut-off file is an error.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "plat/qt/imgcodec.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};


// Blocks of a few colours with a gradient band, so that both the palette
// writers (GIF) and the true-colour ones are exercised.
QImage sample() {
    QImage img(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            if (y < 16) img.setPixel(x, y, qRgb(x * 4, 255 - x * 4, y * 8));
            else img.setPixel(x, y, (x / 8 + y / 8) % 3 == 0 ? qRgb(200, 30, 30) : (x / 8) % 2 ? qRgb(20, 20, 220) : qRgb(250, 250, 250));
        }
    return img;
}

// A GIF keeps at most 256 colours: the sample's gradient has 64 x 16, so
// the exact palette is tried on a picture of 160 colours.
QImage fewColours() {
    QImage img(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) img.setPixel(x, y, qRgb((x / 8) * 30, (y / 12) * 60, ((x + y) % 5) * 50));
    return img;
}

// The mean difference per channel, for JPEG, whose sharp colour edges move
// single pixels far.
double meanDiff(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

int maxDiff(const QImage& a, const QImage& b) {
    int m = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            m = std::max({m, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return m;
}

struct Case {
    const char* ext;
    int type;
    int tolerance;  // the largest difference of a channel; -1: JPEG's mean
};

const Case kCases[] = {{"bmp", IMG_BMP, 0}, {"jpg", IMG_JPG, -1}, {"png", IMG_PNG, 0}, {"gif", IMG_GIF, 0},
                       {"tif", IMG_TIF, 0}, {"tga", IMG_TGA, 0},  {"pcx", IMG_PCX, 0}, {"ico", IMG_ICO, 0}};

}  // namespace

TEST(WsPlatCodec, EveryTypeWrittenAndReadBack) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QtImageCodec codec;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ext);
        const QImage src = c.type == IMG_GIF ? fewColours() : sample();
        const QString path = dir.filePath(QStringLiteral("pic.") + QLatin1String(c.ext));
        ASSERT_EQ(codec.Save(path, c.type, src), IMG_OK);
        QImage back;
        ASSERT_EQ(codec.Load(path, 0, &back), IMG_OK);  // the type by extension
        ASSERT_EQ(back.size(), QSize(64, 48));
        if (c.tolerance < 0) {
            EXPECT_LE(meanDiff(src, back), 6.0);
        } else {
            EXPECT_LE(maxDiff(src, back), c.tolerance);
        }
    }
}

TEST(WsPlatCodec, ManyColoursInAGifComeBackClose) {
    QApplication app(argc, argv);
    QByteArray data;
    ASSERT_EQ(EncodeImage(sample(), IMG_GIF, 100, &data), IMG_OK);
    QImage back;
    ASSERT_EQ(DecodeImage(data, IMG_GIF, &back), IMG_OK);
    EXPECT_LE(maxDiff(sample(), back), 43);  // half a step of the 3-3-2 cube
}

TEST(WsPlatCodec, EveryCutOffFileIsAnError) {
    QApplication app(argc, argv);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ext);
        QByteArray whole;
        ASSERT_EQ(EncodeImage(c.type == IMG_GIF ? fewColours() : sample(), c.type, 90, &whole), IMG_OK);
        for (qsizetype cut : {qsizetype{0}, qsizetype{1}, qsizetype{10}, whole.size() / 3, whole.size() / 2, whole.size() - 2}) {
            SCOPED_TRACE(cut);
            QImage img;
            EXPECT_NE(DecodeImage(whole.left(cut), c.type, &img), IMG_OK);
        }
    }
}

TEST(WsPlatCodec, HugeSizesAreRefusedBeforeDecoding) {
    QApplication app(argc, argv);
    // A TGA and a PCX header that promise 60000 x 60000 pixels.
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = tga[14] = static_cast<char>(0x60);
    tga[13] = tga[15] = static_cast<char>(0xEA);
    tga[16] = 24;
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx[8] = pcx[10] = static_cast<char>(0x60);
    pcx[9] = pcx[11] = static_cast<char>(0xEA);
    pcx[65] = 3;
    pcx[66] = static_cast<char>(0x60);
    pcx[67] = static_cast<char>(0xEA);
    QImage img;
    EXPECT_EQ(DecodeImage(tga, IMG_TGA, &img), IMG_E_TOO_LARGE);
    EXPECT_EQ(DecodeImage(pcx, IMG_PCX, &img), IMG_E_TOO_LARGE);
}

TEST(WsPlatCodec, TypesByExtensionAndTheOnesWithoutACodec) {
    EXPECT_EQ(ImageTypeOfPath(QStringLiteral("/a/b.JpG")), IMG_JPG);
    EXPECT_EQ(ImageTypeOfPath(QStringLiteral("x.jpeg")), 0);
    EXPECT_EQ(ImageTypeOfPath(QStringLiteral("noext")), 0);
    QApplication app(argc, argv);
    QImage img;
    EXPECT_EQ(DecodeImage(QByteArray("anything"), IMG_WMF, &img), IMG_OK);  // the placeholder
    EXPECT_FALSE(img.isNull());
    QByteArray out;
    EXPECT_EQ(EncodeImage(img, IMG_WMF, 100, &out), IMG_E_TYPE);
    EXPECT_EQ(DecodeImage(QByteArray("x"), 300, &img), IMG_E_TYPE);
}

TEST(WsPlatCodec, AFailedLoadOrSaveIsReported) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QtImageCodec codec;
    QImage img;
    EXPECT_EQ(codec.Load(dir.filePath(QStringLiteral("missing.png")), 0, &img), IMG_E_OPEN);
    EXPECT_EQ(codec.Save(dir.filePath(QStringLiteral("no/such/dir/a.png")), 0, sample()), IMG_E_WRITE);
}

TEST(WsPlatCodec, OurReadersOtherKinds) {
    // A run-length TGA of 3 x 2, rows from the bottom: a run of three red
    // pixels (the bottom row), then a raw packet of green, blue, white.
    QByteArray tga(18, '\0');
    tga[2] = 10;
    tga[12] = 3;
    tga[14] = 2;
    tga[16] = 24;
    tga.append("\x82\x00\x00\xFF", 4);
    tga.append("\x02\x00\xFF\x00\xFF\x00\x00\xFF\xFF\xFF", 10);
    QImage img;
    ASSERT_EQ(DecodeImage(tga, IMG_TGA, &img), IMG_OK);
    ASSERT_EQ(img.size(), QSize(3, 2));
    EXPECT_EQ(img.pixel(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(2, 1), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(1, 0), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(2, 0), qRgb(255, 255, 255));
    // A run longer than the picture is cut, not written past its end.
    QByteArray longRun = tga.left(18);
    longRun.append("\xFF\x10\x20\x30", 4);
    ASSERT_EQ(DecodeImage(longRun, IMG_TGA, &img), IMG_OK);
    EXPECT_EQ(img.pixel(2, 0), qRgb(0x30, 0x20, 0x10));

    // An 8-bit paletted PCX of 4 x 2 (rows of 4 bytes): indexes 0 1 2 2 and
    // a run of four 3s, with the palette behind 0x0C.
    QByteArray pcx(128, '\0');
    pcx[0] = 0x0A;
    pcx[1] = 5;
    pcx[2] = 1;
    pcx[3] = 8;
    pcx[8] = 3;
    pcx[10] = 1;
    pcx[65] = 1;
    pcx[66] = 4;
    pcx.append("\x00\x01\xC2\x02\xC4\x03", 6);
    QByteArray palette(768, '\0');
    const int colours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {10, 20, 30}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) palette[i * 3 + k] = static_cast<char>(colours[i][k]);
    pcx.append('\x0C');
    pcx.append(palette);
    ASSERT_EQ(DecodeImage(pcx, IMG_PCX, &img), IMG_OK);
    ASSERT_EQ(img.size(), QSize(4, 2));
    EXPECT_EQ(img.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(3, 0), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(0, 1), qRgb(10, 20, 30));
    // Without its palette the same file is damaged.
    EXPECT_EQ(DecodeImage(pcx.left(pcx.size() - 769), IMG_PCX, &img), IMG_E_FORMAT);
}
