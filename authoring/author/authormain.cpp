/*
 * Runs the window in which books and slides are edited: menu commands open a dialog, change the
 * model or its tables, and then show the result on one shared slide background. The state st_
 * links everything, since its active book, active slide, zoom and modified flag decide what each
 * command may do. Commands that switch to another slide first close the old one through
 * LeaveSlide, then set the new active pointers, lay out the view and show it. The model calls back
 * through the view methods, which go to the background or to the timeline window. Play lends the
 * background to a player window and takes it back through callbacks.
 */
#include "authoring/author/authormain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>

#include "authoring/author/slideback.h"
#include "authoring/bodies/cbobjwidgets.h"
#include "authoring/commands/objcommands.h"
#include "authoring/commands/slidecommands.h"
#include "authoring/db/cbbook.h"
#include "authoring/db/cbschema.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/draw/slidelayout.h"
#include "authoring/edit/objedit.h"
#include "authoring/edit/rubbercanvas.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/player/playform.h"
#include "authoring/timeline/schedule.h"
#include "authoring/ui/gfvcl.h"
#include "plat/qt/appservices.h"
#include "plat/qt/screen.h"
#include "workspace/db/wsmsg.h"
#include "workspace/db/wstitle.h"

namespace {
constexpr int kMsgNoClearBook = 7002;
constexpr int kMsgAssignClearBook = 7003;
constexpr int kMsgDeleteClearBook = 8001;
constexpr int kMsgDeleteSlide = 8003;
constexpr int kMsgCloseSlideForBook = 8005;
constexpr int kMsgCloseBookForBook = 8006;
constexpr int kMsgSaveAsCaption = 9501;
constexpr int kMsgStatus = 9502;
constexpr int kKindClearBook = 2;
constexpr int kKindSlide = 3;
// A new book or slide gets the last one's index plus this step, or 0 in an empty list. With a last
// index of 3000 the next is 4000, which leaves unused values between neighbours.
constexpr int kIndexStep = 1000;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// The lowest byte is red and the third byte is blue, the reverse of the usual RGB hex order. So
// 0x0000FF gives QColor(255, 0, 0), pure red, and 0xFF0000 gives pure blue.
QColor FromBgr(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The hourglass while a command works on the tables (only where a GUI runs).
class WaitCursor {
public:
    // The cast fails for a plain QCoreApplication or when no application exists, and then no
    // cursor is touched. Qt keeps override cursors on a stack, so on_ records whether this object
    // pushed one and owes exactly one restore.
    WaitCursor() {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            on_ = true;
        }
    }
    ~WaitCursor() {
        if (on_) QApplication::restoreOverrideCursor();
    }

private:
    bool on_ = false;
};

// Descriptions are written only when this flag is set. The commands clear it once the text is
// stored or handed over.
bool Modified(const QTextEdit* field) { return field->document()->isModified(); }
std::string Text(const QLineEdit* field) { return field->text().toStdString(); }
}  // namespace

// When the ClearBooks fail to load, the constructor returns early but the object is complete, so
// it can be deleted normally. The caller has to test LoadFailed before using the window.
TAuthorMain::TAuthorMain(const tessarin::AppServices& services, DbSession& session, QSize screen,
                         QWidget* parent)
    : QMainWindow(parent), files_(services.dialogs) {
    setWindowTitle("Authoring Tool");
    setAttribute(Qt::WA_DeleteOnClose);
    RunDialog = [](QDialog& d) { return d.exec(); };
    // The size is taken from the first source that has one: the argument, the services' screen,
    // the primary screen, and at last 1024 x 768. The layout therefore does not start from an
    // empty size.
    if (screen.isEmpty() && services.screen != nullptr) screen = services.screen->Size();
    if (screen.isEmpty() && QGuiApplication::primaryScreen() != nullptr)
        screen = QGuiApplication::primaryScreen()->size();
    screen_ = screen.isEmpty() ? QSize(1024, 768) : screen;

    // The state is filled before the background, the editor and the timeline are built, because
    // each of them is handed st_.
    st_.session = &session;
    st_.views = this;
    st_.newPlayer = services.newPlayer;
    st_.images = services.images;
    st_.avi = services.avi;

    client_ = new QWidget(this);
    setCentralWidget(client_);
    // The slide has to fit the central widget, not the whole window with its menu bar, so that
    // widget's resize events are watched in eventFilter.
    client_->installEventFilter(this);
    SlideBack = new TSlideBack(st_, screen_, client_);
    SlideBack->hide();
    SlideBack->Dialogs = services.dialogs;
    Edit = new TObjectEdit(st_, SlideBack, this, client_);
    // As a child of the window, Edit is freed by Qt's own clean-up of children, which runs after
    // the destructor's body and after the members are gone.
    Edit->setParent(this);
    st_.bodies = &Edit->Bodies();
    st_.handles = &Edit->HandleMaker();
    SlideBack->Canvas = Edit->Canvas;
    GradientFill = new TGradientFill(SlideBack);
    GradientFill->SetNumberOfColors(255);
    GradientFill->SetBeginColor(Qt::white);
    GradientFill->SetEndColor(Qt::white);
    SlideBack->AttachGradient(GradientFill);
    HorzScrollBar = new QScrollBar(Qt::Horizontal, client_);
    VertScrollBar = new QScrollBar(Qt::Vertical, client_);
    HorzScrollBar->hide();
    VertScrollBar->hide();
    // Scrolling has no code of its own: a moved bar runs the full layout again, which reads the
    // new bar values as offsets.
    connect(HorzScrollBar, &QScrollBar::valueChanged, this, &TAuthorMain::FormResize);
    connect(VertScrollBar, &QScrollBar::valueChanged, this, &TAuthorMain::FormResize);
    // This already reads the ClearBook list to enable items, although the list is loaded further
    // down. The items are worked out again whenever their menu is about to show, so the early
    // answer does not last.
    BuildMenus();
    CreateSchedule(services);
    ObjectCommands = new TObjectCommands(*this, files_);

    // The tables must exist before the list is read from them, or a new database could not be
    // loaded.
    CreateClearBookTables(session);
    if (!st_.ClearBookList->LoadClearBooks()) {
        LoadFailed = true;
        return;
    }
    EnableObjectMenus(false);
    DisplayStatus();
}

