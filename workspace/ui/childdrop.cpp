// The folder window's drags and drops of media and its clipboard commands:
// the drag a press on the selection starts, the rules that accept or refuse
// a drag over the window, the insertion marker, the drop that moves or
// copies the dragged media to the marker, and copy, cut and paste.
#include <QApplication>
#include <QDrag>
#include <QFrame>
#include <QPointer>
#include <QScrollBar>

#include "workspace/db/wsmsg.h"
#include "workspace/ui/childwin.h"
#include "workspace/ui/cursors.h"
#include "workspace/ui/mediagrid.h"

namespace tessarin {

MediaDragData* TFolder::DragData() const {
    if (folder_ == nullptr) return nullptr;
    const std::vector<TDbMediaRef> items = sel_.Items();
    if (items.empty()) return nullptr;
    return new MediaDragData(dragKind_, MediaDragSource::FolderWindow, folder_, items);
}

void TFolder::StartDrag() {
    MediaDragData* data = DragData();
    if (data == nullptr) {
        dragged_ = false;
        return;
    }
    const bool copy = data->Kind == MediaDragKind::CopyOne || data->Kind == MediaDragKind::CopySeveral;
    QPointer<TFolder> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    ApplyDragCursor(drag, static_cast<int>(data->Kind));
    if (TDbMediaPanel* p = PanelOf(*data->Media.back())) drag->setPixmap(p->grab().scaled(48, 48, Qt::KeepAspectRatio));
    try {
        drag->exec(Qt::MoveAction | Qt::CopyAction, copy ? Qt::CopyAction : Qt::MoveAction);
    } catch (...) {
        // A failed drop leaves the folders as it found them.
    }
    if (self != nullptr) {
        dragged_ = false;
        alreadySelected_ = false;
    }
}

bool TFolder::FormDragOver(const MediaDragData& d, QPoint pos, bool leave) {
    const auto refuse = [this] {
        bevel_->hide();
        timer1_.stop();
        return false;
    };
    if (!stored_ || folder_ == nullptr || leave) return refuse();
    const bool copy = d.Kind == MediaDragKind::CopyOne || d.Kind == MediaDragKind::CopySeveral;
    if (d.Source == MediaDragSource::FolderExplorer) {
        // A folder node has no place among media; a copy of a medium into
        // its own folder is none.
        if (d.Media.empty()) return refuse();
        if (copy && d.Folder == folder_) return refuse();
    } else if (copy && d.Folder == folder_) {
        return refuse();
    }
    bevel_->show();
    bevel_->raise();
    PositionMarker(pos);
    // Near the top or the bottom the window scrolls half a panel a step.
    if (verticalScrollBar()->isVisible()) {
        const int h = viewport()->height();
        scrollDir_ = pos.y() > h - 20 ? 1 : pos.y() < 20 ? -1 : 0;
        if (scrollDir_ != 0) timer1_.start();
        else timer1_.stop();
    }
    return true;
}

void TFolder::PositionMarker(QPoint pos) {
    TDbMediaList* list = List();
    if (list == nullptr) return;
    const QPoint c = canvas_->mapFrom(viewport(), pos);
    const GridMarker m = GridMarkerAt(ClientWidth(), list->PanelWidth, list->PanelHeight, c.x(), c.y(), list->Count());
    markerIndex_ = m.index;
    bevel_->setGeometry(m.marker.x, m.marker.y, m.marker.w, m.marker.h);
}

void TFolder::FormDragDrop(const MediaDragData& d, QPoint pos) {
    timer1_.stop();
    bevel_->hide();
    TDbMediaList* list = List();
    MediaMoves* moves = hooks_.moves;
    if (list == nullptr || !stored_ || moves == nullptr || d.Folder == nullptr || d.Media.empty()) return;
    // The explorer drags one node.
    std::vector<TDbMediaRef> batch = d.Media;
    if (d.Source == MediaDragSource::FolderExplorer) batch.resize(1);
    const bool copy = d.Kind == MediaDragKind::CopyOne || d.Kind == MediaDragKind::CopySeveral;
    TDbFolder& here = *folder_;
    PositionMarker(pos);
    const int p = markerIndex_;
    const int last = static_cast<int>(batch.size()) - 1;
    for (int i = last; i >= 0; --i) {
        const TDbMediaRef& m = batch[static_cast<std::size_t>(i)];
        if (!m) continue;
        const int q = p + (last - i);
        if (d.Folder->IsSearchResult()) {
            // A search result's panel stands for a row of another folder:
            // a copy of the row comes here, and a move only takes the panel
            // out of the search result, so no row ever has two panels.
            if (moves->CopyTo(*m, here, q) && !copy) moves->TakeOut(*d.Folder, m, i == 0);
        } else if (list->IndexOf(m.get()) < 0) {
            if (copy) {
                moves->CopyTo(*m, here, q);
            } else {
                TDbFolder* g = moves->FolderOf(*m);
                if (g != nullptr) moves->MoveTo(*g, m, here, q, i == 0);
            }
        } else {
            if (copy) {
                Message(1004);
                break;
            }
            const int at = list->IndexOf(m.get()) > p ? q : p;
            list->MoveMedia(m.get(), at);
            if (moves->Nodes != nullptr) moves->Nodes->PlaceNode(here, m, list->IndexOf(m.get()));
        }
    }
    UpdateStatusCount();
}

// ---- the clipboard ----

void TFolder::MediaCopyClick() {
    if (sel_.Count() == 0 || hooks_.moves == nullptr) return;
    if (hooks_.explorerClipboard && hooks_.explorerClipboard(0)) return;
    hooks_.moves->Copy(sel_.Items());
}

void TFolder::MediaCutClick() {
    if (sel_.Count() == 0 || hooks_.moves == nullptr) return;
    if (hooks_.explorerClipboard && hooks_.explorerClipboard(1)) return;
    hooks_.moves->Cut(sel_.Items());
}

void TFolder::MediaPasteClick() {
    if (hooks_.moves == nullptr) return;
    if (hooks_.explorerClipboard && hooks_.explorerClipboard(2)) return;
    TDbMediaList* list = List();
    if (list == nullptr || !stored_) return;
    const TDbMediaRef lastSel = sel_.Last();
    const int p = lastSel ? list->IndexOf(lastSel.get()) + 1 : list->Count();
    hooks_.moves->Paste(*folder_, p);
    UpdateStatusCount();
}

}  // namespace tessarin
