// Type checking and result types: the trait and compatibility tables, the
// operator checks, parameter typing and the bind-time conversion of
// character constants met by dates, times and timestamps.
#include "sql/bi/bitype.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "sql/bi/biint.h"
#include "sql/lx/lxsess.h"
#include "ut/src/utdate.h"
#include "ut/src/utdec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// These checks decide whether operands suit an operator, what type the result has, and which type
// an untyped parameter takes. checkBinaryOperator leads: kOpClass picks the rule for the node
// kind, operandType finds the node that carries each side's type, kTraits refuses unsuitable
// types, and kMatrix gives the pair's class. That class leads to typing a parameter, converting a
// constant or choosing the wider side. The work is done in place on operator nodes, constants and
// the statement's parameter descriptors, so operands must be bound before their operator is
// checked.
enum : std::uint8_t { A = 1, O = 2, S = 4, L = 8 };

// Per type code 0-17: arithmetic, ordered, string, long.
constexpr std::uint8_t kTraits[BI_TYPE_CODES] = {
    A | O, O, O | S, O | S, A | O, A | O, O, A | O, A | O, A | O, L, L, O, 0, L, A | O, 0, A | O | S | L,
};

// Row: the first operand's (or column's) type; column: the second's (the
// value's). Not symmetric: FILE takes a VARCHAR but not the other way
// round, and only CHAR converts to and from dates, times and timestamps.
constexpr std::uint8_t kMatrix[BI_TYPE_CODES][BI_TYPE_CODES] = {
    {1, 0, 0, 0, 2, 2, 0, 2, 2, 0, 0, 0, 0, 0, 0, 1, 0, 17},
    {0, 1, 4, 4, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 17},
    {0, 5, 1, 1, 0, 0, 0, 11, 7, 0, 1, 1, 9, 0, 1, 0, 0, 17},
    {0, 5, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 17},
    {3, 0, 0, 0, 1, 3, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 17},
    {3, 0, 0, 0, 2, 1, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 17},
    {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17},
    {3, 0, 10, 0, 3, 3, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 17},
    {3, 0, 6, 0, 3, 3, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 17},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 17},
    {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 17},
    {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 17},
    {0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 17},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 17},
    {0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 17},
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 17},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 17},
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 18},
};

// Operator kinds 60-99.
constexpr int kOpFirst = q_LES;
// Indexed by node kind minus 60, so the order is fixed by the node codes: MATCH, 73, reads entry
// 13.
constexpr std::uint8_t kOpClass[40] = {
    3, 3, 3, 3, 3, 3,   // 60-65 comparisons
    4,                  // 66 LIKE
    7, 7,               // 67 OR, 68 AND
    2, 2, 2, 2,         // 69-72 arithmetic
    5, 5,               // 73 MATCH, 74 CASEMATCH
    8, 8,               // 75 MIN, 76 MAX
    9,                  // 77 AVG
    1,                  // 78 COUNT
    3,                  // 79 IN
    9,                  // 80 SUM
    6,                  // 81 ESCAPE
    10,                 // 82 an aggregate
    0, 0, 0, 0, 0, 0, 0,   // 83-89
    7,                  // 90 NOT
    2, 2,               // 91 NEG, 92 PLUS
    0,                  // 93
    3,                  // 94 IS NULL
    0,                  // 95
    1, 1,               // 96 ANY, 97 ALL
    7,                  // 98 EXISTS
    0,                  // 99
};

constexpr TypeDesc kInteger{SDT_INT, 4, 0, 0};

// The session option bit of the system's own statements.
constexpr std::uint16_t kSessionSystem = 0x8000;

// A code outside the table has no traits, so it fails the check instead of reading past the end.
bool traitOf(int type, std::uint8_t flag) { return type >= 0 && type < BI_TYPE_CODES && (kTraits[type] & flag) != 0; }

// Node kinds that carry a type description of their own.
bool isExpr(int kind) {
    switch (kind) {
    case q_FUNCREF: case q_UDF: case q_CNUM: case q_CONST: case q_PARM: case q_RANGE: case q_SC: case q_SCREF:
    case q_SCREF2:
        return true;
    default:
        return qtIsBinOp(kind) || qtIsUnOp(kind);
    }
}

