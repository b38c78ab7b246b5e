// The describe calls: SQLDescribeCol, SQLColAttributes and SQLDescribeParam
// answer from the DescribeBlock that the last prepare or execute direct left
// in the statement, without a request.
#include <cstring>

#include "cli/api/apierr.h"
#include "cli/api/apiqry.h"
#include "cli/api/apistate.h"
#include "cli/api/apistmt.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odinfo.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"
#include "ut/src/utsdt.h"
#include "ut/src/utval.h"

namespace {

// Precision, display size and length of an ODBC SQL type -7 to 12 (-1: not
// defined for the type).
struct TypeAttrRow {
    std::int32_t precision;
    std::int32_t displaySize;
    std::int32_t length;
};
// Indexed by type + 7, so the rows must stay in type order without gaps. In the size columns -4 is
// ODBC's SQL_NO_TOTAL and goes out as an answer, while -1 makes apiColAttributes post an internal
// error unless it takes the size from the column itself.
constexpr TypeAttrRow kTypeAttr[20] = {
    {-1, -1, -1},  // -7
    {80, -4, -4},  // -6 SQL_TINYINT
    {-1, -1, -1},  // -5
    {-4, -4, -4},  // -4 SQL_LONGVARBINARY
    {-1, -1, -1},  // -3
    {-1, -1, -1},  // -2 SQL_BINARY
    {-4, -4, -4},  // -1 SQL_LONGVARCHAR
    {-1, -1, -1},  // 0
    {-1, -1, -1},  // 1 SQL_CHAR
    {-1, -1, -1},  // 2
    {-1, 19, 19},  // 3 SQL_DECIMAL
    {10, 11, 4},   // 4 SQL_INTEGER
    {5, 6, 2},     // 5 SQL_SMALLINT
    {-1, -1, -1},  // 6
    {7, 13, 4},    // 7 SQL_REAL
    {15, 22, 8},   // 8 SQL_DOUBLE
    {10, 10, 6},   // 9 SQL_DATE
    {8, 8, 6},     // 10 SQL_TIME
    {29, 29, 16},  // 11 SQL_TIMESTAMP
    {-1, -1, -1},  // 12 SQL_VARCHAR
};

// Null for a type outside the table, which callers must test. SQL_CHAR, type 1, is found at index
// 8 and type 12 at the last index, 19.
const TypeAttrRow* typeAttr(int sqlType) {
    if (sqlType < -7 || sqlType > 12) return nullptr;
    return &kTypeAttr[sqlType + 7];
}

// The blank-padded name without its trailing blanks.
int trimmedLength(const char* name, int n) {
    while (n > 0 && name[n - 1] == ' ') --n;
    // The field itself is not changed and needs no terminator: "ID" padded with blanks gives 2, an
    // all-blank name 0. Blanks inside a name count.
    return n;
}

bool isCaseSensitive(int sdt) {
    return sdt == SDT_CHR || sdt == SDT_VAR || sdt == SDT_LCHR || sdt == SDT_FILE;
}

// The results are ODBC's codes: 3 SQL_SEARCHABLE, 2 SQL_ALL_EXCEPT_LIKE (any comparison but LIKE),
// 0 SQL_UNSEARCHABLE.
int searchable(int sdt) {
    if (sdt == SDT_CHR || sdt == SDT_VAR) return 3;
    if (sdt == SDT_LCHR || sdt == SDT_LBIN || sdt == SDT_FILE) return 0;
    return 2;
}

}  // namespace

