// The new-folder dialog; see newfold.h.
#include "workspace/ui/newfold.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "workspace/db/wsmsg.h"

namespace tessarin {

namespace {
// Asks for a folder's title and description and lets the user load, export or clear the
// description from a popup menu. The constructor builds the controls, connects them and then sets
// the starting state by calling the same handlers that later edits trigger. An accepted dialog has
// a title that is not empty, and the document's modified flag tells the caller whether the
// description was touched. The handlers for files and questions do nothing when their service is
// null.
const char* const kTextFilter = "ALL Files (*.*)|*.*|TXT Files (*.txt)|*.txt|DOC Files (*.doc)|*.doc";
}

// Only a reference to the services is kept, so they must outlive the dialog. The folder is read
// here for its title and is not stored.
TNewFolder::TNewFolder(QWidget* owner, const AppServices& services, const TDbFolder* folder)
    : QDialog(owner), services_(services) {
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(14);
    setFont(f);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Title:")), 0, 0);
    title_ = new QLineEdit;
    title_->setObjectName(QStringLiteral("Title"));
    title_->setMaxLength(127);
    grid->addWidget(title_, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Description:")), 1, 0, Qt::AlignTop);
    description_ = new QPlainTextEdit;
    description_->setObjectName(QStringLiteral("FolderDescription"));
    QPalette pal = description_->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    description_->setPalette(pal);
    description_->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->addWidget(description_, 1, 1, 1, 2);
    ok_ = new QPushButton(QStringLiteral("&OK"));
    ok_->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    grid->addWidget(ok_, 2, 1);
    grid->addWidget(cancel, 2, 2);

    // The order of these entries matters, because PopupMenu1Popup finds Export and Clear by
    // position. Separators count as actions too: Undo is 0, the first separator 4, Export 6 and
    // Clear 8.
    popup_ = new QMenu(this);
    connect(popup_->addAction(QStringLiteral("&Undo")), &QAction::triggered, description_, &QPlainTextEdit::undo);
    connect(popup_->addAction(QStringLiteral("C&ut")), &QAction::triggered, description_, &QPlainTextEdit::cut);
    connect(popup_->addAction(QStringLiteral("&Copy")), &QAction::triggered, description_, &QPlainTextEdit::copy);
    connect(popup_->addAction(QStringLiteral("&Paste")), &QAction::triggered, description_, &QPlainTextEdit::paste);
    popup_->addSeparator();
    connect(popup_->addAction(QStringLiteral("&Insert Text...")), &QAction::triggered, this, [this] { InsertTextClick(); });
    connect(popup_->addAction(QStringLiteral("&Export...")), &QAction::triggered, this, [this] { ExportClick(); });
    popup_->addSeparator();
    connect(popup_->addAction(QStringLiteral("C&lear")), &QAction::triggered, this, [this] { ClearClick(); });
    connect(popup_, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    connect(description_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { popup_->popup(description_->mapToGlobal(p)); });

    connect(title_, &QLineEdit::textChanged, this, [this] { TitleChange(); });
    connect(description_, &QPlainTextEdit::textChanged, this, [this] { PopupMenu1Popup(); });
    connect(ok_, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    if (folder == nullptr) {
        setWindowTitle(QStringLiteral("New Folder"));
    } else {
        setWindowTitle(QStringLiteral("Save as a New Folder"));
        title_->setText(QString::fromStdString(folder->Folder.Title));
    }
    description_->clear();
    // The flag is reset after the setup, so that DescriptionModified reports only what happens
    // from here on.
    description_->document()->setModified(false);
    // With no proposed title the line edit has not changed and has sent no signal, so OK is
    // disabled by this direct call.
    TitleChange();
    PopupMenu1Popup();
}

bool TNewFolder::DescriptionModified() const { return description_->document()->isModified(); }

void TNewFolder::TitleChange() { ok_->setEnabled(!title_->text().isEmpty()); }

void TNewFolder::OKClick() {
    // The disabled button normally prevents this, but the method is public and can be called
    // directly, so the title is tested again.
    if (title_->text().isEmpty()) {
        if (services_.messages != nullptr) services_.messages->Notice(QString::fromStdString(GetMessageText(1018)));
        return;
    }
    accept();
}

// Runs when the menu opens and also after each text change, so the two entries are current in both
// cases. The size test guards the fixed positions: index 8 needs at least nine actions.
void TNewFolder::PopupMenu1Popup() {
    const QList<QAction*> items = popup_->actions();
    const bool any = !description_->toPlainText().isEmpty();
    if (items.size() > 8) {
        items[6]->setEnabled(any);
        items[8]->setEnabled(any);
    }
}

void TNewFolder::InsertTextClick() {
    if (services_.dialogs == nullptr) return;
    const QString name = services_.dialogs->OpenFile(this, QString(), QString::fromLatin1(kTextFilter), QString());
    if (name.isEmpty()) return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return;
    description_->setPlainText(QString::fromLocal8Bit(file.readAll()));
    // setPlainText resets the modified flag, so a loaded text would count as untouched without
    // this line.
    description_->document()->setModified(true);
}

void TNewFolder::ExportClick() {
    if (services_.dialogs == nullptr) return;
    const QString name = services_.dialogs->SaveFile(this, QString(), QString::fromLatin1(kTextFilter), QString());
    if (name.isEmpty()) return;
    QFile file(name);
    // The text goes out in the local 8-bit encoding, the one InsertTextClick reads, so characters
    // outside that encoding do not survive an export. A file that cannot be opened is passed over
    // without a message.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(description_->toPlainText().toLocal8Bit());
}

void TNewFolder::ClearClick() {
    // Without a message service the question cannot be asked, and the text is kept.
    if (services_.messages != nullptr && services_.messages->Ask(QString::fromStdString(GetMessageText(2005))))
        description_->clear();
}

}  // namespace tessarin
