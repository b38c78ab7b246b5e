// The compile step of predicate text: key terms for an index, their keys,
// and the residual tree through the compiler's passes.
#include <cstring>
#include <utility>

#include "ut/src/uterrno.h"
#include "ut/src/utpdcomp.h"
#include "ut/src/utpdkey.h"
#include "ut/src/utpdtext.h"
#include "ut/src/utval.h"

namespace {

// Compiles predicate or expression text into a block. utGetPred parses the text into a tree, and
// utPredTextCompile then splits that tree: utPredChooseIndex picks the terms that can become index
// keys, and what is left is generated as the block's program. utGetExpr takes no index and hands
// the whole tree to utPredCompile. Tree, term array and key buffers live in one pool, which must
// last until the block has been filled.
constexpr int MAX_EQ_TERMS = 128;
// Bounds both the array of AND terms and the recursion that removes them; terms beyond it simply
// stay in the residual tree.
constexpr int MAX_CHAIN = 4096;

// A value a key can be built from: a constant, a host parameter or a column
// of an outer source.
bool keyValue(const qn_t* n) {
    if (!n) return false;
    if (n->nTyp == q_CONST || n->nTyp == q_PARM) return true;
    // The source is stored unsigned and read back as signed: 0 and up is an outer source, whose
    // value can serve as a key, while a negative one is the tested row itself.
    return n->nTyp == q_SC && static_cast<std::int16_t>(static_cast<const qnSc*>(n)->source) >= 0;
}

bool rowColumn(const qn_t* n, int col) {
    return n && n->nTyp == q_SC && static_cast<std::int16_t>(static_cast<const qnSc*>(n)->source) < 0 &&
           static_cast<const qnSc*>(n)->column == col;
}

const qnOp* asOp(const qn_t* n) { return static_cast<const qnOp*>(n); }

// A term "column op value" on key column col.
bool termOn(const qn_t* t, int col) { return t && qtIsBinOp(t->nTyp) && rowColumn(asOp(t)->left, col); }

// At least one element is required because the compile step reads items[0] of the chosen list
// without a count check of its own.
bool isInTerm(const qn_t* t, int col) {
    if (!t || t->nTyp != q_IN || !rowColumn(asOp(t)->left, col)) return false;
    const qn_t* l = asOp(t)->right;
    return l && (l->nTyp == q_LIST || l->nTyp == q_VALLIST) && static_cast<const qnList*>(l)->count >= 1;
}

// Terms are matched by node address, not by content, so the caller must pass the very nodes of
// this tree. An AND that loses one side is replaced by the other side, and one that loses both
// becomes null: taking b out of (a AND b) AND c leaves a AND c. The tree is changed in place.
qn_t* removeTerms(qn_t* n, qn_t* const* terms, int count, int depth) {
    for (int i = 0; i < count; ++i)
        if (terms[i] == n) return nullptr;
    // Only ANDs are entered, so a term below an OR is kept even if its address is in the list.
    if (!n || n->nTyp != q_AND || depth > MAX_CHAIN) return n;
    auto* op = static_cast<qnOp*>(n);
    qn_t* l = removeTerms(op->left, terms, count, depth + 1);
    qn_t* r = removeTerms(op->right, terms, count, depth + 1);
    if (l && r) {
        op->left = l;
        op->right = r;
        return op;
    }
    return l ? l : r;
}

}  // namespace

// The column number is the low seven bits of a key byte, so the top bit is masked off before
// comparing.
int utPredIndexHasColumn(const std::int16_t* excluded, int nExcl, const PredIndexDesc* idx, int idxNo) {
    const PredIndexDesc& d = idx[idxNo];
    for (int k = 0; k < d.keyCols; ++k)
        for (int e = 0; e < nExcl; ++e)
            if ((d.keyBytes[k] & 0x7F) == excluded[e]) return 1;
    return 0;
}

qn_t* utPredRemoveTerms(qn_t* tree, qn_t* const* terms, int count) { return removeTerms(tree, terms, count, 0); }

