// The folder and media model.
#include "workspace/model/dbfolder.h"

#include "workspace/db/wsmedia.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// The gap between neighbours after a reset. Repeated insertion in front of the same neighbour
// halves it: between 0 and 1000 the new keys are 500, 250 and 125, and the fourth, 62.5, makes
// KeyNeedsReset ask for new numbers.
constexpr double kKeyStep = 1000;

// A FolderId text's value. The engine writes integers right-aligned with
// leading blanks in some places and bare in others, so two texts of one
// folder need not be equal; their values are.
bool FolderIdValue(const std::string& text, std::int32_t* value) { return DbTextToInt(text, value); }

// Both texts have to parse: two texts that DbTextToInt rejects count as different folders even
// when they are identical.
bool SameFolderId(const std::string& a, const std::string& b) {
    std::int32_t va = 0;
    std::int32_t vb = 0;
    return FolderIdValue(a, &va) && FolderIdValue(b, &vb) && va == vb;
}

std::int32_t IntOr(const std::string& text, std::int32_t fallback) {
    std::int32_t v = 0;
    return DbTextToInt(text, &v) ? v : fallback;
}

// An index past the end of a short row yields a shared empty text instead of an access out of
// range. The text is static so that the returned reference stays valid after the call.
const std::string& Col(const DbRow& row, std::size_t i) {
    static const std::string empty;
    return i < row.size() ? row[i] : empty;
}

}  // namespace

// A key is kept only if it is whole and not negative: -1000 and 62.5 ask for a reset, 0 and 125 do
// not. Callers test the key after placing the element, because ResetIndex numbers by position.
bool KeyNeedsReset(double key) { return key < 0 || key - std::floor(key) > 0; }

int CompareFolders(const TDbFolder& a, const TDbFolder& b) {
    if (a.Folder.Index < b.Folder.Index) return -1;
    return a.Folder.Index > b.Folder.Index ? 1 : 0;
}

// ---- TSelList ----

void TSelList::Prune() const {
    // The entries are weak references, so a destroyed panel leaves an expired one behind. Dropping
    // these lets Count, First and Last speak of live panels only.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [](const auto& w) { return w.expired(); }),
                 items_.end());
}

// Unmarks the panel even when there is no view to draw on. Taking its entry out of items_ is left
// to the caller.
void TSelList::Erase(TDbMedia& panel, bool repaint) {
    panel.Selected = false;
    if (view_ == nullptr) return;
    view_->EraseSelectFrame(panel);
    if (repaint) view_->RepaintPanel(panel);
}

// A null panel therefore just clears the selection. Clearing first also means that a panel which
// was already selected is listed once, not twice.
void TSelList::SelectOnly(const TDbMediaRef& panel) {
    ClearSelection();
    if (!panel) return;
    items_.push_back(panel);
    panel->Selected = true;
    if (view_ != nullptr) view_->DrawSelectFrame(*panel);
}

// The new panel goes to the end, which makes it the one Last returns and KeepLastOnly spares.
void TSelList::AddSelect(const TDbMediaRef& panel) {
    if (!panel) return;
    items_.push_back(panel);
    panel->Selected = true;
    if (view_ != nullptr) {
        view_->DrawSelectFrame(*panel);
        view_->RepaintPanel(*panel);
    }
}

void TSelList::ClearSelection() {
    while (!items_.empty()) {
        const TDbMediaRef p = items_.back().lock();
        items_.pop_back();
        // A panel without a medium file has no picture to frame.
        if (p && !p->Media.MediaPath.empty()) Erase(*p, false);
    }
}

void TSelList::KeepLastOnly() {
    // Without this an expired entry at the end could be the one kept, and every live panel would
    // lose its selection.
    Prune();
    while (items_.size() > 1) {
        const TDbMediaRef p = items_.front().lock();
        items_.erase(items_.begin());
        if (p) Erase(*p, true);
    }
}

// Takes out the entry only, and any expired ones with it. The Selected flag and the drawn frame
// are left alone, unlike in Erase.
void TSelList::Remove(const TDbMedia* panel) {
    items_.erase(std::remove_if(items_.begin(), items_.end(),
                                [panel](const auto& w) {
                                    const TDbMediaRef p = w.lock();
                                    return !p || p.get() == panel;
                                }),
                 items_.end());
}

