// The row update step shared by requests 44 and 57.
#include <algorithm>
#include <cstring>

#include "eng/blob/bbsml.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkchk.h"
#include "eng/buf/buf.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbupd.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engle.h"
#include "eng/engut/utpdeng.h"
#include "eng/jn/jnpgwr.h"
#include "eng/jn/jntup.h"
#include "eng/jn/jnwrite.h"
#include "eng/page/pagefmt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/sm/sm.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr int kLockMode = 2;
constexpr int kDiffMaxCols = 16;

// A page that refused a record is no outcome of the request.
void forget(db_act* act) {
    if (act->rb != nullptr) act->rb->status = 0;
}

// The columns of the new record: where each one's bytes come from.
struct Layout {
    int n;                                   // columns
    std::uint16_t kind[CA_TB_MAX_COLS + 1];
    int len[CA_TB_MAX_COLS + 1];
    const unsigned char* src[CA_TB_MAX_COLS + 1];
    unsigned char heads[CA_TB_MAX_COLS][DB_BLOB_HEAD];  // heads of values moved out to small blobs
    int nHeads;
};

int recordLen(const Layout& l) {
    int last = 0;
    int data = 0;
    for (int c = 1; c <= l.n; ++c) {
        data += l.len[c];
        if (l.kind[c] != VK_NULL) last = c;
    }
    // Trailing NULL columns are not stored (and have no bytes).
    return 2 + 2 * last + data;
}

void layout(const DbUpdCtx& cx, const DbRowImage& old, const DbUpdVals& v, Layout* l) {
    const int tbCols = cx.t->tb.nCol;
    l->n = std::max(tbCols, old.nCol);
    l->nHeads = 0;
    for (int c = 1; c <= l->n; ++c) {
        const int at = c <= tbCols ? cx.map[c - 1] : 0;
        if (at > 0) {
            l->kind[c] = v.dir[at - 1] & VK_MASK;
            l->len[c] = v.dir[at - 1] & 0x0FFF;
            l->src[c] = v.data[at - 1];
        } else {
            l->kind[c] = dbRowColKind(old, c);
            l->len[c] = dbRowColLen(old, c);
            l->src[c] = dbRowColData(old, c);
        }
        if (l->kind[c] == VK_NULL) l->len[c] = 0;
    }
}

void compose(const Layout& l, DbRowImage* out) {
    int last = 0;
    for (int c = 1; c <= l.n; ++c)
        if (l.kind[c] != VK_NULL) last = c;
    const int hl = 2 + 2 * last;
    lePut16(out->bytes, static_cast<std::uint16_t>(hl));
    int end = hl;
    for (int c = 1; c <= last; ++c) {
        if (l.len[c] > 0) std::memcpy(out->bytes + end, l.src[c], static_cast<std::size_t>(l.len[c]));
        end += l.len[c];
        lePut16(out->bytes + 2 * c, static_cast<std::uint16_t>(l.kind[c] | end));
    }
    out->hl = hl;
    out->len = end;
    out->nCol = last;
}

// A record that would grow past the limit makes room by keeping inline BLOB
// values of the columns it keeps as small blobs of their own, leaving their
// 20-byte heads.
int makeRoom(db_act* act, const DbUpdCtx& cx, Layout* l) {
    const int tbCols = cx.t->tb.nCol;
    for (int c = 1; c <= l->n && recordLen(*l) > REC_MAX_LEN; ++c) {
        const bool kept = c > tbCols || cx.map[c - 1] == 0;
        if (!kept || l->kind[c] != VK_BLOB || l->len[c] <= DB_BLOB_HEAD) continue;
        if (!bbIdIsInvalid(oidDecode(l->src[c]))) return ENG_ERR2(act, ERR_BLOB_INV_BLOB, c, l->len[c]);
        if (l->nHeads >= CA_TB_MAX_COLS) break;
        BlobId id{};
        std::int32_t total = 0, putId = 0;
        int rc = bbPutSml(act, &id, l->len[c] - DB_BLOB_HEAD, l->src[c] + DB_BLOB_HEAD, &total, &putId);
        // The row keeps the new value: it is no longer the put's to discard.
        if (rc == RTN_OK) rc = bbGroupKeep(act, putId);
        if (rc != RTN_OK) return rc;
        unsigned char* h = l->heads[l->nHeads++];
        std::memcpy(h, l->src[c], DB_BLOB_HEAD);
        oidEncode(id, h);
        l->src[c] = h;
        l->len[c] = DB_BLOB_HEAD;
    }
    const int len = recordLen(*l);
    return len > REC_MAX_LEN ? ENG_ERR1(act, ERR_REC_TOO_LONG, len) : RTN_OK;
}

