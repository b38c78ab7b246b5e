// The program's table routines for the folder and media model.
#include "workspace/model/foldertables.h"

#include "workspace/db/wsfolder.h"
#include "workspace/db/wsmedia.h"

namespace {

// Every row of a statement without parameters; the first column (the OID)
// in upper case, as the layer hands OIDs out everywhere else.
TableRead ReadAll(DbSession& s, const char* text, std::vector<DbRow>* rows) {
    // Cleared before anything can fail, so after OpenFailed the caller holds an empty vector and
    // never rows of an earlier read.
    rows->clear();
    DbCall c(s);
    if (!DbOk(c.Open(text))) return TableRead::OpenFailed;
    DbRow row;
    RETCODE rc = 0;
    // rc keeps the code that ended the loop, because the return below needs it to tell the end of
    // the rows from a failed fetch.
    while (DbOk(rc = c.Fetch(&row))) {
        if (!row.empty()) row[0] = NormalizeOid(row[0]);
        // The move leaves row with unspecified content, so nothing may read it again before the
        // next Fetch.
        rows->push_back(std::move(row));
    }
    // Only kDbNoData means the table was read to its end. After any other code the rows fetched so
    // far stay in *rows, so a caller has to look at the result and not at the row count.
    return rc == kDbNoData ? TableRead::Ok : TableRead::FetchFailed;
}

}  // namespace

// OID has to stay the first column, since ReadAll normalizes column 0 and no other.
TableRead DbFolderTables::ReadFolderRows(std::vector<DbRow>* rows) {
    return ReadAll(s_, "select OID,FolderId,Title,Width,Height,BorderWidth,index from Folder order by FolderId", rows);
}

TableRead DbFolderTables::ReadMediaRows(std::vector<DbRow>* rows) {
    // Sorting by FolderId first keeps the media of one folder next to each other, in index order
    // within it.
    return ReadAll(s_,
                   "select OID,FolderId,title,filename(media),MediaType,index,filename(MediaNail) from MediaData"
                   " order by FolderId,index",
                   rows);
}

// The leading :: is needed here and in the forwarders below: without it the name would find the
// member itself, which takes no session, and the call would not compile.
double DbFolderTables::GetMaxFolderIndex() { return ::GetMaxFolderIndex(s_); }

bool DbFolderTables::InsertFolderRow(const std::string& title, TsFolder& out, int width, int height,
                                     int borderWidth) {
    return ::InsertFolderRow(s_, title, out, width, height, borderWidth);
}

bool DbFolderTables::UpdateFolderIndex(const std::string& oid, double index) {
    return ::UpdateFolderIndex(s_, oid, index);
}

bool DbFolderTables::DeleteFolderRows(const std::string& oid, const std::string& folderId) {
    return ::DeleteFolderRows(s_, oid, folderId);
}

bool DbFolderTables::DeleteMediaRow(const std::string& oid) { return ::DeleteMediaRow(s_, oid); }

bool DbFolderTables::MoveMediaToFolder(const std::string& oid, const std::string& folderId) {
    return ::MoveMediaToFolder(s_, oid, folderId);
}

bool DbFolderTables::UpdateMediaIndex(const std::string& oid, double index) {
    return ::UpdateMediaIndex(s_, oid, index);
}

bool DbFolderTables::InsertMediaFromFile(const std::string& folderId, const std::string& fileName,
                                         const std::string& title, double index, std::string* oid) {
    return ::InsertMediaFromFile(s_, folderId, fileName, title, index, oid);
}

bool DbFolderTables::GetMediaFileName(const std::string& oid, std::string* path) {
    return ::GetMediaFileName(s_, oid, path);
}

bool DbFolderTables::UpdateMediaType(const std::string& oid, std::int32_t mediaType) {
    return ::UpdateMediaType(s_, oid, mediaType);
}
