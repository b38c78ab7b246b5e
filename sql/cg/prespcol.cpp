// The special-columns answer: a table's rows are identified by the hidden
// row id that every table carries, whatever the table.
#include <cstdint>

#include "sql/cg/preanswer.h"
#include "sql/cg/prestat.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

constexpr const char* kSource = "sql/cg/prespcol";
constexpr std::uint16_t kBestRowId = 1;      // the column type asked for
constexpr std::uint16_t kTransaction = 1;    // the scope asked for
constexpr std::int16_t kSqlBinary = -2;
constexpr std::int16_t kPseudoColumn = 2;
constexpr int kRowIdBytes = 8;

}  // namespace

// The row in preSpecialColumns is filled by position, so its calls must follow this order exactly.
const ResultColumnDesc preSpecialColumnsDesc[PRE_SPCOL_COLUMNS] = {
    {"SCOPE", 1, 2, SDT_INT, 0},       {"COLUMN_NAME", 0, 128, SDT_VAR, 0}, {"DATA_TYPE", 0, 2, SDT_INT, 0},
    {"TYPE_NAME", 0, 128, SDT_VAR, 0}, {"PRECISION", 1, 4, SDT_INT, 0},     {"LENGTH", 1, 4, SDT_INT, 0},
    {"SCALE", 1, 2, SDT_INT, 0},       {"PSEUDO_COLUMN", 1, 2, SDT_INT, 0},
};

// Makes a temporary answer table, writes one row or none, and puts a tree over it. A request for
// another column type or scope is no error: the tree is still built and simply reads an empty
// table.
int preSpecialColumns(SCMD* st, const char*, const char*, const char*, std::uint16_t fColType, std::uint16_t fScope,
                      std::uint16_t) {
    if (st == nullptr || st->session == nullptr) return ERR_SQL_INTERNAL;
    int rc = preReleaseTree(st, kSource);
    if (rc != 0) return rc;
    OID ts{};
    CiTableId table{};
    rc = preNewAnswerTable(st, PRE_SPCOL_COLUMNS, &ts, &table, kSource);
    if (rc != 0) return rc;
    if (fColType == kBestRowId && fScope == kTransaction) {
        PreAnswerRow r;
        r.int16(static_cast<std::int16_t>(fScope));
        r.chars("OID");
        r.int16(kSqlBinary);
        r.chars("BINARY");
        // PRECISION and LENGTH are both 8, the bytes of a row id; SCALE is null because it has no
        // meaning for binary data.
        r.int32(kRowIdBytes);
        r.int32(kRowIdBytes);
        r.null();
        r.int16(kPseudoColumn);
        rc = preInsertAnswerRow(st, &table, r, kSource);
    }
    static const std::uint8_t kSort[] = {1};
    if (rc == 0) rc = preBuildResultTree(st, &ts, &table, preSpecialColumnsDesc, kSort, PRE_SPCOL_COLUMNS, 1);
    // Until the tree exists nothing else would drop the answer table, so a failed insert or build
    // drops it here.
    if (rc != 0) preDropAnswerTable(st, &table, kSource);
    return rc;
}
