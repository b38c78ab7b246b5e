// INSERT, UPDATE and DELETE generation: the column and value entries that
// carry a row's new values from preparation to execution, the layouts of
// the DML nodes, and their generators. Values known at preparation are
// converted here once into the target column's stored form, so that an
// execution only copies them; host variables, NULL, function names and
// compiled expressions are marked for the executor.
#pragma once
#include <cstdint>

#include "sql/cg/exnode.h"
#include "sql/sv/svci.h"

struct SCMD;
struct qn_t;
struct qnPair;
struct ColumnDesc;
struct PredBlock;

// A column of the row being built, copied from its catalog description.
constexpr int DML_DEFAULT_MAX = 32;      // the catalog's BIN_DEF
struct DmlColumn {
    std::int16_t colNo;                  // 1-based table column number
    std::uint16_t sdt;
    std::uint32_t length;
    std::uint32_t precision;
    std::uint16_t scale;
    std::uint16_t nullable;              // 0: NOT NULL
    std::uint8_t defBytes[DML_DEFAULT_MAX];
    std::int16_t defLen;                 // -1: no default
    std::int16_t funcDefault;            // the value is a function's result
};

enum DmlValueKind : std::int16_t {
    VL_CONST = 0,
    VL_NULL = 1,
    VL_HOSTV = 2,
    VL_EXPR = 3,
};

// One value of the row. The payload holds a constant in the column's form
// (numbers, dates and decimals in place; BIN, CHR and TID behind a pointer),
// a host value number, or a compiled program.
struct DmlValue {
    std::int16_t kind;
    std::int16_t warning;                // 0 or 63 from the conversion at preparation
    unsigned char payload[12];
    std::int16_t length;
    std::int16_t sdt;
};

// Payload accessors: the payload is not aligned for a pointer.
const unsigned char* dmlValuePtr(const DmlValue& v);
void dmlSetValuePtr(DmlValue& v, const void* p);
inline bool dmlSdtIsText(int sdt) { return sdt == 1 || sdt == 2 || sdt == 6; }   // BIN, CHR, TID

// EX_INSERT: header, then nCol column entries, nCol value entries and the
// copy of the table's constraint record.
struct ExInsertNode : ex_t {
    std::int16_t nProj;
    std::uint32_t rowCount;
    DmlColumn* proj;
    CiTableId tid;
    OID ntid;                            // the row this node inserted last
    DmlValue* valArr;
    unsigned char* cnstr;                // null: no constraints
    std::int32_t cnstrLen;
};

// The UPDATE nodes (EX_UPDATE, EX_UPDCUR, EX_UPDOBJ, EX_UPHVOBJ): header,
// then nProj column entries and nProj value entries.
struct KeyExpr;
constexpr int DML_CURSOR_LEN = 18;
struct ExUpdateNode : ex_t {
    std::int16_t nProj;
    std::uint32_t rowCount;
    DmlColumn* proj;
    CiTableId tid;
    OID btid;                            // the index the plan scans, or null
    DmlValue* valArr;
    char cursor[DML_CURSOR_LEN];         // positioned form: blank-padded
    std::int16_t order;
    void* pred;                          // PredBlock (searched) or OidHostRef (by OID); null
    unsigned char* cnstr;
    std::int32_t cnstrLen;
    std::int16_t nKeyExpr;
    KeyExpr** keyExpr;
    std::uint16_t* keyTypes;             // nKeyExpr entries
};

// The DELETE nodes (EX_DELETE, EX_DELCUR, EX_DELOBJ, EX_DELHVOBJ).
struct ExDeleteNode : ex_t {
    std::int16_t order;
    std::uint32_t rowCount;
    void* pred;
    CiTableId tid;
    OID btid;
    char cursor[DML_CURSOR_LEN];
    std::int16_t nKeyExpr;
    KeyExpr** keyExpr;
    std::uint16_t* keyTypes;
};

// Fills a column entry from a column's catalog row (funcDefault left 0).
// 6104 when the stored default is longer than the entry's room.
int cgFillDmlColumn(const ColumnDesc* col, DmlColumn* out);

// The generators. Failures are recorded and raised.
void cgInsert(SCMD* stmt, qn_t* insert, ex_t** out);
// Replaces the q_DEFAULT held by holder by a constant of the column's
// stored default, or by a q_NULL when it has none.
void cgDefaultConst(SCMD* stmt, const ColumnDesc* col, qn_t** holder);
void cgUpdate(SCMD* stmt, qn_t* update, ex_t** out);
void cgDelete(SCMD* stmt, qn_t* del, ex_t** out);
// The value entry of a column the INSERT does not name.
void cgDefaultValue(SCMD* stmt, const ColumnDesc* col, DmlValue* out);
// The value entry of one assignment (column, value); funcFlag is the column
// entry's funcDefault.
void cgDmlValue(SCMD* stmt, const qnPair* colval, DmlValue* out, int funcFlag);

// The value entry of a constant of type (sdt, len, prec, scale) with value
// bytes for a column of type (cSdt, cLen, cPrec, cScale): 0 or 63 with the
// entry filled, or the refusal's code (with v1, v2, v3 the values to record).
// Text payloads are written into text (at least the column's length + 1
// bytes, or the text's for a long column).
struct CgConstIn {
    int sdt, len, prec, scale;
    const unsigned char* value;
};
struct CgColType {
    int sdt, len, prec, scale;
};
int cgConvertConst(const CgConstIn& in, const CgColType& col, int dateFormat, int timeFormat, DmlValue* out,
                   unsigned char* text, int* v1, int* v2, int* v3);
// Bytes the text payload of cgConvertConst needs (0 for other types).
int cgConstTextSize(const CgConstIn& in, const CgColType& col);

// Shared by the DML generators: a zero-filled block in the executor chain
// (5001 raised), the column's function-default flag, the copy of the
// table's constraint record bound to the session's functions.
void* cgDmlAlloc(SCMD* stmt, std::size_t size, int line);
int cgColumnFuncDefault(const ColumnDesc* col);
void cgColumnNameText(SCMD* stmt, const ColumnDesc* col);
// The target column of an assignment, marked in given (one byte per column
// number): 6104 for no column of the table, 6122 with ": name" for a column
// assigned twice, both raised.
const ColumnDesc* cgAssignedColumn(SCMD* stmt, const struct TableDesc* t, const qnPair* assignment,
                                   std::uint8_t* given, int* colNo);
// The same check over a whole list of n assignments (qnPair items) before
// anything else of the statement is looked at: a list that names a column
// twice is the user's 6122 even when it is longer than the table is wide.
void cgCheckAssignedOnce(SCMD* stmt, const struct TableDesc* t, qn_t* const* items, int n);
std::int32_t cgConstraintSize(const struct TableDesc* t);
void cgCopyConstraints(SCMD* stmt, const struct TableDesc* t, unsigned char* to);
