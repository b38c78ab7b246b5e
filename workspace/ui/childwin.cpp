// The folder window; see childwin.h.
#include "workspace/ui/childwin.h"

#include <QPointer>
#include <QProgressBar>

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <algorithm>

#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/ui/mediagrid.h"

namespace tessarin {

namespace {

// Mouse state shared by every folder window; only one window has the mouse
// at a time.
struct SharedMouseState {
    // While this is set, the next Shift+click measures from the first selected medium, otherwise
    // from the last. Plain, Ctrl and right clicks clear it, and so does a newly created window.
    bool rangeAnchor = false;  // a Shift+click range is anchored at the first selected
    // It is set by a plain or Ctrl press and ends with the release or with the move that starts a
    // drag, so one press starts at most one drag.
    bool panelPress = false;   // a left press on a panel is pending
};
SharedMouseState g_mouse;

// Types below 99 are pictures. The popup menu and the export use the same bound, so a change here
// must be made there too.
bool IsPicture(int t) { return t < 99; }

// The order matters: filterIndex_ counts these entries from 1, and ExportTo picks the extension
// and format from tables in the same order. Entry 2 is JPG here and ".jpg" there.
const char* const kPictureFilter =
    "BMP( *.bmp)|*.bmp|JPG( *.jpg)|*.jpg|PCX( *.pcx)|*.pcx|"
    "PNG( *.png)|*.png|TGA( *.tga)|*.tga|"
    "TIF( *.tif)|*.tif|GIF( *.gif)|*.gif ";
// Entries 1 to 3 answer to the media types 101 to 103, which PopupMenuPopup turns into an index by
// taking away 100.
const char* const kAudioFilter = "WAV( *.wav)|*.wav|MIDI( *.mid)|*.mid|RMI( *.rmi)|*.rmi";
const char* const kVideoFilter = "AVI(*.avi)|*.avi";

// The picture type of an export extension (".JPG"), 0 for another.
int ExportType(const QString& ext) {
    // The comparison is case-sensitive and includes the dot, so the caller passes an upper-case
    // extension. The two tables pair up by position; ".JPEG" is not listed and gives 0.
    static const char* const exts[] = {".BMP", ".JPG", ".PCX", ".PNG", ".TGA", ".TIF", ".GIF"};
    static const int types[] = {IMG_BMP, IMG_JPG, IMG_PCX, IMG_PNG, IMG_TGA, IMG_TIF, IMG_GIF};
    for (int i = 0; i < 7; ++i)
        if (ext == QLatin1String(exts[i])) return types[i];
    return 0;
}

}  // namespace

// Building goes in two steps: the constructor sets up an empty window, then ShowAll fills it.
// ShowAll selects each medium as it appears, so the last one shown is selected, scrolled into view
// and passed to the explorer.
TFolder* TFolder::Create(QWidget* owner, TDbFolder& folder, MediaPanelContext& context, FolderWindowHooks hooks) {
    auto* w = new TFolder(owner, folder, context, std::move(hooks));
    w->ShowAll();
    const std::vector<TDbMediaRef> sel = w->sel_.Items();
    if (!sel.empty()) {
        if (TDbMediaPanel* p = PanelOf(*sel.back())) w->ensureWidgetVisible(p, 0, 0);
        if (w->stored_ && w->hooks_.selectedNode) w->hooks_.selectedNode(folder, *sel.back());
    }
    w->UpdateStatusCount();
    g_mouse.rangeAnchor = false;
    return w;
}

TFolder::TFolder(QWidget* owner, TDbFolder& folder, MediaPanelContext& context, FolderWindowHooks hooks)
    : QScrollArea(owner), folder_(&folder), ctx_(context), hooks_(std::move(hooks)), sel_(this) {
    setWindowTitle(QString::fromStdString(folder.Folder.Title));
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(13);
    setFont(f);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    canvas_ = new QWidget;
    canvas_->setObjectName(QStringLiteral("FolderCanvas"));
    canvas_->setAutoFillBackground(true);
    QPalette pal = canvas_->palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 128));  // teal
    canvas_->setPalette(pal);
    // Presses on the bare canvas reach eventFilter through this and drive the rubber band.
    canvas_->installEventFilter(this);
    canvas_->setMouseTracking(false);
    setWidget(canvas_);
    // FitCanvas alone sets the canvas size, from the last panel's position. Automatic resizing
    // would override it and take away the scroll range.
    setWidgetResizable(false);
    // False for a search result, whose panels stand for rows of other folders. It keeps such a
    // window from taking drops or pastes, steering the explorer or writing its layout to the
    // database.
    stored_ = !folder.IsSearchResult();
    // The band and the insertion marker are children of the canvas, so they share the panels'
    // coordinates and scroll along with them.
    band_ = new QRubberBand(QRubberBand::Rectangle, canvas_);
    bevel_ = new QFrame(canvas_);
    bevel_->setObjectName(QStringLiteral("Bevel"));
    bevel_->setFrameStyle(QFrame::VLine | QFrame::Raised);
    bevel_->setLineWidth(1);
    bevel_->setAutoFillBackground(true);
    bevel_->hide();
    // The timer is the pause before one scroll step. AutoScroll stops it again, and the next mouse
    // move or drag near an edge restarts it.
    timer1_.setInterval(200);
    connect(&timer1_, &QTimer::timeout, this, [this] { AutoScroll(); });
    BuildMenus();
    // Shell drops land on the viewport, which hands them to the handlers
    // of this window.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    resize(480, 320);
}

