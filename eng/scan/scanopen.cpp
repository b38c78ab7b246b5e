// Opening and closing scans: the owned copies of projection, widths and
// predicate, the transaction's chain of scans, and each kind's setup.
#include <algorithm>
#include <cstring>

#include "eng/bt/btupd.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engkeep.h"
#include "eng/itt/itt.h"
#include "eng/scan/scan.h"
#include "eng/scan/scanpriv.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"
#include "ut/src/utpdkey.h"

namespace {

// A chain longer than this has been damaged into a loop.
constexpr int SCAN_CHAIN_LIMIT = 1 << 20;

// A scan block carries, behind the db_scan itself, room for the four working
// keys and for the small copies (predicate, projection, widths) that nearly
// every scan takes: an open then allocates nothing but the block, and a
// closed block goes back to a few kept per thread for the next open. A copy
// too large for its room is allocated on its own, as before.
constexpr std::size_t kPredRoom = 1024;
constexpr std::size_t kProjRoom = 256;
constexpr std::size_t kWidthRoom = 512;
enum KeySlot { KEY_START, KEY_STOP, KEY_SLOTS };
struct ScanRoom {
    unsigned char keys[KEY_SLOTS][SCAN_KEY_BUF];
    alignas(8) unsigned char pred[kPredRoom];
    alignas(8) unsigned char proj[kProjRoom];
    alignas(8) unsigned char widths[kWidthRoom];
};
struct alignas(16) ScanBlock {
    db_scan scan;
    ScanRoom room;
};

ScanRoom* roomOf(db_scan* sc) { return &reinterpret_cast<ScanBlock*>(sc)->room; }

bool insideBlock(const db_scan* sc, const void* p) {
    const auto* lo = reinterpret_cast<const unsigned char*>(sc);
    const auto* at = static_cast<const unsigned char*>(p);
    return at >= lo && at < lo + sizeof(ScanBlock);
}

// Frees a copy unless it lives in the scan's own block.
void freeOwned(const db_scan* sc, void* p) {
    if (p != nullptr && !insideBlock(sc, p)) utFree(p);
}

// Closed blocks kept for the thread's next opens.
thread_local EngKeptBlocks t_blocks(4);

// ownCopy in full.
int ownCopyAny(db_act* act, const void* src, std::size_t n, unsigned char* room, std::size_t roomSize, void** out) {
    *out = nullptr;
    if (n == 0) return 0;
    if (room != nullptr && n <= roomSize) {
        *out = room;
    } else if (utMalloc(n, out) != 0) {
        return ENG_ERR1(act, ERR_OUT_OF_MEM, static_cast<std::int32_t>(n));
    }
    if (src != nullptr) std::memcpy(*out, src, n);
    else std::memset(*out, 0, n);
    return 0;
}

// An owned copy of n bytes of src (cleared bytes without src): in the room
// given when it fits, else allocated. The copy into the room, which nearly
// every open makes, costs no call.
[[gnu::always_inline]] inline int ownCopy(db_act* act, const void* src, std::size_t n, unsigned char* room,
                                          std::size_t roomSize, void** out) {
    if (src != nullptr && n > 0 && room != nullptr && n <= roomSize) {
        std::memcpy(room, src, n);
        *out = room;
        return 0;
    }
    return ownCopyAny(act, src, n, room, roomSize, out);
}

int allocCopy(db_act* act, const void* src, std::size_t n, void** out) { return ownCopy(act, src, n, nullptr, 0, out); }

// The bytes of a checked key image (scanImageValid): its directory and the
// values up to the last column's end.
std::size_t imageLen(const unsigned char* img) {
    const int dirLen = leGet16(img) & 0x0FFF;
    const int last = dirLen >= 4 ? leGet16(img + dirLen - 2) & 0x0FFF : dirLen;
    return static_cast<std::size_t>(std::max(dirLen, last));
}

// A working key buffer of SCAN_KEY_BUF bytes in the block, holding a copy
// of the key image src, or cleared. Every reader of a key goes by its
// directory, so the bytes behind the image are neither copied nor cleared:
// a look-up then moves its key's few bytes rather than a kilobyte.
[[gnu::always_inline]] inline unsigned char* keyBuffer(db_scan* sc, KeySlot slot, const unsigned char* src) {
    unsigned char* k = roomOf(sc)->keys[slot];
    if (src != nullptr) std::memcpy(k, src, imageLen(src));
    else std::memset(k, 0, SCAN_KEY_BUF);
    return k;
}

// A key section of the scan's own predicate copy, checked, where it lies:
// the copy stays unchanged until the scan is released, so the section is
// read in place. Null when the section is empty.
[[gnu::always_inline]] inline int keySection(db_act* act, PredBlock* b, int start, int end, unsigned char** out) {
    *out = nullptr;
    const int len = pdKeyLen(start, end);
    if (len == 0) return 0;
    if (len > SCAN_KEY_BUF) return ENG_ERR1(act, ERR_KEY_TOO_LONG, len);
    unsigned char* img = pdBase(b) + start;
    if (!scanImageValid(img, len)) return ENG_ERR1(act, ERR_PD_INVALID_OPD, start);
    *out = img;
    return 0;
}

// copyKey of a section that is not empty.
int copyKeyOut(db_act* act, const PredBlock* b, int start, int end, unsigned char** out, std::int32_t* lenOut) {
    const int len = pdKeyLen(start, end);
    if (len > SCAN_KEY_BUF) return ENG_ERR1(act, ERR_KEY_TOO_LONG, len);
    const unsigned char* img = pdBase(b) + start;
    if (!scanImageValid(img, len)) return ENG_ERR1(act, ERR_PD_INVALID_OPD, start);
    void* p = nullptr;
    int rc = allocCopy(act, img, static_cast<std::size_t>(len), &p);
    if (rc != 0) return rc;
    *out = static_cast<unsigned char*>(p);
    *lenOut = len;
    return 0;
}

// A key section of the predicate copied into an allocation of the section's
// length; none when the section is empty, as the extra keys of all but an
// IN list are (that test costs no call).
inline int copyKey(db_act* act, const PredBlock* b, int start, int end, unsigned char** out, std::int32_t* lenOut) {
    *out = nullptr;
    *lenOut = 0;
    return pdKeyLen(start, end) == 0 ? 0 : copyKeyOut(act, b, start, end, out, lenOut);
}

int setupIndex(db_act* act, db_scan* sc) {
    BtScanInfo* info = sc->info;
    if (info == nullptr || info->mark != BT_INFO_MARK) return ENG_ERRL(act, ERR_CTL_BLK_ECP);
    if (!oidEqual(info->tbId, sc->table) && !oidIsNull(info->tbId)) return ENG_ERR1(act, ERR_INV_IDX_ID, info->ixId.pno);
    sc->pos.range = 0;
    sc->nRanges = 1;
    int necol = 0;
    if (sc->predCopy != nullptr) {
        PredBlock* b = sc->predCopy;
        int rc = utPredMergeKeys(b);
        if (rc != 0) return ENG_ERRL(act, rc);
        rc = keySection(act, b, b->stoff, b->spoff, &sc->origStart);
        if (rc == 0) rc = keySection(act, b, b->spoff, b->xstoff, &sc->origStop);
        if (rc == 0) rc = copyKey(act, b, b->xstoff, b->xspoff, &sc->xStart, &sc->xStartLen);
        if (rc == 0) rc = copyKey(act, b, b->xspoff, b->ooff, &sc->xStop, &sc->xStopLen);
        if (rc != 0) return rc;
        necol = std::max<int>(0, b->necol);
        if (sc->xStart != nullptr && sc->xStop != nullptr && sc->origStart != nullptr && sc->origStop != nullptr) {
            int a = (leGet16(sc->xStart) & 0x0FFF) / 2, z = (leGet16(sc->xStop) & 0x0FFF) / 2;
            sc->nRanges = static_cast<std::int16_t>(std::max(1, std::min(a, z)));
            sc->inCol = static_cast<std::int16_t>(necol + 1);
        }
    }
    // The working keys: the restart key is written over the start key, the
    // range in use into the stop key.
    sc->startKey = sc->origStart != nullptr ? keyBuffer(sc, KEY_START, sc->origStart) : nullptr;
    sc->stopKey = sc->origStop != nullptr ? keyBuffer(sc, KEY_STOP, sc->origStop) : nullptr;
    sc->oneRow = (sc->predCopy != nullptr && necol >= info->row.ncKey) ? 1 : 0;

    // Rows come from the key alone when every delivered column is a key
    // column; a computed column is evaluated on the whole record.
    sc->indexOnly = 0;
    if (sc->nCol > 0 && sc->proj != nullptr && sc->maxCol <= sc->tbCols) {
        bool only = true;
        for (int i = 0; i < sc->nCol && only; ++i) {
            const int c = sc->proj[i];
            if (c == 255) only = false;
            else if (c != 0 && (c > BT_MAX_TBCOLS || info->colMap[c - 1] == 0)) only = false;
        }
        if (only) {
            for (int i = 0; i < sc->nCol; ++i)
                if (sc->proj[i] != 0) sc->proj[i] = info->colMap[sc->proj[i] - 1];
            sc->indexOnly = 1;
        }
    }
    return 0;
}

void unlink(db_act* act, db_scan* sc) {
    if (act->tr == nullptr) return;
    db_scan** at = reinterpret_cast<db_scan**>(&act->tr->scans);
    for (int guard = 0; *at != nullptr && guard < SCAN_CHAIN_LIMIT; ++guard) {
        if ((*at)->mark != SCAN_MARK) return;
        if (*at == sc) {
            *at = sc->next;
            sc->next = nullptr;
            return;
        }
        at = &(*at)->next;
    }
}

// Everything a scan holds, except its place in the chain.
int releaseScan(db_act* act, db_scan* sc) {
    int rc = 0;
    if (!(sc->flags & SCF_RELEASED)) rc = scanUnpin(act, sc, 2);
    if (sc->marks != nullptr) rc = std::max(rc, scanMarkFree(act, sc));
    freeOwned(sc, sc->predCopy);
    freeOwned(sc, sc->widths);
    freeOwned(sc, sc->proj);
    sc->predCopy = nullptr;
    sc->widths = nullptr;
    sc->proj = nullptr;
    if (sc->flags & SCF_KEEP) {
        for (cdbBuf*& f : sc->keptFrames) {
            if (f != nullptr) f->scanMark = 0;
            f = nullptr;
        }
    }
    // The original keys lie in the predicate copy, freed above.
    sc->origStart = sc->origStop = nullptr;
    for (unsigned char** k : {&sc->startKey, &sc->stopKey, &sc->xStart, &sc->xStop}) {
        freeOwned(sc, *k);
        *k = nullptr;
    }
    if (sc->info != nullptr) rc = std::max(rc, btReleaseScan(act, sc->info));
    sc->info = nullptr;
    if (sc->itt != nullptr) rc = std::max(rc, ittScanClose(act, sc->itt));
    sc->itt = nullptr;
    if (sc->flags & SCF_DROP) {
        rc = std::max(rc, ittDrop(act, sc->table));
        sc->flags &= static_cast<std::uint8_t>(~SCF_DROP);
    }
    utpdRowCtxFree(&sc->rowCtx);
    utPoolFree(sc->work.head);
    sc->work.head = nullptr;
    sc->flags |= SCF_END | SCF_RELEASED;
    return rc;
}

}  // namespace