// After this body the members go in reverse order, the timeline before the state, and only then
// the child widgets. Whatever needs both the state and the widgets has to be released here, while
// both still exist.
TAuthorMain::~TAuthorMain() {
    // Closes the active slide if closeEvent has not done so, as when the window is deleted without
    // being closed.
    FormDestroy();
    // The clipboard's copies refer to the state, which goes before them.
    if (ObjectCommands != nullptr) ObjectCommands->ClearObjectClipboard();
    // The objects' bodies live on the slide background: free the tree
    // while it still stands.
    st_.Reset();
    // The state outlives this body for a moment, and must not call back into a window that is
    // being destroyed.
    st_.views = nullptr;
}

void TAuthorMain::BuildMenus() {
    // Each command runs inside a catch-all because Qt does not support exceptions passing from a
    // slot through its event loop. The member pointer is captured by value, since the lambda
    // outlives this call.
    auto item = [this](QMenu* menu, const char* caption, void (TAuthorMain::*slot)()) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        connect(a, &QAction::triggered, this, [this, slot] {
            try {
                (this->*slot)();
            } catch (...) {
                // A command that failed leaves the window as it stands.
            }
        });
        return a;
    };
    ClearBookMenu = menuBar()->addMenu("&Clearbook");
    connect(ClearBookMenu, &QMenu::aboutToShow, this, &TAuthorMain::ClearBookMenuClick);
    NewClearBook = item(ClearBookMenu, "&New...", &TAuthorMain::NewClearBookClick);
    OpenClearBook = item(ClearBookMenu, "&Open...", &TAuthorMain::OpenClearBookClick);
    DeleteClearBook = item(ClearBookMenu, "&Delete", &TAuthorMain::DeleteClearBookClick);
    ClearBookMenu->addSeparator();
    ClearBookProperty = item(ClearBookMenu, "&Property...", &TAuthorMain::ClearBookPropertyClick);
    ClearBookMenu->addSeparator();
    ATExit = item(ClearBookMenu, "&Close Authoring Tool", &TAuthorMain::ATExitClick);

    SlideMenu = menuBar()->addMenu("&Slide");
    connect(SlideMenu, &QMenu::aboutToShow, this, &TAuthorMain::SlideMenuClick);
    NewSlide = item(SlideMenu, "&New...", &TAuthorMain::NewSlideClick);
    OpenSlide = item(SlideMenu, "&Open...", &TAuthorMain::OpenSlideClick);
    DeleteSlide = item(SlideMenu, "&Delete", &TAuthorMain::DeleteSlideClick);
    SlidePlay = item(SlideMenu, "&Play", &TAuthorMain::SlidePlayClick);
    SaveSlide = item(SlideMenu, "&Save", &TAuthorMain::SaveSlideClick);
    SaveAsSlide = item(SlideMenu, "Save  &As", &TAuthorMain::SaveAsSlideClick);
    CloseSlide = item(SlideMenu, "&Close", &TAuthorMain::CloseSlideClick);
    SlideMenu->addSeparator();
    SlideProperty = item(SlideMenu, "P&roperty...", &TAuthorMain::SlidePropertyClick);
    SlideMenu->addSeparator();
    Preference = item(SlideMenu, "&Preference...", &TAuthorMain::PreferenceClick);
    ObjectMenu = menuBar()->addMenu("&Object");
    EditMenu = menuBar()->addMenu("&Edit");
    // Gives the items their first enabled state, with no book and no slide active, before any menu
    // has been shown.
    ClearBookMenuClick();
    SlideMenuClick();
}

