// What the dispatcher needs of the storage core around a request: the state
// of the connection's transaction, its journal mark, its abort, and the
// release of pages and frames a handler left behind. The storage core
// installs its operations once; until then every operation that would change
// state answers 30015, so nothing is reported as done that was not.
#pragma once
#include <cstdint>

struct db_act;
struct cdbBuf;

// The transaction's place in the journal, compared before and after a
// request to tell whether the request wrote to the journal.
struct DbJnMark {
    std::uint32_t word;
    std::uint16_t field;
};

struct DbCoreOps {
    // 1 when the db_act's transaction is marked for roll-back.
    int (*tranAborted)(db_act* act);
    void (*tranMarkAborted)(db_act* act);
    // 1 and the number of the transaction's latest savepoint, 0 when none.
    int (*tranLatestSavepoint)(db_act* act, std::int32_t* number);
    // Gives the latest savepoint a new number.
    void (*tranRenumberSavepoint)(db_act* act, std::int32_t number);
    void (*tranJournalMark)(db_act* act, DbJnMark* out);
    // Aborts the transaction and begins the connection's next one, whose id
    // goes into *newId; the result code.
    int (*tranAbort)(db_act* act, std::int32_t* newId);
    int (*pageUnpin)(db_act* act, cdbBuf* page);
    int (*bufReleaseCurrent)(db_act* act);
};

// Installs the storage core's operations (nullptr restores the defaults);
// returns the previous table.
const DbCoreOps* dbSetCoreOps(const DbCoreOps* ops);
const DbCoreOps* dbCoreOps();