// The media outlive the window, so every link from them back to it is cut here: the panel, the
// parent and the selected flag of each medium, and then the list's own pointer. A link left behind
// would point to a destroyed window.
TFolder::~TFolder() {
    ctx_.imageError = false;
    timer1_.stop();
    sel_.ClearSelection();
    if (TDbMediaList* list = List()) {
        // The panels stay in the folder's list; only their pictures go.
        for (int i = list->Count() - 1; i >= 0; --i) {
            TDbMedia& m = *list->At(i);
            m.View.reset();
            m.Parent = nullptr;
            m.Selected = false;
        }
        list->Window = nullptr;
    }
}

void TFolder::BuildMenus() {
    // The object name is the key by which Action() finds the item later. Renaming one here means
    // changing each lookup that uses the name, including those in the other source files of this
    // class.
    auto item = [this](QMenu* menu, const char* name, const char* caption, const char* hint) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QString::fromUtf8(name));
        if (hint != nullptr) a->setStatusTip(QString::fromUtf8(hint));
        return a;
    };
    mediaMenu_ = new QMenu(QStringLiteral("&Media"), this);
    mediaMenu_->setObjectName(QStringLiteral("MediaMenu"));
    mediaMenu_->setStatusTip(QStringLiteral("Media related commands"));
    connect(item(mediaMenu_, "MediaInsertItem", "&Import...", "Import media"), &QAction::triggered, this,
            [this] { MediaInsertItemClick(); });
    connect(item(mediaMenu_, "MediaInsertClipItem", "Import from Clip&board", nullptr), &QAction::triggered, this,
            [this] { MediaInsertClipClick(); });
    connect(item(mediaMenu_, "Acquire1", "Ac&quire...", "Acquire media from Twain interface"), &QAction::triggered,
            this, [this] { Acquire1Click(); });
    QMenu* capture = mediaMenu_->addMenu(QStringLiteral("&Capture.."));
    capture->menuAction()->setObjectName(QStringLiteral("Capture"));
    // These two items get no handler here. BuildPeripheryItems looks them up by name and connects
    // them.
    item(capture, "CapVideo", "&Video Clip...", "Capture video");
    item(capture, "CapImage", "Video I&mage...", "Capture image");
    connect(item(mediaMenu_, "MediaDeleteItem", "&Delete", "Delete media"), &QAction::triggered, this,
            [this] { MediaDeleteItemClick(); });
    mediaMenu_->addSeparator();
    connect(item(mediaMenu_, "MediaPropertyItem", "&Property...", "Media's property"), &QAction::triggered, this,
            [this] { MediaPropertyItemClick(); });
    connect(item(mediaMenu_, "PropertyEditor1", "Property &Editor...", "Media's property editor"), &QAction::triggered,
            this, [this] { PropertyEditorClick(); });
    connect(item(mediaMenu_, "SortMedia", "&Sort Media", nullptr), &QAction::triggered, this, [this] {
        if (hooks_.sortMedia) hooks_.sortMedia();
    });
    mediaMenu_->addSeparator();
    connect(item(mediaMenu_, "Export1", "E&xport...", "Export media as other file"), &QAction::triggered, this,
            [this] { Export1Click(); });
    connect(item(mediaMenu_, "Print", "Pr&int...", "Print image"), &QAction::triggered, this, [this] { PrintClick(); });
    // The enabled states are worked out each time the menu is about to open, so they fit the list
    // as it is at that moment.
    connect(mediaMenu_, &QMenu::aboutToShow, this, [this] { MediaMenuClick(); });

    editMenu_ = new QMenu(QStringLiteral("&Edit"), this);
    editMenu_->setObjectName(QStringLiteral("MediaEditMenu"));
    QAction* copy = item(editMenu_, "MediaCopy", "&Copy", nullptr);
    copy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    connect(copy, &QAction::triggered, this, [this] { MediaCopyClick(); });
    QAction* cut = item(editMenu_, "MediaCut", "C&ut", nullptr);
    cut->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    connect(cut, &QAction::triggered, this, [this] { MediaCutClick(); });
    QAction* paste = item(editMenu_, "MediaPaste", "&Paste", nullptr);
    paste->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
    connect(paste, &QAction::triggered, this, [this] { MediaPasteClick(); });
    editMenu_->addSeparator();
    QAction* all = item(editMenu_, "MediaSelectAll", "Select &All", nullptr);
    all->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    connect(all, &QAction::triggered, this, [this] { MediaSelectAllClick(); });

    popup_ = new QMenu(this);
    popup_->setObjectName(QStringLiteral("PopupMenu"));
    propertyMenu_ = item(popup_, "PropertyMenu", "&Property...", "Media Property");
    connect(propertyMenu_, &QAction::triggered, this, [this] { MediaPropertyItemClick(); });
    connect(item(popup_, "PropertyEditor", "Property E&ditor...", nullptr), &QAction::triggered, this,
            [this] { PropertyEditorClick(); });
    popup_->addSeparator();
    connect(item(popup_, "DeleteMenu", "&Delete", "Delete Media"), &QAction::triggered, this,
            [this] { MediaDeleteItemClick(); });
    connect(item(popup_, "Export", "&Export...", nullptr), &QAction::triggered, this, [this] { ExportClick(); });
    popup_->addSeparator();
    connect(item(popup_, "DisplayAsTessarinWallpaper", "Display As &Tessarin Wallpaper", nullptr), &QAction::triggered,
            this, [this] {
                // Both wallpaper items use the last selected medium and the same hook. The flag
                // tells them apart: false for the program's own wallpaper, true for the desktop.
                if (TDbMediaRef m = sel_.Last(); m && hooks_.wallpaper) hooks_.wallpaper(*m, false);
            });
    connect(item(popup_, "DisplayAsDesktopWallpaper", "Display As Desktop &Wallpaper", nullptr), &QAction::triggered,
            this, [this] {
                if (TDbMediaRef m = sel_.Last(); m && hooks_.wallpaper) hooks_.wallpaper(*m, true);
            });
    popup_->addSeparator();
    connect(item(popup_, "PrintItem", "Pr&int...", nullptr), &QAction::triggered, this, [this] {
        if (hooks_.print) hooks_.print();
    });
    connect(popup_, &QMenu::aboutToShow, this, [this] { PopupMenuPopup(); });
    // This comes last because it searches the finished menus for the capture items and appends its
    // hidden ones to the media menu.
    BuildPeripheryItems();
}