// The type of an expression node (through outer references); false when the
// node has none.
bool exprType(const qn_t* n, TypeDesc* out) {
    while (n != nullptr && n->nTyp == q_OUTREF) n = static_cast<const qnOutRef*>(n)->node;
    // The kind is tested before the cast, since other nodes have no type description to read. A
    // parameter reports unknown even after typeParameters has stored a type in it.
    if (n == nullptr || !isExpr(n->nTyp)) return false;
    *out = n->nTyp == q_PARM ? TypeDesc{BI_TYPE_UNKNOWN, 0, 0, 0} : static_cast<const qnExpr*>(n)->tl;
    return true;
}

// The select list of a query node, or null: a projection's or grouping's
// own, through DISTINCT, a union's first member and a sort's input.
qn_t** selectList(qn_t* n, int* count) {
    // The depth limit ends the walk in a damaged or circular tree, which then counts as having no
    // list.
    for (int depth = 0; n != nullptr && depth < 64; ++depth) {
        switch (n->nTyp) {
        case q_PROJECT: {
            auto* l = static_cast<qnList*>(n);
            *count = l->count;
            return l->items;
        }
        case q_GROUP: {
            auto* g = static_cast<qnGroup*>(n);
            *count = g->nproj;
            return g->proj;
        }
        case q_DISTINCT: n = static_cast<qnPair*>(n)->a; break;
        case q_UNION: {
            auto* u = static_cast<qnList*>(n);
            n = u->count > 0 && u->items != nullptr ? u->items[0] : nullptr;
            break;
        }
        case q_SORT: {
            auto* s = static_cast<qnSort*>(n);
            // A sort with its own projection delivers that list; otherwise its columns are those
            // of its input.
            if (s->nproj > 0 && s->proj != nullptr) {
                *count = s->nproj;
                return s->proj;
            }
            n = s->input;
            break;
        }
        default: return nullptr;
        }
    }
    // count is left untouched when null is returned, so callers set it to 0 beforehand.
    return nullptr;
}

bool isParm(const qn_t* n) { return n != nullptr && n->nTyp == q_PARM; }

// The text of a character constant.
std::string_view constText(const qn_t* n) {
    const auto* c = static_cast<const qnConst*>(n);
    // A negative length counts as empty; cast directly to an unsigned size it would become huge.
    const int len = std::max<int>(c->tl.len, 0);
    return std::string_view(reinterpret_cast<const char*>(c->value), static_cast<std::size_t>(len));
}

}  // namespace

bool biTypeArithmetic(int type) { return traitOf(type, A); }
bool biTypeOrdered(int type) { return traitOf(type, O); }
bool biTypeString(int type) { return traitOf(type, S); }
bool biTypeLong(int type) { return traitOf(type, L); }

// The order of the arguments matters: codes 0 and 4 give 2, while 4 and 0 give 3. Callers must
// keep left and right, or column and value, in place.
int biTypeClass(int type1, int type2) {
    if (type1 < 0 || type1 >= BI_TYPE_CODES || type2 < 0 || type2 >= BI_TYPE_CODES) return BI_TC_NONE;
    return kMatrix[type1][type2];
}

int biOperatorClass(int kind) {
    if (kind < kOpFirst || kind >= kOpFirst + static_cast<int>(sizeof kOpClass)) return BI_OC_NONE;
    return kOpClass[kind - kOpFirst];
}

// Returns 1 when the first operand's type wins, 0 when the second's does and -1 when neither can.
// For the same type the longer one wins and a tie goes to the second: lengths 4 and 2 give 1, 2
// and 4 give 0, 4 and 4 give 0.
int widerOperand(int type1, int len1, int type2, int len2) {
    switch (biTypeClass(type1, type2)) {
    case BI_TC_TO_FIRST: return 1;
    case BI_TC_SAME: return len2 < len1 ? 1 : 0;
    case BI_TC_TO_SECOND: return 0;
    default: return -1;
    }
}

int biCheckTypeCompat(int type1, int type2) {
    const int m = biTypeClass(type1, type2);
    return m >= BI_TC_SAME && m <= BI_TC_CHR_BIN ? 0 : ERR_TYPE_MISMATCH;
}

