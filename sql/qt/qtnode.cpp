// Query-tree node routines: allocation from the statement's command heap,
// sizes, kind look-ups and the deep copy of trees.
#include "sql/qt/qtnode.h"

#include <cstring>

#include "sql/lx/lxsess.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

// The {0, 0} row ends the scan in SizeArray, so it must stay last. A kind without a row, such as
// q_SCD, has size 0, and qtNewNode then refuses to make it.
const QnSizeRow QnSizeTable[83] = {
    {1, 44}, {2, 20}, {4, 28}, {5, 32}, {6, 12}, {7, 48}, {8, 44}, {10, 28}, {11, 16}, {12, 16}, {14, 144}, {15, 16}, {16, 12}, {17, 16}, {18, 16}, {19, 16}, {20, 20}, {23, 4}, {24, 4}, {26, 16}, {27, 24}, {28, 56}, {29, 12}, {30, 16}, {31, 12}, {32, 24}, {33, 16}, {34, 20}, {35, 8}, {36, 8}, {37, 16}, {38, 12}, {39, 16}, {40, 16}, {41, 16}, {42, 16}, {43, 16}, {44, 16}, {60, 20}, {61, 20}, {62, 20}, {63, 20}, {64, 20}, {65, 20}, {66, 20}, {67, 20}, {68, 20}, {69, 20}, {70, 20}, {71, 20}, {72, 20}, {73, 20}, {74, 20}, {75, 20}, {76, 20}, {77, 20}, {78, 20}, {79, 20}, {80, 20}, {81, 20}, {82, 20}, {90, 16}, {91, 16}, {92, 16}, {93, 16}, {94, 16}, {95, 28}, {96, 16}, {97, 16}, {98, 16}, {110, 32}, {119, 4}, {120, 12}, {121, 16}, {122, 16}, {123, 16}, {124, 8}, {125, 12}, {209, 4}, {215, 16}, {216, 8}, {230, 4}, {0, 0}};

// Searched from the top until kind 0, so the "UNKNOWN TYPE" row must stay last. Kinds 5 and 43
// have sizes but no row here and get that name.
const QnKindNameRow QnKindNameTable[95] = {
    {"q_TABLE", 1}, {"q_CNAME", 2}, {"q_ALIAS", 4}, {"q_USERID", 6}, {"q_QCOLUMN", 7}, {"q_VIEW", 8}, {"q_UDF", 10}, {"q_CSTAR", 11}, {"q_CNUM", 12}, {"q_CONST", 14}, {"q_PARM", 15}, {"q_CONVERT", 16}, {"q_FIELDREF", 17}, {"q_VALLIST", 18}, {"q_LIST", 19}, {"q_RANGE", 20}, {"q_TID", 23}, {"q_NULL", 24}, {"q_SCD", 25}, {"q_SC", 26}, {"q_TC", 27}, {"q_DOMAIN", 28}, {"q_OUTREF", 29}, {"q_PROJECT", 30}, {"q_FILTER", 31}, {"q_GROUP", 32}, {"q_JOIN", 33}, {"q_SORT", 34}, {"q_SORTCOL", 35}, {"q_DISTINCT", 36}, {"q_OJOIN", 37}, {"q_SUBQ", 38}, {"q_UNION", 39}, {"q_MGROUP", 40}, {"q_CXTLIST", 41}, {"q_SCREF", 42}, {"q_UPDLIST", 44}, {"q_LES", 60}, {"q_LEQ", 61}, {"q_EQL", 62}, {"q_NEQ", 63}, {"q_GEQ", 64}, {"q_GRT", 65}, {"q_LIKE", 66}, {"q_OR", 67}, {"q_AND", 68}, {"q_ADD", 69}, {"q_SUB", 70}, {"q_MUL", 71}, {"q_DIV", 72}, {"q_MATCH", 73}, {"q_CASEMATCH", 74}, {"q_MINOP", 75}, {"q_MAXOP", 76}, {"q_AVG", 77}, {"q_COUNT", 78}, {"q_IN", 79}, {"q_SUM", 80}, {"q_ESCAPE", 81}, {"q_AGG", 82}, {"q_NOT", 90}, {"q_NEG", 91}, {"q_PLUS", 92}, {"q_ABS", 93}, {"q_ISNULL", 94}, {"q_CURRENT", 95}, {"q_ANY", 96}, {"q_ALL", 97}, {"q_EXISTS", 98}, {"q_FORMAT", 110}, {"q_DESCRIBE", 111}, {"q_ON", 119}, {"q_FETCH", 120}, {"q_INSERT", 121}, {"q_INTO", 122}, {"q_UPDATE", 123}, {"q_DELETE", 124}, {"q_COLVAL", 125}, {"q_SECTION", 150}, {"q_DEFSECT", 151}, {"q_OPEN", 152}, {"q_CLOSE", 153}, {"q_DROPSECT", 154}, {"q_GRANT", 207}, {"q_REVOKE", 208}, {"q_USER", 209}, {"q_CREGRP", 210}, {"q_DROPGRP", 211}, {"q_ADDGRP", 212}, {"q_REMGRP", 213}, {"q_TRANSOWN", 214}, {"q_CREVIEW", 215}, {"q_SVIEW", 216}, {"q_DEFAULT", 230}, {"UNKNOWN TYPE", 0}};

