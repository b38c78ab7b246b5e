// The ODBC description of engine column types.
#include "cli/include/qvapi.h"
#include "cli/odbc/odinfo.h"
#include "ut/src/uterrno.h"
#include "ut/src/utval.h"

namespace {

// ODBC SQL type of each SDT 0-15.
constexpr std::int16_t sdtSqlType[16] = {
    SQL_INTEGER,   SQL_BINARY,  SQL_CHAR,    SQL_VARCHAR,     SQL_FLOAT,         SQL_DECIMAL,
    SQL_BINARY,    SQL_TIMESTAMP, SQL_DATE,  SQL_BINARY,      SQL_LONGVARCHAR,   SQL_LONGVARBINARY,
    SQL_TIME,      13,          SQL_FILE,    SQL_INTEGER,
};

}  // namespace

// Starts from the table's SQL type, the length as precision and scale 0, then lets the switch
// replace what differs. Types without a case, such as character ones, keep those starting values.
// An sdt outside 0-15 is refused before it can index the table, with no output written.
int apiSqlTypeAttr(int sdt, std::int32_t length, std::int32_t precision, std::int16_t scale,
                   std::int16_t* sqlType, std::int32_t* outPrecision, std::int16_t* outScale) {
    if (sdt < 0 || sdt > 15) return ERR_API_INTERNAL;
    std::int16_t type = sdtSqlType[sdt];
    std::int32_t prec = length;
    std::int16_t sc = 0;
    switch (sdt) {
    case SDT_INT:
        // The length picks the type: 4 gives SQL_INTEGER with precision 10, any other length
        // SQL_SMALLINT with 5.
        type = length == 4 ? SQL_INTEGER : SQL_SMALLINT;
        prec = length == 4 ? 10 : 5;
        break;
    case SDT_FLT:
        // The table's SQL_FLOAT never gets out: length 8 gives SQL_DOUBLE with precision 15, any
        // other SQL_REAL with 7.
        type = length == 8 ? SQL_DOUBLE : SQL_REAL;
        prec = length == 8 ? 15 : 7;
        break;
    case SDT_DEC:
        prec = precision;
        sc = scale;
        break;
    case SDT_TIMESTAMP:
        prec = 27;
        sc = 3;
        break;
    case SDT_DATE:
        prec = 11;
        break;
    case SDT_TIME:
        prec = 15;
        break;
    case SDT_LCHR:
    case SDT_LBIN:
    case SDT_FILE:
        prec = SQL_NO_TOTAL;
        break;
    case SDT_SERIAL:
        // A serial value is a 4-byte integer; its length (4) is too short
        // for the text of its values.
        prec = 10;
        break;
    default:
        break;
    }
    // A caller passes null for each attribute it does not want.
    if (sqlType != nullptr) *sqlType = type;
    if (outPrecision != nullptr) *outPrecision = prec;
    if (outScale != nullptr) *outScale = sc;
    return RTN_OK;
}