// Refuses only BI_TC_NONE, so a pair with an untyped parameter passes and can be typed afterwards.
// biCheckTypeCompat is narrower and takes just the classes from BI_TC_SAME to BI_TC_CHR_BIN.
int typeCompatNonZero(int type1, int type2) {
    return biTypeClass(type1, type2) == BI_TC_NONE ? ERR_TYPE_MISMATCH : 0;
}

// A node that carries no type gives an internal error, not a mismatch; a parameter counts as the
// unknown type.
int typeCheckPair(const qn_t* node1, const qn_t* node2) {
    TypeDesc t1{}, t2{};
    if (!exprType(node1, &t1) || !exprType(node2, &t2)) return ERR_SQL_INTERNAL;
    return typeCompatNonZero(t1.type, t2.type);
}

// Walks down to the node that holds the type: a subquery has the type of its single column, a
// union that of its first member. The returned node can lie well below the operand, and it is the
// one callers convert or give a parameter type.
BiOperand operandType(BiBind* b, qn_t* operand) {
    qn_t* n = operand;
    for (int depth = 0; depth < 64; ++depth) {
        if (n == nullptr) BI_FAIL(b, ERR_SQL_INTERNAL);
        switch (n->nTyp) {
        case q_PARM: return BiOperand{n, TypeDesc{BI_TYPE_UNKNOWN, 0, 0, 0}};
        case q_OUTREF: n = static_cast<qnOutRef*>(n)->node; continue;
        case q_PROJECT: {
            auto* l = static_cast<qnList*>(n);
            if (l->count != 1 || l->items == nullptr) {
                const bool system = (b->stmt->session->optionWord & kSessionSystem) != 0;
                // A system statement may have more than one column here, but an empty list is
                // refused for it as well.
                if (!system || l->count < 1 || l->items == nullptr) BI_FAIL(b, ERR_INV_SUBQ_PROJ, l->count);
                // A system statement's longer list keeps its first column.
                l->count = 1;
                b->warning = ERR_INVALID_VIEW_DEF;
            }
            n = l->items[0];
            continue;
        }
        case q_GROUP: {
            auto* g = static_cast<qnGroup*>(n);
            // Unlike a projection, a grouping must have exactly one column even in a system
            // statement.
            if (g->nproj != 1 || g->proj == nullptr) BI_FAIL(b, ERR_INV_SUBQ_PROJ, g->nproj);
            n = g->proj[0];
            continue;
        }
        case q_DISTINCT: n = static_cast<qnPair*>(n)->a; continue;
        case q_SUBQ: n = static_cast<qnSubq*>(n)->query; continue;
        case q_UNION: {
            auto* u = static_cast<qnList*>(n);
            // An empty union gives null, which raises on the next turn of the loop.
            n = u->count > 0 && u->items != nullptr ? u->items[0] : nullptr;
            continue;
        }
        case q_ANY: case q_ALL: n = static_cast<qnUnary*>(n)->operand; continue;
        default: {
            // Only an expression carries a type to read.
            if (!isExpr(n->nTyp)) BI_FAIL(b, ERR_SQL_INTERNAL, n->nTyp);
            return BiOperand{n, static_cast<qnExpr*>(n)->tl};
        }
        }
    }
    // Reached when 64 steps have not led to a node with a type.
    BI_FAIL(b, ERR_SQL_INTERNAL);
}

