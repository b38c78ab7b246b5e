// The plan text: walks the planned ON tree block by block (sub-blocks wait
// on a small stack and get their numbers when first named) and writes into
// chunks of the statement's command memory, which are joined onto the
// statement's plan text at the end.
#include "sql/pl/pldmp.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sql/bi/biscope.h"
#include "sql/lx/lxsess.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "sql/sca/scadesc.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// Longer names are cut at this many characters, and shorter ones are not padded.
constexpr int kNameWidth = 18;
// Sub-query search and plan nesting deeper than this are damaged trees.
constexpr int kMaxDepth = 256;

// Does not return, so code after a failed check can rely on the checked value. The second argument
// travels with the error.
[[noreturn]] void internal(PlanTextBuilder* b, int v1 = 0) { PL_FAIL(b->stmt, ERR_SQL_INTERNAL, v1); }

// A column number that plColumn rejects gives null, which plPrintName prints as nothing, so a bad
// number costs a name and not the dump.
const char* columnName(const TableDesc* t, int col) {
    const ColumnDesc* c = plColumn(t, col);
    return c != nullptr ? reinterpret_cast<const char*>(c->row + SCA_CLR_NAME) : nullptr;
}

// Walks one factor's expression and queues each ON block it meets, writing the block's number into
// the current line. It does not descend into the block, whose own factors are handled when it is
// popped. Null operands end a branch, and the depth limit stops a tree that loops back on itself.
void pushSubqueries(PlanTextBuilder* b, const qn_t* e, int depth) {
    if (e == nullptr) return;
    if (depth > kMaxDepth) internal(b, depth);
    if (onIsOn(e)) {
        const int n = plPushBlock(b, const_cast<on_t*>(static_cast<const on_t*>(e)));
        plPrintf(b, "{ON Block %d}, ", n);
        return;
    }
    const int k = e->nTyp;
    if (k == q_SUBQ) {
        pushSubqueries(b, static_cast<const qnSubq*>(e)->query, depth + 1);
    } else if (k == q_VALLIST) {
        const auto* l = static_cast<const qnList*>(e);
        for (int i = 0; i < l->count && l->items != nullptr; ++i) pushSubqueries(b, l->items[i], depth + 1);
    } else if ((k >= q_LES && k <= q_DIV) || (k >= q_MINOP && k <= q_IN) || k == q_LIKE || k == q_OR || k == q_AND) {
        pushSubqueries(b, static_cast<const qnOp*>(e)->left, depth + 1);
        pushSubqueries(b, static_cast<const qnOp*>(e)->right, depth + 1);
    } else if (k == q_CONVERT || (qtIsUnOp(k) && k != q_CURRENT)) {
        pushSubqueries(b, static_cast<const qnUnary*>(e)->operand, depth + 1);
    }
}

// Prints a constant's value or a table.column name. A constant of another type or length becomes
// "Const"; anything else, including a column of a sub-block, becomes "Operation".
void printOperand(PlanTextBuilder* b, const qn_t* e) {
    if (e != nullptr && e->nTyp == q_CONST) {
        const auto* c = static_cast<const qnConst*>(e);
        const int len = c->tl.len;
        if (c->tl.type == SDT_INT && len == 2) {
            std::int16_t v;
            std::memcpy(&v, c->value, 2);
            plPrintf(b, "%d", v);
        } else if (c->tl.type == SDT_INT && len == 4) {
            std::int32_t v;
            std::memcpy(&v, c->value, 4);
            plPrintf(b, "%ld", static_cast<long>(v));
        } else if ((c->tl.type == SDT_CHR || c->tl.type == SDT_VAR) && len >= 0) {
            // Printed in pieces: a value may be longer than one piece.
            const int shown = len;
            plPrintf(b, "'");
            // plPrintf raises an error for text that does not fit one chunk, so a long string goes
            // out in steps: 1200 bytes as 512, 512 and 176.
            for (int at = 0; at < shown; at += 512) {
                const int n = shown - at < 512 ? shown - at : 512;
                plPrintf(b, "%.*s", n, reinterpret_cast<const char*>(c->value) + at);
            }
            plPrintf(b, "'");
        } else if (c->tl.type == SDT_FLT && len == 8) {
            double v;
            std::memcpy(&v, c->value, 8);
            plPrintf(b, "%f", v);
        } else {
            plPrintf(b, "Const");
        }
        return;
    }
    if (e != nullptr && e->nTyp == q_SC) {
        const auto* sc = static_cast<const qnSc*>(e);
        const int s = sc->source;
        // b->src describes the block printOn is working on. The isTable test must come before the
        // cast, since the same pointer holds an ON node for a sub-block.
        if (s >= 1 && s <= ON_MAX_SOURCES && b->src[s].isTable != 0) {
            const auto* t = static_cast<const TableDesc*>(b->src[s].ptr);
            plPrintName(b, scaDescName(t), kNameWidth);
            plPrintf(b, ".");
            plPrintName(b, columnName(t, sc->column), kNameWidth);
            return;
        }
    }
    plPrintf(b, "Operation");
}

