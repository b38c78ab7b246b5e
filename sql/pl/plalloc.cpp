// Plan memory: plan nodes, order descriptors and column lists from the
// statement's command memory, with per-kind free lists in the planning
// context so that the join search's throw-away candidates do not grow the
// heap. Nothing goes back to the heap before the statement ends.
#include <cstring>

#include "sql/lx/lxsess.h"
#include "sql/npl/npl.h"
#include "sql/opt/opbitset.h"
#include "sql/pl/plan.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

// Supplies planner memory by popping a free list in the planning context and falling back on
// zeroed command memory. Two allocator families share those lists, and nplActive decides which one
// plAlloc serves, while plFree then does nothing. The classic family gives up a node's bit sets on
// release and creates new ones on reuse, whereas the alternative family leaves emptied sets
// attached to the node. Callers must drop their pointers on release, because the next request may
// hand out the same memory.
int InMadFlag = 0;
int PlDoubleByte = 0;
int PlBufferPages = 20;

float plJoinBuffer() { return static_cast<float>(PlBufferPages > 20 ? PlBufferPages : 20); }

// The error is recorded before it is raised, so whoever catches it finds the details in the
// statement. The function is declared noreturn, and code after PL_FAIL relies on that instead of
// checking again.
void plFail(SCMD* stmt, int code, int line, const char* file, int v1, int v2) {
    svSetError(stmt, stmt->session, code, line, file, v1, v2, 0);
    svRaiseError(stmt, code);
}

// Does not return null: a failed allocation raises an error. The zero fill gives fresh nodes null
// links, children and sets, which the code below depends on.
void* plMem(SCMD* stmt, std::size_t size) {
    void* p = nullptr;
    const int rc = utHeapAlloc(stmt->session->heap, HEAP_LVL_CMD, size, &p, &stmt->cmhp);
    if (rc != 0 || p == nullptr) PL_FAIL(stmt, ERR_OUT_OF_MEMORY, rc);
    std::memset(p, 0, size);
    return p;
}

namespace {

// Also the bounds check for freePl, whose slot 0 is unused.
bool validType(int type) { return type >= PL_SCAN && type <= PL_TEMP; }

// Only a scan gets faSet and only a join gets mjSet; in other fresh nodes they stay null, which
// nplCopy tests for.
void newSets(SCMD* stmt, pl_t* n, int type) {
    n->myFactors = bsNew(stmt);
    n->srcSet = bsNew(stmt);
    n->keyFactors = bsNew(stmt);
    if (type == PL_SCAN) n->faSet = bsNew(stmt);
    if (type == PL_JOIN) n->mjSet = bsNew(stmt);
}

}  // namespace

void plAlloc(SCMD* stmt, PlanContext* cx, int type, pl_t** out) {
    if (nplActive()) {
        nplAlloc(stmt, cx, type, out);
        return;
    }
    if (!validType(type)) PL_FAIL(stmt, ERR_SQL_INTERNAL, type);
    pl_t* n = cx->freePl[type];
    if (n != nullptr) {
        // A reused node keeps its previous values; callers set what they use.
        cx->freePl[type] = n->link;
        n->link = nullptr;
        // A node the alternative planner released has no input array.
        if (type == PL_JOIN && n->pjArr == nullptr)
            n->pjArr = static_cast<pl_t**>(plMem(stmt, sizeof(pl_t*) * PL_MAX_JOIN));
    } else {
        n = static_cast<pl_t*>(plMem(stmt, sizeof(pl_t)));
        if (type == PL_JOIN) n->pjArr = static_cast<pl_t**>(plMem(stmt, sizeof(pl_t*) * PL_MAX_JOIN));
    }
    // Needed for reused nodes too, since plFree gave their sets back.
    newSets(stmt, n, type);
    n->pType = type;
    *out = n;
}

