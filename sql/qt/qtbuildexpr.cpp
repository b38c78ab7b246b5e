// Query-tree builder: search conditions, value expressions, column
// references, parameters and typed constants.
#include <cstring>

#include "sql/lx/lxtokens.h"
#include "sql/qt/qtbuildint.h"
#include "ut/src/utcvt.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utstr.h"

namespace {

struct KindMap {
    int parse;
    int kind;
};

constexpr KindMap kBinary[] = {
    {TK_AND, q_AND},    {TK_OR, q_OR},     {TK_MIN, q_MINOP}, {TK_MAX, q_MAXOP},      {TK_LIKE, q_LIKE},
    {TK_IN, q_IN},      {TK_PLUS, q_ADD},  {TK_MINUS, q_SUB}, {TK_STAR, q_MUL},       {TK_SLASH, q_DIV},
    {TK_EQ, q_EQL},     {TK_NE, q_NEQ},    {TK_GT, q_GRT},    {TK_GE, q_GEQ},         {TK_LT, q_LES},
    {TK_LE, q_LEQ},     {TK_ESCAPE, q_ESCAPE}, {TK_MATCH, q_MATCH}, {TK_CASE, q_CASEMATCH},
};
constexpr KindMap kUnary[] = {
    {TK_ALL, q_ALL}, {TK_ANY, q_ANY},   {TK_EXISTS, q_EXISTS}, {TK_NOT, q_NOT},
    {TK_NULL, q_ISNULL}, {TK_PLUS, q_PLUS}, {TK_MINUS, q_NEG},
};
constexpr KindMap kAggregate[] = {
    {TK_AVG, q_AVG}, {TK_COUNT, q_COUNT}, {TK_SUM, q_SUM}, {TK_MIN, q_MINOP}, {TK_MAX, q_MAXOP},
};

template <std::size_t N>
int mapKind(const KindMap (&map)[N], int parse) {
    for (const KindMap& m : map)
        if (m.parse == parse) return m.kind;
    return 0;
}

bool isComparison(int kind) {
    return (kind >= TK_EQ && kind <= TK_LE) || kind == TK_LIKE || kind == TK_ESCAPE || kind == TK_MATCH ||
           kind == TK_CASE;
}

// Parse kinds that are conditions (qtBuildExpr) rather than values.
bool isCondition(const pn_t* n) {
    switch (n->kind) {
    case TK_EXISTS: case TK_NOT: case TK_NULL: case TK_AND: case TK_OR: case TK_IN:
        return n->cls >= 2 && n->cls <= 7;
    default:
        return isComparison(n->kind) && n->cls == 3 && pnChild(n, 0) != nullptr;
    }
}

bool isInterior(const pn_t* n) { return n->cls >= 2 && n->cls <= 7; }

// A subquery's tree; the OID rules of the query around it stay its own.
qn_t* subquery(QtBuild* qb, const pn_t* block) {
    QtOidScope keep(qb);
    qn_t* tree = nullptr;
    qtSelect(qb, const_cast<pn_t*>(block), &tree);
    return tree;
}

qnOp* binary(QtBuild* qb, int kind, qn_t* left, qn_t* right) {
    auto* op = qtNew<qnOp>(qb, kind);
    op->left = left;
    op->right = right;
    return op;
}

// OID may only be compared for equality with a constant or a parameter, in
// a query over one table.
void oidRules(QtBuild* qb, const qn_t* node, const pn_t* from) {
    if (node->nTyp != q_EQL) QT_FAIL(qb, ERR_INV_OID_EXPRESSION, node->nTyp);
    int items = 0;
    for (const pn_t* e = from; e != nullptr; e = e->next) ++items;
    if (items != 1) QT_FAIL(qb, ERR_CANT_OID_FETCH);
    auto* op = static_cast<const qnOp*>(node);
    const qn_t* other = nullptr;
    if (op->left != nullptr && op->left->nTyp == qb->oidOperand)
        other = op->right;
    else if (op->right != nullptr && op->right->nTyp == qb->oidOperand)
        other = op->left;
    if (other == nullptr || (other->nTyp != q_CONST && other->nTyp != q_PARM))
        QT_FAIL(qb, ERR_INV_OID_EXPRESSION, node->nTyp);
}

// x = (a TO b) and x <> (a TO b), matching in either bound order.
qn_t* expandRange(QtBuild* qb, int op, const pn_t* left, const pn_t* range, const pn_t* from) {
    qn_t* x = qtValueExpr(qb, left, from);
    qn_t* a = qtValueExpr(qb, pnChild(range, 0), from);
    qn_t* b = qtValueExpr(qb, pnChild(range, 1), from);
    if (op == TK_EQ)
        return binary(qb, q_OR, binary(qb, q_AND, binary(qb, q_GEQ, x, a), binary(qb, q_LEQ, x, b)),
                      binary(qb, q_AND, binary(qb, q_GEQ, x, b), binary(qb, q_LEQ, x, a)));
    return binary(qb, q_AND, binary(qb, q_OR, binary(qb, q_LES, x, a), binary(qb, q_GRT, x, b)),
                  binary(qb, q_OR, binary(qb, q_LES, x, b), binary(qb, q_GRT, x, a)));
}

qn_t* inList(QtBuild* qb, const pn_t* cond, const pn_t* from) {
    qnOp* in = qtNewBinaryOp(qb, TK_IN);
    qtBuildValue(qb, pnChild(cond, 0), from, &in->left);
    const pn_t* items = pnChild(cond, 1);
    qnList* list = qtNewList(qb, items, q_LIST);
    int i = 0;
    for (const pn_t* e = items; e != nullptr; e = e->next, ++i) {
        if (e->kind == TK_TO && isInterior(e)) {
            auto* r = qtNew<qnRange>(qb, q_RANGE);
            qtBuildValue(qb, pnChild(e, 0), from, &r->low);
            qtBuildValue(qb, pnChild(e, 1), from, &r->high);
            list->items[i] = r;
        } else if (e->kind == TK_NULL || e->kind == TK_DEFAULT) {
            QT_FAIL(qb, ERR_INV_NULL_DEFAULT);
        } else {
            qtBuildValue(qb, e, from, &list->items[i]);
        }
    }
    in->right = list;
    return in;
}

// A condition node that may refer to OID: the OID rules are judged on what
// this node itself refers to, not on its siblings.
template <class Build>
qn_t* withOidRules(QtBuild* qb, const pn_t* from, Build build) {
    const std::uint16_t saved = qb->oidOperand;
    qb->oidOperand = 0;
    qn_t* node = build();
    if (qb->oidOperand != 0)
        oidRules(qb, node, from);
    else
        qb->oidOperand = saved;
    return node;
}

void functionCall(QtBuild* qb, const pn_t* call, const pn_t* from, qn_t** slot) {
    pn_t* name = pnChild(call, 0);
    const pn_t* args = pnChild(call, 1);
    qnUdf* u = qtNewArgList(qb, args, q_UDF);
    // The name is kept in the parse leaf, folded there once.
    char* text = reinterpret_cast<char*>(pnBytes(name));
    utStrUpper(text, text, QT_NAME_LEN);
    u->name = text;
    *slot = u;
    int i = 0;
    for (const pn_t* a = args; a != nullptr; a = a->next, ++i) {
        QtOidScope keep(qb);
        qb->oidOperand = 0;
        if (a->kind == TK_STAR && a->cls == 3 && pnChild(a, 0) == nullptr && pnChild(a, 1) == nullptr)
            u->args[i] = qtNewCstar(qb);
        else if (isCondition(a))
            u->args[i] = qtBuildExpr(qb, a, from);
        else
            qtBuildValue(qb, a, from, &u->args[i]);
        if (qb->oidOperand != 0) QT_FAIL(qb, ERR_INV_OID_EXPRESSION, q_UDF);
    }
}

void aggregate(QtBuild* qb, const pn_t* call, const pn_t* from, qn_t** slot) {
    const pn_t* fn = pnChild(call, 0);
    const pn_t* quant = pnChild(call, 1);
    if (fn == nullptr || mapKind(kAggregate, fn->kind) == 0) QT_FAIL(qb, ERR_SQL_INTERNAL, fn ? fn->kind : 0);
    auto* agg = qtNew<qnOp>(qb, q_AGG);
    *slot = agg;
    qnOp* op = qtNewAggOp(qb, fn->kind);
    agg->right = op;
    if (fn->kind == TK_COUNT && quant != nullptr && quant->kind == TK_STAR) {
        op->right = qtNewCstar(qb);
    } else {
        if (quant != nullptr) op->left = qtAllocNode(qb, q_DISTINCT);
        qtBuildValue(qb, pnChild(call, 2), from, &op->right);
    }
    agg->left = qtBuildExpr(qb, pnChild(call, 3), from);
    qtLx(qb)->aggregateFlag = 0;
}

qn_t* parameter(QtBuild* qb) {
    LxParseState* lx = qtLx(qb);
    if (lx->paramCount >= QT_MAX_PARMS) {
        QT_ERROR(qb, ERR_TOO_MANY_PARM, QT_MAX_PARMS);
        svFormatErrorText(qb->stmt, ": %d", QT_MAX_PARMS);
        qtRaise(qb);
    }
    auto* p = qtNew<qnParm>(qb, q_PARM);
    p->tl = TypeDesc{5, 12, 17, 6};
    p->parmNo = ++lx->paramCount;
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------

qnOp* qtNewBinaryOp(QtBuild* qb, int parseKind) {
    const int k = mapKind(kBinary, parseKind);
    if (k == 0) QT_FAIL(qb, ERR_SQL_INTERNAL, parseKind);
    return qtNew<qnOp>(qb, k);
}

qnUnary* qtNewUnaryOp(QtBuild* qb, int parseKind) {
    const int k = mapKind(kUnary, parseKind);
    if (k == 0) QT_FAIL(qb, ERR_SQL_INTERNAL, parseKind);
    return qtNew<qnUnary>(qb, k);
}

qnOp* qtNewAggOp(QtBuild* qb, int parseKind) {
    const int k = mapKind(kAggregate, parseKind);
    if (k == 0) QT_FAIL(qb, ERR_SQL_INTERNAL, parseKind);
    return qtNew<qnOp>(qb, k);
}

qnCstar* qtNewCstar(QtBuild* qb) { return qtNew<qnCstar>(qb, q_CSTAR); }

qn_t* qtBuildExpr(QtBuild* qb, const pn_t* c, const pn_t* from) {
    if (c == nullptr) return nullptr;
    QtDepthGuard guard(qb);
    const int k = c->kind;
    if (k == TK_EXISTS && isInterior(c)) {
        qnUnary* e = qtNewUnaryOp(qb, TK_EXISTS);
        e->operand = subquery(qb, pnChild(c, 0));
        return e;
    }
    if (k == TK_NOT && isInterior(c)) {
        qnUnary* n = qtNewUnaryOp(qb, TK_NOT);
        n->operand = qtBuildExpr(qb, pnChild(c, 0), from);
        return n;
    }
    if ((k == TK_AND || k == TK_OR) && c->cls == 3) {
        qnOp* op = qtNewBinaryOp(qb, k);
        op->left = qtBuildExpr(qb, pnChild(c, 0), from);
        op->right = qtBuildExpr(qb, pnChild(c, 1), from);
        return op;
    }
    if (k == TK_NULL && c->cls == 3) {
        return withOidRules(qb, from, [&]() -> qn_t* {
            qnUnary* isNull = qtNewUnaryOp(qb, TK_NULL);
            qtBuildValue(qb, pnChild(c, 0), from, &isNull->operand);
            if (pnChild(c, 1) == nullptr) return isNull;
            qnUnary* n = qtNewUnaryOp(qb, TK_NOT);
            n->operand = isNull;
            return n;
        });
    }
    if (isComparison(k) && c->cls == 3) {
        return withOidRules(qb, from, [&]() -> qn_t* {
            const pn_t* left = pnChild(c, 0);
            const pn_t* right = pnChild(c, 1);
            if ((k == TK_EQ || k == TK_NE) && right != nullptr && right->kind == TK_TO && isInterior(right))
                return expandRange(qb, k, left, right, from);
            qnOp* op = qtNewBinaryOp(qb, k);
            if (left != nullptr && left->kind != TK_SELECT) qtBuildValue(qb, left, from, &op->left);
            if (right != nullptr && right->kind == TK_SELECT && isInterior(right))
                op->right = subquery(qb, right);
            else
                qtBuildValue(qb, right, from, &op->right);
            return op;
        });
    }
    if (k == TK_IN && c->cls == 3) return withOidRules(qb, from, [&]() { return inList(qb, c, from); });
    QT_FAIL(qb, ERR_SQL_INTERNAL, k);
}

void qtBuildValue(QtBuild* qb, const pn_t* v, const pn_t* from, qn_t** slot) {
    *slot = nullptr;
    if (v == nullptr) return;
    QtDepthGuard guard(qb);
    const int k = v->kind;
    switch (v->cls) {
    case 3:
        if (k == TK_SELECT) {
            *slot = subquery(qb, v);
        } else if (k == PN_FUNCTION) {
            functionCall(qb, v, from, slot);
        } else if (pnChild(v, 1) == nullptr) {
            qnUnary* u = qtNewUnaryOp(qb, k);
            *slot = u;
            qtBuildValue(qb, pnChild(v, 0), from, &u->operand);
        } else {
            qnOp* op = qtNewBinaryOp(qb, k);
            *slot = op;
            qtBuildValue(qb, pnChild(v, 0), from, &op->left);
            qtBuildValue(qb, pnChild(v, 1), from, &op->right);
        }
        return;
    case 4:
        if (k != TK_NAME) QT_FAIL(qb, ERR_SQL_INTERNAL, k);
        *slot = qtNewColumnRef(qb, v, from);
        return;
    case 5:
        if (k != PN_ITEM) QT_FAIL(qb, ERR_SQL_INTERNAL, k);
        aggregate(qb, v, from, slot);
        return;
    case 6: case 7:
        QT_FAIL(qb, ERR_SQL_INTERNAL, k);
    default:
        break;
    }
    switch (k) {
    case TK_PARAM:
        *slot = parameter(qb);
        return;
    case TK_OID:
        *slot = qtAllocNode(qb, q_TID);
        qb->oidOperand = q_TID;
        return;
    case TK_ALL: case TK_ANY:
        if (v->cls == 2) {
            qnUnary* u = qtNewUnaryOp(qb, k);
            *slot = u;
            u->operand = subquery(qb, pnChild(v, 0));
            return;
        }
        break;
    case TK_FUNCTION:
        if (v->cls == 2 && pnChild(v, 0) != nullptr) {
            auto* f = qtNew<qnFuncRef>(qb, q_FUNCREF);
            qtPadLeaf(f->name, pnChild(v, 0), QT_NAME_LEN);
            utStrUpper(f->name, f->name, QT_NAME_LEN);
            *slot = f;
            return;
        }
        break;
    default:
        break;
    }
    *slot = qtMakeConst(qb, v);
}

qn_t* qtValueExpr(QtBuild* qb, const pn_t* v, const pn_t* from) {
    qn_t* n = nullptr;
    qtBuildValue(qb, v, from, &n);
    return n;
}

qnConst* qtNewConstNode(QtBuild* qb, int length) {
    if (length > QT_MAX_CONST_LEN) {
        QT_ERROR(qb, ERR_DATA_TOO_LONG, length);
        svFormatErrorText(qb->stmt, ": %d", QT_MAX_CONST_LEN);
        qtRaise(qb);
    }
    qnConst* c = nullptr;
    qtNewConst(qb->stmt, &c, length < 0 ? 0 : length);
    return c;
}

qnConst* qtMakeConst(QtBuild* qb, const pn_t* leaf) {
    const int len = leaf->length > 0 ? leaf->length : 0;
    auto typed = [&](int bytes, TypeDesc tl) {
        qnConst* c = qtNewConstNode(qb, bytes);
        c->tl = tl;
        return c;
    };
    switch (leaf->cls) {
    case LXT_NAME: {
        qnConst* c = typed(QT_NAME_LEN, TypeDesc{2, QT_NAME_LEN, 0, 0});
        qtPadLeaf(reinterpret_cast<char*>(c->value), leaf, QT_NAME_LEN);
        return c;
    }
    case LXT_STRING: case LXT_HEX: case LXT_TIMESTAMP: {
        const TypeDesc tl = leaf->cls == LXT_STRING ? TypeDesc{2, 0, 0, 0}
                            : leaf->cls == LXT_HEX  ? TypeDesc{1, 0, 0, 0}
                                                    : TypeDesc{7, 0, 17, 10};
        qnConst* c = typed(len, tl);
        c->tl.len = static_cast<std::int16_t>(len);
        std::memcpy(c->value, pnBytes(leaf), static_cast<std::size_t>(len));
        return c;
    }
    case LXT_DECIMAL: {
        const std::int16_t scale = pnDecScale(leaf);
        PackedDecimal d{};
        int rc = (scale < 0 || scale > DEC_MAX_PRECISION)
                     ? DEC_OVERFLOW
                     : utStrToDec(pnDecText(leaf), len, static_cast<std::uint8_t>(scale), &d, DEC_MAX_PRECISION,
                                  static_cast<std::uint8_t>(scale));
        if (rc > 0) QT_FAIL(qb, ERR_DATA_CVT_OVERFLOW, leaf->cls, len, scale);
        qnConst* c = typed(11, TypeDesc{5, 11, 17, scale});
        utDecStore(&d, std::span<std::uint8_t>(c->value, QT_CONST_INLINE));
        return c;
    }
    case LXT_INTEGER: case LXT_DATE: case LXT_TIME: {
        const std::int16_t type = leaf->cls == LXT_INTEGER ? 0 : leaf->cls == LXT_DATE ? 8 : 12;
        qnConst* c = typed(4, TypeDesc{type, 4, 0, 0});
        const std::int32_t v = pnInt(leaf);
        std::memcpy(c->value, &v, sizeof v);
        return c;
    }
    case LXT_FLOAT: {
        qnConst* c = typed(8, TypeDesc{4, 8, 0, 0});
        const double v = pnDouble(leaf);
        std::memcpy(c->value, &v, sizeof v);
        return c;
    }
    default:
        QT_FAIL(qb, ERR_SQL_UNIMPLEMENT, leaf->cls);
    }
}

qnQColumn* qtNewQColumn(QtBuild* qb, const pn_t* ref) {
    const pn_t* col = pnChild(ref, 0);
    const pn_t* table = pnChild(ref, 1);
    const pn_t* owner = pnChild(ref, 2);
    auto* q = qtNew<qnQColumn>(qb, q_QCOLUMN);
    qtPadLeaf(q->owner, owner, QT_OWNER_LEN);
    qtPadLeaf(q->table, table, QT_NAME_LEN);
    if (col->kind == TK_STAR) {
        q->star = 1;
        std::memset(q->column, ' ', QT_NAME_LEN);
        qtRewriteSpan(qb, q, owner->position, col->position - owner->position + 1);
    } else if (col->kind == TK_OID) {
        utStrPadCopy(q->column, "OID", QT_NAME_LEN, ' ');
        qb->oidOperand = q_QCOLUMN;
    } else {
        qtPadLeaf(q->column, col, QT_NAME_LEN);
    }
    return q;
}

qn_t* qtNewColumnRef(QtBuild* qb, const pn_t* ref, const pn_t* /*from*/) {
    if (ref->kind == TK_OID && !isInterior(ref)) {
        qb->oidOperand = q_TID;
        return qtAllocNode(qb, q_TID);
    }
    if (ref->kind != TK_NAME || ref->cls != 4 || pnChild(ref, 0) == nullptr) QT_FAIL(qb, ERR_SQL_INTERNAL, ref->kind);
    const pn_t* col = pnChild(ref, 0);
    const pn_t* table = pnChild(ref, 1);
    if (table == nullptr) return qtNewCname(qb, col);
    if (pnChild(ref, 2) != nullptr) return qtNewQColumn(qb, ref);
    auto* tc = qtNew<qnTc>(qb, q_TC);
    qtPadLeaf(tc->name, table, QT_NAME_LEN);
    if (col->kind == TK_STAR) {
        tc->col = qtNewCstar(qb);
        qtRewriteSpan(qb, tc, table->position, col->position - table->position + 1);
    } else {
        tc->col = qtNewCname(qb, col);
    }
    return tc;
}
