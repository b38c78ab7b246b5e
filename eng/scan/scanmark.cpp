// Position marks of a scan: A, the place where the latest fetch began, and
// B, the place kept for a later return. A mark holds positions only (page
// numbers, slots, the leaf's change stamp, the keys), never a pinned page.
#include <cstring>

#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/scan/scan.h"
#include "ut/src/uterrno.h"

struct ScanMarkPos {
    ScanPos pos;
    std::uint8_t haveStart;
    std::uint8_t haveStop;
    unsigned char startKey[SCAN_KEY_BUF];
    unsigned char stopKey[SCAN_KEY_BUF];
};

struct ScanMark {
    std::uint32_t mark;
    ScanMarkPos a;
    ScanMarkPos b;
};

namespace {

int take(db_act* act, db_scan* sc, ScanMarkPos* m) {
    if (sc->kind == SCAN_INDEX && sc->keyDir != nullptr) {
        int rc = scanSaveKey(act, sc);
        if (rc != 0) return rc;
    }
    m->pos = sc->pos;
    m->pos.flags = sc->flags;
    m->pos.ps.pePage = nullptr;
    m->haveStart = sc->startKey != nullptr;
    m->haveStop = sc->stopKey != nullptr;
    if (m->haveStart) std::memcpy(m->startKey, sc->startKey, SCAN_KEY_BUF);
    if (m->haveStop) std::memcpy(m->stopKey, sc->stopKey, SCAN_KEY_BUF);
    return 0;
}

ScanMark* marksOf(db_scan* sc) {
    ScanMark* m = sc->marks;
    return (m != nullptr && m->mark == SCAN_MARKBLK) ? m : nullptr;
}

}  // namespace

int scanMarkInit(db_act* act, db_scan* sc) {
    if (sc->marks != nullptr) return 0;
    void* p = nullptr;
    if (utMalloc(sizeof(ScanMark), &p) != 0) return ENG_ERR1(act, ERR_OUT_OF_MEM, static_cast<std::int32_t>(sizeof(ScanMark)));
    ScanMark* m = static_cast<ScanMark*>(p);
    std::memset(m, 0, sizeof *m);
    m->mark = SCAN_MARKBLK;
    sc->marks = m;
    int rc = take(act, sc, &m->a);
    if (rc == 0) m->b = m->a;
    return rc;
}

int scanMarkTake(db_act* act, db_scan* sc) {
    ScanMark* m = marksOf(sc);
    if (m == nullptr) return ENG_ERRL(act, ERR_INV_DUPOP);
    return take(act, sc, &m->a);
}

int scanMarkKeep(db_act* act, db_scan* sc) {
    ScanMark* m = marksOf(sc);
    if (m == nullptr) return ENG_ERRL(act, ERR_INV_DUPOP);
    m->b = m->a;
    return 0;
}

int scanMarkRestore(db_act* act, db_scan* sc) {
    ScanMark* m = marksOf(sc);
    if (m == nullptr) return ENG_ERRL(act, ERR_INV_DUPOP);
    int rc = scanUnpin(act, sc, 0);
    if (rc != 0) return rc;
    const ScanMarkPos& b = m->b;
    sc->pos = b.pos;
    sc->flags = static_cast<std::uint8_t>(b.pos.flags | SCF_RELEASED);
    if (b.haveStart && sc->startKey != nullptr) std::memcpy(sc->startKey, b.startKey, SCAN_KEY_BUF);
    if (b.haveStop && sc->stopKey != nullptr) std::memcpy(sc->stopKey, b.stopKey, SCAN_KEY_BUF);
    if (sc->itt != nullptr) {
        // A temporary table's reader keeps its page in its own buffer: it is
        // opened again and brought to the marked row by reading up to it.
        IttCb* cb = sc->itt->cb;
        rc = ittScanClose(act, sc->itt);
        sc->itt = nullptr;
        if (rc == 0) rc = ittScanOpen(act, cb, &sc->itt);
        for (std::int64_t i = 0; rc == 0 && i < b.pos.ittRows; ++i) {
            const unsigned char* dir = nullptr;
            const unsigned char* base = nullptr;
            OID oid{};
            rc = ittScanNext(act, sc->itt, &dir, &base, &oid);
        }
        if (rc != 0) {
            sc->flags |= SCF_END;
            return rc;
        }
    }
    return 0;
}

int scanMarkFree(db_act* act, db_scan* sc) {
    ScanMark* m = marksOf(sc);
    if (m == nullptr) return ENG_ERRL(act, ERR_INV_DUPOP);
    m->mark = 0;
    utFree(m);
    sc->marks = nullptr;
    return 0;
}
