// The pieces both property windows share (see pptshared.h).
#include "workspace/ui/pptshared.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFormLayout>
#include <QTabWidget>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <exception>

#include "workspace/db/wsmsg.h"
#include "workspace/model/mediaexport.h"
#include "workspace/ui/cursors.h"

namespace tessarin {

// --- the picture ----------------------------------------------------------

std::pair<double, double> FitZoom(FitStyle style, QSize img, QSize view) {
    // An empty picture or view has no usable ratio: it would divide by zero or give a zoom of 0,
    // so the answer is actual size.
    if (img.width() <= 0 || img.height() <= 0 || view.width() <= 0 || view.height() <= 0) return {1.0, 1.0};
    // For a 600x300 picture in a 300x300 view zx is 0.5 and zy is 1.0. Best takes 0.5 for both
    // axes, Window takes 0.5 and 1.0 and so distorts the picture, and Height takes 1.0 for both,
    // leaving it wider than the view.
    const double zx = static_cast<double>(view.width()) / img.width();
    const double zy = static_cast<double>(view.height()) / img.height();
    switch (style) {
        case FitStyle::Best: {
            const double z = std::min(zx, zy);
            return {z, z};
        }
        case FitStyle::Window: return {zx, zy};
        case FitStyle::Height: return {zy, zy};
        case FitStyle::Width: return {zx, zx};
        case FitStyle::None: break;
    }
    return {1.0, 1.0};
}

TImageWindow::TImageWindow(QWidget* parent) : QScrollArea(parent) {
    picture_ = new QLabel;
    picture_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture_->setBackgroundRole(QPalette::Button);
    setBackgroundRole(QPalette::Button);
    setWidget(picture_);
    // Refresh sizes the label itself. A resizable widget would be stretched to the viewport and
    // lose the zoomed size.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    // No scroll bars until a refresh finds the picture larger than the view.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// The zoom of the previous picture stays in force, and the scroll bars keep their policy until
// UpdateScrollBars is called.
void TImageWindow::SetImage(const QImage& image) {
    image_ = image;
    Refresh();
}

void TImageWindow::Rotate(int degrees) {
    if (image_.isNull()) return;
    // The turned pixels replace image_, so later turns, fits and scaling start from them. A
    // quarter turn swaps width and height while ZoomX and ZoomY stay with the screen's axes.
    image_ = image_.transformed(QTransform().rotate(degrees));
    Refresh();
}

void TImageWindow::Flip(bool horizontal) {
    if (image_.isNull()) return;
    // Exactly one axis is mirrored: true swaps left and right, false swaps top and bottom.
    image_ = image_.mirrored(horizontal, !horizontal);
    Refresh();
}

void TImageWindow::SetZoom(double zx, double zy) {
    // Within what a picture can sensibly be drawn at.
    ZoomX = std::clamp(zx, 0.01, 20.0);
    // Each axis is limited by itself, so factors of 30 and 10 become 20 and 10 and the proportions
    // change. Repeated zooming out stops at 0.01.
    ZoomY = std::clamp(zy, 0.01, 20.0);
    Refresh();
}

// The fit is worked out once, from the widget's present size, and kept only as two factors. After
// a resize it has to be applied again. size() includes the area under scroll bars, so bars that
// happen to be shown do not shrink the result.
void TImageWindow::ApplyFit(FitStyle style) {
    const auto [zx, zy] = FitZoom(style, image_.size(), size());
    SetZoom(zx, zy);
}

QSize TImageWindow::DisplayedSize() const {
    // Fractions are cut off, not rounded: 333 pixels at 0.5 give 166.
    return QSize(static_cast<int>(image_.width() * ZoomX), static_cast<int>(image_.height() * ZoomY));
}

void TImageWindow::UpdateScrollBars() {
    const QSize d = DisplayedSize();
    // Each axis is compared with the whole widget, not with what the other bar leaves free. A
    // picture exactly as wide as the widget therefore gets no horizontal bar, even when a vertical
    // one is shown.
    setHorizontalScrollBarPolicy(width() < d.width() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(height() < d.height() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TImageWindow::Refresh() {
    if (image_.isNull()) {
        picture_->clear();
        picture_->resize(0, 0);
        return;
    }
    // A small picture at a low zoom can come out as 0 pixels, for example 50 at 0.01. One pixel is
    // the least that still gives a valid pixmap.
    const QSize s = DisplayedSize().expandedTo(QSize(1, 1));
    // Scaling starts from image_ each time, so zooming out and in again loses no detail. The
    // aspect ratio is not kept here, which is what lets ZoomX and ZoomY differ.
    picture_->setPixmap(QPixmap::fromImage(s == image_.size() ? image_ : image_.scaled(s)));
    picture_->resize(s);
}

// --- the menus ------------------------------------------------------------

namespace {

// The object name is the key PropertyMenus::Item searches by, and the group is the number
// ApplyPictureCommand switches on. An item without a group gets no GroupIndex property at all.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, int group = 0) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (group != 0) a->setProperty("GroupIndex", group);
    return a;
}

void AddSeparator(QMenu* menu, const char* name = nullptr) {
    QAction* s = menu->addSeparator();
    if (name != nullptr) s->setObjectName(QString::fromLatin1(name));
}

// The order is fixed: the name at index g - 1 must be the item created with group g, because
// CheckedFit and CheckFit convert between the two by position.
constexpr const char* kFitNames[5] = {"FitBest", "FitInWindow", "FitRelease", "FitToHeight", "FitToWidth"};

}  // namespace

// Group 3 and every number that is no fit give None, for which FitZoom answers actual size.
FitStyle FitOfGroup(int group) {
    switch (group) {
        case 1: return FitStyle::Best;
        case 2: return FitStyle::Window;
        case 4: return FitStyle::Height;
        case 5: return FitStyle::Width;
        default: return FitStyle::None;
    }
}

// The menus are searched in order and the first exact match wins, so "FitInWindow" and
// "FitInWindow1" are different items. Named separators can be found too. An unknown name gives
// null, and several callers use the result unchecked, so renaming an item means changing them as
// well.
QAction* PropertyMenus::Item(const char* name) const {
    for (QMenu* m : {PopupMenu, PopupMenu1, PopupMenu2})
        if (m != nullptr)
            for (QAction* a : m->actions())
                if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}

// Returns the group of the first checked fit, or 0 when none is checked.
int PropertyMenus::CheckedFit() const {
    for (int g = 1; g <= 5; ++g)
        if (QAction* a = Item(kFitNames[g - 1]); a != nullptr && a->isChecked()) return g;
    return 0;
}

// The fits form no action group, so this loop is what keeps a single one checked. A number outside
// 1 to 5 unchecks them all.
void PropertyMenus::CheckFit(int group) {
    for (int g = 1; g <= 5; ++g)
        if (QAction* a = Item(kFitNames[g - 1])) a->setChecked(g == group);
}

// The menus belong to owner and are deleted with it. The editor flag changes some captions, the
// name of the update item and whether the video fits start hidden. No item is connected to a
// handler here.
PropertyMenus MakePropertyMenus(QWidget* owner, bool editor) {
    PropertyMenus m;
    m.PopupMenu = new QMenu(owner);
    m.PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    QMenu* p = m.PopupMenu;
    AddItem(p, "FitBest", QStringLiteral("Fit &Best"), 1);
    AddItem(p, "FitInWindow", QStringLiteral("Fit In &Window"), 2);
    AddItem(p, "FitRelease", QStringLiteral("Fit &Release"), 3);
    AddItem(p, "FitToHeight", QStringLiteral("Fit To &Height"), 4);
    AddItem(p, "FitToWidth", QStringLiteral("Fit To Wi&dth"), 5);
    // An action that is not checkable never reports itself as checked, so this has to be done for
    // CheckFit and CheckedFit to work.
    for (const char* n : kFitNames) m.Item(n)->setCheckable(true);
    AddSeparator(p);
    AddItem(p, "FlipHorizontal", QStringLiteral("Flip Hori&zontal"), 6);
    AddItem(p, "FlipVertical", QStringLiteral("Flip &Vertical"), 7);
    AddSeparator(p);
    AddItem(p, "RotateInvert", QStringLiteral("Rotate &Invert"), 8);
    AddItem(p, "RotateLeft", QStringLiteral("Rotate &Left"), 9);
    AddItem(p, "RotateRight", QStringLiteral("Rotate Ri&ght"), 10);
    AddSeparator(p);
    // Group 10 is shared by Rotate Right, both clipboard items and the update item, while
    // ApplyPictureCommand reads 10 as a right turn. A handler must tell these items apart by name,
    // not by number.
    AddItem(p, "ExportClip", QStringLiteral("Export to Clipboard"), 10);
    AddItem(p, "ReplaceClip", QStringLiteral("Replace from Clipboard"), 10);
    AddSeparator(p);
    if (editor) AddItem(p, "UpDate1", QStringLiteral("&Update image"), 10);
    else AddItem(p, "UpdateImage1", QStringLiteral("&Update Image"), 10);
    AddSeparator(p);
    AddItem(p, "ZoomIn", QStringLiteral("Zoom I&n"), 11);
    AddItem(p, "ZoomOut", QStringLiteral("Zoom O&ut"), 12);
    AddSeparator(p);
    AddItem(p, "Information", editor ? QStringLiteral("Infor&mation") : QStringLiteral("Image &Operation..."), 13);
    AddSeparator(p);
    AddItem(p, "Export", QStringLiteral("&Export..."), 13);
    AddItem(p, "Print", editor ? QStringLiteral("&Print") : QStringLiteral("&Print..."), 13);
    // The menu starts on "Fit Release", matching a picture shown at actual size.
    m.CheckFit(3);

    m.PopupMenu1 = new QMenu(owner);
    m.PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu* t = m.PopupMenu1;
    AddItem(t, "Undo1", QStringLiteral("&Undo"));
    AddItem(t, "Cut1", QStringLiteral("C&ut"))->setShortcut(QKeySequence::Cut);
    AddItem(t, "Copy1", QStringLiteral("&Copy"))->setShortcut(QKeySequence::Copy);
    AddItem(t, "Paste1", QStringLiteral("&Paste"))->setShortcut(QKeySequence::Paste);
    // PrepareTextMenu addresses the entries from this separator on by position, 4 to 8. Adding or
    // moving an entry in this menu means adjusting that range.
    AddSeparator(t, "N5");
    AddItem(t, "Import1", QStringLiteral("&Insert Text..."));
    AddItem(t, "Export1", QStringLiteral("&Export..."));
    AddSeparator(t, "N6");
    AddItem(t, "Clear1", QStringLiteral("C&lear"));

    m.PopupMenu2 = new QMenu(owner);
    m.PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    QMenu* v = m.PopupMenu2;
    AddItem(v, "FitBest1", QStringLiteral("Fit &Actual Size"))->setCheckable(true);
    AddItem(v, "FitInWindow1", QStringLiteral("Fit In &Window"))->setCheckable(true);
    AddSeparator(v, "N8");
    AddItem(v, "Export2", QStringLiteral("&Export..."));
    m.Item("FitBest1")->setChecked(true);
    // PreparePictureMenus shows these three again when the medium's type allows video fits.
    if (editor)
        for (const char* n : {"FitBest1", "FitInWindow1", "N8"}) m.Item(n)->setVisible(false);
    return m;
}

// Call this for each newly shown medium, since the items keep the state of the last call. The
// returned plan gives the caller the rest of the export settings for that type.
MediaExportDialog PreparePictureMenus(const PropertyMenus& menus, int mediaType, bool /*editor*/) {
    const MediaExportDialog d = PrepareMediaExport(mediaType);
    for (const char* n : {"FitBest1", "FitInWindow1", "N8"}) menus.Item(n)->setVisible(d.videoFits);
    // For types above 10 the update item keeps whatever state it had. A window has only one of the
    // two names, hence the null check.
    if (mediaType <= 10) {
        for (const char* n : {"UpdateImage1", "UpDate1"})
            if (QAction* a = menus.Item(n)) a->setEnabled(d.updateImage);
    }
    return d;
}

void PrepareTextMenu(const PropertyMenus& menus, bool overEdit, bool memoHasText) {
    const QList<QAction*> items = menus.PopupMenu1->actions();
    // Positions 4 to 8 are N5, Import1, Export1, N6 and Clear1. Over a single-line edit they
    // disappear and leave Undo, Cut, Copy and Paste.
    for (int i = 4; i <= 8 && i < items.size(); ++i) items[i]->setVisible(!overEdit);
    menus.Item("Export1")->setEnabled(memoHasText);
    menus.Item("Clear1")->setEnabled(memoHasText);
}

// The dialog is opened without waiting and deletes itself when closed. The values are copied into
// labels now, so view may change or go away while it is open.
void ShowImageInformation(QWidget* parent, const TImageWindow& view) {
    auto* dlg = new QDialog(parent);
    dlg->setObjectName(QStringLiteral("ImageOperation"));
    dlg->setWindowTitle(QStringLiteral("Image Operation"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(dlg);
    auto* tabs = new QTabWidget(dlg);
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    const QImage& img = view.Image();
    static const char* const kTypes[] = {"", "Bitmap", "", "JPEG", "PCX", "PNG", "Targa", "TIFF", "GIF", "Icon", "Metafile"};
    const int t = view.ImageType;
    form->addRow(QStringLiteral("Width:"), new QLabel(QString::number(img.width()), page));
    form->addRow(QStringLiteral("Height:"), new QLabel(QString::number(img.height()), page));
    form->addRow(QStringLiteral("Colour depth:"), new QLabel(QString::number(img.depth()) + " bit", page));
    // A type outside 0 to 10 shows an empty text instead of reading past the table; 3 shows
    // "JPEG".
    form->addRow(QStringLiteral("Type:"), new QLabel(QString::fromLatin1(t >= 0 && t <= 10 ? kTypes[t] : ""), page));
    // Only the horizontal factor is shown, so after "Fit In Window" the vertical one may differ. A
    // ZoomX of 0.5 reads "50 %".
    form->addRow(QStringLiteral("Zoom:"), new QLabel(QString::number(view.ZoomX * 100, 'f', 0) + " %", page));
    tabs->addTab(page, QStringLiteral("Information"));
    lay->addWidget(tabs);
    auto* ok = new QPushButton(QStringLiteral("OK"), dlg);
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    lay->addWidget(ok, 0, Qt::AlignRight);
    dlg->open();
}

// --- the player bar -------------------------------------------------------

TMediaControls::TMediaControls(const AppServices& services, int trackLeft, int trackWidth, QWidget* parent)
    : QWidget(parent), svc_(services), trackLeft_(trackLeft), trackWidth_(trackWidth) {
    setObjectName(QStringLiteral("MediaPlayer"));
    PlayBtn = new QPushButton(QStringLiteral("Play"), this);
    PauseBtn = new QPushButton(QStringLiteral("Pause"), this);
    StopBtn = new QPushButton(QStringLiteral("Stop"), this);
    // The three buttons share the space left of the slider: with trackLeft 94 each is (94 - 8) / 3
    // = 28 wide, and they end at 86, 8 pixels before it. Below 28 they do not shrink.
    const int bw = std::max(28, (trackLeft - 8) / 3);
    PlayBtn->setGeometry(2, 6, bw, 28);
    PauseBtn->setGeometry(2 + bw, 6, bw, 28);
    StopBtn->setGeometry(2 + 2 * bw, 6, bw, 28);
    TrackBar = new QSlider(Qt::Horizontal, this);
    TrackBar->setObjectName(QStringLiteral("TrackBar"));
    TrackBar->setTickPosition(QSlider::TicksBelow);
    // A negative trackWidth means the slider follows the bar's width, and 100 only serves until
    // the first resizeEvent. With 0 the 100 stays.
    TrackBar->setGeometry(trackLeft, 6, trackWidth > 0 ? trackWidth : 100, 30);
    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TMediaControls::TimerTimer);
    connect(PlayBtn, &QPushButton::clicked, this, &TMediaControls::MediaPlayerPlay);
    connect(PauseBtn, &QPushButton::clicked, this, [this] {
        if (Player != nullptr) Player->Pause();
    });
    connect(StopBtn, &QPushButton::clicked, this, [this] {
        if (Player != nullptr) Player->Stop();
        Timer->stop();
        SetPlaying(false);
    });
    // sliderMoved comes only from the user's dragging. The setValue calls in Open and TimerTimer
    // do not raise it, so following the playback never seeks the player.
    connect(TrackBar, &QSlider::sliderMoved, this, [this](int v) {
        if (Player != nullptr) Player->Seek(v);
    });
}

void TMediaControls::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A bar 300 wide gives a slider of 190, and it never gets narrower than 20.
    if (trackWidth_ < 0) TrackBar->resize(std::max(20, width() - 110), TrackBar->height());
}

// Several paths report the same end of playback, so a repeated state is dropped and listeners hear
// each change once. Playing is set before the signal, so a slot already reads the new value.
void TMediaControls::SetPlaying(bool on) {
    if (Playing == on) return;
    Playing = on;
    emit PlayingChanged(on);
}

bool TMediaControls::Open(const QString& path, int type) {
    // The player is created on the first Open and reused afterwards, so its signals are connected
    // just once. A later call tries again if no player could be made.
    if (Player == nullptr && svc_.newPlayer) {
        Player = svc_.newPlayer(this);
        if (Player != nullptr) {
            // A clip played to its end may be resized and played again.
            connect(Player, &MediaPlayer::Finished, this, [this] { SetPlaying(false); });
            connect(Player, &MediaPlayer::VideoSizeChanged, this, &TMediaControls::VideoSizeKnown);
        }
    }
    // Cleared before the attempt, so a failed open does not leave the previous file counted as
    // open.
    open_ = false;
    if (Player == nullptr || path.isEmpty() || !Player->Open(path)) return false;
    open_ = true;
    Tag = type;
    // The duration is 64 bits wide but the slider takes an int, so longer values are capped and
    // negative ones become 0.
    const int len = static_cast<int>(std::clamp<qint64>(Player->Duration(), 0, 2147483647));
    // The maximum goes first, because setValue would otherwise be cut to the range of the previous
    // clip.
    TrackBar->setMaximum(len);
    TrackBar->setValue(static_cast<int>(std::clamp<qint64>(Player->Position(), 0, len)));
    // This gives about a hundred ticks: a length of 5000 has one every 50. Short clips use 1,
    // since the division could give 0.
    TrackBar->setTickInterval(len > 100 ? len / 100 : 1);
    return true;
}

void TMediaControls::Close() {
    Timer->stop();
    SetPlaying(false);
    // open_ makes a second Close harmless to the player, which is itself kept for the next Open.
    if (Player != nullptr && open_) Player->Close();
    open_ = false;
}

void TMediaControls::RedrawFrame() {
    if (!HasFile() || Playing) return;
    const qint64 pos = Player->Position();
    // Stepping one back and returning makes the player seek to a different position and then to
    // the old one, so the position ends unchanged. At 0 there is nothing to step back to.
    if (pos > 0) Player->Seek(pos - 1);
    Player->Seek(pos);
}

void TMediaControls::MediaPlayerPlay() {
    if (!HasFile()) return;
    // A clip that played to its end starts again from the beginning.
    if (Player->Duration() > 0 && Player->Position() >= Player->Duration()) {
        // Without the rewind the first timer tick would find the position at the end and report
        // the clip as stopped.
        Player->Seek(0);
        TrackBar->setValue(0);
    }
    // Set before Play, so that a Finished raised from within Play is not overwritten by a late
    // true.
    SetPlaying(true);
    Player->Play();
    Timer->start();
}

void TMediaControls::TimerTimer() {
    if (Player == nullptr) return;
    TrackBar->setValue(static_cast<int>(std::clamp<qint64>(Player->Position(), 0, TrackBar->maximum())));
    // The end is noticed here as well as through Finished; whichever comes second changes nothing
    // in SetPlaying.
    if (Player->Position() >= Player->Duration()) {
        Timer->stop();
        SetPlaying(false);
    }
}

// --- the OLE object -------------------------------------------------------

TOleContainer::TOleContainer(const AppServices& services, QWidget* parent) : QWidget(parent), svc_(services) {
    setObjectName(QStringLiteral("OleContainer"));
    auto* lay = new QVBoxLayout(this);
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    lay->addWidget(label_, 1);
    auto* open = new QPushButton(QStringLiteral("&Open"), this);
    open->setObjectName(QStringLiteral("OleOpen"));
    lay->addWidget(open, 0, Qt::AlignCenter);
    connect(open, &QPushButton::clicked, this, [this] { OpenObject(); });
}

// Only the names are prepared here; the working copy is not written until OpenObject. The previous
// object's copy is deleted first, so its edits must have gone through SaveInto before.
void TOleContainer::Load(const TsMedia& media, const std::string& tempPath) {
    Clear();
    stored_ = QString::fromStdString(media.MediaPath);
    // Stored file objects keep no extension: the content's type gives one,
    // so that the desktop finds the application.
    QString suffix = QFileInfo(stored_).suffix();
    if (suffix.isEmpty() && svc_.shell != nullptr) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(svc_.shell->MimeType(stored_));
        // The default type stands for unknown content and says nothing about an application, so no
        // suffix is taken from it.
        if (type.isValid() && !type.isDefault()) suffix = type.preferredSuffix();
    }
    // The OID is hexadecimal, so the copy's name stays inside tempPath.
    const bool hex = !media.OID.empty() && media.OID.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
    // tempPath is joined without a separator and must end in one: "/tmp/" with OID "00A1" and
    // suffix "doc" gives "/tmp/00A1.doc". If either condition fails copy_ stays empty, and
    // OpenObject and Modified both return false.
    if (!tempPath.empty() && hex)
        copy_ = QString::fromStdString(tempPath + media.OID) + (suffix.isEmpty() ? QString() : "." + suffix);
    label_->setText(QFileInfo(stored_).fileName());
}

// Deletes the working copy together with any edits not yet saved. A size_ of -1 marks an object
// that has not been opened, which Modified reports as unchanged.
void TOleContainer::Clear() {
    if (!copy_.isEmpty()) QFile::remove(copy_);
    copy_.clear();
    stored_.clear();
    size_ = -1;
    stamp_ = QDateTime();
    label_->clear();
}

bool TOleContainer::OpenObject() {
    if (copy_.isEmpty() || svc_.shell == nullptr) return false;
    if (!QFile::exists(copy_)) {
        if (!QFile::copy(stored_, copy_)) return false;
        // The copy takes over the stored file's permissions, so a read-only original would leave
        // the application unable to save. Access is limited to the owner.
        QFile::setPermissions(copy_, QFile::ReadOwner | QFile::WriteOwner);
    }
    const QFileInfo fi(copy_);
    // Time and size are taken before the application gets the file, so that whatever it writes
    // afterwards differs from them.
    stamp_ = fi.lastModified();
    size_ = fi.size();
    return svc_.shell->OpenFile(copy_);
}

bool TOleContainer::Modified() const {
    if (copy_.isEmpty() || size_ < 0) return false;
    const QFileInfo fi(copy_);
    // A change in either size or time counts, so saving again with the same content is also a
    // modification. A copy that has vanished is not.
    return fi.exists() && (fi.size() != size_ || fi.lastModified() != stamp_);
}

// Nothing to save counts as success. On failure the recorded size and time stay as they were, so
// the object is still Modified and the call can be repeated.
bool TOleContainer::SaveInto(PropertyStore& store, TsMedia& media) {
    if (!Modified()) return true;
    if (!store.ReplaceMediaFile(copy_.toStdString(), media)) return false;
    // The store receives media by reference and may have changed its path, so later copies must
    // come from the new one.
    stored_ = QString::fromStdString(media.MediaPath);
    const QFileInfo fi(copy_);
    stamp_ = fi.lastModified();
    size_ = fi.size();
    return true;
}

void TOleContainer::mouseDoubleClickEvent(QMouseEvent* e) {
    OpenObject();
    e->accept();
}

// --- shared handlers ------------------------------------------------------

void ApplyPictureCommand(TImageWindow* view, int groupIndex) {
    switch (groupIndex) {
        // These groups depend on the view's present size, while the turns and flips below change
        // the picture itself and the zooms only its factors.
        case 1: case 2: case 4: case 5: view->ApplyFit(FitOfGroup(groupIndex)); break;
        case 3: view->SetZoom(1.0); break;
        case 6: view->Flip(true); break;
        case 7: view->Flip(false); break;
        case 8: view->Rotate(180); break;
        // Qt turns clockwise on the screen, so a left turn is 270 degrees.
        case 9: view->Rotate(270); break;
        case 10: view->Rotate(90); break;
        // The step is added to both factors, not multiplied. After a distorting fit such as 0.5
        // and 1.0 the difference between them stays, but the ratio does not.
        case 11: view->SetZoom(view->ZoomX + TImageWindow::kZoomStep, view->ZoomY + TImageWindow::kZoomStep); break;
        case 12: view->SetZoom(view->ZoomX - TImageWindow::kZoomStep, view->ZoomY - TImageWindow::kZoomStep); break;
        default: break;
    }
}

// On false, a notice other than 0 is the message to show, and 0 means there is nothing to say.
// Conversion writes the picture as shown, turns and flips included, whereas a copy takes the
// stored content.
bool ExportShownMedia(const AppServices& services, PropertyStore& store, const TImageWindow& view,
                      const TsMedia& media, const QString& fileName, int filterIndex, int* notice) {
    *notice = 0;
    const MediaExportPlan p = PlanMediaExport(fileName.toStdString(), media.MediaType, filterIndex);
    switch (p.kind) {
        case MediaExportPlan::ConvertImage:
            // A conversion that could not be written is said, not passed
            // over as if the file were there.
            if (services.images != nullptr && !view.Image().isNull() &&
                services.images->Save(QString::fromStdString(p.fileName), p.imageType, view.Image(), 100) == IMG_OK)
                return true;
            *notice = 1006;
            return false;
        case MediaExportPlan::CopyStored:
            if (store.ReadMediaToFile(p.fileName, media.OID)) return true;
            *notice = p.failMessage;
            return false;
        case MediaExportPlan::Nothing: break;
    }
    return false;
}

// An existing file is replaced. The memo is only read, so its modified mark survives the export,
// and a short write counts as failure.
bool WriteMemoText(const QPlainTextEdit& memo, const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QByteArray bytes = memo.toPlainText().toUtf8();
    return f.write(bytes) == bytes.size();
}

void ShowPropertyNotice(const AppServices& services, int id) {
    if (services.messages) services.messages->Notice(QString::fromStdString(GetMessageText(id)));
}

void OnPropertyActivationChange(QWidget* window, const QEvent* e, const std::function<void()>& deactivate) {
    // Only the loss of activation by a visible window goes on; becoming active, or hiding, is
    // ignored.
    if (e->type() != QEvent::ActivationChange || !window->isVisible() || window->isActiveWindow()) return;
    try {
        // Exceptions are stopped in this function because Qt does not support them passing through
        // its event delivery.
        if (PropertyFocusStaysWith(window)) return;
        deactivate();
    } catch (const std::exception&) {
    } catch (...) {
    }
}

// A print tag of 1 or staying on top keeps the window from deactivating. Without a printTag
// function only stayOnTop decides.
bool PropertyWindowDeactivates(const std::function<int()>& printTag, bool stayOnTop) {
    return !((printTag && printTag() == 1) || stayOnTop);
}

bool PropertyFocusStaysWith(const QWidget* window) {
    // An open popup, such as one of the context menus, must not count as leaving the window.
    if (QApplication::activePopupWidget() != nullptr) return true;
    const QWidget* active = QApplication::activeWindow();
    // No active window means that the focus went to another application.
    if (active == nullptr) return false;
    if (active == window) return true;
    // A dialog opened from the window, directly or through another dialog, has it among its
    // parents and so keeps the focus with it.
    for (const QWidget* p = active->parentWidget(); p != nullptr; p = p->parentWidget())
        if (p == window) return true;
    return false;
}

RightClickMenu::RightClickMenu(QWidget* view, QMenu* menu, std::function<void()> prepare)
    : QObject(view), menu_(menu), prepare_(std::move(prepare)) {
    view->installEventFilter(this);
    // A scroll area receives its mouse events through the viewport, so a filter on the view alone
    // would miss them.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(view)) area->viewport()->installEventFilter(this);
}

RightClickMenu::~RightClickMenu() {
    // Override cursors are stacked for the whole application, so each one set on a press needs
    // exactly one restore, even if the view is destroyed while the button is down.
    if (pressed_) QApplication::restoreOverrideCursor();
}

bool RightClickMenu::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ContextMenu) return true;  // opened on the release below
    // A view hidden between press and release gets no release: the hand
    // cursor must not stay.
    if (pressed_ && e->type() == QEvent::Hide) {
        pressed_ = false;
        QApplication::restoreOverrideCursor();
    }
    auto* me = dynamic_cast<QMouseEvent*>(e);
    if (me == nullptr || me->button() != Qt::RightButton) return QObject::eventFilter(watched, e);
    if (e->type() == QEvent::MouseButtonPress) {
        down_ = me->globalPosition().toPoint();
        pressed_ = true;
        QApplication::setOverrideCursor(ScreenCursor(52));
        return true;
    }
    if (e->type() == QEvent::MouseButtonRelease && pressed_) {
        pressed_ = false;
        QApplication::restoreOverrideCursor();
        // Global positions are compared, so the result does not depend on the view moving. An
        // offset of 3 and -3 still opens the menu; 4 on either axis does not.
        const QPoint d = me->globalPosition().toPoint() - down_;
        // A click opens the menu; a drag of more than 3 pixels does not.
        if (std::abs(d.x()) <= 3 && std::abs(d.y()) <= 3) {
            // If the preparation fails, the menu still opens, with its items in whatever state
            // they were left.
            try {
                if (prepare_) prepare_();
            } catch (...) {
            }
            menu_->popup(me->globalPosition().toPoint());
        }
        return true;
    }
    return QObject::eventFilter(watched, e);
}

CtrlZPreview::CtrlZPreview(QObject* parent, const QList<QWidget*>& controls, std::function<void()> fn)
    : QObject(parent), fn_(std::move(fn)) {
    for (QWidget* w : controls) w->installEventFilter(this);
}

bool CtrlZPreview::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(e);
        // A key the control leaves travels on to its parents; only its
        // first receiver, the focused control (or the window without
        // one), counts.
        auto* w = qobject_cast<QWidget*>(watched);
        QWidget* focus = w != nullptr ? w->window()->focusWidget() : nullptr;
        const bool first = w != nullptr && (w == focus || (focus == nullptr && w->isWindow()));
        // Only Control is tested, so Ctrl+Shift+Z matches too.
        if (first && k->key() == Qt::Key_Z && (k->modifiers() & Qt::ControlModifier) && fn_) {
            try {
                fn_();
            } catch (...) {
            }
        }
    }
    // The key is not consumed: the control still handles Ctrl+Z itself after fn_ has run.
    return QObject::eventFilter(watched, e);
}

