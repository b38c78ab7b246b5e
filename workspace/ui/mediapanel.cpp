// The media panel widget; see mediapanel.h.
#include "workspace/ui/mediapanel.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include "workspace/db/wsmedia.h"
#include "workspace/ui/mediagrid.h"

namespace tessarin {

namespace {

// Shows one medium as a framed widget and, on first display, turns its picture or a clip's first
// frame into a stored thumbnail. ShowPicture drives the work: LoadPicture picks a source by media
// type and fills picture_, a fresh label shows it, and FitImage places that label again on each
// resize. The panels share one context holding the services, the session and the image error. The
// record belongs to the model, so its pointer is tested before mouse events are forwarded, and the
// holder detaches the panel before the widget goes away.
constexpr int kBevel = 1;

bool IsPictureType(int t) { return t == 1 || (t >= 3 && t <= 8); }
// Types that have no picture of their own and get a drawn one. Video, 200 to 299, is left out
// because LoadPicture tries the clip's first frame before it falls back to a drawing.
bool IsKindType(int t) { return t == kMediaTypeText || (t >= 100 && t <= 199) || t == kMediaTypeOle; }

// A cursor shown while pictures load, put back on every way out.
class BusyCursor {
public:
    // Override cursors form a stack in Qt, so the nested use in ShowPicture and MakeThumbnail
    // works as long as each object pops just what it pushed. Without a GUI application nothing is
    // pushed, and set_ keeps the destructor from popping.
    BusyCursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            set_ = true;
        }
    }
    ~BusyCursor() {
        if (set_) QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool set_ = false;
};

}  // namespace

// The callback wins over the session when both are set. With neither, the answer is false and
// MakeThumbnail returns an empty path.
bool MediaPanelContext::StoreNail(const std::string& oid, const std::string& file, std::string* stored) {
    if (storeNail) return storeNail(oid, file, stored);
    if (session == nullptr) return false;
    return UpdateMediaNail(*session, oid, file, stored);
}

// The tests run upwards and each relies on the ones before it: 150 fails the first two and stops
// at 199, so it is audio. A type above 300 gets no label, and the hint is then the bare title.
QString TypeLabel(int t) {
    if (t < 99) return QStringLiteral("<Image>");
    if (t == 99) return QStringLiteral("<Text>");
    if (t <= 199) return QStringLiteral("<Audio>");
    if (t <= 299) return QStringLiteral("<Video>");
    if (t == 300) return QStringLiteral("<Ole>");
    return QString();
}

// Draws a 64 x 64 card: a coloured ground, a black outline and a short label. The outline runs
// from (8, 6) to (55, 57), and the label is centred in a rectangle over those same pixels. The
// null image for an unlisted type tells DrawTypePicture to leave the panel plain.
QImage DefaultTypePicture(int t) {
    QString label;
    QColor colour;
    if (t == kMediaTypeText) {
        label = QStringLiteral("TXT");
        colour = QColor(240, 240, 220);
    } else if (t >= 100 && t <= 199) {
        label = QStringLiteral("\u266b");
        colour = QColor(200, 220, 255);
    } else if (t >= 200 && t <= 299) {
        label = QStringLiteral("AVI");
        colour = QColor(220, 200, 255);
    } else if (t == kMediaTypeOle) {
        label = QStringLiteral("OLE");
        colour = QColor(220, 255, 220);
    } else if (t >= 0 && t < 99) {
        label = QStringLiteral("?");
        colour = QColor(230, 230, 230);
    } else {
        return QImage();
    }
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(colour);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(8, 6, 47, 51);
    QFont f = p.font();
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(8, 6, 48, 52), Qt::AlignCenter, label);
    return img;
}

TDbMediaPanel* TDbMediaPanel::Create(QWidget* owner, TDbMedia& media, MediaPanelContext& context) {
    return new TDbMediaPanel(owner, media, context);
}

