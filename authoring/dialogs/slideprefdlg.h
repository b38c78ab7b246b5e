// The two dialogs about the look of the slide: the preference dialog (the
// slide's colour, a gradient to white, a background picture with its style,
// and a small preview) and the zoom dialog (fit to the window, or a fixed
// zoom percentage). The preference dialog hands a new picture over as a
// Windows bitmap in the private temporary directory ("QvWpFile.bmp"); the
// zoom dialog sets the slide background's fixed-zoom flag itself, at once.
#pragma once
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QRadioButton>
#include <QSize>
#include <QToolButton>
#include <optional>
#include <vector>

#include "authoring/model/cbstate.h"

class TGradientFill;
class TPreferenceDlg;
namespace tessarin {
class DialogService;
class ImageCodec;
}  // namespace tessarin

// The preview's size: the picture scaled by the panel over the screen,
// each side truncated.
QSize PreviewSizeOf(QSize picture, QSize panel, QSize screen);
// Where the tiles of a preview go on the panel: rows 0 to panel height ÷
// preview height and columns 0 to panel width ÷ preview width, both ends
// included. Nothing for a preview with a side of 0 (a picture so small it
// scales to nothing), which would otherwise divide by zero.
std::vector<QPoint> PreviewTiles(QSize panel, QSize preview);

// The preview's paint box: the picture over the gradient.
class TPreviewPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TPreviewPaintBox(TPreferenceDlg* dlg);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPreferenceDlg* dlg_;
};

class TPreferenceDlg : public QDialog {
    Q_OBJECT
public:
    // The slide's present look: its background's style, colour (0x00BBGGRR)
    // and whether it shows a picture, read from the active slide and its
    // background by the opener.
    struct Look {
        int backgroundStyle = 0;
        std::uint32_t color = 0xFFFFFF;
        bool hasPicture = false;
    };
    TPreferenceDlg(TAuthoringState& state, const Look& look, QSize screen, tessarin::DialogService* dialogs,
                   tessarin::ImageCodec* images, QWidget* parent = nullptr);

    QPushButton* InsertWP;
    QPushButton* WallpaperClear;
    QButtonGroup* WallpaperStyle;  // ids 0 Center, 1 Full, 2 Tile
    QPushButton* SlideColor;
    QCheckBox* GradientCheckBox;
    QFrame* PreviewPanel;
    TGradientFill* GradientFill;
    TPreviewPaintBox* PreviewPaintBox;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    QImage PreviewBitmap;
    QImage WallpaperBitmap;
    bool WallpaperChanged = false;
    bool ColorChanged = false;
    // A picture was converted into WallpaperFile() by this dialog.
    bool WallpaperWritten = false;
    // The colour of PreviewPanel, 0x00BBGGRR.
    std::uint32_t PanelColor = 0xFFFFFF;
    // TempPath + "QvWpFile.bmp".
    std::string WallpaperFile() const;
    static constexpr const char* kFilter =
        "Image|*.bmp;*.jpg;*.pcx;*.png;*.tga|BMP( *.bmp)|*.bmp|JPG( *.jpg)|*.jpg|"
        "PCX( *.pcx)|*.pcx|PNG( *.png)|*.png|TGA( *.tga)|*.tga ";

    // Paints the preview into a surface of the panel's size.
    void PreviewPaint(QPainter& painter) const;
public slots:
    void FormCreate();
    void SlideColorClick();
    void GradientCheckBoxClick();
    void InsertWPClick();
    void WallpaperStyleClick();
    void WallpaperClearClick();

private:
    void MakePreview();
    void SetPanelColor(std::uint32_t bgr);
    TAuthoringState& st_;
    Look look_;
    QSize screen_;
    tessarin::DialogService* dialogs_;
    tessarin::ImageCodec* images_;
};

// The zoom box's bounds, which the dialog keeps as well.
inline constexpr int kZoomMin = 5;
inline constexpr int kZoomMax = 1000;

class TZoomForm : public QDialog {
    Q_OBJECT
public:
    // fixedZoom: the slide background's flag, changed at once by the check
    // box (also when the dialog is then cancelled).
    TZoomForm(bool& fixedZoom, int zoomPercent, MessageSink* sink, QWidget* parent = nullptr);
    QCheckBox* FixedCheckBox;
    QButtonGroup* FitRadioGroup;  // ids 0 to 4: 200, 100, 66, 50, 33
    QLineEdit* FitEdit;
    QToolButton* FitSpinUp;  // the two halves of FitSpinButton
    QToolButton* FitSpinDown;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    // The checked radio item, -1 for none.
    int FitItem() const;
    // The percentage an OK left (valid only after OK with the box ticked).
    int Percent() const;
public slots:
    void FormCreate();
    void FixedCheckBoxClick();
    void FitRadioGroupClick(int item);
    void FitSpinButtonDownClick();
    void FitSpinButtonUpClick();
    // OK: with a fixed zoom the field must hold a whole number from 5 to
    // 1000; otherwise message 1024 (followed by "(5..1000)" for a number
    // out of range) and the dialog stays open.
    void OkBtnClick();

private:
    void Step(int delta);
    void SelectItemOf(int percent);
    bool& fixed_;
    int zoom_;
    MessageSink* sink_;
    QWidget* group_;
};
