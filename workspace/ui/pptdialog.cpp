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
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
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

// The same constant fixes the height of MediaPanel and is handed to PlacePropertyWindow as panelH,
// so the space reserved for the controls under a video matches what they really take.
constexpr int kMediaPanelHeight = 43;
// Label and pattern alternate between the bars, three pairs in all. Both the import and the export
// of text use this one list.
constexpr const char* kTextFilter = "ALL Files (*.*)|*.*|TXT Files (*.txt)|*.txt|DOC Files (*.doc)|*.doc";

// The three ranges don't cover every type: 99 (text) and 300 (OLE) are compared directly where
// they matter, and the -1 used for a folder matches none of them.
bool IsPictureType(int t) { return t >= 0 && t <= 10; }
bool IsAudioType(int t) { return t >= 100 && t <= 199; }
bool IsVideoType(int t) { return t >= 200 && t <= 299; }

QString Text(const QPlainTextEdit* m) { return m->toPlainText(); }
// These document flags decide what a save writes. Code that loads text has to clear the flag
// afterwards, and code that changes text on the user's behalf has to set it.
bool Modified(const QPlainTextEdit* m) { return m->document()->isModified(); }
void SetModified(QPlainTextEdit* m, bool on) { m->document()->setModified(on); }

}  // namespace

