// The folder explorer; see fdexplor.h.
#include "workspace/ui/fdexplor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "workspace/db/wsmsg.h"
#include "workspace/db/wstitle.h"
#include "workspace/ui/childwin.h"
#include "workspace/ui/cursors.h"
#include "workspace/ui/main.h"
#include "workspace/ui/mediapanel.h"

namespace tessarin {

namespace {

// Shows the folders and their media as a two-level tree and keeps it in step with the folder list,
// the open folder windows and the property windows. Each node carries the address of its record,
// and FolderOfNode and MediaOfNode look that address up in the live lists before the record is
// used. Two flags break the signal loops: filling_ keeps changes made by code from being taken for
// title edits, and following_ keeps a selection made by code from raising a folder window. The
// tree control turns mouse, key and drag events into calls on the explorer, which changes the
// lists or asks MediaMoves to. The same widget sits in the main window's top panel while docked or
// stands as a tool window while floating.
constexpr int kFolderLevel = 0;

// The seven node pictures: 0 folder, 1 open folder, 2 video, 3 audio, 4
// picture, 5 text, 6 OLE object; a small drawn sign each.
QPixmap NodePicture(int index) {
    QPixmap pm(16, 16);
    // A new QPixmap starts with undefined pixels, so it is cleared before drawing. An index
    // outside 0 to 6 gets this transparent picture back unchanged.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0:
    case 1: {
        const QColor c = index == 0 ? QColor(0xd8, 0xb0, 0x40) : QColor(0xf0, 0xd0, 0x60);
        p.setPen(QColor(0x80, 0x60, 0x10));
        p.setBrush(c);
        p.drawRect(1, 4, 13, 10);
        p.drawRect(1, 2, 6, 3);
        if (index == 1) {
            p.setBrush(QColor(0xff, 0xf0, 0xa0));
            const QPoint lid[] = {{3, 7}, {15, 7}, {13, 14}, {1, 14}};
            p.drawPolygon(lid, 4);
        }
        break;
    }
    case 2:  // video: a film strip
        p.setPen(Qt::black);
        p.setBrush(QColor(0x40, 0x40, 0x40));
        p.drawRect(1, 2, 13, 11);
        p.setBrush(Qt::white);
        // x takes 2, 6 and 10, which gives three holes along each edge of the strip.
        for (int x = 2; x < 14; x += 4) {
            p.drawRect(x, 3, 2, 1);
            p.drawRect(x, 11, 2, 1);
        }
        p.setBrush(QColor(0x60, 0xa0, 0xe0));
        p.drawRect(3, 5, 9, 5);
        break;
    case 3:  // audio: a note
        p.setPen(QPen(QColor(0x20, 0x20, 0x90), 2));
        p.drawLine(10, 2, 10, 11);
        p.drawLine(10, 2, 14, 4);
        p.setBrush(QColor(0x20, 0x20, 0x90));
        p.drawEllipse(QPoint(7, 12), 3, 2);
        break;
    case 4:  // picture: a landscape
        p.setPen(Qt::darkGray);
        p.setBrush(QColor(0xa0, 0xd0, 0xff));
        p.drawRect(1, 2, 13, 11);
        p.setBrush(QColor(0x30, 0x90, 0x30));
        {
            // The enclosing braces end the array's scope inside this case; without them the jump
            // to the later labels would cross its initialization and not compile.
            const QPoint hill[] = {{2, 12}, {6, 6}, {9, 10}, {11, 8}, {14, 12}};
            p.drawPolygon(hill, 5);
        }
        p.setBrush(Qt::yellow);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPoint(11, 5), 2, 2);
        break;
    case 5:  // text: a page with lines
        p.setPen(Qt::darkGray);
        p.setBrush(Qt::white);
        p.drawRect(3, 1, 10, 14);
        // y takes 4, 7, 10 and 13, so the page gets four lines.
        for (int y = 4; y < 14; y += 3) p.drawLine(5, y, 11, y);
        break;
    case 6:  // OLE object: a framed box
        p.setPen(QColor(0x80, 0x20, 0x80));
        p.setBrush(QColor(0xe0, 0xc0, 0xf0));
        p.drawRect(1, 1, 13, 13);
        p.drawRect(4, 4, 7, 7);
        break;
    default: break;
    }
    return pm;
}

// The view draws the Selected pixmap for the highlighted row. Folders pass 0 and 1, so the
// selected folder looks open; media pass the same index twice and look alike in both states.
QIcon NodeIcon(int normal, int selected) {
    QIcon icon(NodePicture(normal));
    icon.addPixmap(NodePicture(selected), QIcon::Selected);
    return icon;
}

// Maps a media type code to a NodePicture index, for example 150 to 3 (audio) and 250 to 2
// (video). Codes outside the ranges, such as 0 or 301, give -1, which SetNodeImage takes as "leave
// the node alone".
int PictureIndexOf(int t) {
    if (t >= 1 && t <= 98) return 4;
    if (t == 99) return 5;
    if (t >= 100 && t <= 199) return 3;
    if (t >= 200 && t <= 299) return 2;
    if (t == 300) return 6;
    return -1;
}

// Reads back the record address that a node stores as an integer. The result is for comparing: the
// record may already be gone, so callers match it against a live list before using it. A null
// node, or a node without data yet, gives null.
const void* DataOf(const QTreeWidgetItem* node) {
    return node != nullptr ? reinterpret_cast<const void*>(node->data(0, TFolderdExplorer::kDataRole).value<quintptr>())
                           : nullptr;
}

// Qt reports no parent for a top-level item, and only folders are put at the top level, so depth
// alone tells folders from media. Null is neither.
bool IsFolderNode(const QTreeWidgetItem* node) { return node != nullptr && node->parent() == nullptr; }

QString Text(int id) { return QString::fromStdString(GetMessageText(id)); }

}  // namespace

// ---- the tree control ----

