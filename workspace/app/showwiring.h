// The slide show and the authoring tool as the main window's commands: fills
// the WorkspaceCommands entries createWindows (the program's one options
// window, made at start-up so that its controls show the options' start
// values), slideShowOptions, slideShow, authoringTool and zoomDialog. The show runs on
// the active folder window's media; the authoring tool is one MDI child,
// brought to the front when it is open already. It lives
// in the program's start, not in the workspace's windows, because the show's
// windows belong to the authoring side, which the workspace's windows do not
// call.
#pragma once

#include <memory>

#include <QPointer>

#include "workspace/ui/main.h"

class TAuthorMain;
class TSlideOpForm;
class TSlideShowExplorer;

namespace tessarin {

class TFolder;

class ShowWiring {
public:
    ShowWiring();
    ~ShowWiring();
    ShowWiring(const ShowWiring&) = delete;
    ShowWiring& operator=(const ShowWiring&) = delete;

    // Adds to what commands already hold (createWindows runs the earlier
    // entry first).
    void Install(WorkspaceCommands& commands);
    // The options window once the main window made it.
    TSlideOpForm* OptionsForm() const { return options_; }

    // The active MDI child's folder window, or null.
    static TFolder* ActiveFolderWindow(TMainForm& main);

private:
    // The Zoom command: the authoring window's zoom dialog.
    void InstallZoom(WorkspaceCommands& commands);
    TSlideOpForm* options_ = nullptr;  // owned by the main window
    std::unique_ptr<TSlideShowExplorer> explorer_;
    QPointer<TAuthorMain> author_;  // owned by its MDI frame, gone when it closes
};

}  // namespace tessarin
