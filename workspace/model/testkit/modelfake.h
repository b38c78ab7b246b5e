// Stand-ins for tests of the folder and media model and the windows above
// it: table routines that record every call (on their own, with scripted
// rows, or forwarding to real tables) and a folder window that records
// every operation the model asks of it.
#pragma once
#include <set>
#include <string>
#include <vector>

#include "workspace/db/testkit/wsdbfake.h"
#include "workspace/model/dbfolder.h"

// Records each call as one line, for instance "UpdateMediaIndex M1 -1000",
// "UpdateFolderIndex F3 2000", "MoveMediaToFolder M1 7",
// "DeleteMediaRow M1", "DeleteFolderRows F1 1", "InsertFolderRow Title".
// Keys are written with "%g". Without an inner table set the answers come
// from the fields below; with one, every call is forwarded to it unless a
// failure is scripted.
class RecordingTables final : public FolderTables {
public:
    explicit RecordingTables(FolderTables* inner = nullptr) : inner_(inner) {}

    std::vector<std::string> calls;
    // The lines beginning with prefix (e.g. "UpdateMediaIndex").
    std::vector<std::string> Calls(const std::string& prefix) const;

    // Scripted answers (no inner tables).
    RecordingSink sink;
    bool connectFailed = false;
    std::vector<DbRow> folderRows;
    std::vector<DbRow> mediaRows;
    TableRead folderRead = TableRead::Ok;
    TableRead mediaRead = TableRead::Ok;
    double maxFolderIndex = 0;
    int nextFolderId = 1;  // InsertFolderRow hands out "F<n>" / "<n>"
    // Failures, for inner tables too: the OIDs whose next UpdateMediaIndex
    // (each once) fails, and routines that always fail.
    std::multiset<std::string> failMediaIndexOnce;
    bool failInsertFolder = false;
    bool failDeleteFolder = false;

    MessageSink* Sink() override { return inner_ != nullptr ? inner_->Sink() : &sink; }
    bool ConnectFailed() override { return inner_ != nullptr ? inner_->ConnectFailed() : connectFailed; }
    TableRead ReadFolderRows(std::vector<DbRow>* rows) override;
    TableRead ReadMediaRows(std::vector<DbRow>* rows) override;
    double GetMaxFolderIndex() override;
    bool InsertFolderRow(const std::string& title, TsFolder& out, int width, int height, int borderWidth) override;
    bool UpdateFolderIndex(const std::string& oid, double index) override;
    bool DeleteFolderRows(const std::string& oid, const std::string& folderId) override;
    bool DeleteMediaRow(const std::string& oid) override;
    bool MoveMediaToFolder(const std::string& oid, const std::string& folderId) override;
    bool UpdateMediaIndex(const std::string& oid, double index) override;

private:
    FolderTables* inner_;
};

// A folder window that records what the model asks of it, one line each:
// "RelayoutFrom 2", "RelayoutRange 0 3", "ShowPicture M1", "Draw M1",
// "Erase M1", "RepaintPanel M1", "RefreshMediaCount", "Repaint",
// "Minimize", "ListDestroyed". ShowPicture gives the panel its parent and a
// picture as a window does.
class RecordingView final : public MediaListView {
public:
    RecordingView() : selection(this) {}

    std::vector<std::string> calls;
    TSelList selection;

    void RelayoutFrom(int start) override;
    void RelayoutRange(int a, int b) override;
    void ShowPicture(TDbMedia& panel) override;
    void DrawSelectFrame(TDbMedia& panel) override;
    void EraseSelectFrame(TDbMedia& panel) override;
    void RepaintPanel(TDbMedia& panel) override;
    void RefreshMediaCount() override;
    void Repaint() override;
    void Minimize() override;
    TSelList& Selection() override { return selection; }
    void ListDestroyed() override;
};
