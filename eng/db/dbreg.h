// Claiming a database at start: the guard on its files that marks it started
// in some process, the process's table of started databases, and the
// database's memory with its control block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct db_act;
struct dbMain;
struct StartConfig;

// Registers a start of database name (length bytes, at most 18): 903 when
// this process has it started; 10105 when its memory of
// dccaSize bytes cannot be had or all 16 slots are taken. On success act is
// bound to the new, zeroed dbMain (state starting, version, area, multi-user
// for the start, backup and recovery modes, frame size, turbo value and name
// from cfg), *slotTaken is 1 and *slot its index.
int dbRegisterStart(db_act* act, const char* name, int length, const StartConfig* cfg, int* slotTaken,
                    std::size_t dccaSize, int* slot);

// The guard of a started database's files: an exclusive lock on a lock file
// beside the data file ("<data file>.lck"; on a raw device the device
// itself), whatever the Windows directory or the section that names them.
// It is held by the start that took it until the shutdown, or until the
// process ends however it ends, and keeps every other start of the same
// files out: another process's, and this process's under another section.
// dbTakeStartLock keeps its handle in dbMain (903 when another holder has
// it; 903 with the lock file named in the message when it cannot be made);
// dbDropStartLock releases it.
int dbTakeStartLock(db_act* act, dbMain* dbm, const char* dataFile);
void dbDropStartLock(dbMain* dbm);
// Whether some other holder has the guard of the data file.
bool dbStartLockHeld(const char* dataFile);
// The guard's file of the data file.
std::string dbStartLockPath(const char* dataFile);
