/*
 * Builds the modal dialogs for entering a line of text, entering a memo, linking to a slide, and
 * viewing an object's media type, title and link. Controls are placed at fixed coordinates, and
 * each constructor ends its layout with FormCreate, which derives the dialog's size from them.
 * Nothing here writes to the objects: results stay in the controls, or in LinkNode, for the caller
 * to collect. In the link dialog a tree move records ShownNode and restarts a timer, whose timeout
 * loads the details. ChangeLinkBtnClick then turns ShownNode into the chosen target.
 */
#include "authoring/dialogs/objdialogs.h"

#include <QApplication>
#include <QGroupBox>
#include <QPainter>
#include <QStyle>

#include "authoring/db/cbbook.h"
#include "authoring/dialogs/cbdialogs.h"
#include "workspace/db/wsmsg.h"

namespace {
constexpr int kKindClearBook = 2;
constexpr int kKindSlide = 3;
// The selection has to rest this long before its details are loaded, so moving quickly through the
// tree does not read a description for every node passed.
constexpr int kDetailDelayMs = 300;
constexpr int kMsgUnableToLinkClearBook = 7005;
const char* const kNone = "None";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The rectangle is relative to parent, so a field inside a group box takes coordinates counted
// from the box's corner. The parent owns the widget and deletes it.
QLineEdit* Edit(QWidget* parent, const QRect& r, bool readOnly = false) {
    auto* e = new QLineEdit(parent);
    e->setGeometry(r);
    e->setReadOnly(readOnly);
    return e;
}

// No layout manages these dialogs, so the label must be fitted to its text by hand. No pointer is
// kept; the parent deletes the label.
void Caption(QWidget* parent, const QString& text, int x, int y) {
    auto* l = new QLabel(text, parent);
    l->move(x, y);
    l->adjustSize();
}

QPushButton* Btn(QWidget* parent, const QString& text, const QRect& r) {
    auto* b = new QPushButton(text, parent);
    b->setGeometry(r);
    return b;
}

// The id decides, not the title: id 0 gives "None" even if an old title is still present, while a
// nonzero id with an empty title gives empty text.
QString LinkText(std::int32_t id, const std::string& title) { return id == 0 ? QString(kNone) : Q(title); }
}  // namespace

// ---- Text editor ----

