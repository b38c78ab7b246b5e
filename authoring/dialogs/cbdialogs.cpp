/*
 * Builds the dialogs that create, open and describe ClearBooks and slides, with controls placed by
 * hand through a few shared helpers. Each constructor makes its controls and then calls
 * FormCreate, which sizes the window and, where needed, fills it from the shared state. Tree nodes
 * in the open dialogs carry plain pointers to the objects in the state's lists, so those objects
 * must outlive the dialog. There, a new selection only restarts a timer; when it fires, author and
 * description are loaded. Stored descriptions pass from the database through a file into the text
 * field.
 */
#include "authoring/dialogs/cbdialogs.h"

#include <QFile>
#include <QLabel>
#include <QMenu>

#include "plat/qt/dlgservice.h"
#include "workspace/db/wsmsg.h"
#include "workspace/db/wstitle.h"

namespace {
// The kind numbers tell the database routines which table is meant; they must agree with the ones
// used there.
constexpr int kKindClearBook = 2;
constexpr int kKindSlide = 3;
constexpr int kMsgClearDescription = 2005;
// How long a selection must rest before its details are read, so that moving quickly through a
// tree does not query the database for every row passed.
constexpr int kDetailDelayMs = 300;

QColor InfoBk() { return QColor(255, 255, 225); }

// The parent owns the new field and deletes it. The palette is changed on a copy, so it has to be
// set again to take effect.
QLineEdit* Edit(QWidget* parent, const QRect& r, bool readOnly = false) {
    auto* e = new QLineEdit(parent);
    e->setGeometry(r);
    e->setReadOnly(readOnly);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, InfoBk());
    e->setPalette(pal);
    return e;
}

QTextEdit* Rich(QWidget* parent, const QRect& r, bool readOnly = false) {
    auto* e = new QTextEdit(parent);
    e->setGeometry(r);
    e->setReadOnly(readOnly);
    // Pasted text loses its formatting, which fits the rest of the code: descriptions are read,
    // shown and exported as plain text.
    e->setAcceptRichText(false);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Base, InfoBk());
    e->setPalette(pal);
    return e;
}

// The label is not returned because nothing changes it later; the parent deletes it.
void Caption(QWidget* parent, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
}

QPushButton* Btn(QWidget* parent, const QString& text, const QRect& r) {
    auto* b = new QPushButton(text, parent);
    b->setGeometry(r);
    return b;
}