void printFactors(PlanTextBuilder* b, const on_t* on, const BitSet* set) {
    bool first = true;
    // Factors are numbered from 1, in the array and in the set alike. A null set or array prints
    // as no factors.
    for (int f = 1; set != nullptr && f <= on->nFac && f <= ON_MAX_FACTORS && on->faArr != nullptr; ++f) {
        if (bsTest(set, f) == 0) continue;
        plPrintf(b, first ? "Factors    : (%d) " : "           : (%d) ", f);
        first = false;
        const qn_t* e = on->faArr[f].faExp;
        // Queued before the operands are printed, so the block numbers stand between the factor's
        // number and its text.
        pushSubqueries(b, e, 0);
        // Indexed by nTyp - q_LES, so the entries must keep the order of the node codes from q_LES
        // to q_GRT. The range check below has to come before any use of the index.
        static const char* const kOps[] = {" < ", " <= ", " = ", " != ", " >= ", " > "};
        const auto* op = static_cast<const qnOp*>(e);
        if (e == nullptr || e->nTyp < q_LES || e->nTyp > q_GRT) {
            // Another binary operator still shows its left operand before the question marks; a
            // null or non-binary expression shows the marks alone.
            if (e != nullptr && qtIsBinOp(e->nTyp)) printOperand(b, op->left);
            plPrintf(b, " ???\n");
            continue;
        }
        printOperand(b, op->left);
        plPrintf(b, "%s", kOps[e->nTyp - q_LES]);
        printOperand(b, op->right);
        plPrintf(b, "\n");
    }
    if (first) plPrintf(b, "Factors    : <none>\n");
}

void printCosts(PlanTextBuilder* b, const pl_t* p) {
    plPrintf(b, "I/O Cost   : %.1f\nCPU Cost   : %.1f\nSub Cost   : %.1f\nResult Rows: %.1f\n",
             static_cast<double>(p->cs1), static_cast<double>(p->cs2), static_cast<double>(p->cs3),
             static_cast<double>(p->nRows));
}

void printIndex(PlanTextBuilder* b, const TableDesc* t, const IndexDesc* x) {
    plPrintName(b, reinterpret_cast<const char*>(x->row + SCA_IXR_NAME), kNameWidth);
    plPrintf(b, "(");
    const int n = plIxNumCol(x);
    for (int j = 0; j < n; ++j) {
        // The low seven bits are the column number and the top bit marks a descending key: 0x83 is
        // column 3, descending.
        const int k = plIxKey(x, j);
        if (j > 0) plPrintf(b, ", ");
        plPrintName(b, columnName(t, k & 0x7F), kNameWidth);
        if ((k & 0x80) != 0) plPrintf(b, " desc");
    }
    plPrintf(b, ")\n");
}

