// The dialog that picks a stored folder from a list of titles while it
// previews the highlighted folder's description, fetched 300 ms after the
// user rests on a title. The caller opens the folder of the selected node
// after OK.
#pragma once

#include <QDialog>
#include <QStringList>
#include <QTimer>

#include "workspace/db/wsdbcall.h"
#include "workspace/model/dbfolder.h"

class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessarin {

class TOpenFolder : public QDialog {
    Q_OBJECT
public:
    // session null: no descriptions are fetched.
    TOpenFolder(QWidget* owner, TDbFolderList& folders, DbSession* session);
    ~TOpenFolder() override;

    QTreeWidget* FolderTreeView() const { return tree_; }
    QPlainTextEdit* FolderDescription() const { return description_; }
    QTimer& Timer() { return timer_; }
    // The folder of the selected node, or null.
    TDbFolder* SelectedFolder() const;

    void FolderTreeViewChange(QTreeWidgetItem* node);
    void TimerTimer();

private:
    TDbFolderList& folders_;
    DbSession* session_;
    QTreeWidget* tree_;
    QPlainTextEdit* description_;
    QTimer timer_;
    QTreeWidgetItem* node_ = nullptr;
    QStringList shown_;
};

}  // namespace tessarin
