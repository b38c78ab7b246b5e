// The "Property" window (see pptdialog.h).
#include "workspace/ui/pptdialog.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QHBoxLayout>
#include <QScreen>
#include <QTabWidget>
#include <QTransform>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

#include "workspace/db/wsmsg.h"
#include "workspace/model/mediaexport.h"

namespace tessarin {

namespace {

constexpr int kMediaPanelHeight = 43;

bool IsPictureType(int t) { return t >= 0 && t <= 10; }
bool IsAudioType(int t) { return t >= 100 && t <= 199; }
bool IsVideoType(int t) { return t >= 200 && t <= 299; }

QString Text(const QPlainTextEdit* m) { return m->toPlainText(); }
bool Modified(const QPlainTextEdit* m) { return m->document()->isModified(); }
void SetModified(QPlainTextEdit* m, bool on) { m->document()->setModified(on); }

}  // namespace

QRect PlacePropertyWindow(const DisplayOptions& o, int mediaType, int imageW, int imageH, int panelH, int screenW,
                          int screenH) {
    int w = 400, h = 300;
    switch (o.SizeOptionChecked) {
        case 1: w = screenW * 10 / 14, h = screenH * 10 / 14; break;
        case 2: w = screenW / 2, h = screenH / 2; break;
        case 3: w = screenW / 4, h = screenH / 4; break;
        case 4: w = o.CustomWidth, h = o.CustomHeight; break;
        default:
            if (IsPictureType(mediaType)) {
                w = std::min(imageW + 18, screenW);
                h = std::min(imageH + 90, screenH);
            } else if (IsAudioType(mediaType)) {
                w = 300, h = 200;
            } else if (IsVideoType(mediaType)) {
                w = imageW > 220 ? std::min(imageW + 18, screenW) : 220;
                h = std::min(panelH + imageH + 98, screenH);
            }
            break;
    }
    int x = 0, y = 0;
    switch (o.PosOptionChecked) {
        case 1: y = screenH - h; break;
        case 2: x = screenW - w; break;
        case 3: x = screenW - w, y = screenH - h; break;
        case 4: x = (screenW - w) / 2, y = (screenH - h) / 2; break;
        default: break;
    }
    return QRect(x, y, w, h);
}

TImageWindow::TImageWindow(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
}

void TImageWindow::SetImage(const QImage& image) {
    image_ = image;
    Refresh();
}

void TImageWindow::Rotate(int degrees) {
    if (image_.isNull()) return;
    image_ = image_.transformed(QTransform().rotate(degrees));
    Refresh();
}

void TImageWindow::Flip(bool horizontal) {
    if (image_.isNull()) return;
    image_ = image_.mirrored(horizontal, !horizontal);
    Refresh();
}

void TImageWindow::SetZoom(double zoom) {
    Zoom = std::clamp(zoom, 0.05, 20.0);
    Refresh();
}

void TImageWindow::Refresh() {
    if (image_.isNull()) {
        clear();
        return;
    }
    const QSize s(std::max(1, static_cast<int>(image_.width() * Zoom)),
                  std::max(1, static_cast<int>(image_.height() * Zoom)));
    setPixmap(QPixmap::fromImage(Zoom == 1.0 ? image_ : image_.scaled(s)));
}

TPropertyDialog::TPropertyDialog(QWidget* owner, const AppServices& services, PropertyStore& store)
    : QDialog(owner), svc_(services), store_(store) {
    setWindowTitle(QStringLiteral("Property"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(13);
    setFont(f);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    lay->addWidget(PageControl);

    Media = new QWidget;
    auto* ml = new QVBoxLayout(Media);
    MediaTitleEdit = new QLineEdit(Media);
    MediaTitleEdit->setMaxLength(127);
    ml->addWidget(MediaTitleEdit);
    ImageWindow = new TImageWindow(Media);
    ml->addWidget(ImageWindow, 1);
    MediaText = new QPlainTextEdit(Media);
    ml->addWidget(MediaText, 1);
    MediaPanel = new QWidget(Media);
    MediaPanel->setFixedHeight(kMediaPanelHeight);
    auto* pl = new QHBoxLayout(MediaPanel);
    PlayBtn = new QPushButton(QStringLiteral("Play"), MediaPanel);
    PauseBtn = new QPushButton(QStringLiteral("Pause"), MediaPanel);
    StopBtn = new QPushButton(QStringLiteral("Stop"), MediaPanel);
    TrackBar = new QSlider(Qt::Horizontal, MediaPanel);
    TrackBar->setTickPosition(QSlider::TicksBelow);
    for (QWidget* w : {static_cast<QWidget*>(PlayBtn), static_cast<QWidget*>(PauseBtn),
                       static_cast<QWidget*>(StopBtn), static_cast<QWidget*>(TrackBar)})
        pl->addWidget(w);
    ml->addWidget(MediaPanel);
    MediaPanel->hide();
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TPropertyDialog::TimerTimer);
    connect(PlayBtn, &QPushButton::clicked, this, &TPropertyDialog::MediaPlayerPlay);
    connect(PauseBtn, &QPushButton::clicked, this, [this] {
        if (Player) Player->Pause();
    });
    connect(StopBtn, &QPushButton::clicked, this, [this] {
        if (Player) Player->Stop();
        FPlaying = false;
    });
    connect(TrackBar, &QSlider::sliderMoved, this, [this](int v) {
        if (Player) Player->Seek(v);
    });
    Description = new QWidget;
    auto* dl = new QVBoxLayout(Description);
    MediaDescription = new QPlainTextEdit(Description);
    dl->addWidget(MediaDescription);
    Folder = new QWidget;
    auto* fl = new QVBoxLayout(Folder);
    FolderTitleEdit = new QLineEdit(Folder);
    FolderTitleEdit->setMaxLength(127);
    fl->addWidget(FolderTitleEdit);
    FolderMemo = new QPlainTextEdit(Folder);
    fl->addWidget(FolderMemo, 1);
    PageControl->addTab(Media, QStringLiteral("Media"));
    PageControl->addTab(Description, QStringLiteral("Description"));
    PageControl->addTab(Folder, QStringLiteral("Folder"));

    connect(MediaTitleEdit, &QLineEdit::editingFinished, this, &TPropertyDialog::FolderTitleEditExit);
    connect(FolderTitleEdit, &QLineEdit::editingFinished, this, &TPropertyDialog::FolderTitleEditExit);
    ImageWindow->hide();
    MediaText->hide();
}

void TPropertyDialog::Notice(int id) {
    if (svc_.messages) svc_.messages->Notice(QString::fromStdString(GetMessageText(id)));
}

QString TPropertyDialog::TempFile(const std::string& oid) const { return PropertyTempFile(store_, oid); }

QString PropertyTempFile(PropertyStore& store, const std::string& oid) {
    const std::string base = store.TempPath();
    // An OID is hexadecimal; anything else must not name a path.
    if (base.empty() || oid.empty() || oid.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return QString();
    return QString::fromStdString(base + oid);
}

void TPropertyDialog::LoadDescription(const std::string& oid, int kind, QPlainTextEdit* memo) {
    std::string text;
    // A failed read leaves the memo as it was.
    if (!store_.ReadDescription(oid, kind, &text)) return;
    memo->setPlainText(QString::fromStdString(text));
    SetModified(memo, false);
}

bool TPropertyDialog::ShowFor(TDbFolder* folder) { return ShowObject(folder, nullptr); }
bool TPropertyDialog::ShowFor(const TDbMediaRef& media) { return ShowObject(nullptr, media); }

bool TPropertyDialog::ShowFor() {
    const bool ok = SaveChanges();
    if (!isVisible()) show();
    return ok;
}

bool TPropertyDialog::ShowObject(TDbFolder* folder, const TDbMediaRef& media) {
    try {
        FPlaying = false;
        if (!SaveChanges()) return false;
        if (playerType_ > 100 && playerType_ < 299) ClosePlayer();
        const bool wasVisible = isVisible();
        MediaPanel->hide();
        if (folder != nullptr) {
            FMedia.reset();
            ImageMode = false;
            FFolder = folder;
            PageControl->setTabVisible(0, false);
            PageControl->setTabVisible(1, false);
            PageControl->setTabVisible(2, true);
            PageControl->setCurrentWidget(Folder);
            FolderTitleEdit->setText(QString::fromStdString(folder->Folder.Title));
            FolderTitleEdit->setModified(false);
            LoadDescription(folder->Folder.OID, 0, FolderMemo);
            shownType_ = -1;
            SizeFor(-1, wasVisible);
        } else if (media) {
            FFolder = nullptr;
            FMedia = media;
            PageControl->setTabVisible(2, false);
            PageControl->setTabVisible(0, true);
            PageControl->setTabVisible(1, true);
            PageControl->setCurrentWidget(Media);
            MediaTitleEdit->setText(QString::fromStdString(media->Media.Title));
            MediaTitleEdit->setModified(false);
            LoadDescription(media->Media.OID, 1, MediaDescription);
            const int type = media->Media.MediaType;
            shownType_ = type;
            ImageMode = IsPictureType(type);
            ImageWindow->setVisible(ImageMode);
            MediaText->setVisible(type == 99);
            if (ImageMode) {
                // ICO and WMF are read by the codec like any picture: the
                // view always holds this medium's own image.
                if (!LoadImage(QString::fromStdString(media->Media.MediaPath), type)) ImageWindow->SetImage(QImage());
                FImageWidth = std::max(FImageWidth, 220);
                FImageHeight = std::max(FImageHeight, 100);
            } else if (type == 99) {
                QFile f(QString::fromStdString(media->Media.MediaPath));
                MediaText->setPlainText(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
                SetModified(MediaText, false);
            } else if (type >= 100 && type <= 299) {
                if (Player == nullptr && svc_.newPlayer) Player = svc_.newPlayer(this);
                if (Player != nullptr && Player->property("connected").isNull()) {
                    Player->setProperty("connected", true);
                    connect(Player, &MediaPlayer::Finished, this, [this] { FPlaying = false; });
                }
                if (Player == nullptr || !Player->Open(QString::fromStdString(media->Media.MediaPath))) {
                    // The title and description of the medium are loaded;
                    // the window goes away and says why.
                    FStayOnTop = false;
                    if (isVisible()) hide();
                    Notice(1019);
                    return false;
                }
                playerType_ = type;
                MediaPanel->show();
                const int len = static_cast<int>(std::min<qint64>(Player->Duration(), 2147483647));
                TrackBar->setMaximum(len);
                TrackBar->setValue(static_cast<int>(Player->Position()));
                TrackBar->setTickInterval(len > 100 ? len / 100 : 1);
            }
            SizeFor(type, wasVisible);
        }
        if (!wasVisible) {
            show();
            (folder ? FolderTitleEdit : MediaTitleEdit)->setFocus();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TPropertyDialog::SizeFor(int mediaType, bool wasVisible) {
    if (!wasVisible) {
        PlaceWindow(mediaType);
        return;
    }
    const DisplayOptions o = Options ? *Options : DisplayOptions{};
    if (o.SizeOptionChecked != 0) return;
    // At actual size the window takes the type's size and keeps the corner
    // that the position option anchors.
    const QRect scr = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                       : QRect(0, 0, 1024, 768);
    const QRect want = PlacePropertyWindow(o, mediaType, FImageWidth, FImageHeight, kMediaPanelHeight,
                                           scr.width(), scr.height());
    const QRect g = geometry();
    int left = g.left(), top = g.top();
    if (o.PosOptionChecked == 2 || o.PosOptionChecked == 3) left = std::max(0, left + g.width() - want.width());
    if (o.PosOptionChecked == 3) top = std::max(0, top + g.height() - want.height());
    setGeometry(left, top, want.width(), want.height());
}

void TPropertyDialog::PlaceWindow(int mediaType) {
    const DisplayOptions o = Options ? *Options : DisplayOptions{};
    const QRect scr = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                       : QRect(0, 0, 1024, 768);
    setGeometry(PlacePropertyWindow(o, mediaType, FImageWidth, FImageHeight, kMediaPanelHeight, scr.width(),
                                    scr.height()));
}

bool TPropertyDialog::LoadImage(const QString& fileName, int mediaType) {
    QImage img;
    if (svc_.images == nullptr || svc_.images->Load(fileName, mediaType, &img) != IMG_OK) return false;
    ImageWindow->ImageType = mediaType;
    ImageWindow->Zoom = 1.0;
    ImageWindow->SetImage(img);
    FImageWidth = img.width();
    FImageHeight = img.height();
    return true;
}

bool SavePropertyTexts(PropertyStore& store_, const std::string& oid, int kind, QLineEdit* title, QPlainTextEdit* memo,
                       std::string* newTitle) {
    const bool t = title->isModified(), d = Modified(memo);
    const std::string tt = title->text().toStdString();
    const std::string dd = Text(memo).toStdString();
    bool ok = true;
    if (t && d) {
        ok = store_.UpdateTitleAndDescription(oid, tt, dd, kind);
        if (ok) {
            title->setModified(false);
            SetModified(memo, false);
        }
    } else if (t) {
        ok = store_.UpdateTitle(oid, tt, kind);
        if (ok) title->setModified(false);
    } else if (d) {
        ok = store_.UpdateDescription(oid, dd, kind);
        if (ok) SetModified(memo, false);
    }
    if (t && ok) *newTitle = tt;
    return ok;
}

bool TPropertyDialog::SaveChanges() {
    bool ok = true;
    std::string title;
    if (FFolder != nullptr) {
        ok = SavePropertyTexts(store_, FFolder->Folder.OID, 0, FolderTitleEdit, FolderMemo, &title);
        if (!title.empty()) {
            FFolder->Folder.Title = title;
            if (FolderRetitled) FolderRetitled(FFolder);
        }
        return ok;
    }
    TDbMediaRef m = FMedia.lock();
    if (!m) return true;
    const QString tmp = TempFile(m->Media.OID);
    if (!tmp.isEmpty()) QFile::remove(tmp);
    ok = SavePropertyTexts(store_, m->Media.OID, 1, MediaTitleEdit, MediaDescription, &title);
    if (!title.empty()) {
        m->Media.Title = title;
        if (MediaRetitled) MediaRetitled(m.get());
    }
    if (m->Media.MediaType == 99 && Modified(MediaText)) {
        // A failed upload keeps the text modified, so the next save point
        // tries again instead of dropping what was typed.
        const bool up = UploadMediaText(store_, tmp, MediaText, m->Media);
        if (!up) Notice(1020);
        ok = ok && up;
    }
    return ok;
}

bool UploadMediaText(PropertyStore& store, const QString& tmp, QPlainTextEdit* text, TsMedia& media) {
    bool up = false;
    if (!tmp.isEmpty()) {
        QFile f(tmp);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QByteArray bytes = Text(text).toUtf8();
            up = f.write(bytes) == bytes.size();
            f.close();
            up = up && store.ReplaceMediaFile(tmp.toStdString(), media);
        }
        QFile::remove(tmp);
    }
    if (up) SetModified(text, false);
    return up;
}

void TPropertyDialog::ClosePlayer() {
    Timer->stop();
    if (Player) Player->Stop();
    playerType_ = 0;
}

void TPropertyDialog::MediaPlayerPlay() {
    if (Player == nullptr || playerType_ == 0) return;
    // A clip that played to its end starts again from the beginning.
    if (Player->Duration() > 0 && Player->Position() >= Player->Duration()) {
        Player->Seek(0);
        TrackBar->setValue(0);
    }
    FPlaying = true;
    Player->Play();
    Timer->start();
}

void TPropertyDialog::TimerTimer() {
    if (Player == nullptr) return;
    TrackBar->setValue(static_cast<int>(Player->Position()));
    if (Player->Position() >= Player->Duration()) Timer->stop();
}

void TPropertyDialog::FolderTitleEditExit() { SaveChanges(); }

void TPropertyDialog::FormDeactivate() {
    if ((PrintTag && PrintTag() == 1) || FStayOnTop) return;
    if (playerType_ > 100 && playerType_ < 299) ClosePlayer();
    SaveChanges();
    hide();
}

void TPropertyDialog::hideEvent(QHideEvent* e) {
    FStayOnTop = false;
    QDialog::hideEvent(e);
}

void TPropertyDialog::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        try {
            FormDeactivate();
        } catch (const std::exception&) {
        }
    }
}

void TPropertyDialog::PopupMenuClick(int groupIndex) {
    if (!ImageMode) return;
    switch (groupIndex) {
        case 1: case 2: case 3: case 4: case 5: fit_ = groupIndex; if (groupIndex == 3) ImageWindow->SetZoom(1.0); break;
        case 6: ImageWindow->Flip(true); break;
        case 7: ImageWindow->Flip(false); break;
        case 8: ImageWindow->Rotate(180); break;
        case 9: ImageWindow->Rotate(270); break;
        case 10: ImageWindow->Rotate(90); break;
        // A zoom unchecks every fit, so a later resize keeps it.
        case 11: fit_ = 0; ImageWindow->SetZoom(ImageWindow->Zoom + 0.1); break;
        case 12: fit_ = 0; ImageWindow->SetZoom(ImageWindow->Zoom - 0.1); break;
        default: break;
    }
}

void TPropertyDialog::UpdateImage1Click() {
    TDbMediaRef m = FMedia.lock();
    if (!m || !ImageMode) return;
    if (WriteBackImage(svc_, store_, ImageWindow, m->Media)) {
        LoadImage(QString::fromStdString(m->Media.MediaPath), ImageWindow->ImageType);
        if (NailChanged) NailChanged(m.get());
    }
}

bool WriteBackImage(const AppServices& svc, PropertyStore& store, TImageWindow* view, TsMedia& media) {
    const int type = view->ImageType;
    if (type < 1 || type > 8 || view->Image().isNull() || svc.images == nullptr) return false;
    const QString tmp = PropertyTempFile(store, media.OID);
    if (tmp.isEmpty()) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QFile::remove(tmp);
    const QImage shown = view->Image();
    const bool stored = svc.images->Save(tmp, type, shown, 100) == IMG_OK && store.ReplaceMediaFile(tmp.toStdString(), media);
    QFile::remove(tmp);
    bool nailed = false;
    if (stored) {
        // The thumbnail from this window's picture.
        const QSize box = shown.width() <= shown.height() ? QSize(100, 120) : QSize(120, 90);
        const QImage nail = shown.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        std::string path;
        if (svc.images->Save(tmp, 1, nail, 100) == IMG_OK && store.UpdateMediaNail(media.OID, tmp.toStdString(), &path)) {
            media.NailPath = path;
            nailed = true;
        }
        QFile::remove(tmp);
    }
    QApplication::restoreOverrideCursor();
    return stored && nailed;
}

void TPropertyDialog::ExportClipClick() {
    if (ImageMode && !ImageWindow->Image().isNull()) QGuiApplication::clipboard()->setImage(ImageWindow->Image());
}

void TPropertyDialog::ReplaceClipClick() {
    const QImage img = QGuiApplication::clipboard()->image();
    if (!ImageMode || img.isNull()) return;
    ImageWindow->SetImage(img);
    FImageWidth = img.width();
    FImageHeight = img.height();
}

bool TPropertyDialog::ExportMedia(const QString& fileName, int filterIndex) {
    TDbMediaRef m = FMedia.lock();
    if (!m) return false;
    const MediaExportPlan p = PlanMediaExport(fileName.toStdString(), m->Media.MediaType, filterIndex);
    switch (p.kind) {
        case MediaExportPlan::ConvertImage:
            // A conversion that could not be written is said, not passed
            // over as if the file were there.
            if (svc_.images != nullptr && !ImageWindow->Image().isNull() &&
                svc_.images->Save(QString::fromStdString(p.fileName), p.imageType, ImageWindow->Image(), 100) ==
                    IMG_OK)
                return true;
            Notice(1006);
            return false;
        case MediaExportPlan::CopyStored:
            if (store_.ReadMediaToFile(p.fileName, m->Media.OID)) return true;
            if (p.failMessage != 0) Notice(p.failMessage);
            return false;
        case MediaExportPlan::Nothing: break;
    }
    return false;
}

QPlainTextEdit* TPropertyDialog::TargetMemo() const {
    return PageControl->currentWidget() == Description ? MediaDescription
           : PageControl->currentWidget() == Folder    ? FolderMemo
                                                       : MediaText;
}

bool TPropertyDialog::InsertText(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QPlainTextEdit* memo = TargetMemo();
    memo->setPlainText(QString::fromUtf8(f.readAll()));
    SetModified(memo, true);
    return true;
}

void TPropertyDialog::ClearText() {
    if (svc_.messages == nullptr || !svc_.messages->Ask(QString::fromStdString(GetMessageText(2005)))) return;
    QPlainTextEdit* memo = TargetMemo();
    memo->clear();
    SetModified(memo, true);
}

bool TPropertyDialog::ExportText(const QString& fileName) {
    QPlainTextEdit* memo = TargetMemo();
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = memo->toPlainText().toUtf8();
    return f.write(bytes) == bytes.size();
}

}  // namespace tessarin
