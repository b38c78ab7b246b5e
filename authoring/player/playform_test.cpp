// Play mode through the authoring window on the real engine in a temporary
// Windows directory: the slide moves into the player at zoom 100, a linked
// object leads to another slide and back to where the first was left, a
// link to a slide that is gone says so and play goes on, and the return
// dialog decides which slide the window keeps.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "authoring/author/authormain.h"
#include "authoring/author/slideback.h"
#include "authoring/bodies/cbobjwidgets.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/player/playform.h"
#include "authoring/player/returndlg.h"
#include "authoring/timeline/schedule.h"
#include "authoring/ui/lrsbmp32.h"
#include "authoring/ui/uitestapp.h"
#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wsmsg.h"

namespace {

TsObject Linked(const std::string& title, double left, std::int32_t cb, std::int32_t slide, std::int32_t width) {
    TsObject o;
    o.Obj_TypeId = 410;
    o.Title = title;
    o.Caption = title;
    o.Left_S = left;
    o.Top_S = 20;
    o.Width_S = 80;
    o.Height_S = 30;
    o.Bar_Left = 0;
    o.Bar_Width = width;
    o.Obj_Link_CBId = cb;
    o.Obj_Link_SlideId = slide;
    return o;
}

// The authoring window with its dialogs answered, a ClearBook with slides
// A and B: A has a label that links to B and one that links to a slide
// that does not exist; B has one that links back to A. A is shown.
struct Player {
    explicit Player(WsDbFixture& d) : db(d), w(fakes.Services(), db.session(), QSize(1024, 768)) {
        w.RunDialog = [this](QDialog& dlg) {
            if (auto* nc = dynamic_cast<TNewClearBookForm*>(&dlg)) {
                nc->CBTitle->setText(title);
            } else if (auto* ns = dynamic_cast<TNewSlideDlg*>(&dlg)) {
                ns->CBComboBox->setCurrentIndex(0);
                ns->SlideTitle->setText(title);
            } else if (auto* r = dynamic_cast<TReturnForm*>(&dlg)) {
                ++returnDialogs;
                r->SetItemIndex(returnItem);
                return int(returnOk ? QDialog::Accepted : QDialog::Rejected);
            }
            return int(QDialog::Accepted);
        };
        w.resize(900, 700);
        title = "Book";
        w.NewClearBookClick();
        book = (*st().ClearBookList)[0];
        title = "B";
        w.NewSlideClick();
        B = st().ActiveSlide;
        w.SaveSlideClick();
        title = "A";
        w.NewSlideClick();
        A = st().ActiveSlide;
        toB = A->ObjectList.Append(Linked("to B", 10, book->CB_Id, B->Slide_Id, 1000));
        lost = A->ObjectList.Append(Linked("lost", 200, book->CB_Id, 9999, 1000));
        w.SaveSlideClick();
        toA = B->ObjectList.Append(Linked("to A", 10, book->CB_Id, A->Slide_Id, 2000));
        // The author's zoom, which play leaves and the return restores.
        w.SlideBack->FixedZoom = true;
        st().ZoomPercent = 50;
        w.FormResize();
        w.ClearTimeObject();
        A->ShowSlide(w.SlideBack);
        st().SlideModified = false;
    }
    TAuthoringState& st() { return w.State(); }
    TfrmSchedule& sch() { return *w.frmSchedule(); }
    void Tick(int ms) {
        fakes.clock.Advance(ms);
        sch().PlayTimerTimer();
    }
    // Lets the queued link and the released player run.
    void Settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::vector<int> Shown() const {
        std::vector<int> ids;
        for (const auto& s : db.sink().shown) ids.push_back(s.id);
        return ids;
    }

