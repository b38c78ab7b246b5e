/*
 * Serves the insert request. dbInsert checks the counts, insertRows does the work, and
 * InsWork::finish gives back what is still held, whether the rows succeeded or not. insertRows
 * checks the table and the request's lists first, then takes the rows one by one: it builds the
 * record directory, settles the serial value, places the record, copies the values in, checks the
 * stored result and adds the index keys. The table's catalog row and the last record's OID pass
 * from row to row, so serials keep rising and each search for space starts where the previous row
 * went.
 */
#include "eng/db/dbins.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "eng/bt/btfmt.h"
#include "eng/bt/btidx.h"
#include "eng/bt/btupd.h"
#include "eng/bt/fkchk.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/engut/engerr.h"
#include "eng/engut/utpdeng.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnrec.h"
#include "eng/jn/jntup.h"
#include "eng/page/pghooks.h"
#include "eng/sm/sm.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr std::int32_t SERIAL_MAX = 0x7FFFFFFF;
constexpr int MAX_COLS = CA_TB_MAX_COLS;
// One 16-bit word for the header length and one for each column.
constexpr int DIR_BYTES = 2 * (MAX_COLS + 1);

int worst(int a, int b) { return std::max(a, b); }

// What a request holds until its end, given back on every path.
struct InsWork {
    db_act* act;
    unsigned char* page = nullptr;
    BU* list = nullptr;
    Pool pool{};

    // Each pointer is cleared once its resource is given back, and a failed release can only raise
    // the status, not hide an earlier larger one. The pool goes last because the index update list
    // was built with it.
    int finish(int rc) {
        if (page != nullptr) rc = worst(rc, pageUnpin(act, page));
        page = nullptr;
        if (act->curFrame != nullptr) rc = worst(rc, bufReleaseCurrent(act, act->curFrame));
        if (list != nullptr) rc = worst(rc, btFreeUpdList(act, list));
        list = nullptr;
        utPoolFree(pool.head);
        pool.head = nullptr;
        return rc;
    }
};

// A SERN record: the table's serial moved on to next.
int journalSerial(db_act* act, const OID& tb, std::uint32_t next) {
    unsigned char h[36] = {};
    jnInitHead(h, sizeof h, JN_SERN);
    oidEncode(tb, h + JNH_SERN_OID);
    lePut32(h + JNH_SERN_NEW, next);
    const PgCoreHooks* k = pgHooks();
    int rc = k->jnWrite(act, nullptr, h, sizeof h);
    return rc != RTN_OK ? rc : k->jnEndWrite(act);
}

int setNextSerial(db_act* act, const OID& tb, unsigned char* row, std::int32_t next) {
    lePut32(row + CA_TB_OFF_NEXT_SERIAL, static_cast<std::uint32_t>(next));
    row[CA_TB_OFF_MODIFIED] = 1;
    return journalSerial(act, tb, static_cast<std::uint32_t>(next));
}

// The low 12 bits of a directory's first word are the header length, and those of each later word
// are the offset where that column ends. The last word therefore gives the length of the whole
// record. A header of 2 bytes has no columns, so the record ends with the header.
int lastEnd(const unsigned char* dir) {
    const int hl = leGet16(dir) & 0x0FFF;
    return hl > 2 ? (leGet16(dir + hl - 2) & 0x0FFF) : hl;
}

// What stays the same for all rows of one request: the decoded table row, the column map and the
// table description that prepareDir hands to smNewRecHdr.
struct Req {
    db_act* act;
    RB* rb;
    ca_tb tb;
    std::uint8_t map[MAX_COLS];
    SmTableDesc td;
};

