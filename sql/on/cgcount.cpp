// Counting the subqueries of a condition.
#include "sql/on/cgcount.h"

// Walks an expression recursively, passing one counter down every branch; the caller must set it
// beforehand, since it is only added to. q_CURRENT is kept out of the unary descent, and a null
// argument array ends a call's loop at once.
void cgCountSubq(const qn_t* e, std::int16_t* count) {
    if (e == nullptr) return;
    const int k = e->nTyp;
    if (k == q_SUBQ) {
        if (*count < INT16_MAX) ++*count;
        return;
    }
    if (k == q_UDF) {
        auto* u = static_cast<const qnUdf*>(e);
        for (int i = 0; u->args != nullptr && i < u->argc; ++i) cgCountSubq(u->args[i], count);
        return;
    }
    if (qtIsBinOp(k)) {
        cgCountSubq(static_cast<const qnOp*>(e)->left, count);
        cgCountSubq(static_cast<const qnOp*>(e)->right, count);
        return;
    }
    if (qtIsUnOp(k) && k != q_CURRENT) cgCountSubq(static_cast<const qnUnary*>(e)->operand, count);
}
