// SQLGetInfo and SQLGetFunctions.
#include "cli/odbc/odinfo.h"

#include <cstring>

#include "cli/api/apierr.h"
#include "cli/include/qvapi.h"
#include "cli/odbc/odblk.h"
#include "cli/odbc/odlive.h"
#include "ut/src/uterrno.h"

namespace {

// Row builders, one for each kind. A 16-bit value is held in the 32-bit number field and narrowed
// when it is answered. A row built by none still matters: it makes the type a known one that the
// driver does not support, while a type without a row may be reported as out of range.
constexpr InfoRow u16(std::uint16_t type, std::uint32_t v) { return {type, INFO_U16, v, nullptr}; }
constexpr InfoRow u32(std::uint16_t type, std::uint32_t v) { return {type, INFO_U32, v, nullptr}; }
constexpr InfoRow txt(std::uint16_t type, const char* t) { return {type, INFO_TEXT, 0, t}; }
constexpr InfoRow none(std::uint16_t type) { return {type, INFO_NOT_CAPABLE, 0, nullptr}; }

// One row for each type that has a fixed answer; the order is free because findInfo scans from the
// start. It also stops at the first match, so a second row for the same type would never be
// reached. Types whose answer depends on the connection, such as the database and user names, are
// handled in getInfo before this table is consulted.
constexpr InfoRow infoTable[] = {
    u16(SQL_ACTIVE_CONNECTIONS, 0),
    u16(SQL_ACTIVE_STATEMENTS, 48),
    txt(SQL_DRIVER_NAME, "libqvapi32.so"),
    txt(SQL_DRIVER_VER, "2.0"),
    u32(SQL_FETCH_DIRECTION, 17),
    u16(SQL_ODBC_API_CONFORMANCE, 1),
    txt(SQL_ROW_UPDATES, "N"),
    u16(SQL_ODBC_SAG_CLI_CONFORMANCE, 1),
    txt(SQL_SEARCH_PATTERN_ESCAPE, "\\"),
    u16(SQL_ODBC_SQL_CONFORMANCE, 2),
    txt(SQL_DBMS_NAME, "Quillon"),
    txt(SQL_DBMS_VER, "2.0"),
    txt(SQL_ACCESSIBLE_TABLES, "N"),
    none(SQL_ACCESSIBLE_PROCEDURES),
    none(SQL_PROCEDURES),
    u16(SQL_CONCAT_NULL_BEHAVIOR, 1),
    u16(SQL_CURSOR_COMMIT_BEHAVIOR, 1),
    u16(SQL_CURSOR_ROLLBACK_BEHAVIOR, 1),
    txt(SQL_DATA_SOURCE_READ_ONLY, "N"),
    u32(SQL_DEFAULT_TXN_ISOLATION, 8),
    txt(SQL_EXPRESSIONS_IN_ORDERBY, "N"),
    u16(SQL_IDENTIFIER_CASE, 3),
    txt(SQL_IDENTIFIER_QUOTE_CHAR, "\""),
    // Every column name is 18 characters at most.
    u16(SQL_MAX_COLUMN_NAME_LEN, 18),
    u16(SQL_MAX_CURSOR_NAME_LEN, 18),
    u16(SQL_MAX_OWNER_NAME_LEN, 8),
    u16(SQL_MAX_PROCEDURE_NAME_LEN, 18),
    none(SQL_MAX_QUALIFIER_NAME_LEN),
    u16(SQL_MAX_TABLE_NAME_LEN, 18),
    txt(SQL_MULT_RESULT_SETS, "N"),
    txt(SQL_MULTIPLE_ACTIVE_TXN, "N"),
    txt(SQL_OUTER_JOINS, "N"),
    none(SQL_OWNER_TERM),
    none(SQL_PROCEDURE_TERM),
    none(SQL_QUALIFIER_NAME_SEPARATOR),
    none(SQL_QUALIFIER_TERM),
    u32(SQL_SCROLL_CONCURRENCY, 2),
    u32(SQL_SCROLL_OPTIONS, 1),
    none(SQL_TABLE_TERM),
    u16(SQL_TXN_CAPABLE, 2),
    u32(SQL_CONVERT_FUNCTIONS, 0),
    u32(SQL_NUMERIC_FUNCTIONS, 0xBFFFFF),
    u32(SQL_STRING_FUNCTIONS, 0x4FFFF),
    u32(SQL_SYSTEM_FUNCTIONS, 3),
    u32(SQL_TIMEDATE_FUNCTIONS, 0x1FFFF),
    none(SQL_CONVERT_BIGINT),
    none(SQL_CONVERT_BINARY),
    none(SQL_CONVERT_BIT),
    none(SQL_CONVERT_CHAR),
    none(SQL_CONVERT_DATE),
    none(SQL_CONVERT_DECIMAL),
    none(SQL_CONVERT_DOUBLE),
    none(SQL_CONVERT_FLOAT),
    none(SQL_CONVERT_INTEGER),
    none(SQL_CONVERT_LONGVARCHAR),
    none(SQL_CONVERT_NUMERIC),
    none(SQL_CONVERT_REAL),
    none(SQL_CONVERT_SMALLINT),
    none(SQL_CONVERT_TIME),
    none(SQL_CONVERT_TIMESTAMP),
    none(SQL_CONVERT_TINYINT),
    none(SQL_CONVERT_VARBINARY),
    none(SQL_CONVERT_VARCHAR),
    none(SQL_CONVERT_LONGVARBINARY),
    u32(SQL_TXN_ISOLATION_OPTION, 9),
    txt(SQL_ODBC_SQL_OPT_IEF, "Y"),
    u16(SQL_CORRELATION_NAME, 2),
    u16(SQL_NON_NULLABLE_COLUMNS, 1),
    txt(SQL_DRIVER_ODBC_VER, "02.10"),
    none(SQL_LOCK_TYPES),
    none(SQL_POS_OPERATIONS),
    u32(SQL_POSITIONED_STATEMENTS, 7),
    u32(SQL_GETDATA_EXTENSIONS, 3),
    none(SQL_BOOKMARK_PERSISTENCE),
    none(SQL_STATIC_SENSITIVITY),
    u16(SQL_FILE_USAGE, 0),
    u16(SQL_NULL_COLLATION, 0),
    u32(SQL_ALTER_TABLE, 1),
    txt(SQL_COLUMN_ALIAS, "N"),
    u16(SQL_GROUP_BY, 2),
    txt(SQL_KEYWORDS, ""),
    txt(SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"),
    u32(SQL_OWNER_USAGE, 31),
    none(SQL_QUALIFIER_USAGE),
    u16(SQL_QUOTED_IDENTIFIER_CASE, 3),
    txt(SQL_SPECIAL_CHARACTERS, "$#@_"),
    u32(SQL_SUBQUERIES, 31),
    u32(SQL_UNION, 3),
    u16(SQL_MAX_COLUMNS_IN_GROUP_BY, 252),
    u16(SQL_MAX_COLUMNS_IN_INDEX, 16),
    u16(SQL_MAX_COLUMNS_IN_ORDER_BY, 252),
    u16(SQL_MAX_COLUMNS_IN_SELECT, 252),
    u16(SQL_MAX_COLUMNS_IN_TABLE, 252),
    u32(SQL_MAX_INDEX_SIZE, 0),
    txt(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "N"),
    u32(SQL_MAX_ROW_SIZE, 0),
    u32(SQL_MAX_STATEMENT_LEN, 0xFFFF),
    u16(SQL_MAX_TABLES_IN_SELECT, 31),
    u16(SQL_MAX_USER_NAME_LEN, 8),
    u32(SQL_MAX_CHAR_LITERAL_LEN, 0xF98),
    u32(SQL_TIMEDATE_ADD_INTERVALS, 0),
    u32(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    txt(SQL_NEED_LONG_DATA_LEN, "N"),
    u32(SQL_MAX_BINARY_LITERAL_LEN, 0x1F30),
    txt(SQL_LIKE_ESCAPE_CLAUSE, "Y"),
    none(SQL_QUALIFIER_LOCATION),
};
// Adding or removing a row means changing this count, and the test of the table expects the same
// number.
static_assert(sizeof infoTable / sizeof infoTable[0] == 106, "the information table has 106 rows");

// True for 42 numbers: 23 in the first range, 15 in the second and four single ones. Numbers 24 to
// 39 and everything above 72 are false, as is 0.
constexpr bool functionFlag(int fn) {
    return (fn >= 1 && fn <= 23) || (fn >= 40 && fn <= 54) || fn == 58 || fn == 61 || fn == 63 ||
           fn == 72;
}

// Copies a text into the caller's buffer of size bytes: a text longer than
// size - 1 is cut there and answers 64. The length is what was copied.
int copyText(const char* text, void* out, std::int16_t size, std::int16_t* outLen) {
    // With the text "Quillon" of 7 characters, a size of 8 takes it whole with its terminator. A
    // size of 7 leaves room for 6, so "Quillo" is copied, the length is 6 and the answer is 64.
    const std::size_t len = std::strlen(text);
    std::size_t n = len;
    int rc = RTN_OK;
    // The test for size <= 0 comes first, because size - 1 would turn into a huge unsigned number
    // for a size of 0 and no text would seem too long. A size of 0 counts as cut even for an empty
    // text, as not even the terminator fits.
    if (size <= 0 || len > static_cast<std::size_t>(size - 1)) {
        n = size > 0 ? static_cast<std::size_t>(size - 1) : 0;
        rc = ERR_DATA_TRUNCATED;
    }
    // With a size of 0 the buffer is left untouched.
    if (size > 0) {
        std::memcpy(out, text, n);
        static_cast<char*>(out)[n] = '\0';
    }
    // The narrowing loses nothing: n is at most size - 1, and size is itself a 16-bit value.
    if (outLen != nullptr) *outLen = static_cast<std::int16_t>(n);
    return rc;
}

const InfoRow* findInfo(std::uint16_t type) {
    for (const InfoRow& r : infoTable) {
        if (r.type == type) return &r;
    }
    return nullptr;
}

// Answers one type and returns its code. The checks run in a fixed order, session, size, out
// pointer, so a call with several mistakes reports the first of them. Errors are posted on the
// CDCB here, except a cut text, which copyText cannot post because it has no CDCB; SQLGetInfo does
// that.
int getInfo(HdbcBlock* d, CDCB* c, std::uint16_t type, void* out, std::int16_t size, std::int16_t* outLen) {
    // The two version types pass without a session. A lost session counts as no session.
    if (!apiSessionOpen(d->session) && type != SQL_ODBC_VER && type != SQL_DRIVER_ODBC_VER) {
        return API_POST(c, ERR_SESSION_UNCONNECTED, type, 0, 0);
    }
    // Applies to numbers as well as texts. A size of 0 is let through, and the numeric answers
    // then ignore the size: they write their 2 or 4 bytes whatever it says, so the caller's buffer
    // must have room for them.
    if (size < 0) return API_POST(c, ERR_INV_BUFFER_LEN, size, 0, 0);
    if (out == nullptr) return API_POST(c, ERR_INV_ARG_VAL, 0, 0, 0);
    switch (type) {
    // The data source, the server and the database all answer with the same name, that of the
    // connection's database.
    case SQL_DATA_SOURCE_NAME:
    case SQL_SERVER_NAME:
    case SQL_DATABASE_NAME:
        return copyText(c->dbName, out, size, outLen);
    case SQL_USER_NAME:
        return copyText(c->user, out, size, outLen);
    // In ODBC the driver manager answers these itself. They have no row in the table, so without
    // these cases they would be reported as out of range instead of not supported.
    case SQL_DRIVER_HDBC:
    case SQL_DRIVER_HENV:
    case SQL_DRIVER_HSTMT:
    case SQL_ODBC_VER:
    case SQL_DRIVER_HLIB:
        return API_POST(c, ERR_DRV_NOT_CAPABLE, type, 0, 0);
    // Taken from the connection and not from the table, because the setting can differ between
    // connections: a cursorCommit of 2 answers 2, any other value answers 1.
    case SQL_CURSOR_COMMIT_BEHAVIOR: {
        const std::uint16_t v = c->cursorCommit == 2 ? 2 : 1;
        // Copied as bytes, since the caller's pointer need not be aligned for a number.
        std::memcpy(out, &v, sizeof v);
        if (outLen != nullptr) *outLen = 2;
        return RTN_OK;
    }
    default:
        break;
    }
    const InfoRow* r = findInfo(type);
    if (r == nullptr) {
        // Unknown types below 1000 are out of range, those from 1000 up are only not supported:
        // 115 and 999 get the first code, 1000 and 65535 the second.
        return API_POST(c, type < 1000 ? ERR_INFO_TYPE_OUT_OF_RANGE : ERR_DRV_NOT_CAPABLE, type, 0, 0);
    }
    switch (r->kind) {
    case INFO_NOT_CAPABLE:
        return API_POST(c, ERR_DRV_NOT_CAPABLE, type, 0, 0);
    case INFO_U16: {
        // The values in the 16-bit rows go up to 252, so the narrowing is exact.
        const auto v = static_cast<std::uint16_t>(r->number);
        std::memcpy(out, &v, sizeof v);
        if (outLen != nullptr) *outLen = 2;
        return RTN_OK;
    }
    case INFO_U32: {
        const std::uint32_t v = r->number;
        std::memcpy(out, &v, sizeof v);
        if (outLen != nullptr) *outLen = 4;
        return RTN_OK;
    }
    case INFO_TEXT:
        return copyText(r->text, out, size, outLen);
    default:
        return API_POST(c, ERR_API_INTERNAL, type, 0, 0);
    }
}

}  // namespace

// The span refers to the static table, so it stays valid for the whole run and the caller owns
// nothing.
std::span<const InfoRow> apiInfoTable() { return infoTable; }

bool apiFunctionExists(int fn) { return functionFlag(fn); }

extern "C" {

RETCODE SQLGetInfo(HDBC hdbc, UWORD fInfoType, PTR rgbInfoValue, SWORD cbInfoValueMax, SWORD* pcbInfoValue) {
    // The handle and the CDCB behind it must both be live. If either is not, there is no block on
    // which an error could be stored, so the caller gets only the return value.
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    if (c == nullptr) return SQL_INVALID_HANDLE;
    // The last code and the error of the previous call are dropped first, so that a following
    // SQLError reports this call.
    d->lastCode = 0;
    apiClearError(c);
    const int code = getInfo(d, c, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
    // The one code that getInfo returns without posting it. Posting the others here as well would
    // record them twice.
    if (code == ERR_DATA_TRUNCATED) API_POST(c, code, fInfoType, 0, 0);
    RETCODE ret = SQL_SUCCESS;
    apiRetCode(c, nullptr, code, &ret);
    // Keeps the native code next to the mapped return: a cut text returns success with information
    // and leaves 64 here.
    d->lastCode = static_cast<std::int16_t>(code);
    return ret;
}

RETCODE SQLGetFunctions(HDBC hdbc, UWORD fFunction, UWORD* pfExists) {
    // Only the handle is checked, not the session, so the function list can be asked for before
    // connecting.
    HdbcBlock* d = apiDbcOf(hdbc);
    CDCB* c = d != nullptr ? apiCdcbOf(d->cdcb) : nullptr;
    if (c == nullptr) return SQL_INVALID_HANDLE;
    d->lastCode = 0;
    apiClearError(c);
    int code = RTN_OK;
    if (pfExists == nullptr) {
        code = API_POST(c, ERR_INV_ARG_VAL, fFunction, 0, 0);
    } else if (fFunction == SQL_API_ALL_FUNCTIONS) {
        // SQL_API_ALL_FUNCTIONS is function number 0, so this branch has to come before the test
        // for <= 72, which would take it for a single function. The whole array is cleared first,
        // so the caller must pass room for all SQL_API_ALL_FUNCTIONS_SIZE flags, not for one.
        std::memset(pfExists, 0, SQL_API_ALL_FUNCTIONS_SIZE * sizeof(UWORD));
        for (int fn = 1; fn <= 72; ++fn) {
            // Numbers 24 to 39 keep the zero from the clearing above.
            if (fn <= 23 || fn >= 40) pfExists[fn] = functionFlag(fn) ? 1 : 0;
        }
    } else if (fFunction <= 72) {
        *pfExists = functionFlag(fFunction) ? 1 : 0;
    } else {
        // Numbers above 72 are refused and the caller's flag is left as it was; the number is
        // posted with the error.
        code = API_POST(c, ERR_FUN_TYPE_OUT_OF_RANGE, fFunction, 0, 0);
    }
    RETCODE ret = SQL_SUCCESS;
    apiRetCode(c, nullptr, code, &ret);
    d->lastCode = static_cast<std::int16_t>(code);
    return ret;
}

}  // extern "C"
