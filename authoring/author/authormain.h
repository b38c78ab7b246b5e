// The authoring window: the MDI child in which ClearBooks and slides are
// made. It owns the authoring state, creates the ClearBook tables when
// missing, loads the tree, lays the active slide out on its slide
// background at the zoom, and runs the ClearBook and slide commands of its
// menus through the model and the dialogs. It is the windows' side of the
// model (TAuthoringViews): the timeline's calls go to the timeline window
// it creates; the slide explorer is not here yet, so its calls are dropped.
// Its play command shows the active slide in the player window.
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>
#include <string>

#include "authoring/model/cbstate.h"
#include "authoring/model/cbviews.h"

class QAction;
class QDialog;
class QMdiArea;
class QMenu;
class QScrollBar;
class TGradientFill;
class TSlideBack;
class TfrmSchedule;
class TPlayForm;
struct TPlayHost;
class TObjectEdit;
class TObjectViewFactory;
class TObjectCommands;
struct DbSession;
namespace tessarin {
struct AppServices;
class DialogService;
}  // namespace tessarin

class TAuthorMain : public QMainWindow, public TAuthoringViews {
    Q_OBJECT
public:
    // screen: the size the slide stands for (the screen's); empty takes
    // the services' screen, else the primary screen's.
    TAuthorMain(const tessarin::AppServices& services, DbSession& session, QSize screen = {},
                QWidget* parent = nullptr);
    ~TAuthorMain() override;

    TAuthoringState& State() { return st_; }
    TSlideBack* SlideBack = nullptr;
    // Selecting, moving and resizing the slide's objects with the mouse,
    // with the rubber canvas and the object of the last right-button press.
    TObjectEdit* Edit = nullptr;
    TGradientFill* GradientFill = nullptr;
    QScrollBar* HorzScrollBar = nullptr;
    QScrollBar* VertScrollBar = nullptr;
    int SavedZoom = 100;
    // The ClearBooks did not load at creation: the window is to be closed.
    bool LoadFailed = false;

    // How a modal dialog runs: exec() in the program; tests answer it.
    std::function<int(QDialog&)> RunDialog;

    // Menus and their items.
    QMenu* ClearBookMenu;
    QAction *NewClearBook, *OpenClearBook, *DeleteClearBook, *ClearBookProperty, *ATExit;
    QMenu* SlideMenu;
    QAction *NewSlide, *OpenSlide, *DeleteSlide, *SlidePlay, *SaveSlide, *SaveAsSlide, *CloseSlide,
        *SlideProperty, *Preference;
    QMenu* ObjectMenu;
    QMenu* EditMenu;

    // The object commands with their menus and the object clipboard.
    TObjectCommands* ObjectCommands = nullptr;
    // The size the slide stands for.
    QSize ScreenSize() const { return screen_; }

    // The status hint: message 9502 and "[ClearBook, Slide]".
    std::string StatusHint() const;
    void DisplayStatus();
    // Lays the slide view out; the zoom it set.
    int LayoutSlideView();

    // TAuthoringViews.
    void NewTimeLineSlide(TDbSlide* slide) override;
    void ClearTimeObject() override;
    void SetTimeEditReadOnly(bool readOnly) override;
    void SetObjectPopupAuto(bool automatic) override;
    void NewTimeObject(TDbObject* object) override;
    void SelectObjectRow(TDbObject* object) override;
    void AddObjectRow(TDbObject* object) override;
    void RemoveObjectRow(TDbObject* object) override;
    void ClearRows() override;
    void AddObject(TDbObject* object) override;
    // The object commands' rows.
    void DeleteTimeObject(TDbObject* object) override;
    void DeleteDbTimeObject(TDbObject* object) override;
    void ModifyTitle(TDbObject* object) override;
    void SetDisable(TDbObject* object, bool disabled) override;
    void Grayed() override;
    void UnGrayed() override;
    void UpdateTimeRange() override;
    void RefreshSlideNode(TDbSlide*) override {}
    void DeleteSlideNode(TDbSlide*) override {}
    void SetZoomBoxVisible(bool visible) override { emit ZoomBoxVisibleChanged(visible); }
    void SetBackVisible(bool visible) override;
    void SetBackColor(std::uint32_t color) override;
    void SetGradientColors(std::uint32_t begin, std::uint32_t end) override;
    void SetBackgroundStyle(int style) override;
    void SetBackBitmap(const QImage& bitmap) override;

signals:
    // The main window's zoom box, "%" label and separator.
    void ZoomBoxVisibleChanged(bool visible);
    // FormResize left this zoom (the zoom box's text).
    void ZoomChanged(int zoomPercent);

public slots:
    void FormResize();
    void ClearBookMenuClick();
    void SlideMenuClick();
    void NewClearBookClick();
    void OpenClearBookClick();
    void DeleteClearBookClick();
    void ClearBookPropertyClick();
    void ATExitClick();
    void NewSlideClick();
    void OpenSlideClick();
    void SaveSlideClick();
    void SaveAsSlideClick();
    void CloseSlideClick();
    void DeleteSlideClick();
    void SlidePropertyClick();
    void PreferenceClick();

    // Play: the player window and the play-mode pop-up menu.
    void SlidePlayClick();
    void SBPopupMenuPopup();
    void PlayModeClick();
    void pTimeLineClick();
    void SlideRestartClick();
    void SlidePauseClick();

public:
    // The timeline window, created with this window and freed with it.
    TfrmSchedule* frmSchedule() const { return schedule_.get(); }
    QPointer<TPlayForm> PlayForm;
    QMenu* SBPopupMenu = nullptr;
    QAction *PlayMode = nullptr, *pTimeLine = nullptr, *SlideRestart = nullptr, *SlidePause = nullptr;
    bool SBPopupAuto = true;
    // The main window's "Timeline Table" item carries its check mark.
    std::function<bool()> TimelineTableChecked = [] { return false; };

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void EnableObjectMenus(bool enabled);
    // Closes the active slide (asking 8002 when told) and forgets it.
    void LeaveSlide(bool ask);
    void FormDestroy();
    bool Ask(int id);

    TAuthoringState st_;
    tessarin::DialogService* files_ = nullptr;
    QWidget* client_ = nullptr;
    QSize screen_;
    bool closed_ = false;
    // Declared after the state: freed before it.
    void CreateSchedule(const tessarin::AppServices& services);
    TPlayHost PlayHost();
    std::unique_ptr<TfrmSchedule> schedule_;
};

// Opens the authoring tool as a maximised MDI child of area (the main
// window's authoring command). Answers the window, or nullptr when the
// ClearBooks could not be loaded (the model reported it).
TAuthorMain* OpenAuthoringTool(QMdiArea* area, const tessarin::AppServices& services, DbSession& session);
