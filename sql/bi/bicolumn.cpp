// Column references: bare names, column numbers, table.column and
// owner.table.column, resolved through the chain of name scopes from the
// innermost outward. The first scope that answers decides; a column found in
// an enclosing scope becomes an outer reference.
#include "sql/bi/biint.h"
#include "sql/lx/lxsess.h"
#include "sql/opt/opbitset.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

// The pseudo column's name, blank-padded to the name width.
constexpr char kOidName[QT_NAME_LEN + 1] = "OID               ";
static_assert(sizeof kOidName == QT_NAME_LEN + 1);

bool sameName(const char* a, const char* b) { return utStrCmpPad(a, b, QT_NAME_LEN) == 0; }
bool sameOwner(const char* a, const char* b) { return utStrCmpPad(a, b, QT_OWNER_LEN) == 0; }

bool nameable(const BindColumn& c) { return c.abs.col != BI_COL_UNNAMED && c.cName != nullptr; }

// Every column step needs a scope with columns to bind against.
void needColumns(BiBind* b, const BindScope* scope, int kind) {
    if (scope == nullptr || scope->count <= 0 || scope->columns == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, kind);
}

qn_t* nodeOf(BiBind* b, qn_t** slot, int kind) {
    if (slot == nullptr || *slot == nullptr || (*slot)->nTyp != kind)
        BI_FAIL(b, ERR_SQL_INTERNAL, slot != nullptr && *slot != nullptr ? (*slot)->nTyp : 0);
    return *slot;
}

// Column pos of found, level scopes out from innermost, becomes the node in
// the slot.
void bindFound(BiBind* b, qn_t** slot, BindScope* innermost, BindScope* found, int pos, int level) {
    const BindColumn& c = found->columns[pos];
    if (level == 0) biNoteLocalColumn(b, innermost);
    biNewSc(b, slot, 1, pos, c.tl.type, c.tl.len, c.tl.prec, c.tl.scale, c.nul);
    if (level > 0) bindOuterRef(b, innermost, found, slot, level);
}

}  // namespace

void bindColumnName(BiBind* b, qn_t** slot, BindScope* scope) {
    const char* name = static_cast<qnCname*>(nodeOf(b, slot, q_CNAME))->name;
    needColumns(b, scope, q_CNAME);
    int level = 0;
    for (BindScope* s = scope; s != nullptr; s = s->link, ++level) {
        int hit = -1;
        for (int i = 0; i < s->count; ++i) {
            const BindColumn& c = s->columns[i];
            if (!nameable(c) || !sameName(c.cName, name)) continue;
            if (hit >= 0) {
                BI_ERROR(b, ERR_AMBIGUOUS_COLNAME);
                biErrorTextColumn(b, nullptr, nullptr, name);
                biRaise(b);
            }
            hit = i;
        }
        if (hit >= 0) {
            bindFound(b, slot, scope, s, hit, level);
            return;
        }
    }
    BI_ERROR(b, ERR_INVALID_COLUMN);
    biErrorTextColumn(b, nullptr, nullptr, name);
    biRaise(b);
}

void bindColumnNumber(BiBind* b, qn_t** slot, BindScope* scope) {
    auto* n = static_cast<qnCnum*>(nodeOf(b, slot, q_CNUM));
    needColumns(b, scope, q_CNUM);
    const int number = n->colNo;
    if (number >= scope->count) {
        BI_ERROR(b, ERR_TOO_MANY_INSERT_VALUE, number);
        svFormatErrorText(b->stmt, ": %d", scope->count);
        biRaise(b);
    }
    biNoteLocalColumn(b, scope);
    // The number node becomes the bound column in place: both kinds have
    // one layout, so whoever holds the node sees the q_SC.
    static_assert(sizeof(qnSc) == sizeof(qnCnum), "q_SC and q_CNUM share one layout");
    const BindColumn& c = scope->columns[number];
    n->nTyp = q_SC;
    auto* sc = static_cast<qnSc*>(static_cast<qn_t*>(n));
    sc->source = 1;
    sc->column = static_cast<std::uint16_t>(number);
    sc->tl = c.tl;
    sc->nul = static_cast<std::int16_t>(c.nul);
}

