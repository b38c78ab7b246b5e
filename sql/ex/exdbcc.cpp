// The CHECK statements and the report of their findings.
#include "sql/ex/exdbcc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sql/bi/bipriv.h"
#include "sql/cg/cgstore.h"
#include "sql/cg/cgindex.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/exengrec.h"
#include "sql/ex/exkeyint.h"
#include "sql/ex/exmain.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scareq.h"
#include "sql/sca/scarow.h"
#include "sql/sv/sverr.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/utle.h"

namespace {

// Runs the CHECK statements, which compare the SQL catalog's rows with the engine's own records
// and ask the engine to check its structures. A check of one table, index, file or tablespace
// sends engine request 67, compares the catalog, then sends request 63, and each step runs only if
// the one before it answered 0. A difference in the catalog pushes one message and ends the
// statement with a stop code. Engine findings arrive as packed bytes, are decoded, and become
// messages that name their objects from the rows at hand or from a catalog lookup.
constexpr const char* kSource = "sql/ex/exdbcc";
using namespace sca;

const SysCatRow& cat(int r) { return SystemCatalogTable[r]; }
// Four zero parts mean "no object". The chain walks below end on such an id, and the database-wide
// requests pass one.
bool isNull(const OID& o) { return o.pno == 0 && o.fno == 0 && o.slo == 0 && o.ver == 0; }
// The version must agree too, so two ids of one slot with different versions are different
// objects.
bool same(const OID& x, const OID& y) { return x.pno == y.pno && x.fno == y.fno && x.slo == y.slo && x.ver == y.ver; }

// Columns of SYSFOREIGNKEY.
enum : int {
    // Column numbers start at 1, which makes FK_ID_COL 5 and leaves 0 free for idColumn to answer
    // "none".
    FK_TABLE_COL = 1, FK_PK_TABLE_COL, FK_OWNER_COL, FK_PK_OWNER_COL, FK_ID_COL, FK_NEXT_COL, FK_COLS_COL,
    FK_PK_COLS_COL, FK_NAME_COL,
};
constexpr int EX_CHECK_KEY_COLS = 16;              // column bytes of a key field
constexpr std::uint8_t EX_EREC_LIST_TABLE = 0x01;  // the engine table record's list-table flag

// Kinds of the objects a finding names.
enum : int {
    // These values are shared with the engine: they arrive as the kind bytes of a finding and go
    // out as the kind of a request, so they cannot be renumbered here alone.
    CK_ENG_TABLE = 0, CK_ENG_FILE = 1, CK_ENG_TS = 2, CK_ENG_INDEX = 3, CK_ENG_FK = 4,
    CK_TS = 10, CK_FILE = 11, CK_TABLE = 12, CK_INDEX = 13, CK_FK = 14, CK_PAGE = 15, CK_RECORD = 16, CK_CATALOG = 18,
};

// The id column of each catalog the report looks names up in.
int idColumn(int catalog) {
    switch (catalog) {
        case SCA_SYSTABLE: return TB_OID;
        case SCA_SYSINDEX: return IX_ID;
        case SCA_SYSTABLESPACE: return TS_ID;
        case SCA_SYSFILE: return FL_ID;
        case SCA_SYSFOREIGNKEY: return FK_ID_COL;
        // 0 is no column number; exFindCatalogRowByOid turns it into ERR_SQL_INTERNAL.
        default: return 0;
    }
}

void appendText(char* text, const char* more) {
    // text must already be terminated and stand in a buffer of EX_CHECK_TEXT bytes. What does not
    // fit is cut, and the result stays terminated.
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, EX_CHECK_TEXT - used, "%s", more);
}

// Lookup failures that stop the check: their own message first, then the
// stop code; any other failure is answered as it is.
int lookupFailed(SCMD* st, int rc, int message, const char* text) {
    int stop = 0;
    if (rc == 1901 || rc == 103 || rc == 104 || rc == 11605) stop = ERR_STOP_CHK;
    else if (rc == 11604) stop = ERR_STOP_CHK_ABT;
    else if (rc == 30006) stop = ERR_STOP_CHK_CRASH;
    // Codes outside the list go back without a message, so the caller's own code is what the
    // statement reports.
    if (stop == 0) return rc;
    // The text goes in as an argument of "%s", so a percent sign in an object name is not read as
    // a format. If pushing answers a larger code than the stop code, that one wins.
    const int push = svPushMessage(st, message, "%s", text);
    return push > stop ? push : stop;
}

// One difference: its message, and the check stops.
int differ(SCMD* st, int code, const char* text) {
    const int push = svPushMessage(st, code, "%s", text);
    return push > ERR_STOP_CHK ? push : ERR_STOP_CHK;
}

// An engine record that cannot be read: its message, and the check stops;
// an aborted transaction or an engine that shut the database down stops it
// with their own codes.
int unreadable(SCMD* st, int rc, int code, const char* text) {
    // Unlike lookupFailed, this has a stop code for whatever rc it gets, so the message is pushed
    // in every case.
    int stop = ERR_STOP_CHK;
    if (rc == 11604) stop = ERR_STOP_CHK_ABT;
    else if (rc == 30006) stop = ERR_STOP_CHK_CRASH;
    const int push = svPushMessage(st, code, "%s", text);
    return push > stop ? push : stop;
}

