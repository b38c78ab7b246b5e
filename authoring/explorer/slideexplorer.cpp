/*
 * Shows ClearBooks, slides and objects as a tree and turns clicks and menu commands on it into
 * changes of the authoring state, the model and the database. A node carries a bare pointer to its
 * model object and its depth tells the type, so lookups take a pointer and a level together. A
 * press first records the node under the mouse; a double-click then acts on that node, the
 * property command on the current one. The framed panel with the tree moves between this window
 * and the dock, and the check mark of Dock is the docked state itself.
 */
#include "authoring/explorer/slideexplorer.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QMenu>
#include <QMouseEvent>
#include <QSplitter>
#include <QStyle>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "authoring/db/cbbook.h"
#include "authoring/dialogs/cbdialogs.h"
#include "authoring/dialogs/objdialogs.h"
#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"
#include "workspace/db/wstitle.h"

namespace {
// Type codes that the Update functions take beside an OID. They are neither tree levels nor
// AddNode's kinds: a slide is level 1 in the tree but 3 here.
constexpr int kKindClearBook = 2;
constexpr int kKindSlide = 3;
constexpr int kKindObject = 4;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The pictures of the image list, by index: closed and open ClearBook,
// slide, video, audio, image, button, label, memo.
QIcon ImageOf(int index) {
    static const QStyle::StandardPixmap kPixmaps[] = {
        QStyle::SP_DirClosedIcon,   QStyle::SP_DirOpenIcon,    QStyle::SP_FileIcon,
        QStyle::SP_MediaPlay,       QStyle::SP_MediaVolume,    QStyle::SP_DesktopIcon,
        QStyle::SP_DialogOkButton,  QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogInfoView};
    // An index outside the table falls back to the first picture: -1 and 9 both give the closed
    // folder.
    if (index < 0 || index >= int(std::size(kPixmaps))) index = 0;
    return QApplication::style()->standardIcon(kPixmaps[index]);
}

// Counts the ancestors: a root node has depth 0, its child 1, a grandchild 2. These are the levels
// that FindNode compares.
int Depth(const QTreeWidgetItem* node) {
    int d = 0;
    for (const QTreeWidgetItem* p = node->parent(); p != nullptr; p = p->parent()) ++d;
    return d;
}

// The walk starts at node itself, so a node lies within itself; a null node lies within nothing.
bool Within(const QTreeWidgetItem* node, const QTreeWidgetItem* root) {
    for (; node != nullptr; node = node->parent())
        if (node == root) return true;
    return false;
}

// The cast is unchecked: T must be the type that the node's depth stands for, so callers look at
// the depth first.
template <class T>
T* DataOf(const QTreeWidgetItem* node) {
    return node != nullptr ? static_cast<T*>(node->data(0, TSlideExplorer::kDataRole).value<void*>()) : nullptr;
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
}  // namespace

// Tests the pointers in the same order as Level(), so that data and level speak of the same
// object. An empty item gives null.
const void* ExplorerItem::Data() const {
    if (book != nullptr) return book;
    if (slide != nullptr) return slide;
    return object;
}

TSlideExplorer::TSlideExplorer(TAuthoringState& state, QSize screen, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), st_(state) {
    setWindowTitle("Slide Explorer");
    RunDialog = [](QDialog& d) { return d.exec(); };
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    SEPanel = new QFrame(this);
    SEPanel->setObjectName("SEPanel");
    SEPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    SEPanel->setLineWidth(1);
    // A guarded second pointer to the panel: it turns null when the panel is destroyed, while
    // SEPanel and SETreeView keep their old values. Hence the isNull tests before the tree is
    // used.
    panel_ = SEPanel;
    auto* inner = new QVBoxLayout(SEPanel);
    inner->setContentsMargins(1, 1, 1, 1);
    SETreeView = new QTreeWidget(SEPanel);
    SETreeView->setObjectName("SETreeView");
    SETreeView->setHeaderHidden(true);
    SETreeView->setIndentation(19);
    SETreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SETreeView->setContextMenuPolicy(Qt::CustomContextMenu);
    viewport_ = SETreeView->viewport();
    // Mouse events inside the tree go to its viewport, not to the tree widget, so the filter has
    // to sit there.
    viewport_->installEventFilter(this);
    inner->addWidget(SETreeView);
    ToolPanel = new QWidget(SEPanel);
    ToolPanel->hide();
    inner->addWidget(ToolPanel);
    outer->addWidget(SEPanel);

    SETreeViewMenu = new QMenu(this);
    Dock = SETreeViewMenu->addAction("&Dock");
    Dock->setCheckable(true);
    connect(Dock, &QAction::triggered, this, [this] {
        try {
            // The item's own toggle is undone: DockClick decides by the
            // state before the click.
            Dock->setChecked(!Dock->isChecked());
            DockClick();
        } catch (...) {
        }
    });
    NodePopupMenu = new QMenu(this);
    NodeProperty = NodePopupMenu->addAction("&Property...");
    connect(NodeProperty, &QAction::triggered, this, [this] {
        try {
            NodePropertyClick();
        } catch (...) {
        }
    });
    // The filter has seen the right press by then and chosen the menu. Before the first right
    // press ActivePopup is null, and a request from the keyboard shows nothing.
    connect(SETreeView, &QWidget::customContextMenuRequested, this, [this](QPoint p) {
        if (ActivePopup != nullptr) ActivePopup->popup(SETreeView->viewport()->mapToGlobal(p));
    });

    // FormCreate: the bottom-right corner of the screen.
    resize(250, 350);
    // On a screen of 1920 x 1080 the window of 250 x 350 goes to 1670, 730.
    move(screen.width() - width(), screen.height() - height());
    SETreeView->clear();
    if (st_.ClearBookList != nullptr) FillTree(*st_.ClearBookList);
}

TSlideExplorer::~TSlideExplorer() {
    // A docked panel stands in the main window: it goes with the explorer.
    if (!panel_.isNull() && panel_->parentWidget() != this) delete panel_.data();
}

// ---- the tree ----

void TSlideExplorer::SetImages(QTreeWidgetItem* node, int image, int selected) {
    node->setData(0, kImageRole, image);
    node->setData(0, kSelectedImageRole, selected);
    // One icon holds both pictures, and the view draws the second while the node is selected. With
    // images 0 and 1 a ClearBook so looks open when selected.
    QIcon icon;
    icon.addPixmap(ImageOf(image).pixmap(16), QIcon::Normal);
    icon.addPixmap(ImageOf(selected).pixmap(16), QIcon::Selected);
    node->setIcon(0, icon);
}

int TSlideExplorer::ObjectImageIndex(int typeId) {
    const int image = TSlidePropertyForm::ObjectImageIndex(typeId);
    return image < 0 ? 0 : image;  // text files and OLE objects keep 0
}

// The new node belongs to nobody until the caller inserts it. The item must not be empty: the last
// branch takes object as set.
QTreeWidgetItem* TSlideExplorer::NewNode(const ExplorerItem& item) {
    auto* node = new QTreeWidgetItem;
    // Stored as a plain void*, the type that DataOf and FindNode ask the variant for.
    node->setData(0, kDataRole, QVariant::fromValue(const_cast<void*>(item.Data())));
    if (item.book != nullptr) {
        node->setText(0, Q(item.book->CB_Title));
        SetImages(node, 0, 1);
    } else if (item.slide != nullptr) {
        node->setText(0, Q(item.slide->Slide_Title));
        SetImages(node, 2, 2);
    } else {
        node->setText(0, Q(item.object->Title));
        const int image = ObjectImageIndex(item.object->Obj_TypeId);
        SetImages(node, image, image);
    }
    return node;
}

void TSlideExplorer::AddObjectNodes(QTreeWidgetItem* slideNode, TDbSlide* slide) {
    for (const auto& o : slide->ObjectList.Items()) slideNode->addChild(NewNode(o.get()));
}

void TSlideExplorer::AddSlideNodes(QTreeWidgetItem* bookNode, TDbSlide* slide) {
    QTreeWidgetItem* node = NewNode(slide);
    bookNode->addChild(node);
    AddObjectNodes(node, slide);
}

// Appends to what the tree already holds and clears nothing, which is why the constructor empties
// the tree first.
void TSlideExplorer::FillTree(const TDbClearBookList& list) {
    if (panel_.isNull()) return;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        TDbClearBook* book = list[i];
        QTreeWidgetItem* node = NewNode(book);
        SETreeView->addTopLevelItem(node);
        for (std::size_t s = 0; s < book->SlideList->Count(); ++s) AddSlideNodes(node, (*book->SlideList)[s]);
    }
}