// Pushes a type down to the parameters below expr. Operators on the way take the type too, since
// their own was unknown while their parameters were: for ? + ? set against a decimal, both
// parameters and the sum become that decimal.
void typeParameters(BiBind* b, qn_t* expr, int type, int len, int prec, int scale) {
    const TypeDesc tl{static_cast<std::int16_t>(type), static_cast<std::int16_t>(len), static_cast<std::int16_t>(prec),
                      static_cast<std::int16_t>(scale)};
    for (int depth = 0; expr != nullptr && depth < 64; ++depth) {
        const int k = expr->nTyp;
        if (k == q_PARM) {
            auto* p = static_cast<qnParm*>(expr);
            // A parameter number outside the statement's descriptor would
            // write past it.
            if (p->parmNo < 1 || p->parmNo > b->parmCount || b->parmDesc == nullptr)
                BI_FAIL(b, ERR_SQL_INTERNAL, p->parmNo, b->parmCount);
            TypeDesc d = tl;
            // Only the statement's descriptor gets the default length; the node below keeps the
            // length that was passed.
            if (d.type == SDT_VAR && d.len == 0) d.len = BI_PARM_VARCHAR_LEN;
            b->parmDesc[p->parmNo - 1] = d;
            p->tl = tl;
            return;
        }
        if (qtIsBinOp(k)) {
            auto* op = static_cast<qnOp*>(expr);
            // Both sides are visited, as each may hold parameters; a column or constant among them
            // is left as it is.
            typeParameters(b, op->left, type, len, prec, scale);
            typeParameters(b, op->right, type, len, prec, scale);
            op->tl = tl;
            return;
        }
        if (qtIsUnOp(k)) {
            auto* op = static_cast<qnUnary*>(expr);
            typeParameters(b, op->operand, type, len, prec, scale);
            op->tl = tl;
            return;
        }
        switch (k) {
        case q_PROJECT: case q_GROUP: {
            int n = 0;
            qn_t** list = selectList(expr, &n);
            // Only the first column is followed, the same one operandType takes the type from.
            expr = list != nullptr && n > 0 ? list[0] : nullptr;
            break;
        }
        case q_DISTINCT: expr = static_cast<qnPair*>(expr)->a; break;
        case q_SUBQ: expr = static_cast<qnSubq*>(expr)->query; break;
        case q_UNION: {
            auto* u = static_cast<qnList*>(expr);
            expr = u->count > 0 && u->items != nullptr ? u->items[0] : nullptr;
            break;
        }
        // Anything else, such as a column or a constant, ends the walk unchanged.
        default: return;
        }
    }
}

// Rewrites a constant in place so that it has the type of the other side. m must be the class
// biTypeClass gives for ltype and rtype in this order, because it tells which side holds the
// characters.
void convertConstant(BiBind* b, int m, qn_t* left, qn_t* right, int ltype, int rtype) {
    const bool isConstL = left != nullptr && left->nTyp == q_CONST;
    const bool isConstR = right != nullptr && right->nTyp == q_CONST;
    // Between character and binary only the type code changes; the bytes and the length stay. The
    // left constant is preferred when both sides are constants.
    if (m == BI_TC_BIN_CHR || m == BI_TC_CHR_BIN) {
        if (isConstL) {
            static_cast<qnConst*>(left)->tl.type = static_cast<std::int16_t>(rtype);
        } else if (isConstR) {
            static_cast<qnConst*>(right)->tl.type = static_cast<std::int16_t>(ltype);
        } else {
            BI_FAIL(b, ERR_TYPE_MISMATCH, ltype, rtype);
        }
        return;
    }
    if (m < BI_TC_DATE_CHR || m > BI_TC_CHR_TS) BI_FAIL(b, ERR_SQL_INTERNAL, m);
    // Even classes have the character side on the right.
    const bool charRight = (m % 2) == 0;
    // The character side must be a constant, since only then is its value known at bind time. A
    // date column against a character column is therefore a type mismatch.
    if (!(charRight ? isConstR : isConstL)) BI_FAIL(b, ERR_TYPE_MISMATCH, ltype, rtype);
    auto* c = static_cast<qnConst*>(charRight ? right : left);
    // text points into the constant's own value, so the parsers below write to locals and the
    // value is overwritten only once parsing is done.
    const std::string_view text = constText(c);
    const SDCB* s = b->stmt->session;
    const int dateFmt = s->formats[SDCB_FMT_DATE_IN];
    const int timeFmt = s->formats[SDCB_FMT_TIME_IN];
    int count = 0;
    if (m == BI_TC_TIME_CHR || m == BI_TC_CHR_TIME) {
        std::int32_t t = 0;
        const int rc = utStrToTime(timeFmt, text, &t, &count);
        // A truncated conversion is accepted and its value used; any other failure becomes a type
        // mismatch with the parser's count as detail.
        if (rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) BI_FAIL(b, ERR_TYPE_MISMATCH, ltype, rtype, count);
        std::memcpy(c->value, &t, sizeof t);
        c->tl = TypeDesc{SDT_TIME, 4, 0, 0};
        return;
    }
    PackedDecimal ts{};
    // Dates are parsed as timestamps too and split afterwards.
    const int rc = utStrToTs(dateFmt, timeFmt, text, &ts, &count);
    if (rc != 0 && rc != ERR_DATA_CVT_TRUNCATED) BI_FAIL(b, ERR_TYPE_MISMATCH, ltype, rtype, count);
    if (m == BI_TC_DATE_CHR || m == BI_TC_CHR_DATE) {
        std::int32_t days = 0, seconds = 0, ns = 0;
        const int src = utSplitTs(&ts, &days, &seconds, &ns);
        if (src != 0) BI_FAIL(b, src);
        // Only the day number is stored, so a time of day in the text is dropped.
        std::memcpy(c->value, &days, sizeof days);
        c->tl = TypeDesc{SDT_DATE, 4, 0, 0};
        return;
    }
    const int d = ts.precision;
    std::memcpy(c->value, &ts, sizeof ts);
    c->tl.type = SDT_TIMESTAMP;
    // The length is d + 1 rounded up to an even number, halved, plus 2: a precision of 17 gives 18
    // / 2 + 2 = 11, and 16 gives 11 as well.
    c->tl.len = static_cast<std::int16_t>(((d + 1 + ((d - 1) & 1)) >> 1) + 2);
}

