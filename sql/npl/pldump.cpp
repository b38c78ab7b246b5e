// The planner's plan-tree dump. Names come from the block's sources as the
// binder bound them; a source that is no table prints without a name.
#include "sql/npl/pldump.h"

#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/npl/npl.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "sql/pl/pldmp.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"
#include "ut/src/uttrace.h"
#include "ut/src/utval.h"

namespace {

// Writes a plan tree as text through utTrace, one group of lines for each node. plDumpPlan leads:
// it prints a node's method, costs, sets and orders, then calls itself for the inputs, while the
// smaller printers turn sources, orderings, operands and factor sets into names. Names go through
// sourceTable, and where it returns null the name is left out and the dump goes on. Nothing is
// kept between calls.
constexpr int kNameWidth = 18;

// Source numbers start at 1 and index srArr directly, so 0 is rejected like a number past nSrc.
// ON_MAX_SOURCES is a second limit that holds even when nSrc is larger.
const TableDesc* sourceTable(SCMD* stmt, const on_t* block, int s) {
    if (block == nullptr || block->srArr == nullptr || s < 1 || s > block->nSrc || s > ON_MAX_SOURCES) return nullptr;
    return plQueryTable(stmt, block->srArr[s]);
}

// Without a table nothing is printed, not even the dot; with a table but no such column the output
// ends after the dot.
void columnName(SCMD* stmt, const on_t* block, int s, int c) {
    const TableDesc* t = sourceTable(stmt, block, s);
    if (t == nullptr) return;
    plPrintWord(scaDescName(t), kNameWidth);
    utTrace(".");
    const ColumnDesc* cd = plColumn(t, c);
    if (cd != nullptr) plPrintWord(reinterpret_cast<const char*>(cd->row + SCA_CLR_NAME), kNameWidth);
}

void orderLine(SCMD* stmt, const on_t* block, const char* label, const OrderDesc* order) {
    utTrace("%s", label);
    plDumpList(stmt, block, order);
}

}  // namespace

// The field needs no zero byte at its end: the length is tested before the character is read, and
// the precision keeps the print within the counted length. With n = 18, "PKY" and 15 blanks print
// as "PKY".
void plPrintWord(const char* name, int n) {
    if (name == nullptr) return;
    int len = 0;
    while (len < n && name[len] != ' ' && name[len] != '\0') ++len;
    utTrace("%.*s", len, name);
}

void plPrintSource(SCMD* stmt, const on_t* block, int source, int index) {
    const TableDesc* t = sourceTable(stmt, block, source);
    utTrace("source = ");
    if (t != nullptr) plPrintWord(scaDescName(t), kNameWidth);
    if (index >= 0) {
        utTrace(", index = ");
        // The parameter counts indexes from 0 and plIndex from 1, so index 0 asks for number 1.
        const IndexDesc* x = t != nullptr ? plIndex(t, index + 1) : nullptr;
        if (x != nullptr) {
            plPrintWord(reinterpret_cast<const char*>(x->row + SCA_IXR_NAME), kNameWidth);
            utTrace("(");
            for (int j = 0; j < plIxNumCol(x); ++j) {
                // A key part holds the column number in its low seven bits and the descending flag
                // in 0x80: 0x83 is column 3, descending.
                const int k = plIxKey(x, j);
                if (j > 0) utTrace(", ");
                const ColumnDesc* cd = plColumn(t, k & 0x7F);
                if (cd != nullptr) plPrintWord(reinterpret_cast<const char*>(cd->row + SCA_CLR_NAME), kNameWidth);
                if ((k & 0x80) != 0) utTrace(" desc");
            }
            utTrace(")");
        }
    }
    const int rows = t != nullptr ? plNumRow(t) : 0;
    // A source without a table, or a row count of zero or less, shows as 1000, so that figure need
    // not be a real count.
    utTrace(", nRows = %d\n", rows > 0 ? rows : 1000);
}

