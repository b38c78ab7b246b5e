// The "Print Form" window: prints one image on one page of the current
// printer at a scale ("Actual", a zoom-in or zoom-out ratio), at one of five
// positions inside four paper margins (cm), or at an explicit printed size,
// with a small page preview. The placement arithmetic is PlacePrintImage;
// this window keeps the choices and shows their result.
//
// Which image it prints is fixed when it is shown: Tag 1 asks the visible
// property window (PropertyImage), Tag 2 loads the last selected medium of
// the active folder window (LastSelected) afresh. Print prints exactly the
// image it previewed; without one it prints nothing and says so (1027).
#pragma once
#include <QDialog>
#include <QImage>
#include <functional>
#include <optional>

#include "plat/qt/appservices.h"
#include "workspace/db/wsrecords.h"
#include "workspace/model/printlayout.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace tessarin {

// A titled group of radio buttons with the index of the checked one.
class TRadioGroup : public QWidget {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QString ItemText(int index) const;

signals:
    void Clicked();

private:
    QButtonGroup* buttons_;
    QGroupBox* box_;
};

class TPrintForm : public QDialog {
    Q_OBJECT
public:
    TPrintForm(QWidget* owner, const AppServices& services);
    ~TPrintForm() override;

    // 0 while hidden; 1 printing from a property window, 2 from a folder window.
    int Tag = 0;
    // The image of the visible property window (the dialog's, else the
    // editor's); false when neither is visible.
    std::function<bool(QImage*)> PropertyImage;
    // The last selected medium of the active folder window, if any.
    std::function<std::optional<TsMedia>()> LastSelected;

    // Layout state, kept between showings. Dots are printer dots.
    int DotsPerInch = 0;
    double DotsPerCm = 0;
    bool PrinterReady = false;
    PrintRect SrcRect, DestRect;
    std::int32_t PageW = 0, PageH = 0, ImgW = 0, ImgH = 0, BaseW = 0, BaseH = 0, AreaW = 0, AreaH = 0;
    double Ratio = 0;

    QPushButton *PrinterSetup, *PrintPreview, *PrintBtn, *CancelBtn;
    QTabWidget* PageControl1;
    QWidget *PrintStyleSheet, *OptionSheet;
    TRadioGroup *PrintStyle, *ZoomIn, *ZoomOut, *ImagePos;
    QLineEdit *ZoomInEdit, *ZoomOutEdit;
    QLabel *Label1, *Label2;
    QGroupBox* PaperMargin;
    QLineEdit *LeftMargin, *RightMargin, *TopMargin, *BottomMargin;
    QCheckBox *FitBest, *FullPage;
    QLineEdit *ImageWidthEdit, *ImageHeightEdit;
    QLabel *Label8, *Label9, *Label10, *Label3;
    QFrame *BoundPanel, *PaperPanel, *MarginRect;
    QFrame* Shape1;
    QLabel* PreviewImage;
    QLineEdit *PageWidthEdit, *PageHeightEdit;

    // The image this showing prints (null when none was found).
    const QImage& PrintImage() const { return image_; }

public slots:
    void FormCreate();
    void FormShow();
    void PrintPreviewClick();
    void PrinterSetupClick();
    void PrintBtnClick();
    void CancelBtnClick();
    void PrintStyleClick();
    void ZoomInClick();
    void ZoomOutClick();
    void ZoomEditExit(QLineEdit* edit);
    void ImagePosClick();
    void PaperMarginExit(QLineEdit* edit);
    void ImageSizeEditExit(QLineEdit* edit);
    void FitBestClick();
    void FullPageClick();
    void OptionSheetEnter();
    // The Enter key in an edit runs its exit step.
    void ZoomEditKeyDown(QLineEdit* edit, int key);
    void MarginKeyDown(QLineEdit* edit, int key);
    void ImageSizeKeyDown(QLineEdit* edit, int key);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // 0, or the message that says why the printer cannot be used.
    int PrinterInitial();
    bool TakeImage();
    void Notice(int id, QLineEdit* select = nullptr);
    void UpdatePreviewSize();
    bool ReadZoom(QLineEdit* edit, int* n);
    void ApplyZoom(bool in, int item, int n);
    PrintMargins Margins() const;
    void RunGuarded(const std::function<void()>& step);

    const AppServices& svc_;
    QImage image_;
    bool showing_ = false;
};

}  // namespace tessarin
