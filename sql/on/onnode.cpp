// ON nodes: making a node for a query-tree node, its output list, the
// column references the transform makes for the block below, and the
// helpers every step of the transform shares.
#include <cstring>

#include "sql/bi/biscope.h"
#include "sql/lx/lxsess.h"
#include "sql/on/onint.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

// Supplies what the steps of the transform build with: error exits, command-level memory,
// constructors for query-tree nodes, and readers for types, column counts and output lists. The
// constructors all draw on onAlloc or qtNewNode and check the result there, so callers use what
// they get without testing it. That works only because a failure does not come back: svRaiseError
// is the last call here, and code after an ON_FAIL has no fallback. onNewNode ties the parts
// together and calls onTransform for a child block, so the two recurse down the tree.
void onFail(OnStmt* s, int code, int line, const char* file, int v1, int v2, int v3) {
    svSetError(s->stmt, s->stmt->session, code, line, file, v1, v2, v3);
    svRaiseError(s->stmt, code);
}

// Like onFail, but the message text also names the limit that was exceeded. With a limit of 32 the
// text is ": 32", while v1 carries the offending count, such as 33.
void onFailLimit(OnStmt* s, int code, int limit, int line, const char* file, int v1) {
    svSetError(s->stmt, s->stmt->session, code, line, file, v1, 0, 0);
    svFormatErrorText(s->stmt, ": %d", limit);
    svRaiseError(s->stmt, code);
}

// Memory comes from the session heap at command level and is not released one piece at a time
// here.
void* onAlloc(OnStmt* s, std::size_t size) {
    void* p = nullptr;
    const int rc = utHeapAlloc(s->stmt->session->heap, HEAP_LVL_CMD, size, &p, &s->stmt->cmhp);
    if (rc != 0 || p == nullptr) ON_FAIL(s, ERR_OUT_OF_MEMORY, rc);
    return p;
}

qn_t** onNewArray(OnStmt* s, int count) {
    // An empty list is a null pointer, so callers must go by the count before they index.
    if (count <= 0) return nullptr;
    return static_cast<qn_t**>(onAlloc(s, sizeof(qn_t*) * static_cast<std::size_t>(count)));
}

qn_t* onNewQn(OnStmt* s, int kind) {
    qn_t* n = nullptr;
    if (qtNewNode(s->stmt, &n, kind) != 0) ON_FAIL(s, ERR_SQL_INTERNAL, kind);
    return n;
}

qnOp* onNewOp(OnStmt* s, int kind, qn_t* left, qn_t* right) {
    auto* op = onNew<qnOp>(s, kind);
    op->left = left;
    op->right = right;
    // Comparisons and logical operators, the kinds from q_LES to q_AND, get type 0 with length 4
    // as their result. For other kinds the caller has to set the type, since it depends on the
    // operands.
    if (kind >= q_LES && kind <= q_AND) op->tl = TypeDesc{0, 4, 0, 0};
    return op;
}

qnUnary* onNewUnary(OnStmt* s, int kind, qn_t* operand) {
    auto* u = onNew<qnUnary>(s, kind);
    u->operand = operand;
    // The same result type is set for every kind, so a unary node with another type needs its tl
    // set afterwards.
    u->tl = TypeDesc{0, 4, 0, 0};
    return u;
}

qnList* onNewProject(OnStmt* s, int count, qn_t** items, qn_t* input) {
    auto* p = onNew<qnList>(s, q_PROJECT);
    p->count = static_cast<std::int16_t>(count);
    // The array is taken over, not copied: a later change to its entries shows in the projection.
    p->items = items;
    p->link = input;
    return p;
}

qnPair* onNewFilter(OnStmt* s, qn_t* cond, qn_t* input) {
    auto* f = onNew<qnPair>(s, q_FILTER);
    // In a filter the condition sits in a and the input in b, whereas a DELETE keeps its query in
    // a.
    f->a = cond;
    f->b = input;
    return f;
}

qn_t* onDup(OnStmt* s, const qn_t* n) {
    qn_t* c = nullptr;
    qtDupTree(s->stmt, &c, n);
    return c;
}

// With no old condition the new one is returned bare, so no AND with an empty side arises.
// Otherwise the old condition stays on the left.
qn_t* onAndInto(OnStmt* s, qn_t* old, qn_t* cond) { return old != nullptr ? onNewOp(s, q_AND, old, cond) : cond; }

void onSetMap(std::int16_t* map, int nCol) {
    // All slots are cleared first, so nothing from an earlier use of the map survives beyond slots
    // 0 and 1.
    for (int i = 0; i < ON_SOURCE_SLOTS; ++i) map[i] = 0;
    map[0] = 1;
    map[1] = static_cast<std::int16_t>(nCol);
}