TExplorerTree::TExplorerTree(TFolderdExplorer& owner) : QTreeWidget(&owner), owner_(owner) {
    setObjectName(QStringLiteral("TreeView"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(19);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragEnabled(false);  // the drags are started here, with our own data
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A double click opens a window or the properties through TreeViewDblClick, so it must not
    // also fold the node.
    setExpandsOnDoubleClick(false);
}

// Notes where a left press hit a node, as the possible start of a drag. The point is kept rather
// than the item, and mouseMoveEvent looks the node up again.
void TExplorerTree::mousePressEvent(QMouseEvent* e) {
    QTreeWidgetItem* hit = itemAt(e->position().toPoint());
    owner_.editing_ = false;
    pressed_ = e->button() == Qt::LeftButton && hit != nullptr;
    pressPoint_ = e->position().toPoint();
    // The popup commands work on the current item, so a right press selects the node under it
    // before the menu opens. The base class is left out of this press.
    if (e->button() == Qt::RightButton && hit != nullptr) {
        setCurrentItem(hit);
        e->accept();
        return;
    }
    QTreeWidget::mousePressEvent(e);
}

void TExplorerTree::mouseMoveEvent(QMouseEvent* e) {
    // Until the pointer has moved by the platform's drag distance with the left button held, the
    // move is an ordinary one; this keeps a shaky click from becoming a drag.
    if (!pressed_ || !(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance()) {
        QTreeWidget::mouseMoveEvent(e);
        return;
    }
    // Cleared before the drag is built, so one press starts at most one drag.
    pressed_ = false;
    // The node dragged is the one under the press, not the one under the pointer now. DragDataFor
    // returns null when there is no such node or its record is no longer listed, so node is valid
    // past the check below.
    QTreeWidgetItem* node = itemAt(pressPoint_);
    MediaDragData* data = owner_.DragDataFor(node, e->modifiers());
    if (data == nullptr) return;
    // Run from the event loop, not from inside this event: a drop may
    // rebuild nodes while the drag is under way.
    auto* drag = new QDrag(this);
    // The drag owns the data from here on; the data stays valid for the reads of its kind that
    // follow.
    drag->setMimeData(data);
    ApplyDragCursor(drag, static_cast<int>(data->Kind));
    drag->setPixmap(NodePicture(node->data(0, TFolderdExplorer::kImageRole).toInt()));
    const Qt::DropAction proposed = data->Kind == MediaDragKind::CopyOne ? Qt::CopyAction : Qt::MoveAction;
    QMetaObject::invokeMethod(
        this, [drag, proposed] { drag->exec(Qt::MoveAction | Qt::CopyAction, proposed); }, Qt::QueuedConnection);
}

void TExplorerTree::mouseReleaseEvent(QMouseEvent* e) {
    pressed_ = false;
    // Ends any scrolling that TreeViewDragOver started.
    owner_.timer1_.stop();
    QTreeWidget::mouseReleaseEvent(e);
    viewport()->update();
}

void TExplorerTree::mouseDoubleClickEvent(QMouseEvent* e) {
    // Qt does not support exceptions passing through its event dispatch, so they end here, as in
    // the other handlers of this tree and the explorer's slots.
    try {
        owner_.TreeViewDblClick(itemAt(e->position().toPoint()));
    } catch (...) {
    }
    e->accept();
}

void TExplorerTree::keyPressEvent(QKeyEvent* e) {
    // While a title is being edited, Delete belongs to the editor and goes on to the base class.
    // Otherwise it removes the current folder or medium, and with no current node the key is
    // swallowed.
    if (e->key() == Qt::Key_Delete && state() != QAbstractItemView::EditingState) {
        QTreeWidgetItem* node = currentItem();
        try {
            if (IsFolderNode(node)) owner_.BtDelClick();
            else if (node != nullptr) owner_.BtDelMediaClick();
        } catch (...) {
        }
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void TExplorerTree::dragEnterEvent(QDragEnterEvent* e) {
    const MediaDragData* d = MediaDragData::Of(e->mimeData());
    // TreeViewDragOver does more than answer: it also starts or stops the edge scrolling, which is
    // why both the enter and the move event go through it.
    if (d != nullptr && owner_.TreeViewDragOver(*d, e->position().toPoint())) e->acceptProposedAction();
    else e->ignore();
}

void TExplorerTree::dragMoveEvent(QDragMoveEvent* e) {
    const MediaDragData* d = MediaDragData::Of(e->mimeData());
    if (d != nullptr && owner_.TreeViewDragOver(*d, e->position().toPoint())) e->acceptProposedAction();
    else e->ignore();
}

void TExplorerTree::dragLeaveEvent(QDragLeaveEvent* e) {
    owner_.DragLeave();
    e->accept();
}

void TExplorerTree::dropEvent(QDropEvent* e) {
    const MediaDragData* d = MediaDragData::Of(e->mimeData());
    if (d == nullptr) {
        e->ignore();
        return;
    }
    // Accepted before the work is done, so the result reported to the drag's source does not
    // depend on what TreeViewDragDrop decides.
    e->acceptProposedAction();
    try {
        owner_.TreeViewDragDrop(*d, e->position().toPoint());
    } catch (...) {
        // The tree and the lists stay as the drop left them.
    }
}

// ---- the explorer ----

TFolderdExplorer::TFolderdExplorer(TMainForm& main, MediaMoves* moves, ExplorerHooks hooks)
    : QWidget(&main, Qt::Tool | Qt::WindowStaysOnTopHint), main_(main), moves_(moves), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("FolderdExplorer"));
    setWindowTitle(QStringLiteral("Folder Explorer"));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(13);
    setFont(font);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen != nullptr ? screen->geometry().height() : 768;
    // Places the window at the lower left of the primary screen: on a screen 1080 high its top is
    // at 730. SetFloatAttribute uses the same geometry.
    setGeometry(20, screenHeight - 350, 250, 350);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    panel1_ = new QFrame(this);
    panel1_->setObjectName(QStringLiteral("Panel1"));
    panel1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel1_->setLineWidth(2);
    outer->addWidget(panel1_);
    auto* inner = new QVBoxLayout(panel1_);
    inner->setContentsMargins(2, 2, 2, 2);
    inner->setSpacing(0);

    panel3_ = new QToolBar(panel1_);
    panel3_->setObjectName(QStringLiteral("Panel3"));
    panel3_->setFixedHeight(26);
    panel3_->setIconSize(QSize(16, 16));
    inner->addWidget(panel3_);
    QStyle* st = style();
    // One toolbar button: object name, hint, icon and handler. The hint holds a short and a long
    // text with a bar between them.
    struct B {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap icon;
        void (TFolderdExplorer::*fn)();
    };
    const B buttons[] = {
        {"BtNew", "New|New Folder", QStyle::SP_FileDialogNewFolder, &TFolderdExplorer::BtNewClick},
        {"BtDel", "Remove|Remove Folder", QStyle::SP_TrashIcon, &TFolderdExplorer::BtDelClick},
        {"SortFolder", "Sort folders", QStyle::SP_ArrowDown, &TFolderdExplorer::SortFolderClick},
        {"BtNewMedia", "Import Media", QStyle::SP_FileIcon, &TFolderdExplorer::BtNewMediaClick},
        {"ToolbarButton977", "Delete Media|Delete Media", QStyle::SP_DialogDiscardButton,
         &TFolderdExplorer::BtDelMediaClick},
        {"SortMediaBtn", "Sort media", QStyle::SP_ArrowUp, &TFolderdExplorer::SortMediaClick},
        {"BtOpen", "Open|Open Folder", QStyle::SP_DirOpenIcon, &TFolderdExplorer::BtOpenClick},
        {"BtProperty", "Property|Show Property", QStyle::SP_FileDialogInfoView, &TFolderdExplorer::BtPropertyClick},
    };
    for (const B& b : buttons) {
        const QString hint = QString::fromLatin1(b.hint);
        QAction* a = panel3_->addAction(st->standardIcon(b.icon), hint.section(QLatin1Char('|'), 0, 0));
        a->setObjectName(QString::fromLatin1(b.name));
        // "New|New Folder" gives the tool tip "New" and the status text "New Folder". A hint
        // without a bar, such as "Sort folders", has a single section, so both calls return the
        // whole of it.
        a->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
        a->setStatusTip(hint.section(QLatin1Char('|'), -1));
        // The handler pointer is copied into the lambda, because the table it comes from is gone
        // once the constructor returns.
        connect(a, &QAction::triggered, this, [this, fn = b.fn] {
            try {
                (this->*fn)();
            } catch (...) {
            }
        });
    }

    tree_ = new TExplorerTree(*this);
    inner->addWidget(tree_);

    // Adds one popup entry and connects it to a member function. The text after a tab in a caption
    // is shown as the key but does not register a shortcut.
    auto item = [this](QMenu* menu, const char* name, const char* caption, void (TFolderdExplorer::*fn)()) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, fn] {
            try {
                (this->*fn)();
            } catch (...) {
            }
        });
        return a;
    };
    // The clipboard keys belong to the folder windows' Edit menu, which
    // hands them here while the explorer is the active form; the popups
    // only name them.
    mediaPopup_ = new QMenu(this);
    mediaPopup_->setObjectName(QStringLiteral("MediaPopupMenu"));
    item(mediaPopup_, "PropertyItem", "&Property...", &TFolderdExplorer::BtPropertyClick);
    item(mediaPopup_, "PropertyEditor1", "Property &Editor...", &TFolderdExplorer::PropertyEditorClick);
    mediaPopup_->addSeparator();
    item(mediaPopup_, "DeleteItem", "&Delete", &TFolderdExplorer::BtDelMediaClick);
    mediaPopup_->addSeparator();
    item(mediaPopup_, "Copy", "&Copy\tCtrl+C", &TFolderdExplorer::CopyClick);
    item(mediaPopup_, "Cut", "C&ut\tCtrl+X", &TFolderdExplorer::CutClick);
    item(mediaPopup_, "Paste", "Pas&te\tCtrl+V", &TFolderdExplorer::PasteClick);

    folderPopup_ = new QMenu(this);
    folderPopup_->setObjectName(QStringLiteral("FolderPopupMenu"));
    item(folderPopup_, "PropertyItem1", "&Property...", &TFolderdExplorer::BtPropertyClick);
    item(folderPopup_, "PropertyEditor", "Property &Editor...", &TFolderdExplorer::PropertyEditorClick);
    folderPopup_->addSeparator();
    item(folderPopup_, "OpenItem", "&Open", &TFolderdExplorer::BtOpenClick);
    item(folderPopup_, "DeleteItem1", "&Delete", &TFolderdExplorer::BtDelClick);
    folderPopup_->addSeparator();
    item(folderPopup_, "SortMedia", "&Sort Media", &TFolderdExplorer::SortMediaClick);
    folderPopup_->addSeparator();
    item(folderPopup_, "Paste1", "Paste\tCtrl+V", &TFolderdExplorer::PasteClick);
    // The two property entries depend on which property window is open, so they are set afresh
    // each time the menu is about to appear.
    connect(folderPopup_, &QMenu::aboutToShow, this, [this] { FolderPopupMenuPopup(); });

    treeViewMenu_ = new QMenu(this);
    treeViewMenu_->setObjectName(QStringLiteral("TreeViewMenu"));
    dock_ = item(treeViewMenu_, "Dock", "Dock", &TFolderdExplorer::DockClick);
    dock_->setCheckable(true);
    dock_->setChecked(true);

    connect(tree_, &QWidget::customContextMenuRequested, this, [this](QPoint p) { ContextMenu(p); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) {
        try {
            TreeViewChange(node);
        } catch (...) {
        }
    });
    // itemChanged comes for icons, colours and data as well as for text. The filling_ test lets
    // just the user's edits through; code that alters a node already in the tree must set the flag
    // first.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) {
        if (filling_ || node == nullptr) return;
        try {
            TreeViewEdited(node, node->text(0));
        } catch (...) {
        }
    });

    // One scroll step per tick, so up to five nodes a second while a drag rests near an edge.
    timer1_.setInterval(200);
    connect(&timer1_, &QTimer::timeout, this, [this] { Timer1Timer(); });
    delayTimer_.setInterval(300);
    // Each new selection restarts this timer, so running through the tree with the arrow keys
    // refreshes the property window once, 300 ms after the last step.
    delayTimer_.setSingleShot(true);
    connect(&delayTimer_, &QTimer::timeout, this, [this] {
        try {
            DelayTimerTimer();
        } catch (...) {
        }
    });

    tree_->clear();
    FillTreeFolder(main_.FolderList);
    // Every start shows the explorer docked, whatever the restored window
    // layout says about the dock (it was hidden when the explorer last
    // floated); the main window docks it once its start-up has ended.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (docked_ && parentWidget() != nullptr && parentWidget()->objectName() == QLatin1String("TopPanel"))
                SetDockAttribute();
        },
        Qt::QueuedConnection);
}