void plDumpList(SCMD* stmt, const on_t* block, const OrderDesc* order) {
    // A count outside 0 to PL_MAX_ORDER is clamped before the loop, and a null ordering counts as
    // empty, which prints only the line end.
    const int n = order == nullptr ? 0 : (order->count < 0 ? 0 : (order->count > PL_MAX_ORDER ? PL_MAX_ORDER : order->count));
    for (int i = 0; i < n; ++i) {
        if (i > 0) utTrace(", ");
        columnName(stmt, block, order->items[i].src, order->items[i].col);
    }
    utTrace("\n");
}

void plPrintOperand(SCMD* stmt, const on_t* block, const qn_t* e) {
    if (e != nullptr && e->nTyp == q_CONST) {
        const auto* c = static_cast<const qnConst*>(e);
        if (c->tl.type == SDT_INT && c->tl.len == 2) {
            std::int16_t v;
            // Copied rather than cast, since the value's bytes need not be aligned for the number
            // type.
            std::memcpy(&v, c->value, 2);
            utTrace("%d", v);
        } else if (c->tl.type == SDT_INT && c->tl.len == 4) {
            std::int32_t v;
            std::memcpy(&v, c->value, 4);
            utTrace("%ld", static_cast<long>(v));
        } else if ((c->tl.type == SDT_CHR || c->tl.type == SDT_VAR) && c->tl.len >= 0) {
            // The trace cuts a line at 255 characters; a long value is cut with it.
            utTrace("'%.*s'", c->tl.len, reinterpret_cast<const char*>(c->value));
        } else if (c->tl.type == SDT_FLT && c->tl.len == 8) {
            double v;
            std::memcpy(&v, c->value, 8);
            utTrace("%f", v);
        } else {
            utTrace("?????");
        }
        return;
    }
    if (e != nullptr && e->nTyp == q_SC) {
        const auto* sc = static_cast<const qnSc*>(e);
        columnName(stmt, block, sc->source, sc->column);
        return;
    }
    utTrace("?????");
}

void plPrintFactorSet(SCMD* stmt, const on_t* block, const fa_t* factors, const pl_t*, const BitSet* set) {
    // Indexed by nTyp - q_LES, so the order must match the node types from q_LES to q_GRT; q_LES +
    // 2 prints " = ".
    static const char* const kOps[] = {" < ", " <= ", " = ", " != ", " >= ", " > "};
    if (set == nullptr || factors == nullptr || block == nullptr) return;
    bool first = true;
    for (int f = 1; f <= block->nFac && f <= ON_MAX_FACTORS; ++f) {
        if (bsTest(set, f) == 0) continue;
        if (!first) utTrace(", ");
        first = false;
        const qn_t* e = factors[f].faExp;
        if (e == nullptr || e->nTyp < q_LES || e->nTyp > q_GRT) {
            plPrintOperand(stmt, block, e != nullptr && qtIsBinOp(e->nTyp) ? static_cast<const qnOp*>(e)->left : nullptr);
            utTrace(" ??? ");
            continue;
        }
        const auto* op = static_cast<const qnOp*>(e);
        plPrintOperand(stmt, block, op->left);
        utTrace("%s", kOps[e->nTyp - q_LES]);
        plPrintOperand(stmt, block, op->right);
    }
}

void plPrintProjection(SCMD* stmt, const on_t* block, const pl_t* plan) {
    utTrace("Proj Columns: ");
    const PlColList* l = plan->colList;
    for (int i = 0; l != nullptr && l->items != nullptr && i < l->count; ++i) {
        if (i > 0) utTrace(", ");
        // An item packs the source in its upper 16 bits and the column in the lower 16: 0x00020003
        // is column 3 of source 2.
        columnName(stmt, block, static_cast<int>(l->items[i] >> 16), static_cast<int>(l->items[i] & 0xFFFF));
    }
    utTrace("\n");
}

