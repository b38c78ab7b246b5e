// INSERT ... VALUES, UPDATE ... SET and q_INTO (INSERT ... SELECT and
// SELECT ... INTO): the target and its columns, the values with their types
// and parameters, NULL for columns that refuse it, large values in UPDATE,
// and the column privileges of INSERT and UPDATE. Every target column is
// checked, whether or not a query output fills it.
#include <cstring>

#include "sql/bi/bibind.h"
#include "sql/bi/biint.h"
#include "sql/bi/bipriv.h"
#include "sql/bi/bitype.h"
#include "sql/lx/lxsess.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// The select list of a bound query: a projection's, a grouping's or a
// sort's own, through DISTINCT to its input and through a union to its
// first member.
qn_t** querySelectList(qn_t* n, int* count) {
    // Follows DISTINCT and union links down to a node that owns a select list. The step limit ends
    // the walk on a malformed chain. When nothing is found the result is null and *count keeps the
    // caller's value, so callers set it to 0 first.
    for (int depth = 0; n != nullptr && depth < 64; ++depth) {
        switch (n->nTyp) {
        case q_PROJECT: *count = static_cast<qnList*>(n)->count; return static_cast<qnList*>(n)->items;
        case q_GROUP: *count = static_cast<qnGroup*>(n)->nproj; return static_cast<qnGroup*>(n)->proj;
        case q_SORT: *count = static_cast<qnSort*>(n)->nproj; return static_cast<qnSort*>(n)->proj;
        case q_DISTINCT: n = static_cast<qnPair*>(n)->a; break;
        case q_UNION: {
            auto* u = static_cast<qnList*>(n);
            n = u->count > 0 && u->items != nullptr ? u->items[0] : nullptr;
            break;
        }
        default: return nullptr;
        }
    }
    return nullptr;
}

// The column a bound target or assignment column stands for.
int columnNumber(BiBind* b, const qn_t* c) {
    if (c == nullptr || c->nTyp != q_SC) BI_FAIL(b, ERR_SQL_INTERNAL, c != nullptr ? c->nTyp : 0);
    const int n = static_cast<const qnSc*>(c)->column;
    // Position 0 is the OID entry, so the first writable column is 1. The upper bound also lets
    // bindValues use the result as an index into its assigned array.
    if (n < 1 || n > BI_MAX_ITEMS) BI_FAIL(b, ERR_SQL_INTERNAL, q_SC, n);
    return n;
}

// OID is not a column that a statement may write.
void hideOid(BindScope* s) {
    // Only the name is cleared. The entry stays, so scope positions still equal column numbers,
    // while the name lookups skip entries without a name.
    if (s != nullptr && s->count > 0 && s->columns[0].abs.col == 0) s->columns[0].cName = nullptr;
}

// Compares the eight OID bytes of the catalog rows, so two descriptors of one table match whatever
// name the statement used for it.
bool sameTableId(const TableDesc* a, const TableDesc* b) {
    return std::memcmp(a->tbRow + SCA_TBR_OID, b->tbRow + SCA_TBR_OID, 8) == 0;
}

// src must be a full QT_NAME_LEN field, since that many bytes are copied whatever they hold. A
// null src gives an all-blank name.
void padName(char* dst, const char* src) {
    if (src != nullptr)
        std::memcpy(dst, src, QT_NAME_LEN);
    else
        std::memset(dst, ' ', QT_NAME_LEN);
}

