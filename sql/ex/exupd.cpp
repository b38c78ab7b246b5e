// UPDATE and DELETE execution: the new values built once as a partial row
// (a SET expression of the row's own columns travels as a program the
// engine computes per row), the row named by the predicate, the row OID or
// the cursor's current row, and one engine request.
#include <cstring>

#include "sql/cg/cgdml.h"
#include "sql/cg/cgscan.h"
#include "sql/ex/exbrack.h"
#include "sql/ex/excvt.h"
#include "sql/ex/exdml.h"
#include "sql/ex/exlong.h"
#include "sql/ex/exmain.h"
#include "sql/ex/expbind.h"
#include "sql/ex/exscan.h"
#include "sql/ex/srcpool.h"
#include "sql/opt/opbitset.h"
#include "sql/sv/svci.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utpdblk.h"

namespace {

// Runs the update and delete plan nodes entirely in their open handler, leaving the row count in
// the node for exUpdateDeleteRowCount. The scan forms evaluate key expressions, bind the predicate
// and let the engine find the rows; the single-row forms name one row by an 8-byte OID, taken from
// the bound predicate or from a cursor that has shown it. Binding comes before the engine call,
// which runs inside a statement bracket.
constexpr const char* kSource = "sql/ex/exdml";
constexpr int kUpdateWork = 5004;
constexpr int kOidRefLen = 16;

int record(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    return svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
}

const SourceTable* sourcesOf(const SCMD* st) {
    return st->execRecord != nullptr ? st->execRecord->sources : nullptr;
}

// Takes the address of the pointer because binding may put another block in its place; callers
// must go on with the pointer as it stands afterwards.
int bind(SCMD* st, void** holder) {
    return exBindPredHosts(holder, exParamsOf(st), sourcesOf(st), st->session->heap, &st->exhp);
}

// A selector is either a predicate block, which carries its mark and its own total length, or an
// OID reference of fixed length. No selector gives 0.
int predLength(const void* pred) {
    if (pred == nullptr) return 0;
    PredBlock head{};
    std::memcpy(&head, pred, sizeof head);
    return pdHasMark(&head) ? head.tlen : kOidRefLen;
}

// The cursor statement of a positioned UPDATE or DELETE and the row it
// delivered: the slot must hold a statement, and the row must be one of the
// row ids of its last batch, so that no client can name a row its cursor
// never showed it. 0 with the statement, or 6175 recorded.
int cursorRow(SCMD* st, SCMD** cursor) {
    const ExecRecord* r = st->execRecord;
    // With no execution record the slot is -1 and fails the range check, so each missing link in
    // the chain ends in the one refusal below.
    const int slot = r != nullptr ? r->cursorStmt : -1;
    SCMD* c = slot >= 0 && slot < SV_MAX_STMTS ? st->session->stmts[slot] : nullptr;
    const ExecRecord* cr = c != nullptr ? c->execRecord : nullptr;
    const RowBuffer* rows = cr != nullptr ? cr->replyRows : nullptr;
    bool shown = false;
    if (rows != nullptr && rows->ids != nullptr)
        for (int i = 0; i < rows->count && !shown; ++i) shown = std::memcmp(rows->ids + 8 * i, r->cursorOid, 8) == 0;
    if (!shown) return record(st, ERR_INV_UPDCUR_COLUMN, __LINE__, slot);
    *cursor = c;
    return 0;
}

// A row that is not there is a warning with no rows, not an error.
int noRow(RB* rb, int r) {
    if (r == ERR_INV_FL_NUM || r == ERR_PG_NUM || r == ERR_INV_REC_ID) {
        // The request block's status is changed along with the return code, so that both report
        // the same outcome.
        rb->status = ERR_NO_ROW_DELUPD;
        return ERR_NO_ROW_DELUPD;
    }
    return r;
}

// Releases the statement's long values after success and failure alike, then picks the code to
// return. A release code higher than r wins; otherwise an error (above 99) stays, and below that
// the higher of r and the warning is returned: r 0 with warning 5 gives 5, r 120 with warning 5
// gives 120.
int finishLongs(SCMD* st, int r, int warning) {
    const int f = exFreeLongs(st->session, r, &st->longValueCbId);
    if (f > r) return svSetError(st, st->session, f, __LINE__, kSource, r, 0, 0);
    return r > 99 ? r : (warning > r ? warning : r);
}

int update(SCMD* st, ExUpdateNode* node) {
    SDCB* s = st->session;
    void* p = nullptr;
    int rc = utHeapAlloc(s->heap, HEAP_LVL_CMD, kUpdateWork, &p, &st->tmhp);
    if (rc != 0) return record(st, rc, __LINE__, kUpdateWork);
    const int n = node->nProj;
    // Both directories and the column list have EX_ROW_DIR_MAX entries, so this bound must hold
    // before the loops below fill them.
    if (n < 1 || n > EX_ROW_DIR_MAX) return record(st, ERR_SQL_INTERNAL, __LINE__, n);
    // One allocation holds three parts: dirA, then dirB, each EX_ROW_DIR_MAX two-byte words, then
    // the value bytes.
    auto* dirA = static_cast<std::uint16_t*>(p);
    std::uint16_t* dirB = dirA + EX_ROW_DIR_MAX;
    // The values start 4-byte aligned, so a program's pad is the same in
    // the request as here.
    auto* data = static_cast<unsigned char*>(p) + 4 * EX_ROW_DIR_MAX;
    for (int i = 0; i < n; ++i) {
        DmlValue& v = node->valArr[i];
        if (v.kind != VL_EXPR) continue;
        void* prog = const_cast<unsigned char*>(dmlValuePtr(v));
        if ((rc = bind(st, &prog)) != 0) return record(st, rc, __LINE__, i);
        // The bound program is stored back into the value, since the conversion loop reads it from
        // there.
        dmlSetValuePtr(v, prog);
    }
    if (node->exTyp == EX_UPDATE && node->nKeyExpr > 0 && (rc = exEvalKeyExprs(st, node->nKeyExpr, node->keyExpr)) != 0)
        return rc;
    // The cursor form is left out: its row comes from the execution record and not from the node's
    // predicate.
    if (node->exTyp != EX_UPDCUR && node->pred != nullptr && (rc = bind(st, &node->pred)) != 0)
        return record(st, rc, __LINE__);
    OidHostRef cursorRef{};
    void* sel = node->pred;
    if (node->exTyp == EX_UPDCUR) {
        SCMD* cursor = nullptr;
        if ((rc = cursorRow(st, &cursor)) != 0) return rc;
        for (int i = 0; i < n; ++i) {
            const int c = node->proj[i].colNo;
            // Each column set must be among the cursor's FOR UPDATE columns; a cursor without such
            // a set allows none.
            if (cursor->forUpdateCols == nullptr || bsTest(cursor->forUpdateCols, c) == 0)
                return record(st, ERR_INV_UPDCUR_COLUMN, __LINE__, c);
        }
        std::memcpy(cursorRef.mark, EX_OIDREF_MARK, 4);
        std::memcpy(cursorRef.oid, st->execRecord->cursorOid, 8);
        // sel points at a local, so cursorRef has to stay in scope until the engine call below has
        // returned.
        sel = &cursorRef;
    }
    std::uint8_t cols[EX_ROW_DIR_MAX];
    int offset = 0, total = 0, warning = 0, r = 0;
    for (int i = 0; i < n && r == 0; ++i) {
        cols[i] = static_cast<std::uint8_t>(node->proj[i].colNo & 0xFF);
        std::uint16_t kind = 0;
        int length = 0;
        r = exCvtColumnValue(st, &node->valArr[i], &node->proj[i], &node->tid, data, offset, EX_ROW_DATA_MAX, &total,
                             &kind, &length, 1);
        // A warning (a value cut, a file object to load that is missing) is
        // collected and the update goes on, as an INSERT's does.
        if (r == ERR_DATA_CVT_TRUNCATED || r == ERR_FO_NOT_EXIST_WHEN_LOAD) {
            warning = r > warning ? r : warning;
            r = 0;
        }
        if (r != 0) break;
        if (kind == EX_KIND_PROGRAM) {
            // A program must start on a 4-byte boundary, and its reported length includes the pad
            // in front. At offset 5 with length 23 the pad is 3: the previous column's dirB length
            // grows by 3, this dirA entry gets 20, and offset moves on to 28. The first value
            // starts at offset 0 and needs no pad.
            const int pad = ((offset + 3) & ~3) - offset;
            if (pad != 0 && i > 0) dirB[i - 1] = static_cast<std::uint16_t>(dirB[i - 1] + pad);
            dirA[i] = tcMake(kind, length - pad);
        } else {
            dirA[i] = tcMake(kind, length);
        }
        // The two directories start out equal; dirB differs only where the next column's pad is
        // added to it, so dirA keeps the lengths without padding.
        dirB[i] = dirA[i];
        offset += length;
    }
    if (r == 0) {
        ExStmtBracket bracket(st);
        std::int32_t count = 0;
        RB* rb = s->rb;
        // Only the scan form has a predicate of varying length; the other forms pass an OID
        // reference, whose length is fixed.
        r = ciUpdateByScan(rb, &node->tid, &node->btid, dirB, dirA, data, offset, n, cols, sel,
                           node->exTyp == EX_UPDATE ? predLength(sel) : kOidRefLen, node->order, 0, &count,
                           node->cnstr, node->cnstrLen);
        // Codes below 100 still count as a completed update, so the engine's row count is kept.
        if (r < 100) {
            node->rowCount = static_cast<std::uint32_t>(count);
        } else {
            node->rowCount = 0;
            if (r == ERR_REC_TOO_LONG) r = ERR_RECORD_TOO_BIG;
            // For a scan these codes remain errors; only a form that names one row can read them
            // as that row being gone.
            if (node->exTyp != EX_UPDATE) r = noRow(rb, r);
            svSetError(st, s, r, __LINE__, kSource, 0, 0, 0);
        }
        r = bracket.close(r);
    }
    // The long values are released after the bracket is closed, and also when a conversion failed
    // and no request was made.
    return finishLongs(st, r, warning);
}

int exUpdateScan(SCMD* st, ex_t* n) { return update(st, static_cast<ExUpdateNode*>(n)); }
int exUpdateRow(SCMD* st, ex_t* n) { return update(st, static_cast<ExUpdateNode*>(n)); }

int exDeleteScan(SCMD* st, ex_t* n) {
    auto* node = static_cast<ExDeleteNode*>(n);
    int rc = 0;
    if (node->nKeyExpr > 0 && (rc = exEvalKeyExprs(st, node->nKeyExpr, node->keyExpr)) != 0) return rc;
    if (node->pred != nullptr && (rc = bind(st, &node->pred)) != 0) return record(st, rc, __LINE__);
    ExStmtBracket bracket(st);
    std::int32_t count = 0;
    int r = ciDeleteByScan(st->session->rb, &node->tid, &node->btid, node->pred, predLength(node->pred), node->order,
                           &count);
    // Unlike the update, a nonzero code of any size leaves the count at 0.
    node->rowCount = r == 0 ? static_cast<std::uint32_t>(count) : 0;
    if (r != 0) svSetError(st, st->session, r, __LINE__, kSource, 0, 0, 0);
    return bracket.close(r);
}

int exDeleteRow(SCMD* st, ex_t* n) {
    auto* node = static_cast<ExDeleteNode*>(n);
    int rc = 0;
    // Binding has to come first, because the OID is read out of the bound reference further down.
    if (node->exTyp != EX_DELCUR && node->pred != nullptr && (rc = bind(st, &node->pred)) != 0)
        return record(st, rc, __LINE__);
    std::uint8_t oid[8];
    if (node->exTyp == EX_DELCUR) {
        SCMD* cursor = nullptr;
        if ((rc = cursorRow(st, &cursor)) != 0) return rc;
        // A delete names no columns, so it is enough that the cursor has a FOR UPDATE set at all.
        if (cursor->forUpdateCols == nullptr) return record(st, ERR_INV_UPDCUR_COLUMN, __LINE__, st->execRecord->cursorStmt);
        std::memcpy(oid, st->execRecord->cursorOid, 8);
    } else {
        if (node->pred == nullptr) return record(st, ERR_SQL_INTERNAL, __LINE__, node->exTyp);
        std::memcpy(oid, static_cast<const OidHostRef*>(node->pred)->oid, 8);
    }
    ExStmtBracket bracket(st);
    RB* rb = st->session->rb;
    int r = ciDeleteByOid(rb, &node->tid, oid, 1);
    // One OID names one row, so success means a count of exactly 1.
    node->rowCount = r == 0 ? 1 : 0;
    if (r != 0) {
        r = noRow(rb, r);
        svSetError(st, st->session, r, __LINE__, kSource, 0, 0, 0);
    }
    return bracket.close(r);
}

void updateTarget(const ex_t* n, ExTargetDesc* out) {
    const auto* node = static_cast<const ExUpdateNode*>(n);
    *out = ExTargetDesc{1, node->nKeyExpr, node->keyTypes};
}
void deleteTarget(const ex_t* n, ExTargetDesc* out) {
    const auto* node = static_cast<const ExDeleteNode*>(n);
    *out = ExTargetDesc{1, node->nKeyExpr, node->keyTypes};
}

}  // namespace

