// The folder window and the folder dialogs as the main window's commands:
// fills the WorkspaceCommands entries folderWindow, newFolderDialog,
// openFolderDialog and display. It keeps the folder and media model that
// the folder windows show, loaded from the main window's session at the
// first window; a folder the main window made since then joins the model
// with no media. The object must outlive the main window's folder windows.
#pragma once

#include <memory>

#include "workspace/model/dbfolder.h"
#include "workspace/model/foldertables.h"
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
    // The model, loaded on first use (null before the session is open).
    TDbFolderList* Model(TMainForm& main);
    // The model's folder for a folder of the main window's list.
    TDbFolder* FolderFor(TMainForm& main, const TsFolder& f);

private:
    std::unique_ptr<DbFolderTables> tables_;
    std::unique_ptr<TDbFolderList> list_;
    MediaPanelContext ctx_;
};

}  // namespace tessarin
