// The slide show as the main window's commands: fills the WorkspaceCommands
// entries createWindows (the program's one options window, made at start-up
// so that its controls show the options' start values), slideShowOptions
// and slideShow. The show runs on the active folder window's media. It lives
// in the program's start, not in the workspace's windows, because the show's
// windows belong to the authoring side, which the workspace's windows do not
// call.
#pragma once

#include <memory>

#include "workspace/ui/main.h"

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
    TSlideOpForm* options_ = nullptr;  // owned by the main window
    std::unique_ptr<TSlideShowExplorer> explorer_;
};

}  // namespace tessarin