TInsertTextForm::TInsertTextForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Text Editor");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    Label1 = new QLabel("Please insert text:", this);
    Label1->move(10, 10);
    Label1->adjustSize();
    TextEdit = Edit(this, {10, 30, 320, 22});
    OkBtn = Btn(this, "OK", {160, 64, 80, 26});
    // As the default button, OK is also pressed by Enter while the cursor is in the text field.
    OkBtn->setDefault(true);
    Cancelbtn = Btn(this, "Cancel", {250, 64, 80, 26});
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(Cancelbtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

// Width is 10 + 320 + 15 = 345 and height is 64 + 26 + 45 = 135. The controls must have their
// geometry before this runs.
void TInsertTextForm::FormCreate() { SizeByControls(this, TextEdit, Cancelbtn); }

// Selecting everything lets the first key typed replace the old text.
void TInsertTextForm::SetText(const QString& text) {
    TextEdit->setText(text);
    TextEdit->selectAll();
}

// ---- Memo editor ----

TMemoForm::TMemoForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Memo Text");
    Label1 = new QLabel("Please insert memo text:", this);
    Label1->move(10, 10);
    Label1->adjustSize();
    TextMemo = new QPlainTextEdit(this);
    TextMemo->setGeometry(10, 30, 320, 160);
    TextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    OkBtn = Btn(this, "OK", {340, 30, 80, 26});
    // OK is not made the default here, as Enter in the memo starts a new line.
    OkBtn->setDefault(false);
    CancelBtn = Btn(this, "Cancel", {340, 64, 80, 26});
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

// The buttons stand to the right of the memo, so OK sets the width, 340 + 80 + 15 = 435, and the
// memo the height, 30 + 160 + 45 = 235.
void TMemoForm::FormCreate() { SizeByControls(this, OkBtn, TextMemo); }

// ---- Link dialog ----

TLinkForm::TLinkForm(TAuthoringState& state, TDbObject* popupObject, std::vector<TDbObject*> selection,
                     QWidget* parent)
    : QDialog(parent), st_(state), popup_(popupObject), selection_(std::move(selection)) {
    setWindowTitle("Link to");
    setSizeGripEnabled(true);
    Label3 = new QLabel("Please select a slide to link:", this);
    Label3->move(10, 8);
    Label3->adjustSize();
    TreeView = new QTreeWidget(this);
    TreeView->setGeometry(10, 26, 220, 250);
    TreeView->setHeaderHidden(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Caption(this, "Author:", 240, 8);
    AuthorEdit = Edit(this, {240, 26, 250, 22}, true);
    Caption(this, "Description:", 240, 56);
    Description = new QTextEdit(this);
    Description->setGeometry(240, 74, 250, 90);
    Description->setReadOnly(true);
    Description->setAcceptRichText(false);
    auto* group = new QGroupBox("Link to slide:", this);
    group->setGeometry(240, 170, 250, 80);
    Caption(group, "Clearbook:", 8, 22);
    LinkCBEdit = Edit(group, {80, 20, 160, 22}, true);
    Caption(group, "Slide:", 8, 50);
    LinkSlideEdit = Edit(group, {80, 48, 160, 22}, true);
    ChangeLinkBtn = Btn(this, "Change Link", {280, 256, 100, 26});
    ClearLinkBtn = Btn(this, "Clear Link", {390, 256, 100, 26});
    OkBtn = Btn(this, "OK", {320, 290, 80, 26});
    CancelBtn = Btn(this, "Cancel", {410, 290, 80, 26});
    DelayTimer = new QTimer(this);
    // The timer is a repeating one; DelayTimerTimer stops it first thing, which makes each start
    // fire just once.
    DelayTimer->setInterval(kDetailDelayMs);
    connect(DelayTimer, &QTimer::timeout, this, &TLinkForm::DelayTimerTimer);
    connect(ChangeLinkBtn, &QPushButton::clicked, this, &TLinkForm::ChangeLinkBtnClick);
    connect(ClearLinkBtn, &QPushButton::clicked, this, &TLinkForm::ClearLinkBtnClick);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
    // Connected last: the opening selection is made as the dialog opens,
    // and then shows its details like any other.
    connect(TreeView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { TreeViewChanging(current); });
    connect(TreeView, &QTreeWidget::itemDoubleClicked, this, &TLinkForm::TreeViewDblClick);
    // FormCreate selected the node before the signal was connected, so TreeViewChanging did not
    // run for it and the timer has to be started here.
    if (ShownNode != nullptr) DelayTimer->start();
}

void TLinkForm::FormCreate() {
    // Width is 390 + 100 + 15 = 505 and height is 290 + 26 + 45 = 361.
    SizeByControls(this, ClearLinkBtn, CancelBtn);
    Description->clear();
    AuthorEdit->clear();
    const TDbObject* from = popup_;
    // The popup object comes first. Without one, a selection of exactly one object supplies the
    // link shown; with none or several there is no single link to show, and both boxes stay empty.
    if (from == nullptr && selection_.size() == 1) from = selection_[0];
    if (from != nullptr) {
        LinkCBEdit->setText(LinkText(from->Obj_Link_CBId, from->LinkCBTitle));
        LinkSlideEdit->setText(LinkText(from->Obj_Link_SlideId, from->LinkSlideTitle));
    } else {
        LinkCBEdit->clear();
        LinkSlideEdit->clear();
    }
    // The explorer's tree as the link needs it: objects and slides never
    // stored cannot be link targets.
    const QIcon bookIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon slideIcon = style()->standardIcon(QStyle::SP_FileIcon);
    if (st_.ClearBookList) {
        const TDbClearBookList& books = *st_.ClearBookList;
        for (std::size_t i = 0; i < books.Count(); ++i) {
            TDbClearBook* book = books[i];
            auto* bn = new QTreeWidgetItem(TreeView, QStringList(Q(book->CB_Title)));
            bn->setIcon(0, bookIcon);
            // The node holds a bare pointer to the model's object and does not own it, so the
            // ClearBook and slide objects must outlive the dialog. The pointer's type is lost in
            // void*; the level role, 1 for a ClearBook and 2 for a slide, tells which cast is
            // right.
            bn->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(book)));
            bn->setData(0, kLinkNodeLevelRole, 1);
            for (std::size_t j = 0; j < book->SlideList->Count(); ++j) {
                TDbSlide* slide = (*book->SlideList)[j];
                if (slide->OID == kMemoryOid) continue;
                auto* sn = new QTreeWidgetItem(bn, QStringList(Q(slide->Slide_Title)));
                sn->setIcon(0, slideIcon);
                sn->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(slide)));
                sn->setData(0, kLinkNodeLevelRole, 2);
            }
        }
    }
    ShownNode = nullptr;
    LinkNode = nullptr;
    // Only the popup object's link is selected in the tree. If its slide has no node, ShownNode
    // stays null and the constructor does not start the timer.
    if (popup_ != nullptr && popup_->Obj_Link_SlideId != 0) {
        if (QTreeWidgetItem* n = SlideNode(popup_->Obj_Link_SlideId)) {
            TreeView->setCurrentItem(n);
            TreeView->scrollToItem(n);
            ShownNode = n;
        }
    }
}

