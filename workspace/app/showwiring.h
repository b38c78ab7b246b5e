// The slide show and the authoring tool as the main window's commands: fills
// the WorkspaceCommands entries createWindows (the program's one options
// window, made at start-up so that its controls show the options' start
// values), slideShowOptions, slideShow, authoringTool, zoomDialog,
// slideExplorer, timelineTable, playSlide, applyZoom and authoringOpen. The
// show runs on the active folder window's media; the authoring tool is one
// MDI child, brought to the front when it is open already, whose menus
// merge into the main menu bar, which drives the object toolbar and the
// zoom box, and whose slide explorer docks into the main window's dock
// panel. It lives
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
    // The authoring window while it is open.
    TAuthorMain* Author() const { return author_; }

private:
    // The main window's side of the authoring window's creation, its
    // activation and its end.
    void OpenAuthoring(TMainForm& main);
    void JoinAuthoring(TMainForm& main, TAuthorMain* author);
    static void AuthoringActivated(TMainForm& main);
    void AuthoringClosed(TMainForm& main);
    // The Zoom command: the authoring window's zoom dialog.
    void InstallZoom(WorkspaceCommands& commands);
    TSlideOpForm* options_ = nullptr;  // owned by the main window
    std::unique_ptr<TSlideShowExplorer> explorer_;
    QPointer<TAuthorMain> author_;  // owned by its MDI frame, gone when it closes
    bool speedPanelWanted_ = true;  // the main toolbar showed before the authoring tool
};

}  // namespace tessarin
