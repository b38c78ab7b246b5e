// TMainForm: the program's main window "Tessarin Workspace", an MDI frame
// with the menus, the two dockable toolbars, the dock panel on the left
// and the status bar. Start() runs the whole start-up sequence (message
// catalogue, connect with its retry and the recovery wizard, relocation of
// the file objects, the index column, the options, the folder list, the
// toolbar layout); closing the window runs the orderly shutdown (cut media
// deleted, options written, disconnect, toolbar layout stored).
//
// The windows that later parts of the workspace build (folder windows,
// explorer, property windows, search, print, slide show, authoring,
// capture, the folder dialogs, preferences and display) are reached through
// the WorkspaceCommands table; an entry left empty makes its command do
// nothing, while the menu item keeps the enabled state UpdateMenuItems
// gives it.
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "authoring/model/slideoptions.h"
#include "plat/qt/appservices.h"
#include "plat/qt/menumerge.h"
#include "workspace/db/wsdbcall.h"
#include "workspace/db/wsoptions.h"
#include "workspace/db/wssettings.h"
#include "workspace/ui/mainconnect.h"
#include "workspace/model/dbfolder.h"
#include "workspace/model/foldertables.h"

class QComboBox;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QSplitter;
class QToolBar;
class QTimer;
class QTreeWidget;
class QWidget;