namespace {

// Stored sizes by kind, expanded from QnSizeTable on first use. Building it
// twice gives the same contents, so no lock is needed.
struct SizeArray {
    // Indexed directly by kind; a zero entry means that the kind has no stored size.
    std::int16_t size[256];
    SizeArray() {
        std::memset(size, 0, sizeof size);
        for (const QnSizeRow* r = QnSizeTable; r->kind != 0; ++r) size[r->kind & 0xFF] = r->size;
    }
};

const SizeArray& qtInitSizes() {
    // Built at the first call, so the sizes can be asked for even while another file's static
    // objects are being set up.
    static const SizeArray sizes;
    return sizes;
}

constexpr const char* kSource = "qtnode.cpp";

// The error record is filled before the raise, so whoever catches it finds the code, the line and
// the value already there. Control does not come back to the caller.
[[noreturn]] void raise(SCMD* stmt, int code, int line, int value1 = 0) {
    svSetError(stmt, stmt->session, code, line, kSource, value1, 0, 0);
    svRaiseError(stmt, code);
}

// The block is chained to the statement's command list and released with it, so nothing in these
// routines frees a node. A heap failure raises, so callers need no null check.
void* heapAlloc(SCMD* stmt, std::size_t size) {
    void* p = nullptr;
    int rc = utHeapAlloc(stmt->session->heap, HEAP_LVL_CMD, size, &p, &stmt->cmhp);
    if (rc) raise(stmt, rc, __LINE__);
    return p;
}

// An empty list has a null array; readers must go by the count or test the pointer.
qn_t** newArray(SCMD* stmt, int count) {
    if (count <= 0) return nullptr;
    return static_cast<qn_t**>(heapAlloc(stmt, sizeof(qn_t*) * static_cast<std::size_t>(count)));
}

// The member array of a query's top node (the select list, join members).
void members(const qn_t* n, int* count, qn_t** const** items) {
    *count = 0;
    *items = nullptr;
    // The caller gets the address of the array field, not the array, so there are two null cases
    // to test: items is null for a kind without members, *items is null for an empty list.
    switch (n->nTyp) {
    case q_MGROUP:
        *count = static_cast<const qnMGroup*>(n)->nout;
        *items = &static_cast<const qnMGroup*>(n)->out;
        break;
    case q_VALLIST: case q_LIST: case q_PROJECT: case q_JOIN: case q_OJOIN: case q_UNION:
    case q_CXTLIST: case q_UPDLIST: case q_INSERT: case q_UPDATE: {
        // These kinds share the qnList record, so one cast serves them all.
        auto* l = static_cast<const qnList*>(n);
        *count = l->count;
        *items = &l->items;
        break;
    }
    case q_GROUP:
        *count = static_cast<const qnGroup*>(n)->ngroup;
        *items = &static_cast<const qnGroup*>(n)->groups;
        break;
    case q_SORT:
        *count = static_cast<const qnSort*>(n)->ncol;
        *items = &static_cast<const qnSort*>(n)->cols;
        break;
    default:
        break;
    }
}

}  // namespace

