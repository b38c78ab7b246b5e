// UPDATE and DELETE generation: the form of the statement from its WHERE
// (positioned, by row OID, or searched with an engine predicate), the SET
// assignments as column and value entries, and the key expressions whose
// values the predicate reads from the target row.
#include <cstring>

#include "sql/bi/bibind.h"
#include "sql/cg/cgdml.h"
#include "sql/cg/cgmap.h"
#include "sql/cg/cgpred.h"
#include "sql/cg/cgscan.h"
#include "sql/ex/expbind.h"
#include "sql/lx/lxsess.h"
#include "sql/on/on.h"
#include "sql/pl/plan.h"
#include "sql/qt/qtnode.h"
#include "sql/sca/scacols.h"
#include "sql/sca/scadesc.h"
#include "sql/sca/scaimg.h"
#include "ut/src/uterrno.h"

namespace {

// Both generators take the bound target table, let chooseForm sort the WHERE into one of four
// kinds, and use that kind to pick the executor code. Only a searched statement brings an engine
// predicate, key expressions and possibly an index. The key types are copied from the compile area
// at the end and their count is checked against the key expressions the predicate produced.
constexpr const char* kSource = "sql/cg/cgdml";
constexpr std::int16_t kOrderAsc = 6;
constexpr std::int16_t kOrderDsc = 7;

// Does not return, so callers can use a pointer straight after testing it.
[[noreturn]] void raise(SCMD* st, int code, int line, int v1 = 0, int v2 = 0) {
    svSetError(st, nullptr, code, line, kSource, v1, v2, 0);
    svRaiseError(st, code);
}

// The table to change is the first source the binder recorded; a missing descriptor raises, so the
// result is never null.
TableDesc* target(SCMD* st) {
    BiBind* b = &st->compileArea->bi;
    TableDesc* td = b->sourceCount > 0 ? b->sources[0].tdesc : nullptr;
    if (td == nullptr) raise(st, ERR_SQL_INTERNAL, __LINE__);
    return td;
}

// What the WHERE clause makes of the statement.
struct Form {
    int kind;            // 0 searched, 1 positioned, 2 by constant OID, 3 by host OID
    on_t* on;
    const char* cursor;  // positioned: 18 characters
    // Untyped because it depends on kind: a PredBlock for 0, an OidHostRef for 2 and 3, null for
    // 1.
    void* pred;
    // Stays 0 with a null keyExpr unless the statement is searched.
    std::int16_t nKeyExpr;
    KeyExpr** keyExpr;
};

// Tests the special forms first and falls back to a search. A positioned statement returns before
// any block is looked up, which leaves on null.
Form chooseForm(SCMD* st, qn_t* source, std::int16_t order) {
    Form f{};
    if (source != nullptr && source->nTyp == q_CURRENT) {
        f.kind = 1;
        f.cursor = static_cast<qnCurrent*>(source)->cursor;
        return f;
    }
    f.on = onOf(source);
    if (f.on == nullptr || f.on->pPlan == nullptr) raise(st, ERR_SQL_INTERNAL, __LINE__, source ? source->nTyp : 0);
    on_t* on = f.on;
    // The OID form needs the row OID comparison to be the only factor. With a second condition
    // beside it the statement is generated as a search, since the OID forms carry no further
    // predicate.
    if (on->nFac == 1 && on->faArr != nullptr && on->faArr[1].faTyp == FA_TID_EXP && on->faArr[1].faExp != nullptr &&
        qtIsBinOp(on->faArr[1].faExp->nTyp)) {
        const qn_t* value = static_cast<const qnOp*>(on->faArr[1].faExp)->right;
        auto* ref = static_cast<OidHostRef*>(cgDmlAlloc(st, sizeof(OidHostRef), __LINE__));
        std::memcpy(ref->mark, EX_OIDREF_MARK, 4);
        if (value != nullptr && value->nTyp == q_CONST) {
            // The constant's eight bytes are the row's OID and go into the node now.
            f.kind = 2;
            std::memcpy(ref->oid, static_cast<const qnConst*>(value)->value, 8);
        } else if (value != nullptr && value->nTyp == q_PARM) {
            f.kind = 3;
            // Only the parameter's number is kept, as its value is not known until execution.
            ref->hid = static_cast<std::int16_t>(static_cast<const qnParm*>(value)->parmNo);
        } else {
            // An OID compared with anything but a constant or a parameter is refused here; it does
            // not fall through to the search.
            raise(st, ERR_SQL_UNIMPLEMENT, __LINE__, value != nullptr ? value->nTyp : 0);
        }
        f.pred = ref;
        return f;
    }
    // The search gets a new projection map and a new source number, and the call also fills in the
    // key expressions and their count.
    ProjectionMap* map = nullptr;
    cgNewProjMap(st, &map);
    PredBlock* pred = nullptr;
    cgScanPred(st, map, on, on->pPlan, cgNewSource(st), &pred, order, &f.nKeyExpr, &f.keyExpr);
    f.pred = pred;
    return f;
}

// A zero OID means no index: the statement is not searched, or its plan scans by other means. An
// index plan whose index is not in the descriptor raises an error.
OID indexOf(SCMD* st, const TableDesc* td, const Form& f) {
    if (f.on == nullptr || f.kind != 0) return OID{};
    const pl_t* plan = f.on->pPlan;
    if (plan->scTyp != PL_SC_INDEX) return OID{};
    const IndexDesc* x = plIndex(td, plan->IND);
    if (x == nullptr) raise(st, ERR_SQL_INTERNAL, __LINE__, plan->IND);
    return oidDecode(x->row + SCA_IXR_ID);
}

// The key-type array holds exactly the key expressions made.
std::uint16_t* keyTypes(SCMD* st, std::int16_t* n) {
    const CompileArea* ca = st->compileArea;
    *n = ca->targetCount;
    // With no entries the count is normalised to 0 and no array is allocated.
    if (*n <= 0) {
        *n = 0;
        return nullptr;
    }
    auto* t = static_cast<std::uint16_t*>(cgDmlAlloc(st, sizeof(std::uint16_t) * static_cast<std::size_t>(*n), __LINE__));
    std::memcpy(t, ca->targetTypes, sizeof(std::uint16_t) * static_cast<std::size_t>(*n));
    return t;
}

// Pads with blanks to the full width and writes no terminator; a name without a NUL is read for
// DML_CURSOR_LEN characters at most.
void copyCursor(char* to, const char* name) {
    std::memset(to, ' ', DML_CURSOR_LEN);
    for (int i = 0; i < DML_CURSOR_LEN && name[i] != '\0'; ++i) to[i] = name[i];
}

}  // namespace

