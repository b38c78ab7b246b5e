/*
 * Creates, finds and drops temporary tables and keeps the per-database state they share. The state
 * is made by the first call that needs it and holds the id counter, the page limit and the
 * temporary file. A new table is linked into its transaction's list, which ittFind and ittDrop
 * search, so a table can be reached only through the transaction that made it. The pages
 * themselves are released by ittFreePages, which ittDrop calls before it unlinks the block.
 */
#include <cstring>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "eng/itt/itt.h"
#include "eng/itt/ittpriv.h"
#include "eng/tran/tranx.h"
#include "ut/src/uterrno.h"

int ittDbState(db_act* act, IttDbState** out) {
    *out = nullptr;
    if (act == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    dbMain* dbm = act->dbm;
    if (dbm->ittState != nullptr) {
        *out = dbm->ittState;
        return RTN_OK;
    }
    // Made on first use, from the database's memory, for its whole life.
    void* mem = nullptr;
    int rc = utcbAlloc(act, sizeof(IttDbState), &mem);
    if (rc != RTN_OK) return rc;
    IttDbState* st = static_cast<IttDbState*>(mem);
    std::memset(st, 0, sizeof *st);
    st->memPageLimit = ITT_MEM_PAGES;
    // Zeroing is not enough for the handle: PL_NO_FILE is what attachFile and ittShutdown test to
    // see whether a file is open.
    st->file = PL_NO_FILE;
    dbm->ittState = st;
    *out = st;
    return RTN_OK;
}

int ittConfigure(db_act* act, const char* path, int memPageLimit) {
    IttDbState* st = nullptr;
    int rc = ittDbState(act, &st);
    if (rc != RTN_OK) return rc;
    if (memPageLimit < 0 || memPageLimit > ITT_MEM_PAGES) return ENG_ERR1(act, ERR_ITT_INTL, memPageLimit);
    // The limit is read at each page addition, so a new value also applies to tables that already
    // exist.
    if (memPageLimit > 0) st->memPageLimit = memPageLimit;
    if (path != nullptr) {
        std::size_t n = strnlen(path, sizeof st->path);
        // The terminator needs a byte of its own, so a path may have at most 80 characters.
        if (n >= sizeof st->path) return ENG_ERR1(act, ERR_ITT_INTL, static_cast<std::int32_t>(n));
        std::memcpy(st->path, path, n);
        st->path[n] = '\0';
    }
    return RTN_OK;
}

void ittShutdown(db_act* act) {
    if (act == nullptr || act->dbm == nullptr) return;
    IttDbState* st = act->dbm->ittState;
    if (st != nullptr && st->file != PL_NO_FILE) plFileClose(st->file);
    // With the pointer cleared, a later use builds a new state whose first open truncates the file
    // again.
    act->dbm->ittState = nullptr;
}

// Rows grow up from byte 32 and slot entries grow down from the page's end, so the free space
// starts as 16384 - 32 = 16352. Free space equal to directory start minus data end is what
// ittPageSane checks later.
void ittEmptyPage(unsigned char* page, std::int32_t number, const OID& table) {
    lePut32(page + ITTP_MARK, ITT_PAGE_MARK);
    lePut32(page + ITTP_NUMBER, static_cast<std::uint32_t>(number));
    oidEncode(table, page + ITTP_TABLE);
    lePut32(page + ITTP_NEXT, 0);
    lePut32(page + ITTP_FREE, ITT_PAGE_SIZE - ITT_PAGE_HDR);
    lePut32(page + ITTP_DATAEND, ITT_PAGE_HDR);
    lePut32(page + ITTP_DIRSTART, ITT_PAGE_SIZE);
    std::memset(page + ITT_PAGE_HDR, 0, 8);
}

int ittCreate(db_act* act, OID* tableId, IttCb** out, int nCol) {
    *out = nullptr;
    tran* t = act->tr;
    if (t == nullptr) return ENG_ERRL(act, ERR_TX_NOT_ACTIVE);
    if (nCol < 0 || nCol > 255) return ENG_ERR1(act, ERR_ITT_INTL, nCol);
    IttDbState* st = nullptr;
    int rc = ittDbState(act, &st);
    if (rc != RTN_OK) return rc;
    if (act->dbm->ittPool.blockSize < sizeof(IttCb)) return ENG_ERR1(act, ERR_ENG_INTNL, act->dbm->ittPool.blockSize);
    void* block = nullptr;
    rc = utcbGet(act, &act->dbm->ittPool, &block);
    if (rc != RTN_OK) return rc;
    IttCb* cb = static_cast<IttCb*>(block);
    void* page = nullptr;
    void* pages = nullptr;
    // Everything that can fail comes before the counter moves and the table is linked, so a failed
    // create has only this memory to give back.
    if (utMalloc(ITT_PAGE_SIZE, &page) != RTN_OK ||
        utMalloc(sizeof(unsigned char*) * ITT_MEM_PAGES, &pages) != RTN_OK) {
        utFree(page);
        utcbPut(act, &act->dbm->ittPool, cb);
        return ENG_ERRL(act, ERR_OUT_OF_MEM);
    }
    const std::uint32_t c = st->counter++;
    // The counter is split over pno (low 16 bits) and fno (high 16 bits), and the kind in ver is
    // what ittDrop checks.
    OID id{};
    id.pno = c & 0xFFFF;
    id.fno = static_cast<std::int16_t>(c >> 16);
    id.slo = 0;
    id.ver = OID_KIND_ITT;
    cb->mark = ITT_CB_MARK;
    cb->table = id;
    cb->firstPage = static_cast<unsigned char*>(page);
    cb->curPage = cb->firstPage;
    cb->pageCount = 1;
    cb->memPages = static_cast<unsigned char**>(pages);
    std::memset(cb->memPages, 0, sizeof(unsigned char*) * ITT_MEM_PAGES);
    cb->memPages[0] = cb->firstPage;
    cb->nCol = static_cast<std::uint8_t>(nCol);
    cb->storage = ITT_STORE_MEMORY;
    ittEmptyPage(cb->firstPage, 0, id);
    cb->next = t->tempTables;
    t->tempTables = cb;
    ++t->nTempTables;
    *tableId = id;
    *out = cb;
    return RTN_OK;
}

int ittFind(db_act* act, const OID& tableId, IttCb** out) {
    *out = nullptr;
    tran* t = act->tr;
    for (IttCb* cb = t != nullptr ? t->tempTables : nullptr; cb != nullptr; cb = cb->next) {
        if (cb->mark != ITT_CB_MARK) return ENG_ERRL(act, ERR_ITT_INV_ECP);
        if (oidEqual(cb->table, tableId)) {
            *out = cb;
            return RTN_OK;
        }
    }
    return ENG_ERRL(act, ERR_NO_SUCH_ITT);
}

int ittDrop(db_act* act, const OID& tableId) {
    if (tableId.ver != OID_KIND_ITT) return ENG_ERRL(act, ERR_NOT_ITT);
    tran* t = act->tr;
    // Walking the address of the link rather than the block lets the head of the list be removed
    // like any other entry.
    IttCb** link = t != nullptr ? &t->tempTables : nullptr;
    while (link != nullptr && *link != nullptr && !oidEqual((*link)->table, tableId)) link = &(*link)->next;
    if (link == nullptr || *link == nullptr) return ENG_ERRL(act, ERR_NO_SUCH_ITT);
    IttCb* cb = *link;
    int rc = ittFreePages(act, cb);
    // The count also decides in ittAddPage whether tables may grow in memory, so it has to follow
    // the list.
    --t->nTempTables;
    if (cb->ownBuf) utFree(cb->readBuf);
    cb->readBuf = nullptr;
    *link = cb->next;
    // The block goes back to the pool only after its next pointer has been read. An error from
    // freeing the pages does not stop the removal and takes precedence in the result.
    int pr = utcbPut(act, &act->dbm->ittPool, cb);
    return rc != RTN_OK ? rc : pr;
}
