// The stored folders read in key order, and a new folder appended.
#include "workspace/ui/mainfolders.h"

#include "workspace/db/wsfolder.h"

namespace tessarin {

// Loads the stored folder rows into an owned list and appends new ones. Fill empties the list
// first, so a repeated call does not double it; a failed open leaves it empty, a failed fetch
// keeps the rows already read.
bool MainFolderList::Fill(DbSession& s) {
    folders_.clear();
    DbCall call(s);
    if (!DbOk(call.Open("select OID, FolderId, Title, Width, Height, BorderWidth, index from Folder order by index"))) {
        DbReport(s, 5003, "Folder");
        return false;
    }
    DbRow row;
    for (;;) {
        const RETCODE rc = call.Fetch(&row);
        if (rc == kDbNoData) break;
        if (!DbOk(rc)) {
            DbReport(s, 5003, "Folder");
            return false;
        }
        // The columns are read by position, so a shorter row is skipped without failing the load.
        if (row.size() < 7) continue;
        auto f = std::make_unique<TsFolder>();
        f->OID = NormalizeOid(row[0]);
        f->FolderId = row[1];
        f->Title = row[2];
        DbTextToInt(row[3], &f->Width);
        DbTextToInt(row[4], &f->Height);
        DbTextToInt(row[5], &f->BorderWidth);
        DbTextToReal(row[6], &f->Index);
        folders_.push_back(std::move(f));
    }
    return true;
}

const TsFolder* MainFolderList::NewFolder(DbSession& s, const std::string& title, int width, int height,
                                          int border) {
    auto f = std::make_unique<TsFolder>();
    if (!InsertFolderRow(s, title, *f, width, height, border)) return nullptr;
    const double last = GetMaxFolderIndex(s);
    // A highest key of 3000 gives 4000; a negative result counts as 0 and gives 1000.
    f->Index = (last < 0 ? 0 : last) + 1000;
    // Written at once, so that the next start keeps the folder in its place.
    UpdateFolderIndex(s, f->OID, f->Index);
    folders_.push_back(std::move(f));
    // The object lives behind a unique_ptr, so the pointer outlasts vector growth, but not Fill or
    // Clear.
    return folders_.back().get();
}

}  // namespace tessarin