// Walks the tree with its own stack. Siblings are pushed last to first so that the first is popped
// first: with roots A (children a1, a2) and B the order is A, a1, a2, B.
QTreeWidgetItem* TSlideExplorer::FindNode(const void* data, int level) const {
    if (data == nullptr || panel_.isNull()) return nullptr;
    // Tree order: a node, then its children, then its next sibling.
    std::vector<QTreeWidgetItem*> stack;
    for (int i = SETreeView->topLevelItemCount() - 1; i >= 0; --i) stack.push_back(SETreeView->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* n = stack.back();
        stack.pop_back();
        if (Depth(n) == level && n->data(0, kDataRole).value<void*>() == data) return n;
        for (int i = n->childCount() - 1; i >= 0; --i) stack.push_back(n->child(i));
    }
    return nullptr;
}

// The kind packs two things: kind / 3 is the new node's level, kind % 3 its place, with 0 first, 1
// last and 2 before the reference. Kind 7, for example, takes an object (7 / 3 = 2) and a slide as
// reference, and adds the node as the slide's last child (7 % 3 = 1). An empty item has level -1
// and fits no kind.
QTreeWidgetItem* TSlideExplorer::AddNode(ExplorerItem reference, ExplorerItem item, int kind) {
    if (kind < 0 || kind > 8 || item.Level() != kind / 3 || panel_.isNull()) return nullptr;
    // The reference: a ClearBook for kinds 0-4, a slide for 5-7, an object
    // for 8.
    const int refLevel = kind <= 4 ? 0 : kind <= 7 ? 1 : 2;
    // Kinds 0 and 1 need a ClearBook here too, although their place does not depend on it.
    if (reference.Level() != refLevel) return nullptr;
    QTreeWidgetItem* ref = FindNode(reference.Data(), refLevel);
    QTreeWidgetItem* node = nullptr;
    // Inserting at the reference's own index pushes it down by one: before a node at index 2, the
    // new one takes 2 and the reference moves to 3. A root node has no parent item, so the tree
    // widget inserts there.
    auto insertBefore = [&](QTreeWidgetItem* at) {
        node = NewNode(item);
        if (QTreeWidgetItem* p = at->parent())
            p->insertChild(p->indexOfChild(at), node);
        else
            SETreeView->insertTopLevelItem(SETreeView->indexOfTopLevelItem(at), node);
    };
    switch (kind) {
        case 0:
            node = NewNode(item);
            SETreeView->insertTopLevelItem(0, node);
            break;
        case 1:
            // The first ClearBook has no node to stand beside: it becomes
            // the last root node as well.
            node = NewNode(item);
            SETreeView->addTopLevelItem(node);
            break;
        case 2:
            if (ref != nullptr) {
                insertBefore(ref);
            } else {
                node = NewNode(item);
                SETreeView->addTopLevelItem(node);
            }
            break;
        case 3:
        case 6:
            if (ref == nullptr) return nullptr;
            node = NewNode(item);
            ref->insertChild(0, node);
            break;
        case 4:
        case 7:
            if (ref == nullptr) return nullptr;
            node = NewNode(item);
            ref->addChild(node);
            break;
        default:  // 5 and 8: before the reference
            if (ref == nullptr) return nullptr;
            insertBefore(ref);
            break;
    }
    // The new node becomes the current one, which the property command works on; HoverNode stays
    // where the last press put it.
    SETreeView->setCurrentItem(node);
    Repaint();
    return node;
}

