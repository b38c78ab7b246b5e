// Test helpers of the predicate modules: query-tree nodes from a pool.
#pragma once
#include <cstring>

#include "sql/qt/qtnode.h"
#include "ut/src/utmem.h"
#include "ut/src/utval.h"

// Builds query trees by hand for tests, without going through the text parser. The node helpers
// call make, which takes the memory from the struct's own pool and sets the node kind; the results
// are then nested, for example op(q_EQL, col(1), i(5)). The destructor frees the pool, so a tree
// must not be used after its TpNodes is gone.
struct TpNodes {
    Pool pool{};
    ~TpNodes() { utPoolFree(pool.head); }

    template <class T>
    T* make(int kind) {
        void* p = nullptr;
        // Nodes smaller than 256 bytes still get 256.
        utPoolAlloc(&pool, &p, sizeof(T) < 256 ? 256 : sizeof(T), 1);
        auto* n = static_cast<T*>(p);
        n->nTyp = static_cast<std::int16_t>(kind);
        return n;
    }
    qn_t* op(int kind, qn_t* l, qn_t* r) {
        auto* n = make<qnOp>(kind);
        n->left = l;
        n->right = r;
        return n;
    }
    qn_t* un(int kind, qn_t* c) {
        auto* n = make<qnUnary>(kind);
        n->operand = c;
        return n;
    }
    // The default source -1 is stored as 65535 and marks a column of the tested row; pass 0 or
    // more for an outer source.
    qn_t* col(int c, int sdt = SDT_INT, int len = 4, int source = -1) {
        auto* n = make<qnSc>(q_SC);
        n->source = static_cast<std::uint16_t>(source);
        n->column = static_cast<std::uint16_t>(c);
        n->tl.type = static_cast<std::int16_t>(sdt);
        n->tl.len = static_cast<std::int16_t>(len);
        return n;
    }
    qn_t* i(std::int32_t v) {
        auto* n = make<qnConst>(q_CONST);
        n->tl.type = SDT_INT;
        n->tl.len = 4;
        std::memcpy(n->value, &v, 4);
        return n;
    }
    // A 4-byte float constant, unlike the parser's FLT literals, which hold an 8-byte double.
    qn_t* f4(float v) {
        auto* n = make<qnConst>(q_CONST);
        n->tl.type = SDT_FLT;
        n->tl.len = 4;
        std::memcpy(n->value, &v, 4);
        return n;
    }
    // The value is stored without a closing zero, so only tl.len tells its end. The text must fit
    // the node's value bytes.
    qn_t* str(const char* s, int sdt = SDT_CHR) {
        auto* n = make<qnConst>(q_CONST);
        n->tl.type = static_cast<std::int16_t>(sdt);
        n->tl.len = static_cast<std::int16_t>(std::strlen(s));
        std::memcpy(n->value, s, std::strlen(s));
        return n;
    }
    qn_t* parm(int no, int sdt = SDT_INT, int len = 4) {
        auto* n = make<qnParm>(q_PARM);
        n->parmNo = static_cast<std::uint16_t>(no);
        n->tl.type = static_cast<std::int16_t>(sdt);
        n->tl.len = static_cast<std::int16_t>(len);
        return n;
    }
    qn_t* range(qn_t* lo, qn_t* hi) {
        auto* n = make<qnRange>(q_RANGE);
        n->low = lo;
        n->high = hi;
        return n;
    }
    qn_t* list(std::initializer_list<qn_t*> items) {
        auto* n = make<qnList>(q_LIST);
        void* p = nullptr;
        utPoolAlloc(&pool, &p, sizeof(qn_t*) * (items.size() + 1), 1);
        n->items = static_cast<qn_t**>(p);
        // The count serves as the next index and is not set here, so it relies on the node
        // starting out zeroed.
        for (qn_t* e : items) n->items[n->count++] = e;
        return n;
    }
};