// The first pass also finds actions inside submenus, since the search goes down through child
// objects. The second catches actions that a menu shows but does not own. An unknown name gives
// null.
QAction* TFolder::Action(const QString& name) const {
    for (QMenu* m : {mediaMenu_, editMenu_, popup_})
        for (QAction* a : m->findChildren<QAction*>(name)) return a;
    for (QMenu* m : {mediaMenu_, editMenu_, popup_})
        for (QAction* a : m->actions())
            if (a->objectName() == name) return a;
    return nullptr;
}

int TFolder::ClientWidth() const { return viewport()->width(); }

// Events bring a plain reference to a medium, while the selection needs the shared one that the
// list holds. A medium that is not in this list gives null, and callers must test for it.
TDbMediaRef TFolder::RefOf(const TDbMedia& m) const {
    TDbMediaList* list = List();
    if (list == nullptr) return nullptr;
    const int i = list->IndexOf(&m);
    return i < 0 ? nullptr : list->At(i);
}

// Each medium gets at most one panel: an existing one is returned, and a new one is stored in View
// so that the next call finds it.
TDbMediaPanel* TFolder::EnsurePanel(TDbMedia& m) {
    if (TDbMediaPanel* p = PanelOf(m)) return p;
    TDbMediaPanel* p = TDbMediaPanel::Create(canvas_, m, ctx_);
    m.View = std::make_unique<MediaPanelHolder>(p);
    return p;
}

// Without a message service the notice is dropped silently, so callers need no check of their own.
void TFolder::Message(int id) {
    if (ctx_.services != nullptr && ctx_.services->messages != nullptr)
        ctx_.services->messages->Notice(QString::fromStdString(GetMessageText(id)));
}

// ---- the grid ----

void TFolder::PlaceMedia(TDbMedia& m, int pos) {
    TDbMediaList* list = List();
    if (list == nullptr) return;
    TDbMediaPanel* p = EnsurePanel(m);
    const int w = list->PanelWidth, h = list->PanelHeight;
    GridRect r;
    if (pos <= 0) {
        r = {kGridGap, kGridGap, w, h};
    } else {
        // The place is taken from where the previous panel really stands, so panels must be placed
        // in rising order. If that panel does not exist, the cell is computed from the index
        // alone.
        const TDbMediaPanel* prev = pos - 1 < list->Count() ? PanelOf(*list->At(pos - 1)) : nullptr;
        if (prev != nullptr) {
            const QRect g = prev->geometry();
            r = GridNext({g.x(), g.y(), g.width(), g.height()}, ClientWidth(), w, h);
        } else {
            r = GridCell(pos, ClientWidth(), w, h);
        }
    }
    p->setGeometry(r.x, r.y, r.w, r.h);
    p->SetBorderWidth(list->PanelBorder);
}

void TFolder::PlaceAll() {
    TDbMediaList* list = List();
    if (list == nullptr) return;
    // Counting upwards matters, because each panel takes its position from the one before it,
    // which must already have moved.
    for (int i = 0; i < list->Count(); ++i) PlaceMedia(*list->At(i), i);
    FitCanvas();
}

int TFolder::IndexAt(int clientWidth, int x, int y) const {
    const TDbMediaList* list = List();
    if (list == nullptr) return 0;
    return GridIndexAt(clientWidth, list->PanelWidth, list->PanelHeight, x, y);
}

void TFolder::FitCanvas() {
    TDbMediaList* list = List();
    // This stays 0 for an empty list or when the last medium has no panel, and the canvas then
    // just fills the viewport. QRect::bottom() is the last row inside the rectangle, so a panel at
    // y 10 and 100 high gives 109, and 1 is added to reach 110.
    int bottom = 0;
    if (list != nullptr && list->Count() > 0)
        if (const TDbMediaPanel* p = PanelOf(*list->At(list->Count() - 1))) bottom = p->geometry().bottom() + 1;
    // The canvas is never shorter than the viewport, so the space below the last panel still
    // accepts clicks and rubber bands.
    canvas_->resize(ClientWidth(), std::max(bottom + kGridGap, viewport()->height()));
}