int findSourceByName(BiBind* b, const char* name, const BitSet* sources) {
    const int count = b->sourceCount < BI_MAX_SOURCES ? b->sourceCount : BI_MAX_SOURCES;
    for (int n = 1; n <= count; ++n)
        if (bsTest(sources, n) && sameName(b->sources[n - 1].name, name)) return n;
    // A correlated table is also found by its own name.
    for (int n = 1; n <= count; ++n) {
        const BiSourceSlot& s = b->sources[n - 1];
        if (bsTest(sources, n) && s.correlated != 0 && s.desc != nullptr && sameName(s.desc->name, name)) return n;
    }
    return -1;
}

void bindTableColumn(BiBind* b, qn_t** slot, BindScope* scope) {
    auto* tc = static_cast<qnTc*>(nodeOf(b, slot, q_TC));
    needColumns(b, scope, q_TC);
    const qn_t* colPart = tc->col;
    const char* column = nullptr;
    if (colPart != nullptr && colPart->nTyp == q_CNAME) {
        column = static_cast<const qnCname*>(colPart)->name;
    } else if (colPart != nullptr && colPart->nTyp == q_TID) {
        if (b->stmtKind == BI_STMT_CREATE_VIEW) BI_FAIL(b, ERR_OID_IN_CREATE_VIEW);
        column = kOidName;
    } else {
        BI_FAIL(b, ERR_SQL_INTERNAL, colPart != nullptr ? colPart->nTyp : 0);
    }
    int level = 0;
    for (BindScope* s = scope; s != nullptr; s = s->link, ++level) {
        const int src = findSourceByName(b, tc->name, biScopeSources(b, s));
        if (src < 0) continue;
        for (int i = 0; i < s->count; ++i) {
            const BindColumn& c = s->columns[i];
            if (c.abs.src == src && c.cName != nullptr && sameName(c.cName, column)) {
                bindFound(b, slot, scope, s, i, level);
                return;
            }
        }
        // The table without that column: the enclosing scopes may still have both.
    }
    BI_ERROR(b, ERR_INV_QUALIFIED_COL_NAME);
    biErrorTextColumn(b, nullptr, tc->name, column);
    biRaise(b);
}

void bindQualifiedColumn(BiBind* b, qn_t** slot, BindScope* scope) {
    auto* q = static_cast<qnQColumn*>(nodeOf(b, slot, q_QCOLUMN));
    needColumns(b, scope, q_QCOLUMN);
    if (b->stmtKind == BI_STMT_CREATE_VIEW && sameName(q->column, kOidName)) BI_FAIL(b, ERR_OID_IN_CREATE_VIEW);
    const int count = b->sourceCount < BI_MAX_SOURCES ? b->sourceCount : BI_MAX_SOURCES;
    int level = 0;
    for (BindScope* s = scope; s != nullptr; s = s->link, ++level) {
        const BitSet* present = biScopeSources(b, s);
        int src = -1;
        for (int n = 1; n <= count && src < 0; ++n) {
            const BiSourceSlot& slotN = b->sources[n - 1];
            if (!bsTest(present, n) || slotN.desc == nullptr || !sameOwner(slotN.desc->owner, q->owner)) continue;
            if (sameName(slotN.name, q->table) || (slotN.correlated != 0 && sameName(slotN.desc->name, q->table)))
                src = n;
        }
        if (src < 0) continue;
        // The scope that holds the table decides: its column or nothing.
        for (int i = 0; i < s->count; ++i) {
            const BindColumn& c = s->columns[i];
            if (c.abs.src == src && nameable(c) && sameName(c.cName, q->column)) {
                bindFound(b, slot, scope, s, i, level);
                return;
            }
        }
        break;
    }
    BI_ERROR(b, ERR_INV_FULL_QUALIFIED_COL_NAME);
    biErrorTextColumn(b, q->owner, q->table, q->column);
    biRaise(b);
}
