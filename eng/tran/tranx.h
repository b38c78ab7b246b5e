// Transactions and savepoints of the storage engine: the database's table of
// transaction slots, begin, commit, abort (each restarting the connection's
// transaction at once), roll-back whole or to a savepoint, and the release
// of what a transaction held. The journal side of the ends is in the journal.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "eng/engut/engtime.h"
#include "eng/db/dbcb.h"

struct IttCb;

constexpr std::uint32_t TRAN_MARK = 0x54525452;   // "RTRT"
constexpr std::uint32_t SP_MARK = 0x53505350;     // "PSPS"
constexpr std::uint8_t TRAN_NOJNL_DIRTY = 0x10;   // unjournaled pages not yet on disk
constexpr std::uint8_t TRAN_MUST_ROLLBACK = 0x20;
constexpr std::int32_t SP_INTERNAL = -1;          // the statement's internal savepoint
constexpr std::int32_t SP_RETIRED = -2;           // an internal savepoint used or retired
constexpr std::int32_t SP_MAX_USER = 32767;
constexpr int TRAN_MIN_SLOTS = 2;
constexpr int TRAN_MAX_SLOTS = 240;
constexpr int TRAN_MAX_ITT_IN_MEMORY = 16;        // more temporary tables spill to the file

// A file to delete when the transaction commits.
struct DeferredDeletion {
    DeferredDeletion* next;
    char path[80];
};

struct SP {
    std::uint32_t mark;
    SP* next;                 // the next older savepoint
    std::int32_t number;      // 1-32767 user, -1 internal, -2 used internal
    Serial serial;
    std::uint32_t jnBlock;    // the transaction's last journal record at definition
    std::uint16_t jnOff;
    DeferredDeletion* deferredMark;
    // The database's temporary-table counter at definition: a roll-back to
    // the savepoint drops only the tables drawn after it.
    std::uint32_t ittMark;
};

struct tran {
    std::uint32_t mark;
    tran* poolLink;
    std::int16_t slot;
    std::uint8_t flags;
    Serial start;
    db_act* act;
    CON* con;
    void* scans;              // open scans (db_scan)
    void* blobs;              // blob control blocks
    SP* savepoints;           // newest first
    IttCb* tempTables;
    std::int32_t nTempTables;
    std::uint32_t word1;
    void* writtenFiles;
    void* heapList;           // blocks linked through their first word, freed at the end
    void* pendingFrames;
    std::uint32_t word2;
    std::int32_t lastSavepoint;
    std::int32_t id;
    std::int32_t jnReserve;   // journal blocks reserved, 0-3
    DeferredDeletion* deferred;
    std::uint32_t itCounter;  // ids of temporary tables are drawn per database; spare
};

// A table created by the connection whose changes are not journaled.
struct ConTableEntry {
    ConTableEntry* next;
    OID table;
    std::int32_t tranId;
    std::uint8_t version[8];
};

// The database's transaction slots.
struct TranTable {
    std::int32_t n;
    std::int32_t p;           // smallest power of two not below n
    std::int32_t exp;
    tran** slots;
    ControlBlockPool pool;
    std::int32_t begun;
    std::int32_t committed;
    std::int32_t aborted;
    std::int32_t active;
};

TranTable* tranTable(db_act* act);

// At database start: the slot table and a pool of exactly n blocks.
int tranInit(db_act* act, int n);
// 0 when id names a transaction in use, else 41.
int tranIsActive(db_act* act, std::int32_t id);
// Begins the connection's transaction: 2101 when it has one (its id in the
// RB's tranId), 2102 when every slot is taken.
int tranBegin(db_act* act);
// Commit (commit 1) or abort (0), then restart the same block with a new
// serial and id. keep 1 keeps scans and temporary tables (commit only).
int tranEnd(db_act* act, int keep, int commit);
// With sp: undo back to it. Without: end the transaction (commit, or abort
// when it must roll back) and give its block back. close: close scans and
// drop temporary tables; with sp only the tables created after it go, those
// of earlier statements stay with the transaction.
int tranRollback(db_act* act, SP* sp, int close);
// Frees the deferred deletions from the head down to stop, deleting each
// file first when perform is set.
int tranRunDeferred(db_act* act, tran* t, DeferredDeletion* stop, int perform);
// Frees the savepoints; full also releases blobs, heap list and written files.
int tranRelease(db_act* act, tran* t, int full);

// Queues a file for deletion at commit.
int tranDeferDelete(db_act* act, const char* path);
// Records a table created by the connection whose changes are not journaled.
int tranAddCreatedTable(db_act* act, const OID& table, const std::uint8_t version[8]);
ConTableEntry* tranCreatedTables(CON* con);
// Forgets a connection's list (at disconnect).
void tranForgetConnection(CON* con);

// At shutdown (or a failed start): every transaction still in use is
// aborted and its block given back, so nothing it holds outlives the
// database. The largest status.
int tranShutdown(db_act* act);

// The transaction id for a start serial and slot.
std::int32_t tranMakeId(const TranTable* tt, const Serial& start, int slot);

// Makes the dispatcher use this module for the transaction's state around a
// request (keeps the page operations installed so far).
void tranInstallCoreOps();
