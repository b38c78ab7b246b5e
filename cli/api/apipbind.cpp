// Binding parameter markers: SQLSetParam, SQLBindParameter and their body
// apiSetParam, the type table that fixes how a declared SQL type travels and
// the matrix of C type classes each SQL type accepts. Binding records only
// pointers; values are read when the statement executes.
#include <cstring>

#include "cli/api/apicmd.h"
#include "cli/api/apierr.h"
#include "cli/api/apiparam.h"
#include "cli/api/apiqry.h"
#include "cli/api/apirec.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"
#include "ut/src/utmem.h"

// Marks the table rows whose value length is the precision given by the caller. The other rows
// hold 0 or a positive length, so -1 cannot be mistaken for one.
constexpr int kPrecision = -1;

// Indexed by SQL type + 7, so the rows must stay in numeric order from SQL_BIT (-7) to SQL_VARCHAR
// (12); SQL_DECIMAL (3) is row 10. A row gives the internal type, the value length and the code
// that refuses the type, 0 if it can be bound.
const ParamTypeRow ParamTypeTable[20] = {
    {SQL_BIT, -1, 0, ERR_DRV_NOT_CAPABLE},
    {SQL_TINYINT, PSDT_FILE, kPrecision, 0},
    {SQL_BIGINT, -1, 0, ERR_DRV_NOT_CAPABLE},
    {SQL_LONGVARBINARY, PSDT_LBIN, kPrecision, 0},
    {SQL_VARBINARY, -1, 0, ERR_DRV_NOT_CAPABLE},
    {SQL_BINARY, PSDT_BIN, kPrecision, 0},
    {SQL_LONGVARCHAR, PSDT_LCHR, kPrecision, 0},
    {0, -1, 0, ERR_INV_SQL_TYPE},
    {SQL_CHAR, PSDT_CHR, kPrecision, 0},
    {SQL_NUMERIC, -1, 0, ERR_DRV_NOT_CAPABLE},
    {SQL_DECIMAL, PSDT_DEC, 12, 0},
    {SQL_INTEGER, PSDT_INT, 4, 0},
    {SQL_SMALLINT, PSDT_INT, 2, 0},
    {SQL_FLOAT, PSDT_FLT, 8, 0},
    {SQL_REAL, PSDT_FLT, 4, 0},
    {SQL_DOUBLE, PSDT_FLT, 8, 0},
    {SQL_DATE, PSDT_DATE, 4, 0},
    {SQL_TIME, PSDT_TIME, 4, 0},
    {SQL_TIMESTAMP, PSDT_TIMESTAMP, 11, 0},
    {SQL_VARCHAR, PSDT_VAR, kPrecision, 0},
};

// Rows as in ParamTypeTable, columns by apiParamClass. A 1 accepts the pair, a 0 answers
// ERR_TYPE_INCOMPATIBLE and a 2 answers ERR_DRV_CONV_NOT_CAPABLE. For SQL_INTEGER, row 11,
// SQL_C_DATE in column 4 is a 0 and SQL_C_BINARY in column 3 is a 2.
const std::uint8_t ParamConversionMatrix[20][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},  // SQL_BIT: refused before
    {1, 0, 0, 0, 0, 0, 0, 0},  // SQL_TINYINT
    {0, 0, 0, 0, 0, 0, 0, 0},  // SQL_BIGINT: refused before
    {1, 0, 0, 1, 0, 0, 0, 1},  // SQL_LONGVARBINARY
    {0, 0, 0, 0, 0, 0, 0, 0},  // SQL_VARBINARY: refused before
    {1, 0, 0, 1, 0, 0, 0, 0},  // SQL_BINARY
    {1, 2, 2, 2, 2, 2, 2, 1},  // SQL_LONGVARCHAR
    {0, 0, 0, 0, 0, 0, 0, 0},  // 0: refused before
    {1, 2, 2, 2, 1, 1, 1, 0},  // SQL_CHAR
    {0, 0, 0, 0, 0, 0, 0, 0},  // SQL_NUMERIC: refused before
    {1, 1, 1, 2, 0, 0, 0, 0},  // SQL_DECIMAL
    {1, 1, 1, 2, 0, 0, 0, 0},  // SQL_INTEGER
    {1, 1, 1, 2, 0, 0, 0, 0},  // SQL_SMALLINT
    {1, 1, 1, 2, 0, 0, 0, 0},  // SQL_FLOAT
    {1, 1, 1, 2, 0, 0, 0, 0},  // SQL_REAL
    {1, 1, 1, 2, 0, 0, 0, 0},  // SQL_DOUBLE
    {1, 0, 0, 2, 1, 0, 1, 0},  // SQL_DATE
    {1, 0, 0, 2, 0, 1, 1, 0},  // SQL_TIME
    {1, 0, 0, 2, 1, 1, 1, 0},  // SQL_TIMESTAMP
    {1, 2, 2, 2, 2, 2, 2, 0},  // SQL_VARCHAR
};

