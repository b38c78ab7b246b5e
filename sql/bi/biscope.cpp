// Binder scopes: allocation, the columns of a table's scope, the set of
// sources a scope holds, bound-column nodes; the binder's error recording.

#include "sql/bi/biint.h"
#include "sql/lx/lxsess.h"
#include "sql/opt/opbitset.h"
#include "sql/sv/sverr.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/utstr.h"

// Supplies the binder with error reporting, command memory and nodes, and builds and queries its
// scopes. An error is first recorded, may then be given a text, and is finally raised; biFail
// joins the first and last steps. Scopes, column arrays and WorkLists come from biAlloc, which
// raises on failure, so callers use the result without a check.
void biSetError(BiBind* b, int code, int line, const char* file, int v1, int v2, int v3) {
    svSetError(b->stmt, b->stmt->session, code, line, file, v1, v2, v3);
}

// Raises the code already in the statement's error record, so biSetError must have run first.
void biRaise(BiBind* b) { svRaiseError(b->stmt, b->stmt->err.code); }

void biFail(BiBind* b, int code, int line, const char* file, int v1, int v2, int v3) {
    biSetError(b, code, line, file, v1, v2, v3);
    svRaiseError(b->stmt, code);
}

// Without a table the name is an object of its own: ": owner.name".
void biErrorTextColumn(BiBind* b, const char* owner, const char* table, const char* column) {
    if (table == nullptr || table[0] == '\0')
        svErrorTextName(b->stmt, owner, column);
    else
        svErrorTextColumn(b->stmt, owner, table, column);
}

void* biAlloc(BiBind* b, std::size_t size) {
    void* p = nullptr;
    SCMD* s = b->stmt;
    // Charged to the command heap of the statement, so callers do not free it.
    const int rc = utHeapAlloc(s->session->heap, HEAP_LVL_CMD, size, &p, &s->cmhp);
    if (rc != 0) BI_FAIL(b, rc, static_cast<int>(size));
    return p;
}

qn_t* biNewNode(BiBind* b, int kind) {
    qn_t* n = nullptr;
    if (qtNewNode(b->stmt, &n, kind) != 0) BI_FAIL(b, ERR_SQL_INTERNAL, kind);
    return n;
}

BiSourceSlot* biSource(BiBind* b, int n) {
    // Source numbers start at 1, so source 1 is index 0; the 0 of a computed column gives null.
    if (n < 1 || n > b->sourceCount || n > BI_MAX_SOURCES) return nullptr;
    return &b->sources[n - 1];
}

BindScope* biNewScope(BiBind* b, BindScope* link) {
    auto* s = static_cast<BindScope*>(biAlloc(b, sizeof(BindScope)));
    // Just the link is set; the other fields rely on zeroed memory.
    s->link = link;
    return s;
}

void biScopeFromTable(BiBind* b, BindScope* scope, int src, const BiTableDesc* desc) {
    // A descriptor without columns gives an empty scope with a null array, which bindProjection
    // refuses as input.
    const int n = desc->nCol > 0 && desc->cols != nullptr ? desc->nCol : 0;
    auto* cols = n > 0 ? static_cast<BindColumn*>(biAlloc(b, sizeof(BindColumn) * static_cast<std::size_t>(n)))
                       : nullptr;
    for (int i = 0; i < n; ++i) {
        const BiColumnDesc& d = desc->cols[i];
        BindColumn& c = cols[i];
        c.abs.src = static_cast<std::int16_t>(src);
        c.abs.col = d.order;
        c.cName = d.name;
        c.alias = nullptr;
        c.tl = d.tl;
        c.nul = d.nullable != 0 ? BI_NUL_NULLABLE : 0;
        // Order 0 is the OID, so a serialCol of 0 means none. A nullable serial column ends up
        // with both bits, 0x3.
        if (i > 0 && desc->serialCol != 0 && d.order == desc->serialCol) c.nul |= BI_NUL_SERIAL;
    }
    scope->columns = cols;
    scope->count = static_cast<std::int16_t>(n);
}

BitSet* biScopeSources(BiBind* b, const BindScope* scope) {
    BitSet* set = bsNew(b->stmt);
    // Computed columns put source 0 into the set.
    for (int i = 0; i < scope->count; ++i) bsAdd(set, scope->columns[i].abs.src);
    return set;
}

BindScope* biScopeOuter(BindScope* scope, int level) {
    // Level 0 returns the scope itself.
    for (int i = 0; i < level && scope != nullptr; ++i) scope = scope->link;
    return scope;
}

qnSc* biNewSc(BiBind* b, qn_t** slot, int src, int col, int type, int len, int pre, int sca, int nul) {
    auto* sc = biNew<qnSc>(b, q_SC);
    sc->source = static_cast<std::uint16_t>(src);
    sc->column = static_cast<std::uint16_t>(col);
    sc->tl = TypeDesc{static_cast<std::int16_t>(type), static_cast<std::int16_t>(len),
                      static_cast<std::int16_t>(pre), static_cast<std::int16_t>(sca)};
    sc->nul = static_cast<std::int16_t>(nul);
    *slot = sc;
    return sc;
}
