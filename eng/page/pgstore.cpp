/*
 * Creates, finds and drops two pieces of state: the page store hung on a database block and the
 * file-handle table hung on a connection block. Both are made once, on first demand, and later
 * calls return the same one.
 */
#include "eng/page/pgstore.h"

#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "ut/src/utmem.h"
#include "ut/src/uterrno.h"

PgStore* pgStoreOf(db_act* act) {
    if (act == nullptr || !dbMainValid(act->dbm)) return nullptr;
    PgStore* s = act->dbm->pgStore;
    return s != nullptr && s->mark == PGSTORE_MARK ? s : nullptr;
}

int pgStoreAttach(db_act* act, PgStore** out) {
    *out = pgStoreOf(act);
    if (*out != nullptr) return RTN_OK;
    if (act == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    void* mem = nullptr;
    int rc = utcbAlloc(act, sizeof(PgStore), &mem);
    if (rc != RTN_OK) return rc;
    // Zeroing gives the counters, the list of files to flush and the other fields a defined start.
    std::memset(mem, 0, sizeof(PgStore));
    auto* s = static_cast<PgStore*>(mem);
    s->mark = PGSTORE_MARK;
    s->dbm = act->dbm;
    act->dbm->pgStore = s;
    *out = s;
    return RTN_OK;
}

void pgStoreDetach(dbMain* dbm) {
    if (dbm == nullptr || dbm->pgStore == nullptr) return;
    // The memory is not freed here; it goes with the database's own area.
    dbm->pgStore->mark = 0;
    dbm->pgStore = nullptr;
}

FilFd* filConnTable(db_act* act) {
    if (act == nullptr || act->con == nullptr) return nullptr;
    CON* con = act->con;
    if (con->files != nullptr) return con->files;
    void* mem = nullptr;
    if (utMalloc(sizeof(FilFd) * FIL_CONN_ENTRIES, &mem) != RTN_OK) return nullptr;
    auto* t = static_cast<FilFd*>(mem);
    // A free entry is told by its handle, not by file number 0, which is a valid number.
    for (int i = 0; i < FIL_CONN_ENTRIES; ++i) t[i] = FilFd{0, PL_NO_FILE};
    con->files = t;
    return t;
}

void filConnTableFree(CON* con) {
    if (con == nullptr || con->files == nullptr) return;
    // Normally closed by now; a handle left open would outlive its table.
    for (int i = 0; i < FIL_CONN_ENTRIES; ++i)
        if (con->files[i].fd != PL_NO_FILE) plFileClose(con->files[i].fd);
    utFree(con->files);
    // Makes a second call harmless and lets filConnTable build a new table.
    con->files = nullptr;
}