bool scanImageValid(const unsigned char* img, int len) {
    if (len < 2) return false;
    const int dirLen = leGet16(img) & 0x0FFF;
    if (dirLen < 2 || dirLen % 2 != 0 || dirLen > len) return false;
    int prev = dirLen;
    for (int i = 2; i < dirLen; i += 2) {
        const int end = leGet16(img + i) & 0x0FFF;
        if (end < prev || end > len) return false;
        prev = end;
    }
    return true;
}

int scanAlloc(db_act* act, db_scan** out) {
    *out = nullptr;
    void* p = t_blocks.take();
    if (p == nullptr && utMalloc(sizeof(ScanBlock), &p) != 0)
        return ENG_ERR1(act, ERR_OUT_OF_MEM, static_cast<std::int32_t>(sizeof(ScanBlock)));
    // Only the scan is cleared: its rooms are written before they are read.
    std::memset(p, 0, sizeof(db_scan));
    *out = static_cast<db_scan*>(p);
    (*out)->mark = SCAN_MARK;
    return 0;
}

unsigned char* scanKeyRoom(db_scan* sc) { return keyBuffer(sc, KEY_START, nullptr); }

void scanFree(db_scan* sc) {
    if (sc == nullptr) return;
    sc->mark = CB_FREE_MARK;
    t_blocks.give(sc);
}

