/*
 * Builds and reshapes the nodes of one statement's parse tree. Interior nodes get their storage
 * from lxAlloc, which raises on failure, so callers never test for null. Lists run through the
 * next links, and lxChainCompare turns such a list into nested two-child nodes. The NOT, operator
 * and negation helpers allocate nothing and rewrite the node they are given.
 */
#include "sql/lx/lxnode.h"

#include <cstdint>
#include <limits>

#include "sql/lx/lxsess.h"
#include "sql/lx/lxtokens.h"
#include "ut/src/lxscan.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"
#include "ut/src/uttrace.h"

static constexpr const char* kSource = "sql/lx/lxnode";

// A negative extra counts as zero. On failure *out is not written. The payload is not cleared
// here: unused child slots read as null because the heap hands out zeroed memory.
void lxAlloc(SCMD* stmt, pn_t** out, std::int32_t extra, std::int32_t cls) {
    if (extra < 0) extra = 0;
    void* p = nullptr;
    int rc = utHeapAlloc(stmt->session->heap, HEAP_LVL_CMD, sizeof(pn_t) + static_cast<std::size_t>(extra),
                         &p, &stmt->cmhp);
    if (rc != 0) {
        svSetError(stmt, stmt->session, ERR_OUT_OF_MEMORY, __LINE__, kSource, rc, 0, 0);
        // Leaves by exception, so the null p is never used below.
        svRaiseError(stmt, ERR_OUT_OF_MEMORY);
    }
    pn_t* n = static_cast<pn_t*>(p);
    const LxParseState* ps = lxState(stmt);
    n->cls = cls;
    // Taken from whatever token is current now; a caller wanting another kind sets it afterwards,
    // as lxNodeV does.
    n->kind = ps->curToken;
    n->position = ps->token != nullptr ? ps->token->start : 0;
    n->length = extra;
    n->next = nullptr;
    *out = n;
}

pn_t* lxNodeV(SCMD* stmt, int n, std::int32_t kind, pn_t* const* children, int count) {
    pn_t* node = nullptr;
    lxAlloc(stmt, &node, 0, 0);
    node->kind = kind;
    node->position = 0;
    node->length = 0;
    if (n < 1 || n > PN_MAX_CHILDREN) {
        utTrace("lxNode: unknown node number");
        return node;
    }
    node->cls = n + 1;
    // Stops at the smaller of n and count, so a short child list is never read past its end.
    for (int i = 0; i < n && i < count; ++i) pnSetChild(node, i, children[i]);
    return node;
}

// The item may itself be a chain: [a b] and [c d] give [a b c d].
pn_t* lxAppend(SCMD* /*stmt*/, pn_t* list, pn_t* item) {
    if (list == nullptr) return item;
    pn_t* last = list;
    while (last->next != nullptr) last = last->next;
    last->next = item;
    return list;
}

pn_t* lxChainCompare(SCMD* stmt, std::int32_t joinKind, std::int32_t opKind, pn_t* left, pn_t* list) {
    // Lists may be long: build the comparisons in a stack chained through
    // their own next links, then join them from the last one back, without
    // recursion.
    pn_t* stack = nullptr;
    for (pn_t* e = list; e != nullptr;) {
        // Saved before the link is cut, or the rest of the list would be lost.
        pn_t* following = e->next;
        e->next = nullptr;
        pn_t* op = lxNode(stmt, 2, opKind, left, e);
        op->next = stack;
        stack = op;
        e = following;
    }
    pn_t* result = stack;
    if (result == nullptr) return nullptr;
    stack = result->next;
    result->next = nullptr;
    while (stack != nullptr) {
        pn_t* op = stack;
        stack = op->next;
        op->next = nullptr;
        // For three elements the stack pops op3, op2, op1: first join(op2, op3), then join(op1,
        // that).
        result = lxNode(stmt, 2, joinKind, op, result);
    }
    return result;
}

pn_t* lxNotWrap(pn_t* notLeaf, pn_t* node) {
    // Must come before the child is set, since it clears the slots too.
    std::memset(pnBytes(notLeaf), 0, PN_PAYLOAD);
    notLeaf->cls = 2;
    notLeaf->length = 0;
    pnSetChild(notLeaf, 0, node);
    return notLeaf;
}

pn_t* lxOperator(pn_t* op, pn_t* left, pn_t* right) {
    pnSetChild(op, 0, left);
    pnSetChild(op, 1, right);
    return op;
}

pn_t* lxNegate(pn_t* number) {
    switch (number->kind) {
        case TK_INT_NUM: {
            // The value never carries its own sign here, but stay defined for
            // the one value that has no positive counterpart.
            std::int32_t v = pnInt(number);
            if (v != std::numeric_limits<std::int32_t>::min()) pnSetInt(number, -v);
            break;
        }
        case TK_FLOAT_NUM:
            pnSetDouble(number, -pnDouble(number));
            break;
        case TK_DEC_NUM:
            // The first text byte is the sign's place, so it is overwritten and no digit moves.
            if (number->length > 0) pnDecText(number)[0] = '-';
            break;
        default:
            break;
    }
    return number;
}
