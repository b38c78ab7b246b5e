#include "eng/page/pgstore.h"

#include <cstring>
#include <unordered_map>

#include "eng/db/dbcb.h"
#include "eng/engut/engerr.h"
#include "ut/src/uterrno.h"

namespace {

// The database block has no member for the store yet, so the store is found
// by its database. A store lives inside its database's memory area and names
// its database, so a stale entry (the area released and a new one made at the
// same address, zeroed) is recognised and dropped.
struct StoreSlot {
    dbMain* dbm;
    PgStore* store;
};
StoreSlot g_stores[DB_MAX_STARTED];
int g_last = 0;

bool storeLive(const StoreSlot& s) {
    if (s.dbm == nullptr || s.store == nullptr || !dbMainValid(s.dbm)) return false;
    auto* p = reinterpret_cast<unsigned char*>(s.store);
    if (p < s.dbm->dccaBase || p + sizeof(PgStore) > s.dbm->dccaEnd) return false;
    return s.store->mark == PGSTORE_MARK && s.store->dbm == s.dbm;
}

// Connection tables, by connection block and its number (a reused block of a
// new connection gets a fresh table).
struct ConnTable {
    std::int32_t connNo;
    FilFd fds[FIL_CONN_ENTRIES];
};
std::unordered_map<const CON*, ConnTable*>& connTables() {
    static std::unordered_map<const CON*, ConnTable*> m;
    return m;
}

void clearTable(ConnTable* t, std::int32_t connNo) {
    t->connNo = connNo;
    for (FilFd& e : t->fds) e = FilFd{0, PL_NO_FILE};
}

}  // namespace

PgStore* pgStoreOf(db_act* act) {
    if (act == nullptr || act->dbm == nullptr) return nullptr;
    StoreSlot& hot = g_stores[g_last];
    if (hot.dbm == act->dbm && storeLive(hot)) return hot.store;
    for (int i = 0; i < DB_MAX_STARTED; ++i) {
        if (g_stores[i].dbm == act->dbm) {
            if (storeLive(g_stores[i])) {
                g_last = i;
                return g_stores[i].store;
            }
            g_stores[i] = StoreSlot{nullptr, nullptr};
        }
    }
    return nullptr;
}

int pgStoreAttach(db_act* act, PgStore** out) {
    *out = pgStoreOf(act);
    if (*out != nullptr) return RTN_OK;
    if (act == nullptr || act->dbm == nullptr) return ENG_ERRL(act, ERR_ACT_INV_ECP);
    int slot = -1;
    for (int i = 0; i < DB_MAX_STARTED && slot < 0; ++i)
        if (g_stores[i].dbm == nullptr || !storeLive(g_stores[i])) slot = i;
    if (slot < 0) return ENG_ERRL(act, ERR_ENG_INTNL);
    void* mem = nullptr;
    int rc = utcbAlloc(act, sizeof(PgStore), &mem);
    if (rc != RTN_OK) return rc;
    std::memset(mem, 0, sizeof(PgStore));
    auto* s = static_cast<PgStore*>(mem);
    s->mark = PGSTORE_MARK;
    s->dbm = act->dbm;
    g_stores[slot] = StoreSlot{act->dbm, s};
    g_last = slot;
    *out = s;
    return RTN_OK;
}

void pgStoreDetach(dbMain* dbm) {
    for (StoreSlot& s : g_stores)
        if (s.dbm == dbm) {
            if (storeLive(s)) s.store->mark = 0;
            s = StoreSlot{nullptr, nullptr};
        }
}

FilFd* filConnTable(db_act* act) {
    if (act == nullptr || act->con == nullptr) return nullptr;
    auto& m = connTables();
    auto it = m.find(act->con);
    if (it != m.end()) {
        if (it->second->connNo != act->con->connNo) {
            // The block now serves another connection: the old one's handles go.
            for (FilFd& e : it->second->fds)
                if (e.fd != PL_NO_FILE) plFileClose(e.fd);
            clearTable(it->second, act->con->connNo);
        }
        return it->second->fds;
    }
    auto* t = new (std::nothrow) ConnTable;
    if (t == nullptr) return nullptr;
    clearTable(t, act->con->connNo);
    m.emplace(act->con, t);
    return t->fds;
}

void filConnTableFree(CON* con) {
    auto& m = connTables();
    auto it = m.find(con);
    if (it == m.end()) return;
    delete it->second;
    m.erase(it);
}