// The tree is the list of SET assignments, each a pair whose b is the value, and its link leads to
// the WHERE part.
void cgUpdate(SCMD* st, qn_t* tree, ex_t** out) {
    auto* upd = static_cast<qnList*>(tree);
    TableDesc* td = target(st);
    const int nCol = scaDescNumCol(td);
    const int serialCol = scaGetInt(td->tbRow, SystemCatalogTable[SCA_SYSTABLE], sca::TB_SERIAL_COL);
    if (upd->count <= 0 || upd->items == nullptr) raise(st, ERR_SQL_INTERNAL, __LINE__, upd->count, nCol);
    // SET x = 3, x = 4 on a table of one column: the column named twice is
    // reported, not the list's length.
    cgCheckAssignedOnce(st, td, upd->items, upd->count);
    // The descriptor's count is one more than the columns that can be assigned: with nCol 4, three
    // assignments pass and four raise an error.
    if (upd->count > nCol - 1) raise(st, ERR_SQL_INTERNAL, __LINE__, upd->count, nCol);
    const auto n = static_cast<std::size_t>(upd->count);
    const auto consLen = static_cast<std::size_t>(cgConstraintSize(td));
    // One block holds the node, then n column entries, then n value entries. The two pointers set
    // below lead into it, so the size here and those offsets must change together.
    auto* node = static_cast<ExUpdateNode*>(
        cgDmlAlloc(st, sizeof(ExUpdateNode) + (sizeof(DmlColumn) + sizeof(DmlValue)) * n, __LINE__));
    node->exTyp = EX_UPDATE;
    node->nProj = upd->count;
    // Set before chooseForm, which passes it on to the predicate generator.
    node->order = kOrderAsc;
    node->proj = reinterpret_cast<DmlColumn*>(node + 1);
    node->valArr = reinterpret_cast<DmlValue*>(node->proj + n);
    const Form f = chooseForm(st, upd->link, node->order);
    // Indexed by Form::kind, so the entries must stay in the order searched, positioned, constant
    // OID, host OID.
    static constexpr std::int16_t kCodes[4] = {EX_UPDATE, EX_UPDCUR, EX_UPDOBJ, EX_UPHVOBJ};
    node->exTyp = kCodes[f.kind];
    if (f.kind == 1) copyCursor(node->cursor, f.cursor);
    node->pred = f.pred;
    node->btid = indexOf(st, td, f);
    node->nKeyExpr = f.nKeyExpr;
    node->keyExpr = f.keyExpr;

    // Shared by all turns of the loop, so that cgAssignedColumn can see which columns earlier
    // assignments took.
    std::uint8_t given[SCA_DESC_MAX_COLS + 1] = {};
    for (int i = 0; i < upd->count; ++i) {
        auto* pair = static_cast<qnPair*>(upd->items[i]);
        int c = 0;
        const ColumnDesc* cd = cgAssignedColumn(st, td, pair, given, &c);
        // DEFAULT is replaced in the tree itself before the value's type is tested, so the NULL
        // checks and the switch below see what it stands for.
        if (pair->b->nTyp == q_DEFAULT) cgDefaultConst(st, cd, &pair->b);
        DmlColumn& e = node->proj[i];
        if (cgFillDmlColumn(cd, &e) != 0) raise(st, ERR_SQL_INTERNAL, __LINE__, e.defLen, c);
        if (pair->b->nTyp == q_NULL) {
            // Tested before nullability, so a serial column gets its own error. Only a NULL
            // visible in the tree is caught here; a parameter's value is not known yet.
            if (c == serialCol) raise(st, ERR_UPD_NULL_ON_SERIAL_COL, __LINE__, c);
            if (e.nullable == 0) raise(st, ERR_INS_NULL_ON_NONULL_COL, __LINE__, c);
        }
        // A function reference sets 1, a parameter takes whatever the column's own default calls
        // for, and other values set 0. The second loop hands the result to cgDmlValue, so it must
        // be settled first.
        switch (static_cast<const qnPair*>(upd->items[i])->b->nTyp) {
        case q_FUNCREF: e.funcDefault = 1; break;
        case q_PARM: e.funcDefault = static_cast<std::int16_t>(cgColumnFuncDefault(cd)); break;
        default: e.funcDefault = 0; break;
        }
    }
    std::memcpy(&node->tid, td->tbRow + SCA_TBR_OID, sizeof node->tid);
    if (consLen > 0) {
        node->cnstr = static_cast<unsigned char*>(cgDmlAlloc(st, consLen, __LINE__));
        node->cnstrLen = static_cast<std::int32_t>(consLen);
        cgCopyConstraints(st, td, node->cnstr);
    }
    for (int i = 0; i < upd->count; ++i)
        cgDmlValue(st, static_cast<qnPair*>(upd->items[i]), &node->valArr[i], node->proj[i].funcDefault);
    // Overwrites the count set from the form with the compile area's. Reading it after the SET
    // values are generated lets the next check catch any entry they added: two key expressions
    // with three types would raise an error.
    node->keyTypes = keyTypes(st, &node->nKeyExpr);
    if (node->nKeyExpr != f.nKeyExpr) raise(st, ERR_SQL_INTERNAL, __LINE__, node->nKeyExpr, f.nKeyExpr);
    *out = node;
}

