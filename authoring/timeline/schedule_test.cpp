// The timeline window on a slide held in memory: rows under the ruler with
// their colours and icons, the mouse's drag rules, typed times, the
// alignments, deleting, the zoom in both directions; and playback on the
// fake clock with the model's recording bodies.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbobjview.h"
#include "authoring/model/cbstate.h"
#include "authoring/timeline/schedule.h"
#include "authoring/ui/lrsbmp32.h"
#include "authoring/ui/ruler.h"
#include "authoring/ui/uitestapp.h"
#include "plat/qt/clock.h"
#include "workspace/db/wsmsg.h"

namespace {

TsObject Obj(std::int32_t type, const std::string& title, std::int32_t left, std::int32_t width) {
    TsObject o;
    o.Obj_TypeId = type;
    o.Title = title;
    o.Bar_Left = left;
    o.Bar_Width = width;
    o.Width_S = 50;
    o.Height_S = 20;
    return o;
}

// A ClearBook with one slide in memory, active, and the timeline on it.
struct Table {
    Table() {
        st.bodies = &bodies;
        TsClearBook b;
        b.CB_Id = 1;
        book = st.ClearBookList->Append(b);
        TsSlide s;
        s.CB_Id = 1;
        s.Slide_Id = 1;
        s.Slide_Title = "One";
        slide = book->SlideList->Append(s);
        st.ActiveClearBook = book;
        st.ActiveSlide = slide;
        st.PlaySlide = slide;
    }
    TDbObject* Add(const TsObject& o) { return slide->ObjectList.Append(o); }
    void Open() {
        for (const auto& o : slide->ObjectList.Items()) o->ShowObject(nullptr);
        w.NewTimeLineSlide(slide);
        st.SlideModified = false;  // the first show wrote the property texts
    }
    TTimeObjPanel* Row(std::size_t i) { return w.TimeObjList.at(i); }
    // Press, move by dx, release, on row i, pressing at x.
    void Drag(std::size_t i, int x, int dx, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        w.TimeObjectMouseMove(Row(i), Qt::NoModifier, x);
        w.TimeObjectMouseDown(Row(i), Qt::LeftButton, mods, x);
        if (dx != 0) w.TimeObjectMouseMove(Row(i), Qt::NoModifier, x + dx);
        w.TimeObjectMouseUp(Row(i), Qt::LeftButton, x + dx);
    }
    void Type(QLineEdit* edit, const char* text) {
        edit->setText(text);
        edit->setModified(true);
        if (edit == w.StartTime)
            w.StartTimeExit();
        else if (edit == w.EndTime)
            w.EndTimeExit();
        else
            w.CurrentTimeExit();
    }

