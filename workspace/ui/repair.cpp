// The data-recovery wizard's window: ten pages in a stack, four buttons
// whose states follow the page, and the OK actions of each page.
#include "workspace/ui/repair.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

#include "plat/qt/appservices.h"
#include "plat/qt/waitcursor.h"
#include "workspace/files/drivelist.h"

namespace tessarin {

namespace {

// The label is a child of the page, so Qt deletes it along with the page. Word wrap lets the long
// sentences break instead of widening the window.
QLabel* text(QWidget* page, QVBoxLayout* lay, const QString& s) {
    auto* l = new QLabel(s, page);
    l->setWordWrap(true);
    lay->addWidget(l);
    return l;
}

// Adds an empty page to the stack and hands its layout back through lay for the caller to fill.
// SetActivePage uses the TRepairPage value as the stack index, so the constructor must call this
// in the enum's order; a page inserted elsewhere would shift all the later ones.
QWidget* newPage(QStackedWidget* book, TRepairPage page, QVBoxLayout** lay) {
    auto* w = new QWidget(book);
    w->setObjectName(QString::fromLatin1(RepairPageName(page)));
    // Yellow texts on a dark teal page.
    w->setAutoFillBackground(true);
    // The object name serves as the style's selector: for the page named "menu" the rule reads
    // QWidget#menu, so the teal background stays on the page itself and is not repeated on its
    // child widgets.
    w->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: #004040; } QLabel, QRadioButton, QGroupBox "
                                    "{ color: yellow; }")
                         .arg(w->objectName()));
    *lay = new QVBoxLayout(w);
    book->addWidget(w);
    return w;
}

// Turns a path shown in a label into the bytes the file system uses for names, which the
// std::string functions of the repair logic take.
std::string pathOf(const QString& s) { return QFile::encodeName(s).toStdString(); }

}  // namespace

// The target holds pointers to the caller's session and env, so a connection made inside the
// wizard is in place for the caller when exec() returns.
bool RunRepairWizard(QWidget* parent, AppServices& services, DbSession& session, HENV& env,
                     const DbSettings& settings) {
    RepairTarget target;
    target.session = &session;
    target.env = &env;
    target.settings = settings;
    TRepair wizard(parent, services, target);
    // Accepted alone is not enough: the start may go on only with a database handle really set.
    return wizard.exec() == QDialog::Accepted && session.db != nullptr;
}

