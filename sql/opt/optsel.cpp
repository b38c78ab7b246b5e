// Selectivity estimates of predicate factors from the column statistics of
// the catalog (DISTINCT_VALUE, LOW_VALUE, HIGH_VALUE). All in single
// precision; a source that is not a table has no statistics.
#include <cmath>
#include <cstring>

#include "sql/opt/opt.h"
#include "sql/pl/plan.h"
#include "sql/sca/scadesc.h"
#include "ut/src/utcvt.h"
#include "ut/src/utval.h"

namespace {

// Estimates the fraction of rows that a predicate keeps. selExpr walks an expression tree and
// hands column comparisons to helpers, which find the column's record through the source table of
// the planning context, so that table must describe the block being planned. Equality takes one
// share of the distinct values, while a range places a constant between the column's low and high
// value. Without statistics, fixed guesses such as 0.01 for equality and 0.33 for a range are
// used. selInList and selRangePair recognise these guesses by exact comparison, so the literals
// must change together.
bool isCol(const qn_t* n) { return n != nullptr && n->nTyp == q_SC; }
// An unchecked cast: isCol must have accepted the node first.
const qnSc* col(const qn_t* n) { return static_cast<const qnSc*>(n); }

// The column's statistics record, or null without statistics.
const ColumnDesc* stats(PlanContext* cx, int source, int column) {
    const TableDesc* t = plSourceTable(cx, source);
    return t == nullptr ? nullptr : plColumn(t, column);
}

// Converting a double beyond the float range is undefined, hence the limits. At 1e37 they also
// leave room for the subtraction in selRange: 1e37 minus -1e37 is still a finite float.
float clampD(double v) {
    if (std::isnan(v)) return 0.0f;
    if (v > 1e37) return 1e37f;
    if (v < -1e37) return -1e37f;
    return static_cast<float>(v);
}

// The plan of a subquery node (q_SUBQ or the operand of EXISTS/ANY/ALL).
const pl_t* subqueryPlan(const qn_t* n) {
    if (n == nullptr) return nullptr;
    // These three kinds wrap the subquery, so one level is unwrapped before the q_SUBQ test.
    if (n->nTyp == q_ANY || n->nTyp == q_ALL || n->nTyp == q_EXISTS) n = static_cast<const qnUnary*>(n)->operand;
    if (n == nullptr || n->nTyp != q_SUBQ) return nullptr;
    const qn_t* q = static_cast<const qnSubq*>(n)->query;
    return onIsOn(q) ? static_cast<const on_t*>(q)->pPlan : nullptr;
}

}  // namespace

float selEqual(PlanContext* cx, int source, int column) {
    const ColumnDesc* c = stats(cx, source, column);
    if (c == nullptr || plColDistinct(c) < 1) return 0.01f;
    return 1.0f / static_cast<float>(plColDistinct(c));
}

// The column with more distinct values decides: 20 and 50 distinct values give 1/50. A count below
// 1 means no usable figure, and the other column then decides alone.
float selSameTable(PlanContext* cx, int source, int a, int b) {
    const ColumnDesc* ca = stats(cx, source, a);
    const ColumnDesc* cb = stats(cx, source, b);
    if (ca == nullptr || cb == nullptr) return 0.01f;
    const int da = plColDistinct(ca), db = plColDistinct(cb);
    if (da < 1 && db < 1) return 0.01f;
    if (da < 1) return 1.0f / static_cast<float>(db);
    if (db < 1) return 1.0f / static_cast<float>(da);
    return 1.0f / static_cast<float>(da > db ? da : db);
}

float selEqualAnyAll(PlanContext* cx, int source, int column, const qn_t* anyAll) {
    const ColumnDesc* c = stats(cx, source, column);
    if (c == nullptr || plColDistinct(c) < 1) return 0.01f;
    const float d = static_cast<float>(plColDistinct(c));
    if (anyAll != nullptr && anyAll->nTyp == q_ANY) {
        const pl_t* p = subqueryPlan(anyAll);
        // Each subquery row is taken to match one of the d values: 30 rows against 100 values give
        // 0.3. The cap keeps a large subquery from passing as a filter that keeps everything, and
        // a missing plan counts as zero rows.
        const float v = (p != nullptr ? p->nRows : 0.0f) / d;
        return v > 0.5f ? 0.5f : v;
    }
    return 1.0f / d;
}

float selExists(const qn_t* exists) {
    const pl_t* p = subqueryPlan(exists);
    // The estimated row count itself serves as the probability of finding a row, so 0.4 rows give
    // 0.4 and anything above 0.9 is cut to 0.9.
    const float v = p != nullptr ? p->nRows : 0.0f;
    return v > 0.9f ? 0.9f : v;
}

