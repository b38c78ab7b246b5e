// Engine predicate generation: key terms and key ranges of an index scan,
// the operation program of the factors a scan tests, key expressions and
// stand-alone expression programs.
#include "sql/cg/cgpred.h"

#include <cstring>
#include <utility>

#include "sql/cg/qta2r.h"
#include "sql/on/on.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "sql/qt/qtnode.h"
#include "sql/sca/scadesc.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utpdkey.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "sql/cg/cgpred";

// The term nodes of one call, freed on every path.
struct TermPool {
    // A raise unwinds the stack and runs this destructor, so nodes from the pool must not be
    // referred to by anything that outlives the call.
    Pool pool{};
    ~TermPool() { utPoolFree(pool.head); }
};

[[noreturn]] void fail(SCMD* st, int line, int code, int v1 = 0, int v2 = 0) { cgFail(st, kSource, line, code, v1, v2); }

void check(SCMD* st, int line, int rc) {
    if (rc != 0) fail(st, line, rc);
}

// These operands must be computed, so as key operands they become key expressions. Null answers
// false.
bool isExpression(const qn_t* n) {
    return n != nullptr && (qtIsBinOp(n->nTyp) || qtIsUnOp(n->nTyp) || n->nTyp == q_UDF);
}

// The comparison that holds after its two sides are exchanged; equality and other symmetric kinds
// stay as they are.
int mirror(int k) {
    switch (k) {
        case q_LES: return q_GRT;
        case q_GRT: return q_LES;
        case q_LEQ: return q_GEQ;
        case q_GEQ: return q_LEQ;
        default: return k;
    }
}

qn_t* term(SCMD* st, int kind, qn_t* left, qn_t* right, Pool* pool) {
    qn_t* t = utPredNode(static_cast<std::int16_t>(kind), left, right, pool);
    if (t == nullptr) fail(st, __LINE__, ERR_OUT_OF_MEMORY);
    return t;
}

// The source table of plan source s: its binder slot's descriptor.
const TableDesc* sourceTable(SCMD* st, on_t* on, int s) {
    qn_t* n = on->srArr != nullptr && s >= 1 && s <= on->nSrc ? on->srArr[s] : nullptr;
    if (n != nullptr && n->nTyp == q_ALIAS) n = static_cast<qnAlias*>(n)->node;
    if (n == nullptr || n->nTyp != q_TABLE) fail(st, __LINE__, ERR_SQL_INTERNAL, s);
    // Two numberings meet here: s is the block's own slot in srArr, while srcNo is the binder's
    // number across the statement. Both count from 1, but the binder's array starts at 0, hence k
    // - 1.
    const int k = static_cast<qnTable*>(n)->srcNo;
    const BiBind& b = st->compileArea->bi;
    if (k < 1 || k > b.sourceCount || b.sources[k - 1].tdesc == nullptr) fail(st, __LINE__, ERR_SQL_INTERNAL, k);
    return b.sources[k - 1].tdesc;
}

// Rewrites the right operand of a key term: a column of another source to
// its run-time position, an outer reference to the outer block's, an
// expression to a key expression.
qn_t* keyOperand(SCMD* st, ProjectionMap* map, qn_t* right, KeyExpr** keys, int* nKeys) {
    if (right == nullptr) return right;
    if (right->nTyp == q_SC || right->nTyp == q_OUTREF) {
        qn_t* slot = right;
        // Plan sources count from 1, so source 0 names no row under evaluation here.
        cgExprToRuntime(st, map, &slot, 0);
        return slot;
    }
    if (isExpression(right)) {
        // cgKeyExpr replaces the node in its slot. Working on a copy leaves the factor's own tree
        // intact for the operation program that cgScanPred builds afterwards.
        qn_t* copy = nullptr;
        qtDupTree(st, &copy, right);
        cgKeyExpr(st, &copy, map, keys, nKeys);
        return copy;
    }
    // Constants and parameters go into the term unchanged.
    return right;
}

}  // namespace

