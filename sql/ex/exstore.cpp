// Execution of the tablespace, file and move statements.
#include "sql/ex/exstore.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgstore.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/exkeyint.h"
#include "sql/ex/exmain.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaddl.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scareq.h"
#include "sql/sca/scarow.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"

namespace {

// Runs the tablespace, data file and file-object statements, each to completion in its open
// handler. Every handler is an instance of the open template, which resets the session state,
// starts a statement bracket, calls one worker and hands the worker's code to the bracket's close.
// The storage workers check for DBA and look up catalog rows, then make the engine request and
// write the page counts it returns into SYSTABLESPACE and SYSFILE. MOVE instead turns its source
// path into a condition on SYSFILEOBJ and asks the engine for one rename per selected name.
// Workers only return codes; recording an error is left to open.
constexpr const char* kSource = "sql/ex/exstore";
using namespace sca;

const SysCatRow& tsRow() { return SystemCatalogTable[SCA_SYSTABLESPACE]; }
const SysCatRow& flRow() { return SystemCatalogTable[SCA_SYSFILE]; }

// ERR_NO_MORE_REC from an engine call counts as success here. Any other nonzero code is passed on,
// and the callers stop on it before touching the catalog.
int engineOk(int rc) { return rc == 0 || rc == ERR_NO_MORE_REC ? 0 : rc; }

// The DBA check of every statement here, with security on.
int needDba(SCMD* st) { return secSecurityOn(st->session) ? exkey::checkUser(st, PRIV_DBA) : 0; }

// A node's 18-character name as a C string.
std::string nameOf(const char* field) {
    // One byte more than the field, because a name that fills all 18 characters still needs its
    // terminator.
    char z[SCA_NAME_LEN + 1];
    exkey::fieldText(field, SCA_NAME_LEN, z);
    return z;
}

// A SYSTABLESPACE row with the OID it was found under. The alter workers change the image in place
// and write it back under the same OID, so the two must stay together.
struct Tablespace {
    OID at{};
    unsigned char row[SCA_TABLESPACE_ROW_LEN] = {};
};
// Turns the lookup's found flag into an error code and leaves the missing name as the error's
// text. After a return of 0, ts holds the row.
int findTablespace(SCMD* st, const std::string& name, Tablespace* ts) {
    int found = 0;
    const int rc = scaFindTablespace(st->session, name.c_str(), &ts->at, ts->row, &found);
    if (rc != 0) return rc;
    if (!found) {
        scaErrorTextName(st->session, name.c_str(), SCA_NAME_LEN);
        return ERR_INVALID_TABLESPACE;
    }
    return 0;
}

// The SYSFILE rows of a tablespace, all of them.
int tablespaceFiles(SCMD* st, const std::string& ts, std::vector<exkey::SelectedRow>* rows) {
    // Starts empty because scaAddCond builds the condition up in this buffer; alterFile adds two
    // conditions to one text the same way.
    char text[SCA_PRED_TEXT] = {};
    const int rc = scaAddCond(text, FL_TS_NAME, ts.c_str(), SCA_NAME_LEN);
    return rc != 0 ? rc : exkey::selectRows(st->session, SCA_SYSFILE, text, EX_TS_FILE_LIMIT, rows);
}

// A file row's page count set to pages when it differs.
int setFilePages(SCMD* st, exkey::SelectedRow& f, std::int32_t pages) {
    // A row that already has the right figure costs no update request.
    if (scaGetInt(f.row.data(), flRow(), FL_NPAGES) == pages) return 0;
    scaPutInt(f.row.data(), flRow(), FL_NPAGES, pages);
    // The mask carries one bit per column number, so the update names FL_NPAGES alone.
    return scaUpdateSysRow(st->session, SCA_SYSFILE, f.oid, f.row.data(), 1u << FL_NPAGES);
}

int createTablespace(SCMD* st, const TablespaceNode* n) {
    SDCB* s = st->session;
    int rc = needDba(st);
    if (rc != 0) return rc;
    const std::string ts = nameOf(n->tsName);
    const std::string first = nameOf(n->fileName);
    Tablespace old;
    int found = 0;
    // Calls the lookup directly rather than findTablespace, since here a missing row is the good
    // case and must leave no error text behind.
    rc = scaFindTablespace(s, ts.c_str(), &old.at, old.row, &found);
    if (rc != 0) return rc;
    if (found) return ERR_DUPLICATE_TABLESPACE;
    OID fileId{};
    rc = scaFindObjectId(s, first.c_str(), &fileId);
    if (rc == 0) {
        svFormatErrorText2(s, ": %.*s", static_cast<int>(first.size()), first.c_str());
        return ERR_DUPLICATE_FILE;
    }
    // The object lookup answers 0 when the name is taken and 1 when it is free, so only 1 lets the
    // statement go on; anything else is a failure of the lookup itself.
    if (rc != 1) return rc;
    OID tsId{};
    std::int32_t pages = 0, fileNo = 0, groups = 0;
    // The engine makes the tablespace with its first file only, and answers with both ids, the
    // file number and the page figures that fill the two rows below.
    rc = engineOk(ciCreateTablespace(s->rb, first.c_str(), n->fgAutoExt, &tsId, &fileId, &pages, &fileNo, &groups));
    if (rc != 0) return rc;
    // One time is taken for both rows, so the tablespace and its first file carry the same
    // creation stamp.
    ScaTime now{};
    rc = scaNow(&now);
    if (rc != 0) return rc;
    const SysCatRow& t = tsRow();
    unsigned char row[SCA_TABLESPACE_ROW_LEN] = {};
    scaPutText(row, t, TS_NAME, ts.c_str());
    scaPutInt(row, t, TS_TYPE, n->fgAutoExt);
    scaPutOid(row, t, TS_ID, tsId);
    // Counts just the file the engine has made so far. Each later scaAddTablespaceFile brings the
    // count up: a statement with three files ends with 3 in this column.
    scaPutInt(row, t, TS_NUM_FILES, 1);
    scaPutInt(row, t, TS_NUM_PAGES, pages);
    // The groups come off the free pages and are kept in TS_RESERVE3 as well: 20 pages with 2
    // groups would give 18 free.
    scaPutInt(row, t, TS_NUM_FREE, pages - groups);
    scaPutInt(row, t, TS_RESERVE3, groups);
    scaPutTime(row, t, TS_CREATED, now);
    OID at{};
    rc = scaInsertSysRow(s, SCA_SYSTABLESPACE, &at, row);
    if (rc != 0) return rc;
    const SysCatRow& f = flRow();
    unsigned char fl[128] = {};
    scaPutText(fl, f, FL_NAME, first.c_str());
    scaPutInt(fl, f, FL_TYPE, n->fileType[0]);
    scaPutInt(fl, f, FL_NUM, fileNo);
    scaPutOid(fl, f, FL_ID, fileId);
    scaPutText(fl, f, FL_TS_NAME, ts.c_str());
    scaPutInt(fl, f, FL_NPAGES, pages);
    scaPutInt(fl, f, FL_FREEPAGES, pages);
    scaPutTime(fl, f, FL_CREATED, now);
    rc = scaInsertSysRow(s, SCA_SYSFILE, &at, fl);
    // The other files; the first failure undoes the whole statement when
    // the bracket closes.
    for (int k = 1; rc == 0 && k < n->nFile; ++k)
        rc = scaAddTablespaceFile(s, ts.c_str(), nameOf(n->fileName + SCA_NAME_LEN * k).c_str(), n->fileType[k]);
    return rc;
}

// The engine is asked before any catalog row is deleted, so when it refuses, as it does for a
// tablespace that still holds a table, the worker ends with the rows untouched.
int dropTablespace(SCMD* st, const TablespaceNameNode* n) {
    SDCB* s = st->session;
    int rc = needDba(st);
    if (rc != 0) return rc;
    const std::string name = nameOf(n->tsName);
    Tablespace ts;
    rc = findTablespace(st, name, &ts);
    if (rc != 0) return rc;
    const OID tsId = scaGetOid(ts.row, tsRow(), TS_ID);
    rc = engineOk(ciDropTablespace(s->rb, &tsId));
    if (rc != 0) return rc;
    rc = scaDeleteSysRow(s, SCA_SYSTABLESPACE, ts.at);
    std::vector<exkey::SelectedRow> files;
    // The files are found by the tablespace name in their own rows, so this still works after the
    // SYSTABLESPACE row is gone.
    if (rc == 0) rc = tablespaceFiles(st, name, &files);
    for (std::size_t k = 0; rc == 0 && k < files.size(); ++k) rc = scaDeleteSysRow(s, SCA_SYSFILE, files[k].oid);
    return rc;
}

int alterTablespace(SCMD* st, const TablespaceNameNode* n) {
    SDCB* s = st->session;
    int rc = needDba(st);
    if (rc != 0) return rc;
    const std::string name = nameOf(n->tsName);
    Tablespace ts;
    rc = findTablespace(st, name, &ts);
    if (rc != 0) return rc;
    const OID tsId = scaGetOid(ts.row, tsRow(), TS_ID);
    // Filled by the engine: d is the page figure for data files, b the one for BLOB files, and r
    // the value for TS_RESERVE3.
    std::int32_t d = 0, b = 0, r = 0;
    rc = engineOk(ciAlterTablespace(s->rb, &tsId, &d, &b, &r));
    if (rc != 0) return rc;
    const SysCatRow& t = tsRow();
    // Type 1 marks an extensible tablespace, the value alterFile tests for; 0 ends that.
    scaPutInt(ts.row, t, TS_TYPE, 0);
    scaPutInt(ts.row, t, TS_NUM_PAGES, d + b);
    scaPutInt(ts.row, t, TS_RESERVE3, r);
    // The mask has to name each column put into the image above, or the update would not cover it.
    rc = scaUpdateSysRow(s, SCA_SYSTABLESPACE, ts.at, ts.row, (1u << TS_TYPE) | (1u << TS_NUM_PAGES) | (1u << TS_RESERVE3));
    if (rc != 0) return rc;
    // Every file of the tablespace, however many, takes the engine's figure.
    std::vector<exkey::SelectedRow> files;
    rc = tablespaceFiles(st, name, &files);
    for (std::size_t k = 0; rc == 0 && k < files.size(); ++k) {
        const bool blob = scaGetInt(files[k].row.data(), flRow(), FL_TYPE) == SCA_FILE_BLOB;
        rc = setFilePages(st, files[k], blob ? b : d);
    }
    return rc;
}

// Adds no checks beyond DBA: an unknown tablespace or a duplicate file comes back as a code from
// scaAddTablespaceFile, the same call that adds the later files of a CREATE.
int addFile(SCMD* st, const AddFileNode* n) {
    const int rc = needDba(st);
    if (rc != 0) return rc;
    return scaAddTablespaceFile(st->session, nameOf(n->tsName).c_str(), nameOf(n->fileName).c_str(), n->fileType);
}

int alterFile(SCMD* st, const AlterFileNode* n) {
    SDCB* s = st->session;
    int rc = needDba(st);
    if (rc != 0) return rc;
    // Compares only the first six characters, so SYSJNL1 and any other name with this prefix is
    // refused before the catalog is searched.
    if (std::memcmp(n->fileName, "SYSJNL", 6) == 0) return ERR_CC_INV_FIL_TYP;
    const std::string file = nameOf(n->fileName);
    const SysCatRow& f = flRow();
    const SysCatRow& t = tsRow();
    // The row buffer gets its full size up front, because scaFindFile writes straight into it.
    exkey::SelectedRow fl{OID{}, std::vector<unsigned char>(128, 0)};
    int found = 0;
    rc = scaFindFile(s, file.c_str(), &fl.oid, fl.row.data(), &found);
    if (rc != 0) return rc;
    if (!found) return ERR_INVALID_FILE;
    char tsName[SCA_NAME_LEN + 1];
    // The statement names only the file, so its tablespace is learned from the file's own row.
    exkey::fieldText(reinterpret_cast<const char*>(fl.row.data()) + scaColumnOffset(f, FL_TS_NAME), SCA_NAME_LEN,
                     tsName);
    Tablespace ts;
    rc = findTablespace(st, tsName, &ts);
    if (rc != 0) return rc;
    const OID fileId = scaGetOid(fl.row.data(), f, FL_ID);
    std::int32_t pages = 0, d = 0, r = 0, b = 0;
    // Answers the file's new page count together with the totals of the tablespace. Adding 10
    // pages to a 20-page D2 beside a 20-page D1 and a 20-page BLOB file gives 30 for the file and
    // 70 for d + b.
    rc = engineOk(ciAlterFile(s->rb, &fileId, static_cast<std::int32_t>(n->nPage), &pages, &d, &r, &b));
    if (rc != 0) return rc;
    scaPutInt(fl.row.data(), f, FL_NPAGES, pages);
    rc = scaUpdateSysRow(s, SCA_SYSFILE, fl.oid, fl.row.data(), 1u << FL_NPAGES);
    if (rc != 0) return rc;
    const bool extensible = scaGetInt(ts.row, t, TS_TYPE) == 1;
    scaPutInt(ts.row, t, TS_NUM_PAGES, d + b);
    // For an extensible tablespace r replaces the stored value; otherwise r is an increment and is
    // added to it.
    scaPutInt(ts.row, t, TS_RESERVE3, extensible ? r : scaGetInt(ts.row, t, TS_RESERVE3) + r);
    rc = scaUpdateSysRow(s, SCA_SYSTABLESPACE, ts.at, ts.row, (1u << TS_NUM_PAGES) | (1u << TS_RESERVE3));
    if (rc != 0 || !extensible) return rc;
    // An extensible tablespace's other file follows the engine's figures.
    char text[SCA_PRED_TEXT] = {};
    rc = scaAddCond(text, FL_TS_NAME, tsName, SCA_NAME_LEN);
    // The final false negates the comparison, so the file just altered is left out of the
    // selection.
    if (rc == 0) rc = scaAddCond(text, FL_NAME, file.c_str(), SCA_NAME_LEN, false);
    std::vector<exkey::SelectedRow> others;
    if (rc == 0) rc = exkey::selectRows(s, SCA_SYSFILE, text, EX_TS_FILE_LIMIT, &others);
    // A tablespace with no other file is finished here, without an error.
    if (rc != 0 || others.empty()) return rc;
    const bool blob = scaGetInt(others[0].row.data(), f, FL_TYPE) == SCA_FILE_BLOB;
    return setFilePages(st, others[0], blob ? b : d);
}

// ---------------------------------------------------------------- MOVE

// The checks every path passes: shorter than 80, absolute, no quote (a
// condition's literal cannot hold one).
int checkPath(SDCB* s, const char* path) {
    // The scan is bounded, so a field without a terminator is not read past its 80 bytes. A result
    // of 80 means too long, which makes 79 the longest path accepted.
    const std::size_t len = strnlen(path, EX_MOVE_PATH_MAX);
    if (len >= static_cast<std::size_t>(EX_MOVE_PATH_MAX)) {
        svFormatErrorText2(s, ":%.*s", EX_MOVE_PATH_MAX - 1, path);
        return ERR_MVFO_FNAME_TOO_LONG;
    }
    // strchr relies on the terminator that the length check above has just established.
    if (path[0] != '/' || std::strchr(path, '\'') != nullptr) {
        svFormatErrorText2(s, ":%s", path);
        return ERR_MVFO_INV_PATH;
    }
    return 0;
}

// Tests for empty first, because back() on an empty string is undefined.
bool endsWithSlash(const std::string& p) { return !p.empty() && p.back() == '/'; }

// Text for a LIKE pattern: the wildcards and the escape character of the
// text itself stand for themselves.
constexpr char kEscape = '!';
// Each special character gets the escape in front: "/a%b_c!/" becomes "/a!%b!_c!!/".
std::string likeLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '_' || c == kEscape) out += kEscape;
        out += c;
    }
    return out;
}

