// The slide-show commands of the main window; see showwiring.h.
#include "workspace/app/showwiring.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QToolBar>

#include "authoring/author/authormain.h"
#include "authoring/author/slideback.h"
#include "authoring/commands/slidecommands.h"
#include "authoring/explorer/slideexplorer.h"
#include "authoring/model/cbstate.h"
#include "authoring/timeline/schedule.h"
#include "authoring/show/slideoption.h"
#include "authoring/show/slideshow.h"
#include "workspace/ui/childwin.h"

namespace tessarin {

namespace {

// The main window's explorer as the show sees it. Only a floating explorer
// is hidden and shown again: a docked one stays in its dock behind the
// full-screen show, so the dock is not left empty afterwards.
class MainExplorer final : public TSlideShowExplorer {
public:
    void Attach(TMainForm* main) { main_ = main; }
    void HideExplorer() override {
        if (main_ != nullptr && main_->ExplorerFloating()) main_->Explorer()->hide();
    }
    bool ExplorerDocked() const override { return main_ == nullptr || !main_->ExplorerFloating(); }
    void ShowExplorer() override {
        if (main_ != nullptr && main_->ExplorerFloating()) main_->Explorer()->show();
    }

private:
    QPointer<TMainForm> main_;
};

// The zoom box with its separator and "%" label.
void SetZoomBoxVisible(TMainForm& main, bool visible) {
    QToolBar* bar = main.MediaToolbar();
    for (QAction* a : bar->actions()) {
        const QWidget* w = bar->widgetForAction(a);
        if (a->objectName() == QLatin1String("ToolbarSep978") || (w != nullptr && w == main.FitComboBox()) ||
            (w != nullptr && w->objectName() == QLatin1String("Label1")))
            a->setVisible(visible);
    }
}

void SetActionVisible(TMainForm& main, const char* name, bool visible) {
    if (QAction* a = main.Action(QString::fromLatin1(name))) a->setVisible(visible);
}

void SetActionEnabled(TMainForm& main, const char* name, bool enabled) {
    if (QAction* a = main.Action(QString::fromLatin1(name))) a->setEnabled(enabled);
}

}  // namespace

ShowWiring::ShowWiring() : explorer_(std::make_unique<MainExplorer>()) {}
ShowWiring::~ShowWiring() = default;

TFolder* ShowWiring::ActiveFolderWindow(TMainForm& main) {
    QMdiSubWindow* sub = main.Mdi()->activeSubWindow();
    if (sub == nullptr) sub = main.Mdi()->currentSubWindow();
    return sub != nullptr ? qobject_cast<TFolder*>(sub->widget()) : nullptr;
}

void ShowWiring::Install(WorkspaceCommands& c) {
    c.createWindows = [this, before = c.createWindows](TMainForm& main) {
        if (before) before(main);
        static_cast<MainExplorer*>(explorer_.get())->Attach(&main);
        options_ = new TSlideOpForm(main.Services(), main.SlideShowOption, &main);
    };
    c.slideShowOptions = [this](TMainForm&) { return options_ != nullptr && options_->exec() == QDialog::Accepted; };
    c.slideShow = [this](TMainForm& main) {
        TFolder* window = ActiveFolderWindow(main);
        TDbFolder* folder = main.FolderOfChild(main.Mdi()->activeSubWindow());
        if (folder == nullptr) folder = main.FolderOfChild(main.Mdi()->currentSubWindow());
        if (window == nullptr || folder == nullptr) return;
        // The show frees itself when it closes.
        auto* show = new TSlideForm(main.Services(), main.SlideShowOption, explorer_.get(), &main);
        show->ShowMedia({folder->MediaList.get(), &window->Selection(), window}, 0);
    };
    c.authoringTool = [this](TMainForm& main) {
        if (author_ != nullptr) {
            if (auto* sub = qobject_cast<QMdiSubWindow*>(author_->parentWidget())) main.Mdi()->setActiveSubWindow(sub);
            return;
        }
        OpenAuthoring(main);
    };
    c.slideExplorer = [this](TMainForm&) {
        if (author_ != nullptr && author_->SlideExplorer != nullptr) author_->SlideExplorer->SlideExplorerMuClick();
    };
    c.authoringOpen = [this](TMainForm&) { return author_ != nullptr; };
    c.playSlide = [this](TMainForm&) {
        if (author_ != nullptr && author_->State().ActiveSlide != nullptr) author_->SlidePlayClick();
    };
    c.timelineTable = [this](TMainForm& main) {
        // The item has toggled its check mark already; the timeline follows.
        QAction* item = main.Action(QStringLiteral("TimelineTable"));
        if (author_ != nullptr && author_->frmSchedule() != nullptr && item != nullptr)
            author_->frmSchedule()->setVisible(item->isChecked());
    };
    c.applyZoom = [this](TMainForm&, int zoom) {
        if (author_ == nullptr) return 100;
        // 0 fits the view to the window; a percentage fixes it.
        author_->SlideBack->FixedZoom = zoom != 0;
        if (zoom != 0) author_->State().ZoomPercent = zoom;
        author_->FormResize();
        return author_->State().ZoomPercent;
    };
    InstallZoom(c);
}

void ShowWiring::InstallZoom(WorkspaceCommands& c) {
    // Only while the authoring window exists.
    c.zoomDialog = [this](TMainForm& main) {
        if (author_ == nullptr) return;
        const int zoom = ZoomClick(*author_);
        // The zoom box shows the zoom the window took.
        if (QComboBox* box = main.FitComboBox()) box->setCurrentText(QString::number(zoom));
    };
}

// ---- the authoring window in the main window ----

void ShowWiring::OpenAuthoring(TMainForm& main) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SetActionEnabled(main, "AuthoringToolItem", false);
    SetActionEnabled(main, "AuthorBtn", false);
    // The toolbar's check follows its visibility: what it was is kept for
    // the authoring window's end.
    speedPanelWanted_ = !main.SpeedPanel()->isHidden();
    main.SpeedPanel()->hide();
    main.setUpdatesEnabled(false);
    author_ = OpenAuthoringTool(main.Mdi(), main.Services(), main.Session());
    main.setUpdatesEnabled(true);
    if (author_ != nullptr)
        JoinAuthoring(main, author_);
    else
        AuthoringClosed(main);
    QApplication::restoreOverrideCursor();
}

