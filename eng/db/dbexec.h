// The request dispatcher behind db_call1: finds the connection, checks that
// the database and the connection live, brackets the request with the
// statement's internal savepoint, calls the handler of the request code, and
// enforces the end-of-request rules (no page left pinned, a failed request
// undone or its transaction aborted, a fatal result drops the connection).
#pragma once
#include <cstdint>

struct RB;
struct db_act;

// A handler takes the db_act; those of codes 1-4 and 66 take a reference to
// the dispatcher's db_act variable, since they create, replace or end it.
using DbActHandler = int (*)(db_act* act);
using DbRefHandler = int (*)(db_act** act);

struct EngineDispatchEntry {
    DbActHandler byAct;
    DbRefHandler byRef;
};

// Whether a code takes the reference form.
bool dbTakesRef(int code);

// The dispatcher. Stores its result in rb->status, except for the answer to a
// killed connection (20919 is returned, status keeps 20906). The first call
// of the process, finding the table never filled, installs the engine's
// modules (dbLifeInstall) once before it dispatches.
int dbExec(RB* rb);

// Replaces the handler of one code (tests install stubs); returns the
// previous entry. Codes outside 0-67 are ignored.
EngineDispatchEntry dbSetHandler(int code, EngineDispatchEntry entry);
// Restores the bare table (every request not served), as tests need it
// between their own handlers; it does not install the engine's modules.
void dbResetHandlers();

// Break flags: 0 asks for a break (unless one was reported), 1 marks it
// reported, 2 clears the flags, 3 returns busy; others and a null rb give 0.
std::int16_t engBreakFlags(RB* rb, int mode);

// Turns the pCol list (1-based table column per supplied value) into one
// byte per table column: 0 not supplied, else the value's 1-based position.
// Without a list the first nCol columns map to themselves. List entries
// outside 1..tableCols are refused with 809.
int dbColumnMap(db_act* act, const std::uint8_t* list, int nCol, int tableCols, std::uint8_t* map);

// Request 28: locks are not kept, so there is nothing to do.
int dbLockTable(db_act* act);
