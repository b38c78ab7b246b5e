// The statements on folder rows.
#include "workspace/db/wsfolder.h"

// Adds, changes and deletes folder rows and finds their largest order key. The updates and deletes
// hand finished statements to DbRunJudged together with the message to show on failure; the insert
// and the maximum need a value back, so they also open a DbCall and fetch it themselves. A new
// folder gets its OID from the insert, and that OID then selects the row to read the FolderId the
// engine gave. The insert does not set the order key; UpdateFolderIndex writes it.
bool InsertFolderRow(DbSession& s, const std::string& title, TsFolder& out, std::int32_t width,
                     std::int32_t height, std::int32_t borderWidth) {
    std::string oid;
    if (!DbRunStrict(s,
                     "insert into Folder(FolderId,Title,Description,LastModified,Width,Height,BorderWidth) "
                     "values (?,?,?,?,?,?,?)",
                     {DbParam::Null(), DbParam::Text(title), DbParam::Null(), DbParam::Null(), DbParam::Int(width),
                      DbParam::Int(height), DbParam::Int(borderWidth)},
                     5005, "Folder", &oid))
        return false;
    out.OID = oid;
    out.Title = title;
    out.Width = width;
    out.Height = height;
    out.BorderWidth = borderWidth;
    // Cleared before the read back, so a failure there cannot leave an earlier folder's FolderId
    // in out.
    out.FolderId.clear();

    DbCall c(s);
    c.Open("select FolderId from Folder where OID = ?");
    RETCODE rc = c.Params({DbParam::Text(oid)});
    if (DbParamOk(rc)) rc = c.End();
    DbRow row;
    if (DbOk(rc)) rc = c.Fetch(&row);
    if (DbOk(rc) && !row.empty()) {
        out.FolderId = row[0];
    } else {
        c.Close();
        DbReport(s, 5004, "FolderId");
    }
    return true;
}

bool UpdateFolderIndex(DbSession& s, const std::string& oid, double index) {
    return DbRunJudged(s, "update Folder set index=?  where OID = ?", {DbParam::Real(index), DbParam::Text(oid)},
                       5007, "Folder");
}

bool UpdateFolderLayout(DbSession& s, const std::string& oid, std::int32_t width, std::int32_t height,
                        std::int32_t borderWidth) {
    return DbRunJudged(s, "update Folder set Width = ?,Height = ?,BorderWidth = ? where OID = ?",
                       {DbParam::Int(width), DbParam::Int(height), DbParam::Int(borderWidth), DbParam::Text(oid)},
                       5007, "Folder");
}

bool DeleteFolderRows(DbSession& s, const std::string& oid, const std::string& folderId) {
    // Media rows are found by FolderId, the folder row by OID. With the media first, a failure
    // between the two cannot leave media without their folder.
    if (!DbRunJudged(s, "delete from MediaData where FolderId = ?", {DbParam::Text(folderId)}, 5006, "MediaData"))
        return false;
    return DbRunJudged(s, "delete from Folder where OID = ?", {DbParam::Text(oid)}, 5006, "Folder");
}

double GetMaxFolderIndex(DbSession& s) {
    DbCall c(s);
    RETCODE rc = c.Open("select max(index) from Folder");
    if (DbOk(rc)) {
        DbRow row;
        rc = c.Fetch(&row);
        // No row and an empty value both count as 0; max() also gives NULL when folders exist but
        // none has an index yet.
        if (rc == kDbNoData || (DbOk(rc) && (row.empty() || row[0].empty()))) return 0;
        double v = 0;
        // A value that does not read as a number falls through to the failure report.
        if (DbOk(rc) && DbTextToReal(row[0], &v)) return v;
    }
    c.Close();
    DbReport(s, 5003, "Folder");
    return -1;
}
