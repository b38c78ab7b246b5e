// The slide-show commands of the main window; see showwiring.h.
#include "workspace/app/showwiring.h"

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include "authoring/author/authormain.h"
#include "authoring/commands/slidecommands.h"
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
        author_ = OpenAuthoringTool(main.Mdi(), main.Services(), main.Session());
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

}  // namespace tessarin
