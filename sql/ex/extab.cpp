// Execution of the table and view definition statements.
#include "sql/ex/extab.h"

#include <cstring>
#include <vector>

#include "eng/db/dbrb.h"
#include "sql/bi/bipriv.h"
#include "sql/cg/cgcoldef.h"
#include "sql/cg/cgtab.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/excond.h"
#include "sql/ex/exddlfault.h"
#include "sql/ex/exlong.h"
#include "sql/ex/exmain.h"
#include "sql/ex/exudf.h"
#include "sql/sca/scacache.h"
#include "sql/sca/scacat.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scaddl.h"
#include "sql/sca/scaimg.h"
#include "sql/sca/scareq.h"
#include "sql/sca/scarow.h"
#include "sql/sca/scasess.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"

namespace {

constexpr const char* kSource = "sql/ex/extab";
constexpr int kNoRows = 41;

ExDdlFaultFn gFault = nullptr;

// A blank-padded field as a NUL-terminated name; an owner of zero bytes
// is none (null).
struct Name {
    char text[SCA_NAME_LEN + 1];
    Name(const char* field, int width) {
        std::memcpy(text, field, static_cast<std::size_t>(width));
        text[width] = '\0';
    }
};
const char* ownerOrNone(const Name& owner) { return owner.text[0] == '\0' ? nullptr : owner.text; }

// A failure of the catalog layer: its text goes with the code.
int catalogError(SCMD* st, int code, int line, int v1 = 0) {
    SDCB* s = st->session;
    svSetError(st, s, code, line, kSource, v1, 0, 0);
    std::memcpy(st->err.text, s->errText, sizeof st->err.text);
    st->err.text[sizeof st->err.text - 1] = '\0';
    return code;
}
int ownError(SCMD* st, int code, int line, int v1 = 0) { return svSetError(st, nullptr, code, line, kSource, v1, 0, 0); }

int fault(int step) { return gFault != nullptr ? gFault(step) : 0; }
int worse(int a, int b) { return a > b ? a : b; }

// A column CHECK's text and program are long values of SYSCOLUMN, stored
// while the statement that makes the column runs, under a group of its
// own: the rows that name them keep them, and a statement that fails, or
// never runs, leaves none behind.
int storeLong(SDCB* s, const void* data, int len, unsigned char* field, std::int32_t* group) {
    std::memset(field, 0, EX_LONG_HEADER_LEN);
    if (len <= 0) return 0;
    const SysCatRow& t = SystemCatalogTable[SCA_SYSCOLUMN];
    unsigned char tid[16];
    oidEncode(t.tbId, tid);
    std::memcpy(tid + OID_SIZE, t.tbVer, 8);
    LongValueHeader h{};
    h.length = len;
    const int rc = exPutLong(s, tid, data, &h, group);
    if (rc >= 100) return rc;
    exLongEncode(h, field);
    return 0;
}

// Fills the two long-value fields of each of n column rows from its CHECK.
int storeChecks(SDCB* s, const CgColumnCheck* chk, ColumnDesc* cols, int n, std::int32_t* group) {
    if (chk == nullptr) return 0;
    for (int k = 0; k < n; ++k) {
        unsigned char* row = cols[k].row;
        std::memset(row + CG_CLR_CONSTRAINT, 0, EX_LONG_HEADER_LEN);
        std::memset(row + CG_CLR_COMPILED, 0, EX_LONG_HEADER_LEN);
        if (chk[k].text == nullptr) continue;
        int rc = storeLong(s, chk[k].text, chk[k].textLen, row + CG_CLR_CONSTRAINT, group);
        if (rc == 0) rc = storeLong(s, chk[k].program, chk[k].programLen, row + CG_CLR_COMPILED, group);
        if (rc != 0) return rc;
    }
    return 0;
}

// Settles the CHECKs' group: kept when rows that name the values were
// written (keep), else deleted. A failing engine request has already taken
// the statement back to its savepoint, the values with it, and from 10000
// on the transaction's roll-back takes them: then the group is only let go.
int settleChecks(SCMD* st, int result, bool keep, std::int32_t* group) {
    if (*group <= 0) return 0;
    SDCB* s = st->session;
    if (result >= 10000) {
        *group = 0;
        return 0;
    }
    const int status = s->rb->status;
    const bool wentBack = result >= 100 && status >= 100 && status < 10000;
    const int rc = exCloseLongs(s, keep || wentBack, group);
    return rc >= 100 ? ownError(st, rc, __LINE__, result) : 0;
}

// A temporary table has no column rows: its CHECKs live on in its cached
// constraint record, so their long values are not kept, and the
// descriptor's column images name none.
void forgetChecks(TableDesc* d, const CgColumnCheck* chk, int n) {
    const int first = scaDescNumCol(d) - n;
    if (chk == nullptr || first < 0) return;
    for (int k = 0; k < n; ++k) {
        unsigned char* row = d->cols[first + k].row;
        std::memset(row + CG_CLR_CONSTRAINT, 0, EX_LONG_HEADER_LEN);
        std::memset(row + CG_CLR_COMPILED, 0, EX_LONG_HEADER_LEN);
    }
}

int createTable(SCMD* st, TableNode* t) {
    SDCB* s = st->session;
    if (int rc = secCheckPrivilege(s, nullptr, nullptr, 0, 0, PRIV_RESOURCE); rc != 0) return ownError(st, rc, __LINE__);
    const Name owner(t->owner, SCA_OWNER_LEN), name(t->tbName, SCA_NAME_LEN), ts(t->tsName, SCA_NAME_LEN);
    ScaTableDef def{};
    def.owner = owner.text;
    def.name = name.text;
    def.nCol = t->nCol;
    def.cols = t->colArr;
    def.tsName = t->objKind == CG_OBJ_VIEW ? nullptr : ts.text;
    def.kind = t->objKind == CG_OBJ_VIEW ? SCA_TABLE_VIEW_VIEW : SCA_TABLE_VIEW_TABLE;
    def.option = t->lockMode;
    def.serialStart = 1;
    def.fillFactor = 100;
    const bool intoTemp = (t->lockMode & 0x0F) == CG_LOCK_TEMP && st->rootNode != nullptr && st->rootNode->exTyp == EX_INTO;
    if (!intoTemp) {
        def.viewTree = t->tree;
        def.treeLen = t->treeLen;
        def.nDep = t->nDep;
        def.deps = t->depArr;
        def.serialCol = t->serialCol;
        def.serialStart = t->serialStart;
        def.fillFactor = t->fillFactor;
        def.viewText = t->viewText;
        def.viewTextLen = t->viewText != nullptr ? static_cast<int>(std::strlen(t->viewText)) : 0;
        if (t->noChk == 0) {
            def.consText = t->chkText;
            def.consLen = t->chkLen;
            def.compiled = t->chkPred;
            def.compiledLen = t->chkPredLen;
        }
    }
    // SELECT INTO's table has no CHECKs (and its node no CHECK list).
    const CgColumnCheck* chk = intoTemp ? nullptr : t->colChk;
    const bool temp = t->objKind != CG_OBJ_VIEW && (t->lockMode & 0x0F) == CG_LOCK_TEMP;
    std::int32_t group = 0;
    int rc = storeChecks(s, chk, t->colArr, t->nCol, &group);
    if (rc != 0) return worse(rc, settleChecks(st, ownError(st, rc, __LINE__), false, &group));
    TableDesc* d = nullptr;
    rc = scaCreateTableRows(s, def, &d);
    if (rc != 0) {
        catalogError(st, rc, __LINE__);
    } else if ((rc = fault(EX_DDL_STEP_CREATED)) != 0) {
        ownError(st, rc, __LINE__);
    } else if (temp && d != nullptr) {
        forgetChecks(d, chk, t->nCol);
    }
    return worse(rc, settleChecks(st, rc, rc == 0 && !temp, &group));
}

// The table a statement names (a synonym leads to its target), refused
// when it is a view or the user lacks the right of kind; no request that
// writes has gone out when it answers.
int findTable(SCMD* st, const Name& owner, const Name& name, int kind, TableDesc** out) {
    SDCB* s = st->session;
    int rc = tdcGet(s, ownerOrNone(owner), name.text, out);
    if (rc != 0) return catalogError(st, rc, __LINE__);
    if (scaDescIsView(*out)) return ownError(st, ERR_NOT_ALLOW_VIEW_HERE, __LINE__);
    rc = secCheckPrivilege(s, *out, nullptr, 0, 0, kind);
    if (rc != 0) return ownError(st, rc, __LINE__);
    return 0;
}

int dropTable(SCMD* st, DropNode* n) {
    SDCB* s = st->session;
    const Name owner(n->owner, SCA_OWNER_LEN), name(n->objName, SCA_NAME_LEN);
    TableDesc* d = nullptr;
    int rc = findTable(st, owner, name, PRIV_TABLE_OWNER, &d);
    if (rc != 0) return rc;
    // The descriptor names the table that was found (a synonym's target).
    const Name realOwner(scaDescOwner(d), SCA_OWNER_LEN), realName(scaDescName(d), SCA_NAME_LEN);
    rc = scaDropTableRows(s, realOwner.text, realName.text);
    if (rc != 0) return catalogError(st, rc, __LINE__);
    return 0;
}

int alterTable(SCMD* st, TableNode* t) {
    SDCB* s = st->session;
    const Name owner(t->owner, SCA_OWNER_LEN), name(t->tbName, SCA_NAME_LEN);
    TableDesc* d = nullptr;
    int rc = findTable(st, owner, name, PRIV_ALTER, &d);
    if (rc != 0) return rc;
    if (secIsSystem(scaDescOwner(d))) return ownError(st, ERR_ALTER_SYS_TAB, __LINE__);
    rc = scaAlterTableOption(s, ownerOrNone(owner), name.text, cgOptKind(t), cgOptValue(t));
    if (rc != 0) return catalogError(st, rc, __LINE__);
    return 0;
}

int addColumn(SCMD* st, TableNode* t) {
    SDCB* s = st->session;
    const Name owner(t->owner, SCA_OWNER_LEN), name(t->tbName, SCA_NAME_LEN);
    for (int attempt = 0;; ++attempt) {
        TableDesc* d = nullptr;
        int rc = findTable(st, owner, name, PRIV_ALTER, &d);
        if (rc != 0) return rc;
        // A temporary table lives only in the cache: it is refused before
        // a failure could drop its descriptor.
        if (scaDescIsTemp(d)) return ownError(st, ERR_TMP_NOT_ALTER, __LINE__);
        // The row is completed in place: each attempt starts from the
        // generator's row and stores its CHECK anew, since the engine's
        // refusal of an attempt takes that attempt's long values back.
        ColumnDesc col = t->colArr[0];
        std::int32_t group = 0;
        rc = storeChecks(s, t->colChk, &col, 1, &group);
        if (rc != 0) return worse(rc, settleChecks(st, ownError(st, rc, __LINE__), false, &group));
        rc = scaAddColumnRows(s, d, t->serialStart, &col);
        if (rc == 0) {
            tdcTouch(s, d);
            return settleChecks(st, 0, true, &group);
        }
        tdcRemove(s, d);
        const bool again = rc == ERR_INV_RID_VER && attempt == 0;
        if (!again)
            rc = rc == ERR_INV_RID_VER ? ownError(st, ERR_SQL_INTERNAL, __LINE__, rc) : catalogError(st, rc, __LINE__);
        const int settled = settleChecks(st, rc, false, &group);
        if (!again || settled != 0) return worse(rc, settled);
    }
}

// Text of "#a == 'name' && #b == 'owner'" over SYSDEPENDS.
int dependsCond(char (&text)[SCA_PRED_TEXT], int nameCol, const char* name, int ownerCol, const char* owner) {
    text[0] = '\0';
    int rc = scaAddCond(text, nameCol, name, SCA_NAME_LEN);
    if (rc == 0) rc = scaAddCond(text, ownerCol, owner, SCA_OWNER_LEN);
    return rc;
}
int deleteDepends(SDCB* s, int nameCol, const char* name, int ownerCol, const char* owner) {
    char text[SCA_PRED_TEXT];
    int rc = dependsCond(text, nameCol, name, ownerCol, owner);
    if (rc == 0) rc = scaDeleteDepends(s, text);
    return rc == kNoRows ? 0 : rc;
}

// SYSDEPENDS columns.
enum : int { DP_OBJ_ID = 1, DP_OBJ_NAME = 3, DP_DEPEND_NAME = 4, DP_OBJ_OWNER = 5, DP_DEPEND_OWNER = 6 };

// Marks one dependent view invalid through its SYSVIEWDATA row and forgets
// its cached descriptor.
int invalidate(SDCB* s, const OID& viewRow, const char* name, const char* owner) {
    const SysCatRow& v = SystemCatalogTable[SCA_SYSVIEWDATA];
    unsigned char row[512] = {};
    if (v.rowLen <= 0 || v.rowLen > static_cast<int>(sizeof row)) return ERR_SQL_INTERNAL;
    int rc = scaReadSysRow(s, SCA_SYSVIEWDATA, viewRow, row);
    if (rc != 0) return rc;
    scaPutInt(row, v, sca::VD_STATUS, 0);
    rc = scaUpdateSysRow(s, SCA_SYSVIEWDATA, viewRow, row, 1u << sca::VD_STATUS);
    if (rc != 0) return rc;
    TableDesc* d = nullptr;
    TdcNode* node = nullptr;
    if (tdcFind(s, owner, name, &d, &node) == 0) tdcRemove(s, d);
    return 0;
}

int dropViewsHook(SDCB* s, const char* owner, const char* name) { return exDropDependentViews(s, name, owner); }

// The constraint of a column added to a table with rows, tested for the
// NULL those rows get: a row image of the one field, NULL, answering to
// the constraint's column 1 (VALUE). The block comes from the catalog: it
// is copied to aligned memory and must fit the bytes read, and its
// function calls are bound to this session's entries, since the references
// it was stored with belong to the process that compiled it.
int nullCheckHook(SDCB* s, const unsigned char* compiled, int len, bool* holds) {
    *holds = false;
    if (compiled == nullptr || len < PD_HDR_LEN) return ERR_SQL_INTERNAL;
    std::vector<std::uint64_t> copy((static_cast<std::size_t>(len) + 7) / 8);
    std::memcpy(copy.data(), compiled, static_cast<std::size_t>(len));
    auto* block = reinterpret_cast<PredBlock*>(copy.data());
    if (block->tlen < PD_HDR_LEN || block->tlen > len) return ERR_SQL_INTERNAL;
    udfBindCalls(s, block);
    unsigned char values[8] = {};
    unsigned char directory[2] = {0x00, 0xF0};   // the NULL kind, length 0
    std::uint8_t map[1] = {1};
    std::int16_t flag = 0;
    const int rc = exTestCondition(block, nullptr, reinterpret_cast<void*>(std::intptr_t{1}), 1, values, directory, map,
                                   &flag);
    if (rc != 0) return rc;
    *holds = flag != 0;
    return 0;
}

// Open handlers: each runs in one level of the statement bracket.
template <int (*Work)(SCMD*, ex_t*)>
int bracketed(SCMD* st, ex_t* node) {
    ExStmtBracket bracket(st);
    return bracket.close(Work(st, node));
}
int createWork(SCMD* st, ex_t* n) { return createTable(st, reinterpret_cast<TableNode*>(n)); }
int dropWork(SCMD* st, ex_t* n) { return dropTable(st, reinterpret_cast<DropNode*>(n)); }
int alterWork(SCMD* st, ex_t* n) { return alterTable(st, reinterpret_cast<TableNode*>(n)); }
int addWork(SCMD* st, ex_t* n) { return addColumn(st, reinterpret_cast<TableNode*>(n)); }

int dropViewWork(SCMD* st, ex_t* node) {
    auto* n = reinterpret_cast<DropNode*>(node);
    SDCB* s = st->session;
    const Name owner(n->owner, SCA_OWNER_LEN), name(n->objName, SCA_NAME_LEN);
    TableDesc* d = nullptr;
    int rc = tdcGetExact(s, owner.text, name.text, &d);
    if (rc != 0) return catalogError(st, rc, __LINE__);
    if (!scaDescIsView(d)) return ownError(st, ERR_DROP_VIEW_ON_TABLE, __LINE__);
    rc = secCheckPrivilege(s, d, nullptr, 0, 0, PRIV_TABLE_OWNER);
    if (rc != 0) return ownError(st, rc, __LINE__);
    const SysCatRow& b = SystemCatalogTable[SCA_SYSTABLE];
    const OID viewRow = scaGetOid(d->tbRow, b, sca::TB_FIRST_INDEX);
    const OID firstCol = scaGetOid(d->tbRow, b, sca::TB_FIRST_COLUMN);
    const OID tableRow = d->rowId;
    const int nCol = scaDescNumCol(d);
    int step = 0;
    auto next = [&](int r) {
        if (r == 0) r = fault(EX_DDL_STEP_DROP_VIEW + step);
        ++step;
        return r;
    };
    rc = next(scaDeleteSysRow(s, SCA_SYSVIEWDATA, viewRow));
    if (rc == 0) rc = next(scaDeleteSysRows(s, SCA_SYSCOLUMN, sca::CL_NEXT, firstCol, nCol));
    if (rc == 0) rc = next(scaDeleteSysRow(s, SCA_SYSTABLE, tableRow));
    if (rc == 0) rc = next(scaDeleteSynonym(s, name.text, owner.text));
    if (rc == 0) rc = next(exDropDependentViews(s, name.text, owner.text));
    if (rc == 0) rc = next(scaDropTablePrivileges(s, owner.text, name.text));
    if (rc == kNoRows) rc = 0;
    if (rc != 0) return catalogError(st, rc, __LINE__, step);
    tdcRemove(s, d);
    return 0;
}

}  // namespace

