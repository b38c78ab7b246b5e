// The ClearBook and slide dialogs, headless: the sizing rule of each, the
// new-slide dialog's OK and text limits, the open-slide dialog on a
// ClearBook without slides, details filled once after the delay, and the
// descriptions read through the private directory on the real engine.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include "authoring/db/cbbook.h"
#include "authoring/db/cbschema.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/ui/uitestapp.h"
#include "plat/qt/appservices.h"
#include "workspace/db/testkit/wsdbfixture.h"
#include "workspace/db/wstitle.h"

namespace {

// Two ClearBooks in memory: "A" with slides "a1" (author Ann) and "a2"
// (author Bo, never stored, with a pending description), "B" without.
struct Books {
    // The pointers run from st to session to sink, and the members are declared in the opposite
    // order. Members are destroyed in reverse order of declaration, so st goes first, while the
    // session and sink it refers to still exist. Keep that order when adding members.
    Books() {
        BuildMessageList();
        session.sink = &sink;
        st.session = &session;
        TsClearBook a;
        a.CB_Title = "A";
        a.CB_Author = "Ann";
        TDbClearBook* ba = st.ClearBookList->Append(a);
        TsSlide s1;
        s1.OID = "0000000000000001";
        s1.Slide_Title = "a1";
        s1.Slide_Author = "Ann";
        // The OID is set on the slide that Append returns, so a1 counts as a stored slide whatever
        // Append does with the record's own OID. The second slide gets none, which makes it the
        // unstored case.
        ba->SlideList->Append(s1)->OID = s1.OID;
        TsSlide s2;
        s2.Slide_Title = "a2";
        s2.Slide_Author = "Bo";
        s2.PendingDescription = "later";
        ba->SlideList->Append(s2);
        TsClearBook b;
        b.CB_Title = "B";
        st.ClearBookList->Append(b);
    }
    RecordingSink sink;
    DbSession session;
    TAuthoringState st;
};

// The expected size is worked out from the live geometry, so moving a control needs no change
// here. x() and y() are relative to the parent, so both controls must be direct children of the
// dialog.
void ExpectSized(const QDialog& d, const QWidget* byWidth, const QWidget* byHeight, const char* what) {
    EXPECT_EQ(d.width(), byWidth->x() + byWidth->width() + 15) << what;
    EXPECT_EQ(d.height(), byHeight->y() + byHeight->height() + 45) << what;
}

TEST(CbModelDialogs, EveryDialogSizesItselfByItsControls) {
    UiTestApp();
    Books b;
    TNewClearBookForm nc;
    ExpectSized(nc, nc.CBTitle, nc.CancelBtn, "new ClearBook");
    EXPECT_EQ(nc.windowTitle(), "New Clearbook");
    TOpenClearBookDlg oc(b.st);
    ExpectSized(oc, oc.Description, oc.CancelBtn, "open ClearBook");
    // No dialog service is needed to build the form; a test that calls the insert or export
    // command would have to supply one.
    TNewSlideDlg ns(b.st, nullptr);
    ExpectSized(ns, ns.SlideDescription, ns.OK, "new slide");
    TOpenSlideDlg os(b.st);
    ExpectSized(os, os.SlideDescription, os.OKBtn, "open slide");
    TCBPropertyForm cp(b.st);
    ExpectSized(cp, cp.CancelBtn, cp.Description, "ClearBook property");
    TSlidePropertyForm sp(b.st);
    ExpectSized(sp, sp.CancelBtn, sp.Description, "slide property");
}

TEST(CbModelDialogs, NewSlideOkFollowsTheTitleAndTextsStopAt127) {
    UiTestApp();
    Books b;
    // "B" is at index 1, so a combo box opening at 1 proves that the active ClearBook was used and
    // not the default first entry.
    b.st.ActiveClearBook = (*b.st.ClearBookList)[1];
    TNewSlideDlg d(b.st, nullptr);
    EXPECT_EQ(d.CBComboBox->currentIndex(), 1);
    EXPECT_FALSE(d.OK->isEnabled());
    // Typing one key and deleting it again takes the title from empty to "x" and back, so OK has
    // to follow both changes.
    QTest::keyClick(d.SlideTitle, Qt::Key_X);
    EXPECT_TRUE(d.OK->isEnabled());
    QTest::keyClick(d.SlideTitle, Qt::Key_Backspace);
    EXPECT_FALSE(d.OK->isEnabled());
    // Of the 130 typed characters the last three are refused, which leaves 127, the value of
    // kTextMax.
    QTest::keyClicks(d.SlideTitle, QString(130, 'y'));
    QTest::keyClicks(d.SlideAuthor, QString(130, 'z'));
    EXPECT_EQ(d.SlideTitle->text().size(), 127);
    EXPECT_EQ(d.SlideAuthor->text().size(), 127);

    // Without an active ClearBook the first is chosen; "C&lear" asks 2005
    // and keeps the text on No.
    b.st.ActiveClearBook = nullptr;
    TNewSlideDlg first(b.st, nullptr);
    EXPECT_EQ(first.CBComboBox->currentIndex(), 0);
    first.SlideDescription->setPlainText("keep");
    // The answer must be queued before the click, because Clear1Click asks and acts on the reply
    // within the same call.
    b.sink.answers.push_back(MessageAnswer::No);
    first.Clear1Click();
    // An ASSERT and not an EXPECT, since the next line indexes shown[0] and would read past the
    // end if no message had been recorded.
    ASSERT_EQ(b.sink.shown.size(), 1u);
    EXPECT_EQ(b.sink.shown[0].id, 2005);
    EXPECT_EQ(first.SlideDescription->toPlainText(), "keep");
    b.sink.answers.push_back(MessageAnswer::Yes);
    first.Clear1Click();
    EXPECT_TRUE(first.SlideDescription->toPlainText().isEmpty());
}

TEST(CbModelDialogs, OpenSlideEmptiesAndDisablesOnAClearBookWithoutSlides) {
    UiTestApp();
    Books b;
    TOpenSlideDlg d(b.st);
    EXPECT_EQ(d.SlideTreeView->topLevelItemCount(), 2);
    EXPECT_TRUE(d.OKBtn->isEnabled());
    // Calling the slot directly stands for the timeout, so the test does not have to wait for the
    // delay.
    d.DelayTimerTimer();
    EXPECT_EQ(d.SlideAuthor->text(), "Ann");
    // Changing the index in code emits the combo box's signal just as a user's choice does. The
    // author must be gone at once here, without the timer having run.
    d.CBComboBox->setCurrentIndex(1);
    EXPECT_EQ(d.SlideTreeView->topLevelItemCount(), 0);
    EXPECT_TRUE(d.SlideAuthor->text().isEmpty());
    EXPECT_FALSE(d.OKBtn->isEnabled());
    d.DelayTimerTimer();  // nothing shown any more
    EXPECT_TRUE(d.SlideAuthor->text().isEmpty());
    d.CBComboBox->setCurrentIndex(0);
    // Pointers are compared, so the tree has to hand back the model's own slide object and not a
    // copy of it.
    EXPECT_EQ(d.SelectedSlide(), (*(*b.st.ClearBookList)[0]->SlideList)[0]);
    EXPECT_TRUE(d.OKBtn->isEnabled());
}

TEST(CbModelDialogs, DetailsAreFilledOnceAfterTheLastMove) {
    UiTestApp();
    Books b;
    TOpenSlideDlg d(b.st);
    // Fills the details of the selection made on opening, so that the count taken next is a
    // settled baseline.
    d.DelayTimerTimer();
    const int before = d.DetailsFilled;
    // Moving through the tree restarts the timer each time and fills nothing.
    for (int i : {1, 0, 1}) {
        // The dialog opens on item 0, so the order 1, 0, 1 changes the current item at every step.
        // Starting with 0 would emit no signal and leave the timer idle.
        d.SlideTreeView->setCurrentItem(d.SlideTreeView->topLevelItem(i));
        EXPECT_TRUE(d.DelayTimer->isActive());
        EXPECT_EQ(d.DelayTimer->interval(), 300);
    }
    EXPECT_EQ(d.DetailsFilled, before);
    // Item 1 is current by now, but the fields still show the author of item 0 until the delay has
    // run out.
    EXPECT_EQ(d.SlideAuthor->text(), "Ann");
    // The spy is created before the event loop runs again, so it cannot miss the timeout. wait()
    // runs that loop for up to 2000 ms and returns as soon as the signal arrives.
    QSignalSpy fired(d.DelayTimer, &QTimer::timeout);
    ASSERT_TRUE(fired.wait(2000));
    EXPECT_FALSE(d.DelayTimer->isActive());
    EXPECT_EQ(d.DetailsFilled, before + 1);
    EXPECT_EQ(d.SlideAuthor->text(), "Bo");
    EXPECT_EQ(d.SlideDescription->toPlainText(), "later");  // a slide not yet stored

    TOpenClearBookDlg oc(b.st);
    oc.CBTreeView->setCurrentItem(oc.CBTreeView->topLevelItem(1));
    oc.CBTreeView->setCurrentItem(oc.CBTreeView->topLevelItem(0));
    // No events are processed between the two moves and this check, so the timer cannot have fired
    // yet.
    EXPECT_EQ(oc.DetailsFilled, 0);
    oc.DelayTimerTimer();
    EXPECT_EQ(oc.Author->text(), "Ann");
    EXPECT_EQ(oc.DetailsFilled, 1);
    EXPECT_EQ(oc.SelectedClearBook(), (*b.st.ClearBookList)[0]);
}

TEST(CbModelDialogs, PropertyDialogsListSlidesAndObjectsWithTheirPictures) {
    UiTestApp();
    Books b;
    TCBPropertyForm cp(b.st);
    // With modal false the form is filled and the call returns; exec() would block the test.
    cp.ShowProperty((*b.st.ClearBookList)[0], false);
    ASSERT_EQ(cp.SlideTreeView->topLevelItemCount(), 2);
    EXPECT_EQ(cp.SlideTreeView->topLevelItem(1)->text(0), "a2");
    EXPECT_EQ(cp.TitleEdit->text(), "A");

    TDbSlide* slide = (*(*b.st.ClearBookList)[0]->SlideList)[1];
    // Pairs of a type code and the picture index expected for it. A role that was never set also
    // reads as 0 through toInt(), so 0 fits a node that was given no picture.
    const std::pair<std::int32_t, int> kinds[] = {{1, 5}, {101, 4}, {201, 3}, {410, 7}, {420, 6}, {430, 8}, {99, 0}, {300, 0}};
    for (auto [type, picture] : kinds) {
        TsObject o;
        o.Obj_TypeId = type;
        o.Title = std::to_string(type);
        // Objects are appended in the order of kinds, so row i of the tree must match kinds[i];
        // row 3, for example, is type 410 and expects picture 7.
        slide->ObjectList.Append(o);
        (void)picture;
    }
    TSlidePropertyForm sp(b.st);
    sp.ShowProperty(slide, false);
    ASSERT_EQ(sp.ObjectTreeView->topLevelItemCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(sp.ObjectTreeView->topLevelItem(i)->data(0, kNodeImageRole).toInt(), kinds[i].second) << i;
    EXPECT_EQ(sp.Description->toPlainText(), "later");
}

TEST(CbModelDialogs, StoredDescriptionsPassThroughThePrivateDirectory) {
    UiTestApp();
    WsDbFixture db;
    ASSERT_EQ(db.error(), "");
    BuildMessageList();
    CreateClearBookTables(db.session());
    TAuthoringState st;
    st.session = &db.session();
    TsClearBook rec;
    rec.CB_Title = "Stored";
    TDbClearBook* book = st.ClearBookList->NewClearBook(rec);
    ASSERT_NE(book, nullptr);
    // The last argument, 2, marks the row as a ClearBook, and the form has to read the text back
    // under the same kind.
    ASSERT_TRUE(UpdateDescription(db.session(), book->OID, "the book's story", 2));
    TCBPropertyForm cp(st);
    // The old text makes sure that the read replaces the field's content; an empty field could not
    // show that.
    cp.Description->setPlainText("old");
    cp.ShowProperty(book, false);
    EXPECT_EQ(cp.Description->toPlainText(), "the book's story");
    // The transfer file must be gone once the form is filled, so the directory has to hold no
    // files at all.
    EXPECT_TRUE(QDir(QString::fromStdString(db.tempPath())).entryList(QDir::Files).isEmpty());
}

}  // namespace
