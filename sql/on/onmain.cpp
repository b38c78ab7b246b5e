// The driver of the ON transform: every query block of a bound statement
// becomes an ON node; an INSERT ... SELECT then delivers its values in the
// order of the target table's columns, with NULL for columns that get none.
#include "sql/lx/lxsess.h"
#include "sql/on/ondump.h"
#include "sql/on/onint.h"
#include "sql/qt/qtdump.h"
#include "ut/src/uterrno.h"

// Control runs from onmain, which sets up the OnStmt, to onTransformStatement, which picks the
// slot holding the query and has onTransform rewrite it in place. Only for a q_INTO root does
// insertOrder then walk down to the nodes whose output lists deliver the rows, and onInsertOrder
// rearranges each list. That step must come after the transform, because it works on ON nodes. It
// sorts the caller's column array in place together with the values, so whoever needs the written
// order again must keep a copy.
void onInsertOrder(OnStmt* s, qn_t** cols, int ncol, qn_t*** values, std::int16_t* count) {
    if (cols == nullptr || ncol <= 0) return;
    for (int i = 0; i < ncol; ++i)
        if (cols[i] == nullptr || cols[i]->nTyp != q_SC) return;
    const int have = *count;
    // More values than target columns cannot be placed, so this is an internal error; fewer are
    // allowed and are filled up below.
    if (have > ncol || have < 0) ON_FAIL(s, ERR_SQL_INTERNAL, have, ncol);
    qn_t** v = *values;
    // A target column named without a value receives NULL: the value list
    // first grows to one value per target column.
    if (have < ncol) {
        qn_t** grown = onNewArray(s, ncol);
        for (int i = 0; i < ncol; ++i) grown[i] = i < have ? v[i] : onNewQn(s, q_NULL);
        v = grown;
    }
    // The number is read from cols on every call, so it follows the swaps. Columns and values must
    // move together, or a value would land under another column.
    auto colNo = [&](int i) { return static_cast<const qnSc*>(cols[i])->column; };
    auto swap = [&](int i) {
        qn_t* t = cols[i];
        cols[i] = cols[i + 1];
        cols[i + 1] = t;
        t = v[i];
        v[i] = v[i + 1];
        v[i + 1] = t;
    };
    // Bidirectional bubble sort: equal column numbers keep their order.
    for (int lo = 0, hi = ncol - 1; lo < hi;) {
        for (int i = lo; i < hi; ++i)
            if (colNo(i) > colNo(i + 1)) swap(i);
        // The forward pass has moved the largest remaining number to hi, and the backward pass
        // moves the smallest to lo, so the range shrinks at both ends.
        --hi;
        for (int i = hi; i > lo; --i)
            if (colNo(i - 1) > colNo(i)) swap(i - 1);
        ++lo;
    }
    int maxCol = 0;
    for (int i = 0; i < ncol; ++i) {
        const int c = colNo(i);
        // Each number becomes the index c - 1 below, so zero has to be refused before anything is
        // written.
        if (c < 1 || c > ON_MAX_COLUMNS + 2) ON_FAIL(s, ERR_SQL_INTERNAL, c);
        if (c > maxCol) maxCol = c;
    }
    const int m = maxCol > ncol ? maxCol : ncol;
    // A gap exists only if the highest column number exceeds ncol. For columns (d, a) of t,
    // numbers 4 and 1, with values x, y: the sort gives 1, 4 with y, x, m becomes 4, and the list
    // ends as y, NULL, NULL, x.
    if (m != ncol) {
        qn_t** out = onNewArray(s, m);
        for (int i = 0; i < ncol; ++i) {
            const int c = colNo(i);
            // Only entries that are still null are filled, which keeps values placed earlier; this
            // relies on onNewArray delivering cleared entries.
            for (int pos = 0; pos < c - 1; ++pos)
                if (out[pos] == nullptr) out[pos] = onNewQn(s, q_NULL);
            out[c - 1] = v[i];
        }
        for (int pos = 0; pos < m; ++pos)
            if (out[pos] == nullptr) out[pos] = onNewQn(s, q_NULL);
        v = out;
    }
    *values = v;
    *count = static_cast<std::int16_t>(m);
}