// Sets op->tl, and may type parameters or convert constants on either side. Aggregates come
// through here with their argument on the right, and left is not looked at for them.
void checkBinaryOperator(BiBind* b, qnOp* op, qn_t* left, qn_t* right) {
    const int oc = biOperatorClass(op->nTyp);
    switch (oc) {
    case BI_OC_INTEGER:
    case BI_OC_LOGIC:
        // The operands are not examined: the result is an integer whatever they are.
        op->tl = kInteger;
        return;
    case BI_OC_ARITH:
    case BI_OC_COMPARE: {
        const BiOperand l = operandType(b, left);
        const BiOperand r = operandType(b, right);
        const int lt = l.tl.type, rt = r.tl.type;
        const bool arith = oc == BI_OC_ARITH;
        const auto fits = arith ? biTypeArithmetic : biTypeOrdered;
        // An untyped parameter has to pass these two tests to reach the parameter cases below.
        if (!fits(lt)) BI_FAIL(b, ERR_INVALID_EXPRESSION, lt);
        if (!fits(rt)) BI_FAIL(b, ERR_INVALID_EXPRESSION, rt);
        if (typeCompatNonZero(lt, rt) != 0) BI_FAIL(b, ERR_TYPE_MISMATCH, lt, rt);
        const int m = biTypeClass(lt, rt);
        // The parameter takes the other side's whole type, with length, precision and scale, and
        // so does the operator. Nothing further down applies to it.
        if (m == BI_TC_PARM_FIRST) {
            op->tl = r.tl;
            typeParameters(b, l.node, rt, r.tl.len, r.tl.prec, r.tl.scale);
            return;
        }
        if (m == BI_TC_PARM_SECOND) {
            op->tl = l.tl;
            typeParameters(b, r.node, lt, l.tl.len, l.tl.prec, l.tl.scale);
            return;
        }
        if (m == BI_TC_PARM_BOTH) {
            // Still unknown: the top of the expression settles it.
            op->tl = l.tl;
            return;
        }
        // The three excluded classes need no change to an operand here; what is left are the pairs
        // that work only by converting a constant.
        if (m != BI_TC_SAME && m != BI_TC_TO_SECOND && m != BI_TC_TO_FIRST) convertConstant(b, m, l.node, r.node, lt, rt);
        if (!arith) {
            op->tl = kInteger;
            return;
        }
        const TypeDesc& w = widerOperand(lt, l.tl.len, rt, r.tl.len) == 1 ? l.tl : r.tl;
        // The larger scale is kept whichever side is wider: scales 2 and 4 give 4, so a sum loses
        // no fraction digits.
        op->tl = TypeDesc{w.type, w.len, w.prec, std::max(l.tl.scale, r.tl.scale)};
        if (w.type == SDT_DEC || w.type == SDT_MON) {
            // The operands' own sizes are not kept, as a result can need more digits than either
            // of them.
            op->tl.len = 9;
            op->tl.prec = DEC_MAX_PRECISION;
        }
        if (w.type == SDT_DEC && op->nTyp == q_DIV) {
            // A quotient has as many fraction digits as its 17 digits leave
            // beside its integer part, at most the dividend's integer
            // digits plus the divisor's fraction digits (7.0 / 2 is 3.5,
            // 1.0 / 4 is 0.25), never fewer than the operands' scales.
            // A constant counts the digits of its value, not of its type.
            auto intDigits = [](const BiOperand& o) {
                const TypeDesc& t = o.tl;
                if (o.node != nullptr && o.node->nTyp == q_CONST) {
                    const auto* c = static_cast<const qnConst*>(o.node);
                    if (t.type == SDT_INT) {
                        std::int32_t v = 0;
                        std::memcpy(&v, c->value, sizeof v);
                        int n = 1;
                        // Counts decimal digits: -250 becomes 250, then 25, then 2, giving 3, and
                        // 0 gives 1. The 64-bit copy is needed because the smallest 32-bit integer
                        // has no positive counterpart in 32 bits.
                        for (std::int64_t m = v < 0 ? -std::int64_t{v} : v; m >= 10; m /= 10) ++n;
                        return n;
                    }
                    PackedDecimal d{};
                    DecView view{};
                    // If the stored bytes cannot be loaded or normalized, the declared precision
                    // and scale are used below.
                    if (t.type == SDT_DEC && utDecLoad({c->value, QT_CONST_INLINE}, &d) == 0 &&
                        utDecNormalize(&d, &view) == 0)
                        return std::max(0, view.precision - view.scale);
                }
                if (t.type == SDT_DEC) return std::max(0, t.prec - t.scale);
                // A two-byte integer has at most 5 digits (32767) and a four-byte one at most 10
                // (2147483647).
                return t.type == SDT_INT && t.len == 2 ? 5 : 10;
            };
            // Precision 10, scale 2 divided by precision 5, scale 3 leaves 17 - (8 + 3) = 6
            // fraction digits. Precision 15, scale 1 by precision 10, scale 5 leaves 17 - (14 + 5)
            // = -2, which the clamp lifts to 5, the larger operand scale.
            const int room = DEC_MAX_PRECISION - (intDigits(l) + std::max<int>(0, r.tl.scale));
            op->tl.scale = static_cast<std::int16_t>(std::clamp<int>(room, op->tl.scale, DEC_MAX_PRECISION));
        }
        return;
    }
    case BI_OC_LIKE:
    case BI_OC_MATCH: {
        const bool like = oc == BI_OC_LIKE;
        // A parameter on the left takes the pattern's length. In ? LIKE ? both lengths are 0, so
        // typeParameters puts BI_PARM_VARCHAR_LEN into both descriptors.
        if (isParm(left)) {
            const BiOperand r = operandType(b, right);
            typeParameters(b, left, like ? SDT_VAR : SDT_LCHR, r.tl.len, 0, 0);
        } else {
            const int lt = operandType(b, left).tl.type;
            // LIKE needs a string type and MATCH a long one, so a type that lacks the trait asked
            // for is refused.
            if (like ? !biTypeString(lt) : !biTypeLong(lt)) BI_FAIL(b, ERR_INVALID_EXPRESSION, lt);
        }
        // A pattern parameter is typed on both paths, so ? LIKE ? leaves no
        // parameter untyped.
        if (isParm(right)) typeParameters(b, right, SDT_VAR, operandType(b, left).tl.len, 0, 0);
        op->tl = kInteger;
        return;
    }
    case BI_OC_ESCAPE:
        // ESCAPE takes no parameter as its escape character.
        if (isParm(right)) BI_FAIL(b, ERR_NO_HOST_WITH_ESCAPE);
        op->tl.type = SDT_INT;
        return;
    case BI_OC_MINMAX:
    case BI_OC_AVGSUM: {
        const BiOperand r = operandType(b, right);
        // A parameter as the argument skips the trait test, and the aggregate's type stays unknown
        // with it.
        if (!isParm(r.node)) {
            const bool ok = oc == BI_OC_MINMAX ? biTypeOrdered(r.tl.type) : biTypeArithmetic(r.tl.type);
            if (!ok) BI_FAIL(b, ERR_INVALID_EXPRESSION, r.tl.type);
        }
        op->tl = r.tl;
        // The average of integers is their sum divided as a double: it
        // keeps its fraction (1, 1, 2 average 1.333...).
        if (op->nTyp == q_AVG && (r.tl.type == SDT_INT || r.tl.type == SDT_SERIAL)) op->tl = TypeDesc{SDT_FLT, 8, 0, 0};
        return;
    }
    case BI_OC_AGG:
        op->tl = operandType(b, right).tl;
        return;
    default:
        BI_FAIL(b, ERR_SQL_INTERNAL, op->nTyp);
    }
}

