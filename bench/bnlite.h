// The reference system: SQLite through its C API doing the same logical
// work with prepared statements, in one of two journal settings.
#pragma once
#include <memory>

#include "bench/bnwork.h"

enum class LiteMode {
    RollbackFull,   // journal_mode=DELETE, synchronous=FULL (its defaults)
    WalNormal,      // journal_mode=WAL, synchronous=NORMAL
};

// cachePages: the page cache, in 4 KB pages, as the engine gets.
std::unique_ptr<BenchSystem> bnMakeLite(LiteMode mode, int cachePages);
// The library's version text.
const char* bnLiteVersion();