// The directory's upper bound: its final "/" replaced by the next byte.
std::string upperBound(const std::string& dir) {
    std::string u = dir;
    // "0" directly follows "/" in ASCII, so "/old/" gives "/old0", and every name that begins with
    // "/old/" sorts below it. The string must hold at least its slash, which checkPath's leading
    // "/" ensures for a MOVE source.
    u.back() = static_cast<char>('/' + 1);
    return u;
}

int moveFiles(SCMD* st, const std::string& src, const std::string& dst) {
    SDCB* s = st->session;
    char text[512];
    int dirLen = 0;
    int rc = exMoveSelection(src.c_str(), text, sizeof text, &dirLen);
    if (rc != 0) return rc;
    const bool wild = src.find('*') != std::string::npos;
    std::vector<exkey::SelectedRow> names;
    // All names are read into memory before the first rename, so the renames cannot change the
    // selection while it is being walked.
    rc = exkey::selectRows(s, SCA_SYSFILEOBJ, text, 1 << 20, &names);
    if (rc != 0) return rc;
    // The same column that the condition text calls #5.
    const int nameOff = scaColumnOffset(SystemCatalogTable[SCA_SYSFILEOBJ], 5);
    int warning = 0;
    for (const exkey::SelectedRow& r : names) {
        // One byte longer than the 80-byte column and zeroed, so a name that fills the column is
        // still terminated. Trailing blanks are padding and are cut off below.
        char old[EX_MOVE_PATH_MAX + 1] = {};
        std::memcpy(old, r.row.data() + nameOff, EX_MOVE_PATH_MAX);
        int len = static_cast<int>(strnlen(old, EX_MOVE_PATH_MAX));
        while (len > 0 && old[len - 1] == ' ') --len;
        old[len] = '\0';
        // The part below the source directory is kept as it is: with "/old/" (dirLen 5),
        // "/old/sub/c.fob" leaves "sub/c.fob", which becomes "/new/sub/c.fob".
        const std::string rest(old + dirLen, static_cast<std::size_t>(len - dirLen));
        // A wildcard matches names of its own directory only.
        if (wild && rest.find('/') != std::string::npos) continue;
        const std::string target = dst + rest;
        rc = ciRenameFileObj(s->rb, old, target.c_str());
        // An error ends the move at once. Lower codes let it go on, and the highest of them is the
        // result; a selection without names gives 0.
        if (rc > 99) return rc;
        if (rc > warning) warning = rc;
    }
    return warning;
}

