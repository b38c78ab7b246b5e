// Helpers shared by the ON transform's files: error recording with the
// source place, allocation from the statement's command memory, node makers
// and the walk over an expression's operands.
#pragma once
#include <cstddef>

#include "sql/on/on.h"

// Records code with its place and three values (the text cleared) and
// unwinds.
[[noreturn]] void onFail(OnStmt* s, int code, int line, const char* file, int v1 = 0, int v2 = 0, int v3 = 0);
// The same with the error text ": limit".
[[noreturn]] void onFailLimit(OnStmt* s, int code, int limit, int line, const char* file, int v1 = 0);

#define ON_FAIL(s, code, ...) onFail((s), (code), __LINE__, __FILE_NAME__ __VA_OPT__(, ) __VA_ARGS__)
#define ON_FAIL_LIMIT(s, code, limit, ...) \
    onFailLimit((s), (code), (limit), __LINE__, __FILE_NAME__ __VA_OPT__(, ) __VA_ARGS__)

// Zero-filled bytes; a heap failure records 5001 with the heap's code.
void* onAlloc(OnStmt* s, std::size_t size);
qn_t** onNewArray(OnStmt* s, int count);

// A zero-filled node of kind (6104 for a kind without a size).
qn_t* onNewQn(OnStmt* s, int kind);
template <class T>
T* onNew(OnStmt* s, int kind) {
    return static_cast<T*>(onNewQn(s, kind));
}
qnOp* onNewOp(OnStmt* s, int kind, qn_t* left, qn_t* right);
qnUnary* onNewUnary(OnStmt* s, int kind, qn_t* operand);
qnList* onNewProject(OnStmt* s, int count, qn_t** items, qn_t* input);
qnPair* onNewFilter(OnStmt* s, qn_t* cond, qn_t* input);
qn_t* onDup(OnStmt* s, const qn_t* n);
// old AND cond, or cond alone when there is no old.
qn_t* onAndInto(OnStmt* s, qn_t* old, qn_t* cond);
// A ColumnMap of one source of nCol columns.
void onSetMap(std::int16_t* map, int nCol);

// The node's type description, or all zero for a node without one.
TypeDesc onTypeOf(const qn_t* n);
int onNulOf(const qn_t* n);

// The comparison with its operands exchanged (< to >), and its negation (< to >=).
int onMirrorOp(int k);
int onNegateOp(int k);

inline bool onIsComparison(int k) { return k >= q_LES && k <= q_GRT; }
inline bool onIsAggFn(int k) { return k == q_MINOP || k == q_MAXOP || k == q_AVG || k == q_COUNT || k == q_SUM; }
inline bool onIsConstLike(int k) { return k == q_CONST || k == q_NULL || k == q_DEFAULT; }

// Calls f on each operand slot of an expression node: both operands of a
// binary operator, the operand of a unary one, the arguments of a function
// call, the members of a value list or list, the bounds of a range. The
// query and the context list of a subquery are not operands.
template <class F>
void onForOperands(qn_t* n, F&& f) {
    if (n == nullptr) return;
    const int k = n->nTyp;
    if (qtIsBinOp(k)) {
        auto* op = static_cast<qnOp*>(n);
        f(&op->left);
        f(&op->right);
    } else if (qtIsUnOp(k) && k != q_CURRENT) {
        f(&static_cast<qnUnary*>(n)->operand);
    } else if (k == q_UDF) {
        auto* u = static_cast<qnUdf*>(n);
        for (int i = 0; u->args != nullptr && i < u->argc; ++i) f(&u->args[i]);
    } else if (k == q_LIST || k == q_VALLIST) {
        auto* l = static_cast<qnList*>(n);
        for (int i = 0; l->items != nullptr && i < l->count; ++i) f(&l->items[i]);
    } else if (k == q_RANGE) {
        auto* r = static_cast<qnRange*>(n);
        f(&r->low);
        f(&r->high);
    }
}

// The members of a subquery's context list (null count 0).
inline int onCxtCount(const qnSubq* q) {
    return q->cxt != nullptr ? static_cast<const qnList*>(q->cxt)->count : 0;
}
inline qn_t** onCxtItems(const qnSubq* q) {
    return q->cxt != nullptr ? static_cast<const qnList*>(q->cxt)->items : nullptr;
}

// The trace bits of the ON tree (0 none, 1 dump, 2 dump and stop) and the
// sink the traces go to.
int onTraceLevel(const OnStmt* s);
std::FILE* onTraceOut(const OnStmt* s);

// Block-internal steps.
void onPlaceOverBlock(OnStmt* s, qn_t** slot, on_t** current);
void onPushFilters(OnStmt* s, on_t* start, qn_t** filterSlot, int* nSubq);
void onMadFilters(OnStmt* s, on_t* mad, qn_t** filterSlot, int* nSubq);
void onShiftColumns(qn_t* expr);
void onSortProject(OnStmt* s, qnSort* sort);
void onMadTransform(OnStmt* s, qn_t** slot, qnMGroup* m, int* state, int* nCol, on_t** out, std::int16_t* map);
void onJoin(OnStmt* s, qn_t** joinSlot, int* total, on_t* join, std::int16_t* map, int isNew);
void onMapTree(OnStmt* s, qn_t** slot, int* nCol, on_t* on, std::int16_t* map);
void onMapColumns(OnStmt* s, qn_t** slot, std::int16_t* map, on_t* on, qn_t* top);
void onShiftRefs(qn_t* expr, int offset, int pos, std::int16_t* map, int track);
// The rule that gives a group or sort the output list of its input,
// materialising an input whose outputs are computed (always for a MAD input
// when alwaysMad is set). Null list when the input has none.
void onInputList(OnStmt* s, on_t* over, int alwaysMad, int* count, qn_t*** list);
void onLiftChain(OnStmt* s, qn_t* join, qn_t** root, qn_t** lastBottom, std::int16_t* map, qn_t** memberSlot,
                 int pos, int c);
void onTransformSort(OnStmt* s, qn_t** slot, int* state, int* nCol, std::int16_t* map, on_t** out);
void onTransformDistinct(OnStmt* s, qn_t** slot, int* state, int* nCol, std::int16_t* map, on_t** out);
qnSortCol* onNewSortKey(OnStmt* s, qn_t* expr);
