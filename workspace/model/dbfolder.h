// The folder and media model: every stored folder with its media, held in
// memory for the program's whole run and changed only through the
// operations below, each of which writes the same change into the tables at
// once. Folder windows and the folder explorer show this model and never
// read the tables themselves; the model reaches a window only through
// MediaListView, so it runs and is tested without any widget.
//
// Order keys are doubles handed out 1000 apart: appending adds 1000 to the
// last key, a place between two neighbours takes their mean, and a key that
// becomes negative or fractional makes the whole list renumber itself 0,
// 1000, 2000, ...
//
// Ownership: a media list owns its panels through shared pointers; a
// selection (TSelList) and the media clipboard hold weak references, so a
// panel freed while one of them still names it simply drops out of it.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "workspace/db/wsrecords.h"
#include "workspace/model/foldertables.h"

class TDbMediaList;
class TSelList;
class MediaListView;

// The picture side of a panel that a folder window creates when it shows
// the panel; freeing it takes the picture away. The model only frees it.
class MediaPanelView {
public:
    virtual ~MediaPanelView() = default;
};

// One medium of a folder: its row and the state the model keeps for it.
struct TDbMedia {
    explicit TDbMedia(TsMedia media) : Media(std::move(media)) {}

    TsMedia Media;
    bool Selected = false;    // the selection frame is drawn
    bool IndexDirty = false;  // writing the stored key failed; tried again at shutdown
    bool Cut = false;         // waits in the media clipboard as a cut medium
    // The folder window the panel is shown in, or null (hidden, parentless).
    MediaListView* Parent = nullptr;
    // Its picture while a window shows it; null when hidden.
    std::unique_ptr<MediaPanelView> View;
};

using TDbMediaRef = std::shared_ptr<TDbMedia>;

// A folder window as the model sees it: the grid operations that place
// panels, the panel pictures, the selection frames, the media count.
class MediaListView {
public:
    virtual ~MediaListView() = default;
    // Places the panels from position start to the end and shows those still
    // hidden.
    virtual void RelayoutFrom(int start) = 0;
    // Places the panels between positions a and b (either order).
    virtual void RelayoutRange(int a, int b) = 0;
    // Gives the panel this window as parent, creates its picture (panel.View)
    // and shows it.
    virtual void ShowPicture(TDbMedia& panel) = 0;
    virtual void DrawSelectFrame(TDbMedia& panel) = 0;
    virtual void EraseSelectFrame(TDbMedia& panel) = 0;
    // Repaints one panel at once.
    virtual void RepaintPanel(TDbMedia& panel) = 0;
    // Shows the number of media of the list.
    virtual void RefreshMediaCount() = 0;
    // Repaints the whole window at once.
    virtual void Repaint() = 0;
    // Minimises the window (its folder is being removed).
    virtual void Minimize() = 0;
    // The window's selection.
    virtual TSelList& Selection() = 0;
    // The list the window shows is being freed: the window must not use it
    // any more.
    virtual void ListDestroyed() {}
};

// The selection of one folder window, in the order of selection; it does
// not own the panels. Its last element is the current medium of commands
// on one medium, its first the one the property windows show.
class TSelList {
public:
    // view draws the frames; null draws nothing (the state still changes).
    explicit TSelList(MediaListView* view = nullptr) : view_(view) {}

    // Clears the selection, then adds panel and draws its frame.
    void SelectOnly(const TDbMediaRef& panel);
    // Appends panel, draws its frame and repaints it at once.
    void AddSelect(const TDbMediaRef& panel);
    // Removes all, from the last to the first; a removed panel's frame is
    // erased when its MediaPath is not empty.
    void ClearSelection();
    // Removes every element but the last, erasing each removed panel's frame
    // and repainting it.
    void KeepLastOnly();
    // Takes panel out without touching its frame.
    void Remove(const TDbMedia* panel);

