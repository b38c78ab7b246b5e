// Claiming a database for this process at start: the lock file that marks it
// started in some process, the process's table of started databases, and
// the database's memory with its control block.
#pragma once
#include <cstddef>
#include <cstdint>

struct db_act;
struct dbMain;
struct StartConfig;

// Registers a start of database name (length bytes, at most 18): 903 when
// another process or this one has it started; 10105 when its memory of
// dccaSize bytes cannot be had or all 16 slots are taken. On success act is
// bound to the new, zeroed dbMain (state starting, version, area, multi-user
// for the start, backup and recovery modes, frame size, turbo value and name
// from cfg), *slotTaken is 1 and *slot its index.
int dbRegisterStart(db_act* act, const char* name, int length, const StartConfig* cfg, int* slotTaken,
                    std::size_t dccaSize, int* slot);

// The lock file of a started database: held by the process that started it
// and released when that process ends. dbTakeStartLock keeps its handle in
// dbMain (903 when another process holds it); dbDropStartLock releases it.
int dbTakeStartLock(dbMain* dbm);
void dbDropStartLock(dbMain* dbm);
// Whether some other holder has the database's lock.
bool dbStartLockHeld(const char* name, int length);