TDbMediaPanel::TDbMediaPanel(QWidget* owner, TDbMedia& media, MediaPanelContext& context)
    : QFrame(owner), media_(&media), ctx_(context) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kBevel);
    setAutoFillBackground(true);
    // The panel's face, not the teal of the window it stands on.
    QPalette pal = palette();
    // The colour comes from the application's palette, not from the parent's. paintEvent reads
    // this same Window role to paint the selection outline out again.
    pal.setColor(QPalette::Window, QGuiApplication::palette().color(QPalette::Button));
    setPalette(pal);
    setToolTip(TypeLabel(media.Media.MediaType) + QString::fromStdString(media.Media.Title));
    hide();
}

TDbMediaPanel::~TDbMediaPanel() = default;

void TDbMediaPanel::SetBorderWidth(int b) {
    border_ = b < 0 ? 0 : b;
    FitImage();
    update();
}

// A picture given in the context takes precedence over the drawn one. Still-image types have no
// slot there and go straight to the drawing.
QImage TDbMediaPanel::TypePicture(int t) const {
    const QImage* given = nullptr;
    if (t == kMediaTypeText) given = &ctx_.textPicture;
    else if (t >= 100 && t <= 199) given = &ctx_.audioPicture;
    else if (t >= 200 && t <= 299) given = &ctx_.videoPicture;
    else if (t == kMediaTypeOle) given = &ctx_.olePicture;
    if (given != nullptr && !given->isNull()) return *given;
    return DefaultTypePicture(t);
}

QImage TDbMediaPanel::DrawTypePicture() const {
    // A panel without area still yields a 1 x 1 image, since a QImage of size zero is null and
    // cannot be painted on.
    const int w = width() > 0 ? width() : 1, h = height() > 0 ? height() : 1;
    QImage out(w, h, QImage::Format_RGB32);
    out.fill(palette().color(QPalette::Button));
    const QImage kind = media_ != nullptr ? TypePicture(media_->Media.MediaType) : QImage();
    if (!kind.isNull()) {
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);  // colour on colour
        p.drawImage(QRect(0, 0, w, h), kind);
    }
    return out;
}

QString TDbMediaPanel::SaveAviFirstFrame(const QString& clipPath) {
    if (ctx_.services == nullptr || ctx_.services->avi == nullptr || ctx_.services->temp == nullptr ||
        ctx_.services->images == nullptr)
        return QString();
    QImage frame;
    if (ctx_.services->avi->FirstFrame(clipPath, &frame) != AVI_OK || frame.isNull()) return QString();
    // The frame file lives in the program's private temporary directory,
    // never under a fixed name in a shared one.
    const QString file = ctx_.services->temp->FilePath(QStringLiteral("frame.bmp"));
    if (file.isEmpty()) return QString();
    // A file left from an earlier clip would pass the existence test below, so it is removed
    // before the save. The caller owns the returned file and deletes it.
    QFile::remove(file);
    if (ctx_.services->images->Save(file, IMG_BMP, frame) != IMG_OK || !QFile::exists(file)) return QString();
    return file;
}

