// The main window: its components, the start-up sequence, the shutdown and
// the commands that need no later window.
#include "workspace/ui/main.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "workspace/db/wsdbstart.h"
#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"
#include "workspace/db/wsmsg.h"
#include "workspace/db/wsprofile.h"
#include "workspace/db/wstitle.h"
#include "workspace/ui/fdexplor.h"
#include "workspace/ui/mainback.h"
#include "workspace/ui/mainzoom.h"
#include "workspace/ui/balloonhint.h"
#include "workspace/ui/cursors.h"
#include "workspace/ui/toolicons.h"

namespace tessarin {

// Runs the application's MDI shell around one database session and reaches the other windows
// through a table of optional callbacks, commands_. The constructor only builds widgets and
// actions; Start then connects, loads the options, fills the folder list and creates the explorer
// and the shared windows, and Shutdown takes this down again, once, from the close event or the
// destructor. Actions are found by object name, and UpdateMenuItems enables them from the state of
// the MDI area and the lists. folderWindows_ pairs each folder window with its folder, and
// closing, removing, storing and retitling depend on that pairing being right. Messages go through
// ServiceSink, which the session also borrows.
MessageAnswer ServiceSink::Show(int, const std::string& text, MessageButtons buttons) {
    // Without a message service a question counts as answered No, so a confirmation such as the
    // one before a folder is removed declines.
    if (m_ == nullptr) return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    const QString t = QString::fromStdString(text);
    if (buttons == MessageButtons::YesNo) return m_->Ask(t) ? MessageAnswer::Yes : MessageAnswer::No;
    m_->Notice(t);
    return MessageAnswer::Ok;
}

namespace {
// A folder window's content until the folder windows join the program.
QWidget* PlainFolderWindow(const TDbFolder& f) {
    auto* l = new QLabel(QStringLiteral("Folder \"%1\"\n%2 media")
                             .arg(QString::fromStdString(f.Folder.Title))
                             .arg(f.MediaList != nullptr ? f.MediaList->Count() : 0));
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumSize(320, 200);
    return l;
}
}  // namespace

// The command table is taken by value, so entries the caller sets in its own copy afterwards do
// not reach this window. No database is opened here; until Start has connected, the session only
// has its library and sink.
TMainForm::TMainForm(const AppServices& services, DbConnector& connector, DbLibrary* lib, DbSettings settings,
                     WorkspaceCommands commands, QWidget* parent)
    : QMainWindow(parent),
      services_(services),
      connector_(connector),
      commands_(std::move(commands)),
      settings_(std::move(settings)) {
    // The session keeps a bare pointer to the sink, so the sink is made first and has to live as
    // long as the session is used.
    sink_ = std::make_unique<ServiceSink>(services_.messages);
    session_.lib = lib;
    session_.sink = sink_.get();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tessarin Workspace"));
    buildWindow();
}

TMainForm::~TMainForm() {
    // Covers a window destroyed without a close event. After a normal close this second call
    // returns at once on shutDown_.
    Shutdown();
    // The children outlive this part of the window while QWidget destroys
    // them; their signals must no longer reach it.
    for (QObject* o : std::initializer_list<QObject*>{dock_, speedPanel_, mdi_})
        if (o != nullptr) QObject::disconnect(o, nullptr, this, nullptr);
    if (mdi_ != nullptr)
        for (QMdiSubWindow* w : mdi_->subWindowList()) QObject::disconnect(w, nullptr, this, nullptr);
}

// Inverts Claim: true means the claim was not obtained.
bool CheckSingleInstance(SingleInstance& instance) { return !instance.Claim(); }

void TMainForm::notice(int id, const std::string& suffix) { ShowMessageId(sink_.get(), id, suffix); }

// --- components -----------------------------------------------------------

void TMainForm::buildWindow() {
    resize(800, 600);
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName(QStringLiteral("ClientArea"));
    mdi_->setBackground(QColor(0x30, 0x50, 0x70));
    setCentralWidget(mdi_);
    back_ = new TMainBackground(*this, mdi_);
    // The signal also arrives with a null window when no child is active any more; UpdateMenuItems
    // looks at the area itself, so the argument is dropped.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { UpdateMenuItems(); });

    dock_ = new QDockWidget(QStringLiteral("Folder Explorer"), this);
    dock_->setObjectName(QStringLiteral("DockPanel"));
    dockSplit_ = new QSplitter(Qt::Vertical, dock_);
    dockSplit_->setObjectName(QStringLiteral("Splitter1"));
    topPanel_ = new QWidget(dockSplit_);
    topPanel_->setObjectName(QStringLiteral("TopPanel"));
    topPanel_->setLayout(new QVBoxLayout);
    topPanel_->layout()->setContentsMargins(0, 0, 0, 0);
    bottomPanel_ = new QWidget(dockSplit_);
    bottomPanel_->setObjectName(QStringLiteral("BottomPanel"));
    bottomPanel_->setLayout(new QVBoxLayout);
    bottomPanel_->layout()->setContentsMargins(0, 0, 0, 0);
    // Hidden explicitly, because FolderExplorerClick reads isHidden of this panel to tell whether
    // the slide explorer shares the dock.
    bottomPanel_->hide();
    dockSplit_->addWidget(topPanel_);
    dockSplit_->addWidget(bottomPanel_);
    dock_->setWidget(dockSplit_);
    dock_->setMinimumWidth(200);
    addDockWidget(Qt::LeftDockWidgetArea, dock_);
    // The dock's own close button unchecks "Folder Explorer" as the menu
    // does; a dock that shows only the slide explorer leaves it unchecked.
    connect(dock_, &QDockWidget::visibilityChanged, this, [this](bool) {
        // Once the explorer has left the dock, the dock's visibility says nothing about it, so the
        // check mark is left alone.
        if (ExplorerFloating()) return;
        if (QAction* a = Action(QStringLiteral("FolderExplorerItem")))
            a->setChecked(!dock_->isHidden() && !topPanel_->isHidden());
    });

    auto* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    bar->setSizeGripEnabled(false);
    progress_ = new QProgressBar(bar);
    progress_->setObjectName(QStringLiteral("ProgressBar"));
    progress_->setRange(0, 100);
    progress_->hide();
    bar->addPermanentWidget(progress_);

    // The menus come before the toolbars so that the toolbar's visibility handler finds
    // MainToolbar. The hint timer writes to fitCombo_, which buildToolbars has made by then.
    buildMenus();
    buildToolbars();
    buildHints();
}

void TMainForm::buildHints() {
    hint_ = new TBalloonHint(this);
    timer1_ = new QTimer(this);
    timer1_->setObjectName(QStringLiteral("Timer1"));
    // Single shot: FitComboBoxEnter starts it, and after 10 ms the box takes shownZoom_, when the
    // combo box's own handling of the Enter key or the list choice is over. Starting it again
    // before it fires restarts the wait, so the latest zoom is the one written.
    timer1_->setSingleShot(true);
    timer1_->setInterval(10);
    connect(timer1_, &QTimer::timeout, this, [this] { fitCombo_->setCurrentText(QString::number(shownZoom_)); });
}

void TMainForm::applyStartLayout() {
    // The docked explorer's panel takes half the client height less 30;
    // the slide explorer gets the rest once it shows.
    const int top = std::max(0, height() / 2 - 30);
    // A window 600 high gives top = 600 / 2 - 30 = 270, and a splitter 500 high then leaves 230
    // for the lower panel. Both sizes stop at 0, so a window less than 60 high gives no negative
    // size.
    dockSplit_->setSizes({top, std::max(0, dockSplit_->height() - top)});
    topPanel_->resize(topPanel_->width(), top);
    // The drag and hand cursors the windows use.
    LoadCursorResources();
}

// Makes an action owned by the main window, which is what lets Action find it by name; names must
// therefore differ, as FolderClose (button) and FolderCloseItem (menu) do. A null menu makes an
// action for a toolbar. An empty fn is allowed and is used where the caller connects its own slot;
// such a slot runs outside the exception guard below.
QAction* TMainForm::addCommand(QMenu* menu, const QString& name, const QString& caption, const QString& hint,
                               std::function<void()> fn) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setStatusTip(hint);
    connect(a, &QAction::triggered, this, [fn = std::move(fn)] {
        try {
            if (fn) fn();
        } catch (...) {
            // A command never takes the message loop down.
        }
    });
    if (menu != nullptr) menu->addAction(a);
    return a;
}

