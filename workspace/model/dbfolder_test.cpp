// The folder and media model on recording table routines and a recording
// folder window: order keys, loading, the window operations, selection and
// clipboard references.
#include <gtest/gtest.h>

#include "workspace/model/testkit/modelfake.h"

namespace {

using Strings = std::vector<std::string>;

// The path is not empty by default because ClearSelection erases a frame only for a panel with a
// MediaPath; a test passes "" to get the other case.
TDbMediaRef Panel(const std::string& oid, double key = 0, const std::string& path = "/fo/x") {
    TsMedia m;
    m.OID = oid;
    m.Title = oid;
    m.MediaPath = path;
    m.Index = key;
    return std::make_shared<TDbMedia>(m);
}

// "OID key" of every panel in list order.
Strings Keys(const TDbMediaList& list) {
    // Joining OID and key in one string lets a single comparison check both the order and the
    // numbers, and %g keeps a fraction such as 0.5 visible.
    Strings out;
    for (const TDbMediaRef& p : list.Items()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s %g", p->Media.OID.c_str(), p->Media.Index);
        out.push_back(buf);
    }
    return out;
}

Strings Keys(const TDbFolderList& list) {
    Strings out;
    for (int i = 0; i < list.Count(); ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s %g", list.At(i)->Folder.OID.c_str(), list.At(i)->Folder.Index);
        out.push_back(buf);
    }
    return out;
}

// Builds a folder row as the text columns a read delivers. An empty index stands for a folder
// stored without key, an empty width for one that takes the default.
DbRow FolderRow(const std::string& oid, const std::string& folderId, const std::string& index,
                const std::string& width = "80") {
    return {oid, folderId, "T" + oid, width, "100", "3", index};
}

// The title repeats the OID, and the path is never empty. folderId is passed on as written, so a
// test can give it blanks or stray letters.
DbRow MediaRow(const std::string& oid, const std::string& folderId, const std::string& index) {
    return {oid, folderId, oid, "/fo/" + oid, "1", index, ""};
}

class WsModel : public ::testing::Test {
protected:
    void SetUp() override { BuildMessageList(); }
    // As a fixture member it outlives every list a test body creates, which the lists need because
    // their destructors may still write.
    RecordingTables tables;
};

// ---- order keys ----

struct MediaKeyCase {
    const char* name;
    std::vector<double> keys;  // the panels M0, M1, ... before
    bool move;                 // MoveMedia of M<from>, else InsertMedia of N
    // Read only when move is set; an insert ignores it.
    int from;
    int pos;
    bool ok;
    Strings after;   // "OID key" in list order
    Strings writes;  // every UpdateMediaIndex
};

TEST_F(WsModel, MediaOrderKeys) {
    // For a move, pos names a gap in the order before the panel is taken out: M0 moved to 2 lands
    // before M2, with the mean of 1000 and 2000, and ends at position 1. The writes include the
    // key that triggers a renumbering: an insert before key 0 first stores -1000, one between 0
    // and 1 first stores 0.5, and then every panel is written in list order.
    const MediaKeyCase cases[] = {
        {"insert into an empty list", {}, false, 0, 0, true, {"N 0"}, {"UpdateMediaIndex N 0"}},
        {"insert at 0 renumbers",
         {0, 1000},
         false,
         0,
         0,
         true,
         {"N 0", "M0 1000", "M1 2000"},
         {"UpdateMediaIndex N -1000", "UpdateMediaIndex N 0", "UpdateMediaIndex M0 1000",
          "UpdateMediaIndex M1 2000"}},
        {"insert between 0 and 1000", {0, 1000}, false, 0, 1, true, {"M0 0", "N 500", "M1 1000"},
         {"UpdateMediaIndex N 500"}},
        {"insert between 0 and 1 renumbers",
         {0, 1},
         false,
         0,
         1,
         true,
         {"M0 0", "N 1000", "M1 2000"},
         {"UpdateMediaIndex N 0.5", "UpdateMediaIndex M0 0", "UpdateMediaIndex N 1000", "UpdateMediaIndex M1 2000"}},
        {"insert at Count appends", {0, 1000}, false, 0, 2, true, {"M0 0", "M1 1000", "N 2000"},
         {"UpdateMediaIndex N 2000"}},
        {"insert beyond Count", {0, 1000}, false, 0, 3, false, {"M0 0", "M1 1000"}, {}},
        {"move the first to 2",
         {0, 1000, 2000, 3000},
         true,
         0,
         2,
         true,
         {"M1 1000", "M0 1500", "M2 2000", "M3 3000"},
         {"UpdateMediaIndex M0 1500"}},
        {"move the last to 1", {0, 1000, 2000}, true, 2, 1, true, {"M0 0", "M2 500", "M1 1000"},
         {"UpdateMediaIndex M2 500"}},
        {"move to Count appends", {0, 1000, 2000}, true, 0, 3, true, {"M1 1000", "M2 2000", "M0 3000"},
         {"UpdateMediaIndex M0 3000"}},
        {"move to 0 renumbers",
         {0, 1000, 2000},
         true,
         2,
         0,
         true,
         {"M2 0", "M0 1000", "M1 2000"},
         {"UpdateMediaIndex M2 -1000", "UpdateMediaIndex M2 0", "UpdateMediaIndex M0 1000",
          "UpdateMediaIndex M1 2000"}},
        {"move to its own place", {0, 1000, 2000}, true, 1, 1, true, {"M0 0", "M1 1000", "M2 2000"}, {}},
        {"move beyond Count", {0, 1000}, true, 0, 3, false, {"M0 0", "M1 1000"}, {}},
    };
    for (const MediaKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case, so that writes holds this case's calls and nothing from
        // the one before.
        RecordingTables t;
        {
            // The inner block frees the list before the last check, which can then see whether the
            // destructor wrote anything. AppendLoaded writes nothing, so setting up the keys
            // leaves no trace in the calls.
            TDbMediaList list(t, 80, 100, 3);
            for (std::size_t i = 0; i < c.keys.size(); ++i)
                list.AppendLoaded(Panel("M" + std::to_string(i), c.keys[i]));
            bool ok = false;
            if (c.move) {
                ok = list.MoveMedia(list.At(c.from).get(), c.pos);
            } else {
                // An insert stores the folder as well as the key, since the panel may come from
                // another list; a move inside the list stores the key alone.
                ok = list.InsertMedia(Panel("N"), c.pos, "7");
                if (ok) {
                    EXPECT_EQ(t.Calls("MoveMediaToFolder"), Strings{"MoveMediaToFolder N 7"});
                }
            }
            EXPECT_EQ(ok, c.ok);
            EXPECT_EQ(Keys(list), c.after);
            EXPECT_EQ(t.Calls("UpdateMediaIndex"), c.writes);
        }
        // Nothing was dirty: the list's end writes nothing more.
        EXPECT_EQ(t.Calls("UpdateMediaIndex"), c.writes);
    }
}

struct FolderKeyCase {
    const char* name;
    // Text and not numbers, because the keys reach the list through loaded rows.
    std::vector<std::string> keys;
    int from;
    int pos;
    Strings after;
    Strings writes;
};

TEST_F(WsModel, FolderOrderKeys) {
    // Unlike MoveMedia, PosMove takes the position the folder has afterwards: F0 moved to 2 ends
    // at index 2, between 2000 and 3000, with key 2500. The last valid position is therefore Count
    // - 1, and 3 in a list of three changes nothing. Moving before a first key of 1000 gives 0 and
    // one write; before 0 it gives -1000 and renumbers all.
    const FolderKeyCase cases[] = {
        {"third to 0", {"1000", "2000", "3000"}, 2, 0, {"F2 0", "F0 1000", "F1 2000"}, {"UpdateFolderIndex F2 0"}},
        {"third to 0 when the first is 0",
         {"0", "1000", "2000"},
         2,
         0,
         {"F2 0", "F0 1000", "F1 2000"},
         {"UpdateFolderIndex F2 -1000", "UpdateFolderIndex F2 0", "UpdateFolderIndex F0 1000",
          "UpdateFolderIndex F1 2000"}},
        {"first to 2, from an earlier place",
         {"0", "1000", "2000", "3000"},
         0,
         2,
         {"F1 1000", "F2 2000", "F0 2500", "F3 3000"},
         {"UpdateFolderIndex F0 2500"}},
        {"last to 1, from a later place",
         {"0", "1000", "2000", "3000"},
         3,
         1,
         {"F0 0", "F3 500", "F1 1000", "F2 2000"},
         {"UpdateFolderIndex F3 500"}},
        {"first to the end", {"0", "1000", "2000"}, 0, 2, {"F1 1000", "F2 2000", "F0 3000"},
         {"UpdateFolderIndex F0 3000"}},
        {"its own place", {"0", "1000", "2000"}, 1, 1, {"F0 0", "F1 1000", "F2 2000"}, {}},
        {"beyond the end", {"0", "1000", "2000"}, 1, 3, {"F0 0", "F1 1000", "F2 2000"}, {}},
    };
    for (const FolderKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTables t;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            t.folderRows.push_back(FolderRow("F" + std::to_string(i), std::to_string(i + 1), c.keys[i]));
        TDbFolderList list(t);
        // Every row here has a key, so loading writes none and the recorded writes are those of
        // PosMove.
        ASSERT_TRUE(list.FillList(80, 100, 3));
        list.PosMove(list.At(c.from), c.pos);
        EXPECT_EQ(Keys(list), c.after);
        EXPECT_EQ(t.Calls("UpdateFolderIndex"), c.writes);
    }
}

// ---- loading ----

TEST_F(WsModel, LoadKeysDefaultsAndFolderOfEachRow) {
    // The running maximum starts from this value and not from the rows: F1 gets 2500 + 1000 =
    // 3500, and F3, the next without key, gets 4500.
    tables.maxFolderIndex = 2500;
    tables.folderRows = {FolderRow("F1", " 1", ""),       FolderRow("F2", "2", "500", ""),
                         FolderRow("F3", "3", ""),        FolderRow("F4", "4", "500")};
    // Rows name their folder with and without the engine's leading blanks,
    // an orphan row comes first and another sits between two folders.
    tables.mediaRows = {MediaRow("X0", "9", "0"),   MediaRow("A0", "1", "0"), MediaRow("A1", " 1", "1000"),
                        MediaRow("X1", "2x", "0"), MediaRow("B0", " 2", "0"), MediaRow("C0", "3 ", "5"),
                        MediaRow("D0", "4", "0"),   MediaRow("A2", "1", "2000")};
    TDbFolderList list(tables);
    // The defaults differ from the 80, 100 and 3 of the rows, so each size checked below shows
    // where it came from.
    ASSERT_TRUE(list.FillList(64, 48, 1));
    EXPECT_TRUE(tables.sink.shown.empty());
    // Stored without a key: the running maximum + 1000, written at once;
    // equal keys keep their FolderId order.
    EXPECT_EQ(Keys(list), (Strings{"F2 500", "F4 500", "F1 3500", "F3 4500"}));
    // The writes follow the order of the rows read, before the folders are sorted by key.
    EXPECT_EQ(tables.Calls("UpdateFolderIndex"), (Strings{"UpdateFolderIndex F1 3500", "UpdateFolderIndex F3 4500"}));
    // The default goes into the folder's own record as well as into the panel size of its media
    // list.
    EXPECT_EQ(list.At(0)->Folder.Width, 64);
    EXPECT_EQ(list.At(0)->MediaList->PanelWidth, 64);
    EXPECT_EQ(list.At(1)->MediaList->PanelHeight, 100);
    // A0 and A1 spell the folder "1" and " 1" and still meet, because ids are compared by value.
    // A2 arrives after rows of other folders and finds its way back to this one.
    EXPECT_EQ(Keys(*list.FindByFolderId("1")->MediaList), (Strings{"A0 0", "A1 1000", "A2 2000"}));
    // "3 " is the value 3 as well: a trailing blank is allowed by the
    // integer reading.
    EXPECT_EQ(Keys(*list.FindByFolderId("3")->MediaList), Strings{"C0 5"});
    // X1 names "2x", which is no integer, so it is dropped and not counted to folder 2.
    EXPECT_EQ(Keys(*list.FindByFolderId("2")->MediaList), Strings{"B0 0"});
    EXPECT_EQ(Keys(*list.FindByFolderId("4")->MediaList), Strings{"D0 0"});
    EXPECT_EQ(tables.Calls("UpdateMediaIndex"), Strings{});
}

TEST_F(WsModel, LoadWithoutFoldersDropsEveryRow) {
    tables.mediaRows = {MediaRow("X0", "1", "0"), MediaRow("X1", "2", "0")};
    TDbFolderList list(tables);
    // Dropping every row is no failure: FillList returns false only when a table cannot be read at
    // all.
    EXPECT_TRUE(list.FillList(80, 100, 3));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(WsModel, LoadFailures) {
    {
        SCOPED_TRACE("folder statement refused");
        RecordingTables t;
        // A refused statement ends the load at once, so the media table is not even asked for.
        t.folderRead = TableRead::OpenFailed;
        TDbFolderList list(t);
        EXPECT_FALSE(list.FillList(80, 100, 3));
        EXPECT_EQ(t.sink.Texts(), Strings{"Retrieve table data failed:Folder"});
        EXPECT_EQ(t.Calls("ReadMediaRows"), Strings{});
    }
    {
        SCOPED_TRACE("folder fetch fails, connect failed");
        RecordingTables t;
        t.connectFailed = true;
        t.folderRows = {FolderRow("F1", "1", "0")};
        // The rows delivered before the failing fetch are kept and the media pass still runs.
        // FillList returns true, and the caller learns only from TerminateRequested that the
        // program must end.
        t.folderRead = TableRead::FetchFailed;
        t.mediaRows = {MediaRow("A0", "1", "0")};
        TDbFolderList list(t);
        EXPECT_TRUE(list.FillList(80, 100, 3));
        EXPECT_EQ(t.sink.Texts(), (Strings{"Connect failed!", "Retrieve table data failed:Folder"}));
        EXPECT_TRUE(list.TerminateRequested());
        EXPECT_EQ(list.At(0)->MediaList->Count(), 1);
    }
    {
        SCOPED_TRACE("media fetch fails");
        RecordingTables t;
        t.folderRows = {FolderRow("F1", "1", "0")};
        t.mediaRows = {MediaRow("A0", "1", "0")};
        // A failing media fetch also keeps what was read, but unlike a failing folder fetch it
        // does not ask the program to end.
        t.mediaRead = TableRead::FetchFailed;
        TDbFolderList list(t);
        EXPECT_TRUE(list.FillList(80, 100, 3));
        EXPECT_EQ(t.sink.Texts(), Strings{"Retrieve table data failed:MediaData"});
        EXPECT_FALSE(list.TerminateRequested());
        EXPECT_EQ(list.At(0)->MediaList->Count(), 1);
    }
    {
        SCOPED_TRACE("media statement refused");
        RecordingTables t;
        t.folderRows = {FolderRow("F1", "1", "0")};
        t.mediaRead = TableRead::OpenFailed;
        TDbFolderList list(t);
        EXPECT_FALSE(list.FillList(80, 100, 3));
        EXPECT_EQ(t.sink.Texts(), Strings{"Retrieve table data failed:MediaData"});
        // The folders loaded before the refused media statement stay in the list although FillList
        // returned false.
        EXPECT_EQ(list.Count(), 1);
    }
}

// ---- dirty keys ----

TEST_F(WsModel, FailedKeyWriteIsRetriedOnceAtTheEnd) {
    // Each entry uses up one failure. N fails on its first key, -1000, and succeeds with 0 in the
    // renumbering. M1 fails in that renumbering and again in ResetIndex, which leaves the
    // destructor's write as the first to succeed.
    tables.failMediaIndexOnce = {"M1", "M1", "N"};
    {
        TDbMediaList list(tables, 80, 100, 3);
        list.AppendLoaded(Panel("M0", 0));
        list.AppendLoaded(Panel("M1", 1000));
        // N's write fails; the renumbering writes every key, M1's twice
        // failing, N's now succeeding.
        ASSERT_TRUE(list.InsertMedia(Panel("N"), 0, "1"));
        EXPECT_EQ(Keys(list), (Strings{"N 0", "M0 1000", "M1 2000"}));
        EXPECT_FALSE(list.At(0)->IndexDirty);
        EXPECT_TRUE(list.At(2)->IndexDirty);
        list.ResetIndex();
        EXPECT_TRUE(list.At(2)->IndexDirty);
        tables.calls.clear();
    }
    // Comparing all calls shows that the destructor writes only the panel still dirty, with its
    // latest key, and does so once.
    EXPECT_EQ(tables.calls, Strings{"UpdateMediaIndex M1 2000"});
}

// ---- the window ----

TEST_F(WsModel, WindowFollowsInsertMoveRemoveAndDelete) {
    // Declared before the list so that it is destroyed after it: a list being freed still tells
    // its window so.
    RecordingView view;
    MediaClipboard clip;
    TDbMediaList list(tables, 80, 100, 3);
    list.Window = &view;
    list.AppendLoaded(Panel("M0", 0));
    list.AppendLoaded(Panel("M1", 1000));
    view.selection.AddSelect(list.At(0));
    view.calls.clear();

    TDbMediaRef n = Panel("N");
    ASSERT_TRUE(list.InsertMedia(n, 1, "1"));
    // The panels are placed before the new one gets its picture, and only then does the selection
    // change hands. M0's frame is erased because Panel gave it a path.
    EXPECT_EQ(view.calls, (Strings{"RelayoutFrom 1", "ShowPicture N", "Erase M0", "Draw N", "RefreshMediaCount"}));
    EXPECT_EQ(n->Parent, &view);
    EXPECT_EQ(view.selection.Items(), std::vector<TDbMediaRef>{n});
    EXPECT_FALSE(list.At(0)->Selected);

    // One selected: the moved panel becomes the selection.
    view.calls.clear();
    // Position 3 is Count, so M0 goes behind M1 and gets 1000 + 1000 = 2000. No media count is
    // refreshed, as a move does not change it.
    ASSERT_TRUE(list.MoveMedia(list.At(0).get(), 3));
    EXPECT_EQ(view.calls, (Strings{"RelayoutRange 0 3", "Erase N", "Draw M0"}));
    EXPECT_EQ(Keys(list), (Strings{"N 500", "M1 1000", "M0 2000"}));

    // Taken out to go elsewhere: the caller keeps it.
    view.calls.clear();
    TDbMediaRef m1 = list.At(1);
    EXPECT_EQ(list.RemoveMedia(m1.get()), 1);
    // Taking a panel out refreshes the count but places nothing anew; the remaining panels keep
    // their places until the caller lays them out.
    EXPECT_EQ(view.calls, (Strings{"RefreshMediaCount"}));
    EXPECT_EQ(list.RemoveMedia(m1.get()), -1);

    // Deleted while selected and on the clipboard: its row goes, the
    // references drop it.
    clip.Set({list.At(1), n}, true);
    EXPECT_TRUE(n->Cut);
    // M0 was appended as loaded and not inserted, so it is given its picture here to be deleted as
    // a visible panel.
    view.ShowPicture(*list.At(1));
    view.selection.AddSelect(n);
    view.calls.clear();
    tables.calls.clear();
    // A weak reference, because a strong one would keep M0 alive. The temporary from lock() ends
    // with the statement that deletes the panel, so expired() afterwards tells whether the list
    // let go of it.
    std::weak_ptr<TDbMedia> m0 = list.At(1);
    EXPECT_EQ(list.DeleteMedia(m0.lock().get(), "F1"), 1);
    EXPECT_EQ(tables.calls, Strings{"DeleteMediaRow M0"});
    EXPECT_EQ(view.calls, Strings{"Repaint"});
    EXPECT_TRUE(m0.expired());
    EXPECT_EQ(view.selection.Items(), std::vector<TDbMediaRef>{n});
    EXPECT_EQ(clip.Items(), std::vector<TDbMediaRef>{n});
    clip.Clear();
    EXPECT_FALSE(n->Cut);

    // The search-result folder's panels stand for other folders' rows.
    tables.calls.clear();
    // n leaves the list here but lives on through the test's own reference.
    EXPECT_EQ(list.DeleteMedia(n.get(), kMemoryOid), 0);
    EXPECT_EQ(tables.Calls("DeleteMediaRow"), Strings{});
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(WsModel, Selection) {
    RecordingView view;
    TSelList& sel = view.selection;
    TDbMediaRef a = Panel("A");
    TDbMediaRef b = Panel("B", 0, "");
    TDbMediaRef c = Panel("C");
    // SelectOnly draws the frame without repainting the panel, while AddSelect does both; the
    // calls expected below differ for A in just that.
    sel.SelectOnly(a);
    sel.AddSelect(b);
    sel.AddSelect(c);
    EXPECT_EQ(view.calls, (Strings{"Draw A", "Draw B", "RepaintPanel B", "Draw C", "RepaintPanel C"}));
    EXPECT_EQ(sel.First(), a);
    EXPECT_EQ(sel.Last(), c);

    view.calls.clear();
    sel.ClearSelection();
    // From the last to the first; B has no medium file and keeps its frame.
    EXPECT_EQ(view.calls, (Strings{"Erase C", "Erase A"}));
    EXPECT_EQ(sel.Count(), 0);
    // Selected follows the drawn frame and not membership: B is out of the selection, yet its flag
    // stays set.
    EXPECT_TRUE(b->Selected);

    sel.AddSelect(a);
    sel.AddSelect(b);
    sel.AddSelect(c);
    view.calls.clear();
    // Works from the first element on and pays no regard to MediaPath, so B's frame is erased here
    // although ClearSelection left it.
    sel.KeepLastOnly();
    EXPECT_EQ(view.calls, (Strings{"Erase A", "RepaintPanel A", "Erase B", "RepaintPanel B"}));
    EXPECT_EQ(sel.Items(), std::vector<TDbMediaRef>{c});
    // The selection holds weak references, so this frees C, and the selection becomes empty
    // without being told.
    c.reset();
    EXPECT_EQ(sel.Count(), 0);
    EXPECT_EQ(sel.Last(), nullptr);
}

// ---- folders ----

TEST_F(WsModel, NewAndRemoveFolder) {
    // The largest key belongs to the first row and ends up last in the list; the new folder's 4000
    // is 3000 + 1000.
    tables.folderRows = {FolderRow("F0", "1", "3000"), FolderRow("F1", "2", "1000")};
    tables.nextFolderId = 3;
    TDbFolderList list(tables);
    ASSERT_TRUE(list.FillList(80, 100, 3));
    tables.calls.clear();
    TDbFolder* f = list.NewFolder("New", 90, 60, 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Folder.Index, 4000);
    EXPECT_EQ(f->MediaList->PanelWidth, 90);
    // The row is inserted first and its key written by a second call, since the key update needs
    // the OID of the new row.
    EXPECT_EQ(tables.calls, (Strings{"InsertFolderRow New", "UpdateFolderIndex F3 4000"}));
    EXPECT_EQ(list.IndexOf(f), 2);

    tables.failInsertFolder = true;
    EXPECT_EQ(list.NewFolder("Bad", 90, 60, 2), nullptr);
    EXPECT_EQ(tables.sink.Texts(), Strings{"Create folder failed!"});
    EXPECT_EQ(list.Count(), 3);

    RecordingView view;
    f->MediaList->Window = &view;
    // A refused delete leaves the folder in the list, so f stays valid for the second try. After
    // the successful one f points to a freed folder and must not be used.
    tables.failDeleteFolder = true;
    EXPECT_FALSE(list.RemoveFolder(f));
    EXPECT_EQ(tables.sink.Texts().back(), "Remove folder failed!");
    EXPECT_EQ(list.Count(), 3);
    tables.failDeleteFolder = false;
    view.calls.clear();
    EXPECT_TRUE(list.RemoveFolder(f));
    // The window is minimised while the list still exists and told of its end afterwards, so it
    // can drop its pointer to the list.
    EXPECT_EQ(view.calls, (Strings{"Minimize", "ListDestroyed"}));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(tables.Calls("DeleteFolderRows"), (Strings{"DeleteFolderRows F3 3", "DeleteFolderRows F3 3"}));
}

}  // namespace
