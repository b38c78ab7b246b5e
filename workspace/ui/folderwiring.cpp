// The folder commands of the main window; see folderwiring.h.
#include "workspace/ui/folderwiring.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>

#include "workspace/ui/childwin.h"
#include "workspace/ui/display.h"
#include "workspace/ui/newfold.h"
#include "workspace/ui/openfold.h"

namespace tessarin {

void FolderWiring::Install(WorkspaceCommands& c) {
    c.folderWindow = [this](TMainForm& main, TDbFolder& folder) -> QWidget* {
        ctx_.services = &main.Services();
        ctx_.session = &main.Session();
        return TFolder::Create(nullptr, folder, ctx_);
    };
    c.newFolderDialog = [](TMainForm& main) -> std::optional<NewFolderAnswer> {
        TNewFolder dlg(&main, main.Services());
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return NewFolderAnswer{dlg.Title()->text(), dlg.FolderDescription()->toPlainText(), dlg.DescriptionModified()};
    };
    c.openFolderDialog = [](TMainForm& main) -> TDbFolder* {
        TOpenFolder dlg(&main, main.FolderList, &main.Session());
        if (dlg.exec() != QDialog::Accepted) return nullptr;
        return dlg.SelectedFolder();
    };
    c.display = [](TMainForm& main) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        TOptionDisplay dlg(&main, main.Services(), main.Option, screen != nullptr ? screen->size() : QSize(1024, 768));
        dlg.exec();
    };
}

}  // namespace tessarin