// Searches the children of every ClearBook node in turn, so the result is a slide node or nullptr,
// never a ClearBook node. Slides left out of the tree cannot be found.
QTreeWidgetItem* TLinkForm::SlideNode(std::int32_t slideId) const {
    for (int i = 0; i < TreeView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* bn = TreeView->topLevelItem(i);
        for (int j = 0; j < bn->childCount(); ++j) {
            auto* slide = static_cast<TDbSlide*>(bn->child(j)->data(0, Qt::UserRole).value<void*>());
            if (slide != nullptr && slide->Slide_Id == slideId) return bn->child(j);
        }
    }
    return nullptr;
}

// LinkNode is set only in ChangeLinkBtnClick, after ClearBook nodes have been turned away, so the
// cast to a slide holds. The result is nullptr until a link has been chosen there.
TDbSlide* TLinkForm::LinkNodeSlide() const {
    if (LinkNode == nullptr) return nullptr;
    return static_cast<TDbSlide*>(LinkNode->data(0, Qt::UserRole).value<void*>());
}

void TLinkForm::TreeViewChanging(QTreeWidgetItem* node) {
    // Without this test, a signal for the node already recorded would restart the delay and load
    // the same details again.
    if (node == ShownNode) return;
    ShownNode = node;
    // Each move begins the full delay again. With moves at 0, 100 and 200 ms, the details load at
    // about 500 ms, and only for the last node.
    DelayTimer->stop();
    DelayTimer->start();
}

void TLinkForm::DelayTimerTimer() {
    DelayTimer->stop();
    // The current item can become null, which TreeViewChanging records like any other node; the
    // fields then keep what they show.
    if (ShownNode == nullptr) return;
    void* data = ShownNode->data(0, Qt::UserRole).value<void*>();
    // The level must be read before the pointer is cast, since ClearBook and slide nodes keep
    // different types under the same role.
    if (ShownNode->data(0, kLinkNodeLevelRole).toInt() == 1) {
        auto* book = static_cast<TDbClearBook*>(data);
        AuthorEdit->setText(Q(book->CB_Author));
        LoadDescription(st_.session, book->OID, kKindClearBook, Description);
    } else {
        auto* slide = static_cast<TDbSlide*>(data);
        AuthorEdit->setText(Q(slide->Slide_Author));
        LoadDescription(st_.session, slide->OID, kKindSlide, Description);
    }
}

// Works on ShownNode, which is set as soon as the selection moves, so a link can be chosen before
// the delayed details appear. The object itself is not changed; the caller finds the target
// through LinkNodeSlide.
void TLinkForm::ChangeLinkBtnClick() {
    if (ShownNode == nullptr) return;
    if (ShownNode->data(0, kLinkNodeLevelRole).toInt() == 1) {
        // A ClearBook cannot be a target, so the user gets a message and the earlier choice stays
        // in place.
        ShowMessageId(st_.session ? st_.session->sink : nullptr, kMsgUnableToLinkClearBook);
        return;
    }
    auto* slide = static_cast<TDbSlide*>(ShownNode->data(0, Qt::UserRole).value<void*>());
    if (st_.session != nullptr) {
        // Both titles are looked up through the session by id and not copied from the tree.
        // Without a session the boxes keep their text, but the node is still recorded as the
        // target.
        LinkCBEdit->setText(Q(GetClearBookTitle(*st_.session, slide->CB_Id)));
        LinkSlideEdit->setText(Q(GetSlideTitle(*st_.session, slide->Slide_Id)));
    }
    LinkNode = ShownNode;
}