// Selectivity of fixing the first k of total key columns when the whole key has n distinct values,
// each column taking an equal part on a logarithmic scale. With n = 10000 and one of two columns,
// (1/10000)^(1/2) gives 0.01.
float selKeyPrefix(float n, float total, float k) {
    if (k == 0.0f) return 1.0f;
    // Written as a negated comparison so that a NaN takes the default as well.
    if (!(n > 0.0f)) n = 100.0f;   // a key count of 0 or below counts as never gathered
    if (k == total || !(total > 0.0f)) return 1.0f / n;
    return std::pow(1.0f / n, k / total);
}

// Maps a stored value to a float so that range ends and constants can be subtracted. The buffer
// must hold 8 bytes for character, binary, timestamp and double values, whatever length says.
// memcpy is used because the bytes need not be aligned.
float selValueNumber(const unsigned char* b, int type, int length) {
    switch (type) {
    case SDT_INT:
    case SDT_DATE:
    case SDT_TIME:
        if (length == 1) return static_cast<float>(static_cast<std::int8_t>(b[0]));
        if (length == 2) {
            std::int16_t v;
            std::memcpy(&v, b, 2);
            return static_cast<float>(v);
        }
        if (length == 4) {
            std::int32_t v;
            std::memcpy(&v, b, 4);
            return static_cast<float>(v);
        }
        // Any other length, such as 8, is read as a floating-point value below.
        [[fallthrough]];
    case SDT_FLT:
        if (length == 4) {
            float v;
            std::memcpy(&v, b, 4);
            return clampD(v);
        }
        {
            double v;
            std::memcpy(&v, b, 8);
            return clampD(v);
        }
    case SDT_BIN:
    case SDT_CHR: {
        float v = 0.0f;
        // The first byte weighs most, so the number follows the byte order of plain ASCII text.
        // Bytes are signed, so values from 128 up count as negative. A float holds about 24
        // significant bits, so roughly the first three characters decide.
        for (int i = 0; i < 8; ++i) v = v * 256.0f + static_cast<float>(static_cast<std::int8_t>(b[i]));
        return v;
    }
    case SDT_DEC: {
        float v;
        std::memcpy(&v, b, 4);
        return clampD(v);
    }
    case SDT_TIMESTAMP: {
        double v;
        std::memcpy(&v, b, 8);
        return clampD(v);
    }
    default:
        return 1.0f;
    }
}

// Interpolates linearly between the column's low and high value. Only a column on the left and a
// constant on the right can be estimated; the caller has to pass a binary comparison, since the
// cast is unchecked.
float selRange(PlanContext* cx, const qn_t* cmp) {
    const auto* op = static_cast<const qnOp*>(cmp);
    if (!isCol(op->left) || op->right == nullptr || op->right->nTyp != q_CONST) return 0.33f;
    const ColumnDesc* c = stats(cx, col(op->left)->source, col(op->left)->column);
    if (c == nullptr) return 0.33f;
    const int d = plColDistinct(c);
    const int type = plColType(c);
    // SDT_VAR is let through here, but selValueNumber has no case for it and returns 1 for both
    // ends. The span is then zero and the result is 0.33.
    const bool ranged = type == SDT_INT || type == SDT_BIN || type == SDT_CHR || type == SDT_VAR ||
                        type == SDT_FLT || type == SDT_DEC || type == SDT_DATE || type == SDT_TIME;
    if (d < 1 || !ranged) return 0.33f;
    const float hi = selValueNumber(plColHigh(c), type, plColLength(c));
    const float lo = selValueNumber(plColLow(c), type, plColLength(c));
    const auto* k = static_cast<const qnConst*>(op->right);
    float v = 0.0f;
    // Constants of these types are converted from packed decimal, unlike the column's own decimal
    // bounds, which selValueNumber reads as a 4-byte float.
    if (k->tl.type == SDT_DEC || k->tl.type == SDT_TIMESTAMP) {
        PackedDecimal p{};
        std::memcpy(&p, k->value, sizeof p);
        if (utDecToFlt(&p, &v) != 0) v = 0.0f;
    } else {
        unsigned char bytes[8];
        // Blank padding makes a short character constant comparable with the 8 bytes read from the
        // bounds: 'AB' is weighed as 'AB' followed by six blanks. At most 8 bytes are copied, and
        // a negative length copies none.
        std::memset(bytes, ' ', sizeof bytes);
        const int n = k->tl.len < 8 ? (k->tl.len > 0 ? k->tl.len : 0) : 8;
        std::memcpy(bytes, k->value, static_cast<std::size_t>(n));
        v = selValueNumber(bytes, k->tl.type, k->tl.len);
    }
    const float span = hi - lo;
    // Stops a division by zero when both bounds are equal, and also rejects reversed bounds and
    // NaN.
    if (!(span > 0.0f)) return 0.33f;
    const float fd = static_cast<float>(d);
    // The fraction of the range above the constant. With bounds 0 and 100, 50 distinct values and
    // constant 75, it is 0.25, scaled by 47/50 to 0.235. A constant above the high value yields
    // 1/50, one below the low value 49/50, so neither side is ruled out entirely.
    float f = (hi - v) / span;
    if (f < 0.0f)
        f = 1.0f / fd;
    else if (f > 1.0f)
        f = 1.0f - 1.0f / fd;
    else if (fd - 3.0f > 0.0f)
        f = f * (fd - 3.0f) / fd;
    const int kind = cmp->nTyp;
    // The fraction was computed for "greater", so the "less" kinds take the complement, 0.765 in
    // the example. Strict and inclusive comparisons are not distinguished.
    return kind == q_GEQ || kind == q_GRT ? f : 1.0f - f;
}