// The name part of one object of a finding.
int namePart(SCMD* st, int kind, const OID& id, const TableDesc* d, const unsigned char* fileRow,
             const unsigned char* tsRow, char* text) {
    // An engine kind and its plain kind share one catalog and differ in the label only. Catalog -1
    // marks kinds that no catalog row can name.
    static const struct {
        int kind;
        const char* label;
        int catalog;
    } kLabels[] = {
        {CK_ENG_TABLE, "ENGINE TABLE CATALOG:", SCA_SYSTABLE}, {CK_TABLE, "TABLE:", SCA_SYSTABLE},
        {CK_ENG_FILE, "ENGINE FILE CATALOG:", SCA_SYSFILE},    {CK_FILE, "FILE:", SCA_SYSFILE},
        {CK_ENG_TS, "ENGINE TABLESPACE CATALOG:", SCA_SYSTABLESPACE}, {CK_TS, "TABLESPACE:", SCA_SYSTABLESPACE},
        {CK_ENG_INDEX, "ENGINE INDEX CATALOG:", SCA_SYSINDEX}, {CK_INDEX, "INDEX:", SCA_SYSINDEX},
        {CK_ENG_FK, "ENGINE FOREIGN KEY CATALOG:", SCA_SYSFOREIGNKEY}, {CK_FK, "FOREIGN KEY:", SCA_SYSFOREIGNKEY},
        {CK_PAGE, "PAGE:", -1}, {CK_RECORD, "RECORD:", -1}, {CK_CATALOG, "ENGINE CATALOG:", -1},
    };
    // An empty text is a valid answer: exReportCheckFindings then leaves out this part and its
    // comma.
    text[0] = 0;
    int at = -1;
    for (int k = 0; k < static_cast<int>(sizeof kLabels / sizeof kLabels[0]); ++k)
        if (kLabels[k].kind == kind) at = k;
    char hex[2 * OID_SIZE + 1];
    exOidToHex(id, hex);
    if (at < 0) {
        // A kind the engine should not send: its id still shows.
        if (kind >= 5 && kind <= 9) return 0;
        // Kind 17 is the one checkDatabase sends with its last, database-wide request; it adds
        // nothing to the message.
        if (kind == 17) return 0;
        // The kind is printed in hexadecimal, so kind 32 shows as "KIND 20:" followed by the id.
        std::snprintf(text, EX_CHECK_TEXT, "KIND %02x:%s", kind, hex);
        return 0;
    }
    // Without an id there is no table to name, so even the label is left out.
    if (kind == CK_ENG_TABLE && isNull(id)) return 0;
    appendText(text, kLabels[at].label);
    const int catalog = kLabels[at].catalog;
    if (catalog < 0) {
        // Pages and records show their id as hex digits; the engine catalog as a whole shows its
        // label alone.
        if (kind != CK_CATALOG) appendText(text, hex);
        return 0;
    }
    // The row that names the object: from the context when its id matches,
    // else from the catalog.
    std::vector<unsigned char> row(static_cast<std::size_t>(cat(catalog).rowLen) + 8, 0);
    bool have = false;
    const SysCatRow& tb = cat(SCA_SYSTABLE);
    // The ids must match because a finding can name another table than the one under check, and
    // the descriptor's row would then give the wrong name.
    if (!isNull(id) && catalog == SCA_SYSTABLE && d != nullptr && same(scaGetOid(d->tbRow, tb, TB_OID), id)) {
        std::memcpy(row.data(), d->tbRow, SCA_TABLE_ROW_LEN);
        have = true;
    } else if (!isNull(id) && catalog == SCA_SYSINDEX && d != nullptr) {
        // The descriptor carries the rows of all its indexes, so an index of the checked table is
        // named without reading the catalog.
        for (int k = 0; k < scaDescNumIndex(d) && !have; ++k)
            if (same(scaGetOid(d->indexes[k].row, cat(SCA_SYSINDEX), IX_ID), id)) {
                std::memcpy(row.data(), d->indexes[k].row, SCA_INDEX_ROW_LEN);
                have = true;
            }
    } else if (!isNull(id) && catalog == SCA_SYSFILE && fileRow != nullptr && same(scaGetOid(fileRow, cat(SCA_SYSFILE), FL_ID), id)) {
        std::memcpy(row.data(), fileRow, static_cast<std::size_t>(cat(SCA_SYSFILE).rowLen));
        have = true;
    } else if (!isNull(id) && catalog == SCA_SYSTABLESPACE && tsRow != nullptr &&
               same(scaGetOid(tsRow, cat(SCA_SYSTABLESPACE), TS_ID), id)) {
        std::memcpy(row.data(), tsRow, static_cast<std::size_t>(cat(SCA_SYSTABLESPACE).rowLen));
        have = true;
    }
    // The catalog is searched only when the caller gave no context at all, as in a database check,
    // or for a foreign key, which no context row describes. In a table check, the id of some other
    // table therefore stays in hex.
    if (!have && !isNull(id) && ((d == nullptr && fileRow == nullptr && tsRow == nullptr) || catalog == SCA_SYSFOREIGNKEY)) {
        int found = 0;
        const int rc = exFindCatalogRowByOid(st, id, row.data(), catalog, &found);
        if (rc != 0) return rc;
        have = found != 0;
    }
    // Null ids, ids that match no context row and ids missing from the catalog all end here, with
    // the hex digits in place of a name.
    if (!have) {
        appendText(text, hex);
        return 0;
    }
    const char* r = reinterpret_cast<const char*>(row.data());
    const SysCatRow& t = cat(catalog);
    // Fields are reached by column number through the catalog's own description, and they are
    // blank-padded, not terminated.
    auto field = [&](int col) { return r + scaColumnOffset(t, col); };
    switch (catalog) {
        case SCA_SYSTABLE:
            exAppendName(text, field(TB_OWNER), SCA_OWNER_LEN);
            appendText(text, ".");
            exAppendName(text, field(TB_NAME), SCA_NAME_LEN);
            break;
        case SCA_SYSINDEX:
            // An index is shown as owner.table.index.
            exAppendName(text, field(IX_OWNER), SCA_OWNER_LEN);
            appendText(text, ".");
            exAppendName(text, field(IX_TABLE), SCA_NAME_LEN);
            appendText(text, ".");
            exAppendName(text, field(IX_NAME), SCA_NAME_LEN);
            break;
        case SCA_SYSFOREIGNKEY: exAppendName(text, field(FK_NAME_COL), SCA_NAME_LEN); break;
        // Files and tablespaces remain, and both are named by the first column of their rows.
        default: exAppendName(text, field(1), SCA_NAME_LEN); break;
    }
    return 0;
}