    WsDbFixture& db;
    tessarin::FakeServices fakes;
    TAuthorMain w;
    QString title;
    int returnItem = 0;
    bool returnOk = true;
    int returnDialogs = 0;
    TDbClearBook* book = nullptr;
    TDbSlide *A = nullptr, *B = nullptr;
    TDbObject *toB = nullptr, *lost = nullptr, *toA = nullptr;
};

TEST(CbTimelinePlayer, PlayFollowsLinksResumesAndReturnsToTheOriginalSlide) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Player p(db);
    ASSERT_GT(p.B->Slide_Id, 0);
    ASSERT_GT(p.A->Slide_Id, 0);
    ASSERT_EQ(p.sch().TimeObjList.size(), 2u);
    const int zoom = p.st().ZoomPercent;
    ASSERT_EQ(zoom, 50);
    // An unsaved change on A, which the return to A keeps.
    p.lost->Title = "changed";
    p.st().SlideModified = true;
    p.w.SlideMenuClick();
    ASSERT_TRUE(p.w.SlidePlay->isEnabled());
    // A press on an object at design time selects its row too.
    auto* view = dynamic_cast<TWidgetObjectView*>(p.toB->View());
    ASSERT_NE(view, nullptr);
    QWidget* body = view->Body(BodyRole::Design);
    ASSERT_NE(body, nullptr);
    QTest::mouseClick(body, Qt::LeftButton);
    p.Settle();
    ASSERT_EQ(p.sch().TimeObjSel.Count(), 1u);
    EXPECT_EQ(p.sch().TimeObjSel.items[0]->DbObj, p.toB);
    EXPECT_EQ(p.sch().ObjectTimeLength->text().toStdString(), "10");