// Shows the same word that LinkText gives for id 0, so a cleared link looks like one that was
// never set.
void TLinkForm::ClearLinkBtnClick() {
    LinkCBEdit->setText(kNone);
    LinkSlideEdit->setText(kNone);
}

// ---- Media property ----

TMediaPropertyForm::TMediaPropertyForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Media Property");
    Image = new QLabel(this);
    Image->setGeometry(10, 10, 48, 48);
    // The type pictures are drawn at 32 by 32, and the label stretches them to its 48 by 48.
    Image->setScaledContents(true);
    Caption(this, "Media Type:", 70, 12);
    MediaTypeEdit = Edit(this, {150, 10, 200, 22}, true);
    Caption(this, "Title:", 70, 42);
    TitleEdit = Edit(this, {150, 40, 200, 22});
    auto* group = new QGroupBox("Link To Slide:", this);
    group->setGeometry(10, 72, 340, 80);
    Caption(group, "Clearbook:", 8, 22);
    CBLinkEdit = Edit(group, {90, 20, 240, 22}, true);
    Caption(group, "Slide:", 8, 50);
    SlideLinkEdit = Edit(group, {90, 48, 240, 22}, true);
    OkBtn = Btn(this, "Ok", {180, 162, 80, 26});
    OkBtn->setDefault(true);
    CancelBtn = Btn(this, "Cancel", {270, 162, 80, 26});
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

// Width is 150 + 200 + 15 = 365 and height is 162 + 26 + 45 = 233.
void TMediaPropertyForm::FormCreate() { SizeByControls(this, TitleEdit, CancelBtn); }

// Draws the picture in code: a white letter on a coloured square with a 2 pixel white border. Type
// codes whose class has no case give a null image, which callers must test for.
QImage TMediaPropertyForm::TypeImage(std::int32_t typeId) {
    QColor color;
    QString glyph;
    switch (ObjClassOf(typeId)) {
        case ObjClass::Image: color = QColor(0, 128, 0); glyph = "I"; break;
        case ObjClass::Audio: color = QColor(128, 0, 128); glyph = "A"; break;
        case ObjClass::Video: color = QColor(0, 0, 160); glyph = "V"; break;
        case ObjClass::Label: color = QColor(160, 80, 0); glyph = "T"; break;
        case ObjClass::Button: color = QColor(96, 96, 96); glyph = "B"; break;
        case ObjClass::Memo: color = QColor(0, 128, 128); glyph = "M"; break;
        default: return QImage();
    }
    QImage img(32, 32, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(QRect(2, 2, 28, 28), color);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    // A size in pixels keeps the letter in proportion to the 28 pixel square whatever the screen's
    // resolution.
    f.setPixelSize(20);
    p.setFont(f);
    p.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, glyph);
    return img;
}

void TMediaPropertyForm::ShowTypeImage(std::int32_t typeId) {
    const QImage img = TypeImage(typeId);
    // A null image clears the label, so the picture of an object shown earlier does not stay
    // beside a type that has none.
    if (img.isNull())
        Image->clear();
    else
        Image->setPixmap(QPixmap::fromImage(img));
}

// Returns 0 for a null object and for a form filled without showing. That equals
// QDialog::Rejected, so a caller testing for Accepted treats both like Cancel. The object is
// const: an edited title stays in TitleEdit for the caller to take over.
int TMediaPropertyForm::ShowProperty(const TDbObject* object, bool modal) {
    if (object == nullptr) return 0;
    TitleEdit->setText(Q(object->Title));
    TitleEdit->setFocus();
    std::string type;
    TDbObject::HintMediaType(object->Obj_TypeId, type);
    MediaTypeEdit->setText(Q(type));
    ShowTypeImage(object->Obj_TypeId);
    CBLinkEdit->setText(LinkText(object->Obj_Link_CBId, object->LinkCBTitle));
    SlideLinkEdit->setText(LinkText(object->Obj_Link_SlideId, object->LinkSlideTitle));
    return modal ? exec() : 0;
}