void TFolder::RelayoutFrom(int start) {
    TDbMediaList* list = List();
    if (list == nullptr) return;
    // Panels are children of the scrolled canvas, so its coordinates never
    // move with the scroll bar; only the position is kept.
    const int scroll = verticalScrollBar()->value();
    // A negative start counts as 0. A start at or past the end places nothing, and only the canvas
    // is fitted to the shorter list.
    for (int i = std::max(start, 0); i < list->Count(); ++i) {
        TDbMedia& m = *list->At(i);
        PlaceMedia(m, i);
        // Asking about visibility relative to the canvas works even while the window itself is
        // hidden. It is false for a panel PlaceMedia has just made, which still needs its picture.
        if (!PanelOf(m)->isVisibleTo(canvas_)) ShowPicture(m);
    }
    FitCanvas();
    canvas_->update();
    verticalScrollBar()->setValue(scroll);
}

void TFolder::RelayoutRange(int a, int b) {
    TDbMediaList* list = List();
    if (list == nullptr || list->Count() == 0 || a > list->Count() || b > list->Count()) return;
    // Both ends are placed: a panel moved back lands at the lower end and
    // shifts the one at the upper end on; placing one more is harmless.
    const int from = std::min(a, b), to = std::min(std::max(a, b), list->Count() - 1);
    // The limits may come in either order and may equal the count. With 10 media, a = 10 and b = 4
    // place the panels 4 to 9.
    const int scroll = verticalScrollBar()->value();
    for (int i = std::max(from, 0); i <= to; ++i) {
        TDbMedia& m = *list->At(i);
        PlaceMedia(m, i);
        if (!PanelOf(m)->isVisibleTo(canvas_)) ShowPicture(m);
    }
    FitCanvas();
    canvas_->update();
    // The position is set back only after the canvas has its new size, because a change of the
    // scroll range can move the value.
    verticalScrollBar()->setValue(scroll);
}

void TFolder::ShowPicture(TDbMedia& m) {
    TDbMediaPanel* p = EnsurePanel(m);
    m.Parent = this;
    p->ShowPicture(canvas_, this);
    // A medium cut before its window opened waits faded here too.
    if (m.Cut && p->graphicsEffect() == nullptr) {
        // The panel takes ownership of the effect. The null check above keeps a repeated call from
        // replacing a fade already in place.
        auto* fade = new QGraphicsOpacityEffect(p);
        fade->setOpacity(0.45);
        p->setGraphicsEffect(fade);
    }
}

void TFolder::ShowAll() {
    TDbMediaList* list = List();
    if (list == nullptr) return;
    ctx_.imageError = false;
    list->Window = this;
    TDbMedia* previous = nullptr;
    // The bar belongs to someone else and may disappear while the panels are loading, so a guarded
    // pointer is tested before each use.
    QPointer<QProgressBar> bar = hooks_.progressBar ? hooks_.progressBar() : nullptr;
    if (bar != nullptr) {
        bar->setRange(0, list->Count());
        bar->setValue(0);
        bar->show();
    }
    for (int i = 0; i < list->Count(); ++i) {
        if (previous != nullptr) EraseSelectFrame(*previous);
        TDbMedia& m = *list->At(i);
        PlaceMedia(m, i);
        // The flag lives in the context shared with the panels. It was cleared before the loop,
        // and it is read once the panel exists, so loading stops at the first medium that finds it
        // set.
        if (ctx_.imageError) {
            if (bar != nullptr) bar->hide();
            Message(3001);
            // The window closes once the caller has it; it is not freed
            // under its creator's feet.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
                    else close();
                },
                Qt::QueuedConnection);
            // The media after this one stay without panels. The selection remains on the last one
            // shown.
            break;
        }
        ShowPicture(m);
        sel_.SelectOnly(list->At(i));
        previous = &m;
        if (bar != nullptr) bar->setValue(i + 1);
    }
    // The bar goes once every panel is shown.
    if (bar != nullptr && bar->value() >= bar->maximum()) bar->hide();
    FitCanvas();
}

// The flag is set even when the medium has no panel yet. EraseSelectFrame is its counterpart, and
// flag and frame should only change together.
void TFolder::DrawSelectFrame(TDbMedia& m) {
    m.Selected = true;
    if (TDbMediaPanel* p = PanelOf(m)) p->DrawSelectFrame();
}

void TFolder::EraseSelectFrame(TDbMedia& m) {
    m.Selected = false;
    if (TDbMediaPanel* p = PanelOf(m)) p->EraseSelectFrame();
}

void TFolder::RepaintPanel(TDbMedia& m) {
    if (TDbMediaPanel* p = PanelOf(m)) p->repaint();
}

void TFolder::RefreshMediaCount() { UpdateStatusCount(); }
void TFolder::Repaint() { canvas_->update(); }

void TFolder::Minimize() {
    // Inside the MDI area the frame around this window has to be minimized, since this widget is
    // only its content.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->showMinimized();
    else showMinimized();
}

void TFolder::ListDestroyed() {
    // The selection is emptied first, then the folder pointer. The other methods test for a
    // missing folder or list and do nothing from then on.
    sel_.ClearSelection();
    folder_ = nullptr;
}

void TFolder::UpdateStatusCount() {
    const int n = List() != nullptr ? List()->Count() : 0;
    // The text is the count followed directly by message 2009. The hint carries the same text
    // behind a "|".
    const QString text = QString::number(n) + QString::fromStdString(GetMessageText(2009));
    hint_ = QStringLiteral("|") + text;
    setStatusTip(text);
}