    p.w.SlidePlay->trigger();
    ASSERT_TRUE(p.w.PlayForm);
    EXPECT_TRUE(p.st().PlayMode);
    EXPECT_EQ(p.st().ZoomPercent, 100);
    EXPECT_EQ(p.w.SlideBack->parentWidget(), p.w.PlayForm.data());
    EXPECT_EQ(p.w.SlideBack->size(), QSize(1024, 768));
    EXPECT_EQ(p.st().PlaySlide, p.A);
    EXPECT_TRUE(p.w.PlayMode->isChecked());
    EXPECT_TRUE(p.sch().PlayTimer->isActive());
    EXPECT_TRUE(p.sch().CurrentTime->isReadOnly());
    EXPECT_EQ(p.w.SlideBack->BackPaintBox->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(p.sch().TimeObjSel.Count(), 0u);  // no selection while playing
    p.Tick(2000);
    EXPECT_EQ(p.st().PlayPosition, 200);

    // A click on the label that links to B plays B from 0 and keeps A's place.
    EXPECT_TRUE(body->isVisibleTo(p.w.SlideBack));
    QTest::mouseClick(body, Qt::LeftButton);
    p.Settle();
    EXPECT_EQ(p.st().PlaySlide, p.B);
    EXPECT_EQ(p.A->StartOffset, 200);
    EXPECT_EQ(p.st().PlayPosition, 0);
    EXPECT_EQ(p.sch().windowTitle().toStdString(), "B - TimeLine Table");
    EXPECT_EQ(p.sch().TimeObjList.size(), 1u);
    EXPECT_FALSE(body->isVisible());  // A's own objects are hidden, not freed
    EXPECT_NE(p.toB->View(), nullptr);
    p.Tick(1000);
    EXPECT_EQ(p.st().PlayPosition, 100);

    // Back to A: it resumes where it was left.
    p.w.PlayForm->FollowLink(p.toA);
    EXPECT_EQ(p.st().PlaySlide, p.A);
    EXPECT_EQ(p.B->StartOffset, 100);
    EXPECT_EQ(p.toA->View(), nullptr);  // B's objects are closed
    p.Tick(0);
    EXPECT_EQ(p.st().PlayPosition, 200);
    p.Tick(300);
    EXPECT_EQ(p.st().PlayPosition, 230);

    // A link to a slide that is gone: 7006, and play goes on on A.
    p.w.PlayForm->FollowLink(p.lost);
    EXPECT_EQ(p.Shown(), std::vector<int>{7006});
    EXPECT_EQ(p.st().PlaySlide, p.A);
    EXPECT_TRUE(p.sch().PlayTimer->isActive());
    // One link id alone does nothing.
    p.lost->Obj_Link_CBId = 0;
    p.w.PlayForm->FollowLink(p.lost);
    EXPECT_EQ(p.Shown().size(), 1u);

    // The play menu: the timeline's mark, Pause as a toggle.
    p.w.SBPopupMenuPopup();
    EXPECT_FALSE(p.w.pTimeLine->isChecked());
    p.w.pTimeLine->trigger();
    EXPECT_TRUE(p.sch().isVisible());
    p.w.SlidePause->trigger();
    EXPECT_TRUE(p.sch().Paused());
    p.w.SBPopupMenuPopup();
    EXPECT_TRUE(p.w.SlidePause->isChecked());
    EXPECT_TRUE(p.w.pTimeLine->isChecked());
    p.w.pTimeLine->trigger();
    EXPECT_FALSE(p.sch().isVisible());
    p.w.SlidePause->trigger();
    EXPECT_FALSE(p.sch().Paused());
    p.w.SlideRestart->trigger();
    EXPECT_EQ(p.st().PlayPosition, 0);
    EXPECT_EQ(p.A->StartOffset, 0);

    // Cancel in the return dialog keeps playing.
    p.returnOk = false;
    p.w.PlayMode->trigger();
    p.Settle();
    EXPECT_EQ(p.returnDialogs, 1);
    ASSERT_TRUE(p.w.PlayForm);
    EXPECT_TRUE(p.st().PlayMode);
    EXPECT_TRUE(p.sch().PlayTimer->isActive());

    // "Originally played  slide" after a link: nothing is asked, A keeps its
    // changes, and the design view is back.
    p.w.PlayForm->FollowLink(p.toB);
    ASSERT_EQ(p.st().PlaySlide, p.B);
    p.returnOk = true;
    p.returnItem = 0;
    p.w.PlayMode->trigger();
    p.Settle();
    EXPECT_FALSE(p.w.PlayForm);
    EXPECT_FALSE(p.st().PlayMode);
    EXPECT_EQ(p.Shown(), std::vector<int>{7006});
    EXPECT_EQ(p.st().ActiveSlide, p.A);
    EXPECT_EQ(p.st().PlaySlide, p.A);
    EXPECT_EQ(p.lost->Title, "changed");
    EXPECT_TRUE(p.st().SlideModified);
    EXPECT_EQ(p.st().ZoomPercent, zoom);
    EXPECT_EQ(p.st().PlayPosition, 0);
    EXPECT_EQ(p.sch().CurrentTime->text().toStdString(), "0");
    EXPECT_EQ(p.sch().TimeSlide->x(), 0);
    EXPECT_FALSE(p.sch().PlayTimer->isActive());
    EXPECT_FALSE(p.sch().CurrentTime->isReadOnly());
    EXPECT_EQ(p.w.SlideBack->parentWidget(), p.w.centralWidget());
    EXPECT_FALSE(p.w.PlayMode->isChecked());
    EXPECT_EQ(p.w.SlideBack->BackPaintBox->contextMenuPolicy(), Qt::DefaultContextMenu);
    EXPECT_EQ(p.sch().TimeObjList.size(), 2u);
    EXPECT_TRUE(p.w.ObjectMenu->isEnabled());
    // The object selected before play has its row selected again.
    ASSERT_EQ(p.sch().TimeObjSel.Count(), 1u);
    EXPECT_EQ(p.sch().TimeObjSel.items[0]->DbObj, p.toB);
}

TEST(CbTimelinePlayer, CurrentSlideAsksAboutTheOriginalOnlyWhenItDiffers) {
    UiTestApp();
    BuildMessageList();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    Player p(db);
    p.returnItem = 1;
    // Still on A: nothing to ask.
    p.w.SlidePlayClick();
    p.w.PlayModeClick();
    p.Settle();
    EXPECT_FALSE(p.w.PlayForm);
    EXPECT_TRUE(p.Shown().empty());
    EXPECT_EQ(p.st().ActiveSlide, p.A);

    // On B: 8002 about A; No drops A's changes, and B is kept.
    p.lost->Title = "changed";
    p.st().SlideModified = true;
    p.w.SlidePlayClick();
    p.w.PlayForm->FollowLink(p.toB);
    db.sink().answers.push_back(MessageAnswer::No);
    p.w.PlayModeClick();
    p.Settle();
    EXPECT_FALSE(p.w.PlayForm);
    EXPECT_EQ(p.Shown(), std::vector<int>{8002});
    EXPECT_EQ(p.st().ActiveSlide, p.B);
    EXPECT_EQ(p.st().ActiveClearBook, p.book);
    EXPECT_FALSE(p.st().SlideModified);
    EXPECT_EQ(p.w.SlideBack->parentWidget(), p.w.centralWidget());
    EXPECT_EQ(p.sch().ShownSlide, p.B);
    ASSERT_EQ(p.A->ObjectList.Count(), 2u);  // read again from the table
    for (const auto& o : p.A->ObjectList.Items()) {
        EXPECT_NE(o->Title, "changed");
        EXPECT_EQ(o->View(), nullptr);
    }
    EXPECT_NE(p.toA->View(), nullptr);
    EXPECT_EQ(p.w.StatusHint(), GetMessageText(9502) + "[Book, B]");
}

}  // namespace