// Works out the size first, since the right, bottom and centred positions are all derived from it.
// Example: a 320 x 240 video at actual size with a 43 pixel panel gives w = 338 and h = 43 + 240 +
// 98 = 381; centred on 1024 x 768 that lands at x = 343, y = 193.
QRect PlacePropertyWindow(const DisplayOptions& o, int mediaType, int imageW, int imageH, int panelH, int screenW,
                          int screenH) {
    int w = 400, h = 300;
    switch (o.SizeOptionChecked) {
        // The multiplication has to come before the division, because 10 / 14 alone is 0 in
        // integers. A 1024 x 768 screen gives 731 x 548.
        case 1: w = screenW * 10 / 14, h = screenH * 10 / 14; break;
        case 2: w = screenW / 2, h = screenH / 2; break;
        case 3: w = screenW / 4, h = screenH / 4; break;
        case 4: w = o.CustomWidth, h = o.CustomHeight; break;
        // Actual size. Text, OLE objects and folders match none of the branches and keep the 400 x
        // 300 set above.
        default:
            if (IsPictureType(mediaType)) {
                w = std::min(imageW + 18, screenW);
                h = std::min(imageH + 90, screenH);
            } else if (IsAudioType(mediaType)) {
                w = 300, h = 200;
            } else if (IsVideoType(mediaType)) {
                // Up to 220 pixels of picture the width is a flat 220; from 221 on the 18 pixels
                // of frame are added, so 221 gives 239. A clip whose size is not known yet
                // therefore still gets a usable width.
                w = imageW > 220 ? std::min(imageW + 18, screenW) : 220;
                h = std::min(panelH + imageH + 98, screenH);
            }
            break;
    }
    // Option 0 and unknown values stay in the top left corner; 1 is bottom left, 2 top right, 3
    // bottom right and 4 the centre.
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

TPropertyDialog::TPropertyDialog(QWidget* owner, const AppServices& services, PropertyStore& store)
    : QDialog(owner), svc_(services), store_(store) {
    setObjectName(QStringLiteral("PropertyDialog"));
    setWindowTitle(QStringLiteral("Property"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(13);
    setFont(f);
    Menus = MakePropertyMenus(this, false);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    lay->addWidget(PageControl);

    Media = new QWidget;
    Media->setObjectName(QStringLiteral("Media"));
    auto* ml = new QVBoxLayout(Media);
    ml->setContentsMargins(2, 2, 2, 2);
    auto* titlePanel = new QWidget(Media);
    titlePanel->setObjectName(QStringLiteral("TitlePanel"));
    auto* tl = new QHBoxLayout(titlePanel);
    tl->setContentsMargins(2, 2, 22, 2);
    tl->addWidget(new QLabel(QStringLiteral("Title :"), titlePanel));
    MediaTitleEdit = new QLineEdit(titlePanel);
    MediaTitleEdit->setObjectName(QStringLiteral("MediaTitleEdit"));
    // QLineEdit also cuts text that is set from code to this length. A longer stored title is
    // shown shortened, but it is not written back that way unless the user edits it, because
    // ShowObject clears the modified flag after loading.
    MediaTitleEdit->setMaxLength(127);
    tl->addWidget(MediaTitleEdit, 1);
    ml->addWidget(titlePanel);
    ImageWindow = new TImageWindow(Media);
    ImageWindow->setObjectName(QStringLiteral("ImageWindow"));
    ml->addWidget(ImageWindow, 1);
    MediaText = new QPlainTextEdit(Media);
    MediaText->setObjectName(QStringLiteral("MediaText"));
    ml->addWidget(MediaText, 1);
    FVideoPanel = new QWidget(Media);
    FVideoPanel->setObjectName(QStringLiteral("FVideoPanel"));
    FVideoPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    ml->addWidget(FVideoPanel, 1);
    OleContainer = new TOleContainer(svc_, Media);
    ml->addWidget(OleContainer, 1);
    MediaPanel = new TMediaControls(svc_, 100, -1, Media);
    MediaPanel->setObjectName(QStringLiteral("MediaPanel"));
    MediaPanel->setFixedHeight(kMediaPanelHeight);
    TrackBar = MediaPanel->TrackBar;
    ml->addWidget(MediaPanel);
    // All five views share one layout and start hidden. ShowObject shows the ones the media type
    // needs, and as hidden widgets take no room in a layout, those fill the page.
    for (QWidget* w : {static_cast<QWidget*>(ImageWindow), static_cast<QWidget*>(MediaText), FVideoPanel,
                       static_cast<QWidget*>(OleContainer), static_cast<QWidget*>(MediaPanel)})
        w->hide();
    connect(MediaPanel, &TMediaControls::PlayingChanged, this, [this](bool on) {
        FPlaying = on;
        LockSize(on);
    });
    connect(MediaPanel, &TMediaControls::VideoSizeKnown, this, [this](QSize s) {
        // A real back end learns the frame size after opening.
        if (!IsVideoType(shownType_) || s.isEmpty()) return;
        FImageWidth = s.width();
        FImageHeight = s.height();
        // The window takes the clip's size as if it had been known at once.
        if (!FPlaying) {
            SizeFor(shownType_, isVisible());
            // Recorded after SizeFor, so that LockSize later pins the window at the size that fits
            // the clip and not at the one from before the frame size was known.
            FPlayWidth = width();
            FPlayHeight = height();
        }
        PlaceVideo();
    });
    Description = new QWidget;
    Description->setObjectName(QStringLiteral("Description"));
    auto* dl = new QVBoxLayout(Description);
    MediaDescription = new QPlainTextEdit(Description);
    MediaDescription->setObjectName(QStringLiteral("MediaDescription"));
    dl->addWidget(MediaDescription);
    Folder = new QWidget;
    Folder->setObjectName(QStringLiteral("Folder"));
    auto* fl = new QVBoxLayout(Folder);
    auto* ftl = new QHBoxLayout;
    ftl->addWidget(new QLabel(QStringLiteral("Title :"), Folder));
    FolderTitleEdit = new QLineEdit(Folder);
    FolderTitleEdit->setObjectName(QStringLiteral("FolderTitleEdit"));
    FolderTitleEdit->setMaxLength(127);
    ftl->addWidget(FolderTitleEdit, 1);
    fl->addLayout(ftl);
    FolderMemo = new QPlainTextEdit(Folder);
    FolderMemo->setObjectName(QStringLiteral("FolderMemo"));
    fl->addWidget(FolderMemo, 1);
    PageControl->addTab(Media, QStringLiteral("Media"));
    PageControl->addTab(Description, QStringLiteral("Description"));
    PageControl->addTab(Folder, QStringLiteral("Folder"));
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int page) {
        // The array follows the order in which the tabs are added below: Media, Description,
        // Folder. Hiding a tab does not shift the indexes. The range check covers -1 (no page),
        // and the visibility check keeps page switches made while the window is hidden from moving
        // the focus.
        QWidget* to[] = {MediaTitleEdit, MediaDescription, FolderTitleEdit};
        if (page >= 0 && page < 3 && isVisible()) to[page]->setFocus();
    });
    // The memo colours of the info tips, the description keeping its
    // selection visible.
    for (QPlainTextEdit* m : {MediaDescription, FolderMemo}) {
        QPalette pal = m->palette();
        pal.setColor(QPalette::Base, QPalette().color(QPalette::ToolTipBase));
        pal.setColor(QPalette::Text, QPalette().color(QPalette::ToolTipText));
        m->setPalette(pal);
    }
    // The panel is not in any layout; it floats over the tab bar's right corner. That is why its
    // position is computed from the width here and again in resizeEvent, where it is also raised
    // above its siblings.
    FloatPanel = MakeFloatPanel(this, [this](bool on) { FStayOnTop = on; }, &WH_Image, &RD_Image);
    FloatPanel->move(width() - 18, 2);
    FloatPanel->raise();

    // Restarting a single-shot timer replaces the pending timeout, so a burst of resize events
    // ends in one refit, run after control has returned to the event loop.
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    Timer1->setInterval(1);
    connect(Timer1, &QTimer::timeout, this, [this] {
        // Qt does not support exceptions passing out of a slot through the event loop, so this
        // handler and the menu handlers below swallow them.
        try {
            Timer1Timer();
        } catch (...) {
        }
    });

    // The menus and what opens them.
    connect(Menus.PopupMenu, &QMenu::triggered, this, [this](QAction* a) {
        try {
            // Items are told apart by object name. Whatever is not named here is a picture command
            // and goes by its GroupIndex property; an action without that property yields 0.
            const QString n = a->objectName();
            if (n == QLatin1String("ExportClip")) ExportClipClick();
            else if (n == QLatin1String("ReplaceClip")) ReplaceClipClick();
            else if (n == QLatin1String("UpdateImage1")) UpdateImage1Click();
            else if (n == QLatin1String("Information")) InformationClick();
            else if (n == QLatin1String("Export")) ExportClick();
            else if (n == QLatin1String("Print")) PrintClick();
            else PopupMenuClick(a->property("GroupIndex").toInt());
        } catch (...) {
        }
    });
    connect(Menus.PopupMenu2, &QMenu::triggered, this, [this](QAction* a) {
        try {
            const QString n = a->objectName();
            if (n == QLatin1String("FitBest1")) FitBest1Click();
            else if (n == QLatin1String("FitInWindow1")) FitInWindow1Click();
            else if (n == QLatin1String("Export2")) ExportClick();
        } catch (...) {
        }
    });
    connect(Menus.PopupMenu1, &QMenu::triggered, this, [this](QAction* a) {
        try {
            TextMenuAction(a->objectName());
        } catch (...) {
        }
    });
    new RightClickMenu(ImageWindow, Menus.PopupMenu, [this] { PopupMenuPopup(); });
    for (QWidget* w : {static_cast<QWidget*>(MediaText), static_cast<QWidget*>(MediaDescription),
                       static_cast<QWidget*>(FolderMemo), static_cast<QWidget*>(MediaTitleEdit),
                       static_cast<QWidget*>(FolderTitleEdit)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](QPoint pos) {
            // This has to run before the menu opens: it remembers which widget was clicked, which
            // TextMenuAction needs later, and prepares the items for an edit or a memo.
            PopupMenu1Popup(w);
            Menus.PopupMenu1->popup(w->mapToGlobal(pos));
        });
    }
    for (QWidget* w : {static_cast<QWidget*>(FVideoPanel), static_cast<QWidget*>(MediaPanel)}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](QPoint pos) {
            if (!IsAudioType(shownType_) && !IsVideoType(shownType_)) return;
            PopupMenuPopup();
            Menus.PopupMenu2->popup(w->mapToGlobal(pos));
        });
    }
    for (QPlainTextEdit* m : {MediaText, MediaDescription, FolderMemo})
        connect(m, &QPlainTextEdit::textChanged, this, [this, m] {
            // ShowObject fills memos of pages that are not in front, for example the description
            // while the Media page is current. Those changes must not alter items that describe
            // the current page's memo.
            if (m != TargetMemo()) return;
            Menus.Item("Export1")->setEnabled(!m->toPlainText().isEmpty());
            Menus.Item("Clear1")->setEnabled(!m->toPlainText().isEmpty());
        });

    // Both edits share one slot, because SaveChanges works out from FFolder and FMedia which
    // object is shown. The signal comes on Return as well as when the focus leaves.
    connect(MediaTitleEdit, &QLineEdit::editingFinished, this, &TPropertyDialog::FolderTitleEditExit);
    connect(FolderTitleEdit, &QLineEdit::editingFinished, this, &TPropertyDialog::FolderTitleEditExit);
    // The window previews its keys: Ctrl+Z anywhere in it.
    new CtrlZPreview(this,
                     {this, MediaTitleEdit, FolderTitleEdit, MediaDescription, FolderMemo, MediaText, ImageWindow,
                      PageControl, OleContainer, MediaPanel},
                     [this] {
                         if (ExplorerToFront) ExplorerToFront();
                     });
    // On the "Media" page of a sound or video, the player menu.
    Media->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Media, &QWidget::customContextMenuRequested, this, [this](QPoint pos) {
        if (!IsAudioType(shownType_) && !IsVideoType(shownType_)) return;
        PopupMenuPopup();
        Menus.PopupMenu2->popup(Media->mapToGlobal(pos));
    });
}