void TSlideExplorer::Repaint() { SETreeView->viewport()->update(); }

void TSlideExplorer::RefreshSlideNode(TDbSlide* slide) {
    if (panel_.isNull()) return;
    QTreeWidgetItem* node = FindNode(slide, 1);
    if (node == nullptr) return;
    node->setText(0, Q(slide->Slide_Title));
    // The object nodes are about to be deleted, and a HoverNode among them would dangle. The
    // slide's own node survives, so a hover on it is kept.
    if (Within(HoverNode, node) && HoverNode != node) HoverNode = nullptr;
    // All object nodes are rebuilt from the slide, so pointers to the old ones are invalid after
    // this call, also for objects that did not change.
    qDeleteAll(node->takeChildren());
    AddObjectNodes(node, slide);
    Repaint();
}

void TSlideExplorer::DeleteNode(const void* data, int level) {
    if (panel_.isNull()) return;
    QTreeWidgetItem* node = FindNode(data, level);
    if (node == nullptr) return;
    // Deleting a node takes its whole subtree along, so a hover on the node or anywhere below it
    // must be forgotten before the next double-click reads it.
    if (Within(HoverNode, node)) HoverNode = nullptr;
    delete node;
    Repaint();
}

// Changes the text only; the property commands set the model's title themselves.
void TSlideExplorer::RenameNode(const void* data, int level, const std::string& title) {
    if (panel_.isNull()) return;
    if (QTreeWidgetItem* node = FindNode(data, level)) node->setText(0, Q(title));
}