int moveFileObject(SCMD* st, const MoveNode* n) {
    SDCB* s = st->session;
    // Makes its own check instead of calling needDba, so that a refusal carries MOVE's own code.
    if (secSecurityOn(s) && exkey::checkUser(st, PRIV_DBA) != 0) return ERR_MVFO_DBA;
    int rc = checkPath(s, n->srcPath);
    if (rc == 0) rc = checkPath(s, n->dstPath);
    if (rc != 0) return rc;
    const std::string src(n->srcPath), dst(n->dstPath);
    if (dst.find('*') != std::string::npos) return ERR_TARGET_WITH_WILDCHAR;
    // Neither a wildcard nor a final slash means one file object: the target must then be a full
    // name, and no selection is needed.
    if (src.find('*') == std::string::npos && !endsWithSlash(src)) {
        if (endsWithSlash(dst)) return ERR_FILENAME_END_WITH_SLASH;
        return ciRenameFileObj(s->rb, src.c_str(), dst.c_str());
    }
    // moveFiles appends the rest of each name directly to dst, so without the slash "/new" and
    // "a.fob" would join to "/newa.fob".
    if (!endsWithSlash(dst)) return ERR_TARGET_SHOULD_END_SLASH;
    return moveFiles(st, src, dst);
}

// The worker is a template argument, giving each statement its own handler. The cast to Node
// relies on every node type beginning with the common ex_t header.
template <typename Node, int (*Work)(SCMD*, const Node*)>
int open(SCMD* st, ex_t* node) {
    exkey::begin(st);
    ExStmtBracket bracket(st);
    const int rc = Work(st, reinterpret_cast<const Node*>(node));
    // An error is recorded before the bracket closes, while codes up to 99 go to the bracket
    // unrecorded. Either way the bracket's close has the last word on the result.
    return bracket.close(rc > 99 ? exkey::record(st, rc, __LINE__, kSource) : rc);
}

}  // namespace

