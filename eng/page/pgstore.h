// The page store's state of a started database (file hash, buffer pool, I/O
// counters), hung on the database block, and each connection's table of open
// file handles, hung on the connection block. Both are reached from the
// request's db_act through these accessors.
#pragma once
#include <cstdint>

#include "eng/buf/buf.h"
#include "eng/fil/fil.h"

struct db_act;
struct dbMain;
struct CON;

constexpr std::uint32_t PGSTORE_MARK = 0x53505350;  // "PSPS"

struct PgStore {
    std::uint32_t mark;
    dbMain* dbm;
    FilHash files;
    BufPool pool;
    // Units moved: [0] files of number 0 and more, [1] journal and temporary.
    std::uint32_t unitsRead[2];
    std::uint32_t unitsWritten[2];
    std::uint32_t ioCount;
    std::int64_t ioNanos;
    // Files written with unjournaled pages, to be flushed before a commit
    // record. Kept for the database rather than per transaction: flushing a
    // file another transaction wrote costs a flush and never misses one.
    struct FlistEntry* flist;
};

struct FlistEntry {
    std::uint32_t mark;           // FLIST_MARK
    fc* file;                     // null when the entry is free for reuse
    FlistEntry* next;
};

// The store of act's database; null before pgStoreAttach.
PgStore* pgStoreOf(db_act* act);
// Creates the store of act's database from its memory area (once).
int pgStoreAttach(db_act* act, PgStore** out);
// Forgets the store of a database whose memory is being released.
void pgStoreDetach(dbMain* dbm);

// The connection's 30 file entries, allocated with every entry free at
// connect (or on first use by a connection made without connect); null only
// without a connection or when memory is exhausted.
FilFd* filConnTable(db_act* act);
// Frees a connection's table at its end; a handle still open in it is closed.
void filConnTableFree(CON* con);
