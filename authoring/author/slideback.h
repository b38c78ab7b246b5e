// The slide background: the surface the active slide is shown on. Behind
// it the authoring window's gradient fill paints the slide's colour or
// gradient; its paint box on top paints the background picture centred,
// stretched over the surface or tiled. Whenever its size changes it shows
// the active slide's objects again at the window's zoom and rescales the
// picture.
#pragma once
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "authoring/draw/bandrect.h"

struct TAuthoringState;
struct TsObject;
struct TDbMedia;
class TDbObject;
class QMimeData;
class QTimer;
class TGradientFill;
class RubberCanvas;
namespace tessarin {
class DialogService;
}

class TSlideBack;

// The paint box: it fills the panel and paints the picture.
class TBackPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TBackPaintBox(TSlideBack* back);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TSlideBack* back_;
};

class TSlideBack : public QWidget {
    Q_OBJECT
public:
    // Placed at (0, 0) with the screen's size, white.
    TSlideBack(TAuthoringState& state, QSize screen, QWidget* parent = nullptr);

    // 0 centre, 1 full, 2 tile.
    int BackgroundStyle = 0;
    // The picture scaled by the zoom factor; null when the slide has none.
    QImage BackBitmap;
    int PictureWidth = 0;
    int PictureHeight = 0;
    // The user chose the zoom; clear: the window fits the view.
    bool FixedZoom = false;

    TBackPaintBox* BackPaintBox;
    // The window's gradient fill, parented here, filling the panel from
    // behind the paint box.
    void AttachGradient(TGradientFill* fill);
    void SetColor(std::uint32_t color);  // 0x00BBGGRR
    // Paints the picture by BackgroundStyle into a surface of the panel's
    // size (the paint box's painter, or a test's image).
    void BackPaint(QPainter& painter) const;
    // The pressed tool of the object toolbar; Arrow selects with the band.
    enum class Tool { Arrow, Text, Button, Memo, Video, Audio, Image };
    Tool InsertTool = Tool::Arrow;
    QPoint DownPoint;
    BandBox BandRect;   // press and current point while a band is drawn
    BandBox DrawnRect;  // the released band, normalised
    bool BandActive = false;
    bool ClickOnly = false;
    // The object last inserted by drawing or dropping (null once freed).
    QPointer<TDbObject> InsertedObject;
    // Selects InsertedObject once, 100 ms after an insert of a picture or
    // a sound, whose body shows only once its medium is read.
    QTimer* SelectTimer;
    // Where the band is drawn, above the objects (the authoring window's
    // rubber canvas); none: the paint box draws it below them.
    RubberCanvas* Canvas = nullptr;
    // The main window's file dialogs, for the media tools.
    tessarin::DialogService* Dialogs = nullptr;

    // The band and its release, in the background's coordinates.
    void BackMouseDown(Qt::MouseButton button, int x, int y);
    void BackMouseMove(int x, int y);
    void BackMouseUp(Qt::MouseButton button, int x, int y);
    // Selects, in object-list order, the shown objects the band from
    // DownPoint to (x, y) touches; unselects the others.
    void SelectInBand(int x, int y);
    // Fills a new object's record from the pressed tool and DrawnRect;
    // false means no object.
    bool InsertDrawnObject(TsObject& record);
    // Drops from the folder explorer: only a drag of the program's own
    // media from a node of the folder explorer is taken.
    bool BackDragOver(const QMimeData* data) const;
    void BackDragDrop(const QMimeData* data, int x, int y);
    // Fills a new object's record for a medium dropped at (x, y); false for
    // a medium a slide cannot hold (text files, OLE objects and the rest).
    bool InsertDroppedObject(const TDbMedia& medium, TsObject& record, int x, int y);
    void SelectTimerTimer();

    // Shows the active slide's objects again at the zoom and rescales its
    // background picture.
    void SlideBackResize();
    // The paint box and the gradient fill take the panel's size (also
    // while hidden, when no resize event arrives yet).
    void FitChildren();

signals:
    // An insert tool drew its object: the arrow tool is pressed again.
    void ToolReleased();
    // The slide's selection changed (the timeline follows it).
    void SelectionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes the object of a filled record on the active slide with its
    // timeline row and explorer node, and selects it (100 ms later when
    // delayed).
    void InsertObject(const TsObject& record, bool delayed);
    TAuthoringState& st_;
    TGradientFill* gradient_ = nullptr;
};