namespace {

// Guards the casts to qnExpr in onTypeOf and onNulOf: only kinds accepted here have their tl and
// nul read. A kind added without that layout would make both read unrelated fields.
bool hasType(int k) {
    switch (k) {
    case q_FUNCREF: case q_UDF: case q_CNUM: case q_CONST: case q_PARM: case q_RANGE: case q_SC: case q_SCREF:
    case q_SCREF2:
        return true;
    default:
        return qtIsBinOp(k) || (qtIsUnOp(k) && k != q_CURRENT);
    }
}

}  // namespace

TypeDesc onTypeOf(const qn_t* n) {
    if (n == nullptr) return TypeDesc{};
    // An outer reference has the type of the node it stands for, so the lookup goes through it.
    if (n->nTyp == q_OUTREF) return onTypeOf(static_cast<const qnOutRef*>(n)->node);
    if (!hasType(n->nTyp)) return TypeDesc{};
    return static_cast<const qnExpr*>(n)->tl;
}

int onNulOf(const qn_t* n) {
    if (n == nullptr) return 0;
    if (n->nTyp == q_OUTREF) return onNulOf(static_cast<const qnOutRef*>(n)->node);
    // A NULL literal is not in hasType, so it must be answered before that test, which would
    // report it as 0.
    if (n->nTyp == q_NULL) return 1;
    if (!hasType(n->nTyp)) return 0;
    return static_cast<const qnExpr*>(n)->nul;
}

int onTraceLevel(const OnStmt* s) {
    const SDCB* session = s->stmt->session;
    // The level is held in bits 4 and 5 of the options: 2 << 4 gives 2, and without a session
    // tracing is off.
    return session != nullptr ? (session->traceOptions >> 4) & 3 : 0;
}

std::FILE* onTraceOut(const OnStmt* s) { return s->trace != nullptr ? s->trace : stderr; }

const BiTableDesc* onTableDesc(OnStmt* s, const qnTable* t) {
    const BiBind* b = s->bind;
    const int n = t->srcNo;
    // Source numbers start at 1 and the array at 0, so source 3 is read from sources[2]. The
    // number is checked against both the count in use and the array's size before the access.
    if (b == nullptr || n < 1 || n > b->sourceCount || n > BI_MAX_SOURCES || b->sources[n - 1].desc == nullptr)
        ON_FAIL(s, ERR_SQL_INTERNAL, q_TABLE, n);
    return b->sources[n - 1].desc;
}

int onNodeColumns(OnStmt* s, const qn_t* n) {
    if (n == nullptr) return 0;
    if (n->nTyp == q_ON) return static_cast<const on_t*>(n)->nCol;
    if (n->nTyp == q_TABLE) return onTableDesc(s, static_cast<const qnTable*>(n))->nCol;
    // An alias has the columns of the node it names. Kinds not handled here count as 0, so a
    // caller cannot tell them from a node without columns.
    if (n->nTyp == q_ALIAS) return onNodeColumns(s, static_cast<const qnAlias*>(n)->node);
    return 0;
}

qnSc* onNewGroupSc(OnStmt* s, int col, int type, int len, int prec, int scale, int nul) {
    auto* sc = onNew<qnSc>(s, q_SC);
    // The source is fixed at 1, so the reference fits only a block that reads a single input,
    // where col is that input's column.
    sc->source = 1;
    sc->column = static_cast<std::uint16_t>(col);
    sc->tl = TypeDesc{static_cast<std::int16_t>(type), static_cast<std::int16_t>(len), static_cast<std::int16_t>(prec),
                      static_cast<std::int16_t>(scale)};
    sc->nul = static_cast<std::int16_t>(nul);
    return sc;
}

