/*
 * Creates tables, adds columns and alters tables, each as changes to one row of the table catalog.
 * The two requests that change an existing table get its row from dbTabFetch, which compares the
 * caller's version stamp and leaves the page pinned; they write single fields through the page
 * store's hooks and unpin on the way out, returning the worse of the two codes. Adding a column
 * goes on along the chain of index rows. Other helpers look up an index row, close a table's open
 * scans and switch the mode for tables whose own pages are not journaled.
 */
#include "eng/db/dbtab.h"

#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbexec.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbtabpriv.h"
#include "eng/engut/engerr.h"
#include "eng/engut/engtime.h"
#include "eng/itt/itt.h"
#include "eng/page/pghooks.h"
#include "eng/scan/scan.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

constexpr int RQ_TRUNCATE_TABLE = 23;
constexpr int RQ_CREATE_TABLE = 24;
constexpr int RQ_DROP_TABLE = 25;
constexpr int RQ_ADD_COLUMN = 26;
constexpr int RQ_ALTER_TABLE = 27;

constexpr int KIND_NOJNL = 4;
constexpr int KIND_ITT = 5;
constexpr std::int32_t FILL_MIN = 50;
constexpr std::int32_t FILL_MAX = 100;
constexpr int NULLMAP_SIZE = 32;

// Eight zero bytes are the stamp of a table created with option 0x80; such a table stays
// unversioned.
bool zeroVersion(const std::uint8_t v[8]) {
    for (int i = 0; i < 8; ++i)
        if (v[i] != 0) return false;
    return true;
}

// Rows lie in pinned pages and are changed through this hook, not by a plain store, so that the
// change is journaled.
int writeBytes(db_act* act, unsigned char* at, const void* src, int n) { return pgHooks()->smWriteBytes(act, at, src, n); }

int writeByte(db_act* act, unsigned char* at, std::uint8_t v) { return writeBytes(act, at, &v, 1); }

// A new version stamp into the row and into ver.
int renewVersion(db_act* act, unsigned char* row, std::uint8_t ver[8]) {
    Serial s{};
    utNextSerial(act, &s, &act->dbm->serial);
    unsigned char b[SERIAL_SIZE];
    utSerialEncode(s, b);
    int rc = writeBytes(act, row + TB_OFF_VER, b, SERIAL_SIZE);
    // The caller's stamp moves on only once the row holds the new one, so after a failed write the
    // two do not drift apart.
    if (rc == RTN_OK) std::memcpy(ver, b, SERIAL_SIZE);
    return rc;
}

// The NOT NULL map of a new table: the request's bytes, cut to the table's
// columns so that no stray bit marks a column added later.
int takeNullMap(db_act* act, const RB* rb, int nCol, std::uint8_t map[NULLMAP_SIZE]) {
    std::memset(map, 0, NULLMAP_SIZE);
    if (rb->pCol == nullptr) return RTN_OK;
    const int need = (nCol + 7) / 8;
    // A size of 0 means the caller did not state one, and the map is then read unchecked. With 20
    // columns need is (20 + 7) / 8 = 3, so a stated size of 1 is refused.
    if (rb->szCol > 0 && rb->szCol < need) return ENG_ERR2(act, ERR_INV_NCOL, nCol, rb->szCol);
    std::uint8_t given[NULLMAP_SIZE] = {};
    std::memcpy(given, rb->pCol, static_cast<std::size_t>(need));
    // Bits are taken one at a time because the last byte may reach past the table: 10 columns need
    // 2 bytes, which also carry bits for columns 11 to 16.
    for (int c = 1; c <= nCol; ++c)
        if (caNotNullBit(given, c)) caSetNotNullBit(map, c);
    return RTN_OK;
}

// An internal temporary table gets a control block instead of a catalog row, so there is no stamp
// to compare later and the version answered is zero.
int createItt(db_act* act, RB* rb) {
    OID id{};
    IttCb* cb = nullptr;
    int rc = ittCreate(act, &id, &cb, rb->nCol);
    if (rc != RTN_OK) return rc;
    rb->oidTb = id;
    std::memset(rb->verTb, 0, sizeof rb->verTb);
    return RTN_OK;
}

}  // namespace