// Binds the query first, then looks the target up. A missing table ends with a checked column list
// and an unbound target; an existing one is bound as a further source and its columns are checked
// against the query's outputs by position.
void bindInto(BiBind* b, qn_t** slot, BindScope** scope) {
    auto* into = static_cast<qnInto*>(*slot);
    SDCB* s = b->stmt->session;
    // Starting from a null scope makes bindNode treat the query as a block of its own. A scope
    // that already had columns would turn it into a subquery.
    BindScope* qs = nullptr;
    bindNode(b, &into->query, BI_MODE_QUERY, &qs);
    if (qs == nullptr || qs->count <= 0) BI_FAIL(b, ERR_SQL_INTERNAL, q_INTO);
    const int outputs = qs->count;
    qn_t* target = into->target;
    // The alias is removed for the lookup only; the bind further down still gets into->target with
    // its alias.
    if (target != nullptr && target->nTyp == q_ALIAS) target = static_cast<qnAlias*>(target)->node;
    if (target == nullptr || target->nTyp != q_TABLE) BI_FAIL(b, ERR_SQL_INTERNAL, q_INTO);
    auto* t = static_cast<qnTable*>(target);
    if (into->ncol < 0 || (into->ncol > 0 && into->cols == nullptr)) BI_FAIL(b, ERR_SQL_INTERNAL, q_INTO, into->ncol);

    int rc = 0;
    TableDesc* d = biLookupTable(b, t, false, &rc);
    if (d == nullptr) {
        // Only "no such table" may go on, as the table may be about to be created. Other lookup
        // failures are raised as they came.
        if (rc != ERR_INVALID_TABLE) {
            BI_ERROR(b, rc);
            biErrorTextColumn(b, t->owner, nullptr, t->name);
            biRaise(b);
        }
        if (b->stmtToken == BI_TOKEN_INSERT) {
            BI_ERROR(b, ERR_INVALID_TABLE);
            biErrorTextColumn(b, t->owner, nullptr, t->name);
            biRaise(b);
        }
        // SELECT ... INTO a new table: creating one needs RESOURCE.
        rc = secCheckPrivilege(s, nullptr, nullptr, 0, 0, PRIV_RESOURCE);
        if (rc != 0) {
            BI_ERROR(b, rc);
            biErrorTextColumn(b, t->owner, nullptr, t->name);
            biRaise(b);
        }
        // A list that starts with a column number, or is a lone star, does not count as names. It
        // is replaced by one name per query output, taken from the output's alias.
        const bool named = into->ncol > 0 && into->cols[0] != nullptr && into->cols[0]->nTyp != q_CNUM &&
                           !(into->ncol == 1 && into->cols[0]->nTyp == q_CSTAR);
        if (!named) {
            into->ncol = static_cast<std::int16_t>(outputs);
            into->cols = static_cast<qn_t**>(biAlloc(b, sizeof(qn_t*) * static_cast<std::size_t>(outputs)));
            for (int i = 0; i < outputs; ++i) {
                auto* c = biNew<qnCname>(b, q_CNAME);
                padName(c->name, qs->columns[i].alias);
                into->cols[i] = c;
            }
        }
        // A new table needs exactly one column per output, so both directions raise here. An
        // existing table may have more target columns than outputs.
        if (into->ncol < outputs) BI_FAIL(b, ERR_MORE_SRC_COL_THAN_DEST_COL, outputs, into->ncol);
        if (into->ncol > outputs) BI_FAIL(b, ERR_LESS_SRC_COL_THAN_DEST_COL, outputs, into->ncol);
        return;
    }

    if (scaDescIsView(d)) biRaiseOnTable(b, ERR_INV_VIEW_OPERATION, __LINE__, d, BI_MODE_INSERT);
    // The target may not also be a table the query reads. This must run before the target is
    // bound, or the target would match its own slot.
    for (int i = 0; i < b->sourceCount && i < BI_MAX_SOURCES; ++i) {
        const TableDesc* held = b->sources[i].tdesc;
        if (held != nullptr && sameTableId(held, d)) biRaiseOnTable(b, ERR_INV_SELINTO_TABLE, __LINE__, d, i + 1);
    }
    // The next free slot is the one the target will take. The check after the bind makes sure a
    // source really was added before sources[first] is read.
    const int first = b->sourceCount;
    bindNode(b, &into->target, BI_MODE_INSERT, scope);
    BindScope* ts = *scope;
    if (ts == nullptr || first >= b->sourceCount) BI_FAIL(b, ERR_SQL_INTERNAL, q_INTO);
    TableDesc* td = b->sources[first].tdesc;
    hideOid(ts);
    for (int i = 0; i < into->ncol; ++i) {
        // Binding gets a copy of the pointer, so a step that changes its scope argument cannot
        // redirect ts for the columns that follow.
        BindScope* tmp = ts;
        bindNode(b, &into->cols[i], BI_MODE_INSERT, &tmp);
    }
    // Without a column list, every column but the OID entry is a target. For a table of A, B and C
    // the scope counts 4, so n is 3 and positions 1 to 3 are bound.
    if (into->ncol == 0) {
        const int n = ts->count - 1;
        if (n <= 0 || n > BI_MAX_ITEMS) BI_FAIL(b, ERR_SQL_INTERNAL, q_INTO, n);
        into->ncol = static_cast<std::int16_t>(n);
        into->cols = static_cast<qn_t**>(biAlloc(b, sizeof(qn_t*) * static_cast<std::size_t>(n)));
        for (int i = 1; i <= n; ++i) {
            const BindColumn& c = ts->columns[i];
            biNewSc(b, &into->cols[i - 1], 1, i, c.tl.type, c.tl.len, c.tl.prec, c.tl.scale, c.nul);
        }
    }
    if (into->ncol < outputs) BI_FAIL(b, ERR_MORE_SRC_COL_THAN_DEST_COL, outputs, into->ncol);
    int listCount = 0;
    qn_t** list = querySelectList(into->query, &listCount);
    // Every target column is written: by a query output, or by NULL or its
    // default when the outputs run out. Each one needs INSERT.
    for (int i = 0; i < into->ncol; ++i) {
        const int col = columnNumber(b, into->cols[i]);
        rc = secCheckTablePrivilege(s, td, col, PRIV_INSERT);
        if (rc != 0) biRaiseOnTable(b, rc, __LINE__, td, col);
        if (i >= outputs) continue;
        const auto* tc = static_cast<const qnSc*>(into->cols[i]);
        const TypeDesc& out = qs->columns[i].tl;
        if (biCheckTypeCompat(tc->tl.type, out.type) != 0) BI_FAIL(b, ERR_TYPE_MISMATCH, i);
        qn_t* e = list != nullptr && i < listCount ? list[i] : nullptr;
        // When widerOperand answers 1 for the column against the output, the select list
        // expression takes over the column's type. The kind test comes first because the cast to
        // qnExpr is made only for these kinds; constants keep their own type.
        if (e != nullptr && e->nTyp != q_CONST && (qtIsBinOp(e->nTyp) || qtIsUnOp(e->nTyp) || e->nTyp == q_SC ||
                                                   e->nTyp == q_UDF || e->nTyp == q_PARM) &&
            widerOperand(tc->tl.type, tc->tl.len, out.type, out.len) == 1)
            static_cast<qnExpr*>(e)->tl = tc->tl;
    }
}