    // The application before any widget.
    bool app = (UiTestApp(), BuildMessageList(), true);
    TAuthoringState st;
    RecordingViewFactory bodies;
    tessarin::FakeClock clock;
    TDbClearBook* book;
    TDbSlide* slide;
    TfrmSchedule w{st, &clock};
};

std::uint32_t Rgb(const QColor& c) { return static_cast<std::uint32_t>(c.rgb() & 0xFFFFFF); }

TEST(CbTimelineTable, ThreeRowsUnderTheRulerWithTheirColoursIconsAndScale) {
    Table t;
    t.Add(Obj(1, "picture", 200, 500));
    t.Add(Obj(101, "sound", 0, 300));
    t.Add(Obj(410, "label", 100, 50));
    t.Add(Obj(99, "text file", 0, 100));
    t.Open();
    ASSERT_EQ(t.w.TimeObjList.size(), 4u);
    EXPECT_EQ(t.w.windowTitle().toStdString(), "One - Timeline Table");
    const int rulerBottom = t.w.RulerPanel->y() + t.w.RulerPanel->height();
    EXPECT_EQ(rulerBottom, 113);
    struct Want {
        std::uint32_t color;
        const char* hint;
    } want[] = {{0x808080, "Image"}, {0x008000, "Audio"}, {0xFF00FF, "Text"}, {0xC0C0C0, ""}};
    for (std::size_t i = 0; i < 4; ++i) {
        TTimeObjPanel* r = t.Row(i);
        EXPECT_EQ(r->y(), rulerBottom + int(i) * 22) << i;
        EXPECT_EQ(r->height(), 22);
        EXPECT_EQ(r->x(), t.w.RulerPanel->x());
        EXPECT_EQ(r->ImagePanel->y(), r->y());
        EXPECT_EQ(Rgb(r->Shape1->Brush), want[i].color) << i;
        EXPECT_EQ(r->Image->toolTip().toStdString(), want[i].hint) << i;
        EXPECT_EQ(r->Title->x(), r->Shape1->x() + r->Shape1->width() + 6);
    }
    EXPECT_TRUE(t.Row(3)->Image->pixmap().isNull());  // a text file has no icon
    EXPECT_EQ(t.Row(2)->Title->text().toStdString(), "[label]");
    // A 5-second bar from 2 seconds: 100 wide at 40, one step in 200 at 80;
    // in again at 60, or out at 1, nothing changes.
    EXPECT_EQ(t.Row(0)->Shape1->geometry(), QRect(40, 5, 100, 12));
    EXPECT_EQ(t.w.MaxTimeEdit->text().toStdString(), "7");
    t.w.HZoomInBtnClick();
    EXPECT_EQ(t.Row(0)->Shape1->x(), 80);
    EXPECT_EQ(t.Row(0)->Shape1->width(), 200);
    t.w.HZoomInBtnClick();
    EXPECT_EQ(t.w.Ruler1->ScaleUnit(), 60);
    EXPECT_EQ(t.Row(0)->Shape1->width(), 200);
    for (int i = 0; i < 10; ++i) t.w.HZoomOutBtnClick();
    EXPECT_EQ(t.w.Ruler1->ScaleUnit(), 1);
    EXPECT_EQ(t.w.ScaleIndex, 7);
    EXPECT_EQ(t.Row(0)->Shape1->width(), 3);  // 500 x 2/3 / 100
    EXPECT_EQ(t.w.MaxTimeEdit->text().toStdString(), "6");  // the pixels' time at this scale
    // The rows go with the slide.
    t.w.ClearTimeObject();
    EXPECT_TRUE(t.w.TimeObjList.empty());
    EXPECT_EQ(t.w.windowTitle().toStdString(), "Timeline Table");
    EXPECT_FALSE(t.w.VZoomInBtn->isEnabled());
}

TEST(CbTimelineTable, DraggingEdgesAndClicksOnBars) {
    Table t;
    TDbObject* a = t.Add(Obj(1, "a", 200, 500));  // 40..140 at scale 30
    TDbObject* b = t.Add(Obj(1, "b", 203, 497));  // not on a pixel: 40.6 .. 140
    t.Open();
    // A click on a bar selects it and changes no times, even where they are
    // not on the scale's pixels.
    t.Drag(1, 50, 0);
    EXPECT_EQ(b->Bar_Left, 203);
    EXPECT_EQ(b->Bar_Width, 497);
    EXPECT_FALSE(t.st.SlideModified);
    EXPECT_EQ(t.w.TimeObjSel.items, std::vector<TTimeObjPanel*>{t.Row(1)});
    EXPECT_EQ(t.slide->SelList.items, std::vector<TDbObject*>{b});
    EXPECT_EQ(t.Row(1)->Shape1->PenWidth, 3);
    EXPECT_EQ(t.w.StartTime->text().toStdString(), "2.03");
    // The left edge dragged past the right end leaves 5 pixels ending there.
    t.Drag(0, 1, 300);
    EXPECT_EQ(t.Row(0)->Shape1->geometry().x(), 135);
    EXPECT_EQ(t.Row(0)->Shape1->width(), 5);
    EXPECT_EQ(a->Bar_Left, 675);
    EXPECT_EQ(a->Bar_Width, 25);
    EXPECT_TRUE(t.st.SlideModified);
    EXPECT_EQ(t.w.TimeObjSel.items, std::vector<TTimeObjPanel*>{t.Row(0)});
    EXPECT_EQ(t.Row(1)->Shape1->PenWidth, 1);
    // The right edge to nothing leaves 1 pixel.
    t.Drag(0, 3, -500);  // x 3 is the right edge of a 5-pixel bar too, but the left one first
    t.Drag(0, t.Row(0)->Shape1->width() - 1, -500);
    EXPECT_EQ(t.Row(0)->Shape1->width(), 1);
    // A move keeps the width and stops at 0.
    t.Drag(1, 50, -900);
    EXPECT_EQ(t.Row(1)->Shape1->x(), 0);
    EXPECT_EQ(b->Bar_Left, 0);
    EXPECT_EQ(t.Row(1)->Shape1->width(), 99);  // the pixels' width: 497 is 99 pixels
    // Shift on the only selected bar unselects it; the release empties the boxes.
    t.Drag(1, 50, 0, Qt::ShiftModifier);
    EXPECT_TRUE(t.w.TimeObjSel.items.empty());
    EXPECT_TRUE(t.slide->SelList.items.empty());
    EXPECT_TRUE(t.w.StartTime->text().isEmpty());
    // The mouse through the bar's own events.
    QTest::mouseClick(t.Row(0)->Shape1, Qt::LeftButton, Qt::NoModifier, QPoint(0, 2));
    EXPECT_EQ(t.w.TimeObjSel.items, std::vector<TTimeObjPanel*>{t.Row(0)});
    // The empty part of a row clears the selection.
    t.w.TimePanelMouseDown(t.Row(0), Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(t.w.TimeObjSel.items.empty());
    // A disabled object's row is hatched over: its bar takes no clicks, its
    // icon is disabled; enabling it again lifts the hatch.
    t.w.SetDisable(b, 1);
    EXPECT_TRUE(t.Row(1)->IsGrayed());
    EXPECT_FALSE(t.Row(1)->GrayShape->isHidden());
    t.w.TimeObjSel.ClearRows();
    const QPoint onBar = t.Row(1)->Shape1->geometry().center();
    QWidget* top = t.Row(1)->childAt(onBar);
    EXPECT_EQ(top, t.Row(1)->GrayShape);
    if (top != nullptr) QTest::mouseClick(top, Qt::LeftButton, Qt::NoModifier, top->mapFrom(t.Row(1), onBar));
    EXPECT_TRUE(t.w.TimeObjSel.items.empty());
    t.w.SetDisable(b, 0);
    EXPECT_TRUE(t.Row(1)->GrayShape->isHidden());
    t.w.ModifyTitle(b);
    EXPECT_EQ(t.Row(1)->Title->text().toStdString(), "[b]");
    // In play mode the bars do not react.
    t.st.PlayMode = true;
    t.Drag(1, 50, 40);
    EXPECT_TRUE(t.w.TimeObjSel.items.empty());
    EXPECT_EQ(b->Bar_Left, 0);
}

TEST(CbTimelineTable, TypedTimes) {
    Table t;
    TDbObject* a = t.Add(Obj(1, "a", 100, 200));
    t.Open();
    // Without a selection the box is emptied.
    t.Type(t.w.StartTime, "4");
    EXPECT_TRUE(t.w.StartTime->text().isEmpty());
    EXPECT_EQ(a->Bar_Left, 100);
    t.w.TimeObjSel.SelectObjectRow(a);
    EXPECT_EQ(t.w.EndTime->text().toStdString(), "3");
    // A start after the end keeps half a second.
    t.Type(t.w.StartTime, "9");
    EXPECT_EQ(a->Bar_Left, 900);
    EXPECT_EQ(a->Bar_Width, 50);
    EXPECT_EQ(t.w.EndTime->text().toStdString(), "9.5");
    EXPECT_TRUE(t.st.SlideModified);
    // Hundredths from the digits.
    t.Type(t.w.StartTime, "0.29");
    EXPECT_EQ(a->Bar_Left, 29);
    EXPECT_EQ(a->Bar_Width, 921);
    t.Type(t.w.EndTime, "12.5");
    EXPECT_EQ(a->Bar_Width, 1250 - 29);
    // Not a number: nothing changes, nothing escapes.
    t.Type(t.w.EndTime, "abc");
    EXPECT_EQ(a->Bar_Width, 1250 - 29);
    EXPECT_EQ(t.w.EndTime->text().toStdString(), "12.5");
    // The key filter drops letters; Enter runs the exit.
    t.w.StartTime->clear();
    QTest::keyClicks(t.w.StartTime, "1x.5");
    EXPECT_EQ(t.w.StartTime->text().toStdString(), "1.5");
    QTest::keyClick(t.w.StartTime, Qt::Key_Return);
    EXPECT_EQ(a->Bar_Left, 150);
    // An unmodified box is left alone.
    t.w.StartTime->setText("3");
    t.w.StartTime->setModified(false);
    t.w.StartTimeExit();
    EXPECT_EQ(a->Bar_Left, 150);
}

TEST(CbTimelineTable, AlignmentsMarkTheSlideModified) {
    struct Case {
        void (TfrmSchedule::*cmd)();
        std::vector<std::pair<int, int>> want;
    } cases[] = {
        {&TfrmSchedule::SameStartClick, {{100, 50}, {100, 200}, {100, 40}}},
        {&TfrmSchedule::SameEndClick, {{100, 50}, {0, 200}, {110, 40}}},
        {&TfrmSchedule::SameLengthClick, {{100, 50}, {300, 50}, {20, 50}}},
        {&TfrmSchedule::SameAll1Click, {{100, 50}, {100, 50}, {100, 50}}},
        {&TfrmSchedule::ObjectsSeries1Click, {{100, 50}, {150, 200}, {350, 40}}},
    };
    for (const Case& c : cases) {
        Table t;
        std::vector<TDbObject*> o = {t.Add(Obj(1, "a", 100, 50)), t.Add(Obj(1, "b", 300, 200)),
                                     t.Add(Obj(1, "c", 20, 40))};
        t.Open();
        for (TDbObject* x : o) t.w.TimeObjSel.AddObjectRow(x);
        (t.w.*c.cmd)();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(o[i]->Bar_Left, c.want[i].first) << i;
            EXPECT_EQ(o[i]->Bar_Width, c.want[i].second) << i;
            EXPECT_EQ(t.Row(i)->Shape1->x(), t.w.TimeToPixel(o[i]->Bar_Left));
        }
        EXPECT_TRUE(t.st.SlideModified);
    }
    // One selected row: nothing to align to.
    Table t;
    TDbObject* a = t.Add(Obj(1, "a", 100, 50));
    t.Add(Obj(1, "b", 300, 200));
    t.Open();
    t.w.TimeObjSel.AddObjectRow(a);
    t.w.SameAll1Click();
    EXPECT_FALSE(t.st.SlideModified);
}

TEST(CbTimelineTable, DeletingAndVerticalZoom) {
    Table t;
    std::vector<TDbObject*> o = {t.Add(Obj(1, "a", 0, 100)), t.Add(Obj(1, "b", 0, 900)), t.Add(Obj(1, "c", 0, 300))};
    t.Open();
    EXPECT_EQ(t.w.VertSBar->pageStep(), 500);
    // Zooming in twice reaches 20 and stops; rows stay adjacent.
    for (int i = 0; i < 4; ++i) t.w.VZoomInBtnClick();
    EXPECT_EQ(t.Row(0)->Shape1->height(), 20);
    EXPECT_EQ(t.Row(0)->height(), 30);
    EXPECT_EQ(t.Row(1)->y(), t.Row(0)->y() + 30);
    EXPECT_EQ(t.Row(2)->Shape1->y(), 5);
    EXPECT_EQ(t.w.RowHeight, 30);
    for (int i = 0; i < 6; ++i) t.w.VZoomOutBtnClick();
    EXPECT_EQ(t.Row(0)->Shape1->height(), 4);
    EXPECT_EQ(t.Row(2)->height(), 14);
    EXPECT_EQ(t.Row(2)->y(), t.Row(0)->y() + 28);
    EXPECT_EQ(t.Row(0)->Title->font().pointSize(), 3);
    // Deleting the longest selected object: the rows close up, the total
    // follows what is left.
    std::vector<std::string> dropped;
    t.w.DeleteObjectNode = [&](TDbObject* x) { dropped.push_back(x->Title); };
    t.w.TimeObjSel.SelectObjectRow(o[1]);
    t.slide->SelList.SelectOnly(o[1]);
    const int top0 = t.Row(0)->y();
    t.w.DeleteBtnClick();
    ASSERT_EQ(t.w.TimeObjList.size(), 2u);
    EXPECT_TRUE(o[1]->Deleted);
    EXPECT_EQ(dropped, std::vector<std::string>{"b"});
    EXPECT_EQ(t.Row(1)->y(), top0 + t.w.RowHeight);
    EXPECT_EQ(t.w.MaxTime, 300);
    EXPECT_TRUE(t.st.SlideModified);
    // Nothing selected on the slide: nothing deleted.
    t.w.DeleteBtnClick();
    EXPECT_EQ(t.w.TimeObjList.size(), 2u);

    Table one;
    TDbObject* only = one.Add(Obj(410, "only", 0, 100));
    one.Open();
    EXPECT_EQ(one.w.VertSBar->pageStep(), 1000);
    one.w.TimeObjSel.SelectObjectRow(only);
    one.slide->SelList.SelectOnly(only);
    one.w.DeleteBtnClick();
    EXPECT_TRUE(one.w.TimeObjList.empty());
    EXPECT_EQ(one.w.VertSBar->pageStep(), 1);
    EXPECT_EQ(one.w.MaxTimeEdit->text().toStdString(), "0");
    EXPECT_FALSE(one.w.VZoomInBtn->isEnabled());
    EXPECT_TRUE(one.slide->SelList.items.empty());
}

// The body of an object, as the recording factory made it.
RecordingObjectView* View(TDbObject* o) { return static_cast<RecordingObjectView*>(o->View()); }

TEST(CbTimelinePlay, ObjectsShowInsideTheirBarsOnTheClock) {
    Table t;
    TDbObject* o = t.Add(Obj(1, "a", 100, 50));
    t.Add(Obj(410, "long", 0, 1000));
    t.Open();
    t.st.PlayMode = true;
    t.w.StartPlay();
    EXPECT_TRUE(t.w.PlayTimer->isActive());
    struct Step {
        int advance;
        std::int32_t position;
        bool shown;
    } steps[] = {{990, 99, false}, {10, 100, true}, {500, 150, true}, {10, 151, false}};
    for (const Step& s : steps) {
        t.clock.Advance(s.advance);
        t.w.PlayTimerTimer();
        EXPECT_EQ(t.st.PlayPosition, s.position);
        EXPECT_EQ(View(o)->visible[0], s.shown) << s.position;
        EXPECT_EQ(t.w.CurrentTime->text().toStdString(), TimeText(s.position));
        EXPECT_EQ(t.w.TimeSlide->x(), t.w.TimeToPixel(s.position));
    }
    // A tick that arrives while one is handled does nothing.
    t.w.PlayTimerTag = 1;
    t.clock.Advance(1000);
    t.w.PlayTimerTimer();
    EXPECT_EQ(t.st.PlayPosition, 151);
    t.w.PlayTimerTag = 0;
    // The end of the longest bar stops the timer there.
    t.clock.Advance(20000);
    t.w.PlayTimerTimer();
    EXPECT_EQ(t.st.PlayPosition, 1000);
    EXPECT_FALSE(t.w.PlayTimer->isActive());
    // At the end a Pause does nothing.
    t.w.PausePlay();
    EXPECT_FALSE(t.w.PlayTimer->isActive());
    EXPECT_FALSE(t.w.Paused());
}

TEST(CbTimelinePlay, EmptyTablePauseRestartAndTheWrap) {
    {
        Table t;
        t.Open();
        t.w.StartPlay();
        t.clock.Advance(500);
        t.w.PlayTimerTimer();
        EXPECT_EQ(t.st.PlayPosition, 0);
        EXPECT_FALSE(t.w.PlayTimer->isActive());
    }
    Table t;
    t.Add(Obj(1, "a", 0, 2000));
    t.Open();
    // The 32-bit clock wraps while playing.
    t.clock.Advance((qint64{1} << 32) - 2000);
    t.w.StartPlay();
    t.clock.Advance(3000);
    t.w.PlayTimerTimer();
    EXPECT_EQ(t.st.PlayPosition, 300);
    // Ten seconds of pause at 3.00 s resume at 3.00 s.
    t.w.PausePlay();
    EXPECT_TRUE(t.w.Paused());
    EXPECT_FALSE(t.w.PlayTimer->isActive());
    t.clock.Advance(10000);
    t.w.PausePlay();
    EXPECT_TRUE(t.w.PlayTimer->isActive());
    t.w.PlayTimerTimer();
    EXPECT_EQ(t.st.PlayPosition, 300);
    t.clock.Advance(500);
    t.w.PlayTimerTimer();
    EXPECT_EQ(t.st.PlayPosition, 350);
    // A slide entered at an offset restarts from 0, its offset cleared.
    t.slide->StartOffset = 700;
    t.w.RestartPlay();
    EXPECT_EQ(t.slide->StartOffset, 0);
    t.clock.Advance(100);
    t.w.PlayTimerTimer();
    EXPECT_EQ(t.st.PlayPosition, 10);
    t.w.StopPlay();
    EXPECT_FALSE(t.w.PlayTimer->isActive());
}

TEST(CbTimelineTable, ScrollingKeepsTheRowsAndTheSliderInView) {
    Table t;
    for (int i = 0; i < 3; ++i) t.Add(Obj(1, "long", 0, 10000));  // 100 s: 2000 pixels
    t.Open();
    const int bottom = t.w.RulerPanel->y() + t.w.RulerPanel->height();
    // The thumb at the end: the last row stands under the ruler.
    t.w.VertSBarScroll(ScrollCode::Position, 1000);
    EXPECT_EQ(t.Row(2)->y(), bottom);
    EXPECT_EQ(t.Row(0)->y(), bottom - 2 * 22);
    t.w.VertSBarScroll(ScrollCode::Position, 0);
    EXPECT_EQ(t.Row(0)->y(), bottom);
    // A position far right pages the table so that the slider shows.
    ASSERT_GT(t.w.HoriSBar->maximum(), 1000);
    t.w.SetTimeSlidePos(6000);  // 1200 pixels
    const int p = t.w.HoriSBar->value();
    EXPECT_GT(p, 1200 - (t.w.width() - 36));
    EXPECT_LE(p, 1200);
    EXPECT_EQ(p % 50, 0);
    EXPECT_EQ(t.Row(1)->x(), t.w.ContentLeft() - p);
    EXPECT_EQ(t.w.RulerPanel->x(), t.w.ContentLeft() - p);
    // Back at 0 the table returns to its left end.
    t.w.SetTimeSlidePos(0);
    EXPECT_EQ(t.w.HoriSBar->value(), 0);
    EXPECT_EQ(t.Row(1)->x(), t.w.ContentLeft());
}

TEST(CbTimelinePlay, TypedPositionAndTheSlider) {
    {
        // No rows: the empty total counts as 0; not a number changes nothing.
        Table t;
        t.Open();
        t.Type(t.w.CurrentTime, "5");
        EXPECT_EQ(t.st.PlayPosition, 0);
    }
    Table t;
    TDbObject* o = t.Add(Obj(1, "a", 100, 400));
    t.Open();
    t.Type(t.w.CurrentTime, "2");
    EXPECT_EQ(t.st.PlayPosition, 200);
    EXPECT_TRUE(View(o)->visible[0]);
    t.Type(t.w.CurrentTime, "abc");
    EXPECT_EQ(t.st.PlayPosition, 200);
    EXPECT_EQ(t.w.CurrentTime->text().toStdString(), "2");
    t.Type(t.w.CurrentTime, "99");
    EXPECT_EQ(t.st.PlayPosition, 500);
    EXPECT_EQ(t.w.TimeSlide->x(), 100);
    // The slider stops at the longest bar's end and at 0.
    t.w.TimeSlideMouseDown(Qt::LeftButton, 8);
    t.w.TimeSlideMouseMove(8 - 30);
    EXPECT_EQ(t.w.TimeSlide->x(), 70);
    EXPECT_EQ(t.st.PlayPosition, 350);
    t.w.TimeSlideMouseMove(8 + 900);
    EXPECT_EQ(t.w.TimeSlide->x(), t.w.BarRight);
    EXPECT_EQ(t.st.PlayPosition, 500);
    t.w.TimeSlideMouseMove(8 - 900);
    EXPECT_EQ(t.w.TimeSlide->x(), 0);
    EXPECT_EQ(t.st.PlayPosition, 0);
    EXPECT_FALSE(View(o)->visible[0]);
    t.w.TimeSlideMouseUp(Qt::LeftButton);
    t.w.TimeSlideMouseMove(50);
    EXPECT_EQ(t.w.TimeSlide->x(), 0);
}

}  // namespace