// The two buttons lie on the same spot and exactly one is shown, so together they act as a switch.
// The panel owns both, and the returned pointers are valid only as long as it lives.
QWidget* MakeFloatPanel(QWidget* parent, std::function<void(bool)> onChange, QWidget** whImage,
                        QWidget** rdImage) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("FloatPanel"));
    panel->resize(16, 14);
    auto* wh = new QToolButton(panel);
    wh->setObjectName(QStringLiteral("WH_Image"));
    wh->setToolTip(QStringLiteral("Stay On Top"));
    wh->setStatusTip(QStringLiteral("Stay On Top"));
    auto* rd = new QToolButton(panel);
    rd->setObjectName(QStringLiteral("RD_Image"));
    rd->setToolTip(QStringLiteral("Stay On Top"));
    rd->setStatusTip(QStringLiteral("Cancel Stay On Top"));
    for (QToolButton* b : {wh, rd}) {
        b->setGeometry(0, 0, 16, 14);
        b->setAutoRaise(true);
        b->setArrowType(b == wh ? Qt::UpArrow : Qt::DownArrow);
    }
    rd->hide();
    // The buttons are swapped before onChange runs, so the callback already finds the new state.
    // With panel as context the connection ends when the panel is destroyed.
    QObject::connect(wh, &QToolButton::clicked, panel, [wh, rd, onChange] {
        wh->hide();
        rd->show();
        if (onChange) onChange(true);
    });
    QObject::connect(rd, &QToolButton::clicked, panel, [wh, rd, onChange] {
        rd->hide();
        wh->show();
        if (onChange) onChange(false);
    });
    *whImage = wh;
    *rdImage = rd;
    return panel;
}

}  // namespace tessarin