// Puts the new image as a moved record on another page of the table; its
// place in *son.
int placeSon(db_act* act, const DbUpdCtx& cx, const DbRowImage& nw, const OID& near, OID* son) {
    OID place = near;
    unsigned char* pg = nullptr;
    unsigned char* sl = nullptr;
    const unsigned char* oh = nullptr;
    unsigned char* ob = nullptr;
    int rc = peSpace(act, cx.t->tb.oidTs, cx.t->id, 1, &place, &pg, &sl, SM_INS_SON, nw.bytes, nw.bytes, &oh, &ob);
    if (rc != RTN_OK) return rc;
    *son = place;
    return pageUnpin(act, pg);
}

// The record of slot on page replaced by the image, in the same slot;
// 101 when it does not fit (the slot then holds nothing).
int rewriteInSlot(db_act* act, unsigned char* page, unsigned char* slot, int kind, const DbRowImage& nw) {
    int rc = smDelRec(act, page, slot, 0);
    if (rc != RTN_OK) return rc;
    unsigned char* s = slot;
    const unsigned char* oh = nullptr;
    unsigned char* ob = nullptr;
    return smInsRec(act, page, &s, kind, 0, kLockMode, nw.bytes, nw.bytes, &oh, &ob);
}

// A forward slot in the (emptied) slot of the row's home page.
int putFather(db_act* act, unsigned char* page, unsigned char* slot, const OID& son) {
    unsigned char img[OID_SIZE];
    oidEncode(son, img);
    unsigned char* s = slot;
    const unsigned char* oh = nullptr;
    unsigned char* ob = nullptr;
    return smInsRec(act, page, &s, SM_INS_PLAIN, 0, kLockMode, nullptr, img, &oh, &ob);
}

OID pageOid(const unsigned char* pg) { return OID{pgPno(pg), pgFno(pg), 0, 0}; }

// The record rewritten where it stands, with its values in place.
int writeInPlace(db_act* act, DbUpdCtx* cx, DbUpdOld* old, const DbUpdVals& v, const DbRowImage& nw) {
    unsigned char* pg = cx->pins.page;
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    int rc = smOptr(act, pg, old->slot, &hdr, &base);
    if (rc != RTN_OK) return rc;
    // The values packed in list order, for the columns the record stores.
    unsigned char packed[REC_MAX_LEN];
    std::uint8_t cols[CA_TB_MAX_COLS];
    std::uint16_t lens[CA_TB_MAX_COLS];
    int k = 0, bytes = 0;
    for (int i = 0; i < v.n; ++i) {
        const int c = v.cols != nullptr ? v.cols[i] : i + 1;
        if (c > nw.nCol) continue;
        const int n = (v.dir[i] & VK_MASK) == VK_NULL ? 0 : (v.dir[i] & 0x0FFF);
        if (n > 0) std::memcpy(packed + bytes, v.data[i], static_cast<std::size_t>(n));
        cols[k] = static_cast<std::uint8_t>(c);
        lens[k] = static_cast<std::uint16_t>(n);
        bytes += n;
        ++k;
    }
    if (bytes == 0) return RTN_OK;
    const unsigned char* src = packed;
    const int dataLen = nw.len - nw.hl;
    // The column-change records are written straight into the journal; a
    // page store that runs without it takes the bytes through its own
    // journaled writes.
    if (pgHooks()->jnWriteData != &jnWriteData) {
        for (int i = 0; i < k; ++i) {
            const int at = leGet16(hdr + 2 * (cols[i] - 1)) & 0x0FFF;
            if (lens[i] > 0) rc = pgHooks()->smWriteBytes(act, base + at, src, lens[i]);
            if (rc != RTN_OK) return rc;
            src += lens[i];
        }
        return RTN_OK;
    }
    if (v.cols != nullptr && k <= kDiffMaxCols && 2 * k + bytes < dataLen - 16)
        return jnWriteTupDiff(act, pg, old->slot, base, hdr, &src, lens, lens, cols, k, bytes);
    return jnWriteTupUpd(act, pg, old->slot, base, hdr, &src, lens, lens, cols, k, dataLen, base + nw.hl);
}