    // The live elements in selection order (freed panels dropped).
    std::vector<TDbMediaRef> Items() const;
    int Count() const;
    bool Contains(const TDbMedia* panel) const;
    TDbMediaRef First() const;
    TDbMediaRef Last() const;

private:
    void Prune() const;
    void Erase(TDbMedia& panel, bool repaint);

    MediaListView* view_;
    mutable std::vector<std::weak_ptr<TDbMedia>> items_;
};

// The media of one folder in ascending key order. It owns its panels.
class TDbMediaList {
public:
    // tables must outlive the list (its destructor writes once more).
    TDbMediaList(FolderTables& tables, int panelWidth, int panelHeight, int panelBorder);
    // Writes the key of every IndexDirty panel once more, frees the panels.
    ~TDbMediaList();
    TDbMediaList(const TDbMediaList&) = delete;
    TDbMediaList& operator=(const TDbMediaList&) = delete;

    int PanelWidth;
    int PanelHeight;
    int PanelBorder;
    // The folder window showing the list, or null.
    MediaListView* Window = nullptr;

    // Puts panel (new, or taken out of another list) at pos (0..Count),
    // stores its folder and key, and shows it in the window. False, and
    // nothing changed, for a null panel, a panel already in the list or a
    // position outside 0..Count.
    bool InsertMedia(TDbMediaRef panel, int pos, const std::string& folderId);
    // Moves a panel of the list to newPos (0..Count). False for a panel not
    // in the list or a position outside 0..Count; its own position changes
    // nothing and writes nothing.
    bool MoveMedia(const TDbMedia* panel, int newPos);
    // Takes panel out without deleting its row or freeing it (the caller
    // keeps its reference); the former position, -1 when not in the list.
    int RemoveMedia(const TDbMedia* panel);
    // Deletes the panel's row (not for the search-result folder, whose
    // FolderOID is "-1") and frees the panel; the former position, -1 when
    // not in the list. The caller re-lays out.
    int DeleteMedia(const TDbMedia* panel, const std::string& folderOid);
    // Renumbers the media 0, 1000, 2000, ... and writes every key; a panel
    // whose write failed stays IndexDirty.
    void ResetIndex();
    // Puts the panels named in order first, in that order (the others keep
    // theirs after them), then renumbers and writes every key as ResetIndex.
    void SortAs(const std::vector<const TDbMedia*>& order);

    // Uploads fileName as a new medium of folderId with key index and
    // appends its panel (titled with the file's name, typed by its
    // extension; an unknown extension stays an OLE medium unless asText,
    // which makes it text). The key is written by the upload itself. When a
    // window shows the list the panel is placed at the end, gets its
    // picture and becomes the only selected medium. Null when the upload
    // fails: then nothing is appended (the upload showed its message).
    TDbMediaRef InsertMediaFile(const std::string& fileName, const std::string& folderId, double index,
                                bool asText = false);

    // Appends a panel as it was loaded, without writing anything (start-up
    // and search results).
    void AppendLoaded(TDbMediaRef panel);

    int Count() const { return static_cast<int>(items_.size()); }
    const TDbMediaRef& At(int pos) const { return items_[static_cast<std::size_t>(pos)]; }
    // The position of panel, -1 when not in the list.
    int IndexOf(const TDbMedia* panel) const;
    const std::vector<TDbMediaRef>& Items() const { return items_; }

private:
    void StoreKey(TDbMedia& panel);

    FolderTables& tables_;
    std::vector<TDbMediaRef> items_;
};

// One folder: its row and its media.
struct TDbFolder {
    TsFolder Folder;
    std::unique_ptr<TDbMediaList> MediaList;

    // True for a search-result folder (its panels stand for rows of other
    // folders).
    bool IsSearchResult() const { return Folder.OID == kMemoryOid; }
};