void TAuthorMain::EnableObjectMenus(bool enabled) {
    ObjectMenu->setEnabled(enabled);
    // The menu action is the entry in the menu bar, so the title is greyed together with the
    // drop-down.
    ObjectMenu->menuAction()->setEnabled(enabled);
    EditMenu->setEnabled(enabled);
    EditMenu->menuAction()->setEnabled(enabled);
}

bool TAuthorMain::Ask(int id) {
    // Only Yes counts as consent. Any other answer is taken as a refusal, and the callers then
    // leave the active book or slide in place.
    return ShowMessageId(st_.session->sink, id, {}, MessageButtons::YesNo) == MessageAnswer::Yes;
}

// With a book called Birds and no slide open, the text ends in "[Birds, None]"; with neither, in
// "[None, None]".
std::string TAuthorMain::StatusHint() const {
    const std::string c = st_.ActiveClearBook != nullptr ? st_.ActiveClearBook->CB_Title : "None";
    const std::string s = st_.ActiveSlide != nullptr ? st_.ActiveSlide->Slide_Title : "None";
    return GetMessageText(kMsgStatus) + "[" + c + ", " + s + "]";
}

// The tips hold a copy of the text, so this has to be called again after any change of the active
// book, the active slide or their titles.
void TAuthorMain::DisplayStatus() {
    const QString hint = QString::fromStdString(StatusHint());
    setStatusTip(hint);
    SlideBack->setStatusTip(hint);
    SlideBack->BackPaintBox->setStatusTip(hint);
}

bool TAuthorMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) FormResize();
    // The resize is only observed here: the event still goes on to the normal handling.
    return QMainWindow::eventFilter(watched, event);
}

// The free function of the same name does the arithmetic, and this method applies it to the
// widgets. The zoom is both input and result: the current percentage goes in, and the one that
// comes back is stored in the state.
int TAuthorMain::LayoutSlideView() {
    const int cw = client_->width(), ch = client_->height();
    const SlideViewLayout r =
        ::LayoutSlideView(screen_.width(), screen_.height(), cw, ch, SlideBack->FixedZoom, st_.ZoomPercent,
                          HorzScrollBar->isVisible() ? HorzScrollBar->value() : 0,
                          VertScrollBar->isVisible() ? VertScrollBar->value() : 0);
    st_.ZoomPercent = r.zoom;
    // The bars scroll over the part of the view the window cannot show.
    const int bar = HorzScrollBar->sizeHint().height();
    // Setting a range can clamp a bar's value and emit valueChanged, which is connected to
    // FormResize and would enter this layout again. The blockers keep both bars silent until the
    // method returns.
    const QSignalBlocker hb(HorzScrollBar), vb(VertScrollBar);
    // A view 1000 wide in a client 800 wide gives a range of 0 to 200. When the view is narrower
    // than the client the difference is negative, and max turns it into 0.
    HorzScrollBar->setRange(0, std::max(r.width - cw, 0));
    VertScrollBar->setRange(0, std::max(r.height - ch, 0));
    // Each bar is shortened by the thickness of the other when both are shown, so they do not
    // overlap in the lower right corner.
    HorzScrollBar->setGeometry(0, ch - bar, cw - (r.vScroll ? bar : 0), bar);
    VertScrollBar->setGeometry(cw - bar, 0, bar, ch - (r.hScroll ? bar : 0));
    HorzScrollBar->setVisible(r.hScroll);
    VertScrollBar->setVisible(r.vScroll);
    SlideBack->setGeometry(r.left, r.top, r.width, r.height);
    SlideBack->FitChildren();
    // The bars and the slide background are siblings in the client widget, so the bars are raised
    // to stay visible over the slide.
    HorzScrollBar->raise();
    VertScrollBar->raise();
    return r.zoom;
}

void TAuthorMain::FormResize() {
    // Resize events can arrive while the constructor is still running, so both Edit and SlideBack
    // are tested. The canvas is renewed even during play, but the layout is skipped then, because
    // the background is lent to the player.
    if (Edit != nullptr) Edit->Canvas->Renew();
    if (st_.PlayMode || SlideBack == nullptr) return;
    LayoutSlideView();
    emit ZoomChanged(st_.ZoomPercent);
}

