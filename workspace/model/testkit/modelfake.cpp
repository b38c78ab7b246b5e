// Recording stand-ins of the folder and media model's tests.
#include "workspace/model/testkit/modelfake.h"

#include <cstdio>

namespace {

// "%g" keeps six significant digits and drops trailing zeros: 1500.0 gives "1500" and 0.5 gives
// "0.5", but 1234567 gives "1.23457e+06". Expected lines in a test must be spelled the same way.
std::string Key(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

}  // namespace

std::vector<std::string> RecordingTables::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    // The match is on plain text, so "DeleteMediaRow M1" also picks up a line for M10. An empty
    // prefix returns every line, in call order.
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
}

TableRead RecordingTables::ReadFolderRows(std::vector<DbRow>* rows) {
    calls.push_back("ReadFolderRows");
    if (inner_ != nullptr) return inner_->ReadFolderRows(rows);
    *rows = folderRows;
    return folderRead;
}

TableRead RecordingTables::ReadMediaRows(std::vector<DbRow>* rows) {
    calls.push_back("ReadMediaRows");
    if (inner_ != nullptr) return inner_->ReadMediaRows(rows);
    *rows = mediaRows;
    return mediaRead;
}

// The scripted value stays as the test set it; InsertFolderRow does not raise it.
double RecordingTables::GetMaxFolderIndex() {
    calls.push_back("GetMaxFolderIndex");
    return inner_ != nullptr ? inner_->GetMaxFolderIndex() : maxFolderIndex;
}

bool RecordingTables::InsertFolderRow(const std::string& title, TsFolder& out, int width, int height,
                                      int borderWidth) {
    calls.push_back("InsertFolderRow " + title);
    // Checked before the forward, so a scripted failure leaves the inner tables and out untouched
    // and uses up no id. The attempt is still in calls.
    if (failInsertFolder) return false;
    if (inner_ != nullptr) return inner_->InsertFolderRow(title, out, width, height, borderWidth);
    // The first insert gives OID "F1" and FolderId "1", the second "F2" and "2". folderRows is not
    // extended, so a later ReadFolderRows returns only the scripted rows.
    const int id = nextFolderId++;
    out.OID = "F" + std::to_string(id);
    out.FolderId = std::to_string(id);
    out.Title = title;
    out.Width = width;
    out.Height = height;
    out.BorderWidth = borderWidth;
    return true;
}

bool RecordingTables::UpdateFolderIndex(const std::string& oid, double index) {
    calls.push_back("UpdateFolderIndex " + oid + " " + Key(index));
    return inner_ != nullptr ? inner_->UpdateFolderIndex(oid, index) : true;
}

bool RecordingTables::DeleteFolderRows(const std::string& oid, const std::string& folderId) {
    calls.push_back("DeleteFolderRows " + oid + " " + folderId);
    if (failDeleteFolder) return false;
    return inner_ != nullptr ? inner_->DeleteFolderRows(oid, folderId) : true;
}

bool RecordingTables::DeleteMediaRow(const std::string& oid) {
    calls.push_back("DeleteMediaRow " + oid);
    return inner_ != nullptr ? inner_->DeleteMediaRow(oid) : true;
}

bool RecordingTables::MoveMediaToFolder(const std::string& oid, const std::string& folderId) {
    calls.push_back("MoveMediaToFolder " + oid + " " + folderId);
    return inner_ != nullptr ? inner_->MoveMediaToFolder(oid, folderId) : true;
}

bool RecordingTables::UpdateMediaIndex(const std::string& oid, double index) {
    calls.push_back("UpdateMediaIndex " + oid + " " + Key(index));
    const auto it = failMediaIndexOnce.find(oid);
    if (it != failMediaIndexOnce.end()) {
        // Erasing by iterator removes a single entry. With "M1" in the set twice, the next two
        // updates of M1 fail and the third goes through; erasing by value would drop both at once.
        failMediaIndexOnce.erase(it);
        return false;
    }
    return inner_ != nullptr ? inner_->UpdateMediaIndex(oid, index) : true;
}

void RecordingView::RelayoutFrom(int start) { calls.push_back("RelayoutFrom " + std::to_string(start)); }

void RecordingView::RelayoutRange(int a, int b) {
    calls.push_back("RelayoutRange " + std::to_string(a) + " " + std::to_string(b));
}

void RecordingView::ShowPicture(TDbMedia& panel) {
    // The line carries the OID only, so the panel must have its Media filled in before this call.
    calls.push_back("ShowPicture " + panel.Media.OID);
    panel.Parent = this;
    panel.View = std::make_unique<MediaPanelView>();
}

void RecordingView::DrawSelectFrame(TDbMedia& panel) { calls.push_back("Draw " + panel.Media.OID); }
void RecordingView::EraseSelectFrame(TDbMedia& panel) { calls.push_back("Erase " + panel.Media.OID); }
void RecordingView::RepaintPanel(TDbMedia& panel) { calls.push_back("RepaintPanel " + panel.Media.OID); }
void RecordingView::RefreshMediaCount() { calls.push_back("RefreshMediaCount"); }
void RecordingView::Repaint() { calls.push_back("Repaint"); }
void RecordingView::Minimize() { calls.push_back("Minimize"); }
void RecordingView::ListDestroyed() { calls.push_back("ListDestroyed"); }
