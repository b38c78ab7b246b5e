// What the statistics and special-columns answers share: the answer table
// (an internal temporary table of the engine), its rows as they are built,
// and the release of the statement's previous tree.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "eng/engut/engoid.h"
#include "sql/lx/lxsess.h"
#include "sql/sv/svci.h"

// One row of an answer table: a directory word (kind | length) and the
// value bytes of each column in order.
struct PreAnswerRow {
    std::vector<std::uint16_t> dir;
    std::vector<unsigned char> data;

    void null();
    void int16(std::int16_t v);
    void int32(std::int32_t v);
    // A fixed character value of the text's own length.
    void chars(const std::string& text);
};

// Closes the statement's tree (its open scans and tables go) and frees it,
// so that the new answer replaces it; 0 or the recorded code.
int preReleaseTree(SCMD* stmt, const char* source);
// A new answer table of nCol columns in SYSTABLESPACE; ts receives the
// tablespace's id. 0 or the recorded code.
int preNewAnswerTable(SCMD* stmt, int nCol, OID* ts, CiTableId* table, const char* source);
int preInsertAnswerRow(SCMD* stmt, const CiTableId* table, const PreAnswerRow& row, const char* source);
// Drops a table that no tree reads (nothing when the id is zero); the id is
// cleared.
void preDropAnswerTable(SCMD* stmt, CiTableId* table, const char* source);