void cgCompileExpr(SCMD* st, qn_t* expr, ProjectionMap* map, int source, PredBlock** out, Heap* heap, HeapCmdList** mark,
                   std::uint16_t kind, std::int16_t length, std::uint8_t prec, std::uint8_t scale) {
    *out = nullptr;
    qn_t* tree = nullptr;
    qtDupTree(st, &tree, expr);
    {
        TermPool work;
        check(st, __LINE__, utPredExpandIn(&tree, &work.pool));
        qn_t* back = nullptr;
        // The expansion takes nodes from the work pool, which is freed at the end of this block,
        // so the tree is copied into statement memory first.
        qtDupTree(st, &back, tree);
        tree = back;
    }
    // Columns are translated before the size is taken, because utPredSize and utPredGenOps must
    // see the same tree: the block is allocated from the sizes counted here.
    cgExprToRuntime(st, map, &tree, source);
    std::int16_t prog = 0, host = 0, data = 0, rt = 0, ent = 0;
    check(st, __LINE__, utPredSize(tree, 0, &prog, &host, &data, &rt, &ent, 0));
    std::int16_t first = 0, next = 0;
    check(st, __LINE__,
          utPredAlloc(heap, mark, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, prog, host, data, rt, ent, out, 0, nullptr,
                      &first, &next, 0));
    check(st, __LINE__, utPredGenOps(tree, *out, 0, 0, first, &next));
    // Kind 0 means no target type is set, as for key expressions. Otherwise the length takes the
    // low 12 bits under the kind: 0x2000 with length 4 gives 0x2004. The mask keeps a negative
    // length from spilling into the kind bits.
    if (kind != 0) {
        (*out)->tgcd = static_cast<std::uint16_t>(kind | (static_cast<std::uint16_t>(length) & 0x0FFF));
        (*out)->tgpre = prec;
        (*out)->tgsca = scale;
    }
}

// Compiles the expression into a program of its own, reserves a column of the target row for the
// result, and puts a column reference to that place where the expression stood.
void cgKeyExpr(SCMD* st, qn_t** slot, ProjectionMap* map, KeyExpr** list, int* count) {
    auto* k = static_cast<KeyExpr*>(cgAlloc(st, sizeof(KeyExpr), &st->exhp, kSource, __LINE__));
    // Taken before the slot is overwritten, since the type of the original expression is still
    // needed for the target column and the new node.
    const qnExpr* e = static_cast<const qnExpr*>(*slot);
    cgCompileExpr(st, *slot, map, 0, &k->program, st->session->heap, &st->exhp, 0, 0, 0, 0);
    const std::uint16_t kind = utPredSdtKind(e->tl.type);
    const int col = cgAddTargetType(st, static_cast<std::uint16_t>(kind | (static_cast<std::uint16_t>(e->tl.len) & 0x0FFF)));
    qn_t* n = nullptr;
    if (qtNewNode(st, &n, q_SC) != 0 || n == nullptr) fail(st, __LINE__, ERR_OUT_OF_MEMORY);
    auto* sc = static_cast<qnSc*>(n);
    sc->tl = e->tl;
    sc->nul = e->nul;
    // The new node and the KeyExpr carry the same position, so the key reads what the program
    // delivers: if five target columns exist already, both become (0, 6). The number fits the byte
    // in k->column because cgAddTargetType refuses more than 255.
    sc->source = 0;
    sc->column = static_cast<std::uint16_t>(col);
    *slot = sc;
    k->source = 0;
    k->column = static_cast<std::uint8_t>(col);
    // No bound is checked here, so the caller must supply an array with room for one more entry.
    list[(*count)++] = k;
}