// The result holds strong references, so the panels stay alive while the caller works through
// them, and changes to the selection meanwhile do not disturb the copy.
std::vector<TDbMediaRef> TSelList::Items() const {
    std::vector<TDbMediaRef> out;
    for (const auto& w : items_)
        if (TDbMediaRef p = w.lock()) out.push_back(std::move(p));
    return out;
}

int TSelList::Count() const {
    Prune();
    return static_cast<int>(items_.size());
}

bool TSelList::Contains(const TDbMedia* panel) const {
    // lock() on an expired entry gives null, so without the second test a null argument would
    // match a panel that no longer exists.
    for (const auto& w : items_)
        if (w.lock().get() == panel && panel != nullptr) return true;
    return false;
}

TDbMediaRef TSelList::First() const {
    Prune();
    return items_.empty() ? nullptr : items_.front().lock();
}

TDbMediaRef TSelList::Last() const {
    Prune();
    return items_.empty() ? nullptr : items_.back().lock();
}

// ---- TDbMediaList ----

TDbMediaList::TDbMediaList(FolderTables& tables, int panelWidth, int panelHeight, int panelBorder)
    : PanelWidth(panelWidth), PanelHeight(panelHeight), PanelBorder(panelBorder), tables_(tables) {}

TDbMediaList::~TDbMediaList() {
    while (!items_.empty()) {
        TDbMediaRef p = std::move(items_.back());
        items_.pop_back();
        // A key that StoreKey could not write gets one more try before the list goes.
        if (p->IndexDirty) {
            tables_.UpdateMediaIndex(p->Media.OID, p->Media.Index);
            p->IndexDirty = false;
        }
        // Someone else may still hold a reference to the panel, so it must not keep its view or
        // point to a window it no longer belongs to.
        p->View.reset();
        p->Parent = nullptr;
    }
    // Comes last, when the list has no panels left.
    if (Window != nullptr) Window->ListDestroyed();
}

// Compares addresses, so another panel object for the same row is not found.
int TDbMediaList::IndexOf(const TDbMedia* panel) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == panel) return static_cast<int>(i);
    return -1;
}

void TDbMediaList::AppendLoaded(TDbMediaRef panel) {
    if (panel) items_.push_back(std::move(panel));
}

// A failed write sets IndexDirty and a successful one clears it. The key in memory can thus be
// ahead of the row until the next StoreKey or the list's destructor writes it.
void TDbMediaList::StoreKey(TDbMedia& panel) {
    panel.IndexDirty = !tables_.UpdateMediaIndex(panel.Media.OID, panel.Media.Index);
}

TDbMediaRef TDbMediaList::InsertMediaFile(const std::string& fileName, const std::string& folderId, double index,
                                          bool asText) {
    TsMedia m;
    // "/scans/a.jpg" gets the title "a.jpg"; a name without a slash is used whole.
    const std::size_t slash = fileName.find_last_of('/');
    m.Title = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    m.MediaPath = fileName;
    m.MediaType = MediaTypeOfExtension(ExtensionOf(fileName));
    // asText matters only for an extension that maps to the OLE type; a file of any other type
    // keeps that type.
    const bool retyped = m.MediaType == kMediaTypeOle && asText;
    if (retyped) m.MediaType = kMediaTypeText;
    m.Index = index;
    // A failed upload leaves no panel behind: a panel without a row could
    // be neither saved nor deleted.
    if (!tables_.InsertMediaFromFile(folderId, fileName, m.Title, index, &m.OID)) return nullptr;
    // The upload stores the type of the extension; a text import of an
    // unknown extension says so in the row too, or the next start would
    // load it as an OLE object again. (An OLE medium keeps the imported
    // file itself as its stored object.)
    if (retyped) tables_.UpdateMediaType(m.OID, m.MediaType);
    std::string stored;
    // If the lookup fails, the panel goes on using the path of the imported file.
    if (tables_.GetMediaFileName(m.OID, &stored)) m.MediaPath = stored;
    TDbMediaRef panel = std::make_shared<TDbMedia>(std::move(m));
    // The panel goes to the end whatever index says, so the caller has to pass a key that fits the
    // last place.
    items_.push_back(panel);
    if (Window != nullptr) {
        panel->Parent = Window;
        Window->RelayoutFrom(Count() - 1);
        if (!panel->View) Window->ShowPicture(*panel);
        Window->Repaint();
        Window->Selection().SelectOnly(panel);
    }
    return panel;
}

