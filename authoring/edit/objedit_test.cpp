// Editing slide objects with the mouse: the handle and band tables without
// widgets, then, on the real engine in a temporary Windows directory, the
// authoring window's objects selected, moved and resized by synthetic mouse
// events on their bodies and handles, with the bands read from a recording
// canvas, and the result stored and read back by the next window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <cmath>

#include "authoring/author/authormain.h"
#include "authoring/author/slideback.h"
#include "authoring/bodies/cbobjwidgets.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/edit/editrules.h"
#include "authoring/edit/objedit.h"
#include "authoring/edit/objhandles.h"
#include "authoring/edit/rubbercanvas.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbviews.h"
#include "authoring/ui/gfvcl.h"
#include "authoring/ui/uitestapp.h"
#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsmsg.h"

namespace {

TEST(CbAuthorHandles, EightPlacesAroundTheBodyAndTheirCursors) {
    const BodyRect body{100, 50, 41, 21};  // odd sizes: the halves are cut
    const QPoint want[8] = {{95, 45}, {118, 45}, {141, 45}, {141, 58}, {141, 71}, {118, 71}, {95, 71}, {95, 58}};
    const Qt::CursorShape cursor[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
                                       Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor};
    const auto places = HandlePlaces(body);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(places[i], want[i]) << i;
        EXPECT_EQ(HandleCursor(i), cursor[i]) << i;
    }
    // A press on a body starts a drag beyond 2 pixels, on a handle at 2.
    EXPECT_FALSE(BodyDragStarted({10, 10}, {12, 8}));
    EXPECT_TRUE(BodyDragStarted({10, 10}, {13, 10}));
    EXPECT_FALSE(HandleDragStarted({10, 10}, {11, 9}));
    EXPECT_TRUE(HandleDragStarted({10, 10}, {10, 12}));
}

TEST(CbAuthorRubberBand, BandsByModeLimitsAndTheNormalisedResult) {
    const QPoint tl{100, 100}, br{200, 150}, p{50, 60};
    const BandBox want[8] = {{50, 60, 200, 150},  {100, 60, 200, 150}, {100, 60, 50, 150}, {100, 100, 50, 150},
                             {100, 100, 50, 60}, {100, 100, 200, 60}, {50, 100, 200, 60}, {50, 100, 200, 150}};
    for (int m = 0; m < 8; ++m) EXPECT_EQ(ResizeBand(m, tl, br, p), want[m]) << m;

    // The tighter of the two client areas, right and bottom edges one past.
    const BandBox lim = BandLimits(QRect(10, 100, 800, 600), QRect(0, 30, 1024, 700));
    EXPECT_EQ(lim, (BandBox{10, 100, 810, 700}));
    EXPECT_EQ(ClampToLimits({5, 900}, lim), QPoint(10, 700));
    EXPECT_EQ(ClampToLimits({900, 50}, lim), QPoint(810, 100));
    EXPECT_EQ(ClampToLimits({300, 300}, lim), QPoint(300, 300));
    // A move cuts the far edges at the limits and keeps the near ones.
    EXPECT_EQ(MoveBand({700, 200}, {800, 250}, 50, 10, lim), (BandBox{750, 210, 810, 260}));
    EXPECT_EQ(MoveBand({100, 200}, {200, 250}, -120, -150, lim), (BandBox{10, 100, 80, 100}));

    // Whichever corner went past the other.
    EXPECT_EQ(ResizedBody(300, 200, 100, 150), (BodyRect{100, 150, 200, 50}));
    EXPECT_EQ(ResizedBody(100, 150, 300, 200), (BodyRect{100, 150, 200, 50}));
}