int exMoveSelection(const char* source, char* text, int room, int* dirLen) {
    const std::string src(source);
    const std::size_t star = src.find('*');
    std::string dir, pattern;
    if (star == std::string::npos) {
        if (!endsWithSlash(src)) return ERR_SQL_INTERNAL;
        // Allows a directory of at most 78 characters, since a name below it needs one more and a
        // path ends at 79.
        if (src.size() >= static_cast<std::size_t>(EX_MOVE_PATH_MAX - 1)) return ERR_MVFO_FNAME_TOO_LONG;
        dir = src;
        pattern = likeLiteral(src) + "%";
    } else {
        if (src.find('*', star + 1) != std::string::npos) return ERR_SOURCE_MORE_THAN_ONE_WILDCHAR;
        if (src.find('/', star) != std::string::npos) return ERR_SOURCE_SLASH_AFTER_WILDCHAR;
        dir = src.substr(0, src.rfind('/') + 1);
        pattern = likeLiteral(src.substr(0, star)) + "%" + likeLiteral(src.substr(star + 1));
    }
    // The two bounds restrict the names to the directory's range and LIKE picks among them. The
    // bounds compare plain text, so the directory goes in unescaped there.
    const int k = std::snprintf(text, static_cast<std::size_t>(room), "#5 > '%s' && #5 < '%s' && #5 LIKE '%s' ESCAPE '%c'",
                                dir.c_str(), upperBound(dir).c_str(), pattern.c_str(), kEscape);
    // snprintf returns the length it needed, so a result of room or more means the condition was
    // cut short.
    if (k < 0 || k >= room) return ERR_MVFO_FNAME_TOO_LONG;
    *dirLen = static_cast<int>(dir.size());
    return 0;
}