// ---- docking ----

bool TSlideExplorer::Docked() const { return Dock->isChecked(); }

// Goes by the widgets' own hidden flags, so a docked tree counts as showing even while the main
// window is hidden as a whole.
bool TSlideExplorer::Showing() const {
    if (!Docked()) return !isHidden();
    return dock_.bottomPanel != nullptr && dock_.dockPanel != nullptr && !dock_.bottomPanel->isHidden() &&
           !dock_.dockPanel->isHidden();
}

void TSlideExplorer::DockExplorer() {
    TExplorerDock& d = dock_;
    // While one of the panels is missing only the docked mark is set, and the tree stays where it
    // is.
    if (d.dockPanel == nullptr || d.topPanel == nullptr || d.bottomPanel == nullptr) {
        Dock->setChecked(true);
        return;
    }
    // The folder explorer's part counts only while the panel shows it.
    const bool topShown = !d.dockPanel->isHidden() && !d.topPanel->isHidden();
    if (!topShown) d.topPanel->hide();
    // Must come after topShown is read: once the dock panel is shown, an upper part that merely
    // stood in a hidden panel would look shown.
    d.dockPanel->show();
    d.bottomPanel->show();
    // setParent hides the widget it moves, hence the show() further down.
    SEPanel->setParent(d.bottomPanel);
    SEPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if (d.bottomPanel->layout() != nullptr) d.bottomPanel->layout()->addWidget(SEPanel);
    SEPanel->show();
    if (topShown && d.splitter != nullptr && d.mainWindow != nullptr) {
        // A main window 800 high asks for 370 for the upper part; a splitter 760 high then leaves
        // 390 for the lower. The lower size never falls below 1, even when the splitter is shorter
        // than top.
        const int top = d.mainWindow->height() / 2 - 30;
        d.splitter->setSizes({top, std::max(d.splitter->height() - top, 1)});
    }
    Dock->setChecked(true);
}

void TSlideExplorer::UndockExplorer() {
    Dock->setChecked(false);
    TExplorerDock& d = dock_;
    if (d.bottomPanel != nullptr) d.bottomPanel->hide();
    // The folder explorer fills the panel alone, or the panel goes.
    if (d.dockPanel != nullptr && (d.topPanel == nullptr || d.topPanel->isHidden())) d.dockPanel->hide();
    // The panel returns to this window without its frame. The window itself is not shown here;
    // DockClick does that.
    SEPanel->setParent(this);
    layout()->addWidget(SEPanel);
    SEPanel->setFrameStyle(QFrame::NoFrame);
    SEPanel->show();
}

// Hides the panels but keeps the docked mark and the tree's place in bottomPanel, so the explorer
// still counts as docked.
void TSlideExplorer::ReleaseDock() {
    TExplorerDock& d = dock_;
    if (!Docked() || d.bottomPanel == nullptr) return;
    d.bottomPanel->hide();
    if (d.dockPanel != nullptr && (d.topPanel == nullptr || d.topPanel->isHidden())) d.dockPanel->hide();
}

void TSlideExplorer::HideForPlay() {
    // Leaves the flag unset for a window that was hidden already, so that ShowAfterPlay does not
    // bring up one the user had closed.
    if (Docked() || isHidden()) return;
    hiddenForPlay_ = true;
    // hide() runs no closeEvent, so the main menu's check mark stays as it is during the play.
    hide();
}

void TSlideExplorer::ShowAfterPlay() {
    if (!hiddenForPlay_) return;
    hiddenForPlay_ = false;
    // An explorer docked in the meantime needs no window of its own.
    if (!Docked()) show();
}

