// Execution of UPDATE, UNLOAD and LOAD STATISTICS. UPDATE has the storage
// engine measure tables, columns and indexes and stores the figures in the
// cached descriptors and the catalog rows, where the optimizer's cost model
// reads them; UNLOAD writes the catalog's figures into a statistics file,
// LOAD reads such a file back. Each statement runs inside one statement
// bracket: when it fails, the catalog rows it wrote are undone and the
// session's cached descriptors are flushed, so that they agree with the
// catalog again. The privilege checks run before the file is opened and
// before any row is written. The file is named by the statement and opened
// relative to the process's current directory.
#pragma once
#include <cstdint>

#include "sql/cg/cgsts.h"
#include "sql/cg/exnode.h"
#include "sql/lx/lxsess.h"

// One measured column, unpacked from the engine's column answer.
struct ColumnStat {
    std::int32_t avgLength;
    std::int32_t distinct;
    unsigned char low[12];
    unsigned char high[12];
    std::uint16_t lowWord;
    std::uint16_t highWord;
};
constexpr std::uint16_t EX_STS_NO_VALUE = 0xF000;   // the value kind of "no value"

int exUpdateStatistics(SCMD* stmt, ex_t* node);
int exUnloadStatistics(SCMD* stmt, ex_t* node);
int exLoadStatistics(SCMD* stmt, ex_t* node);

// The drivers shared by UPDATE (code 45, arg the sample percent) and UNLOAD
// (any other code, arg the open file): every item in list order, or every
// table of the database but views and temporary tables.
int exStatTableList(SCMD* stmt, StatTableItem* items, int code, void* arg);
int exStatAllTables(SCMD* stmt, int code, void* arg);
int exUpdateTableStats(SCMD* stmt, StatTableItem* item, std::int32_t percent);
int exUnloadTableStats(SCMD* stmt, StatTableItem* item, void* file);
// Refreshes the space figures of every tablespace.
int exStatTablespaces(SCMD* stmt);
// n columns of the engine's answer: 4 directory words each (value kind in
// the top 4 bits, length in the low 12), values packed in data; a length
// beyond its field is cut to the field, so no entry is overrun.
void exStatUnpackColumns(int n, const std::uint16_t* directory, const unsigned char* data, ColumnStat* entries);

void exInstallStatStatements();
