// The print window on the fake printer (850 x 1100 dots at 100 dpi): the
// image it shows is the one it prints, "Actual" and the zoom presets place
// the sizes the arithmetic gives, the anchors move the print, margins and
// Full Page, and nothing to print or no printer answer a message instead of
// printing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "workspace/db/wsmsg.h"
#include "workspace/ui/printdlg.h"

using namespace tessarin;

namespace {

int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

QImage Picture(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

class WsPropPrint : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
        BuildMessageList();
    }
    void SetUp() override {
        form = std::make_unique<TPrintForm>(nullptr, fakes.Services());
        form->PropertyImage = [this](QImage* out) {
            if (shown.isNull()) return false;
            *out = shown;
            return true;
        };
    }
    PrintRect R(int l, int t, int r, int b) { return PrintRect{l, t, r, b}; }

    FakeServices fakes;
    QImage shown = Picture(100, 80, Qt::red);
    std::unique_ptr<TPrintForm> form;
};

TEST_F(WsPropPrint, ActualAnchorsAndThePrintedPage) {
    form->Tag = 1;
    form->show();
    ASSERT_TRUE(form->PrinterReady);
    EXPECT_TRUE(form->PrintBtn->isEnabled());
    EXPECT_EQ(form->BaseW, 500);
    EXPECT_EQ(form->BaseH, 400);
    EXPECT_EQ(form->DestRect, R(0, 0, 500, 400));
    EXPECT_EQ(form->SrcRect, R(0, 0, 100, 80));
    EXPECT_EQ(form->PageWidthEdit->text(), "22.6");  // 850 dots + 1.0 cm
    EXPECT_EQ(form->ImageWidthEdit->text(), "12.7");

    form->ImagePos->SetItemIndex(4);
    form->ImagePosClick();
    EXPECT_EQ(form->DestRect, R(175, 350, 675, 750));

    // A margin of 1.5 cm on the left: centred in the frame 39..850.
    form->LeftMargin->setText("1.5");
    form->MarginKeyDown(form->LeftMargin, 13);
    EXPECT_EQ(form->DestRect, R(194, 350, 694, 750));
    form->LeftMargin->setText("0.2");
    form->PaperMarginExit(form->LeftMargin);
    EXPECT_EQ(form->LeftMargin->text(), "0.5");
    form->PaperMarginExit(form->LeftMargin);
    EXPECT_EQ(form->DestRect, R(175, 350, 675, 750));

    QTest::mouseClick(form->PrintBtn, Qt::LeftButton);
    ASSERT_EQ(fakes.printer.Pages().size(), 1);
    const QImage& page = fakes.printer.Pages()[0];
    EXPECT_EQ(page.pixelColor(176, 351), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(673, 748), QColor(Qt::red));
    EXPECT_NE(page.pixelColor(174, 349), QColor(Qt::red));
    EXPECT_NE(page.pixelColor(677, 752), QColor(Qt::red));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->Tag, 0);
    EXPECT_TRUE(fakes.messages.Calls().isEmpty());
}

TEST_F(WsPropPrint, ZoomPresetsOthersAndFullPage) {
    form->Tag = 1;
    form->show();
    form->PrintStyle->SetItemIndex(1);
    form->PrintStyleClick();
    EXPECT_EQ(form->ImgW, 700);  // 1 : 2
    EXPECT_EQ(form->ImgH, 560);
    EXPECT_EQ(form->ZoomInEdit->text(), "2");
    form->ZoomIn->SetItemIndex(3);
    form->ZoomInClick();
    EXPECT_EQ(form->ImgW, 1415);
    // Larger than the frame: clipped to the page, the image cut on the right.
    EXPECT_EQ(form->DestRect, R(0, 0, 850, 1100));
    EXPECT_LT(form->SrcRect.right, 100);

    form->ZoomIn->SetItemIndex(4);
    form->ZoomInEdit->setText("0");
    form->ZoomInClick();
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, "Invalid data! Please insert number.");
    EXPECT_EQ(form->ImgW, 1415);  // the previous layout stays
    form->ZoomInEdit->setText("9");
    form->ZoomEditKeyDown(form->ZoomInEdit, 13);
    EXPECT_EQ(form->ImgW, 1500);

    form->PrintStyle->SetItemIndex(2);
    form->PrintStyleClick();
    EXPECT_EQ(form->ImgW, 357);  // 2 : 1
    form->ZoomOut->SetItemIndex(1);
    form->ZoomOutClick();
    EXPECT_EQ(form->ImgW, 250);

    form->FullPage->setChecked(true);
    form->FullPageClick();
    EXPECT_EQ(form->ImgW, 850);
    EXPECT_EQ(form->ImgH, 680);
    EXPECT_EQ(form->DestRect, R(0, 0, 850, 680));
    EXPECT_FALSE(form->ImagePos->isEnabled());
}

