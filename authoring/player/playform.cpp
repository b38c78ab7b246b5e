/*
 * Plays slides in a window that borrows the authoring window's slide background and hands it back
 * on closing. A left press on a watched body goes through the event filter, which queues
 * FollowLink; that leaves the current slide, shows the target and watches the new bodies. Closing
 * runs the return dialog, and ReturnToDesign then undoes what the constructor set up. The shared
 * state is TAuthoringState: PlaySlide is the slide being played, ActiveSlide the one being
 * authored, and they differ once a link has led elsewhere. The constructor neither sets PlayMode
 * nor calls WatchBodies, and until both are done clicks lead nowhere.
 */
#include "authoring/player/playform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include "authoring/author/slideback.h"
#include "authoring/bodies/cbobjwidgets.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"
#include "authoring/player/returndlg.h"
#include "authoring/timeline/schedule.h"
#include "plat/qt/mediaplayer.h"
#include "plat/qt/waitcursor.h"
#include "workspace/db/wsmsg.h"

namespace {
constexpr int kMsgNoLinkSlide = 7006;
constexpr int kMsgSaveSlide = 8002;

}  // namespace

TPlayForm::TPlayForm(TAuthoringState& state, TPlayHost host, QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), st_(state), host_(std::move(host)) {
    // closeEvent releases the window itself with deleteLater, so Qt must not delete it on close as
    // well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    resize(427, 268);
    setWindowState(Qt::WindowMaximized);
    // Play runs at zoom 100 on the screen's size.
    st_.ZoomPercent = 100;
    // Setting a new parent hides a widget in Qt, so show() has to come after the move.
    if (TSlideBack* back = host_.slideBack) {
        back->setParent(this);
        back->setGeometry(0, 0, host_.screen.width(), host_.screen.height());
        back->FitChildren();
        back->SlideBackResize();
        back->show();
    }
    st_.PlaySlide = st_.ActiveSlide;
    if (st_.PlaySlide != nullptr) st_.PlaySlide->SelList.HideAllAttach();
    if (host_.schedule != nullptr) host_.schedule->TimeObjSel.ClearAllRows();
    if (host_.setPlayModeChecked) host_.setPlayModeChecked(true);
    if (host_.setPlayPopup) host_.setPlayPopup(true);
}

TPlayForm::~TPlayForm() = default;

// A ClearBook with the right id but without the slide does not end the search; the loop goes on to
// the next one.
TDbSlide* TPlayForm::FindLinkSlide(std::int32_t cbId, std::int32_t slideId) const {
    if (!st_.ClearBookList) return nullptr;
    for (std::size_t i = 0; i < st_.ClearBookList->Count(); ++i) {
        TDbClearBook* book = (*st_.ClearBookList)[i];
        if (book->CB_Id != cbId) continue;
        for (std::size_t k = 0; k < book->SlideList->Count(); ++k)
            if ((*book->SlideList)[k]->Slide_Id == slideId) return (*book->SlideList)[k];
    }
    return nullptr;
}

// Compares addresses only and never looks into the object, so it can be asked about a pointer
// whose object has since been freed. The queued click in eventFilter depends on that.
bool TPlayForm::PlaysObject(const TDbObject* object) const {
    if (st_.PlaySlide == nullptr) return false;
    for (const auto& o : st_.PlaySlide->ObjectList.Items())
        if (o.get() == object) return true;
    return false;
}

