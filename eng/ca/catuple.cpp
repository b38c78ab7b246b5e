/*
 * Fetches catalog rows by OID, from cached copies where it can and otherwise from the catalog
 * page. In caGetTuple a check only validates the id, a read hands out a copy, and an update drops
 * the copy and hands out the row in its page, which stays pinned for the caller. Cache entries
 * hang in a list at dbMain's caCache and outlast their blocks: a block goes back to its pool
 * through caReturnCachedRow while the entry stays with a null pointer. Serial values changed only
 * in the copy are carried into the page before an update goes on.
 */
#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/capriv.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/page/pghooks.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

namespace {

std::uint32_t blockMark(const void* block) {
    std::uint32_t m = 0;
    std::memcpy(&m, block, sizeof m);
    return m;
}

// Searches the list from its newest entry. A hit may have a null block, which means that the row
// is known but not cached at present.
CaCacheEntry* findEntry(dbMain* dbm, const OID& id) {
    const std::uint32_t w2 = caOidWord2(id);
    for (auto* e = static_cast<CaCacheEntry*>(dbm->caCache); e != nullptr; e = e->next)
        if (e->pno == id.pno && e->word2 == w2) return e;
    return nullptr;
}

// The serial values of a table row: nextSerial and the two words of
// lastInsOid.
struct Serials {
    unsigned char next[4];
    unsigned char lastIns[8];
};

}  // namespace

// Finds the owning pool by the mark in the block's first four bytes. It therefore needs the start
// of the block, not the row pointer CA_CACHED_HEAD bytes further on that a read hands out.
int caReturnCachedRow(db_act* act, void* block) {
    if (act == nullptr || act->dbm == nullptr || block == nullptr) return ENG_ERRL(act, ERR_ACC_FB_BLK);
    const std::uint32_t mark = blockMark(block);
    for (int kind = 0; kind < CA_NKINDS; ++kind) {
        ControlBlockPool* pool = caPoolOf(act->dbm, kind);
        if (pool->mark == mark) return utcbPut(act, pool, block);
    }
    return ENG_ERR1(act, ERR_ACC_FB_BLK, static_cast<std::int32_t>(mark));
}