bool TDbMediaList::InsertMedia(TDbMediaRef panel, int pos, const std::string& folderId) {
    const int n = Count();
    // pos may equal n, which appends. A panel already in this list is refused, since it would be
    // listed twice; MoveMedia changes places within a list.
    if (!panel || pos < 0 || pos > n || IndexOf(panel.get()) >= 0) return false;
    // Worked out before the insertion, while items_[pos] is still the right-hand neighbour. With
    // keys 0, 1000 and 2000, pos 1 gives 500 and pos 3 gives 3000. pos 0 gives -1000, which is not
    // meant to last: it triggers the reset below.
    double key = 0;
    if (n == 0)
        key = 0;
    else if (pos == 0)
        key = -kKeyStep;
    else if (pos < n)
        key = (items_[pos - 1]->Media.Index + items_[pos]->Media.Index) * 0.5;
    else
        key = items_.back()->Media.Index + kKeyStep;
    TDbMedia& p = *panel;
    p.Media.Index = key;
    items_.insert(items_.begin() + pos, panel);

    // A failed move is not noticed: the panel stays in this list and the
    // row follows at the next successful move.
    tables_.MoveMediaToFolder(p.Media.OID, folderId);
    StoreKey(p);
    p.Parent = Window;
    // Needs the panel to be in place already. After an insertion at the front, the new panel's
    // -1000 becomes 0 and the others follow with 1000, 2000 and so on.
    if (KeyNeedsReset(key)) ResetIndex();
    if (Window != nullptr) {
        Window->RelayoutFrom(pos);
        if (!p.View) Window->ShowPicture(p);
        Window->Selection().SelectOnly(panel);
        Window->RefreshMediaCount();
    }
    return true;
}

// newPos names a gap in the list as it stands before the move, from 0 before the first panel to n
// behind the last. In A B C D, moving A to 2 puts it between B and C: target is 1 and the list
// becomes B A C D.
bool TDbMediaList::MoveMedia(const TDbMedia* panel, int newPos) {
    const int n = Count();
    const int cur = IndexOf(panel);
    if (cur < 0 || newPos < 0 || newPos > n) return false;
    if (newPos == cur) return true;
    // Keeps the panel alive between the erase and the insert, when the list itself has no
    // reference to it.
    TDbMediaRef ref = items_[cur];
    double key = 0;
    int target = 0;
    if (newPos == 0) {
        // Negative on purpose of the reset below, which turns it into 0 once the panel stands
        // first.
        key = -kKeyStep;
        target = 0;
    } else if (newPos == n) {
        key = items_.back()->Media.Index + kKeyStep;
        target = n - 1;
    } else {
        key = (items_[newPos - 1]->Media.Index + items_[newPos]->Media.Index) * 0.5;
        // Coming from an earlier place, the panel lands between the panels
        // that stood at newPos-1 and newPos, which is newPos-1 once it is out.
        target = cur < newPos ? newPos - 1 : newPos;
    }
    items_.erase(items_.begin() + cur);
    items_.insert(items_.begin() + target, ref);
    ref->Media.Index = key;
    StoreKey(*ref);
    if (KeyNeedsReset(key)) ResetIndex();
    if (Window != nullptr) {
        // The two places come in either order: cur is the larger one when the panel moved forward.
        Window->RelayoutRange(cur, newPos);
        TSelList& sel = Window->Selection();
        // A selection of one is replaced by the moved panel, whichever panel it was; a selection
        // of several is left as it is.
        if (sel.Count() == 1) sel.SelectOnly(ref);
    }
    return true;
}

// Takes the panel out of the list but touches neither its row nor its View, and returns the place
// it had. When the panel goes to another folder, InsertMedia on that folder's list moves the row.
int TDbMediaList::RemoveMedia(const TDbMedia* panel) {
    const int p = IndexOf(panel);
    if (p < 0) return -1;
    const TDbMediaRef ref = items_[p];
    items_.erase(items_.begin() + p);
    if (Window != nullptr) {
        Window->RefreshMediaCount();
        // The layout starts one place before the gap, or at 0 when the first panel went.
        if (ref->Parent != nullptr) Window->RelayoutFrom(p > 0 ? p - 1 : 0);
    }
    return p;
}