ExDdlFaultFn exSetDdlFault(ExDdlFaultFn fn) {
    const ExDdlFaultFn old = gFault;
    gFault = fn;
    return old;
}

int exOpenCreateTable(SCMD* st, ex_t* node) { return bracketed<createWork>(st, node); }
int exOpenDropTable(SCMD* st, ex_t* node) { return bracketed<dropWork>(st, node); }
int exOpenAlterTable(SCMD* st, ex_t* node) { return bracketed<alterWork>(st, node); }
int exOpenAddColumn(SCMD* st, ex_t* node) { return bracketed<addWork>(st, node); }
int exOpenDropView(SCMD* st, ex_t* node) { return bracketed<dropViewWork>(st, node); }

int scaAlterTableOption(SDCB* s, const char* owner, const char* name, int optKind, int value) {
    TableDesc* d = nullptr;
    int rc = tdcGet(s, owner, name, &d);
    if (rc != 0) return rc;
    if (scaDescIsTemp(d)) return ERR_TMP_NOT_ALTER;
    CiTableId tid{};
    tid.oid = oidDecode(d->tbRow + SCA_TBR_OID);
    std::memcpy(tid.ver, d->tbRow + SCA_TBR_VERSION, 8);
    rc = ciAlterTable(s->rb, &tid, optKind, value);
    if (rc >= 100) return rc;
    const SysCatRow& b = SystemCatalogTable[SCA_SYSTABLE];
    int col = 0;
    switch (optKind) {
    case CG_OPT_LOCK:
        col = sca::TB_LOCKMODE;
        scaPutText(d->tbRow, b, col, value == CG_LOCK_ROW ? "R" : value == CG_LOCK_TABLE ? "T" : "P");
        break;
    case CG_OPT_CACHE:
        col = sca::TB_CACHEMODE;
        scaPutText(d->tbRow, b, col, value == 0 ? "F" : "T");
        break;
    case CG_OPT_FILLFACTOR:
        col = sca::TB_FILLFACTOR;
        scaPutInt(d->tbRow, b, col, value);
        break;
    default: return ERR_SQL_INTERNAL;
    }
    rc = scaUpdateSysRow(s, SCA_SYSTABLE, d->rowId, d->tbRow, 1u << col);
    return rc >= 100 ? rc : 0;
}

