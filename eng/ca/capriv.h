// What the catalog's files share: the transaction's cache entries, the pool
// of each kind's cached rows, and pinning and walking catalog pages.
#pragma once
#include <cstddef>
#include <cstdint>

#include "eng/ca/carow.h"
#include "eng/db/dbcb.h"
#include "eng/engut/engoid.h"

struct db_act;
struct dbMain;
struct ControlBlockPool;

// One cached row of the transaction, newest first in dbMain::caCache. The
// block comes from its kind's pool: the pool's mark and link (8 bytes), then
// the row. A null block is an entry whose row was handed out for a change.
struct CaCacheEntry {
    unsigned char* block;
    std::uint32_t pno;
    std::uint32_t word2;      // the OID's second word: file, slot, kind byte
    CaCacheEntry* next;
};
constexpr std::size_t CA_CACHED_HEAD = 8;

inline std::uint32_t caOidWord2(const OID& o) {
    return static_cast<std::uint16_t>(o.fno) | (static_cast<std::uint32_t>(o.slo) << 16) |
           (static_cast<std::uint32_t>(o.ver) << 24);
}

// The pool of kind's cached rows; null for a kind outside 0-4. Inline: every
// catalog read looks at its kind's pool.
inline ControlBlockPool* caPoolOf(dbMain* dbm, int kind) {
    switch (kind) {
        case CA_KIND_TB: return &dbm->tbPool;
        case CA_KIND_FL: return &dbm->flPool;
        case CA_KIND_TS: return &dbm->tsPool;
        case CA_KIND_BT: return &dbm->btPool;
        case CA_KIND_FK: return &dbm->fkPool;
        default: return nullptr;
    }
}

// Pins page pno of file 0 and checks that it is one of kind's catalog
// pages: 30006 with the page otherwise. Read errors come back as they are.
int caPinPage(db_act* act, int kind, std::uint32_t pno, unsigned char** out);
// The page after a catalog page in its chain: 0 with *next 0 at the end of
// the chain, 30006 for a link that leaves file 0.
int caNextPage(db_act* act, const unsigned char* page, std::uint32_t* next);
// How many pages a chain may hold at most: the data file's page count, so
// that a chain damaged into a loop ends.
std::uint32_t caChainLimit(db_act* act);
// Unpins and returns the larger of rc and the unpin's result.
int caUnpin(db_act* act, const void* page, int rc);
