// Generators of UPDATE, UNLOAD and LOAD STATISTICS: each statement becomes
// one node that says which tables are measured or written (all of them, or a
// list with per-table options), the sample share and the statistics file's
// name. No table is looked at here; the executor finds missing tables,
// views and unknown column or index names.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

struct pn_t;

enum StatOptions : std::uint16_t {
    STS_TABLE = 0x1,          // the table's own figures
    STS_ALL_COLUMNS = 0x10,   // every column
    STS_ALL_INDEXES = 0x100,  // every index
};

// One table named by the statement. The executor overwrites nColumns and
// nIndexes when the ALL bits are set.
struct StatTableItem {
    char owner[8];
    char name[18];
    std::uint16_t options;
    std::int16_t nColumns;
    std::int16_t nIndexes;
    char* columnNames;        // nColumns names of 18 characters, in list order
    char* indexNames;         // nIndexes names of 18 characters
    StatTableItem* next;
};

// EX_UPDSTS, EX_ULDSTS and EX_LDSTS.
struct StatNode {
    ex_t hdr;
    std::int16_t allTables;
    std::int32_t samplePercent;
    char fileName[18];
    StatTableItem* items;
};

void cgUpdateStatistics(SCMD* stmt, pn_t* node, ex_t** root);
void cgUnloadStatistics(SCMD* stmt, pn_t* node, ex_t** root);
void cgLoadStatistics(SCMD* stmt, pn_t* node, ex_t** root);
// The item list of a table list, in the reverse of the statement's order.
int cgStatTableList(SCMD* stmt, const pn_t* tableList, StatTableItem** items);

void cgInstallStatGenerators();