// The record directory of one row from the request directory (nCol words in
// srcDir), with a generated serial's room: *gen 1 when the value is to be
// generated. NOT NULL columns are checked here, every one of them.
int prepareDir(Req& q, const unsigned char* srcDir, unsigned char* dir, int* gen) {
    int recLen = 0, dataLen = 0;
    int rc = smNewRecHdr(q.act, srcDir, nullptr, q.map, &q.td, dir, &recLen, &dataLen, 1);
    if (rc != RTN_OK) return rc;
    *gen = dbInsSerialCol(dir, q.tb.serialCol);
    // A negative *gen means the offsets no longer fit 12 bits, so the directory holds no usable
    // length and the error reports REC_MAX_LEN + 1 instead.
    const int end = lastEnd(dir);
    if (*gen < 0 || end > REC_MAX_LEN) return ENG_ERR1(q.act, ERR_REC_TOO_LONG, *gen < 0 ? REC_MAX_LEN + 1 : end);
    // A header of 8 bytes describes (8 - 2) / 2 = 3 columns. Columns past that number are not
    // stored and count as NULL below. The check comes after the serial column got its room, so a
    // serial that is to be generated does not fail as NULL.
    const int stored = ((leGet16(dir) & 0x0FFF) - 2) / 2;
    // The map's bits are read in place (caNotNullBit is inline): this runs
    // for every column of every row.
    for (int c = 1; c <= q.tb.nCol; ++c) {
        if (!caNotNullBit(q.tb.nullMap, c)) continue;
        if (c > stored || (leGet16(dir + 2 * c) & VK_MASK) == VK_NULL)
            return ENG_ERR1(q.act, ERR_INS_NULL_ON_NONULL_COL, c);
    }
    return RTN_OK;
}

// Copies a request directory (nCol u16 words at any alignment) into lens
// and srcDir; a NULL entry must not claim bytes. 811 otherwise.
int takeDir(db_act* act, const unsigned char* from, int nCol, std::uint16_t* lens, unsigned char* srcDir, int* sum) {
    // The lengths go out twice: lens for the checks and the copying of values, srcDir as
    // little-endian bytes for prepareDir. The sum takes the low 12 bits only, as the upper bits
    // hold the column's kind.
    int s = 0;
    for (int k = 0; k < nCol; ++k) {
        const std::uint16_t w = leGet16(from + 2 * k);
        if ((w & VK_MASK) == VK_NULL && (w & 0x0FFF) != 0) return ENG_ERR2(act, ERR_INV_PDH, k + 1, w);
        lens[k] = w;
        lePut16(srcDir + 2 * k, w);
        s += w & 0x0FFF;
    }
    *sum = s;
    return RTN_OK;
}

