/*
 * Keeps a list of the files that still need a sync: flistAdd enters a file once, and flistFlush
 * syncs the listed files and clears the entries that succeeded, which stay linked so that flistAdd
 * can fill them again.
 */
#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/fil/fil.h"
#include "eng/page/pgstore.h"
#include "ut/src/uterrno.h"

int flistAdd(db_act* act, fc* f) {
    PgStore* s = pgStoreOf(act);
    if (s == nullptr || f == nullptr) return ENG_ERRL(act, ERR_ENG_INTNL);
    FlistEntry* spare = nullptr;
    for (FlistEntry* e = s->flist; e != nullptr; e = e->next) {
        if (e->mark != FLIST_MARK) return ENG_ERRL(act, ERR_FL_INV_ECP);
        if (e->file == f) return RTN_OK;
        // The walk goes on past a free entry, because f may be listed further along and would
        // otherwise be entered twice.
        if (e->file == nullptr && spare == nullptr) spare = e;
    }
    if (spare == nullptr) {
        void* mem = nullptr;
        int rc = utcbAlloc(act, sizeof(FlistEntry), &mem);
        if (rc != RTN_OK) return rc;
        spare = static_cast<FlistEntry*>(mem);
        spare->mark = FLIST_MARK;
        spare->next = s->flist;
        s->flist = spare;
    }
    spare->file = f;
    return RTN_OK;
}

int flistFlush(db_act* act) {
    PgStore* s = pgStoreOf(act);
    if (s == nullptr) return RTN_OK;
    int rc = RTN_OK;
    for (FlistEntry* e = s->flist; e != nullptr; e = e->next) {
        if (e->mark != FLIST_MARK) return ENG_ERRL(act, ERR_FL_INV_ECP);
        if (e->file == nullptr) continue;
        int r = filSync(act, e->file);
        // The highest code is returned, and a failed sync does not keep the later files from being
        // synced.
        if (r > rc) rc = r;
        // A file whose flush failed stays listed, so the next flush retries it.
        if (r == RTN_OK) e->file = nullptr;
    }
    return rc;
}