void ShowWiring::JoinAuthoring(TMainForm& main, TAuthorMain* author) {
    // Its menus stand in the main menu bar instead of its own.
    author->menuBar()->hide();
    main.Menus()->SetChildMenus(author, author->MergedMenus());
    main.Menus()->Merge(author);

    // The object toolbar: the pressed tool is the slide background's; a
    // drawn object presses the arrow again.
    const std::pair<const char*, TSlideBack::Tool> tools[] = {
        {"ReleaseBtn", TSlideBack::Tool::Arrow},   {"VideoObject", TSlideBack::Tool::Video},
        {"AudioObject", TSlideBack::Tool::Audio},  {"ButtonObject", TSlideBack::Tool::Button},
        {"TextObject", TSlideBack::Tool::Text},    {"ImageObject", TSlideBack::Tool::Image},
        {"MemoObject", TSlideBack::Tool::Memo}};
    for (const auto& [name, tool] : tools) {
        QAction* a = main.Action(QString::fromLatin1(name));
        if (a == nullptr) continue;
        QObject::connect(a, &QAction::toggled, author, [author, tool = tool](bool on) {
            if (on) author->SlideBack->InsertTool = tool;
        });
    }
    QAction* release = main.Action(QStringLiteral("ReleaseBtn"));
    if (release != nullptr) {
        release->setChecked(true);
        QObject::connect(author->SlideBack, &TSlideBack::ToolReleased, release, [release] { release->setChecked(true); });
    }
    main.MediaToolbar()->show();
    SetZoomBoxVisible(main, false);
    QPointer<TMainForm> guard(&main);
    QObject::connect(author, &TAuthorMain::ZoomBoxVisibleChanged, &main, [guard](bool on) {
        if (guard != nullptr) SetZoomBoxVisible(*guard, on);
    });
    QObject::connect(author, &TAuthorMain::ZoomChanged, main.FitComboBox(),
                     [box = main.FitComboBox()](int zoom) { box->setCurrentText(QString::number(zoom)); });

    // The timeline window shows as the "Timeline Table" item says.
    if (QAction* timeline = main.Action(QStringLiteral("TimelineTable"))) {
        timeline->setCheckable(true);
        author->TimelineTableChecked = [timeline = QPointer<QAction>(timeline)] {
            return timeline != nullptr && timeline->isChecked();
        };
    }

    // The slide explorer in the lower part of the dock panel.
    QAction* mu = main.Action(QStringLiteral("SlideExplorerMu"));
    if (mu != nullptr) mu->setCheckable(true);
    if (TSlideExplorer* ex = author->SlideExplorer) {
        ex->SetDock({main.DockPanel(), main.TopPanel(), main.BottomPanel(), main.DockSplitter(), mu, &main});
        ex->DockExplorer();
        if (mu != nullptr) mu->setChecked(ex->Showing());
    }

    // Activation and the end.
    QObject::connect(main.Mdi(), &QMdiArea::subWindowActivated, author, [guard, author](QMdiSubWindow* sub) {
        if (guard != nullptr && sub != nullptr && sub->widget() == author) AuthoringActivated(*guard);
    });
    QObject::connect(author, &QObject::destroyed, &main, [this, guard] {
        if (guard != nullptr) AuthoringClosed(*guard);
    });
    AuthoringActivated(main);
}

void ShowWiring::AuthoringActivated(TMainForm& main) {
    QAction* at = main.Action(QStringLiteral("AtToolbar"));
    main.MediaToolbar()->setVisible(at == nullptr || at->isChecked());
    main.SpeedPanel()->hide();
    SetActionVisible(main, "MainToolbar", false);
    for (const char* name : {"SlideExplorerMu", "TimelineTable", "AtToolbar", "ZoomItem"})
        SetActionVisible(main, name, true);
}

void ShowWiring::AuthoringClosed(TMainForm& main) {
    main.SpeedPanel()->setVisible(speedPanelWanted_);
    SetActionVisible(main, "MainToolbar", true);
    for (const char* name : {"SlideExplorerMu", "TimelineTable", "AtToolbar", "ZoomItem"})
        SetActionVisible(main, name, false);
    main.MediaToolbar()->hide();
    SetActionEnabled(main, "AuthoringToolItem", true);
    SetActionEnabled(main, "AuthorBtn", true);
}

}  // namespace tessarin