// Prints one plan node and then its inputs, under numbers drawn from nextPl. The caller has
// already written the node's own heading. A scan or join of unknown kind ends after its type line,
// while an unknown node type raises an error.
void printPl(PlanTextBuilder* b, const on_t* on, const pl_t* p, int depth) {
    if (depth > kMaxDepth) internal(b, depth);
    switch (p->pType) {
    case PL_SCAN: {
        const int s = p->plSrc;
        // A source number out of range or a source that is not a table leaves t null; the name is
        // then left blank and the index printed as empty parentheses.
        const TableDesc* t = s >= 1 && s <= ON_MAX_SOURCES && b->src[s].isTable != 0
                                 ? static_cast<const TableDesc*>(b->src[s].ptr)
                                 : nullptr;
        plPrintf(b, "Method     : Scan\nTable Name : ");
        if (t != nullptr) plPrintName(b, scaDescName(t), kNameWidth);
        plPrintf(b, "\n");
        if (p->scTyp == PL_SC_TABLE) {
            plPrintf(b, "Type       : Table Scan\nOrder      : <none>\n");
        } else if (p->scTyp == PL_SC_INDEX) {
            plPrintf(b, "Scan Type  : Index Scan on ");
            const IndexDesc* x = t != nullptr ? plIndex(t, p->IND) : nullptr;
            if (x != nullptr) printIndex(b, t, x);
            else plPrintf(b, "()\n");
            plPrintf(b, p->plDir == PL_DESC ? "Order      : DESC\n" : "Order      : ASC\n");
            plPrintf(b, "Index EQFA#: %d\nIndex FA#  : %d\nIndex FACOL: ", p->nEq, p->nFac);
            // Held to the slots ixCol has, which count from 1. The last number printed also ends
            // the line, so a scan without factors needs the separate newline below.
            const int n = p->nFac < 1 ? 0 : (p->nFac > PL_KEY_SLOTS ? PL_KEY_SLOTS : p->nFac);
            for (int i = 1; i <= n; ++i) plPrintf(b, i < n ? "%d, " : "%d\n", p->ixCol[i]);
            if (n == 0) plPrintf(b, "\n");
            plPrintf(b, "Index Cost : %d\n", static_cast<int>(p->ixPages));
        } else {
            plPrintf(b, "Type       : <unknown>\n");
            return;
        }
        printFactors(b, on, p->faSet);
        printCosts(b, p);
        return;
    }
    case PL_JOIN: {
        plPrintf(b, "Method     : Join\n");
        if (p->joTyp == PL_NESTED_LOOP) plPrintf(b, "Type       : Nested Join\n");
        else if (p->joTyp == PL_SORT_MERGE) plPrintf(b, "Type       : Merge Join\n");
        else {
            plPrintf(b, "Type       : <unknown>\n");
            return;
        }
        printFactors(b, on, p->myFactors);
        printCosts(b, p);
        const int n = p->pjArr == nullptr || p->nJoin < 0 ? 0 : (p->nJoin > PL_MAX_JOIN ? PL_MAX_JOIN : p->nJoin);
        std::int32_t numbers[PL_MAX_JOIN];
        // All inputs get their numbers before the first one is printed, so the inputs of one join
        // are numbered in a row. If they are 2 and 3 and block 2 is itself a join, its inputs
        // become 4 and 5 and are printed before block 3.
        for (int i = 0; i < n; ++i) {
            numbers[i] = b->nextPl++;
            plPrintf(b, "Sub Block %d: [PL Block %d]\n", i + 1, numbers[i]);
        }
        for (int i = 0; i < n; ++i) {
            plPrintf(b, "\n[PL Block %d]\n", numbers[i]);
            // A missing input keeps its number and heading, so the list above still matches.
            if (p->pjArr[i] != nullptr) printPl(b, on, p->pjArr[i], depth + 1);
        }
        return;
    }
    case PL_SORT:
    case PL_TEMP:
        plPrintf(b, p->pType == PL_SORT ? "Method     : Sort\n" : "Method     : Temp\n");
        printCosts(b, p);
        if (p->inPlan != nullptr) {
            const int n = b->nextPl++;
            plPrintf(b, "SUB Block  : [PL Block %d]\n", n);
            plPrintf(b, "\n[PL Block %d]\n", n);
            printPl(b, on, p->inPlan, depth + 1);
        }
        return;
    default:
        internal(b, p->pType);
    }
}

// Prints one block: its type, its sources, then its plan. Sources come first because the plan's
// factors look up their table names in b->src.
void printOn(PlanTextBuilder* b, on_t* on) {
    static const char* const kTypes[] = {"",     "FILTER", "PROJECT", "GROUP", "JOIN", "SORT",
                                         "DISTINCT", "UNION", "MAD",  "SCAN", "TEMP",  "CELL"};
    // The type code indexes kTypes directly, so it is checked first, and the names must keep the
    // order of the codes.
    if (on->onTyp < ON_FILTER || on->onTyp > ON_CELL) internal(b, on->onTyp);
    plPrintf(b, "ON Type     : %s\n", kTypes[on->onTyp]);
    if (on->onTyp == ON_SORT || on->onTyp == ON_DISTINCT)
        plPrintf(b, "Sort        : %d\nDistinct    : %d\n", on->fgSort, on->fgDist);
    // The builder is shared by all blocks. Without the clearing, a column could be named after a
    // table of the block printed before.
    std::memset(b->src, 0, sizeof b->src);
    // Source slots run from 1 to ON_MAX_SOURCES; sources beyond that are not shown.
    const int n = on->nSrc > ON_MAX_SOURCES ? ON_MAX_SOURCES : on->nSrc;
    for (int i = 1; i <= n && on->srArr != nullptr; ++i) {
        qn_t* s = on->srArr[i];
        if (s == nullptr) continue;
        if (onIsOn(s)) {
            b->src[i] = PlTextSource{0, s};
            // Source sub-blocks are queued before the factors are visited, so they get lower
            // numbers than the sub-queries found in this block's plan.
            const int k = plPushBlock(b, static_cast<on_t*>(s));
            plPrintf(b, "Sub Block  : {ON Block %d}\n", k);
        } else if (const TableDesc* t = plQueryTable(b->stmt, s)) {
            b->src[i] = PlTextSource{1, t};
        } else {
            internal(b, s->nTyp);
        }
    }
    if (on->pPlan != nullptr) {
        plPrintf(b, "\n[PL Block %d]\n", b->nextPl++);
        printPl(b, on, on->pPlan, 0);
    }
}

}  // namespace