// An entry nobody filled does nothing, so its menu item or button stays in place without effect.
void TMainForm::run(const WorkspaceCommands::Command& c) {
    if (c) c(*this);
}

// The search goes through the whole child tree, but a direct child wins over a deeper one, so an
// action of the main window is preferred to one with the same name inside an MDI child. An unknown
// name gives null.
QAction* TMainForm::Action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void TMainForm::buildMenus() {
    auto* mb = menuBar();
    // The lambdas refer to the member table through c, so an entry is read when its item is
    // clicked and not when the menu is built.
    auto& c = commands_;
    QMenu* folder = mb->addMenu(QStringLiteral("&Folder"));
    folder->menuAction()->setStatusTip(QStringLiteral("Folder related commands"));
    addCommand(folder, "FolderNewItem", "&New...", "Create a new folder", [this] { FolderNewItemClick(); });
    addCommand(folder, "FolderOpenItem", "&Open...", "Open an existing folder", [this] { FolderOpenItemClick(); });
    addCommand(folder, "FolderRemoveItem", "&Remove", "Remove Current Folder from Database",
               [this] { FolderRemoveItemClick(); });
    addCommand(folder, "FolderCloseItem", "&Close", "Close current folder", [this] { FolderCloseItemClick(); });
    // Starts disabled; UpdateMenuItems enables it while the current child shows a search result.
    addCommand(folder, "FolderSaveAsItem", "Save &As...", "Save search result as a new  folder ",
               [this, &c] { run(c.saveAs); })
        ->setEnabled(false);
    folder->addSeparator();
    addCommand(folder, "FolderSearchItem", "&Search...", "Search media", [this] { FolderSearchClick(); });
    folder->addSeparator();
    addCommand(folder, "FolderPropertyItem", "&Property...", "Folder's property", [this, &c] { run(c.folderProperty); });
    folder->addSeparator();
    addCommand(folder, "SlideShowItem", "Slide Show...", "Media viewer", [this] { SlideShowClick(); });
    folder->addSeparator();
    addCommand(folder, "AuthoringToolItem", "Authoring &Tool", QString(), [this, &c] { run(c.authoringTool); });
    folder->addSeparator();
    addCommand(folder, "FolderExitItem", "E&xit", "Exit the application", [this] { close(); });
    // Save As serves only a search result.
    connect(folder, &QMenu::aboutToShow, this, [this] { UpdateMenuItems(); });

    QMenu* option = mb->addMenu(QStringLiteral("&Option"));
    option->menuAction()->setStatusTip(QStringLiteral("About property and folder media setting"));
    addCommand(option, "OptionPreferencesItem", "&Preferences...", "Config folder media  setting",
               [this, &c] { run(c.preferences); });
    addCommand(option, "OptionDisplayItem", "&Display...", "Config display setting", [this, &c] { run(c.display); });
    option->addSeparator();
    addCommand(option, "WallPaperItem", "Tessarin &WallPaper...", "Set Tessarin wallpaper",
               [this, &c] { run(c.wallpaper); });
    addCommand(option, "ClearWallPaperItem", "&Clear Desktop Wallpaper", QString(),
               [this, &c] { run(c.clearWallpaper); });

    QMenu* window = mb->addMenu(QStringLiteral("&Window"));
    window->menuAction()->setStatusTip(QStringLiteral("Window related commands such as Tile and Cascade"));
    // Cascade and Tile get no function here because their slots below need both actions, which
    // exist only after these two calls.
    QAction* cascade = addCommand(window, "WindowCascadeItem", "&Cascade", "Arrange windows to overlap", nullptr);
    QAction* tile = addCommand(window, "WindowTileItem", "&Tile", "Arrange windows without overlap", nullptr);
    cascade->setCheckable(true);
    tile->setCheckable(true);
    // A click on a checkable item toggles it, so choosing Cascade twice would clear its mark;
    // setting both marks by hand keeps exactly the last arrangement checked.
    connect(cascade, &QAction::triggered, this, [this, cascade, tile] {
        mdi_->cascadeSubWindows();
        cascade->setChecked(true);
        tile->setChecked(false);
    });
    connect(tile, &QAction::triggered, this, [this, cascade, tile] {
        mdi_->tileSubWindows();
        tile->setChecked(true);
        cascade->setChecked(false);
    });
    addCommand(window, "WindowArrangeItem", "&Arrange Icons", "Arrange window icons at bottom of main window",
               [this] {
                   // Minimised children line up along the bottom.
                   int x = 0;
                   // Each minimised child starts where the previous one ended: three of width 160
                   // land at x = 0, 160 and 320. In a viewport 500 high, a child 30 high gets y =
                   // 470.
                   for (QMdiSubWindow* w : mdi_->subWindowList())
                       if (w->isMinimized()) {
                           w->move(x, mdi_->viewport()->height() - w->height());
                           x += w->width();
                       }
               });
    addCommand(window, "WindowMinimizeItem", "&Minimize All", "Minimize all windows", [this] {
        // The list is a copy, so minimising, which can change the active child, does not disturb
        // the loop. It runs from the newest child to the oldest.
        const auto list = mdi_->subWindowList();
        for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->showMinimized();
    });

    QMenu* view = mb->addMenu(QStringLiteral("&View"));
    QAction* mainToolbar = addCommand(view, "MainToolbar", "&Toolbar", QString(), nullptr);
    mainToolbar->setCheckable(true);
    // The slot follows the item's new state. The way back, from the toolbar to the item, is the
    // visibilityChanged connection in buildToolbars.
    connect(mainToolbar, &QAction::triggered, this, [this](bool on) { speedPanel_->setVisible(on); });
    addCommand(view, "TimelineTable", "&Timeline Table", QString(), [this, &c] { run(c.timelineTable); })
        ->setVisible(false);
    QAction* atToolbar = addCommand(view, "AtToolbar", "Tool&bar", QString(), nullptr);
    atToolbar->setCheckable(true);
    atToolbar->setChecked(true);
    atToolbar->setVisible(false);
    connect(atToolbar, &QAction::triggered, this, [this](bool on) { mediaToolbar_->setVisible(on); });
    addCommand(view, "SlideExplorerMu", "&Slide Explorer", QString(), [this, &c] { run(c.slideExplorer); })
        ->setVisible(false);
    // The command decides by the check mark before the click: the item's
    // own toggle is taken back first.
    QAction* explorer = addCommand(view, "FolderExplorerItem", "Folder &Explorer", QString(), [this] {
        // With the explorer hidden the item is unchecked; the click checks it, this line unchecks
        // it again, and FolderExplorerClick then sees "unchecked", shows the explorer and sets the
        // mark. The toolbar button is not checkable and calls FolderExplorerClick directly.
        // setChecked does not emit triggered, so this does not call itself.
        QAction* item = Action(QStringLiteral("FolderExplorerItem"));
        item->setChecked(!item->isChecked());
        FolderExplorerClick();
    });
    explorer->setCheckable(true);
    addCommand(view, "ZoomItem", "Zoom...", QString(), [this, &c] { run(c.zoomDialog); })->setVisible(false);

    QMenu* help = mb->addMenu(QStringLiteral("&Help"));
    help->menuAction()->setStatusTip(QStringLiteral("Help topics"));
    // Builds a click handler for one web page. The address is looked up at the click, so a value
    // stored under the key replaces the built-in one; without a layout store the fallback is used,
    // and without a shell service nothing opens. The handler keeps the bare character pointers, so
    // both arguments must be string literals.
    auto web = [this](const char* key, const char* fallback) {
        return [this, key, fallback] {
            const QString url = services_.layout != nullptr
                                    ? services_.layout->Value(QString::fromLatin1(key), QString::fromLatin1(fallback)).toString()
                                    : QString::fromLatin1(fallback);
            if (services_.shell != nullptr) services_.shell->OpenUrl(QUrl(url));
        };
    };
    addCommand(help, "SupportItem", "Support", QString(), web("Web/Support", "https://www.corvenna.com/support"));
    addCommand(help, "WebSiteItem", "Corvenna on the Web", QString(), web("Web/Site", "https://www.corvenna.com/"));
    addCommand(help, "QvHPageItem", "Tessarin Home Page", QString(),
               web("Web/HomePage", "https://www.corvenna.com/tessarin"));
    help->addSeparator();
    addCommand(help, "HelpAboutItem", "&About...", "About this application", [this] { HelpAboutItemClick(); });

    // From here on the merge owns the bar's order.
    menus_ = new MenuMerge(mb, this);
    menus_->AddMainMenu(folder, 0);
    menus_->AddMainMenu(option, 3);
    menus_->AddMainMenu(window, 4);
    menus_->AddMainMenu(view, 5);
    menus_->AddMainMenu(help, 6);
    menus_->Attach(mdi_);
}

