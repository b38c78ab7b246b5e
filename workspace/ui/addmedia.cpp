// The folder window's import commands: one file at a time through the
// checks of importcheck.h and the model's InsertMediaFile, a batch over a
// list of files under the hourglass, the import dialog and shell drops.
#include "workspace/ui/addmedia.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <vector>

#include "plat/qt/waitcursor.h"
#include "workspace/db/wsmsg.h"
#include "workspace/model/importcheck.h"
#include "workspace/ui/childwin.h"

namespace tessarin {

namespace {

QString Text(int id) { return QString::fromStdString(GetMessageText(id)); }

// The path is turned into the file system's own byte encoding; DropFiles uses decodeName for the
// way back, so names outside ASCII survive the round trip.
std::string LocalPath(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The local paths of a drag from the shell; empty when it carries none.
QStringList DroppedPaths(const QMimeData* data) {
    // URLs that are not local files are passed over, so a mixed drag still yields its local ones
    // and a drag of web links alone yields an empty list, which the drag handlers refuse.
    QStringList out;
    if (data == nullptr || !data->hasUrls()) return out;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile()) out.append(u.toLocalFile());
    return out;
}

}  // namespace

// The result tells ImportBatch whether to go on, not whether a medium was added: an empty file
// gives true with nothing inserted, while false ends the batch. Callers that need the number of
// new media compare the list's count before and after.
bool TFolder::ImportFile(const QString& fileName) {
    TDbMediaList* list = List();
    if (list == nullptr) return false;
    MessageService* msg = ctx_.services != nullptr ? ctx_.services->messages : nullptr;
    // lastKey means something only together with hasLast, since 0.0 also stands in for an empty
    // list; NextAppendKey gets both. An empty folder's first medium gets 1000, and one added after
    // key 2500 gets 3500.
    const bool hasLast = list->Count() > 0;
    const double lastKey = hasLast ? list->At(list->Count() - 1)->Media.Index : 0.0;
    const std::string path = LocalPath(fileName);
    bool asText = false;
    switch (CheckImportFile(path)) {
        case ImportCheck::Unreadable:
            // The batch stops here; saying so keeps the stop from looking
            // like a finished import.
            if (msg != nullptr) msg->Notice(Text(1019) + QLatin1Char(' ') + fileName);
            return false;
        case ImportCheck::Empty:
            if (msg != nullptr) msg->Notice(Text(1002) + fileName);
            return true;
        case ImportCheck::TextTooLarge:
            Message(1003);
            return false;
        case ImportCheck::UnknownType: {
            ShellService* shell = ctx_.services != nullptr ? ctx_.services->shell : nullptr;
            // A type with an associated application goes in without a question and with asText
            // still false. Without one the user must agree to import it as text; a No, or no
            // message service to ask through, ends the batch.
            if (shell == nullptr || shell->AssociatedApplication(fileName).isEmpty()) {
                if (msg == nullptr || !msg->Ask(Text(2010))) return false;
                asText = true;
            }
            break;
        }
        case ImportCheck::Ok: break;
    }
    const TDbMediaRef panel =
        list->InsertMediaFile(path, folder_->Folder.FolderId, NextAppendKey(hasLast, lastKey), asText);
    // The selection and the explorer are touched only after this check, so a failed insert leaves
    // both as they were.
    if (!panel) return false;
    // The explorer hears of the new medium before it is told to select it, and hears nothing when
    // stored_ is false.
    if (stored_ && hooks_.addToTree) hooks_.addToTree(*folder_, *panel);
    sel_.SelectOnly(panel);
    if (stored_ && hooks_.selectedNode) hooks_.selectedNode(*folder_, *panel);
    return true;
}

// Imports the files in order until ImportFile answers false and returns how many media were added,
// which can be fewer than the files handled.
int TFolder::ImportBatch(const QStringList& files) {
    if (files.isEmpty()) return 0;
    int imported = 0;
    {
        tessarin::WaitCursor wait;
        for (const QString& f : files) {
            TDbMediaList* list = List();
            const int before = list != nullptr ? list->Count() : 0;
            if (!ImportFile(f)) break;
            // ImportFile's true is not enough to count by, because a skipped empty file answers
            // true as well; only a longer list counts.
            if (List() != nullptr && List()->Count() > before) ++imported;
        }
    }
    // This runs after a stopped batch too, so the media added before the stop are counted and
    // scrolled to. ImportFile leaves its newest medium as the sole selection, so Last() is the
    // last one imported.
    UpdateStatusCount();
    if (const TDbMediaRef last = sel_.Last())
        if (TDbMediaPanel* p = PanelOf(*last)) ensureWidgetVisible(p, 0, 0);
    return imported;
}

void TFolder::MediaInsertItemClick() {
    try {
        if (ctx_.services == nullptr || ctx_.services->dialogs == nullptr) return;
        const QStringList files = ctx_.services->dialogs->OpenFiles(
            this, QString::fromUtf8(kImportTitle), QString::fromUtf8(kImportFilter), QString());
        // A cancelled dialog gives an empty list, for which ImportBatch returns at once.
        ImportBatch(files);
    } catch (...) {
        // A failed import leaves the folder as the files before it made it.
    }
}

// The picture is written to a BMP file and sent through ImportBatch, so it meets the same checks,
// key and selection steps as a file from disk.
void TFolder::MediaInsertClipClick() {
    try {
        const QClipboard* clip = QGuiApplication::clipboard();
        const QImage picture = clip != nullptr ? clip->image() : QImage();
        if (picture.isNull() || ctx_.session == nullptr || ctx_.session->tempPath.empty()) return;
        // The temporary directory is the program's own, so the fixed name
        // cannot meet another user's file.
        const QString file = QFile::decodeName(QByteArray::fromStdString(ctx_.session->tempPath)) +
                             QStringLiteral("_clipfile.bmp");
        // Each paste uses the same name and the file is not deleted after the import, so the one
        // from an earlier paste may still be here.
        QFile::remove(file);
        if (!picture.save(file, "BMP")) {
            Message(1006);
            return;
        }
        ImportBatch({file});
    } catch (...) {
    }
}

void TFolder::Acquire1Click() { Message(1029); }

// False means that collecting the files was called off and nothing was imported. True means only
// that the batch ran; it may still have stopped early.
bool TFolder::DropFiles(const QStringList& paths) {
    std::vector<std::string> dropped;
    for (const QString& p : paths) dropped.push_back(LocalPath(p));
    MessageService* msg = ctx_.services != nullptr ? ctx_.services->messages : nullptr;
    const auto ask = [&](const std::string& dir) {
        // With nobody to ask, the answer is Cancel, which gives up the whole drop rather than
        // taking a directory unasked.
        if (msg == nullptr) return DropAnswer::Cancel;
        const QString text = Text(2008) + QFile::decodeName(QByteArray::fromStdString(dir)) + QStringLiteral(" ?");
        const int a = msg->Show(text, QString(), kMbYesNoCancel | PL_MB_ICONQUESTION);
        activateWindow();
        // Any result other than Yes or No counts as Cancel.
        return a == PL_IDYES ? DropAnswer::Yes : a == PL_IDNO ? DropAnswer::No : DropAnswer::Cancel;
    };
    std::vector<std::string> files;
    if (!CollectDroppedFiles(dropped, ask, &files)) return false;
    QStringList names;
    for (const std::string& f : files) names.append(QFile::decodeName(QByteArray::fromStdString(f)));
    ImportBatch(names);
    return true;
}

// Drags of media inside the program go to the media rules (childdrop.cpp);
// a drag of local files from the shell imports them.
void TFolder::dragEnterEvent(QDragEnterEvent* event) {
    // A media drag is settled here for good: if FormDragOver refuses it, it is ignored and not
    // tried as a file drag.
    if (const MediaDragData* d = MediaDragData::Of(event->mimeData())) {
        if (FormDragOver(*d, event->position().toPoint())) event->acceptProposedAction();
        else event->ignore();
        return;
    }
    if (!DroppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

// The answer for a media drag depends on the position, so it is worked out again on each move.
void TFolder::dragMoveEvent(QDragMoveEvent* event) {
    if (const MediaDragData* d = MediaDragData::Of(event->mimeData())) {
        if (FormDragOver(*d, event->position().toPoint())) event->acceptProposedAction();
        else event->ignore();
        return;
    }
    if (!DroppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

// No drop follows a leave, so the bevel and the timer are put away here.
void TFolder::dragLeaveEvent(QDragLeaveEvent* event) {
    bevel_->hide();
    timer1_.stop();
    event->accept();
}

void TFolder::dropEvent(QDropEvent* event) {
    try {
        if (const MediaDragData* d = MediaDragData::Of(event->mimeData())) {
            event->acceptProposedAction();
            FormDragDrop(*d, event->position().toPoint());
            return;
        }
        const QStringList paths = DroppedPaths(event->mimeData());
        if (paths.isEmpty()) {
            event->ignore();
            return;
        }
        // Accepted before the import starts, because DropFiles may wait on questions; a Cancel
        // there does not take the acceptance back.
        event->acceptProposedAction();
        window()->activateWindow();
        DropFiles(paths);
    } catch (...) {
        // Whatever was imported before the failure stays.
    }
}

}  // namespace tessarin