// One engine check request with its findings reported: the larger of the
// request's and the report's codes. Findings make the check fail even when
// the request itself answered a warning.
int engineCheck(SCMD* st, int request, const OID& id, int kind, int flag, const TableDesc* d,
                const unsigned char* fileRow, const unsigned char* tsRow) {
    // The buffer has room for EX_CHECK_FINDINGS packed findings, and its size goes along with the
    // request.
    unsigned char buf[EX_CHECK_FINDINGS * EX_CHECK_FINDING_SIZE];
    std::memset(buf, 0, sizeof buf);
    CiTableId tid{};
    tid.oid = id;
    std::int32_t count = 0;
    RB* rb = st->session->rb;
    // Only request 63 takes the flag; for request 67 the flag argument has no effect.
    int rc = request == 63 ? ciCheckDb(rb, &tid, kind, buf, sizeof buf, 0, &count, flag)
                           : ciCheckDb2(rb, &tid, kind, buf, sizeof buf, 0, &count);
    // The engine's count is not trusted beyond the buffer's room.
    const int n = std::clamp<std::int32_t>(count, 0, EX_CHECK_FINDINGS);
    if (n > 0) {
        std::vector<CheckFinding> found;
        for (int k = 0; k < n; ++k) found.push_back(exDecodeFinding(buf + k * EX_CHECK_FINDING_SIZE));
        const int rep = exReportCheckFindings(st, d, fileRow, tsRow, found.data(), n);
        // A request code of 100 or more is kept as the stronger answer. Anything below it, 0
        // included, becomes ERR_STOP_CHK once there is a finding.
        if (rc < 100) rc = ERR_STOP_CHK;
        // A failure while reporting replaces the code only when it is larger.
        if (rep > rc) rc = rep;
    } else if (rc < 100) {
        // A warning without findings becomes 0, because the callers stop at any nonzero answer and
        // would otherwise skip their remaining steps.
        rc = 0;
    }
    return rc;
}

// Terminated copies of the node's fixed-width name fields, hence the extra byte in each. sub holds
// the index, file or tablespace name, depending on the kind of check.
struct Names {
    char owner[SCA_OWNER_LEN + 1];
    char name[SCA_NAME_LEN + 1];
    char sub[SCA_NAME_LEN + 1];
};
Names namesOf(const CheckNode* n) {
    Names x{};
    exkey::fieldText(n->objOwner, SCA_OWNER_LEN, x.owner);
    exkey::fieldText(n->objName, SCA_NAME_LEN, x.name);
    exkey::fieldText(n->subName, SCA_NAME_LEN, x.sub);
    return x;
}

// With security off there is no user to test, and the answer is 0 at once.
int needDba(SCMD* st) { return secSecurityOn(st->session) ? exkey::checkUser(st, PRIV_DBA) : 0; }

int tableOf(SCMD* st, const char* owner, const char* name, TableDesc** d) {
    const int rc = tdcGet(st->session, owner, name, d);
    if (rc == 0) return 0;
    char text[EX_CHECK_TEXT];
    std::snprintf(text, sizeof text, "TABLE:%.8s.%.18s", owner, name);
    // The answer has already been through lookupFailed with its message, so callers return it
    // unchanged.
    return lookupFailed(st, rc, ERR_DBCC_SCA_TB_BIND, text);
}

int checkTable(SCMD* st, const Names& x) {
    TableDesc* d = nullptr;
    int rc = tableOf(st, x.owner, x.name, &d);
    if (rc != 0) return rc;
    // Views and temporary tables are refused before the privilege test and before the engine is
    // asked anything.
    if (scaDescIsView(d) || scaDescIsTemp(d)) return ERR_CC_TMPTAB;
    // Checking a table takes the table owner privilege on it, where files, tablespaces and the
    // database ask for DBA.
    if ((rc = secCheckPrivilege(st->session, d, nullptr, 0, 0, PRIV_TABLE_OWNER)) != 0) return rc;
    const OID id = scaGetOid(d->tbRow, cat(SCA_SYSTABLE), TB_OID);
    if ((rc = engineCheck(st, 67, id, CK_TABLE, 0, d, nullptr, nullptr)) != 0) return rc;
    if ((rc = exCheckTableCatalog(st, d, nullptr)) != 0) return rc;
    return engineCheck(st, 63, id, CK_TABLE, 0, d, nullptr, nullptr);
}

int checkIndex(SCMD* st, const Names& x) {
    TableDesc* d = nullptr;
    int rc = tableOf(st, x.owner, x.name, &d);
    if (rc != 0) return rc;
    OID ix{};
    // scaFindIndex looks only within the descriptor just loaded, and the id it gives serves both
    // engine requests and the catalog comparison.
    if ((rc = scaFindIndex(st->session, d, x.sub, &ix)) != 0) {
        char text[EX_CHECK_TEXT];
        std::snprintf(text, sizeof text, "INDEX:%.8s.%.18s.%.18s", x.owner, x.name, x.sub);
        return lookupFailed(st, rc, ERR_DBCC_SCA_BT_FIND, text);
    }
    if ((rc = secCheckPrivilege(st->session, d, nullptr, 0, 0, PRIV_INDEX)) != 0) return rc;
    if ((rc = engineCheck(st, 67, ix, CK_INDEX, 0, d, nullptr, nullptr)) != 0) return rc;
    // Passing the index id ends the comparison once that index has been compared. The table's
    // columns and the indexes before it are still checked, its foreign keys are not.
    if ((rc = exCheckTableCatalog(st, d, &ix)) != 0) return rc;
    return engineCheck(st, 63, ix, CK_INDEX, 0, d, nullptr, nullptr);
}

