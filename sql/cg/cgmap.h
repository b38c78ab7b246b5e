// Projection maps and the compile-time counters of the code generator.
//
// The query tree names a value by (source, column) as the binder numbered
// it; at run time the value lies in the current row of some node's row
// buffer under another (source, column). While a query block's nodes are
// generated, the map records where each query-level column ended up, and
// every later generator translates its column references through it.
// Run-time source and column numbers are bytes in the executor's pairs and
// host descriptions: a statement that would need more answers 6105 at
// compile time, never a wrapped number.
//
// The routines record their errors on the statement and raise them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sql/lx/lxsess.h"

struct on_t;
struct qn_t;
struct BitSet;

struct ProjectionMapEntry {
    std::uint8_t source;      // as the query tree names it
    std::uint8_t column;
    std::uint8_t rtSource;    // where the value lies at run time
    std::uint8_t rtColumn;
    ProjectionMapEntry* next;
};

struct ProjectionMap {
    ProjectionMapEntry* head;  // newest first
    ProjectionMap* outer;      // the enclosing query block's map, or null
};

// The largest run-time source or column number a pair can carry.
constexpr int CG_RT_MAX = 255;

void cgNewProjMap(SCMD* stmt, ProjectionMap** map);
void cgMapAdd(SCMD* stmt, ProjectionMap* map, int source, int column, int rtSource, int rtColumn);
// The newest entry of (source, column); none: 6104 with source and column.
void cgMapLookup(SCMD* stmt, const ProjectionMap* map, int source, int column, int* rtSource, int* rtColumn);
int cgMapHas(const ProjectionMap* map, int source, int column);
// The newest entry whose run-time position is (rtSource, rtColumn); none: 6104.
ProjectionMapEntry* cgMapReverse(SCMD* stmt, ProjectionMap* map, int rtSource, int rtColumn, int* source, int* column);
// Moves the newest entry of (source, column) to a new run-time position;
// none: 6104 with source, column and rtColumn.
void cgMapUpdate(SCMD* stmt, ProjectionMap* map, int source, int column, int rtSource, int rtColumn);
// A new map with the same entries in the same order and no outer map.
void cgMapCopy(SCMD* stmt, const ProjectionMap* map, ProjectionMap** copy);
// Traces the map and then its outer maps.
void cgMapDump(const ProjectionMap* map);

// The next run-time source number (from 1); past 255: 6105.
int cgNewSource(SCMD* stmt);
// Appends a TypeCode (kind | length) to the statement's target row and
// answers its column number (from 1); past 255 columns: 6105.
int cgAddTargetType(SCMD* stmt, std::uint16_t typeCode);

// The AND of the node's factors whose numbers are in set (status byte not
// 2), IN lists expanded into OR chains, as one new tree in the statement's
// memory; null when none takes part.
void cgBuildFactorPred(SCMD* stmt, on_t* on, const BitSet* set, qn_t** pred);

// Records code with the values on the statement (source file source) and
// raises it.
[[noreturn]] void cgFail(SCMD* stmt, const char* source, int line, int code, int v1 = 0, int v2 = 0, int v3 = 0);
// Zero-filled memory from the statement's command level under mark; 5001
// (recorded with the size) when the heap has none.
void* cgAlloc(SCMD* stmt, std::size_t size, HeapCmdList** mark, const char* source, int line);