// Column numbers start at 1, and each out pointer tested here may be null. apiColAttributes also
// calls this to get its raw values, so a change to the results or codes here shows up there too.
int apiDescribeCol(CCMD* s, int column, unsigned char* name, std::int16_t nameMax, std::int16_t* nameLength,
                   std::int16_t* sqlType, std::int32_t* precision, std::int16_t* scale, std::int16_t* nullable) {
    // With no statement there is no record to post on, so the bare code is returned. This must
    // come before apiClearError, which writes into the block.
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    if (nameMax < 0) return API_POST(s, ERR_INV_BUFFER_LEN, nameMax, 0, 0);
    int rc = stateCheck(s, SQL_API_SQLDESCRIBECOL);
    if (rc != RTN_OK) return rc;
    if (column < 1 || column > s->colCount || s->cols == nullptr) {
        // The valid range becomes the detail text. It may be set before the post because
        // apiPostError leaves the text alone.
        apiSetErrorText(s, ": 1 ~ %d", s->colCount);
        return API_POST(s, ERR_COL_OUT_OF_RANGE, column, 0, 0);
    }
    const ColumnDescription& d = s->cols[column - 1];
    const int n = trimmedLength(d.name, API_NAME_LEN);
    int cut = RTN_OK;
    if (name != nullptr) {
        int copy = n;
        // The terminator needs a byte of its own: a name of 10 fits a buffer of 11, while a buffer
        // of 10 receives 9 characters and the NUL. With size 0 nothing is written, and even an
        // empty name counts as cut.
        if (n > nameMax - 1) {
            copy = nameMax > 0 ? nameMax - 1 : 0;
            cut = API_POST(s, ERR_DATA_TRUNCATED, column, n, nameMax);
        }
        if (nameMax > 0) {
            std::memcpy(name, d.name, static_cast<std::size_t>(copy));
            name[copy] = '\0';
        }
    }
    // The whole trimmed length is reported even when the copy was cut or no name buffer was given,
    // so a caller can size its buffer from it.
    if (nameLength != nullptr) *nameLength = static_cast<std::int16_t>(n);
    // A nullability code of 2 says the engine does not know: it is neither
    // read as bits nor taken for an auto-incremented column.
    if (nullable != nullptr) *nullable = d.nullability == 2 ? SQL_NULLABLE_UNKNOWN : (d.nullability & 1);
    // Still done after a cut name, because truncation is only a warning and the caller expects the
    // type values as well.
    rc = apiSqlTypeAttr(d.sdt, d.length, d.precision, d.scale, sqlType, precision, scale);
    if (rc != RTN_OK) rc = API_POST(s, rc, d.sdt, column, 0);
    // When the name was cut and the type attributes also failed, the higher code number is the
    // result; either one alone is returned as it is.
    rc = rc > cut ? rc : cut;
    stateNext(s, SQL_API_SQLDESCRIBECOL, rc);
    return rc;
}

// Works like apiDescribeCol on the parameter array, but has no name and so no truncation case.
// Parameter numbers start at 1.
int apiDescribeParam(CCMD* s, int param, std::int16_t* sqlType, std::int32_t* precision, std::int16_t* scale,
                     std::int16_t* nullable) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    int rc = stateCheck(s, SQL_API_SQLDESCRIBEPARAM);
    if (rc != RTN_OK) return rc;
    if (param < 1 || param > s->paramCount || s->params == nullptr) {
        apiSetErrorText(s, ": 1 ~ %d", s->paramCount);
        return API_POST(s, ERR_PARM_OUT_OF_RANGE, param, 0, 0);
    }
    const ParamDescription& d = s->params[param - 1];
    // Passed on as stored, whereas a column's nullability is decoded from a code first.
    if (nullable != nullptr) *nullable = d.nullability;
    rc = apiSqlTypeAttr(d.sdt, d.length, d.precision, d.scale, sqlType, precision, scale);
    if (rc != RTN_OK) rc = API_POST(s, rc, d.sdt, param, 0);
    stateNext(s, SQL_API_SQLDESCRIBEPARAM, rc);
    return rc;
}