// A tree used as a flat list: no header, no expand marks and no editing of titles in place.
QTreeWidget* Tree(QWidget* parent, const QRect& r) {
    auto* t = new QTreeWidget(parent);
    t->setGeometry(r);
    t->setHeaderHidden(true);
    t->setRootIsDecorated(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return t;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// Fetches a stored description into a file, shows the file as UTF-8 text and deletes it. Without a
// session, for an object held only in memory, or after a failed read, the field keeps the text it
// had.
void LoadDescription(DbSession* session, const std::string& oid, int kind, QTextEdit* field) {
    if (session == nullptr || oid == kMemoryOid) return;
    if (!ReadDescriptionToFile(*session, oid, kind)) return;  // the routine has reported it
    const QString file = Q(DescriptionFileOf(*session, oid));
    QFile f(file);
    // The read succeeded but left no file that can be opened; the field is emptied so that it does
    // not show the text of another object.
    if (!f.open(QIODevice::ReadOnly)) {
        field->clear();
        return;
    }
    field->setPlainText(QString::fromUtf8(f.readAll()));
    // Closed before removal, because some platforms refuse to delete an open file.
    f.close();
    QFile::remove(file);
}

// Fits the dialog to the right edge of one control and the bottom edge of another, plus margins of
// 15 and 45. Both must already have their geometry, so call it after the controls are placed.
void SizeByControls(QDialog* dialog, const QWidget* byWidth, const QWidget* byHeight) {
    const QRect w = byWidth->geometry(), h = byHeight->geometry();
    dialog->resize(w.x() + w.width() + 15, h.y() + h.height() + 45);
}

// ---- New ClearBook ----

TNewClearBookForm::TNewClearBookForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("New Clearbook");
    Caption(this, "Title:", 10, 12);
    CBTitle = Edit(this, {90, 10, 300, 22});
    Caption(this, "Author:", 10, 42);
    CBAuthor = Edit(this, {90, 40, 300, 22});
    Caption(this, "Description:", 10, 72);
    CBDescription = Rich(this, {90, 70, 300, 120});
    OkBtn = Btn(this, "&OK", {220, 200, 80, 26});
    OkBtn->setDefault(true);
    CancelBtn = Btn(this, "&Cancel", {310, 200, 80, 26});
    connect(OkBtn, &QPushButton::clicked, this, &TNewClearBookForm::OkBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &TNewClearBookForm::CancelBtnClick);
    FormCreate();
}

void TNewClearBookForm::FormCreate() {
    // The title field gives a width of 90 + 300 + 15 = 405 and the Cancel button a height of 200 +
    // 26 + 45 = 271.
    SizeByControls(this, CBTitle, CancelBtn);
    CBTitle->clear();
    CBAuthor->clear();
    CBDescription->clear();
}

// ---- Open ClearBook ----

TOpenClearBookDlg::TOpenClearBookDlg(TAuthoringState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setWindowTitle("Open Clearbook");
    Caption(this, "Clearbook Title:", 10, 8);
    CBTreeView = Tree(this, {10, 26, 220, 200});
    Caption(this, "Author: ", 240, 8);
    Author = Edit(this, {240, 26, 240, 22}, true);
    Caption(this, "Description: ", 240, 56);
    Description = Rich(this, {240, 74, 240, 152}, true);
    OKBtn = Btn(this, "&OK", {310, 236, 80, 26});
    CancelBtn = Btn(this, "&Cancel", {400, 236, 80, 26});
    DelayTimer = new QTimer(this);
    DelayTimer->setInterval(kDetailDelayMs);
    // The timer repeats by nature; the handler stops it, which makes each start fire once.
    connect(DelayTimer, &QTimer::timeout, this, &TOpenClearBookDlg::DelayTimerTimer);
    // Connected before FormCreate, so that selecting the first ClearBook there already runs the
    // change handler and gives the dialog a node to show.
    connect(CBTreeView, &QTreeWidget::currentItemChanged, this, &TOpenClearBookDlg::CBTreeViewChange);
    connect(CBTreeView, &QTreeWidget::itemDoubleClicked, this, &TOpenClearBookDlg::CBTreeViewDblClick);
    connect(OKBtn, &QPushButton::clicked, this, &TOpenClearBookDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void TOpenClearBookDlg::FormCreate() {
    SizeByControls(this, Description, CancelBtn);
    const TDbClearBookList& list = *st_.ClearBookList;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        auto* node = new QTreeWidgetItem(CBTreeView, QStringList(Q(list[i]->CB_Title)));
        // The node borrows the pointer; the list keeps ownership. It must be stored and read back
        // as void*, since QVariant returns a null pointer if asked for another type.
        node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(list[i])));
        node->setData(0, kNodeImageRole, 0);
    }
    // Selecting the first entry lets the dialog open with a ClearBook chosen and its details on
    // the way. An empty list leaves no current item.
    if (CBTreeView->topLevelItemCount() > 0) CBTreeView->setCurrentItem(CBTreeView->topLevelItem(0));
    DelayTimer->start();
}

