// The engine under test, driven through its one entry with request blocks
// as the SQL engine drives it: one request per statement, each modifying
// statement bracketed by its internal savepoint, predicates compiled once
// and their key values written into the compiled block before each use (as
// a bound parameter is).
#pragma once
#include <cstdint>
#include <memory>

#include "bench/bnwork.h"

struct EngSettings {
    int cachePages = 2000;     // DB_NBUFS
    int dataPages = 0;         // DB_DBFSZ (0: from the row count)
    int journalUnits = 0;      // DB_JNLSZ, in 4 KB units (0: from the row count)
    int ringUnits = 64;        // DB_NJNLB, in 4 KB units
    int rows = 100000;         // what the sizes above are computed for
    bool statementSavepoints = true;   // bracket each modifying request, as SQL statements are
};

std::unique_ptr<BenchSystem> bnMakeEngine(const EngSettings& s);
