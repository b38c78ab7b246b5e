// The binder's driver and its node dispatch: biBind binds a statement's
// whole tree once and leaves the output names and the FOR UPDATE column set;
// bindNode is the recursive step that every binding step calls for the
// nodes below it. Operators are bound here (with the aggregate rules), and
// SELECT DISTINCT is folded into a sort.
#include <cstring>

#include "sql/bi/bibind.h"
#include "sql/bi/biint.h"
#include "sql/bi/bitype.h"
#include "sql/lx/lxsess.h"
#include "sql/opt/opbitset.h"
#include "sql/qt/qtdump.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"
#include "ut/src/utval.h"

namespace {

// Binder trace: bits 2-3 of the session's trace options.
int traceLevel(const BiBind* b) { return (b->stmt->session->traceOptions >> 2) & 3; }

std::FILE* dumpOut(const BiBind* b) { return b->dumpOut != nullptr ? b->dumpOut : stderr; }

// A parameter type that is still unknown at the top of an expression.
void settleUnknown(BiBind* b, qn_t* n) {
    auto* e = static_cast<qnExpr*>(n);
    if (b->exprDepth == 0 && e->tl.type == BI_TYPE_UNKNOWN) typeParameters(b, n, SDT_DEC, 12, 17, 6);
}

void raiseOrdered(BiBind* b, const qn_t* n) {
    const int rc = checkOrderedTypes(b, n);
    if (rc != 0) BI_FAIL(b, rc);
}

// A guard against a hostile depth of operators: the expression depth is a
// 16-bit field.
void enterExpr(BiBind* b) {
    if (b->exprDepth >= 30000) BI_FAIL(b, ERR_SQL_INTERNAL, b->exprDepth);
    ++b->exprDepth;
}

void bindBinary(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* op = static_cast<qnOp*>(*slot);
    BindScope* s = *scope;
    const bool agg = op->nTyp == q_AGG;
    if (agg) {
        if (s != nullptr && s->noAggregate != 0) BI_FAIL(b, ERR_INV_AGG_IN_WHERE);
        if (qtHasKind(op->left, q_AGG, nullptr) || qtHasKind(op->right, q_AGG, nullptr))
            BI_FAIL(b, ERR_NOT_ALLOW_NESTED_AGG, q_AGG);
        biAggregateBegin(s);
    }
    enterExpr(b);
    bindNode(b, &op->left, mode, scope);
    bindNode(b, &op->right, mode, scope);
    qn_t* right = op->right;
    if (right != nullptr && right->nTyp == q_LIST) {
        auto* l = static_cast<qnList*>(right);
        for (int i = 0; i < l->count; ++i) {
            qn_t* e = l->items[i];
            if (e == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_LIST, i);
            if (e->nTyp == q_RANGE) {
                auto* r = static_cast<qnRange*>(e);
                checkBinaryOperator(b, op, op->left, r->low);
                checkBinaryOperator(b, op, op->left, r->high);
            } else {
                checkBinaryOperator(b, op, op->left, e);
            }
        }
    } else {
        // Aggregate operators read their argument only (the left is the
        // DISTINCT marker or none); every other operator needs both.
        const int oc = biOperatorClass(op->nTyp);
        const bool rightOnly = oc == BI_OC_INTEGER || oc == BI_OC_MINMAX || oc == BI_OC_AVGSUM || oc == BI_OC_AGG ||
                               oc == BI_OC_LOGIC;
        if (op->right == nullptr || (!rightOnly && op->left == nullptr)) BI_FAIL(b, ERR_SQL_INTERNAL, op->nTyp);
        checkBinaryOperator(b, op, op->left, op->right);
    }
    --b->exprDepth;
    settleUnknown(b, op);
    setOperatorResultShape(op);
    if (agg) biAggregateEnd(b, s, slot);
}

void bindUnary(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* op = static_cast<qnUnary*>(*slot);
    enterExpr(b);
    bindNode(b, &op->operand, mode, scope);
    if (op->operand == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, op->nTyp);
    checkUnaryOperator(b, op, op->operand);
    setOperatorResultShape(op);
    --b->exprDepth;
    settleUnknown(b, op);
}

// The output name of column i of the scope, for error texts.
const char* outName(const BindScope* s, int i) {
    if (s == nullptr || i < 0 || i >= s->count) return "";
    const BindColumn& c = s->columns[i];
    return c.alias != nullptr ? c.alias : c.cName != nullptr ? c.cName : "";
}

[[noreturn]] void dupColumn(BiBind* b, int line, const char* name) {
    biSetError(b, ERR_DUP_ORDER_BY_COLUMN, line, __FILE_NAME__);
    svFormatErrorText(b->stmt, ": %.*s", utFieldLen(name, QT_NAME_LEN), name);
    biRaise(b);
}

// SELECT DISTINCT over a projection, a grouping or a sort: a sort with its
// distinct flag over every output column.
void rewriteDistinct(BiBind* b, qn_t** slot, BindScope* scope) {
    auto* d = static_cast<qnPair*>(*slot);
    qn_t* in = d->a;
    if (in == nullptr) return;   // the DISTINCT marker of an aggregate
    switch (in->nTyp) {
    case q_SUBQ: *slot = in; return;
    case q_UNION: raiseOrdered(b, in); return;
    case q_PROJECT: case q_GROUP: case q_SORT: break;
    default: return;
    }
    const int n = scope != nullptr ? scope->count : 0;
    if (n <= 0 || n > BI_MAX_ITEMS) BI_FAIL(b, ERR_SQL_INTERNAL, q_DISTINCT, n);
    auto* s = biNew<qnSort>(b, q_SORT);
    s->fgDist = 1;
    s->ncol = static_cast<std::int16_t>(n);
    s->nproj = static_cast<std::int16_t>(n);
    s->cols = static_cast<qn_t**>(biAlloc(b, sizeof(qn_t*) * static_cast<std::size_t>(n)));
    s->proj = static_cast<qn_t**>(biAlloc(b, sizeof(qn_t*) * static_cast<std::size_t>(n)));
    for (int i = 0; i < n; ++i) {
        auto* key = biNew<qnSortCol>(b, q_SORTCOL);
        key->dir = QT_SORT_ASC;
        auto* num = biNew<qnCnum>(b, q_CNUM);
        num->colNo = static_cast<std::uint16_t>(i);
        key->key = num;
        s->cols[i] = key;
    }
    if (in->nTyp == q_PROJECT) {
        auto* p = static_cast<qnList*>(in);
        if (p->count != n || p->items == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_PROJECT, p->count);
        s->input = p->link;
        for (int i = 0; i < n; ++i) {
            qn_t* copy = nullptr;
            qtDupTree(b->stmt, &copy, p->items[i]);
            s->proj[i] = copy;
        }
    } else {
        s->input = in;
        for (int i = 0; i < n; ++i) {
            const BindColumn& c = scope->columns[i];
            qn_t* sc = nullptr;
            biNewSc(b, &sc, 1, i, c.tl.type, c.tl.len, c.tl.prec, c.tl.scale, c.nul);
            s->proj[i] = sc;
        }
    }
    // Two output columns of one input column would sort as one key twice.
    for (int i = 0; i < n; ++i) {
        const qn_t* x = s->proj[i];
        if (x == nullptr || x->nTyp != q_SC) continue;
        for (int j = 0; j < i; ++j) {
            const qn_t* y = s->proj[j];
            if (y != nullptr && y->nTyp == q_SC &&
                static_cast<const qnSc*>(y)->column == static_cast<const qnSc*>(x)->column)
                dupColumn(b, __LINE__, outName(scope, i));
        }
    }
    *slot = s;
    raiseOrdered(b, s);
}

// FOR UPDATE OF: the listed columns of the query's table, as a set of
// column numbers on the statement.
void bindUpdateList(BiBind* b, qn_t** slot, BindScope** scope) {
    auto* u = static_cast<qnList*>(*slot);
    BindScope* s = nullptr;
    bindNode(b, &u->link, BI_MODE_UPDATE, &s);
    if (s == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_UPDLIST);
    bindProjection(b, &u->count, &u->items, BI_MODE_QUERY, &s);
    BitSet* set = bsNew(b->stmt);
    for (int i = 0; i < s->count; ++i)
        if (s->columns[i].abs.col > 0 && s->columns[i].abs.col != BI_COL_UNNAMED) bsAdd(set, s->columns[i].abs.col);
    b->stmt->forUpdateCols = set;
    (void)scope;
}

void bindProject(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* p = static_cast<qnList*>(*slot);
    ++b->nesting;
    bindNode(b, &p->link, BI_MODE_QUERY, scope);
    --b->nesting;
    if (*scope == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_PROJECT);
    BindScope* enclosing = (*scope)->link;
    (*scope)->link = nullptr;
    bindProjection(b, &p->count, &p->items, BI_MODE_QUERY, scope);
    (*scope)->link = enclosing;
    (void)mode;
}

void bindFilter(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    auto* f = static_cast<qnPair*>(*slot);
    bindNode(b, &f->b, mode, scope);
    // A searched UPDATE or DELETE also reads its target.
    if (mode != BI_MODE_QUERY) bindNode(b, &f->b, BI_MODE_QUERY, scope);
    BindScope* s = *scope;
    if (s == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL, q_FILTER);
    s->predicate = 1;
    s->noAggregate = 1;
    bindNode(b, &f->a, BI_MODE_QUERY, scope);
    s->predicate = 0;
    s->noAggregate = 0;
}

}  // namespace

