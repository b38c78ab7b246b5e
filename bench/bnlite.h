// The reference system: SQLite through its C API doing the same logical
// work with prepared statements, in one of two journal settings.
#pragma once
#include <memory>

#include "bench/bnwork.h"

enum class LiteMode {
    RollbackFull,   // journal_mode=DELETE, synchronous=FULL (its defaults)
    WalFull,        // journal_mode=WAL, synchronous=FULL: one log flush per commit, durable
    WalNormal,      // journal_mode=WAL, synchronous=NORMAL: the log is flushed at checkpoints only
};

struct sqlite3;
// The system's name in a mode ("SQLite WAL/FULL").
const char* bnLiteModeName(LiteMode mode);
// Sets the page size, the cache (in 4 KB pages) and the journal mode of a
// freshly opened database; 0 or an SQLite code.
int bnLiteSetup(sqlite3* db, LiteMode mode, int cachePages);

// cachePages: the page cache, in 4 KB pages, as the engine gets.
std::unique_ptr<BenchSystem> bnMakeLite(LiteMode mode, int cachePages);
// The library's version text.
const char* bnLiteVersion();