int scanOpen(db_act* act, db_scan* sc) {
    if (sc == nullptr || sc->mark != SCAN_MARK) return ENG_ERRL(act, ERR_CTL_BLK_ECP);
    if (sc->kind < SCAN_TABLE || sc->kind > SCAN_LIST) return ENG_ERR1(act, ERR_SCN_INV_ECP, sc->kind);
    if (act->tr == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    sc->marks = nullptr;
    sc->page = sc->extraPage = sc->leaf = nullptr;
    sc->recDir = sc->recBase = sc->keyDir = sc->keyBase = nullptr;
    sc->itt = nullptr;
    sc->pos = ScanPos{};
    sc->flags = static_cast<std::uint8_t>((sc->flags & ~SCF_END) | SCF_RELEASED | SCF_START);
    sc->rowWidth = 0;
    sc->maxCol = 0;
    sc->plainProj = 0;
    sc->rowCtx = UtpdRowCtx{};
    sc->work = Pool{};

    // The caller's copies: counts are checked before a byte is read.
    const std::uint16_t* callerWidths = sc->widths;
    const std::uint8_t* callerProj = sc->proj;
    sc->widths = nullptr;
    sc->proj = nullptr;
    sc->predCopy = nullptr;
    if (sc->nCol < 0 || sc->nCol > SCAN_MAX_NCOL) return ENG_ERR1(act, ERR_INV_NCOL, sc->nCol);
    if (sc->nCol > 0) {
        if (callerProj != nullptr && sc->projLen < sc->nCol) return ENG_ERR2(act, ERR_INV_NCOL, sc->nCol, sc->projLen);
        void* p = nullptr;
        int rc = 0;
        if (callerWidths != nullptr) {
            rc = ownCopy(act, callerWidths, 2 * static_cast<std::size_t>(sc->nCol), roomOf(sc)->widths, kWidthRoom, &p);
            if (rc != 0) return rc;
            sc->widths = static_cast<std::uint16_t*>(p);
            for (int i = 0; i < sc->nCol; ++i) sc->rowWidth += sc->widths[i] & 0x0FFF;
        }
        if (callerProj != nullptr) {
            rc = ownCopy(act, callerProj, static_cast<std::size_t>(sc->projLen), roomOf(sc)->proj, kProjRoom, &p);
            if (rc != 0) {
                freeOwned(sc, sc->widths);
                sc->widths = nullptr;
                return rc;
            }
            sc->proj = static_cast<std::uint8_t*>(p);
            bool plain = true;
            for (int i = 0; i < sc->nCol; ++i) {
                if (sc->proj[i] != 255) sc->maxCol = std::max(sc->maxCol, sc->proj[i]);
                else plain = false;
            }
            sc->plainProj = plain ? 1 : 0;
        }
    }

    // Link first, so that every later failure is undone by one close.
    db_scan* head = static_cast<db_scan*>(act->tr->scans);
    sc->scanId = (head != nullptr && head->mark == SCAN_MARK) ? head->scanId + 1 : 1;
    sc->next = head;
    act->tr->scans = sc;

    int rc = 0;
    if (sc->pred != nullptr) {
        const PredBlock* b = sc->pred;
        // The sections must lie in order inside the block before any of
        // them is read.
        if (!pdHasMark(b) || b->tlen < PD_HDR_LEN || (sc->predSize > 0 && b->tlen > sc->predSize) ||
            b->stoff < 0 || b->spoff < b->stoff || b->xstoff < b->spoff || b->xspoff < b->xstoff ||
            b->ooff < b->xspoff || b->hoff < b->ooff || b->doff < b->hoff || b->tlen2 > b->tlen ||
            b->doff > b->tlen - PD_HDR_LEN) {
            rc = ENG_ERR1(act, ERR_PD_INVALID_OPR, b->tlen);
        } else if (b->hoff > b->ooff || pdKeyLen(b->xstoff, b->xspoff) > 0 || sc->kind == SCAN_INDEX) {
            // An index scan keeps the keys even without a program.
            void* p = nullptr;
            rc = ownCopy(act, b, static_cast<std::size_t>(b->tlen), roomOf(sc)->pred, kPredRoom, &p);
            sc->predCopy = static_cast<PredBlock*>(p);
        }
    }
    // The table's row as the opener decoded it, else read here.
    ca_tb own;
    const ca_tb* known = sc->knownTb;
    sc->knownTb = nullptr;
    if (rc == 0 && known == nullptr) {
        own = ca_tb{};
        unsigned char buf[CA_TB_SIZE];
        unsigned char* row = buf;
        rc = caGetTuple(act, CA_KIND_TB, sc->table, &row, CA_MODE_READ);
        if (rc == 0) caTbDecode(row, &own);
        known = &own;
    }
    if (rc == 0) {
        const ca_tb& tb = *known;
        sc->tbCols = tb.nCol;
        sc->recKind = sc->table.ver;
        if (tb.tbFlags & CA_TB_KEEP) sc->flags |= SCF_KEEP;
        switch (sc->kind) {
        case SCAN_TABLE:
            sc->pos.ps = PS{};
            sc->pos.ps.mark = PS_MARK;
            sc->pos.ps.kind = 0;
            sc->pos.ps.owner = sc->table;
            sc->pos.ps.ts = tb.oidTs;
            sc->pos.ps.mode = 0;
            rc = peGetObjRow(act, &sc->pos.ps);
            if (rc == ERR_TS_NO_FL) {
                sc->flags |= SCF_END;
                rc = 0;
            }
            break;
        case SCAN_INDEX: rc = setupIndex(act, sc); break;
        case SCAN_THREAD:
            if (sc->linkCol < 1 || sc->linkCol > sc->tbCols) rc = ENG_ERR1(act, ERR_INV_IWORD1, sc->linkCol);
            sc->pos.next = sc->startOid;
            break;
        default:
            sc->flags |= SCF_FORWARD;
            if (sc->table.ver == OID_KIND_ITT) {
                IttCb* cb = nullptr;
                rc = ittFind(act, sc->table, &cb);
                if (rc == 0) rc = ittScanOpen(act, cb, &sc->itt);
            } else {
                sc->listFirst = tb.oidBt;
            }
            break;
        }
    }
    if (rc != 0) {
        unlink(act, sc);
        releaseScan(act, sc);
        sc->flags &= static_cast<std::uint8_t>(~SCF_DROP);
        return rc;
    }
    sc->pos.flags = sc->flags;
    return 0;
}

int scanClose(db_act* act, db_scan* sc) {
    if (sc == nullptr || sc->mark != SCAN_MARK) return ENG_ERRL(act, ERR_CTL_BLK_ECP);
    unlink(act, sc);
    return releaseScan(act, sc);
}

db_scan* scanFind(db_act* act, std::int32_t scanId) {
    if (act == nullptr || act->tr == nullptr) return nullptr;
    db_scan* sc = static_cast<db_scan*>(act->tr->scans);
    for (int guard = 0; sc != nullptr && guard < SCAN_CHAIN_LIMIT; ++guard, sc = sc->next) {
        if (sc->mark != SCAN_MARK) return nullptr;
        if (sc->scanId == scanId) return sc;
    }
    return nullptr;
}

int scanCloseAll(db_act* act, tran* t) {
    if (t == nullptr) return 0;
    db_scan* sc = static_cast<db_scan*>(t->scans);
    t->scans = nullptr;
    int rc = 0;
    for (int guard = 0; sc != nullptr && guard < SCAN_CHAIN_LIMIT; ++guard) {
        if (sc->mark != SCAN_MARK) return std::max(rc, ENG_ERRL(act, ERR_CTL_BLK_ECP));
        db_scan* next = sc->next;
        sc->next = nullptr;
        rc = std::max(rc, releaseScan(act, sc));
        scanFree(sc);
        sc = next;
    }
    return rc;
}