// Combines two range factors on a column of table t, as in a lower and an upper bound.
float selRangePair(const TableDesc* t, const fa_t* a, const fa_t* b) {
    auto ranged = [](const fa_t* f) {
        return f->faTyp == FA_RANGE_EXP && f->faExp != nullptr &&
               static_cast<const qnOp*>(f->faExp)->right != nullptr &&
               static_cast<const qnOp*>(f->faExp)->right->nTyp == q_CONST;
    };
    const bool ra = ranged(a), rb = ranged(b);
    if (ra && rb) {
        if (a->lSel == 0.33f && b->lSel == 0.33f) return 0.25f;
        // The overlap of two open-ended ranges: if one keeps 0.6 and the other 0.7, both together
        // keep 0.3. A clearly negative sum means they do not meet and gives 0.
        const float s = a->lSel + b->lSel - 1.0f;
        if (std::fabs(s) > 1e-6f) return s < 0.0f ? 0.0f : s;
        // A sum of about zero means the bounds coincide, so the pair is treated as an equality on
        // the column.
        const qn_t* l = static_cast<const qnOp*>(a->faExp)->left;
        const ColumnDesc* c = isCol(l) ? plColumn(t, col(l)->column) : nullptr;
        if (c == nullptr || plColDistinct(c) < 1) return 0.01f;
        return 1.0f / static_cast<float>(plColDistinct(c));
    }
    // Only one side has a constant to estimate from; the other can narrow the result further, so
    // it is held to 0.25 at most.
    if (ra) return a->lSel < 0.25f ? a->lSel : 0.25f;
    if (rb) return b->lSel < 0.25f ? b->lSel : 0.25f;
    return 0.25f;
}

float selExpr(PlanContext* cx, qn_t* e) {
    if (e == nullptr) return 0.9f;
    const int k = e->nTyp;
    // The cast precedes the check of the kind, so op may be used only in cases whose node is a
    // qnOp; the unary cases cast again.
    auto* op = static_cast<qnOp*>(e);
    switch (k) {
    case q_LES:
    case q_LEQ:
    case q_GEQ:
    case q_GRT:
        if (isCol(op->left) && op->right != nullptr && op->right->nTyp == q_CONST) return selRange(cx, e);
        if (op->right != nullptr && op->right->nTyp == q_ANY) return 0.2f;
        if (op->right != nullptr && op->right->nTyp == q_ALL) return 0.8f;
        return 0.33f;
    case q_EQL: {
        if (!isCol(op->left)) return 0.01f;
        const qnSc* l = col(op->left);
        const qn_t* r = op->right;
        if (isCol(r)) {
            if (col(r)->source == l->source) return selSameTable(cx, l->source, l->column, col(r)->column);
            // For columns of different sources the smaller estimate wins, which is that of the
            // column with more distinct values. A side without statistics takes part with its
            // 0.01.
            const float a = selEqual(cx, l->source, l->column);
            const float b = selEqual(cx, col(r)->source, col(r)->column);
            return a < b ? a : b;
        }
        if (r != nullptr && (r->nTyp == q_ANY || r->nTyp == q_ALL)) return selEqualAnyAll(cx, l->source, l->column, r);
        return selEqual(cx, l->source, l->column);
    }
    case q_NEQ: {
        // The same comparison as an equality with ANY and ALL exchanged.
        qn_t* r = op->right;
        // The original kind is kept in rk, so the second test cannot undo the first exchange, and
        // both nodes can be restored afterwards. The tree is shared with the planner and must
        // leave here unchanged. With 50 distinct values, <> ANY becomes = ALL, 1/50, and yields
        // 0.98.
        const std::int16_t rk = r != nullptr ? r->nTyp : 0;
        if (rk == q_ANY) r->nTyp = q_ALL;
        if (rk == q_ALL) r->nTyp = q_ANY;
        e->nTyp = q_EQL;
        const float s = selExpr(cx, e);
        e->nTyp = q_NEQ;
        if (r != nullptr) r->nTyp = rk;
        return 1.0f - s;
    }
    case q_LIKE:
        return 0.3f;
    case q_OR: {
        const float a = selExpr(cx, op->left), b = selExpr(cx, op->right);
        // Treats both sides as independent: 0.2 and 0.5 give 0.7 - 0.1 = 0.6, so rows matching
        // both are not counted twice.
        return a + b - a * b;
    }
    case q_AND:
        return selExpr(cx, op->left) * selExpr(cx, op->right);
    case q_NOT:
        return 1.0f - selExpr(cx, static_cast<qnUnary*>(e)->operand);
    case q_ISNULL: {
        const qn_t* o = static_cast<qnUnary*>(e)->operand;
        // Null is weighed like one of the column's distinct values.
        return isCol(o) ? selEqual(cx, col(o)->source, col(o)->column) : 0.01f;
    }
    case q_EXISTS:
        return selExists(e);
    default:
        return 0.9f;
    }
}

