// GetRowData: the next row of a cursor, every column as a NUL-terminated
// text in the cursor's row buffer, formatted by its SQL type.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbutil/dbcursor.h"
#include "dbutil/dberr.h"

namespace {

// The extra value slots that the catalog readers use behind an index or
// foreign-key listing.
constexpr int KEY_VALUE_SLOTS = 32;

// Makes the value array and a row buffer big enough for the columns as
// they are described now: at the first fetch, and again when a caller has
// widened a column since (a precision set for a long column).
RETCODE prepareBuffers(SqlCursor* c) {
    if (c->values == nullptr) {
        int slots = c->columnCount;
        if (c->columnCount > 0 && (std::strcmp(c->columns[0].name, "INDEX_NAME") == 0 ||
                                   std::strcmp(c->columns[0].name, "FK_TBL_NAME") == 0))
            slots += KEY_VALUE_SLOTS;
        c->values = static_cast<char**>(std::calloc(static_cast<std::size_t>(slots) + 1, sizeof(char*)));
        if (c->values == nullptr) {
            SetOwnError("%s", MSG_MEMORY);
            return SQL_ERROR;
        }
    }
    const std::int64_t size = GetRowBufferSize(*c);
    if (c->rowText != nullptr && size <= c->rowTextSize) return SQL_SUCCESS;
    char* block = size > INT32_MAX ? nullptr : static_cast<char*>(std::calloc(static_cast<std::size_t>(size), 1));
    if (block == nullptr) {
        SetOwnError("%s", MSG_MEMORY);
        return SQL_ERROR;
    }
    std::memcpy(block + ROW_TEXT_LONG, "<B>:", 5);
    std::memcpy(block + ROW_TEXT_NULL, "<BLOB>:NULL", 12);
    std::free(c->rowText);
    c->rowText = block;
    c->rowTextSize = static_cast<SDWORD>(size);
    return SQL_SUCCESS;
}

// The length asked of the client for a column, never more than the bytes
// left in the row buffer.
SDWORD fetchLength(SWORD type, std::int64_t p, std::int64_t left) {
    std::int64_t n;
    if (IsLongType(type))
        n = p == -4 ? 1 : p == -1 ? 2 : p + 1;
    else if (type == SQL_BINARY)
        n = 2 * p + 1;
    else if (type == SQL_DECIMAL)
        n = p + 5;
    else
        n = p + 3;
    return static_cast<SDWORD>(std::max<std::int64_t>(0, std::min(n, left)));
}

}  // namespace

extern "C" RETCODE GetRowData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert) {
    *count = 0;
    RETCODE rc = prepareBuffers(cursor);
    if (rc != SQL_SUCCESS) return rc;
    HSTMT st = cursor->statement;
    rc = CaptureError(SQLFetch(st), SQL_NULL_HENV, SQL_NULL_HDBC, st);
    if (!InSuccessSet(rc) || convert == 0) return rc;
    char* const buf = cursor->rowText;
    std::int64_t pos = ROW_TEXT_START;
    for (int i = 0; i < cursor->columnCount; ++i) {
        ColumnInfo& col = cursor->columns[i];
        const auto icol = static_cast<UWORD>(i + 1);
        const SWORD type = col.sqlType;
        const bool isLong = IsLongType(type);
        const std::int64_t p = SlotPrecision(col);
        const std::int64_t left = cursor->rowTextSize - pos;
        if (isLong && col.targetFile[0] != '\0') {
            rc = GetBlobToFile(cursor, static_cast<SWORD>(icol));
            if (!InSuccessSet(rc)) return rc;
            col.targetFile[sizeof col.targetFile - 1] = '\0';
            cursor->values[i] = col.targetFile;
            continue;
        }
        SDWORD ind = 0;
        char* at = buf + pos;
        float real = 0;
        double dbl = 0;
        if (type == SQL_REAL)
            rc = SQLGetData(st, icol, SQL_C_FLOAT, &real, 14, &ind);
        else if (type == SQL_DOUBLE)
            rc = SQLGetData(st, icol, SQL_C_DOUBLE, &dbl, 23, &ind);
        else
            rc = SQLGetData(st, icol, type == SQL_LONGVARBINARY ? SQL_C_BINARY : SQL_C_CHAR, at,
                            fetchLength(type, p, left), &ind);
        CaptureError(rc, SQL_NULL_HENV, SQL_NULL_HDBC, st);
        if (!InSuccessSet(rc)) return rc;
        if (ind == SQL_NULL_DATA) {
            cursor->values[i] = buf + (isLong ? ROW_TEXT_NULL : ROW_TEXT_EMPTY);
            continue;
        }
        if (isLong) {
            if (p == -4) {
                // The slot holds "<BLOB>:" and ten digits.
                int n = std::snprintf(at, static_cast<std::size_t>(left), "<BLOB>:%d", static_cast<int>(ind));
                cursor->values[i] = at;
                pos += std::min<std::int64_t>(n, left - 1) + 1;
            } else if (p == -1) {
                cursor->values[i] = buf + ROW_TEXT_LONG;
            } else {
                // Bytes carry no terminator of their own.
                std::int64_t end = std::min<std::int64_t>(p, left - 1);
                if (type == SQL_LONGVARBINARY && ind >= 0) end = std::min<std::int64_t>(end, ind);
                at[end] = '\0';
                cursor->values[i] = at;
                pos += p + 1;
            }
            continue;
        }
        if (type == SQL_REAL || type == SQL_DOUBLE) {
            char text[32];
            if (type == SQL_REAL)
                FormatExponent(real, 13, 6, text, sizeof text);
            else
                FormatExponent(dbl, 22, 14, text, sizeof text);
            TrimTrailingBlanks(text);
            std::snprintf(at, static_cast<std::size_t>(left), "%s", text);
            cursor->values[i] = at;
            pos += static_cast<std::int64_t>(std::strlen(at)) + 1;
            continue;
        }
        const SDWORD asked = fetchLength(type, p, left);
        if (asked > 0) at[asked - 1] = '\0';
        TrimTrailingBlanks(at);
        cursor->values[i] = at;
        pos += asked;
    }
    *count = cursor->columnCount;
    *values = cursor->values;
    return rc;
}
