// TFolderdExplorer: the tool window "Folder Explorer", a two-level tree of
// every stored folder (in the folder list's order) with its media as
// children (in the media list's order). It stands in the main window's dock
// or floats as a small stay-on-top window. From it the user opens, creates,
// renames, deletes and sorts folders, imports, renames, deletes and sorts
// media, moves and copies media by dragging and through the media
// clipboard, and shows the property windows. It follows the folder windows'
// selection and they follow its own.
//
// Drags out of the tree carry MediaDragData with the source FolderExplorer:
// a medium node's drag holds exactly its medium (kind 1, or 2 with Ctrl), a
// folder node's drag holds its folder and no media.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "workspace/model/dbfolder.h"
#include "workspace/model/mediadrag.h"
#include "workspace/ui/mediamove.h"

class QAction;
class QMenu;
class QToolBar;

namespace tessarin {

class TMainForm;
class TFolder;

// What the explorer asks of the property windows; empty entries do nothing.
struct ExplorerHooks {
    // Shows a folder (media null) or a medium in the property window, or
    // in the property editor when editor is set.
    std::function<void(TDbFolder* folder, const TDbMediaRef& media, bool editor)> showProperty;
    std::function<bool()> propertiesVisible;
    std::function<bool()> propertyEditorVisible;
    // A label edit ended: the visible property window shows the new title
    // of the folder (folder set) or of the medium.
    std::function<void(bool folder, const QString& title)> titleEdited;
};

class TFolderdExplorer;

// The tree control: it starts the drags and hands drops and keys to its
// explorer.
class TExplorerTree final : public QTreeWidget {
    Q_OBJECT
public:
    explicit TExplorerTree(TFolderdExplorer& owner);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    TFolderdExplorer& owner_;
    QPoint pressPoint_;
    bool pressed_ = false;
};

class TFolderdExplorer final : public QWidget, public MediaNodes {
    Q_OBJECT
public:
    // The tree is filled from main's FolderList at once; moves may be null
    // (no drags between folders, no clipboard).
    TFolderdExplorer(TMainForm& main, MediaMoves* moves, ExplorerHooks hooks = {});
    ~TFolderdExplorer() override;

    // Node roles: a folder node carries its TDbFolder, a medium node its
    // TDbMedia; the picture index of SetNodeImage is kept beside them.
    static constexpr int kDataRole = Qt::UserRole;
    static constexpr int kImageRole = Qt::UserRole + 1;

    void FillTreeFolder(TDbFolderList& folders);
    void FillTreeMedia(QTreeWidgetItem* folderNode, TDbMediaList& media);
    // The pictures of a medium node by media type: 4 pictures, 5 text, 3
    // audio, 2 video, 6 OLE; another type leaves them unset.
    void SetNodeImage(QTreeWidgetItem* node, int mediaType);
    QTreeWidgetItem* FindFolder(const TDbFolder* folder) const;
    QTreeWidgetItem* FindMedia(const TDbFolder* folder, const TDbMedia* media) const;
    QTreeWidgetItem* FindData(const void* data) const;
    // Selects the medium's node (the window that asked has its selection).
    void SelectedNode(TDbFolder& folder, TDbMedia& media);
    // Adds a node for media: mode 0 the folder's last child, 1 its first,
    // 2 before the node of the medium before; selected. Null when the
    // folder (or before's node) has no node.
    QTreeWidgetItem* AddToTree(TDbFolder& folder, const TDbMedia& media, int mode, const TDbMedia* before = nullptr);
    // A node for a folder the main window made, at the end of the top level.
    void AddFolderNode(TDbFolder* folder);

    // MediaNodes.
    void PlaceNode(TDbFolder& f, const TDbMediaRef& m, int p) override;
    void DeleteNode(TDbFolder& folder, const TDbMedia& media) override;
    void CutChanged() override;

    // The folder of a node (a medium node's parent's), its medium (null for
    // a folder node) and the list's reference to it.
    TDbFolder* FolderOfNode(const QTreeWidgetItem* node) const;
    TDbMediaRef MediaOfNode(const QTreeWidgetItem* node) const;

    // Commands (buttons, popups, keys).
    void BtNewClick();
    void BtDelClick();
    void SortFolderClick();
    void BtNewMediaClick();
    void BtDelMediaClick();
    void SortMediaClick();
    void BtOpenClick();
    void BtPropertyClick();
    void PropertyEditorClick();
    void CopyClick();
    void CutClick();
    void PasteClick();
    void DockClick();
    void SetDockAttribute();
    void SetFloatAttribute();
    // The explorer counts as the active form while its floating window is
    // active or, docked, while the tree has the focus.
    bool IsActiveForm() const;

    // A label edit ended with text s (also reached by changing a node's
    // text).
    void TreeViewEdited(QTreeWidgetItem* node, const QString& s);
    void TreeViewChange(QTreeWidgetItem* node);
    void TreeViewDblClick(QTreeWidgetItem* node);
    // The drag of a node (kind by modifiers), as the tree starts it.
    MediaDragData* DragDataFor(QTreeWidgetItem* node, Qt::KeyboardModifiers mods) const;
    // Drag over and drop on the tree at a viewport point.
    bool TreeViewDragOver(const MediaDragData& data, QPoint pos);
    void TreeViewDragDrop(const MediaDragData& data, QPoint pos);
    void DragLeave();

    TExplorerTree* TreeView() const { return tree_; }
    QAction* DockItem() const { return dock_; }
    QMenu* MediaPopupMenu() const { return mediaPopup_; }
    QMenu* FolderPopupMenu() const { return folderPopup_; }
    QMenu* TreeViewMenu() const { return treeViewMenu_; }
    QToolBar* ButtonRow() const { return panel3_; }
    QFrame* Panel1() const { return panel1_; }
    bool Docked() const;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    friend class TExplorerTree;
    QTreeWidgetItem* NewMediaNode(const TDbMedia& media) const;
    QTreeWidgetItem* NewFolderNode(TDbFolder* folder) const;
    void ContextMenu(QPoint pos);
    void FolderPopupMenuPopup();
    TFolder* WindowOf(const TDbFolder* folder) const;
    void BringToFront(TFolder* w) const;
    void ShowPropertyFor(QTreeWidgetItem* node, bool editor);
    void DelayTimerTimer();
    void Timer1Timer();
    void Message(int id, const QString& suffix = {}) const;
    bool Ask(int id) const;

    TMainForm& main_;
    MediaMoves* moves_;
    ExplorerHooks hooks_;
    QFrame* panel1_ = nullptr;
    QToolBar* panel3_ = nullptr;
    TExplorerTree* tree_ = nullptr;
    QMenu* mediaPopup_ = nullptr;
    QMenu* folderPopup_ = nullptr;
    QMenu* treeViewMenu_ = nullptr;
    QAction* dock_ = nullptr;
    QTimer timer1_;
    QTimer delayTimer_;
    bool docked_ = true;
    bool isNewFolder_ = false;
    bool editing_ = false;
    bool filling_ = false;    // node texts change without being edits
    bool following_ = false;  // a folder window selected the node itself
    int scrollDir_ = 0;       // 1 down, -1 up
    const void* delayed_ = nullptr;  // the node data waiting for DelayTimer
};

}  // namespace tessarin