void TFolder::SetPanelLayout(int width, int height, int borderWidth) {
    TDbMediaList* list = List();
    if (list == nullptr) return;
    list->PanelWidth = width;
    list->PanelHeight = height;
    list->PanelBorder = borderWidth;
    const int scroll = verticalScrollBar()->value();
    // Scrolling to the top and hiding the panels keeps them from being seen jumping about one by
    // one while the grid is rebuilt.
    verticalScrollBar()->setValue(0);
    for (const TDbMediaRef& m : list->Items())
        if (TDbMediaPanel* p = PanelOf(*m)) p->hide();
    for (int i = 0; i < list->Count(); ++i) {
        TDbMedia& m = *list->At(i);
        PlaceMedia(m, i);
        PanelOf(m)->show();
    }
    FitCanvas();
    verticalScrollBar()->setValue(scroll);
    // The folder object in memory takes the new layout in every case. The database row is written
    // only for a stored folder and only with an open session.
    folder_->Folder.Width = width;
    folder_->Folder.Height = height;
    folder_->Folder.BorderWidth = borderWidth;
    if (stored_ && ctx_.session != nullptr) UpdateFolderLayout(*ctx_.session, folder_->Folder.OID, width, height, borderWidth);
}

void TFolder::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    const int scroll = verticalScrollBar()->value();
    verticalScrollBar()->setValue(0);
    // A new width can change the number of columns and so move every panel, which is why the whole
    // grid is placed again.
    PlaceAll();
    verticalScrollBar()->setValue(scroll);
}

// ---- selection by mouse ----

void TFolder::FollowSelection(TDbMedia& m) {
    if (stored_ && folder_ != nullptr && hooks_.selectedNode) hooks_.selectedNode(*folder_, m);
}

void TFolder::ShowPropertyWindowFor(TDbMedia& m) {
    // The property editor takes precedence over the property dialog, and only a window already
    // open is updated. With neither open, a selection opens nothing.
    if (hooks_.propertyEditorVisible && hooks_.propertyEditorVisible()) {
        if (hooks_.showPropertyEditor) hooks_.showPropertyEditor(m);
    } else if (hooks_.propertiesVisible && hooks_.propertiesVisible()) {
        if (hooks_.showProperties) hooks_.showProperties(m);
    }
}

void TFolder::MediaMouseDown(TDbMedia& sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint pos) {
    TDbMediaList* list = List();
    const TDbMediaRef ref = RefOf(sender);
    if (list == nullptr || !ref) return;
    // Only these three keys count, and each branch below wants an exact match. A Ctrl+Shift click
    // therefore does nothing, and other modifier bits do not disturb a plain click.
    const Qt::KeyboardModifiers mods = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (button == Qt::LeftButton && mods == Qt::ShiftModifier) {
        const int c = list->IndexOf(&sender);
        // Say medium 2 was selected last and Shift+click hits 5: 2 to 5 are selected and 2 becomes
        // the first. A second Shift+click on 0 then starts from the first, giving 2, 1, 0, so the
        // range turns about the same medium.
        const TDbMediaRef anchorRef = g_mouse.rangeAnchor ? sel_.First() : sel_.Last();
        // Nothing selected: the clicked medium anchors the range.
        int anchor = anchorRef ? list->IndexOf(anchorRef.get()) : c;
        if (anchor < 0) anchor = c;
        sel_.SelectOnly(list->At(anchor));
        g_mouse.rangeAnchor = true;
        if (anchor > c) {
            for (int i = anchor - 1; i >= c; --i) {
                sel_.Remove(list->At(i).get());
                sel_.AddSelect(list->At(i));
            }
        } else if (anchor < c) {
            for (int i = anchor + 1; i <= c; ++i) {
                sel_.Remove(list->At(i).get());
                sel_.AddSelect(list->At(i));
            }
        }
    } else if (button == Qt::LeftButton && mods == Qt::ControlModifier) {
        g_mouse.rangeAnchor = false;
        g_mouse.panelPress = true;
        pressPoint_ = pos;
        // A Ctrl+click on a selected medium is not undone yet, as the press may begin a drag of
        // the whole selection. MediaMouseUp removes the medium if no drag followed.
        alreadySelected_ = sel_.Contains(&sender);
        if (!alreadySelected_) sel_.AddSelect(ref);
        dragKind_ = sel_.Count() == 1 ? MediaDragKind::CopyOne : MediaDragKind::CopySeveral;
    } else if (button == Qt::LeftButton && mods == Qt::NoModifier) {
        const bool was = sel_.Contains(&sender);
        alreadySelected_ = was;
        g_mouse.panelPress = true;
        pressPoint_ = pos;
        g_mouse.rangeAnchor = false;
        // A press on a medium that is already selected keeps the others selected, so several can
        // be dragged together. The drag kind is set afterwards, because it depends on the final
        // count.
        if (!was) sel_.SelectOnly(ref);
        dragKind_ = sel_.Count() == 1 ? MediaDragKind::MoveOne : MediaDragKind::MoveSeveral;
        if (stored_ && !was) FollowSelection(sender);
        else ShowPropertyWindowFor(sender);
        // Cleared so that the release after a plain click does not take the medium out of a larger
        // selection. Only the Ctrl branch leaves the mark set.
        alreadySelected_ = false;
    } else if (button == Qt::RightButton && mods == Qt::NoModifier) {
        g_mouse.rangeAnchor = false;
        sel_.SelectOnly(ref);
        FollowSelection(sender);
        // popup(), not exec(): a command chosen there may free this panel,
        // which must not happen inside the panel's own mouse event.
        if (TDbMediaPanel* p = PanelOf(sender)) popup_->popup(p->mapToGlobal(pos));
        update();
    }
}

