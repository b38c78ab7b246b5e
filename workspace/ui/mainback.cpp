// The main window's background picture and the wallpaper commands; see
// mainback.h.
#include "workspace/ui/mainback.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>

#include "plat/plwindir.h"
#include "workspace/db/wsmsg.h"
#include "workspace/model/backlayout.h"
#include "workspace/model/mediadrag.h"
#include "workspace/ui/main.h"

namespace tessarin {

namespace {

struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString WinDirFile(const char* name) {
    return QString::fromStdString(plWinDir()) + QLatin1Char(PL_PATH_SEP) + QString::fromLatin1(name);
}

// The medium a drop on the background names: the one medium of an
// explorer node, or the panel a folder window's drag carried last (its
// current medium). Null for anything else.
const TDbMediaRef* DroppedMedium(const QMimeData* data) {
    const MediaDragData* drag = MediaDragData::Of(data);
    if (drag == nullptr || drag->Media.empty()) return nullptr;
    if (drag->Source == MediaDragSource::FolderExplorer && drag->Media.size() != 1) return nullptr;
    return drag->Media.back() ? &drag->Media.back() : nullptr;
}

}  // namespace

// A child of the client, so that it goes with it; the filter is dropped
// from the viewport's list when this object goes.
TMainBackground::TMainBackground(TMainForm& main, QMdiArea* client)
    : QObject(client), main_(main), client_(client), viewport_(client->viewport()), winIni_(main.Services().layout) {
    viewport_->installEventFilter(this);
    viewport_->setAcceptDrops(true);
}

TMainBackground::~TMainBackground() = default;

QString TMainBackground::CustomPicturePath() { return WinDirFile(kCustomWallPaperFile); }
QString TMainBackground::DesktopPicturePath() { return WinDirFile(kDesktopWallPaperFile); }

void TMainBackground::Notice(int id) {
    if (main_.Services().messages != nullptr)
        main_.Services().messages->Notice(QString::fromStdString(GetMessageText(id)));
}

QImage TMainBackground::LoadPicture(const QString& path, int type) const {
    QImage out;
    ImageCodec* codec = main_.Services().images;
    if (codec == nullptr || codec->Load(path, type, &out) != IMG_OK) return QImage();
    return out;
}

bool TMainBackground::SavePicture(const QString& path, const QImage& picture) const {
    ImageCodec* codec = main_.Services().images;
    return codec != nullptr && codec->Save(path, IMG_BMP, picture, 100) == IMG_OK;
}

QImage TMainBackground::BuiltInPicture() {
    // A quiet lattice on the client area's own blue, so that folder
    // windows stand out in front of it and a centred copy shows as a motif
    // rather than as a square of another shade.
    QImage img(96, 96, QImage::Format_RGB32);
    img.fill(QColor(0x30, 0x50, 0x70));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3b, 0x5d, 0x80), 2));
    p.drawLine(0, 48, 48, 0);
    p.drawLine(48, 0, 96, 48);
    p.drawLine(96, 48, 48, 96);
    p.drawLine(48, 96, 0, 48);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4a, 0x6e, 0x93));
    for (const QPointF c : {QPointF(0, 0), QPointF(96, 0), QPointF(0, 96), QPointF(96, 96), QPointF(48, 48)})
        p.drawEllipse(c, 4, 4);
    return img;
}

void TMainBackground::SetBackImage(const QImage& picture) {
    image_ = picture;
    tile_ = picture.isNull() ? QPixmap() : QPixmap::fromImage(picture);
}

void TMainBackground::SetBackImageVisible(bool visible) {
    visible_ = visible;
    Repaint();
}

void TMainBackground::Repaint() {
    viewport_->update();
}

void TMainBackground::ShowForChecked() {
    switch (main_.Option.WallPaperChecked) {
        case 0:
            visible_ = false;
            break;
        case 2: {
            visible_ = true;
            const QString custom = CustomPicturePath();
            const QImage picture = QFileInfo::exists(custom) ? LoadPicture(custom, IMG_BMP) : QImage();
            if (!picture.isNull()) {
                SetBackImage(picture);
                break;
            }
            Notice(1031);
            SetBackImage(BuiltInPicture());
            main_.Option.WallPaperChecked = 1;
            break;
        }
        default:
            // 1, and a value the program never writes: the built-in picture.
            visible_ = true;
            SetBackImage(BuiltInPicture());
            break;
    }
    Repaint();
}