// Returns 0 whether or not an index is found; the caller must look at *index, which stays -1 with
// the whole tree as residual when no key can be built. Equality terms may have their sides swapped
// in the tree even then.
int utPredChooseIndex(qn_t* tree, const PredIndexDesc* idx, int nIdx, const std::int16_t* excluded, int nExcl,
                      qn_t*** terms, qn_t** residual, std::int16_t* index, std::int16_t* eqCols, qn_t** termBuf) {
    *terms = termBuf;
    termBuf[0] = nullptr;
    *residual = tree;
    *index = -1;
    *eqCols = 0;
    // Below a top-level OR no single term has to hold, so none may narrow a key range.
    if (!tree || tree->nTyp == q_OR || nIdx <= 0) return 0;

    // The chain's terms, from the top down.
    qn_t* chain[MAX_CHAIN];
    int nChain = 0;
    for (qn_t* n = tree; n && nChain < MAX_CHAIN;) {
        if (n->nTyp == q_AND) {
            // The walk follows left children, the shape the parser builds for a row of ANDs. An
            // AND in parentheses on the right is stored as one term, matches no key test and stays
            // in the residual.
            chain[nChain++] = static_cast<qnOp*>(n)->right;
            n = static_cast<qnOp*>(n)->left;
        } else {
            chain[nChain++] = n;
            n = nullptr;
        }
    }
    qn_t* eq[MAX_EQ_TERMS];
    int nEq = 0;
    for (int i = 0; i < nChain; ++i) {
        qn_t* t = chain[i];
        if (!t || t->nTyp != q_EQL) continue;
        auto* op = static_cast<qnOp*>(t);
        // A constant on the left is turned round, so the column comes first.
        if (op->left && (op->left->nTyp == q_CONST || op->left->nTyp == q_PARM) && op->right &&
            op->right->nTyp == q_SC)
            std::swap(op->left, op->right);
        // The left column may still belong to an outer source here; eqFor filters that out.
        // Equalities beyond the array's size stay in the residual.
        if (op->left && op->left->nTyp == q_SC && keyValue(op->right) && nEq < MAX_EQ_TERMS) eq[nEq++] = t;
    }
    // The first equality on a column wins. A second one, as in #1 == 5 && #1 == 6, is not put into
    // the key and is still tested by the program.
    auto eqFor = [&](int col) -> qn_t* {
        for (int i = 0; i < nEq; ++i)
            if (rowColumn(asOp(eq[i])->left, col)) return eq[i];
        return nullptr;
    };
    // Counts leading key columns without a gap: for key columns 1, 2, 3 and equalities on 1 and 3
    // the result is 1.
    auto covered = [&](int x) {
        int c = 0;
        while (c < idx[x].keyCols && eqFor(idx[x].keyBytes[c] & 0x7F)) ++c;
        return c;
    };
    int best = 0;
    for (int x = 0; x < nIdx; ++x)
        if (!(nExcl > 0 && utPredIndexHasColumn(excluded, nExcl, idx, x)) && covered(x) > best) best = covered(x);

    int cand = -1;
    qn_t *candLow = nullptr, *candHigh = nullptr;
    // Only indexes with the best equality cover compete. Going from last to first, the first one
    // met is the fallback; one with a bound on its next key column replaces it, and one with both
    // bounds ends the search.
    for (int x = nIdx - 1; x >= 0; --x) {
        if (nExcl > 0 && utPredIndexHasColumn(excluded, nExcl, idx, x)) continue;
        const int c = covered(x);
        if (c < best) continue;
        // With no equality at all an index is taken only if its first column has a bound or an IN
        // term.
        if (cand < 0 && best != 0) cand = x;
        if (c >= idx[x].keyCols) continue;
        const int col = idx[x].keyBytes[c] & 0x7F;
        qn_t *low = nullptr, *high = nullptr;
        for (int i = 0; i < nChain; ++i) {
            qn_t* t = chain[i];
            // An IN term takes the lower bound's place, even if one was already found, and ends
            // the scan of the terms.
            if (isInTerm(t, col)) {
                low = t;
                break;
            }
            if (!termOn(t, col) || !keyValue(asOp(t)->right)) continue;
            // The first upper and the first lower bound are kept; further ones stay in the
            // residual.
            if ((t->nTyp == q_LES || t->nTyp == q_LEQ) && !high) high = t;
            if ((t->nTyp == q_GEQ || t->nTyp == q_GRT) && !low) low = t;
        }
        if (low && low->nTyp == q_IN) high = nullptr;  // the upper bound stays in the program
        if (low || high) {
            cand = x;
            candLow = low;
            candHigh = high;
            if (low && high) break;
        } else if (cand == x) {
            candLow = candHigh = nullptr;
        }
    }
    if (cand < 0) return 0;
    const int c = covered(cand);
    int nt = 0;
    // The terms must stand in key column order, followed by the bounds and a null that ends the
    // list. The buffer therefore needs three slots more than there are equality columns.
    for (int k = 0; k < c; ++k) termBuf[nt++] = eqFor(idx[cand].keyBytes[k] & 0x7F);
    if (candLow) termBuf[nt++] = candLow;
    if (candHigh) termBuf[nt++] = candHigh;
    termBuf[nt] = nullptr;
    if (nt == 0) return 0;
    *residual = utPredRemoveTerms(tree, termBuf, nt);
    *index = static_cast<std::int16_t>(cand);
    *eqCols = static_cast<std::int16_t>(c);
    return 0;
}