void TFolder::MediaMouseMove(TDbMedia&, Qt::KeyboardModifiers, QPoint pos) {
    // The mouse has to move at least 4 pixels along one axis from the press: a shift of (3, 3) is
    // still a click, while (4, 0) starts a drag.
    if (g_mouse.panelPress && (std::abs(pos.x() - pressPoint_.x()) >= 4 || std::abs(pos.y() - pressPoint_.y()) >= 4)) {
        dragged_ = true;
        g_mouse.panelPress = false;
        // The drag runs from the event loop, not from inside the panel's
        // own event: the drop may take the panel away.
        QMetaObject::invokeMethod(this, [this] { StartDrag(); }, Qt::QueuedConnection);
    }
}

void TFolder::MediaMouseUp(TDbMedia& sender, Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
    // This finishes the Ctrl+click toggle. The last selected medium stays selected, so the toggle
    // cannot empty the selection, and a drag in progress leaves it untouched.
    if (!dragged_ && alreadySelected_ && sel_.Count() > 1) {
        sel_.Remove(&sender);
        EraseSelectFrame(sender);
    }
    dragged_ = false;
    alreadySelected_ = false;
    g_mouse.panelPress = false;
}

void TFolder::MediaDoubleClick(TDbMedia&) {
    // PopupMenuPopup disables the property item when it finds the property editor open, and a
    // double click then goes to the editor instead.
    if (propertyMenu_->isEnabled()) MediaPropertyItemClick();
    else PropertyEditorClick();
}

// ---- rubber band ----

bool TFolder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            BandDown(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        case QEvent::MouseMove:
            // Moves without an active band are swallowed as well, so the scroll area does not see
            // them.
            if (bandActive_) BandMove(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        case QEvent::MouseButtonRelease:
            BandUp();
            return true;
        default:
            break;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void TFolder::BandDown(QPoint p) {
    setFocus();
    bandAnchor_ = p;
    bandActive_ = true;
    // At most one medium stays selected when a band begins. It is remembered in bandStart_ so that
    // BandUp can select it again if the band catches nothing.
    sel_.KeepLastOnly();
    bandStart_ = sel_.First();
    if (TDbMediaRef last = sel_.Last()) FollowSelection(*last);
}

void TFolder::BandMove(QPoint p) {
    TDbMediaList* list = List();
    // Canvas coordinates stay on the content while the window scrolls, so
    // the anchor needs no correction.
    const QRect rect = QRect(bandAnchor_, p).normalized();
    band_->setGeometry(rect);
    band_->show();
    if (list == nullptr) return;
    const int x0 = std::min(bandAnchor_.x(), p.x()), x1 = std::max(bandAnchor_.x(), p.x());
    const int y0 = std::min(bandAnchor_.y(), p.y()), y1 = std::max(bandAnchor_.y(), p.y());
    auto between = [](int v, int a, int b) { return v >= a && v <= b; };
    // Every panel is judged afresh on each move, so media are released again when the band
    // shrinks.
    for (const TDbMediaRef& m : list->Items()) {
        const TDbMediaPanel* panel = PanelOf(*m);
        if (panel == nullptr) continue;
        const QRect g = panel->geometry();
        const int l = g.x(), t = g.y(), w = g.width(), h = g.height();
        // Across, a panel is hit when its left or right edge lies within the band: one at x 10 and
        // 100 wide is hit by a band from 0 to 50. Down, it is also hit when the band began level
        // with it, even if both its edges lie outside.
        const bool inX = between(l, x0, x1) || between(l + w, x0, x1);
        const bool inY = between(t, y0, y1) || between(t + h, y0, y1) || between(bandAnchor_.y(), t, t + h);
        sel_.Remove(m.get());
        if (inX && inY) sel_.AddSelect(m);
        else EraseSelectFrame(*m);
    }
    if (!list->Items().empty() && verticalScrollBar()->isVisible()) {
        // The edge test needs the position in the visible part, while p is in canvas coordinates.
        // Within 10 pixels of the top or bottom the timer is started, elsewhere it is stopped.
        const int vy = canvas_->mapTo(viewport(), p).y();
        if (vy > viewport()->height() - 10) scrollDir_ = 1;
        else if (vy < 10) scrollDir_ = -1;
        else scrollDir_ = 0;
        if (scrollDir_ != 0) timer1_.start();
        else timer1_.stop();
    }
}

void TFolder::BandUp() {
    timer1_.stop();
    // A release can arrive without a band, and then only the timer needs stopping.
    if (!bandActive_) return;
    bandActive_ = false;
    band_->hide();
    canvas_->update();
    if (sel_.Count() == 0 && List() != nullptr && List()->Count() > 0)
        if (TDbMediaRef start = bandStart_.lock()) sel_.AddSelect(start);
    bandStart_.reset();
}

void TFolder::AutoScroll() {
    // One step is half a panel, 60 pixels for a panel height of 120. The direction was set by
    // whoever started the timer, either the rubber band or a drag over the window.
    const int step = List() != nullptr ? List()->PanelHeight / 2 : 0;
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (scrollDir_ > 0 ? step : -step));
    timer1_.stop();
}

// ---- keyboard ----

void TFolder::keyPressEvent(QKeyEvent* event) {
    TDbMediaList* list = List();
    if (list == nullptr) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Delete && sel_.Count() > 0) {
        MediaDeleteItemClick();
        return;
    }
    if (key == Qt::Key_A && event->modifiers() == Qt::ControlModifier && list->Count() > 0) {
        MediaSelectAllClick();
        return;
    }
    if (sel_.Count() != 1) {
        // With none or several selected there is no single medium to move from. The arrows are
        // swallowed so that they do not scroll the window instead.
        if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) return;
        QScrollArea::keyPressEvent(event);
        return;
    }
    const int i = list->IndexOf(sel_.Last().get());
    const int columns = GridColumns(ClientWidth(), list->PanelWidth);
    // A value of -1 leaves the selection as it is, which is what happens for keys other than the
    // arrows.
    int j = -1;
    switch (key) {
    case Qt::Key_Left: j = GridMove(GridKey::Left, i, list->Count(), columns); break;
    case Qt::Key_Right: j = GridMove(GridKey::Right, i, list->Count(), columns); break;
    case Qt::Key_Up: j = GridMove(GridKey::Up, i, list->Count(), columns); break;
    case Qt::Key_Down: j = GridMove(GridKey::Down, i, list->Count(), columns); break;
    default: break;
    }
    if (j >= 0) sel_.SelectOnly(list->At(j));
    if (TDbMediaRef m = sel_.Last()) {
        if (TDbMediaPanel* p = PanelOf(*m)) ensureWidgetVisible(p, 0, 0);
        if (stored_) FollowSelection(*m);
        else ShowPropertyWindowFor(*m);
    }
}