void TPlayForm::FollowLink(TDbObject* object) {
    if (object == nullptr || object->Obj_Link_CBId == 0 || object->Obj_Link_SlideId == 0) return;
    // The target is looked up before anything is stopped, so a link that leads nowhere shows its
    // message and leaves the running slide untouched.
    TDbSlide* target = FindLinkSlide(object->Obj_Link_CBId, object->Obj_Link_SlideId);
    if (target == nullptr) {
        ShowMessageId(st_.session ? st_.session->sink : nullptr, kMsgNoLinkSlide);
        return;
    }
    tessarin::WaitCursor wait;
    TDbSlide* left = st_.PlaySlide;
    if (left != nullptr) {
        LeaveSlide(left);
        // The position must be stored before PlayPosition is overwritten below. A slide left at
        // 200 gets StartOffset 200 and starts from 200 when a link leads back to it.
        left->StartOffset = st_.PlayPosition;
    }
    st_.PlaySlide = target;
    st_.PlayPosition = target->StartOffset;
    target->ShowSlide(host_.slideBack);
    if (host_.schedule != nullptr)
        host_.schedule->setWindowTitle(QString::fromStdString(target->Slide_Title + " - TimeLine Table"));
    target->PrepareObjectsForPlay();
    target->EnterPlayMode();
    // This has to follow ShowSlide and the preparation, since only bodies that exist at the time
    // of the call are watched.
    WatchBodies();
    if (host_.schedule != nullptr) host_.schedule->StartPlay();
}

void TPlayForm::LeaveSlide(TDbSlide* slide) {
    // The timeline stops even when there is no slide to leave.
    if (host_.schedule != nullptr) host_.schedule->StopPlay();
    if (slide == nullptr) return;
    for (const auto& o : slide->ObjectList.Items()) {
        // The position is read while the object still has its player, before the object is closed
        // or hidden.
        if (o->Player() != nullptr) o->SavedPosition = static_cast<std::int32_t>(o->Player()->Position());
        // The active slide's objects stay built because the authoring window may return to them;
        // those of a slide reached by a link are closed.
        if (slide != st_.ActiveSlide)
            o->CloseObject();
        else
            o->InvisibleObject();
    }
}

void TPlayForm::KeepOrDiscardSlide(TDbSlide* slide) {
    if (slide == nullptr) return;
    // Only Yes saves; any other answer takes the discarding branch.
    const bool save = ShowMessageId(st_.session ? st_.session->sink : nullptr, kMsgSaveSlide, {},
                                    MessageButtons::YesNo) == MessageAnswer::Yes;
    if (save) {
        slide->SaveSlide();
        for (const auto& o : slide->ObjectList.Items()) o->CloseObject();
    } else {
        // The objects are closed before the revert, because the slide may not exist after it.
        // Nothing below may use the slide pointer.
        for (const auto& o : slide->ObjectList.Items()) o->CloseObject();
        // A slide never stored is freed by its revert.
        slide->RevertSlide();
    }
    const std::string& temp = st_.TempPath();
    // With an empty path the bare file name would point into the current directory, so nothing is
    // removed then. The name is appended directly, so the path has to end in a separator.
    if (!temp.empty()) QFile::remove(QString::fromStdString(temp + "QvWpFile.bmp"));
}

void TPlayForm::WatchBodies() {
    watched_.clear();
    if (st_.PlaySlide == nullptr) return;
    for (const auto& o : st_.PlaySlide->ObjectList.Items()) {
        if (o->Deleted) continue;
        auto* view = dynamic_cast<TWidgetObjectView*>(o->View());
        if (view == nullptr) continue;
        for (BodyRole role : {BodyRole::Design, BodyRole::Play}) {
            QWidget* body = view->Body(role);
            if (body == nullptr) continue;
            // Qt sends a press to the innermost widget under the mouse, so the children are
            // watched along with the body, and each maps to the same object.
            QList<QWidget*> all = body->findChildren<QWidget*>();
            all.prepend(body);
            for (QWidget* w : all) {
                w->installEventFilter(this);
                watched_.insert(w, o.get());
            }
        }
    }
}

