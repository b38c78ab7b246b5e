// The plan text of a statement: a readable description of the plans the
// optimizer chose, block by block, that a statement asks for with option
// 1104 and reads back with option 1105. It is built in the statement's
// command memory and appended to the statement's plan text.
#pragma once
#include <cstdint>

struct SCMD;
struct on_t;
struct TableDesc;

constexpr int PL_TEXT_CHUNK = 1024;      // text bytes of one chunk; a piece must be shorter
constexpr int PL_TEXT_PENDING = 32;      // ON blocks waiting to be printed

struct PlTextChunk {
    char text[PL_TEXT_CHUNK];
    std::int32_t used;
    PlTextChunk* next;
};

struct PlTextBlock {
    std::int16_t number;
    on_t* on;
};

// What the source numbers of the ON block being printed stand for.
struct PlTextSource {
    std::uint8_t isTable;
    const void* ptr;                     // TableDesc* or on_t*
};

struct PlanTextBuilder {
    SCMD* stmt;
    PlTextChunk* first;
    PlTextChunk* current;
    std::int32_t total;
    PlTextBlock pending[PL_TEXT_PENDING];
    std::int32_t nPending;
    std::int32_t nextOn;
    std::int32_t nextPl;
    PlTextSource src[32];                // entries 1 to 31
};

// Builds the plan text of the tree below root and appends it to the
// statement's plan text. Errors are recorded and raised.
void plDumpBlocks(SCMD* stmt, on_t* root);
// Formats one piece (under 1024 characters) onto the text; its length.
int plPrintf(PlanTextBuilder* b, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Pushes an ON block with the next block number (6104 past 32 pending);
// pops the latest one, false when none is pending.
int plPushBlock(PlanTextBuilder* b, on_t* on);
bool plPopBlock(PlanTextBuilder* b, PlTextBlock* out);
// At most n characters of a fixed-width name, up to its first blank.
void plPrintName(PlanTextBuilder* b, const char* name, int n);

// The table a query-tree source names (a q_TABLE, or a q_ALIAS of one), or
// null.
const TableDesc* plQueryTable(SCMD* stmt, const struct qn_t* source);