void TAuthorMain::ClearBookMenuClick() {
    const bool book = st_.ActiveClearBook != nullptr;
    DeleteClearBook->setEnabled(book);
    ClearBookProperty->setEnabled(book);
    OpenClearBook->setEnabled(st_.ClearBookList->Count() > 0);
}

void TAuthorMain::SlideMenuClick() {
    const bool slide = st_.ActiveSlide != nullptr;
    for (QAction* a : {DeleteSlide, SaveSlide, SaveAsSlide, CloseSlide, SlideProperty}) a->setEnabled(slide);
    SlidePlay->setEnabled(slide);
    Preference->setEnabled(slide);
    // A new or opened slide needs some book to belong to, not an active one, because the dialog
    // lets the user choose the book. The other items act on the active slide.
    const bool books = st_.ClearBookList->Count() > 0;
    NewSlide->setEnabled(books);
    OpenSlide->setEnabled(books);
}

// The old slide may no longer exist after this, so callers must finish reading from it first and
// set the new active slide afterwards.
void TAuthorMain::LeaveSlide(bool ask) {
    // A slide never stored is freed by its close, which forgets it as the
    // active slide; a stored one stays in its list.
    if (st_.ActiveSlide != nullptr) st_.ActiveSlide->CloseSlide(ask);
    st_.ActiveSlide = nullptr;
}

// The book is stored before the user is asked about leaving the current work. Answering No
// therefore keeps the new book in the list and merely leaves the present one active.
void TAuthorMain::NewClearBookClick() {
    TNewClearBookForm dlg(this);
    if (RunDialog(dlg) != QDialog::Accepted) return;
    TDbClearBook* book = nullptr;
    {
        // The inner block ends the hourglass before a question is put to the user. It also
        // restores the cursor on the early return.
        WaitCursor wait;
        TsClearBook rec;
        rec.CB_Title = Text(dlg.CBTitle);
        rec.CB_Author = Text(dlg.CBAuthor);
        const std::size_t n = st_.ClearBookList->Count();
        rec.CB_Index = n == 0 ? 0 : (*st_.ClearBookList)[n - 1]->CB_Index + kIndexStep;
        book = st_.ClearBookList->NewClearBook(rec);
        if (book == nullptr) return;  // reported as message 1010
        // The description is stored by a separate call that needs the OID of the row, so it can
        // only follow the insert.
        if (Modified(dlg.CBDescription) &&
            UpdateDescription(*st_.session, book->OID, dlg.CBDescription->toPlainText().toStdString(),
                              kKindClearBook))
            dlg.CBDescription->document()->setModified(false);
    }
    if (st_.ActiveSlide != nullptr) {
        if (Ask(kMsgCloseSlideForBook)) {
            st_.ActiveClearBook = book;
            LeaveSlide(st_.SlideModified);
            SlideBack->hide();
            EnableObjectMenus(false);
        }
    } else if (st_.ActiveClearBook == nullptr) {
        st_.ActiveClearBook = book;
        SlideBack->hide();
    } else if (Ask(kMsgCloseBookForBook)) {
        st_.ActiveClearBook = book;
        SlideBack->hide();
    }
    DisplayStatus();
}

void TAuthorMain::OpenClearBookClick() {
    if (st_.ClearBookList->Count() == 0) {
        ShowMessageId(st_.session->sink, kMsgNoClearBook);
        return;
    }
    TOpenClearBookDlg dlg(st_, this);
    if (RunDialog(dlg) == QDialog::Accepted && dlg.SelectedClearBook() != nullptr) {
        LeaveSlide(st_.SlideModified);
        EnableObjectMenus(false);
        st_.ActiveClearBook = dlg.SelectedClearBook();
        SlideBack->hide();
    }
    DisplayStatus();
}

void TAuthorMain::DeleteClearBookClick() {
    if (st_.ActiveClearBook == nullptr) {
        ShowMessageId(st_.session->sink, kMsgAssignClearBook);
        return;
    }
    if (!Ask(kMsgDeleteClearBook)) return;
    // The book goes with its slides: the open slide's changes are dropped.
    LeaveSlide(false);
    EnableObjectMenus(false);
    st_.ClearBookList->DeleteClearBook(st_.ActiveClearBook);
    SlideBack->hide();
    st_.ActiveClearBook = nullptr;
    DisplayStatus();
}

void TAuthorMain::ClearBookPropertyClick() {
    TDbClearBook* book = st_.ActiveClearBook;
    if (book == nullptr) return;
    TCBPropertyForm form(st_, this);
    form.ShowProperty(book, false);
    if (RunDialog(form) != QDialog::Accepted) return;
    book->CB_Title = Text(form.TitleEdit);
    book->CB_Author = Text(form.AuthorEdit);
    // Book properties go to the tables at once, title and author even when unchanged. Slide
    // properties differ: they wait in memory for the slide's save.
    UpdateTitle(*st_.session, book->OID, book->CB_Title, kKindClearBook);
    UpdateAuthor(*st_.session, book->OID, book->CB_Author, kKindClearBook);
    if (Modified(form.Description) &&
        UpdateDescription(*st_.session, book->OID, form.Description->toPlainText().toStdString(), kKindClearBook))
        form.Description->document()->setModified(false);
    DisplayStatus();
}

