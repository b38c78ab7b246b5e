// Internals shared by the buffer pool's source files: the recency list, the
// hash buckets and the request's held-page stack.
#pragma once
#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/page/pgstore.h"
#include "ut/src/uterrno.h"

struct db_act;

// Moves a frame to the most-recently-used end (inline: every pin of a page
// found in the pool moves its frame).
inline void bufPromote(BufPool* pool, cdbBuf* f) {
    if (pool->mru == f) return;
    // unlink
    if (f->blk != nullptr) f->blk->flk = f->flk;
    if (f->flk != nullptr) f->flk->blk = f->blk;
    if (pool->lru == f) pool->lru = f->blk;
    // link at the head
    f->blk = nullptr;
    f->flk = pool->mru;
    if (pool->mru != nullptr) pool->mru->blk = f;
    pool->mru = f;
    if (pool->lru == nullptr) pool->lru = f;
}
// Moves a frame to the least-recently-used end.
void bufDemote(BufPool* pool, cdbBuf* f);
// Unlinks a frame from the bucket of its page number; false when it is not there.
bool bufUnhash(BufPool* pool, cdbBuf* f);
void bufHash(BufPool* pool, cdbBuf* f);
// Pushes a frame on the request's held-page stack (inline: every pin ends here).
inline int bufPush(db_act* act, cdbBuf* f) {
    // The request block has room for 15 pinned pages; a sixteenth would be a
    // pin nobody could release.
    if (act->nHeld < 0 || act->nHeld >= ACT_MAX_HELD) return ENG_ERR1(act, ERR_ENG_INTNL, act->nHeld);
    act->held[act->nHeld++] = f;
    return RTN_OK;
}
// The start serial of the request's transaction (zero without one).
inline Serial bufTranStart(db_act* act) { return act->tr != nullptr ? pgHooks()->tranStart(act) : Serial{0, 0}; }

// bufPoolOf and bufFrameOf for the pin and unpin of every page: the same
// checks (a valid database block, a store with its mark, a pool with frames;
// an address inside the pool's pages) without the calls through the page
// store's accessor.
inline BufPool* bufPoolInline(db_act* act) {
    if (act == nullptr || !dbMainValid(act->dbm)) return nullptr;
    PgStore* s = act->dbm->pgStore;
    return s != nullptr && s->mark == PGSTORE_MARK && s->pool.nBufs != 0 ? &s->pool : nullptr;
}
inline cdbBuf* bufFrameIn(BufPool* pool, const void* addr) {
    if (pool == nullptr || addr == nullptr) return nullptr;
    auto a = reinterpret_cast<std::uintptr_t>(addr), base = reinterpret_cast<std::uintptr_t>(pool->pages);
    if (a < base) return nullptr;
    std::uintptr_t i = (a - base) / PG_PAGE_SIZE;
    if (i >= pool->nBufs) return nullptr;
    return &pool->first[i];
}
