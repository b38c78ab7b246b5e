// The gate to the storage engine and what every builder does first.
#include <cstdint>

#include "eng/db/dbapi.h"
#include "sql/sv/svciint.h"
#include "ut/src/uttrace.h"

int ciCall(RB* rb) {
    if (rb == nullptr) return -1;
    if (rb->mark != RB_MARK) {
        rb->status = ERR_INV_RB_MARK;
        return -1;
    }
    rb->brk = 0;
    rb->busy = 1;
    const std::int32_t rc = db_call1(rb);
    rb->busy = 0;
    // The engine's result is in the status; a refusal that left none (the
    // block already inside the engine) must not read as success.
    if (rc != 0 && rb->status == 0) rb->status = ERR_INV_RB_MARK;
    return 0;
}

void ciWaitIdle(RB* rb) {
    // Another thread may hold the block inside the engine: read the byte
    // afresh on every turn.
    while (*static_cast<volatile std::uint8_t*>(&rb->busy) == 1) utIdle();
}

void ciClearArgs(RB* rb) {
    rb->pOid = nullptr;
    rb->szOid = 0;
    rb->pDh = nullptr;
    rb->szDh = 0;
    rb->pRec = nullptr;
    rb->szRec = 0;
    rb->szUsed = 0;
    rb->pCol = nullptr;
    rb->szCol = 0;
    rb->pPred = nullptr;
    rb->szPred = 0;
    rb->pPr = nullptr;
    rb->szPr = 0;
}

int ciResetRb(RB* rb) {
    ciWaitIdle(rb);
    ciClearArgs(rb);
    rb->status = 0;
    return 0;
}

int ciScratchDirectory(RB* rb, CiScratch* s, std::int64_t size) {
    const int rc = s->take(size);
    if (rc != 0) return ciRefuse(rb, ERR_OUT_OF_MEM);
    rb->pDh = s->get();
    return 0;
}

void ciCallForgetting(RB* rb, const void* own1, const void* own2) {
    ciCall(rb);
    // Most builders hand the engine only the caller's areas.
    if (own1 == nullptr && own2 == nullptr) return;
    auto forget = [&](void*& field) {
        if (field != nullptr && (field == own1 || field == own2)) field = nullptr;
    };
    forget(rb->pDh);
    forget(rb->pRec);
    forget(rb->pPr);
}