namespace tessarin {

class TBalloonHint;
class TMainForm;
class TMainBackground;

// The data-recovery wizard (workspace/ui/repair.h), modal: true
// when it repaired the database and connected session.db again, false when
// it was cancelled.
bool RunRepairWizard(QWidget* parent, AppServices& services, DbSession& session, HENV& env,
                     const DbSettings& settings);

// True when another instance already runs (it has been asked to come to
// the front); this one then ends at once with exit code 0.
bool CheckSingleInstance(SingleInstance& instance);

// What the new-folder dialog leaves for the command that opened it.
struct NewFolderAnswer {
    QString title;
    QString description;
    bool descriptionModified = false;
};

// The commands whose windows later parts build. Every entry may stay empty.
struct WorkspaceCommands {
    using Command = std::function<void(TMainForm&)>;
    // FormCreate's calls to the windows it owns: the explorer (hidden,
    // docked into TopPanel when it returns a widget), the property
    // windows, the print window and the slide-show options window.
    std::function<QWidget*(TMainForm&)> createExplorer;
    Command createWindows;
    // The folder window of a folder (an MDI child's content); empty: a
    // window that names the folder and shows nothing more.
    std::function<QWidget*(TMainForm&, TDbFolder&)> folderWindow;
    // TNewFolder, modal; nothing when it was not closed with OK. Empty: a
    // plain text question for the title.
    std::function<std::optional<NewFolderAnswer>(TMainForm&)> newFolderDialog;
    // TOpenFolder over FolderList, modal; the chosen folder or null.
    std::function<TDbFolder*(TMainForm&)> openFolderDialog;
    // The recovery wizard; empty: RunRepairWizard.
    std::function<bool(TMainForm&)> repairWizard;
    // SlideOpForm, modal: true on OK; then slideShow starts the show on
    // the active folder window.
    std::function<bool(TMainForm&)> slideShowOptions;
    // TMedSearch over FolderList, modal: the result folder it built on OK
    // (null: cancelled or nothing built).
    std::function<std::unique_ptr<TDbFolder>(TMainForm&)> searchDialog;
    Command saveAs, folderProperty, slideShow, authoringTool;
    // Printing the last selected medium of the active folder window.
    Command print;
    Command preferences, display, wallpaper, clearWallpaper;
    Command mediaInsert, mediaDelete, mediaProperty, mediaAcquire, mediaCapture, capImage;
    Command timelineTable, slideExplorer, zoomDialog, playSlide;
    // The about box, modal.
    Command about;
    // The authoring window's zoom, once it exists: applies a percentage
    // (0: fit mode) and answers the zoom it shows.
    std::function<int(TMainForm&, int zoom)> applyZoom;
    std::function<bool(TMainForm&)> authoringOpen;
};

class TMainForm : public QMainWindow {
    Q_OBJECT
    // Declared first: the folder lists are built on them.
    AppServices services_;
    std::unique_ptr<MessageSink> sink_;
    DbSession session_;
    DbFolderTables tables_{session_};

public:
    TMainForm(const AppServices& services, DbConnector& connector, DbLibrary* lib, DbSettings settings,
              WorkspaceCommands commands = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The start-up sequence. False when the program is to end (version
    // mismatch, cancelled wizard, failed relocation); nothing is shown then.
    bool Start();
    // The orderly shutdown; runs once, from the close or from the destructor.
    void Shutdown();

    // State that other windows read.
    DbSession& Session() { return session_; }
    FolderTables& Tables() { return tables_; }
    TDbFolderList FolderList{tables_};
    TDbFolderList SearchFolderList{tables_};
    Options Option;
    // The slide-show options for the program's run, shared by the options
    // window and the show.
    TSlideShowOptions SlideShowOption;
    // Media copied or cut in a folder window or the explorer (weak
    // references: a panel freed meanwhile is gone from it).
    ::MediaClipboard MediaClipboard;
    QString TempPath;
    QString StartDir;
    bool WallpaperToDesktop = false;
    const AppServices& Services() const { return services_; }
    AppServices& Services() { return services_; }
    WorkspaceCommands& Commands() { return commands_; }

    // Shows the window of a folder of FolderList (also called by the
    // explorer); an open one comes to the front or is restored.
    void OpenFolderWindow(TDbFolder* folder);
    // Hands a new media-panel layout to the active folder window.
    void ApplyPanelLayout(int width, int height, int border);
    // The commands' enabled states; run at every change of the active child.
    void UpdateMenuItems();
    // The folder shown by an MDI child, or null.
    TDbFolder* FolderOfChild(QMdiSubWindow* w) const;
    // Save As of the active search result: the folder, already given its
    // row and media rows, moves from SearchFolderList to FolderList; its
    // window takes the title and shows a stored folder from now on. False
    // (nothing moved) when folder is not one of the search results.
    bool AdoptSearchResult(TDbFolder* folder);
    // The progress bar of the status bar (folder windows while loading).
    QProgressBar* ProgressBar() const { return progress_; }

    // The background picture and the wallpaper commands (mainback.h).
    TMainBackground& Background() const { return *back_; }

    QMdiArea* Mdi() const { return mdi_; }
    QAction* Action(const QString& objectName) const;
    QComboBox* FitComboBox() const { return fitCombo_; }
    QToolBar* SpeedPanel() const { return speedPanel_; }
    QToolBar* MediaToolbar() const { return mediaToolbar_; }
    QDockWidget* DockPanel() const { return dock_; }
    // The dock panel's parts: the folder explorer's place above the
    // splitter, the slide explorer's below it.
    QWidget* TopPanel() const { return topPanel_; }
    QWidget* BottomPanel() const { return bottomPanel_; }
    TBalloonHint* HintWindow() const { return hint_; }
    QSplitter* DockSplitter() const { return dockSplit_; }
    // The menu bar as the active MDI child merges into it. The main menus'
    // groups: Folder 0, Option 3, Window 4, View 5, Help 6; a folder
    // window's "&Media" (1) and "&Edit" (2) go in after "&Folder".
    MenuMerge* Menus() const { return menus_; }
    static constexpr int kMediaMenuGroup = 1;
    static constexpr int kEditMenuGroup = 2;
    // The explorer createExplorer made (null without one), and whether it
    // floats on its own instead of standing in the dock.
    QWidget* Explorer() const { return explorer_; }
    bool ExplorerFloating() const;

    // Event handlers of the commands built here.
    void FolderNewItemClick();
    void FolderOpenItemClick();
    void FolderCloseItemClick();
    void FolderRemoveItemClick();
    void FolderExplorerClick();
    void FitComboBoxEnter();
    void HelpAboutItemClick();
    void SlideShowClick();
    void FolderSearchClick();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildWindow();
    void buildMenus();
    void buildToolbars();
    void buildHints();
    void applyStartLayout();
    QAction* addCommand(QMenu* menu, const QString& name, const QString& caption, const QString& hint,
                        std::function<void()> fn);
    void run(const WorkspaceCommands::Command& c);
    void fillExplorerFallback();
    void addTreeNode(TDbFolder* folder);
    void notice(int id, const std::string& suffix = {});

    DbConnector& connector_;
    WorkspaceCommands commands_;
    DbSettings settings_;
    HENV env_ = nullptr;
    bool started_ = false;
    bool optionsLoaded_ = false;  // read or created: the shutdown writes them
    bool shutDown_ = false;

    QMdiArea* mdi_ = nullptr;
    TMainBackground* back_ = nullptr;  // a child of the client area
    MenuMerge* menus_ = nullptr;
    QToolBar* speedPanel_ = nullptr;
    QToolBar* mediaToolbar_ = nullptr;
    QComboBox* fitCombo_ = nullptr;
    QDockWidget* dock_ = nullptr;
    QSplitter* dockSplit_ = nullptr;
    QWidget* topPanel_ = nullptr;
    QWidget* bottomPanel_ = nullptr;
    QPointer<QWidget> explorer_;
    QTreeWidget* fallbackTree_ = nullptr;
    QProgressBar* progress_ = nullptr;
    // The hint window of the buttons and controls; Timer1 shows the
    // authoring zoom in the zoom box a moment after it was applied.
    TBalloonHint* hint_ = nullptr;
    QTimer* timer1_ = nullptr;
    int shownZoom_ = 0;
    std::vector<std::pair<QPointer<QMdiSubWindow>, TDbFolder*>> folderWindows_;
};

// The service's answer as the catalogue's sink sees it.
class ServiceSink final : public MessageSink {
public:
    explicit ServiceSink(MessageService* m) : m_(m) {}
    MessageAnswer Show(int id, const std::string& text, MessageButtons buttons) override;

private:
    MessageService* m_;
};

}  // namespace tessarin