// Null when nothing is selected, for example with an empty list; callers must check.
TDbClearBook* TOpenClearBookDlg::SelectedClearBook() const {
    QTreeWidgetItem* n = CBTreeView->currentItem();
    return n ? static_cast<TDbClearBook*>(n->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void TOpenClearBookDlg::CBTreeViewChange() {
    QTreeWidgetItem* n = CBTreeView->currentItem();
    // A selected ClearBook shows picture 1, the others picture 0.
    for (int i = 0; i < CBTreeView->topLevelItemCount(); ++i)
        CBTreeView->topLevelItem(i)->setData(0, kNodeImageRole, CBTreeView->topLevelItem(i) == n ? 1 : 0);
    // Only a real change of node restarts the delay. The pictures above are set in either case.
    if (n == ShownNode) return;
    ShownNode = n;
    // The wait starts over with each change: selections at 0, 100 and 200 ms lead to one load at
    // about 500 ms.
    DelayTimer->stop();
    DelayTimer->start();
}

void TOpenClearBookDlg::DelayTimerTimer() {
    // Stopped first, or the same description would be read again every 300 ms while the dialog is
    // open.
    DelayTimer->stop();
    if (ShownNode == nullptr) return;
    auto* book = static_cast<TDbClearBook*>(ShownNode->data(0, Qt::UserRole).value<void*>());
    Author->setText(Q(book->CB_Author));
    LoadDescription(st_.session, book->OID, kKindClearBook, Description);
    // Counts the fills, including those where the description could not be loaded.
    ++DetailsFilled;
}

// ---- New slide ----

TNewSlideDlg::TNewSlideDlg(TAuthoringState& state, tessarin::DialogService* files, QWidget* parent)
    : QDialog(parent), st_(state), files_(files) {
    // The file dialog service may be null; the insert and export commands then do nothing.
    setWindowTitle("New Slide");
    Caption(this, "Clearbook :", 10, 12);
    CBComboBox = new QComboBox(this);
    CBComboBox->setGeometry(90, 10, 300, 24);
    Caption(this, "Title:", 10, 44);
    SlideTitle = Edit(this, {90, 42, 300, 22});
    SlideTitle->setMaxLength(kTextMax);
    Caption(this, "Author:", 10, 74);
    SlideAuthor = Edit(this, {90, 72, 300, 22});
    SlideAuthor->setMaxLength(kTextMax);
    Caption(this, "Description:", 10, 104);
    SlideDescription = Rich(this, {90, 102, 300, 120});
    OK = Btn(this, "&OK", {220, 232, 80, 26});
    OK->setDefault(true);
    Cancel = Btn(this, "&Cancel", {310, 232, 80, 26});
    PopupMenu1 = new QMenu(this);
    PopupMenu1->addAction("&Undo", this, &TNewSlideDlg::Undo1Click);
    PopupMenu1->addAction("C&ut", this, &TNewSlideDlg::Cut1Click);
    PopupMenu1->addAction("&Copy", this, &TNewSlideDlg::Copy1Click);
    PopupMenu1->addAction("&Paste", this, &TNewSlideDlg::Paste1Click);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction("&Insert Text...", this, &TNewSlideDlg::InsertTextClick);
    PopupMenu1->addAction("&Export...", this, &TNewSlideDlg::Export1Click);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction("C&lear", this, &TNewSlideDlg::Clear1Click);
    // The custom policy replaces the text field's built-in menu with PopupMenu1. The signal gives
    // a position inside the widget, while popup expects screen coordinates, hence the mapping.
    SlideDescription->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SlideDescription, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(SlideDescription->mapToGlobal(p)); });
    connect(SlideTitle, &QLineEdit::textChanged, this, &TNewSlideDlg::SlideTitleChange);
    connect(OK, &QPushButton::clicked, this, &TNewSlideDlg::OKClick);
    connect(Cancel, &QPushButton::clicked, this, &TNewSlideDlg::CancelClick);
    FormCreate();
}

void TNewSlideDlg::FormCreate() {
    SizeByControls(this, SlideDescription, OK);
    // The title starts empty and no text change has been signalled yet, so OK has to be disabled
    // here; SlideTitleChange takes over from the first edit.
    OK->setEnabled(false);
    const TDbClearBookList& list = *st_.ClearBookList;
    for (std::size_t i = 0; i < list.Count(); ++i) CBComboBox->addItem(Q(list[i]->CB_Title));
    // Titles are added in list order, so an index in the list is also the index in the box.
    // Without an active ClearBook, or if it is not in the list, -1 falls back to the first entry.
    const int active = st_.ActiveClearBook ? list.IndexOf(st_.ActiveClearBook) : -1;
    if (CBComboBox->count() > 0) CBComboBox->setCurrentIndex(active >= 0 ? active : 0);
}

// Turns the position in the box back into a list entry. An empty box has index -1 and gives null,
// as does a position beyond the end of the list.
TDbClearBook* TNewSlideDlg::SelectedClearBook() const {
    const int i = CBComboBox->currentIndex();
    return i >= 0 && static_cast<std::size_t>(i) < st_.ClearBookList->Count() ? (*st_.ClearBookList)[i] : nullptr;
}

// Runs for text set by code as well as for typing.
void TNewSlideDlg::SlideTitleChange() { OK->setEnabled(!SlideTitle->text().isEmpty()); }

