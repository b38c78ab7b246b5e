// Media search rows and the copy of a medium into another folder.
#include "workspace/db/wsfolderwin.h"

#include <sys/stat.h>

#include <cstdio>

#include "workspace/db/wsmedia.h"
#include "workspace/db/wstitle.h"

bool FillSearchResult(DbSession& s, const std::string& statement, const std::vector<DbParam>& params,
                      std::vector<TsMedia>* out) {
    DbCall c(s);
    RETCODE rc = c.Open(statement);
    if (rc == kDbNeedData) {
        rc = c.Params(params);
        if (DbParamOk(rc)) rc = c.End();
    }
    if (!DbOk(rc)) {
        c.Close();
        DbReport(s, 5003, "MediaData");
        return false;
    }
    DbRow row;
    double index = 0;
    while (DbOk(rc = c.Fetch(&row))) {
        TsMedia m;
        if (row.size() > 0) m.OID = NormalizeOid(row[0]);
        if (row.size() > 1) m.Title = row[1];
        if (row.size() > 2) m.MediaPath = row[2];
        if (row.size() > 3) DbTextToInt(row[3], &m.MediaType);
        if (row.size() > 4) m.NailPath = row[4];
        index += 1000;
        m.Index = index;
        if (out != nullptr) out->push_back(std::move(m));
    }
    c.Close();
    if (rc != kDbNoData) DbReport(s, 5016, "MediaData");
    return true;
}

std::optional<TsMedia> CopyMediaToFolder(DbSession& s, const TsMedia& source, const std::string& targetFolderId) {
    TsMedia copy = source;
    std::string oid;
    // A failed insert answers no record: one with an empty OID would later
    // be deleted, moved or renamed "by OID" and hit no row or the wrong one.
    if (!InsertMediaByPath(s, targetFolderId, source.MediaPath, source.NailPath, source.Title, source.MediaType,
                           source.Index, &oid))
        return std::nullopt;
    copy.OID = oid;
    GetMediaFileName(s, oid, &copy.MediaPath);
    GetMediaNailFileName(s, oid, &copy.NailPath);
    if (ReadDescriptionToFile(s, source.OID, 1)) {
        // A NULL description writes no file and needs no copy.
        const std::string file = DescriptionFileOf(s, source.OID);
        struct stat st {};
        if (stat(file.c_str(), &st) == 0) {
            UpdateDescriptionFromFile(s, oid, file, 1);
            std::remove(file.c_str());
        }
    }
    return copy;
}