int caGetTuple(db_act* act, int kind, const OID& id, unsigned char** row, int mode) {
    if (act == nullptr || act->dbm == nullptr || row == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    const int bad = caBadIdCode(kind);
    if (bad == 0) return ENG_ERR1(act, ERR_ENG_INTNL, kind);
    dbMain* dbm = act->dbm;

    // These tables have no row in a catalog page: one is made up from the column count in the
    // caller's own buffer, so *row must point to one unless the mode is a check.
    if (kind == CA_KIND_TB && id.ver == OID_KIND_ITT) {
        IttCb* cb = nullptr;
        int rc = ittFind(act, id, &cb);
        if (rc != RTN_OK) return rc;
        if (mode != CA_MODE_CHECK) {
            if (*row == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
            caMakeIttRow(cb->nCol, *row);
        }
        return RTN_OK;
    }

    CaCacheEntry* e = nullptr;
    // Without a transaction nothing is cached, and e stays null for the rest of the call.
    if (act->tr != nullptr) {
        e = findEntry(dbm, id);
        if (e == nullptr) {
            void* mem = nullptr;
            if (utMalloc(sizeof(CaCacheEntry), &mem) != RTN_OK) return ENG_ERRL(act, ERR_OUT_OF_MEM);
            e = static_cast<CaCacheEntry*>(mem);
            *e = CaCacheEntry{nullptr, id.pno, caOidWord2(id), static_cast<CaCacheEntry*>(dbm->caCache)};
            dbm->caCache = e;
        }
    }
    // A cached block of another kind means the id is not of this kind.
    if (e != nullptr && e->block != nullptr && blockMark(e->block) != caPoolOf(dbm, kind)->mark)
        return ENG_ERR2(act, bad, id.slo, static_cast<std::int32_t>(id.pno));

    bool carry = false;
    Serials keep{};
    if (e != nullptr && e->block != nullptr) {
        unsigned char* cached = e->block + CA_CACHED_HEAD;
        if (mode == CA_MODE_READ) {
            *row = cached;
            return RTN_OK;
        }
        if (mode == CA_MODE_CHECK) return RTN_OK;
        // The row is about to be changed in its page: the copy goes, and
        // serial values it has not yet written back go with the change.
        if (kind == CA_KIND_TB && cached[CA_TB_OFF_MODIFIED] != 0) {
            carry = true;
            std::memcpy(keep.next, cached + CA_TB_OFF_NEXT_SERIAL, sizeof keep.next);
            std::memcpy(keep.lastIns, cached + CA_TB_OFF_LAST_INS, sizeof keep.lastIns);
        }
        int rc = caReturnCachedRow(act, e->block);
        // Cleared before rc is looked at, so that the entry does not keep pointing at a block
        // handed back, even on an error.
        e->block = nullptr;
        if (rc != RTN_OK) return rc;
    }

    // Catalog rows lie in file 0 only.
    if (id.fno != 0) return ENG_ERR2(act, bad, id.slo, static_cast<std::int32_t>(id.pno));
    // The row's size matters only from here on: a cached row is returned above.
    const std::size_t size = caRowSize(kind);
    unsigned char* page = nullptr;
    int rc = pageGet(act, id.fno, id.pno, &page, PG_READ);
    // A file or page number that does not exist means a bad id, so the caller gets the kind's own
    // code with the first error as third value. Other errors pass through unchanged.
    if (rc == ERR_INV_FL_NUM || rc == ERR_PG_NUM) {
        engAddLoc(act);
        return ENG_ERR(act, bad, id.slo, static_cast<std::int32_t>(id.pno), rc);
    }
    if (rc != RTN_OK) return rc;
    unsigned char* r = caIsCatalogPage(page, kind) ? caRowOfSlot(page, id.slo, size) : nullptr;
    if (r == nullptr || r[0] != CA_ROW_USED)
        return caUnpin(act, page, ENG_ERR2(act, bad, id.slo, static_cast<std::int32_t>(id.pno)));
    // The id's ver and the row's no-journal flag must agree: a row with the flag set is found only
    // through an id whose ver is OID_KIND_NOJNL, and the reverse.
    if (kind == CA_KIND_TB && (r[CA_TB_OFF_NOJNL] != 0) != (id.ver == OID_KIND_NOJNL))
        return caUnpin(act, page, ENG_ERR2(act, bad, id.slo, static_cast<std::int32_t>(id.pno)));

    if (mode == CA_MODE_READ) {
        if (e == nullptr) {
            // With no entry to hold a copy, the row goes into the caller's buffer, which is
            // provided for file rows only.
            if (kind != CA_KIND_FL || *row == nullptr)
                return caUnpin(act, page, ENG_ERR(act, ERR_ENG_INTNL, kind, id.slo, static_cast<std::int32_t>(id.pno)));
            std::memcpy(*row, r, size);
        } else {
            void* blk = nullptr;
            rc = utcbGet(act, caPoolOf(dbm, kind), &blk);
            if (rc != RTN_OK) return caUnpin(act, page, rc);
            e->block = static_cast<unsigned char*>(blk);
            std::memcpy(e->block + CA_CACHED_HEAD, r, size);
            *row = e->block + CA_CACHED_HEAD;
        }
        return caUnpin(act, page, RTN_OK);
    }
    if (mode >= CA_MODE_UPDATE) {
        *row = r;
        if (carry) {
            // One journaled change of bytes 24-43: the serial values and the
            // pending byte between them.
            unsigned char img[20];
            // Starting from the page's own bytes keeps those that are neither serial value nor
            // pending byte as they are.
            std::memcpy(img, r + CA_TB_OFF_NEXT_SERIAL, sizeof img);
            std::memcpy(img, keep.next, sizeof keep.next);
            img[CA_TB_OFF_MODIFIED - CA_TB_OFF_NEXT_SERIAL] = 1;
            std::memcpy(img + (CA_TB_OFF_LAST_INS - CA_TB_OFF_NEXT_SERIAL), keep.lastIns, sizeof keep.lastIns);
            rc = pgHooks()->smWriteBytes(act, r + CA_TB_OFF_NEXT_SERIAL, img, sizeof img);
            if (rc != RTN_OK) {
                *row = nullptr;
                return caUnpin(act, page, rc);
            }
        }
        return RTN_OK;
    }
    return caUnpin(act, page, RTN_OK);
}

int caReadFileRow(db_act* act, const OID& id, ca_fl* out) {
    unsigned char buf[CA_FL_SIZE] = {};
    unsigned char* p = buf;
    int rc = caGetTuple(act, CA_KIND_FL, id, &p, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    // Decodes from p, not buf: within a transaction caGetTuple has turned p to the cached row and
    // left buf zero.
    caFlDecode(p, out);
    return RTN_OK;
}
