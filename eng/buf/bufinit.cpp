/*
 * Builds the page buffer pool and maintains its two linked structures: the recency list running
 * from mru to lru, and the hash chains keyed by page number. pageInit takes page memory from the
 * top of the database's shared area, allocates the frames and buckets separately, links them, and
 * then publishes the pool in the page store. The remaining functions look up frames or relink
 * them, and the lookups find no pool while nBufs is 0.
 */
#include <cstring>

#include "eng/buf/bufpriv.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/page/pgstore.h"
#include "ut/src/uterrno.h"

BufPool* bufPoolOf(db_act* act) { return bufPoolInline(act); }

cdbBuf* bufFrameOf(db_act* act, const void* addr) { return bufFrameIn(bufPoolInline(act), addr); }

int bufMaxPins(db_act* act) {
    BufPool* pool = bufPoolOf(act);
    int most = 0;
    if (pool == nullptr) return 0;
    for (std::uint32_t i = 0; i < pool->nBufs; ++i)
        if (pool->first[i].nPin > most) most = pool->first[i].nPin;
    return most;
}

// flk points towards the lru end and blk towards the mru end. The frame is unlinked first, then
// appended behind the old lru.
void bufDemote(BufPool* pool, cdbBuf* f) {
    if (pool->lru == f) return;
    if (f->blk != nullptr) f->blk->flk = f->flk;
    if (f->flk != nullptr) f->flk->blk = f->blk;
    // This must read flk before it is cleared below; the frame's next neighbour becomes the new
    // mru.
    if (pool->mru == f) pool->mru = f->flk;
    f->flk = nullptr;
    f->blk = pool->lru;
    if (pool->lru != nullptr) pool->lru->flk = f;
    pool->lru = f;
    if (pool->mru == nullptr) pool->mru = f;
}

// Walks the links rather than the frames, so removing the bucket's head and removing a later frame
// are the same store. The bucket comes from f->pno, so call this before the frame gets another
// page number.
bool bufUnhash(BufPool* pool, cdbBuf* f) {
    cdbBuf** p = &pool->hashTab[f->pno % pool->nBufs];
    for (; *p != nullptr; p = &(*p)->hash)
        if (*p == f) {
            *p = f->hash;
            f->hash = nullptr;
            return true;
        }
    return false;
}

// The frame must not be in the chain already: hashing the bucket's head twice would link it to
// itself and a walk would not end.
void bufHash(BufPool* pool, cdbBuf* f) {
    cdbBuf** head = &pool->hashTab[f->pno % pool->nBufs];
    f->hash = *head;
    *head = f;
}

int pageInit(db_act* act, int nBufs) {
    PgStore* s = nullptr;
    int rc = pgStoreAttach(act, &s);
    if (rc != RTN_OK) return rc;
    // A second call keeps the existing pool, whatever nBufs it asks for.
    if (s->pool.nBufs != 0) return RTN_OK;
    dbMain* d = act->dbm;
    if (nBufs < 2) nBufs = 2;
    auto top = reinterpret_cast<std::uintptr_t>(d->dccaLimit) & ~static_cast<std::uintptr_t>(PG_PAGE_SIZE - 1);
    std::uintptr_t need = static_cast<std::uintptr_t>(nBufs) * PG_PAGE_SIZE;
    auto low = reinterpret_cast<std::uintptr_t>(d->dccaNext);
    std::size_t blocks = static_cast<std::size_t>(nBufs) * (sizeof(cdbBuf) + sizeof(cdbBuf*)) + 64;
    // The first test keeps top - need from wrapping below zero; the second keeps the pages clear
    // of the frames and buckets, plus 64 bytes of slack.
    if (top < need || top - need < low + blocks) {
        return ENG_ERR(act, ERR_EXC_SHM, static_cast<std::int32_t>(low), static_cast<std::int32_t>(top - need), nBufs);
    }
    unsigned char* pages = reinterpret_cast<unsigned char*>(top - need);
    d->dccaLimit = pages;
    void* mem = nullptr;
    rc = utcbAlloc(act, static_cast<std::size_t>(nBufs) * sizeof(cdbBuf*), &mem);
    if (rc != RTN_OK) return rc;
    auto** hashTab = static_cast<cdbBuf**>(mem);
    rc = utcbAlloc(act, static_cast<std::size_t>(nBufs) * sizeof(cdbBuf), &mem);
    if (rc != RTN_OK) return rc;
    auto* frames = static_cast<cdbBuf*>(mem);
    std::memset(frames, 0, static_cast<std::size_t>(nBufs) * sizeof(cdbBuf));
    std::memset(pages, 0, need);
    for (int i = 0; i < nBufs; ++i) {
        cdbBuf* f = &frames[i];
        f->mark = BUF_MARK;
        f->index = static_cast<std::uint32_t>(i);
        f->fno = -1;
        // The starting number i hashes to bucket i, since i is below nBufs, so bufUnhash finds an
        // unused frame just like a used one.
        f->pno = static_cast<std::uint32_t>(i);
        f->page = pages + static_cast<std::size_t>(i) * PG_PAGE_SIZE;
        f->nxt = i + 1 < nBufs ? &frames[i + 1] : nullptr;
        f->flk = i + 1 < nBufs ? &frames[i + 1] : nullptr;
        f->blk = i > 0 ? &frames[i - 1] : nullptr;
        hashTab[i] = f;
        rc = filNewIo(act, f->page, &f->io);
        if (rc != RTN_OK) return rc;
    }
    BufPool& p = s->pool;
    p.first = frames;
    p.hashTab = hashTab;
    p.pages = pages;
    p.mru = &frames[0];
    p.lru = &frames[nBufs - 1];
    p.nRequests = 0;
    p.nDirtyMarks = 0;
    // A nonzero nBufs is what makes the pool visible to bufPoolInline, so it is set after the
    // other fields.
    p.nBufs = static_cast<std::uint32_t>(nBufs);
    return RTN_OK;
}
