// Moving and copying media between folders, shared by the folder windows
// and the folder explorer: a copy into a folder (a new row sharing the
// stored file), a move out of one folder into another, and the media
// clipboard's copy, cut and paste. Each keeps the folders' lists and rows,
// the open windows' selections and the explorer's nodes in step.
//
// The clipboard holds the panels themselves. A cut medium stays where it
// is, marked, until it is pasted: the paste makes the copies first and
// deletes a cut medium only once its copy exists, so a failed copy loses
// nothing. Copying or cutting anew unmarks what the clipboard held before;
// it stays in its folder. Cut media never pasted are deleted when the
// program closes (the main window's shutdown).
#pragma once

#include <vector>

#include "workspace/db/wsdbcall.h"
#include "workspace/model/dbfolder.h"

namespace tessarin {

// The explorer's tree as the moves see it.
class MediaNodes {
public:
    virtual ~MediaNodes() = default;
    // Gives medium m, now at position p of folder f's list, its node at
    // child position p of f's node: its existing node moves there (from
    // wherever it stood), else a new node is made and selected.
    virtual void PlaceNode(TDbFolder& f, const TDbMediaRef& m, int p) = 0;
    // Deletes the node of medium m of folder f, when there is one.
    virtual void DeleteNode(TDbFolder& f, const TDbMedia& m) = 0;
    // Shows that a medium was marked or unmarked as cut.
    virtual void CutChanged() {}
};

class MediaMoves {
public:
    // session: where copies are written; folders: every stored folder;
    // nodes may be set later (the explorer is made after the folder list).
    MediaMoves(DbSession& session, TDbFolderList& folders, MediaClipboard& clipboard)
        : session_(session), folders_(folders), clipboard_(clipboard) {}

    MediaNodes* Nodes = nullptr;

    // A copy of src as a new medium at position pos of folder f (clamped to
    // its list). Null, and nothing changed, when the row could not be
    // written (the table layer showed its message).
    TDbMediaRef CopyTo(const TDbMedia& src, TDbFolder& f, int pos);
    // Takes m out of folder g: out of g's list (its row stays), out of the
    // selection of g's window, which selects the medium before m's old
    // place when lastOfBatch (the batch's final one) and g is not empty;
    // its picture goes. The former position, -1 when m was not in g.
    int TakeOut(TDbFolder& g, const TDbMediaRef& m, bool lastOfBatch);
    // Takes m out of g and puts it at position pos of f (clamped), with its
    // node. False when m is not in g.
    bool MoveTo(TDbFolder& g, const TDbMediaRef& m, TDbFolder& f, int pos, bool lastOfBatch);

    // The stored folder whose list holds m, or null.
    TDbFolder* FolderOf(const TDbMedia& m) const;

    // The clipboard commands. Copy and Cut replace the content (an empty
    // list empties it); Paste puts copies of the content at pos of f in
    // the reverse order of the clipboard, deletes the cut media that were
    // copied, and leaves the new copies on the clipboard (copied, not cut),
    // so that pasting again makes further copies. Nothing for a search
    // result or an empty clipboard. The number of copies made.
    void Copy(const std::vector<TDbMediaRef>& media);
    void Cut(const std::vector<TDbMediaRef>& media);
    int Paste(TDbFolder& f, int pos);
    MediaClipboard& Clipboard() { return clipboard_; }

private:
    void Repaint(const std::vector<TDbMediaRef>& media);

    DbSession& session_;
    TDbFolderList& folders_;
    MediaClipboard& clipboard_;
};

}  // namespace tessarin