// Gives the column of ParamConversionMatrix for a C type. SQL_C_DEFAULT has no column and yields
// -1 like an unknown type, so it must be resolved before the result is used as an index.
int apiParamClass(int cType) {
    switch (cType) {
    case SQL_C_CHAR: return 0;
    case SQL_C_LONG: case API_C_SLONG: case SQL_C_SHORT: case API_C_SSHORT: return 1;
    case SQL_C_FLOAT: case SQL_C_DOUBLE: return 2;
    case SQL_C_BINARY: return 3;
    case SQL_C_DATE: return 4;
    case SQL_C_TIME: return 5;
    case SQL_C_TIMESTAMP: return 6;
    case SQL_C_TINYINT: return 7;
    default: return -1;
    }
}

namespace {

// Both entry points reach the state checks under this one function number.
constexpr int kFnSetParam = SQL_API_SQLSETPARAM;

// 0 for an accepted C type (SQL_C_DEFAULT included), else its refusal.
int checkCType(int cType) {
    // SQL_C_DEFAULT is tested by itself because it has no class.
    if (cType == SQL_C_DEFAULT || apiParamClass(cType) >= 0) return RTN_OK;
    switch (cType) {
    case SQL_C_BIT: case API_C_STINYINT: case API_C_UTINYINT: case API_C_ULONG: case API_C_USHORT:
        return ERR_DRV_NOT_CAPABLE;
    default: return ERR_INV_C_TYPE;
    }
}

// Each SQL type that can be bound gets a C type whose matrix cell is 1, so a binding with
// SQL_C_DEFAULT is not refused by the matrix. Character, decimal and SQL_TINYINT parameters fall
// through to SQL_C_CHAR.
int defaultCType(int sqlType) {
    switch (sqlType) {
    case SQL_INTEGER: return SQL_C_LONG;
    case SQL_SMALLINT: return SQL_C_SHORT;
    case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_DATE: return SQL_C_DATE;
    case SQL_TIME: return SQL_C_TIME;
    case SQL_TIMESTAMP: return SQL_C_TIMESTAMP;
    case SQL_BINARY: case SQL_LONGVARBINARY: return SQL_C_BINARY;
    default: return SQL_C_CHAR;
    }
}

// SQL_TINYINT belongs here because the type table maps it to PSDT_FILE, not to a small integer.
bool isLongType(int sqlType) {
    return sqlType == SQL_LONGVARCHAR || sqlType == SQL_LONGVARBINARY || sqlType == SQL_TINYINT;
}

// The checks of a binding that come before the call-state check.
int checkArguments(CCMD* s, int param, int cType, int sqlType, std::uint32_t precision, int scale,
                   const void* value, const std::int32_t* length) {
    // The order of these checks decides which code a binding with several faults reports, and the
    // tests fix that order.
    if (param < 1 || param > API_MAX_PARAM) {
        apiSetErrorText(s, ": 1 ~ %d", API_MAX_PARAM);
        return API_POST(s, ERR_PARM_OUT_OF_RANGE, param, 0, 0);
    }
    // One of the two pointers may be null: a null value with a length word can still say NULL, and
    // a value without a length word is accepted.
    if (value == nullptr && length == nullptr) return API_POST(s, ERR_INV_ARG_VAL, param, 0, 0);
    // The length word is read at binding, so it must already hold an acceptable value then. Words
    // from -99 to -7 are refused; -6 and above and -100 and below pass.
    if (length != nullptr && *length >= -99 && *length <= -7) return API_POST(s, ERR_INV_ARG_VAL, param, *length, 0);
    if (sqlType == SQL_DECIMAL) {
        if (scale < 0) return API_POST(s, ERR_INV_SCALE_VAL, param, scale, 0);
        // The scale is known not to be negative here, so its cast to unsigned keeps its value.
        // Precision 17 with scale 17 passes; 4 with scale 5 does not.
        if (precision == 0 || precision > 17 || precision < static_cast<std::uint32_t>(scale))
            return API_POST(s, ERR_INV_PREC_VAL, param, static_cast<std::int32_t>(precision), scale);
    }
    int rc = checkCType(cType);
    if (rc != RTN_OK) return API_POST(s, rc, param, cType, 0);
    // This range check protects the table index on the next lines: it leaves SQL type + 7 between
    // 0 and 19.
    if (sqlType < SQL_BIT || sqlType > SQL_VARCHAR) return API_POST(s, ERR_INV_SQL_TYPE, param, sqlType, 0);
    rc = ParamTypeTable[sqlType + 7].refused;
    if (rc != RTN_OK) return API_POST(s, rc, param, sqlType, 0);
    return RTN_OK;
}

// Expects arguments that passed checkArguments, since it uses both types as indexes unchecked. The
// resolved C type is written back through cType, so the record stores a concrete type and not
// SQL_C_DEFAULT.
int checkPair(CCMD* s, int param, int* cType, int sqlType, std::uint32_t precision) {
    if (*cType == SQL_C_DEFAULT) *cType = defaultCType(sqlType);
    const int cell = ParamConversionMatrix[sqlType + 7][apiParamClass(*cType)];
    if (cell == 0) return API_POST(s, ERR_TYPE_INCOMPATIBLE, param, *cType, sqlType);
    if (cell == 2) return API_POST(s, ERR_DRV_CONV_NOT_CAPABLE, param, *cType, sqlType);
    // Seen as signed, a precision of 0xFFFFFFFC is -4, which long types accept along with -1; -2
    // is refused. SQL_TIMESTAMP is exempt because apiSetParam replaces its precision anyway.
    const auto p = static_cast<std::int32_t>(precision);
    if (p < 0 && sqlType != SQL_TIMESTAMP && !(isLongType(sqlType) && (p == -1 || p == -4)))
        return API_POST(s, ERR_INV_PREC_VAL, param, p, 0);
    return RTN_OK;
}

int allocGroup(CCMD* s, int group) {
    // An existing group is kept, since it may hold the bindings of other parameters.
    if (s->paramGroups[group] != nullptr) return RTN_OK;
    void* mem = nullptr;
    const int rc = utHeapAlloc(s->conn->heap, HEAP_LVL_CMD, sizeof(ParamRecord) * API_GROUP_SIZE, &mem, &s->ownKey);
    if (rc != RTN_OK) return API_POST(s, rc, group, 0, 0);
    auto* recs = static_cast<ParamRecord*>(mem);
    // A fresh group must read as all unbound. The other fields are left unset, so a record may be
    // read only once its bound flag is 1.
    for (int i = 0; i < API_GROUP_SIZE; ++i) recs[i].bound = 0;
    s->paramGroups[group] = recs;
    return RTN_OK;
}

}  // namespace