// The WHERE part is the pair's a. There are no column or value entries, so the node has a fixed
// size.
void cgDelete(SCMD* st, qn_t* tree, ex_t** out) {
    auto* del = static_cast<qnPair*>(tree);
    TableDesc* td = target(st);
    auto* node = static_cast<ExDeleteNode*>(cgDmlAlloc(st, sizeof(ExDeleteNode), __LINE__));
    node->exTyp = EX_DELETE;
    node->order = kOrderDsc;
    const Form f = chooseForm(st, del->a, node->order);
    // Same order of kinds as in cgUpdate, with the DELETE codes.
    static constexpr std::int16_t kCodes[4] = {EX_DELETE, EX_DELCUR, EX_DELOBJ, EX_DELHVOBJ};
    node->exTyp = kCodes[f.kind];
    if (f.kind == 1) copyCursor(node->cursor, f.cursor);
    node->pred = f.pred;
    std::memcpy(&node->tid, td->tbRow + SCA_TBR_OID, sizeof node->tid);
    node->btid = indexOf(st, td, f);
    node->keyExpr = f.keyExpr;
    // Fills in the node's key count as well, which is not set earlier here; it must equal the
    // number of key expressions from chooseForm.
    node->keyTypes = keyTypes(st, &node->nKeyExpr);
    if (node->nKeyExpr != f.nKeyExpr) raise(st, ERR_SQL_INTERNAL, __LINE__, node->nKeyExpr, f.nKeyExpr);
    *out = node;
}
