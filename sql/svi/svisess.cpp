// Session blocks and the table of live sessions. The table is process-wide
// and its changes are made under a mutex, so sessions of different threads
// may come and go; one session serves one request at a time. Its entries are
// atomic so that the check made at every request reads them without the
// lock: a session enters after its block is built and leaves before its
// memory goes, so an entry seen is a block that can be read.
#include "sql/svi/svisess.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "sql/sca/scacache.h"
#include "sql/sv/svend.h"
#include "sql/svi/sviexec.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

std::mutex gTableLock;
std::atomic<SDCB*> gSessions[SV_MAX_SESSIONS];
int gCount = 0;

// 0 and the new id, or 5001 when every entry is taken.
int enter(SDCB* s) {
    std::lock_guard<std::mutex> g(gTableLock);
    for (int i = 0; i < SV_MAX_SESSIONS; ++i)
        if (gSessions[i].load(std::memory_order_relaxed) == nullptr) {
            gSessions[i].store(s, std::memory_order_release);
            ++gCount;
            s->sessionId = i + 1;
            return 0;
        }
    return ERR_OUT_OF_MEMORY;
}

// Removes s when it is live; false when it is not (s is not read).
bool leave(SDCB* s) {
    std::lock_guard<std::mutex> g(gTableLock);
    for (std::atomic<SDCB*>& e : gSessions)
        if (e.load(std::memory_order_relaxed) == s) {
            e.store(nullptr, std::memory_order_release);
            --gCount;
            return true;
        }
    return false;
}

int build(Heap* heap, SDCB** made) {
    void* p = nullptr;
    int rc = utHeapAlloc(heap, HEAP_LVL_SESSION, sizeof(SDCB), &p, nullptr);
    if (rc != 0) return rc;
    auto* s = static_cast<SDCB*>(p);
    if ((rc = utHeapAlloc(heap, HEAP_LVL_SESSION, sizeof(RB), &p, nullptr)) != 0) return rc;
    s->rb = static_cast<RB*>(p);
    if ((rc = utHeapAlloc(heap, HEAP_LVL_SESSION, sizeof(UserBlock), &p, nullptr)) != 0) return rc;
    s->userBlock = static_cast<UserBlock*>(p);   // security switch off

    s->magic = SDCB_MAGIC;
    s->autocommit = 1;
    s->engineOption3 = 0;
    const std::int16_t formats[6] = {11, 7, 12, 1, 0, 0};
    std::memcpy(s->formats, formats, sizeof formats);
    s->optionWord = SDCB_OPT_UPPER_KEYWORDS;
    s->mq = &s->queue;
    s->heap = heap;
    if ((rc = tdcInit(s)) != 0) return rc;
    for (std::int32_t& n : s->savepointNo) n = -1;

    // Process-wide: the first session registers, later ones are refused
    // (8323, 8339), which is as it should be.
    const SviExecEntries& ex = sviExecEntries();
    if (ex.blobPageGet != nullptr) utSetPageGetFn(ex.blobPageGet, 1);
    if (ex.blobMatch != nullptr) utSetBlobMatchFn(ex.blobMatch, 1);
    *made = s;
    return 0;
}

}  // namespace

int sviAllocDCB(SDCB** out) {
    if (out == nullptr) return ERR_SQL_INTERNAL;
    Heap* heap = nullptr;
    int rc = utHeapCreate(&heap);
    if (rc != 0) return rc;
    SDCB* s = nullptr;
    rc = build(heap, &s);
    if (rc == 0) rc = enter(s);
    if (rc != 0) {
        utHeapDestroy(heap);   // nothing of a failed allocation stays behind
        return rc;
    }
    *out = s;
    return 0;
}

int sviFreeDCB(SDCB* session) {
    if (session == nullptr || !sviIsLive(session)) return ERR_SQL_INTERNAL;
    // A session that never ended (its client or server gave it up) ends
    // now, before its memory goes; one that ended has nothing left to undo.
    svEndSession(session);
    if (!leave(session)) return ERR_SQL_INTERNAL;
    session->magic = 0;
    session->sessionId = 0;
    return utHeapDestroy(session->heap);
}

SDCB* sviSessionById(std::int32_t id) {
    if (id < 1 || id > SV_MAX_SESSIONS) return nullptr;
    std::lock_guard<std::mutex> g(gTableLock);
    return gSessions[id - 1].load(std::memory_order_relaxed);
}

bool sviIsLive(const SDCB* session) {
    if (session == nullptr) return false;
    for (const std::atomic<SDCB*>& e : gSessions)
        if (e.load(std::memory_order_acquire) == session) return session->magic == SDCB_MAGIC;
    return false;
}

int sviSessionCount() {
    std::lock_guard<std::mutex> g(gTableLock);
    return gCount;
}
