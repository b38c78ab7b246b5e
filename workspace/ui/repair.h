// TRepair: the modal data-recovery wizard that the start opens when the
// program cannot connect to its folder database. It lets the user give up,
// make a new empty database in a chosen directory, name the directory that
// holds the database files, or search the fixed drives for them. It closes
// with Accepted (OK) once the program is connected again, and with
// Rejected (Cancel) when the user gives up.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "workspace/ui/repairlogic.h"

class QButtonGroup;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace tessarin {

struct AppServices;
class TDriveList;

// Runs the wizard modally for the program's connection: session (the
// library, the program's DbHandle, which the wizard sets, and the message
// sink), env (the program's environment handle, shared with the start's
// connect and the shutdown's disconnect) and settings (database name, user,
// password). The directory choosers go through services.dialogs. True when
// the program is connected again (the start goes on), false on Cancel (the
// program ends).
bool RunRepairWizard(QWidget* parent, AppServices& services, DbSession& session, HENV& env,
                     const DbSettings& settings);

class TRepair : public QDialog {
    Q_OBJECT
public:
    // drives: the drive list the search walks (the machine's mounts when
    // null).
    TRepair(QWidget* parent, AppServices& services, const RepairTarget& target,
            std::unique_ptr<TDriveList> drives = nullptr);
    ~TRepair() override;

    TRepairPage ActivePage() const { return page_; }
    // Makes the page active and sets the buttons for it.
    void SetActivePage(TRepairPage page);
    // The directory list's selection on UserPath and on NewPath: the label
    // shows it, UserPath's file list follows it.
    void SetUserPathDir(const QString& dir);
    void SetNewPathDir(const QString& dir);
    // The databases the last search found.
    int FoundCount() const { return found_; }
    // Escape and the window's close button give up like Cancel, and only
    // where Cancel is enabled: once the database is found again the wizard
    // ends with OK.
    void reject() override;

    // The components, as the tests and the page code reach them.
    QStackedWidget* Notebook1 = nullptr;
    QButtonGroup* RadioGroup1 = nullptr;
    QPushButton* PrevBtn = nullptr;
    QPushButton* NextBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CanBtn = nullptr;
    QLabel* PathName = nullptr;
    QListWidget* FileListBox1 = nullptr;
    QPushButton* UserPathBrowse = nullptr;
    QLabel* NewPath = nullptr;
    QPushButton* NewPathBrowse = nullptr;
    QListWidget* SearchList = nullptr;

private slots:
    void NextBtnClick();
    void PrevBtnClick();
    void OKBtnClick();
    void RadioGroup1Click(int id);

private:
    void Notebook1PageChanged();
    void FileListBox1Change();
    void OkAction();
    bool RunSearch();
    void Browse(QLabel* label, bool userPath);

    AppServices& services_;
    RepairTarget target_;
    std::unique_ptr<TDriveList> drives_;
    TRepairPage page_ = TRepairPage::Menu;
    std::int32_t found_ = 0;
};

}  // namespace tessarin