TFolderdExplorer::~TFolderdExplorer() {
    // MediaMoves keeps a plain pointer to its node view, which would dangle after this. The
    // comparison leaves a different view's registration alone.
    if (moves_ != nullptr && moves_->Nodes == this) moves_->Nodes = nullptr;
}

void TFolderdExplorer::Message(int id, const QString& suffix) const {
    const AppServices& s = main_.Services();
    if (s.messages != nullptr) s.messages->Notice(Text(id) + suffix);
}

// Without a message service the answer is no, so the deletions that ask first do not run.
bool TFolderdExplorer::Ask(int id) const {
    const AppServices& s = main_.Services();
    return s.messages != nullptr && s.messages->Ask(Text(id));
}

// ---- nodes ----

QTreeWidgetItem* TFolderdExplorer::NewFolderNode(TDbFolder* folder) const {
    // The node belongs to the caller until it is inserted, after which the tree owns it. Setting
    // its data here raises no itemChanged, since it is not in a tree yet.
    auto* node = new QTreeWidgetItem(QStringList(QString::fromStdString(folder->Folder.Title)));
    node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(folder)));
    node->setData(0, kImageRole, 0);
    node->setIcon(0, NodeIcon(0, 1));
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    return node;
}

QTreeWidgetItem* TFolderdExplorer::NewMediaNode(const TDbMedia& media) const {
    auto* node = new QTreeWidgetItem(QStringList(QString::fromStdString(media.Media.Title)));
    // The address of the referenced object is the same one that get() returns on the list's
    // references, which is what MediaOfNode and FindMedia compare with.
    node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(&media)));
    // No picture is set here; the callers follow up with SetNodeImage once the node is in place.
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    return node;
}

