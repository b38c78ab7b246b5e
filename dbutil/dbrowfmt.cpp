// The sizes of a cursor's row texts and the texts of numbers.
#include <cstdio>
#include <cstring>
#include <string>

#include "dbutil/dbcursor.h"

unsigned char TransferBuffer[TRANSFER_BUFFER_SIZE];

bool IsLongType(SWORD sqlType) {
    return sqlType == SQL_LONGVARCHAR || sqlType == SQL_LONGVARBINARY || sqlType == SQL_FILE;
}

// For long types -4 is kept and any other negative value becomes -1; for the rest a negative
// precision counts as 0, so no width turns negative.
std::int64_t SlotPrecision(const ColumnInfo& column) {
    const std::int64_t p = column.precision;
    if (IsLongType(column.sqlType)) return p < 0 && p != -4 ? -1 : p;
    return p < 0 ? 0 : p;
}

// The 17 are "<BLOB>:" (7) and ten digits. Precision -1 needs no room because the value points at
// a fixed text.
std::int64_t DisplayWidth(const ColumnInfo& column) {
    const std::int64_t p = SlotPrecision(column);
    if (IsLongType(column.sqlType)) return p == -4 ? 17 : p == -1 ? 0 : p;
    switch (column.sqlType) {
    case SQL_BINARY: return 2 * p;
    case SQL_DECIMAL: return p + 4;
    case SQL_REAL: return 13;
    case SQL_DOUBLE: return 22;
    default: return p + 2;
    }
}

// The extra 2 leave room for the terminator: CHAR(10) gets 12 + 2 = 14 bytes, and GetRowData asks
// for 13.
std::int64_t GetRowBufferSize(const SqlCursor& cursor) {
    std::int64_t size = ROW_TEXT_START;
    for (int i = 0; i < cursor.columnCount; ++i) size += DisplayWidth(cursor.columns[i]) + 2;
    return size;
}

void TrimTrailingBlanks(char* text) {
    std::size_t n = std::strlen(text);
    while (n > 1 && text[n - 1] == ' ') --n;
    text[n] = '\0';
}

// Pads on the left up to width but never cuts to it: 1.5 with 22 and 14 gives "
// 1.50000000000000e+000".
void FormatExponent(double value, int width, int precision, char* out, std::size_t size) {
    char raw[64];
    std::snprintf(raw, sizeof raw, "%.*e", precision, value);
    std::string text = raw;
    // The host writes at least two exponent digits; these texts have three.
    const std::size_t e = text.find('e');
    // Infinity and NaN print without an exponent and skip this step.
    if (e != std::string::npos && e + 2 < text.size()) {
        std::string digits = text.substr(e + 2);
        while (digits.size() < 3) digits.insert(digits.begin(), '0');
        text = text.substr(0, e + 2) + digits;
    }
    if (text.size() < static_cast<std::size_t>(width)) text.insert(0, width - text.size(), ' ');
    std::snprintf(out, size, "%s", text.c_str());
}