void TMainForm::buildToolbars() {
    auto& c = commands_;
    speedPanel_ = new QToolBar(QStringLiteral("Toolbar"), this);
    speedPanel_->setObjectName(QStringLiteral("SpeedPanel"));
    addToolBar(Qt::TopToolBarArea, speedPanel_);
    QStyle* st = style();
    struct B {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap icon;
        std::function<void()> fn;
    };
    // One row makes one button, in this order. The names are what UpdateMenuItems looks up, so a
    // renamed row would silently drop out of the enabling there or, for FolderOpen, SearchMedia
    // and ExplorerButton, leave it a null pointer.
    const std::vector<B> buttons = {
        {"FolderNew", "New Folder", QStyle::SP_FileDialogNewFolder, [this] { FolderNewItemClick(); }},
        {"FolderOpen", "Open Folder", QStyle::SP_DirOpenIcon, [this] { FolderOpenItemClick(); }},
        {"FolderRemove", "Remove Folder", QStyle::SP_TrashIcon, [this] { FolderRemoveItemClick(); }},
        {"FolderClose", "Close Folder", QStyle::SP_DirClosedIcon, [this] { FolderCloseItemClick(); }},
        {"AuthorBtn", "AuthoringTool", QStyle::SP_FileDialogDetailedView, [this, &c] { run(c.authoringTool); }},
        {"SearchMedia", "Search Media", QStyle::SP_FileDialogContentsView, [this] { FolderSearchClick(); }},
        {"FolderProperty", "Folder Property", QStyle::SP_FileDialogInfoView, [this, &c] { run(c.folderProperty); }},
        {"ExplorerButton", "Folder Explorer", QStyle::SP_DirHomeIcon, [this] { FolderExplorerClick(); }},
        {"SlideShowButton", "SlideShow", QStyle::SP_MediaPlay, [this] { SlideShowClick(); }},
        {"MediaInsert", "Import Media", QStyle::SP_FileIcon, [this, &c] { run(c.mediaInsert); }},
        {"MediaDelete", "Delete Media", QStyle::SP_DialogDiscardButton, [this, &c] { run(c.mediaDelete); }},
        {"MediaProperty", "Media Property", QStyle::SP_MessageBoxInformation, [this, &c] { run(c.mediaProperty); }},
        {"MediaAcquire", "Acquire", QStyle::SP_DriveCDIcon, [this, &c] { run(c.mediaAcquire); }},
        {"MediaCapture", "Capture Video Clip", QStyle::SP_MediaSeekForward, [this, &c] { run(c.mediaCapture); }},
        {"CapImage", "Capture Video Image", QStyle::SP_DesktopIcon, [this, &c] { run(c.capImage); }},
        {"FolderPreference", "Folder Preference", QStyle::SP_FileDialogListView, [this, &c] { run(c.preferences); }},
        {"MediaDisplay", "Media Display", QStyle::SP_ComputerIcon, [this, &c] { run(c.display); }},
        {"ApplicationExit", "Application Exit", QStyle::SP_DialogCloseButton, [this] { close(); }},
    };
    for (const B& b : buttons) {
        // The hint serves as caption, status tip and tool tip. No menu is passed, since the action
        // belongs to the toolbar alone.
        QAction* a = addCommand(nullptr, QString::fromLatin1(b.name), QString::fromLatin1(b.hint),
                                QString::fromLatin1(b.hint), b.fn);
        a->setIcon(st->standardIcon(b.icon));
        a->setToolTip(QString::fromLatin1(b.hint));
        speedPanel_->addAction(a);
        // insertSeparator puts the line before the given action, so the action has to be in the
        // toolbar already. These four buttons each begin a new group.
        if (std::string_view(b.name) == "MediaInsert" || std::string_view(b.name) == "FolderPreference" ||
            std::string_view(b.name) == "AuthorBtn" || std::string_view(b.name) == "ApplicationExit")
            speedPanel_->insertSeparator(a);
    }
    // The toolbar can also be hidden in other ways than through the View menu, for instance from
    // the main window's context menu; this keeps the check mark in step.
    connect(speedPanel_, &QToolBar::visibilityChanged, this, [this](bool on) {
        if (QAction* a = Action(QStringLiteral("MainToolbar"))) a->setChecked(on);
    });

    addToolBarBreak(Qt::TopToolBarArea);
    mediaToolbar_ = new QToolBar(QStringLiteral("Media Object"), this);
    mediaToolbar_->setObjectName(QStringLiteral("MediaToolbar"));
    addToolBar(Qt::TopToolBarArea, mediaToolbar_);
    auto* group = new QActionGroup(this);
    // Exclusive, so choosing one object tool releases the previous one. The tools have no function
    // of their own here; the checked action is the whole state, and ReleaseBtn is the one checked
    // at first.
    group->setExclusive(true);
    for (const auto& [name, hint] : std::vector<std::pair<const char*, const char*>>{
             {"ReleaseBtn", "Release"}, {"VideoObject", "Insert Video"}, {"AudioObject", "Insert Audio"},
             {"ButtonObject", "Insert Button"}, {"TextObject", "Insert Text"}, {"ImageObject", "Insert Image"},
             {"MemoObject", "Insert Memo"}}) {
        QAction* a = addCommand(nullptr, QString::fromLatin1(name), QString::fromLatin1(hint),
                                QString::fromLatin1(hint), nullptr);
        a->setCheckable(true);
        a->setIcon(ObjectToolIcon(QString::fromLatin1(name)));
        a->setToolTip(QString::fromLatin1(hint));
        group->addAction(a);
        mediaToolbar_->addAction(a);
    }
    Action(QStringLiteral("ReleaseBtn"))->setChecked(true);
    QAction* play = addCommand(nullptr, "PlayBtn", "Play slide", "Play slide", [this, &c] { run(c.playSlide); });
    play->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
    play->setToolTip(QStringLiteral("Play slide"));
    mediaToolbar_->addAction(play);
    fitCombo_ = new QComboBox(mediaToolbar_);
    fitCombo_->setObjectName(QStringLiteral("FitComboBox"));
    fitCombo_->setEditable(true);
    fitCombo_->addItems({"33", "50", "66", "100", "200", "Fit"});
    fitCombo_->setCurrentText(QStringLiteral("100"));
    // Enter in the edit field and a choice from the list lead to the same handler, which reads the
    // box's text.
    connect(fitCombo_->lineEdit(), &QLineEdit::returnPressed, this, [this] { FitComboBoxEnter(); });
    connect(fitCombo_, &QComboBox::activated, this, [this] { FitComboBoxEnter(); });
    connect(fitCombo_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        // Printable keys other than the digits and "." are dropped.
        QString kept;
        for (QChar ch : t)
            if (ZoomKeyAccepted(ch)) kept += ch;
        // "1a0" becomes "10", while the complete word "Fit" is let through although its letters
        // are not zoom keys. textEdited reports only the user's edits, so setting the text here
        // does not call the handler again.
        if (kept != t && t != QLatin1String("Fit")) fitCombo_->lineEdit()->setText(kept);
    });
    mediaToolbar_->addSeparator()->setObjectName(QStringLiteral("ToolbarSep978"));
    mediaToolbar_->addWidget(fitCombo_);
    auto* percent = new QLabel(QStringLiteral("%"), mediaToolbar_);
    percent->setObjectName(QStringLiteral("Label1"));
    mediaToolbar_->addWidget(percent);
}