int checkFile(SCMD* st, const Names& x) {
    int rc = needDba(st);
    if (rc != 0) return rc;
    // The first six characters decide, so a name such as SYSJNL1 is refused too, before the
    // catalog is read.
    if (std::strncmp(x.sub, "SYSJNL", 6) == 0) return ERR_CC_INV_FIL_TYP;
    char text[SCA_PRED_TEXT] = {};
    if ((rc = scaAddCond(text, FL_NAME, x.sub, SCA_NAME_LEN)) != 0) return rc;
    std::vector<unsigned char> row(static_cast<std::size_t>(cat(SCA_SYSFILE).rowLen) + 8, 0);
    OID at{};
    int found = 0;
    rc = scaProbeSysTable(st->session, SCA_SYSFILE, text, &at, row.data(), &found);
    // ERR_NO_MORE_REC only says that no row matched; it falls through to the found test, which
    // answers with the file's name.
    if (rc != 0 && rc != ERR_NO_MORE_REC) {
        char msg[EX_CHECK_TEXT];
        std::snprintf(msg, sizeof msg, "FILE:%.18s", x.sub);
        return lookupFailed(st, rc, ERR_DBCC_SCA_FL_FIND, msg);
    }
    if (!found) {
        // The name is left in the session for the error text before the code is returned.
        scaErrorTextName(st->session, x.sub, SCA_NAME_LEN);
        return ERR_INVALID_FILE;
    }
    const OID id = scaGetOid(row.data(), cat(SCA_SYSFILE), FL_ID);
    // The row goes along as context, so that a finding about this very file gets its name without
    // a second catalog lookup.
    if ((rc = engineCheck(st, 67, id, CK_FILE, 0, nullptr, row.data(), nullptr)) != 0) return rc;
    if ((rc = exCheckFileCatalog(st, row.data())) != 0) return rc;
    return engineCheck(st, 63, id, CK_FILE, 0, nullptr, row.data(), nullptr);
}

int checkTablespace(SCMD* st, const Names& x) {
    int rc = needDba(st);
    if (rc != 0) return rc;
    OID at{};
    unsigned char row[SCA_TABLESPACE_ROW_LEN] = {};
    int found = 0;
    // A failed lookup and a missing tablespace are told apart: rc covers the first, found the
    // second.
    if ((rc = scaFindTablespace(st->session, x.sub, &at, row, &found)) != 0) {
        char msg[EX_CHECK_TEXT];
        std::snprintf(msg, sizeof msg, "TABLESPACE:%.18s", x.sub);
        return lookupFailed(st, rc, ERR_DBCC_SCA_TS_FIND, msg);
    }
    if (!found) {
        scaErrorTextName(st->session, x.sub, SCA_NAME_LEN);
        return ERR_INVALID_TABLESPACE;
    }
    const OID id = scaGetOid(row, cat(SCA_SYSTABLESPACE), TS_ID);
    // The row is passed as tsRow, the last argument, which namePart uses for tablespace findings
    // only.
    if ((rc = engineCheck(st, 67, id, CK_TS, 0, nullptr, nullptr, row)) != 0) return rc;
    if ((rc = exCheckTablespaceCatalog(st, row)) != 0) return rc;
    return engineCheck(st, 63, id, CK_TS, 0, nullptr, nullptr, row);
}

int checkDatabase(SCMD* st, int kind) {
    int rc = needDba(st);
    if (rc != 0) return rc;
    // The engine's catalog is checked first, with a null id; this is the one request that sets the
    // flag.
    if ((rc = engineCheck(st, 63, OID{}, CK_CATALOG, 1, nullptr, nullptr, nullptr)) != 0) return rc;
    // These catalogs are checked as tables in their own right before their rows are used to drive
    // the walks below.
    for (const int r : {SCA_SYSTABLE, SCA_SYSCOLUMN, SCA_SYSINDEX, SCA_SYSTABLESPACE, SCA_SYSFILE})
        if ((rc = engineCheck(st, 63, cat(r).tbId, CK_TABLE, 0, nullptr, nullptr, nullptr)) != 0) return rc;
    // Every table of the catalog; views are passed over and the walk goes
    // on to the end, so that no table behind a view goes unchecked.
    std::vector<exkey::SelectedRow> rows;
    // The condition names a column by its number, #2 being the second column of SYSTABLE.
    if ((rc = exkey::selectRows(st->session, SCA_SYSTABLE, "#2 != 2", 1 << 16, &rows)) != 0)
        return lookupFailed(st, rc, ERR_DBCC_SCA_NO_TB, "TABLE:");
    for (const exkey::SelectedRow& r : rows) {
        char owner[SCA_OWNER_LEN + 1], name[SCA_NAME_LEN + 1];
        // The row holds padded fields, while tdcGet is given terminated names, so both are copied
        // out first.
        exkey::fieldText(reinterpret_cast<const char*>(r.row.data()) + SCA_TBR_OWNER, SCA_OWNER_LEN, owner);
        exkey::fieldText(reinterpret_cast<const char*>(r.row.data()) + SCA_TBR_NAME, SCA_NAME_LEN, name);
        TableDesc* d = nullptr;
        if ((rc = tdcGet(st->session, owner, name, &d)) != 0) {
            char text[EX_CHECK_TEXT];
            std::snprintf(text, sizeof text, "TABLE:%.18s", name);
            return lookupFailed(st, rc, ERR_DBCC_SCA_TB_BIND, text);
        }
        // A temporary table is refused by CHECK TABLE but only passed over here, so that the walk
        // reaches the tables after it.
        if (scaDescIsTemp(d)) continue;
        // Only the catalog comparison runs for each table; a null index id makes it cover all
        // indexes and the foreign keys.
        if ((rc = exCheckTableCatalog(st, d, nullptr)) != 0) return rc;
    }
    // The vector is used again for the tablespaces and must not keep table rows, which the second
    // loop would read by the wrong layout.
    rows.clear();
    if ((rc = exkey::selectRows(st->session, SCA_SYSTABLESPACE, "#4 >= 0", 1 << 16, &rows)) != 0)
        return lookupFailed(st, rc, ERR_DBCC_SCA_TS_FIND, "TABLESPACE:");
    for (const exkey::SelectedRow& r : rows)
        if ((rc = exCheckTablespaceCatalog(st, r.row.data())) != 0) return rc;
    // A catalog check ends after the comparisons. Only a full database check goes on to this last
    // engine request.
    if (kind == CG_CHK_DATABASE) return engineCheck(st, 63, OID{}, 17, 0, nullptr, nullptr, nullptr);
    return 0;
}

