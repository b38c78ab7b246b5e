/*
 * Drops the tables on a connection's list of created tables, freeing their space and zeroing their
 * catalog rows. For each table dropIndexes goes first, because the index chain starts in the
 * table's row; then the table's own space is freed and the row cleared. A row fetched for update
 * is held until unpinKeep releases it, on failure too, and the first error ends the drop.
 */
#include "eng/db/dbclean.h"

#include <cstring>

#include "eng/bt/btfmt.h"
#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pghooks.h"
#include "eng/pe/pe.h"
#include "eng/tran/tranops.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

namespace {

// Byte position in a table row of the OID of its first index, read and cleared by dropIndexes.
constexpr int kOffOidBt = 12;
constexpr std::size_t kBtRow = 64;

int maxOf(int a, int b) { return a > b ? a : b; }

// The larger code wins, so an unpin that returns 0 does not hide an earlier error.
int unpinKeep(db_act* act, const void* addr, int rc) { return addr == nullptr ? rc : maxOf(rc, pageUnpin(act, addr)); }

// The index chain of one table, bounded by the index catalog's size so that
// a damaged chain ends.
int dropIndexes(db_act* act, unsigned char* tbRow, const OID& ts) {
    OID ix = oidDecode(tbRow + kOffOidBt);
    const std::uint32_t limit = 65536;
    for (std::uint32_t n = 0; !oidIsNull(ix); ++n) {
        if (n >= limit) return ENG_ERR1(act, ERR_PG_INV_ECP, CA_KIND_BT);
        unsigned char* row = nullptr;
        int rc = caGetTuple(act, CA_KIND_BT, ix, &row, CA_MODE_UPDATE);
        if (rc != RTN_OK) return rc;
        // Decoded into a copy, since the row is zeroed below while oidNxBt is still needed to
        // reach the next index.
        const ca_bt bt = caBtDecode(row);
        if (!oidIsNull(bt.oidSmPk)) return unpinKeep(act, row, ENG_ERRL(act, ERR_FK_ON_INDEX));
        rc = peFreeObject(act, ix, ts, FK_DATA);
        // The table's link to the chain is cleared only with the last index: for two indexes, in
        // the second round.
        if (rc == RTN_OK && oidIsNull(bt.oidNxBt)) {
            unsigned char none[OID_SIZE] = {};
            rc = pgHooks()->smWriteBytes(act, tbRow + kOffOidBt, none, OID_SIZE);
        }
        if (rc == RTN_OK) {
            unsigned char zero[kBtRow] = {};
            rc = pgHooks()->smWriteBytes(act, row, zero, static_cast<int>(kBtRow));
        }
        rc = unpinKeep(act, row, rc);
        if (rc != RTN_OK) return rc;
        ix = bt.oidNxBt;
    }
    return RTN_OK;
}

}  // namespace

int dbDropUnjournaled(db_act* act, int closeScans) {
    if (act == nullptr || act->con == nullptr) return ENG_ERRL(act, ERR_CON_INV_ECP);
    // At a shutdown the drop runs in a transaction of its own, which holds
    // no scan; any it holds go before the tables they read.
    if (closeScans && act->tr != nullptr && act->tr->scans != nullptr) {
        int rc = tranOps()->closeScans(act, act->tr);
        if (rc != RTN_OK) return ENG_ERR1(act, ERR_OUT_OF_MEM, rc);
    }
    int guard = 0;
    for (ConTableEntry* e = tranCreatedTables(act->con); e != nullptr; e = e->next) {
        // Ends a list that runs in a circle: 1048576 entries pass, the next one is an error.
        // Entries with a null OID count too.
        if (++guard > 1 << 20) return ENG_ERRL(act, ERR_ENG_INTNL);
        if (oidIsNull(e->table)) continue;
        unsigned char* row = nullptr;
        int rc = caGetTuple(act, CA_KIND_TB, e->table, &row, CA_MODE_UPDATE);
        if (rc != RTN_OK) return rc;
        ca_tb tb{};
        caTbDecode(row, &tb);
        // Tables with the CA_TB_LIST flag skip the index drop and go straight to freeing their own
        // space.
        if (!(tb.tbFlags & CA_TB_LIST) && !oidIsNull(tb.oidBt)) rc = dropIndexes(act, row, tb.oidTs);
        if (rc == RTN_OK) rc = peFreeObject(act, e->table, tb.oidTs, PS_KIND_ANY);
        if (rc == RTN_OK) {
            unsigned char zero[CA_TB_SIZE] = {};
            rc = pgHooks()->smWriteBytes(act, row, zero, static_cast<int>(CA_TB_SIZE));
        }
        rc = unpinKeep(act, row, rc);
        if (rc != RTN_OK) return rc;
    }
    return RTN_OK;
}

int dbKilledAnswer(db_act* act) { return ENG_ERRL(act, ERR_CON_ABT_OP); }
