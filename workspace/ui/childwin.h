// The folder window: the MDI child that shows one folder's media panels in
// a grid on a scrolling client area, keeps a selection of them (click,
// Ctrl+click, Shift+click, rubber band, arrow keys, Ctrl+A) and offers the
// commands on the selection (delete, export, properties, print, wallpaper)
// on its "&Media" and "&Edit" menus and its popup menu. It drives the
// folder and media model; the model reaches it as a MediaListView.
#pragma once

#include <QMenu>
#include <QPoint>
#include <QRect>
#include <QScrollArea>
#include <QTimer>
#include <functional>

#include "workspace/model/dbfolder.h"
#include "workspace/model/mediadrag.h"
#include "workspace/ui/mediamove.h"
#include "workspace/ui/mediapanel.h"

class QFrame;
class QProgressBar;
class QRubberBand;

namespace tessarin {

// What the window asks of the program's other windows; an empty entry
// does nothing (the explorer or a property window is not there).
struct FolderWindowHooks {
    // The folder explorer: select or delete the medium's node.
    std::function<void(TDbFolder&, TDbMedia&)> selectedNode;
    std::function<void(TDbFolder&, TDbMedia&)> deleteNode;
    // The property window and the property editor: shown for a medium.
    std::function<void(TDbMedia&)> showProperties;
    std::function<void(TDbMedia&)> showPropertyEditor;
    std::function<bool()> propertiesVisible;
    std::function<bool()> propertyEditorVisible;
    // Printing and wallpaper of the selected picture.
    std::function<void()> print;
    std::function<void(TDbMedia&, bool toDesktop)> wallpaper;
    // Whether the main window shows its background picture (the program's
    // own wallpaper can be set only then).
    std::function<bool()> backImageVisible;
    std::function<void()> sortMedia;
    // The folder explorer: add a node for a new medium at the end of the
    // folder's node.
    std::function<void(TDbFolder&, TDbMedia&)> addToTree;
    // Moves and copies between folders and the media clipboard (with the
    // explorer's nodes); null: drops of media and the clipboard do nothing.
    MediaMoves* moves = nullptr;
    // The explorer's Copy (0), Cut (1) or Paste (2) when the explorer is the
    // active form: true when it took the command.
    std::function<bool(int command)> explorerClipboard;
    // Capture (childperi.cpp): the device the capture windows drive (null:
    // the services' own), the type saved stills take (the option
    // ScanImageType), and the option WallPaperChecked set by the menu-bar
    // wallpaper command.
    std::function<CaptureDevice*()> captureDevice;
    std::function<int()> scanImageType;
    std::function<void(int)> setWallPaperChecked;
    // The main window's progress bar, stepped while the window loads its
    // panels (null: no bar).
    std::function<QProgressBar*()> progressBar;
};

class TFolder : public QScrollArea, public MediaListView, public MediaMouseTarget {
    Q_OBJECT
public:
    // Shows folder (which must outlive the window or tell it through
    // ListDestroyed) with every panel placed and its picture loaded.
    static TFolder* Create(QWidget* owner, TDbFolder& folder, MediaPanelContext& context,
                           FolderWindowHooks hooks = {});
    ~TFolder() override;

    TDbFolder* Folder() const { return folder_; }
    bool IsStoredFolder() const { return stored_; }
    // A search result saved as a folder: from now on a stored folder's
    // window (its selection follows the explorer, its layout is stored).
    void MarkStoredFolder() { stored_ = true; }
    TSelList& SelList() { return sel_; }
    QWidget* Canvas() const { return canvas_; }
    // The client width the grid is laid out for.
    int ClientWidth() const;

    // The hint: "|" + the media count + " Media in this folder".
    void UpdateStatusCount();
    const QString& Hint() const { return hint_; }
    void SetPanelLayout(int width, int height, int borderWidth);

    // The grid: bounds of position pos after its predecessor, all of them,
    // and the position under a client point.
    void PlaceMedia(TDbMedia& panel, int pos);
    void PlaceAll();
    int IndexAt(int clientWidth, int x, int y) const;

    const FolderWindowHooks& Hooks() const { return hooks_; }
    MediaPanelContext& Context() const { return ctx_; }

    // Adding media (addmedia.cpp). ImportFile checks one file and makes it
    // the folder's last medium; false stops the batch that called it.
    // ImportBatch runs ImportFile over the files in order and answers how
    // many became media. "&Import..." asks the open dialog; DropFiles takes
    // the paths dropped from the shell, asking about each directory, and
    // answers false when the drop was cancelled.
    bool ImportFile(const QString& fileName);
    int ImportBatch(const QStringList& files);
    void MediaInsertItemClick();
    bool DropFiles(const QStringList& paths);
    // "Import from Clip&board": a picture on the clipboard, written as
    // "_clipfile.bmp" into the program's private temporary directory,
    // through the batch; nothing without a picture.
    void MediaInsertClipClick();
    // "Ac&quire...": there is no scanner interface; it reports that no
    // device was found (1029) and imports nothing.
    void Acquire1Click();