int writeRecord(db_act* act, DbUpdCtx* cx, DbUpdOld* old, const DbUpdVals& v, const DbRowImage& nw) {
    unsigned char* pg = cx->pins.page;
    unsigned char* home = cx->pins.home;
    const bool forwarded = old->homeSlot != nullptr && home != nullptr;
    const bool sameDir = old->img.hl == nw.hl && std::memcmp(old->img.bytes, nw.bytes, static_cast<std::size_t>(nw.hl)) == 0;
    const bool homeCanTake = forwarded && pgNbFree(home) >= nw.len - 8;
    if (sameDir && (!forwarded || !homeCanTake)) return writeInPlace(act, cx, old, v, nw);

    const int delMode = cx->t->delMode;
    if (forwarded) {
        const bool hereCanTake = pgNbFree(pg) + pgRoom(old->img.len) >= pgRoom(nw.len);
        if (homeCanTake || !hereCanTake) {
            // Home again: the moved copy goes, the home slot takes the record.
            int rc = smDelRec(act, pg, old->slot, delMode);
            if (rc == RTN_OK) rc = rewriteInSlot(act, home, old->homeSlot, SM_INS_PLAIN, nw);
            if (rc != ERR_NO_SPACE) return rc;
            forget(act);
            OID son{};
            rc = placeSon(act, *cx, nw, pageOid(home), &son);
            return rc != RTN_OK ? rc : putFather(act, home, old->homeSlot, son);
        }
        int rc = rewriteInSlot(act, pg, old->slot, SM_INS_SON, nw);
        if (rc != ERR_NO_SPACE) return rc;
        forget(act);
        OID son{};
        rc = placeSon(act, *cx, nw, pageOid(home), &son);
        if (rc != RTN_OK) return rc;
        // The forward slot now points at the new place.
        const unsigned char* fh = nullptr;
        unsigned char* fb = nullptr;
        rc = smOptr(act, home, old->homeSlot, &fh, &fb);
        if (rc != RTN_OK) return rc;
        if (fh != nullptr) return ENG_ERRL(act, ERR_PG_INV_DATA);
        unsigned char img[OID_SIZE];
        oidEncode(son, img);
        return smWriteOid(act, fb, img);
    }
    int rc = rewriteInSlot(act, pg, old->slot, SM_INS_PLAIN, nw);
    if (rc != ERR_NO_SPACE) return rc;
    forget(act);
    OID son{};
    rc = placeSon(act, *cx, nw, pageOid(pg), &son);
    return rc != RTN_OK ? rc : putFather(act, pg, old->slot, son);
}

}  // namespace

int dbUpdFetch(db_act* act, DbUpdCtx* cx, const OID& oid, DbUpdOld* old) {
    const unsigned char* hdr = nullptr;
    unsigned char* base = nullptr;
    old->slot = nullptr;
    old->homeSlot = nullptr;
    int rc = dbRowFetch(act, *cx->t, oid, &cx->pins, &old->slot, &old->homeSlot, &hdr, &base);
    if (rc != RTN_OK) return rc;
    return dbRowCopy(act, hdr, base, &old->img);
}

int dbUpdRow(db_act* act, DbUpdCtx* cx, const OID& oid, DbUpdOld* old, const DbUpdVals& v) {
    const ca_tb& tb = cx->t->tb;
    Layout l;
    layout(*cx, old->img, v, &l);
    for (int c = 1; c <= tb.nCol; ++c)
        if (caTbNotNull(tb, c) && l.kind[c] == VK_NULL) return ENG_ERR1(act, ERR_INS_NULL_ON_NONULL_COL, c);
    int rc = RTN_OK;
    if (recordLen(l) > REC_MAX_LEN) {
        rc = makeRoom(act, *cx, &l);
        if (rc != RTN_OK) return rc;
    }
    DbRowImage nw;
    compose(l, &nw);

    if (cx->list != nullptr) {
        rc = btUpdKeys(act, cx->list, 0, old->img.bytes, old->img.bytes, oid, cx->pool);
        utPoolFreeToMark(cx->pool, cx->mark);
        if (rc != RTN_OK) return rc;
    }
    for (int c = 1; c <= tb.nCol; ++c) {
        if (cx->map[c - 1] == 0) continue;
        BlobId b{};
        rc = dbRowBlobOf(act, old->img, c, &b);
        if (rc == 1) rc = dbRowDropBlob(act, b);
        if (rc != RTN_OK) return rc;
    }
    rc = writeRecord(act, cx, old, v, nw);
    if (rc != RTN_OK) return rc;
    if (!oidIsNull(tb.oidFk)) {
        rc = btMakeKey(act, tb, nw.bytes, nw.bytes, nullptr);
        if (rc != RTN_OK) return rc;
    }
    if (cx->constraints != nullptr) {
        rc = utpdCheckConstraints(act, cx->constraints, nw.bytes, nw.bytes, tb.nCol, cx->consLen > 0 ? cx->consLen : -1);
        if (rc != RTN_OK) return rc;
    }
    if (cx->list != nullptr) {
        rc = btUpdKeys(act, cx->list, 1, nw.bytes, nw.bytes, oid, cx->pool);
        utPoolFreeToMark(cx->pool, cx->mark);
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}