namespace {

// A string answer of SQLColAttributes. fullLength: NAME and LABEL report
// the whole length when they are cut, TYPE_NAME the copied one.
int putString(CCMD* s, const char* text, int n, void* buffer, std::int16_t max, std::int16_t* outLength,
              bool fullLength) {
    // Without a buffer the call succeeds and outLength is left untouched.
    if (buffer == nullptr) return RTN_OK;
    auto* out = static_cast<char*>(buffer);
    // Strictly less, to leave room for the terminator. A negative max can't pass, since n is never
    // below 0, and is refused further down before anything is written.
    if (n < max) {
        std::memcpy(out, text, static_cast<std::size_t>(n));
        out[n] = '\0';
        if (outLength != nullptr) *outLength = static_cast<std::int16_t>(n);
        return RTN_OK;
    }
    if (max < 0) return API_POST(s, ERR_INV_BUFFER_LEN, max, 0, 0);
    // For n = 10 and max = 5, four characters and the NUL are stored; outLength is then 10 with
    // fullLength and 4 without. With max = 0 only the length is written.
    const int copy = max > 0 ? max - 1 : 0;
    if (max > 0) {
        std::memcpy(out, text, static_cast<std::size_t>(copy));
        out[copy] = '\0';
    }
    if (outLength != nullptr) *outLength = static_cast<std::int16_t>(fullLength ? n : copy);
    return API_POST(s, ERR_DATA_TRUNCATED, n, max, 0);
}

}  // namespace

// String attributes go to buffer and outLength, numeric ones to value. The column is first
// described through apiDescribeCol, then the switch picks or derives the one attribute asked for.
int apiColAttributes(CCMD* s, int column, int attribute, void* buffer, std::int16_t bufferLength,
                     std::int16_t* outLength, std::int32_t* value) {
    if (apiCmdOf(s) == nullptr) return ERR_INV_CMD_HANDLE;
    apiClearError(s);
    int rc = stateCheck(s, SQL_API_SQLCOLATTRIBUTES);
    if (rc != RTN_OK) return rc;
    // The column count belongs to the whole result, so it is answered whatever column number is
    // passed, even when there are no columns.
    if (attribute != SQL_COLUMN_COUNT && (column < 1 || column > s->colCount || s->cols == nullptr)) {
        apiSetErrorText(s, ": 1 ~ %d", s->colCount);
        return API_POST(s, ERR_COL_OUT_OF_RANGE, attribute, column, 0);
    }
    char name[32] = {};
    std::int16_t nameLen = 0;
    std::int16_t type = 0;
    std::int32_t prec = 0;
    std::int16_t scale = 0;
    std::int16_t nullable = 0;
    // Attributes 1 to 18 are those about a single column. The nested call does its own state check
    // and posts its own errors, so a failing code is returned without a second post.
    if (attribute >= 1 && attribute <= 18) {
        rc = apiDescribeCol(s, column, reinterpret_cast<unsigned char*>(name), sizeof name, &nameLen, &type, &prec,
                            &scale, &nullable);
        if (rc != RTN_OK) return rc;
    }
    // Null outside 1 to 18; the cases that read d all lie inside that range.
    const ColumnDescription* d = attribute >= 1 && attribute <= 18 ? &s->cols[column - 1] : nullptr;
    std::int32_t num = 0;
    bool numeric = true;
    const TypeAttrRow* row = typeAttr(type);
    switch (attribute) {
    case SQL_COLUMN_COUNT:
        num = s->colCount;
        break;
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
        numeric = false;
        rc = putString(s, name, nameLen, buffer, bufferLength, outLength, true);
        break;
    case SQL_COLUMN_TYPE:
        num = type;
        break;
    case SQL_COLUMN_LENGTH:
        num = row != nullptr ? row->length : -1;
        // For these types the length depends on the column definition, so it replaces the table's
        // -1. The test for -1 has to follow this step.
        if (type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_BINARY || type == SQL_VARBINARY) num = prec;
        if (num == -1) rc = API_POST(s, ERR_API_INTERNAL, attribute, column, type);
        break;
    case SQL_COLUMN_PRECISION:
        num = (type == SQL_LONGVARCHAR || type == SQL_LONGVARBINARY) ? SQL_NO_TOTAL : prec;
        break;
    case SQL_COLUMN_SCALE:
        num = scale;
        break;
    case SQL_COLUMN_DISPLAY_SIZE:
        num = row != nullptr ? row->displaySize : -1;
        if (type == SQL_CHAR || type == SQL_VARCHAR) num = prec;
        // Each byte is shown as two hex digits, so 8 bytes need 16 characters.
        if (type == SQL_BINARY) num = 2 * prec;
        // Two more than the digits, for the sign and the decimal point: precision 7 gives 9.
        if (type == SQL_DECIMAL) num = prec + 2;
        if (num == -1) rc = API_POST(s, ERR_API_INTERNAL, attribute, column, type);
        break;
    case SQL_COLUMN_NULLABLE:
        num = nullable;
        break;
    case SQL_COLUMN_UNSIGNED:
    case SQL_COLUMN_MONEY:
    case SQL_COLUMN_UPDATABLE:
        num = 0;
        break;
    case SQL_COLUMN_AUTO_INCREMENT:
        // Code 3 marks an auto-incremented column. The raw code is needed here, because
        // apiDescribeCol has already reduced it to plain nullability.
        num = d->nullability == 3 ? 1 : 0;
        break;
    case SQL_COLUMN_CASE_SENSITIVE:
        num = isCaseSensitive(d->sdt) ? 1 : 0;
        break;
    case SQL_COLUMN_SEARCHABLE:
        num = searchable(d->sdt);
        break;
    case SQL_COLUMN_TYPE_NAME: {
        numeric = false;
        char tn[32] = {};
        utSdtName(d->sdt, tn);
        rc = putString(s, tn, static_cast<int>(std::strlen(tn)), buffer, bufferLength, outLength, false);
        break;
    }
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME:
        numeric = false;
        if (buffer != nullptr && bufferLength > 0) static_cast<char*>(buffer)[0] = '\0';
        if (outLength != nullptr) *outLength = 0;
        rc = ERR_DESCPTR_OUT_OF_RANGE;
        break;
    default:
        numeric = false;
        rc = API_POST(s, ERR_DESCPTR_OUT_OF_RANGE, attribute, 0, 0);
        break;
    }
    // The caller's value is left as it was for string attributes and after any failure.
    if (numeric && rc == RTN_OK && value != nullptr) *value = num;
    stateNext(s, SQL_API_SQLCOLATTRIBUTES, rc);
    return rc;
}