// The range test comes first because the kind is used as an index into 256 entries.
int qtKindSize(int kind) {
    if (kind < 0 || kind > 255) return 0;
    return qtInitSizes().size[kind];
}

// Records with pointers are larger in memory than stored. With 8-byte pointers a q_NOT takes 24
// bytes (12, padding to 16, then the operand) against 16 stored. A new record type needs its own
// case here, or qtNewNode may allocate too little for it.
int qtKindMemSize(int kind) {
    const int stored = qtKindSize(kind);
    if (stored <= 0) return 0;
    switch (kind) {
    case q_TABLE: case q_VIEW: return sizeof(qnTable);
    case q_CNAME: return sizeof(qnCname);
    case q_ALIAS: return sizeof(qnAlias);
    case q_FUNCREF: return sizeof(qnFuncRef);
    case q_QCOLUMN: return sizeof(qnQColumn);
    case q_UDF: return sizeof(qnUdf);
    case q_CSTAR: return sizeof(qnCstar);
    case q_CNUM: return sizeof(qnCnum);
    case q_CONST: return sizeof(qnConst);
    case q_PARM: return sizeof(qnParm);
    case q_VALLIST: case q_LIST: case q_PROJECT: case q_JOIN: case q_OJOIN: case q_UNION:
    case q_CXTLIST: case q_UPDLIST: case q_INSERT: case q_UPDATE:
        return sizeof(qnList);
    case q_MGROUP: return sizeof(qnMGroup);
    case q_RANGE: return sizeof(qnRange);
    case q_SC: return sizeof(qnSc);
    case q_TC: return sizeof(qnTc);
    case q_DOMAIN: return sizeof(qnDomain);
    case q_OUTREF: return sizeof(qnOutRef);
    case q_FILTER: case q_DISTINCT: case q_DELETE: case q_COLVAL: return sizeof(qnPair);
    case q_GROUP: return sizeof(qnGroup);
    case q_SORT: return sizeof(qnSort);
    case q_SORTCOL: return sizeof(qnSortCol);
    case q_SUBQ: return sizeof(qnSubq);
    case q_SCREF: case q_SCREF2: return sizeof(qnScRef);
    // Has to be matched before the qtIsUnOp test below: 95 lies in the unary range, but qnCurrent
    // with its cursor name is larger than qnUnary.
    case q_CURRENT: return sizeof(qnCurrent);
    case q_INTO: case q_CREVIEW: return sizeof(qnInto);
    // Operators are recognised by range. For the remaining kinds the stored size is doubled and
    // rounded up to a multiple of 8: q_FETCH with 12 gives 24, q_TID with 4 gives 8.
    default:
        if (qtIsBinOp(kind)) return sizeof(qnOp);
        if (qtIsUnOp(kind)) return sizeof(qnUnary);
        // Kinds whose fields belong to later components: room for the stored
        // layout with every 4-byte word widened to a pointer.
        return (stored * 2 + 7) & ~7;
    }
}

const char* qtKindName(int kind) {
    const QnKindNameRow* r = QnKindNameTable;
    for (; r->kind != 0; ++r)
        if (r->kind == kind) return r->name;
    // The loop has stopped on the end row, whose name is the answer for an unknown kind.
    return r->name;
}

int qtNewNode(SCMD* stmt, qn_t** out, int kind) {
    const int size = qtKindMemSize(kind);
    // *out is left as it was when the kind has no size.
    if (size <= 0) return -1;
    auto* n = static_cast<qn_t*>(heapAlloc(stmt, static_cast<std::size_t>(size)));
    // Only the kind is set here; the caller fills in the rest.
    n->nTyp = static_cast<std::int16_t>(kind);
    *out = n;
    return 0;
}