// Every check and the allocation come before the first write to the record, so a refused rebinding
// leaves the old one intact. Argument faults are reported ahead of a call out of sequence, and the
// type pair is judged after both.
int apiSetParam(CCMD* s, int param, int cType, int sqlType, std::uint32_t precision, int scale, void* value,
                std::int32_t* length) {
    // Without a live statement there is nowhere to keep an error, so the code goes back before
    // anything is touched.
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    int rc = checkArguments(s, param, cType, sqlType, precision, scale, value, length);
    if (rc != RTN_OK) return rc;
    rc = stateCheck(s, kFnSetParam);
    if (rc != RTN_OK) return rc;
    rc = checkPair(s, param, &cType, sqlType, precision);
    if (rc != RTN_OK) return rc;
    rc = allocGroup(s, (param - 1) / API_GROUP_SIZE);
    if (rc != RTN_OK) {
        // A failed allocation goes through stateNext, unlike the refusals above, which return
        // without a state transition.
        stateNext(s, kFnSetParam, rc);
        return rc;
    }
    const ParamTypeRow& row = ParamTypeTable[sqlType + 7];
    // Parameter numbers start at 1, groups and slots at 0. With 32 records to a group, parameter
    // 40 is slot 7 of group 1.
    ParamRecord& r = s->paramGroups[(param - 1) / API_GROUP_SIZE][(param - 1) % API_GROUP_SIZE];
    r.cType = static_cast<std::int16_t>(cType);
    r.precision = static_cast<std::int32_t>(precision);
    r.scale = static_cast<std::int16_t>(scale);
    // A timestamp is stored with precision 17 and scale 10 whatever the caller passed.
    if (sqlType == SQL_TIMESTAMP) {
        r.precision = 17;
        r.scale = 10;
    }
    r.sdt = row.sdt;
    // A SQL_CHAR of precision 20 gets length 20, while a SQL_DECIMAL of precision 17 gets the
    // fixed 12 and keeps 17 in r.precision.
    r.valueLength = row.valueLength == kPrecision ? static_cast<std::int32_t>(precision) : row.valueLength;
    // The record keeps the caller's addresses and copies nothing, so both buffers must stay valid
    // until the statement executes.
    r.value = value;
    r.length = length;
    r.bound = 1;
    stateNext(s, kFnSetParam, RTN_OK);
    return RTN_OK;
}