// Releases a join together with all its inputs, so a caller that wants to keep an input must take
// it out of pjArr first.
void plFree(SCMD* stmt, PlanContext* cx, pl_t* node) {
    if (node == nullptr || !validType(node->pType) || nplActive()) return;
    bsFree(node->myFactors);
    bsFree(node->srcSet);
    bsFree(node->keyFactors);
    if (node->pType != PL_JOIN) {
        // The order goes back to its free list; the node must not keep it,
        // or a reuse would share it with the descriptor's next owner.
        plOrdFree(stmt, cx, node->oOrd);
        node->oOrd = nullptr;
    }
    if (node->pType == PL_JOIN && node->pjArr != nullptr) {
        // Every slot is visited because nJoin is not consulted; null slots return at once.
        // Clearing them keeps a reused join from pointing at nodes that are already on a free
        // list.
        for (int i = 0; i < PL_MAX_JOIN; ++i) {
            plFree(stmt, cx, node->pjArr[i]);
            node->pjArr[i] = nullptr;
        }
        // The join's own order is a chain of copies owned by nobody else.
        node->oOrd = nullptr;
    }
    // The input plan is only detached, not released; it remains the caller's concern.
    if (node->pType == PL_SORT || node->pType == PL_TEMP) node->inPlan = nullptr;
    node->link = cx->freePl[node->pType];
    cx->freePl[node->pType] = node;
}

void plOrdAlloc(SCMD* stmt, PlanContext* cx, OrderDesc** out) {
    OrderDesc* d = cx->freeOrd;
    if (d != nullptr) {
        cx->freeOrd = d->next;
        // Clears the count, the items and the old free-list link, so the descriptor starts as an
        // empty order with no successor. nplOrdAlloc resets the link alone.
        std::memset(d, 0, sizeof *d);
    } else {
        d = static_cast<OrderDesc*>(plMem(stmt, sizeof(OrderDesc)));
    }
    *out = d;
}

void plOrdFree(SCMD*, PlanContext* cx, OrderDesc* d) {
    if (d == nullptr) return;
    // The same field links order chains and the free list, so this overwrites the link to any
    // further orders. A caller that still needs them must read next beforehand.
    d->next = cx->freeOrd;
    cx->freeOrd = d;
}

OrderDesc* plOrdCopy(SCMD* stmt, PlanContext* cx, const OrderDesc* d) {
    OrderDesc* head = nullptr;
    OrderDesc** tail = &head;
    // At most 32 descriptors are copied, which also ends the loop on a chain that runs in a
    // circle.
    for (int guard = 0; d != nullptr && guard < PL_MAX_JOIN + 1; d = d->next, ++guard) {
        OrderDesc* c = nullptr;
        plOrdAlloc(stmt, cx, &c);
        c->count = d->count;
        std::memcpy(c->items, d->items, sizeof c->items);
        *tail = c;
        // Appending through the address of the last link keeps the chain's order, and plOrdAlloc
        // has already set that link to null.
        tail = &c->next;
    }
    return head;
}

// ---------------------------------------------------------------------------
// The alternative planner's allocators.

void nplAlloc(SCMD* stmt, PlanContext* cx, int type, pl_t** out) {
    if (!validType(type)) PL_FAIL(stmt, ERR_SQL_INTERNAL, type);
    pl_t* n = cx->freePl[type];
    if (n != nullptr) {
        cx->freePl[type] = n->link;
        n->link = nullptr;
    } else {
        n = static_cast<pl_t*>(plMem(stmt, sizeof(pl_t)));
        // Only fresh nodes need sets; a node released by nplFree brings its own, already emptied.
        newSets(stmt, n, type);
    }
    n->pType = type;
    *out = n;
}

void nplFree(PlanContext* cx, pl_t* node) {
    if (node == nullptr || !validType(node->pType)) return;
    const int type = node->pType;
    // The set pointers must outlive the memset below, because nplAlloc creates none for a reused
    // node. The type is restored as well.
    BitSet* k = node->keyFactors;
    BitSet* s = node->srcSet;
    BitSet* m = node->myFactors;
    BitSet* f = node->faSet;
    BitSet* j = node->mjSet;
    bsClear(k);
    bsClear(s);
    bsClear(m);
    bsClear(f);
    bsClear(j);
    std::memset(node, 0, sizeof *node);
    node->pType = type;
    node->keyFactors = k;
    node->srcSet = s;
    node->myFactors = m;
    node->faSet = f;
    node->mjSet = j;
    node->link = cx->freePl[type];
    cx->freePl[type] = node;
}

