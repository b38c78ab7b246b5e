// Titles and descriptions by kind.
#include "workspace/db/wstitle.h"

#include <cstdio>

namespace {

// Table and column names cannot be bound as statement parameters, so these strings are joined into
// the SQL text, while titles, descriptions and OIDs go in as parameters.
struct KindRow {
    const char* table;
    const char* title;        // title column
    const char* description;  // description column, or null
};

// The kind number is the index into this table, so the order of the rows is fixed by the callers'
// numbers.
constexpr KindRow kKinds[] = {
    {"Folder", "Title", "Description"},
    {"MediaData", "title", "description"},
    {"ClearBook_Table", "CB_Title", "CB_Describe"},
    {"Slide_Table", "Slide_Title", "Slide_Describe"},
    {"Object_Table", "Title", nullptr},
};

// The highest kind a routine accepts is passed as last, which must stay below the number of rows.
// The description routines pass 3 or less, which keeps out Object_Table and its null description
// column.
const KindRow* KindOf(int kind, int last) {
    return kind >= 0 && kind <= last ? &kKinds[kind] : nullptr;
}

// Needs a row whose description is not null, since a null pointer must not be appended to a
// string. Kind 2 gives "update ClearBook_Table set CB_Describe = ? where OID = ?".
std::string DescriptionUpdate(const KindRow& k) {
    return std::string("update ") + k.table + " set " + k.description + " = ? where OID = ?";
}

}  // namespace

bool UpdateTitle(DbSession& s, const std::string& oid, const std::string& title, int kind) {
    const KindRow* k = KindOf(kind, 4);
    if (k == nullptr) return false;
    return DbRunJudged(s, std::string("update ") + k->table + " set " + k->title + "= ?  where OID = ?",
                       {DbParam::Text(title), DbParam::Text(oid)}, 5007, k->table);
}

bool UpdateDescription(DbSession& s, const std::string& oid, const std::string& text, int kind) {
    const KindRow* k = KindOf(kind, 3);
    if (k == nullptr) return false;
    return DbRunJudged(s, DescriptionUpdate(*k), {DbParam::Text(text), DbParam::Text(oid)}, 5007, k->table);
}

bool UpdateDescriptionFromFile(DbSession& s, const std::string& oid, const std::string& fileName, int kind) {
    const KindRow* k = KindOf(kind, 3);
    if (k == nullptr) return false;
    return DbRunJudged(s, DescriptionUpdate(*k), {DbParam::File(fileName), DbParam::Text(oid)}, 5007, k->table);
}

bool UpdateTitleAndDescription(DbSession& s, const std::string& oid, const std::string& title,
                               const std::string& description, int kind) {
    const KindRow* k = KindOf(kind, 1);
    if (k == nullptr) return false;
    // One statement sets both columns, so the row never gets one without the other. The parameters
    // follow the order of the "?" marks: description, title, OID, unlike the order of the
    // function's arguments.
    return DbRunJudged(s,
                       std::string("update ") + k->table + " set " + k->description + " = ?, " + k->title +
                           "= ?  where OID = ?",
                       {DbParam::Text(description), DbParam::Text(title), DbParam::Text(oid)}, 5007, k->table);
}

std::string DescriptionFileOf(const DbSession& s, const std::string& oid) { return TempFileOf(s, oid); }

bool ReadDescriptionToFile(DbSession& s, const std::string& oid, int kind) {
    const KindRow* k = KindOf(kind, 3);
    if (k == nullptr) return false;
    const std::string file = DescriptionFileOf(s, oid);
    // Goes before the query, so that text from an earlier read of the same OID cannot pass for the
    // result of this one.
    if (!file.empty()) std::remove(file.c_str());
    DbCall c(s);
    c.Open(std::string("select ") + k->description + " from " + k->table +
           " where OID = ?");
    RETCODE rc = c.Params({DbParam::Text(oid)});
    if (DbParamOk(rc)) rc = c.End();
    // The target file is set before the row is fetched. If that fails, -1 stands in for the
    // fetch's code and leads to the 5004 report below.
    if (DbOk(rc)) rc = c.FetchIntoFile(file) ? c.Fetch() : -1;
    if (DbOk(rc)) return true;
    c.Close();
    DbReport(s, 5004, "description");
    return false;
}
