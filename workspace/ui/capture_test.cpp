// The video capture window on the fake capture device: the devices as
// driver items and the first that opens connected, record and stop into
// the temporary "capture.avi", "Save" handing the clip to the folder and
// deleting it, no device giving 1029 and no window, the layout around the
// picture, and the settings dialog's checks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include "workspace/db/wsmsg.h"
#include "workspace/ui/capture.h"

using namespace tessarin;

namespace {

// QApplication holds on to argc by reference and to the argv array for as long as it lives, so all
// three have static storage rather than being locals of the suite setup.
int argc = 1;
char arg0[] = "test";
char* argv[] = {arg0, nullptr};

// A device list whose first entries refuse to open.
class PickyDevice : public FakeCaptureDevice {
public:
    // Indexes below this value fail to open: 0 refuses none, 1 refuses only the first device, and
    // 5 refuses every entry of the one-device list used below.
    int refuseBelow = 0;
    int Open(int index) override { return index < refuseBelow ? CAP_FAILED : FakeCaptureDevice::Open(index); }
};

class WsCaptureVideo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Widgets need an application before they are built. It is made once, only if none exists
        // yet, and left alive for the suites that follow.
        if (QApplication::instance() == nullptr) new QApplication(argc, argv);
        BuildMessageList();
    }
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs without a usable
        // temporary folder.
        ASSERT_TRUE(fakes.temp.IsValid());
        services = fakes.Services();
        // Only this pointer is swapped. Everything else still comes from the fakes, while the
        // windows open the device that can refuse.
        services.capture = &device;
        // The fake writes nothing: a clip appears when recording starts.
        QObject::connect(&device, &CaptureDevice::RecordingStarted, [](const QString& path) {
            // The tests only ask whether the clip exists, so a short header is content enough. A
            // failed ASSERT leaves just this lambda, but it still marks the test as failed.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("RIFF....AVI ");
        });
    }
    FakeServices fakes;
    AppServices services;
    PickyDevice device;
};

TEST_F(WsCaptureVideo, FirstDeviceThatOpensIsConnected) {
    device.SetDevices({"Cam A", "Cam B"});
    // Index 0 now fails and index 1 opens, so the window has to pass over "Cam A" and end with
    // DriverIndex 1.
    device.refuseBelow = 1;
    TCaptureVideo w(nullptr, services);
    EXPECT_EQ(w.DriverIndex, 1);
    ASSERT_EQ(w.DriverItems.size(), 2);
    EXPECT_EQ(w.DriverItems[0]->text(), QStringLiteral("0. Cam A"));
    EXPECT_FALSE(w.DriverItems[0]->isChecked());
    EXPECT_EQ(w.DriverItems[1]->text(), QStringLiteral("1. Cam B"));
    EXPECT_TRUE(w.DriverItems[1]->isChecked());
    // The 2 stands for the two driver items and the 17 for the rest of the menu, so a new fixed
    // entry changes the first number only.
    EXPECT_EQ(w.CapOption->actions().size(), 17 + 2);
    EXPECT_FALSE(w.VideoSource->isEnabled());
    EXPECT_TRUE(w.CaptureSetting1->isEnabled());

    // A refused switch reconnects the old device and keeps the marks.
    w.DriverItems[0]->trigger();
    // Triggering a checkable action changes its own mark before the handler runs, so the refused
    // switch has to set both marks back as well as reopen device 1.
    EXPECT_EQ(w.DriverIndex, 1);
    EXPECT_TRUE(device.IsOpen());
    EXPECT_FALSE(w.DriverItems[0]->isChecked());
    EXPECT_TRUE(w.DriverItems[1]->isChecked());
    device.refuseBelow = 0;
    w.DriverItems[0]->trigger();
    EXPECT_EQ(w.DriverIndex, 0);
    EXPECT_TRUE(w.DriverItems[0]->isChecked());
    EXPECT_FALSE(w.DriverItems[1]->isChecked());
}

