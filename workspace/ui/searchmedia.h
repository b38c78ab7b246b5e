// The "Search Media" dialog: the text to find, the class of media, the
// folders to search and the case switch become one query over MediaData
// (BuildMediaSearchStatement); the matching media fill a search-result
// folder that exists only in memory. The main window keeps the result and
// shows it in a folder window of its own; which window that is stays the
// caller's business (a callback), so the dialog knows nothing of it.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>

#include "plat/qt/appservices.h"
#include "workspace/db/wsdbcall.h"
#include "workspace/model/dbfolder.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tessarin {

// The main window's panel sizes that a result folder's panels take.
struct PanelDefaults {
    int width = 80;
    int height = 100;
    int border = 3;
};

// What a search needs from the main window: the program's connection, the
// tables the model writes through, the panel sizes and the services.
struct MedSearchContext {
    DbSession* session = nullptr;
    FolderTables* tables = nullptr;
    PanelDefaults panels;
    const AppServices* services = nullptr;
};

class TMedSearch : public QDialog {
    Q_OBJECT
public:
    // The dialog over the folders of folders (the main window's
    // FolderList), whose titles the folder list shows in order; item 0 is
    // selected. folders and the context must outlive the dialog.
    static TMedSearch* Create(QWidget* owner, TDbFolderList& folders, const MedSearchContext& context);

    // The result of the last search, null until one ran (also after Cancel).
    std::unique_ptr<TDbFolder> FResult;

    QLabel* Label1;
    QLineEdit* Keyword;
    QLabel* Label3;
    QComboBox* MediaType;
    QLabel* Label2;
    QListWidget* TitleList;
    QCheckBox* CaseSensitive;
    QPushButton* OK;
    QPushButton* Cancel;

public slots:
    // Runs the search and closes with OK; with no folder selected it shows
    // 1021 and stays open.
    void OKClick();

private:
    TMedSearch(QWidget* owner, TDbFolderList& folders, const MedSearchContext& context);
    void Search();

    TDbFolderList& FFolders;
    MedSearchContext ctx_;
};

// The main window's search command after the dialog returned OK: a result
// with media goes to openFolderWindow (which adds it to SearchFolderList
// and shows it), an empty or missing one shows 2004 "No media found!".
// True when a folder was handed on.
bool TakeSearchResult(TMedSearch& dialog, MessageService* messages,
                      const std::function<void(std::unique_ptr<TDbFolder>)>& openFolderWindow);

// The whole command: shows the dialog modally, then TakeSearchResult.
void MediaSearchCommand(QWidget* owner, TDbFolderList& folders, const MedSearchContext& context,
                        const std::function<void(std::unique_ptr<TDbFolder>)>& openFolderWindow);

}  // namespace tessarin