// The authoring window with a ClearBook and a slide, its canvas and
// timeline calls recorded.
struct Editing {
    explicit Editing(WsDbFixture& db) : w(fakes.Services(), db.session(), QSize(1024, 768)) {
        w.RunDialog = [this](QDialog& d) {
            if (auto* nc = dynamic_cast<TNewClearBookForm*>(&d)) nc->CBTitle->setText("Book");
            if (auto* ns = dynamic_cast<TNewSlideDlg*>(&d)) ns->SlideTitle->setText("Slide");
            if (auto* os = dynamic_cast<TOpenSlideDlg*>(&d)) {
                if (os->SlideTreeView->topLevelItemCount() > 0)
                    os->SlideTreeView->setCurrentItem(os->SlideTreeView->topLevelItem(0));
            }
            return int(QDialog::Accepted);
        };
        w.resize(900, 700);
        w.show();
        w.Edit->Canvas = &canvas;
        w.SlideBack->Canvas = &canvas;
    }
    // The window's own views again, before the recording ones go.
    ~Editing() { w.State().views = &w; }
    void NewSlide() {
        w.NewClearBookClick();
        w.NewSlideClick();
        w.FormResize();
        st().views = &views;  // the timeline's calls from here on
    }
    TAuthoringState& st() { return w.State(); }
    TDbSlide& slide() { return *st().ActiveSlide; }
    // A label drawn with the Text tool at (x, y): 80 x 30.
    TDbObject* Label(int x, int y) {
        w.SlideBack->InsertTool = TSlideBack::Tool::Text;
        w.SlideBack->BackMouseDown(Qt::LeftButton, x, y);
        w.SlideBack->BackMouseUp(Qt::LeftButton, x, y);
        return w.SlideBack->InsertedObject.data();
    }
    static QWidget* Body(TDbObject* o) {
        return static_cast<TWidgetObjectView*>(o->View())->Body(BodyRole::Design);
    }
    static THandlePanel* Handle(TDbObject* o, int i) { return static_cast<TWidgetHandles*>(o->Handles())->Panels[i]; }
    // Synthetic mouse events with the exact buttons and keys.
    static void Send(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
                     Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, mods);
        QApplication::sendEvent(target, &e);
    }
    static void Press(QWidget* t, QPoint at, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
        Send(t, QEvent::MouseButtonPress, at, b, b, m);
    }
    static void Move(QWidget* t, QPoint at) { Send(t, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
    static void Release(QWidget* t, QPoint at, Qt::MouseButton b = Qt::LeftButton) {
        Send(t, QEvent::MouseButtonRelease, at, b, Qt::NoButton);
    }
    static void Click(QWidget* t, QPoint at, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
        Press(t, at, b, m);
        Release(t, at, b);
    }
    std::vector<TDbObject*> Selection() { return slide().SelList.items; }

    tessarin::FakeServices fakes;
    TAuthorMain w;
    RecordingRubberCanvas canvas;
    RecordingViews views;
};

QRect Geometry(const TDbObject* o) { return QRect(o->Left, o->Top, o->Width, o->Height); }

TEST(CbAuthorEdit, ClicksSelectShiftTogglesAndTheRightButtonPicksTheMenusObject) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Editing e(db);
    e.NewSlide();
    TDbObject* a = e.Label(50, 60);
    TDbObject* b = e.Label(300, 100);
    ASSERT_NE(b, nullptr);
    e.st().SlideModified = false;
    e.views.calls.clear();

    // A click selects without moving; the handles stand around the body.
    Editing::Click(Editing::Body(a), {10, 10});
    EXPECT_EQ(e.Selection(), std::vector<TDbObject*>{a});
    EXPECT_EQ(Geometry(a), QRect(50, 60, 80, 30));
    ASSERT_NE(a->Handles(), nullptr);
    EXPECT_FALSE(Editing::Handle(a, 4)->isHidden());
    EXPECT_EQ(Editing::Handle(a, 4)->geometry(), QRect(130, 90, 5, 5));
    EXPECT_EQ(Editing::Handle(a, 0)->geometry(), QRect(45, 55, 5, 5));
    EXPECT_FALSE(e.st().SlideModified);
    EXPECT_EQ(e.w.Edit->ScreenCursor, Qt::ArrowCursor);

    // A move of 2 pixels draws no band and changes nothing.
    Editing::Press(Editing::Body(a), {10, 10});
    Editing::Move(Editing::Body(a), {12, 8});
    EXPECT_EQ(e.canvas.drawn, 0);
    Editing::Release(Editing::Body(a), {12, 8});
    EXPECT_EQ(Geometry(a), QRect(50, 60, 80, 30));
    EXPECT_FALSE(e.st().SlideModified);

    // Shift adds and removes, with the timeline's rows; a deselected object
    // is not selected again by its own release, with one other object
    // selected or with none.
    Editing::Click(Editing::Body(b), {5, 5}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(e.Selection(), (std::vector<TDbObject*>{a, b}));
    Editing::Click(Editing::Body(a), {5, 5}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(e.Selection(), std::vector<TDbObject*>{b});
    EXPECT_EQ(a->Handles(), nullptr);
    Editing::Click(Editing::Body(b), {5, 5}, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_TRUE(e.Selection().empty());
    EXPECT_EQ(e.views.calls, (std::vector<std::string>{"SelectObjectRow Text", "AddObjectRow Text",
                                                        "RemoveObjectRow Text", "RemoveObjectRow Text"}));

    // The right button: an unselected object becomes the only selection and
    // the menus' object; on a selected one the selection stays.
    e.views.calls.clear();
    Editing::Click(Editing::Body(a), {5, 5}, Qt::RightButton);
    EXPECT_EQ(e.Selection(), std::vector<TDbObject*>{a});
    EXPECT_EQ(e.w.Edit->PopupObject.data(), a);
    Editing::Click(Editing::Body(b), {5, 5}, Qt::LeftButton, Qt::ShiftModifier);
    Editing::Click(Editing::Body(b), {5, 5}, Qt::RightButton);
    EXPECT_EQ(e.Selection(), (std::vector<TDbObject*>{a, b}));
    EXPECT_EQ(e.w.Edit->PopupObject.data(), b);
    EXPECT_EQ(e.views.calls, (std::vector<std::string>{"SelectObjectRow Text", "AddObjectRow Text"}));

    // With an insert tool the press goes to the background: a band drawn
    // from inside a body, above the bodies, inserts there.
    e.w.SlideBack->InsertTool = TSlideBack::Tool::Memo;
    Editing::Press(Editing::Body(a), {20, 10});
    Editing::Move(Editing::Body(a), {200, 150});
    const QPoint g = e.w.SlideBack->mapToGlobal(QPoint(70, 70));
    ASSERT_EQ(e.canvas.bands.count(e.w.SlideBack), 1u);
    EXPECT_EQ(e.canvas.bands[e.w.SlideBack], (BandBox{g.x(), g.y(), g.x() + 180, g.y() + 140}));
    Editing::Release(Editing::Body(a), {200, 150});
    EXPECT_TRUE(e.canvas.bands.empty());
    ASSERT_EQ(e.slide().ObjectList.Count(), 3u);
    EXPECT_EQ(Geometry(e.slide().ObjectList[2]), QRect(70, 70, 180, 140));
    EXPECT_EQ(e.w.SlideBack->InsertTool, TSlideBack::Tool::Arrow);
}

TEST(CbAuthorEdit, BodiesMoveTogetherAndAHandleResizesAtTheZoomThenTheSlideKeepsIt) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    std::vector<std::array<double, 4>> stored;
    std::vector<double> index;
    {
        Editing e(db);
        e.NewSlide();
        const double f = std::sqrt(e.st().ZoomPercent * 0.01);
        TDbObject* a = e.Label(50, 60);
        TDbObject* b = e.Label(300, 100);
        TDbObject* c = e.Label(200, 300);

        // Two selected objects dragged by one body: both bands, both moved.
        Editing::Click(Editing::Body(a), {5, 5});
        Editing::Click(Editing::Body(b), {5, 5}, Qt::LeftButton, Qt::ShiftModifier);
        e.st().SlideModified = false;
        Editing::Press(Editing::Body(a), {10, 10});
        EXPECT_TRUE(Editing::Handle(a, 0)->isHidden());  // hidden while moving
        Editing::Move(Editing::Body(a), {25, 12});
        Editing::Move(Editing::Body(a), {40, 25});
        ASSERT_EQ(e.canvas.bands.size(), 2u);
        const QPoint off = e.w.SlideBack->mapToGlobal(QPoint(0, 0));
        EXPECT_EQ(e.canvas.bands[a], (BandBox{off.x() + 80, off.y() + 75, off.x() + 160, off.y() + 105}));
        EXPECT_TRUE(e.st().SlideModified);
        Editing::Release(Editing::Body(a), {40, 25});
        EXPECT_EQ(Geometry(a), QRect(80, 75, 80, 30));
        EXPECT_EQ(Geometry(b), QRect(330, 115, 80, 30));
        EXPECT_EQ(Geometry(c), QRect(200, 300, 80, 30));
        EXPECT_EQ(Editing::Body(b)->geometry(), QRect(330, 115, 80, 30));
        EXPECT_DOUBLE_EQ(b->Left_S, 330 / f);
        EXPECT_TRUE(e.canvas.bands.empty());
        EXPECT_FALSE(Editing::Handle(b, 0)->isHidden());
        EXPECT_EQ(Editing::Handle(b, 0)->pos(), QPoint(325, 110));

        // With two selected the handles do not react.
        const int drawn = e.canvas.drawn;
        Editing::Press(Editing::Handle(b, 4), {2, 2});
        Editing::Move(Editing::Handle(b, 4), {30, 30});
        Editing::Release(Editing::Handle(b, 4), {30, 30});
        EXPECT_EQ(e.canvas.drawn, drawn);
        EXPECT_EQ(Geometry(b), QRect(330, 115, 80, 30));

        // A selected object outside its time window is not moved, and its
        // band does not stay on the screen after the drag.
        e.slide().SelList.SelectOnly(b);
        c->Bar_Left = 5000;
        c->DesignTimePlayObject();
        e.slide().SelList.AddSelected(c);
        Editing::Press(Editing::Body(b), {0, 0});
        Editing::Move(Editing::Body(b), {10, 0});
        EXPECT_EQ(e.canvas.bands.size(), 2u);
        Editing::Release(Editing::Body(b), {10, 0});
        EXPECT_TRUE(e.canvas.bands.empty());
        EXPECT_EQ(Geometry(b), QRect(340, 115, 80, 30));
        EXPECT_EQ(Geometry(c), QRect(200, 300, 80, 30));
        EXPECT_EQ(c->Band, BandBox{});
        c->Bar_Left = 0;
        c->DesignTimePlayObject();
        Editing::Press(Editing::Body(b), {0, 0});
        Editing::Move(Editing::Body(b), {-10, 0});
        Editing::Release(Editing::Body(b), {-10, 0});
        EXPECT_EQ(Geometry(b), QRect(330, 115, 80, 30));
        EXPECT_EQ(Geometry(c), QRect(190, 300, 80, 30));
        Editing::Press(Editing::Body(c), {0, 0});
        Editing::Move(Editing::Body(c), {10, 0});
        Editing::Release(Editing::Body(c), {10, 0});
        EXPECT_EQ(Geometry(c), QRect(200, 300, 80, 30));

        // A band dragged past the window's right edge stops at the client
        // area; the move itself goes the whole way.
        Editing::Click(Editing::Body(c), {5, 5});
        const BandBox lim = BandLimits(e.w.Edit->AuthorClientOnScreen(), e.w.Edit->MainClientOnScreen());
        Editing::Press(Editing::Body(c), {0, 0});
        Editing::Move(Editing::Body(c), {2000, 10});
        EXPECT_EQ(e.canvas.bands[c].right, lim.right);
        Editing::Release(Editing::Body(c), {2000, 10});
        EXPECT_EQ(Geometry(c), QRect(2200, 310, 80, 30));
        Editing::Press(Editing::Body(c), {0, 0});
        Editing::Move(Editing::Body(c), {-2000, -10});
        Editing::Release(Editing::Body(c), {-2000, -10});
        EXPECT_EQ(Geometry(c), QRect(200, 300, 80, 30));

        // At zoom 25 (f = 0.5) the bottom-right handle dragged to 100
        // pixels wide stores 200 at full scale.
        e.st().ZoomPercent = 25;
        Editing::Click(Editing::Body(a), {5, 5});
        Editing::Press(Editing::Handle(a, 4), {0, 0});
        Editing::Move(Editing::Handle(a, 4), {20, 0});
        EXPECT_EQ(e.w.Edit->ScreenCursor, Qt::SizeFDiagCursor);
        Editing::Release(Editing::Handle(a, 4), {20, 0});
        EXPECT_EQ(Geometry(a), QRect(80, 75, 100, 30));
        EXPECT_DOUBLE_EQ(a->Width_S, 200);
        EXPECT_DOUBLE_EQ(a->Left_S, 160);
        EXPECT_EQ(Editing::Handle(a, 4)->pos(), QPoint(180, 105));
        EXPECT_FALSE(a->Sizing);

        // The top-left handle past the bottom-right corner: normalised.
        Editing::Press(Editing::Handle(a, 0), {2, 2});
        Editing::Move(Editing::Handle(a, 0), {100 + 25, 30 + 15});
        Editing::Release(Editing::Handle(a, 0), {125, 45});
        EXPECT_EQ(Geometry(a), QRect(180, 105, 20, 10));
        EXPECT_DOUBLE_EQ(a->Height_S, 20);

        // Restacking: b and a to the top keep their order, 1000 apart.
        Editing::Click(Editing::Body(b), {5, 5}, Qt::LeftButton, Qt::ShiftModifier);
        e.slide().ReorderSelected(0);
        for (TDbObject* o : e.Selection()) o->BringToFront();
        std::vector<TDbObject*> order;
        for (const auto& o : e.slide().ObjectList.Items()) order.push_back(o.get());
        EXPECT_EQ(order, (std::vector<TDbObject*>{c, a, b}));
        EXPECT_DOUBLE_EQ(a->Index, 3000);
        EXPECT_DOUBLE_EQ(b->Index, 4000);
        // On the screen: the body sent to the back stays above the slide's
        // own picture and colour.
        c->SendToBack();
        const QObjectList kids = e.w.SlideBack->children();
        const auto at = [&](QObject* x) { return kids.indexOf(x); };
        EXPECT_LT(at(e.w.SlideBack->BackPaintBox), at(Editing::Body(c)));
        EXPECT_LT(at(e.w.GradientFill), at(e.w.SlideBack->BackPaintBox));
        EXPECT_LT(at(Editing::Body(c)), at(Editing::Body(a)));
        EXPECT_LT(at(Editing::Body(a)), at(Editing::Body(b)));

        e.st().views = &e.w;
        e.w.SaveSlideClick();
        EXPECT_FALSE(e.st().SlideModified);
        for (const auto& o : e.slide().ObjectList.Items()) {
            stored.push_back({o->Left_S, o->Top_S, o->Width_S, o->Height_S});
            index.push_back(o->Index);
        }
        e.w.close();
    }
    Editing again(db);
    again.w.OpenSlideClick();
    ASSERT_NE(again.st().ActiveSlide, nullptr);
    const auto& items = again.slide().ObjectList.Items();
    ASSERT_EQ(items.size(), stored.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The table's float columns keep about 7 significant digits.
        const std::array<double, 4> got{items[i]->Left_S, items[i]->Top_S, items[i]->Width_S, items[i]->Height_S};
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], stored[i][k], 1e-6 * std::abs(stored[i][k]) + 1e-9) << i << " " << k;
        EXPECT_DOUBLE_EQ(items[i]->Index, index[i]) << i;
        // The pixels at the new window's zoom are those of the geometry
        // before the save.
        const double f = std::sqrt(again.st().ZoomPercent * 0.01);
        const QRect want(int(stored[i][0] * f), int(stored[i][1] * f), int(stored[i][2] * f), int(stored[i][3] * f));
        EXPECT_EQ(Geometry(items[i].get()), want) << i;
        EXPECT_EQ(items[i]->Bar_Width, 1200) << i;
    }
}