int qtNewConst(SCMD* stmt, qnConst** out, int length) {
    std::size_t size = sizeof(qnConst);
    // The record already holds 128 bytes, so only the excess is added, rounded up to 8: length 130
    // adds 8 bytes, length 200 adds 72. The value then runs on past the declared array.
    if (length > QT_CONST_INLINE) size += (static_cast<std::size_t>(length - QT_CONST_INLINE) + 7) & ~std::size_t{7};
    auto* c = static_cast<qnConst*>(heapAlloc(stmt, size));
    c->nTyp = q_CONST;
    // The length is kept in 16 bits, so it must not exceed 32767. The value bytes are left to the
    // caller.
    c->tl.len = static_cast<std::int16_t>(length);
    *out = c;
    return 0;
}

int qtNodeSize(const qn_t* node) {
    if (node->nTyp == q_CONST) {
        const int len = static_cast<const qnConst*>(node)->tl.len;
        // Lengths 129 to 132 give 148 and 133 gives 152. This is the stored size; the memory taken
        // by qtNewConst is rounded differently.
        if (len > QT_CONST_INLINE) return 144 + (len - 129) / 4 * 4 + 4;
    }
    return qtKindSize(node->nTyp);
}

// Searches depth first and stops at the first hit, so *subqCount covers only the subqueries met up
// to then. The counter is added to, not reset; the caller sets its start value.
int qtHasKind(const qn_t* n, int kind, int* subqCount) {
    if (!n) return 0;
    // Counted before the kind is compared, so a search for q_SUBQ counts the node it finds as
    // well.
    if (n->nTyp == q_SUBQ && subqCount) ++*subqCount;
    if (n->nTyp == kind) return 1;
    if (qtIsBinOp(n->nTyp)) {
        auto* op = static_cast<const qnOp*>(n);
        return qtHasKind(op->left, kind, subqCount) || qtHasKind(op->right, kind, subqCount);
    }
    if (qtIsUnOp(n->nTyp)) {
        // q_CURRENT lies in the unary range but holds a cursor name where qnUnary has its operand,
        // so it must not reach the cast below.
        if (n->nTyp == q_CURRENT) return 0;
        return qtHasKind(static_cast<const qnUnary*>(n)->operand, kind, subqCount);
    }
    if (n->nTyp == q_UDF) {
        auto* u = static_cast<const qnUdf*>(n);
        for (int i = 0; u->args && i < u->argc; ++i)
            if (qtHasKind(u->args[i], kind, subqCount)) return 1;
        return 0;
    }
    if (n->nTyp == q_SUBQ) {
        // Only the top node's members are searched. The top node's own kind is not compared, and
        // its input and conditions are not entered.
        const qn_t* top = static_cast<const qnSubq*>(n)->query;
        if (!top) return 0;
        int count;
        qn_t** const* items;
        members(top, &count, &items);
        for (int i = 0; items && *items && i < count; ++i)
            if (qtHasKind((*items)[i], kind, subqCount)) return 1;
    }
    // Other kinds end the search, so what lies below a q_ALIAS or q_LIST is not seen.
    return 0;
}