extern "C" {

RETCODE SQLSetParam(HSTMT hstmt, UWORD ipar, SWORD fCType, SWORD fSqlType, UDWORD cbColDef, SWORD ibScale,
                    PTR rgbValue, SDWORD* pcbValue) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiSetParam(s, ipar, fCType, fSqlType, cbColDef, ibScale, rgbValue, pcbValue));
}

RETCODE SQLBindParameter(HSTMT hstmt, UWORD ipar, SWORD fParamType, SWORD fCType, SWORD fSqlType, UDWORD cbColDef,
                         SWORD ibScale, PTR rgbValue, SDWORD /*cbValueMax*/, SDWORD* pcbValue) {
    auto* s = static_cast<CCMD*>(hstmt);
    // Type 2 is bound exactly like SQL_PARAM_INPUT, and the record does not tell the two apart.
    if (fParamType == SQL_PARAM_INPUT || fParamType == 2)
        return apiStmtReturn(s, apiSetParam(s, ipar, fCType, fSqlType, cbColDef, ibScale, rgbValue, pcbValue));
    // Output parameters are not offered: the refusal is kept on a live
    // statement and answered as an error whatever the handle is.
    const int code = fParamType == 4 ? ERR_DRV_CONV_NOT_CAPABLE : ERR_INV_PARM_TYPE;
    if (apiCmdOf(s) != nullptr) {
        apiClearError(s);
        // The result of apiRetCode is dropped because this branch answers SQL_ERROR in any case. A
        // null handle therefore gets SQL_ERROR here, but SQL_INVALID_HANDLE with an accepted
        // parameter type.
        apiRetCode(nullptr, s, API_POST(s, code, fParamType, 0, 0), nullptr);
    }
    return SQL_ERROR;
}

}  // extern "C"