void TFolderdExplorer::SetNodeImage(QTreeWidgetItem* node, int mediaType) {
    const int i = PictureIndexOf(mediaType);
    if (node == nullptr || i < 0) return;
    // The old value is put back rather than false, because this runs inside the filling loops:
    // resetting the flag after the first medium would let the later changes through as title
    // edits.
    const bool was = filling_;
    filling_ = true;
    node->setData(0, kImageRole, i);
    node->setIcon(0, NodeIcon(i, i));
    filling_ = was;
}

// Appends a node for each folder and then its media. It does not clear the tree, so the caller
// must do that first to avoid doubled folders.
void TFolderdExplorer::FillTreeFolder(TDbFolderList& folders) {
    filling_ = true;
    for (int i = 0; i < folders.Count(); ++i) {
        QTreeWidgetItem* node = NewFolderNode(folders.At(i));
        tree_->addTopLevelItem(node);
        if (folders.At(i)->MediaList != nullptr) FillTreeMedia(node, *folders.At(i)->MediaList);
    }
    filling_ = false;
}

void TFolderdExplorer::FillTreeMedia(QTreeWidgetItem* folderNode, TDbMediaList& media) {
    // Saved and restored because FillTreeFolder and AddFolderNode call this with the flag already
    // set and still have work to do under it.
    const bool was = filling_;
    filling_ = true;
    for (const TDbMediaRef& m : media.Items()) {
        QTreeWidgetItem* node = NewMediaNode(*m);
        folderNode->addChild(node);
        SetNodeImage(node, m->Media.MediaType);
    }
    filling_ = was;
}

QTreeWidgetItem* TFolderdExplorer::FindFolder(const TDbFolder* folder) const {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        if (DataOf(tree_->topLevelItem(i)) == folder) return tree_->topLevelItem(i);
    return nullptr;
}

// Looks below the given folder's node only. A medium whose node still sits under another folder is
// not found here; FindData searches the whole tree for that.
QTreeWidgetItem* TFolderdExplorer::FindMedia(const TDbFolder* folder, const TDbMedia* media) const {
    QTreeWidgetItem* f = FindFolder(folder);
    if (f == nullptr) return nullptr;
    for (int i = 0; i < f->childCount(); ++i)
        if (DataOf(f->child(i)) == media) return f->child(i);
    return nullptr;
}

// Finds a folder or media node by address alone. The address is never dereferenced, so it may be
// that of a record deleted in the meantime; the result is then null.
QTreeWidgetItem* TFolderdExplorer::FindData(const void* data) const {
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* f = tree_->topLevelItem(i);
        if (DataOf(f) == data) return f;
        for (int j = 0; j < f->childCount(); ++j)
            if (DataOf(f->child(j)) == data) return f->child(j);
    }
    return nullptr;
}

// A folder node answers for itself and a media node for its parent, so commands that need a folder
// accept either kind of selection.
TDbFolder* TFolderdExplorer::FolderOfNode(const QTreeWidgetItem* node) const {
    if (node == nullptr) return nullptr;
    const QTreeWidgetItem* f = node->parent() != nullptr ? node->parent() : node;
    const void* data = DataOf(f);
    // Only a folder still in the list: a node never outlives its folder
    // for long, and never gets used after it.
    for (int i = 0; i < main_.FolderList.Count(); ++i)
        if (main_.FolderList.At(i) == data) return main_.FolderList.At(i);
    return nullptr;
}

// Returns the list's own reference, or null for a folder node and for a medium no longer in its
// folder's list. Callers have to test for null even when a node is selected.
TDbMediaRef TFolderdExplorer::MediaOfNode(const QTreeWidgetItem* node) const {
    if (node == nullptr || node->parent() == nullptr) return nullptr;
    TDbFolder* f = FolderOfNode(node);
    if (f == nullptr || f->MediaList == nullptr) return nullptr;
    const void* data = DataOf(node);
    for (const TDbMediaRef& m : f->MediaList->Items())
        if (m.get() == data) return m;
    return nullptr;
}

// Lets a folder window show its selection in the tree. The flag stops TreeViewChange before it
// would select and raise that window again, but a visible property window is still refreshed.
void TFolderdExplorer::SelectedNode(TDbFolder& folder, TDbMedia& media) {
    if (QTreeWidgetItem* node = FindMedia(&folder, &media)) {
        following_ = true;
        tree_->setCurrentItem(node);
        following_ = false;
    }
}

// Adds a node and selects it. Mode 1 puts it first, mode 2 in front of the medium given by before,
// and other values put it last. In mode 2 a missing before medium, like an unknown folder, gives
// null and leaves the tree as it was.
QTreeWidgetItem* TFolderdExplorer::AddToTree(TDbFolder& folder, const TDbMedia& media, int mode,
                                             const TDbMedia* before) {
    QTreeWidgetItem* f = FindFolder(&folder);
    if (f == nullptr) return nullptr;
    int at = f->childCount();
    if (mode == 1) {
        at = 0;
    } else if (mode == 2) {
        QTreeWidgetItem* b = before != nullptr ? FindMedia(&folder, before) : nullptr;
        if (b == nullptr) return nullptr;
        at = f->indexOfChild(b);
    }
    filling_ = true;
    QTreeWidgetItem* node = NewMediaNode(media);
    f->insertChild(at, node);
    SetNodeImage(node, media.Media.MediaType);
    filling_ = false;
    following_ = true;
    tree_->setCurrentItem(node);
    following_ = false;
    tree_->viewport()->update();
    return node;
}

void TFolderdExplorer::AddFolderNode(TDbFolder* folder) {
    // A folder that already has a node is left alone, so a repeated call does not show it twice.
    if (folder == nullptr || FindFolder(folder) != nullptr) return;
    filling_ = true;
    QTreeWidgetItem* node = NewFolderNode(folder);
    tree_->addTopLevelItem(node);
    if (folder->MediaList != nullptr) FillTreeMedia(node, *folder->MediaList);
    filling_ = false;
}

void TFolderdExplorer::PlaceNode(TDbFolder& f, const TDbMediaRef& m, int p) {
    QTreeWidgetItem* folderNode = FindFolder(&f);
    if (folderNode == nullptr || !m) return;
    filling_ = true;
    following_ = true;
    // The whole tree is searched, since a medium moved between folders still has its node under
    // the old one.
    QTreeWidgetItem* node = FindData(m.get());
    const bool moved = node != nullptr;
    // A moved medium keeps its node and its selection state; a new one is
    // selected.
    const bool select = !moved || tree_->currentItem() == node;
    // removeChild detaches the node without deleting it. The position p therefore counts without
    // the node: with A, B, C, placing A at 2 removes it first, leaving B, C, and then gives B, C,
    // A.
    if (moved) node->parent()->removeChild(node);
    else node = NewMediaNode(*m);
    // insertChild ignores an index out of range, which would leave the detached node in no tree at
    // all, so p is held between 0 and the count after the removal.
    folderNode->insertChild(std::clamp(p, 0, folderNode->childCount()), node);
    SetNodeImage(node, m->Media.MediaType);
    // Taking the current node out made the selection jump to another one; this brings it back.
    if (select) tree_->setCurrentItem(node);
    following_ = false;
    filling_ = false;
    tree_->viewport()->update();
}