// Deletes the row as well, which RemoveMedia does not, and returns the former place or -1 for a
// panel that is not in the list.
int TDbMediaList::DeleteMedia(const TDbMedia* panel, const std::string& folderOid) {
    const int p = IndexOf(panel);
    if (p < 0) return -1;
    // The panel is still used after it has left items_, and this reference keeps it alive until
    // the function returns.
    TDbMediaRef ref = items_[p];
    // A search-result folder's panels stand for rows of other folders.
    if (folderOid != kMemoryOid) tables_.DeleteMediaRow(ref->Media.OID);
    items_.erase(items_.begin() + p);
    if (ref->Parent != nullptr && Window != nullptr) {
        Window->Selection().Remove(ref.get());
        ref->View.reset();
        Window->Repaint();
    }
    ref->View.reset();
    return p;
}

// Numbers the panels 0, 1000, 2000 by their places and writes each row. A write that fails marks
// only its own panel as dirty.
void TDbMediaList::ResetIndex() {
    double key = 0;
    for (const TDbMediaRef& p : items_) {
        p->Media.Index = key;
        StoreKey(*p);
        key += kKeyStep;
    }
}

namespace {

// Moves the elements named in order to the front, in that order; the
// others keep their relative order behind them.
template <typename Ptr, typename T>
void BringToFrontInOrder(std::vector<Ptr>& items, const std::vector<const T*>& order) {
    std::vector<Ptr> sorted;
    sorted.reserve(items.size());
    // Moving a pointer out leaves null behind, so an element named twice is taken once and the
    // loop below picks up just the rest. A B C D with the order C, A becomes C A B D; a name that
    // matches no element is passed over.
    for (const T* want : order)
        for (Ptr& p : items)
            if (p && p.get() == want) sorted.push_back(std::move(p));
    for (Ptr& p : items)
        if (p) sorted.push_back(std::move(p));
    items = std::move(sorted);
}

}  // namespace

void TDbMediaList::SortAs(const std::vector<const TDbMedia*>& order) {
    // The keys still describe the former order after this, so the reset has to follow.
    BringToFrontInOrder(items_, order);
    ResetIndex();
}

// ---- folders ----

std::unique_ptr<TDbFolder> MakeSearchResultFolder(FolderTables& tables, const std::string& title,
                                                  const std::vector<TsMedia>& media, int width, int height,
                                                  int borderWidth) {
    auto f = std::make_unique<TDbFolder>();
    // The id by which DeleteMedia recognises such a folder and leaves the row of a deleted panel
    // alone.
    f->Folder.OID = kMemoryOid;
    f->Folder.FolderId = kMemoryOid;
    f->Folder.Title = title;
    // The record's sizes stay 0: the panels take the list's sizes.
    f->MediaList = std::make_unique<TDbMediaList>(tables, width, height, borderWidth);
    for (const TsMedia& m : media) f->MediaList->AppendLoaded(std::make_shared<TDbMedia>(m));
    return f;
}

std::unique_ptr<TDbFolder> TDbFolderList::MakeFolder(const TsFolder& row) {
    auto f = std::make_unique<TDbFolder>();
    f->Folder = row;
    f->MediaList = std::make_unique<TDbMediaList>(tables_, row.Width, row.Height, row.BorderWidth);
    return f;
}

TDbFolder* TDbFolderList::Append(std::unique_ptr<TDbFolder> folder) {
    if (!folder) return nullptr;
    items_.push_back(std::move(folder));
    return items_.back().get();
}

// Hands ownership of a folder from one list to the other and gives it a key behind all folders
// here. For an unknown folder, a search result or a move within one list it returns null and
// changes nothing.
TDbFolder* TDbFolderList::AdoptStored(TDbFolderList& from, const TDbFolder* folder) {
    const int pos = from.IndexOf(folder);
    if (pos < 0 || folder->IsSearchResult() || &from == this) return nullptr;
    std::unique_ptr<TDbFolder> f = std::move(from.items_[static_cast<std::size_t>(pos)]);
    from.items_.erase(from.items_.begin() + pos);
    double largest = 0;
    // Keys 0, 1000 and 5000 lead to 6000; an empty list leads to 1000, since largest starts at 0.
    for (const auto& g : items_) largest = std::max(largest, g->Folder.Index);
    f->Folder.Index = largest + kKeyStep;
    tables_.UpdateFolderIndex(f->Folder.OID, f->Folder.Index);
    items_.push_back(std::move(f));
    return items_.back().get();
}

int TDbFolderList::IndexOf(const TDbFolder* folder) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == folder) return static_cast<int>(i);
    return -1;
}