std::string TDbMediaPanel::MakeThumbnail(const QImage& picture, int maxW, int maxH) {
    if (media_ == nullptr || ctx_.services == nullptr || ctx_.services->temp == nullptr || ctx_.services->images == nullptr)
        return {};
    BusyCursor busy;
    // The size is worked out from the picture's own dimensions and the given box. Width 0 means
    // there is no area, and the method leaves before any file is written.
    const GridSize size = ThumbnailSize(picture.width(), picture.height(), maxW, maxH);
    // A picture without area has nothing to scale: the caller shows the
    // kind picture instead of dividing by zero.
    if (size.w == 0) return {};
    const QString file = ctx_.services->temp->FilePath(QString::fromStdString(media_->Media.OID));
    if (file.isEmpty()) {
        ctx_.imageError = true;
        return {};
    }
    // The temporary file is named after the medium's OID. Removing an older one first means that
    // the existence test after the save speaks of this save.
    QFile::remove(file);
    const QImage thumb = picture.scaled(size.w, size.h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (ctx_.services->images->Save(file, IMG_BMP, thumb) != IMG_OK || !QFile::exists(file)) {
        ctx_.imageError = true;
        QFile::remove(file);
        return {};
    }
    std::string stored;
    // The bitmap is only a carrier: StoreNail reads it by path, so it can be deleted only after
    // that call, and it is deleted whether or not the store succeeded.
    const bool ok = ctx_.StoreNail(media_->Media.OID, file.toStdString(), &stored);
    QFile::remove(file);
    if (!ok || stored.empty()) return {};
    // picture_ changes only once the thumbnail is stored. After a failure it keeps its old value,
    // and LoadPicture chooses what to show.
    picture_ = thumb;
    return stored;
}

// Reads services and media_ without testing them, so LoadPicture has to check both first. False
// means that no thumbnail is stored or that it cannot be read, and the caller then makes a new
// one.
bool TDbMediaPanel::LoadThumbnail() {
    if (media_->Media.NailPath.empty()) return false;
    QImage img;
    if (ctx_.services->images->Load(QString::fromStdString(media_->Media.NailPath), IMG_BMP, &img) != IMG_OK) return false;
    picture_ = img;
    return true;
}

void TDbMediaPanel::LoadPicture() {
    // The state of an earlier display is cleared first, because the early returns below leave
    // these values as the final result.
    picture_ = QImage();
    fillsPanel_ = false;
    icon_ = false;
    if (media_ == nullptr || ctx_.services == nullptr || ctx_.services->images == nullptr || media_->Media.MediaPath.empty())
        return;
    const TsMedia& m = media_->Media;
    const int t = m.MediaType;
    const QString path = QString::fromStdString(m.MediaPath);
    ImageCodec* codec = ctx_.services->images;
    if (IsPictureType(t)) {
        if (LoadThumbnail()) return;
        QImage full;
        if (codec->Load(path, t, &full) == IMG_OK && !full.isNull()) {
            // The box for the thumbnail follows from the picture's size here, while a clip's frame
            // below is fitted to the panel's current size.
            const GridSize s = PictureThumbnailSize(full.width(), full.height());
            const std::string stored = MakeThumbnail(full, s.w, s.h);
            if (!stored.empty()) {
                media_->Media.NailPath = stored;
                return;
            }
            if (ctx_.imageError) return;  // no picture; the window stops
        }
        // Unreadable, or without area: the kind picture, not a division.
        picture_ = DrawTypePicture();
        fillsPanel_ = true;
    } else if (t == IMG_ICO || t == IMG_WMF) {
        // These two types are shown directly and get no thumbnail. If loading fails, picture_
        // stays null and the label stays empty.
        QImage img;
        if (codec->Load(path, t, &img) == IMG_OK) picture_ = img;
        icon_ = t == IMG_ICO;
    } else if (IsKindType(t)) {
        picture_ = DrawTypePicture();
        fillsPanel_ = true;
    } else if (t >= 200 && t <= 299) {
        if (LoadThumbnail()) return;
        const QString frame = SaveAviFirstFrame(path);
        QImage img;
        if (!frame.isEmpty() && codec->Load(frame, IMG_BMP, &img) == IMG_OK) {
            const std::string stored = MakeThumbnail(img, width(), height());
            // When the frame cannot be stored, it is shown at full size for this display, and
            // NailPath stays as it was. The next display then tries again.
            if (!stored.empty()) media_->Media.NailPath = stored;
            else picture_ = img;
        }
        if (!frame.isEmpty()) QFile::remove(frame);
        // Reached with a null picture when no frame could be read, so the clip gets the drawn
        // picture over the whole panel.
        if (picture_.isNull()) {
            picture_ = DrawTypePicture();
            fillsPanel_ = true;
        }
    }
}

void TDbMediaPanel::ShowPicture(QWidget* parent, MediaMouseTarget* target) {
    BusyCursor busy;
    // The panel stays hidden while it changes parent and loads, and is shown only once the label
    // has its picture and its place.
    hide();
    setParent(parent);
    target_ = target;
    delete image_;
    image_ = new QLabel(this);
    image_->setScaledContents(true);
    // Clicks on the picture are the panel's.
    image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    LoadPicture();
    if (!picture_.isNull()) image_->setPixmap(QPixmap::fromImage(picture_));
    FitImage();
    image_->show();
    show();
}

void TDbMediaPanel::FitImage() {
    if (image_ == nullptr) return;
    if (fillsPanel_) {
        // A drawn kind picture was made at panel size, so it ignores the border and covers
        // everything, the selection outline included.
        image_->setGeometry(0, 0, width(), height());
        return;
    }
    // The qualified name is needed: inside the class, FitImage alone would find this method and
    // not the free function that computes the rectangle.
    const GridRect r = tessarin::FitImage(width(), height(), border_, kBevel, picture_.width(), picture_.height(), icon_);
    image_->setGeometry(r.x, r.y, r.w, r.h);
}

void TDbMediaPanel::DrawSelectFrame() {
    if (media_ != nullptr) media_->Selected = true;
    update();
}

void TDbMediaPanel::EraseSelectFrame() {
    if (media_ != nullptr) media_->Selected = false;
    update();
}

void TDbMediaPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    // The frame is drawn on the panel's own surface, inside the border; a
    // picture covering the panel hides it, as the panel's children do.
    QPainter p(this);
    const bool selected = media_ != nullptr && media_->Selected;
    // Deselecting draws the same outline in the panel's face colour. With border 4 on a 100 x 120
    // panel, b is 7 and the corners are (7, 7) and (93, 113).
    p.setPen(QPen(selected ? QColor(0, 0, 255) : palette().color(QPalette::Window), 2));
    const int b = border_ + 3;
    const QPoint pts[] = {{b, b}, {width() - b, b}, {width() - b, height() - b}, {b, height() - b}, {b, b}};
    p.drawPolyline(pts, 5);
}