int utPredTextCompile(qn_t* tree, const PredIndexDesc* idx, std::int16_t nIdx, std::int16_t direction,
                      PredBlock** block, std::int16_t* chosen, const std::int16_t* excluded, int nExcl,
                      Heap* heap, HeapCmdList** command, Pool* pool, int room) {
    // Without an index the whole tree stays residual and the keys stay null with length 0.
    qn_t* residual = tree;
    std::int16_t index = -1, eqCols = 0;
    const unsigned char *sk = nullptr, *pk = nullptr, *xs = nullptr, *xp = nullptr;
    std::int16_t skl = 0, pkl = 0, xsl = 0, xpl = 0;
    PredHostDesc* hosts = nullptr;
    std::int16_t nHosts = 0;
    int reverse = 0;
    if (chosen) *chosen = -1;
    if (idx && nIdx > 0) {
        void* p = nullptr;
        int rc = utPoolAlloc(pool, &p, sizeof(qn_t*) * PD_TEXT_TERMS, 1);
        if (rc) return rc;
        auto** termBuf = static_cast<qn_t**>(p);
        qn_t** terms = nullptr;
        if ((rc = utPredChooseIndex(tree, idx, nIdx, excluded, nExcl, &terms, &residual, &index, &eqCols,
                                    termBuf)))
            return rc;
        if (index >= 0) {
            if ((rc = utPoolAlloc(pool, &p, sizeof(PredHostDesc) * PD_KEY_HOSTS, 1))) return rc;
            hosts = static_cast<PredHostDesc*>(p);
            void* kb = nullptr;
            if ((rc = utPoolAlloc(pool, &kb, PD_KEY_BUFFER, 1))) return rc;
            // An IN term becomes a term for its first element; the rest of
            // the list goes into the extra keys.
            qn_t* in = nullptr;
            int nt = 0;
            while (terms[nt]) ++nt;
            for (int i = 0; i < nt; ++i) {
                if (terms[i]->nTyp != q_IN) continue;
                in = terms[i];
                qn_t* x = asOp(in)->left;
                qn_t* e0 = static_cast<qnList*>(asOp(in)->right)->items[0];
                if (e0 && (e0->nTyp == q_CONST || e0->nTyp == q_PARM)) {
                    // For #1 IN (5 7) the start and stop keys are built from #1 == 5, while the IN
                    // node itself is kept in "in" for the extra keys.
                    terms[i] = utPredNode(q_EQL, x, e0, pool);
                    if (!terms[i]) return ERR_OUT_OF_MEM;
                } else if (e0 && e0->nTyp == q_RANGE) {
                    auto* r = static_cast<qnRange*>(e0);
                    qn_t* ge = utPredNode(q_GEQ, x, r->low, pool);
                    qn_t* le = utPredNode(q_LEQ, x, r->high, pool);
                    if (!ge || !le) return ERR_OUT_OF_MEM;
                    if (nt + 1 >= PD_TEXT_TERMS) return ERR_EXPR_TOO_LONG;
                    // Moves the tail up by one, including the closing null. With nt = 2 and i = 1
                    // the null goes from slot 2 to slot 3, and the two bounds fill slots 1 and 2.
                    for (int k = nt; k > i; --k) terms[k + 1] = terms[k];
                    terms[i] = ge;
                    terms[i + 1] = le;
                    ++nt;
                } else {
                    return ERR_PD_INVALID_SET_MEMBER;
                }
                break;
            }
            int orient = 1;
            const PredIndexDesc& d = idx[index];
            rc = utPredRangeKeys(terms, d.keyCols, d.unique, d.keyBytes, direction, &orient, &reverse, &sk, &skl,
                                 &pk, &pkl, &nHosts, hosts, in ? 1 : 0, static_cast<unsigned char*>(kb));
            if (rc) return rc;
            if (in) {
                // The start and stop keys live in the first buffer: copy them
                // out before the second one is built.
                void* keep = nullptr;
                if ((rc = utPoolAlloc(pool, &keep, static_cast<std::size_t>(skl + pkl + 2), 0))) return rc;
                auto* kp = static_cast<unsigned char*>(keep);
                std::memcpy(kp, sk, static_cast<std::size_t>(skl));
                std::memcpy(kp + skl, pk, static_cast<std::size_t>(pkl));
                sk = kp;
                pk = kp + skl;
                void* kb2 = nullptr;
                if ((rc = utPoolAlloc(pool, &kb2, PD_KEY_BUFFER, 1))) return rc;
                // Uses the orientation that the range key call returned, and the same host table
                // and count, so both calls must keep this order.
                rc = utPredColumnKeys(asOp(in)->left, asOp(in)->right, orient, &xs, &xsl, &xp, &xpl, &nHosts, hosts,
                                      static_cast<unsigned char*>(kb2));
                if (rc) return rc;
            }
            if (chosen) *chosen = index;
        }
    }
    // IN terms that did not go into a key are rewritten here. This has to come before the sizing,
    // which must see the tree that code is generated from.
    int rc = utPredExpandIn(&residual, pool);
    if (rc) return rc;
    std::int16_t prog, host, data, rt, ent;
    // The block's parts are measured first because utPredAlloc lays out keys, hosts and program at
    // once; utPredGenOps then fills the program from the positions it hands back.
    if ((rc = utPredSize(residual, -1, &prog, &host, &data, &rt, &ent, nHosts))) return rc;
    std::int16_t first = 0, next = 0;
    if ((rc = utPredAlloc(heap, command, sk, skl, pk, pkl, xs, xsl, xp, xpl, prog, host, data, rt, ent, block,
                          nHosts, hosts, &first, &next, room)))
        return rc;
    PredBlock* b = *block;
    if ((rc = utPredGenOps(residual, b, 0, nHosts, first, &next))) return rc;
    b->necol = eqCols;
    if (pdKeyLen(b->xstoff, b->xspoff) > 0) {
        unsigned char* x = pdBase(b) + b->xstoff;
        // The flags are bits in the first word of the extra keys, so they can be set only after
        // the block has been laid out.
        if (reverse) pdPutU16(x, static_cast<std::uint16_t>(pdGetU16(x) | PD_XKEY_REVERSE));
        // Merging is tried only for a block without a host part. A nonzero result is no error: the
        // keys just go without the merged flag.
        if (pdHostLen(b) == 0 && utPredMergeKeys(b) == 0)
            pdPutU16(x, static_cast<std::uint16_t>(pdGetU16(x) | PD_XKEY_MERGED));
    }
    return 0;
}