void TSlideExplorer::DockClick() {
    if (Docked()) {
        Dock->setChecked(false);
        UndockExplorer();
        show();
    } else {
        Dock->setChecked(true);
        DockExplorer();
        // closeEvent copies Dock's check mark to the main menu's item, so the mark has to be set
        // before the window closes.
        close();
        // Also when the window was hidden already and saw no close.
        if (dock_.slideExplorerMu != nullptr) dock_.slideExplorerMu->setChecked(true);
    }
}

void TSlideExplorer::closeEvent(QCloseEvent* event) {
    // A floating explorer closed by the user unchecks the main menu's item; the close that follows
    // docking leaves it checked, since the tree still shows in the dock.
    if (dock_.slideExplorerMu != nullptr) dock_.slideExplorerMu->setChecked(Dock->isChecked());
    event->accept();  // the window hides
}

void TSlideExplorer::SlideExplorerMuClick() {
    TExplorerDock& d = dock_;
    // Docked with a panel missing, neither branch runs, and only the check mark is brought up to
    // date.
    if (Docked() && d.dockPanel != nullptr && d.topPanel != nullptr && d.bottomPanel != nullptr) {
        if (Showing()) {
            d.bottomPanel->hide();
            if (d.topPanel->isHidden()) d.dockPanel->hide();
        } else {
            DockExplorer();
        }
    } else if (!Docked()) {
        if (isHidden())
            show();
        else
            close();
    }
    // Comes last and goes by what really shows, so it overrides what closeEvent or the menu item's
    // own toggle left there.
    if (d.slideExplorerMu != nullptr) d.slideExplorerMu->setChecked(Showing());
}

// ---- mouse ----

bool TSlideExplorer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport_ && !panel_.isNull()) {
        try {
            // The second press of a double-click arrives as a double-click event only, so it runs
            // the mouse-down step as well: HoverNode is then fresh when SETreeViewDblClick reads
            // it.
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
                auto* m = static_cast<QMouseEvent*>(event);
                SETreeViewMouseDown(m->button(), m->position().toPoint());
                if (event->type() == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton)
                    SETreeViewDblClick();
            }
        } catch (...) {
            // A failed command leaves the tree as it stands.
        }
    }
    // The filter only looks on; the tree still gets the event and does its own selecting and
    // expanding.
    return QWidget::eventFilter(watched, event);
}

void TSlideExplorer::SETreeViewMouseDown(Qt::MouseButton button, QPoint pos) {
    // itemAt takes viewport coordinates, which the filtered event already has. Beside the nodes it
    // gives null, and a right press there gets the tree's own menu.
    HoverNode = SETreeView->itemAt(pos);
    if (button != Qt::RightButton) return;
    if (HoverNode != nullptr) {
        // The property command reads the current item, so the node under the right press has to
        // become it.
        SETreeView->setCurrentItem(HoverNode);
        ActivePopup = NodePopupMenu;
    } else {
        ActivePopup = SETreeViewMenu;
    }
}

void TSlideExplorer::SETreeViewDblClick() {
    if (Host.focus) Host.focus();
    QTreeWidgetItem* node = HoverNode;
    if (node == nullptr) return;
    const int level = Depth(node);
    // Only closing or opening a slide starts it unchanged; a double-click
    // that leaves the active slide open keeps its changes marked.
    bool changedSlide = false;
    if (level == 0) {
        TDbClearBook* book = DataOf<TDbClearBook>(node);
        // Noted before closeSlide runs, since that may forget the active slide.
        changedSlide = st_.ActiveSlide != nullptr;
        if (Host.closeSlide) Host.closeSlide();
        st_.ActiveSlide = nullptr;
        st_.ActiveClearBook = book;
    } else if (level == 1) {
        TDbSlide* slide = DataOf<TDbSlide>(node);
        if (slide == st_.ActiveSlide) return;
        TDbClearBook* book = DataOf<TDbClearBook>(node->parent());
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The order matters: closing works on the old active slide, so the state changes only
        // afterwards, and showSlide expects the new slide to be active already.
        if (Host.closeSlide) Host.closeSlide();
        st_.ActiveClearBook = book;
        st_.ActiveSlide = slide;
        if (Host.showSlide) Host.showSlide(slide);
        QApplication::restoreOverrideCursor();
        changedSlide = true;
    }
    // A double-click on an object node changes no state and comes straight here.
    if (Host.displayStatus) Host.displayStatus();
    if (changedSlide) st_.SlideModified = false;
}