TPropertyDialog::~TPropertyDialog() {
    // The children outlive this part of the window while QWidget destroys
    // them (a focused title edit then reports that it was left): their
    // signals must no longer reach it.
    for (QObject* o : findChildren<QObject*>()) QObject::disconnect(o, nullptr, this, nullptr);
    // The copy of an OLE object goes with the window.
    OleContainer->Clear();
}

void TPropertyDialog::Notice(int id) { ShowPropertyNotice(svc_, id); }

QString TPropertyDialog::TempFile(const std::string& oid) const { return PropertyTempFile(store_, oid); }

// Joins the folder and the OID without adding a separator, so TempPath has to end in one: "/tmp/"
// and "00AA" give "/tmp/00AA". An empty result means there is no usable temporary file, and
// callers have to test for it before touching the disk.
QString PropertyTempFile(PropertyStore& store, const std::string& oid) {
    const std::string base = store.TempPath();
    // An OID is hexadecimal; anything else must not name a path.
    if (base.empty() || oid.empty() || oid.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos)
        return QString();
    return QString::fromStdString(base + oid);
}

// The kind is 0 for a folder and 1 for a medium, the same values the save calls pass. After a
// successful read the modified flag is cleared, otherwise the loaded text would be written back as
// an edit.
void TPropertyDialog::LoadDescription(const std::string& oid, int kind, QPlainTextEdit* memo) {
    std::string text;
    // A failed read leaves the memo as it was.
    if (!store_.ReadDescription(oid, kind, &text)) return;
    memo->setPlainText(QString::fromStdString(text));
    SetModified(memo, false);
}