// Builds the pages first, then the buttons and connections, and sets the starting state last,
// because the functions called there write to widgets made earlier. The target is copied, but its
// session and env pointers still lead to the caller's objects.
TRepair::TRepair(QWidget* parent, AppServices& services, const RepairTarget& target,
                 std::unique_ptr<TDriveList> drives)
    : QDialog(parent), services_(services), target_(target), drives_(std::move(drives)) {
    if (!drives_) drives_ = std::make_unique<TDriveList>();
    // The wizard's messages come from the catalogue (built once).
    BuildMessageList();
    setWindowTitle(QStringLiteral("Tessarin Data Recovery System"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    const QString name = QString::fromStdString(target_.settings.Name);

    auto* outer = new QVBoxLayout(this);
    Notebook1 = new QStackedWidget(this);
    outer->addWidget(Notebook1, 1);
    QVBoxLayout* lay = nullptr;

    // menu
    QWidget* p = newPage(Notebook1, TRepairPage::Menu, &lay);
    text(p, lay, QStringLiteral("The folder database could not be found "));
    text(p, lay, QStringLiteral("This may occur if the folder database was deleted, moved to a new location"));
    text(p, lay, QStringLiteral("Select one of the following options for Data recovery"));
    RadioGroup1 = new QButtonGroup(this);
    const char* options[] = {"Stop executing Tessarin and exit.", "Run Tessarin with no data.",
                             "Specify the new location of the folder database.",
                             "Let Tessarin search for a folder database."};
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(QString::fromLatin1(options[i]), p);
        // The id is the option's place in the list, and both RadioGroup1Click and OkAction decide
        // by it. Reordering the texts without changing those two would give an option another
        // one's action.
        RadioGroup1->addButton(r, i);
        lay->addWidget(r);
    }
    lay->addStretch();

    // UserPath
    p = newPage(Notebook1, TRepairPage::UserPath, &lay);
    // A single arg() replaces every %1, so the name ochrel gives "ochrel.db, ochrel.bb,
    // ochrel.jnl".
    text(p, lay,
         QStringLiteral("Please select the directory containing the folder database files ( %1.db, %1.bb, %1.jnl )")
             .arg(name));
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Directory :"), p));
        PathName = new QLabel(p);
        row->addWidget(PathName, 1);
        UserPathBrowse = new QPushButton(QStringLiteral("&Browse..."), p);
        row->addWidget(UserPathBrowse);
        lay->addLayout(row);
    }
    text(p, lay, QStringLiteral("Filename:"));
    // Only the number of entries matters, as it decides whether OK is on; the selected row is not
    // read.
    FileListBox1 = new QListWidget(p);
    lay->addWidget(FileListBox1, 1);

    // fixed
    p = newPage(Notebook1, TRepairPage::Fixed, &lay);
    text(p, lay, QStringLiteral("The database folder has been relocated."));
    text(p, lay, QStringLiteral("You are now ready to run Tessarin."));
    text(p, lay, QStringLiteral("Press \"OK\"  to continue."));
    lay->addStretch();

    // UserPathError
    p = newPage(Notebook1, TRepairPage::UserPathError, &lay);
    for (const char* s : {"There are no folder database in this path", "or", "you specify an incorrect path !",
                          "Press \"Back\" to select a new path", "or ", "press \"Cancel\" to exit Tessarin"})
        text(p, lay, QString::fromLatin1(s));
    lay->addStretch();

    // NewPath
    p = newPage(Notebook1, TRepairPage::NewPath, &lay);
    text(p, lay, QStringLiteral("Please specify the directory you want to"));
    text(p, lay, QStringLiteral("create a new folder database"));
    {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Directory:"), p));
        NewPath = new QLabel(p);
        row->addWidget(NewPath, 1);
        NewPathBrowse = new QPushButton(QStringLiteral("B&rowse..."), p);
        row->addWidget(NewPathBrowse);
        lay->addLayout(row);
    }
    lay->addStretch();

    // SearchOK
    p = newPage(Notebook1, TRepairPage::SearchOK, &lay);
    text(p, lay, QStringLiteral("Folder databases have been found "));
    text(p, lay, QStringLiteral("Folder databases have been found in the following directories."));
    text(p, lay, QStringLiteral("Please select one directory and press \"OK\" for processing"));
    // Holds the full path of each database file found; OkAction derives the directory to relink
    // from the current row.
    SearchList = new QListWidget(p);
    lay->addWidget(SearchList, 1);

    // SearchError
    p = newPage(Notebook1, TRepairPage::SearchError, &lay);
    for (const char* s : {"Tessarin cound not find any folder databases.", "OR",
                          "An error occurred while searching for folder databases.", "Press \"Back\" to search again ",
                          "or ", "press 'Cancel' to exit Tessarin"})
        text(p, lay, QString::fromLatin1(s));
    lay->addStretch();

    // WaitDataSearch
    p = newPage(Notebook1, TRepairPage::WaitDataSearch, &lay);
    text(p, lay,
         QStringLiteral("Tessarin will search for an existing folder database. This may take several minutes."));
    text(p, lay, QStringLiteral("Press \"OK\"  to begin searching "));
    lay->addStretch();

    // GetSearchError
    p = newPage(Notebook1, TRepairPage::GetSearchError, &lay);
    for (const char* s : {"Tessarin cound not open this folder database.",
                          "There may be errors in the database or one or more database files may missing or "
                          "corrupted.",
                          "Press \"Back\" to select another data file ", "or", "press \"Cancel\" to exit Tessarin"})
        text(p, lay, QString::fromLatin1(s));
    lay->addStretch();

    // NewDBError
    p = newPage(Notebook1, TRepairPage::NewDBError, &lay);
    for (const char* s : {"Tessarin cound not create a new folder database.", "Press \"Back\" to try again ", "or",
                          "press 'Canel' to exit Tessarin"})
        text(p, lay, QString::fromLatin1(s));
    lay->addStretch();

    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    outer->addWidget(bevel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    PrevBtn = new QPushButton(QStringLiteral("&Back"), this);
    NextBtn = new QPushButton(QStringLiteral("&Next"), this);
    OKBtn = new QPushButton(QStringLiteral("&OK"), this);
    CanBtn = new QPushButton(QStringLiteral("&Cancel"), this);
    OKBtn->setDefault(true);
    for (QPushButton* b : {PrevBtn, NextBtn, OKBtn, CanBtn}) buttons->addWidget(b);
    outer->addLayout(buttons);

    connect(PrevBtn, &QPushButton::clicked, this, &TRepair::PrevBtnClick);
    connect(NextBtn, &QPushButton::clicked, this, &TRepair::NextBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, &TRepair::OKBtnClick);
    // reject is virtual, so this reaches TRepair::reject and its check of the Cancel button.
    connect(CanBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(RadioGroup1, &QButtonGroup::idClicked, this, &TRepair::RadioGroup1Click);
    connect(UserPathBrowse, &QPushButton::clicked, this, [this] { Browse(PathName, true); });
    connect(NewPathBrowse, &QPushButton::clicked, this, [this] { Browse(NewPath, false); });

    // FormCreate: the buttons off, the menu page, the first option chosen
    // (which, like a click on it, enables OK).
    PrevBtn->setEnabled(false);
    NextBtn->setEnabled(false);
    OKBtn->setEnabled(false);
    Notebook1->setCurrentIndex(static_cast<int>(TRepairPage::Menu));
    RadioGroup1->button(0)->setChecked(true);
    // setChecked does not emit idClicked, so the handler is called by hand; id 0 turns OK on and
    // leaves Next off.
    RadioGroup1Click(0);
    // The page is still Menu here, so this fills the file list without touching the OK state just
    // set.
    SetUserPathDir(QDir::homePath());
    SetNewPathDir(QDir::homePath());
    resize(520, 360);
}

// Defined here because the header only forward-declares TDriveList, and the unique_ptr needs the
// complete type to delete it.
TRepair::~TRepair() = default;

// page_ must be set before Notebook1PageChanged, which reads it. The buttons are set even when the
// page stays the same, so this also replaces states left by RadioGroup1Click or by OkAction.
void TRepair::SetActivePage(TRepairPage page) {
    page_ = page;
    Notebook1->setCurrentIndex(static_cast<int>(page));
    Notebook1PageChanged();
}

void TRepair::Notebook1PageChanged() {
    const TRepairButtons b = RepairButtonsOf(page_);
    NextBtn->setEnabled(b.next);
    OKBtn->setEnabled(b.ok);
    PrevBtn->setEnabled(b.back);
    CanBtn->setEnabled(b.cancel);
    // The file list decides OK on UserPath.
    if (page_ == TRepairPage::UserPath) FileListBox1Change();
}

// Only option 2, naming the directory, goes on through Next; the others are carried out by OK.
void TRepair::RadioGroup1Click(int id) {
    OKBtn->setEnabled(id != 2);
    NextBtn->setEnabled(id == 2);
}

// Steps to the following page in enum order, which from the menu is UserPath. UserPath itself is
// left through OK or Back, and the bound keeps the cast inside the enum.
void TRepair::NextBtnClick() {
    if (page_ == TRepairPage::UserPath) return;
    const int next = static_cast<int>(page_) + 1;
    if (next < kRepairPageCount) SetActivePage(static_cast<TRepairPage>(next));
}

// RepairBackOf answers the same page where there is no way back, as for Fixed; NewDBError leads to
// NewPath, whose label still shows the directory tried last.
void TRepair::PrevBtnClick() {
    const TRepairPage back = RepairBackOf(page_);
    if (back != page_) SetActivePage(back);
}

// OkAction switches Cancel off before a search or a rebuild, so a close request is ignored then
// too.
void TRepair::reject() {
    if (CanBtn->isEnabled()) QDialog::reject();
}

void TRepair::SetUserPathDir(const QString& dir) {
    PathName->setText(dir);
    FileListBox1->clear();
    // Files named after the database, any extension.
    const QString name = QString::fromStdString(target_.settings.Name);
    // QDir matches name filters without regard to case by default, so "ochrel.*" also finds
    // OCHREL.DB. A missing directory gives an empty list.
    const QStringList files = QDir(dir).entryList({name + QStringLiteral(".*")}, QDir::Files, QDir::Name);
    FileListBox1->addItems(files);
    // On another page OK belongs to that page and must not follow this list.
    if (page_ == TRepairPage::UserPath) FileListBox1Change();
}

// The label is the only place the directory is kept; OkAction reads it back from there.
void TRepair::SetNewPathDir(const QString& dir) { NewPath->setText(dir); }

void TRepair::FileListBox1Change() { OKBtn->setEnabled(FileListBox1->count() > 0); }

void TRepair::Browse(QLabel* label, bool userPath) {
    if (services_.dialogs == nullptr) return;
    const QString dir = services_.dialogs->ChooseDirectory(this, QStringLiteral("Directory"), label->text());
    // An empty answer means no directory was chosen, so the present one stays.
    if (dir.isEmpty()) return;
    if (userPath) SetUserPathDir(dir);
    else SetNewPathDir(dir);
}

void TRepair::OKBtnClick() {
    // Nothing raised here may leave the slot.
    try {
        // Its scope ends with the try block, so it is destroyed before the handler below shows a
        // message.
        tessarin::WaitCursor busy;
        OkAction();
    } catch (const std::exception&) {
        if (target_.session->sink != nullptr) ShowMessageId(target_.session->sink, 5014);
    }
}

// Carries out OK for the active page. Work that can fail returns a bool, which picks the page to
// show next: Fixed or SearchOK on success, an error page otherwise.
void TRepair::OkAction() {
    const std::string& name = target_.settings.Name;
    switch (page_) {
        case TRepairPage::Menu:
            switch (RadioGroup1->checkedId()) {
                // Calls the base class directly, so the state of the Cancel button is not
                // consulted.
                case 0: QDialog::reject(); break;
                case 1: SetActivePage(TRepairPage::NewPath); break;
                case 3: SetActivePage(TRepairPage::WaitDataSearch); break;
                // Option 2 can meet an enabled OK after Back has returned to the menu, since the
                // page's own button states apply then; OK does nothing and Next leads on.
                default: break;
            }
            return;
        case TRepairPage::UserPath: {
            const std::string dir = pathOf(PathName->text());
            // A directory without the files leads on without touching the
            // configuration.
            const bool ok = HasDatabaseFiles(dir, name) && RelinkMediaFiles(target_, dir);
            // Missing files and a failed relink end on the same error page, whose Back returns to
            // UserPath for another directory.
            SetActivePage(ok ? TRepairPage::Fixed : TRepairPage::UserPathError);
            return;
        }
        case TRepairPage::Fixed:
            // This function opens Fixed only after RelinkMediaFiles or RebuildDatabase has
            // returned true.
            accept();
            return;
        case TRepairPage::WaitDataSearch: {
            // With Cancel off as well, reject() refuses to close the window during the search.
            // SetActivePage below gives the buttons the states of the next page.
            for (QPushButton* b : {PrevBtn, NextBtn, OKBtn, CanBtn}) b->setEnabled(false);
            setCursor(Qt::WaitCursor);
            const bool ok = RunSearch();
            // Success means at least one entry, so row 0 exists, and OK on SearchOK has a current
            // item from the start.
            if (ok) SearchList->setCurrentRow(0);
            unsetCursor();
            SetActivePage(ok ? TRepairPage::SearchOK : TRepairPage::SearchError);
            return;
        }
        case TRepairPage::SearchOK: {
            QListWidgetItem* item = SearchList->currentItem();
            // The item is a file path: "/b/c/ochrel.db" relinks "/b/c". After a failure, Back from
            // GetSearchError returns to the list, still filled, to try another copy.
            const bool ok = item != nullptr && RelinkMediaFiles(target_, DirectoryOfFile(item->text()));
            SetActivePage(ok ? TRepairPage::Fixed : TRepairPage::GetSearchError);
            return;
        }
        case TRepairPage::NewPath: {
            for (QPushButton* b : {PrevBtn, NextBtn, OKBtn, CanBtn}) b->setEnabled(false);
            // A failed rebuild leads to NewDBError, from which Back allows another directory.
            const bool ok = RebuildDatabase(target_, pathOf(NewPath->text()));
            SetActivePage(ok ? TRepairPage::Fixed : TRepairPage::NewDBError);
            return;
        }
        default:
            // The error pages have no OK action; they are left by Back or Cancel.
            return;
    }
}

// Empties the results of an earlier search first, so searching again does not list a copy twice.
bool TRepair::RunSearch() {
    SearchList->clear();
    found_ = 0;
    QStringList found;
    const bool walked = SearchDatabases(*drives_, target_.settings.Name, &found);
    // Repainting is held back while the paths are added, so the list is drawn once.
    SearchList->setUpdatesEnabled(false);
    SearchList->addItems(found);
    SearchList->setUpdatesEnabled(true);
    found_ = static_cast<std::int32_t>(found.size());
    // Both are needed: a walk that reports failure counts as an error even if it found something,
    // and a complete walk with 0 results does too. Two copies found on a complete walk give true.
    return walked && found_ >= 1;
}

}  // namespace tessarin
