#include "eng/db/dbshut.h"

#include <cstring>

#include "eng/buf/buf.h"
#include "eng/ca/cacat.h"
#include "eng/ca/casyspg.h"
#include "eng/db/dbcb.h"
#include "eng/db/dbclean.h"
#include "eng/db/dbreg.h"
#include "eng/db/dbrb.h"
#include "eng/db/dbstart.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/itt/itt.h"
#include "eng/jn/jnctl.h"
#include "eng/jn/jnimage.h"
#include "eng/jn/jnstart.h"
#include "eng/jn/jnwrite.h"
#include "eng/page/pgstore.h"
#include "eng/tran/tranx.h"
#include "plat/plfile.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

namespace {

constexpr OID kFileObjTable = {2, 0, 5, 0};

int maxOf(int a, int b) { return a > b ? a : b; }

bool hasJournalRecords(db_act* act) {
    JournalControl* jc = jnCtl(act);
    tran* t = act->tr;
    if (jc == nullptr || t == nullptr || t->mark != TRAN_MARK || t->slot < 0 || t->slot >= JN_MAX_SLOTS) return false;
    return jc->tx[t->slot].lastB != 0;
}

// The file objects' counter is written into its catalog row in place and
// without a record, and the last checkpoint writes the page. Its image goes
// to the journal first, within the connection's transaction (aborted below,
// the image stays for the redo), so that a garbled write of the page is
// rebuilt at the next start.
int writeFoCounter(db_act* act) {
    dbMain* dbm = act->dbm;
    unsigned char* page = nullptr;
    int rc = pageGet(act, kFileObjTable.fno, kFileObjTable.pno, &page, PG_READ);
    if (rc == RTN_OK) {
        const bool open = act->tr != nullptr && act->tr->mark == TRAN_MARK;
        rc = open ? jnImageIfDue(act, page) : RTN_OK;
        const int ur = pageUnpin(act, page);
        if (rc == RTN_OK) rc = ur;
    }
    if (rc != RTN_OK && rc != ERR_INV_FL_NUM && rc != ERR_PG_NUM) return rc;
    // lkSnWrite tells what is wrong with the page.
    return lkSnWrite(act, kFileObjTable.pno, static_cast<std::uint32_t>(kFileObjTable.slo) << 16, dbm->sysFoTbRow);
}

// The tables the connection made without journal go in a transaction of
// their own, which commits: rolled back, the drops would leave the tables'
// rows and pages behind for good, since nothing lists them any more.
int dropConnectionTables(db_act* act) {
    CON* con = act->con;
    if (con == nullptr || tranCreatedTables(con) == nullptr) return RTN_OK;
    int rc = RTN_OK;
    if (act->tr != nullptr) {
        act->tr->flags |= TRAN_MUST_ROLLBACK;
        rc = tranRollback(act, nullptr, 1);
        act->tr = nullptr;
        con->tr = nullptr;
    }
    if (rc == RTN_OK) rc = tranBegin(act);
    if (rc == RTN_OK) {
        rc = dbDropUnjournaled(act, 1);
        if (act->tr != nullptr) {
            if (rc != RTN_OK) act->tr->flags |= TRAN_MUST_ROLLBACK;
            else act->tr->flags = static_cast<std::uint8_t>(act->tr->flags & ~TRAN_MUST_ROLLBACK);
            rc = maxOf(rc, tranRollback(act, nullptr, 1));
            act->tr = nullptr;
            con->tr = nullptr;
        }
    }
    tranForgetConnection(con);
    return rc;
}

}  // namespace

void dbReleaseAll(db_act* act) {
    dbMain* dbm = act->dbm;
    if (dbm == nullptr) return;
    if (tranTable(act) != nullptr) tranShutdown(act);
    act->tr = nullptr;
    ittShutdown(act);
    jnStop(act);
    if (pgStoreOf(act) != nullptr) filCloseAll(act);
    if (dbm->sysFile != PL_NO_FILE) {
        plFileClose(dbm->sysFile);
        dbm->sysFile = PL_NO_FILE;
    }
    for (CON* c = dbm->conList; c != nullptr && c->mark == CON_MARK; c = c->next) {
        if (c->workBuf != nullptr) utFree(c->workBuf);
        c->workBuf = nullptr;
        tranForgetConnection(c);
        filConnTableFree(c);
    }
    pgStoreDetach(dbm);
    caForgetCache(dbm);
    dbDropStartLock(dbm);
    act->con = nullptr;
    act->dbm = nullptr;
    dbReleaseDatabase(dbm);
}

int dbShutdown(db_act** ref) {
    db_act* act = *ref;
    dbMain* dbm = act->dbm;
    RB* rb = act->rb;
    if (!dbMainValid(dbm)) return ENG_ERRL(act, ERR_DB_INV_ECP);
    if (dbm->state & DB_ST_TERMINATED) return ENG_ERRL(act, ERR_ENG_SHT_DOW);
    dbm->state = DB_ST_TERMINATED;

    // Whether the connection's transaction wrote to the journal: it is
    // aborted below, and the caller is told so.
    const bool aborted = hasJournalRecords(act);
    int rc = RTN_OK;
    if (dbm->sysFoTbRow[29] != 0 && pgStoreOf(act) != nullptr)
        rc = writeFoCounter(act);
    if (rc == RTN_OK) rc = dropConnectionTables(act);

    // A transaction still open is aborted before the last checkpoint, so
    // that none of its changes reaches the files as if it had committed.
    rc = maxOf(rc, tranShutdown(act));
    act->tr = nullptr;
    if (act->con != nullptr) act->con->tr = nullptr;

    if (jnCtl(act) != nullptr) {
        std::int32_t free = 0;
        rc = maxOf(rc, jnCheckpoint(act, &free));
    }
    IttDbState* st = nullptr;
    const bool hadTemp = ittDbState(act, &st) == RTN_OK && st != nullptr && st->file != PL_NO_FILE;
    ittShutdown(act);
    if (hadTemp) {
        char path[80] = {};
        if (dbReadTempPath(act, path) == RTN_OK) plFileRemove(path);
    }
    if (rc == RTN_OK && filFind(act, FNO_SYSDATA) != nullptr) rc = caSetSysPageFlags(act, 1);

    // act lives in the database's memory: nothing of it is used after this.
    dbReleaseAll(act);
    *ref = nullptr;
    rb->act = nullptr;
    rb->connId = 0;
    if (rc != RTN_OK) return rc;
    return aborted ? ERR_TX_ABORT : RTN_OK;
}
