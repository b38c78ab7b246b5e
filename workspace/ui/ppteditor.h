// The "Property Editor": the property window's services in a fixed tool
// window, a media browser on the left and the title and description beside
// it. A folder is shown with the browser hidden; the same title edit and
// description memo serve folders and media. It never resizes for the
// medium's type, and the display options do not apply to it. Saving works
// as in the property window: a failed write keeps its edit modified and
// ShowFor keeps the object it showed. Its browser has four pages: the
// picture, audio and video (the player bar below a picture of a sound or
// the video itself), the text and the OLE object.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>

#include "workspace/ui/pptdialog.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;

namespace tessarin {

class TPropertyEditor : public QDialog {
    Q_OBJECT
public:
    TPropertyEditor(QWidget* owner, const AppServices& services, PropertyStore& store);

    bool ShowFor(TDbFolder* folder);
    bool ShowFor(const TDbMediaRef& media);
    bool ShowFor();
    bool SaveChanges();
    bool LoadImage(const QString& fileName, int mediaType);

    std::function<int()> PrintTag;
    std::function<void()> PrintRequested;
    std::function<void()> ExplorerToFront;
    std::function<void(TDbFolder*)> FolderRetitled;
    std::function<void(TDbMedia*)> MediaRetitled;
    std::function<void(TDbMedia*)> NailChanged;

    bool FStayOnTop = false;
    TDbFolder* FFolder = nullptr;
    std::weak_ptr<TDbMedia> FMedia;
    int FImageWidth = 0, FImageHeight = 0;
    bool ImageMode = false;

    QFrame* BoundPanel;
    QStackedWidget* PageControl;
    QWidget *ImageSheet, *AVSheet, *TextSheet, *OleSheet;
    QFrame* ImageBound;
    TImageWindow* ImageWindow;
    QPlainTextEdit* MediaText;
    QFrame* TitlePanel;
    QLabel *Label1, *Label2, *MediaTitle;
    QLineEdit* MediaTitleEdit;
    QPlainTextEdit* MediaDescription;
    QWidget* AVIPanel;
    QLabel* AudioImage;
    QWidget* FVideoPanel;
    TMediaControls* Panel3;
    TOleContainer* OleContainer;
    QWidget *FloatPanel, *WH_Image, *RD_Image;
    QTimer* Timer1;
    PropertyMenus Menus;
    bool FPlaying = false;
    MediaPlayer* Player() const { return Panel3->Player; }
    ~TPropertyEditor() override;

public slots:
    // The pin: pinned, the window stays when it loses the focus; hiding it
    // unpins it.
    void WH_ImageClick();
    void RD_ImageClick();
    void PopupMenuClick(int groupIndex);
    void PopupMenuPopup();
    // Before the text menu opens over target (the title edit, the
    // description or the text): the items it offers there.
    void PopupMenu1Popup(QWidget* target);
    void TextMenuAction(QWidget* target, const QString& name);
    void ExportClick();
    bool ExportMedia(const QString& fileName, int filterIndex);
    void Timer1Timer();
    void FitBest1Click();
    void FitInWindow1Click();
    void UpDate1Click();
    void MediaTitleEditExit();
    void FormDeactivate();
    // "Export..." of the text menu on target: the modified mark stays.
    bool ExportText(QPlainTextEdit* target, const QString& fileName);

protected:
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool ShowObject(TDbFolder* folder, const TDbMediaRef& media);
    void ApplyLayout();
    void CentreImage();
    void LoadDescription(const std::string& oid, int kind);
    void Notice(int id);
    void ClosePlayer();
    void PlaceVideo();

    const AppServices& svc_;
    PropertyStore& store_;
    QWidget* menuTarget_ = nullptr;
};

}  // namespace tessarin
