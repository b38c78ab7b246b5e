// LIKE to key ranges: a LIKE whose pattern starts with literal bytes gets
// range factors on its column that an index can use; the LIKE stays as a
// filter. Character values compare blank-padded, so the lower bound must
// admit values that continue the prefix with bytes below a blank.
#include <cstring>
#include <vector>

#include "sql/lx/lxsess.h"
#include "sql/opt/opt.h"
#include "ut/src/uterrno.h"

namespace {

qnConst* newConst(SCMD* stmt, const qnConst* like, const unsigned char* bytes, int len) {
    qnConst* c = nullptr;
    qtNewConst(stmt, &c, len);
    c->tl = like->tl;
    c->tl.len = static_cast<std::int16_t>(len);
    c->nul = 0;
    std::memcpy(c->value, bytes, static_cast<std::size_t>(len));
    return c;
}

void addFactor(SCMD* stmt, on_t* on, int kind, qn_t* left, qnConst* value, const qnExpr* like) {
    qn_t* n = nullptr;
    qtNewNode(stmt, &n, kind);
    auto* op = static_cast<qnOp*>(n);
    op->tl = like->tl;
    op->nul = like->nul;
    op->left = left;
    op->right = value;
    ++on->nFac;
    fa_t& f = on->faArr[on->nFac];
    f = fa_t{};
    f.faExp = op;
    f.likeMark = 2;
}

}  // namespace

void optLikeRange(SCMD* stmt, on_t* on) {
    const int n = on->nFac;
    for (int i = 1; i <= n && on->faArr != nullptr; ++i) {
        fa_t& f = on->faArr[i];
        qn_t* e = f.faExp;
        if (e == nullptr || (e->nTyp != q_LIKE && e->nTyp != q_ESCAPE)) continue;
        if (f.likeMark == 1) return;   // the block was done before
        f.likeMark = 1;
        if (on->nFac >= ON_MAX_FACTORS) return;
        bool hasEscape = false;
        unsigned char esc = 0;
        qn_t* like = e;
        if (e->nTyp == q_ESCAPE) {
            const qn_t* r = static_cast<qnOp*>(e)->right;
            if (r == nullptr || r->nTyp != q_CONST) PL_FAIL(stmt, ERR_SQL_INTERNAL, r != nullptr ? r->nTyp : 0);
            esc = static_cast<const qnConst*>(r)->value[0];
            hasEscape = true;
            like = static_cast<qnOp*>(e)->left;
        }
        if (like == nullptr || like->nTyp != q_LIKE) continue;
        auto* op = static_cast<qnOp*>(like);
        if (op->right == nullptr || op->right->nTyp != q_CONST) continue;
        const auto* pat = static_cast<const qnConst*>(op->right);
        const int len = pat->tl.len > 0 ? pat->tl.len : 0;
        const unsigned char* p = pat->value;
        std::vector<unsigned char> buf(static_cast<std::size_t>(len) + 1);
        unsigned char* prefix = buf.data();
        const int room = len;
        int m = 0;
        bool wildcard = false;
        for (int j = 0; j < len && m < room; ++j) {
            const unsigned char b = p[j];
            if (hasEscape && b == esc) {
                if (++j < len) prefix[m++] = p[j];
            } else if (b == '%' || b == '_') {
                wildcard = true;
                break;
            } else if (PlDoubleByte != 0 && b >= 0x81 && b <= 0xFE) {
                // A lead byte at the end of the pattern is copied alone.
                prefix[m++] = b;
                if (j + 1 < len && m < room) prefix[m++] = p[++j];
            } else {
                prefix[m++] = b;
            }
        }
        if (m == 0) continue;
        if (!wildcard) {
            addFactor(stmt, on, q_EQL, op->left, newConst(stmt, pat, prefix, m), op);
            continue;
        }
        // Lower bound: the prefix with its last byte lowered by one, so that
        // a value continuing the prefix with a byte below blank (which sorts
        // below the blank-padded prefix itself) is still admitted. A last
        // byte of 0 leaves no lower bound.
        if (prefix[m - 1] != 0) {
            std::vector<unsigned char> low(prefix, prefix + m);
            --low[m - 1];
            addFactor(stmt, on, q_GEQ, op->left, newConst(stmt, pat, low.data(), m), op);
        }
        if (on->nFac >= ON_MAX_FACTORS) continue;
        // Upper bound: the prefix increased by one in its last byte, with
        // the carry of an overflowing 0xFF; none when the first byte overflows.
        int k = m - 1;
        while (k >= 0 && prefix[k] == 0xFF) --k;
        if (k < 0) continue;
        std::vector<unsigned char> high(prefix, prefix + k + 1);
        ++high[k];
        addFactor(stmt, on, q_LES, op->left, newConst(stmt, pat, high.data(), k + 1), op);
    }
}