namespace {

// Bounds the recursion of one statement's binding.
struct DepthGuard {
    BiBind* b;
    explicit DepthGuard(BiBind* bb) : b(bb) {
        if (++b->depth > BI_MAX_DEPTH) {
            BI_ERROR(b, ERR_PARSER_STACK_OVERFLOW, BI_MAX_DEPTH);
            svFormatErrorText(b->stmt, ": %d", BI_MAX_DEPTH);
            biRaise(b);
        }
    }
    ~DepthGuard() { --b->depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

}  // namespace

// A query block met inside a predicate, or anywhere a scope with columns is
// already being bound against (a stored tree may hold any shape), is a
// subquery: it must not bind its tables into the scope around it.
static bool inExpression(const BindScope* s) { return s != nullptr && (s->predicate != 0 || s->count > 0); }

void bindNode(BiBind* b, qn_t** slot, int mode, BindScope** scope) {
    if (slot == nullptr || *slot == nullptr) return;
    const DepthGuard guard(b);
    qn_t* n = *slot;
    const int k = n->nTyp;
    if (qtIsBinOp(k)) return bindBinary(b, slot, mode, scope);
    if (qtIsUnOp(k) && k != q_CURRENT) return bindUnary(b, slot, mode, scope);
    BindScope* s = *scope;
    switch (k) {
    case q_TABLE: return bindTable(b, slot, mode, scope);
    case q_CNAME: return bindColumnName(b, slot, s);
    case q_ALIAS: return bindAlias(b, slot, mode, scope);
    case q_FUNCREF: return bindFunctionRef(b, slot);
    case q_QCOLUMN: return bindQualifiedColumn(b, slot, s);
    case q_VIEW: case q_CONST: case q_NULL: case q_SC: case q_DEFAULT: return;
    case q_UDF: return bindUdfCall(b, slot, mode, scope);
    // COUNT(*): the count is an INTEGER; the star itself carries no type.
    case q_CSTAR: return;
    case q_CNUM: return bindColumnNumber(b, slot, s);
    case q_PARM: {
        if (b->stmtKind == BI_STMT_CREATE_VIEW) BI_FAIL(b, ERR_HOST_IN_CREATE_VIEW);
        auto* p = static_cast<qnParm*>(n);
        if (p->parmNo < 1 || p->parmNo > b->parmCount || b->parmDesc == nullptr)
            BI_FAIL(b, ERR_SQL_INTERNAL, p->parmNo, b->parmCount);
        // Provisional: operators, assignments and function arguments replace it.
        b->parmDesc[p->parmNo - 1] = TypeDesc{SDT_DEC, 12, 17, 6};
        return;
    }
    case q_LIST: {
        auto* l = static_cast<qnList*>(n);
        for (int i = 0; i < l->count && l->items != nullptr; ++i)
            if (l->items[i] != nullptr && l->items[i]->nTyp == q_RANGE) bindNode(b, &l->items[i], mode, scope);
        return;
    }
    case q_RANGE: {
        auto* r = static_cast<qnRange*>(n);
        bindNode(b, &r->low, mode, scope);
        bindNode(b, &r->high, mode, scope);
        return;
    }
    case q_TID: {
        if (b->stmtKind == BI_STMT_CREATE_VIEW) BI_FAIL(b, ERR_OID_IN_CREATE_VIEW);
        auto* c = biNew<qnCname>(b, q_CNAME);
        utStrPadCopy(c->name, "OID", QT_NAME_LEN, ' ');
        *slot = c;
        return bindColumnName(b, slot, s);
    }
    case q_TC: return bindTableColumn(b, slot, s);
    case q_PROJECT:
        if (inExpression(s)) return bindSubquery(b, slot, BI_MODE_QUERY, s);
        return bindProject(b, slot, mode, scope);
    case q_FILTER: return bindFilter(b, slot, mode, scope);
    case q_GROUP: {
        if (inExpression(s)) return bindSubquery(b, slot, BI_MODE_QUERY, s);
        auto* g = static_cast<qnGroup*>(n);
        ++b->nesting;
        bindNode(b, &g->input, BI_MODE_QUERY, scope);
        --b->nesting;
        bindGroup(b, slot, mode, scope);
        return raiseOrdered(b, *slot);
    }
    case q_JOIN: return bindJoin(b, slot, mode, scope);
    case q_SORT: {
        auto* so = static_cast<qnSort*>(n);
        const bool distinct = so->input != nullptr && so->input->nTyp == q_DISTINCT;
        bindNode(b, &so->input, mode, scope);
        bindSort(b, slot, mode, scope, distinct);
        return raiseOrdered(b, *slot);
    }
    case q_DISTINCT: {
        auto* d = static_cast<qnPair*>(n);
        if (d->a == nullptr) return;   // an aggregate's DISTINCT marker
        bindNode(b, &d->a, mode, scope);
        return rewriteDistinct(b, slot, *scope);
    }
    case q_OJOIN:
        if (b->stmtKind == BI_STMT_CREATE_VIEW) BI_FAIL(b, ERR_OUTER_JOIN_IN_VIEW);
        if (b->subqueryCounter > 0) BI_FAIL(b, ERR_OUTER_JOIN_IN_SUBQ);
        return bindJoin(b, slot, mode, scope);
    case q_UNION: {
        BindScope* kept = *scope;
        BindScope* own = nullptr;
        bindUnion(b, slot, mode, &own);
        *scope = kept != nullptr ? kept : own;
        return;
    }
    case q_UPDLIST: return bindUpdateList(b, slot, scope);
    case q_CURRENT: return bindNode(b, &static_cast<qnCurrent*>(n)->below, mode, scope);
    case q_FETCH: return bindNode(b, &static_cast<qnPair*>(n)->a, BI_MODE_QUERY, scope);
    case q_INSERT: case q_INTO:
        b->nesting = 1;
        return bindInsertUpdate(b, slot, BI_MODE_INSERT, scope);
    case q_UPDATE:
        b->nesting = 1;
        return bindInsertUpdate(b, slot, BI_MODE_UPDATE, scope);
    case q_DELETE: {
        b->nesting = 1;
        // Through a copy: the DELETE node keeps its input as built.
        qn_t* input = static_cast<qnPair*>(n)->a;
        return bindNode(b, &input, BI_MODE_DELETE, scope);
    }
    case q_CREVIEW: return bindCreateView(b, slot, mode, scope);
    default: BI_FAIL(b, ERR_SQL_INTERNAL, k);
    }
}

void biBind(SCMD* stmt, qn_t** root) {
    BiBind* b = &stmt->compileArea->bi;
    b->stmt = stmt;
    b->bindNode = &bindNode;
    // The parameter descriptors, when the compile driver has none ready.
    const int parms = stmt->compileArea->lx.paramCount;
    if (b->parmDesc == nullptr && parms > 0) {
        b->parmDesc = static_cast<TypeDesc*>(biAlloc(b, sizeof(TypeDesc) * static_cast<std::size_t>(parms)));
        b->parmCount = static_cast<std::int16_t>(parms);
    }
    BindScope* scope = nullptr;
    bindNode(b, root, BI_MODE_QUERY, &scope);
    b->finalScope = scope;

    const int trace = traceLevel(b);
    if (trace != 0) {
        std::FILE* f = dumpOut(b);
        std::fputs("\n-------- Query Tree After Binding -------\n", f);
        qtDumpNodeTo(f, *root, 0);
        std::fputs("\n\n-------- Binding projection list --------\n", f);
        if (b->hooks != nullptr && b->hooks->dumpScope != nullptr && scope != nullptr) b->hooks->dumpScope(f, scope, 0);
        if (trace == 2) BI_FAIL(b, ERR_ABORT_SQL_CMD);
    }

    if (b->nesting == 0 && scope != nullptr) {
        const int n = scope->count;
        b->outCount = static_cast<std::int16_t>(n);
        b->outNames = n > 0 ? static_cast<char**>(biAlloc(b, sizeof(char*) * static_cast<std::size_t>(n))) : nullptr;
        for (int i = 0; i < n; ++i) {
            auto* name = static_cast<char*>(biAlloc(b, QT_NAME_LEN));
            const char* alias = scope->columns[i].alias;
            if (alias != nullptr)
                std::memcpy(name, alias, QT_NAME_LEN);
            else
                std::memset(name, ' ', QT_NAME_LEN);
            b->outNames[i] = name;
        }
    }

    if (b->forUpdateList != nullptr) {
        qn_t* list = b->forUpdateList;
        bindNode(b, &list, BI_MODE_QUERY, &scope);
        if (trace != 0) {
            std::FILE* f = dumpOut(b);
            std::fputs("\n-- dump for update of column list --\n", f);
            qtDumpNodeTo(f, list, 0);
            std::fputs("-- dump for update of column set --\n", f);
            if (stmt->forUpdateCols != nullptr) bsDump(stmt->forUpdateCols);
            std::fputs("-- end of for update of list --\n", f);
        }
    }
}