void TAuthorMain::NewSlideClick() {
    TNewSlideDlg dlg(st_, files_, this);
    if (RunDialog(dlg) != QDialog::Accepted || dlg.SelectedClearBook() == nullptr) return;
    // Cancelling the dialog has returned already, so the current slide is closed only once there
    // is a new one to make.
    LeaveSlide(st_.SlideModified);
    TDbSlide* slide = nullptr;
    {
        WaitCursor wait;
        TDbClearBook* book = dlg.SelectedClearBook();
        st_.ActiveClearBook = book;
        TsSlide rec;
        rec.Slide_Id = -1;
        rec.CB_Id = book->CB_Id;
        rec.Slide_Title = Text(dlg.SlideTitle);
        rec.Slide_Author = Text(dlg.SlideAuthor);
        rec.Slide_BColor = "clWhite";
        rec.Slide_Gradient = 0;
        rec.Slide_Ratio = 0;
        rec.Slide_BGroundX = "0";
        const std::size_t n = book->SlideList->Count();
        rec.Slide_Index = n == 0 ? 0 : (*book->SlideList)[n - 1]->Slide_Index + kIndexStep;
        // The gradient, colour, style and picture belong to the one background that slides share.
        // They are reset here and below, or the new slide would show what the previous one left.
        SetGradientColors(kWhite, kWhite);
        slide = book->SlideList->Append(rec);
        if (Modified(dlg.SlideDescription)) {
            // The text is kept on the slide rather than written now, so it waits there for the
            // slide to be stored.
            slide->PendingDescription = dlg.SlideDescription->toPlainText().toStdString();
            dlg.SlideDescription->document()->setModified(false);
        }
    }
    st_.ActiveSlide = slide;
    SetBackColor(kWhite);
    SetBackgroundStyle(0);
    SetBackBitmap(QImage());
    SlideBack->show();
    EnableObjectMenus(true);
    NewTimeLineSlide(slide);
    st_.PlayPosition = 0;
    SetZoomBoxVisible(true);
    // A new slide counts as changed from the start, so leaving it asks about saving even if
    // nothing was drawn.
    st_.SlideModified = true;
    DisplayStatus();
}

void TAuthorMain::OpenSlideClick() {
    if (st_.ClearBookList->Count() == 0) {
        ShowMessageId(st_.session->sink, kMsgNoClearBook);
        return;
    }
    TOpenSlideDlg dlg(st_, this);
    if (RunDialog(dlg) == QDialog::Accepted && dlg.SelectedSlide() != nullptr) {
        st_.PlayPosition = 0;
        // The old slide is closed before the hourglass goes up, because closing may ask the user a
        // question.
        LeaveSlide(st_.SlideModified);
        WaitCursor wait;
        st_.ActiveClearBook = dlg.SelectedClearBook();
        st_.ActiveSlide = dlg.SelectedSlide();
        FormResize();  // the zoom the objects are shown at
        st_.ActiveSlide->ShowSlide(SlideBack);
        EnableObjectMenus(true);
        // A slide was opened: it starts unchanged. Cancel leaves the active
        // slide and its changes alone.
        st_.SlideModified = false;
    }
    DisplayStatus();
}

void TAuthorMain::SaveSlideClick() {
    if (st_.ActiveSlide == nullptr) return;
    // A failed save keeps the changes marked, so that the close still asks.
    if (st_.ActiveSlide->SaveSlide()) st_.SlideModified = false;
}

