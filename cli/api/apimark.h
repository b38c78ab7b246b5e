// The two truncates of a statement's execution memory (its result key, a
// command list of the connection's heap) that every execution, the end of
// every result and every close make. Nearly always nothing was allocated
// since the mark (a prepared query keeps its row cursor and parameter room
// below it) or there is no mark left: then the list is left exactly as the
// heap's own call would leave it, in place, and the call is made only when
// there is something to release.
#pragma once
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

// utHeapTruncateMark(heap, HEAP_LVL_CMD, list): releases what the list
// gained since its mark and marks it again at its newest block.
inline int apiTruncateMark(Heap* heap, HeapCmdList** list) {
    HeapCmdList* l = *list;
    // A list with blocks whose mark is its newest block or missing loses
    // nothing and is marked at its newest block.
    if (l != nullptr && l->head != nullptr && (l->mark == l->head || l->mark == nullptr)) {
        l->mark = l->head;
        return RTN_OK;
    }
    return utHeapTruncateMark(heap, HEAP_LVL_CMD, list);
}

// utHeapTruncate(heap, HEAP_LVL_CMD, list): releases what the list gained
// since its mark and clears the mark; ERR_HEAP_NO_MARK without one.
inline int apiTruncate(Heap* heap, HeapCmdList** list) {
    HeapCmdList* l = *list;
    if (l != nullptr && l->head != nullptr) {
        if (l->mark == nullptr) return ERR_HEAP_NO_MARK;
        if (l->mark == l->head) {
            l->mark = nullptr;
            return RTN_OK;
        }
    }
    return utHeapTruncate(heap, HEAP_LVL_CMD, list);
}