// Children go first, since nplFree wipes the pointers that lead to them. Each node may occur only
// once in the tree, or it would enter a free list twice.
void nplFreeTree(SCMD* stmt, PlanContext* cx, pl_t* node) {
    if (node == nullptr) return;
    if (node->pType == PL_JOIN) {
        nplFreeTree(stmt, cx, node->left);
        nplFreeTree(stmt, cx, node->right);
    } else if (node->pType == PL_SORT || node->pType == PL_TEMP) {
        nplFreeTree(stmt, cx, node->inPlan);
    }
    nplFree(cx, node);
}

// Copies the tree node by node, with separate bit sets. Orders, merge keys and column lists are
// copied as pointers and stay shared with the source.
void nplCopy(SCMD* stmt, PlanContext* cx, const pl_t* src, pl_t** out) {
    if (src == nullptr) {
        *out = nullptr;
        return;
    }
    const bool wrapped = src->pType == PL_SORT || src->pType == PL_TEMP;
    pl_t* c = nullptr;
    // Sort and temp nodes carry the same sets, so either copy can come from the sort list. The
    // struct assignment below then restores the real type.
    nplAlloc(stmt, cx, wrapped ? PL_SORT : src->pType, &c);
    // The assignment overwrites these with the source's pointers. They are put back afterwards and
    // filled by content, otherwise clearing one plan's sets would empty the other's.
    BitSet* k = c->keyFactors;
    BitSet* s = c->srcSet;
    BitSet* m = c->myFactors;
    BitSet* f = c->faSet;
    BitSet* j = c->mjSet;
    *c = *src;
    c->link = nullptr;
    c->keyFactors = k;
    c->srcSet = s;
    c->myFactors = m;
    c->faSet = f;
    c->mjSet = j;
    bsCombine(c->keyFactors, src->keyFactors, BS_COPY);
    bsCombine(c->srcSet, src->srcSet, BS_COPY);
    bsCombine(c->myFactors, src->myFactors, BS_COPY);
    if (c->faSet != nullptr) bsCombine(c->faSet, src->faSet, BS_COPY);
    if (c->mjSet != nullptr) bsCombine(c->mjSet, src->mjSet, BS_COPY);
    if (src->pType == PL_JOIN) {
        nplCopy(stmt, cx, src->left, &c->left);
        nplCopy(stmt, cx, src->right, &c->right);
    } else if (wrapped) {
        nplCopy(stmt, cx, src->inPlan, &c->inPlan);
    }
    *out = c;
}

void nplOrdAlloc(SCMD* stmt, PlanContext* cx, OrderDesc** out) {
    OrderDesc* d = cx->freeOrd;
    if (d != nullptr) {
        cx->freeOrd = d->next;
        d->next = nullptr;   // a reused descriptor keeps its items
    } else {
        d = static_cast<OrderDesc*>(plMem(stmt, sizeof(OrderDesc)));
    }
    *out = d;
}

void nplOrdFree(PlanContext* cx, OrderDesc* d) { plOrdFree(nullptr, cx, d); }

// Capacities double per class from 10 up to 5120. A request for 25 items passes 10 and 20 and gets
// class 2 with room for 40; more than 5120 raises an error.
void nplListAlloc(SCMD* stmt, PlanContext* cx, int n, PlColList** out) {
    int cls = 0;
    int cap = 10;
    while (cls < PL_LIST_CLASSES && cap < n) {
        ++cls;
        cap *= 2;
    }
    if (cls >= PL_LIST_CLASSES) PL_FAIL(stmt, ERR_SQL_INTERNAL, n);
    PlColList* l = cx->freeList[cls];
    if (l != nullptr) {
        cx->freeList[cls] = l->link;
        l->link = nullptr;
    } else {
        l = static_cast<PlColList*>(plMem(stmt, sizeof(PlColList)));
        l->items = static_cast<std::uint32_t*>(plMem(stmt, sizeof(std::uint32_t) * static_cast<std::size_t>(cap)));
    }
    l->count = 0;
    l->capacity = static_cast<std::uint16_t>(cap);
    *out = l;
}

void nplListFree(PlanContext* cx, PlColList* list) {
    if (list == nullptr) return;
    int cls = 0;
    // Finds the class again from the capacity by the same doubling, 40 giving class 2, so capacity
    // must not be changed while the list is in use. The item array stays attached for the next
    // owner.
    for (int cap = 10; cap < list->capacity && cls < PL_LIST_CLASSES - 1; cap *= 2) ++cls;
    list->count = 0;
    list->link = cx->freeList[cls];
    cx->freeList[cls] = list;
}