void checkUnaryOperator(BiBind* b, qnUnary* op, qn_t* operand) {
    // Only unary minus and plus look at their operand. Every other unary operator, such as NOT or
    // IS NULL, gives an integer.
    if (biOperatorClass(op->nTyp) != BI_OC_ARITH) {
        op->tl = kInteger;
        return;
    }
    const BiOperand o = operandType(b, operand);
    if (!biTypeArithmetic(o.tl.type)) BI_FAIL(b, ERR_INVALID_EXPRESSION, o.tl.type);
    // The operand's type is taken over unchanged, including unknown, which typeParameters can
    // still replace from above.
    op->tl = o.tl;
}

// Needs tl.type to be set already. Integers are widened to 4 bytes whatever the operands' length,
// and a decimal's length becomes 11 in place of the 9 that checkBinaryOperator stores.
void setOperatorResultShape(qnExpr* op) {
    // The result may be NULL even when no operand can be.
    op->nul = BI_NUL_NULLABLE;
    switch (op->tl.type) {
    case SDT_INT: op->tl.len = 4; break;
    case SDT_FLT: op->tl.len = 8; break;
    case SDT_DEC:
        op->tl.len = 11;
        op->tl.prec = DEC_MAX_PRECISION;
        break;
    default: break;
    }
}