TEST_F(WsPropPrint, NothingToPrint) {
    shown = QImage();
    form->Tag = 1;
    form->show();
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].text, "Please select single image!");
    EXPECT_FALSE(form->PrintBtn->isEnabled());
    form->PrintBtnClick();
    EXPECT_TRUE(fakes.printer.Pages().isEmpty());
    form->close();

    // From a folder window: a medium that is not a picture loads nothing,
    // and the picture of an earlier showing is not printed in its place.
    shown = Picture(10, 10, Qt::blue);
    form->Tag = 1;
    form->show();
    form->close();
    form->Tag = 2;
    form->LastSelected = [] {
        TsMedia m;
        m.MediaType = 101;
        m.MediaPath = "/song.wav";
        return std::optional<TsMedia>(m);
    };
    form->show();
    EXPECT_TRUE(form->PrintImage().isNull());
    form->PrintBtnClick();
    EXPECT_TRUE(fakes.printer.Pages().isEmpty());
}

TEST_F(WsPropPrint, FolderWindowMediumLoadedFresh) {
    fakes.images.SetPicture("/stored/pic.ico", Picture(40, 20, Qt::green));
    form->Tag = 2;
    form->LastSelected = [] {
        TsMedia m;
        m.MediaType = 9;  // ICO
        m.MediaPath = "/stored/pic.ico";
        return std::optional<TsMedia>(m);
    };
    form->show();
    EXPECT_EQ(form->PrintImage().size(), QSize(40, 20));
    EXPECT_EQ(form->DestRect, R(0, 0, 200, 100));
    form->PrintBtnClick();
    ASSERT_EQ(fakes.printer.Pages().size(), 1);
    EXPECT_EQ(fakes.printer.Pages()[0].pixelColor(100, 50), QColor(Qt::green));
}

}  // namespace

namespace {

// A printer without a usable page: the error with Retry and Cancel; Retry
// offers the printer dialog and tries the chosen printer, which now
// works; Cancel leaves the window open with Print disabled; a cancelled
// printer dialog ends the loop too.
TEST_F(WsPropPrint, UnusablePrinterRetryAndCancel) {
    fakes.printer.SetPage(QRect(0, 0, 850, 1100), 0);
    fakes.printer.OnSetup = [this] { fakes.printer.SetPage(QRect(0, 0, 850, 1100), 100); };
    fakes.messages.QueueAnswer(kIdRetry);
    form->Tag = 1;
    form->show();
    ASSERT_EQ(fakes.messages.Calls().size(), 1);
    EXPECT_EQ(fakes.messages.Calls()[0].flags, kMbRetryCancel | PL_MB_ICONSTOP);
    EXPECT_EQ(fakes.printer.SetupCount(), 1);
    EXPECT_TRUE(form->PrinterReady);
    EXPECT_TRUE(form->PrintBtn->isEnabled());
    EXPECT_EQ(form->BaseW, 500);
    form->close();

    fakes.printer.SetPage(QRect(0, 0, 850, 1100), 0);
    form->Tag = 1;
    form->show();  // answered Cancel
    EXPECT_EQ(fakes.messages.Calls().size(), 2);
    EXPECT_EQ(fakes.printer.SetupCount(), 1);
    EXPECT_FALSE(form->PrinterReady);
    EXPECT_FALSE(form->PrintBtn->isEnabled());
    EXPECT_TRUE(form->isVisible());
    form->close();

    fakes.printer.OnSetup = nullptr;
    fakes.printer.SetSetupAnswer(false);
    fakes.messages.QueueAnswer(kIdRetry);
    form->Tag = 1;
    form->show();
    EXPECT_EQ(fakes.printer.SetupCount(), 2);
    EXPECT_EQ(fakes.messages.Calls().size(), 3);
    EXPECT_FALSE(form->PrintBtn->isEnabled());
    form->close();

    // Printer Setup on a printer that stays unusable: OK only, Print off.
    fakes.printer.SetSetupAnswer(true);
    form->PrinterSetupClick();
    ASSERT_EQ(fakes.messages.Calls().size(), 4);
    EXPECT_EQ(fakes.messages.Calls()[3].flags, PL_MB_OK | PL_MB_ICONSTOP);
    EXPECT_FALSE(form->PrintBtn->isEnabled());
}

}  // namespace
