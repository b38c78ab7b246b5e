// Virtual system tables: SYSINFO, SYSUSER, SYSLOCK and SYSWAIT are stored
// nowhere. A scan of one of them reads an internal temporary table that is
// made and filled with the engine's current state when the scan opens.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"

struct db_act;
struct IttCb;

constexpr int DB_VT_SYSINFO = 1;
constexpr int DB_VT_SYSUSER = 2;
constexpr int DB_VT_SYSLOCK = 3;
constexpr int DB_VT_SYSWAIT = 4;
constexpr int DB_VT_COUNT = 5;   // slot 0 names no table

// Whether a table id names a virtual table: page 0, file 0, kind byte 0 and
// a slot of 1-4.
bool dbIsVirtualTable(const OID& id);

// For the RB's oidTb naming a virtual table: makes the temporary table with
// the table's columns, fills it, and puts its id into oidTb and a zero
// version into verTb. 601 for an id that names no virtual table.
int dbVtOpen(db_act* act);

// The row builders, each appending its table's rows to cb.
int dbVtSysInfo(db_act* act, IttCb* cb);
int dbVtSysUser(db_act* act, IttCb* cb);
// There is no lock manager: neither table has rows.
int dbVtSysLock(db_act* act, IttCb* cb);
int dbVtSysWait(db_act* act, IttCb* cb);

// The column count of a virtual table's slot (0 for slot 0 or beyond 4).
int dbVtColumns(int slot);
