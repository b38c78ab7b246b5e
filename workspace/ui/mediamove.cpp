// Moving and copying media; see mediamove.h.
#include "workspace/ui/mediamove.h"

#include <QGraphicsOpacityEffect>
#include <algorithm>

#include "workspace/db/wsfolderwin.h"
#include "workspace/ui/mediapanel.h"

namespace tessarin {

namespace {

int Clamp(int pos, const TDbMediaList& list) { return std::clamp(pos, 0, list.Count()); }

}  // namespace

TDbMediaRef MediaMoves::CopyTo(const TDbMedia& src, TDbFolder& f, int pos) {
    TDbMediaList* list = f.MediaList.get();
    if (list == nullptr || f.IsSearchResult()) return nullptr;
    const std::optional<TsMedia> row = CopyMediaToFolder(session_, src.Media, f.Folder.FolderId);
    // A copy without a row could be neither kept nor deleted: no panel.
    if (!row) return nullptr;
    auto copy = std::make_shared<TDbMedia>(*row);
    const int p = Clamp(pos, *list);
    if (!list->InsertMedia(copy, p, f.Folder.FolderId)) return nullptr;
    if (Nodes != nullptr) Nodes->PlaceNode(f, copy, p);
    return copy;
}

int MediaMoves::TakeOut(TDbFolder& g, const TDbMediaRef& m, bool lastOfBatch) {
    TDbMediaList* list = g.MediaList.get();
    if (list == nullptr || !m) return -1;
    if (TDbMediaPanel* p = PanelOf(*m)) p->hide();
    const int q = list->RemoveMedia(m.get());
    if (q < 0) return -1;
    if (MediaListView* w = list->Window) {
        TSelList& sel = w->Selection();
        sel.Remove(m.get());
        if (list->Count() > 0 && lastOfBatch) sel.SelectOnly(list->At(std::max(q, 1) - 1));
        w->RefreshMediaCount();
    }
    // Its picture belongs to the window it leaves; the next window makes
    // its own.
    m->View.reset();
    m->Parent = nullptr;
    m->Selected = false;
    return q;
}

bool MediaMoves::MoveTo(TDbFolder& g, const TDbMediaRef& m, TDbFolder& f, int pos, bool lastOfBatch) {
    if (f.MediaList == nullptr || TakeOut(g, m, lastOfBatch) < 0) return false;
    const int p = Clamp(pos, *f.MediaList);
    if (!f.MediaList->InsertMedia(m, p, f.Folder.FolderId)) return false;
    if (Nodes != nullptr && !f.IsSearchResult()) Nodes->PlaceNode(f, m, p);
    return true;
}

TDbFolder* MediaMoves::FolderOf(const TDbMedia& m) const {
    for (int i = 0; i < folders_.Count(); ++i) {
        TDbFolder* f = folders_.At(i);
        if (f->MediaList != nullptr && f->MediaList->IndexOf(&m) >= 0) return f;
    }
    return nullptr;
}

void MediaMoves::Repaint(const std::vector<TDbMediaRef>& media) {
    // A cut medium waits faded in its window until it is pasted.
    for (const TDbMediaRef& m : media)
        if (TDbMediaPanel* p = PanelOf(*m)) {
            if (m->Cut) {
                auto* fade = new QGraphicsOpacityEffect(p);
                fade->setOpacity(0.45);
                p->setGraphicsEffect(fade);
            } else {
                p->setGraphicsEffect(nullptr);
            }
            p->update();
        }
    if (Nodes != nullptr) Nodes->CutChanged();
}

void MediaMoves::Copy(const std::vector<TDbMediaRef>& media) {
    const std::vector<TDbMediaRef> before = clipboard_.Items();
    clipboard_.Set(media, false);
    Repaint(before);
}

void MediaMoves::Cut(const std::vector<TDbMediaRef>& media) {
    const std::vector<TDbMediaRef> before = clipboard_.Items();
    // Media of a search result stand for rows of other folders; deleting
    // such a row would leave its own folder's panel without one.
    std::vector<TDbMediaRef> cut;
    for (const TDbMediaRef& m : media)
        if (m && FolderOf(*m) != nullptr) cut.push_back(m);
    clipboard_.Set(cut, true);
    Repaint(before);
    Repaint(cut);
}

int MediaMoves::Paste(TDbFolder& f, int pos) {
    const std::vector<TDbMediaRef> items = clipboard_.Items();
    if (items.empty() || f.IsSearchResult() || f.MediaList == nullptr) return 0;
    const bool cut = clipboard_.IsCut();
    const int last = static_cast<int>(items.size()) - 1;
    std::vector<TDbMediaRef> copies(items.size());
    int made = 0;
    for (int i = last; i >= 0; --i) {
        copies[static_cast<std::size_t>(i)] = CopyTo(*items[static_cast<std::size_t>(i)], f, pos + (last - i));
        if (copies[static_cast<std::size_t>(i)]) ++made;
    }
    if (cut) {
        // Each cut medium goes once its copy stands in the target.
        for (std::size_t i = 0; i < items.size(); ++i) {
            const TDbMediaRef& m = items[i];
            TDbFolder* g = FolderOf(*m);
            if (!copies[i] || g == nullptr) continue;
            if (Nodes != nullptr) Nodes->DeleteNode(*g, *m);
            TDbMediaList& list = *g->MediaList;
            const int q = list.DeleteMedia(m.get(), g->Folder.OID);
            if (MediaListView* w = list.Window; w != nullptr && q >= 0) {
                w->RelayoutFrom(q);
                if (list.Count() > 0 && w->Selection().Count() == 0)
                    w->Selection().SelectOnly(list.At(std::min(q, list.Count() - 1)));
                w->RefreshMediaCount();
            }
        }
    }
    if (cut) {
        // The clipboard now holds the copies, to be pasted again as copies;
        // a cut medium whose copy failed is still there and stays cut
        // instead, so that nothing is lost and the paste can be tried again.
        std::vector<TDbMediaRef> failed, pasted;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (copies[i]) pasted.push_back(copies[i]);
            else failed.push_back(items[i]);
        }
        if (failed.empty()) clipboard_.Set(pasted, false);
        else clipboard_.Set(failed, true);
        Repaint(failed);
    }
    return made;
}

}  // namespace tessarin