int exOpenCreateTablespace(SCMD* st, ex_t* node) { return open<TablespaceNode, createTablespace>(st, node); }
int exOpenDropTablespace(SCMD* st, ex_t* node) { return open<TablespaceNameNode, dropTablespace>(st, node); }
int exOpenAlterTablespace(SCMD* st, ex_t* node) { return open<TablespaceNameNode, alterTablespace>(st, node); }
int exOpenAddFile(SCMD* st, ex_t* node) { return open<AddFileNode, addFile>(st, node); }
int exOpenAlterFile(SCMD* st, ex_t* node) { return open<AlterFileNode, alterFile>(st, node); }
int exOpenMoveFileObject(SCMD* st, ex_t* node) { return open<MoveNode, moveFileObject>(st, node); }

void exInstallStoreStatements() {
    cgInstallStoreGenerators();
    // Only the open slot is filled: the work is complete when open returns, and there are no rows
    // to fetch.
    exSetHandlers(EX_CTS, ExHandlers{exOpenCreateTablespace, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DTS, ExHandlers{exOpenDropTablespace, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ALTS, ExHandlers{exOpenAlterTablespace, nullptr, nullptr, nullptr});
    exSetHandlers(EX_AFIL, ExHandlers{exOpenAddFile, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ALTFILE, ExHandlers{exOpenAlterFile, nullptr, nullptr, nullptr});
    exSetHandlers(EX_MOVEFO, ExHandlers{exOpenMoveFileObject, nullptr, nullptr, nullptr});
}