    // Drops of media (childdrop.cpp). Points are client (viewport)
    // coordinates. FormDragOver answers whether the drag is accepted here
    // and shows the insertion marker; leave hides it. FormDragDrop puts the
    // dragged media at the marker: moved or copied from another folder in
    // the reverse order of their selection, moved inside this one.
    bool FormDragOver(const MediaDragData& data, QPoint pos, bool leave = false);
    void FormDragDrop(const MediaDragData& data, QPoint pos);
    void PositionMarker(QPoint pos);
    QFrame* Bevel() const { return bevel_; }
    // The position a drop at the marker inserts at.
    int MarkerIndex() const { return markerIndex_; }
    // The drag a press on the selection starts (kind by the press's keys).
    MediaDragData* DragData() const;
    // The "&Edit" menu's clipboard commands.
    void MediaCopyClick();
    void MediaCutClick();
    void MediaPasteClick();

    // Commands.
    void MediaDeleteItemClick();
    void MediaSelectAllClick();
    void MediaPropertyItemClick();
    void PropertyEditorClick();
    void MediaMenuClick();
    void PopupMenuPopup();
    void ExportClick();
    void Export1Click();
    void PrintClick();
    // Export straight to a file name (the dialog's answer).
    void ExportTo(const QString& fileName);
    // Capture and the menu-bar wallpaper twins (childperi.cpp).
    void CapVideoClick();
    void CapImageClick();
    void DisplayAsTessarinWallpaper1Click();
    void DisplayAsDesktopWallpaper1Click();

    QMenu* MediaMenu() const { return mediaMenu_; }
    QMenu* EditMenu() const { return editMenu_; }
    QMenu* PopupMenu() const { return popup_; }
    QAction* PropertyMenu() const { return propertyMenu_; }
    QAction* Action(const QString& objectName) const;

    // MediaListView.
    void RelayoutFrom(int start) override;
    void RelayoutRange(int a, int b) override;
    void ShowPicture(TDbMedia& panel) override;
    void DrawSelectFrame(TDbMedia& panel) override;
    void EraseSelectFrame(TDbMedia& panel) override;
    void RepaintPanel(TDbMedia& panel) override;
    void RefreshMediaCount() override;
    void Repaint() override;
    void Minimize() override;
    TSelList& Selection() override { return sel_; }
    void ListDestroyed() override;

    // MediaMouseTarget.
    void MediaMouseDown(TDbMedia& sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos) override;
    void MediaMouseUp(TDbMedia& sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos) override;
    void MediaMouseMove(TDbMedia& sender, Qt::KeyboardModifiers shift, QPoint pos) override;
    void MediaDoubleClick(TDbMedia& sender) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Local files and directories dropped from the shell.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;

private:
    TFolder(QWidget* owner, TDbFolder& folder, MediaPanelContext& context, FolderWindowHooks hooks);
    void BuildMenus();
    void BuildPeripheryItems();
    bool MenuBarWallpaper(const char* popupItem);
    void ShowAll();
    TDbMediaList* List() const { return folder_ != nullptr ? folder_->MediaList.get() : nullptr; }
    TDbMediaRef RefOf(const TDbMedia& m) const;
    TDbMediaPanel* EnsurePanel(TDbMedia& m);
    void FitCanvas();
    void FollowSelection(TDbMedia& m);
    void ShowPropertyWindowFor(TDbMedia& m);
    void BandDown(QPoint p);
    void BandMove(QPoint p);
    void BandUp();
    void AutoScroll();
    void Message(int id);
    void StartDrag();

    TDbFolder* folder_;
    MediaPanelContext& ctx_;
    FolderWindowHooks hooks_;
    TSelList sel_;
    QWidget* canvas_;
    bool stored_ = true;
    bool alreadySelected_ = false;
    bool dragged_ = false;
    QPoint pressPoint_;
    QString hint_;
    int filterIndex_ = 1;
    QString exportFilter_;

    QMenu* mediaMenu_ = nullptr;
    QMenu* editMenu_ = nullptr;
    QMenu* popup_ = nullptr;
    QAction* propertyMenu_ = nullptr;

    QRubberBand* band_ = nullptr;
    bool bandActive_ = false;
    QPoint bandAnchor_;
    std::weak_ptr<TDbMedia> bandStart_;
    QTimer timer1_;
    int scrollDir_ = 0;  // 1 down, -1 up
    // Drags of media: the marker, where a drop there inserts, and the
    // kind of drag the last press on a panel prepared.
    QFrame* bevel_ = nullptr;
    int markerIndex_ = 0;
    MediaDragKind dragKind_ = MediaDragKind::MoveOne;
};

}  // namespace tessarin