// The chosen file replaces the whole description; it is not inserted at the cursor. Cancelling the
// file dialog changes nothing, while a file that cannot be opened leaves the field empty, because
// it is cleared first.
void TNewSlideDlg::InsertTextClick() {
    if (files_ == nullptr) return;
    const QString file = files_->OpenFile(this, QString(), kFileFilter, QString());
    if (file.isEmpty()) return;
    QFile f(file);
    SlideDescription->clear();
    if (f.open(QIODevice::ReadOnly)) SlideDescription->setPlainText(QString::fromUtf8(f.readAll()));
}

void TNewSlideDlg::Export1Click() {
    if (files_ == nullptr) return;
    const QString file = files_->SaveFile(this, QString(), kFileFilter, QString());
    if (file.isEmpty()) return;
    QFile f(file);
    // Written as UTF-8, the encoding InsertTextClick reads, so an exported description can be
    // loaded again unchanged. Truncate drops the rest of a longer existing file.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(SlideDescription->toPlainText().toUtf8());
}

// Asks first, because QTextEdit's clear also discards the undo history and the text could not be
// brought back with Undo. Without a session the question is asked with a null sink.
void TNewSlideDlg::Clear1Click() {
    MessageSink* sink = st_.session ? st_.session->sink : nullptr;
    if (ShowMessageId(sink, kMsgClearDescription, {}, MessageButtons::YesNo) == MessageAnswer::Yes)
        SlideDescription->clear();
}

// ---- Open slide ----

TOpenSlideDlg::TOpenSlideDlg(TAuthoringState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setWindowTitle("Open Slide");
    Caption(this, "Clearbook :", 10, 8);
    CBComboBox = new QComboBox(this);
    CBComboBox->setGeometry(10, 26, 220, 24);
    Caption(this, "Slide Title:", 10, 56);
    SlideTreeView = Tree(this, {10, 74, 220, 160});
    Caption(this, "Author: ", 240, 8);
    SlideAuthor = Edit(this, {240, 26, 240, 22}, true);
    // Both detail fields are for reading only, so they are kept out of the Tab order and do not
    // take focus on a click.
    SlideAuthor->setFocusPolicy(Qt::NoFocus);
    Caption(this, "Description: ", 240, 56);
    SlideDescription = Rich(this, {240, 74, 240, 160}, true);
    SlideDescription->setFocusPolicy(Qt::NoFocus);
    OKBtn = Btn(this, "&OK", {310, 244, 80, 26});
    CancelBtn = Btn(this, "&Cancel", {400, 244, 80, 26});
    DelayTimer = new QTimer(this);
    DelayTimer->setInterval(kDetailDelayMs);
    connect(DelayTimer, &QTimer::timeout, this, &TOpenSlideDlg::DelayTimerTimer);
    connect(SlideTreeView, &QTreeWidget::currentItemChanged, this, &TOpenSlideDlg::SlideTreeViewChange);
    connect(SlideTreeView, &QTreeWidget::itemDoubleClicked, this, &TOpenSlideDlg::SlideTreeViewDblClick);
    connect(OKBtn, &QPushButton::clicked, this, &TOpenSlideDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
    // Connected only after FormCreate, so that filling the box does not run the handler for the
    // first title before the active ClearBook is chosen.
    connect(CBComboBox, &QComboBox::currentIndexChanged, this, &TOpenSlideDlg::CBComboBoxChange);
}

void TOpenSlideDlg::FormCreate() {
    // No valid position equals -1, so the first CBComboBoxChange sees a change and fills the tree
    // even for entry 0.
    ClearBookIndex = -1;
    const TDbClearBookList& list = *st_.ClearBookList;
    if (list.Count() == 0) return;
    SizeByControls(this, SlideDescription, OKBtn);
    for (std::size_t i = 0; i < list.Count(); ++i) CBComboBox->addItem(Q(list[i]->CB_Title));
    const int active = st_.ActiveClearBook ? list.IndexOf(st_.ActiveClearBook) : -1;
    CBComboBox->setCurrentIndex(active >= 0 ? active : 0);
    // Called by hand, since the signal of the box is not connected yet.
    CBComboBoxChange();
    if (SlideTreeView->topLevelItemCount() == 0) {
        OKBtn->setEnabled(false);
    } else {
        for (int i = 0; i < SlideTreeView->topLevelItemCount(); ++i) {
            QTreeWidgetItem* n = SlideTreeView->topLevelItem(i);
            // Compares addresses, not titles, so slides with equal titles are kept apart. If the
            // active slide belongs to another ClearBook, nothing matches and the first slide stays
            // selected.
            if (n->data(0, Qt::UserRole).value<void*>() == st_.ActiveSlide) {
                SlideTreeView->setCurrentItem(n);
                ShownNode = n;
            }
        }
    }
    DelayTimer->start();
}

void TOpenSlideDlg::CBComboBoxChange() {
    const int index = CBComboBox->currentIndex();
    // Choosing the same ClearBook again keeps the tree and its selection.
    if (index == ClearBookIndex) return;
    ShownNode = nullptr;  // its node goes with the tree
    SlideTreeView->clear();
    SlideAuthor->clear();
    SlideDescription->clear();
    ClearBookIndex = index;
    TDbClearBook* book = SelectedClearBook();
    // Nothing to open, so OK is disabled. A timer still running from the previous ClearBook finds
    // ShownNode null and fills nothing.
    if (book == nullptr || book->SlideList->Count() == 0) {
        OKBtn->setEnabled(false);
        return;
    }
    const TDbSlideList& slides = *book->SlideList;
    for (std::size_t i = 0; i < slides.Count(); ++i) {
        auto* node = new QTreeWidgetItem(SlideTreeView, QStringList(Q(slides[i]->Slide_Title)));
        node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(slides[i])));
        node->setData(0, kNodeImageRole, 0);
    }
    // This runs SlideTreeViewChange, which sets ShownNode to the first slide; the timer then fills
    // in its details.
    SlideTreeView->setCurrentItem(SlideTreeView->topLevelItem(0));
    DelayTimer->start();
    OKBtn->setEnabled(true);
}