// The larger code counts as the worse, so a clean unpin cannot hide an earlier error, nor a small
// error a graver one.
int dbTabWorst(int a, int b) { return a > b ? a : b; }

// Sets or clears the not-journaled bit to suit the table and returns the previous mode, which the
// caller must hand to dbTabLeaveOwnPages.
std::uint8_t dbTabEnterOwnPages(db_act* act, const OID& table) {
    const std::uint8_t saved = act->mode;
    if (table.ver & OID_KIND_NOJNL)
        act->mode |= ACT_NOJNL_TABLE;
    else
        act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
    return saved;
}

// Puts back that one bit alone; other mode bits changed since the matching enter call keep their
// new values.
void dbTabLeaveOwnPages(db_act* act, std::uint8_t saved) {
    act->mode = static_cast<std::uint8_t>((act->mode & ~ACT_NOJNL_TABLE) | (saved & ACT_NOJNL_TABLE));
}

// On success the row stays pinned for change and the caller must unpin it. On failure *row is null
// and no pin is left to the caller.
int dbTabFetch(db_act* act, const OID& id, const std::uint8_t ver[8], unsigned char** row, ca_tb* tb) {
    *row = nullptr;
    unsigned char* r = nullptr;
    int rc = caGetTuple(act, CA_KIND_TB, id, &r, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    caTbDecode(r, tb);
    // The stamp is compared before the system flag, so a stale request learns the row's current
    // version through the two error values.
    if (std::memcmp(r + TB_OFF_VER, ver, SERIAL_SIZE) != 0) {
        rc = ENG_ERR2(act, ERR_INV_RID_VER, static_cast<std::int32_t>(tb->verTb.w0), static_cast<std::int32_t>(tb->verTb.w1));
    } else if (tb->system != 0) {
        rc = ENG_ERR2(act, ERR_UPD_SYS_TB, id.slo, static_cast<std::int32_t>(id.pno));
    } else if (tb->nCol > CA_TB_MAX_COLS || tb->lkLvl > 2 || tb->serialCol > CA_TB_MAX_COLS) {
        // The row comes from a page: counts that no request could have
        // written mean a damaged catalog, not a table.
        rc = ENG_ERR(act, ERR_ENG_INTNL, tb->nCol, tb->lkLvl, tb->serialCol);
    }
    if (rc != RTN_OK) return dbTabWorst(rc, pageUnpin(act, r));
    *row = r;
    return RTN_OK;
}

// Hands back a decoded copy and keeps no pin, so a caller that wants to write the index row must
// fetch it again.
int dbTabIndex(db_act* act, const OID& tbId, const OID& ixId, ca_bt* out) {
    unsigned char* r = nullptr;
    int rc = caGetTuple(act, CA_KIND_BT, ixId, &r, CA_MODE_UPDATE);
    if (rc != RTN_OK) return rc;
    *out = caBtDecode(r);
    rc = pageUnpin(act, r);
    if (rc != RTN_OK) return rc;
    OID owner = out->oidTb;
    // The index names its table without the table id's kind byte only when
    // it was written so; compare the place of the row.
    const bool ours = owner.pno == tbId.pno && owner.fno == tbId.fno && owner.slo == tbId.slo;
    if (!caBtValid(*out) || !ours) return ENG_ERR2(act, ERR_ENG_INTNL, ixId.slo, static_cast<std::int32_t>(ixId.pno));
    return RTN_OK;
}

int dbTabCloseScans(db_act* act, const OID& table) {
    tran* t = act->tr;
    if (t == nullptr) return RTN_OK;
    // The search restarts at the head after each close, since the closed block is freed and its
    // link is gone. With scans on a, b, a, two rounds close the scans on a and a third finds none.
    for (int n = 0; n < DB_TAB_CHAIN_LIMIT; ++n) {
        db_scan* sc = static_cast<db_scan*>(t->scans);
        int walked = 0;
        while (sc != nullptr && !oidEqual(sc->table, table) && walked < DB_TAB_CHAIN_LIMIT) {
            sc = sc->next;
            ++walked;
        }
        if (sc == nullptr || walked >= DB_TAB_CHAIN_LIMIT) return RTN_OK;
        if (sc->mark != SCAN_MARK) return ENG_ERR1(act, ERR_ENG_INTNL, static_cast<std::int32_t>(sc->mark));
        int rc = scanClose(act, sc);
        // The block is freed even when closing failed, which is why the code is tested only
        // afterwards.
        scanFree(sc);
        if (rc != RTN_OK) return rc;
    }
    return ENG_ERRL(act, ERR_ENG_INTNL);
}

int dbCreateTable(db_act* act) {
    RB* rb = act->rb;
    const std::int32_t fill = rb->iWord1;
    // The low four bits choose the kind and the higher ones are options: 0x63 is kind 3, lock
    // level 2, with the keep flag and file-object columns.
    const int kind = rb->iWord2 & 0xF;
    std::uint8_t lock = 0;
    switch (kind) {
    case 1: lock = 0; break;
    case 2: lock = 1; break;
    case 3: lock = 2; break;
    case KIND_NOJNL: lock = 0; break;
    case KIND_ITT: break;
    default: return ENG_ERR1(act, ERR_INV_IWORD2, rb->iWord2);
    }
    if (rb->nCol < 0 || rb->nCol > CA_TB_MAX_COLS) return ENG_ERR1(act, ERR_INV_NCOL, rb->nCol);
    if (fill < FILL_MIN || fill > FILL_MAX) return ENG_ERR1(act, ERR_INV_TB_FILL, fill);
    // Temporary tables leave here, after the column and fill checks but before those on the serial
    // column and the tablespace, which they do not use.
    if (kind == KIND_ITT) return createItt(act, rb);
    // A serial column must be one of the table's columns.
    if (rb->iWord3 < 0 || rb->iWord3 > rb->nCol) return ENG_ERR1(act, ERR_INV_IWORD3, rb->iWord3);
    std::uint8_t nullMap[NULLMAP_SIZE];
    int rc = takeNullMap(act, rb, rb->nCol, nullMap);
    if (rc != RTN_OK) return rc;

    const OID ts = oidDecode(rb->oidNew);
    unsigned char tsBuf[CA_TS_SIZE];
    unsigned char* tsRow = tsBuf;
    // Only the existence of the tablespace matters; nothing from its row is used below.
    rc = caGetTuple(act, CA_KIND_TS, ts, &tsRow, CA_MODE_CHECK);
    if (rc != RTN_OK) return rc;

    // The catalog row itself is always journaled; the table's id tells that
    // the table's own pages are not.
    const std::uint8_t saved = act->mode;
    act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
    OID id{};
    unsigned char* row = nullptr;
    rc = caGetFreeRow(act, CA_KIND_TB, &id, nullptr, &row);
    act->mode = saved;
    if (rc != RTN_OK) return rc;
    // The kind byte travels in the id, so later requests can tell a not-journaled table before
    // reading its row.
    id.ver = kind == KIND_NOJNL ? OID_KIND_NOJNL : 0;

    // Fields not set below stay zero: the table starts with no index, no foreign key and the
    // system flag off.
    ca_tb t{};
    t.inUse = CA_ROW_USED;
    t.lkLvl = lock;
    t.tbFlags = static_cast<std::uint8_t>(((rb->iWord2 & 0x40) ? CA_TB_KEEP : 0) | ((rb->iWord2 & 0x20) ? CA_TB_FILEOBJ : 0));
    t.oidTs = ts;
    t.nextSerial = rb->iRec;
    t.serialCol = static_cast<std::uint8_t>(rb->iWord3);
    t.nCol = static_cast<std::uint8_t>(rb->nCol);
    t.noJnl = kind == KIND_NOJNL ? 1 : 0;
    t.creator = kind == KIND_NOJNL ? static_cast<std::uint32_t>(rb->connId) : 0;
    // For a fill factor of 80 the reserve is 20 * 4010 / 100 = 802 bytes per page.
    t.freeReserve = dbFreeReserve(fill);
    if (!(rb->iWord2 & 0x80)) utNextSerial(act, &t.verTb, &act->dbm->serial);
    std::memcpy(t.nullMap, nullMap, NULLMAP_SIZE);
    unsigned char img[CA_TB_SIZE];
    caTbEncode(t, img);

    act->mode = static_cast<std::uint8_t>(act->mode & ~ACT_NOJNL_TABLE);
    rc = writeBytes(act, row, img, static_cast<int>(CA_TB_SIZE));
    act->mode = saved;
    std::uint8_t ver[SERIAL_SIZE];
    utSerialEncode(t.verTb, ver);
    // A not-journaled table is also noted in the connection's list of created tables, and only
    // after its row was written.
    if (rc == RTN_OK && kind == KIND_NOJNL) rc = tranAddCreatedTable(act, id, ver);
    rc = dbTabWorst(rc, pageUnpin(act, row));
    if (rc != RTN_OK) return rc;
    rb->oidTb = id;
    std::memcpy(rb->verTb, ver, SERIAL_SIZE);
    return RTN_OK;
}

int dbSetKeepFlag(db_act* act, unsigned char* tbRow, std::int32_t value) {
    const std::uint8_t old = tbRow[TB_OFF_FLAGS];
    // The whole flag byte is written, so the other flags are carried over from the old value.
    const std::uint8_t now = value == 0 ? static_cast<std::uint8_t>(old | CA_TB_KEEP) : static_cast<std::uint8_t>(old & ~CA_TB_KEEP);
    return now == old ? RTN_OK : writeByte(act, tbRow + TB_OFF_FLAGS, now);
}

int dbSetLockLevel(db_act* act, unsigned char* tbRow, std::int32_t value) {
    if (value < 1 || value > 3) return ENG_ERR1(act, ERR_INV_IWORD2, value);
    const std::uint8_t now = static_cast<std::uint8_t>(value - 1);
    return tbRow[TB_OFF_LKLVL] == now ? RTN_OK : writeByte(act, tbRow + TB_OFF_LKLVL, now);
}

int dbSetFillFactor(db_act* act, unsigned char* tbRow, std::int32_t value) {
    if (value < FILL_MIN || value > FILL_MAX) return ENG_ERR1(act, ERR_INV_TB_FILL, value);
    // The row stores the reserve and not the fill factor, so the test for a change compares bytes.
    const std::uint32_t now = static_cast<std::uint32_t>(dbFreeReserve(value));
    if (leGet32(tbRow + TB_OFF_RESERVE) == now) return RTN_OK;
    return pgHooks()->smWriteLong(act, tbRow + TB_OFF_RESERVE, now);
}

int dbAlterTable(db_act* act) {
    RB* rb = act->rb;
    // Checked on the id alone, before the catalog is asked, because a temporary table has no row
    // there.
    if (rb->oidTb.ver & (OID_KIND_NOJNL | OID_KIND_ITT))
        return ENG_ERR2(act, ERR_TB_MUST_PERM, rb->oidTb.slo, static_cast<std::int32_t>(rb->oidTb.pno));
    unsigned char* row = nullptr;
    ca_tb tb{};
    int rc = dbTabFetch(act, rb->oidTb, rb->verTb, &row, &tb);
    if (rc != RTN_OK) return rc;
    switch (rb->iWord1) {
    case 0: rc = dbSetKeepFlag(act, row, rb->iWord2); break;
    case 1: rc = dbSetLockLevel(act, row, rb->iWord2); break;
    case 2: rc = dbSetFillFactor(act, row, rb->iWord2); break;
    default: rc = ENG_ERR1(act, ERR_INV_ATAB_OPT, rb->iWord1); break;
    }
    // The version is not renewed, so the caller's stamp remains good for its next request.
    return dbTabWorst(rc, pageUnpin(act, row));
}

int dbAddColumn(db_act* act) {
    RB* rb = act->rb;
    const OID id = rb->oidTb;
    unsigned char* row = nullptr;
    ca_tb tb{};
    int rc = dbTabFetch(act, id, rb->verTb, &row, &tb);
    if (rc != RTN_OK) return rc;
    const int col = tb.nCol + 1;
    // The row is already pinned, so a refusal sets rc and runs on to the unpin at the end instead
    // of returning.
    if (tb.tbFlags & CA_TB_LIST) rc = ENG_ERR2(act, ERR_CANT_MOD_LIST, id.slo, static_cast<std::int32_t>(id.pno));
    else if (tb.nCol >= CA_TB_MAX_COLS) rc = ENG_ERR1(act, ERR_NUM_COL_EXC, tb.nCol);
    else if (rb->iWord2 != 0 && tb.serialCol != 0) rc = ENG_ERR1(act, ERR_SN_EXIST, tb.serialCol);
    if (rc == RTN_OK && rb->iWord2 != 0) {
        // The serial column is the new column, whatever non-zero value
        // flagged it.
        rc = writeByte(act, row + TB_OFF_SERIALCOL, static_cast<std::uint8_t>(col));
        if (rc == RTN_OK) rc = pgHooks()->smWriteLong(act, row + TB_OFF_SERIAL, static_cast<std::uint32_t>(rb->iWord3));
    }
    if (rc == RTN_OK) rc = writeByte(act, row + TB_OFF_NCOL, static_cast<std::uint8_t>(col));
    if (rc == RTN_OK) {
        std::uint8_t map[NULLMAP_SIZE];
        std::memcpy(map, row + TB_OFF_NULLMAP, NULLMAP_SIZE);
        const bool want = rb->iWord1 == 0;
        if (caNotNullBit(map, col) != want) {
            const int byte = (col - 1) / 8;
            // Column 1 is the highest bit of byte 0. Column 8 gives byte 0, bit 0x01; column 9
            // gives byte 1, bit 0x80.
            const std::uint8_t bit = static_cast<std::uint8_t>(1u << (7 - (col - 1) % 8));
            const std::uint8_t v = want ? static_cast<std::uint8_t>(map[byte] | bit) : static_cast<std::uint8_t>(map[byte] & ~bit);
            rc = writeByte(act, row + TB_OFF_NULLMAP + byte, v);
        }
    }
    if (rc == RTN_OK && rb->iRec != 0 && !(tb.tbFlags & CA_TB_FILEOBJ))
        rc = writeByte(act, row + TB_OFF_FLAGS, static_cast<std::uint8_t>(tb.tbFlags | CA_TB_FILEOBJ));
    // Every index keeps the table's column count.
    OID ix = tb.oidBt;
    // The chain ends at a null id or at an index that names itself as its successor; the limit
    // stops a damaged chain that loops.
    for (int n = 0; rc == RTN_OK && !oidIsNull(ix); ++n) {
        if (n >= DB_TAB_CHAIN_LIMIT) {
            rc = ENG_ERR2(act, ERR_ENG_INTNL, ix.slo, static_cast<std::int32_t>(ix.pno));
            break;
        }
        ca_bt b{};
        rc = dbTabIndex(act, id, ix, &b);
        unsigned char* r = nullptr;
        // dbTabIndex has checked the row and let it go, so it is pinned a second time for the
        // write.
        if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_BT, ix, &r, CA_MODE_UPDATE);
        if (rc != RTN_OK) break;
        unsigned char w[2];
        lePut16(w, static_cast<std::uint16_t>(col));
        rc = writeBytes(act, r + BT_OFF_NCTB, w, 2);
        rc = dbTabWorst(rc, pageUnpin(act, r));
        if (oidEqual(b.oidNxBt, ix)) break;
        ix = b.oidNxBt;
    }
    // dbTabFetch found this stamp equal to the row's, so zero here means an unversioned table,
    // which must stay so.
    if (rc == RTN_OK && !zeroVersion(rb->verTb)) rc = renewVersion(act, row, rb->verTb);
    if (rc == RTN_OK) rb->iWord1 = col;
    return dbTabWorst(rc, pageUnpin(act, row));
}

void dbTabInstall() {
    dbSetHandler(RQ_TRUNCATE_TABLE, EngineDispatchEntry{dbTruncateTable, nullptr});
    dbSetHandler(RQ_CREATE_TABLE, EngineDispatchEntry{dbCreateTable, nullptr});
    dbSetHandler(RQ_DROP_TABLE, EngineDispatchEntry{dbDropTable, nullptr});
    dbSetHandler(RQ_ADD_COLUMN, EngineDispatchEntry{dbAddColumn, nullptr});
    dbSetHandler(RQ_ALTER_TABLE, EngineDispatchEntry{dbAlterTable, nullptr});
}