// The scan forms alone register a target function, as only they evaluate key expressions, whose
// count and types it reports. The fetch and close slots stay empty because the open handler does
// all the work.
void exInstallUpdateDelete() {
    exSetHandlers(EX_UPDATE, ExHandlers{exUpdateScan, nullptr, nullptr, updateTarget});
    exSetHandlers(EX_UPDCUR, ExHandlers{exUpdateRow, nullptr, nullptr, nullptr});
    exSetHandlers(EX_UPDOBJ, ExHandlers{exUpdateRow, nullptr, nullptr, nullptr});
    exSetHandlers(EX_UPHVOBJ, ExHandlers{exUpdateRow, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DELETE, ExHandlers{exDeleteScan, nullptr, nullptr, deleteTarget});
    exSetHandlers(EX_DELCUR, ExHandlers{exDeleteRow, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DELOBJ, ExHandlers{exDeleteRow, nullptr, nullptr, nullptr});
    exSetHandlers(EX_DELHVOBJ, ExHandlers{exDeleteRow, nullptr, nullptr, nullptr});
}

std::int32_t exUpdateDeleteRowCount(const ex_t* root) {
    switch (root->exTyp) {
    case EX_UPDATE: case EX_UPDCUR: case EX_UPDOBJ: case EX_UPHVOBJ:
        return static_cast<std::int32_t>(static_cast<const ExUpdateNode*>(root)->rowCount);
    case EX_DELETE: case EX_DELCUR: case EX_DELOBJ: case EX_DELHVOBJ:
        return static_cast<std::int32_t>(static_cast<const ExDeleteNode*>(root)->rowCount);
    // -1 marks a node that is neither an update nor a delete, which keeps it apart from a
    // statement that changed 0 rows.
    default: return -1;
    }
}