TDbClearBook* TOpenSlideDlg::SelectedClearBook() const {
    const int i = CBComboBox->currentIndex();
    return i >= 0 && static_cast<std::size_t>(i) < st_.ClearBookList->Count() ? (*st_.ClearBookList)[i] : nullptr;
}

// Null when the tree has no current node, as for a ClearBook without slides.
TDbSlide* TOpenSlideDlg::SelectedSlide() const {
    QTreeWidgetItem* n = SlideTreeView->currentItem();
    return n ? static_cast<TDbSlide*>(n->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void TOpenSlideDlg::SlideTreeViewChange() {
    QTreeWidgetItem* n = SlideTreeView->currentItem();
    if (n == ShownNode) return;
    ShownNode = n;
    // Restarts the wait, so that only the slide the user stops at is loaded.
    DelayTimer->stop();
    DelayTimer->start();
}

void TOpenSlideDlg::DelayTimerTimer() {
    DelayTimer->stop();
    if (ShownNode == nullptr) return;
    auto* slide = static_cast<TDbSlide*>(ShownNode->data(0, Qt::UserRole).value<void*>());
    SlideAuthor->setText(Q(slide->Slide_Author));
    // A slide that exists only in memory has no row to read, so its description comes from
    // PendingDescription.
    if (slide->OID != kMemoryOid)
        LoadDescription(st_.session, slide->OID, kKindSlide, SlideDescription);
    else
        SlideDescription->setPlainText(Q(slide->PendingDescription));
    ++DetailsFilled;
}

void TOpenSlideDlg::SlideTreeViewDblClick() {
    // A double click counts as OK only while a slide is selected.
    if (SelectedSlide() != nullptr) OKBtnClick();
}

// ---- ClearBook property ----

TCBPropertyForm::TCBPropertyForm(TAuthoringState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setWindowTitle("Clearbook Property");
    Caption(this, "Title:", 10, 12);
    TitleEdit = Edit(this, {70, 10, 220, 22});
    Caption(this, "Author:", 10, 42);
    AuthorEdit = Edit(this, {70, 40, 220, 22});
    Description = Rich(this, {10, 72, 280, 120});
    Caption(this, "Slides:", 300, 12);
    SlideTreeView = Tree(this, {300, 30, 180, 130});
    OkBtn = Btn(this, "&OK", {300, 166, 85, 26});
    CancelBtn = Btn(this, "&Cancel", {395, 166, 85, 26});
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

// Here Cancel is the rightmost control and the description the lowest: 395 + 85 + 15 = 480 + 15 =
// 495 wide and 72 + 120 + 45 = 237 high.
void TCBPropertyForm::FormCreate() { SizeByControls(this, CancelBtn, Description); }

// Fills the form and, if modal, runs it and returns the button's result. With modal false it
// returns 0 after filling, without showing the dialog. That equals Rejected, which a null book
// also gives, so 0 alone does not tell these apart.
int TCBPropertyForm::ShowProperty(TDbClearBook* book, bool modal) {
    SlideTreeView->clear();
    if (book == nullptr) return QDialog::Rejected;
    const TDbSlideList& slides = *book->SlideList;
    // These nodes carry no slide pointer: the list only shows titles and nothing is opened from
    // it.
    for (std::size_t i = 0; i < slides.Count(); ++i)
        new QTreeWidgetItem(SlideTreeView, QStringList(Q(slides[i]->Slide_Title)));
    // Edits stay in the fields and are not written to the book here; after an accepted dialog the
    // caller has to read them.
    TitleEdit->setText(Q(book->CB_Title));
    AuthorEdit->setText(Q(book->CB_Author));
    LoadDescription(st_.session, book->OID, kKindClearBook, Description);
    return modal ? exec() : 0;
}

// ---- Slide property ----

TSlidePropertyForm::TSlidePropertyForm(TAuthoringState& state, QWidget* parent) : QDialog(parent), st_(state) {
    setWindowTitle("Slide Property");
    Caption(this, "Title:", 10, 12);
    TitleEdit = Edit(this, {70, 10, 220, 22});
    Caption(this, "Author:", 10, 42);
    AuthorEdit = Edit(this, {70, 40, 220, 22});
    Description = Rich(this, {10, 72, 280, 120});
    Caption(this, "Objects:", 300, 12);
    ObjectTreeView = Tree(this, {300, 30, 180, 130});
    OkBtn = Btn(this, "Ok", {300, 166, 85, 26});
    CancelBtn = Btn(this, "&Cancel", {395, 166, 85, 26});
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void TSlidePropertyForm::FormCreate() { SizeByControls(this, CancelBtn, Description); }

// Maps an object's class to the picture shown beside its title, for example 5 for an image. -1
// means that the class has no picture of its own.
int TSlidePropertyForm::ObjectImageIndex(std::int32_t typeId) {
    switch (ObjClassOf(typeId)) {
        case ObjClass::Image: return 5;
        case ObjClass::Audio: return 4;
        case ObjClass::Video: return 3;
        case ObjClass::Label: return 7;
        case ObjClass::Button: return 6;
        case ObjClass::Memo: return 8;
        default: return -1;
    }
}

void TSlidePropertyForm::SetObjectNodeImage(QTreeWidgetItem* node, std::int32_t typeId) {
    const int image = ObjectImageIndex(typeId);
    // With -1 the node keeps the picture it already has.
    if (node != nullptr && image >= 0) node->setData(0, kNodeImageRole, image);
}

// Works like the ClearBook form: a null slide clears the tree and returns Rejected, and modal
// false fills the fields without running the dialog.
int TSlidePropertyForm::ShowProperty(TDbSlide* slide, bool modal) {
    ObjectTreeView->clear();
    if (slide == nullptr) return QDialog::Rejected;
    for (const auto& o : slide->ObjectList.Items()) {
        auto* node = new QTreeWidgetItem(ObjectTreeView, QStringList(Q(o->Title)));
        // Picture 0 is set first as the fallback for types that SetObjectNodeImage does not know.
        node->setData(0, kNodeImageRole, 0);
        SetObjectNodeImage(node, o->Obj_TypeId);
    }
    TitleEdit->setText(Q(slide->Slide_Title));
    AuthorEdit->setText(Q(slide->Slide_Author));
    // The stored text is read only if the slide has a row and no pending text. A non-empty
    // PendingDescription takes precedence even for a stored slide, so a description not yet saved
    // is not hidden by the one in the database.
    if (slide->OID != kMemoryOid && slide->PendingDescription.empty())
        LoadDescription(st_.session, slide->OID, kKindSlide, Description);
    else
        Description->setPlainText(Q(slide->PendingDescription));
    return modal ? exec() : 0;
}
