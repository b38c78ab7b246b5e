#include <cstring>

#include "eng/bt/btload.h"
#include "eng/bt/fkbuild.h"
#include "eng/bt/fkchk.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbtab.h"
#include "eng/db/dbtabpriv.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/itt/itt.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr int TB_OFF_FK = 56;
constexpr std::int16_t PE_ALL_KINDS = PS_KIND_ANY;
constexpr int BLOB_ID_SIZE = 8;
constexpr std::uint8_t BLOB_KIND_FO = 3;

DbFoDropFn g_foDrop = nullptr;

int writeBytes(db_act* act, unsigned char* at, const void* src, int n) { return pgHooks()->smWriteBytes(act, at, src, n); }

// The table's pages of every file of its tablespace (or only its data
// files), in the not-journaled mode its id asks for.
int freeOwnPages(db_act* act, const OID& owner, const OID& table, const OID& ts, std::int16_t kind) {
    const std::uint8_t saved = dbTabEnterOwnPages(act, table);
    int rc = peFreeObject(act, owner, ts, kind);
    dbTabLeaveOwnPages(act, saved);
    return rc;
}

struct FoWalk {
    int dropped;
};

// Every BLOB value of the row that names a file object loses one reference.
// A row holds a long value as its 20-byte head (the BlobId first, an inline
// value's bytes after it), so the id is the value's first 8 bytes.
int dropRowFileObjects(db_act* act, void* ctx, const unsigned char* dir, const unsigned char* base) {
    FoWalk* w = static_cast<FoWalk*>(ctx);
    const int hl = leGet16(dir) & 0x0FFF;
    const int n = hl >= 2 ? (hl - 2) / 2 : 0;
    int start = hl;
    for (int c = 1; c <= n; ++c) {
        const std::uint16_t e = leGet16(dir + 2 * c);
        const int end = e & 0x0FFF;
        const std::uint16_t kind = e & VK_MASK;
        if (end < start) return ENG_ERR2(act, ERR_ENG_INTNL, c, end);
        if (kind == VK_BLOB && end - start >= BLOB_ID_SIZE) {
            const unsigned char* v = base + start;
            bool allOnes = true;
            for (int i = 0; i < BLOB_ID_SIZE; ++i) allOnes = allOnes && v[i] == 0xFF;
            if (!allOnes && (v[7] & 0x0F) == BLOB_KIND_FO && (v[7] & 0x40) != 0) {
                if (g_foDrop == nullptr) return ENG_ERR1(act, ERR_ENG_INTNL, c);
                int rc = g_foDrop(act, oidDecode(v));
                if (rc != RTN_OK) return rc;
                ++w->dropped;
            }
        }
        if (kind != VK_NULL) start = end;
    }
    return RTN_OK;
}

int dropItt(db_act* act, const OID& id) {
    int rc = dbTabCloseScans(act, id);
    return rc != RTN_OK ? rc : ittDrop(act, id);
}

// Takes the table out of the connection's list of tables that are not
// journaled.
int forgetCreated(db_act* act, const OID& id) {
    CON* con = act->con;
    ConTableEntry** link = con != nullptr ? &con->createdTables : nullptr;
    for (int n = 0; link != nullptr && *link != nullptr && !oidEqual((*link)->table, id); ++n) {
        if (n >= DB_TAB_CHAIN_LIMIT) return ENG_ERRL(act, ERR_ENG_INTNL);
        link = &(*link)->next;
    }
    if (link == nullptr || *link == nullptr) return ENG_ERR2(act, ERR_ENG_INTNL, id.slo, static_cast<std::int32_t>(id.pno));
    ConTableEntry* e = *link;
    *link = e->next;
    utFree(e);
    return RTN_OK;
}

}  // namespace

DbFoDropFn dbSetFoDropper(DbFoDropFn fn) {
    DbFoDropFn old = g_foDrop;
    g_foDrop = fn;
    return old;
}

int dbDropFileObjects(db_act* act, const OID& table) {
    unsigned char buf[CA_TB_SIZE];
    unsigned char* r = buf;
    int rc = caGetTuple(act, CA_KIND_TB, table, &r, CA_MODE_READ);
    if (rc != RTN_OK) return rc;
    ca_tb tb{};
    caTbDecode(r, &tb);
    FoWalk w{0};
    rc = fkWalkTablePages(act, table, tb, dropRowFileObjects, &w);
    return rc == ERR_NO_MORE_REC ? RTN_OK : rc;
}

