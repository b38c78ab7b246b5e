// The readers of an index row (SYSINDEX) and a foreign-key row
// (SYSFOREIGNKEY) that add, behind the row's own values, the names of the
// row's key columns, looked up in SYSTEM.SYSCOLUMN by their order numbers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dbutil/dberr.h"
#include "dbutil/include/qvut.h"

namespace {

// At most this many key columns are expanded: the value array has room
// for two texts each.
constexpr int MAX_KEYS = 16;
constexpr int NAME_SLOT = QVUT_NAME_SIZE;  // 19 bytes
constexpr int DIRECTION_SLOT = 4;          // "ASC" or "DES"
constexpr int INDEX_ENTRY = DIRECTION_SLOT + NAME_SLOT;
constexpr std::size_t INDEX_TEXTS = MAX_KEYS * INDEX_ENTRY;        // 368
constexpr std::size_t FOREIGN_TEXTS = 2 * MAX_KEYS * NAME_SLOT;    // 608
constexpr SDWORD NATIVE_WRONG_TABLE = 5601;

// Value numbers (from 0) of the row's columns that the readers use.
constexpr int IX_TABLE = 1, IX_OWNER = 2, IX_KEY_COUNT = 4, IX_KEYS = 7;
constexpr int FK_TABLE = 0, PK_TABLE = 1, FK_OWNER = 2, PK_OWNER = 3, FK_KEYS = 6, PK_KEYS = 7;
constexpr int ROW_COLUMNS_NEEDED = 8;

// A hexadecimal digit's value, 0 for any other character.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// The byte of entry k of a key-column string: digits past the text's end
// count 0.
int KeyByte(const char* keys, int k) {
    const std::size_t len = std::strlen(keys);
    const auto at = static_cast<std::size_t>(2 * k);
    const int hi = at < len ? HexDigitValue(keys[at]) : 0;
    const int lo = at + 1 < len ? HexDigitValue(keys[at + 1]) : 0;
    return hi * 16 + lo;
}

RETCODE WrongTable(const char* message) {
    SetOwnError("%s", message);
    gLastError.nativeCode = NATIVE_WRONG_TABLE;
    return SQL_ERROR;
}

// text as an SQL string literal: quoted, an inner quote doubled.
std::string Quoted(const char* text) {
    std::string out = "'";
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\'') out += '\'';
        out += *p;
    }
    return out + "'";
}

// The row's first steps shared by both readers: the table check, the row
// itself and the cursor's key-column texts. Returns false with *rc set when
// the reader ends here.
bool ReadRow(SqlCursor* cursor, const char* firstColumn, const char* wrongTable, std::size_t textSize,
             SWORD* count, char*** values, UCHAR convert, RETCODE* rc) {
    // A cursor of fewer columns has not the values read below.
    if (cursor == nullptr || count == nullptr || values == nullptr || cursor->columnCount < ROW_COLUMNS_NEEDED ||
        std::strcmp(cursor->columns[0].name, firstColumn) != 0) {
        *rc = WrongTable(wrongTable);
        return false;
    }
    *rc = GetRowData(cursor, count, values, convert);
    if (!InSuccessSet(*rc)) return false;
    if (convert == 0) {
        *count = 0;
        return false;
    }
    if (cursor->keyTexts == nullptr) {
        cursor->keyTexts = static_cast<char*>(std::calloc(textSize, 1));
        if (cursor->keyTexts == nullptr) {
            SetOwnError("%s", MSG_MEMORY);
            *rc = SQL_ERROR;
            return false;
        }
    }
    return true;
}

