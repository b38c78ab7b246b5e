// The pieces the property window and the property editor share: the
// picture view with its fit styles and zoom, the three popup menus (items
// named as the windows address them), the player bar of audio and video
// media, the OLE object's stand-in that opens a copy of the stored file with
// the desktop's application, and the handlers both windows repeat (losing
// the focus, the pin, the right button in the picture).
#pragma once
#include <QDateTime>
#include <QImage>
#include <QScrollArea>
#include <QString>
#include <functional>

#include "plat/qt/appservices.h"
#include "workspace/model/dbfolder.h"
#include "workspace/model/mediaexport.h"
#include "workspace/model/propertystore.h"

class QAction;
class QEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;

namespace tessarin {

// How the picture view fits its image: none (zoom as set), best (the whole
// image inside the view, ratio kept), window (stretched over the view),
// the view's height or its width (ratio kept).
enum class FitStyle { None, Best, Window, Height, Width };

// The zoom factors (horizontal, vertical) that fit an image of imageSize
// into a view of viewSize; {1, 1} for an empty image or view.
std::pair<double, double> FitZoom(FitStyle style, QSize imageSize, QSize viewSize);

// The picture of a property window: the displayed image (after rotations,
// flips and clipboard replacement) at a horizontal and a vertical zoom
// factor, with scroll bars when it is larger than the view.
class TImageWindow : public QScrollArea {
    Q_OBJECT
public:
    explicit TImageWindow(QWidget* parent = nullptr);
    void SetImage(const QImage& image);
    const QImage& Image() const { return image_; }
    // The media type code the image was loaded as (1 bitmap ... 8 GIF).
    int ImageType = 0;
    double ZoomX = 1.0, ZoomY = 1.0;
    // The view's zoom increment: 10 per cent.
    static constexpr double kZoomStep = 0.1;
    void Rotate(int degrees);
    void Flip(bool horizontal);
    void SetZoom(double zoomX, double zoomY);
    void SetZoom(double zoom) { SetZoom(zoom, zoom); }
    void ApplyFit(FitStyle style);
    // The image's size at the current zoom, each side truncated.
    QSize DisplayedSize() const;
    // A scroll bar shows exactly when the view is smaller than the image
    // on that side.
    void UpdateScrollBars();
    QLabel* Picture() const { return picture_; }

private:
    void Refresh();
    QImage image_;
    QLabel* picture_;
};

// The three popup menus: PopupMenu (the picture: fits, flips, rotations,
// clipboard, write-back, zoom, information, export, print; each item's
// "GroupIndex" property its group), PopupMenu1 (the texts: Undo1 ...
// Clear1 at positions 0 to 8) and PopupMenu2 (the player: FitBest1,
// FitInWindow1, N8, Export2). Item objectNames are the names the windows
// use. The editor's captions differ in three items and its video fits
// start hidden.
struct PropertyMenus {
    QMenu* PopupMenu = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* Item(const char* name) const;
    // The group index (1-5) of the first checked fit item, 0 for none.
    int CheckedFit() const;
    // Checks the fit item of group (1-5) and unchecks the others; 0
    // unchecks all five.
    void CheckFit(int group);
};
PropertyMenus MakePropertyMenus(QWidget* owner, bool editor);
// The fit style of a fit item's group index (1 best, 2 window, 3 none,
// 4 height, 5 width).
FitStyle FitOfGroup(int group);
// "Image Operation...": the picture's information page (size, depth,
// type, zoom), shown beside the window.
void ShowImageInformation(QWidget* parent, const TImageWindow& view);
// PopupMenuPopup of both windows for a medium of mediaType: the video fit
// items, "Update Image" and the export dialog's filter and index.

MediaExportDialog PreparePictureMenus(const PropertyMenus& menus, int mediaType, bool editor);
// PopupMenu1Popup: over an edit the items from "Insert Text..." on are
// hidden; "Export..." and "Clear" are enabled when the memo has text.
void PrepareTextMenu(const PropertyMenus& menus, bool overEdit, bool memoHasText);

// The picture menu's command of groupIndex on the view: 1, 2, 4 and 5 the
// fits, 3 the actual size, 6 and 7 the flips, 8 to 10 the rotations, 11 and
// 12 a zoom step in and out; other groups do nothing.
void ApplyPictureCommand(TImageWindow* view, int groupIndex);
// Exports the shown medium to fileName as the export dialog's filterIndex
// asks: the picture converted, or a copy of the stored file. True when the
// file was written; otherwise *notice is the message to show (0 for none).
bool ExportShownMedia(const AppServices& services, PropertyStore& store, const TImageWindow& view,
                      const TsMedia& media, const QString& fileName, int filterIndex, int* notice);
// A memo's text into fileName as UTF-8; true when every byte was written.
bool WriteMemoText(const QPlainTextEdit& memo, const QString& fileName);
// The text of message id in a message box (nothing without the services'
// message boxes).
void ShowPropertyNotice(const AppServices& services, int id);

// The player bar of audio and video media: Play, Pause and Stop, and the
// track bar that follows the position once a second while it plays.
class TMediaControls : public QWidget {
    Q_OBJECT
public:
    // trackLeft: the track bar's left edge; trackWidth < 0 makes it follow
    // the bar's width (width - 110).
    TMediaControls(const AppServices& services, int trackLeft, int trackWidth, QWidget* parent);
    QPushButton *PlayBtn, *PauseBtn, *StopBtn;
    QSlider* TrackBar;
    QTimer* Timer;
    MediaPlayer* Player = nullptr;
    // The media type the player holds (0: none).
    int Tag = 0;
    bool Playing = false;
    // Opens path for a medium of type (the player made at first use); the
    // track bar takes the length, the position and a tick every hundredth.
    bool Open(const QString& path, int type);
    // Stops the timer and closes the player; Tag stays for the caller.
    void Close();
    bool HasFile() const { return Player != nullptr && open_; }
    // Redraws the current frame: back by one, forward by one.
    void RedrawFrame();

public slots:
    void MediaPlayerPlay();
    void TimerTimer();

signals:
    void PlayingChanged(bool playing);
    void VideoSizeKnown(QSize size);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void SetPlaying(bool on);
    const AppServices& svc_;
    int trackLeft_, trackWidth_;
    bool open_ = false;
};

// The OLE object of a medium of type 300: the stored file is copied into
// the temporary directory (keeping its extension, so that the desktop
// finds the application) and opened there with the shell. A copy changed
// since it was opened is the container's modification: SaveInto uploads it
// as the medium's new file.
class TOleContainer : public QWidget {
    Q_OBJECT
public:
    TOleContainer(const AppServices& services, QWidget* parent);
    void Load(const TsMedia& media, const std::string& tempPath);
    void Clear();
    // Double-click or "Open": opens the copy with its application.
    bool OpenObject();
    bool Modified() const;
    bool SaveInto(PropertyStore& store, TsMedia& media);
    const QString& CopyPath() const { return copy_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    const AppServices& svc_;
    QLabel* label_;
    QString stored_, copy_;
    QDateTime stamp_;
    qint64 size_ = -1;
};

// Losing the focus, as both windows handle it: nothing while the print
// window prints from them (printTag 1) or while pinned; otherwise the
// player closes, the edits are saved and the window hides.
bool PropertyWindowDeactivates(const std::function<int()>& printTag, bool stayOnTop);
// True when the focus went to one of window's own menus, message boxes or
// dialogs: the window is not left then.
bool PropertyFocusStaysWith(const QWidget* window);
// Both windows' activation change: when window is still shown but no longer
// active, and the focus did not stay with it, deactivate runs. Nothing
// thrown leaves the event handler.
void OnPropertyActivationChange(QWidget* window, const QEvent* e, const std::function<void()>& deactivate);

// The right button in a picture view: pressed, the position is kept and the
// screen shows the hand cursor; released within 3 pixels, the menu opens
// (prepare runs first); a drag opens nothing.
class RightClickMenu : public QObject {
    Q_OBJECT
public:
    RightClickMenu(QWidget* view, QMenu* menu, std::function<void()> prepare);
    ~RightClickMenu() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QMenu* menu_;
    std::function<void()> prepare_;
    QPoint down_;
    bool pressed_ = false;
};

// Ctrl+Z brings the folder explorer to the front. The property window
// sees its keys before its controls do (the control still gets the key:
// an edit undoes as well).
class CtrlZPreview : public QObject {
    Q_OBJECT
public:
    CtrlZPreview(QObject* parent, const QList<QWidget*>& controls, std::function<void()> fn);
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    std::function<void()> fn_;
};

// The pin in the top right corner: "Stay On Top" pins the window, "Cancel
// Stay On Top" unpins it; onChange gets the new state.
QWidget* MakeFloatPanel(QWidget* parent, std::function<void(bool)> onChange, QWidget** whImage,
                        QWidget** rdImage);

}  // namespace tessarin