namespace {

// Frees the pool on every way out of the entry points, error returns included.
struct WorkPool {
    Pool pool{};
    ~WorkPool() { utPredTextFree(&pool, nullptr); }
};

int parseText(const char* text, Pool* pool, qn_t** tree) {
    if (!text) return ERR_PD_SYNTAX_ERROR;
    const std::size_t n = std::strlen(text);
    void* copy = nullptr;
    int rc = utPoolAlloc(pool, &copy, n + 1, 0);
    if (rc) return rc;
    // The parser's token pointers refer to this copy, which lives as long as the nodes do. The
    // parser itself stops at ps.end and does not rely on the final zero.
    std::memcpy(copy, text, n + 1);
    PredParser ps{};
    ps.pos = static_cast<const char*>(copy);
    ps.end = ps.pos + n;
    ps.pool = pool;
    if ((rc = utPredParse(&ps, tree))) return rc;
    std::int16_t kind = 0;
    return utPredTextTypes(*tree, &kind);
}

}  // namespace

// The block is written into the caller's buffer of room bytes, with no heap involved. *length is
// set only on success. With keyCols 0 no index is offered, so the whole predicate becomes program.
int utGetPred(const char* text, void* buffer, std::int32_t room, std::int16_t* length, std::int16_t keyCols,
              std::int16_t uniqueCount, const std::uint8_t* keyBytes, std::int16_t direction) {
    if (!buffer || !length || keyCols < 0 || keyCols > 128 || (keyCols > 0 && !keyBytes)) return ERR_PD_SYNTAX_ERROR;
    WorkPool work;
    qn_t* tree = nullptr;
    int rc = parseText(text, &work.pool, &tree);
    if (rc) return rc;
    // The index counts as unique only when uniqueCount equals keyCols; 1 of 2 columns gives 0.
    PredIndexDesc d{keyCols, static_cast<std::int16_t>(uniqueCount == keyCols ? 1 : 0), keyBytes};
    PredBlock* b = static_cast<PredBlock*>(buffer);
    std::int16_t chosen = -1;
    rc = utPredTextCompile(tree, &d, keyCols != 0 ? 1 : 0, direction, &b, &chosen, nullptr, 0, nullptr, nullptr,
                           &work.pool, room);
    if (rc) return rc;
    *length = b->tlen;
    return 0;
}

// Uses the same grammar as utGetPred, but no keys are built, and the result is compiled for the
// given target kind and length. IN terms still have to be expanded before compiling.
int utGetExpr(const char* text, void* buffer, std::int32_t room, std::int16_t* length, std::uint16_t targetKind,
              std::int16_t targetLen) {
    if (!buffer || !length) return ERR_PD_SYNTAX_ERROR;
    WorkPool work;
    qn_t* tree = nullptr;
    int rc = parseText(text, &work.pool, &tree);
    if (rc) return rc;
    if ((rc = utPredExpandIn(&tree, &work.pool))) return rc;
    PredBlock* b = static_cast<PredBlock*>(buffer);
    rc = utPredCompile(tree, &b, nullptr, nullptr, targetKind, targetLen, 0, 0, room);
    if (rc) return rc;
    *length = b->tlen;
    return 0;
}