TEST_F(WsCaptureVideo, NoDeviceShows1029AndNoWindow) {
    // There are two ways to have no device: an empty list, and a list whose only entry refuses
    // because index 0 is below 5.
    for (const QStringList& names : {QStringList(), QStringList{"Broken"}}) {
        device.SetDevices(names);
        device.refuseBelow = 5;
        int shown = 0, inserted = 0;
        const int r = CaptureVideoIntoFolder(
            nullptr, services, [&](const QString&) { return ++inserted, true; },
            [&](TCaptureVideo&) { return ++shown, int(QDialog::Accepted); });
        EXPECT_EQ(r, CAPTURE_NO_DEVICE);
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(inserted, 0);
    }
    // Each pass of the loop must give exactly one message. The ASSERT also keeps the next line
    // from reading an empty list.
    ASSERT_EQ(fakes.messages.Calls().size(), 2);
    EXPECT_EQ(fakes.messages.Calls()[0].text, QStringLiteral("Capture card not found!"));
    // The null device goes into a copy, so the fixture's own services stay intact. Built directly,
    // the window still comes up, but with Record and Save disabled.
    AppServices none = services;
    none.capture = nullptr;
    TCaptureVideo w(nullptr, none);
    EXPECT_EQ(w.DriverIndex, kCapNoWindow);
    EXPECT_FALSE(w.RecordBtn->isEnabled());
    EXPECT_FALSE(w.OKBtn->isEnabled());
}

TEST_F(WsCaptureVideo, RecordStopSaveImportsTheClipAndDeletesIt) {
    device.SetDevices({"Cam"});
    QStringList started, stopped, inserted;
    // The paths are gathered in lists and later compared as whole lists, so a second start or stop
    // would fail the test just as a wrong path would.
    QObject::connect(&device, &CaptureDevice::RecordingStarted, [&](const QString& p) { started << p; });
    QObject::connect(&device, &CaptureDevice::RecordingStopped, [&](const QString& p) { stopped << p; });
    QString clip;
    const int r = CaptureVideoIntoFolder(
        nullptr, services,
        [&](const QString& f) {
            // The answer is taken while the folder receives the clip, which shows that the file is
            // deleted only after this call and not before it.
            inserted << f;
            return QFile::exists(f);
        },
        [&](TCaptureVideo& w) {
            w.show();
            // The name is copied out because the window is out of reach once the call returns.
            clip = w.CaptureFile;
            QTest::mouseClick(w.RecordBtn, Qt::LeftButton);
            EXPECT_FALSE(w.RecordBtn->isEnabled());
            // The button changes back only while events are processed, so the test runs the event
            // loop for up to 2000 ms before it presses Stop.
            EXPECT_TRUE(QTest::qWaitFor([&] { return w.RecordBtn->isEnabled(); }, 2000));
            QTest::mouseClick(w.StopBtn, Qt::LeftButton);
            QTest::mouseClick(w.OKBtn, Qt::LeftButton);
            return w.result();
        });
    EXPECT_EQ(r, CAPTURE_SAVED);
    EXPECT_EQ(clip, fakes.temp.FilePath(QStringLiteral("capture.avi")));
    EXPECT_EQ(started, QStringList{clip});
    EXPECT_EQ(stopped, QStringList{clip});
    EXPECT_EQ(inserted, QStringList{clip});
    EXPECT_FALSE(QFile::exists(clip));
    EXPECT_FALSE(device.IsOpen());  // the window closes the device
}

TEST_F(WsCaptureVideo, CancelOrNoClipImportsNothing) {
    device.SetDevices({"Cam"});
    int inserted = 0;
    auto insert = [&](const QString&) { return ++inserted, true; };
    EXPECT_EQ(CaptureVideoIntoFolder(nullptr, services, insert,
                                     [](TCaptureVideo& w) {
                                         w.show();
                                         // Recording makes the fixture write a clip, so this pass
                                         // proves that cancelling imports nothing even though a
                                         // file was there.
                                         w.RecordBtnClick();
                                         w.reject();
                                         return w.result();
                                     }),
              CAPTURE_CANCELLED);
    // A clip left by the first pass would count as a recording in the second, so it is removed. If
    // it is already gone, the failed removal does no harm.
    QFile::remove(fakes.temp.FilePath(QStringLiteral("capture.avi")));
    EXPECT_EQ(CaptureVideoIntoFolder(nullptr, services, insert,
                                     [](TCaptureVideo& w) {
                                         w.show();
                                         w.accept();
                                         return w.result();
                                     }),
              CAPTURE_NO_CLIP);
    EXPECT_EQ(inserted, 0);
}

