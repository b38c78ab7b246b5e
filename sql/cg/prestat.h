// The answers of the statistics and special-columns requests: the catalog
// rows a client asks for without SQL text are written into a temporary
// table of the engine, and the statement gets an executor tree that reads
// that table back sorted (a projection over a sort over a table scan), so
// that the request's handler describes and runs it like a query.
//
// The routines record their errors on the statement and answer them; on 0
// the statement's root is the new tree.
#pragma once
#include <cstdint>

#include "eng/engut/engoid.h"
#include "sql/lx/lxsess.h"

struct CiTableId;

// One column of an answer, in the answer's order.
struct ResultColumnDesc {
    char name[18];            // NUL-padded
    std::int16_t nullable;    // 1 nullable, 0 not
    std::int16_t length;
    std::int16_t sdt;
    std::int16_t scale;
};

constexpr int PRE_STAT_COLUMNS = 13;
constexpr int PRE_SPCOL_COLUMNS = 8;
extern const ResultColumnDesc preStatColumns[PRE_STAT_COLUMNS];
extern const ResultColumnDesc preSpecialColumnsDesc[PRE_SPCOL_COLUMNS];

// The statistics answer for the tables whose qualifier, owner and name
// match the three comma-separated pattern lists (NUL-terminated; a text
// starting with "%" matches everything). fUnique 0: unique indexes only;
// fAccuracy non-zero: CARDINALITY and PAGES stay NULL.
int preStatistics(SCMD* stmt, const char* qualifier, std::int16_t qualifierLength, const char* owner,
                  std::int16_t ownerLength, const char* tableName, std::int16_t tableNameLength, std::uint16_t fUnique,
                  std::uint16_t fAccuracy);

// The SYSTABLE condition of the three lists into text (textSize bytes);
// an empty text when no list restricts. 5308 for a malformed list, 8322
// for an item holding a quote (a pattern is pasted into a literal, which
// has no escape for one), 8332 when text has no room.
int preStatPredicate(SCMD* stmt, const char* qualifier, const char* owner, const char* tableName, char* text,
                     std::int32_t textSize);

// Appends the LIKE group of one pattern list over column to text (of
// textSize bytes, NUL-terminated); scratch (textSize bytes) holds the
// list's copy that is cut into items. Codes as preStatPredicate's.
int preLikeList(const char* list, char* text, std::int32_t textSize, char* scratch, int column);

// The tree that reads the result table back sorted on sortColumns (1-based
// places of the nColumns columns, ascending) into the statement's root;
// the sort drops the result table once it has sorted it. Raises 5001 when
// the command heap has no room.
int preBuildResultTree(SCMD* stmt, const OID* tablespaceId, const CiTableId* resultTableId,
                       const ResultColumnDesc* descriptions, const std::uint8_t* sortColumns, int nColumns, int nSort);

// The special-columns answer: every table is identified by its hidden row
// id, so one row for the best row identifier (fColType 1) valid for the
// transaction (fScope 1), none otherwise. The names and fNullable are not
// looked at.
int preSpecialColumns(SCMD* stmt, const char* qualifier, const char* owner, const char* tableName,
                      std::uint16_t fColType, std::uint16_t fScope, std::uint16_t fNullable);