void TFolderdExplorer::DeleteNode(TDbFolder& folder, const TDbMedia& media) {
    if (QTreeWidgetItem* node = FindMedia(&folder, &media)) {
        // Deleting the current node makes Qt select another one; the flag keeps that from raising
        // a folder window.
        following_ = true;
        delete node;
        following_ = false;
    }
    tree_->viewport()->update();
}

// Recomputes the colour of every media node from its record's Cut mark, so nodes whose cut has
// ended turn back as well. Setting a colour raises itemChanged, hence filling_.
void TFolderdExplorer::CutChanged() {
    filling_ = true;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* f = tree_->topLevelItem(i);
        TDbFolder* folder = FolderOfNode(f);
        for (int j = 0; j < f->childCount(); ++j) {
            QTreeWidgetItem* n = f->child(j);
            bool cut = false;
            if (folder != nullptr && folder->MediaList != nullptr)
                for (const TDbMediaRef& m : folder->MediaList->Items())
                    if (m.get() == DataOf(n)) cut = m->Cut;
            // A cut medium waits greyed until it is pasted.
            n->setForeground(0, cut ? QBrush(Qt::gray) : QBrush());
        }
    }
    filling_ = false;
}

// ---- windows ----

TFolder* TFolderdExplorer::WindowOf(const TDbFolder* folder) const {
    // Null when the folder has no list, when no window is open for it, or when the window is not a
    // TFolder.
    if (folder == nullptr || folder->MediaList == nullptr) return nullptr;
    return dynamic_cast<TFolder*>(folder->MediaList->Window);
}

void TFolderdExplorer::BringToFront(TFolder* w) const {
    if (w == nullptr) return;
    // The folder window is the content of an MDI subwindow, and it is the subwindow that the MDI
    // area activates.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) main_.Mdi()->setActiveSubWindow(sub);
}

bool TFolderdExplorer::Docked() const { return docked_; }

bool TFolderdExplorer::IsActiveForm() const {
    // Afloat, the explorer is a window with its own active state. Docked, it is part of the main
    // window, so the keyboard focus of the tree decides.
    if (!Docked()) return isActiveWindow();
    return tree_->hasFocus();
}

// ---- selection ----

void TFolderdExplorer::TreeViewChange(QTreeWidgetItem* node) {
    if (node == nullptr) return;
    const bool props = (hooks_.propertiesVisible && hooks_.propertiesVisible()) ||
                       (hooks_.propertyEditorVisible && hooks_.propertyEditorVisible());
    if (props) {
        // The address is kept rather than the node, because the node may be deleted before the
        // timer fires; DelayTimerTimer then finds nothing and does nothing.
        delayed_ = DataOf(node);
        delayTimer_.start();
    }
    // The window that selected the medium already shows it.
    if (following_) return;
    TDbFolder* f = FolderOfNode(node);
    if (f == nullptr) return;
    if (node->parent() != nullptr) {
        TFolder* w = WindowOf(f);
        const TDbMediaRef m = MediaOfNode(node);
        if (w != nullptr && m) {
            // A selected medium becomes the sole selection in its folder's open window, is
            // scrolled into view, and the window comes to the front. A folder without an open
            // window is not opened by selecting; a double click does that.
            w->SelList().SelectOnly(m);
            if (TDbMediaPanel* p = PanelOf(*m)) w->ensureWidgetVisible(p, 0, 0);
            BringToFront(w);
        }
    } else {
        BringToFront(WindowOf(f));
    }
}

void TFolderdExplorer::DelayTimerTimer() {
    delayTimer_.stop();
    QTreeWidgetItem* node = FindData(delayed_);
    delayed_ = nullptr;
    if (node == nullptr) return;
    // With both property windows open, the editor is the one refreshed.
    ShowPropertyFor(node, hooks_.propertyEditorVisible && hooks_.propertyEditorVisible());
}

void TFolderdExplorer::ShowPropertyFor(QTreeWidgetItem* node, bool editor) {
    if (node == nullptr || !hooks_.showProperty) return;
    TDbFolder* f = FolderOfNode(node);
    if (f == nullptr) return;
    // The hook gets either a folder or a medium, with null for the other.
    if (IsFolderNode(node)) hooks_.showProperty(f, nullptr, editor);
    else if (TDbMediaRef m = MediaOfNode(node)) hooks_.showProperty(nullptr, m, editor);
}

void TFolderdExplorer::TreeViewDblClick(QTreeWidgetItem* node) {
    if (node == nullptr) return;
    if (IsFolderNode(node)) {
        main_.OpenFolderWindow(FolderOfNode(node));
    } else {
        ShowPropertyFor(node, hooks_.propertyEditorVisible && hooks_.propertyEditorVisible());
    }
}

void TFolderdExplorer::ContextMenu(QPoint pos) {
    QTreeWidgetItem* node = tree_->itemAt(pos);
    // Empty space offers the docking menu; a node gets the menu of its kind.
    QMenu* menu = node == nullptr ? treeViewMenu_ : IsFolderNode(node) ? folderPopup_ : mediaPopup_;
    menu->popup(tree_->viewport()->mapToGlobal(pos));
}

void TFolderdExplorer::FolderPopupMenuPopup() {
    const bool editor = hooks_.propertyEditorVisible && hooks_.propertyEditorVisible();
    const bool dialog = hooks_.propertiesVisible && hooks_.propertiesVisible();
    QAction* item1 = nullptr;
    QAction* ed = nullptr;
    for (QAction* a : folderPopup_->actions()) {
        if (a->objectName() == QLatin1String("PropertyItem1")) item1 = a;
        if (a->objectName() == QLatin1String("PropertyEditor")) ed = a;
    }
    if (item1 == nullptr || ed == nullptr) return;
    // With neither property window open both entries are enabled. With the dialog alone open just
    // the dialog's entry is, and with the editor open just the editor's is, whether or not the
    // dialog is open too.
    item1->setEnabled(!editor);
    ed->setEnabled(editor || !dialog);
}

// ---- commands ----

void TFolderdExplorer::BtOpenClick() {
    QTreeWidgetItem* node = tree_->currentItem();
    if (IsFolderNode(node)) main_.OpenFolderWindow(FolderOfNode(node));
}

void TFolderdExplorer::BtPropertyClick() { ShowPropertyFor(tree_->currentItem(), false); }
void TFolderdExplorer::PropertyEditorClick() { ShowPropertyFor(tree_->currentItem(), true); }