int check(SCMD* st, const CheckNode* n) {
    const Names x = namesOf(n);
    switch (n->chkTyp) {
        case CG_CHK_TABLESPACE: return checkTablespace(st, x);
        case CG_CHK_FILE: return checkFile(st, x);
        case CG_CHK_TABLE: return checkTable(st, x);
        case CG_CHK_INDEX: return checkIndex(st, x);
        case CG_CHK_DATABASE:
        case CG_CHK_CATALOG: return checkDatabase(st, n->chkTyp);
        default: return 0;
    }
}

}  // namespace

CheckFinding exDecodeFinding(const unsigned char* p) {
    CheckFinding f{};
    // The packed layout is the code at byte 0, the two ids at 4 and 12 and the two kinds at 20 and
    // 21, so p must have at least 22 readable bytes.
    f.code = static_cast<std::int32_t>(leGet32(p));
    f.a = oidDecode(p + 4);
    f.b = oidDecode(p + 12);
    f.kindA = p[20];
    f.kindB = p[21];
    return f;
}

// Writes two digits for each byte of the encoded id, high half first, so a byte 0x3f gives "3f".
// text needs room for 2 * OID_SIZE characters and the terminator.
void exOidToHex(const OID& oid, char* text) {
    static const char kDigits[] = "0123456789abcdef";
    unsigned char b[OID_SIZE];
    oidEncode(oid, b);
    for (int k = 0; k < OID_SIZE; ++k) {
        text[2 * k] = kDigits[b[k] >> 4];
        text[2 * k + 1] = kDigits[b[k] & 0xF];
    }
    text[2 * OID_SIZE] = 0;
}

void exAppendName(char* text, const char* name, int width) {
    // The name ends at the first blank or zero byte, or at width, so a padded field "T1   " adds
    // just "T1" and needs no terminator.
    int n = 0;
    while (n < width && name[n] != ' ' && name[n] != 0) ++n;
    const std::size_t used = std::strlen(text);
    std::snprintf(text + used, EX_CHECK_TEXT - used, "%.*s", n, name);
}

int exFindCatalogRowByOid(SCMD* st, const OID& oid, unsigned char* row, int catalog, int* found) {
    *found = 0;
    const int col = idColumn(catalog);
    // A catalog without an id column here is a mistake of the caller, not a row that was not
    // found.
    if (col == 0) return ERR_SQL_INTERNAL;
    char hex[2 * OID_SIZE + 1];
    exOidToHex(oid, hex);
    char text[64];
    // For a foreign key the condition reads "#5 == 0t" followed by the id's hex digits.
    std::snprintf(text, sizeof text, "#%d == 0t%s", col, hex);
    OID at{};
    const int rc = scaProbeSysTable(st->session, catalog, text, &at, row, found);
    // A missing row is no error: the answer is 0, and found alone tells the caller.
    return rc == ERR_NO_MORE_REC ? 0 : rc;
}

int exReportCheckFindings(SCMD* st, const TableDesc* d, const unsigned char* fileRow, const unsigned char* tsRow,
                          const CheckFinding* findings, int count) {
    for (int k = 0; k < count && k < EX_CHECK_FINDINGS; ++k) {
        const CheckFinding& f = findings[k];
        // The joined text has room for two full parts, the comma and blank between them, and the
        // terminator.
        char b[EX_CHECK_TEXT], a[EX_CHECK_TEXT], text[2 * EX_CHECK_TEXT + 4];
        // The second object is written before the first, so a message reads from b to a.
        int rc = namePart(st, f.kindB, f.b, d, fileRow, tsRow, b);
        if (rc == 0) rc = namePart(st, f.kindA, f.a, d, fileRow, tsRow, a);
        // A name lookup that fails ends the report, and the findings after this one are not
        // pushed.
        if (rc != 0) return rc;
        std::snprintf(text, sizeof text, "%s%s%s", b, b[0] != 0 && a[0] != 0 ? ", " : "", a);
        // The message number is the finding's own code, as the engine sent it.
        if ((rc = svPushMessage(st, f.code, "%s", text)) != 0) return rc;
    }
    return 0;
}

