// The folder window and the folder dialogs as the main window's commands:
// fills the WorkspaceCommands entries folderWindow, newFolderDialog,
// openFolderDialog and display. The panels' shared context lives here, so
// the object must outlive the main window's folder windows.
#pragma once

#include "workspace/ui/main.h"
#include "workspace/ui/mediapanel.h"

namespace tessarin {

class FolderWiring {
public:
    FolderWiring() = default;
    FolderWiring(const FolderWiring&) = delete;
    FolderWiring& operator=(const FolderWiring&) = delete;

    void Install(WorkspaceCommands& commands);
    MediaPanelContext& Context() { return ctx_; }

private:
    MediaPanelContext ctx_;
};

}  // namespace tessarin