void TFolderdExplorer::BtNewClick() {
    filling_ = true;
    // This node carries no record address until NewFolder has succeeded, so FolderOfNode gives
    // null for it in the meantime.
    auto* node = new QTreeWidgetItem(QStringList(QStringLiteral("New Folder")));
    node->setIcon(0, NodeIcon(0, 1));
    node->setData(0, kImageRole, 0);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    tree_->addTopLevelItem(node);
    filling_ = false;
    isNewFolder_ = true;
    // The folder exists from the start of the edit, titled "New Folder";
    // the edit's end gives it its title.
    editing_ = true;
    const Options& o = main_.Option;
    TDbFolder* f = main_.FolderList.NewFolder("New Folder", o.DefaultPanelWidth, o.DefaultPanelHeight,
                                              o.DefaultPanelBorderWidth);
    isNewFolder_ = false;
    if (f == nullptr) {
        // NewFolder showed 1010.
        delete node;
        editing_ = false;
        return;
    }
    filling_ = true;
    // Ties the node to its record. This must come before the edit starts, since TreeViewEdited
    // finds the folder through this address.
    node->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(f)));
    filling_ = false;
    following_ = true;
    tree_->setCurrentItem(node);
    following_ = false;
    // Ending the edit with a changed text raises itemChanged, which leads to TreeViewEdited and
    // stores the title.
    tree_->editItem(node);
    main_.UpdateMenuItems();
}

// Runs after the node has taken the new text. The record's title is still the old one, so it
// serves both for the comparison and for restoring the node.
void TFolderdExplorer::TreeViewEdited(QTreeWidgetItem* node, const QString& s) {
    TDbFolder* f = FolderOfNode(node);
    if (f == nullptr) return;
    DbSession& session = main_.Session();
    following_ = true;
    tree_->setCurrentItem(node);
    following_ = false;
    if (IsFolderNode(node)) {
        // A folder may not have an empty title: the old one is put back under filling_, so that
        // this change is not taken for another edit, and the editor opens again.
        if (s.isEmpty()) {
            Message(2003);
            filling_ = true;
            node->setText(0, QString::fromStdString(f->Folder.Title));
            filling_ = false;
            // The old editor is still closing at this point, so the new edit waits for the event
            // loop. The node is looked up again by then, as it may have gone; f is used just as an
            // address to compare.
            QMetaObject::invokeMethod(
                this,
                [this, f] {
                    if (QTreeWidgetItem* n = FindFolder(f)) tree_->editItem(n);
                },
                Qt::QueuedConnection);
            return;
        }
        const std::string title = s.toStdString();
        // The title in memory and the window captions change after UpdateTitle has reported
        // success. Its last argument is 0 for a folder here and 1 for a medium below.
        if (title != f->Folder.Title && UpdateTitle(session, f->Folder.OID, title, 0)) {
            f->Folder.Title = title;
            if (TFolder* w = WindowOf(f)) {
                w->setWindowTitle(s);
                if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) sub->setWindowTitle(s);
            }
        }
        if (hooks_.titleEdited) hooks_.titleEdited(true, s);
    } else {
        const TDbMediaRef m = MediaOfNode(node);
        if (!m) return;
        const std::string title = s.toStdString();
        if (title != m->Media.Title && UpdateTitle(session, m->Media.OID, title, 1)) {
            m->Media.Title = title;
            // The panel's tool tip is the type label followed by the title, so it has to be
            // rebuilt with the title.
            if (TDbMediaPanel* p = PanelOf(*m)) p->setToolTip(TypeLabel(m->Media.MediaType) + s);
        }
        if (hooks_.titleEdited) hooks_.titleEdited(false, s);
    }
    editing_ = false;
}

void TFolderdExplorer::BtDelClick() {
    QTreeWidgetItem* node = tree_->currentItem();
    if (!IsFolderNode(node)) return;
    TDbFolder* f = FolderOfNode(node);
    if (f == nullptr || !Ask(2002)) return;
    // Its windows go first, while the folder is still whole: none of them
    // may outlive it.
    for (QMdiSubWindow* sub : main_.Mdi()->subWindowList())
        if (main_.FolderOfChild(sub) == f) delete sub;
    // When the list refuses the removal, the node stays in the tree.
    if (!main_.FolderList.RemoveFolder(f)) return;
    delete node;
    main_.UpdateMenuItems();
}

void TFolderdExplorer::BtDelMediaClick() {
    QTreeWidgetItem* node = tree_->currentItem();
    if (node == nullptr || IsFolderNode(node)) return;
    TDbFolder* f = FolderOfNode(node);
    // Holding the reference keeps the medium at hand through the deletion. It has to be fetched
    // before the node is deleted, as it is found through the node.
    const TDbMediaRef m = MediaOfNode(node);
    if (f == nullptr || !m || !Ask(2001)) return;
    QTreeWidgetItem* folderNode = node->parent();
    // The result is used as the place the medium had in the list; a negative value means it was
    // not deleted, and the node is kept.
    const int p = f->MediaList->DeleteMedia(m.get(), f->Folder.OID);
    if (p < 0) {
        Message(1015);
        return;
    }
    following_ = true;
    delete node;
    following_ = false;
    TFolder* w = WindowOf(f);
    // p equals the remaining count only if the last medium went. From three media, deleting the
    // one at 2 leaves two, so child 1 is selected; deleting the sole medium gives p = 0 and
    // nothing to select.
    if (p > 0 && folderNode->childCount() == p) {
        // The last one went: the new last one is selected here and in the
        // folder's window.
        tree_->setCurrentItem(folderNode->child(p - 1));
        if (w != nullptr) w->SelList().SelectOnly(f->MediaList->At(p - 1));
    }
    if (w != nullptr) {
        // The panels before p keep their places; those from p on move up to close the gap.
        w->RelayoutFrom(p);
        w->UpdateStatusCount();
    }
}

void TFolderdExplorer::BtNewMediaClick() {
    QTreeWidgetItem* node = tree_->currentItem();
    // The selection may be the folder or one of its media; in both cases the files go to the end
    // of that folder.
    TDbFolder* f = FolderOfNode(node);
    const AppServices& s = main_.Services();
    if (f == nullptr || s.dialogs == nullptr) return;
    const QString filter = QString::fromUtf8(
        "MultimediaFiles|*.AVI;*.MID;*.RMI;*.BMP;*.GIF;*.JPG;*.PCX;*.PNG;*.TGA;*.TIF|Windows Animation|*.AVI|"
        "Midi Sequencer|*.MID;*.RMI;*.WAV|Image Files|*.BMP;*.GIF;*.JPG;*.PCX;*.PNG;*.TGA;*.TIF|All Files|*.*");
    const QStringList files = s.dialogs->OpenFiles(this, QString(), filter, QString());
    if (files.isEmpty()) return;
    TDbMediaList& list = *f->MediaList;
    // New media are numbered on from the last one in steps of 1000: after an index of 3000 they
    // get 4000, 5000 and so on, and in an empty folder they begin at 1000.
    double k = list.Count() > 0 ? list.At(list.Count() - 1)->Media.Index : 0.0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const QString& file : files) {
        k += 1000;
        const TDbMediaRef m = list.InsertMediaFile(QFile::encodeName(file).toStdString(), f->Folder.FolderId, k);
        // The first file that cannot be inserted ends the import. Those before it stay, and the
        // loop is left by break so that the wait cursor is still restored.
        if (!m) break;
        AddToTree(*f, *m, 0);
    }
    QApplication::restoreOverrideCursor();
    if (TFolder* w = WindowOf(f)) w->UpdateStatusCount();
}