bool TMainBackground::eventFilter(QObject* watched, QEvent* event) {
    if (watched != viewport_) return QObject::eventFilter(watched, event);
    try {
        switch (event->type()) {
            case QEvent::Paint: return ClientWndProc(static_cast<QPaintEvent*>(event));
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* e = static_cast<QDragMoveEvent*>(event);
                // Only the background itself: a drag a folder window did
                // not take comes up here too and must not set it.
                if (viewport_->childAt(e->position().toPoint()) == nullptr && FormDragOver(e->mimeData())) {
                    e->acceptProposedAction();
                } else {
                    e->ignore();
                }
                return true;
            }
            case QEvent::Drop: {
                auto* e = static_cast<QDropEvent*>(event);
                if (viewport_->childAt(e->position().toPoint()) != nullptr || !FormDragOver(e->mimeData())) {
                    e->ignore();
                    return true;
                }
                e->acceptProposedAction();
                FormDragDrop(e->mimeData());
                return true;
            }
            default: break;
        }
    } catch (...) {
        // A failed paint or drop never takes the message loop down.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TMainBackground::ClientWndProc(QPaintEvent* event) {
    if (!visible_) return false;
    QWidget* area = viewport_;
    const BackStyle style = main_.Option.WallPaperStyle == 1 ? BackStyle::Centred : BackStyle::Tiled;
    const BackPlacement at = PlaceBackground(area->width(), area->height(), image_.width(), image_.height(), style);
    QPainter p(area);
    p.setClipRegion(event->region());
    // The centred picture stands on the client's own erase; the tiles
    // cover the whole area (the last row and column run past its edges).
    if (style == BackStyle::Centred || at.Copies() == 0) p.fillRect(area->rect(), client_->background());
    if (at.Copies() == 0) return true;
    if (style == BackStyle::Tiled) {
        p.drawTiledPixmap(QRect(0, 0, at.columns * image_.width(), at.rows * image_.height()), tile_);
    } else {
        p.drawPixmap(at.left, at.top, tile_);
    }
    return true;
}

void TMainBackground::WallPaperClick() {
    DialogService* dialogs = main_.Services().dialogs;
    if (dialogs == nullptr) return;
    const QString file = dialogs->OpenFile(&main_, QString::fromLatin1(kWallPaperTitle),
                                           QString::fromLatin1(kWallPaperFilter), QString());
    if (file.isEmpty()) return;
    const int type = BackgroundTypeOfPath(file);
    if (type == 0) {
        Notice(1023);
        return;
    }
    QImage picture;
    {
        WaitCursor wait;
        picture = LoadPicture(file, type);
    }
    // A file that does not decode is no picture: the background stays.
    if (picture.isNull()) {
        Notice(1023);
        return;
    }
    SetBackImage(picture);
    SavePicture(CustomPicturePath(), picture);
    if (visible_) Repaint();
}

void TMainBackground::SetMediaAsWallpaper(const TsMedia& media) {
    const bool toDesktop = main_.WallpaperToDesktop;
    if (!visible_ && !toDesktop) return;
    if (media.MediaType >= 99) return;
    QImage picture;
    {
        WaitCursor wait;
        picture = LoadPicture(QString::fromStdString(media.MediaPath), media.MediaType);
    }
    if (picture.isNull()) {
        Notice(1023);
        return;
    }
    if (!toDesktop) {
        SetBackImage(picture);
        SavePicture(CustomPicturePath(), picture);
        if (visible_) Repaint();
        return;
    }
    WallpaperService* desktop = main_.Services().wallpaper;
    if (desktop == nullptr || !desktop->Supported()) {
        Notice(1023);
        return;
    }
    const QString path = DesktopPicturePath();
    if (!SavePicture(path, picture)) {
        Notice(1023);
        return;
    }
    // The desktop's own picture is remembered before the first of ours
    // covers it, so that clearing can give it back.
    const QString before = desktop->Current();
    if (before != path) winIni_.KeepWallpaperBefore(before);
    if (!desktop->Set(path, winIni_.DesktopStyle())) {
        Notice(1023);
        return;
    }
    winIni_.SetWallpaper(path);
}

void TMainBackground::ClearDesktopWallpaperClick() {
    WallpaperService* desktop = main_.Services().wallpaper;
    if (desktop == nullptr || !desktop->Supported()) {
        Notice(1023);
        return;
    }
    // The picture from before ours, when it is still there; else none.
    QString back = winIni_.HasWallpaperBefore() ? winIni_.WallpaperBefore() : QString();
    if (!back.isEmpty() && !QFileInfo(back).isFile()) back.clear();
    if (!desktop->Set(back, winIni_.DesktopStyle())) {
        Notice(1023);
        return;
    }
    winIni_.SetWallpaper(QString());
    winIni_.ForgetWallpaperBefore();
}

bool TMainBackground::FormDragOver(const QMimeData* data) const {
    return visible_ && MediaDragData::Of(data) != nullptr;
}

void TMainBackground::FormDragDrop(const QMimeData* data) {
    const TDbMediaRef* medium = DroppedMedium(data);
    if (medium == nullptr) return;
    main_.WallpaperToDesktop = false;
    SetMediaAsWallpaper((*medium)->Media);
    main_.Option.WallPaperChecked = 2;
}

}  // namespace tessarin