// The copy is built row by row from the old slide as it stands in memory, including changes not
// yet saved. The old slide's own changes are not saved by this: LeaveSlide asks about them at the
// end.
void TAuthorMain::SaveAsSlideClick() {
    TDbSlide* old = st_.ActiveSlide;
    if (old == nullptr) return;
    TNewSlideDlg dlg(st_, files_, this);
    dlg.setWindowTitle(QString::fromStdString(GetMessageText(kMsgSaveAsCaption)));
    if (RunDialog(dlg) != QDialog::Accepted || dlg.SelectedClearBook() == nullptr) return;
    TDbClearBook* target = dlg.SelectedClearBook();
    TDbSlide* copy = nullptr;
    {
        WaitCursor wait;
        TsSlide rec;
        rec.CB_Id = target->CB_Id;
        rec.Slide_Title = Text(dlg.SlideTitle);
        rec.Slide_Author = Text(dlg.SlideAuthor);
        const std::size_t n = target->SlideList->Count();
        rec.Slide_Index = n == 0 ? 0 : (*target->SlideList)[n - 1]->Slide_Index + kIndexStep;
        // The new slide is inserted first because the later steps need its keys: the description
        // uses its OID, and the objects use its Slide_Id.
        copy = target->SlideList->NewSlide(rec);
        if (copy == nullptr) return;  // the insert reported it
        copy->BackgroundPath = old->BackgroundPath;
        // The test ignores case and looks at the last four characters: "sky.fob" becomes
        // "sky.fob_", while "sky.bmp" stays as it is.
        const QString ext = QString::fromStdString(copy->BackgroundPath).right(4).toUpper();
        if (ext == ".FOB") copy->BackgroundPath += "_";  // a stored picture, to be copied
        copy->Slide_BGroundX = old->Slide_BGroundX;
        copy->Slide_BColor = old->Slide_BColor;
        copy->Slide_Ratio = old->Slide_Ratio;
        copy->Slide_Gradient = old->Slide_Gradient;
        UpdateSlideRow(*st_.session, *copy);
        if (Modified(dlg.SlideDescription) &&
            UpdateDescription(*st_.session, copy->OID, dlg.SlideDescription->toPlainText().toStdString(),
                              kKindSlide))
            dlg.SlideDescription->document()->setModified(false);
        // Objects deleted on the screen are not part of the copy.
        for (const auto& o : old->ObjectList.Items()) {
            if (o->Deleted) continue;
            // The cast copies just the row's fields out of the live object. The new slide and book
            // ids are then set on that copy, so the original object keeps its own.
            TsObject orec = static_cast<const TsObject&>(*o);
            orec.Slide_Id = copy->Slide_Id;
            orec.CB_Id = target->CB_Id;
            copy->ObjectList.NewObject(orec);
        }
    }
    st_.PlayPosition = 0;
    // This must come after the copying, since closing a slide that was not stored frees it, and
    // its objects are read above.
    LeaveSlide(st_.SlideModified);
    st_.ActiveClearBook = target;
    st_.ActiveSlide = copy;
    FormResize();
    copy->ShowSlide(SlideBack);
    EnableObjectMenus(true);
    st_.SlideModified = false;
    DisplayStatus();
}

void TAuthorMain::CloseSlideClick() {
    LeaveSlide(st_.SlideModified);
    SlideBack->hide();
    EnableObjectMenus(false);
    DisplayStatus();
}

// This does not go through LeaveSlide, as asking to save changes makes no sense for a slide about
// to be deleted.
void TAuthorMain::DeleteSlideClick() {
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr || st_.ActiveClearBook == nullptr) return;
    if (!Ask(kMsgDeleteSlide)) return;
    SlideBack->hide();
    slide->SelList.ClearSelection();
    // Cleared before the delete, so that nothing called from there finds a slide that is going
    // away as the active one.
    st_.ActiveSlide = nullptr;
    st_.ActiveClearBook->SlideList->DeleteSlide(slide);
    ClearTimeObject();
    EnableObjectMenus(false);
    DisplayStatus();
}

void TAuthorMain::SlidePropertyClick() {
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr) return;
    TSlidePropertyForm form(st_, this);
    form.ShowProperty(slide, false);
    if (RunDialog(form) != QDialog::Accepted) return;
    slide->Slide_Title = Text(form.TitleEdit);
    slide->Slide_Author = Text(form.AuthorEdit);
    if (Modified(form.Description)) slide->PendingDescription = form.Description->toPlainText().toStdString();
    // Nothing is written to the tables here; the flag makes a later close ask, and saving the
    // slide clears it.
    st_.SlideModified = true;
    DisplayStatus();
}

void TAuthorMain::PreferenceClick() { ::PreferenceClick(*this, files_, st_.images); }

void TAuthorMain::SetBackVisible(bool visible) { SlideBack->setVisible(visible); }
void TAuthorMain::SetBackColor(std::uint32_t color) { SlideBack->SetColor(color); }
void TAuthorMain::SetGradientColors(std::uint32_t begin, std::uint32_t end) {
    GradientFill->SetBeginColor(FromBgr(begin));
    GradientFill->SetEndColor(FromBgr(end));
}
// Setting the style does not request a repaint here, whereas SetBackBitmap does. Callers that
// change both should set the picture last, as NewSlideClick does.
void TAuthorMain::SetBackgroundStyle(int style) { SlideBack->BackgroundStyle = style; }
void TAuthorMain::SetBackBitmap(const QImage& bitmap) {
    SlideBack->BackBitmap = bitmap;
    SlideBack->BackPaintBox->update();
}