int exDropDependentViews(SDCB* s, const char* name, const char* owner) {
    char text[SCA_PRED_TEXT];
    int rc = dependsCond(text, DP_DEPEND_NAME, name, DP_DEPEND_OWNER, owner);
    if (rc != 0) return rc;
    const SysCatRow& t = SystemCatalogTable[SCA_SYSDEPENDS];
    unsigned char row[256] = {};
    if (t.rowLen <= 0 || t.rowLen + 8 > static_cast<int>(sizeof row)) return ERR_SQL_INTERNAL;
    OID last{};
    for (;;) {
        // Each found view's own dependency rows go with it, the found row
        // among them, so the next probe meets the next view.
        OID at{};
        int found = 0;
        rc = scaProbeSysTable(s, SCA_SYSDEPENDS, text, &at, row, &found);
        if (rc == kNoRows) rc = 0;
        if (rc != 0) return rc;
        if (!found) break;
        if (oidEqual(at, last)) return ERR_SQL_INTERNAL;
        last = at;
        const Name viewName(reinterpret_cast<const char*>(row) + scaColumnOffset(t, DP_OBJ_NAME), SCA_NAME_LEN);
        const Name viewOwner(reinterpret_cast<const char*>(row) + scaColumnOffset(t, DP_OBJ_OWNER), SCA_OWNER_LEN);
        rc = invalidate(s, scaGetOid(row, t, DP_OBJ_ID), viewName.text, viewOwner.text);
        if (rc == 0) rc = deleteDepends(s, DP_OBJ_NAME, viewName.text, DP_OBJ_OWNER, viewOwner.text);
        if (rc != 0) return rc;
    }
    rc = deleteDepends(s, DP_OBJ_NAME, name, DP_OBJ_OWNER, owner);
    if (rc == 0) rc = deleteDepends(s, DP_DEPEND_NAME, name, DP_DEPEND_OWNER, owner);
    return rc;
}

void exInstallTableStatements() {
    cgInstallTableGenerators();
    exSetHandlers(EX_CTAB, ExHandlers{exOpenCreateTable, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DTAB, ExHandlers{exOpenDropTable, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ATAB, ExHandlers{exOpenAlterTable, nullptr, nullptr, nullptr});
    exSetHandlers(EX_ACOL, ExHandlers{exOpenAddColumn, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DVIEW, ExHandlers{exOpenDropView, nullptr, nullptr, nullptr});
    scaSetDropDependentViews(dropViewsHook);
    scaSetNullConstraintCheck(nullCheckHook);
}