int insertRows(Req& q, InsWork& w) {
    db_act* act = q.act;
    RB* rb = q.rb;
    const int nCol = rb->nCol;
    const std::int32_t iRec = rb->iRec;
    // With no columns the request's pointers are ignored, whatever they hold, and every row is
    // stored without supplied values.
    const bool noCols = nCol == 0;
    const auto* pCol = noCols ? nullptr : static_cast<const std::uint8_t*>(rb->pCol);
    const auto* pPr = noCols ? nullptr : static_cast<const unsigned char*>(rb->pPr);
    const auto* pDh = noCols ? nullptr : static_cast<const unsigned char*>(rb->pDh);
    const auto* pRec = noCols ? nullptr : static_cast<const unsigned char*>(rb->pRec);
    // When both pointers are equal, each row's directory stands directly before its values in the
    // same buffer.
    const bool inter = pDh != nullptr && pDh == pRec;
    const OID tbId = rb->oidTb;
    const bool itt = tbId.ver == OID_KIND_ITT;

    unsigned char ittRow[CA_TB_SIZE] = {};
    unsigned char* row = ittRow;
    int rc = caGetTuple(act, CA_KIND_TB, tbId, &row, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    caTbDecode(row, &q.tb);
    const ca_tb& tb = q.tb;
    unsigned char ver[SERIAL_SIZE];
    utSerialEncode(tb.verTb, ver);
    // The version sent must be the table's present one, so a request prepared for another version
    // of the table is refused before its lists are looked at.
    if (std::memcmp(ver, rb->verTb, SERIAL_SIZE) != 0)
        return ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(tb.verTb.w0), static_cast<std::int32_t>(tb.verTb.w1));
    if (tb.system != 0) return ENG_ERRL(act, ERR_UPD_SYS_TB);
    if ((tb.tbFlags & CA_TB_LIST) && !itt) return ENG_ERRL(act, ERR_CANT_MOD_LIST);
    // What the request describes must fit the table before any map is built.
    if (nCol > tb.nCol) return ENG_ERR2(act, ERR_INV_NCOL, nCol, tb.nCol);
    if (tb.serialCol > tb.nCol) return ENG_ERR2(act, ERR_ENG_INTNL, tb.serialCol, tb.nCol);

    IttCb* cb = nullptr;
    OID hint = rb->oidRec;
    bool dataJnl = true;
    if (tbId.ver == OID_KIND_NOJNL) act->mode |= ACT_NOJNL_TABLE;
    if (itt) {
        act->mode |= ACT_NOJNL_TABLE;
        // An internal temporary table's records go through ittInsRec, not onto a table page, so a
        // page hint has no meaning here.
        hint = OID{};
        dataJnl = false;
        rc = ittFind(act, tbId, &cb);
        if (rc != RTN_OK) return rc;
    }

    if (pCol != nullptr) {
        if (rb->szCol > 0 && rb->szCol < nCol) return ENG_ERR2(act, ERR_INV_NCOL, nCol, rb->szCol);
        // A bit set of 256 entries, enough for any 8-bit column number. Column 130 is bit 130 & 63
        // = 2 of word 130 >> 6 = 2.
        std::uint64_t seen[4] = {};
        for (int k = 0; k < nCol; ++k) {
            const std::uint64_t bit = std::uint64_t{1} << (pCol[k] & 63);
            if (seen[pCol[k] >> 6] & bit) return ENG_ERR1(act, ERR_DUP_COL_NUM, pCol[k]);
            seen[pCol[k] >> 6] |= bit;
        }
    }
    rc = dbColumnMap(act, pCol, nCol, tb.nCol, q.map);
    if (rc != RTN_OK) return rc;
    q.td = SmTableDesc{tb.nCol, nullptr, tb.serialCol};
    // Eight bytes are written per row. The product is taken in 64 bits because 300,000,000 rows
    // would need 2,400,000,000 bytes, more than 32 signed bits hold. A szOid of 0 skips the check.
    if (rb->pOid != nullptr && rb->szOid > 0 && static_cast<std::int64_t>(rb->szOid) < 8LL * iRec)
        return ENG_ERR2(act, ERR_INV_POID, rb->szOid, iRec);

    // Not cleared (some 2 KB a request): every word of these that is read
    // is written first, the first nCol of the request's lists by takeDir or
    // the widths' loop, the record directory by prepareDir.
    alignas(2) unsigned char dir[DIR_BYTES + 2];
    unsigned char srcDir[2 * MAX_COLS];
    std::uint16_t prW[MAX_COLS];
    std::uint16_t rowLen[MAX_COLS];
    int gen = 0;
    // True when one directory serves every row, which is then built before the loop and not
    // touched inside it.
    bool fixed = false;
    std::int64_t remaining = rb->szRec;
    if (noCols) {
        fixed = true;
        rc = prepareDir(q, srcDir, dir, &gen);
        if (rc != RTN_OK) return rc;
    } else {
        if (pPr == nullptr && pDh == nullptr) return ENG_ERRL(act, ERR_INV_PDH);
        if (pDh != nullptr && !inter && rb->szDh > 0 && static_cast<std::int64_t>(rb->szDh) < 2LL * nCol * iRec)
            return ENG_ERR2(act, ERR_INV_PDH, rb->szDh, iRec);
        if (pPr != nullptr) {
            int S = 0;
            // pPr gives the widths; with pDh the rows' own lengths may be
            // shorter, so a NULL there may sit in a slot of some width.
            for (int k = 0; k < nCol; ++k) prW[k] = leGet16(pPr + 2 * k);
            rc = smSumColLens(act, pPr, nCol, &S);
            if (rc != RTN_OK) return rc;
            // With widths every row takes S bytes of pRec, so the whole size can be checked at
            // once. Without pRec this passes only when there are no bytes to read.
            if (pRec != nullptr ? rb->szRec < static_cast<std::int64_t>(S) * iRec : (S > 0 && iRec > 0))
                return ENG_ERR(act, ERR_INV_PREC, rb->szRec, iRec, S);
            if (inter) return ENG_ERRL(act, ERR_INV_PDH);
            // Widths without a directory are also each row's lengths and kinds, so the record
            // directory is the same for all rows.
            if (pDh == nullptr) {
                int sum = 0;
                rc = takeDir(act, pPr, nCol, rowLen, srcDir, &sum);
                if (rc == RTN_OK) rc = prepareDir(q, srcDir, dir, &gen);
                if (rc != RTN_OK) return rc;
                fixed = true;
            }
        }
    }

    if (!oidIsNull(tb.oidBt) && !itt) {
        // The shared directory is passed along when there is one. Otherwise the rows may differ in
        // layout and the list is built without it.
        rc = btBuildUpdList(act, &w.list, 5, fixed ? dir : nullptr, nullptr, row, &w.pool);
        if (rc != RTN_OK) return rc;
    }
    UtBlock* mark = nullptr;
    // Taken after the list is built, so that freeing to the mark at the end of each row drops that
    // row's memory and keeps the list's.
    utPoolMark(w.pool.head, &mark);

    if (inter) {
        // The directories are taken off at once, leaving the bytes for values and padding. Three
        // rows of two columns give up 2 * 2 * 3 = 12 bytes here.
        remaining -= 2LL * nCol * iRec;
        if (remaining < 0) return ENG_ERR(act, ERR_INV_PREC, rb->szRec, iRec, nCol);
    }
    if (!itt) {
        rc = dbInsPinHint(act, tbId, row, &hint, &w.page, 5);
        if (rc != RTN_OK) return rc;
    }

    const unsigned char* src = pRec;
    auto* outOid = static_cast<unsigned char*>(rb->pOid);
    std::int32_t lastSerial = 0;
    // lenA is the width a value has in the request and lenB the row's own length. They differ only
    // when the request gives both pPr and pDh; otherwise both names stand for the same array.
    const std::uint16_t* lenA = pPr != nullptr ? prW : rowLen;
    const std::uint16_t* lenB = pDh != nullptr ? rowLen : prW;
    for (std::int32_t i = 0; i < iRec; ++i) {
        if (!fixed) {
            const unsigned char* d = inter ? src : pDh + static_cast<std::size_t>(i) * 2 * nCol;
            if (inter) src += 2 * nCol;
            int sum = 0;
            rc = takeDir(act, d, nCol, rowLen, srcDir, &sum);
            if (rc != RTN_OK) return rc;
            // With widths the total was checked above and only each length against its slot
            // remains. Without them the row's sum is taken from what is left of pRec.
            if (pPr != nullptr) {
                for (int k = 0; k < nCol; ++k)
                    if ((rowLen[k] & 0x0FFF) > (prW[k] & 0x0FFF)) return ENG_ERR2(act, ERR_INV_PDH, k + 1, rowLen[k]);
            } else {
                if (remaining - sum < 0) return ENG_ERR(act, ERR_INV_PREC, rb->szRec, static_cast<std::int32_t>(remaining), sum);
                if (pRec == nullptr && sum > 0) return ENG_ERR(act, ERR_INV_PREC, rb->szRec, static_cast<std::int32_t>(remaining), sum);
                remaining -= sum;
            }
            rc = prepareDir(q, srcDir, dir, &gen);
            if (rc != RTN_OK) return rc;
        }

        std::uint32_t v = 0;
        if (gen) {
            const auto next = static_cast<std::int32_t>(leGet32(row + CA_TB_OFF_NEXT_SERIAL));
            // The largest value is not handed out, since next + 1 could not be stored. A table at
            // 0x7FFFFFFE gives that value once and then refuses.
            if (next == SERIAL_MAX) return ENG_ERR1(act, ERR_OVER_MAX_SN, next);
            v = static_cast<std::uint32_t>(next);
            // Journaled before the record is placed, because the record's own journal record stays
            // open until its data are written.
            rc = setNextSerial(act, tbId, row, next + 1);
            if (rc != RTN_OK) return rc;
        }

        OID oid = hint;
        const unsigned char* sHdr = nullptr;
        unsigned char* base = nullptr;
        const int hl = leGet16(dir) & 0x0FFF;
        const int end = lastEnd(dir);
        if (itt) {
            void* p = nullptr;
            rc = utPoolAlloc(&w.pool, &p, static_cast<std::size_t>(end), 1);
            if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, end);
            auto* rec = static_cast<unsigned char*>(p);
            // The record is put together in pool memory, directory first and values behind it, and
            // handed to ittInsRec whole.
            std::memcpy(rec, dir, static_cast<std::size_t>(hl));
            rc = jnWriteTuple(act, rec, &src, rec, lenA, lenB, pCol, nCol, gen ? tb.serialCol : 0, v, 0);
            const unsigned char* ob = nullptr;
            if (rc == RTN_OK) rc = ittInsRec(act, cb, rec, &oid, &sHdr, &ob);
            if (rc != RTN_OK) return rc;
            base = const_cast<unsigned char*>(ob);
        } else {
            rc = dbInsPlaceRec(act, tbId, row, &oid, &w.page, dir, &sHdr, &base, 5, SM_INS_PLAIN);
            if (rc != RTN_OK) return rc;
            rc = jnWriteTuple(act, base, &src, sHdr, lenA, lenB, pCol, nCol, gen ? tb.serialCol : 0, v, 0);
            // The record's journal record is ended whatever the copy gave.
            int r = dataJnl ? pgHooks()->jnWriteData(act, base + hl, end - hl, 1) : pgHooks()->jnEndWrite(act);
            rc = worst(rc, r);
            if (rc != RTN_OK) return rc;
        }

        // A missing or NULL serial would have set gen, so the stored column has a value here. It
        // is read back from the record, where it is already in place whatever the request's column
        // order.
        if (!gen && tb.serialCol > 0) {
            const int c = tb.serialCol;
            // A column starts where the word before it ends. For column 1 that word is the header
            // length.
            const int from = leGet16(sHdr + 2 * (c - 1)) & 0x0FFF;
            const int to = leGet16(sHdr + 2 * c) & 0x0FFF;
            if (to - from != 4) return ENG_ERR2(act, ERR_INV_PDH, c, to - from);
            const auto u = static_cast<std::int32_t>(leGet32(base + from));
            v = static_cast<std::uint32_t>(u);
            // A supplied value at or above the next serial moves the serial past it. With 3 next,
            // a supplied 10 makes it 11, and a supplied 4 after that changes nothing.
            if (u >= static_cast<std::int32_t>(leGet32(row + CA_TB_OFF_NEXT_SERIAL))) {
                if (u == SERIAL_MAX) return ENG_ERR1(act, ERR_OVER_MAX_SN, u);
                rc = setNextSerial(act, tbId, row, u + 1);
                if (rc != RTN_OK) return rc;
            }
        }
        // The last row's value, not the highest: supplied 10 and then 4, the request answers 4.
        if (tb.serialCol > 0) lastSerial = static_cast<std::int32_t>(v);

        // The next directory starts at an even address, so one padding byte follows values that
        // end at an odd one. This holds after the last row too: szRec must cover that byte, and
        // szUsed counts it.
        if (inter && (reinterpret_cast<std::uintptr_t>(src) & 1u)) {
            ++src;
            if (--remaining < 0) return ENG_ERR(act, ERR_INV_PREC, rb->szRec, iRec, nCol);
        }

        // The checks from here on read the record as stored, so a row that fails them has already
        // been placed and its serial moved.
        if (rb->pPred != nullptr && rb->szPred > 0) {
            rc = utpdCheckConstraints(act, rb->pPred, sHdr, base, tb.nCol, rb->szPred);
            if (rc != RTN_OK) return rc;
        }
        if (!oidIsNull(tb.oidFk) && !itt) {
            rc = btMakeKey(act, tb, sHdr, base, nullptr);
            if (rc != RTN_OK) return rc;
        }
        if (w.list != nullptr) {
            rc = btUpdKeys(act, w.list, 1, sHdr, base, oid, &w.pool);
            if (rc != RTN_OK) return rc;
        }
        utPoolFreeToMark(&w.pool, mark);

        // Reached only when the row passed everything, so nDone, oidRec and szUsed describe the
        // last good row when a later one fails.
        rb->oidRec = oid;
        hint = oid;
        rb->nDone += 1;
        if (pRec != nullptr) rb->szUsed = static_cast<std::int32_t>(src - pRec);
        if (outOid != nullptr) {
            oidEncode(oid, outOid);
            outOid += OID_SIZE;
        }
    }
    // Set on success only; 0 when the table has no serial column or the request has no rows.
    rb->iWord1 = lastSerial;
    return RTN_OK;
}

}  // namespace

int dbInsert(db_act* act) {
    if (act == nullptr || act->rb == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    RB* rb = act->rb;
    // Cleared before the checks, so a refused request reports no rows done.
    rb->nDone = 0;
    // insertRows sizes its local arrays by MAX_COLS and relies on this limit.
    if (rb->nCol < 0 || rb->nCol > MAX_COLS) return ENG_ERR1(act, ERR_INV_NCOL, rb->nCol);
    if (rb->iRec < 0) return ENG_ERR2(act, ERR_INV_PREC, rb->szRec, rb->iRec);
    Req q{};
    q.act = act;
    q.rb = rb;
    InsWork w{act};
    int rc = insertRows(q, w);
    return w.finish(rc);
}

// dbInsert is reached through this entry, so it must be installed before requests are dispatched.
void dbInsInstall() { dbSetHandler(RQ_INSERT, EngineDispatchEntry{dbInsert, nullptr}); }
