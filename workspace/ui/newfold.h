// The dialog that asks for the title and description of a new folder, or
// of a search result saved as a stored folder. The caller reads the title
// and the description (with its modified flag) after OK.
#pragma once

#include <QDialog>

#include "plat/qt/appservices.h"
#include "workspace/model/dbfolder.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QMenu;

namespace tessarin {

class TNewFolder : public QDialog {
    Q_OBJECT
public:
    // folder null: a new folder; else the search result to be saved, whose
    // title is proposed.
    TNewFolder(QWidget* owner, const AppServices& services, const TDbFolder* folder = nullptr);

    QLineEdit* Title() const { return title_; }
    QPlainTextEdit* FolderDescription() const { return description_; }
    QPushButton* OK() const { return ok_; }
    QMenu* PopupMenu1() const { return popup_; }
    bool DescriptionModified() const;

    void TitleChange();
    // An empty title shows 1018 and the dialog stays open.
    void OKClick();
    void PopupMenu1Popup();
    // The text menu's commands that use files and questions.
    void InsertTextClick();
    void ExportClick();
    void ClearClick();

private:
    const AppServices& services_;
    QLineEdit* title_;
    QPlainTextEdit* description_;
    QPushButton* ok_;
    QMenu* popup_;
};

}  // namespace tessarin