// Compares ids by value, so padded and bare texts of one id find the same folder. Null means that
// none matches.
TDbFolder* TDbFolderList::FindByFolderId(const std::string& folderId) const {
    for (const auto& f : items_)
        if (SameFolderId(f->Folder.FolderId, folderId)) return f.get();
    return nullptr;
}

// Adds the stored folders and their media to what the list already holds. A failed connection is
// reported but the reading is still tried. If the folder table cannot be opened nothing is added;
// if fetching breaks off, the rows read so far are kept and terminate_ is set.
bool TDbFolderList::FillList(int defaultWidth, int defaultHeight, int defaultBorder) {
    MessageSink* sink = tables_.Sink();
    if (tables_.ConnectFailed()) ShowMessageId(sink, 5001);
    double runningMax = tables_.GetMaxFolderIndex();

    std::vector<DbRow> rows;
    const TableRead read = tables_.ReadFolderRows(&rows);
    if (read == TableRead::OpenFailed) {
        ShowMessageId(sink, 5003, "Folder");
        return false;
    }
    for (const DbRow& row : rows) {
        TsFolder f;
        f.OID = Col(row, 0);
        f.FolderId = Col(row, 1);
        f.Title = Col(row, 2);
        f.Width = IntOr(Col(row, 3), defaultWidth);
        f.Height = IntOr(Col(row, 4), defaultHeight);
        f.BorderWidth = IntOr(Col(row, 5), defaultBorder);
        // A folder stored before the index column existed sorts after the
        // others, and keeps that place from now on.
        if (!DbTextToReal(Col(row, 6), &f.Index)) {
            // With a largest key of 3000, two such folders get 4000 and 5000 in the order they are
            // read.
            runningMax += kKeyStep;
            f.Index = runningMax;
            tables_.UpdateFolderIndex(f.OID, f.Index);
        }
        items_.push_back(MakeFolder(f));
    }
    if (read == TableRead::FetchFailed) {
        ShowMessageId(sink, 5003, "Folder");
        terminate_ = true;
    }
    // Runs before the sort because the matching counts on the folders still standing in the order
    // of the query. Even if it returns false, the folders are sorted and kept.
    const bool ok = FillFolderMediaList();
    // Stable, so that folders with equal keys keep their FolderId order.
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return CompareFolders(*a, *b) < 0; });
    return ok;
}

bool TDbFolderList::FillFolderMediaList() {
    std::vector<DbRow> rows;
    const TableRead read = tables_.ReadMediaRows(&rows);
    if (read == TableRead::OpenFailed) {
        ShowMessageId(tables_.Sink(), 5003, "MediaData");
        return false;
    }
    const std::size_t n = items_.size();
    std::size_t cur = 0;
    for (const DbRow& row : rows) {
        TsMedia m;
        m.OID = Col(row, 0);
        m.Title = Col(row, 2);
        m.MediaPath = Col(row, 3);
        m.MediaType = IntOr(Col(row, 4), 0);
        // Unlike a folder, a medium without a readable key just counts as 0, and nothing is
        // written back.
        if (!DbTextToReal(Col(row, 5), &m.Index)) m.Index = 0;
        m.NailPath = Col(row, 6);
        const std::string& folderId = Col(row, 1);
        // Both queries run in FolderId order, so the row's folder is the
        // current one or a few steps on; one full round finds it or shows
        // that there is none.
        for (std::size_t step = 0; step < n; ++step) {
            // The step wraps round to the start of the list. With no folders the loop body never
            // runs, so there is no division by zero; a row that matches no folder is left out of
            // the model.
            const std::size_t i = (cur + step) % n;
            if (SameFolderId(items_[i]->Folder.FolderId, folderId)) {
                // Remembered for the next row, so a run of media of one folder matches at the
                // first step.
                cur = i;
                items_[i]->MediaList->AppendLoaded(std::make_shared<TDbMedia>(std::move(m)));
                break;
            }
        }
    }
    if (read == TableRead::FetchFailed) ShowMessageId(tables_.Sink(), 5003, "MediaData");
    return true;
}

void TDbFolderList::ClearList() {
    while (!items_.empty()) items_.pop_back();
}