// ---- commands ----

void TFolder::MediaSelectAllClick() {
    TDbMediaList* list = List();
    if (list == nullptr) return;
    sel_.ClearSelection();
    // The media are added in list order, so the last one in the folder becomes the last selected,
    // which is the one the export and the popup menu use.
    for (const TDbMediaRef& m : list->Items()) sel_.AddSelect(m);
}

void TFolder::MediaDeleteItemClick() {
    TDbMediaList* list = List();
    if (list == nullptr || sel_.Count() == 0 || ctx_.services == nullptr || ctx_.services->messages == nullptr) return;
    if (!ctx_.services->messages->Ask(QString::fromStdString(GetMessageText(2001)))) return;
    // The loop changes the selection, so it runs over a copy. The copy also keeps each medium
    // alive while it is being taken out of the list.
    const std::vector<TDbMediaRef> items = sel_.Items();
    // Starting at the count means that if nothing is deleted, the later layout pass has no panel
    // to place.
    int smallest = list->Count();
    int lastPos = -1;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        TDbMedia& m = **it;
        sel_.Remove(&m);
        // The explorer node is removed while the medium is still in the folder's list. A search
        // result has no nodes of its own to remove.
        if (stored_ && hooks_.deleteNode) hooks_.deleteNode(*folder_, m);
        // The model deletes the row of a stored folder; a search result
        // only loses its panel.
        const int p = list->DeleteMedia(&m, folder_->Folder.OID);
        // A negative position means the medium was not deleted. If 1 and then 4 were selected, 4
        // goes first and 1 second, so both smallest and lastPos end as 1, and every panel from
        // there on is placed again.
        if (p >= 0) {
            smallest = std::min(smallest, p);
            lastPos = p;
        }
    }
    RelayoutFrom(smallest);
    if (list->Count() == 0) {
        sel_.ClearSelection();
    } else if (lastPos >= 0) {
        // The medium that moved into the freed place is selected next. If the end of the list was
        // deleted, the new last medium is taken.
        const TDbMediaRef next = lastPos < list->Count() ? list->At(lastPos) : list->At(list->Count() - 1);
        sel_.SelectOnly(next);
        FollowSelection(*next);
    }
    UpdateStatusCount();
}

void TFolder::MediaPropertyItemClick() {
    if (TDbMediaRef m = sel_.First(); m && hooks_.showProperties) hooks_.showProperties(*m);
}

void TFolder::PropertyEditorClick() {
    if (TDbMediaRef m = sel_.First(); m && hooks_.showPropertyEditor) hooks_.showPropertyEditor(*m);
}

void TFolder::MediaMenuClick() {
    const bool any = List() != nullptr && List()->Count() > 0;
    if (QAction* a = Action(QStringLiteral("MediaPropertyItem"))) a->setEnabled(any);
    if (QAction* a = Action(QStringLiteral("MediaDeleteItem"))) a->setEnabled(any);
}