TEST_F(WsCaptureVideo, LayoutFollowsThePictureSize) {
    device.SetDevices({"Cam"});
    TCaptureVideo w(nullptr, services);
    w.CenterCaptureWindow(320, 240);
    // For a 320 by 240 picture the panel is 5 + 320 + 5 = 330 wide, the buttons start 5 further on
    // at 335, and 15 remain to the right of them, giving 350 plus the button width. The height is
    // 5 + 240 + 5 = 250.
    EXPECT_EQ(w.width(), 350 + w.CancelBtn->width());
    EXPECT_EQ(w.CapPanel->width(), 330);
    EXPECT_EQ(w.height(), 250);
    EXPECT_EQ(w.RecordBtn->x(), 335);
    EXPECT_EQ(w.CancelBtn->x(), 335);
    QWidget* picture = w.CapPanel->findChild<QWidget*>(QStringLiteral("Capture Window"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), QRect(5, 5, 320, 240));
}

TEST_F(WsCaptureVideo, SettingsDialogChecksItsEntries) {
    // The function turns a frame rate into microseconds per frame and back, rounding to nearest:
    // 1000000 / 15 = 66666.67 gives 66667, and 1000000 / 66667 gives 15. Zero returns 0 instead of
    // dividing.
    EXPECT_EQ(RoundedMillionOver(66667), 15u);
    EXPECT_EQ(RoundedMillionOver(15), 66667u);
    EXPECT_EQ(RoundedMillionOver(0), 0u);
    // The rows pin the limits: a rate from 1 to 100, buffers from 0 up, and at most 3600 seconds,
    // checked only when the limit is ticked. Unreadable text in the first two boxes is refused and
    // shown as 0, while a number out of range stays as typed.
    struct Case {
        const char *rate, *buffers, *seconds;
        bool limit, ok;
        const char *rateAfter, *buffersAfter;
    } cases[] = {
        {"15", "5", "", false, true, "15", "5"},       {"100", "0", "3600", true, true, "100", "0"},
        {"0", "5", "", false, false, "0", "5"},        {"101", "5", "", false, false, "101", "5"},
        {"15", "5", "3601", true, false, "15", "5"},   {"15", "5", "abc", false, true, "15", "5"},
        {"15", "abc", "", false, false, "15", "0"},    {"x1", "5", "", false, false, "0", "5"},
        {"15", "-1", "", false, false, "15", "-1"},
    };
    for (const Case& c : cases) {
        TCapSetup d(nullptr);
        CaptureParms p;
        // The value 7 appears nowhere in the table, so an untouched time limit can be told from
        // one that was written.
        p.timeLimit = 7;
        d.Fill(p);
        d.FrameRate->setText(QString::fromLatin1(c.rate));
        d.VideoBuffer->setText(QString::fromLatin1(c.buffers));
        d.CapTimeLimit->setChecked(c.limit);
        d.CapTimeSec->setText(QString::fromLatin1(c.seconds));
        d.CapOkBtnClick(p);
        EXPECT_EQ(d.result() == QDialog::Accepted, c.ok) << c.rate << " " << c.buffers << " " << c.seconds;
        EXPECT_EQ(d.FrameRate->text(), QString::fromLatin1(c.rateAfter));
        EXPECT_EQ(d.VideoBuffer->text(), QString::fromLatin1(c.buffersAfter));
        if (c.ok) {
            // The only accepted row with the limit ticked has 3600 seconds, which is why that
            // number can stand here as a constant.
            EXPECT_EQ(p.timeLimit, c.limit ? 3600u : 7u);  // unchecked: kept as read
        }
    }

    device.SetDevices({"Cam"});
    TCaptureVideo w(nullptr, services);
    // The hook receives the dialog in place of a modal run, so the test can edit the boxes and
    // press OK without blocking.
    w.runSetup = [](TCapSetup& d) {
        EXPECT_EQ(d.FrameRate->text(), QStringLiteral("15"));
        EXPECT_FALSE(d.CapTimeSec->isEnabled());
        d.FrameRate->setText(QStringLiteral("25"));
        d.CaptureAudio->setChecked(false);
        d.CapOkBtn->click();
        return d.result();
    };
    w.CaptureSetting1->trigger();
    // A rate of 25 is stored as 1000000 / 25 = 40000 microseconds per frame.
    EXPECT_EQ(w.Parms.microSecPerFrame, 40000u);
    EXPECT_FALSE(w.Parms.captureAudio);
}

}  // namespace