// Looks up the names of n key columns of owner.table, whose order numbers
// are orders[k], into names[k] (19 bytes each). The lookup cursor is closed
// also when a step fails; the failing step's result and error stand.
RETCODE LookUpNames(HDBC hdbc, const char* owner, const char* table, const int* orders, int n, char* const* names,
                    UCHAR convert) {
    const std::string text = "SELECT COLUMN_NAME FROM SYSTEM.SYSCOLUMN WHERE TABLE_OWNER = " + Quoted(owner) +
                             " AND TABLE_NAME = " + Quoted(table) + " AND COLUMN_ORDER = ?";
    SqlCursor* names2 = nullptr;
    RETCODE rc = OpenSQL(hdbc, text.c_str(), &names2);
    if (!InSuccessSet(rc)) return rc;
    for (int k = 0; k < n; ++k) {
        char order[16];
        std::snprintf(order, sizeof order, "%d", orders[k]);
        SWORD got = 0;
        char** row = nullptr;
        rc = RepeatSQL(names2);
        if (InSuccessSet(rc)) rc = SetParamValue(names2, order, SQL_NTS);
        if (InSuccessSet(rc)) rc = SetParamEnd(names2, nullptr);
        if (InSuccessSet(rc)) rc = GetRowData(names2, &got, &row, convert);
        if (!InSuccessSet(rc)) {
            // The lookup must not leave autocommit off; the error that
            // ended the call is the one kept.
            const LastErrorRecord failed = gLastError;
            CloseSQL(&names2);
            gLastError = failed;
            return rc;
        }
        std::snprintf(names[k], NAME_SLOT, "%s", got > 0 && row[0] != nullptr ? row[0] : "");
    }
    return CloseSQL(&names2);
}

}  // namespace

extern "C" {

RETCODE GetSYSINDEXData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert) {
    RETCODE rc = SQL_SUCCESS;
    if (!ReadRow(cursor, "INDEX_NAME", "Invalid INDEX table", INDEX_TEXTS, count, values, convert, &rc)) return rc;
    char** v = cursor->values;
    const int columns = cursor->columnCount;
    int n = std::atoi(v[IX_KEY_COUNT]);
    if (n < 0) n = 0;
    if (n > MAX_KEYS) n = MAX_KEYS;  // the texts hold 16; the rest is not expanded
    if (n > 0) {
        int orders[MAX_KEYS];
        char* names[MAX_KEYS];
        for (int k = 0; k < n; ++k) {
            const int b = KeyByte(v[IX_KEYS], k);
            char* entry = cursor->keyTexts + k * INDEX_ENTRY;
            std::memcpy(entry, (b & 0x80) != 0 ? "DES" : "ASC", DIRECTION_SLOT);
            orders[k] = b & 0x7F;
            names[k] = entry + DIRECTION_SLOT;
        }
        rc = LookUpNames(cursor->connection, v[IX_OWNER], v[IX_TABLE], orders, n, names, convert);
        if (rc != SQL_SUCCESS) return rc;
        for (int k = 0; k < n; ++k) {
            v[columns + 2 * k] = cursor->keyTexts + k * INDEX_ENTRY;
            v[columns + 2 * k + 1] = names[k];
        }
    }
    *count = static_cast<SWORD>(columns + 2 * n);
    *values = v;
    return rc;
}

RETCODE GetSYSFOREIGNData(SqlCursor* cursor, SWORD* count, char*** values, UCHAR convert) {
    RETCODE rc = SQL_SUCCESS;
    if (!ReadRow(cursor, "FK_TBL_NAME", "Invalid FOREIGHKEY table", FOREIGN_TEXTS, count, values, convert, &rc))
        return rc;
    char** v = cursor->values;
    const int columns = cursor->columnCount;
    const std::size_t pkLen = std::strlen(v[PK_KEYS]);
    int n = 0;
    while (n < MAX_KEYS && static_cast<std::size_t>(2 * n + 2) <= pkLen && KeyByte(v[PK_KEYS], n) != 0) ++n;
    if (n > 0) {
        int fkOrders[MAX_KEYS], pkOrders[MAX_KEYS];
        char* fkNames[MAX_KEYS];
        char* pkNames[MAX_KEYS];
        for (int k = 0; k < n; ++k) {
            fkOrders[k] = KeyByte(v[FK_KEYS], k) & 0x7F;
            pkOrders[k] = KeyByte(v[PK_KEYS], k) & 0x7F;
            fkNames[k] = cursor->keyTexts + k * NAME_SLOT;
            pkNames[k] = cursor->keyTexts + (MAX_KEYS + k) * NAME_SLOT;
        }
        rc = LookUpNames(cursor->connection, v[FK_OWNER], v[FK_TABLE], fkOrders, n, fkNames, convert);
        if (rc != SQL_SUCCESS) return rc;
        rc = LookUpNames(cursor->connection, v[PK_OWNER], v[PK_TABLE], pkOrders, n, pkNames, convert);
        if (rc != SQL_SUCCESS) return rc;
        for (int k = 0; k < n; ++k) {
            v[columns + k] = fkNames[k];
            v[columns + n + k] = pkNames[k];
        }
    }
    *count = static_cast<SWORD>(columns + 2 * n);
    *values = v;
    return rc;
}

}  // extern "C"
