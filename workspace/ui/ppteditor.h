// The "Property Editor": the property window's services in a fixed tool
// window, a media browser on the left and the title and description beside
// it. A folder is shown with the browser hidden; the same title edit and
// description memo serve folders and media. It never resizes for the
// medium's type, and the display options do not apply to it. Saving works
// as in the property window: a failed write keeps its edit modified and
// ShowFor keeps the object it showed.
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

public slots:
    // The pin: pinned, the window stays when it loses the focus; hiding it
    // unpins it.
    void WH_ImageClick() { FStayOnTop = true; }
    void RD_ImageClick() { FStayOnTop = false; }
    void PopupMenuClick(int groupIndex);
    void UpDate1Click();
    void MediaTitleEditExit();
    void FormDeactivate();
    // "Export..." of the text menu on target: the modified mark stays.
    bool ExportText(QPlainTextEdit* target, const QString& fileName);

protected:
    void changeEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool ShowObject(TDbFolder* folder, const TDbMediaRef& media);
    void ApplyLayout();
    void CentreImage();
    void LoadDescription(const std::string& oid, int kind);
    void Notice(int id);

    const AppServices& svc_;
    PropertyStore& store_;
};

}  // namespace tessarin