namespace {

// Stops at the first node that owns an output list; only a union continues, into its first member.
// Other kinds, and nodes that are not ON nodes, are left as they are.
void insertOrder(OnStmt* s, qnInto* into, qn_t* node, qn_t** cols) {
    while (on_t* on = onOf(node)) {
        switch (on->onTyp) {
        case ON_GROUP: {
            auto* g = static_cast<qnGroup*>(on->qn);
            onInsertOrder(s, cols, into->ncol, &g->proj, &g->nproj);
            // The reordering may have replaced the array and its count, so the node's own list is
            // brought back in line with the group's.
            if (on->proj != nullptr) {
                on->proj->count = g->nproj;
                on->proj->items = g->proj;
            }
            return;
        }
        case ON_SORT: {
            auto* so = static_cast<qnSort*>(on->qn);
            onInsertOrder(s, cols, into->ncol, &so->proj, &so->nproj);
            if (on->proj != nullptr) {
                on->proj->count = so->nproj;
                on->proj->items = so->proj;
            }
            return;
        }
        case ON_JOIN: case ON_DISTINCT: case ON_MAD: case ON_SCAN: case ON_TEMP:
            if (on->proj != nullptr) onInsertOrder(s, cols, into->ncol, &on->proj->items, &on->proj->count);
            return;
        case ON_UNION:
            // Every member delivers rows for the target, so every member is
            // put into its order, each from the target columns as written;
            // the first member's order is the union's own.
            for (int i = on->nSrc; i >= 2; --i) {
                // onInsertOrder sorts the column array it is given, so the later members work on
                // copies. The first member comes last and may use up the original.
                qn_t** copy = onNewArray(s, into->ncol);
                for (int k = 0; k < into->ncol; ++k) copy[k] = cols[k];
                insertOrder(s, into, on->srArr[i], copy);
            }
            node = on->srArr[1];
            break;
        default:
            return;
        }
    }
}

}  // namespace

void onmain(SCMD* stmt, qn_t** root) {
    OnStmt s{stmt, nullptr, nullptr};
    // The check precedes the two lines that take the bind data and the dump stream out of the
    // compile area.
    if (stmt->compileArea == nullptr) ON_FAIL(&s, ERR_SQL_INTERNAL, 0);
    s.bind = &stmt->compileArea->bi;
    s.trace = stmt->compileArea->bi.dumpOut;
    onTransformStatement(&s, root);
}

// Each case passes the address of the slot that holds the query, so the transform can put a new
// node there while the statement node around it stays. In the default case the root itself is
// replaced.
void onTransformStatement(OnStmt* s, qn_t** root) {
    const int trace = onTraceLevel(s);
    std::FILE* out = onTraceOut(s);
    if (trace != 0) std::fputs("In onmain()\n", out);
    qn_t* r = *root;
    if (r == nullptr) return;
    int state = 0, nCol = 0;
    ColumnMap map{};
    switch (r->nTyp) {
    case q_FETCH: {
        qn_t** q = &static_cast<qnPair*>(r)->a;
        // A fetch may have no query or refer to a section; neither is transformed.
        if (*q != nullptr && (*q)->nTyp != q_SECTION) onTransform(s, q, &state, &nCol, map);
        break;
    }
    case q_INSERT: case q_UPDATE:
        onTransform(s, &static_cast<qnList*>(r)->link, &state, &nCol, map);
        break;
    case q_INTO: {
        auto* into = static_cast<qnInto*>(r);
        onTransform(s, &into->query, &state, &nCol, map);
        insertOrder(s, into, into->query, into->cols);
        break;
    }
    case q_DELETE:
        onTransform(s, &static_cast<qnPair*>(r)->a, &state, &nCol, map);
        break;
    default:
        onTransform(s, root, &state, &nCol, map);
        break;
    }
    if (trace != 0) {
        qtSetDumpOnTree(&onDumpTree);
        std::fputs("\n\n-------- Query Tree After Transform to ON -------\n\n", out);
        if ((*root)->nTyp == q_ON && onDumpTreeHook() != nullptr) {
            // Flushing puts the text written so far ahead of whatever the hook prints.
            std::fflush(out);
            onDumpTreeHook()(*root, 0);
        } else if ((*root)->nTyp == q_ON)
            onDumpTree(out, *root, 0);
        else
            qtDumpTreeTo(out, *root, 0);
        // Level 2 ends the command with an error once the tree is printed; levels 1 and 3 dump and
        // carry on.
        if (trace == 2) ON_FAIL(s, ERR_ABORT_SQL_CMD);
    }
}