// For joins, unions and q_MGROUP the caller still has to fill srArr and nCol, and for a union nSrc
// as well. Sources are numbered from 1, so srArr[0] is not set here.
void onNewNode(OnStmt* s, qn_t* qn, on_t** out, qn_t** childSlot, int transformChild) {
    int childCols = 0;
    if (transformChild && childSlot != nullptr) {
        int state = 0;
        ColumnMap map{};
        // The child is transformed before the new node is filled, because this call may replace
        // *childSlot. It gets its own state and map, so nothing from the block above leaks in.
        onTransform(s, childSlot, &state, &childCols, map);
    } else if (childSlot != nullptr) {
        childCols = onNodeColumns(s, *childSlot);
    }
    auto* on = static_cast<on_t*>(onAlloc(s, sizeof(on_t)));
    on->srArr = static_cast<qn_t**>(onAlloc(s, sizeof(qn_t*) * ON_SOURCE_SLOTS));
    on->nTyp = q_ON;
    on->qn = qn;
    switch (qn->nTyp) {
    case q_TABLE:
        on->onTyp = ON_SCAN;
        on->nSrc = 1;
        on->srArr[1] = qn;
        on->nCol = static_cast<std::int16_t>(onNodeColumns(s, qn));
        break;
    case q_JOIN: case q_OJOIN: {
        const int n = static_cast<qnList*>(qn)->count;
        if (n < 1 || n > ON_MAX_SOURCES) ON_FAIL(s, ERR_SQL_INTERNAL, qn->nTyp, n);
        on->onTyp = ON_JOIN;
        on->nSrc = static_cast<std::int16_t>(n);
        on->ojTyp = qn->nTyp == q_OJOIN ? 1 : 0;
        break;
    }
    case q_UNION:
        on->onTyp = ON_UNION;
        break;
    case q_MGROUP: {
        const int n = static_cast<qnMGroup*>(qn)->ngroup;
        // One source is needed per sub-group. 31 still fit; 32 end in ERR_SQL_MAX_AGG, with the
        // limit in the text.
        if (n < 1 || n > ON_MAX_SOURCES) ON_FAIL_LIMIT(s, ERR_SQL_MAX_AGG, ON_MAX_SOURCES, n);
        on->onTyp = ON_MAD;
        on->nSrc = static_cast<std::int16_t>(n);
        break;
    }
    default:
        switch (qn->nTyp) {
        case q_SORT: on->onTyp = ON_SORT; on->fgSort = 1; break;
        case q_DISTINCT: on->onTyp = ON_DISTINCT; on->fgSort = 1; break;
        case q_FILTER: on->onTyp = ON_FILTER; break;
        case q_PROJECT: on->onTyp = ON_PROJECT; break;
        case q_GROUP: on->onTyp = ON_GROUP; break;
        default: on->onTyp = ON_SCAN; break;
        }
        on->nSrc = 1;
        // The slot is read only now, so the source is the transformed child and not the node that
        // stood there before.
        on->srArr[1] = childSlot != nullptr ? *childSlot : nullptr;
        on->nCol = static_cast<std::int16_t>(childCols);
        break;
    }
    *out = on;
}

// Hands out the node's own array, not a copy, so writing to an entry changes the node. Where the
// list lives depends on the kind: in the query-tree node for projections, groups, sorts and MADs,
// in on->proj for the rest.
void onOutputList(OnStmt* s, const on_t* on, int* count, qn_t*** items) {
    *count = 0;
    *items = nullptr;
    switch (on->onTyp) {
    case ON_PROJECT: {
        auto* p = static_cast<qnList*>(on->qn);
        *count = p->count;
        *items = p->items;
        return;
    }
    case ON_MAD: {
        auto* m = static_cast<qnMGroup*>(on->qn);
        *count = m->nout;
        *items = m->out;
        return;
    }
    case ON_GROUP: {
        auto* g = static_cast<qnGroup*>(on->qn);
        *count = g->nproj;
        *items = g->proj;
        return;
    }
    case ON_SORT: {
        auto* q = static_cast<qnSort*>(on->qn);
        *count = q->nproj;
        *items = q->proj;
        return;
    }
    case ON_JOIN: case ON_DISTINCT: case ON_UNION: case ON_SCAN: case ON_TEMP:
        // A node without a list is valid here, such as the scan under a DELETE; the caller then
        // gets count 0 and a null array.
        if (on->proj != nullptr) {
            *count = on->proj->count;
            *items = on->proj->items;
        }
        return;
    // A filter node ends up here too: it has no output list, and asking for one is an internal
    // error.
    default:
        ON_FAIL(s, ERR_SQL_INTERNAL, on->onTyp);
    }
}

void onSetOutputList(OnStmt* s, on_t* on, int count, qn_t** items) {
    (void)s;
    // The list can be held twice, in on->proj and in the query-tree node, and both must get the
    // same count and array, or readers of one would see the old outputs.
    if (on->proj != nullptr) {
        on->proj->count = static_cast<std::int16_t>(count);
        on->proj->items = items;
    }
    switch (on->onTyp) {
    case ON_PROJECT: case ON_TEMP:
        // A TEMP need not stand on a projection, so the kind is checked before the cast.
        if (on->qn != nullptr && on->qn->nTyp == q_PROJECT) {
            static_cast<qnList*>(on->qn)->count = static_cast<std::int16_t>(count);
            static_cast<qnList*>(on->qn)->items = items;
        }
        break;
    case ON_MAD:
        static_cast<qnMGroup*>(on->qn)->nout = static_cast<std::int16_t>(count);
        static_cast<qnMGroup*>(on->qn)->out = items;
        break;
    case ON_GROUP:
        static_cast<qnGroup*>(on->qn)->nproj = static_cast<std::int16_t>(count);
        static_cast<qnGroup*>(on->qn)->proj = items;
        break;
    case ON_SORT:
        static_cast<qnSort*>(on->qn)->nproj = static_cast<std::int16_t>(count);
        static_cast<qnSort*>(on->qn)->proj = items;
        break;
    default:
        break;
    }
}