// A search-result folder (OID and FolderId "-1") holding one panel per
// record, in the records' order, its panels sized width x height with
// borderWidth (the record's own sizes stay 0); nothing is written.
std::unique_ptr<TDbFolder> MakeSearchResultFolder(FolderTables& tables, const std::string& title,
                                                  const std::vector<TsMedia>& media, int width, int height,
                                                  int borderWidth);

// A list of folders; it owns them. The main window's FolderList holds every
// stored folder.
class TDbFolderList {
public:
    // tables must outlive the list.
    explicit TDbFolderList(FolderTables& tables) : tables_(tables) {}
    ~TDbFolderList() { ClearList(); }
    TDbFolderList(const TDbFolderList&) = delete;
    TDbFolderList& operator=(const TDbFolderList&) = delete;

    // Loads every folder and every medium (start-up). A folder stored
    // without key gets the running maximum + 1000, written at once. Empty
    // sizes take the defaults. False when a table cannot be read at all.
    bool FillList(int defaultWidth, int defaultHeight, int defaultBorder);
    // The media pass of FillList: each row lands in the folder whose
    // FolderId has its value; a row naming no folder is dropped.
    bool FillFolderMediaList();
    // Frees every folder with its media, from the last to the first.
    void ClearList();
    // Inserts a folder row and appends the folder with the key largest + 1000
    // (written at once); null after message 1010.
    TDbFolder* NewFolder(const std::string& title, int width, int height, int borderWidth);
    // Deletes the folder's rows and frees it; false after message 1009. The
    // caller closes its window.
    bool RemoveFolder(const TDbFolder* folder);
    // Moves a folder to list position newPos with a fitting key.
    void PosMove(const TDbFolder* folder, int newPos);
    // Renumbers the folders 0, 1000, 2000, ... and writes every key.
    void ResetIndex();
    // Puts the folders named in order first, in that order (the others
    // keep theirs after them), then renumbers and writes every key.
    void SortAs(const std::vector<const TDbFolder*>& order);

    // Appends a folder made elsewhere (search results).
    TDbFolder* Append(std::unique_ptr<TDbFolder> folder);
    // Moves folder out of from (the search results) to the end of this
    // list once it is stored: it takes the key after every other folder,
    // written at once, so the next start lists it there. Null when from
    // does not hold it or it has no row yet (it stays in from then).
    TDbFolder* AdoptStored(TDbFolderList& from, const TDbFolder* folder);

    int Count() const { return static_cast<int>(items_.size()); }
    TDbFolder* At(int pos) const { return items_[static_cast<std::size_t>(pos)].get(); }
    int IndexOf(const TDbFolder* folder) const;
    // The folder whose FolderId has the value of folderId, or null.
    TDbFolder* FindByFolderId(const std::string& folderId) const;
    // A folder fetch failed at start-up: the program must end.
    bool TerminateRequested() const { return terminate_; }

private:
    std::unique_ptr<TDbFolder> MakeFolder(const TsFolder& row);

    FolderTables& tables_;
    std::vector<std::unique_ptr<TDbFolder>> items_;
    bool terminate_ = false;
};

// -1, 0 or 1 as folder a's key is smaller than, equal to or greater than b's.
int CompareFolders(const TDbFolder& a, const TDbFolder& b);

// Whether an order key makes its list renumber itself: below 0, or with a
// fractional part above 0.
bool KeyNeedsReset(double key);

// The media waiting to be pasted (copied or cut), as weak references: a
// panel freed in the meantime is gone from the clipboard too.
class MediaClipboard {
public:
    // Replaces the content; every panel's Cut becomes cut.
    void Set(const std::vector<TDbMediaRef>& panels, bool cut);
    // Empties the clipboard and clears the Cut flag of the panels still alive.
    void Clear();
    // The live panels in the order given.
    std::vector<TDbMediaRef> Items() const;
    bool IsCut() const { return cut_; }

private:
    std::vector<std::weak_ptr<TDbMedia>> items_;
    bool cut_ = false;
};