TEST(CbAuthorEdit, TheOverlayShowsTheBandsOverTheWindowAndTheMenuIsAskedAfterThePress) {
    UiTestApp();
    QWidget host;
    host.resize(300, 200);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, Qt::gray);
    host.setPalette(pal);
    host.setAutoFillBackground(true);
    host.show();
    TRubberOverlay overlay(&host);
    const QPoint o = host.mapToGlobal(QPoint(0, 0));
    int owner = 0;
    overlay.Renew();
    EXPECT_TRUE(overlay.isHidden());
    overlay.SetBand(&owner, {o.x() + 20, o.y() + 30, o.x() + 120, o.y() + 80});
    EXPECT_FALSE(overlay.isHidden());
    EXPECT_EQ(overlay.geometry(), host.rect());
    const QImage shot = host.grab().toImage();
    EXPECT_NE(shot.pixelColor(20, 50), QColor(Qt::gray));   // the band's left edge
    EXPECT_NE(shot.pixelColor(70, 79), QColor(Qt::gray));   // its bottom edge, one above
    EXPECT_EQ(shot.pixelColor(70, 80), QColor(Qt::gray));   // the one-past bottom
    EXPECT_EQ(shot.pixelColor(70, 50), QColor(Qt::gray));   // inside: untouched
    overlay.ClearBand(&owner);
    EXPECT_TRUE(overlay.isHidden());
    EXPECT_EQ(overlay.BandCount(), 0u);

    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Editing e(db);
    e.NewSlide();
    TDbObject* a = e.Label(50, 60);
    QSignalSpy asked(e.w.Edit, &TObjectEdit::PopupRequested);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), Editing::Body(a)->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(Editing::Body(a), &menu);
    EXPECT_EQ(asked.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].value<TDbObject*>(), a);
}