bool TPropertyDialog::ShowFor(TDbFolder* folder) { return ShowObject(folder, nullptr); }
bool TPropertyDialog::ShowFor(const TDbMediaRef& media) { return ShowObject(nullptr, media); }

// Keeps the current object and brings the window up even when saving failed; the result reports
// the save alone.
bool TPropertyDialog::ShowFor() {
    const bool ok = SaveChanges();
    if (!isVisible()) show();
    return ok;
}

// Switches the window to a folder or a medium; if both are given the folder wins. The order
// matters: save the old object, close its player, fill the page, then size the window, because
// sizing needs the new type and picture size. A std::exception on the way is turned into false.
bool TPropertyDialog::ShowObject(TDbFolder* folder, const TDbMediaRef& media) {
    try {
        FPlaying = false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A local object restores the cursor, so each early return and an exception also take the
        // wait cursor off Qt's override stack.
        struct Restore {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        // The edits still hold the previous object's text, so it has to be saved before anything
        // is replaced. On failure the old object stays in place together with what was typed.
        if (!SaveChanges()) return false;
        if (MediaPanel->Tag > 100 && MediaPanel->Tag < 299) ClosePlayer();
        // Taken once, before anything below can show or hide the window: SizeFor uses it to choose
        // between placing and resizing, and the end of the method to decide whether to show.
        const bool wasVisible = isVisible();
        MediaPanel->hide();
        OleContainer->Clear();
        if (folder != nullptr) {
            FMedia.reset();
            ImageMode = false;
            // A plain pointer, unlike the weak reference kept for a medium. The folder has to stay
            // alive while the window refers to it, since SaveChanges dereferences it.
            FFolder = folder;
            PageControl->setTabVisible(0, false);
            PageControl->setTabVisible(1, false);
            PageControl->setTabVisible(2, true);
            PageControl->setCurrentWidget(Folder);
            FolderTitleEdit->setText(QString::fromStdString(folder->Folder.Title));
            FolderTitleEdit->setModified(false);
            LoadDescription(folder->Folder.OID, 0, FolderMemo);
            // No type test accepts -1, so the player menus stay closed on a folder and the actual
            // size comes out as 400 x 300.
            shownType_ = -1;
            SizeFor(-1, wasVisible);
            // An already visible window is made at least 400 x 300.
            if (wasVisible) resize(std::max(width(), 400), std::max(height(), 300));
        } else if (media) {
            // SaveChanges looks at FFolder first. Were it left set, edits to this medium would be
            // skipped and the folder saved instead.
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
            // Set before the player opens the file, because the VideoSizeKnown handler ignores a
            // size unless shownType_ is already a video type.
            shownType_ = type;
            ImageMode = IsPictureType(type);
            ImageWindow->hide();
            MediaText->setVisible(type == 99);
            FVideoPanel->setVisible(false);
            OleContainer->setVisible(type == 300);
            const QString path = QString::fromStdString(media->Media.MediaPath);
            if (ImageMode) {
                // ICO and WMF are read by the codec like any picture: the
                // view always holds this medium's own image.
                if (!LoadImage(path, type)) ImageWindow->SetImage(QImage());
                // The minimum applies to the window's size, not to the picture. A 30 x 10 image
                // counts as 220 x 100, which PlacePropertyWindow turns into a window of 238 x 190
                // at actual size.
                FImageWidth = std::max(FImageWidth, 220);
                FImageHeight = std::max(FImageHeight, 100);
                SizeFor(type, wasVisible);
                // A zoom on the previous picture leaves no fit checked. A new picture starts from
                // fit 3 in that case, while a fit the user chose carries over.
                if (Menus.CheckedFit() == 0) Menus.CheckFit(3);
                // The view was hidden above and comes back in Timer1Timer, after the fit has been
                // applied to the final layout.
                Timer1->start();
            } else if (type == 99) {
                QFile f(path);
                // The file is read as UTF-8, matching what UploadMediaText writes. An unreadable
                // file shows as empty text, and clearing the modified flag next keeps that
                // emptiness from being uploaded.
                MediaText->setPlainText(f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
                SetModified(MediaText, false);
                SizeFor(type, wasVisible);
                resize(std::max(width(), 220), std::max(height(), 100));
            } else if (IsAudioType(type) || IsVideoType(type)) {
                if (!MediaPanel->Open(path, type)) {
                    // The title and description of the medium are loaded;
                    // the window goes away and says why.
                    FStayOnTop = false;
                    if (isVisible()) hide();
                    Notice(1019);
                    return false;
                }
                MediaPanel->show();
                if (IsVideoType(type)) {
                    // The size may not be known this early. The window is then sized with what
                    // there is, and the VideoSizeKnown handler corrects it later.
                    const QSize vs = Player()->VideoSize();
                    FImageWidth = vs.width();
                    FImageHeight = vs.height();
                    FVideoPanel->show();
                    PlaceVideo();
                }
                SizeFor(type, wasVisible);
                // The size to lock at once playing starts; it has to be read after SizeFor has
                // changed the geometry.
                FPlayWidth = width();
                FPlayHeight = height();
            } else if (type == 300) {
                OleContainer->Load(media->Media, store_.TempPath());
                SizeFor(type, wasVisible);
                resize(std::max(width(), 220), std::max(height(), 100));
            } else {
                SizeFor(type, wasVisible);
            }
            // Remembers the type on the panel. The next ShowObject and FormDeactivate read it to
            // decide whether there is a player to close.
            MediaPanel->Tag = type;
        }
        if (!wasVisible) {
            FormResize();
            show();
            (folder ? FolderTitleEdit : MediaTitleEdit)->setFocus();
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TPropertyDialog::PlaceVideo() {
    // Without a player or a video widget there is nothing to place, so callers need not check
    // first.
    QWidget* v = Player() != nullptr ? Player()->VideoWidget() : nullptr;
    if (v == nullptr) return;
    // The parent check makes this a one-time step for each widget. Without it every resize would
    // add another menu connection and one right click would open the menu repeatedly.
    if (v->parentWidget() != FVideoPanel) {
        v->setParent(FVideoPanel);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](QPoint pos) {
            PopupMenuPopup();
            Menus.PopupMenu2->popup(v->mapToGlobal(pos));
        });
    }
    // "Fit In Window" stretches the picture over the panel; "Fit Actual
    // Size" draws it at the clip's own size, one pixel in.
    if (Menus.Item("FitInWindow1")->isChecked()) v->setGeometry(0, 0, FVideoPanel->width(), FVideoPanel->height());
    else if (FImageWidth > 0 && FImageHeight > 0) v->setGeometry(1, 1, FImageWidth, FImageHeight);
    else v->setGeometry(1, 1, FVideoPanel->width(), FVideoPanel->height());
    // Needed after the reparenting above, because setParent hides a widget.
    v->show();
}

// Equal minimum and maximum sizes stop the user from resizing. If no size has been recorded yet
// (0), the window is left free instead of being pinned to nothing; the values in the other branch
// are Qt's defaults and lift the limits.
void TPropertyDialog::LockSize(bool playing) {
    // While a clip plays the window keeps its size.
    if (playing && FPlayWidth > 0 && FPlayHeight > 0) {
        setMinimumSize(FPlayWidth, FPlayHeight);
        setMaximumSize(FPlayWidth, FPlayHeight);
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void TPropertyDialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    FloatPanel->move(width() - 18, 2);
    FloatPanel->raise();
    FormResize();
}

void TPropertyDialog::FormResize() {
    // Covers two cases: a folder is shown, or the medium has been released elsewhere. Neither has
    // a picture to refit.
    if (FMedia.expired()) return;
    if (ImageMode) {
        // The picture is refitted a moment later, once the layout settled.
        ImageWindow->hide();
        Timer1->start();
    } else if (!FVideoPanel->isHidden()) {
        // The condition asks isHidden rather than isVisible, so a video panel that has been told
        // to show counts even while the window itself is not up yet, as when ShowObject calls this
        // before show().
        PlaceVideo();
        Timer1->start();
        // During playback the recorded size is the one the window is locked to and must not
        // change.
        if (!FPlaying) {
            FPlayWidth = width();
            FPlayHeight = height();
        }
    }
}

void TPropertyDialog::Timer1Timer() {
    Timer1->stop();
    if (ImageMode && !FMedia.expired()) {
        // Group 0 means a zoom is in effect, which is left alone. The fit is applied while the
        // view may still be hidden, so the picture appears once at its final size, and the scroll
        // bars are updated last.
        if (const int fit = Menus.CheckedFit(); fit != 0) ImageWindow->ApplyFit(FitOfGroup(fit));
        if (ImageWindow->isHidden()) ImageWindow->show();
        ImageWindow->UpdateScrollBars();
    } else if (MediaPanel->HasFile()) {
        MediaPanel->RedrawFrame();
    }
}


// A hidden window is placed from scratch. A visible one is resized only at actual size, and then
// grows or shrinks away from its anchored corner. Example for position 3: a 400 x 300 window at
// 600,400 that should become 238 x 190 moves to 762,510, so its lower right corner stays at
// 1000,700.
void TPropertyDialog::SizeFor(int mediaType, bool wasVisible) {
    if (!wasVisible) {
        PlaceWindow(mediaType);
        return;
    }
    const DisplayOptions o = Options ? *Options : DisplayOptions{};
    // The other size options do not depend on the type, so a visible window keeps the size and
    // place it has.
    if (o.SizeOptionChecked != 0) return;
    // At actual size the window takes the type's size and keeps the corner
    // that the position option anchors.
    const QRect scr = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                       : QRect(0, 0, 1024, 768);
    const QRect want = PlacePropertyWindow(o, mediaType, FImageWidth, FImageHeight, kMediaPanelHeight,
                                           scr.width(), scr.height());
    const QRect g = geometry();
    int left = g.left(), top = g.top();
    // A narrow video keeps the window's corner whatever the position option.
    const bool narrowVideo = IsVideoType(mediaType) && FImageWidth <= 220;
    if (narrowVideo) {
        setGeometry(left, top, want.width(), want.height());
        // Called directly because Qt sends no resize event when the size stays the same, and the
        // video still has to be placed.
        FormResize();
        return;
    }
    // The lower limit of 0 keeps the left and top edges on the screen when the new size is larger
    // than the space up to the anchored corner.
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
    // Nothing in the view or the size fields is touched until the picture has been read, so a
    // failure leaves the earlier state and the caller decides what to show.
    if (svc_.images == nullptr || svc_.images->Load(fileName, mediaType, &img) != IMG_OK) return false;
    // Kept with the view because WriteBackImage encodes the picture in this type.
    ImageWindow->ImageType = mediaType;
    ImageWindow->ZoomX = ImageWindow->ZoomY = 1.0;
    ImageWindow->SetImage(img);
    FImageWidth = img.width();
    FImageHeight = img.height();
    if (const int fit = Menus.CheckedFit(); fit != 0) ImageWindow->ApplyFit(FitOfGroup(fit));
    return true;
}

// Writes what was modified, with a single store call when both title and memo changed, and returns
// true without a call when neither did. The modified flags are cleared only on success, so a
// failed save is tried again at the next save point. newTitle is filled only once the title has
// been stored.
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

// The common save point for leaving a title edit, switching objects and deactivating the window.
// It can run often, as unmodified fields cost no store call.
bool TPropertyDialog::SaveChanges() {
    bool ok = true;
    std::string title;
    if (FFolder != nullptr) {
        ok = SavePropertyTexts(store_, FFolder->Folder.OID, 0, FolderTitleEdit, FolderMemo, &title);
        if (!title.empty()) {
            // The object gets its new title before the callback runs, so a listener that reads it
            // from there sees the stored one.
            FFolder->Folder.Title = title;
            if (FolderRetitled) FolderRetitled(FFolder);
        }
        return ok;
    }
    // The lock keeps the medium alive through the whole save, callbacks included. If it is already
    // gone there is nothing to save, which counts as success.
    TDbMediaRef m = FMedia.lock();
    if (!m) return true;
    const QString tmp = TempFile(m->Media.OID);
    if (!tmp.isEmpty()) QFile::remove(tmp);
    // An OLE object changed in its application becomes the stored file.
    if (m->Media.MediaType == 300 && !OleContainer->SaveInto(store_, m->Media)) ok = false;
    // The call stands left of && on purpose: with ok first, a failed OLE save would short-circuit
    // and the title and description would not be written.
    ok = SavePropertyTexts(store_, m->Media.OID, 1, MediaTitleEdit, MediaDescription, &title) && ok;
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

// Hands the text to the store by way of a temporary file, which is removed whether or not the
// upload worked. An empty path or a short write counts as failure, and the modified flag is
// cleared only after the store has accepted the file.
bool UploadMediaText(PropertyStore& store, const QString& tmp, QPlainTextEdit* text, TsMedia& media) {
    bool up = false;
    if (!tmp.isEmpty()) {
        QFile f(tmp);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QByteArray bytes = Text(text).toUtf8();
            up = f.write(bytes) == bytes.size();
            // Closing flushes QFile's buffer. The store is given just the path, so the bytes have
            // to be in the file before it is called.
            f.close();
            up = up && store.ReplaceMediaFile(tmp.toStdString(), media);
        }
        QFile::remove(tmp);
    }
    if (up) SetModified(text, false);
    return up;
}

void TPropertyDialog::ClosePlayer() {
    MediaPanel->Close();
    FPlaying = false;
}

void TPropertyDialog::MediaPlayerPlay() {
    // The window's size while the clip plays.
    FPlayWidth = width();
    FPlayHeight = height();
    // Comes after the size has been recorded, because the PlayingChanged handler locks the window
    // at exactly those values.
    MediaPanel->MediaPlayerPlay();
}

void TPropertyDialog::TimerTimer() { MediaPanel->TimerTimer(); }

// Serves both title edits. The result can be dropped, since a failed save leaves the fields
// modified for the next attempt.
void TPropertyDialog::FolderTitleEditExit() { SaveChanges(); }

// The two images show the state of FStayOnTop: WH_Image while the window is unpinned, RD_Image
// while it is pinned. Flag and images have to change together, here and in RD_ImageClick.
void TPropertyDialog::WH_ImageClick() {
    FStayOnTop = true;
    WH_Image->hide();
    RD_Image->show();
}

void TPropertyDialog::RD_ImageClick() {
    FStayOnTop = false;
    RD_Image->hide();
    WH_Image->show();
}

void TPropertyDialog::FormDeactivate() {
    if (!PropertyWindowDeactivates(PrintTag, FStayOnTop)) return;
    // Puts the images back to unpinned for the next time the window is shown; the flag itself is
    // cleared in hideEvent.
    WH_Image->show();
    RD_Image->hide();
    if (MediaPanel->Tag > 100 && MediaPanel->Tag < 299) ClosePlayer();
    SaveChanges();
    hide();
}

void TPropertyDialog::hideEvent(QHideEvent* e) {
    // Done here and not just in FormDeactivate, so the pin is dropped however the window gets
    // hidden, the close button included.
    FStayOnTop = false;
    QDialog::hideEvent(e);
}

void TPropertyDialog::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    OnPropertyActivationChange(this, e, [this] { FormDeactivate(); });
}

void TPropertyDialog::PopupMenuClick(int groupIndex) {
    if (!ImageMode) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Scroll bars and view are switched off while the picture is changed, so no half-finished
    // state is drawn. This method does not show the view again; the timer started at its end does,
    // through Timer1Timer.
    ImageWindow->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ImageWindow->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ImageWindow->hide();
    ApplyPictureCommand(ImageWindow, groupIndex);
    QApplication::restoreOverrideCursor();
    // A fit item is checked alone; a zoom unchecks every fit, so the
    // deferred refresh and later resizes keep it.
    if (groupIndex >= 1 && groupIndex <= 5) Menus.CheckFit(groupIndex);
    else if (groupIndex == 11 || groupIndex == 12) Menus.CheckFit(0);
    Timer1->start();
}

void TPropertyDialog::PopupMenuPopup() { exportDlg_ = PreparePictureMenus(Menus, shownType_, false); }

QWidget* TPropertyDialog::TextTargetEdit() const {
    // Undo, Cut, Copy and Paste act on the page's title edit when an edit
    // is the active control (on the description page always the memo).
    QWidget* page = PageControl->currentWidget();
    if (page == Description) return MediaDescription;
    // The widget the menu was opened over takes precedence over the one with the focus.
    // PopupMenu1Popup sets it, and TextMenuAction clears it once the command has been carried out.
    QWidget* focus = menuOver_ != nullptr ? menuOver_ : focusWidget();
    if (qobject_cast<QLineEdit*>(focus) != nullptr) return page == Folder ? FolderTitleEdit : MediaTitleEdit;
    return TargetMemo();
}

void TPropertyDialog::PopupMenu1Popup(QWidget* over) {
    menuOver_ = over;
    PrepareTextMenu(Menus, qobject_cast<QLineEdit*>(over) != nullptr, !TargetMemo()->toPlainText().isEmpty());
}

// The target is either a line edit or a memo, so at most one of the two casts succeeds. Import,
// export and clear do not use it: they act on the page's memo even when the menu was opened over a
// title.
void TPropertyDialog::TextMenuAction(const QString& n) {
    QWidget* target = TextTargetEdit();
    auto* edit = qobject_cast<QLineEdit*>(target);
    auto* memo = qobject_cast<QPlainTextEdit*>(target);
    if (n == QLatin1String("Undo1")) {
        if (edit) edit->undo();
        else if (memo) memo->undo();
    } else if (n == QLatin1String("Cut1")) {
        if (edit) edit->cut();
        else if (memo) memo->cut();
    } else if (n == QLatin1String("Copy1")) {
        if (edit) edit->copy();
        else if (memo) memo->copy();
    } else if (n == QLatin1String("Paste1")) {
        if (edit) edit->paste();
        else if (memo) memo->paste();
    } else if (n == QLatin1String("Import1")) {
        if (svc_.dialogs == nullptr) return;
        const QString f = svc_.dialogs->OpenFile(this, QStringLiteral("Insert Text"), QString::fromLatin1(kTextFilter), QString());
        if (!f.isEmpty()) InsertText(f);
    } else if (n == QLatin1String("Export1")) {
        if (svc_.dialogs == nullptr) return;
        const QString f = svc_.dialogs->SaveFile(this, QStringLiteral("Export Text"), QString::fromLatin1(kTextFilter), QString());
        if (!f.isEmpty() && ExportText(f)) SetModified(TargetMemo(), false);
    } else if (n == QLatin1String("Clear1")) {
        ClearText();
    }
    menuOver_ = nullptr;
}

void TPropertyDialog::ExportClick() {
    TDbMediaRef m = FMedia.lock();
    if (!m || svc_.dialogs == nullptr) return;
    // Prepared again from the medium's own type, so the filter is right even if no menu was opened
    // for this medium before.
    exportDlg_ = PreparePictureMenus(Menus, m->Media.MediaType, false);
    // Filter indexes count from 1, so 0 or less falls back to the first. The address goes to the
    // dialog so that the user's choice can come back and be passed to ExportMedia.
    int index = exportDlg_.filterIndex > 0 ? exportDlg_.filterIndex : 1;
    const QString f = svc_.dialogs->SaveFile(this, QStringLiteral("Export Media"),
                                             QString::fromStdString(exportDlg_.filter), QString(), &index);
    if (!f.isEmpty()) ExportMedia(f, index);
}

void TPropertyDialog::PrintClick() {
    if (PrintRequested) PrintRequested();
}

void TPropertyDialog::InformationClick() {
    if (ImageMode) ShowImageInformation(this, *ImageWindow);
}

// The two items exclude each other by hand, here and in FitInWindow1Click. PlaceVideo reads only
// FitInWindow1, so both have to be set before it is called.
void TPropertyDialog::FitBest1Click() {
    Menus.Item("FitBest1")->setChecked(true);
    Menus.Item("FitInWindow1")->setChecked(false);
    PlaceVideo();
}

void TPropertyDialog::FitInWindow1Click() {
    Menus.Item("FitInWindow1")->setChecked(true);
    Menus.Item("FitBest1")->setChecked(false);
    PlaceVideo();
}

void TPropertyDialog::UpdateImage1Click() {
    TDbMediaRef m = FMedia.lock();
    if (!m || !ImageMode) return;
    if (WriteBackImage(svc_, store_, ImageWindow, m->Media)) {
        // Shows the picture as it was stored, including any loss from encoding. MediaPath is read
        // after the write-back because the store receives the medium by reference and may change
        // it.
        LoadImage(QString::fromStdString(m->Media.MediaPath), ImageWindow->ImageType);
        if (NailChanged) NailChanged(m.get());
    }
}

// Stores the shown picture and then a thumbnail of it, using the same temporary path for both.
// Types 1 to 8 are accepted; 0, 9 and 10 count as pictures elsewhere but are refused here. True
// means both steps worked, so false can also follow a picture that was stored without its
// thumbnail.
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
    // Changes the view alone. Nothing is stored until UpdateImage1Click, which then encodes the
    // pasted picture in the medium's existing type, as ImageType is left unchanged.
    ImageWindow->SetImage(img);
    FImageWidth = img.width();
    FImageHeight = img.height();
}

bool TPropertyDialog::ExportMedia(const QString& fileName, int filterIndex) {
    TDbMediaRef m = FMedia.lock();
    if (!m) return false;
    int notice = 0;
    // A notice still at 0 after a failure means there is no message to show, so the export then
    // ends quietly with false.
    if (ExportShownMedia(svc_, store_, *ImageWindow, m->Media, fileName, filterIndex, &notice)) return true;
    if (notice != 0) Notice(notice);
    return false;
}

// The page in front decides, not the focus. The Media page yields MediaText even when a picture or
// clip is shown there and that memo is hidden.
QPlainTextEdit* TPropertyDialog::TargetMemo() const {
    return PageControl->currentWidget() == Description ? MediaDescription
           : PageControl->currentWidget() == Folder    ? FolderMemo
                                                       : MediaText;
}

// Replaces the whole memo with the file's UTF-8 text rather than adding at the cursor. The
// modified flag is set explicitly so that the next save stores the new text. An unreadable file
// leaves the memo untouched.
bool TPropertyDialog::InsertText(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QPlainTextEdit* memo = TargetMemo();
    memo->setPlainText(QString::fromUtf8(f.readAll()));
    SetModified(memo, true);
    return true;
}

void TPropertyDialog::ClearText() {
    // Clearing needs a confirmed question, so without a message service the text stays.
    if (svc_.messages == nullptr || !svc_.messages->Ask(QString::fromStdString(GetMessageText(2005)))) return;
    QPlainTextEdit* memo = TargetMemo();
    memo->clear();
    SetModified(memo, true);
}

bool TPropertyDialog::ExportText(const QString& fileName) {
    return WriteMemoText(*TargetMemo(), fileName);
}

}  // namespace tessarin