void TAuthorMain::ATExitClick() {
    // Inside the MDI area the frame closes, and with it the window.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void TAuthorMain::FormDestroy() {
    if (closed_) return;
    // Closing and then destroying the window both come here, and the flag lets only the first do
    // the work. It is set before the slide is closed, so an exception there does not lead to a
    // second attempt from the destructor.
    closed_ = true;
    if (st_.ActiveSlide != nullptr) LeaveSlide(st_.SlideModified);
}

void TAuthorMain::closeEvent(QCloseEvent* event) {
    // An exception from closing the slide is held back here, so the window still closes.
    try {
        FormDestroy();
    } catch (...) {
    }
    QMainWindow::closeEvent(event);
}

TAuthorMain* OpenAuthoringTool(QMdiArea* area, const tessarin::AppServices& services, DbSession& session) {
    auto* w = new TAuthorMain(services, session);
    // The test comes before the window joins the area, so a failed one can be deleted without an
    // MDI frame around it.
    if (w->LoadFailed) {
        delete w;
        return nullptr;
    }
    QMdiSubWindow* sub = area->addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->showMaximized();
    // The caller gets a pointer it does not own: the window is deleted when its frame closes.
    return w;
}

// ---- the timeline and play ----

void TAuthorMain::CreateSchedule(const tessarin::AppServices& services) {
    schedule_ = std::make_unique<TfrmSchedule>(st_, services.clock);
    schedule_->SetInitValue();
    SBPopupMenu = new QMenu(this);
    connect(SBPopupMenu, &QMenu::aboutToShow, this, &TAuthorMain::SBPopupMenuPopup);
    auto item = [this](const char* caption, void (TAuthorMain::*slot)(), bool checkable) {
        QAction* a = SBPopupMenu->addAction(QString::fromUtf8(caption));
        a->setCheckable(checkable);
        connect(a, &QAction::triggered, this, [this, slot] {
            try {
                (this->*slot)();
            } catch (...) {
                // A command that failed leaves play as it stands.
            }
        });
        return a;
    };
    PlayMode = item("Play Mode", &TAuthorMain::PlayModeClick, true);
    pTimeLine = item("Timeline Table", &TAuthorMain::pTimeLineClick, true);
    SBPopupMenu->addSeparator();
    SlideRestart = item("Restart", &TAuthorMain::SlideRestartClick, false);
    SlidePause = item("Pause", &TAuthorMain::SlidePauseClick, true);
    // The background's own menu while playing.
    connect(SlideBack->BackPaintBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position arrives in the paint box's coordinates, but popup expects global ones. The
        // signal comes only under the custom menu policy, which the setPlayPopup callback switches
        // on and off.
        if (st_.PlayMode) SBPopupMenu->popup(SlideBack->BackPaintBox->mapToGlobal(at));
    });
}

void TAuthorMain::NewTimeLineSlide(TDbSlide* slide) {
    // The timeline is created late in the constructor, so this and the following forwards test for
    // it and do nothing before then.
    if (schedule_) schedule_->NewTimeLineSlide(slide);
}
void TAuthorMain::ClearTimeObject() {
    if (schedule_) schedule_->ClearTimeObject();
}
void TAuthorMain::SetTimeEditReadOnly(bool readOnly) {
    if (schedule_) schedule_->SetTimeEditReadOnly(readOnly);
}
void TAuthorMain::SetObjectPopupAuto(bool automatic) {
    if (schedule_) schedule_->SetObjectPopupAuto(automatic);
}
void TAuthorMain::NewTimeObject(TDbObject* object) {
    if (schedule_) schedule_->NewTimeObject(object);
}
void TAuthorMain::SelectObjectRow(TDbObject* object) {
    if (schedule_) schedule_->TimeObjSel.SelectObjectRow(object);
}
void TAuthorMain::AddObjectRow(TDbObject* object) {
    if (schedule_) schedule_->TimeObjSel.AddObjectRow(object);
}
void TAuthorMain::RemoveObjectRow(TDbObject* object) {
    if (schedule_) schedule_->TimeObjSel.RemoveObjectRow(object);
}
void TAuthorMain::ClearRows() {
    if (schedule_) schedule_->TimeObjSel.ClearRows();
}
void TAuthorMain::AddObject(TDbObject* object) {
    if (schedule_) schedule_->TimeObjSel.AddRow(schedule_->RowOf(object));
}
void TAuthorMain::DeleteTimeObject(TDbObject* object) {
    if (!schedule_) return;
    // An object without a row in the timeline gives null here, and then there is nothing to
    // delete.
    if (TTimeObjPanel* row = schedule_->RowOf(object)) schedule_->DeleteTimeObject(row);
}
void TAuthorMain::DeleteDbTimeObject(TDbObject* object) {
    if (schedule_) schedule_->DeleteDbTimeObject(object);
}
void TAuthorMain::ModifyTitle(TDbObject* object) {
    if (schedule_) schedule_->ModifyTitle(object);
}
void TAuthorMain::SetDisable(TDbObject* object, bool disabled) {
    if (schedule_) schedule_->SetDisable(object, disabled ? 1 : 0);
}
void TAuthorMain::Grayed() {
    // Only the rows in the timeline's current selection are greyed, not the whole table.
    if (schedule_)
        for (TTimeObjPanel* row : schedule_->TimeObjSel.items) row->Grayed();
}
void TAuthorMain::UnGrayed() {
    if (schedule_)
        for (TTimeObjPanel* row : schedule_->TimeObjSel.items) row->UnGrayed();
}
void TAuthorMain::UpdateTimeRange() {
    if (schedule_) schedule_->UpdateTimeRange();
}