TEST(CbAuthorEdit, InTheMainWindowTheBandsLieOverItAndStopAtTheTighterClientArea) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    tessarin::FakeServices fakes;
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    main.resize(1000, 700);
    main.show();
    TAuthorMain* w = OpenAuthoringTool(area, fakes.Services(), db.session());
    ASSERT_NE(w, nullptr);
    QCoreApplication::processEvents();
    w->FormResize();
    auto* overlay = dynamic_cast<TRubberOverlay*>(w->Edit->Canvas);
    ASSERT_NE(overlay, nullptr);
    // Over the whole main window, not only the authoring window.
    EXPECT_EQ(overlay->parentWidget(), &main);
    EXPECT_EQ(w->Edit->MainClientOnScreen(), QRect(area->mapToGlobal(QPoint(0, 0)), area->size()));
    EXPECT_EQ(w->Edit->AuthorClientOnScreen(),
              QRect(w->centralWidget()->mapToGlobal(QPoint(0, 0)), w->centralWidget()->size()));
    const BandBox lim = BandLimits(w->Edit->AuthorClientOnScreen(), w->Edit->MainClientOnScreen());
    const QRect inner = w->Edit->AuthorClientOnScreen().intersected(w->Edit->MainClientOnScreen());
    EXPECT_EQ(lim, (BandBox{inner.left(), inner.top(), inner.left() + inner.width(), inner.top() + inner.height()}));
    int owner = 0;
    overlay->SetBand(&owner, {lim.left + 10, lim.top + 10, lim.left + 50, lim.top + 40});
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->geometry(), main.rect());
    overlay->ClearBand(&owner);
    w->ATExitClick();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