// --- start-up -------------------------------------------------------------

bool TMainForm::Start() {
    // Start returns false when the database version does not match, the repair gives no
    // connection, the file relocation fails or the folder list asks to end the program. These
    // option values are set first so that LoadOptions can replace them.
    Option.WallPaperChecked = 1;
    Option.WallPaperStyle = 0;
    WallpaperToDesktop = false;
    // Notices are chosen by number, so the message list has to exist before the first one below
    // can be shown.
    BuildMessageList();
    Action(QStringLiteral("WindowCascadeItem"))->setChecked(true);

    // Step 4: connect; the wizard serves a section whose database fails.
    SDWORD code = 0;
    // Fills in the session's connection and the environment handle that Shutdown later passes to
    // Disconnect. An outcome other than the two tested below goes on as connected.
    const ConnectOutcome out = ConnectForStart(connector_, &session_.db, settings_.Name, settings_.User,
                                               settings_.Password, &env_, &code);
    if (out == ConnectOutcome::VersionMismatch) {
        notice(5014);
        return false;
    }
    if (out == ConnectOutcome::NeedsRepair) {
        notice(6001);
        // A repairWizard entry replaces the built-in wizard completely; the built-in one gets the
        // session, the environment and the settings so that it can connect itself.
        const bool repaired = commands_.repairWizard
                                  ? commands_.repairWizard(*this)
                                  : RunRepairWizard(this, services_, session_, env_, settings_);
        // A wizard that answers OK without a connection leaves nothing to
        // start on: the program ends as if it was cancelled.
        if (!repaired || session_.db == nullptr) return false;
    }
    // Set as soon as there is a connection and before the steps that can still return false:
    // Shutdown skips its work while this is unset, so setting it later would leave the connection
    // open after such a failure.
    started_ = true;

    if (!RelocateFileObjects(session_)) return false;
    // The column is added only when it is missing, and before FillList reads the folders.
    if (!FolderHasIndexColumn(session_)) AddFolderIndexColumn(session_);

    // Zero marks "no stored width"; the test after loading recognises it and puts in the defaults.
    Option.DefaultPanelWidth = 0;
    Option.ScanImageType = 0;
    if (OptionTableExists(session_)) {
        // Options that could not be read are not written back over the
        // stored ones at shutdown.
        optionsLoaded_ = LoadOptions(session_, Option);
    } else {
        // The table is created with the options as they stand now. The two values below and the
        // default panel size are set afterwards and reach the table when Shutdown writes the
        // options.
        optionsLoaded_ = CreateOptionTable(session_, Option);
        Option.SizeOptionChecked = 0;
        Option.PosOptionChecked = 4;
    }
    // The width decides for all three values: a stored width of 120 keeps the stored height and
    // border too, while a width of 0 gives 80 x 100 with a border of 3.
    if (Option.DefaultPanelWidth == 0) {
        Option.DefaultPanelWidth = 80;
        Option.DefaultPanelHeight = 100;
        Option.DefaultPanelBorderWidth = 3;
    }

    // Override cursors form a stack, so each way out from here on needs its own
    // restoreOverrideCursor, as the early return below has.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    StartDir = QDir::currentPath();
    if (services_.temp != nullptr && services_.temp->IsValid()) {
        TempPath = services_.temp->PathWithSeparator();
    } else {
        // A missing temporary folder is reported but does not stop the start; TempPath keeps the
        // value it had.
        notice(3002);
    }
    session_.tempPath = TempPath.toStdString();
    FolderList.FillList(Option.DefaultPanelWidth, Option.DefaultPanelHeight, Option.DefaultPanelBorderWidth);
    if (FolderList.TerminateRequested()) {
        QApplication::restoreOverrideCursor();
        return false;
    }

    applyStartLayout();
    // The explorer is made after the folder list is filled, so it can read the folders. An empty
    // entry and one that returns null both lead to the plain title tree. Becoming a child of
    // topPanel_ is what makes ExplorerFloating treat the explorer as docked.
    if (commands_.createExplorer) explorer_ = commands_.createExplorer(*this);
    if (explorer_ == nullptr) fillExplorerFallback();
    else topPanel_->layout()->addWidget(explorer_);
    if (commands_.createWindows) commands_.createWindows(*this);
    QApplication::restoreOverrideCursor();
    // Step 23: the background picture the options name.
    back_->ShowForChecked();

    if (services_.layout != nullptr) services_.layout->RestoreToolbars(this);
    // isHidden and not isVisible: the main window itself may not be shown yet, and isVisible would
    // then be false for each of its children, whatever state was restored.
    Action(QStringLiteral("MainToolbar"))->setChecked(!speedPanel_->isHidden());
    // Comes after RestoreToolbars, so the media toolbar starts hidden whatever layout was
    // restored.
    mediaToolbar_->hide();
    Action(QStringLiteral("FolderExplorerItem"))->setChecked(!dock_->isHidden());
    UpdateMenuItems();
    return true;
}