void TFolderdExplorer::SortFolderClick() {
    // The tree sorts its nodes by text first and the resulting order is then handed to the folder
    // list, so both end up in the same sequence.
    tree_->invisibleRootItem()->sortChildren(0, Qt::AscendingOrder);
    std::vector<const TDbFolder*> order;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i)
        if (const TDbFolder* f = FolderOfNode(tree_->topLevelItem(i))) order.push_back(f);
    main_.FolderList.SortAs(order);
}

void TFolderdExplorer::SortMediaClick() {
    QTreeWidgetItem* node = tree_->currentItem();
    if (node == nullptr) return;
    QTreeWidgetItem* folderNode = node->parent() != nullptr ? node->parent() : node;
    TDbFolder* f = FolderOfNode(folderNode);
    if (f == nullptr || f->MediaList == nullptr) return;
    folderNode->sortChildren(0, Qt::AscendingOrder);
    std::vector<const TDbMedia*> order;
    // The nodes' addresses are passed on in their new order; the list arranges its own media by
    // them.
    for (int i = 0; i < folderNode->childCount(); ++i)
        order.push_back(static_cast<const TDbMedia*>(DataOf(folderNode->child(i))));
    f->MediaList->SortAs(order);
    // Any panel may have changed its place, so the window is laid out from the first one.
    if (TFolder* w = WindowOf(f); w != nullptr && f->MediaList->Count() > 0) w->RelayoutFrom(0);
}

// ---- the clipboard ----

void TFolderdExplorer::CopyClick() {
    // A floating explorer must be the active window for the clipboard commands; a docked one
    // passes without having the focus.
    if (moves_ == nullptr || !(IsActiveForm() || Docked())) return;
    if (const TDbMediaRef m = MediaOfNode(tree_->currentItem())) moves_->Copy({m});
}

void TFolderdExplorer::CutClick() {
    if (moves_ == nullptr || !(IsActiveForm() || Docked())) return;
    const TDbMediaRef m = MediaOfNode(tree_->currentItem());
    // With a folder node or nothing selected, Cut is still called, with an empty list, whereas
    // CopyClick makes no call then.
    moves_->Cut(m ? std::vector<TDbMediaRef>{m} : std::vector<TDbMediaRef>{});
}

void TFolderdExplorer::PasteClick() {
    if (moves_ == nullptr || !(IsActiveForm() || Docked())) return;
    QTreeWidgetItem* node = tree_->currentItem();
    TDbFolder* f = FolderOfNode(node);
    if (f == nullptr) return;
    int p = f->MediaList->Count();
    // The paste goes behind the selected medium, or to the end when a folder is selected: with the
    // medium at 2 selected p is 3, and with a folder of five media p is 5.
    if (const TDbMediaRef m = MediaOfNode(node)) p = f->MediaList->IndexOf(m.get()) + 1;
    moves_->Paste(*f, p);
    if (TFolder* w = WindowOf(f)) w->UpdateStatusCount();
}

// ---- drags ----

MediaDragData* TFolderdExplorer::DragDataFor(QTreeWidgetItem* node, Qt::KeyboardModifiers mods) const {
    TDbFolder* f = FolderOfNode(node);
    if (f == nullptr) return nullptr;
    // An empty media list marks the drag of a whole folder; TreeViewDragDrop tells the two kinds
    // of drag apart by it.
    if (IsFolderNode(node)) return new MediaDragData(MediaDragKind::MoveOne, MediaDragSource::FolderExplorer, f, {});
    const TDbMediaRef m = MediaOfNode(node);
    if (!m) return nullptr;
    // Ctrl alone makes a copy. Ctrl together with Shift or Alt, like no key at all, makes a move.
    const bool copy = (mods & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) == Qt::ControlModifier;
    return new MediaDragData(copy ? MediaDragKind::CopyOne : MediaDragKind::MoveOne, MediaDragSource::FolderExplorer,
                             f, {m});
}

bool TFolderdExplorer::TreeViewDragOver(const MediaDragData& d, QPoint pos) {
    // The tree takes one medium or one folder at a time; drags of several are refused.
    if (d.Kind == MediaDragKind::MoveSeveral || d.Kind == MediaDragKind::CopySeveral) return false;
    QTreeWidgetItem* t = tree_->itemAt(pos);
    const bool copy = d.Kind == MediaDragKind::CopyOne;
    // A copy into its own folder is refused, from a window or from here.
    if (t != nullptr && copy && !d.Media.empty() && FolderOfNode(t) == d.Folder) return false;
    // Near the bottom or the top the tree scrolls on.
    const int h = tree_->viewport()->height();
    // The scroll zones are 20 pixels deep: in a viewport 300 high, y from 281 scrolls down and y
    // up to 19 scrolls up.
    if (pos.y() > h - 20) scrollDir_ = 1;
    else if (pos.y() < 20) scrollDir_ = -1;
    else scrollDir_ = 0;
    // Starting a running timer begins its interval anew, so the steps come while the pointer rests
    // in the zone, not while it moves.
    if (scrollDir_ != 0) timer1_.start();
    else timer1_.stop();
    return true;
}

void TFolderdExplorer::DragLeave() { timer1_.stop(); }

// Scrolls by moving the current item one visible node at a time and keeping it in view. following_
// prevents each step from raising a folder window. At either end of the tree, or with no current
// item, the timer stops itself.
void TFolderdExplorer::Timer1Timer() {
    QTreeWidgetItem* cur = tree_->currentItem();
    QTreeWidgetItem* step = cur == nullptr ? nullptr : scrollDir_ < 0 ? tree_->itemAbove(cur) : tree_->itemBelow(cur);
    if (step == nullptr) {
        timer1_.stop();
        return;
    }
    following_ = true;
    tree_->setCurrentItem(step);
    following_ = false;
    tree_->scrollToItem(step);
    tree_->viewport()->update();
}