namespace {

// The copy's walk: its statement and how deep it stands, so that a tree
// too deep to copy ends with a code instead of running out of stack.
struct Copier {
    SCMD* stmt;
    // Number of dup calls now open, which is the level of the node being copied.
    int depth;
};

// Declared ahead because dup, dupNode and dupArray call one another.
qn_t* dup(Copier& cp, const qn_t* n);

template <class T>
T* same(SCMD* stmt, const qn_t* n) {
    qn_t* out = nullptr;
    // Turns the -1 for a kind without a size into a raise. The kind comes from the source, so T
    // must be the record that qtKindMemSize gives for it.
    if (qtNewNode(stmt, &out, n->nTyp) != 0) raise(stmt, ERR_SQL_UNIMPLEMENT, __LINE__, n->nTyp);
    return static_cast<T*>(out);
}

// All of a node's bytes; a caller whose node holds pointers replaces them
// with copies.
template <class T>
T* whole(SCMD* stmt, const qn_t* n) {
    auto* c = same<T>(stmt, n);
    // Pointers are copied as they stand, so a copied q_TABLE has the same bind1 and bind2 as its
    // source.
    std::memcpy(c, n, sizeof(T));
    return c;
}

qn_t** dupArray(Copier& cp, qn_t* const* items, int count) {
    if (!items || count <= 0) return nullptr;
    qn_t** a = newArray(cp.stmt, count);
    // A null member stays null in the copy, so positions and the count still match.
    for (int i = 0; i < count; ++i) a[i] = dup(cp, items[i]);
    return a;
}

[[noreturn]] void tooDeep(SCMD* stmt, int line) {
    // Does the work of raise by hand, because the limit must also be added to the error text
    // before the raise.
    svSetError(stmt, stmt->session, ERR_PARSER_STACK_OVERFLOW, line, kSource, QT_DUP_MAX_DEPTH, 0, 0);
    svFormatErrorText(stmt, ": %d", QT_DUP_MAX_DEPTH);
    svRaiseError(stmt, ERR_PARSER_STACK_OVERFLOW);
}

qn_t* dupNode(Copier& cp, const qn_t* n) {
    SCMD* const stmt = cp.stmt;
    const int k = n->nTyp;
    // Kinds with a record of their own come first and the operator ranges after the switch. This
    // order keeps q_CURRENT away from the unary copy.
    switch (k) {
    case q_TABLE:
        return whole<qnTable>(stmt, n);
    case q_CNAME:
        return whole<qnCname>(stmt, n);
    case q_QCOLUMN:
        return whole<qnQColumn>(stmt, n);
    case q_ALIAS: {
        auto* c = whole<qnAlias>(stmt, n);
        c->node = dup(cp, static_cast<const qnAlias*>(n)->node);
        return c;
    }
    case q_UDF: {
        auto* s = static_cast<const qnUdf*>(n);
        auto* c = same<qnUdf>(stmt, n);
        c->tl = s->tl;
        c->nul = s->nul;
        // The descriptor and the name are shared with the source; only the arguments become new
        // nodes.
        c->desc = s->desc;
        c->name = s->name;
        c->argc = s->argc;
        c->args = dupArray(cp, s->args, s->argc);
        return c;
    }
    // Only the kind is carried over and the other fields stay zero. This suits q_DISTINCT as the
    // childless marker under an aggregate operator.
    case q_CSTAR: case q_DISTINCT: case q_TID: case q_NULL: case q_DEFAULT:
        return same<qn_t>(stmt, n);
    case q_CNUM:
        return whole<qnCnum>(stmt, n);
    case q_PARM:
        return whole<qnParm>(stmt, n);
    case q_SC:
        return whole<qnSc>(stmt, n);
    case q_SCREF: case q_SCREF2:
        return whole<qnScRef>(stmt, n);
    case q_CONST: case q_RANGE:
        // A change to such a node through one tree shows in the other. This also spares a long
        // constant the fixed-size copy of whole, which would stop after 128 value bytes.
        return const_cast<qn_t*>(n);  // shared with the source
    case q_TC: {
        auto* s = static_cast<const qnTc*>(n);
        auto* c = same<qnTc>(stmt, n);
        std::memcpy(c->name, s->name, sizeof c->name);
        c->col = dup(cp, s->col);
        return c;
    }
    // The other kinds that use qnList, such as q_UNION and q_VALLIST, are not listed and end in
    // the raise at the bottom.
    case q_LIST: case q_PROJECT: case q_JOIN: case q_CXTLIST: {
        auto* s = static_cast<const qnList*>(n);
        auto* c = same<qnList>(stmt, n);
        c->count = s->count;
        c->count2 = s->count2;
        c->items = dupArray(cp, s->items, s->count);
        c->link = dup(cp, s->link);
        return c;
    }
    case q_OUTREF: {
        auto* s = static_cast<const qnOutRef*>(n);
        // The bind field is not carried over and is zero in the copy.
        auto* c = same<qnOutRef>(stmt, n);
        c->level = s->level;
        c->node = dup(cp, s->node);
        return c;
    }
    case q_FILTER: case q_COLVAL: {
        auto* s = static_cast<const qnPair*>(n);
        auto* c = same<qnPair>(stmt, n);
        c->a = dup(cp, s->a);
        // For a q_FILTER this is the input, so each filter in a chain takes one more level of the
        // depth limit.
        c->b = dup(cp, s->b);
        return c;
    }
    case q_GROUP: {
        auto* s = static_cast<const qnGroup*>(n);
        auto* c = same<qnGroup>(stmt, n);
        c->ngroup = s->ngroup;
        c->nproj = s->nproj;
        c->w6 = s->w6;
        // The two arrays have separate counts and are copied separately. A node reachable from
        // both becomes two nodes in the copy.
        c->groups = dupArray(cp, s->groups, s->ngroup);
        c->proj = dupArray(cp, s->proj, s->nproj);
        c->having = dup(cp, s->having);
        c->input = dup(cp, s->input);
        return c;
    }
    case q_SORT: {
        auto* s = static_cast<const qnSort*>(n);
        auto* c = same<qnSort>(stmt, n);
        c->ncol = s->ncol;
        c->nproj = s->nproj;
        c->fgDummy = s->fgDummy;
        c->fgDist = s->fgDist;
        c->cols = dupArray(cp, s->cols, s->ncol);
        // With nproj 0 this gives a null array.
        c->proj = dupArray(cp, s->proj, s->nproj);
        c->input = dup(cp, s->input);
        return c;
    }
    case q_SORTCOL: {
        auto* s = static_cast<const qnSortCol*>(n);
        auto* c = same<qnSortCol>(stmt, n);
        c->dir = s->dir;
        c->key = dup(cp, s->key);
        return c;
    }
    case q_SUBQ: {
        auto* s = static_cast<const qnSubq*>(n);
        auto* c = same<qnSubq>(stmt, n);
        // The copy keeps the subquery's number, so source and copy carry the same sqId.
        c->sqId = s->sqId;
        c->query = dup(cp, s->query);
        c->cxt = dup(cp, s->cxt);
        return c;
    }
    case q_CURRENT: {
        auto* s = static_cast<const qnCurrent*>(n);
        auto* c = same<qnCurrent>(stmt, n);
        // Takes all 19 bytes, including the closing zero.
        std::memcpy(c->cursor, s->cursor, sizeof c->cursor);
        c->below = dup(cp, s->below);
        return c;
    }
    default:
        break;
    }
    if (qtIsBinOp(k)) {
        auto* s = static_cast<const qnOp*>(n);
        auto* c = same<qnOp>(stmt, n);
        c->tl = s->tl;
        c->nul = s->nul;
        // Either side may be null, as the left of a q_AGG without a filter; dup then gives null.
        c->left = dup(cp, s->left);
        c->right = dup(cp, s->right);
        return c;
    }
    if (qtIsUnOp(k)) {
        auto* s = static_cast<const qnUnary*>(n);
        auto* c = same<qnUnary>(stmt, n);
        c->tl = s->tl;
        c->nul = s->nul;
        c->operand = dup(cp, s->operand);
        return c;
    }
    // Reached by any kind without a case above, q_VIEW among them. A new node kind needs a case
    // before trees holding it can be copied.
    raise(stmt, ERR_SQL_UNIMPLEMENT, __LINE__, k);
}

qn_t* dup(Copier& cp, const qn_t* n) {
    if (!n) return nullptr;
    // The top node enters with depth 0, so level 8000 enters with 7999 and is copied, while level
    // 8001 raises. Null is tested first, so the empty children of the deepest node do not count.
    if (cp.depth >= QT_DUP_MAX_DEPTH) tooDeep(cp.stmt, __LINE__);
    ++cp.depth;
    qn_t* c = dupNode(cp, n);
    // Skipped when something below raises, which has no effect, since the Copier ends with that
    // qtDupTree call.
    --cp.depth;
    return c;
}

}  // namespace

// Failures come as a raise, so the return value is always 0. *out is set only once the whole tree
// is copied; nodes made before a raise stay in the command list until it is released.
int qtDupTree(SCMD* stmt, qn_t** out, const qn_t* node) {
    Copier cp{stmt, 0};
    *out = dup(cp, node);
    return 0;
}