void cgScanPred(SCMD* st, ProjectionMap* map, on_t* on, pl_t* plan, int, PredBlock** out, int order, std::int16_t* nKeyExpr,
                KeyExpr*** keyExpr) {
    *out = nullptr;
    *nKeyExpr = 0;
    *keyExpr = nullptr;
    TermPool work;
    const int self = plan->plSrc;
    // Only an index scan with key factors gets terms; other scans go straight to the operation
    // program.
    const bool keyed = plan->scTyp == PL_SC_INDEX && plan->nFac > 0;
    const int nKeyFac = keyed ? plan->nFac : 0;
    // At most two terms per key factor (an IN range), and the end marker.
    qn_t* terms[2 * PL_KEY_SLOTS + 2] = {};
    KeyExpr* keys[2 * PL_KEY_SLOTS + 2] = {};
    int nTerms = 0, nKeys = 0, nIsNull = 0;
    qn_t* inColumn = nullptr;
    qn_t* inList = nullptr;
    for (int i = 1; i <= nKeyFac && i <= PL_KEY_SLOTS; ++i) {
        // ixCol holds factor numbers, not columns: ixCol[1] = 3 means that the first key factor is
        // faArr[3]. A number outside 1 to nFac is an internal error.
        const int f = plan->ixCol[i];
        if (f < 1 || f > on->nFac || on->faArr == nullptr) fail(st, __LINE__, ERR_SQL_INTERNAL, f);
        qn_t* e = on->faArr[f].faExp;
        if (e == nullptr) fail(st, __LINE__, ERR_SQL_INTERNAL, f);
        if (e->nTyp == q_ISNULL) {
            void* p = nullptr;
            if (utPoolAlloc(&work.pool, &p, sizeof(qnConst), 1) != 0) fail(st, __LINE__, ERR_OUT_OF_MEMORY);
            // IS NULL becomes an equality with a constant of type SDT_NULL, so the range builder
            // can treat it like any other equality term.
            auto* c = static_cast<qnConst*>(p);
            c->nTyp = q_CONST;
            c->tl = TypeDesc{SDT_NULL, 0, 0, 0};
            terms[nTerms++] = term(st, q_EQL, static_cast<qnUnary*>(e)->operand, c, &work.pool);
            // The count has two later uses: it switches off the unique flag and shortens the
            // equality prefix. With nEq 2 and one IS NULL, necol is 1, but it stays 2 when an IN
            // term is present.
            ++nIsNull;
            continue;
        }
        if (!qtIsBinOp(e->nTyp)) fail(st, __LINE__, ERR_PD_INVALID_QTNODE, e->nTyp);
        auto* op = static_cast<qnOp*>(e);
        if (e->nTyp == q_IN) {
            // Only the first list item becomes a term here. For IN (3, 7, 9) the term is column =
            // 3, and the whole list is handed to utPredColumnKeys further down, which is why
            // column and list are kept.
            inColumn = op->left;
            inList = op->right;
            auto* l = static_cast<qnList*>(op->right);
            qn_t* first = l != nullptr && l->count > 0 ? l->items[0] : nullptr;
            if (first != nullptr && (first->nTyp == q_CONST || first->nTyp == q_PARM)) {
                terms[nTerms++] = term(st, q_EQL, op->left, first, &work.pool);
            } else if (first != nullptr && first->nTyp == q_RANGE) {
                auto* r = static_cast<qnRange*>(first);
                // A range item gives two terms, low and high bound, and this is why the arrays
                // allow two entries for each key factor.
                terms[nTerms++] = term(st, q_GEQ, op->left, keyOperand(st, map, r->low, keys, &nKeys), &work.pool);
                terms[nTerms++] = term(st, q_LEQ, op->left, keyOperand(st, map, r->high, keys, &nKeys), &work.pool);
            } else {
                fail(st, __LINE__, ERR_PD_INVALID_QTNODE, first != nullptr ? first->nTyp : 0);
            }
            continue;
        }
        int kind = e->nTyp;
        qn_t* left = op->left;
        qn_t* right = op->right;
        // A join factor written other.b = this.a: the scanned column goes left.
        if (right != nullptr && right->nTyp == q_SC && static_cast<qnSc*>(right)->source == self) {
            // With a as the scanned source, b.x < a.y becomes a.y > b.x. Without the mirrored kind
            // the swap would turn the range round.
            std::swap(left, right);
            kind = mirror(kind);
        }
        terms[nTerms++] = term(st, kind, left, keyOperand(st, map, right, keys, &nKeys), &work.pool);
    }
    terms[nTerms] = nullptr;
    if (nKeys > 0) {
        *keyExpr = static_cast<KeyExpr**>(
            cgAlloc(st, sizeof(KeyExpr*) * static_cast<std::size_t>(nKeys), &st->exhp, kSource, __LINE__));
        // The local array ends with this call, so the pointers move to executor memory, where the
        // KeyExpr nodes already are.
        std::memcpy(*keyExpr, keys, sizeof(KeyExpr*) * static_cast<std::size_t>(nKeys));
        *nKeyExpr = static_cast<std::int16_t>(nKeys);
    }
    const unsigned char *sk = nullptr, *pk = nullptr, *xs = nullptr, *xp = nullptr;
    std::int16_t skl = 0, pkl = 0, xsl = 0, xpl = 0, nHosts = 0;
    int orient = 1, reverse = 0;
    PredHostDesc* hosts = nullptr;
    if (nTerms > 0) {
        const TableDesc* t = sourceTable(st, on, self);
        const IndexDesc* x = plIndex(t, plan->IND);
        if (x == nullptr) fail(st, __LINE__, ERR_SQL_INTERNAL, plan->IND);
        std::uint8_t keyBytes[PL_MAX_KEYS] = {};
        const int nCols = plIxNumCol(x);
        for (int j = 0; j < nCols && j < PL_MAX_KEYS; ++j) keyBytes[j] = static_cast<std::uint8_t>(plIxKey(x, j));
        hosts = static_cast<PredHostDesc*>(
            cgAlloc(st, sizeof(PredHostDesc) * PD_KEY_HOSTS, &st->tmhp, kSource, __LINE__));
        auto* kb = static_cast<unsigned char*>(cgAlloc(st, PD_KEY_BUFFER, &st->tmhp, kSource, __LINE__));
        // Several rows can hold NULL in a unique index, so with an IS NULL term the keys must not
        // be built as if they matched at most one row.
        const int unique = nIsNull > 0 ? 0 : plIxUnique(x);
        // An order of 0 stands for ascending. The call also sets orient, reverse and nHosts, which
        // the steps below depend on.
        check(st, __LINE__,
              utPredRangeKeys(terms, static_cast<std::int16_t>(nCols), unique, keyBytes,
                              static_cast<std::int16_t>(order != 0 ? order : EX_ORDER_ASC), &orient, &reverse, &sk, &skl, &pk,
                              &pkl, &nHosts, hosts, inColumn != nullptr ? 1 : 0, kb));
        if (inColumn != nullptr) {
            auto* kb2 = static_cast<unsigned char*>(cgAlloc(st, PD_KEY_BUFFER, &st->tmhp, kSource, __LINE__));
            // Must follow utPredRangeKeys, since it takes orient from it and goes on with the same
            // host array and count.
            check(st, __LINE__, utPredColumnKeys(inColumn, inList, orient, &xs, &xsl, &xp, &xpl, &nHosts, hosts, kb2));
        }
    }
    qn_t* prog = nullptr;
    // The tree is a fresh copy, so the translation to run-time positions below does not touch the
    // block's factors.
    cgBuildFactorPred(st, on, plan->faSet, &prog);
    // Without keys and without factors the scan needs no block, and *out stays null. Keys alone
    // still get one, with a null program tree passed through the steps below.
    if (prog == nullptr && nTerms == 0) return;
    // The scanned source's columns are the row under evaluation; the other
    // sources' current values are bound as host values at open.
    cgExprToRuntime(st, map, &prog, self);
    std::int16_t pb = 0, hb = 0, db = 0, rt = 0, ent = 0;
    // nHosts counts the host values the keys already use; sizing, allocation and generation all
    // get the same count, so that keys and program agree on the block's host entries.
    check(st, __LINE__, utPredSize(prog, 1, &pb, &hb, &db, &rt, &ent, nHosts));
    std::int16_t first = 0, next = 0;
    PredBlock* b = nullptr;
    check(st, __LINE__,
          utPredAlloc(st->session->heap, &st->exhp, sk, skl, pk, pkl, xs, xsl, xp, xpl, pb, hb, db, rt, ent, &b, nHosts, hosts,
                      &first, &next, 0));
    check(st, __LINE__, utPredGenOps(prog, b, 1, nHosts, first, &next));
    // A column fixed by IS NULL is left out of the equality prefix (NULLs
    // repeat, even in a unique index), except before an IN column: the
    // extra keys of the IN list replace the value right after the prefix,
    // so the prefix must count every column before it.
    b->necol = static_cast<std::int16_t>(plan->nEq - (inColumn != nullptr ? 0 : nIsNull));
    // Holds only when the block carries the extra keys of an IN list.
    if (pdKeyLen(b->xstoff, b->xspoff) > 0) {
        // Points into the block itself, whose keys begin with a 16-bit flag word.
        unsigned char* xk = pdBase(b) + b->xstoff;
        if (reverse) pdPutU16(xk, static_cast<std::uint16_t>(pdGetU16(xk) | PD_XKEY_REVERSE));
        // Without host values all keys are known now, so they can be merged at compile time. The
        // flag word is read again afterwards and the bit is ORed in, which keeps PD_XKEY_REVERSE.
        if (pdHostLen(b) == 0) {
            check(st, __LINE__, utPredMergeKeys(b));
            pdPutU16(xk, static_cast<std::uint16_t>(pdGetU16(xk) | PD_XKEY_MERGED));
        }
    }
    *out = b;
}
