// Order descriptors of the alternative planner: copying, permuting,
// normalising and matching orders, where columns of one equivalence class
// (joined by equality) count as the same column.
#include <cstring>
#include <utility>

#include "sql/npl/npl.h"

// Answers whether rows in one order also satisfy another. ordClass looks up a column's equivalence
// class, ordEquivalent builds column equality on it, and normalising and matching use that
// equality throughout. ordMeets is the outer step: it copies the required and delivered orders,
// lets ordMatch count the leading items that agree, and turns the signed count into yes, reversed
// or no.
int ordClass(const on_t* block, int s, int col) {
    if (block == nullptr || block->equiv == nullptr || s < 0 || s >= ON_SOURCE_SLOTS) return -1;
    for (const OnEquivEntry* e = block->equiv->chain[s]; e != nullptr; e = e->next)
        if (e->col == col) return e->cls;
    return -1;
}

int ordEquivalent(const on_t* block, const OrderItem& a, const OrderItem& b) {
    if (a.src == b.src && a.col == b.col) return 1;
    // Class 0 holds columns without an equality partner: each is equal
    // only to itself.
    const int ca = ordClass(block, a.src, a.col);
    // Testing for greater than 0 also rules out -1, the result for a column not found, so two
    // unknown columns do not pass as equal.
    return ca > 0 && ca == ordClass(block, b.src, b.col) ? 1 : 0;
}

// A count out of range is cut to the array bounds, and a missing source gives an empty order. The
// next link is not copied, so the copy stands for one descriptor and not for its chain.
void ordCopy(OrderDesc* dst, const OrderDesc* src) {
    if (dst == nullptr) return;
    if (src == nullptr) {
        dst->count = 0;
        return;
    }
    dst->count = src->count < 0 ? 0 : (src->count > PL_MAX_ORDER ? PL_MAX_ORDER : src->count);
    std::memcpy(dst->items, src->items, sizeof dst->items);
}

// perm[i] is the old place of the item that moves to i: (a, b, c) with 2, 0, 1 becomes (c, a, b).
// An entry out of range leaves its place unchanged.
void ordPermute(OrderDesc* order, const std::int16_t* perm) {
    if (order == nullptr || perm == nullptr) return;
    const int n = order->count < 0 ? 0 : (order->count > PL_MAX_ORDER ? PL_MAX_ORDER : order->count);
    OrderItem old[PL_MAX_ORDER];
    std::memcpy(old, order->items, sizeof old);
    for (int i = 0; i < n; ++i)
        if (perm[i] != i && perm[i] >= 0 && perm[i] < n) order->items[i] = old[perm[i]];
}

// A column equal to an earlier one cannot change the order any more and is removed. With a.x =
// b.x, the order (a.x, c.y, b.x) shrinks to (a.x, c.y).
void ordNormalize(const on_t* block, OrderDesc* order) {
    if (order == nullptr) return;
    if (order->count > PL_MAX_ORDER) order->count = PL_MAX_ORDER;
    if (order->count < 2) return;
    bool drop[PL_MAX_ORDER] = {};
    for (int i = order->count - 1; i >= 1; --i)
        for (int k = 0; k < i && !drop[i]; ++k)
            if (ordEquivalent(block, order->items[k], order->items[i])) drop[i] = true;
    int n = 0;
    for (int i = 0; i < order->count; ++i)
        if (!drop[i]) order->items[n++] = order->items[i];
    order->count = n;
}

// The result is the number of leading items matched, negative when the directions are all
// opposite. Delivered (x asc, y desc) against (x desc, y asc) gives -2, but against (x desc, y
// desc) gives -1, as y breaks the pattern. Both orders are normalised in place, and a may be
// rearranged.
void ordMatch(const on_t* block, OrderDesc* a, OrderDesc* b, int reorder, std::int16_t* perm, std::int16_t* result) {
    *result = 0;
    if (perm != nullptr)
        for (int i = 0; i < PL_MAX_ORDER; ++i) perm[i] = static_cast<std::int16_t>(i);
    if (a == nullptr || b == nullptr || a->count <= 0 || b->count <= 0) return;
    ordNormalize(block, a);
    ordNormalize(block, b);
    int state = 0;   // 1 same direction, 2 opposite
    int r = 0;
    for (int k = 0; k < b->count && k < a->count && r < a->count; ++k) {
        int j = -1;
        for (int i = k; i < a->count && j < 0; ++i)
            if (ordEquivalent(block, a->items[i], b->items[k])) j = i;
        bool found = j >= 0;
        // An item without a fixed direction neither sets the state nor contradicts it.
        if (found && a->items[j].dsc != PL_ORD_ANY && b->items[k].dsc != PL_ORD_ANY) {
            const bool agree = a->items[j].dsc == b->items[k].dsc;
            if (state == 0) state = agree ? 1 : 2;
            else if ((state == 1 && !agree) || (state == 2 && agree)) found = false;
        }
        // Only leading items count: an item that is not delivered in its
        // place ends the match, or a later one would claim an order the rows
        // do not have.
        if (!found) break;
        if (j != k) {
            // The column is delivered, but at a later place; it may be moved forward only if the
            // caller allows it.
            if (reorder == 0) break;
            std::swap(a->items[k], a->items[j]);
            if (perm != nullptr) std::swap(perm[k], perm[j]);
        }
        r = k + 1;
    }
    *result = static_cast<std::int16_t>(state == 2 ? -r : r);
}

int ordMeets(const on_t* block, const OrderDesc* delivered, const OrderDesc* required) {
    if (required == nullptr || required->count <= 0) return 1;
    OrderDesc b{};
    ordCopy(&b, required);
    ordNormalize(block, &b);
    // When no required item has a direction, any sequence of the columns will do, so ordMatch may
    // reorder. One fixed direction makes the sequence binding.
    bool any = true;
    for (int i = 0; i < b.count; ++i)
        if (b.items[i].dsc != PL_ORD_ANY) any = false;
    // The chain holds alternative orders of the same rows, and the first one that covers the whole
    // requirement decides.
    for (int guard = 0; delivered != nullptr && guard <= PL_MAX_JOIN; delivered = delivered->next, ++guard) {
        // Fresh copies for each alternative, because ordMatch changes its arguments.
        OrderDesc a{}, bb{};
        ordCopy(&a, delivered);
        ordCopy(&bb, &b);
        std::int16_t r = 0;
        ordMatch(block, &a, &bb, any ? 1 : 0, nullptr, &r);
        if (r == bb.count) return 1;
        if (r == -bb.count) return -1;
    }
    return 0;
}