// Finds the table behind a query node, looking through one alias. Null means the node is not a
// table or its source number has no binding, which printOn treats as an error.
const TableDesc* plQueryTable(SCMD* stmt, const qn_t* n) {
    if (n != nullptr && n->nTyp == q_ALIAS) n = static_cast<const qnAlias*>(n)->node;
    if (n == nullptr || n->nTyp != q_TABLE || stmt->compileArea == nullptr) return nullptr;
    const BiBind& b = stmt->compileArea->bi;
    const int k = static_cast<const qnTable*>(n)->srcNo;
    // Source numbers count from 1 while the array starts at 0. Both the number in use and the
    // array's size limit the index.
    if (k < 1 || k > b.sourceCount || k > BI_MAX_SOURCES) return nullptr;
    return b.sources[k - 1].tdesc;
}

// Formats into a local piece first, so the length is known before a chunk is chosen and a piece is
// not split between chunks. The longest text allowed is PL_TEXT_CHUNK - 1, because vsnprintf needs
// room for the terminator.
int plPrintf(PlanTextBuilder* b, const char* format, ...) {
    char piece[PL_TEXT_CHUNK];
    std::va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(piece, sizeof piece, format, ap);
    va_end(ap);
    if (n < 0 || n >= PL_TEXT_CHUNK) internal(b, n);
    // When the piece does not fit, the rest of the current chunk stays empty; used records where
    // its text ends.
    if (b->current == nullptr || b->current->used + n > PL_TEXT_CHUNK) {
        // Neither used nor next is set here, so plMem has to deliver the chunk zeroed: the copy
        // below starts at used, and the final walk stops at a null next.
        auto* c = static_cast<PlTextChunk*>(plMem(b->stmt, sizeof(PlTextChunk)));
        if (b->current != nullptr) b->current->next = c;
        else b->first = c;
        b->current = c;
    }
    std::memcpy(b->current->text + b->current->used, piece, static_cast<std::size_t>(n));
    b->current->used += n;
    // The sum of all pieces sizes the joined text in plDumpBlocks, so it has to grow with every
    // copy.
    b->total += n;
    return n;
}

// The number is given out when the block is queued, so the line that names it and its later
// heading agree. PL_TEXT_PENDING limits the blocks waiting at once, not the total.
int plPushBlock(PlanTextBuilder* b, on_t* on) {
    if (b->nPending >= PL_TEXT_PENDING) internal(b, b->nPending);
    const int n = b->nextOn++;
    b->pending[b->nPending++] = PlTextBlock{static_cast<std::int16_t>(n), on};
    return n;
}

// Takes the block queued last, so headings need not appear in number order: if 2 and 3 are
// waiting, 3 is printed first, followed by whatever it queues, and then 2.
bool plPopBlock(PlanTextBuilder* b, PlTextBlock* out) {
    if (b->nPending <= 0) return false;
    *out = b->pending[--b->nPending];
    return true;
}

// Stops at the first blank, at a zero byte or after n characters, so a blank-padded name needs no
// terminator within its first n bytes.
void plPrintName(PlanTextBuilder* b, const char* name, int n) {
    if (name == nullptr) return;
    int len = 0;
    while (len < n && name[len] != ' ' && name[len] != '\0') ++len;
    plPrintf(b, "%.*s", len, name);
}

void plDumpBlocks(SCMD* stmt, on_t* root) {
    PlanTextBuilder b{};
    b.stmt = stmt;
    if (root != nullptr) plPushBlock(&b, root);
    PlTextBlock blk{};
    // printOn may queue further blocks, so the loop ends only when a pass leaves none waiting.
    // Each block is popped before it is printed, which frees its slot for its own sub-blocks.
    while (plPopBlock(&b, &blk)) {
        plPrintf(&b, "\n{ON Block %d}\n", blk.number);
        printOn(&b, blk.on);
    }
    // Text already on the statement is kept and the new blocks follow it. A null root adds
    // nothing.
    const std::size_t old = stmt->planText != nullptr ? std::strlen(stmt->planText) : 0;
    auto* text = static_cast<char*>(plMem(stmt, old + static_cast<std::size_t>(b.total) + 1));
    if (old != 0) std::memcpy(text, stmt->planText, old);
    std::size_t at = old;
    for (const PlTextChunk* c = b.first; c != nullptr; c = c->next) {
        std::memcpy(text + at, c->text, static_cast<std::size_t>(c->used));
        at += static_cast<std::size_t>(c->used);
    }
    text[at] = '\0';
    // Set only once the joined text is complete, so an error raised while printing leaves the
    // earlier plan text in place.
    stmt->planText = text;
}