void TMainForm::fillExplorerFallback() {
    // Until the folder explorer joins the program the dock lists the
    // folders' titles; a double click opens a folder's window.
    fallbackTree_ = new QTreeWidget(topPanel_);
    fallbackTree_->setObjectName(QStringLiteral("FolderTree"));
    fallbackTree_->setHeaderLabel(QStringLiteral("Folders"));
    topPanel_->layout()->addWidget(fallbackTree_);
    connect(fallbackTree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // The item carries a bare folder pointer, so it must not outlive its folder;
        // FolderRemoveItemClick deletes the item together with the folder.
        OpenFolderWindow(item->data(0, Qt::UserRole).value<TDbFolder*>());
    });
    // Takes in the folders known at the start; later ones arrive through addTreeNode from
    // FolderNewItemClick and AdoptSearchResult.
    for (int i = 0; i < FolderList.Count(); ++i) addTreeNode(FolderList.At(i));
}

// --- shutdown -------------------------------------------------------------

void TMainForm::closeEvent(QCloseEvent* e) {
    // The close is accepted in every case, so nothing in Shutdown can keep the window open.
    Shutdown();
    e->accept();
}

void TMainForm::Shutdown() {
    if (shutDown_) return;
    // Set before the work begins, so that a further call, also one made while the children close,
    // returns at once.
    shutDown_ = true;
    // Without a connection there is nothing to write back, and the toolbar layout is not saved
    // either.
    if (!started_ || session_.db == nullptr) return;
    // Media cut and never pasted leave the database with the program.
    for (const TDbMediaRef& m : MediaClipboard.Items())
        if (m->Cut) DeleteMediaRow(session_, m->Media.OID);
    MediaClipboard.Clear();
    // Deleted directly and not closed: WA_DeleteOnClose would put the deletion off to the event
    // loop, and the folders are freed by ClearList just below. An entry is null when the user has
    // already closed that window.
    for (auto& [w, folder] : folderWindows_)
        if (w != nullptr) delete w.data();
    folderWindows_.clear();
    // The other children (the authoring window) end while the database is
    // still connected, so that a changed slide is asked about and saved.
    for (QMdiSubWindow* w : mdi_->subWindowList()) {
        // close gives the child its chance to ask and save; its answer is not waited on, and the
        // child is deleted even if it refuses. The explicit delete also keeps the destruction
        // ahead of the disconnect.
        w->close();
        delete w;
    }
    // The lists write their unsaved keys while the database is connected.
    FolderList.ClearList();
    SearchFolderList.ClearList();
    if (optionsLoaded_) WriteOptions(session_, Option);
    // Comes after the last database write. The pointer is cleared even when disconnecting fails,
    // so nothing uses the old connection; the failure is only reported.
    const RETCODE rc = connector_.Disconnect(session_.db, &env_);
    session_.db = nullptr;
    if (!DbOk(rc)) notice(5002);
    if (services_.layout != nullptr) {
        services_.layout->SaveToolbars(this);
        services_.layout->Flush();
    }
}