void TFolder::PopupMenuPopup() {
    const TDbMediaRef m = sel_.Last();
    // With nothing selected, the menu and the export settings stay as they were.
    if (!m) return;
    const bool editor = hooks_.propertyEditorVisible && hooks_.propertyEditorVisible();
    const bool dialog = hooks_.propertiesVisible && hooks_.propertiesVisible();
    // While the editor is open, only the editor item can be chosen. While just the dialog is open,
    // only the dialog item can be, so the two are not offered side by side in those states.
    propertyMenu_->setEnabled(!editor);
    Action(QStringLiteral("PropertyEditor"))->setEnabled(editor || !dialog);
    const int t = m->Media.MediaType;
    QAction* print = Action(QStringLiteral("PrintItem"));
    QAction* own = Action(QStringLiteral("DisplayAsTessarinWallpaper"));
    QAction* desk = Action(QStringLiteral("DisplayAsDesktopWallpaper"));
    if (t < 99) {
        print->setEnabled(true);
        own->setEnabled(hooks_.backImageVisible && hooks_.backImageVisible());
        desk->setEnabled(true);
        exportFilter_ = QString::fromLatin1(kPictureFilter);
        // The table maps the picture type to its place in kPictureFilter: type 3 gives 2, the JPG
        // entry, and type 8 gives 7, the GIF entry. Type 2 and types above 8 have no entry and
        // leave the index unchanged.
        static const int index[] = {0, 1, 0, 2, 3, 4, 5, 6, 7};
        if (t >= 1 && t <= 8 && t != 2) filterIndex_ = index[t];
    } else {
        print->setEnabled(false);
        own->setEnabled(false);
        desk->setEnabled(false);
        if (t >= 100 && t <= 199) {
            exportFilter_ = QString::fromLatin1(kAudioFilter);
            // Type 102 gives 2, the MIDI entry of the audio filter.
            if (t >= 101 && t <= 103) filterIndex_ = t - 100;
        } else if (t >= 200) {
            exportFilter_ = QString::fromLatin1(kVideoFilter);
            if (t == 201) filterIndex_ = 1;
        }
    }
}

void TFolder::Export1Click() {
    // The main menu does not go through the popup menu, so the filter and its index are first
    // brought up to date for the selected medium.
    PopupMenuPopup();
    ExportClick();
}

void TFolder::ExportClick() {
    if (sel_.Count() == 0 || ctx_.services == nullptr || ctx_.services->dialogs == nullptr) return;
    // The dialog starts on the medium's own filter and gives back the one
    // the user chose, which names the format of a name without extension.
    const QString name =
        ctx_.services->dialogs->SaveFile(this, QStringLiteral("Export Media"), exportFilter_, QString(), &filterIndex_);
    // An empty name means that the user cancelled the dialog.
    if (name.isEmpty()) return;
    ExportTo(name);
}

void TFolder::ExportTo(const QString& chosen) {
    const TDbMediaRef m = sel_.Last();
    if (!m || ctx_.services == nullptr) return;
    const int t = m->Media.MediaType;
    const QString suffix = QFileInfo(chosen).suffix();
    // The extension gets its dot back and is put in upper case to match ExportType: "a.jpg" gives
    // ".JPG", and a name without extension gives an empty string.
    const QString ext = suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix.toUpper();
    // Writes the medium's stored data to the file without converting it. A missing session and a
    // failed read both end in message 1006.
    auto stored = [&](const QString& file) {
        if (ctx_.session == nullptr || !ReadMediaToFile(*ctx_.session, file.toStdString(), m->Media.OID)) Message(1006);
    };
    if (t < 99 && ctx_.services->images == nullptr) {
        Message(1006);
    } else if (t < 99) {
        QImage img;
        const bool loaded = ctx_.services->images->Load(QString::fromStdString(m->Media.MediaPath), t, &img) == IMG_OK;
        const int type = ExportType(ext);
        // A known picture extension converts the image to that format. Another extension gets the
        // stored data as it is, and with no extension the filter chosen in the dialog decides.
        if (type != 0) {
            if (!loaded || ctx_.services->images->Save(chosen, type, img) != IMG_OK) Message(1006);
        } else if (!ext.isEmpty()) {
            stored(chosen);
        } else {
            static const char* const exts[] = {".bmp", ".jpg", ".pcx", ".png", ".tga", ".tif", ".gif"};
            static const int types[] = {IMG_BMP, IMG_JPG, IMG_PCX, IMG_PNG, IMG_TGA, IMG_TIF, IMG_GIF};
            if (filterIndex_ >= 1 && filterIndex_ <= 7) {
                // The filter counts from 1 and the tables from 0: filter 2 gives entry 1, so
                // "photo" is saved as "photo.jpg". An index outside 1 to 7 saves nothing.
                const int k = filterIndex_ - 1;
                if (!loaded || ctx_.services->images->Save(chosen + QLatin1String(exts[k]), types[k], img) != IMG_OK)
                    Message(1006);
            }
        }
    } else if (t == kMediaTypeText) {
        // A text medium is not exported.
    } else if (t <= 199) {
        // Sound is copied as stored, whatever extension was typed. Without one, the extension
        // comes from the media type.
        if (!ext.isEmpty()) stored(chosen);
        else if (t >= 101 && t <= 103) stored(chosen + QLatin1String(t == 101 ? ".wav" : t == 102 ? ".mid" : ".rmi"));
    } else {
        // Video follows the same rule: the name is kept if it has an extension, and ".avi" is
        // added only for type 201.
        if (!ext.isEmpty()) stored(chosen);
        else if (t == 201) stored(chosen + QStringLiteral(".avi"));
    }
}

void TFolder::PrintClick() {
    if (sel_.Count() == 0) return;
    const TDbMediaRef m = sel_.First();
    // Printing needs exactly one selected picture. Several media, or one that is not a picture,
    // bring message 1027, while an empty selection has already returned without a word.
    if (sel_.Count() == 1 && IsPicture(m->Media.MediaType)) {
        if (hooks_.print) hooks_.print();
    } else {
        Message(1027);
    }
}

}  // namespace tessarin