TDbFolder* TDbFolderList::NewFolder(const std::string& title, int width, int height, int borderWidth) {
    // InsertFolderRow works on this record, and its OID is what the key update below relies on.
    TsFolder row;
    if (!tables_.InsertFolderRow(title, row, width, height, borderWidth)) {
        ShowMessageId(tables_.Sink(), 1010);
        return nullptr;
    }
    // After every other folder, and stored at once, so that PosMove can
    // place it and the next start keeps it where it is.
    double largest = 0;
    for (const auto& f : items_) largest = std::max(largest, f->Folder.Index);
    row.Index = largest + kKeyStep;
    tables_.UpdateFolderIndex(row.OID, row.Index);
    items_.push_back(MakeFolder(row));
    return items_.back().get();
}

// The folder leaves the list only after its rows are deleted, so a failed delete reports the error
// and keeps it in the model. Its window, if open, has been minimized by then in either case.
bool TDbFolderList::RemoveFolder(const TDbFolder* folder) {
    const int pos = IndexOf(folder);
    if (pos < 0) return false;
    if (MediaListView* w = folder->MediaList->Window) w->Minimize();
    if (!tables_.DeleteFolderRows(folder->Folder.OID, folder->Folder.FolderId)) {
        ShowMessageId(tables_.Sink(), 1009);
        return false;
    }
    // Destroys the folder together with its media list, so the caller's pointer is no longer valid
    // after a true result.
    items_.erase(items_.begin() + pos);
    return true;
}

// newPos is the place the folder has after the move, not a gap as in TDbMediaList::MoveMedia, so n
// itself is refused.
void TDbFolderList::PosMove(const TDbFolder* folder, int newPos) {
    const int n = Count();
    const int cur = IndexOf(folder);
    if (cur < 0 || newPos < 0 || newPos >= n || newPos == cur) return;
    // Which neighbours count depends on the direction, because the folder's own slot closes up.
    // With keys 0, 1000, 2000 and 3000, moving the last folder to 1 gives (0 + 1000) / 2 = 500,
    // and moving the first to 2 gives (2000 + 3000) / 2 = 2500.
    double key = 0;
    if (newPos == 0)
        key = items_.front()->Folder.Index - kKeyStep;
    else if (newPos == n - 1)
        key = items_.back()->Folder.Index + kKeyStep;
    else if (cur > newPos)
        key = (items_[newPos - 1]->Folder.Index + items_[newPos]->Folder.Index) * 0.5;
    else
        key = (items_[newPos]->Folder.Index + items_[newPos + 1]->Folder.Index) * 0.5;
    // Taken out of its slot first, since erasing an owning pointer would destroy the folder. The
    // key had to be ready by now: the slot is null from here on.
    std::unique_ptr<TDbFolder> f = std::move(items_[cur]);
    items_.erase(items_.begin() + cur);
    f->Folder.Index = key;
    tables_.UpdateFolderIndex(f->Folder.OID, key);
    items_.insert(items_.begin() + newPos, std::move(f));
    // A front key of 0 leads to -1000 and a reset, while a front key of 1000 leads to 0, which can
    // stay.
    if (KeyNeedsReset(key)) ResetIndex();
}

// The folder at place 3 gets 3000, whatever key it had, and each new key is written at once.
void TDbFolderList::ResetIndex() {
    double key = 0;
    for (const auto& f : items_) {
        f->Folder.Index = key;
        tables_.UpdateFolderIndex(f->Folder.OID, key);
        key += kKeyStep;
    }
}

void TDbFolderList::SortAs(const std::vector<const TDbFolder*>& order) {
    BringToFrontInOrder(items_, order);
    ResetIndex();
}

// ---- clipboard ----

void MediaClipboard::Set(const std::vector<TDbMediaRef>& panels, bool cut) {
    // Takes the Cut mark off the previous panels. Done after the loop, it would wipe the marks
    // just set.
    Clear();
    cut_ = cut;
    for (const TDbMediaRef& p : panels) {
        if (!p) continue;
        p->Cut = cut;
        items_.push_back(p);
    }
}

// The mark sits on the panel itself, so it has to be removed from the live panels before the
// references are dropped.
void MediaClipboard::Clear() {
    for (const auto& w : items_)
        if (const TDbMediaRef p = w.lock()) p->Cut = false;
    items_.clear();
    cut_ = false;
}

// A panel destroyed since Set drops out here, so the result may be shorter than what was put in,
// or empty.
std::vector<TDbMediaRef> MediaClipboard::Items() const {
    std::vector<TDbMediaRef> out;
    for (const auto& w : items_)
        if (TDbMediaRef p = w.lock()) out.push_back(std::move(p));
    return out;
}
