// The about box: the eight dithered steps of the dissolve, the slide cycle
// and the hidden logo sequence on a test clock, and the window's links and
// "ok" label.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "plat/qt/appservices.h"
#include "workspace/ui/about.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

int OldPixels(const QImage& img, QRgb old) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == old ? 1 : 0;
    return n;
}

}  // namespace

TEST(WsMainAbout, FadeDissolvesInEightNestedStepsAndEndsOnTheNewPicture) {
    const int white[8] = {60, 56, 48, 32, 24, 16, 8, 2};
    for (int i = 0; i < 8; ++i) {
        int n = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                n += FadeKeepsOld(i, x, y) ? 1 : 0;
                // Each pattern keeps a subset of what the one before kept.
                if (i > 0 && FadeKeepsOld(i, x, y)) {
                    EXPECT_TRUE(FadeKeepsOld(i - 1, x, y)) << i << " " << x << y;
                }
            }
        EXPECT_EQ(n, white[i]) << "pattern " << i;
    }

    const QRgb oldC = qRgb(200, 0, 0), newC = qRgb(0, 0, 200);
    QImage canvas(40, 24, QImage::Format_RGB32);
    canvas.fill(oldC);
    QImage bitmap(16, 16, QImage::Format_RGB32);
    bitmap.fill(newC);
    std::vector<int> old;
    TFadeEffect fade;
    // At (8, 8) the area is 16 x 16: four whole patterns; the rest of the
    // canvas stays as it was.
    fade.Fade(canvas, 8, 8, bitmap,
              [&](int, const QImage& c) { old.push_back(OldPixels(c.copy(8, 8, 16, 16), oldC)); });
    ASSERT_EQ(old.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(old[i], white[i] * 4) << "step " << i;
    EXPECT_EQ(canvas.copy(8, 8, 16, 16), bitmap.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(OldPixels(canvas, oldC), 40 * 24 - 16 * 16);

    // A bitmap reaching past the canvas is drawn where it overlaps.
    QImage small(10, 10, QImage::Format_RGB32);
    small.fill(oldC);
    fade.Fade(small, 6, -4, bitmap);
    EXPECT_EQ(OldPixels(small, oldC), 100 - 4 * 10);
}

TEST(WsMainAbout, SlidesAlternateOnTheClockAndCtrlAltClickPlaysTheLogos) {
    QApplication app(argc, argv);
    FakeServices fakes;
    AppServices services = fakes.Services();
    TAboutBox box(nullptr, services);
    box.show();
    const QImage start = box.Canvas();

    // The first dissolve comes 0.1 s after opening, from what the panel
    // showed there, then every 1.5 s.
    fakes.clock.Advance(99);
    EXPECT_EQ(box.FadeSteps(), 0);
    EXPECT_EQ(box.Canvas(), start);
    fakes.clock.Advance(1);
    EXPECT_EQ(box.Shown(), TAboutPicture::Slide2);
    EXPECT_EQ(box.FadeSteps(), 8);
    EXPECT_EQ(box.Canvas(), box.Picture(TAboutPicture::Slide2));
    fakes.clock.Advance(1499);
    EXPECT_EQ(box.Shown(), TAboutPicture::Slide2);
    fakes.clock.Advance(1);
    EXPECT_EQ(box.Shown(), TAboutPicture::Slide1);
    EXPECT_EQ(box.Canvas(), box.Picture(TAboutPicture::Slide1));

    // Any other combination on the logo does nothing.
    QTest::mouseClick(box.imgLogo, Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseClick(box.imgLogo, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    QTest::mouseClick(box.imgLogo, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(box.Sequence().Timer1().enabled);
    EXPECT_FALSE(box.Sequence().Timer2().enabled);

    QTest::mouseClick(box.imgLogo, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(box.Sequence().Timer1().enabled);
    EXPECT_TRUE(box.Sequence().Timer2().enabled);
    fakes.clock.Advance(2999);
    EXPECT_EQ(box.Shown(), TAboutPicture::Slide1);
    fakes.clock.Advance(1);
    EXPECT_EQ(box.Shown(), TAboutPicture::Logo1);
    fakes.clock.Advance(3000);
    EXPECT_EQ(box.Shown(), TAboutPicture::Logo2);
    // Again while the logos play: they start over at logo 1.
    QTest::mouseClick(box.imgLogo, Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier);
    fakes.clock.Advance(3000);
    EXPECT_EQ(box.Shown(), TAboutPicture::Logo1);
    fakes.clock.Advance(3000);
    EXPECT_EQ(box.Shown(), TAboutPicture::Logo2);
    fakes.clock.Advance(3000);
    EXPECT_EQ(box.Shown(), TAboutPicture::Logo3);
    EXPECT_EQ(box.Canvas(), box.Picture(TAboutPicture::Logo3));
    EXPECT_FALSE(box.Sequence().Timer2().enabled);
    EXPECT_TRUE(box.Sequence().Timer1().enabled);
    // Then the slides again.
    fakes.clock.Advance(1500);
    EXPECT_EQ(box.Shown(), TAboutPicture::Slide1);
}

TEST(WsMainAbout, LinksOpenThroughTheShellAndOkCloses) {
    QApplication app(argc, argv);
    FakeServices fakes;
    AppServices services = fakes.Services();
    TAboutBox box(nullptr, services);
    box.show();
    EXPECT_EQ(box.windowTitle(), QString::fromUtf8("\xE6\xA6\x82\xE8\xA6\x81"));
    EXPECT_EQ(box.size(), box.Panel2->size() + QSize(4, 4));
    EXPECT_EQ(box.HyperLinkImage->toolTip(), QStringLiteral("HomePage of Tessarin"));
    QTest::mouseClick(box.HyperLinkImage, Qt::LeftButton);
    fakes.shell.SetOpenAnswer(false);  // a failing handler shows nothing
    QTest::mouseClick(box.MailToLabel, Qt::LeftButton);
    ASSERT_EQ(fakes.shell.OpenedUrls().size(), 2);
    EXPECT_EQ(fakes.shell.OpenedUrls()[0], QUrl(QString::fromLatin1(kHomePageUrl)));
    EXPECT_EQ(fakes.shell.OpenedUrls()[1].scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(fakes.messages.Calls().isEmpty());
    QTest::mouseClick(box.OKLabel, Qt::LeftButton);
    EXPECT_EQ(box.result(), QDialog::Accepted);

    // The modal run of the "About" command.
    QTimer::singleShot(0, [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<TAboutBox*>(top); b != nullptr && b->isVisible())
                QTest::mouseClick(b->OKLabel, Qt::LeftButton);
    });
    ShowAboutBox(nullptr, services);
}

// The e-mail address stands whole inside the panel, also with a wide font,
// and the globe and "ok" stay clear of it at the right.
TEST(WsMainAbout, MailAddressStandsWholeWithAWideFont) {
    QApplication app(argc, argv);
    FakeServices fakes;
    AppServices services = fakes.Services();
    for (int px : {12, 18}) {
        QFont f = QApplication::font();
        f.setPixelSize(px);
        QApplication::setFont(f);
        TAboutBox box(nullptr, services);
        const QRect mail = box.MailToLabel->geometry();
        EXPECT_EQ(mail.width(), box.MailToLabel->sizeHint().width()) << px;
        EXPECT_LT(mail.right(), box.Panel2->width() - 2) << px;
        EXPECT_FALSE(box.HyperLinkImage->geometry().intersects(mail)) << px;
        EXPECT_FALSE(box.OKLabel->geometry().intersects(mail)) << px;
        EXPECT_LT(box.HyperLinkImage->geometry().right(), box.Panel2->width()) << px;
        EXPECT_LT(box.OKLabel->geometry().right(), box.Panel2->width()) << px;
        EXPECT_EQ(box.size(), box.Panel2->size() + QSize(4, 4)) << px;
    }
}
