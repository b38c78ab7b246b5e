/*
 * Paints a slide's background and turns mouse and drag input on it into new objects or a
 * selection. The paint box receives the Qt events and hands them to TSlideBack, which works on the
 * active slide in the shared authoring state. A press starts a band, moves stretch it and the
 * release either inserts an object or selects, so the calls must come in that order. Drawn and
 * dropped objects both become a filled record that InsertObject appends, shows and selects, at
 * once or through the timer.
 */
#include "authoring/author/slideback.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>

#include "authoring/model/cbdbslide.h"
#include "authoring/model/cbstate.h"
#include "authoring/model/cbobjview.h"
#include "authoring/model/cbzoom.h"
#include "authoring/bodies/cbobjwidgets.h"
#include "authoring/edit/rubbercanvas.h"
#include "authoring/model/cbviews.h"
#include "authoring/ui/gfvcl.h"
#include "plat/qt/dlgservice.h"
#include "plat/qt/imgcodec.h"
#include "workspace/db/wsmedia.h"
#include "workspace/model/mediadrag.h"

namespace {
// The lowest byte is red, the reverse of Qt's own packed colours: 0x0000FF gives red and 0xFF0000
// blue.
QColor FromBgr(std::uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

constexpr int kSelectDelayMs = 100;
constexpr std::int32_t kBarWidth = 1200;  // 12 seconds in hundredths
// Screen pixels at whatever zoom is set, so at a factor of 0.5 the full-scale size stored is 200.
constexpr int kMediaSize = 100;           // a dropped medium, a media tool's click

// The open dialogs of the media tools.
struct MediaTool {
    const char* title;
    // Pairs of a shown name and its patterns, split by |, with several patterns joined by
    // semicolons.
    const char* filter;
};
constexpr MediaTool kVideoTool{"Insert Video", "AVI( *.avi)|*.avi"};
constexpr MediaTool kAudioTool{"Insert Audio",
                               "Audio|*.wav;*.mid;*.rmi|WAV( *.wav)|*.wav|"
                               "MIDI( *.mid)|*.mid|RMI( *.rmi)|*.rmi"};
constexpr MediaTool kImageTool{"Insert Image",
                               "Image|*.bmp;*.jpg;*.pcx;*.png;*.tga;*.tif;*.gif|BMP( *.bmp)|*.bmp|JPG( *.jpg)|*.jpg|"
                               "PCX( *.pcx)|*.pcx|"
                               "PNG( *.png)|*.png|TGA( *.tga)|*.tga|"
                               "TIF( *.tif)|*.tif|GIF( *.gif)|*.gif"};

// The media a slide can hold: pictures (but types 9 and 10), sounds and
// video clips.
bool SlideTakesMedium(std::int32_t type) {
    // 98 passes and 99 does not; 100 and 299 pass and 300 does not. There is no lower limit on the
    // first range.
    return (type < 99 && type != 9 && type != 10) || (type >= 100 && type <= 299);
}
}  // namespace

TBackPaintBox::TBackPaintBox(TSlideBack* back) : QWidget(back), back_(back) {
    // Without this Qt sends the box no drag or drop events.
    setAcceptDrops(true);
    setProperty(kBackdropProperty, true);
}

void TBackPaintBox::dragEnterEvent(QDragEnterEvent* e) {
    // Only the source and the presence of a medium are judged here, not its type. A medium the
    // slide cannot hold is thus let in and then has no effect when dropped.
    if (back_->BackDragOver(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TBackPaintBox::dragMoveEvent(QDragMoveEvent* e) {
    if (back_->BackDragOver(e->mimeData()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TBackPaintBox::dropEvent(QDropEvent* e) {
    try {
        const QPoint p = e->position().toPoint();
        if (back_->BackDragOver(e->mimeData())) {
            // Accepted before the insert is tried, so the drop counts as taken even if the
            // medium's type is refused.
            e->acceptProposedAction();
            back_->BackDragDrop(e->mimeData(), p.x(), p.y());
        }
    } catch (...) {
    }
}

void TBackPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    back_->BackPaint(p);
    // The band, dotted, above the picture: our stand-in for drawing it
    // inverted onto the screen.
    if (back_->BandActive && back_->Canvas == nullptr) {
        const BandBox& b = back_->BandRect;
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The band keeps the press point first, so a drag up or to the left gives swapped corners
        // that have to be put in order.
        p.drawRect(QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom)).normalized());
    }
}

// No exception leaves an event handler: a failed step leaves the band.
void TBackPaintBox::mousePressEvent(QMouseEvent* e) {
    try {
        // The box fills its parent from (0, 0), so its coordinates serve as those of TSlideBack
        // without conversion.
        back_->BackMouseDown(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
    } catch (...) {
    }
}

void TBackPaintBox::mouseMoveEvent(QMouseEvent* e) {
    try {
        back_->BackMouseMove(e->position().toPoint().x(), e->position().toPoint().y());
    } catch (...) {
    }
}

void TBackPaintBox::mouseReleaseEvent(QMouseEvent* e) {
    try {
        back_->BackMouseUp(e->button(), e->position().toPoint().x(), e->position().toPoint().y());
    } catch (...) {
    }
}

// Keeps a reference to the state, which must therefore outlive this widget. The background starts
// at full screen size and white.
TSlideBack::TSlideBack(TAuthoringState& state, QSize screen, QWidget* parent)
    : QWidget(parent), BackPaintBox(new TBackPaintBox(this)), SelectTimer(new QTimer(this)), st_(state) {
    SelectTimer->setInterval(kSelectDelayMs);
    // Fires once per start; starting it again while it is waiting begins the delay anew.
    SelectTimer->setSingleShot(true);
    connect(SelectTimer, &QTimer::timeout, this, [this] {
        try {
            SelectTimerTimer();
        } catch (...) {
        }
    });
    setAutoFillBackground(true);
    setGeometry(0, 0, screen.width(), screen.height());
    SetColor(0xFFFFFF);
    // Set by hand because Qt holds back the resize event of a widget that is not yet visible.
    BackPaintBox->setGeometry(rect());
}

// The fill must not be null. It becomes a child of this widget, which then owns it, and from here
// on it follows each resize through FitChildren.
void TSlideBack::AttachGradient(TGradientFill* fill) {
    gradient_ = fill;
    fill->setParent(this);
    fill->setProperty(kBackdropProperty, true);
    fill->setGeometry(rect());
    fill->lower();  // behind the paint box and the objects
    // Needed after setParent, which hides the widget it moves.
    fill->show();
}

void TSlideBack::SetColor(std::uint32_t color) {
    QPalette pal = palette();
    // Visible because the constructor turned on autoFillBackground, which paints this palette
    // colour.
    pal.setColor(QPalette::Window, FromBgr(color));
    setPalette(pal);
}

void TSlideBack::BackPaint(QPainter& p) const {
    // Also keeps the tile counts below from dividing by a zero size.
    if (BackBitmap.isNull()) return;
    const int W = width(), H = height(), w = BackBitmap.width(), h = BackBitmap.height();
    switch (BackgroundStyle) {
        case 1:
            p.drawImage(QRect(0, 0, W, H), BackBitmap);
            break;
        case 2:
            // One row and column more than the whole division gives, to cover the rest. For a
            // width of 100 and a picture 40 wide, columns 0 to 2 cover 120.
            for (int r = 0; r <= H / h; ++r)
                for (int c = 0; c <= W / w; ++c) p.drawImage(c * w, r * h, BackBitmap);
            break;
        default:
            // A picture larger than the area gets negative offsets, so it is cut off evenly on
            // both sides.
            p.drawImage(QRect((W - w) / 2, (H - h) / 2, w, h), BackBitmap);
            break;
    }
}

void TSlideBack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitChildren();
    SlideBackResize();
}

void TSlideBack::FitChildren() {
    BackPaintBox->setGeometry(rect());
    if (gradient_ != nullptr) gradient_->setGeometry(rect());
}

// Shows the remaining objects again and rescales the picture for the current zoom. ZoomPercent
// must therefore be set before the resize that leads here.
void TSlideBack::SlideBackResize() {
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr) return;
    for (const auto& o : slide->ObjectList.Items())
        if (!o->Deleted) o->ShowObject(this);
    if (slide->BackgroundPath.empty()) return;
    // A picture that no longer loads keeps the last scaled one: the slide
    // itself reported it when it was shown.
    QImage picture;
    if (st_.images == nullptr ||
        st_.images->Load(QString::fromStdString(slide->BackgroundPath), 1, &picture) != 0 || picture.isNull())
        return;
    const double f = ZoomFactor(st_.ZoomPercent);
    const int w = ScaledToZoom(picture.width(), f), h = ScaledToZoom(picture.height(), f);
    if (w <= 0 || h <= 0) return;
    PictureWidth = picture.width();
    PictureHeight = picture.height();
    // Scaled from the freshly loaded picture, not from the last bitmap, so repeated zooming does
    // not add up losses.
    BackBitmap = picture.scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    BackPaintBox->update();
}

void TSlideBack::BackMouseDown(Qt::MouseButton button, int x, int y) {
    if (st_.PlayMode) return;
    if (window() != nullptr) window()->setFocus();
    DownPoint = QPoint(x, y);
    ClickOnly = false;
    // Another button still clears the selection below but starts no band, so its release neither
    // inserts nor selects.
    if (button == Qt::LeftButton) BandActive = true;
    if (st_.ActiveSlide != nullptr) {
        st_.ActiveSlide->SelList.ClearSelection();
        emit SelectionChanged();
    }
}

void TSlideBack::BackMouseMove(int x, int y) {
    if (st_.PlayMode || !BandActive) return;
    BandRect = {DownPoint.x(), DownPoint.y(), x, y};
    if (Canvas != nullptr) {
        // The canvas gets screen coordinates, as it is not tied to this widget's origin.
        const QPoint a = mapToGlobal(DownPoint), b = mapToGlobal(QPoint(x, y));
        Canvas->SetBand(this, {a.x(), a.y(), b.x(), b.y()});
    }
    BackPaintBox->update();
}

// Ends the band whichever button is released. DownPoint has to stay valid until the end, because
// SelectInBand still reads it.
void TSlideBack::BackMouseUp(Qt::MouseButton, int x, int y) {
    if (st_.PlayMode) return;
    // The release point ends the band even without a move before it.
    DrawnRect = ::DrawnRect(DownPoint.x(), DownPoint.y(), x, y, &ClickOnly);
    const bool band = BandActive;
    // Cleared before the insert, which may open a file dialog, so that mouse moves or repaints
    // meanwhile find no active band.
    BandActive = false;
    if (Canvas != nullptr) Canvas->ClearBand(this);
    TDbSlide* slide = st_.ActiveSlide;
    if (band && slide != nullptr) {
        if (InsertTool != Tool::Arrow) {
            TsObject rec;
            if (InsertDrawnObject(rec)) {
                const ObjClass c = ObjClassOf(rec.Obj_TypeId);
                // A drawn video is selected with delay too, while a dropped one is selected at
                // once.
                InsertObject(rec, c == ObjClass::Image || c == ObjClass::Video || c == ObjClass::Audio);
            }
            // Every insert tool draws one object, then the arrow is back.
            InsertTool = Tool::Arrow;
            emit ToolReleased();
        } else {
            SelectInBand(x, y);
            if (TAuthoringViews* v = st_.views) {
                // The rows are emptied first and then filled from the new selection, so they match
                // it exactly.
                v->ClearRows();
                for (TDbObject* o : slide->SelList.items) v->AddObject(o);
            }
            emit SelectionChanged();
        }
    }
    BandRect = {};
    DownPoint = QPoint(0, 0);
    BackPaintBox->update();
}

// Compares the band with the objects' pixel boxes and sets the selection to match. It works in
// list order, which becomes the order of the selection when that was empty before.
void TSlideBack::SelectInBand(int x, int y) {
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr) return;
    const BandBox band{std::min(DownPoint.x(), x), std::min(DownPoint.y(), y), std::max(DownPoint.x(), x),
                       std::max(DownPoint.y(), y)};
    for (const auto& o : slide->ObjectList.Items()) {
        if (o->Deleted) continue;
        TObjectView* body = o->ActiveMedia();
        // An object with no visible design body is passed over, and its selection state stays as
        // it was.
        if (body == nullptr || !body->IsVisible(BodyRole::Design)) continue;
        if (BandTouches(band, {o->Left, o->Top, o->Left + o->Width, o->Top + o->Height}))
            slide->SelList.AddSelected(o.get());
        else
            slide->SelList.RemoveSelected(o.get());
    }
}

// Fills rec for the current tool from DrawnRect and ClickOnly, which BackMouseUp must have set
// before. Nothing is added to the slide here; on false rec may be partly filled and must not be
// used.
bool TSlideBack::InsertDrawnObject(TsObject& rec) {
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr || st_.ActiveClearBook == nullptr) return false;
    rec.Caption.clear();
    rec.Obj_Flag = false;
    int clickW = 0, clickH = 0;
    switch (InsertTool) {
        case Tool::Text:
            rec.Obj_TypeId = 410;
            rec.Caption = rec.Title = "Text";
            clickW = 80, clickH = 30;
            break;
        case Tool::Button:
            rec.Obj_TypeId = 420;
            rec.Caption = rec.Title = "Button";
            clickW = 80, clickH = 30;
            break;
        case Tool::Memo:
            rec.Obj_TypeId = 430;
            rec.Caption = rec.Title = "Memo";
            clickW = 150, clickH = 100;
            break;
        case Tool::Video:
        case Tool::Audio:
        case Tool::Image: {
            const MediaTool& t = InsertTool == Tool::Video ? kVideoTool : InsertTool == Tool::Audio ? kAudioTool : kImageTool;
            if (Dialogs == nullptr) return false;
            const QString file = Dialogs->OpenFile(window(), QString::fromUtf8(t.title), QString::fromUtf8(t.filter), QString());
            // An empty name means the dialog was cancelled.
            if (file.isEmpty()) return false;
            const std::string path = file.toStdString();
            rec.Obj_TypeId = MediaTypeOfExtension(ExtensionOf(path));
            rec.MediaPath = path;
            rec.Title = QFileInfo(file).fileName().toStdString();
            clickW = clickH = kMediaSize;
            break;
        }
        default:
            return false;
    }
    rec.OID = kMemoryOid;
    rec.CB_Id = st_.ActiveClearBook->CB_Id;
    rec.Slide_Id = slide->Slide_Id;
    rec.Obj_Link_CBId = rec.Obj_Link_SlideId = 0;
    rec.Deleted = false;
    rec.Bar_Left = st_.PlayPosition;
    rec.Bar_Width = kBarWidth;
    rec.Left = DrawnRect.left;
    rec.Top = DrawnRect.top;
    // A click takes the tool's default size, a drag the size drawn.
    rec.Width = ClickOnly ? clickW : DrawnRect.right - DrawnRect.left;
    rec.Height = ClickOnly ? clickH : DrawnRect.bottom - DrawnRect.top;
    const double f = ZoomFactor(st_.ZoomPercent);
    // The _S values are independent of the zoom: 100 pixels at a factor of 0.5 are stored as 200.
    rec.Left_S = rec.Left / f;
    rec.Top_S = rec.Top / f;
    rec.Width_S = rec.Width / f;
    rec.Height_S = rec.Height / f;
    const std::size_t n = slide->ObjectList.Count();
    // Always 1000 above the last entry, so 0 and 1000 are followed by 2000. An entry marked
    // Deleted but still in the list counts too.
    rec.Index = n == 0 ? 0 : slide->ObjectList[n - 1]->Index + 1000;
    return true;
}

// The shared end of drawing and dropping. The object is shown before the other views hear of it,
// and the slide is marked as changed in either case.
void TSlideBack::InsertObject(const TsObject& rec, bool delayed) {
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr) return;
    TDbObject* o = slide->ObjectList.Append(rec);
    InsertedObject = o;
    o->ShowObject(this);
    st_.SlideModified = true;
    if (TAuthoringViews* v = st_.views) {
        v->NewTimeObject(o);
        v->SelectObjectRow(o);
        v->AddObjectNode(o);
    }
    if (delayed) {
        // A second insert within the delay restarts the timer, and then only the later object is
        // selected.
        SelectTimer->start();
    } else {
        slide->SelList.SelectOnly(o);
        emit SelectionChanged();
    }
}

