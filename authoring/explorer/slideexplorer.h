// The slide explorer: every ClearBook of the folder database as a tree of
// three levels (ClearBooks, their slides, the slides' objects), each node
// carrying its model object. A double-click opens a slide in the authoring
// window or makes a ClearBook the current one; the node menu edits a
// ClearBook's or slide's title, author and description or an object's
// title. The tree stands either in its own small stay-on-top window or in
// the lower half of the main window's dock panel.
//
// The explorer knows the authoring window only through TSlideExplorerHost
// and the main window's dock only through TExplorerDock, so that it stands
// beside the authoring window and below the program's wiring.
#pragma once
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <string>

class QAction;
class QDialog;
class QFrame;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TDbClearBook;
class TDbClearBookList;
class TDbObject;
class TDbSlide;
struct TAuthoringState;

// What a double-click and the property commands ask of the authoring
// window. An empty entry does nothing.
struct TSlideExplorerHost {
    // The authoring window takes the focus.
    std::function<void()> focus;
    // Closes the active slide as the slide commands do (message 8002 when
    // it has changes), forgets it, hides the slide background and grays the
    // object and edit menus. Called also without an active slide (then it
    // only hides the background).
    std::function<void()> closeSlide;
    // Shows the slide, now ActiveSlide, on the slide background at the
    // zoom and enables the object and edit menus.
    std::function<void(TDbSlide*)> showSlide;
    // The status texts.
    std::function<void()> displayStatus;
    // The open slide's title changed here (the timeline's caption follows).
    std::function<void(TDbSlide*)> activeSlideRenamed;
    // An object of the open slide was renamed here (its timeline row
    // follows).
    std::function<void(TDbObject*)> activeObjectRenamed;
};

// The main window's dock panel as the explorer docks into it: the panel,
// its upper part (the folder explorer's place), its lower part (the slide
// explorer's), the splitter between them, the main window's "Slide
// Explorer" item and the main window (its client height splits the panel).
struct TExplorerDock {
    QPointer<QWidget> dockPanel;
    QPointer<QWidget> topPanel;
    QPointer<QWidget> bottomPanel;
    QPointer<QSplitter> splitter;
    QPointer<QAction> slideExplorerMu;
    QPointer<QWidget> mainWindow;
};

// One node's model object: a ClearBook, a slide or an object.
struct ExplorerItem {
    ExplorerItem() = default;
    ExplorerItem(TDbClearBook* b) : book(b) {}  // NOLINT: a node's data by its type
    ExplorerItem(TDbSlide* s) : slide(s) {}     // NOLINT
    ExplorerItem(TDbObject* o) : object(o) {}   // NOLINT
    TDbClearBook* book = nullptr;
    TDbSlide* slide = nullptr;
    TDbObject* object = nullptr;
    // 0 ClearBook, 1 slide, 2 object, -1 nothing.
    int Level() const { return book ? 0 : slide ? 1 : object ? 2 : -1; }
    const void* Data() const;
};

class TSlideExplorer : public QWidget {
    Q_OBJECT
public:
    // screen: the screen's size; the window stands in its bottom-right
    // corner.
    TSlideExplorer(TAuthoringState& state, QSize screen, QWidget* parent = nullptr);
    ~TSlideExplorer() override;

    // Node roles: the model object (void*), the image index and the
    // selected image index.
    static constexpr int kDataRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;
    static constexpr int kSelectedImageRole = Qt::UserRole + 2;

    TSlideExplorerHost Host;
    // How a modal dialog runs: exec() in the program; tests answer it.
    std::function<int(QDialog&)> RunDialog;
    // Asks for an object's new title (true: OK). Empty: the media
    // property dialog.
    std::function<bool(TDbObject&, std::string& title)> EditObjectTitle;

    QFrame* SEPanel;
    QTreeWidget* SETreeView;
    QWidget* ToolPanel;
    QMenu* SETreeViewMenu;
    QAction* Dock;
    QMenu* NodePopupMenu;
    QAction* NodeProperty;
    // The node under the mouse at the last press in the tree.
    QTreeWidgetItem* HoverNode = nullptr;
    // The pop-up menu the last right press chose.
    QMenu* ActivePopup = nullptr;

    void FillTree(const TDbClearBookList& list);
    // The first node in tree order whose level and data match; null when
    // there is none.
    QTreeWidgetItem* FindNode(const void* data, int level) const;
    // Adds item by kind (0-2 ClearBook, 3-5 slide, 6-8 object) next to or
    // under the reference's node and selects it. Null, and nothing added,
    // when the item does not fit the kind or the reference has no node
    // (except a ClearBook, which then goes in as the last root node).
    QTreeWidgetItem* AddNode(ExplorerItem reference, ExplorerItem item, int kind);
    // The node's text and object nodes follow the slide; nothing for a
    // slide without a node.
    void RefreshSlideNode(TDbSlide* slide);
    // Deletes the node of data at level, when there is one.
    void DeleteNode(const void* data, int level);
    // The node of data at level takes the title, when there is one.
    void RenameNode(const void* data, int level, const std::string& title);
    // The image of an object node by the object's type code.
    static int ObjectImageIndex(int typeId);

    void SetDock(const TExplorerDock& dock) { dock_ = dock; }
    const TExplorerDock& DockTarget() const { return dock_; }
    void DockExplorer();
    void UndockExplorer();
    bool Docked() const;
    // At the authoring window's end: a docked explorer leaves the dock
    // panel to the folder explorer, or hides it when that is hidden too.
    void ReleaseDock();
    // Whether the tree shows (docked in a shown panel, or the window).
    bool Showing() const;
    // While a slide plays a floating explorer hides; afterwards it comes
    // back as it was. A docked one stays.
    void HideForPlay();
    void ShowAfterPlay();

public slots:
    void DockClick();
    // The main window's "Slide Explorer": hides a showing explorer, shows a
    // hidden one; its check follows.
    void SlideExplorerMuClick();
    void SETreeViewDblClick();
    void NodePropertyClick();
    void SETreeViewMouseDown(Qt::MouseButton button, QPoint pos);

public:
    void CBPropertyDisplay(TDbClearBook* book);
    void SlidePropertyDisplay(TDbSlide* slide);
    void ObjectPropertyDisplay(TDbObject* object);
    // The object's title: its node follows; an object of the active slide
    // is stored with the slide's save, any other at once.
    void RenameObject(TDbObject* object, const std::string& title);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeWidgetItem* NewNode(const ExplorerItem& item);
    void AddSlideNodes(QTreeWidgetItem* bookNode, TDbSlide* slide);
    void AddObjectNodes(QTreeWidgetItem* slideNode, TDbSlide* slide);
    void SetImages(QTreeWidgetItem* node, int image, int selected);
    void Repaint();

    TAuthoringState& st_;
    TExplorerDock dock_;
    // The panel, which a docked explorer lends to the main window: gone
    // when the main window went first.
    QPointer<QWidget> panel_;
    bool hiddenForPlay_ = false;
    // The tree's viewport, whose mouse presses are watched; kept, because
    // its events keep coming while the tree itself is being destroyed.
    QWidget* viewport_ = nullptr;
};