// --- menu states ----------------------------------------------------------

TDbFolder* TMainForm::FolderOfChild(QMdiSubWindow* w) const {
    // The list keeps entries whose window is gone, with a null pointer. Without this test a null w
    // would match such an entry and return the folder of a closed window. A child that is no
    // folder window, such as the authoring window, also gives null.
    if (w == nullptr) return nullptr;
    for (const auto& [win, folder] : folderWindows_)
        if (win == w) return folder;
    return nullptr;
}

// Several actions are used below without a null test, so this must not run before buildMenus and
// buildToolbars have made them.
void TMainForm::UpdateMenuItems() {
    // Counts MDI children of every kind, so these items are also enabled when the only child is
    // not a folder window; the handlers here check for a folder themselves.
    const bool child = mdi_ != nullptr && !mdi_->subWindowList().isEmpty();
    for (const char* name : {"FolderCloseItem", "FolderClose", "FolderRemoveItem", "FolderRemove",
                             "FolderPropertyItem", "FolderProperty", "WindowCascadeItem", "WindowTileItem",
                             "WindowArrangeItem", "WindowMinimizeItem", "MediaInsert", "MediaDelete",
                             "MediaProperty", "SlideShowItem", "MediaAcquire", "MediaCapture", "CapImage",
                             "SlideShowButton"})
        if (QAction* a = Action(QString::fromLatin1(name))) a->setEnabled(child);
    // currentSubWindow still names the child while another application has the focus, when
    // activeSubWindow can be null; Save As would otherwise go grey on such a switch.
    QMdiSubWindow* active = mdi_ != nullptr ? mdi_->currentSubWindow() : nullptr;
    // A search result's window is an MDI child that shows no stored folder.
    const TDbFolder* shown = FolderOfChild(active);
    const bool searchResult = shown != nullptr && shown->IsSearchResult();
    Action(QStringLiteral("FolderSaveAsItem"))->setEnabled(searchResult);
    // Opening and searching need at least one stored folder. Search results live in
    // SearchFolderList and do not count.
    const bool folders = FolderList.Count() > 0;
    for (const char* name : {"FolderOpenItem", "FolderOpen", "FolderSearchItem", "SearchMedia"})
        Action(QString::fromLatin1(name))->setEnabled(folders);
    // The button only brings the explorer back; the View item also hides it.
    const QWidget* shownExplorer = explorer_ != nullptr ? explorer_.data() : dock_;
    Action(QStringLiteral("ExplorerButton"))->setEnabled(shownExplorer->isHidden());
}