// The root is level 0, number 1. A null input returns at once, so a join lacking one input still
// prints the other under its own number.
void plDumpPlan(SCMD* stmt, const on_t* block, const fa_t* factors, const pl_t* p, int level, std::uint64_t number) {
    if (p == nullptr) return;
    utTrace("\n################################################\n");
    utTrace("lev = %d,  num = %llu\n", level, static_cast<unsigned long long>(number));
    // Tested after the heading is printed, so the trace shows which node was cut. The limit also
    // bounds the recursion.
    if (level > PL_DUMP_MAX_LEVEL) {
        utTrace("(plan tree deeper than %d levels cut here)\n", PL_DUMP_MAX_LEVEL);
        return;
    }
    switch (p->pType) {
    case PL_SCAN:
        if (p->scTyp == PL_SC_LIST) {
            utTrace("LIST SCAN\n");
        } else if (p->scTyp == PL_SC_TABLE) {
            utTrace("TABLE SCAN, ");
            plPrintSource(stmt, block, p->plSrc, -1);
        } else if (p->scTyp == PL_SC_INDEX) {
            utTrace("INDEX SCAN, ");
            plPrintSource(stmt, block, p->plSrc, p->IND - 1);
        } else {
            PL_FAIL(stmt, ERR_SQL_INTERNAL, p->scTyp);
        }
        utTrace("sc.faSet = ");
        plPrintFactorSet(stmt, block, factors, p, p->faSet);
        utTrace("\n");
        break;
    case PL_JOIN:
        if (p->joTyp == PL_NESTED_LOOP) {
            utTrace("NESTED JOIN\n");
        } else if (p->joTyp == PL_SORT_MERGE) {
            utTrace("MERGE JOIN\nmjSet ");
            plPrintFactorSet(stmt, block, factors, p, p->mjSet);
            utTrace("\n");
        } else {
            PL_FAIL(stmt, ERR_SQL_INTERNAL, p->joTyp);
        }
        break;
    case PL_SORT:
        orderLine(stmt, block, "SORT", p->oOrd);
        break;
    case PL_TEMP:
        utTrace("TEMP\n");
        break;
    default:
        PL_FAIL(stmt, ERR_SQL_INTERNAL, p->pType);
    }
    const double c1 = p->cs1, c2 = p->cs2, c3 = p->cs3;
    utTrace("cs1 = %f\ncs2 = %f\ncs3 = %f\n", c1, c2, c3);
    utTrace("cs1 + cs2 + cs3 = %f\nnRows = %f\n", static_cast<double>(p->cs1 + p->cs2 + p->cs3),
            static_cast<double>(p->nRows));
    utTrace("faSet ");
    plPrintFactorSet(stmt, block, factors, p, p->myFactors);
    utTrace("\nsrcSet = ");
    if (p->srcSet != nullptr) bsDump(p->srcSet);
    else utTrace("\n");
    plPrintProjection(stmt, block, p);
    orderLine(stmt, block, "iOrd", p->reqOrd);
    orderLine(stmt, block, "oOrd", p->oOrd);
    utTrace("top node: ");
    if (p->wrap == PL_SORT) orderLine(stmt, block, "SORT", p->reqOrd);
    else if (p->wrap == PL_TEMP) utTrace("TEMP\n");
    else utTrace("%d\n", p->wrap);
    if (p->pType == PL_JOIN) {
        // pjArr is used only when both left and right are null, so one pair of inputs is printed
        // and not both.
        if (p->left != nullptr || p->right != nullptr) {
            plDumpPlan(stmt, block, factors, p->left, level + 1, 2 * number);
            plDumpPlan(stmt, block, factors, p->right, level + 1, 2 * number + 1);
        } else if (p->pjArr != nullptr) {
            plDumpPlan(stmt, block, factors, p->pjArr[0], level + 1, 2 * number);
            plDumpPlan(stmt, block, factors, p->pjArr[1], level + 1, 2 * number + 1);
        }
    } else if (p->pType == PL_SORT || p->pType == PL_TEMP) {
        // A single input takes the left number: below node 3 it is 6, and 7 stays unused.
        plDumpPlan(stmt, block, factors, p->inPlan, level + 1, 2 * number);
    }
}