// The callbacks capture this window, so the player must not outlive it; it is created as the
// window's child. SavedZoom is copied by value, so it has to be set before this is called.
TPlayHost TAuthorMain::PlayHost() {
    TPlayHost h;
    h.slideBack = SlideBack;
    h.schedule = schedule_.get();
    h.screen = screen_;
    h.savedZoom = SavedZoom;
    h.playMenu = SBPopupMenu;
    h.returnSlideBack = [this] {
        // Changing the parent hides a widget in Qt, so it has to be shown again. It also lands on
        // top of its new siblings, which is why both scroll bars are raised.
        SlideBack->setParent(client_);
        SlideBack->show();
        HorzScrollBar->raise();
        VertScrollBar->raise();
    };
    h.setPlayModeChecked = [this](bool on) { PlayMode->setChecked(on); };
    h.setPlayPopup = [this](bool on) {
        SlideBack->BackPaintBox->setContextMenuPolicy(on ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
    };
    h.runDialog = [this](QDialog& d) { return RunDialog(d); };
    // Calling an empty std::function throws, so an unset callback is answered as unchecked.
    h.timelineChecked = [this] { return TimelineTableChecked && TimelineTableChecked(); };
    h.afterReturn = [this] {
        // Resizes during play were not laid out, so the view is brought up to date now. This works
        // only once play mode is off in the state, since FormResize returns early otherwise.
        FormResize();
        DisplayStatus();
    };
    return h;
}

void TAuthorMain::SlidePlayClick() {
    // PlayForm is a QPointer, which turns null by itself when the player is destroyed. While one
    // exists, a second play command is ignored.
    if (st_.ActiveSlide == nullptr || PlayForm) return;
    WaitCursor wait;
    // Play mode is set before the player gets the background, so that a resize from here on does
    // not lay it out in this window.
    st_.PlayMode = true;
    SavedZoom = st_.ZoomPercent;
    st_.ActiveSlide->PrepareObjectsForPlay();
    PlayForm = new TPlayForm(st_, PlayHost(), this);
    st_.PlayPosition = 0;
    PlayForm->show();
    st_.ActiveSlide->EnterPlayMode();
    PlayForm->WatchBodies();
    schedule_->hide();
    schedule_->raise();
    st_.ClearBookList->ResetStartOffsets();
    schedule_->StartPlay();
}

void TAuthorMain::SBPopupMenuPopup() {
    // The marks are read from the timeline each time the menu opens, because it can be shown,
    // hidden or paused by other ways than these items.
    pTimeLine->setChecked(schedule_->isVisible());
    SlidePause->setChecked(schedule_->Paused());
}

void TAuthorMain::PlayModeClick() {
    // The player ends play mode (and may stay, when its dialog is cancelled).
    if (PlayForm) PlayForm->close();
    // The click has already flipped the mark, so it is set from the facts. If the user cancels the
    // close, player and play mode both remain and the mark is on; if a closed player still awaits
    // deletion, play mode is off and so is the mark.
    PlayMode->setChecked(PlayForm != nullptr && st_.PlayMode);
}

void TAuthorMain::pTimeLineClick() {
    // The action has toggled its mark already: the mark it had decides.
    if (!pTimeLine->isChecked()) {
        schedule_->hide();
    } else {
        schedule_->show();
        schedule_->raise();
    }
}

void TAuthorMain::SlideRestartClick() {
    WaitCursor wait;
    SBPopupAuto = false;
    schedule_->RestartPlay();
    SBPopupAuto = true;
}

void TAuthorMain::SlidePauseClick() {
    WaitCursor wait;
    SBPopupAuto = false;
    schedule_->PausePlay();
    SBPopupAuto = true;
    // The mark follows what the timeline reports, not the click, in case the pause did not take
    // effect.
    SlidePause->setChecked(schedule_->Paused());
}
