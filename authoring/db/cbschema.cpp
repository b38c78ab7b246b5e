// Creation and upgrade of the ClearBook tables.
#include "authoring/db/cbschema.h"

#include <string>

#include "workspace/db/wsdbstart.h"

namespace {

struct TableRow {
    const char* name;
    const char* create;
};

// The order in which the tables are looked for and made.
constexpr TableRow kTables[] = {
    {"Folder_Table", kCreateFolderTableCb},
    {"ClearBook_Table", kCreateClearBookTable},
    {"Slide_Table", kCreateSlideTable},
    {"Object_Table", kCreateObjectTable},
};

enum class Presence { Present, Missing, Unknown };

Presence TablePresence(DbSession& s, const char* name) {
    DbCall c(s);
    if (!DbOk(c.Open(std::string("select * from SYSTABLE where TABLE_NAME = '") + name + "'"))) {
        c.Close();
        DbReport(s, 5003, "SYSTABLE");
        return Presence::Unknown;
    }
    return DbOk(c.Fetch()) ? Presence::Present : Presence::Missing;
}

}  // namespace

void CreateClearBookTables(DbSession& s) {
    for (const TableRow& t : kTables) {
        const Presence p = TablePresence(s, t.name);
        if (p == Presence::Unknown) return;
        if (p == Presence::Missing && !DbOk(DbExec(s, t.create))) {
            DbReport(s, 5010, t.name);
            return;
        }
    }
    if (!ObjectTableHasScaledColumns(s)) UpgradeObjectTable(s);
}

bool ObjectTableHasScaledColumns(DbSession& s) { return TableHasColumn(s, "Object_Table", "Left_S"); }

bool UpgradeObjectTable(DbSession& s) {
    for (const char* text : {"alter table Object_Table add Left_S float", "alter table Object_Table add Top_S float",
                             "alter table Object_Table add Width_S float",
                             "alter table Object_Table add Height_S float"}) {
        DbCall c(s);
        const RETCODE rc = c.Open(text);
        c.Close();
        if (!DbOk(rc)) {
            DbReport(s, 5015, "Object_Table");
            return false;
        }
    }
    // Judged: rows left at 0 would still get their geometry at first show,
    // but a silent failure here would hide a broken table.
    DbCall c(s);
    const RETCODE rc = c.Open("update Object_Table set Left_S=Left,Top_S=Top,Width_S=Width,Height_S=Height");
    c.Close();
    if (!DbOk(rc)) {
        DbReport(s, 5007, "Object_Table");
        return false;
    }
    return true;
}
