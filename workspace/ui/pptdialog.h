// The "Property" window: shows one folder (its title and description) or
// one medium (title, description and a preview by media type) and writes
// edits back by itself, without an OK button: when a title edit is left,
// when another object is shown, and when the window loses the focus. A save
// that fails keeps the edit on screen and marked modified, and ShowFor then
// keeps the object it showed, so no typed text is lost.
//
// Previews by type: pictures (the five fit styles, zoom, rotate, flip,
// clipboard and write-back of the displayed image with a new thumbnail),
// text media (editable, uploaded as the medium's new file), audio and video
// through the MediaPlayer service (video drawn into FVideoPanel) and OLE
// objects opened with the desktop's application. The image, text and
// player menus are real popup menus whose items carry the names below.
#pragma once
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <functional>
#include <memory>

#include "plat/qt/appservices.h"
#include "workspace/model/dbfolder.h"
#include "workspace/model/propertystore.h"
#include "workspace/model/mediaexport.h"
#include "workspace/ui/pptshared.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QTimer;

namespace tessarin {

// The media display options of the main window: size 0 actual, 1 10/14 of
// the screen, 2 half, 3 a quarter, 4 custom; position 0 left-top,
// 1 left-bottom, 2 right-top, 3 right-bottom, 4 centre.
struct DisplayOptions {
    int SizeOptionChecked = 0;
    int PosOptionChecked = 4;
    int CustomWidth = 400;
    int CustomHeight = 300;
};

// The window's rectangle for a medium of mediaType (-1 a folder) on a
// screen of screenW x screenH: the size by the size option (at "actual
// size" by type from the image size imageW x imageH and the player panel's
// height), the position by the position option.
QRect PlacePropertyWindow(const DisplayOptions& o, int mediaType, int imageW, int imageH, int panelH, int screenW,
                          int screenH);

// The pieces both property windows share. The temporary file of an object
// (TempPath + its OID; empty for an OID that is not hexadecimal).
QString PropertyTempFile(PropertyStore& store, const std::string& oid);
// Writes the modified title and description of an object (kind 0 folder,
// 1 medium); a failed write keeps its edit modified. *newTitle is the
// stored new title, empty when the title was not written.
bool SavePropertyTexts(PropertyStore& store, const std::string& oid, int kind, QLineEdit* title,
                       QPlainTextEdit* memo, std::string* newTitle);
// Uploads an edited text medium through the file tmp (removed after); the
// text stays modified when the upload failed.
bool UploadMediaText(PropertyStore& store, const QString& tmp, QPlainTextEdit* text, TsMedia& media);
// Stores the displayed picture as the medium's file and a new thumbnail
// (100 x 120 when not wider than high, else 120 x 90); true when both
// were stored (media's paths then name them).
bool WriteBackImage(const AppServices& services, PropertyStore& store, TImageWindow* view, TsMedia& media);

class TPropertyDialog : public QDialog {
    Q_OBJECT
public:
    TPropertyDialog(QWidget* owner, const AppServices& services, PropertyStore& store);
    ~TPropertyDialog() override;

    // Shows the folder (kind 0) or the medium (kind 1), saving the pending
    // edits first; false when that save failed (the window keeps what it
    // showed) or the medium's file could not be opened.
    bool ShowFor(TDbFolder* folder);
    bool ShowFor(const TDbMediaRef& media);
    // Any other kind: saves and shows the window unchanged.
    bool ShowFor();
    // Writes the pending edits; false when any write failed (the failed
    // edit stays modified).
    bool SaveChanges();
    // Loads a picture file of the media type into ImageWindow.
    bool LoadImage(const QString& fileName, int mediaType);
    // Sizes and places the window for a medium of that type (-1 a folder).
    void PlaceWindow(int mediaType);

