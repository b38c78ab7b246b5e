// The folder commands of the main window; see folderwiring.h.
#include "workspace/ui/folderwiring.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScreen>

#include "workspace/model/searchsave.h"
#include "workspace/ui/display.h"
#include "workspace/ui/newfold.h"
#include "workspace/ui/openfold.h"
#include "workspace/ui/periwiring.h"
#include "workspace/ui/searchmedia.h"

namespace tessarin {

namespace {

// The list's own reference to a panel of it (null when the panel is not
// in the list): the property windows keep the panel while they show it.
TDbMediaRef RefOf(TDbFolder& folder, TDbMedia& m) {
    // A folder without a list is treated like a panel that is not found: both give -1 and then the
    // empty reference, which the caller tests before use.
    TDbMediaList* list = folder.MediaList.get();
    const int i = list != nullptr ? list->IndexOf(&m) : -1;
    return i < 0 ? TDbMediaRef() : list->At(i);
}

}  // namespace

TFolder* FolderWiring::ActiveFolderWindow(TMainForm& main) {
    QMdiSubWindow* sub = main.Mdi()->activeSubWindow();
    // activeSubWindow() is null while the MDI area is not active, for instance when a separate
    // top-level window has the focus. currentSubWindow() still names the child that would be
    // active, so the commands keep their target.
    if (sub == nullptr) sub = main.Mdi()->currentSubWindow();
    // A child that holds some other widget gives null, as does an empty area, so callers have to
    // test the result.
    return sub != nullptr ? qobject_cast<TFolder*>(sub->widget()) : nullptr;
}

// The hooks capture this object and the folder by reference, so both must outlive the window that
// receives them. The property and print windows are looked up when a hook runs, not here: hooks
// made before those windows exist do nothing at first and work later.
FolderWindowHooks FolderWiring::Hooks(TDbFolder& folder) {
    FolderWindowHooks h;
    auto show = [this, &folder](PropertyTarget target, TDbMedia& m) {
        if (dialog_ == nullptr || editor_ == nullptr) return;
        if (TDbMediaRef ref = RefOf(folder, m)) PropertyCommand(target, *dialog_, *editor_, nullptr, ref);
    };
    // Copies the local helper into the hook, because the helper itself is gone once Hooks returns.
    h.showProperties = [show](TDbMedia& m) { show(PropertyTarget::Dialog, m); };
    h.showPropertyEditor = [show](TDbMedia& m) { show(PropertyTarget::Editor, m); };
    h.propertiesVisible = [this] { return dialog_ != nullptr && dialog_->isVisible(); };
    h.propertyEditorVisible = [this] { return editor_ != nullptr && editor_->isVisible(); };
    h.print = [this, &folder] {
        if (print_ == nullptr) return;
        // Hands over a function instead of a medium, so the selection is read when the function is
        // called. It takes the last selected medium, and gives nullopt when the folder has no
        // list, the list has no window or nothing is selected.
        PrintCommand(*print_, 2, [&folder]() -> std::optional<TsMedia> {
            MediaListView* w = folder.MediaList != nullptr ? folder.MediaList->Window : nullptr;
            TDbMediaRef m = w != nullptr ? w->Selection().Last() : TDbMediaRef();
            if (m == nullptr) return std::nullopt;
            return m->Media;
        });
    };
    ExplorerHooksFor(folder, h);
    return h;
}

void FolderWiring::SaveSearchResult(TMainForm& main) {
    if (main.SearchFolderList.Count() == 0) return;
    QMdiSubWindow* sub = main.Mdi()->activeSubWindow();
    if (sub == nullptr) sub = main.Mdi()->currentSubWindow();
    TDbFolder* folder = main.FolderOfChild(sub);
    // Only a folder from the search list can be saved this way. With an ordinary folder window in
    // front the command ends without a message.
    if (folder == nullptr || main.SearchFolderList.IndexOf(folder) < 0) return;
    std::optional<QString> title;
    // When SaveAsTitle is set it replaces the modal dialog. In both ways an empty optional means
    // cancelled, which is different from an empty title.
    if (SaveAsTitle) {
        title = SaveAsTitle(main, *folder);
    } else {
        TNewFolder dlg(&main, main.Services(), folder);
        if (dlg.exec() == QDialog::Accepted) title = dlg.Title()->text();
    }
    if (!title) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The rows first; only a stored folder moves to the folder list.
    if (SaveSearchResultAs(main.Session(), *folder, title->toStdString()) && main.AdoptSearchResult(folder))
        if (auto* w = qobject_cast<TFolder*>(sub != nullptr ? sub->widget() : nullptr)) w->MarkStoredFolder();
    // Override cursors are stacked, so this must run once for each set, whether or not saving
    // worked. A return added in between would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
}

void FolderWiring::ExplorerHooksFor(TDbFolder& folder, FolderWindowHooks& h) {
    // Unlike the lambdas below, which read explorer_ at each call, this pointer is copied now. It
    // is null if createExplorer has not run yet, and a window keeps the value it was given.
    h.moves = moves_.get();
    h.selectedNode = [this](TDbFolder& f, TDbMedia& m) {
        if (explorer_ != nullptr) explorer_->SelectedNode(f, m);
    };
    h.deleteNode = [this](TDbFolder& f, TDbMedia& m) {
        if (explorer_ != nullptr) explorer_->DeleteNode(f, m);
    };
    h.addToTree = [this](TDbFolder& f, TDbMedia& m) {
        if (explorer_ != nullptr) explorer_->AddToTree(f, m, 0);
    };
    h.sortMedia = [this, &folder] {
        if (explorer_ == nullptr) return;
        // SortMediaClick takes no folder, so this folder's node is made the current one first. If
        // the tree has no such node, the sort still runs with the current item left as it was.
        if (QTreeWidgetItem* node = explorer_->FindFolder(&folder)) explorer_->TreeView()->setCurrentItem(node);
        explorer_->SortMediaClick();
    };
    h.explorerClipboard = [this](int command) {
        // False tells the caller that the explorer did not take the command. True is returned only
        // when the explorer is the active form; 0 copies, 1 cuts and any other value pastes.
        if (explorer_ == nullptr || !explorer_->IsActiveForm()) return false;
        if (command == 0) explorer_->CopyClick();
        else if (command == 1) explorer_->CutClick();
        else explorer_->PasteClick();
        return true;
    };
}

void FolderWiring::InstallExplorer(WorkspaceCommands& c) {
    c.createExplorer = [this](TMainForm& main) -> QWidget* {
        // The explorer and the moves point to each other. The moves come first because the
        // explorer's constructor takes them, and Nodes can be set only once the explorer exists.
        moves_ = std::make_unique<MediaMoves>(main.Session(), main.FolderList, main.MediaClipboard);
        ExplorerHooks hooks;
        hooks.showProperty = [this](TDbFolder* folder, const TDbMediaRef& media, bool editor) {
            if (dialog_ == nullptr || editor_ == nullptr) return;
            PropertyCommand(editor ? PropertyTarget::Editor : PropertyTarget::Dialog, *dialog_, *editor_, folder,
                            media);
        };
        hooks.propertiesVisible = [this] { return dialog_ != nullptr && dialog_->isVisible(); };
        hooks.propertyEditorVisible = [this] { return editor_ != nullptr && editor_->isVisible(); };
        // Carries a title edited in the tree over to the property dialog while that is visible;
        // the flag picks the folder's edit or the medium's.
        hooks.titleEdited = [this](bool folder, const QString& title) {
            if (dialog_ == nullptr || !dialog_->isVisible()) return;
            (folder ? dialog_->FolderTitleEdit : dialog_->MediaTitleEdit)->setText(title);
        };
        explorer_ = new TFolderdExplorer(main, moves_.get(), std::move(hooks));
        moves_->Nodes = explorer_;
        return explorer_;
    };
    // The main window's import command: the active folder window's.
    c.mediaInsert = [](TMainForm& main) {
        if (TFolder* w = ActiveFolderWindow(main)) w->MediaInsertItemClick();
    };
    c.mediaAcquire = [](TMainForm& main) {
        if (TFolder* w = ActiveFolderWindow(main)) w->Acquire1Click();
    };

}

void FolderWiring::Install(WorkspaceCommands& c) {
    InstallExplorer(c);
    // Copies the handler installed so far before the assignment replaces it. That one runs first
    // and this one adds its windows afterwards, so Install must come after whatever set the
    // earlier handler.
    c.createWindows = [this, before = c.createWindows](TMainForm& main) {
        if (before) before(main);
        // Must be built before the dialog and the editor, since both are given a reference to it.
        store_ = std::make_unique<DbPropertyStore>(main.Session());
        dialog_ = new TPropertyDialog(&main, main.Services(), *store_);
        editor_ = new TPropertyEditor(&main, main.Services(), *store_);
        print_ = new TPrintForm(&main, main.Services());
        ConnectPrintSources(*print_, *dialog_, *editor_);
        // "&Print..." of either window prints its picture; Ctrl+Z brings
        // the explorer to the front.
        auto printPicture = [this] {
            if (print_ != nullptr) PrintCommand(*print_, 1);
        };
        auto explorerToFront = [&main] {
            if (QWidget* e = main.Explorer()) {
                // raise() only changes the stacking order; activateWindow() is needed as well to
                // move the keyboard focus.
                e->raise();
                e->activateWindow();
            }
        };
        dialog_->PrintRequested = printPicture;
        editor_->PrintRequested = printPicture;
        dialog_->ExplorerToFront = explorerToFront;
        editor_->ExplorerToFront = explorerToFront;
    };
    c.folderWindow = [this](TMainForm& main, TDbFolder& folder) -> QWidget* {
        ctx_.services = &main.Services();
        ctx_.session = &main.Session();
        // The hooks are filled in three steps, the folder's own, the periphery's and the progress
        // bar, and must be complete before the move into the window.
        FolderWindowHooks hooks = Hooks(folder);
        AddPeripheryHooks(main, hooks);
        hooks.progressBar = [&main] { return main.ProgressBar(); };
        TFolder* w = TFolder::Create(nullptr, folder, ctx_, std::move(hooks));
        // Its "&Media" and "&Edit" stand in the main menu bar while it is active.
        if (w != nullptr && main.Menus() != nullptr)
            main.Menus()->SetChildMenus(w, {{w->MediaMenu(), TMainForm::kMediaMenuGroup},
                                            {w->EditMenu(), TMainForm::kEditMenuGroup}});
        return w;
    };
    // No folder is passed, so the dialog opens with an empty title. The answer copies the texts
    // out, because the dialog is destroyed on return.
    c.newFolderDialog = [](TMainForm& main) -> std::optional<NewFolderAnswer> {
        TNewFolder dlg(&main, main.Services());
        if (dlg.exec() != QDialog::Accepted) return std::nullopt;
        return NewFolderAnswer{dlg.Title()->text(), dlg.FolderDescription()->toPlainText(), dlg.DescriptionModified()};
    };
    c.openFolderDialog = [](TMainForm& main) -> TDbFolder* {
        TOpenFolder dlg(&main, main.FolderList, &main.Session());
        if (dlg.exec() != QDialog::Accepted) return nullptr;
        // The pointer is an entry of main.FolderList and not part of the dialog, so it outlives
        // it. Null can mean a cancelled dialog or no selected folder.
        return dlg.SelectedFolder();
    };
    c.display = [](TMainForm& main) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        // The dialog works on main.Option by reference and its OK writes there, so the result of
        // exec() is not needed. Without a primary screen, sizes are reckoned for 1024 x 768.
        TOptionDisplay dlg(&main, main.Services(), main.Option, screen != nullptr ? screen->size() : QSize(1024, 768));
        dlg.exec();
    };
    // The folder's property goes to the editor while it is on screen.
    c.folderProperty = [this](TMainForm& main) {
        TDbFolder* folder = main.FolderOfChild(main.Mdi()->activeSubWindow());
        // Same fallback as in ActiveFolderWindow, but going from the child to its folder. The null
        // medium in the command below makes the folder itself the subject.
        if (folder == nullptr) folder = main.FolderOfChild(main.Mdi()->currentSubWindow());
        if (folder == nullptr || dialog_ == nullptr || editor_ == nullptr) return;
        PropertyCommand(PropertyTarget::VisibleOne, *dialog_, *editor_, folder, nullptr);
    };
    // The folder window's own command: the first selected medium.
    c.mediaProperty = [](TMainForm& main) {
        if (TFolder* w = ActiveFolderWindow(main)) w->MediaPropertyItemClick();
    };
    // The folder window's "Print" from the main menu bar.
    c.print = [](TMainForm& main) {
        if (TFolder* w = ActiveFolderWindow(main))
            if (w->Hooks().print) w->Hooks().print();
    };
    c.saveAs = [this](TMainForm& main) { SaveSearchResult(main); };
    // The dialog's result folder goes back to the main window, which opens
    // it through the folder window command; an empty one was reported here.
    c.searchDialog = [](TMainForm& main) -> std::unique_ptr<TDbFolder> {
        MedSearchContext ctx;
        ctx.session = &main.Session();
        ctx.tables = &main.Tables();
        ctx.panels = {main.Option.DefaultPanelWidth, main.Option.DefaultPanelHeight,
                      main.Option.DefaultPanelBorderWidth};
        ctx.services = &main.Services();
        std::unique_ptr<TDbFolder> result;
        // The callback writes into a local through a reference, so it may run only during this
        // call. If it is never called, the result stays null and the main window gets no folder.
        MediaSearchCommand(&main, main.FolderList, ctx,
                           [&result](std::unique_ptr<TDbFolder> f) { result = std::move(f); });
        return result;
    };
    // Background, wallpaper, preferences and capture.
    InstallPeripheryCommands(c);
}

}  // namespace tessarin