// Selects the object inserted last, if it still belongs to the active slide.
void TSlideBack::SelectTimerTimer() {
    SelectTimer->stop();
    TDbSlide* slide = st_.ActiveSlide;
    // The object may have gone with its slide, or another slide may be
    // active by now: only an object of the active slide is selected.
    if (InsertedObject.isNull() || slide == nullptr) return;
    const auto& items = slide->ObjectList.Items();
    if (std::none_of(items.begin(), items.end(), [this](const auto& o) { return o.get() == InsertedObject.data(); }))
        return;
    slide->SelList.SelectOnly(InsertedObject.data());
    emit SelectionChanged();
}

// The one test for drag enter, move and drop. Only the first medium in the drag is looked at.
bool TSlideBack::BackDragOver(const QMimeData* data) const {
    const MediaDragData* drag = MediaDragData::Of(data);
    return drag != nullptr && drag->Source == MediaDragSource::FolderExplorer && !drag->Media.empty() &&
           drag->Media[0] != nullptr;
}

void TSlideBack::BackDragDrop(const QMimeData* data, int x, int y) {
    // Checked again because Media[0] is dereferenced below.
    if (!BackDragOver(data) || st_.ActiveSlide == nullptr) return;
    const MediaDragData* drag = MediaDragData::Of(data);
    TsObject rec;
    if (!InsertDroppedObject(*drag->Media[0], rec, x, y)) return;
    const ObjClass c = ObjClassOf(rec.Obj_TypeId);
    // A dropped clip selects at once; pictures and sounds a moment later.
    InsertObject(rec, c == ObjClass::Image || c == ObjClass::Audio);
}