namespace {

// A table's owner and name as blank-padded fields and as the text that
// opens its messages, copied, so that descriptors loaded on the way (a
// foreign key's parent) cannot change them.
struct TableNames {
    char owner[SCA_OWNER_LEN];
    char name[SCA_NAME_LEN];
    char base[EX_CHECK_TEXT];   // "TABLE:owner.name"
};
TableNames tableNames(const TableDesc* d) {
    TableNames t{};
    // The full padded width is copied without a terminator, because the comparisons with catalog
    // rows use memcmp over the whole field.
    std::memcpy(t.owner, scaDescOwner(d), SCA_OWNER_LEN);
    std::memcpy(t.name, scaDescName(d), SCA_NAME_LEN);
    std::snprintf(t.base, sizeof t.base, "TABLE:");
    exAppendName(t.base, t.owner, SCA_OWNER_LEN);
    appendText(t.base, ".");
    exAppendName(t.base, t.name, SCA_NAME_LEN);
    return t;
}

bool holds(const std::vector<OID>& ids, const OID& id) {
    for (const OID& o : ids)
        if (same(o, id)) return true;
    return false;
}

// Whether an SQL key field of 16 column bytes says what the engine's
// count and columns say: the same bytes for the count, zeros after it.
bool sameColumns(const unsigned char* sql, int n, const std::uint8_t* eng) {
    // The range test comes first because n also bounds how much of the engine's array is read.
    if (n < 1 || n > EX_CHECK_KEY_COLS) return false;
    // With n = 2, SQL bytes 3, 1, 0, 0 ... match engine columns 3, 1 whatever the engine array
    // holds after them; a nonzero third SQL byte does not match.
    for (int k = 0; k < EX_CHECK_KEY_COLS; ++k)
        if (sql[k] != (k < n ? eng[k] : 0)) return false;
    return true;
}

// The indexes of the table and the end of the engine's chain of them: 0, 1
// when the named index was reached, or the stop code.
int checkIndexes(SCMD* st, const TableDesc* d, const TableNames& t, const OID& tid, const ExEngTable& et,
                 const OID* indexId) {
    const SysCatRow& ix = cat(SCA_SYSINDEX);
    const int n = scaDescNumIndex(d);
    // The loop follows the descriptor's order, and next just remembers the link of the record read
    // last. With no index in the descriptor it stays the table record's first link.
    OID next = et.firstIndex;
    for (int k = 0; k < n; ++k) {
        const unsigned char* row = d->indexes[k].row;
        const char* ixName = reinterpret_cast<const char*>(row + SCA_IXR_NAME);
        char text[EX_CHECK_TEXT];
        // The text starts again from the table's part for each index; otherwise the names would
        // pile up.
        std::memcpy(text, t.base, sizeof t.base);
        appendText(text, ", INDEX:");
        exAppendName(text, ixName, SCA_NAME_LEN);
        const OID ixId = scaGetOid(row, ix, IX_ID);
        unsigned char rec[EX_EREC_MAX];
        const int rc = exReadEngineRecord(st->session, EX_EREC_INDEX, ixId, rec);
        if (rc != 0) return unreadable(st, rc, ERR_DBCC_BT_ID, text);
        const ExEngIndex e = exDecodeEngineIndex(rec);
        if (std::memcmp(row + scaColumnOffset(ix, IX_TABLE), t.name, SCA_NAME_LEN) != 0)
            return differ(st, ERR_DBCC_TB_MORE_INDEX, text);
        if (std::memcmp(row + scaColumnOffset(ix, IX_OWNER), t.owner, SCA_OWNER_LEN) != 0)
            return differ(st, ERR_DBCC_BT_OWNER, text);
        // The engine's index record must point back to this table's id, not just carry matching
        // names in the catalog.
        if (!same(e.table, tid)) return differ(st, ERR_DBCC_BT_TB_OID_MISMATCH, text);
        // From here on the differences concern the index itself, and the messages name it as
        // INDEX:owner.table.index.
        char full[EX_CHECK_TEXT] = "INDEX:";
        exAppendName(full, t.owner, SCA_OWNER_LEN);
        appendText(full, ".");
        exAppendName(full, t.name, SCA_NAME_LEN);
        appendText(full, ".");
        exAppendName(full, ixName, SCA_NAME_LEN);
        const int nCol = scaGetInt(row, ix, IX_NUM_COL);
        // The catalog's count must equal ncBt and lie in 1 ... 16 before the column bytes are
        // compared.
        if (nCol != e.ncBt || nCol < 1 || nCol > EX_CHECK_KEY_COLS) return differ(st, ERR_DBCC_BT_NCOL_MISMATCH, full);
        if (!sameColumns(row + SCA_IXR_KEYS, nCol, e.cols)) return differ(st, ERR_DBCC_BT_COL_MISMATCH, full);
        const bool unique = (scaGetInt(row, ix, IX_UNIQUE) & (CG_IDX_UNIQUE | CG_IDX_PRIMARY)) != 0;
        // In the engine a unique index has ncKey equal to ncBt. With ncBt 2, ncKey 2 agrees only
        // with a row marked unique or primary, and ncKey 3 only with a row marked neither.
        if (unique != (e.ncKey == e.ncBt)) return differ(st, ERR_DBCC_BT_UNIQ_MISMATCH, full);
        // 1 is no stop code: it tells exCheckTableCatalog that the named index agreed and that the
        // rest can be left out.
        if (indexId != nullptr && same(ixId, *indexId)) return 1;
        next = e.next;
    }
    // The engine's chain must end with the catalog's last index; a table
    // the catalog gives no index has none in the engine either (a list
    // table's link is its first page, not an index).
    if (!isNull(next) && (n > 0 || (et.flags & EX_EREC_LIST_TABLE) == 0))
        return differ(st, ERR_DBCC_TB_NINDEX, t.base);
    return 0;
}

// The foreign keys of the table along the catalog's chain, and the length of
// the engine's chain: 0 or the stop code.
int checkForeignKeys(SCMD* st, const TableNames& t, const OID& tid, const ExEngTable& et, const OID& first) {
    const SysCatRow& fk = cat(SCA_SYSFOREIGNKEY);
    const SysCatRow& tb = cat(SCA_SYSTABLE);
    std::vector<unsigned char> row(static_cast<std::size_t>(fk.rowLen) + 8, 0);
    std::vector<OID> rows;
    // The step is at the end of the body, since the next link is in the row that the body reads.
    for (OID at = first; !isNull(at);) {
        char hex[2 * OID_SIZE + 1];
        exOidToHex(at, hex);
        char text[EX_CHECK_TEXT];
        std::memcpy(text, t.base, sizeof t.base);
        appendText(text, ", FOREIGN KEY:");
        // A catalog chain that comes back to a row it passed never ends.
        if (holds(rows, at)) return differ(st, ERR_DBCC_TB_NFK, t.base);
        rows.push_back(at);
        int rc = scaReadSysRow(st->session, SCA_SYSFOREIGNKEY, at, row.data());
        if (rc != 0) {
            // Without the row there is no name to show, so the message carries the id of the row
            // itself.
            appendText(text, hex);
            return unreadable(st, rc, ERR_DBCC_SFK_ID, text);
        }
        const char* r = reinterpret_cast<const char*>(row.data());
        const char* fkName = r + scaColumnOffset(fk, FK_NAME_COL);
        exAppendName(text, fkName, SCA_NAME_LEN);
        // A row with another table's name means the chain has run into a foreign key that is not
        // this table's.
        if (std::memcmp(r + scaColumnOffset(fk, FK_TABLE_COL), t.name, SCA_NAME_LEN) != 0)
            return differ(st, ERR_DBCC_TB_MORE_FOREIGN, text);
        if (std::memcmp(r + scaColumnOffset(fk, FK_OWNER_COL), t.owner, SCA_OWNER_LEN) != 0)
            return differ(st, ERR_DBCC_FK_OWNER, text);
        unsigned char rec[EX_EREC_MAX];
        // at is the place of the catalog row; the engine's record is found by the id stored in
        // that row.
        rc = exReadEngineRecord(st->session, EX_EREC_FK, scaGetOid(row.data(), fk, FK_ID_COL), rec);
        if (rc != 0) return unreadable(st, rc, ERR_DBCC_FK_ID, text);
        const ExEngForeignKey e = exDecodeEngineForeignKey(rec);
        // The engine must name the checked table as the child of this key.
        if (!same(e.child, tid)) return differ(st, ERR_DBCC_FK_TB_MISMATCH, text);
        char own[EX_CHECK_TEXT] = "FOREIGN KEY:";
        exAppendName(own, fkName, SCA_NAME_LEN);
        if (!sameColumns(row.data() + scaColumnOffset(fk, FK_COLS_COL), e.ncFk, e.cols))
            return differ(st, ERR_DBCC_FK_COL_MISMATCH, own);
        char pOwner[SCA_OWNER_LEN + 1], pName[SCA_NAME_LEN + 1];
        // The parent's names are taken out as terminated text, both for the descriptor lookup and
        // for the messages.
        exkey::fieldText(r + scaColumnOffset(fk, FK_PK_OWNER_COL), SCA_OWNER_LEN, pOwner);
        exkey::fieldText(r + scaColumnOffset(fk, FK_PK_TABLE_COL), SCA_NAME_LEN, pName);
        char parentText[EX_CHECK_TEXT];
        std::memcpy(parentText, own, sizeof own);
        appendText(parentText, ", PARENT TABLE:");
        exAppendName(parentText, pOwner, SCA_OWNER_LEN);
        appendText(parentText, ".");
        exAppendName(parentText, pName, SCA_NAME_LEN);
        TableDesc* parent = nullptr;
        if ((rc = tdcGet(st->session, pOwner, pName, &parent)) != 0)
            return unreadable(st, rc, ERR_DBCC_FK_PKTB, parentText);
        // The parent is found by name in the catalog and by id in the engine, and both ways must
        // lead to the same table.
        if (!same(scaGetOid(parent->tbRow, tb, TB_OID), e.parent)) return differ(st, ERR_DBCC_FK_PKTB_MISMATCH, parentText);
        at = scaGetOid(row.data(), fk, FK_NEXT_COL);
    }
    // The engine keeps a table's keys in an order of its own: its chain,
    // from the table record to a null link or back to its first key, must
    // hold as many keys as the catalog's.
    std::vector<OID> keys;
    for (OID at = et.firstFk; !isNull(at) && !holds(keys, at);) {
        keys.push_back(at);
        // One key too many already settles it: with 3 catalog rows the walk stops at the fourth
        // key, and 4 against 3 is reported below.
        if (keys.size() > rows.size()) break;
        unsigned char rec[EX_EREC_MAX];
        if (exReadEngineRecord(st->session, EX_EREC_FK, at, rec) != 0) break;
        at = exDecodeEngineForeignKey(rec).next;
    }
    if (keys.size() != rows.size()) return differ(st, ERR_DBCC_TB_NFK, t.base);
    return 0;
}

}  // namespace