// --- commands -------------------------------------------------------------

void TMainForm::OpenFolderWindow(TDbFolder* folder) {
    // Null is a normal argument: openFolderDialog's result is passed on unchecked.
    if (folder == nullptr) return;
    // A folder has at most one window. A second request restores that window if it is minimised
    // and brings it to the front.
    for (auto& [w, f] : folderWindows_) {
        if (w != nullptr && f == folder) {
            if (w->isMinimized()) w->showNormal();
            mdi_->setActiveSubWindow(w);
            return;
        }
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The folderWindow entry may be empty or return null; in both cases a plain label with the
    // title and the media count fills the window. The MDI child takes over the content.
    QWidget* content = commands_.folderWindow ? commands_.folderWindow(*this, *folder) : nullptr;
    if (content == nullptr) content = PlainFolderWindow(*folder);
    QMdiSubWindow* w = mdi_->addSubWindow(content);
    // Closing destroys the child, which turns its entry in folderWindows_ null; the entry itself
    // stays in the list, so loops that use the window test it first.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setWindowTitle(QString::fromStdString(folder->Folder.Title));
    w->setWindowIcon(style()->standardIcon(QStyle::SP_DirIcon));
    // Entered before show, because showing activates the child and so runs UpdateMenuItems, which
    // looks the folder up in this list.
    folderWindows_.emplace_back(w, folder);
    // destroyed is emitted while the child is still being taken apart. Waiting for the next turn
    // of the event loop lets UpdateMenuItems count the children without it.
    connect(w, &QObject::destroyed, this, [this] {
        QTimer::singleShot(0, this, [this] { UpdateMenuItems(); });
    });
    w->show();
    QApplication::restoreOverrideCursor();
    UpdateMenuItems();
}

void TMainForm::addTreeNode(TDbFolder* folder) {
    // The cast gives null for a missing explorer or one of another class, and the call is then
    // skipped. The fallback tree exists only if Start found no explorer.
    if (auto* e = qobject_cast<TFolderdExplorer*>(explorer_.data())) e->AddFolderNode(folder);
    if (fallbackTree_ == nullptr || folder == nullptr) return;
    auto* item = new QTreeWidgetItem(fallbackTree_, {QString::fromStdString(folder->Folder.Title)});
    item->setData(0, Qt::UserRole, QVariant::fromValue(folder));
}

void TMainForm::ApplyPanelLayout(int width, int height, int border) {
    TDbFolder* f = FolderOfChild(mdi_->currentSubWindow());
    // A search result has no stored row to update, and a child without a folder has no layout.
    if (f == nullptr || f->IsSearchResult() || f->MediaList == nullptr) return;
    // The database comes first: if the update fails, the list keeps its old sizes and still agrees
    // with what is stored.
    if (UpdateFolderLayout(session_, f->Folder.OID, width, height, border)) {
        f->MediaList->PanelWidth = width;
        f->MediaList->PanelHeight = height;
        f->MediaList->PanelBorder = border;
    }
}

void TMainForm::FolderNewItemClick() {
    std::optional<NewFolderAnswer> answer;
    if (commands_.newFolderDialog) {
        answer = commands_.newFolderDialog(*this);
    } else {
        // Until the folder dialogs join the program: the title only.
        QInputDialog dlg(this);
        dlg.setWindowTitle(QStringLiteral("New Folder"));
        dlg.setLabelText(QStringLiteral("Title:"));
        dlg.setMinimumWidth(360);
        // The false in the answer marks the description as unchanged, so the plain title dialog
        // causes no UpdateDescription.
        if (dlg.exec() == QDialog::Accepted) answer = NewFolderAnswer{dlg.textValue(), QString(), false};
    }
    // An empty answer means the dialog was cancelled; nothing has been created at this point.
    if (!answer) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TDbFolder* f = FolderList.NewFolder(answer->title.toStdString(), Option.DefaultPanelWidth,
                                        Option.DefaultPanelHeight, Option.DefaultPanelBorderWidth);
    // Null means the folder was not made. The description is written separately because it needs
    // the OID the new folder has only now. OpenFolderWindow sets and restores a wait cursor of its
    // own, nested inside this one.
    if (f != nullptr) {
        if (answer->descriptionModified)
            UpdateDescription(session_, f->Folder.OID, answer->description.toStdString(), 0);
        OpenFolderWindow(f);
        addTreeNode(f);
    }
    QApplication::restoreOverrideCursor();
    UpdateMenuItems();
}

void TMainForm::FolderOpenItemClick() {
    if (!commands_.openFolderDialog) return;
    OpenFolderWindow(commands_.openFolderDialog(*this));
}

void TMainForm::FolderCloseItemClick() {
    if (QMdiSubWindow* w = mdi_->currentSubWindow()) w->close();
}

void TMainForm::FolderRemoveItemClick() {
    QMdiSubWindow* w = mdi_->currentSubWindow();
    TDbFolder* folder = FolderOfChild(w);
    if (folder == nullptr) return;
    // A search result's window closes; nothing is deleted.
    if (folder->IsSearchResult()) {
        w->close();
        return;
    }
    // Anything but Yes leaves the folder as it is.
    if (ShowMessageId(sink_.get(), 2002, {}, MessageButtons::YesNo) != MessageAnswer::Yes) return;
    QTreeWidgetItem* node = nullptr;
    auto* explorer = qobject_cast<TFolderdExplorer*>(explorer_.data());
    // Looked up before RemoveFolder, since both trees find the node by the folder's pointer and
    // the folder is freed there.
    if (explorer != nullptr) node = explorer->FindFolder(folder);
    if (fallbackTree_ != nullptr)
        for (int i = 0; i < fallbackTree_->topLevelItemCount() && node == nullptr; ++i)
            if (fallbackTree_->topLevelItem(i)->data(0, Qt::UserRole).value<TDbFolder*>() == folder)
                node = fallbackTree_->topLevelItem(i);
    // The window lets go of the folder before the list frees it.
    for (auto& [win, f] : folderWindows_)
        if (f == folder) f = nullptr;
    if (!FolderList.RemoveFolder(folder)) {
        // The folder still exists after a failed removal, so its window gets it back; otherwise
        // the menus and a later Remove would find no folder behind this window.
        for (auto& [win, f] : folderWindows_)
            if (win == w) f = folder;
        return;
    }
    // Reported only when there is a tree that should have held the node. Deleting null is
    // harmless, and deleting a node also takes it out of its tree.
    if ((fallbackTree_ != nullptr || explorer != nullptr) && node == nullptr) notice(1017);
    delete node;
    w->close();
}

// Docked means being a child of topPanel_; an explorer with another parent, or none, is floating.
// With no explorer at all the result is false, so the fallback tree is handled as docked.
bool TMainForm::ExplorerFloating() const { return explorer_ != nullptr && explorer_->parentWidget() != topPanel_; }

void TMainForm::FolderExplorerClick() {
    QAction* item = Action(QStringLiteral("FolderExplorerItem"));
    const bool floating = ExplorerFloating();
    // The check mark, not the widgets, decides the direction, so callers must leave it at the
    // state before the click.
    if (item->isChecked()) {
        item->setChecked(false);
        if (floating) {
            explorer_->close();
        } else if (!bottomPanel_->isHidden()) {
            // The slide explorer keeps the dock to itself.
            topPanel_->hide();
        } else {
            dock_->hide();
        }
    } else {
        item->setChecked(true);
        if (floating) {
            explorer_->show();
        } else {
            // Both are shown because hiding may have taken either way: the whole dock, or only the
            // top panel while the slide explorer was showing.
            dock_->show();
            topPanel_->show();
            // Hiding the top panel gave its space to the slide explorer, so the split is set
            // again: at a height of 600 the upper part gets 270 and the lower one the rest of the
            // splitter.
            if (!bottomPanel_->isHidden())
                dockSplit_->setSizes({height() / 2 - 30, dockSplit_->height() - (height() / 2 - 30)});
        }
    }
    UpdateMenuItems();
}

void TMainForm::FolderSearchClick() {
    if (!commands_.searchDialog) return;
    std::unique_ptr<TDbFolder> result = commands_.searchDialog(*this);
    if (result == nullptr) return;
    // An empty result is reported and freed here with its pointer, so no window opens for it.
    if (result->MediaList == nullptr || result->MediaList->Count() == 0) {
        notice(2004);
        return;
    }
    // The list becomes the owner, and Append hands back the pointer the window is paired with.
    OpenFolderWindow(SearchFolderList.Append(std::move(result)));
}

void TMainForm::SlideShowClick() {
    if (!commands_.slideShowOptions) return;
    // The slide show runs only after the options window was confirmed.
    if (commands_.slideShowOptions(*this)) {
        run(commands_.slideShow);
    } else {
        // A cancelled options window leaves the defaults, not the last choice.
        ResetSlideShowOptions(SlideShowOption);
    }
}

void TMainForm::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    statusBar()->setSizeGripEnabled(!isMaximized());
}

