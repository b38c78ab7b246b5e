// The open-folder dialog; see openfold.h.
#include "workspace/ui/openfold.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "workspace/db/wstitle.h"

namespace tessarin {

// Lists the folders' titles in a tree and previews the description of the current one after a
// pause. A change of the current item only notes the node and restarts the timer; the timer's
// handler does the database read, so moving quickly through the list costs no reads. The
// description travels through a file that the handler reads and deletes, and the destructor
// removes what is left for each folder visited. The folder list and the session are borrowed and
// must outlive the dialog.
TOpenFolder::TOpenFolder(QWidget* owner, TDbFolderList& folders, DbSession* session)
    : QDialog(owner), folders_(folders), session_(session) {
    setWindowTitle(QStringLiteral("OpenFolder"));
    QFont f(QStringLiteral("Times New Roman"));
    f.setPixelSize(14);
    setFont(f);
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Folder Title:")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Description: ")), 0, 1);
    tree_ = new QTreeWidget;
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setIndentation(19);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->addWidget(tree_, 1, 0);
    description_ = new QPlainTextEdit;
    description_->setReadOnly(true);
    QPalette pal = description_->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    description_->setPalette(pal);
    grid->addWidget(description_, 1, 1);
    auto* ok = new QPushButton(QStringLiteral("&OK"));
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"));
    grid->addWidget(ok, 2, 0, Qt::AlignRight);
    grid->addWidget(cancel, 2, 1, Qt::AlignLeft);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    timer_.setInterval(300);
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, [this] { TimerTimer(); });
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* n) { FolderTreeViewChange(n); });
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });

    for (int i = 0; i < folders_.Count(); ++i) {
        auto* item = new QTreeWidgetItem(tree_, QStringList(QString::fromStdString(folders_.At(i)->Folder.Title)));
        // The node carries the folder's address as a plain number. SelectedFolder turns it back
        // into a pointer.
        item->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(folders_.At(i))));
    }
    // The connections are already in place, so selecting the first node reports it to
    // FolderTreeViewChange and its description is fetched without a click.
    if (tree_->topLevelItemCount() > 0) tree_->setCurrentItem(tree_->topLevelItem(0));
    timer_.start();
}

TOpenFolder::~TOpenFolder() {
    // shown_ holds OIDs and not pointers, so this cleanup works for folders that have left the
    // list meanwhile. Without a session nothing was fetched and there is nothing to remove.
    if (session_ == nullptr) return;
    for (const QString& oid : shown_) {
        const std::string file = DescriptionFileOf(*session_, oid.toStdString());
        if (!file.empty()) QFile::remove(QString::fromStdString(file));
    }
}

TDbFolder* TOpenFolder::SelectedFolder() const {
    const QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) return nullptr;
    auto* folder = reinterpret_cast<TDbFolder*>(static_cast<quintptr>(item->data(0, Qt::UserRole).toULongLong()));
    // The list may have changed meanwhile: only a folder still in it counts.
    return folders_.IndexOf(folder) >= 0 ? folder : nullptr;
}

void TOpenFolder::FolderTreeViewChange(QTreeWidgetItem* node) {
    // A repeated report of the same node must not restart the timer. For a new node, start()
    // begins the 300 ms again, so steps 100 ms apart lead to one read, after the last of them.
    if (node == node_) return;
    node_ = node;
    timer_.start();
}

void TOpenFolder::TimerTimer() {
    // The timer is a repeating one, so it is stopped first; otherwise the same description would
    // be fetched again every 300 ms.
    timer_.stop();
    if (node_ == nullptr || session_ == nullptr) return;
    TDbFolder* folder = SelectedFolder();
    if (folder == nullptr) return;
    const std::string& oid = folder->Folder.OID;
    if (ReadDescriptionToFile(*session_, oid, 0)) {
        description_->clear();
        const std::string name = DescriptionFileOf(*session_, oid);
        QFile file(QString::fromStdString(name));
        if (!name.empty() && file.open(QIODevice::ReadOnly)) {
            description_->setPlainText(QString::fromLocal8Bit(file.readAll()));
            file.close();
            // The file is closed and deleted as soon as its text is in the preview.
            file.remove();
        }
    }
    const QString key = QString::fromStdString(oid);
    // Each OID is noted once, also when the read failed, so that the destructor tries its file as
    // well.
    if (!shown_.contains(key)) shown_.append(key);
}

}  // namespace tessarin