int exCheckTableCatalog(SCMD* st, const TableDesc* d, const OID* indexId) {
    const SysCatRow& tb = cat(SCA_SYSTABLE);
    const OID tid = scaGetOid(d->tbRow, tb, TB_OID);
    // The built-in virtual tables have a slot number only and no record.
    if (tid.pno == 0 && tid.fno == 0 && tid.ver == 0) return 0;
    // The names are copied before checkForeignKeys loads other descriptors.
    const TableNames t = tableNames(d);
    unsigned char rec[EX_EREC_MAX];
    int rc = exReadEngineRecord(st->session, EX_EREC_TABLE, tid, rec);
    if (rc != 0) return unreadable(st, rc, ERR_DBCC_TB_ID, t.base);
    const ExEngTable et = exDecodeEngineTable(rec);
    // A record can be read and still belong to no live table; only the value 1 is accepted.
    if (et.inUse != 1) return differ(st, ERR_DBCC_TB_ID_NOT_INUSE, t.base);
    const int n = scaDescNumCol(d);
    // The descriptor counts one column more than the engine. An engine count of 3 goes with n = 4,
    // and the loop below covers columns 1 to 3 and leaves out column 0.
    if (et.nCol + 1 != n) return differ(st, ERR_DBCC_TB_NCOL_MISMATCH, t.base);
    char text[EX_CHECK_TEXT];
    const SysCatRow& cl = cat(SCA_SYSCOLUMN);
    for (int k = 1; k < n; ++k) {
        const unsigned char* row = d->cols[k].row;
        char num[24];
        // The message counts from 1 including column 0, so k = 1 is shown as COLUMN:2.
        std::snprintf(num, sizeof num, ", COLUMN:%d", k + 1);
        std::memcpy(text, t.base, sizeof t.base);
        appendText(text, num);
        if (std::memcmp(row + SCA_CLR_TABLE, t.name, SCA_NAME_LEN) != 0) return differ(st, ERR_DBCC_STB_COL_MISMATCH, text);
        if (std::memcmp(row + SCA_CLR_OWNER, t.owner, SCA_OWNER_LEN) != 0) return differ(st, ERR_DBCC_STB_COL_OWNER, text);
        // The order stored in the row must equal its place in the descriptor, which catches gaps
        // and doubles.
        if (row[SCA_CLR_ORDER] != k) return differ(st, ERR_DBCC_SCOL_NUM, text);
        // Each column row but the last must have a link to a next one, and the last must have
        // none. Only the presence of the link is tested, not where it leads.
        const bool linked = !isNull(scaGetOid(row, cl, CL_NEXT));
        if (k < n - 1 && !linked) return differ(st, ERR_DBCC_SCOL_THREAD_LESS, text);
        if (k == n - 1 && linked) return differ(st, ERR_DBCC_SCOL_THREAD_MORE, text);
    }
    rc = checkIndexes(st, d, t, tid, et, indexId);
    // An answer of 1 means the named index was reached, which is success here and skips the
    // foreign keys.
    if (rc != 0) return rc == 1 ? 0 : rc;
    return checkForeignKeys(st, t, tid, et, scaGetOid(d->tbRow, tb, TB_FIRST_FK));
}