// Fills rec for a medium whose top left corner lies at the drop point. It returns false, and no
// object is made, when there is no slide or book or when the type cannot go on a slide.
bool TSlideBack::InsertDroppedObject(const TDbMedia& medium, TsObject& rec, int x, int y) {
    TDbSlide* slide = st_.ActiveSlide;
    if (slide == nullptr || st_.ActiveClearBook == nullptr) return false;
    const std::int32_t type = medium.Media.MediaType;
    if (!SlideTakesMedium(type)) return false;
    rec.Caption.clear();
    // The folder's stored file object is referred to, not uploaded again.
    rec.Obj_Flag = true;
    rec.Obj_TypeId = type;
    rec.MediaPath = medium.Media.MediaPath;
    rec.Title = medium.Media.Title;
    rec.OID = kMemoryOid;
    rec.CB_Id = st_.ActiveClearBook->CB_Id;
    rec.Slide_Id = slide->Slide_Id;
    rec.Deleted = false;
    rec.Bar_Left = st_.PlayPosition;
    rec.Bar_Width = kBarWidth;
    rec.Left = x;
    rec.Top = y;
    rec.Width = rec.Height = kMediaSize;
    const double f = ZoomFactor(st_.ZoomPercent);
    rec.Left_S = rec.Left / f;
    rec.Top_S = rec.Top / f;
    rec.Width_S = rec.Width / f;
    rec.Height_S = rec.Height / f;
    const std::size_t n = slide->ObjectList.Count();
    rec.Index = n == 0 ? 0 : slide->ObjectList[n - 1]->Index + 1000;
    rec.Obj_Link_CBId = rec.Obj_Link_SlideId = 0;
    rec.LinkCBTitle = rec.LinkSlideTitle = "None";
    return true;
}