bool TPlayForm::eventFilter(QObject* watched, QEvent* event) {
    if (!st_.PlayMode) return QWidget::eventFilter(watched, event);
    const auto it = watched_.constFind(watched);
    if (it == watched_.constEnd()) return QWidget::eventFilter(watched, event);
    TDbObject* object = it.value();
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The link is followed after the press is handled: leaving the slide
        // frees the very body that was pressed.
        QTimer::singleShot(0, this, [this, object] {
            try {
                // Play may have ended or moved to another slide since the press, so both are
                // checked again before the object is used. With this as the timer's context, the
                // call is dropped if the player is destroyed first.
                if (st_.PlayMode && PlaysObject(object)) FollowLink(object);
            } catch (...) {
                // A failed link leaves play on the current slide.
            }
        });
        // The press is consumed even if the object has no link, so the body does not act on it
        // during play.
        return true;
    }
    if (event->type() == QEvent::ContextMenu && host_.playMenu != nullptr) {
        host_.playMenu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TPlayForm::closeEvent(QCloseEvent* event) {
    // A close that arrives once the return is under way is accepted without asking a second time.
    if (closing_) {
        event->accept();
        return;
    }
    try {
        TReturnForm dlg(this);
        const int answer = host_.runDialog ? host_.runDialog(dlg) : dlg.exec();
        if (answer != QDialog::Accepted) {
            // Cancel: the player stays and play goes on.
            event->ignore();
            return;
        }
        closing_ = true;
        ReturnToDesign(dlg.ItemIndex());
    } catch (...) {
        // Whatever failed, the window is released below.
    }
    closing_ = true;
    event->accept();
    // The window is still inside its own event handler, so its deletion waits for the event loop.
    deleteLater();
}

void TPlayForm::ReturnToDesign(int item) {
    tessarin::WaitCursor wait;
    st_.ZoomPercent = host_.savedZoom;
    TfrmSchedule* sch = host_.schedule;
    if (sch != nullptr) {
        sch->StopPlay();
        sch->setVisible(host_.timelineChecked && host_.timelineChecked());
        sch->ScrollToLeftEnd();
    }
    st_.PlayPosition = 0;
    if (sch != nullptr) sch->CurrentTime->setText("0");
    // From here the event filter passes events on and a link still queued does nothing, so no
    // click can change PlaySlide during the return.
    st_.PlayMode = false;
    watched_.clear();

    if (item == 0) {
        // If play moved on by a link, this closes the linked slide's objects; if not, it only
        // hides the active slide's, and ShowSlide below shows them again.
        LeaveSlide(st_.PlaySlide);
        st_.PlaySlide = st_.ActiveSlide;
        if (host_.returnSlideBack) host_.returnSlideBack();
        if (st_.ActiveSlide != nullptr) st_.ActiveSlide->ShowSlide(host_.slideBack);
    } else {
        TDbSlide* played = st_.PlaySlide;
        if (st_.ActiveSlide != played) {
            // This must run while ActiveSlide still names the slide play began on. The call may
            // free that slide, so ActiveSlide is replaced below before it is read again.
            KeepOrDiscardSlide(st_.ActiveSlide);
            // The slide now active was only played, never changed.
            st_.SlideModified = false;
            // The ClearBook follows the slide, so that the two stay a pair.
            for (std::size_t i = 0; played != nullptr && st_.ClearBookList && i < st_.ClearBookList->Count(); ++i)
                if ((*st_.ClearBookList)[i]->SlideList->IndexOf(played) >= 0)
                    st_.ActiveClearBook = (*st_.ClearBookList)[i];
        }
        st_.ActiveSlide = played;
        if (host_.returnSlideBack) host_.returnSlideBack();
    }
    // On both paths PlaySlide and ActiveSlide are now the same slide, so the clean-up applies to
    // the one the authoring window keeps.
    if (TDbSlide* p = st_.PlaySlide) {
        p->LeavePlayMode();
        p->RestoreObjectsAfterPlay();
        p->SelList.ShowAllAttach();
    }
    if (sch != nullptr) sch->TimeObjSel.SelectMarked();
    if (host_.setPlayPopup) host_.setPlayPopup(false);
    if (host_.setPlayModeChecked) host_.setPlayModeChecked(false);
    if (host_.afterReturn) host_.afterReturn();
    if (host_.slideBack != nullptr) host_.slideBack->SlideBackResize();
    if (st_.ActiveSlide != nullptr) st_.ActiveSlide->DesignTimePlay();
    if (sch != nullptr) {
        sch->SetTimeSlidePos(0);
        // Showing a slide again emptied the box: it shows the position.
        sch->CurrentTime->setText("0");
    }
}
