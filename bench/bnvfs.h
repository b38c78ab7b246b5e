// A pass-through file layer (VFS) for the reference system that counts its
// flushes: every call goes to the default layer; xSync is counted by the
// kind of file (rollback journal or write-ahead log, or anything else).
// The default layer may also flush the directory inside a journal's first
// xSync; that counts as part of the one call.
#pragma once
#include "bench/bnwork.h"

// The layer's registered name.
constexpr const char* BN_VFS_NAME = "bench-count";

// Registers the layer (once; later calls do nothing). 0 or an SQLite code.
int bnVfsRegister();
// The flushes counted since the layer was registered.
SyncTally bnVfsCounts();