void TMainForm::FitComboBoxEnter() {
    // The text is judged before the authoring window matters, so a bad entry is reported even with
    // no authoring window open. A number outside the range gets the same message with "(5..1000)"
    // added, and the text is selected for retyping.
    const ZoomEntry z = ReadZoomText(fitCombo_->currentText());
    const bool authoring = commands_.authoringOpen && commands_.authoringOpen(*this);
    switch (z.kind) {
        case ZoomEntry::NotNumber:
            notice(1024);
            fitCombo_->lineEdit()->selectAll();
            return;
        case ZoomEntry::OutOfRange:
            notice(1024, "(5..1000)");
            fitCombo_->lineEdit()->selectAll();
            return;
        case ZoomEntry::Fit:
        case ZoomEntry::Percent:
            break;
    }
    if (!authoring || !commands_.applyZoom) return;
    // "150" is passed on as 150 and "Fit" as 0, which cannot be mistaken for a percentage because
    // those start at 5. The result is the zoom really taken, which may differ from the request.
    const int shown = commands_.applyZoom(*this, z.kind == ZoomEntry::Fit ? 0 : z.percent);
    // The box shows the zoom the authoring window took, a moment later.
    shownZoom_ = shown;
    timer1_->start();
}

void TMainForm::HelpAboutItemClick() { run(commands_.about); }

bool TMainForm::AdoptSearchResult(TDbFolder* folder) {
    // Moves the folder from the search results to the stored folders. Null means it was not taken
    // over, and title, tree and menus then stay as they are.
    TDbFolder* stored = FolderList.AdoptStored(SearchFolderList, folder);
    if (stored == nullptr) return false;
    // The folder's window is found by the same pointer, so its entry in folderWindows_ stays valid
    // and only the caption changes.
    for (auto& [w, f] : folderWindows_)
        if (w != nullptr && f == stored) w->setWindowTitle(QString::fromStdString(stored->Folder.Title));
    addTreeNode(stored);
    // The folder is no longer a search result, so this turns Save As off for its window.
    UpdateMenuItems();
    return true;
}

}  // namespace tessarin