extern "C" {

RETCODE SQLDescribeCol(HSTMT hstmt, UWORD icol, UCHAR* szColName, SWORD cbColNameMax, SWORD* pcbColName,
                       SWORD* pfSqlType, UDWORD* pcbColDef, SWORD* pibScale, SWORD* pfNullable) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiDescribeCol(s, icol, szColName, cbColNameMax, pcbColName, pfSqlType,
                                           reinterpret_cast<std::int32_t*>(pcbColDef), pibScale, pfNullable));
}

RETCODE SQLDescribeParam(HSTMT hstmt, UWORD ipar, SWORD* pfSqlType, UDWORD* pcbColDef, SWORD* pibScale,
                         SWORD* pfNullable) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiDescribeParam(s, ipar, pfSqlType, reinterpret_cast<std::int32_t*>(pcbColDef),
                                             pibScale, pfNullable));
}

// fDescType is unsigned, so a negative descriptor arrives as a large number and ends in the
// default case.
RETCODE SQLColAttributes(HSTMT hstmt, UWORD icol, UWORD fDescType, PTR rgbDesc, SWORD cbDescMax, SWORD* pcbDesc,
                         SDWORD* pfDesc) {
    auto* s = static_cast<CCMD*>(hstmt);
    return apiStmtReturn(s, apiColAttributes(s, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc));
}

}  // extern "C"