// Binds the target table under u->link, then each q_COLVAL pair: a is the column, b the value. The
// value is bound in query mode and the column in the statement's mode.
void bindValues(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* u = static_cast<qnList*>(*slot);
    SDCB* s = b->stmt->session;
    if (u->count <= 0 || u->items == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, u->nTyp, u->count);
    const int first = b->sourceCount;
    bindNode(b, &u->link, mode, scope);
    BindScope* ts = *scope;
    if (ts == nullptr || first >= b->sourceCount) BI_FAIL(b, ERR_SQL_INTERNAL, u->nTyp);
    TableDesc* td = b->sources[first].tdesc;
    const BiTableDesc* bd = b->sources[first].desc;
    hideOid(ts);
    int kind = 0;
    if (mode == BI_MODE_INSERT) kind = PRIV_INSERT;
    else if (mode == BI_MODE_UPDATE) kind = PRIV_UPDATE;
    else BI_FAIL(b, ERR_SQL_INTERNAL, mode);
    // 0 means no column checks are needed and 1 means each column is checked below; anything else
    // is an error code.
    int needCheck = biCheckDbaOrOwner(s, td, kind);
    if (needCheck != 0 && needCheck != 1) biRaiseOnTable(b, needCheck, __LINE__, td, kind);
    // Indexed by column number from 1, hence the extra element. The scan for omitted columns
    // relies on untouched entries being 0.
    auto* assigned = static_cast<std::uint8_t*>(biAlloc(b, BI_MAX_ITEMS + 1));

    for (int i = 0; i < u->count; ++i) {
        auto* pair = static_cast<qnPair*>(u->items[i]);
        if (pair == nullptr || pair->nTyp != q_COLVAL || pair->a == nullptr || pair->b == nullptr)
            BI_FAIL(b, ERR_SQL_INTERNAL, u->nTyp, i);
        // A query as a value reads rows of its own.
        if (pair->b->nTyp == q_PROJECT || pair->b->nTyp == q_GROUP) {
            bindSubquery(b, &pair->b, BI_MODE_QUERY, ts);
        } else {
            BindScope* tmp = ts;
            bindNode(b, &pair->b, BI_MODE_QUERY, &tmp);
        }
        BindScope* tmp = ts;
        bindNode(b, &pair->a, mode, &tmp);
        const int col = columnNumber(b, pair->a);
        assigned[col] = 1;
        const auto* tc = static_cast<const qnSc*>(pair->a);
        // Read again after binding, because bindNode may have put another node in the slot, as
        // when a column name becomes a q_SC.
        qn_t* v = pair->b;
        const int vk = v->nTyp;
        if (vk == q_PARM) {
            // Replaces the provisional decimal type that bindNode gave the parameter with the type
            // of the column it is assigned to.
            typeParameters(b, v, tc->tl.type, tc->tl.len, tc->tl.prec, tc->tl.scale);
        } else if (mode == BI_MODE_UPDATE && vk != q_CONST && vk != q_NULL) {
            // In UPDATE a long type on either side raises, and only parameters, constants and NULL
            // bypass this test. DEFAULT is not asked for its type, yet it still raises when the
            // column is long.
            const bool longValue = vk != q_DEFAULT && biTypeLong(operandType(b, v).tl.type);
            if (longValue || biTypeLong(tc->tl.type)) BI_FAIL(b, ERR_INV_BLOB_IN_UPDATE, vk);
        }
        if (needCheck == 1) {
            std::uint8_t allowed = 0;
            std::uint32_t all = 1;
            const int rc = biCheckPrivilege(s, td, scaDescName(td), col, kind, &allowed, &all);
            if (rc != 0) biRaiseOnTable(b, rc, __LINE__, td, col);
            if (!allowed) biRaiseOnTable(b, kind == PRIV_INSERT ? ERR_NO_INS_PRI : ERR_NO_UPD_PRI, __LINE__, td, col);
            // A zero in all switches the check off for the remaining pairs.
            if (all == 0) needCheck = 0;
        }
        if (vk == q_NULL) {
            // NULL is accepted for nullable and serial columns. In a table with a serial ID and a
            // NOT NULL TITLE, NULL passes for ID and raises for TITLE. A serialCol of 0 means
            // there is no serial column.
            if ((tc->nul & (BI_NUL_NULLABLE | BI_NUL_SERIAL)) == 0 && !(bd->serialCol != 0 && col == bd->serialCol))
                BI_FAIL(b, ERR_INS_NULL_ON_NONULL_COL, col);
        } else if (vk != q_DEFAULT) {
            if (biTypeClass(operandType(b, v).tl.type, tc->tl.type) == BI_TC_NONE) BI_FAIL(b, ERR_TYPE_MISMATCH, col);
        }
    }
    // Looks for omitted columns that cannot stay empty. With A NOT NULL, B and C, an INSERT of B
    // alone has 1 pair against 3 columns, finds A unassigned and raises with column 1. UPDATE
    // skips this, since columns it does not name keep their values.
    if (mode == BI_MODE_INSERT && u->count < ts->count - 1) {
        for (int c = 1; c < ts->count && c <= BI_MAX_ITEMS; ++c) {
            if (assigned[c]) continue;
            const BindColumn& bc = ts->columns[c];
            if ((bc.nul & (BI_NUL_NULLABLE | BI_NUL_SERIAL)) == 0) BI_FAIL(b, ERR_INS_NULL_ON_NONULL_COL, c);
        }
    }
}

}  // namespace

// A q_INTO node goes to bindInto, which works in INSERT mode and so takes no mode. bindNode sets
// nesting to 1 before calling here, which keeps biBind from collecting output names for these
// statements.
void bindInsertUpdate(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    if (*slot == nullptr) return;
    if ((*slot)->nTyp == q_INTO) return bindInto(b, slot, scope);
    bindValues(b, slot, mode, scope);
}
