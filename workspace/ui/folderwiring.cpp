// The folder commands of the main window; see folderwiring.h.
#include "workspace/ui/folderwiring.h"

#include <QGuiApplication>
#include <QScreen>

#include "workspace/ui/childwin.h"
#include <QLineEdit>
#include <QPlainTextEdit>

#include "workspace/ui/display.h"
#include "workspace/ui/newfold.h"
#include "workspace/ui/openfold.h"

namespace tessarin {

TDbFolderList* FolderWiring::Model(TMainForm& main) {
    if (list_) return list_.get();
    DbSession& s = main.Session();
    if (s.db == nullptr) return nullptr;
    tables_ = std::make_unique<DbFolderTables>(s);
    list_ = std::make_unique<TDbFolderList>(*tables_);
    list_->FillList(main.Option.DefaultPanelWidth, main.Option.DefaultPanelHeight, main.Option.DefaultPanelBorderWidth);
    ctx_.services = &main.Services();
    ctx_.session = &s;
    return list_.get();
}

TDbFolder* FolderWiring::FolderFor(TMainForm& main, const TsFolder& f) {
    TDbFolderList* model = Model(main);
    if (model == nullptr) return nullptr;
    if (TDbFolder* d = model->FindByFolderId(f.FolderId)) return d;
    // Made since the model was loaded: it has no media yet.
    auto folder = std::make_unique<TDbFolder>();
    folder->Folder = f;
    folder->MediaList = std::make_unique<TDbMediaList>(*tables_, f.Width, f.Height, f.BorderWidth);
    return model->Append(std::move(folder));
}

void FolderWiring::Install(WorkspaceCommands& c) {
    c.folderWindow = [this](TMainForm& main, const TsFolder& f) -> QWidget* {
        TDbFolder* folder = FolderFor(main, f);
        if (folder == nullptr) return nullptr;
        return TFolder::Create(nullptr, *folder, ctx_);
    };
    c.newFolderDialog = [](TMainForm& main) -> std::optional<NewFolderAnswer> {
        TNewFolder dlg(&main, main.Services());
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return NewFolderAnswer{dlg.Title()->text(), dlg.FolderDescription()->toPlainText(), dlg.DescriptionModified()};
    };
    c.openFolderDialog = [this](TMainForm& main) -> std::optional<int> {
        TDbFolderList* model = Model(main);
        if (model == nullptr) return std::nullopt;
        TOpenFolder dlg(&main, *model, &main.Session());
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        const TDbFolder* chosen = dlg.SelectedFolder();
        if (chosen == nullptr) return std::nullopt;
        for (int i = 0; i < main.FolderList.Count(); ++i)
            if (main.FolderList.At(i).FolderId == chosen->Folder.FolderId) return i;
        return std::nullopt;
    };
    c.display = [](TMainForm& main) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        TOptionDisplay dlg(&main, main.Services(), main.Option, screen != nullptr ? screen->size() : QSize(1024, 768));
        dlg.exec();
    };
}

}  // namespace tessarin