    DisplayOptions* Options = nullptr;
    // The print window's Tag: 1 while it prints from a property window,
    // when losing the focus neither saves nor hides.
    std::function<int()> PrintTag;
    // "&Print..." of the image menu: the print window for this window's
    // picture.
    std::function<void()> PrintRequested;
    // Ctrl+Z: the folder explorer to the front.
    std::function<void()> ExplorerToFront;
    // A folder or medium got a new title (its window, explorer node and
    // panel hint follow); a medium got a new thumbnail.
    std::function<void(TDbFolder*)> FolderRetitled;
    std::function<void(TDbMedia*)> MediaRetitled;
    std::function<void(TDbMedia*)> NailChanged;

    bool FStayOnTop = false;
    TDbFolder* FFolder = nullptr;
    std::weak_ptr<TDbMedia> FMedia;
    int FImageWidth = 0, FImageHeight = 0;
    int FPlayWidth = 0, FPlayHeight = 0;
    bool ImageMode = false;

    QTabWidget* PageControl;
    QWidget *Media, *Description, *Folder;
    QLineEdit* MediaTitleEdit;
    QPlainTextEdit* MediaDescription;
    QLineEdit* FolderTitleEdit;
    QPlainTextEdit* FolderMemo;
    QPlainTextEdit* MediaText;
    TImageWindow* ImageWindow;
    // Audio and video: the player's buttons and its position; the video is
    // drawn into FVideoPanel.
    TMediaControls* MediaPanel;
    QSlider* TrackBar;
    QWidget* FVideoPanel;
    TOleContainer* OleContainer;
    QWidget *FloatPanel, *WH_Image, *RD_Image;
    // Timer1: the one-shot deferred refresh.
    QTimer* Timer1;
    PropertyMenus Menus;
    bool FPlaying = false;
    MediaPlayer* Player() const { return MediaPanel->Player; }

public slots:
    // The pin: pinned, the window stays when it loses the focus; hiding it
    // unpins it.
    void WH_ImageClick();
    void RD_ImageClick();
    void MediaPlayerPlay();
    void TimerTimer();
    void Timer1Timer();
    // The image menu by group index: 1-5 fit, 6/7 flip, 8-10 rotate 180,
    // 270, 90, 11/12 zoom in and out.
    void PopupMenuClick(int groupIndex);
    // Before the image or player menu opens: filters, items by type.
    void PopupMenuPopup();
    // Before the text menu opens over control.
    void PopupMenu1Popup(QWidget* over);
    void UpdateImage1Click();
    void ExportClipClick();
    void ReplaceClipClick();
    // "&Export..." of the image and player menus: asks the file.
    void ExportClick();
    void PrintClick();
    void InformationClick();
    void FitBest1Click();
    void FitInWindow1Click();
    void FolderTitleEditExit();
    void FormDeactivate();
    // "Export..." of the text menu: writes the target memo to fileName.
    // The memo stays modified: an export is no save to the database.
    bool ExportText(const QString& fileName);
    // "Export..." of the medium to the name chosen with the save dialog's
    // filter index: pictures with a picture extension are converted from
    // the displayed image, anything else is the stored file copied. False
    // when nothing was written (the message shown, where the table has one).
    bool ExportMedia(const QString& fileName, int filterIndex);
    // "Insert Text..." and "Clear" of the text menu on the active page's
    // memo: both mark it modified; Clear asks 2005 first.
    bool InsertText(const QString& fileName);
    void ClearText();

protected:
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool ShowObject(TDbFolder* folder, const TDbMediaRef& media);
    void LoadDescription(const std::string& oid, int kind, QPlainTextEdit* memo);
    void Notice(int id);
    QString TempFile(const std::string& oid) const;
    void SizeFor(int mediaType, bool wasVisible);
    void FormResize();
    void LockSize(bool playing);
    void PlaceVideo();
    void TextMenuAction(const QString& name);
    QWidget* TextTargetEdit() const;

    const AppServices& svc_;
    PropertyStore& store_;
    void ClosePlayer();
    QPlainTextEdit* TargetMemo() const;
    int shownType_ = -1;
    MediaExportDialog exportDlg_;
    QWidget* menuOver_ = nullptr;
};

}  // namespace tessarin