// ---- properties ----

void TSlideExplorer::NodePropertyClick() {
    QTreeWidgetItem* node = SETreeView->currentItem();
    if (node == nullptr) return;
    switch (Depth(node)) {
        case 0: CBPropertyDisplay(DataOf<TDbClearBook>(node)); break;
        case 1: SlidePropertyDisplay(DataOf<TDbSlide>(node)); break;
        default: ObjectPropertyDisplay(DataOf<TDbObject>(node)); break;
    }
}

void TSlideExplorer::CBPropertyDisplay(TDbClearBook* book) {
    if (book == nullptr || st_.session == nullptr) return;
    TCBPropertyForm form(st_, this);
    form.ShowProperty(book, false);
    if (RunDialog(form) != QDialog::Accepted) return;
    book->CB_Title = Text(form.TitleEdit);
    book->CB_Author = Text(form.AuthorEdit);
    UpdateTitle(*st_.session, book->OID, book->CB_Title, kKindClearBook);
    UpdateAuthor(*st_.session, book->OID, book->CB_Author, kKindClearBook);
    // The description is written only when it was edited, and its modified mark goes only when the
    // update reports success.
    if (form.Description->document()->isModified() &&
        UpdateDescription(*st_.session, book->OID, form.Description->toPlainText().toStdString(), kKindClearBook))
        form.Description->document()->setModified(false);
    RenameNode(book, 0, book->CB_Title);
    if (Host.displayStatus) Host.displayStatus();
}

void TSlideExplorer::SlidePropertyDisplay(TDbSlide* slide) {
    if (slide == nullptr || st_.session == nullptr) return;
    TSlidePropertyForm form(st_, this);
    form.ShowProperty(slide, false);
    if (RunDialog(form) != QDialog::Accepted) return;
    slide->Slide_Title = Text(form.TitleEdit);
    slide->Slide_Author = Text(form.AuthorEdit);
    const bool described = form.Description->document()->isModified();
    // A slide that is not open has no later save to wait for, so its values go to the database at
    // once.
    if (slide != st_.ActiveSlide) {
        UpdateTitle(*st_.session, slide->OID, slide->Slide_Title, kKindSlide);
        UpdateAuthor(*st_.session, slide->OID, slide->Slide_Author, kKindSlide);
        if (described &&
            UpdateDescription(*st_.session, slide->OID, form.Description->toPlainText().toStdString(), kKindSlide))
            form.Description->document()->setModified(false);
    } else {
        // The open slide keeps its new values until its save; marked as
        // changed, so that a close asks instead of dropping them.
        if (described) slide->PendingDescription = form.Description->toPlainText().toStdString();
        st_.SlideModified = true;
        if (Host.activeSlideRenamed) Host.activeSlideRenamed(slide);
    }
    RenameNode(slide, 1, slide->Slide_Title);
    if (Host.displayStatus) Host.displayStatus();
}

void TSlideExplorer::ObjectPropertyDisplay(TDbObject* object) {
    if (object == nullptr) return;
    // A copy is edited, so a cancelled dialog leaves the object's title alone.
    std::string title = object->Title;
    bool ok = false;
    if (EditObjectTitle) {
        ok = EditObjectTitle(*object, title);
    } else {
        TMediaPropertyForm form(this);
        form.ShowProperty(object, false);
        ok = RunDialog(form) == QDialog::Accepted;
        title = Text(form.TitleEdit);
    }
    if (ok) RenameObject(object, title);
}

void TSlideExplorer::RenameObject(TDbObject* object, const std::string& title) {
    QTreeWidgetItem* node = FindNode(object, 2);
    object->Title = title;
    if (node != nullptr) node->setText(0, Q(title));
    bool ofActive = false;
    // Looks the object up by address in the open slide's list and not through its node, so the
    // answer holds also for an object without a node.
    if (st_.ActiveSlide != nullptr)
        for (const auto& o : st_.ActiveSlide->ObjectList.Items()) ofActive = ofActive || o.get() == object;
    if (ofActive) {
        // Stored with the slide; marked, so that the close does not drop it.
        st_.SlideModified = true;
        if (Host.activeObjectRenamed) Host.activeObjectRenamed(object);
    } else if (st_.session != nullptr) {
        // Without a session the new title stays in the model and the tree only.
        UpdateTitle(*st_.session, object->OID, title, kKindObject);
    }
}