void TDbMediaPanel::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    FitImage();
}

void TDbMediaPanel::mousePressEvent(QMouseEvent* event) {
    if (target_ != nullptr && media_ != nullptr)
        target_->MediaMouseDown(*media_, event->button(), event->modifiers(), event->position().toPoint());
    // Accepting keeps the event from travelling on to the parent widget, even when the panel is
    // detached or has no target.
    event->accept();
}

void TDbMediaPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (target_ != nullptr && media_ != nullptr)
        target_->MediaMouseUp(*media_, event->button(), event->modifiers(), event->position().toPoint());
    event->accept();
}

void TDbMediaPanel::mouseMoveEvent(QMouseEvent* event) {
    if (target_ != nullptr && media_ != nullptr) target_->MediaMouseMove(*media_, event->modifiers(), event->position().toPoint());
    event->accept();
}

void TDbMediaPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (target_ != nullptr && media_ != nullptr) target_->MediaDoubleClick(*media_);
    event->accept();
}

MediaPanelHolder::~MediaPanelHolder() {
    if (TDbMediaPanel* p = panel_.data()) {
        // Detaching comes first, so that events arriving before the deferred deletion find no
        // record to pass on. The guarded pointer is already null if the widget was destroyed
        // earlier, for instance together with its parent.
        p->Detach();
        p->hide();
        p->deleteLater();
    }
}

TDbMediaPanel* PanelOf(const TDbMedia& media) {
    // A record without a view, or with another kind of view, gives null here, because dynamic_cast
    // passes a null pointer through.
    const auto* holder = dynamic_cast<const MediaPanelHolder*>(media.View.get());
    return holder != nullptr ? holder->Panel() : nullptr;
}

}  // namespace tessarin
