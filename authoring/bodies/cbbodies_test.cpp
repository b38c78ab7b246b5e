// The bodies of slide objects, headless: a label lets the slide show
// through between its letters, an image panel without a picture paints
// nothing, the design memo wraps with its font, and the widget view gives
// each class its bodies on the slide background, driven by the model.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "authoring/bodies/cbbodies.h"
#include "authoring/bodies/cbobjwidgets.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"
#include "authoring/ui/uitestapp.h"
#include "plat/qt/appservices.h"

namespace {

// Solid red makes see-through areas measurable: a pixel that is still pure red was not painted by
// the body above it. The caller owns the widget, and through it the bodies parented to it.
QWidget* RedBack() {
    auto* back = new QWidget;
    back->resize(200, 100);
    QPalette pal = back->palette();
    pal.setColor(QPalette::Window, Qt::red);
    back->setPalette(pal);
    back->setAutoFillBackground(true);
    return back;
}

TEST(CbModelBodies, ALabelOverARedBackgroundShowsRedBetweenItsLetters) {
    UiTestApp();
    std::unique_ptr<QWidget> back(RedBack());
    auto* label = new TLabelPanel(back.get());
    label->setGeometry(10, 10, 180, 80);
    QFont f = label->TextLabel->font();
    f.setPointSize(30);
    label->TextLabel->setFont(f);
    QPalette pal = label->TextLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->TextLabel->setPalette(pal);
    label->TextLabel->setText("I I I");
    back->show();
    const QImage img = back->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int red = 0, dark = 0;
    // Scans one pixel row through the large letters. Smoothed letter edges are neither pure red
    // nor dark, so they count for neither side.
    for (int x = 10; x < 190; ++x) {
        const QColor c = img.pixelColor(x, 35);
        if (c == QColor(Qt::red)) ++red;
        if (c.red() < 80 && c.green() < 80) ++dark;
    }
    EXPECT_GT(dark, 0) << "the letters are drawn";
    EXPECT_GT(red, 60) << "the background shows through";
    // A point near the label's lower right corner, inside the panel but away from the text, where
    // a filled background would show.
    EXPECT_EQ(img.pixelColor(185, 85), QColor(Qt::red));
}

TEST(CbModelBodies, AnImagePanelWithoutPictureAndAnUnreadableFilePaintNothing) {
    UiTestApp();
    std::unique_ptr<QWidget> back(RedBack());
    auto* panel = new TImagePanel(back.get());
    panel->setGeometry(0, 0, 50, 50);
    tessarin::FakeImageCodec codec;  // answers "cannot open" for every path
    panel->LoadImage(codec, 10, "/nowhere/x.wmf");
    EXPECT_TRUE(panel->Bitmap().isNull());
    // The size comes from the null picture, so a failed load reports 0 and not an old value.
    EXPECT_EQ(panel->ImageWidth, 0);
    back->show();
    EXPECT_EQ(back->grab().toImage().pixelColor(25, 25), QColor(Qt::red));

    QImage blue(4, 2, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    codec.SetPicture("/pics/a.ico", blue);
    panel->LoadImage(codec, 9, "/pics/a.ico");  // read by its content
    EXPECT_EQ(panel->ImageWidth, 4);
    EXPECT_EQ(panel->ImageHeight, 2);
    // The 4 x 2 picture is stretched over the 50 x 50 panel, so its centre is blue as well.
    EXPECT_EQ(back->grab().toImage().pixelColor(25, 25), QColor(Qt::blue));
}

TEST(CbModelBodies, TheDesignMemoWrapsWithItsOwnFont) {
    UiTestApp();
    TDesignMemo memo;
    memo.resize(60, 200);
    memo.SetDesignText("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    const QStringList lines = memo.WrappedText().split('\n');
    ASSERT_GT(lines.size(), 1);
    const QFontMetrics fm(memo.font());
    const int limit = 60 - fm.horizontalAdvance("i");
    // The wrap keeps each line strictly below the limit, which is the memo's width less one "i",
    // measured here with the same font.
    for (const QString& line : lines) EXPECT_LT(fm.horizontalAdvance(line), limit) << line.toStdString();
    memo.SetDesignText("ab");
    EXPECT_EQ(memo.WrappedText(), "ab");
}

TEST(CbModelBodies, TheModelDrivesTheWidgetBodiesOfEachClass) {
    UiTestApp();
    tessarin::FakeServices fakes;
    TWidgetViewFactory factory;
    TAuthoringState st;
    st.bodies = &factory;
    st.newPlayer = fakes.Services().newPlayer;
    st.images = &fakes.images;
    st.ZoomPercent = 25;
    // Declared before the slide, so it is destroyed after it: the views delete their bodies
    // through plain pointers, which a parent going first would leave dangling.
    std::unique_ptr<QWidget> back(RedBack());
    TDbSlide slide(st, TsSlide{});
    auto add = [&](std::int32_t type) {
        TsObject r;
        r.OID = "0000000000000001";
        r.Obj_TypeId = type;
        r.Title = "T";
        r.Caption = "Go";
        r.Bar_Left = 0;
        r.Bar_Width = 100;
        r.Left_S = 40;
        r.Top_S = 20;
        r.Width_S = 80;
        r.Height_S = 60;
        TDbObject* o = slide.ObjectList.Append(r);
        o->OID = r.OID;
        return o;
    };
    TDbObject* label = add(kObjTypeLabel);
    TDbObject* button = add(kObjTypeButton);
    TDbObject* memo = add(kObjTypeMemo);
    // Type 99 gets no view from the factory, so it must stay without a body even after ShowObject.
    TDbObject* text = add(99);
    for (const auto& o : slide.ObjectList.Items()) o->ShowObject(back.get());
    auto* lv = static_cast<TWidgetObjectView*>(label->View());
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv->Labelpanel->parentWidget(), back.get());
    // Zoom 25 halves lengths: 40, 20, 80, 60 at full scale become 20, 10, 40, 30 on the
    // background.
    EXPECT_EQ(lv->Labelpanel->geometry(), QRect(20, 10, 40, 30));
    EXPECT_EQ(lv->Labelpanel->TextLabel->text(), "Go");
    EXPECT_EQ(lv->Labelpanel->TextLabel->font().pointSize(), 18);  // trunc(0.5 * trunc(18 / 0.5))
    EXPECT_FALSE(lv->Labelpanel->isHidden());
    EXPECT_EQ(lv->Labelpanel->toolTip(), "<Text>T");
    auto* bv = static_cast<TWidgetObjectView*>(button->View());
    EXPECT_TRUE(bv->PlayButton->isHidden());
    EXPECT_EQ(bv->PlayButton->text(), "Go");
    auto* mv = static_cast<TWidgetObjectView*>(memo->View());
    EXPECT_EQ(mv->Memo->DesignText(), "Memo");
    EXPECT_EQ(text->View(), nullptr);

    // Position 50 lies inside the bars, which run from 0 to 100, so the objects are due to be
    // shown.
    st.PlayPosition = 50;
    slide.PrepareObjectsForPlay();
    slide.EnterPlayMode();
    EXPECT_TRUE(bv->Button->isHidden());
    EXPECT_FALSE(bv->PlayButton->isHidden());
    // In play the full-scale numbers are used unscaled, whatever the editing zoom is.
    EXPECT_EQ(bv->PlayButton->geometry(), QRect(40, 20, 80, 60));
    EXPECT_FALSE(mv->PlayMemo->isHidden());
    EXPECT_EQ(mv->PlayMemo->toPlainText(), "Memo");
    // Leaving runs in the reverse order of entering: first the mode, then the objects' editing
    // state.
    slide.LeavePlayMode();
    slide.RestoreObjectsAfterPlay();
    EXPECT_FALSE(bv->Button->isHidden());
    EXPECT_TRUE(mv->PlayMemo->isHidden());
    label->CloseObject();
    // Closing drops the view, so lv must not be used from here on.
    EXPECT_EQ(label->View(), nullptr);
}

}  // namespace