void TFolderdExplorer::TreeViewDragDrop(const MediaDragData& d, QPoint pos) {
    timer1_.stop();
    QTreeWidgetItem* t = tree_->itemAt(pos);
    if (t == nullptr || d.Folder == nullptr) return;
    TDbFolder* target = FolderOfNode(t);
    if (target == nullptr) return;
    const bool copy = d.Kind == MediaDragKind::CopyOne || d.Kind == MediaDragKind::CopySeveral;

    // A folder node dropped on a folder node takes that folder's place.
    if (d.Media.empty()) {
        if (d.Source != MediaDragSource::FolderExplorer || !IsFolderNode(t)) return;
        QTreeWidgetItem* dn = FindFolder(d.Folder);
        if (dn == nullptr || dn == t) return;
        // Taken before the node is removed, so the result depends on the direction. In A, B, C, D,
        // dropping A on C inserts it at 2 and gives B, C, A, D; dropping D on B inserts it at 1
        // and gives A, D, B, C.
        const int tPos = tree_->indexOfTopLevelItem(t);
        const bool current = tree_->currentItem() == dn;
        // Taking an item out of the tree loses its expanded state and the selection, so both are
        // noted here and set again after the insertion.
        const bool expanded = dn->isExpanded();
        filling_ = true;
        following_ = true;
        tree_->takeTopLevelItem(tree_->indexOfTopLevelItem(dn));
        tree_->insertTopLevelItem(tPos, dn);
        dn->setExpanded(expanded);
        if (current) tree_->setCurrentItem(dn);
        following_ = false;
        filling_ = false;
        // The list gets the same target place as the tree, which keeps the two orders equal.
        main_.FolderList.PosMove(d.Folder, tPos);
        return;
    }
    if (moves_ == nullptr) return;
    const TDbMediaRef m = d.Media.front();
    if (!m) return;
    TDbMediaList& list = *target->MediaList;
    const TDbMediaRef tm = MediaOfNode(t);
    // Dropped on a medium, the new one goes right behind it; dropped on a folder, it goes to the
    // end.
    const int at = tm ? list.IndexOf(tm.get()) + 1 : list.Count();

    // From a search result: a copy of the row goes in; a move also takes
    // the panel out of the search result.
    if (d.Folder->IsSearchResult()) {
        // The panel leaves the search result after the copy has succeeded, so a failed copy loses
        // nothing.
        if (moves_->CopyTo(*m, *target, at) && !copy) moves_->TakeOut(*d.Folder, m, true);
        if (TFolder* w = WindowOf(target)) w->UpdateStatusCount();
        return;
    }
    if (target == d.Folder) {
        // A reorder inside the folder; a folder node of its own takes nothing.
        if (!tm || tm == m) return;
        if (copy) {
            Message(1004);
            return;
        }
        const int dPos = list.IndexOf(m.get());
        const int tPos = list.IndexOf(tm.get());
        // Dropped upwards, the medium takes the target's place; dropped downwards, it goes behind
        // it. In A, B, C, D, dropping D on B passes 1 and dropping A on C passes 3, a place
        // counted while A is still in the list.
        list.MoveMedia(m.get(), tPos < dPos ? tPos : tPos + 1);
        // The place is read back from the list, because the one passed above still counted the
        // medium itself and PlaceNode expects one that does not.
        PlaceNode(*target, m, list.IndexOf(m.get()));
        return;
    }
    if (copy) moves_->CopyTo(*m, *target, at);
    else moves_->MoveTo(*d.Folder, m, *target, at, true);
    if (TFolder* w = WindowOf(target)) w->UpdateStatusCount();
    if (TFolder* w = WindowOf(d.Folder)) w->UpdateStatusCount();
}

// ---- docking ----

void TFolderdExplorer::SetDockAttribute() {
    QDockWidget* dock = main_.DockPanel();
    auto* top = main_.findChild<QWidget*>(QStringLiteral("TopPanel"));
    auto* bottom = main_.findChild<QWidget*>(QStringLiteral("BottomPanel"));
    auto* split = main_.findChild<QSplitter*>(QStringLiteral("Splitter1"));
    // Without the dock, the top panel or its layout there is nowhere to go, so the explorer keeps
    // its present state.
    if (dock == nullptr || top == nullptr || top->layout() == nullptr) return;
    if (dock->isHidden()) dock->show();
    top->show();
    if (bottom != nullptr && !bottom->isHidden() && split != nullptr) {
        // With the bottom panel showing too, the top one gets half the main window's height less
        // 30: at 800 high that is 370, and the bottom gets what is left of the splitter, never
        // less than zero.
        const int h = main_.height() / 2 - 30;
        split->setSizes({h, std::max(split->height() - h, 0)});
    }
    if (parentWidget() != top) {
        hide();
        // The Widget flag turns the tool window into a plain child. setParent leaves it hidden, so
        // show() has to follow.
        setParent(top, Qt::Widget);
        top->layout()->addWidget(this);
    }
    panel1_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel1_->setLineWidth(2);
    show();
    docked_ = true;
    dock_->setChecked(true);
    if (QAction* item = main_.Action(QStringLiteral("FolderExplorerItem"))) item->setChecked(true);
    main_.UpdateMenuItems();
}

void TFolderdExplorer::SetFloatAttribute() {
    docked_ = false;
    dock_->setChecked(false);
    auto* top = main_.findChild<QWidget*>(QStringLiteral("TopPanel"));
    auto* bottom = main_.findChild<QWidget*>(QStringLiteral("BottomPanel"));
    if (top != nullptr) {
        if (top->layout() != nullptr) top->layout()->removeWidget(this);
        top->hide();
    }
    // The dock is shared with the bottom panel and closes just when that one is not showing
    // either.
    if ((bottom == nullptr || bottom->isHidden()) && main_.DockPanel() != nullptr) main_.DockPanel()->hide();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen != nullptr ? screen->geometry().height() : 768;
    // Owned by the main window, yet a window of its own.
    setParent(&main_, Qt::Tool | Qt::WindowStaysOnTopHint);
    setGeometry(20, screenHeight - 350, 250, 350);
    panel1_->setFrameStyle(QFrame::Box | QFrame::Plain);
    panel1_->setLineWidth(1);
    // It is on screen, so the View menu's item stays checked.
    if (QAction* item = main_.Action(QStringLiteral("FolderExplorerItem"))) item->setChecked(true);
}

void TFolderdExplorer::DockClick() {
    if (docked_) {
        SetFloatAttribute();
        show();
        // Needed on this branch alone, since SetDockAttribute updates the menus itself.
        main_.UpdateMenuItems();
    } else {
        SetDockAttribute();
    }
}

void TFolderdExplorer::closeEvent(QCloseEvent* e) {
    if (QAction* item = main_.Action(QStringLiteral("FolderExplorerItem"))) item->setChecked(docked_);
    // Closing hides the explorer rather than destroying it, so the tree, its selection and the
    // docking state are still there when it is shown again.
    hide();
    e->accept();
    main_.UpdateMenuItems();
}

}  // namespace tessarin
