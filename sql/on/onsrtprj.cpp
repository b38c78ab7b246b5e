// ORDER BY preparation: a projection goes between a sort and its input
// that delivers the sort's columns followed by the key columns that are not
// among them, so keys outside the select list travel as hidden columns;
// the keys and the sort's own columns then refer to that projection.
#include "sql/on/onint.h"
#include "ut/src/uterrno.h"

void onSortProject(OnStmt* s, qnSort* sort) {
    const int m = sort->nproj > 0 ? sort->nproj : 0;
    if (sort->ncol > ON_MAX_COLUMNS) ON_FAIL_LIMIT(s, ERR_TOO_MANY_ORDER_BY_COL, ON_MAX_COLUMNS, sort->ncol);
    const int nkeys = sort->ncol > 0 ? sort->ncol : 0;
    qn_t** work = onNewArray(s, m + nkeys > 0 ? m + nkeys : 1);
    int n = 0;
    for (int i = 0; i < m; ++i) work[n++] = sort->proj[i];
    for (int i = 0; i < nkeys; ++i) {
        auto* key = static_cast<qnSortCol*>(sort->cols[i]);
        if (key == nullptr || key->nTyp != q_SORTCOL) ON_FAIL(s, ERR_SQL_INTERNAL, key != nullptr ? key->nTyp : 0);
        qn_t* e = key->key;
        if (e == nullptr) continue;
        if (e->nTyp == q_CNUM) {
            auto* c = static_cast<qnCnum*>(e);
            key->key = onNewGroupSc(s, c->colNo, c->tl.type, c->tl.len, c->tl.prec, c->tl.scale, c->nul);
        } else if (e->nTyp == q_SC) {
            auto* sc = static_cast<qnSc*>(e);
            if (n >= ON_MAX_COLUMNS) ON_FAIL_LIMIT(s, ERR_TOO_MANY_COLUMNS, ON_MAX_COLUMNS, n + 1);
            work[n] = onNewGroupSc(s, sc->column, sc->tl.type, sc->tl.len, sc->tl.prec, sc->tl.scale, sc->nul);
            sc->column = static_cast<std::uint16_t>(n);
            ++n;
        }
    }
    sort->input = onNewProject(s, n, work, sort->input);
    for (int i = 0; i < m; ++i) {
        const TypeDesc t = onTypeOf(work[i]);
        sort->proj[i] = onNewGroupSc(s, i, t.type, t.len, t.prec, t.scale, onNulOf(work[i]));
    }
}