int exCheckFileCatalog(SCMD* st, const unsigned char* fileRow) {
    const SysCatRow& fl = cat(SCA_SYSFILE);
    const char* file = reinterpret_cast<const char*>(fileRow) + scaColumnOffset(fl, FL_NAME);
    const char* ts = reinterpret_cast<const char*>(fileRow) + scaColumnOffset(fl, FL_TS_NAME);
    char text[EX_CHECK_TEXT] = "FILE:";
    exAppendName(text, file, SCA_NAME_LEN);
    unsigned char rec[EX_EREC_MAX];
    // rc is kept for the tablespace lookup below; the record itself is found by the id in the
    // file's row.
    int rc = exReadEngineRecord(st->session, EX_EREC_FILE, scaGetOid(fileRow, fl, FL_ID), rec);
    if (rc != 0) return unreadable(st, rc, ERR_DBCC_FL_ID, text);
    const ExEngFile e = exDecodeEngineFile(rec);
    // The engine's data file (0) is the catalog's type 1, its blob file (1)
    // type 2; a kind of neither agrees with no type.
    const int type = scaGetInt(fileRow, fl, FL_TYPE);
    const int want = e.kind == 0 ? SCA_FILE_DATA : e.kind == 1 ? SCA_FILE_BLOB : -1;
    if (type != want) return differ(st, ERR_DBCC_FL_TYPE_MISMATCH, text);
    if (scaGetInt(fileRow, fl, FL_NUM) != e.fileNo) return differ(st, ERR_DBCC_FL_NUM_MISMATCH, text);
    // The messages before this point name the file alone; those after it name the tablespace as
    // well.
    appendText(text, ", TABLESPACE:");
    exAppendName(text, ts, SCA_NAME_LEN);
    char tsName[SCA_NAME_LEN + 1];
    exkey::fieldText(ts, SCA_NAME_LEN, tsName);
    OID at{};
    unsigned char row[SCA_TABLESPACE_ROW_LEN] = {};
    int found = 0;
    rc = scaFindTablespace(st->session, tsName, &at, row, &found);
    // This failure goes back as it is, without a message of its own.
    if (rc != 0) return rc;
    if (!found) return differ(st, ERR_DBCC_FL_TS_NAME, text);
    // The row was found by the tablespace name in the file's row, so this compares the catalog's
    // name link with the engine's id link.
    if (!same(scaGetOid(row, cat(SCA_SYSTABLESPACE), TS_ID), e.ts)) return differ(st, ERR_DBCC_FL_TS_MISMATCH, text);
    return 0;
}

int exCheckTablespaceCatalog(SCMD* st, const unsigned char* tsRow) {
    const SysCatRow& t = cat(SCA_SYSTABLESPACE);
    const char* ts = reinterpret_cast<const char*>(tsRow) + scaColumnOffset(t, TS_NAME);
    char text[EX_CHECK_TEXT] = "TABLESPACE:";
    exAppendName(text, ts, SCA_NAME_LEN);
    unsigned char rec[EX_EREC_MAX];
    int rc = exReadEngineRecord(st->session, EX_EREC_TS, scaGetOid(tsRow, t, TS_ID), rec);
    if (rc != 0) return unreadable(st, rc, ERR_DBCC_TS_ID, text);
    const ExEngTablespace e = exDecodeEngineTablespace(rec);
    const int type = scaGetInt(tsRow, t, TS_TYPE);
    // Type 1 requires automatic extension and type 0 requires that it be off; a row of another
    // type is not compared.
    if ((type == 1 && e.autoExtend != 1) || (type == 0 && e.autoExtend != 0))
        return differ(st, ERR_DBCC_TS_TYPE_MISMATCH, text);
    // The tablespace's files form a ring from its first file; a link that
    // comes back to a file already met ends the walk as the first one does.
    std::vector<OID> files;
    for (OID at = e.firstFile; !isNull(at) && !holds(files, at);) {
        if ((rc = exReadEngineRecord(st->session, EX_EREC_FILE, at, rec)) != 0) {
            char hex[2 * OID_SIZE + 1];
            exOidToHex(at, hex);
            appendText(text, ", FILE:");
            appendText(text, hex);
            return unreadable(st, rc, ERR_DBCC_FL_ID, text);
        }
        // A file counts only after its record was read. A ring of A, B, C and back to A gives 3,
        // since A is found in the list and ends the walk.
        files.push_back(at);
        at = exDecodeEngineFile(rec).next;
    }
    // The count is made signed so that a negative number in the catalog row compares as unequal.
    if (static_cast<std::int64_t>(files.size()) != scaGetInt(tsRow, t, TS_NUM_FILES))
        return differ(st, ERR_DBCC_TS_NFILE, text);
    return 0;
}

int exCheckConsistency(SCMD* st, ex_t* node) {
    exkey::begin(st);
    // Messages left by an earlier statement are dropped before the check starts to push its own.
    svResetMessages(st);
    // The bracket lowers only the level it raised itself.
    ExStmtBracket bracket(st);
    // The node is read as a CheckNode without a test, so this handler may be installed for
    // EX_CHECK nodes only.
    const int rc = check(st, reinterpret_cast<const CheckNode*>(node));
    // A failure is recorded before the bracket closes, and the bracket's answer becomes the answer
    // of the statement.
    return bracket.close(rc != 0 ? exkey::record(st, rc, __LINE__, kSource) : 0);
}

// CHECK does all its work in the first handler; the other three slots stay empty.
void exInstallCheckStatements() { exSetHandlers(EX_CHECK, ExHandlers{exCheckConsistency, nullptr, nullptr, nullptr}); }