// Adds up the shares of the list members, taking them as disjoint, and caps the sum at 0.9.
float selInList(SCMD* stmt, PlanContext* cx, const qn_t* in) {
    const auto* op = static_cast<const qnOp*>(in);
    if (!isCol(op->left)) return 0.25f;
    const qnSc* c = col(op->left);
    const float e = selEqual(cx, c->source, c->column);
    if (e == 0.01f) return 0.25f;
    const qn_t* list = op->right;
    int count = 1;
    qn_t* const* items = nullptr;
    // A right side that is not a list is treated as a list of one, so the loop below serves both
    // forms.
    qn_t* one = const_cast<qn_t*>(list);
    if (list != nullptr && (list->nTyp == q_VALLIST || list->nTyp == q_LIST)) {
        count = static_cast<const qnList*>(list)->count;
        items = static_cast<const qnList*>(list)->items;
    } else {
        items = &one;
    }
    float sum = 0.0f;
    for (int i = 0; i < count && items != nullptr; ++i) {
        const qn_t* m = items[i];
        if (m != nullptr && m->nTyp == q_RANGE) {
            const auto* r = static_cast<const qnRange*>(m);
            if (r->low == nullptr || r->high == nullptr || r->low->nTyp != q_CONST || r->high->nTyp != q_CONST)
                return 0.25f;
            // Two comparisons built on the stack, as selRange reads them.
            qnOp ge{};
            ge.nTyp = q_GEQ;
            ge.left = op->left;
            ge.right = r->low;
            qnOp le{};
            le.nTyp = q_LEQ;
            le.left = op->left;
            le.right = r->high;
            // The overlap of both bounds. For 20 to 40 on a column from 0 to 100 with 50 distinct
            // values, 0.752 + 0.436 - 1 gives 0.188. A sum of about zero, where the bounds
            // coincide, counts as one value.
            const float s = selRange(cx, &ge) + selRange(cx, &le) - 1.0f;
            // An empty range (s below zero) adds nothing.
            sum += std::fabs(s) <= 1e-6f ? e : (s > 0.0f ? s : 0.0f);
        } else {
            sum += e;
        }
    }
    (void)stmt;
    return sum > 0.9f ? 0.9f : sum;
}

void optDumpFactor(std::FILE* out, const fa_t* f, int depth) {
    static const char* const kNames[] = {"",      "Equi_Join", "Range_Join", "Equi_Exp", "Range_Exp",
                                         "Left_Col", "InList", "",           "Other",    "Subquery"};
    if (out == nullptr || f == nullptr) return;
    // An empty string printed with a computed width produces the indentation: 2 blanks at depth 0,
    // and 6 for the detail lines.
    std::fprintf(out, "%*sfaTyp: ", 2 * (depth + 1), "");
    // Kinds without an entry in kNames print as a number; the upper test also keeps the index
    // inside the table.
    if (f->faTyp == FA_TID_EXP || f->faTyp == FA_OR_SUBQUERY || f->faTyp > FA_OR_SUBQUERY || f->faTyp == 0)
        std::fprintf(out, "%d\n", f->faTyp);
    else
        std::fprintf(out, "%s\n", kNames[f->faTyp]);
    std::fprintf(out, "%*slSel:left selectivity: %g\n", 2 * (depth + 3), "", static_cast<double>(f->lSel));
    std::fprintf(out, "%*slSrc:left column: %d\n", 2 * (depth + 3), "", f->lSrc);
    if (f->faTyp == FA_EQUI_JOIN || f->faTyp == FA_RANGE_JOIN)
        std::fprintf(out, "%*srSrc: %d\n%*srSel: %g\n", 2 * (depth + 3), "", f->rSrc, 2 * (depth + 3), "",
                     static_cast<double>(f->rSel));
}