// Returns a code and leaves raising to the caller; 0 also stands for a null node or a kind that
// needs no ordering.
int checkOrderedTypes(BiBind* b, const qn_t* node) {
    (void)b;
    if (node == nullptr) return 0;
    auto ordered = [](const qn_t* n) {
        TypeDesc t{};
        // A node without a type passes, as there is nothing to test.
        return !exprType(n, &t) || biTypeOrdered(t.type);
    };
    switch (node->nTyp) {
    case q_GROUP: {
        const auto* g = static_cast<const qnGroup*>(node);
        for (int i = 0; i < g->ngroup && g->groups != nullptr; ++i)
            if (!ordered(g->groups[i])) return ERR_SORT_ON_NON_ORDER_TYPE;
        return 0;
    }
    case q_UNION: {
        const auto* u = static_cast<const qnList*>(node);
        int n = 0;
        // Only the first member's list is tested, and in it only plain columns.
        qn_t** list = u->count > 0 && u->items != nullptr ? selectList(u->items[0], &n) : nullptr;
        for (int i = 0; i < n && list != nullptr; ++i)
            if (list[i] != nullptr && list[i]->nTyp == q_SC && !ordered(list[i])) return ERR_UNION_ON_NON_ORDER_TYPE;
        return 0;
    }
    case q_SORT: {
        // The cast is there because selectList takes a mutable node; nothing is changed through
        // it.
        auto* s = const_cast<qnSort*>(static_cast<const qnSort*>(node));
        int n = 0;
        qn_t** list = selectList(s, &n);
        for (int i = 0; i < s->ncol && s->cols != nullptr; ++i) {
            const qn_t* key = s->cols[i];
            // A key is unwrapped in two steps, first out of its sort column and then, if it is a
            // position, to the select-list entry it names.
            if (key != nullptr && key->nTyp == q_SORTCOL) key = static_cast<const qnSortCol*>(key)->key;
            if (key != nullptr && key->nTyp == q_CNUM) {
                // A bound key by position counts from 0.
                const int pos = static_cast<const qnCnum*>(key)->colNo;
                // Position 0 is the first column of the list. A position outside the list is not
                // followed, and the number node's own type is tested instead.
                if (list != nullptr && pos >= 0 && pos < n) key = list[pos];
            }
            if (!ordered(key)) return ERR_SORT_ON_NON_ORDER_TYPE;
        }
        return 0;
    }
    default: return 0;
    }
}
