// The folder window, the folder dialogs and the windows a folder window
// works with as the main window's commands: fills the WorkspaceCommands
// entries folderWindow, newFolderDialog, openFolderDialog, display,
// createWindows (the property window, the property editor and the print
// window, made once), folderProperty, mediaProperty, mediaInsert,
// searchDialog, print, saveAs (a search result stored as a folder under a
// new title) and createExplorer (the folder explorer with the moves and
// copies of media between folders), and each folder window's
// FolderWindowHooks for those windows. The panels'
// shared context and the property windows' store live here, so the object
// must outlive the main window's folder windows.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "workspace/model/propertystore.h"
#include "workspace/ui/childwin.h"
#include "workspace/ui/fdexplor.h"
#include "workspace/ui/mediamove.h"
#include "workspace/ui/main.h"
#include "workspace/ui/mediapanel.h"
#include "workspace/ui/pptcommands.h"

namespace tessarin {

class FolderWiring {
public:
    FolderWiring() = default;
    FolderWiring(const FolderWiring&) = delete;
    FolderWiring& operator=(const FolderWiring&) = delete;

    // Adds to what commands already hold (createWindows runs the earlier
    // entry first).
    void Install(WorkspaceCommands& commands);
    MediaPanelContext& Context() { return ctx_; }

    // The windows createWindows made (owned by the main window), or null.
    TPropertyDialog* PropertyDialog() const { return dialog_; }
    TPropertyEditor* PropertyEditor() const { return editor_; }
    TPrintForm* PrintForm() const { return print_; }
    TFolderdExplorer* Explorer() const { return explorer_; }
    MediaMoves* Moves() const { return moves_.get(); }

    // Save As asks the title of the stored folder with the new-folder
    // dialog, proposing the result's; tests answer here instead (nothing:
    // cancelled).
    std::function<std::optional<QString>(TMainForm&, const TDbFolder&)> SaveAsTitle;

    // "Save &As..." of the main menu on the active search result.
    void SaveSearchResult(TMainForm& main);
    // What a folder window of folder asks of the other windows.
    FolderWindowHooks Hooks(TDbFolder& folder);

    // The active MDI child's folder window, or null.
    static TFolder* ActiveFolderWindow(TMainForm& main);

private:
    void InstallExplorer(WorkspaceCommands& commands);
    void ExplorerHooksFor(TDbFolder& folder, FolderWindowHooks& hooks);

    MediaPanelContext ctx_;
    std::unique_ptr<DbPropertyStore> store_;
    QPointer<TPropertyDialog> dialog_;
    QPointer<TPropertyEditor> editor_;
    QPointer<TPrintForm> print_;
    std::unique_ptr<MediaMoves> moves_;
    QPointer<TFolderdExplorer> explorer_;
};

}  // namespace tessarin