int dbDropTable(db_act* act) {
    RB* rb = act->rb;
    const OID id = rb->oidTb;
    if (id.ver == OID_KIND_ITT) return dropItt(act, id);
    unsigned char* row = nullptr;
    ca_tb tb{};
    int rc = dbTabFetch(act, id, rb->verTb, &row, &tb);
    if (rc != RTN_OK) return rc;
    std::uint8_t ver[SERIAL_SIZE];
    std::memcpy(ver, rb->verTb, SERIAL_SIZE);

    // The table's own foreign keys go first: each drop unlinks the head of
    // the chain in the row.
    for (int n = 0; rc == RTN_OK; ++n) {
        const OID fk = oidDecode(row + TB_OFF_FK);
        if (oidIsNull(fk)) break;
        if (n >= DB_TAB_CHAIN_LIMIT) rc = ENG_ERR2(act, ERR_ENG_INTNL, fk.slo, static_cast<std::int32_t>(fk.pno));
        else rc = fkDrop(act, id, ver, fk);
    }
    if (rc == RTN_OK) rc = dbTabCloseScans(act, id);

    // Indexes: none may be the parent of another table's foreign key.
    OID ix = (tb.tbFlags & CA_TB_LIST) ? OID{} : tb.oidBt;
    for (int n = 0; rc == RTN_OK && !oidIsNull(ix); ++n) {
        if (n >= DB_TAB_CHAIN_LIMIT) {
            rc = ENG_ERR2(act, ERR_ENG_INTNL, ix.slo, static_cast<std::int32_t>(ix.pno));
            break;
        }
        ca_bt b{};
        rc = dbTabIndex(act, id, ix, &b);
        if (rc != RTN_OK) break;
        if (!oidIsNull(b.oidSmPk)) {
            rc = ENG_ERR2(act, ERR_FK_ON_INDEX, ix.slo, static_cast<std::int32_t>(ix.pno));
            break;
        }
        rc = freeOwnPages(act, ix, id, b.oidTs, FK_DATA);
        unsigned char* r = nullptr;
        if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_BT, ix, &r, CA_MODE_UPDATE);
        if (rc != RTN_OK) break;
        unsigned char zero[CA_BT_SIZE] = {};
        rc = writeBytes(act, r, zero, CA_BT_SIZE);
        rc = dbTabWorst(rc, pageUnpin(act, r));
        if (oidEqual(b.oidNxBt, ix)) break;
        ix = b.oidNxBt;
    }
    if (rc == RTN_OK && (tb.tbFlags & CA_TB_FILEOBJ)) rc = dbDropFileObjects(act, id);
    // Fetched once more right before the row is cleared, so that no copy of
    // the row cached by the steps above outlives the table.
    unsigned char* again = nullptr;
    if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_TB, id, &again, CA_MODE_UPDATE);
    if (rc == RTN_OK) {
        unsigned char zero[CA_TB_SIZE] = {};
        rc = writeBytes(act, again, zero, static_cast<int>(CA_TB_SIZE));
        rc = dbTabWorst(rc, pageUnpin(act, again));
    }
    rc = dbTabWorst(rc, pageUnpin(act, row));
    if (rc != RTN_OK) return rc;
    rc = freeOwnPages(act, id, id, tb.oidTs, PE_ALL_KINDS);
    if (rc == RTN_OK && (id.ver & OID_KIND_NOJNL)) rc = forgetCreated(act, id);
    return rc;
}

int dbTruncateTable(db_act* act) {
    RB* rb = act->rb;
    const OID id = rb->oidTb;
    if (id.ver == OID_KIND_ITT) return ENG_ERR2(act, ERR_TRUNC_ITT, id.slo, static_cast<std::int32_t>(id.pno));
    unsigned char* row = nullptr;
    ca_tb tb{};
    int rc = dbTabFetch(act, id, rb->verTb, &row, &tb);
    if (rc != RTN_OK) return rc;
    // The row stays as it is; only the pages go.
    rc = pageUnpin(act, row);
    if (rc == RTN_OK) rc = dbTabCloseScans(act, id);

    OID ix = (tb.tbFlags & CA_TB_LIST) ? OID{} : tb.oidBt;
    for (int n = 0; rc == RTN_OK && !oidIsNull(ix); ++n) {
        if (n >= DB_TAB_CHAIN_LIMIT) {
            rc = ENG_ERR2(act, ERR_ENG_INTNL, ix.slo, static_cast<std::int32_t>(ix.pno));
            break;
        }
        ca_bt b{};
        rc = dbTabIndex(act, id, ix, &b);
        if (rc == RTN_OK && !oidIsNull(b.oidSmPk)) rc = fkChkNoRefs(act, b.oidSmPk);
        if (rc == RTN_OK) rc = freeOwnPages(act, ix, id, b.oidTs, FK_DATA);
        OID root{};
        if (rc == RTN_OK) {
            const std::uint8_t saved = dbTabEnterOwnPages(act, id);
            rc = btLoad(act, id, ix, b.oidTs, b.ncKey, b.btCols, b.ncBt, OID{}, &root, 100);
            dbTabLeaveOwnPages(act, saved);
        }
        unsigned char* r = nullptr;
        if (rc == RTN_OK) rc = caGetTuple(act, CA_KIND_BT, ix, &r, CA_MODE_UPDATE);
        if (rc != RTN_OK) break;
        unsigned char o[OID_SIZE];
        oidEncode(root, o);
        rc = writeBytes(act, r + BT_OFF_ROOT, o, OID_SIZE);
        rc = dbTabWorst(rc, pageUnpin(act, r));
        if (oidEqual(b.oidNxBt, ix)) break;
        ix = b.oidNxBt;
    }
    if (rc == RTN_OK && (tb.tbFlags & CA_TB_FILEOBJ)) rc = dbDropFileObjects(act, id);
    // The page release counts the records of the freed data pages into nDone.
    if (rc == RTN_OK) rc = freeOwnPages(act, id, id, tb.oidTs, PE_ALL_KINDS);
    // A list table names the first page of its chain, which is gone now.
    if (rc == RTN_OK && (tb.tbFlags & CA_TB_LIST) && !oidIsNull(tb.oidBt)) {
        rc = caGetTuple(act, CA_KIND_TB, id, &row, CA_MODE_UPDATE);
        if (rc == RTN_OK) {
            unsigned char none[OID_SIZE] = {};
            rc = writeBytes(act, row + TB_OFF_BT, none, OID_SIZE);
            rc = dbTabWorst(rc, pageUnpin(act, row));
        }
    }
    return rc;
}
