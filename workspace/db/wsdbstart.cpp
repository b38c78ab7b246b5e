// Relocation of the file objects and the index column of Folder.
#include "workspace/db/wsdbstart.h"

#include <cstring>
#include <string>

#include "workspace/db/wsprofile.h"

namespace {

// A directory with exactly one trailing "/" (the root stays "/").
std::string WithSlash(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.back() != '/') dir += '/';
    return dir;
}

}  // namespace

bool RelocateFileObjects(DbSession& s) {
    const std::string section = s.db != nullptr ? std::string(s.db->name, strnlen(s.db->name, QVUT_NAME_SIZE)) : "";
    const std::string configured = ReadProfileKey(QvConfigPath(), section, "DB_FODIR").value_or("");
    // Without a file-object directory there is nowhere to move to.
    if (configured.empty()) return true;
    const std::string target = WithSlash(configured);

    std::string stored;
    {
        DbCall c(s);
        if (!DbOk(c.Open("select filename(media) from MediaData"))) {
            c.Close();
            DbReport(s, 5008, "media");
            return false;
        }
        // The first medium that has a file: a NULL medium names no
        // directory.
        DbRow row;
        while (stored.empty() && DbOk(c.Fetch(&row)))
            if (!row.empty()) stored = row[0];
    }
    const std::size_t slash = stored.rfind('/');
    if (slash == std::string::npos) return true;
    const std::string current = stored.substr(0, slash + 1);
    if (current == target) return true;

    if (!DbOk(DbExec(s, "move file object " + SqlQuote(current) + " to " + SqlQuote(target)))) {
        DbReport(s, 5009);
        return false;
    }
    return true;
}

bool TableHasColumn(DbSession& s, const char* table, const char* column) {
    DbCall c(s);
    if (!DbOk(c.Open(std::string("select COLUMN_NAME from SYSCOLUMN where TABLE_NAME='") + table + "'"))) {
        c.Close();
        DbReport(s, 5003, "SYSCOLUMN");
        return false;
    }
    bool found = false;
    DbRow row;
    RETCODE rc;
    while (DbOk(rc = c.Fetch(&row)))
        if (!row.empty() && row[0] == column) found = true;
    c.Close();
    if (rc != kDbNoData) DbReport(s, 5003, "SYSCOLUMN");
    return found;
}

bool FolderHasIndexColumn(DbSession& s) { return TableHasColumn(s, "Folder", "index"); }

bool AddFolderIndexColumn(DbSession& s) {
    DbCall c(s);
    if (DbOk(c.Open("alter table Folder add index float"))) return true;
    c.Close();
    DbReport(s, 5015, "Folder");
    return false;
}
